// Writes a large DOSCAR of a spin-polarised LORBIT 11 run with f columns
// (200 atoms, NEDOS 3001: energy and 32 channels per projected row, about
// 20 million numbers) with its POSCAR and INCAR into the directory argv[1].
// The numbers follow VASP's layout (energy "%11.3f", values "%12.4E"); like
// real DOSCARs, most projected values away from the bands are exact zeros.
#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  const int species[3] = {40, 40, 120};
  const char *symbols[3] = {"Sm", "Fe", "O"};
  const int nions = 200, nedos = 3001, columns = 32;
  const double emin = -20.0, emax = 10.0, efermi = 1.25;

  std::FILE *pos = std::fopen((dir + "/POSCAR").c_str(), "w");
  std::FILE *inc = std::fopen((dir + "/INCAR").c_str(), "w");
  std::FILE *out = std::fopen((dir + "/DOSCAR").c_str(), "w");
  if (!pos || !inc || !out) return 1;
  std::fprintf(inc, "ISPIN = 2\nLORBIT = 11\n");
  std::fprintf(pos, "generated\n1.0\n20 0 0\n0 20 0\n0 0 20\n%s %s %s\n%d %d %d\nDirect\n", symbols[0],
               symbols[1], symbols[2], species[0], species[1], species[2]);
  unsigned seed = 12345;
  auto rnd = [&] { seed = seed * 1103515245u + 12345u; return ((seed >> 8) & 0xffff) / 65536.0; };
  for (int i = 0; i < nions; ++i) std::fprintf(pos, "%.6f %.6f %.6f\n", rnd(), rnd(), rnd());
  std::fclose(pos);
  std::fclose(inc);

  const double step = (emax - emin) / (nedos - 1);
  auto header = [&] {
    std::fprintf(out, "%16.8f%16.8f%5d%16.8f%16.8f\n", emax, emin, nedos, efermi, 1.0);
  };
  std::fprintf(out, "%4d%4d%4d%4d\n", nions, nions, 1, 2);
  std::fprintf(out, "  0.1000000E+02  0.5000000E-09  0.5000000E-09  0.5000000E-09  0.5000000E-15\n");
  std::fprintf(out, "  1.000000000000000E-004\n  CAR \n generated\n");
  header();
  double iu = 0, id = 0;
  for (int i = 0; i < nedos; ++i) {
    double e = emin + i * step;
    double up = 40 * std::exp(-(e - 0.5) * (e - 0.5)) * (1 + 0.3 * rnd());
    double dw = 35 * std::exp(-(e + 0.5) * (e + 0.5)) * (1 + 0.3 * rnd());
    iu += up * step;
    id += dw * step;
    std::fprintf(out, "%11.3f%12.4E%12.4E%12.4E%12.4E\n", e, up, dw, iu, id);
  }
  char buf[64];
  std::string row;
  for (int a = 0; a < nions; ++a) {
    header();
    for (int i = 0; i < nedos; ++i) {
      double e = emin + i * step;
      std::snprintf(buf, sizeof buf, "%11.3f", e);
      row = buf;
      for (int c = 0; c < columns; ++c) {
        double w = std::exp(-0.5 * (e - 0.1 * (c % 16) + 2) * (e - 0.1 * (c % 16) + 2)) * rnd();
        if (w < 1e-8) w = 0;  // as in real DOSCARs: zero away from the bands
        std::snprintf(buf, sizeof buf, "%12.4E", w);
        row += buf;
      }
      row += '\n';
      std::fwrite(row.data(), 1, row.size(), out);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
