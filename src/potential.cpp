// Bond length, bond angle and the Tersoff three-body descriptor.
#include "potential.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "read_write.h"
#include "textio.h"

namespace {

// Angular parameters of the Tersoff form used by the descriptor: c^2, d^2, h.
constexpr double kTersoffC2 = 399240361.0;
constexpr double kTersoffD2 = 49.477156;
constexpr double kTersoffH = -0.33953;
// 1 + c^2/d^2: the constant part of the usual Tersoff angular term
// g(x) = 1 + c^2/d^2 - c^2/(d^2 + (h - x)^2), carbon parameters (c = 19981,
// d = 7.034, h = -0.33953).
constexpr double kTersoffConstant = 8069186.726843313;

}  // namespace

double bond_length(const double p[3], const double q[3]) {
  double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double bond_angle(const double a[3], const double b[3], const double c[3]) {
  double u[3], v[3];
  for (int j = 0; j < 3; ++j) {
    u[j] = a[j] - b[j];
    v[j] = a[j] - c[j];
  }
  double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  return dot / bond_length(a, b) / bond_length(a, c);
}

double tersoff_angular(double x) {
  double t = kTersoffH - x;
  return kTersoffConstant - kTersoffC2 / (kTersoffD2 + t * t);
}

double Tersoff_describe(const char *path, double cutoff) {
  POSCAR pos;
  if (!read_poscar_file(path, pos)) refuse(missing_text(path));
  direct_to_carts(pos);
  const int n = pos.nant[0];
  double sum = 0.0;
  std::vector<int> near;     // atoms within the cutoff of centre i, in file order
  std::vector<double> dist;  // their distances from i
  for (int i = 0; i < n; ++i) {
    const double *ri = pos.xyz[i].data();
    near.clear();
    dist.clear();
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      double r = bond_length(ri, pos.xyz[j].data());
      if (r > cutoff) continue;
      near.push_back(j);
      dist.push_back(r);
    }
    // Every pair j < k of those neighbours.
    for (std::size_t a = 0; a < near.size(); ++a)
      for (std::size_t b = a + 1; b < near.size(); ++b) {
        double d = dist[a] - dist[b];
        sum += tersoff_angular(bond_angle(ri, pos.xyz[near[a]].data(), pos.xyz[near[b]].data())) *
               std::exp(d * d * d);
      }
  }
  return sum;
}
