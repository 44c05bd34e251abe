/*
 * Reads the points of a k-point list text and makes an eigenvalue text for such points, with
 * evenly spaced parabolic bands.
 */
#include "kpoint_lists.h"

#include "textio.h"

namespace fuzz {

std::vector<Vec3> listed_kpoints(const std::string &text) {
  std::vector<Vec3> points;
  const std::vector<std::string> lines = split_lines(text);
  // The first three lines are header; later lines without three numbers are skipped.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    Vec3 k;
    if (parse_doubles(lines[i], k.data(), 3) == 3) points.push_back(k);
  }
  return points;
}

std::string eigenval_of(const std::vector<Vec3> &kpoints, int nbands) {
  std::string t = "    2    2    1    1\n  0.2E+02  0.3E-09  0.3E-09  0.3E-09  0.5E-15\n  1.0E-004\n  CAR\n"
                  " synthetic\n";
  t += strprintf("      8 %6zu %6d\n", kpoints.size(), nbands);
  for (const Vec3 &k : kpoints) {
    t += strprintf("\n  %.7E  %.7E  %.7E  %.7E\n", k[0], k[1], k[2], 1.0);
    const double k2 = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
    // Energy is 2(b-1) - 3 + |k|^2: at k = (0.5, 0, 0), bands 1 and 2 lie at -2.75 and -0.75.
    for (int b = 1; b <= nbands; ++b) t += strprintf("%5d  %12.6f  1.000000\n", b, 2.0 * (b - 1) - 3.0 + k2);
  }
  return t;
}

}  // namespace fuzz
