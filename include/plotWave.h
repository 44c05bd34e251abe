// Kohn-Sham orbitals on a real-space grid, written as CHGCAR-layout files
// for VESTA ("wfn_..._REAL.vasp", "wfn_..._IMAG.vasp") with the structure of
// a POSCAR; "plotBand.txt" of the band energies.
#ifndef LATTIVOX_PLOTWAVE_H
#define LATTIVOX_PLOTWAVE_H

// The coefficients are placed at their G-vectors and transformed by an inverse
// 3-D FFT on twice the minimal grid, refined by 2 when written. The operations
// are members of ondaris::WAVEHIGH (wavehigh.h); this header adds the naming.

#include <string>

#include "wavehigh.h"

namespace ondaris {

// prefix_[UP_|DW_]Bbbb_Kkkk (bands and k-points 0-based here, written from
// 1 with at least three digits; the spin tag only when nspin is 2).
std::string orbital_name(const char *prefix, int nspin, int ispin, int ib, int ik);

}  // namespace ondaris

#endif
