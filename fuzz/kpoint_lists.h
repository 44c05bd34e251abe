// The k-point lists the program writes (FERMIKPT, 3DbandKPT, EMCKPT, NEWKPT)
// as a harness reads them back, and an EIGENVAL of a run made on such a list:
// the band commands then read the list and the run together.
#ifndef LATTIVOX_FUZZ_KPOINT_LISTS_H
#define LATTIVOX_FUZZ_KPOINT_LISTS_H

#include <string>
#include <vector>

#include "read_write.h"

namespace fuzz {

// The points of an explicit list: from line 4 on, the first three numbers of
// every line that holds them.
std::vector<Vec3> listed_kpoints(const std::string &text);

// EIGENVAL of one spin with nbands bands at the given k-points; band b
// (1-based) lies at 2 (b - 1) - 3 + |k|^2 eV (a parabola at every point).
std::string eigenval_of(const std::vector<Vec3> &kpoints, int nbands);

}  // namespace fuzz

#endif
