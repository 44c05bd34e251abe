// Elastic constants by the stress-strain method (--elas), in two runs around the VASP
// calculations. Generate: strained copies of INPOS as POSCAR, with INCAR, KPOINTS and
// POTCAR, in "I".."VI"/"strain_%f". Derive: the OUTCAR stress of every strain run, a
// "Stress_Strain" table per type directory and the 6x6 stiffness matrix "Elastic.dat" (GPa).
#ifndef LATTIVOX_ELASTIC_H
#define LATTIVOX_ELASTIC_H

#include <functional>
#include <string>
#include <vector>

#include "read_write.h"

// Strain patterns of the types I..VI: the strain of type t at magnitude δ is
// δ times row t-1, Voigt order xx, yy, zz, yz, zx, xy, shears engineering.
extern const std::vector<std::vector<int>> deformation_type;
// Per crystal class 0..8, the 1-based numbers of the strain types it uses.
extern const std::vector<std::vector<int>> choice;
// Names of the type directories by type position: "I", "II", ..., "VI".
extern const std::vector<std::string> Roman;
// Inputs of the working directory copied into every strain directory.
extern const std::vector<std::string> vasp_file;

namespace elas {

constexpr int kNoClass = -1;  // crystal_class before a space group has set it

// Crystal class 0..8 (cubic, hexagonal, trigonal -3m, trigonal -3, tetragonal
// 4/mmm, tetragonal 4/m, orthorhombic, monoclinic, triclinic) of a
// space-group number; kNoClass outside 1..230.
int crystal_class_of(int space_group);

// Name of the directory of one strain: "strain_" and the strain with "%f".
std::string strain_dir_name(double strain);

// Deformation gradient F = I + ε of strain type `type` (1..6) at magnitude δ:
// the symmetric strain tensor with halved engineering shears.
std::vector<std::vector<double>> deformation_gradient(int type, double delta);

struct DirectSystem;  // the fixed linear system of one direct solver

// The elastic-constant workflow of one --elas run. Stresses, slopes and
// constants are GPa, Voigt order xx, yy, zz, yz, zx, xy.
class elastic {
public:
  // Reads the structure file and sets the crystal class from its space group
  // (spglib, tolerance 1e-4). A missing or unsound file, no symmetry dataset or
  // a space group outside 1..230 is a fatal error (status 1), before anything
  // is written.
  elastic(std::vector<double> strains, const char *structure);

  // Creates the type and strain directories (an existing one is reused and
  // reported) and writes the strained POSCAR and the input copies into each.
  // A path in the way that is no directory, or is a symbolic link, stops the
  // run before any directory is made.
  void generate();
  // Writes the structure with its lattice rows a turned into a·Fᵀ to `name`
  // (positions stay fractional).
  void generatefile(const char *name, const std::vector<std::vector<double>> &F);

  // Reads the stress of every strain run found in the type directories (the
  // strains are those of the "strain_*" directories, not the constructor's
  // list), writes the table `name` into each type directory and fits the
  // slopes. A run without OUTCAR or stress line is named in a fatal error;
  // then no table is written.
  void getstress(const char *name);
  // Solves the crystal class's system, mirrors C and writes "Elastic.dat".
  void calculate();
  // Writes the six rows of C to `path`, then prints "Create <path> !".
  void PrintElasticProperty(const char *path);

  // Solvers of the crystal classes 0..8: read slope, write C.
  void cal_cub();
  void cal_hexa();
  void cal_trig1();
  void cal_trig2();
  void cal_tetra1();
  void cal_tetra2();
  void cal_ortho();
  void cal_mono();
  void cal_tric();

  std::vector<std::function<void(elastic *)>> cal;  // solver per crystal class
  POSCAR structure;                                  // structure as read (fractional)
  int crystal_class = kNoClass;                      // 0..8, kNoClass until set
  std::vector<double> strains;                       // strain magnitudes δ (dimensionless)
  std::vector<std::vector<std::vector<double>>> stress;  // [type position][strain][6], GPa
  std::vector<std::vector<double>> slope;            // [type position][6], dσ/dδ in GPa
  std::vector<std::vector<double>> C;                // 6x6 stiffness, GPa
  std::vector<int> used_types;                       // strain types (1..6) of the class

private:
  // Direct solvers: the unknowns x = A⁻¹ b of the class's fixed system,
  // written into the entries of C it names.
  void solve_direct(const DirectSystem &system);
  // Augmented solvers: C = S D⁻¹ with the type patterns and slopes as the
  // first columns of D and S and the given extra columns after them.
  void solve_augmented(const std::vector<std::vector<double>> &extra_d,
                       const std::vector<std::vector<double>> &extra_s);
};

}  // namespace elas

#endif
