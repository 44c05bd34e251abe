// The FFT wrappers against the discrete Fourier sum written out, round trips,
// the half-axis lengths of the real transforms and the empty-input refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "fft.h"
#include "testutil.h"
#include "textio.h"

using namespace ondaris;

namespace {

// Pins the convention of the wrappers: forward uses exp(-i...) without a factor, inverse uses
// exp(+i...) and divides by the element count. Complex transforms are compared with sums built
// here, by dft3 in three dimensions and by inline loops in one and two. The real transforms are
// then compared with the complex ones, so their checks rest on the first two tests. The last test
// passes zero-sized arguments and inspects the resulting failure.
constexpr double kTwoPi = 6.283185307179586;

TensorXcd3 random_tensor(int d0, int d1, int d2, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  TensorXcd3 t(d0, d1, d2);
  // The order in which the two draws become real and imaginary part is unspecified in C++, so a
  // seed may give different tensors on different compilers. Tests must compare against the tensor
  // itself, not stored numbers.
  for (Eigen::Index i = 0; i < t.size(); ++i) t.data()[i] = complex(u(rng), u(rng));
  return t;
}

// X(k) = sum_j x(j) exp(sign 2πi j·k/n), written out.
complex dft3(const TensorXcd3 &x, int sign, int k0, int k1, int k2) {
  complex s = 0;
  for (int j0 = 0; j0 < x.dimension(0); ++j0)
    for (int j1 = 0; j1 < x.dimension(1); ++j1)
      for (int j2 = 0; j2 < x.dimension(2); ++j2) {
        // The double casts keep each quotient fractional: in integers 1 * 1 / 3 would be 0 and the
        // phase would be lost. No scale factor is applied, so callers checking an inverse divide
        // by the element count.
        double ph = kTwoPi * (double(j0) * k0 / x.dimension(0) + double(j1) * k1 / x.dimension(1) +
                              double(j2) * k2 / x.dimension(2));
        s += x(j0, j1, j2) * std::polar(1.0, sign * ph);
      }
  return s;
}

}  // namespace

TEST(Fft, ThreeDimensionalTransformsAreTheFourierSum) {
  // Unequal extents catch an exchange of axes.
  const TensorXcd3 x = random_tensor(3, 4, 5, 1);
  const TensorXcd3 f = fft_3d(x), b = ifft_3d(x);
  for (int k0 = 0; k0 < 3; ++k0)
    for (int k1 = 0; k1 < 4; ++k1)
      for (int k2 = 0; k2 < 5; ++k2) {
        EXPECT_LT(std::abs(f(k0, k1, k2) - dft3(x, -1, k0, k1, k2)), 1e-12);
        // 60 is 3 * 4 * 5.
        EXPECT_LT(std::abs(b(k0, k1, k2) - dft3(x, +1, k0, k1, k2) / 60.0), 1e-13);
      }
  const TensorXcd3 back = ifft_3d(fft_3d(x));
  for (Eigen::Index i = 0; i < x.size(); ++i) EXPECT_LT(std::abs(back.data()[i] - x.data()[i]), 1e-14);
  // A unit value at the origin spreads as 1/N; the input is unchanged.
  TensorXcd3 delta(2, 3, 4);
  delta.setZero();
  delta(0, 0, 0) = 1;
  const TensorXcd3 spread = ifft_3d(delta);
  for (Eigen::Index i = 0; i < spread.size(); ++i) EXPECT_LT(std::abs(spread.data()[i] - 1.0 / 24), 1e-16);
  EXPECT_EQ(delta(0, 0, 0), complex(1));
  // Real input: the transform of its complex copy.
  TensorXd3 r(2, 3, 2);
  r.setValues({{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}, {9, 10}, {11, 12}}});
  // The halves of r sum to 21 and 57, giving 78 at the origin and 21 - 57 = -36 at (1,0,0). The
  // inverse divides 78 by 12 elements, hence 6.5.
  const TensorXcd3 fr = fft_3d(r), ir = ifft_3d(r);
  EXPECT_LT(std::abs(fr(0, 0, 0) - 78.0), 1e-12);
  EXPECT_LT(std::abs(fr(1, 0, 0) + 36.0), 1e-12);  // first half minus second half
  EXPECT_LT(std::abs(ir(0, 0, 0) - 6.5), 1e-12);
}

TEST(Fft, OneAndTwoDimensionalTransforms) {
  EXPECT_EQ(fft_1d(Eigen::VectorXd(Eigen::VectorXd::Ones(4))), Eigen::VectorXcd(Eigen::Vector4cd(4, 0, 0, 0)));
  Eigen::VectorXcd v(3);
  v << complex(1, 2), complex(-1, 0.5), complex(0, 3);
  const Eigen::VectorXcd fv = fft_1d(v);
  for (int k = 0; k < 3; ++k) {
    complex s = 0;
    // Evaluated left to right, the product is already double before the division by 3.
    for (int j = 0; j < 3; ++j) s += v(j) * std::polar(1.0, -kTwoPi * j * k / 3);
    EXPECT_LT(std::abs(fv(k) - s), 1e-14);
  }
  EXPECT_LT((ifft_1d(fv) - v).norm(), 1e-15);
  EXPECT_LT((ifft_1d(Eigen::VectorXd(Eigen::VectorXd::Ones(4))) - Eigen::VectorXcd(Eigen::Vector4cd(1, 0, 0, 0))).norm(), 1e-16);

  MatrixXcdR m(2, 3);
  m << 1, 2, 3, 4, 5, complex(6, 1);
  const MatrixXcdR fm = fft_2d(m);
  for (int k0 = 0; k0 < 2; ++k0)
    for (int k1 = 0; k1 < 3; ++k1) {
      complex s = 0;
      for (int j0 = 0; j0 < 2; ++j0)
        for (int j1 = 0; j1 < 3; ++j1)
          s += m(j0, j1) * std::polar(1.0, -kTwoPi * (j0 * k0 / 2.0 + j1 * k1 / 3.0));
      EXPECT_LT(std::abs(fm(k0, k1) - s), 1e-13);
    }
  EXPECT_LT((ifft_2d(fm) - m).norm(), 1e-14);
  MatrixXdR real(2, 2);
  real << 1, 2, 3, 4;
  EXPECT_LT(std::abs(fft_2d(real)(0, 0) - 10.0), 1e-14);
  // (1 - 2 + 3 - 4) / 4 = -0.5.
  EXPECT_LT(std::abs(ifft_2d(real)(0, 1) - (-0.5)), 1e-14);
}

