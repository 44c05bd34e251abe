// Band paths: Bravais classification, sub-case choice with the parameter
// formulas of the point tables (bskpt_tables.cpp), the path files and the
// 2-D and 3-D k-path commands.
#include "bskpt.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bskpt_tables.h"
#include "textio.h"
#include "tools.h"

// --- classification ------------------------------------------------------------------------

void get_cell_params(const double rows[3][3], double &a, double &b, double &c, double &alpha,
                     double &beta, double &gamma) {
  auto dot = [&](int i, int j) {
    return rows[i][0] * rows[j][0] + rows[i][1] * rows[j][1] + rows[i][2] * rows[j][2];
  };
  a = std::sqrt(dot(0, 0));
  b = std::sqrt(dot(1, 1));
  c = std::sqrt(dot(2, 2));
  alpha = std::acos(dot(1, 2) / (b * c));
  beta = std::acos(dot(0, 2) / (a * c));
  gamma = std::acos(dot(0, 1) / (a * b));
}

Bravais find_bravais(int centring, int number) {
  const bool one_face = centring == kCentringAFace || centring == kCentringBFace ||
                        centring == kCentringCFace;
  const bool primitive = centring == kCentringPrimitive;
  const bool body = centring == kCentringBody;
  const bool face = centring == kCentringFace;
  if (number >= 3 && number <= 15) {
    if (one_face) return mC;
    if (primitive) return mP;
  } else if (number >= 16 && number <= 74) {
    if (one_face) return oC;
    if (body) return oI;
    if (face) return oF;
    if (primitive) return oP;
  } else if (number >= 75 && number <= 142) {
    if (body) return tI;
    if (primitive) return tP;
  } else if (number >= 143 && number <= 194) {
    static const int rhombohedral[] = {146, 148, 155, 160, 161, 166, 167};
    return std::find(std::begin(rhombohedral), std::end(rhombohedral), number) !=
                   std::end(rhombohedral)
               ? hR
               : hP;
  } else if (number >= 195 && number <= 230) {
    if (body) return cI;
    if (face) return cF;
    if (primitive) return cP;
  }
  return aP;
}

namespace {

// Space-group numbers of the 92 centrosymmetric groups, as ranges.
const int kCentrosymmetric[][2] = {{2, 2},     {10, 15},   {47, 74},   {83, 88},
                                   {123, 142}, {147, 148}, {162, 167}, {175, 176},
                                   {191, 194}, {200, 206}, {221, 230}};

std::map<int, bool> &time_reversal_Data() {
  static std::map<int, bool> data = [] {
    std::map<int, bool> m;
    for (int g = 1; g <= 230; ++g) m[g] = false;
    for (const auto &r : kCentrosymmetric)
      for (int g = r[0]; g <= r[1]; ++g) m[g] = true;
    return m;
  }();
  return data;
}

}  // namespace

bool time_reversal_lookup(int number) { return time_reversal_Data()[number]; }

AngleKind angle_kind(double cosine) {
  if (std::fabs(cosine) <= kRightAngleCos) return AngleKind::Right;
  return cosine > 0 ? AngleKind::Acute : AngleKind::Obtuse;
}

// --- tables -> points ------------------------------------------------------------------------

