// High-symmetry point tables of the band-path generator: for every Bravais
// sub-case its points (path letter, printed label, coordinates as fractions of
// the primitive reciprocal basis) and its path strings. Pure data; the sub-case
// choice and the parameter formulas live in bskpt.cpp.
#ifndef LATTIVOX_BSKPT_TABLES_H
#define LATTIVOX_BSKPT_TABLES_H

#include <vector>

// Parameters that the coordinates of a sub-case may refer to, by name in the
// coordinate texts below ("eta", "1-eta", "1/2+zeta", "-1+mu", ...).
enum KParam { kEta, kZeta, kNu, kMu, kDelta, kPhi, kPsi, kRho, kOmega, kParamCount };

// One table row. Each coordinate is a text "c", "p", "-p" or "c+p"/"c-p" with
// c a fraction ("1/2", "-1", "3/8") and p a parameter name.
struct KPointRow {
  char letter;        // path letter; ' ' = the point can be on no path
  const char *label;  // printed name, e.g. "GAMMA", "SIGMA_0"
  const char *x, *y, *z;
};

// The sub-cases, in the order of the Bravais types that own them.
enum KSubcase {
  kCP, kCF, kCI, kTP, kTI1, kTI2,
  kOP, kOF1, kOF2, kOF3, kOI1, kOI2, kOI3, kOAC1, kOAC2,
  kHP, kHR1, kHR2,
  kMP, kMC1, kMC2, kMC3, kAP2, kAP3,
  kNetHexagonal, kNetSquare, kNetRectangular, kNetCentredRectangular, kNetOblique,
  kSubcaseCount
};

struct KSubcaseTable {
  KSubcase id;
  const char *name;                 // sub-case symbol, e.g. "oF1"
  std::vector<KPointRow> points;    // in table order; letter i belongs to point i
  const char *path;                 // letters, runs separated by '|'
  const char *alt_path;             // used instead for the space groups below, or nullptr
  std::vector<int> alt_groups;      // space-group numbers that take alt_path
};

// One table per lattice family (3-D), and the five plane nets of layers.
extern const std::vector<KSubcaseTable> kCubicTables;
extern const std::vector<KSubcaseTable> kTetragonalTables;
extern const std::vector<KSubcaseTable> kOrthorhombicTables;
extern const std::vector<KSubcaseTable> kHexagonalTables;
extern const std::vector<KSubcaseTable> kMonoclinicTables;
extern const std::vector<KSubcaseTable> kTriclinicTables;
extern const std::vector<KSubcaseTable> kPlaneNetTables;  // 2-D layers

// The table of one sub-case.
const KSubcaseTable &ksubcase_table(KSubcase id);

#endif
