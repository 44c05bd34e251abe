// Writes an EIGENVAL (one spin) to standard output for the k-points of a list
// file in the layout of KPOINTS, FERMIKPT or NEWKPT (line 2 the count, from
// line 4 on three fractions per line): nb bands of smooth deterministic
// energies around 0 eV. Usage: gen_eigenval list nb
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  std::ifstream in(argv[1]);
  const int nb = std::atoi(argv[2]);
  std::string line;
  std::vector<double> k;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n < 4) continue;
    std::istringstream s(line);
    double x, y, z;
    if (s >> x >> y >> z) k.insert(k.end(), {x, y, z});
  }
  const std::size_t nk = k.size() / 3;
  std::printf("    1    1    1    1\n  0.1000000E+02  0.3000000E-09  0.3000000E-09  0.3000000E-09  0.5000000E-15\n"
              "  1.000000000000000E-004\n  CAR \n bench\n     %d %6zu %6d\n",
              nb, nk, nb);
  const double tau = 6.283185307179586;
  for (std::size_t i = 0; i < nk; ++i) {
    const double *p = &k[3 * i];
    std::printf(" \n  %.7E  %.7E  %.7E  %.7E\n", p[0], p[1], p[2], 1.0 / nk);
    const double f = 0.6 * std::cos(tau * p[0]) + 0.5 * std::cos(tau * p[1]) + 0.4 * std::cos(tau * p[2]);
    for (int b = 0; b < nb; ++b)
      std::printf("%5d %15.6f %11.6f\n", b + 1, -0.1 * nb / 2 + 0.1 * b + (b % 2 ? f : -f), b < nb / 2 ? 1.0 : 0.0);
  }
  return 0;
}
