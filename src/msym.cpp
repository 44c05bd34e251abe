// Point-group search. The atoms are placed about their centre of mass and split
// into classes (same element, same distance from the centre within the
// tolerance); every symmetry operation maps each class onto itself. Candidate
// axes and mirror normals come from the principal axes of inertia, the atom
// directions, the midpoints and differences of atom pairs of one class and the
// normals of atom triples of one class. An operation holds when it maps every
// atom within the tolerance onto an atom of its class; a candidate that holds
// within a looser bound is first refined by the best orthogonal fit of the atom
// pairs it matched, so that noisy geometries keep their symmetry. The
// operations found generate the group: their products (followed through the
// atom permutations) must hold as well, otherwise the operation is left out,
// so the name always belongs to a closed group, a subgroup of the true one
// when the geometry is close to the tolerance. The name follows from the axes,
// mirror planes, inversion and improper axes of that group.
#include "msym.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <tuple>

#include <Eigen/Dense>

#include "thermo_constants.h"

namespace {

using V = Eigen::Vector3d;
using M = Eigen::Matrix3d;

constexpr double kPi = 3.14159265358979323846;
// Loose bound of the first match, in tolerances.
constexpr double kLooseFactor = 6.0;
// Bound of a product of operations, in tolerances.
constexpr double kProductFactor = 2.0;
// No point group with axes of the orders tested here is larger.
constexpr std::size_t kMaxGroupOrder = 480;
// Two axes are the same within this angle; perpendicular within it.
const double kSameAxisCos = std::cos(3.0 * kPi / 180.0);
const double kPerpendicularCos = std::sin(3.0 * kPi / 180.0);
// Rotation angles below this (radians) are the identity; above pi minus it, pi.
constexpr double kAngleEps = 0.05;

enum class Kind { rotation, reflection, improper };

struct Molecule {
  std::vector<V> x;                       // positions about the centre of mass, Å
  std::vector<int> cls;                   // class of each atom
  std::vector<std::vector<int>> classes;  // atoms of each class
  M axes;                                 // principal axes of inertia (columns, ascending moments)
  V moments;                              // principal moments, amu Å^2, ascending
  double moment_bound;                    // largest change of a moment by moving atoms within tol
  double tol;                             // distance tolerance, Å
};

// A symmetry operation: its matrix and where it takes every atom.
struct Op {
  M r;                    // orthogonal matrix
  std::vector<int> perm;  // atom i goes onto atom perm[i]
  bool proper;            // determinant +1
  double deviation;       // largest distance |r x_i - x_perm[i]|, Å
};

M axis_rotation(const V &u, double angle) { return Eigen::AngleAxisd(angle, u).toRotationMatrix(); }
M reflection(const V &u) { return M::Identity() - 2.0 * u * u.transpose(); }

M operation(Kind kind, int n, const V &u) {
  switch (kind) {
  case Kind::rotation: return axis_rotation(u, 2.0 * kPi / n);
  case Kind::reflection: return reflection(u);
  case Kind::improper: return reflection(u) * axis_rotation(u, 2.0 * kPi / n);
  }
  return M::Identity();
}

// Maps every atom by r onto a distinct atom of its class within bound; fills
// perm (image of each atom). False when one atom finds none.
bool match(const Molecule &mol, const M &r, double bound, std::vector<int> &perm) {
  const std::size_t n = mol.x.size();
  perm.assign(n, -1);
  std::vector<char> taken(n, 0);
  const double b2 = bound * bound;
  for (std::size_t i = 0; i < n; ++i) {
    V y = r * mol.x[i];
    int best = -1;
    double bestd = b2;
    for (int j : mol.classes[mol.cls[i]]) {
      if (taken[j]) continue;
      double d = (mol.x[j] - y).squaredNorm();
      if (d <= bestd) {
        bestd = d;
        best = j;
      }
    }
    if (best < 0) return false;
    perm[i] = best;
    taken[best] = 1;
  }
  return true;
}

double deviation(const Molecule &mol, const M &r, const std::vector<int> &perm) {
  double worst = 0;
  for (std::size_t i = 0; i < mol.x.size(); ++i)
    worst = std::max(worst, (r * mol.x[i] - mol.x[perm[i]]).norm());
  return worst;
}

// Orthogonal matrix of determinant +1 (proper) or -1 that best maps every atom
// onto its image under perm, in the least-squares sense.
M best_fit(const Molecule &mol, const std::vector<int> &perm, bool proper) {
  M h = M::Zero();
  for (std::size_t i = 0; i < mol.x.size(); ++i) h += mol.x[i] * mol.x[perm[i]].transpose();
  Eigen::JacobiSVD<M> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
  M d = M::Identity();
  double sign = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1.0 : 1.0;
  d(2, 2) = proper ? sign : -sign;
  return svd.matrixV() * d * svd.matrixU().transpose();
}

// Unit vector along the largest column of a matrix that is (close to) c u u^T.
V dominant_column(const M &p) {
  int k = 0;
  for (int j = 1; j < 3; ++j)
    if (p.col(j).squaredNorm() > p.col(k).squaredNorm()) k = j;
  return p.col(k).normalized();
}

// Rotation angle (0 to pi) and axis of a proper orthogonal matrix.
double rotation_angle(const M &r) { return std::acos(std::clamp((r.trace() - 1) / 2, -1.0, 1.0)); }
V rotation_axis(const M &r, double angle) {
  if (angle > kPi - kAngleEps) return dominant_column(r + M::Identity());
  V u(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
  return u.norm() < 1e-12 ? V(0, 0, 1) : V(u.normalized());
}

// Axis or normal of a fitted operation of the given kind, pointing like hint.
V direction_of(Kind kind, const M &r, const V &hint) {
  V u = kind == Kind::reflection ? dominant_column(M::Identity() - r)
        : kind == Kind::rotation ? rotation_axis(r, rotation_angle(r))
                                 : rotation_axis(-r, rotation_angle(-r));
  return u.dot(hint) < 0 ? V(-u) : u;
}

// Tests the operation of the kind and order about u; on success u is refined
// and op holds the operation.
bool find_op(const Molecule &mol, Kind kind, int n, V &u, Op &op) {
  std::vector<int> perm;
  if (!match(mol, operation(kind, n, u), kLooseFactor * mol.tol, perm)) return false;
  V refined = direction_of(kind, best_fit(mol, perm, kind == Kind::rotation), u);
  for (const V &dir : {refined, u}) {
    M r = operation(kind, n, dir);
    if (match(mol, r, mol.tol, perm)) {
      u = dir;
      op = {r, perm, kind == Kind::rotation, deviation(mol, r, perm)};
      return true;
    }
  }
  return false;
}

// Candidate directions, deduplicated on a grid of the unit sphere.
class Candidates {
public:
  void add_direction(V u) {
    double len = u.norm();
    if (len < 1e-8) return;
    u /= len;
    // One sign for u and -u: the first clearly non-zero component positive.
    for (int k = 0; k < 3; ++k) {
      if (std::fabs(u[k]) > 1e-6) {
        if (u[k] < 0) u = -u;
        break;
      }
    }
    auto key = std::make_tuple(std::lround(u[0] * 2000), std::lround(u[1] * 2000),
                               std::lround(u[2] * 2000));
    if (seen_.insert(key).second) list_.push_back(u);
  }
  const std::vector<V> &list() const { return list_; }

private:
  std::set<std::tuple<long, long, long>> seen_;
  std::vector<V> list_;
};

Molecule build(const std::vector<std::string> &names, const std::vector<Vec3> &positions,
               const std::vector<double> &masses, double tol) {
  Molecule mol;
  mol.tol = tol;
  const std::size_t n = positions.size();
  double total = 0.0;
  V centre = V::Zero();
  for (std::size_t i = 0; i < n; ++i) {
    V r(positions[i][0], positions[i][1], positions[i][2]);
    centre += masses[i] * r;
    total += masses[i];
  }
  if (total > 0) centre /= total;
  M inertia = M::Zero();
  mol.x.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    mol.x[i] = V(positions[i][0], positions[i][1], positions[i][2]) - centre;
    inertia += masses[i] * (mol.x[i].squaredNorm() * M::Identity() - mol.x[i] * mol.x[i].transpose());
  }
  Eigen::SelfAdjointEigenSolver<M> solver(inertia);
  mol.axes = solver.eigenvectors();
  mol.moments = solver.eigenvalues();
  mol.moment_bound = 0;
  for (std::size_t i = 0; i < n; ++i) mol.moment_bound += 2 * masses[i] * (2 * mol.x[i].norm() * tol + tol * tol);

  // Classes: one element, distances from the centre chained within 2 tolerances.
  std::map<std::string, std::vector<int>> by_name;
  for (std::size_t i = 0; i < n; ++i) by_name[names[i]].push_back(static_cast<int>(i));
  mol.cls.assign(n, -1);
  for (auto &entry : by_name) {
    std::vector<int> &atoms = entry.second;
    std::sort(atoms.begin(), atoms.end(),
              [&](int a, int b) { return mol.x[a].norm() < mol.x[b].norm(); });
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      if (k == 0 || mol.x[atoms[k]].norm() - mol.x[atoms[k - 1]].norm() > 2.0 * tol)
        mol.classes.emplace_back();
      mol.classes.back().push_back(atoms[k]);
      mol.cls[atoms[k]] = static_cast<int>(mol.classes.size()) - 1;
    }
  }
  return mol;
}

