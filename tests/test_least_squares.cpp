#include <gtest/gtest.h>

#include <cmath>

#include "least_squares.h"

TEST(LeastSquares, PolynomialFits) {
  Eigen::VectorXd c = FitterLeastSquareMethod({0, 1, 2}, {1, 3, 5}, 1);
  ASSERT_EQ(c.size(), 2);
  EXPECT_NEAR(c[0], 1, 1e-12);
  EXPECT_NEAR(c[1], 2, 1e-12);
  c = FitterLeastSquareMethod({-1, 0, 1}, {1, 0, 1}, 2);
  ASSERT_EQ(c.size(), 3);
  EXPECT_NEAR(c[0], 0, 1e-12);
  EXPECT_NEAR(c[1], 0, 1e-12);
  EXPECT_NEAR(c[2], 1, 1e-12);
  // More points than coefficients: the line through (0,0), (1,1), (2,1), (3,3)
  // of least squares is -0.1 + 0.9 x (normal equations by hand).
  c = FitterLeastSquareMethod({0, 1, 2, 3}, {0, 1, 1, 3}, 1);
  ASSERT_EQ(c.size(), 2);
  EXPECT_NEAR(c[0], -0.1, 1e-12);
  EXPECT_NEAR(c[1], 0.9, 1e-12);
  // Strains of a few 1e-6 are no reason to refuse: the slope is the slope.
  c = FitterLeastSquareMethod({-2e-6, 0, 1e-6, 3e-6}, {1 - 200e-6, 1, 1 + 100e-6, 1 + 300e-6}, 1);
  ASSERT_EQ(c.size(), 2);
  EXPECT_NEAR(c[1], 100, 1e-6);
}

TEST(LeastSquares, RefusedAndDegenerateFitsGiveNoCoefficients) {
  EXPECT_EQ(FitterLeastSquareMethod({0, 1, 2}, {1, 3, 5}, 0).size(), 0);   // order 0
  EXPECT_EQ(FitterLeastSquareMethod({1}, {1}, 1).size(), 0);               // one point
  EXPECT_EQ(FitterLeastSquareMethod({0, 1, 2}, {1, 3}, 1).size(), 0);      // lengths differ
  // Fewer distinct abscissae than coefficients: no NaNs, no coefficients.
  EXPECT_EQ(FitterLeastSquareMethod({0.001, 0.001, 0.001}, {1, 2, 3}, 1).size(), 0);
  EXPECT_EQ(FitterLeastSquareMethod({0, 1, 0, 1}, {1, 2, 1, 2}, 2).size(), 0);
  EXPECT_EQ(FitterLeastSquareMethod({0, 0}, {0, 0}, 1).size(), 0);
  EXPECT_EQ(FitterLeastSquareMethod({0, 1, 2}, {1, NAN, 5}, 1).size(), 0);
  // The general solver: a plane through four points, and a rank-deficient design.
  Eigen::MatrixXd A(4, 3);
  A << 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1;
  Eigen::VectorXd b(4);
  b << 1, 3, 0, 2;  // 1 + 2x - y
  Eigen::VectorXd x = least_squares(A, b);
  ASSERT_EQ(x.size(), 3);
  EXPECT_NEAR(x[0], 1, 1e-12);
  EXPECT_NEAR(x[1], 2, 1e-12);
  EXPECT_NEAR(x[2], -1, 1e-12);
  A.col(2) = 2 * A.col(1);
  EXPECT_EQ(least_squares(A, b).size(), 0);
}
