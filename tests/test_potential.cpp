#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "potential.h"
#include "testutil.h"
#include "textio.h"

namespace {

// A POSCAR of carbon atoms in a 20 Å cubic box, Cartesian positions (Å).
std::string box_poscar(const std::vector<std::array<double, 3>> &atoms) {
  std::string s =
      strprintf("descriptor test\n1.0\n20 0 0\n0 20 0\n0 0 20\nC\n%zu\nCartesian\n", atoms.size());
  for (const auto &r : atoms) s += strprintf("%.12f %.12f %.12f\n", r[0], r[1], r[2]);
  return s;
}

double describe(const TempDir &dir, const std::vector<std::array<double, 3>> &atoms,
                double cutoff) {
  dir.write("POSCAR", box_poscar(atoms));
  return Tersoff_describe(dir.file("POSCAR").c_str(), cutoff);
}

}  // namespace

TEST(Potential, BondLengthAndAngle) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, mx[3] = {-1, 0, 0};
  const double p[3] = {1, 2, 3}, q[3] = {4, 6, 3};
  EXPECT_DOUBLE_EQ(bond_length(p, q), 5.0);
  EXPECT_NEAR(bond_angle(o, x, y), 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(bond_angle(o, x, mx), -1.0);
  // Water-like angle of 104.5 degrees at the centre.
  const double t = 104.5 * M_PI / 180;
  const double h1[3] = {0.9572, 0, 0}, h2[3] = {0.9572 * std::cos(t), 0.9572 * std::sin(t), 0};
  EXPECT_NEAR(bond_angle(o, h1, h2), std::cos(t), 1e-12);
}

TEST(Potential, AngularTermIsTersoffCarbon) {
  // Tersoff (1988) carbon: c = 19981, d = 7.034, h = -0.33953; g = 1 + c²/d² - c²/(d² + (h - x)²).
  const double c2 = 19981.0 * 19981.0, d2 = 7.034 * 7.034, h = -0.33953;
  for (double x : {-1.0, -0.5, 0.0, 0.5, 1.0})
    EXPECT_NEAR(tersoff_angular(x), 1 + c2 / d2 - c2 / (d2 + (h - x) * (h - x)), 1e-6) << x;
  EXPECT_NEAR(tersoff_angular(h), 1.0, 1e-6);  // the minimum
}

TEST(Potential, TersoffDescriptorOfSmallClusters) {
  TempDir dir;
  const double g_half = 1 + 8069185.726843313 - 399240361.0 / (49.477156 + 0.83953 * 0.83953);
  const double g_zero = 1 + 8069185.726843313 - 399240361.0 / (49.477156 + 0.33953 * 0.33953);
  // Two atoms: no triple.
  EXPECT_EQ(describe(dir, {{{1, 1, 1}}, {{2, 1, 1}}}, 5.0), 0.0);
  // Equilateral triangle of side 1.4: three centres, each with one pair at 60°, equal bonds.
  const double s = 1.4;
  std::vector<std::array<double, 3>> tri = {
      {{5, 5, 5}}, {{5 + s, 5, 5}}, {{5 + s / 2, 5 + s * std::sqrt(3.0) / 2, 5}}};
  EXPECT_NEAR(describe(dir, tri, 1.5), 3 * g_half, 1e-6 * g_half);
  // The same triangle with a cutoff below every bond: nothing.
  EXPECT_EQ(describe(dir, tri, 1.3), 0.0);
  // Right angle at the centre with bonds 1 and 2; the 2.236 Å side is beyond the
  // cutoff, so only the centre counts, with the radial factor exp((1 - 2)^3).
  EXPECT_NEAR(describe(dir, {{{5, 5, 5}}, {{6, 5, 5}}, {{5, 7, 5}}}, 2.1), g_zero * std::exp(-1.0),
              1e-6 * g_zero);
}

TEST(Potential, MissingFileIsRefused) {
  TempDir dir;
  Failure f = failure_of([&] { Tersoff_describe(dir.file("nothing").c_str(), 3.0); });
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.message, dir.file("nothing") + " IS NOT EXIST!\n");
}
