// Linear least squares: the one solver of every fit (the stress-strain lines
// of --elas, the parabolas of the effective-mass commands), on Eigen vectors
// and matrices. Reads and writes no file.
#ifndef LATTIVOX_LEAST_SQUARES_H
#define LATTIVOX_LEAST_SQUARES_H

#include <vector>

#include <Eigen/Core>

// The c that minimises |A c - b| (A: one row per point, one column per
// unknown), by a column-pivoting Householder QR of A with its columns scaled
// to unit length. Empty when the points do not determine every unknown (fewer
// rows than columns, rank below the column count, relative pivot under
// 1e-10) or a number is not finite: a degenerate fit is refused, never
// returned as NaNs or infinities.
Eigen::VectorXd least_squares(const Eigen::MatrixXd &A, const Eigen::VectorXd &b);
// Least-squares polynomial of degree `order` through (x[i], y[i]):
// coefficients c0, c1, ..., c_order of c0 + c1 x + ... , lowest power first.
// Empty when x has fewer than two points, y another length, order is 0, or the
// fit is degenerate (fewer distinct x than coefficients).
Eigen::VectorXd FitterLeastSquareMethod(const std::vector<double> &x, const std::vector<double> &y,
                                        unsigned char order);

#endif