namespace {

using Params = std::array<double, kParamCount>;

// Value of one coordinate text of the tables ("1/2", "-eta", "1-zeta", "-1+mu").
double eval_coordinate(const char *text, const Params &p) {
  static const struct { const char *name; KParam id; } names[] = {
      {"eta", kEta},     {"zeta", kZeta}, {"nu", kNu},   {"mu", kMu},      {"delta", kDelta},
      {"phi", kPhi},     {"psi", kPsi},   {"rho", kRho}, {"omega", kOmega}};
  const char *s = text;
  double value = 0.0;
  // leading fraction
  if (*s == '-' || std::isdigit(static_cast<unsigned char>(*s))) {
    const char *t = s + (*s == '-' ? 1 : 0);
    if (std::isdigit(static_cast<unsigned char>(*t))) {
      char *end = nullptr;
      double num = std::strtod(s, &end);
      s = end;
      if (*s == '/') {
        double den = std::strtod(s + 1, &end);
        s = end;
        num = num / den;
      }
      value = num;
    }
  }
  if (*s == '\0') return value;
  double sign = 1.0;
  if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1.0 : 1.0;
  for (const auto &n : names)
    if (std::strcmp(s, n.name) == 0) return sign == 1.0 ? value + p[n.id] : value - p[n.id];
  std::fprintf(stderr, "bad k-point table entry: %s\n", text);
  std::abort();
}

// Cell parameters of the rows the sub-case tests and formulas use.
struct CellParams {
  double a, b, c, alpha, beta, gamma;
};

bool all_finite(const CellParams &k) {
  return std::isfinite(k.a) && std::isfinite(k.b) && std::isfinite(k.c) &&
         std::isfinite(k.alpha) && std::isfinite(k.beta) && std::isfinite(k.gamma);
}

// Parameter formulas of every sub-case.
Params subcase_params(KSubcase id, const CellParams &k) {
  Params p{};
  const double a = k.a, b = k.b, c = k.c, a2 = a * a, b2 = b * b, c2 = c * c;
  const double sb = std::sin(k.beta), cb = std::cos(k.beta), sb2 = sb * sb;
  switch (id) {
    case kTI1: p[kEta] = (1 + c2 / a2) / 4; break;
    case kTI2:
      p[kEta] = (1 + a2 / c2) / 4;
      p[kZeta] = a2 / (2 * c2);
      break;
    case kOF1:
      p[kZeta] = (1 + a2 / b2 - a2 / c2) / 4;
      p[kEta] = (1 + a2 / b2 + a2 / c2) / 4;
      break;
    case kOF2:
      p[kZeta] = (1 + c2 / a2 - c2 / b2) / 4;
      p[kEta] = (1 + c2 / a2 + c2 / b2) / 4;
      break;
    case kOF3:
      p[kZeta] = (1 + a2 / b2 - a2 / c2) / 4;
      p[kEta] = (1 + b2 / a2 - b2 / c2) / 4;
      p[kPhi] = (1 + c2 / b2 - c2 / a2) / 4;
      break;
    case kOI1:
      p[kZeta] = (1 + a2 / c2) / 4;
      p[kEta] = (1 + b2 / c2) / 4;
      p[kDelta] = (b2 - a2) / (4 * c2);
      p[kMu] = (a2 + b2) / (4 * c2);
      break;
    case kOI2:
      p[kZeta] = (1 + b2 / a2) / 4;
      p[kEta] = (1 + c2 / a2) / 4;
      p[kDelta] = (c2 - b2) / (4 * a2);
      p[kMu] = (b2 + c2) / (4 * a2);
      break;
    case kOI3:
      p[kZeta] = (1 + a2 / b2) / 4;
      p[kEta] = (1 + c2 / b2) / 4;
      p[kDelta] = (a2 - c2) / (4 * b2);
      p[kMu] = (a2 + c2) / (4 * b2);
      break;
    case kHR1: {
      double delta = a2 / (4 * c2);
      p[kNu] = 1.0 / 3 + delta;
      p[kMu] = 5.0 / 6 - 2 * delta;
      break;
    }
    case kHR2: {
      double zeta = 1.0 / 6 - c2 / (9 * a2);
      p[kEta] = 1.0 / 2 - 2 * zeta;
      p[kNu] = 1.0 / 2 + zeta;
      break;
    }
    case kMP:
      p[kEta] = (1 + (a / c) * cb) / (2 * sb2);
      p[kNu] = 1.0 / 2 + p[kEta] * c * cb / a;
      break;
    case kMC1:
      p[kZeta] = (2 + (a / c) * cb) / (4 * sb2);
      p[kEta] = 1.0 / 2 - 2 * p[kZeta] * c * cb / a;
      p[kPsi] = 3.0 / 4 - b2 / (4 * a2 * sb2);
      p[kPhi] = p[kPsi] - (3.0 / 4 - p[kPsi]) * a * cb / c;
      break;
    case kMC2:
      p[kZeta] = (a2 / b2 + (1 + (a / c) * cb) / sb2) / 4;
      p[kMu] = (1 + a2 / b2) / 4;
      p[kDelta] = -a * c * cb / (2 * b2);
      p[kEta] = 1.0 / 2 - 2 * p[kZeta] * c * cb / a;
      p[kPhi] = 1 + p[kZeta] - 2 * p[kMu];
      p[kPsi] = p[kEta] - 2 * p[kDelta];
      break;
    case kMC3:
      p[kZeta] = (a2 / b2 + (1 + (a / c) * cb) / sb2) / 4;
      p[kRho] = 1 - p[kZeta] * b2 / a2;
      p[kEta] = 1.0 / 2 - 2 * p[kZeta] * c * cb / a;
      p[kMu] = p[kEta] / 2 + a2 / (4 * b2) + a * c * cb / (2 * b2);
      p[kNu] = 2 * p[kMu] - p[kZeta];
      p[kOmega] = c * (1 - 4 * p[kNu] + a2 * sb2 / b2) / (2 * a * cb);
      p[kDelta] = p[kOmega] / 2 - 1.0 / 4 - p[kZeta] * c * cb / a;
      break;
    default: break;
  }
  return p;
}

// zeta of the one-face-centred orthorhombic sub-cases, which share two tables.
double one_face_zeta(bool a_centred, bool first_table, const CellParams &k) {
  const double a2 = k.a * k.a, b2 = k.b * k.b, c2 = k.c * k.c;
  if (a_centred) return first_table ? (1 + b2 / c2) / 4 : (1 + c2 / b2) / 4;
  return first_table ? (1 + a2 / b2) / 4 : (1 + b2 / a2) / 4;
}

// The sub-case of a lattice type; false when none applies.
bool choose_subcase(Bravais type, const CellParams &k, int number, KSubcase &id,
                    std::string &name) {
  const double a = k.a, b = k.b, c = k.c;
  switch (type) {
    case cP: id = kCP; break;
    case cF: id = kCF; break;
    case cI: id = kCI; break;
    case tP: id = kTP; break;
    case tI: id = a > c ? kTI1 : kTI2; break;
    case oP: id = kOP; break;
    case oF: {
      double ia = 1 / (a * a), ib = 1 / (b * b), ic = 1 / (c * c);
      id = ia > ib + ic ? kOF1 : ic > ia + ib ? kOF2 : kOF3;
      break;
    }
    case oI:
      id = (c >= a && c >= b) ? kOI1 : (a >= c && a >= b) ? kOI2 : kOI3;
      break;
    case oC: {
      bool a_centred = number >= 38 && number <= 41;
      bool first = a_centred ? c > b : b > a;
      id = first ? kOAC1 : kOAC2;
      name = std::string(a_centred ? "oA" : "oC") + (first ? "1" : "2");
      return true;
    }
    case hP: id = kHP; break;
    case hR: id = std::sqrt(2.0) * c > std::sqrt(3.0) * a ? kHR1 : kHR2; break;
    case mP: id = kMP; break;
    case mC: {
      const double sb = std::sin(k.beta), cb = std::cos(k.beta);
      if (a * sb > b) {
        id = kMC1;
      } else {
        double x = a * a * sb * sb / (b * b) - a * cb / c;
        id = x <= 1 ? kMC2 : kMC3;
      }
      break;
    }
    case aP: {
      AngleKind kinds[3] = {angle_kind(std::cos(k.alpha)), angle_kind(std::cos(k.beta)),
                            angle_kind(std::cos(k.gamma))};
      auto all = [&](auto pred) { return std::all_of(kinds, kinds + 3, pred); };
      if (all([](AngleKind t) { return t != AngleKind::Acute; }))
        id = kAP2;
      else if (all([](AngleKind t) { return t == AngleKind::Acute; }))
        id = kAP3;
      else
        return false;
      break;
    }
    default: return false;
  }
  name = ksubcase_table(id).name;
  return true;
}

// Points, letter map and path of one table for the given parameters.
KPathSet fill_pathset(const KSubcaseTable &t, const Params &p, int number,
                      const std::string &name) {
  KPathSet set;
  set.subcase = name;
  for (const KPointRow &r : t.points) {
    set.points.emplace_back(eval_coordinate(r.x, p), eval_coordinate(r.y, p),
                            eval_coordinate(r.z, p), r.label);
    if (r.letter != ' ' && !set.letters.count(r.letter))
      set.letters.emplace(r.letter, set.points.back());
  }
  const bool alt = t.alt_path && std::find(t.alt_groups.begin(), t.alt_groups.end(), number) !=
                                     t.alt_groups.end();
  set.path = alt ? t.alt_path : t.path;
  return set;
}

}  // namespace