TEST(Fft, RealTransformsKeepHalfTheLastAxis) {
  Eigen::VectorXd x(5);
  x << 1, -2, 3, 0.5, 4;
  const Eigen::VectorXcd h = rfft_1d(x);
  ASSERT_EQ(h.size(), 3);
  EXPECT_LT((h - fft_1d(x).head(3)).norm(), 1e-13);
  // The last value's imaginary part decides an odd length.
  EXPECT_EQ(irfft_1d(h).size(), std::abs(h(2).imag()) > 1e-5 ? 5 : 4);
  EXPECT_LT((irfft_1d(h) - x).norm(), 1e-13);
  Eigen::VectorXd even(4);
  even << 1, 2, 3, 4;
  const Eigen::VectorXcd he = rfft_1d(even);
  ASSERT_EQ(he.size(), 3);
  EXPECT_LT((irfft_1d(he) - even).norm(), 1e-14);

  MatrixXdR m(3, 4);
  // Without the final -12 the entries would be a row term plus a column term, and every bin with
  // both indices nonzero would vanish.
  m << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12;
  const MatrixXcdR hm = rfft_2d(m);
  ASSERT_EQ(hm.cols(), 3);
  EXPECT_LT((hm - fft_2d(m).leftCols(3)).norm(), 1e-12);
  EXPECT_LT((irfft_2d(hm) - m).norm(), 1e-12);

  TensorXd3 t(2, 3, 4);
  for (Eigen::Index i = 0; i < t.size(); ++i) t.data()[i] = std::sin(1.0 + i * i);
  const TensorXcd3 ht = rfft_3d(t), full = fft_3d(t);
  ASSERT_EQ(ht.dimension(2), 3);
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) EXPECT_LT(std::abs(ht(a, b, c) - full(a, b, c)), 1e-12);
  const TensorXd3 back = irfft_3d(ht);
  // Must hold before the flat loop, which indexes back by the size of t.
  ASSERT_EQ(back.dimension(2), 4);
  for (Eigen::Index i = 0; i < t.size(); ++i) EXPECT_NEAR(back.data()[i], t.data()[i], 1e-13);
}

TEST(Fft, EmptyInputsAreRefused) {
  // Tails beginning with a function name also pin that name; those beginning with a colon leave
  // the text before it open. One zero extent is enough to make the size 0, as in (2, 0, 2).
  struct Case {
    std::function<void()> call;
    std::string tail;  // the message after "\nsrc/fft.cpp:<line or name>"
  } cases[] = {
      {[] { fft_1d(Eigen::VectorXcd()); }, ": size of input array is 0\n"},
      {[] { ifft_1d(Eigen::VectorXd()); }, ": size of input array is 0\n"},
      {[] { fft_2d(MatrixXdR()); }, ": size of input matrix is 0\n"},
      {[] { ifft_2d(MatrixXcdR(0, 3)); }, ": size of input matrix is 0\n"},
      {[] { fft_3d(TensorXcd3(2, 0, 2)); }, ": size of input cub is 0\n"},
      {[] { ifft_3d(TensorXd3(0, 1, 1)); }, ": size of input cub is 0\n"},
      {[] { rfft_2d(MatrixXdR()); }, ": size of input matrix is 0\n"},
      {[] { irfft_2d(MatrixXcdR()); }, ": size of input matrix is 0\n"},
      {[] { rfft_1d(Eigen::VectorXd()); }, "rfft_1d: size of input vector is 0\n"},
      {[] { irfft_1d(Eigen::VectorXcd()); }, "irfft_1d: size of input vector is 0\n"},
      {[] { rfft_3d(TensorXd3(1, 1, 0)); }, "rfft_3d: size of input cub is 0\n"},
      {[] { irfft_3d(TensorXcd3(0, 0, 0)); }, "irfft_3d: size of input cub is 0\n"},
  };
  for (const Case &c : cases) {
    const Failure f = failure_of(c.call);
    EXPECT_EQ(f.channel, Failure::Channel::err);
    EXPECT_EQ(f.status, 1);
    const std::string &m = f.message;
    // Searching backwards from position 0 can match only there, so this tests the prefix.
    EXPECT_EQ(m.rfind("\nsrc/fft.cpp:", 0), 0u) << m;
    // Stops before the unsigned subtraction below could wrap and make substr throw.
    ASSERT_GE(m.size(), c.tail.size());
    EXPECT_EQ(m.substr(m.size() - c.tail.size()), c.tail);
  }
}
