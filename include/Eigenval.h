// Band energies of VASP's EIGENVAL (the `EIGENVAL` model) and the commands on it:
// --3dbs (KX.grd, KY.grd, BAND_*.grd), --fsxd (FERMISURFACE.bxsf), --fs (FERMISURFACE.frmsf,
// SELECT_*_LIST) and --unfold (EBS.dat, KLABELS). Reads EIGENVAL, POSCAR, KPOINTS, PROCAR
// (through `BAND`), WAVECAR, redef.in, NEWKPATH and KPOINTS_MAPPING_TABLE.
#ifndef LATTIVOX_EIGENVAL_H
#define LATTIVOX_EIGENVAL_H

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bskpt.h"
#include "ondaris.h"
#include "read_write.h"
#include "textio.h"

class BAND;
namespace ondaris {
class WAVECAR;
}

class EIGENVAL {
public:
  // Band classification against E_F (1-based band numbers; 0 = no such band).
  // The two indices are shared by the spins: a spin-down candidate replaces
  // the spin-up one.
  int homo_band = 0;  // highest band lying wholly below E_F
  int lumo_band = 0;  // lowest band lying wholly above E_F
  int ISPIN = 0;      // 1, or 2 (spin up and spin down)
  int NELECT = 0;     // electrons, as the file writes them
  int NKPTS = 0;      // k-points
  int NBANDS = 0;     // bands per k-point
  std::vector<std::vector<double>> kpoints;  // [k]: three fractions of the reciprocal vectors, file order
  std::vector<double> weights;               // [k]: k-point weight
  // [spin][k][band - 1]: band energy, absolute eV; spin 0 is spin up or the only spin.
  std::vector<std::vector<std::vector<double>>> energies;
  std::set<int> cross_bands_up;  // bands whose energy range holds E_F, spin 0
  std::set<int> cross_bands_dw;  // the same for spin 1 (empty for ISPIN 1)
  // Atoms of the run as DOSCAR's line 1 gives them (-1: not known); the
  // commands below refuse a POSCAR of another count.
  int run_atoms = -1;

  // Reads the file and classifies the bands against E_F. A missing file ends
  // the run with "%s IS NOT EXIST!"; so does, with its line, every defect
  // (counts, a band or k-point beyond them, a k-point block short of bands).
  // The file is read on `threads` threads (0: thread_count()), with the same
  // result for any count.
  EIGENVAL(const char *path, double efermi, int threads = 0);

  // Cumulative Cartesian path length of the k-points in file order (1/Å, 2π
  // included; reciprocal rows from RecMat of the lattice rows).
  std::vector<double> getkpointsline(const double latt[3][3]) const;

  // Each command below writes Fermi_Energy (efermi) once its inputs are read
  // and checked, before its own files.
  // --3dbs: KX.grd, KY.grd and the energies (E - E_F) of the listed bands (in
  // the order given, repeats kept) over the k-points of KPOINTS (3DbandKPT), or
  // the bands next to E_F as BAND_HOMO.grd and BAND_LUMO.grd (_UP/_DW per spin).
  void get3dband(const std::vector<int> &bands, double efermi) const;
  // --fsxd: FERMISURFACE.bxsf (_UP/_DW per spin), the energies of the bands of
  // the set (default: the bands crossing E_F) on the full mesh of KPOINTS,
  // the third index fastest. Without a set, E_F in a gap ends the run.
  void TranEigenToXcrysden(const std::set<int> &bands, double efermi) const;
  // --fs: FERMISURFACE.frmsf (_UP/_DW per spin) with E - E_F of the bands
  // after "-b" (default: the bands crossing E_F; E_F in a gap ends the run) on
  // the full mesh, then, when atom or orbital words follow "-o", the PROCAR
  // weights of the selection (orbital words alone: summed over every atom);
  // SELECT_ATOMS_LIST and SELECT_ORBITS_LIST. argv[2..] are the command words;
  // `procar` is read only when fs_needs_procar says so.
  void TranEigenToFermiSurface(double efermi, const BAND &procar, int argc, char **argv) const;
  // --unfold: EBS.dat (EBS_UP.dat, EBS_DW.dat) and KLABELS from WAVECAR,
  // redef.in, POSCAR, KPOINTS, NEWKPATH and KPOINTS_MAPPING_TABLE.
  void getunfold(double efermi) const;

