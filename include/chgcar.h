// Volumetric data: files in the CHGCAR layout (structure block, grid line,
// values x fastest, augmentation lists, optional magnetisation block) and
// Gaussian cube files. Reads CHGCAR-layout and cube files; writes CHGTOT.vasp,
// CHGSPIN.vasp, CHGSPIN_UP.vasp, CHGSPIN_DW.vasp, CHGSUMM.vasp, CHGDIFF.vasp,
// CHGCAR_SUM.vasp, cube files and refined CHGCAR-layout files.
#ifndef LATTIVOX_CHGCAR_H
#define LATTIVOX_CHGCAR_H

#include <cstdint>
#include <string>
#include <vector>

#include "read_write.h"

// Ångström per Bohr.
constexpr double kBohr = 0.52917720859;

// One CHGCAR-layout file in memory. A CHGCAR value is rho * V_cell
// (electrons, or μB for the magnetisation block).
class CHGCAR {
public:
  POSCAR pos;                                      // structure block, fractional after reading
  int ngrid[3] = {0, 0, 0};                        // NGX, NGY, NGZ of the first block
  LargeVector<double> data;                        // first block, value x + NGX*(y + NGY*z)
  std::vector<std::vector<double>> augmentation;   // first-block augmentation lists, file order
  std::string line;                                // line between the blocks (at most 99 characters)
  int ngrid2[3] = {0, 0, 0};                       // grid of the second block (0 0 0 when none)
  LargeVector<double> data2;                       // second block (magnetisation), x fastest
  std::vector<std::vector<double>> augmentation2;  // second-block augmentation lists
  std::string source;                              // path the object was read from (messages)

  // Number of points of the first block (64-bit).
  std::int64_t points() const;
  // Value of the first block at grid point (x, y, z), 0-based (the values are
  // held once, flat; this is their [x][y][z] view).
  double at(int x, int y, int z) const {
    return data[static_cast<std::size_t>(x) +
                static_cast<std::size_t>(ngrid[0]) * (y + static_cast<std::size_t>(ngrid[1]) * z)];
  }

  // Reads a CHGCAR-layout file; one that cannot be opened is refused ("%s is
  // not exist!", status 1). A malformed or truncated file is a fatal input error.
  // With into (another object) of the same grid, the first block is added to
  // (sum) or taken from into's first block as it is read, not kept here
  // (operator_cdd then only checks).
  void readchgcar(const char *path, CHGCAR *into = nullptr, bool sum = true);
  // Writes the structure and first block; with full also the augmentation
  // lists and the second block.
  void writechgcar(const char *path, bool full) const;

  // Whether --vcd -split writes the spin files: INCAR gives ISPIN = 2 (a
  // missing INCAR ends the run). ISPIN = 2 without a magnetisation block ends
  // the run; a block without ISPIN = 2 is skipped with a warning, and so are
  // the blocks of a noncollinear run (LSORBIT or LNONCOLLINEAR true, whatever
  // ISPIN says). Called before the first file of the split is written.
  bool spin_split_wanted() const;
  // --vcd -split: the magnetisation block, and (total ± magnetisation)/2 (for
  // a file with the block).
  // No command calls these two alone; --vcd -split calls write_spin_split.
  void writespincar(const char *path) const;
  void writespinUp_Dwcar(const char *up, const char *down) const;
  // --vcd -split as a whole: writechgcar(total) and, when spin_split_wanted,
  // writespincar(spin) and writespinUp_Dwcar(up, down), the files written at once.
  void write_spin_split(const char *total, const char *spin, const char *up, const char *down) const;
  // This object's first block += b's (sum) or -= b's, after the grid checks
  // (nothing more when b's block went into this one as it was read).
  void operator_cdd(const CHGCAR &b, bool sum);
  // --vcd -sum / -diff f1 f2 ...: CHGSUMM.vasp or CHGDIFF.vasp.
  void series_oper(int argc, char **argv, bool sum);
  // --bader -comb f1 f2 [c1 [c2]]: CHGCAR_SUM.vasp = c1*f1 + c2*f2.
  void operator_bader(int argc, char **argv);
  // --chg2cub in out.
  void ChgcarToCube(const char *in, const char *out);

private:
  bool first_block_merged_ = false;  // the first block went into another object as read
};

// Writes a CHGCAR-layout file from loose parts (the second block only when
// full and line is not null).
void writechgcar(const char *path, const POSCAR &pos, const int *ngrid,
                 const LargeVector<double> &data,
                 const std::vector<std::vector<double>> &augmentation, const char *line,
                 const int *ngrid2, const LargeVector<double> &data2,
                 const std::vector<std::vector<double>> &augmentation2, bool full);

// Rewrites in (first block only) on a grid finer by factor along each axis;
// in and out may be the same file. No command calls it: --wfun refines its
// grids in memory with ITP_french before it writes them.
void Chgcarinterpolation(const char *in, const char *out, int factor);

// One Gaussian cube file in memory (lengths in Bohr, values in e/Bohr^3).
class Cube {
public:
  bool read = false;                              // true once the file is read
  int natoms = 0;                                 // number of atoms
  double origin[3] = {0, 0, 0};                   // grid origin, Bohr
  double voxel[3][3] = {{0}};                     // row i: step along grid axis i, Bohr
  int npoints[3] = {0, 0, 0};                     // points along the three axes
  std::vector<std::vector<double>> positions;     // per atom x, y, z (Bohr), file order
  std::vector<int> atomic_numbers;                // per atom, file order
  std::vector<std::vector<int>> element_groups;   // per distinct atomic number (first appearance)
                                                  // that number once per atom of the element
  std::vector<double> charges;                    // per atom, second number of its line
  int norbitals = 0;                              // orbitals listed (0 = no list)
  std::vector<int> orbitals;                      // listed orbital numbers, file order
  // Values, point (x, y, z) of block k at ((x*ny + y)*nz + z)*nblocks + k: one
  // block per listed orbital (orbital index fastest, as cube files store
  // them), one block without a list.
  LargeVector<double> data;

  explicit Cube(const char *path);
  int blocks() const { return norbitals > 0 ? norbitals : 1; }
  // --cub2chg: writes block 0 (orbital 0) or the block of that orbital number.
  void CubeToChgcar(const char *path, int orbital) const;
};

#endif
