/*
 * Fits points by least squares, judges a quadratic fit and turns its curvature into a mass, and
 * builds the text lines that frame a printed result. EMatrix cuts the data to its first n points
 * and passes them to CalEquation. cal_R2 and mass_of_parabola take coefficients in increasing
 * power, so c needs at least three entries.
 */
#include "Binomial.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "least_squares.h"
#include "textio.h"
#include "tools.h"

namespace {
const char *const kSummaryLine = "+ -------------------Summary------------------- +\n";
}  // namespace

std::string mass_block_head(int points) { return kSummaryLine + strprintf("Fitting Point: %d\n", points); }

std::string band_index_line(int lumo, int homo, const std::string &spin) {
  // The label padded to one width, so that LUMO stands in one column.
  const std::string label = "Band Index" + spin + ":";
  // "Band Index:" has 11 characters and gets 12 blanks; a label of 23 or more still gets one.
  return label + std::string(label.size() < 23 ? 23 - label.size() : 1, ' ') +
         strprintf("LUMO = %d\tHOMO = %d\n", lumo, homo);
}

std::string mass_block_head(int points, int lumo, int homo) {
  return mass_block_head(points) + band_index_line(lumo, homo);
}

std::string mass_block_end() { return std::string(kSummaryLine) + "\n"; }

bool EMatrix(const std::vector<double> &x, const std::vector<double> &y, int n, int ex, std::vector<double> &c) {
  c.clear();
  // n >= ex >= 2 holds before the casts, so a negative n cannot wrap to a huge size.
  if (ex < 2 || ex > 256 || n < ex || static_cast<std::size_t>(n) > x.size() || static_cast<std::size_t>(n) > y.size())
    return false;
  return CalEquation(ex, std::vector<double>(x.begin(), x.begin() + n), std::vector<double>(y.begin(), y.begin() + n),
                     c);
}

bool CalEquation(int ex, const std::vector<double> &x, const std::vector<double> &y, std::vector<double> &c) {
  c.clear();
  if (ex < 2 || ex > 256) return false;
  // ex counts coefficients, so the degree is ex - 1, at most 255, which still fits an unsigned
  // char.
  const Eigen::VectorXd fit = FitterLeastSquareMethod(x, y, static_cast<unsigned char>(ex - 1));
  if (fit.size() != ex) return false;
  c.assign(fit.data(), fit.data() + ex);
  return true;
}

double cal_R2(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &c) {
  double mean = 0;
  for (double v : y) mean += v;
  mean /= static_cast<double>(y.size());
  double ss_res = 0, ss_tot = 0, scale = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double fit = c[2] * x[i] * x[i] + c[1] * x[i] + c[0];
    ss_res += (fit - y[i]) * (fit - y[i]);
    ss_tot += (y[i] - mean) * (y[i] - mean);
    scale = std::max(scale, std::fabs(y[i]));
  }
  // Ordinates equal to rounding (their mean need not be exact): a perfect fit or none.
  const double rounding = 64 * std::numeric_limits<double>::epsilon() * scale;
  // The squared error sum if every point were off by `rounding`.
  const double negligible = rounding * rounding * static_cast<double>(x.size());
  if (ss_tot > negligible) return 1.0 - ss_res / ss_tot;
  // Flat data would divide by about zero, so the residual alone decides.
  return ss_res <= negligible ? 1.0 : -std::numeric_limits<double>::infinity();
}

double mass_of_parabola(const std::vector<double> &x, const std::vector<double> &y, int n,
                        const std::vector<double> &c) {
  double lo = x[0], hi = x[0], size = 0;
  for (int i = 0; i < n; ++i) {
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
    size = std::max(size, std::fabs(y[i]));
  }
  // The change the quadratic term makes across the points, against the energies.
  const double span = std::max(lo * lo, hi * hi);
  // With c[2] = 1e-10, |x| up to 0.1 and energies near 5, 1e-12 is below 5e-9: infinite mass. A
  // zero c[2] also ends here, before the division.
  if (std::fabs(c[2]) * span <= 1e-9 * size) return std::numeric_limits<double>::infinity();
  // Inverse second derivative, negative for a downward parabola: c[2] = 2.5 gives 0.2.
  return 1.0 / (2.0 * c[2]);
}