bool is_linear(const Molecule &mol) {
  const V axis = mol.axes.col(0);  // smallest moment
  for (const V &x : mol.x)
    if ((x - x.dot(axis) * axis).norm() > mol.tol) return false;
  return true;
}

// Shape of the inertia ellipsoid: an axis of order 3 or more makes two
// principal moments equal, and an asymmetric top has its two-fold axes and
// mirror normals along principal axes.
enum class Top { asymmetric, symmetric, spherical };

Top top_of(const Molecule &mol, V &unique) {
  const bool low = mol.moments[1] - mol.moments[0] <= mol.moment_bound;
  const bool high = mol.moments[2] - mol.moments[1] <= mol.moment_bound;
  if (low && high) return Top::spherical;
  if (!low && !high) return Top::asymmetric;
  unique = low ? mol.axes.col(2) : mol.axes.col(0);
  return Top::symmetric;
}

// Candidate axes and mirror normals. A symmetric top's other axes and mirror
// normals lie in the plane normal to its unique axis and join atoms of one
// class at the same or the opposite height along it.
void candidates(const Molecule &mol, Candidates &axes, Candidates &normals) {
  for (int k = 0; k < 3; ++k) {
    axes.add_direction(mol.axes.col(k));
    normals.add_direction(mol.axes.col(k));
  }
  V a = V::Zero();
  const Top top = top_of(mol, a);
  if (top == Top::asymmetric) return;
  const bool sym = top == Top::symmetric;
  auto flat = [&](const V &v) { return sym ? V(v - v.dot(a) * a) : v; };
  for (const V &x : mol.x)
    if (flat(x).norm() > mol.tol) axes.add_direction(flat(x));
  const std::vector<int> *smallest3 = nullptr;
  for (const auto &c : mol.classes) {
    for (std::size_t i = 0; i < c.size(); ++i)
      for (std::size_t j = i + 1; j < c.size(); ++j) {
        const V &xi = mol.x[c[i]], &xj = mol.x[c[j]];
        if (sym && std::fabs(std::fabs(xi.dot(a)) - std::fabs(xj.dot(a))) > 2 * mol.tol) continue;
        V mid = flat(xi + xj), diff = flat(xi - xj);
        if (mid.norm() > mol.tol) axes.add_direction(mid);
        if (diff.norm() > mol.tol) normals.add_direction(diff);
      }
    if (c.size() >= 3 && (!smallest3 || c.size() < smallest3->size())) smallest3 = &c;
  }
  // An axis of order >= 3 is normal to the regular polygons its rotations make
  // of the atoms of every class of three or more atoms.
  if (top == Top::spherical && smallest3) {
    const auto &c = *smallest3;
    for (std::size_t i = 0; i < c.size(); ++i)
      for (std::size_t j = i + 1; j < c.size(); ++j)
        for (std::size_t k = j + 1; k < c.size(); ++k) {
          V normal = (mol.x[c[j]] - mol.x[c[i]]).cross(mol.x[c[k]] - mol.x[c[i]]);
          if (normal.norm() > mol.tol * mol.tol) axes.add_direction(normal);
        }
  }
}

