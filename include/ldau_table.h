// DFT+U defaults per element: the table `aflow_ldau` that `--ldau` writes into
// INCAR. Pure data (no file read); the LDAU code in incar.cpp uses it.
#ifndef LATTIVOX_LDAU_TABLE_H
#define LATTIVOX_LDAU_TABLE_H

#include <map>
#include <string>

// The DFT+U values of one element, as text written unchanged into INCAR.
struct LDAU_DATA {
  std::string L;  // angular momentum of the corrected orbitals (1 p, 2 d, 3 f)
  std::string U;  // on-site Coulomb U, eV
  std::string J;  // exchange J, eV
};

// Element symbol (case-sensitive) -> its values, H to Mt. Elements with no
// correction hold "0" three times; those without data hold empty texts.
extern const std::map<std::string, LDAU_DATA> aflow_ldau;

#endif
