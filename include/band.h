// Band structures from PROCAR (the `BAND` model: energies, occupations and the
// ion and orbital weights of every band, per k-point and spin) and --band. Reads
// PROCAR, POSCAR, INCAR, DOSCAR, NEWKPATH or KPOINTS; writes KLABELS, BAND.dat,
// REFORMATTED_BAND*.dat, PBAND_*.dat with their charts, BAND_GAP, Effective_Mass.
#ifndef LATTIVOX_BAND_H
#define LATTIVOX_BAND_H

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dos.h"
#include "read_write.h"

// A projection table's pages are first touched, and filled, by the threads
// that read PROCAR.
using ProjectionTable = LargeVector<double>;

// The orbital columns of the PROCAR at path from its head lines alone (the
// list a run shows without reading the projections); none when there is no
// such file or it is no PROCAR.
OrbitalColumns procar_columns_if_readable(const std::string &path);

class BAND {
public:
  std::string header;  // line 1 of PROCAR with its line end
  int NKPTS = 0;       // k-points per spin
  int NBANDS = 0;      // bands per k-point
  int NIONS = 0;       // ions
  // Numbers of an ion row as PROCAR writes them (orbital columns, then tot):
  // 4 (s p d tot), 5 (s p d f tot), 10 (s py pz px dxy dyz dz2 dxz dx2 tot) or
  // 17 (the 10 with f1..f7 before tot); read from PROCAR's "ion ... tot" line.
  int ncols = 0;
  bool has_f = false;             // the ion rows carry f columns
  // The orbital channels of the ion rows (the shared column rule).
  OrbitalColumns orbitals() const { return orbital_columns(ncols - 1); }
  std::vector<Vec3> kpoints;      // [k]: fractional coordinates (reciprocal lattice units), file order
  std::vector<double> weights;    // [k]: k-point weight
  // Spin channels; ISPIN 1 fills the unsuffixed arrays, ISPIN 2 the _up and _dw
  // ones. Energies and occupations are [k * NBANDS + b] (absolute eV), the
  // projections [((k * NBANDS + b) * rows_per_band() + row) * ncols + c]: row
  // 0 to NIONS - 1 the ions in POSCAR order, row NIONS the "tot" row (zeros
  // for one ion); or, when the ions were read in groups, row g the sum of the
  // rows of the ions of group g, added in ion order.
  std::vector<double> energies, occupations, energies_up, occupations_up, energies_dw, occupations_dw;
  ProjectionTable projections, projections_up, projections_dw;
  std::vector<int> ion_group;  // [ion]: its group (-1 none); empty: every row kept
  int group_rows = 0;          // groups, when read in groups
  // Leading weighted k-points of a hybrid-functional run that are not on the
  // band path: 0 for a NEWKPATH path, from KPOINTS for the hybrid path.
  int nweighted = 0;

  // One spin channel: 0 = the only spin (ISPIN 1) or spin up, 1 = spin down.
  const std::vector<double> &energy_of(int ispin, int spin) const;
  const ProjectionTable &projection_of(int ispin, int spin) const;
  // Value of slot c (0-16, the orbital order above with tot last) of an ion row;
  // slots PROCAR does not write are 0.0.
  double slot(const double *row, int c) const { return c < ncols ? row[c] : 0.0; }
  std::size_t rows_per_band() const { return ion_group.empty() ? NIONS + 1 : group_rows; }
  // Row `ion` (or group) of band b (0-based) at k-point k.
  const double *row(const ProjectionTable &proj, int k, int b, int ion) const {
    return &proj[((static_cast<std::size_t>(k) * NBANDS + b) * rows_per_band() + ion) * ncols];
  }

  // Reads ./PROCAR of a run whose files hold run.ispin (1, 2) spin channels.
  // The column line gives the orbital columns, whatever LORBIT INCAR gives
  // (run.lorbit only names the likely cause when there is no PROCAR to read:
  // none, or no head of one, beside an INCAR without a LORBIT of 10 to 14);
  // the phase block of LORBIT 12 or 14 and the magnetisation blocks of a
  // noncollinear run are read past (the latter said on standard error), the
  // magnitudes of the total block kept. A wrong ISPIN, a missing, truncated
  // or damaged PROCAR, one without k-points, with columns of no layout or spin
  // blocks that do not fit the run (refuse_spin_channels) end the run and
  // leave the model empty. Without keep_projections the ion rows are read and
  // checked all the same but not kept (for the tables of the energies alone).
  // With groups (one entry per ion of the file: a group 0, 1, ... or -1) only
  // the sums of the groups' rows are kept (for the tables of elements).
  void readPROCAR(const SpinSettings &run, bool keep_projections = true, const std::vector<int> &groups = {});
  // The same on another file with a given number of reading threads (0:
  // thread_count() for a large file); the model is the same for every count.
  void readPROCAR(const SpinSettings &run, const std::string &path, int threads, bool keep_projections = true,
                  const std::vector<int> &groups = {});