// The operations found one by one: for every candidate axis its rotation of
// the highest order and the improper rotation of twice that order, the mirror
// planes and the inversion; the best fitting first.
std::vector<Op> find_generators(const Molecule &mol) {
  Candidates axes, normals;
  candidates(mol, axes, normals);
  std::vector<Op> gens;
  std::vector<V> found;  // axes already carrying an operation
  for (V u : axes.list()) {
    Op best;
    int order = 0;
    V best_u = u;
    for (int n = 2; n <= kMsymMaxOrder; ++n) {
      V t = u;
      Op op;
      if (find_op(mol, Kind::rotation, n, t, op)) {
        order = n;
        best = op;
        best_u = t;
      }
    }
    if (!order) continue;
    bool seen = false;
    for (const V &f : found) seen = seen || std::fabs(f.dot(best_u)) > kSameAxisCos;
    if (seen) continue;
    found.push_back(best_u);
    normals.add_direction(best_u);
    gens.push_back(best);
    Op op;
    if (find_op(mol, Kind::improper, 2 * order, best_u, op)) gens.push_back(op);
  }
  for (V u : normals.list()) {
    Op op;
    if (find_op(mol, Kind::reflection, 0, u, op)) gens.push_back(op);
  }
  std::vector<int> perm;
  if (match(mol, -M::Identity(), mol.tol, perm))
    gens.push_back({-M::Identity(), perm, false, deviation(mol, -M::Identity(), perm)});
  std::stable_sort(gens.begin(), gens.end(),
                   [](const Op &a, const Op &b) { return a.deviation < b.deviation; });
  return gens;
}

