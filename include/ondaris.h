// The ondaris namespace: the WAVECAR reader, the plane-wave basis, the
// real-space orbitals and the FFT wrappers. This header holds what they
// share: the types of their grids and the matrix print formats (no file).
#ifndef LATTIVOX_ONDARIS_H
#define LATTIVOX_ONDARIS_H

#include <complex>

#include <Eigen/Dense>
#include <unsupported/Eigen/CXX11/Tensor>

namespace ondaris {

using complex = std::complex<double>;
// Row-major dynamic matrices: the last index is the fastest in memory.
using MatrixXcdR = Eigen::Matrix<complex, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixXdR = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// Rank-3 grids, row-major with 64-bit indices: element (i, j, k) of extents
// (d0, d1, d2) lies at (i*d1 + j)*d2 + k.
using TensorXcd3 = Eigen::Tensor<complex, 3, Eigen::RowMajor, Eigen::Index>;
using TensorXd3 = Eigen::Tensor<double, 3, Eigen::RowMajor, Eigen::Index>;
// 3x3 lattice, rows are vectors.
using Matrix3dR = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
// G-vectors: one row (g1, g2, g3) per plane wave, components along b1, b2, b3.
using GVectors = Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor>;

// Matrix print formats (each source file that includes this header has its
// own copies); the WAVECAR report uses HeavyFmt.
static const Eigen::IOFormat CommaInitFmt(Eigen::StreamPrecision, Eigen::DontAlignCols, ", ", ", ",
                                          "", "", " << ", ";");
static const Eigen::IOFormat CleanFmt(4, 0, ", ", "\n", "[", "]");
static const Eigen::IOFormat OctaveFmt(Eigen::StreamPrecision, 0, ", ", ";\n", "", "", "[", "]");
static const Eigen::IOFormat HeavyFmt(Eigen::FullPrecision, 0, ", ", ";\n", "[", "]", "[", "]");

}  // namespace ondaris

#endif
