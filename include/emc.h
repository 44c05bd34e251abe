// Effective masses along straight lines of reciprocal space (--em), in two runs
// around a VASP calculation: the first writes the k-point list EMCKPT (mesh points,
// then points along every direction of EMC.in), the second fits parabolas to the
// finished run's bands and writes Effective_Mass. Reads EMC.in, POSCAR, INCAR, DOSCAR, EIGENVAL.
#ifndef LATTIVOX_EMC_H
#define LATTIVOX_EMC_H

#include <array>
#include <string>
#include <vector>

#include "read_write.h"

class EMC {
public:
  // One direction of EMC.in.
  struct path {
    Vec3 start{};       // first point, fractions of the reciprocal vectors
    Vec3 end{};         // a second point that sets the direction, fractional
    std::string label;  // one word
  };

  char mesh_type = 'G';  // mesh-type letter of the self-consistent mesh ('M'/'m' Monkhorst-Pack)
  double kspacing = 0;   // k-spacing of the self-consistent mesh, 1/Å with 2π
  int mode = 0;          // 1: write EMCKPT; 2: compute the masses; any other: nothing
  int npts = 0;          // points per direction (at least 4 when there are directions)
  double step = 0;       // distance between neighbouring points of a direction, 1/Å with 2π
  int npaths = 0;        // directions
  int ispin = 0;         // spin count of EIGENVAL (second run)
  std::vector<path> paths;                   // [direction], file order
  std::vector<std::vector<Vec3>> kpoints;    // [direction][point]: fractional; point 0 is the start
  // [0 lowest unoccupied, 1 highest occupied][spin][direction][point]: band energy, absolute eV.
  std::vector<std::vector<std::vector<std::vector<double>>>> levels;
  std::vector<std::vector<double>> distances;      // [direction][point]: from point 0, 1/Å with 2π
  std::vector<std::vector<std::array<double, 2>>> masses;     // [spin][direction]: {electron, hole}, m0
  std::vector<std::vector<std::array<double, 2>>> r_squared;  // [spin][direction]: R^2 of the fit of each mass

  // Reads EMC.in at `path` (one value a line: mode, mesh letter, k-spacing,
  // points per direction, step, number of directions, then one direction a
  // line: start, end, label) and builds the points of every direction with
  // the reciprocal lattice of POSCAR: point j is start + j * step along the
  // Cartesian line from start towards end. A missing file ends the run with
  // "%s IS NOT EXIST!", a missing POSCAR with "POSCAR IS NOT EXIST!"; a value
  // that cannot be read or makes no run (fewer than 4 points per direction, a
  // step that is no positive number, end equal to start) with its line.
  explicit EMC(const char *path);

  // The first run (mode 1) writes EMCKPT, the second (mode 2) Effective_Mass;
  // band -1 fits the bands next to E_F, any other n the bands n (highest
  // occupied) and n + 1.
  void get_emc_option(int band);
  // EMCKPT: the irreducible points of the mesh of the structure file poscar
  // by kspacing with their weights, then every direction's points, weight 0.
  void get_emc_kpath(const char *poscar);
  // The second run: E_F from DOSCAR, the levels from EIGENVAL, the fits, Effective_Mass.
  void get_emc(int band);
  // Fills ispin, levels and distances from ./EIGENVAL and gives the band
  // numbers (1-based) of each spin: the spin's own bands next to E_F, or band
  // and band + 1. The run must be the one EMCKPT asked for: its k-point count
  // and the points of every direction are checked against those EMC.in and
  // POSCAR give, as mode 1 wrote them (EMCKPT itself is not read: once copied
  // or moved to KPOINTS it need not be there).
  void read_level_emc(double efermi, const double latt[3][3], std::vector<int> &lumo, std::vector<int> &homo,
                      int band);
  // Fills masses and r_squared: for each spin, direction and case apart,
  // parabolas through the first m = 4 .. npts points (energies E - E_F in
  // hartree against distances in 1/bohr); the fit of the highest R^2 (the
  // first of equal ones) gives the mass. Returns a copy of masses.
  std::vector<std::vector<std::array<double, 2>>> fitting(double efermi);
  // Effective_Mass (replaced): one line per direction with both masses and
  // their R^2; with two spins a block per spin, labelled _UP and _DW.
  void write_emc(const std::vector<int> &lumo, const std::vector<int> &homo);
};

#endif
