// Nudged-elastic-band helpers (--neb): the distance between the end structures
// "ini" and "fin", the image directories "00", "01", ... with their POSCAR
// files (and the end points' OUTCAR copies "ini.OUTCAR", "fin.OUTCAR"), and
// after the run the energy profile "neb.dat" and the trajectory "movie.xyz".
#ifndef LATTIVOX_ACNEB_H
#define LATTIVOX_ACNEB_H

#include <string>
#include <string_view>

#include "outcar.h"  // the OUTCAR scan of the image directories

// Runs the sub-command named by argv[2]: "-sim", "-ins" or "-out".
int neb(int argc, char **argv);
// sqrt of the summed squared displacements (Å) from a to b, each atom taking
// the shortest way modulo the lattice of b. Ends the process when a file is
// missing or the atom counts differ.
double neb_similarity(const std::string &a, const std::string &b);
// Writes n interpolated images into "01" ... "0n" and the end points into
// "00" and "0<n+1>".
void neb_Points(const std::string &ini, const std::string &fin, int n);
// The text of "neb.dat" from the OUTCAR files of the images 0 .. m; false,
// after "%s is open fail!", when one is missing.
bool neb_data(int m, std::string &text);
// The text of "movie.xyz", one frame per image 0 .. m; false, after "ERROR！",
// when an image OUTCAR is missing (a missing image structure ends the run).
bool neb_movie(int m, std::string &text);

#endif
