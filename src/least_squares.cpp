#include "least_squares.h"

#include <Eigen/QR>

Eigen::VectorXd least_squares(const Eigen::MatrixXd &A, const Eigen::VectorXd &b) {
  constexpr double kRelativePivot = 1e-10;  // below it a column adds no information
  const Eigen::Index m = A.cols();
  if (m == 0 || A.rows() < m || b.size() != A.rows() || !A.allFinite() || !b.allFinite()) return {};
  // Unit columns make the rank test independent of the units of each unknown
  // (strains of 1e-3 beside a constant column, powers of small k).
  Eigen::VectorXd norm = A.colwise().norm().transpose();
  if ((norm.array() == 0.0).any() || !norm.allFinite()) return {};
  Eigen::MatrixXd scaled = A * norm.cwiseInverse().asDiagonal();
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(scaled);
  qr.setThreshold(kRelativePivot);
  if (qr.rank() < m) return {};
  Eigen::VectorXd c = qr.solve(b).cwiseQuotient(norm);
  if (!c.allFinite()) return {};
  return c;
}

Eigen::VectorXd FitterLeastSquareMethod(const std::vector<double> &x, const std::vector<double> &y,
                                        unsigned char order) {
  if (x.size() < 2 || y.size() != x.size() || order == 0) return {};
  const Eigen::Index n = static_cast<Eigen::Index>(x.size()), m = order + 1;
  Eigen::MatrixXd X(n, m);
  for (Eigen::Index i = 0; i < n; ++i) {
    X(i, 0) = 1.0;
    for (Eigen::Index j = 1; j < m; ++j) X(i, j) = X(i, j - 1) * x[i];
  }
  return least_squares(X, Eigen::Map<const Eigen::VectorXd>(y.data(), n));
}