KPathSet highsymm_points(Bravais type, const double rows[3][3], int number) {
  CellParams k{};
  get_cell_params(rows, k.a, k.b, k.c, k.alpha, k.beta, k.gamma);
  KSubcase id;
  std::string name;
  if (!all_finite(k) || !choose_subcase(type, k, number, id, name)) return KPathSet{};
  Params p = subcase_params(id, k);
  if (id == kOAC1 || id == kOAC2)
    p[kZeta] = one_face_zeta(number >= 38 && number <= 41, id == kOAC1, k);
  for (double v : p)
    if (!std::isfinite(v)) return KPathSet{};
  return fill_pathset(ksubcase_table(id), p, number, name);
}

std::vector<Symmpoint> find_highsymmpoint(Bravais type, const double rows[3][3], int number,
                                          bool inversion) {
  KPathSet set = highsymm_points(type, rows, number);
  if (set.empty()) return {};
  write_highsymmpoint(set.points, set.path, set.letters, inversion);
  return get_path(set.path, set.letters);
}

// --- path files ----------------------------------------------------------------------------

std::vector<Symmpoint> get_path(const std::string &path,
                                const std::map<char, Symmpoint> &letters) {
  std::vector<Symmpoint> ends;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == '|' || path[i + 1] == '|') continue;
    ends.push_back(letters.at(path[i]));
    ends.push_back(letters.at(path[i + 1]));
  }
  return ends;
}