  // Spin s's own edges (0 when none): highest band wholly below, lowest wholly above E_F.
  int homo_of_spin(int s) const { return homo_spin_[s]; }
  int lumo_of_spin(int s) const { return lumo_spin_[s]; }

private:
  void classify_bands(double efermi);
  int homo_spin_[2] = {0, 0};  // [spin]: highest band wholly below E_F, 1-based; 0 none
  int lumo_spin_[2] = {0, 0};  // [spin]: lowest band wholly above E_F, 1-based; 0 none
};

// True when the command words of --fs ask for PROCAR weights: selection
// words follow "-o".
bool fs_needs_procar(const Args &a);

// --- full k-point mesh of a Fermi-surface run ---------------------------------------------
// The mesh of the first line of KPOINTS ("%c%d%d%d": the mesh letter and the
// divisions, as FERMIKPT writes it) with every point given the EIGENVAL k-point
// that represents it: spglib's irreducible mapping of the structure (time
// reversal on), the irreducible points in spglib's order being the k-points
// of EIGENVAL.
struct FullMesh {
  KMesh mesh{};                // divisions n1, n2, n3
  std::array<int, 3> shift{};  // per axis 1 = points at (i + 1/2) / n, 0 = at i / n (mesh_shift)
  // [(i1 * n2 + i2) * n3 + i3]: 0-based EIGENVAL k-point of mesh point (i1, i2, i3), i3 fastest.
  std::vector<int> kpoint;
  int at(int i1, int i2, int i3) const {
    return kpoint[(static_cast<std::size_t>(i1) * mesh[1] + i2) * mesh[2] + i3];
  }
};
// Reads the mesh line of the file `kpoints`; false when it cannot be opened.
// A line without a letter and three divisions of at least 1 (at most
// kMaxMeshPoints points) ends the run.
bool read_mesh_line(const std::string &kpoints, char &letter, KMesh &mesh);
// The full mesh of a structure. An irreducible point beyond the k-points of
// `ev`, or a k-point of `ev` that is neither its irreducible point nor a
// symmetry image of it, ends the run: the files belong to different runs.
FullMesh full_mesh(const POSCAR &pos, char letter, const KMesh &mesh, const EIGENVAL &ev);

// --- band unfolding ------------------------------------------------------------------------
// One row of KPOINTS_MAPPING_TABLE.
struct MappingRow {
  Vec3 kprim;               // primitive k, fractions of the primitive reciprocal vectors
  Vec3 ksuper;              // folded supercell K' = M k - G, fractions of the supercell's
  std::array<int, 3> gshift;  // G, supercell reciprocal basis
};
// Reads ./KPOINTS_MAPPING_TABLE (header line, then one row per path point).
// A missing file ends the run with "KPOINTS_MAPPING_TABLE IS NOT EXIST!", a
// row without six reals and three integers with its line.
std::vector<MappingRow> read_kpts_mapping_table();
// The plane waves of a supercell k-point K' that belong to the primitive k
// with M k = K' + G0: the rows g of `gvectors` (supercell reciprocal basis)
// for which every component t of M^-1 (g - G0) lies within 1e-6 of an
// integer. Their indices, ascending; one pass over the rows.
std::vector<int> get_overlap_G_single_kpt(const ondaris::GVectors &gvectors, const SupercellMap &map,
                                          const std::array<int, 3> &G0);
// Spectral weight of every band (0-based, nB values) of spin s, k-point ik:
// the sum of |c|^2 of the normalised coefficients over the selected plane waves.
std::vector<double> spectral_weights(const ondaris::WAVECAR &wav, int spin, int ik,
                                     const std::vector<int> &selected);

#endif
