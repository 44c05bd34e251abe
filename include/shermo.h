// Thermochemistry of an isolated molecule from a finished VASP frequency run
// (--thermo): reads POSCAR and OUTCAR, computes the ideal-gas rigid-rotor
// harmonic-oscillator terms and writes "Thermol_Info.dat".
#ifndef LATTIVOX_SHERMO_H
#define LATTIVOX_SHERMO_H

// The molecule record holds masses, Cartesian positions, point group,
// vibrational frequencies and electronic energy; a summary of the totals goes
// to standard output.

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "msym.h"
#include "read_write.h"

// --- the molecule ---------------------------------------------------------------------
class init {
public:
  std::vector<double> masses;               // amu per atom, POSCAR order (species by species)
  std::vector<std::vector<double>> coords;  // Cartesian position per atom (3 values), Å
  std::vector<double> freqs;                // cm^-1, one block of modes in OUTCAR order; imaginary < 0
  char pointgroup[8];                       // Schoenflies name; "NULL" when none was found
  double energy;                            // E(sigma->0) of the first ionic step, eV; 0 when none

  // Reads the structure and the frequency run; prints the point group. A
  // missing or unusable file is a fatal input error.
  init(const char *poscar, const char *outcar);
};

// Unwraps the atoms of cell into the image nearest to atom 0 (fractional
// coordinates), makes the positions Cartesian and fills one element record per
// atom (symbol and position; identifier, mass and charge zero). Returns the
// number of atoms.
int TranposcarTomsym_element_t(POSCAR &cell, std::vector<msym_element> &out);

// Inertia about the centre of mass.
struct InertiaValue {
  Eigen::Matrix3d tensor;   // inertia tensor, amu Bohr^2, symmetric
  Eigen::Vector3d moments;  // principal moments, amu Bohr^2, ascending
  double total_mass;        // amu

  InertiaValue(const std::vector<double> &masses, const std::vector<std::vector<double>> &coords);
};

// The settings of --thermo that the terms depend on.
struct ThermoSettings {
  int imode = 0;               // 0 isolated molecule; 1 translation and rotation ignored
  double pressure = 1;         // atm, > 0
  double temperature = 298.15; // K
  int lowfreq = 0;             // 0 harmonic, 1 raising of low frequencies, 2 entropy interpolation
  double threshold = 100;      // raising threshold, cm^-1
  int multiplicity = 1;        // spin multiplicity
};

// Settings and results of the thermochemistry.
struct thermol : InertiaValue, ThermoSettings {
  double U = 0;   // thermal correction to the internal energy, kJ/mol
  double S = 0;   // entropy, J/mol/K
  double q = 0;   // partition function (not set by getthermol_data)
  double H = 0;   // thermal correction to the enthalpy, kJ/mol
  double G = 0;   // thermal correction to the Gibbs energy, kJ/mol
  double CV = 0;  // heat capacity at constant volume, J/mol/K
  double CP = 0;  // heat capacity at constant pressure, J/mol/K
  double zpe = 0; // zero-point energy, kJ/mol
  double scale_zpe = 1.0, scale_u = 1.0, scale_s = 1.0, scale_cv = 1.0;  // frequency scale factors
  int linear = 0;              // 1 when the molecule is linear
  int rotsym = 1;              // rotational symmetry number

  using InertiaValue::InertiaValue;

  // Rotational symmetry number of a Schoenflies name; 1 with a warning line on
  // standard output for a name it does not know.
  static int getrotsym(const char *name);
};

// Linear when the smallest principal moment is at most this fraction of the largest.
constexpr double kLinearMomentRatio = 1e-3;
bool is_linear_molecule(const Eigen::Vector3d &moments);

// Computes the terms of the molecule in th at its temperature and pressure from
// the frequencies (cm^-1, imaginary negative) and the electronic energy
// (hartree), appends the report body to report and stores the totals in th.
void getthermol_data(thermol &th, const std::vector<double> &freqs, double energy,
                     std::string &report);
// The six summary lines of the totals in th.
void print_thermol_summary(const thermol &th);

// --- the command ------------------------------------------------------------------------
// --thermo with its setting words (argv[1] is the option word).
void shermo(int argc, char **argv);

#endif