namespace {

void render_path(std::string &out, const std::string &path,
                 const std::map<char, Symmpoint> &letters, const char *suffix) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '|') {
      out += '|';
      continue;
    }
    out += letters.at(path[i]).label;
    out += suffix;
    if (i + 1 < path.size() && path[i + 1] != '|') out += '-';
  }
}

void append_point_line(std::string &out, double x, double y, double z, const std::string &label,
                       const char *separator) {
  out += strprintf("\t%10f   %10f   %10f%s%s\n", x, y, z, separator, label.c_str());
}

void commit_or_die(TextWriter &w, const char *name) {
  if (!w.commit()) fatal(strprintf("Error: cannot write %s.", name));
}

}  // namespace

std::string suggested_path(const std::string &path, const std::map<char, Symmpoint> &letters,
                           bool inversion) {
  std::string text;
  render_path(text, path, letters, "");
  if (!inversion) {
    text += '|';
    render_path(text, path, letters, "'");
  }
  return text;
}

void write_highsymmpoint(const std::vector<Symmpoint> &points, const std::string &path,
                         const std::map<char, Symmpoint> &letters, bool inversion) {
  TextWriter w;
  if (!w.open("HIGH_SYMMETRY_POINT")) fatal("Error: cannot write HIGH_SYMMETRY_POINT.");
  std::string &out = w.buffer();
  out += "High - symmetry points(in fractional coordinates).\n";
  if (!inversion)
    out += "Note on time reversal : The second half of the path is required only if the system "
           "does not have time - reversal symmetry\n";
  for (const Symmpoint &p : points) append_point_line(out, p.x, p.y, p.z, p.label, "  ");
  if (!inversion)
    for (const Symmpoint &p : points)
      if (p.label != "GAMMA") append_point_line(out, -p.x, -p.y, -p.z, p.label + "'", "  ");
  out += "suggest path : " + suggested_path(path, letters, inversion) + "\n";
  commit_or_die(w, "HIGH_SYMMETRY_POINT");
  std::printf("Written HIGH_SYMMETRY_POINT file!\n");
}

