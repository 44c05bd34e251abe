// Mean element masses from the isotope table.
#include "thermo_constants.h"

std::vector<double> initmass() {
  std::vector<double> mean(kMassTableSize, 0.0);
  for (std::size_t k = 0; k < kIsotopeCount; ++k) {
    const IsotopeRow &row = kIsotopes[k];
    mean[row.z] += row.mass * row.abundance;
  }
  return mean;
}
