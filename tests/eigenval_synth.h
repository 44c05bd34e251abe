// Small EIGENVAL, DOSCAR and PROCAR texts in VASP's layouts, built from
// tables of numbers, for the runs of the Eigenval tests.
#ifndef LATTIVOX_TESTS_EIGENVAL_SYNTH_H
#define LATTIVOX_TESTS_EIGENVAL_SYNTH_H

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "read_write.h"
#include "testutil.h"
#include "textio.h"

using Energies = std::vector<std::vector<std::vector<double>>>;  // [spin][k][band], eV

// EIGENVAL: ISPIN from the table, equal weights.
inline std::string eigenval_text(const std::vector<Vec3> &k, const Energies &e, double nelect = 8) {
  const int ispin = static_cast<int>(e.size()), nb = static_cast<int>(e[0][0].size());
  std::string t = strprintf("    1    1    1    %d\n", ispin);
  t += "  0.1000000E+02  0.3000000E-09  0.3000000E-09  0.3000000E-09  0.5000000E-15\n"
       "  1.000000000000000E-004\n  CAR \n test\n";
  t += strprintf("     %d %6zu %6d\n", static_cast<int>(nelect), k.size(), nb);
  for (std::size_t i = 0; i < k.size(); ++i) {
    t += strprintf(" \n  %.7E  %.7E  %.7E  %.7E\n", k[i][0], k[i][1], k[i][2], 1.0 / k.size());
    for (int b = 0; b < nb; ++b)
      t += ispin == 1 ? strprintf("%5d %15.6f %11.6f\n", b + 1, e[0][i][b], 1.0)
                      : strprintf("%5d %15.6f %15.6f %11.6f %11.6f\n", b + 1, e[0][i][b], e[1][i][b], 1.0, 0.0);
  }
  return t;
}

// DOSCAR of a run of `ions` atoms with its header and one total-DOS row:
// enough for the Fermi energy.
inline std::string doscar_text(double efermi, int ispin, int ions) {
  return strprintf(
      "%5d%5d    1    0\n  0.1000000E+02  0.3000000E-09  0.3000000E-09  0.3000000E-09  0.5000000E-15\n"
      "  1.000000000000000E-004\n  CAR \n test\n     20.00000000    -10.00000000      1 %15.8f      1.00000000\n"
      "   -10.000  0.0000E+00  0.0000E+00%s\n",
      ions, ions, efermi, ispin == 2 ? "  0.0000E+00  0.0000E+00" : "");
}

// Projection of (k-point, band, ion, orbital column), all 0-based.
using ProjectionOf = std::function<double(int k, int b, int ion, int c)>;

// PROCAR of one spin, LORBIT 10 (s p d) or 11 (s py pz px dxy dyz dz2 dxz
// dx2), projections written with seven decimals as VASP writes them.
inline std::string procar_text(const std::vector<Vec3> &k, const std::vector<std::vector<double>> &e, int ions,
                               int lorbit, const ProjectionOf &proj) {
  const int nb = static_cast<int>(e[0].size()), nc = lorbit == 10 ? 3 : 9;
  std::string t = strprintf(
      "PROCAR lm decomposed\n# of k-points:  %zu         # of bands:  %d         # of ions:  %d\n", k.size(), nb, ions);
  const char *head = lorbit == 10 ? "ion      s      p      d    tot\n"
                                  : "ion      s        py        pz        px       dxy       dyz       dz2       dxz"
                                    "       dx2       tot\n";
  for (std::size_t i = 0; i < k.size(); ++i) {
    t += strprintf("\n k-point %4zu :    %.8f %.8f %.8f     weight = %.8f\n\n", i + 1, k[i][0], k[i][1], k[i][2],
                   1.0 / k.size());
    for (int b = 0; b < nb; ++b) {
      t += strprintf("band %3d # energy %13.8f # occ.  1.00000000\n \n", b + 1, e[i][b]);
      t += head;
      std::vector<double> tot(nc + 1, 0.0);
      for (int ion = 0; ion < ions; ++ion) {
        t += strprintf("%3d", ion + 1);
        double sum = 0;
        for (int c = 0; c < nc; ++c) {
          const double v = proj(static_cast<int>(i), b, ion, c);
          t += strprintf("  %.7f", v);
          sum += v;
          tot[c] += v;
        }
        tot[nc] += sum;
        t += strprintf("  %.7f\n", sum);
      }
      if (ions > 1) {
        t += "tot";
        for (double v : tot) t += strprintf("  %.7f", v);
        t += '\n';
      }
      t += " \n";
    }
  }
  return t;
}

// Edits of a file of dir: the first `from` replaced by `to`; the last line dropped.
inline void replace_in(const TempDir &dir, const std::string &name, const std::string &from, const std::string &to) {
  std::string t = dir.read(name);
  const std::size_t at = t.find(from);
  EXPECT_NE(at, std::string::npos) << name << ": " << from;
  if (at != std::string::npos) dir.write(name, t.replace(at, from.size(), to));
}
inline void drop_last_line(const TempDir &dir, const std::string &name) {
  const std::string t = dir.read(name);
  dir.write(name, t.substr(0, t.rfind('\n', t.size() - 2) + 1));
}

// One refused run: the command words, a change to the run's files before it
// and the message its output ends with.
struct Refusal {
  std::vector<std::string> words;
  std::function<void()> change;
  std::string message;
};

// Runs every case on freshly prepared files: status 1, the message, and none
// of the outputs written.
inline void expect_refusals(const TempDir &dir, const std::vector<Refusal> &cases,
                            const std::function<void()> &prepare, const std::vector<std::string> &outputs) {
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.message);
    prepare();
    for (const std::string &f : outputs) std::remove(dir.file(f).c_str());
    c.change();
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.message.size())), c.message) << r.out;
    for (const std::string &f : outputs) EXPECT_FALSE(dir.exists(f)) << f;
  }
}

// A value as PROCAR's seven decimals keep it.
inline double seven_decimals(double v) { return std::stod(strprintf("%.7f", v)); }

#endif