bool write_kpt(const std::vector<Symmpoint> &ends, int n, bool inversion) {
  if (ends.empty()) {
    std::printf("No k-path: the path has no segment; NEWKPATH is not written.\n");
    return false;
  }
  TextWriter w;
  if (!w.open("NEWKPATH")) fatal("Error: cannot write NEWKPATH.");
  std::string &out = w.buffer();
  out += "K-Path Generated by LATTIVOX\n";
  out += strprintf("\t%d\n", n);
  out += "Line-Mode\nReciprocal\n";
  auto half = [&](bool reversed) {
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const Symmpoint &p = ends[i];
      if (!reversed || p.label == "GAMMA")
        append_point_line(out, p.x, p.y, p.z, p.label, "\t");
      else
        append_point_line(out, -p.x, -p.y, -p.z, p.label + "'", "\t");
      if (i % 2 == 1) out += '\n';
    }
  };
  half(false);
  if (!inversion) half(true);
  commit_or_die(w, "NEWKPATH");
  std::printf("Written NEWKPATH file!\n");
  return true;
}

// --- 2-D paths -----------------------------------------------------------------------------

namespace {

constexpr double kLengthTol = 1e-4;  // Å, equal in-plane lengths

}  // namespace

KPathSet net_2d_points(double a, double b, double cos_gamma) {
  const bool equal = Isequal(a, b, kLengthTol);
  const bool right = angle_kind(cos_gamma) == AngleKind::Right;
  KSubcase id;
  if (equal && Isequal(cos_gamma, -0.5, kRightAngleCos))
    id = kNetHexagonal;
  else if (equal && right)
    id = kNetSquare;
  else if (!equal && right)
    id = kNetRectangular;
  else if (Isequal(a / 2, b * cos_gamma, kLengthTol) && !right)
    id = kNetCentredRectangular;
  else if (!equal && !right)
    id = kNetOblique;
  else
    return KPathSet{};
  Params p{};
  p[kEta] = (1 - a * cos_gamma / b) / (2 * (1 - cos_gamma * cos_gamma));
  p[kNu] = 0.5 - b * p[kEta] * cos_gamma / a;
  const KSubcaseTable &t = ksubcase_table(id);
  return fill_pathset(t, p, 0, t.name);
}

std::vector<Symmpoint> get_2Dpath(double a, double b, double cos_gamma) {
  KPathSet set = net_2d_points(a, b, cos_gamma);
  if (set.empty()) return {};
  write_highsymmpoint(set.points, set.path, set.letters, true);
  return get_path(set.path, set.letters);
}

namespace {

void in_plane_params(const double rows[3][3], double &a, double &b, double &cos_gamma) {
  a = std::sqrt(rows[0][0] * rows[0][0] + rows[0][1] * rows[0][1] + rows[0][2] * rows[0][2]);
  b = std::sqrt(rows[1][0] * rows[1][0] + rows[1][1] * rows[1][1] + rows[1][2] * rows[1][2]);
  cos_gamma = (rows[0][0] * rows[1][0] + rows[0][1] * rows[1][1] + rows[0][2] * rows[1][2]) / (a * b);
}

using IMat3 = std::array<std::array<int, 3>, 3>;

IMat3 imat_product(const IMat3 &x, const IMat3 &y) {
  IMat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += x[i][k] * y[k][j];
  return r;
}

// rows <- m x rows
void apply_rows(const IMat3 &m, double rows[3][3]) {
  double r[3][3] = {{0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += m[i][k] * rows[k][j];
  std::memcpy(rows, r, sizeof r);
}

}  // namespace

std::array<std::array<int, 3>, 3> standardise_2d_rows(double rows[3][3]) {
  IMat3 total = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  double a, b, cg;
  in_plane_params(rows, a, b, cg);
  const bool equal = Isequal(a, b, kLengthTol);
  if (equal && Isequal(cg, -0.5, kRightAngleCos)) return total;  // hexagonal, 120°
  if (angle_kind(cg) == AngleKind::Obtuse) {
    // (a, b) -> (b, -a): a proper rotation of the basis that makes the angle acute
    IMat3 m = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    apply_rows(m, rows);
    total = imat_product(m, total);
    in_plane_params(rows, a, b, cg);
  }
  if (equal && angle_kind(cg) == AngleKind::Acute && !Isequal(cg, 0.5, kRightAngleCos)) {
    // rhombic cell of a centred-rectangular net: (a - b, a) has the rectangular
    // axis a - b first and the centring vector second
    IMat3 m = {{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    apply_rows(m, rows);
    total = imat_product(m, total);
  }
  return total;
}
