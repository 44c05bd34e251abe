// Discrete Fourier transforms of Eigen vectors, row-major matrices and
// row-major rank-3 tensors over FFTW3 (double precision, FFTW_ESTIMATE); the
// only place that calls FFTW. Reads and writes no file.
#ifndef LATTIVOX_FFT_H
#define LATTIVOX_FFT_H

// Forward transforms are unnormalised, inverse ones are divided by the number
// of points; inputs are never changed.

#include "ondaris.h"

namespace ondaris {

// Complex transforms (exponent sign -1 forward, +1 inverse); the real-input
// forms transform a complex copy with zero imaginary parts. No command calls
// any transform of this file but ifft_3d of a complex grid (--wfun's orbitals).
Eigen::VectorXcd fft_1d(const Eigen::VectorXcd &in);
Eigen::VectorXcd fft_1d(const Eigen::VectorXd &in);
Eigen::VectorXcd ifft_1d(const Eigen::VectorXcd &in);
Eigen::VectorXcd ifft_1d(const Eigen::VectorXd &in);
MatrixXcdR fft_2d(const MatrixXcdR &in);
MatrixXcdR fft_2d(const MatrixXdR &in);
MatrixXcdR ifft_2d(const MatrixXcdR &in);
MatrixXcdR ifft_2d(const MatrixXdR &in);
TensorXcd3 fft_3d(const TensorXcd3 &in);
TensorXcd3 fft_3d(const TensorXd3 &in);
TensorXcd3 ifft_3d(const TensorXcd3 &in);
TensorXcd3 ifft_3d(const TensorXd3 &in);

// Real-to-complex transforms keep the non-redundant half of the last axis
// (n/2 + 1 values). The complex-to-real ones take that half by value (FFTW
// overwrites it) and give a last axis of 2(m - 1) + 1 values when the
// imaginary part of element (0, ..., 0, m - 1) exceeds 1e-5 in magnitude,
// else 2(m - 1).
Eigen::VectorXcd rfft_1d(const Eigen::VectorXd &in);
Eigen::VectorXd irfft_1d(Eigen::VectorXcd in);
MatrixXcdR rfft_2d(const MatrixXdR &in);
MatrixXdR irfft_2d(MatrixXcdR in);
TensorXcd3 rfft_3d(const TensorXd3 &in);
TensorXd3 irfft_3d(TensorXcd3 in);

}  // namespace ondaris

#endif
