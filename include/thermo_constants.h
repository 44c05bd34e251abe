// Element masses of the thermochemistry: the mean atomic mass of every element
// from the masses and natural abundances of its isotopes (NIST). Reads no file:
// the isotope table is data that scripts/gen_isotopes.py generates into
// src/thermo_constants_data.cpp.
#ifndef LATTIVOX_THERMO_CONSTANTS_H
#define LATTIVOX_THERMO_CONSTANTS_H

#include <cstddef>
#include <vector>

// One isotope that enters a mean mass.
struct IsotopeRow {
  int z;             // atomic number
  int a;             // mass number
  double mass;       // isotope mass, amu
  double abundance;  // amount fraction (the fractions of an element add up to 1)
};

// Rows ordered by atomic number, then mass number.
extern const IsotopeRow kIsotopes[];
extern const std::size_t kIsotopeCount;

// Length of the list initmass returns (index = atomic number).
constexpr int kMassTableSize = 150;

// Mean atomic mass (amu) of every element, indexed by atomic number: the sum of
// isotope mass times abundance over increasing mass number. Index 0 and 119 to
// 149 hold 0.0. Every call builds the same values.
std::vector<double> initmass();

#endif
