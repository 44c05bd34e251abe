/*
 * Discrete Fourier transforms of Eigen vectors, matrices and rank-3 tensors are done here through
 * FFTW. Each public function refuses empty input, sizes its output, hands raw pointers and extents
 * to c2c, r2c or c2r, and these pass a fresh plan to run, so no plan is kept between calls.
 * Forward transforms are unscaled and inverses divide by the number of points, so a round trip
 * gives the input back. Data must be row-major, the order FFTW expects.
 */
#include "fft.h"

#include <climits>
#include <cmath>
#include <string>

#include <fftw3.h>

#include "textio.h"

namespace ondaris {
namespace {

// An empty input: "\nsrc/fft.cpp:<where>: <what>\n" on standard error.
[[noreturn]] void empty_input(const std::string &where, const char *what) {
  fatal_stderr(strprintf("\nsrc/fft.cpp:%s: %s\n", where.c_str(), what));
}
// A macro rather than a function, so that __LINE__ is the line of the check that failed;
// FFT_REQUIRE_IN reports a function name in its place.
#define FFT_REQUIRE(n, what) \
  if ((n) == 0) empty_input(std::to_string(__LINE__), what)
#define FFT_REQUIRE_IN(n, what, function) \
  if ((n) == 0) empty_input(function, what)

// FFTW takes extents as int.
int extent(Eigen::Index n) {
  // Eigen counts in a wider signed type, so a longer axis would be cut silently by the cast.
  if (n > INT_MAX) fatal_stderr(strprintf("Error: an FFT axis of %lld points is beyond FFTW's range.\n",
                                          static_cast<long long>(n)));
  return static_cast<int>(n);
}

// FFTW lays out a complex number as two doubles, real part first, just as std::complex<double>
// does, so the pointer can be reinterpreted without copying. The const goes because FFTW's
// planners take no const input.
fftw_complex *as_fftw(const complex *p) {
  return reinterpret_cast<fftw_complex *>(const_cast<complex *>(p));
}

// Plans, executes once and releases; FFTW_ESTIMATE leaves the input untouched
// before execution and, out of place, during it (complex-to-real excepted).
void run(fftw_plan plan) {
  // FFTW reports a transform it cannot plan by a null pointer, which must not be executed.
  if (!plan) internal_error("FFTW gave no plan for a transform");
  fftw_execute(plan);
  fftw_destroy_plan(plan);
}

// Complex transform of rank 1 to 3 with extents n (row-major) into out.
void c2c(int rank, const int *n, const complex *in, complex *out, int sign) {
  fftw_complex *i = as_fftw(in), *o = as_fftw(out);
  // The last extent is the one that varies fastest in memory. in and out must be different arrays,
  // or the const input would be overwritten.
  if (rank == 1) run(fftw_plan_dft_1d(n[0], i, o, sign, FFTW_ESTIMATE));
  else if (rank == 2) run(fftw_plan_dft_2d(n[0], n[1], i, o, sign, FFTW_ESTIMATE));
  else run(fftw_plan_dft_3d(n[0], n[1], n[2], i, o, sign, FFTW_ESTIMATE));
}

// Real-to-complex transform of real extents n into out (last axis n/2 + 1).
void r2c(int rank, const int *n, const double *in, complex *out) {
  double *i = const_cast<double *>(in);
  fftw_complex *o = as_fftw(out);
  if (rank == 1) run(fftw_plan_dft_r2c_1d(n[0], i, o, FFTW_ESTIMATE));
  else if (rank == 2) run(fftw_plan_dft_r2c_2d(n[0], n[1], i, o, FFTW_ESTIMATE));
  else run(fftw_plan_dft_r2c_3d(n[0], n[1], n[2], i, o, FFTW_ESTIMATE));
}

// Complex-to-real transform onto real extents n; in is overwritten.
void c2r(int rank, const int *n, complex *in, double *out) {
  fftw_complex *i = as_fftw(in);
  if (rank == 1) run(fftw_plan_dft_c2r_1d(n[0], i, out, FFTW_ESTIMATE));
  else if (rank == 2) run(fftw_plan_dft_c2r_2d(n[0], n[1], i, out, FFTW_ESTIMATE));
  else run(fftw_plan_dft_c2r_3d(n[0], n[1], n[2], i, out, FFTW_ESTIMATE));
}

// FFTW leaves out the factor 1/N: (1, 3) goes forward to (4, -2) and back to (2, 6), and dividing
// by 2 restores (1, 3).
template <class T>
void divide(T *v, Eigen::Index count, double n) {
  for (Eigen::Index k = 0; k < count; ++k) v[k] /= n;
}

// Length of the real last axis that a half axis of m values stands for.
int real_length(Eigen::Index m, const complex &last) {
  // A half axis of 4 values can come from 6 or 7 real points. For an even length the last value is
  // its own conjugate and so has no imaginary part; one above 1e-5 therefore means odd, 2 * 3 + 1
  // = 7, and otherwise the result is 2 * 3 = 6.
  return extent(std::fabs(last.imag()) > 1e-5 ? 2 * (m - 1) + 1 : 2 * (m - 1));
}

}  // namespace

// --- complex, 1-D ---------------------------------------------------------------
Eigen::VectorXcd fft_1d(const Eigen::VectorXcd &in) {
  FFT_REQUIRE(in.size(), "size of input array is 0");
  Eigen::VectorXcd out(in.size());
  const int n[1] = {extent(in.size())};
  c2c(1, n, in.data(), out.data(), FFTW_FORWARD);
  return out;
}

// The input is widened to complex, so the result has the full length, unlike the half spectrum of
// rfft_1d.
Eigen::VectorXcd fft_1d(const Eigen::VectorXd &in) { return fft_1d(Eigen::VectorXcd(in.cast<complex>())); }

Eigen::VectorXcd ifft_1d(const Eigen::VectorXcd &in) {
  FFT_REQUIRE(in.size(), "size of input array is 0");
  Eigen::VectorXcd out(in.size());
  const int n[1] = {extent(in.size())};
  c2c(1, n, in.data(), out.data(), FFTW_BACKWARD);
  divide(out.data(), out.size(), static_cast<double>(n[0]));
  return out;
}

Eigen::VectorXcd ifft_1d(const Eigen::VectorXd &in) { return ifft_1d(Eigen::VectorXcd(in.cast<complex>())); }

// --- complex, 2-D ---------------------------------------------------------------
MatrixXcdR fft_2d(const MatrixXcdR &in) {
  FFT_REQUIRE(in.size(), "size of input matrix is 0");
  MatrixXcdR out(in.rows(), in.cols());
  // Rows are the slow axis and columns the fast one, as a row-major matrix stores them.
  const int n[2] = {extent(in.rows()), extent(in.cols())};
  c2c(2, n, in.data(), out.data(), FFTW_FORWARD);
  return out;
}

MatrixXcdR fft_2d(const MatrixXdR &in) { return fft_2d(MatrixXcdR(in.cast<complex>())); }

MatrixXcdR ifft_2d(const MatrixXcdR &in) {
  FFT_REQUIRE(in.size(), "size of input matrix is 0");
  MatrixXcdR out(in.rows(), in.cols());
  const int n[2] = {extent(in.rows()), extent(in.cols())};
  c2c(2, n, in.data(), out.data(), FFTW_BACKWARD);
  // The divisor is the product of both extents: 6 for a 2 by 3 matrix.
  divide(out.data(), out.size(), static_cast<double>(out.size()));
  return out;
}

MatrixXcdR ifft_2d(const MatrixXdR &in) { return ifft_2d(MatrixXcdR(in.cast<complex>())); }

// --- complex, 3-D ---------------------------------------------------------------
TensorXcd3 fft_3d(const TensorXcd3 &in) {
  FFT_REQUIRE(in.size(), "size of input cub is 0");
  TensorXcd3 out(in.dimensions());
  const int n[3] = {extent(in.dimension(0)), extent(in.dimension(1)), extent(in.dimension(2))};
  c2c(3, n, in.data(), out.data(), FFTW_FORWARD);
  return out;
}

TensorXcd3 fft_3d(const TensorXd3 &in) {
  // cast only builds an expression; assigning it to a named tensor evaluates it, which gives the
  // complex overload real storage to point at.
  TensorXcd3 c = in.cast<complex>();
  return fft_3d(c);
}

TensorXcd3 ifft_3d(const TensorXcd3 &in) {
  FFT_REQUIRE(in.size(), "size of input cub is 0");
  TensorXcd3 out(in.dimensions());
  const int n[3] = {extent(in.dimension(0)), extent(in.dimension(1)), extent(in.dimension(2))};
  c2c(3, n, in.data(), out.data(), FFTW_BACKWARD);
  divide(out.data(), out.size(), static_cast<double>(out.size()));
  return out;
}

TensorXcd3 ifft_3d(const TensorXd3 &in) {
  TensorXcd3 c = in.cast<complex>();
  return ifft_3d(c);
}

// --- real to complex and back -------------------------------------------------------
Eigen::VectorXcd rfft_1d(const Eigen::VectorXd &in) {
  FFT_REQUIRE_IN(in.size(), "size of input vector is 0", "rfft_1d");
  const int n[1] = {extent(in.size())};
  // The spectrum of real data is conjugate-symmetric, so n / 2 + 1 values hold it all: 4 for both
  // 6 and 7 points.
  Eigen::VectorXcd out(n[0] / 2 + 1);
  r2c(1, n, in.data(), out.data());
  return out;
}

// Taken by value because the complex-to-real transform overwrites its input; the caller's vector
// stays intact.
Eigen::VectorXd irfft_1d(Eigen::VectorXcd in) {
  FFT_REQUIRE_IN(in.size(), "size of input vector is 0", "irfft_1d");
  const int n[1] = {real_length(in.size(), in(in.size() - 1))};
  Eigen::VectorXd out(n[0]);
  // A zero length must return before c2r: FFTW makes no plan for it, and run would end the
  // program.
  if (n[0] == 0) return out;
  c2r(1, n, in.data(), out.data());
  // The divisor is the real length, not the number of coefficients: 6 for a half axis of 4.
  divide(out.data(), out.size(), static_cast<double>(n[0]));
  return out;
}

MatrixXcdR rfft_2d(const MatrixXdR &in) {
  FFT_REQUIRE(in.size(), "size of input matrix is 0");
  const int n[2] = {extent(in.rows()), extent(in.cols())};
  // Only the last axis is halved: 4 by 6 real values give 4 by 4 coefficients.
  MatrixXcdR out(n[0], n[1] / 2 + 1);
  r2c(2, n, in.data(), out.data());
  return out;
}

MatrixXdR irfft_2d(MatrixXcdR in) {
  FFT_REQUIRE(in.size(), "size of input matrix is 0");
  // Row 0 has to be the one asked. With an even number of columns its last coefficient is real,
  // while other rows may hold complex values in that same column.
  const int n[2] = {extent(in.rows()), real_length(in.cols(), in(0, in.cols() - 1))};
  MatrixXdR out(n[0], n[1]);
  if (out.size() == 0) return out;
  c2r(2, n, in.data(), out.data());
  divide(out.data(), out.size(), static_cast<double>(out.size()));
  return out;
}

TensorXcd3 rfft_3d(const TensorXd3 &in) {
  FFT_REQUIRE_IN(in.size(), "size of input cub is 0", "rfft_3d");
  const int n[3] = {extent(in.dimension(0)), extent(in.dimension(1)), extent(in.dimension(2))};
  TensorXcd3 out(n[0], n[1], n[2] / 2 + 1);
  r2c(3, n, in.data(), out.data());
  return out;
}

TensorXd3 irfft_3d(TensorXcd3 in) {
  FFT_REQUIRE_IN(in.size(), "size of input cub is 0", "irfft_3d");
  const Eigen::Index m = in.dimension(2);
  // In row-major order element m - 1 is (0, 0, m - 1), the end of the first line along the halved
  // axis, which tells even from odd as in irfft_2d.
  const int n[3] = {extent(in.dimension(0)), extent(in.dimension(1)), real_length(m, in.data()[m - 1])};
  TensorXd3 out(n[0], n[1], n[2]);
  if (out.size() == 0) return out;
  c2r(3, n, in.data(), out.data());
  // out holds the real points, so its size is the full N of the transform; the size of in would
  // count only the stored half.
  divide(out.data(), out.size(), static_cast<double>(out.size()));
  return out;
}

}  // namespace ondaris