// A closed set of operations, kept with the keys of their permutations.
struct Group {
  std::vector<Op> ops;                               // every operation, the identity first
  std::set<std::pair<std::vector<int>, bool>> keys;  // (permutation, proper) of each operation
  std::vector<Op> gens;                              // the generators taken in
};

// Adds the generator to the group and closes it. False (group unchanged) when
// a product does not hold within the product bound or the group grows beyond
// any point group.
bool extend(const Molecule &mol, Group &g, const Op &gen) {
  if (g.keys.count({gen.perm, gen.proper})) return true;
  Group t = g;
  t.gens.push_back(gen);
  std::deque<std::size_t> todo;
  for (std::size_t k = 0; k < t.ops.size(); ++k) todo.push_back(k);
  while (!todo.empty()) {
    const std::size_t k = todo.front();
    todo.pop_front();
    for (const Op &s : t.gens) {
      const Op &e = t.ops[k];
      std::vector<int> perm(e.perm.size());
      for (std::size_t i = 0; i < perm.size(); ++i) perm[i] = s.perm[e.perm[i]];
      const bool proper = s.proper == e.proper;
      if (!t.keys.insert({perm, proper}).second) continue;
      M r = best_fit(mol, perm, proper);
      double dev = deviation(mol, r, perm);
      if (dev > kProductFactor * mol.tol || t.ops.size() >= kMaxGroupOrder) return false;
      t.ops.push_back({r, std::move(perm), proper, dev});
      todo.push_back(t.ops.size() - 1);
    }
  }
  g = std::move(t);
  return true;
}

