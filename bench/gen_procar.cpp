// Writes the PROCAR of a spin-polarised LORBIT 11 band run (200 ions, 80
// k-points in 4 segments of 20, 400 bands: about 1 GB and 130 million
// numbers) with the POSCAR, INCAR, NEWKPATH and a DOSCAR header (for the
// Fermi energy) of the run into the directory argv[1]. Layout as VASP writes
// it ("%7.3f" weights, "%5d" ion numbers); like real PROCARs most weights of
// an ion are zero.
#include <cmath>
#include <cstdio>
#include <string>

// Writes the small companion files of a band run first, then streams the large projection file,
// nested as spin, k-point, band and ion. The path corners in ends feed both the path file and the
// interpolated k-points, and efermi sets both the DOSCAR header and the occupations, so the files
// agree with each other. Each band is assembled in memory and written with one call.
int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  const int species[3] = {40, 40, 120};
  const char *symbols[3] = {"Ba", "Ti", "O"};
  const int nions = 200, nkpts = 80, nseg = 4, nbands = 400, ncols = 10;
  const double efermi = 4.5;

  auto open = [&](const char *name) { return std::fopen((dir + "/" + name).c_str(), "w"); };
  std::FILE *pos = open("POSCAR"), *inc = open("INCAR"), *path = open("NEWKPATH"), *dos = open("DOSCAR");
  std::FILE *out = open("PROCAR");
  if (!pos || !inc || !path || !dos || !out) return 1;
  std::fprintf(inc, "ISPIN = 2\nLORBIT = 11\n");
  std::fprintf(pos, "generated\n1.0\n16 0 0\n0 16 0\n0 0 16\n%s %s %s\n%d %d %d\nDirect\n", symbols[0],
               symbols[1], symbols[2], species[0], species[1], species[2]);
  unsigned seed = 12345;
  // Captures seed by reference: the positions use the first 600 draws and the weights continue
  // from there, so changing nions changes the weights too.
  auto rnd = [&] { seed = seed * 1103515245u + 12345u; return ((seed >> 8) & 0xffff) / 65536.0; };
  for (int i = 0; i < nions; ++i) std::fprintf(pos, "%.6f %.6f %.6f\n", rnd(), rnd(), rnd());
  // Neighbouring rows bound a segment, so nseg segments need nseg + 1 corners and as many labels.
  const double ends[5][3] = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0, 0}, {0.5, 0.5, 0.5}};
  const char *labels[5] = {"GAMMA", "X", "M", "GAMMA", "R"};
  std::fprintf(path, "generated\n\t%d\nLine-Mode\nReciprocal\n", nkpts / nseg);
  // Inner corners are written twice, as the end of one segment and the start of the next; a blank
  // line closes each pair.
  for (int s = 0; s < nseg; ++s)
    for (int e = s; e <= s + 1; ++e)
      std::fprintf(path, "\t%10f   %10f   %10f\t%s\n%s", ends[e][0], ends[e][1], ends[e][2], labels[e],
                   e == s + 1 ? "\n" : "");
  // The grid count of 1 matches the single data row at the end.
  std::fprintf(dos, "  200  200    1    0\n  0.1E+02  0.5E-09  0.5E-09  0.5E-09  0.5E-15\n  1.0E-004\n  CAR \n"
                    " generated\n     10.00000000    -10.00000000      1      %.8f      1.00000000\n"
                    "   -10.000  0.0000E+00  0.0000E+00  0.0000E+00  0.0000E+00\n",
               efermi);
  for (std::FILE *f : {pos, inc, path, dos}) std::fclose(f);

  // "%7.3f" of a weight in [0, 1) without printf.
  auto weight = [](std::string &row, int millis) {
    // millis must lie in 0 to 999, as there is one character per digit: 87 becomes "  0.087". The
    // array has no terminating NUL, hence the explicit length in append.
    char w[7] = {' ', ' ', '0', '.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
    row.append(w, 7);
  };
  // nkpts must be a multiple of nseg; otherwise the last k-points would get a segment number
  // beyond the corners.
  const int per = nkpts / nseg;
  std::string block, row;
  for (int spin = 0; spin < 2; ++spin) {
    std::fprintf(out, "%s# of k-points:  %d         # of bands: %3d         # of ions: %3d\n\n",
                 spin == 0 ? "PROCAR lm decomposed\n" : "", nkpts, nbands, nions);
    for (int k = 0; k < nkpts; ++k) {
      int s = k / per;
      // f runs from 0 to 1 with both ends included, so k = 19 and k = 20 are the same corner, X.
      double f = (k % per) / double(per - 1), x[3];
      for (int j = 0; j < 3; ++j) x[j] = ends[s][j] + f * (ends[s + 1][j] - ends[s][j]);
      std::fprintf(out, " k-point %4d :    %10.8f %10.8f %10.8f     weight = %10.8f\n\n", k + 1, x[0], x[1], x[2],
                   1.0 / nkpts);
      for (int b = 0; b < nbands; ++b) {
        // Bands spread from -40 to 19.85 before the ripple of up to 0.8; the second spin lies 0.05
        // higher.
        double e = -40 + 60.0 * b / nbands + 0.8 * std::sin(0.3 * k + b) + 0.05 * spin;
        std::fprintf(out, "band %4d # energy %13.8f # occ. %11.8f\n\n", b + 1, e, e < efermi ? 1.0 : 0.0);
        block = "ion      s     py     pz     px    dxy    dyz    dz2    dxz    dx2    tot\n";
        int tot[ncols] = {0};
        for (int a = 0; a < nions; ++a) {
          char label[8];
          std::snprintf(label, sizeof label, "%5d", a + 1);
          row = label;
          int sum = 0;
          for (int c = 0; c < ncols - 1; ++c) {
            // About 60% of the weights are zero; the others are 0 to 109 thousandths, so nine of
            // them sum to at most 981.
            int m = rnd() < 0.6 ? 0 : static_cast<int>(rnd() * 110);
            sum += m;
            tot[c] += m;
            weight(row, m);
          }
          weight(row, sum % 1000);
          tot[ncols - 1] += sum % 1000;
          row += '\n';
          block += row;
        }
        block += "tot  ";
        // Sums over 200 ions can pass 999, so the remainder keeps them within the range of weight:
        // 4360 prints as 0.360.
        for (int c = 0; c < ncols; ++c) weight(block, tot[c] % 1000);
        block += "\n\n";
        std::fwrite(block.data(), 1, block.size(), out);
      }
      std::fputc('\n', out);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
