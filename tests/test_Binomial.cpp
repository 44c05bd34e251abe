// The quadratic fit of the effective-mass commands: coefficients of exact and
// noisy parabolas, refused degenerate point sets, R^2 and the mass of a
// curvature (infinite for a flat band).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Binomial.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(QuadraticFit, ThreePointsOnAParabolaGiveItsCoefficientsAndRSquaredOne) {
  // y = 2 - 3x + 0.5x^2 at x = 1, 2, 4.
  const std::vector<double> x = {1, 2, 4}, y = {-0.5, -2, -2};
  std::vector<double> c;
  ASSERT_TRUE(EMatrix(x, y, 3, 3, c));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NEAR(c[0], 2.0, 1e-12);
  EXPECT_NEAR(c[1], -3.0, 1e-12);
  EXPECT_NEAR(c[2], 0.5, 1e-12);
  EXPECT_NEAR(cal_R2(x, y, c), 1.0, 1e-12);
  EXPECT_NEAR(mass_of_parabola(x, y, 3, c), 1.0, 1e-12);
}

TEST(QuadraticFit, OnlyTheFirstNPointsAreFitted) {
  // The fourth point lies off the parabola of the first three.
  const std::vector<double> x = {0, 1, 2, 3}, y = {1, 2, 5, 100};
  std::vector<double> c;
  ASSERT_TRUE(EMatrix(x, y, 3, 3, c));
  EXPECT_NEAR(c[0], 1.0, 1e-12);
  EXPECT_NEAR(c[1], 0.0, 1e-12);
  EXPECT_NEAR(c[2], 1.0, 1e-12);
  ASSERT_TRUE(EMatrix(x, y, 4, 3, c));
  EXPECT_GT(c[2], 10.0);
}

TEST(QuadraticFit, LeastSquaresOfMorePointsAndTheirRSquared) {
  // Five points: the normal equations of 1, x, x^2 solved by hand give
  // c = (0.2, -0.1, 1.0) for these ordinates (parabola 0.2 - 0.1x + x^2 plus
  // residuals orthogonal to 1, x, x^2).
  const std::vector<double> x = {-2, -1, 0, 1, 2};
  const std::vector<double> r = {1, -4, 6, -4, 1};  // orthogonal to 1, x, x^2 on these points
  std::vector<double> y(5);
  for (int i = 0; i < 5; ++i) y[i] = 0.2 - 0.1 * x[i] + x[i] * x[i] + 0.01 * r[i];
  std::vector<double> c;
  ASSERT_TRUE(EMatrix(x, y, 5, 3, c));
  EXPECT_NEAR(c[0], 0.2, 1e-12);
  EXPECT_NEAR(c[1], -0.1, 1e-12);
  EXPECT_NEAR(c[2], 1.0, 1e-12);
  // SS_res = 0.0001 * 70; SS_tot from the ordinates.
  double mean = 0, ss_tot = 0;
  for (double v : y) mean += v / 5;
  for (double v : y) ss_tot += (v - mean) * (v - mean);
  EXPECT_NEAR(cal_R2(x, y, c), 1.0 - 0.0070 / ss_tot, 1e-12);
}

TEST(QuadraticFit, DegeneratePointSetsAreRefused) {
  struct Case {
    const char *what;
    std::vector<double> x, y;
    int n, ex;
  } cases[] = {
      {"two distinct abscissae", {1, 1, 2, 2}, {0, 0.1, 1, 1.1}, 4, 3},
      {"one abscissa", {0.5, 0.5, 0.5}, {1, 2, 3}, 3, 3},
      {"no points", {}, {}, 0, 3},
      {"fewer points than coefficients", {0, 1}, {0, 1}, 2, 3},
      {"n beyond the vectors", {0, 1, 2}, {0, 1, 4}, 4, 3},
      {"a number that is not finite", {0, 1, 2}, {0, NAN, 4}, 3, 3},
      {"no coefficient to fit", {0, 1, 2}, {0, 1, 4}, 3, 0},
  };
  for (const Case &k : cases) {
    std::vector<double> c = {9, 9, 9};
    EXPECT_FALSE(EMatrix(k.x, k.y, k.n, k.ex, c)) << k.what;
    EXPECT_TRUE(c.empty()) << k.what;
  }
  std::vector<double> c;
  EXPECT_FALSE(CalEquation(3, {0, 1, 2}, {0, 1}, c));  // abscissae without their ordinates
  EXPECT_TRUE(CalEquation(3, {0, 1, 2}, {0, 1, 4}, c));
  EXPECT_EQ(c.size(), 3u);
}

TEST(QuadraticFit, StraightLinesAndFlatBandsGiveAnInfiniteMass) {
  // Energies in hartree, distances in 1/bohr, as the band commands fit them.
  const std::vector<double> x = {1.70, 1.72, 1.74, 1.76, 1.78, 1.80};
  std::vector<double> line(6), flat(6, -0.1234567), c;
  for (int i = 0; i < 6; ++i) line[i] = 0.3 + 0.05 * x[i];
  ASSERT_TRUE(EMatrix(x, line, 6, 3, c));
  EXPECT_EQ(mass_of_parabola(x, line, 6, c), kInf);
  EXPECT_NEAR(cal_R2(x, line, c), 1.0, 1e-9);
  ASSERT_TRUE(EMatrix(x, flat, 6, 3, c));
  EXPECT_EQ(mass_of_parabola(x, flat, 6, c), kInf);
  EXPECT_EQ(cal_R2(x, flat, c), 1.0);  // equal ordinates met by the fit
  // The heaviest real bands are far from the flat limit: m = 1000 over the same points.
  std::vector<double> heavy(6);
  for (int i = 0; i < 6; ++i) heavy[i] = -0.1 + (x[i] - 1.7) * (x[i] - 1.7) / 2000;
  ASSERT_TRUE(EMatrix(x, heavy, 6, 3, c));
  EXPECT_NEAR(mass_of_parabola(x, heavy, 6, c), 1000.0, 1e-4);
  // A parabola missing equal ordinates has no fit quality at all.
  EXPECT_EQ(cal_R2(x, flat, {0.0, 0.0, 1.0}), -kInf);
}

TEST(QuadraticFit, RSquaredTakesTheMeanOverAllOrdinates) {
  // Two points of x, three ordinates: the mean is 2, the sums run over two points.
  const std::vector<double> x = {0, 1}, y = {1, 2, 3};
  const std::vector<double> c = {1, 1, 0};  // meets both points
  EXPECT_NEAR(cal_R2(x, y, c), 1.0, 1e-15);
  const std::vector<double> off = {1, 0, 0};  // 1 at both: SS_res 1 = SS_tot
  EXPECT_NEAR(cal_R2(x, y, off), 0.0, 1e-15);
}

TEST(QuadraticFit, UnitsTurnACurvatureIntoTheElectronMass) {
  // E = hbar^2 k^2 / (2 m) with hbar^2 / 2m0 = 3.809982632802457 eV Å^2: in
  // hartree and 1/bohr the curvature is 1 / (2 m) up to the rounding of the
  // two conversion factors (under 1e-5).
  for (double m : {0.2, 1.0, -0.5}) {
    std::vector<double> x, y, c;
    for (int i = 0; i < 6; ++i) {
      double k = 0.02 * i;  // 1/Å
      x.push_back(k * kBohrPerAngstrom);
      y.push_back(3.809982632802457 * k * k / m * kHartreePerEV);
    }
    ASSERT_TRUE(EMatrix(x, y, 6, 3, c));
    EXPECT_NEAR(mass_of_parabola(x, y, 6, c) / m, 1.0, 1e-5) << m;
  }
}