// The group the generators make, each left out that breaks it.
Group close_group(const Molecule &mol, const std::vector<Op> &gens) {
  Group g;
  std::vector<int> identity(mol.x.size());
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<int>(i);
  g.ops.push_back({M::Identity(), identity, true, 0.0});
  g.keys.insert({identity, true});
  for (const Op &gen : gens) extend(mol, g, gen);
  return g;
}

// Axes, planes and improper axes of a closed group.
struct Elements {
  std::vector<std::pair<V, int>> axes;      // rotation axis, its order
  std::vector<V> planes;                    // mirror normals
  std::vector<std::pair<V, double>> improper;  // improper axis, rotation angle of the operation
  bool inversion = false;
};

Elements elements_of(const Group &g) {
  Elements el;
  for (const Op &op : g.ops) {
    if (op.proper) {
      const double angle = rotation_angle(op.r);
      if (angle < kAngleEps) continue;  // identity
      const V u = rotation_axis(op.r, angle);
      bool seen = false;
      for (auto &a : el.axes)
        if (std::fabs(a.first.dot(u)) > kSameAxisCos) {
          ++a.second;
          seen = true;
          break;
        }
      if (!seen) el.axes.push_back({u, 2});
    } else {
      // -r is a proper rotation by pi + phi about the axis of the improper one.
      const double alpha = rotation_angle(-op.r);
      if (alpha < kAngleEps) el.inversion = true;
      else if (alpha > kPi - kAngleEps) el.planes.push_back(dominant_column(M::Identity() - op.r));
      else el.improper.push_back({rotation_axis(-op.r, alpha), kPi - alpha});
    }
  }
  return el;
}

bool has_improper(const Elements &el, const V &axis, int n) {
  for (const auto &s : el.improper)
    if (std::fabs(s.first.dot(axis)) > kSameAxisCos && std::fabs(s.second - 2 * kPi / n) < kAngleEps)
      return true;
  return false;
}

bool has_plane_normal_to(const Elements &el, const V &u, bool parallel) {
  for (const V &p : el.planes) {
    double c = std::fabs(p.dot(u));
    if (parallel ? c > kSameAxisCos : c < kPerpendicularCos) return true;
  }
  return false;
}

std::string classify(const Molecule &mol) {
  if (mol.x.size() == 1) return "Kh";
  if (is_linear(mol)) {
    std::vector<int> perm;
    return match(mol, -M::Identity(), mol.tol, perm) ? "D0h" : "C0v";
  }
  const Elements el = elements_of(close_group(mol, find_generators(mol)));

  int high = 0, c4 = 0, c5 = 0;
  for (const auto &a : el.axes) {
    if (a.second >= 3) ++high;
    if (a.second % 4 == 0) ++c4;
    if (a.second % 5 == 0) ++c5;
  }
  if (high >= 2) {  // several axes of order 3 or more: the cubic and icosahedral groups
    if (c5) return el.inversion ? "Ih" : "I";
    if (c4) return el.inversion ? "Oh" : "O";
    if (el.inversion) return "Th";
    return el.planes.empty() ? "T" : "Td";
  }

  if (el.axes.empty()) {
    if (!el.planes.empty()) return "Cs";
    return el.inversion ? "Ci" : "C1";
  }

  // Main axis: the highest order; among several two-fold axes, one that is
  // also an S4 axis (D2d, S4).
  std::size_t main = 0;
  for (std::size_t k = 0; k < el.axes.size(); ++k)
    if (el.axes[k].second > el.axes[main].second) main = k;
  if (el.axes[main].second == 2)
    for (std::size_t k = 0; k < el.axes.size(); ++k)
      if (has_improper(el, el.axes[k].first, 4)) {
        main = k;
        break;
      }
  const int n = el.axes[main].second;
  const V axis = el.axes[main].first;

  int perpendicular_c2 = 0;
  for (std::size_t k = 0; k < el.axes.size(); ++k)
    if (k != main && el.axes[k].second % 2 == 0 && std::fabs(el.axes[k].first.dot(axis)) < kPerpendicularCos)
      ++perpendicular_c2;

  const bool sigma_h = has_plane_normal_to(el, axis, true);
  const bool sigma_v = has_plane_normal_to(el, axis, false);
  char name[16];
  if (perpendicular_c2 > 0) {
    if (sigma_h) std::snprintf(name, sizeof name, "D%dh", n);
    else if (sigma_v) std::snprintf(name, sizeof name, "D%dd", n);
    else std::snprintf(name, sizeof name, "D%d", n);
  } else if (sigma_h) {
    std::snprintf(name, sizeof name, "C%dh", n);
  } else if (sigma_v) {
    std::snprintf(name, sizeof name, "C%dv", n);
  } else if (has_improper(el, axis, 2 * n)) {
    std::snprintf(name, sizeof name, "S%d", 2 * n);
  } else {
    std::snprintf(name, sizeof name, "C%d", n);
  }
  return name;
}

}  // namespace