  // k-path axis: one distance (1/Å, 2π included) per path k-point; the text of
  // KLABELS is made (klabels), written by write_klabels once the command's
  // inputs are all read. The segment ends of NEWKPATH must be the k-points of
  // the run there (else the two are of different runs); a Cartesian NEWKPATH
  // is turned into fractions with `cell`, and refused without one. From
  // NEWKPATH (points per segment, labels) over all NKPTS k-points:
  std::vector<double> getkpointsline(const double latt[3][3], const POSCAR *cell = nullptr);
  // Over k-points nweighted .. nkpts - 1 of the list, with the labels of
  // NEWKPATH; sets nweighted. KPOINTS gives the weighted k-points and the
  // segments: line 1 as --kahse writes it (mesh, weighted and path counts, the
  // points of each segment), or an explicit list of weighted mesh points
  // followed by the zero-weight path points, whose segments are where the
  // NEWKPATH segments start and end. With a source (the list's file, named in
  // the message) the segment ends of NEWKPATH are checked against the list.
  std::vector<double> hse_getkpointsline(int nkpts, const std::vector<Vec3> &kpoints, const double latt[3][3],
                                         const POSCAR *cell = nullptr, const char *source = nullptr);
  // Writes KLABELS (made by the path functions above) and announces it.
  void write_klabels() const;
  std::string klabels;  // the KLABELS text of the last path read

  // BAND.dat, REFORMATTED_BAND.dat (ISPIN 2: _UP and _DW) and BAND.pzt; E - E_F.
  void basicband(int ispin, const std::vector<double> &D, double efermi);
  // Projected tables of one atom (1-based; with a symbol numbered atom - offset
  // within its element), of elements, of a sum over atoms and of chosen
  // orbital slots summed over atoms, each with its chart.
  void Aband(int atom, const char *symbol, int offset, int ispin, const std::vector<double> &D, double efermi);
  void Eband(const std::vector<std::string> &words, const POSCAR &pos, int ispin, const std::vector<double> &D,
             double efermi);
  void Sband(const std::vector<int> &atoms, const std::string &name, int ispin, const std::vector<double> &D,
             double efermi);
  void Oband(const std::vector<int> &atoms, const std::vector<int> &columns, const std::vector<double> &D,
             int ispin, double efermi);

  // Band edges against E_F along the path, and BAND_GAP when report is true.
  // ISPIN 1: {HOMO, LUMO}, CBM positions, VBM positions (empty when metallic);
  // ISPIN 2: {HOMO up, HOMO down, LUMO up, LUMO down}, VBM up, VBM down, CBM
  // up, CBM down. Bands are 1-based, positions 0-based along the path.
  std::vector<std::vector<int>> BandGap(int ispin, const std::vector<double> &D, double efermi, bool report);

  // Effective masses at the band edges. The path positions of a fit window:
  // c, then up to n - 1 further positions towards the end of the path
  // (forward) or its start, stopping at the path's ends and at a segment joint
  // (two neighbours at one distance); a repeated joint point right after c
  // (the same k-point) is passed over, so a window may start at either copy.
  std::vector<int> fit_window(int n, int c, bool forward, const std::vector<double> &D) const;
  // Mass in units of m0 of band `band` (0-based, ISPIN 1 energies) at path
  // position c: the parabola through the points of fit_window, energies E - E_F
  // in hartree against distances in 1/bohr; n is at least 3. A window of fewer
  // than 3 points, or points that do not determine a parabola, end the run; a
  // flat band gives +infinity.
  double Effective_Mass(int n, int c, int band, bool forward, const std::vector<double> &D, double efermi);

  // The --band command: argv[2] chooses the table, argv[3..] are its words.
  void getband(int argc, char **argv);
};

// 1 when every energy of a band lies above E_F, -1 when every one lies at or
// below it (an energy equal to E_F is occupied), 0 when the band crosses E_F.
int Ifconduction_band(const std::vector<double> &e, double efermi);

// SELECT_ORBITS_LIST: every orbital of the list, "T" when among the chosen names.
void write_select_orbits_list(const std::vector<std::string> &orbitals, const std::vector<std::string> &chosen);

#endif
