// Writes a spin-polarised CHGCAR of an n x n x n grid to standard output: a
// 4-atom cell, total block, augmentation lists, magnetic-moment line,
// magnetisation block and its lists, in VASP's number format. Deterministic.
// Usage: gen_chgcar N [nonspin]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Prints a synthetic grid file straight to stdout, in reading order: cell and atoms, grid size,
// value block, augmentation lists. In a spin run, main adds a line of four moments, then repeats
// the last three parts. block keeps nothing between calls, so the two grids differ only through
// amp and offset.
static void block(int n, double amp, double offset) {
  const double tau = 6.283185307179586;
  long long k = 0;
  char line[128];
  int used = 0;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // The last term is a ripple with a period of 1000 values: k = 1 adds 0.919, k = 2 adds
        // 0.838.
        double v = offset + amp * (std::cos(tau * x / n) * std::cos(tau * y / n) +
                                   0.5 * std::cos(2 * tau * z / n)) +
                   1e-3 * ((k * 7919) % 1000);
        // Five values with their signs and blanks need at most 95 characters, so line has room
        // until the flush.
        used += std::snprintf(line + used, sizeof line - used, " %17.11E", v);
        if (++k % 5 == 0) {
          std::fputs(line, stdout);
          std::fputc('\n', stdout);
          used = 0;
        }
      }
  // Needed when n * n * n is no multiple of 5: n = 2 gives 8 values, a full line and one of three.
  if (used) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
  }
}

static void augmentation() {
  for (int atom = 1; atom <= 4; ++atom) {
    std::printf("augmentation occupancies %3d %3d\n", atom, 18);
    // The 18 values fall into lines of 5, 5, 5 and 3; the test for 17 ends the short one.
    for (int i = 0; i < 18; ++i) std::printf("%15.7E%s", 0.01 * (i + atom), (i % 5 == 4 || i == 17) ? "\n" : "");
  }
}

int main(int argc, char **argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 200;
  bool spin = !(argc > 2 && std::strcmp(argv[2], "nonspin") == 0);
  std::printf("Ga4 benchmark cell\n   1.00000000000000\n");
  std::printf("     4.351552    0.010650    0.000000\n    -2.097014    3.812957    0.000000\n"
              "     0.000000    0.000000    4.406008\n   Ga\n     4\nDirect\n");
  std::printf("  0.156043  0.843957  0.916654\n  0.343957  0.656043  0.416654\n"
              "  0.843957  0.156043  0.083346\n  0.656043  0.343957  0.583346\n\n");
  std::printf("   %d   %d   %d\n", n, n, n);
  block(n, 20.0, 30.0);
  augmentation();
  if (spin) {
    std::printf("  0.100000000000E+01  0.100000000000E+01  0.100000000000E+01  0.100000000000E+01\n");
    std::printf("   %d   %d   %d\n", n, n, n);
    block(n, 2.0, 0.5);
    augmentation();
  }
  return 0;
}