std::string find_point_group(const std::vector<std::string> &names,
                             const std::vector<Vec3> &positions,
                             const std::vector<double> &masses, double tolerance) {
  if (positions.empty() || names.size() != positions.size() || masses.size() != positions.size())
    return std::string();
  return classify(build(names, positions, masses, tolerance));
}

// --- context interface ------------------------------------------------------------

struct _msym_context {
  std::vector<std::string> names;  // element of each atom
  std::vector<Vec3> positions;     // Å
  std::vector<double> masses;      // amu
  std::string point_group;         // empty until found
};

msym_context msymCreateContext() { return new _msym_context(); }

msym_error_t msymReleaseContext(msym_context ctx) {
  if (!ctx) return MSYM_INVALID_CONTEXT;
  delete ctx;
  return MSYM_SUCCESS;
}

msym_error_t msymSetElements(msym_context ctx, int length, const msym_element *elements) {
  if (!ctx) return MSYM_INVALID_CONTEXT;
  if (length <= 0 || !elements) return MSYM_INVALID_ELEMENTS;
  const std::vector<double> mean = initmass();
  std::vector<std::string> names;
  std::vector<Vec3> positions;
  std::vector<double> masses;
  for (int i = 0; i < length; ++i) {
    const msym_element &e = elements[i];
    std::string name(e.name, strnlen(e.name, sizeof e.name));
    if (name.empty()) return MSYM_INVALID_ELEMENTS;
    double m = e.m;
    int z = 0;
    if (m <= 0) m = getAtomNum(name, z) && mean[z] > 0 ? mean[z] : 1.0;
    names.push_back(name);
    positions.push_back({e.v[0], e.v[1], e.v[2]});
    masses.push_back(m);
  }
  ctx->names = std::move(names);
  ctx->positions = std::move(positions);
  ctx->masses = std::move(masses);
  ctx->point_group.clear();
  return MSYM_SUCCESS;
}

msym_error_t msymFindSymmetry(msym_context ctx) {
  if (!ctx) return MSYM_INVALID_CONTEXT;
  if (ctx->positions.empty()) return MSYM_INVALID_ELEMENTS;
  ctx->point_group = find_point_group(ctx->names, ctx->positions, ctx->masses, kMsymTolerance);
  return ctx->point_group.empty() ? MSYM_POINT_GROUP_ERROR : MSYM_SUCCESS;
}

msym_error_t msymGetPointGroupName(msym_context ctx, int length, char *name) {
  if (!ctx) return MSYM_INVALID_CONTEXT;
  if (length <= 0 || !name) return MSYM_INVALID_INPUT;
  if (ctx->point_group.empty()) return MSYM_POINT_GROUP_ERROR;
  std::size_t n = std::min(ctx->point_group.size(), static_cast<std::size_t>(length - 1));
  std::memcpy(name, ctx->point_group.data(), n);
  name[n] = '\0';
  return MSYM_SUCCESS;
}
