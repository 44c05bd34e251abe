// Band paths: Bravais classification, sub-case choice with the parameter
// formulas of the point tables (bskpt_tables.cpp), the path files and the
// 2-D and 3-D k-path commands.
#include "bskpt.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bskpt_tables.h"
#include "structure_operator.h"
#include "textio.h"
#include "tools.h"

// --- classification ------------------------------------------------------------------------

void get_cell_params(const double rows[3][3], double &a, double &b, double &c, double &alpha,
                     double &beta, double &gamma) {
  auto dot = [&](int i, int j) { return dot3(rows[i], rows[j]); };
  a = std::sqrt(dot(0, 0));
  b = std::sqrt(dot(1, 1));
  c = std::sqrt(dot(2, 2));
  alpha = std::acos(dot(1, 2) / (b * c));
  beta = std::acos(dot(0, 2) / (a * c));
  gamma = std::acos(dot(0, 1) / (a * b));
}

Bravais find_bravais(Centering centring, int number) {
  const bool one_face = centring == A_FACE || centring == B_FACE || centring == C_FACE;
  const bool primitive = centring == PRIMITIVE;
  const bool body = centring == BODY;
  const bool face = centring == FACE;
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
  const char *const end = text + std::strlen(text);
  double value = 0.0;
  // leading fraction
  if (*s == '-' || std::isdigit(static_cast<unsigned char>(*s))) {
    const char *t = s + (*s == '-' ? 1 : 0);
    if (std::isdigit(static_cast<unsigned char>(*t))) {
      double num = 0.0;
      parse_double(s, end, num);
      if (*s == '/') {
        double den = 0.0;
        parse_double(++s, end, den);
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
  internal_error(std::string("bad k-point table entry: ") + text);
}

// Cell parameters of the rows the sub-case tests and formulas use.
struct CellParams {
  double a, b, c, alpha, beta, gamma;
};

// Acute angles among alpha, beta, gamma (a right angle is not acute): 0 or 3
// for the cells the triclinic tables are written for.
int acute_angles(const CellParams &k) {
  int n = 0;
  for (double angle : {k.alpha, k.beta, k.gamma}) n += angle_kind(std::cos(angle)) == AngleKind::Acute;
  return n;
}

bool params_finite(const CellParams &k) {
  const double v[6] = {k.a, k.b, k.c, k.alpha, k.beta, k.gamma};
  return all_finite(v, 6);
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
      const int acute = acute_angles(k);
      if (acute != 0 && acute != 3) return false;
      id = acute == 0 ? kAP2 : kAP3;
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
  if (!params_finite(k) || !choose_subcase(type, k, number, id, name)) return KPathSet{};
  Params p = subcase_params(id, k);
  if (id == kOAC1 || id == kOAC2)
    p[kZeta] = one_face_zeta(number >= 38 && number <= 41, id == kOAC1, k);
  for (double v : p)
    if (!std::isfinite(v)) return KPathSet{};
  return fill_pathset(ksubcase_table(id), p, number, name);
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
  if (!w.commit()) fatal(strprintf("Error: cannot write %s (%s).\n", name, system_reason()));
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
  if (!w.open("HIGH_SYMMETRY_POINT")) fatal(strprintf("Error: cannot write HIGH_SYMMETRY_POINT (%s).\n", system_reason()));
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

void write_kpt(const std::vector<Symmpoint> &ends, int n, bool inversion) {
  if (ends.empty()) refuse("No k-path: the path has no segment; NEWKPATH is not written.\n");
  TextWriter w;
  if (!w.open("NEWKPATH")) fatal(strprintf("Error: cannot write NEWKPATH (%s).\n", system_reason()));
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

namespace {

void in_plane_params(const double rows[3][3], double &a, double &b, double &cos_gamma) {
  a = std::sqrt(dot3(rows[0], rows[0]));
  b = std::sqrt(dot3(rows[1], rows[1]));
  cos_gamma = dot3(rows[0], rows[1]) / (a * b);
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
  auto change = [&](const IMat3 &m) {
    apply_rows(m, rows);
    total = imat_product(m, total);
    in_plane_params(rows, a, b, cg);
  };
  in_plane_params(rows, a, b, cg);
  const bool equal = Isequal(a, b, kLengthTol);
  if (equal && Isequal(cg, -0.5, kRightAngleCos)) return total;  // hexagonal, 120°
  if (angle_kind(cg) == AngleKind::Obtuse) {
    if (Isequal(a / 2, -b * cg, kLengthTol))
      change({{{1, 0, 0}, {1, 1, 0}, {0, 0, 1}}});  // (a, a + b): keeps b's projection a/2
    else
      change({{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});  // (b, -a): a quarter turn of the basis
  }
  if (angle_kind(cg) != AngleKind::Acute) return total;
  if (equal && !Isequal(cg, 0.5, kRightAngleCos)) {
    // rhombic cell of a centred-rectangular net: the rectangular axis a - b
    // first, the centring vector a second
    change({{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}});
  } else if (!Isequal(a / 2, b * cg, kLengthTol) && Isequal(b / 2, a * cg, kLengthTol)) {
    // centred rectangular with the rectangular axis along b: (b, a, -c)
    change({{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}});
  }
  return total;
}

// --- small cell record and matrix helpers ------------------------------------------------

namespace {


// x reduced into [0, 1): minus its integer part, plus 1 when negative.
double fold01(double x) {
  x -= std::trunc(x);
  return x < 0 ? x + 1 : x;
}

Vec3 mat_vec(const double m[3][3], const Vec3 &v) {
  Vec3 r{0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i] += m[i][j] * v[j];
  return r;
}

const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

std::unique_ptr<Cell> cel_alloc_cell(int size) {
  if (size <= 0) return nullptr;
  auto cell = std::make_unique<Cell>();
  cell->size = size;
  cell->types.assign(size, 0);
  cell->position.assign(size, Vec3{0, 0, 0});
  std::memset(cell->lattice, 0, sizeof cell->lattice);
  return cell;
}

void cel_set_cell(Cell &cell, const double lattice[3][3], const Vec3 *positions, const int *types) {
  std::memcpy(cell.lattice, lattice, sizeof cell.lattice);
  for (int i = 0; i < cell.size; ++i) {
    for (int j = 0; j < 3; ++j) cell.position[i][j] = positions[i][j] - std::round(positions[i][j]);
    cell.types[i] = types[i];
  }
}

int mat_inverse_matrix_d3(double m[3][3], const double a[3][3], double precision) {
  double inv[3][3];
  if (std::fabs(det3(a)) < precision || !inverse3(a, inv)) return 0;
  std::memcpy(m, inv, sizeof inv);
  return 1;
}

namespace {

// Overlap groups of the folded positions at tolerance t: entry of every atom
// (the first atom of its group); true when every group holds `ratio` atoms,
// otherwise t is adjusted for the next attempt.
bool group_atoms(const std::vector<Vec3> &pos, const std::vector<int> &types,
                 const double lattice[3][3], int ratio, double &t, std::vector<int> &entry) {
  const int n = static_cast<int>(pos.size());
  entry.assign(n, -1);
  for (int j = 0; j < n; ++j) {
    entry[j] = j;
    for (int k = 0; k < j; ++k) {
      if (entry[k] != k || types[k] != types[j]) continue;
      Vec3 d;
      for (int x = 0; x < 3; ++x) {
        d[x] = pos[j][x] - pos[k][x];
        d[x] -= std::round(d[x]);
      }
      Vec3 r = mat_vec(lattice, d);
      if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < t * t) {
        entry[j] = k;
        break;
      }
    }
  }
  for (int j = 0; j < n; ++j) {
    if (entry[j] != j) continue;
    int count = static_cast<int>(std::count(entry.begin(), entry.end(), j));
    if (count != ratio) {
      t = count < ratio ? 2 * t : 0.95 * t;
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<Cell> cel_trim_cell(std::vector<int> &mapping, const double lattice[3][3],
                                    const Cell &cell, double symprec) {
  double dl = det3(lattice);
  if (dl == 0.0) return nullptr;
  int ratio = static_cast<int>(std::fabs(std::round(det3(cell.lattice) / dl)));
  if (ratio <= 0 || cell.size % ratio != 0) return nullptr;
  auto out = cel_alloc_cell(cell.size / ratio);
  if (!out) return nullptr;
  std::memcpy(out->lattice, lattice, sizeof out->lattice);
  double inv[3][3], trans[3][3];
  if (!mat_inverse_matrix_d3(inv, lattice, 0)) return nullptr;
  multi_mat(inv, cell.lattice, trans);
  std::vector<Vec3> pos(cell.size);
  for (int i = 0; i < cell.size; ++i) {
    pos[i] = mat_vec(trans, cell.position[i]);
    for (double &x : pos[i]) x = fold01(x);
  }
  std::vector<int> entry;
  double t = symprec;
  bool found = false;
  for (int attempt = 0; attempt < 100 && !found; ++attempt)
    found = group_atoms(pos, cell.types, lattice, ratio, t, entry);
  if (!found) return nullptr;
  std::vector<int> index(cell.size, -1);
  int m = 0;
  for (int j = 0; j < cell.size; ++j)
    if (entry[j] == j) {
      index[j] = m;
      out->types[m] = cell.types[j];
      out->position[m] = Vec3{0, 0, 0};
      ++m;
    }
  mapping.assign(cell.size, -1);
  for (int j = 0; j < cell.size; ++j) {
    const int rep = entry[j], k = index[rep];
    mapping[j] = k;
    for (int x = 0; x < 3; ++x) {
      double v = pos[j][x];
      if (std::fabs(v - pos[rep][x]) > 0.5) v += v < pos[rep][x] ? 1 : -1;
      out->position[k][x] += v;
    }
  }
  for (int k = 0; k < out->size; ++k)
    for (double &x : out->position[k]) x = fold01(x / ratio);
  return out;
}

namespace {

// Conventional-to-primitive matrices: column j holds the coefficients of
// primitive vector j in the conventional basis.
const double oA_mat[3][3] = {{0, 0, 1}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}};
const double mC_mat[3][3] = {{0.5, -0.5, 0}, {0.5, 0.5, 0}, {0, 0, 1}};
const double f_mat[3][3] = {{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
const double i_mat[3][3] = {{-0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, -0.5}};
const double r_mat[3][3] = {{2.0 / 3, -1.0 / 3, -1.0 / 3}, {1.0 / 3, 1.0 / 3, -2.0 / 3},
                            {1.0 / 3, 1.0 / 3, 1.0 / 3}};
const double c_mat[3][3] = {{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}};
const double a_mat[3][3] = {{1, 0, 0}, {0, 0.5, -0.5}, {0, 0.5, 0.5}};

const double (*primitive_matrix(Centering centring, int number))[3] {
  const bool monoclinic = number >= 3 && number <= 15;
  if (number >= 38 && number <= 41) return oA_mat;
  switch (centring) {
    case PRIMITIVE: return kIdentity;
    case BODY: return i_mat;
    case FACE: return f_mat;
    case A_FACE: return monoclinic ? mC_mat : a_mat;
    case C_FACE: return monoclinic ? mC_mat : c_mat;
    case R_CENTER: return r_mat;
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<Cell> Transform_to_Primitive(const Cell &cell, const double P[3][3],
                                             Centering centring, int number, double symprec,
                                             std::vector<int> *mapping) {
  double inv_p[3][3], T[3][3], lattice[3][3];
  if (!mat_inverse_matrix_d3(inv_p, P, 0)) return nullptr;
  const double (*Q)[3] = primitive_matrix(centring, number);
  if (!Q) return nullptr;
  multi_mat(inv_p, Q, T);
  multi_mat(cell.lattice, T, lattice);
  std::vector<int> local;
  return cel_trim_cell(mapping ? *mapping : local, lattice, cell, symprec);
}

// --- triclinic reduction ------------------------------------------------------------------

namespace {

bool uniform_angles(const double rows[3][3]) {
  CellParams k{};
  get_cell_params(rows, k.a, k.b, k.c, k.alpha, k.beta, k.gamma);
  const int acute = acute_angles(k);
  return acute == 0 || acute == 3;
}

}  // namespace

bool reduce_triclinic(const double L[3][3], double L4[3][3], double K4[3][3]) {
  double K[3][3], L2[3][3], L3[3][3];
  RecMat(L, K);
  if (!spgb_niggli_reduce(K)) return false;
  if (det3(K) < 0)  // keep the reduced basis right-handed
    for (auto &row : K)
      for (double &x : row) x = -x;
  RecMat(K, L2);
  const double xa = std::fabs(dot3(K[1], K[2])), xb = std::fabs(dot3(K[2], K[0])),
               xc = std::fabs(dot3(K[0], K[1]));
  // The smallest product goes to the pair of the first two reciprocal vectors.
  static const double to_a[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};  // rows 2, 3, 1
  static const double to_b[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};  // rows 3, 1, 2
  const double (*perm)[3] = (xa <= xb && xa <= xc) ? to_a : (xb <= xa && xb <= xc) ? to_b : kIdentity;
  multi_mat(perm, L2, L3);  // new row i = sum_k perm[i][k] row k of L2
  // Negate two vectors (or none) so that the reciprocal angles are all acute
  // or all right-or-obtuse; a right angle stays right under any negation.
  static const double signs[4][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                        {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                                        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                                        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  for (const auto &N : signs) {
    multi_mat(N, L3, L4);
    RecMat(L4, K4);
    if (uniform_angles(K4)) return true;
  }
  return false;
}

// --- the k-path commands --------------------------------------------------------------------

namespace {

// Primitive cell of the path in the record `pos` (species of `pos`), with the
// selective-dynamics flags of the atoms it came from.
void take_cell(const double rows[3][3], const std::vector<Vec3> &positions,
               const std::vector<int> &types, const std::vector<int> &flags_of, POSCAR &pos) {
  SpgCell cell;
  std::memcpy(cell.lattice, rows, sizeof cell.lattice);
  cell.positions = positions;
  cell.types = types;
  std::vector<int> sorted_types;
  if (!so_take_cell(cell, flags_of, pos, sorted_types))
    fatal("Error: the primitive cell does not fit the structure record; no k-path written.\n");
}

void write_cell_or_die(const std::string &out, const POSCAR &pos) {
  if (!write_poscar_file(out, pos)) fatal("Error: cannot write " + out + " (" + system_reason() + ").\n");
}

// A line-mode file needs at least one point per segment: 0 or a negative
// count (or a word that is no number) would write a KPOINTS file VASP refuses.
void refuse_no_points(int n) {
  if (n < 1)
    fatal(strprintf("Error: the number of points per segment must be 1 or more (%d); no "
                    "k-path written.\n", n));
}

// Reads the input of a k-path command; one that cannot be opened is refused
// with "%s IS NOT EXIST!".
void read_kpath_input(const std::string &in, POSCAR &pos) {
  if (!read_poscar_file(in, pos)) refuse(missing_text(in));
}

int vacuum_axes(const POSCAR &pos, bool vacuum[3]) {
  has_vacuum_slab_or_not(pos, vacuum);
  return vacuum[0] + vacuum[1] + vacuum[2];
}

}  // namespace

namespace {

// The path of a conventional standard cell (UNITCELL) and the primitive cell
// it is written in.
struct Path3d {
  KPathSet set;
  Bravais type = aP;
  bool inversion = false;
  std::vector<int> types;          // species index of every UNITCELL atom
  std::unique_ptr<Cell> prim;      // the primitive cell of the path
  std::vector<int> mapping;        // UNITCELL atom -> primitive atom
};

// Fills p for the conventional cell uc; the refusal's message when it fails,
// empty when it succeeds.
std::string path_3d(const POSCAR &uc, Path3d &p) {
  SpgDataset data;
  if (!spgb_get_dataset(spgb_cell_of(uc), data, 0))
    return "Error: no space group found for UNITCELL (" + spgb_error_message() + "); no k-path written.\n";
  if (data.n_std_atoms != uc.nant[0])
    return strprintf("Error: UNITCELL holds %d atoms but its standard cell %d; no k-path written.\n",
                     uc.nant[0], data.n_std_atoms);
  const int number = data.number;
  p.inversion = time_reversal_lookup(number);
  const Bravais type = p.type = find_bravais(spacegroup_type_by_hall(data.hall_number).centering, number);

  // Working lattice W (rows) and positions: UNITCELL, or the reduced triclinic cell.
  double W[3][3];
  std::memcpy(W, uc.vec, sizeof W);
  std::vector<Vec3> positions(uc.xyz.begin(), uc.xyz.begin() + uc.nant[0]);
  if (type == aP) {
    double L4[3][3], K4[3][3];
    if (!reduce_triclinic(uc.vec, L4, K4)) return "Error: the triclinic cell could not be reduced; no k-path written.\n";
    p.set = highsymm_points(aP, K4, number);
    for (Vec3 &f : positions) f = cart_to_frac(L4, frac_to_cart(uc.vec, f));
    std::memcpy(W, L4, sizeof W);
  } else {
    p.set = highsymm_points(type, uc.vec, number);
  }
  if (p.set.empty())
    return strprintf("Error: no Bravais sub-case matches the cell of UNITCELL (lattice type %d, "
                     "space group %d); no k-path written.\n", static_cast<int>(type), number);

  // Primitive cell of the path.
  p.types = spgb_cell_of(uc).types;
  SpgCell work;
  std::memcpy(work.lattice, W, sizeof W);
  work.positions = positions;
  work.types = p.types;
  SpgDataset data2;
  if (!spgb_get_dataset(work, data2, 0)) return "Error: no space group found for the working cell; no k-path written.\n";
  const Centering centring2 = spacegroup_type_by_hall(data2.hall_number).centering;
  if (data2.n_std_atoms != uc.nant[0] || centring2 == CENTERING_ERROR)
    return "Error: the working cell is not a standard cell; no k-path written.\n";
  auto cell = cel_alloc_cell(uc.nant[0]);
  double columns[3][3];
  transpose_matrix(W, columns);
  cel_set_cell(*cell, columns, positions.data(), p.types.data());
  p.prim = Transform_to_Primitive(*cell, kIdentity, centring2, data2.number, kSymprec, &p.mapping);
  if (!p.prim || p.prim->size == 0) return "Error: the primitive cell of the path could not be built; no k-path written.\n";
  return std::string();
}

}  // namespace

void bandskpt_3d(const std::string &in, const std::string &out, int n) {
  refuse_no_points(n);
  POSCAR input;
  read_kpath_input(in, input);
  bool vacuum[3];
  if (vacuum_axes(input, vacuum) >= 2)
    fatal("Error: " + in + " has vacuum along two or more lattice vectors (a molecule or a "
          "chain); a bulk k-path needs a crystal periodic in three dimensions. Nothing written.\n");
  POSCAR uc;
  EV_unitcell(in, "UNITCELL", &uc);
  Path3d p;
  const std::string why = path_3d(uc, p);
  if (!why.empty()) fatal(why);
  double prim_rows[3][3];
  transpose_matrix(p.prim->lattice, prim_rows);
  std::vector<int> flags_of(p.prim->size, -1);  // flags of the first UNITCELL atom of each group
  for (int i = 0; i < static_cast<int>(p.mapping.size()); ++i)
    if (p.mapping[i] >= 0 && flags_of[p.mapping[i]] < 0) flags_of[p.mapping[i]] = i;
  take_cell(prim_rows, p.prim->position, p.prim->types, flags_of, uc);

  write_cell_or_die(out, uc);  // first: a cell that cannot be written stops the run bare
  write_highsymmpoint(p.set.points, p.set.path, p.set.letters, p.inversion);
  write_kpt(get_path(p.set.path, p.set.letters), n, p.inversion);
  remove_appended_file(kStructureRecord);
}

namespace {

// Perpendicular width of the widest empty slab between the lattice planes
// spanned by the two rows other than `axis` (Å).
double vacuum_width(const double rows[3][3], const std::vector<Vec3> &pos, int axis) {
  if (pos.empty()) return 0;
  std::vector<double> c;
  for (const Vec3 &f : pos) c.push_back(fold01(f[axis]));
  std::sort(c.begin(), c.end());
  double gap = 1 - (c.back() - c.front());
  for (std::size_t i = 0; i + 1 < c.size(); ++i) gap = std::max(gap, c[i + 1] - c[i]);
  double n[3];
  cross(rows[(axis + 1) % 3], rows[(axis + 2) % 3], n);
  return gap * std::fabs(det3(rows)) / std::sqrt(dot3(n, n));
}

// Puts the lattice row across the vacuum third (a cyclic change of axes).
void layer_axis_last(double rows[3][3], std::vector<Vec3> &pos) {
  int axis = 2;
  for (int k = 0; k < 2; ++k)
    if (vacuum_width(rows, pos, k) > vacuum_width(rows, pos, axis)) axis = k;
  const int shift = (axis + 1) % 3;  // new row i = old row (i + shift) % 3
  if (shift == 0) return;
  double r[3][3];
  for (int i = 0; i < 3; ++i) std::memcpy(r[i], rows[(i + shift) % 3], sizeof r[i]);
  std::memcpy(rows, r, sizeof r);
  for (Vec3 &f : pos) f = Vec3{f[shift % 3], f[(1 + shift) % 3], f[(2 + shift) % 3]};
}

}  // namespace

namespace {

// The primitive cell of a layer's path (rows 1, 2 in the plane in the setting
// of the 2-D tables, row 3 across the vacuum) with its atoms, and the path.
struct Path2d {
  double rows[3][3];
  SpgCell cell;     // atoms in fractions of rows
  KPathSet set;
};

// True when the third row has a part in the plane of the first two (longer
// than the symmetry tolerance): the layer's periodic images are stacked
// aslant, as slab generators that keep a bulk lattice vector make them.
bool third_row_leans(const double rows[3][3]) {
  double n[3];
  cross(rows[0], rows[1], n);
  const double height = dot3(rows[2], n) / norm3(n);
  return dot3(rows[2], rows[2]) - height * height > kSymprec * kSymprec;
}

using LVec3 = std::array<long long, 3>;

// A basis of the integer lattice the generators span (which must be of full
// rank), in echelon form: row 0 along axis 0 only, row 1 in axes 0 and 1, row 2
// with a positive entry on axis 2 (Euclid's algorithm, last axis first).
std::array<LVec3, 3> echelon_basis(std::vector<LVec3> gens) {
  std::array<LVec3, 3> basis{};
  for (int col = 2; col >= 0; --col) {
    for (;;) {
      int p = -1;
      for (int i = 0; i < static_cast<int>(gens.size()); ++i)
        if (gens[i][col] != 0 && (p < 0 || std::llabs(gens[i][col]) < std::llabs(gens[p][col]))) p = i;
      if (p < 0) return basis;  // rank below 3: not reached with the cell's own rows among the generators
      bool alone = true;
      for (int i = 0; i < static_cast<int>(gens.size()); ++i) {
        if (i == p || gens[i][col] == 0) continue;
        const long long q = gens[i][col] / gens[p][col];
        for (int j = 0; j < 3; ++j) gens[i][j] -= q * gens[p][j];
        alone = alone && gens[i][col] == 0;
      }
      if (!alone) continue;
      basis[col] = gens[p];
      if (basis[col][col] < 0)
        for (long long &x : basis[col]) x = -x;
      gens.erase(gens.begin() + p);
      break;
    }
  }
  return basis;
}

// Lagrange's reduction of an in-plane pair to the shortest one (|u| <= |w|,
// |u.w| <= |u|^2 / 2), then w turned so that the angle is right or obtuse.
void reduce_pair(Vec3 &u, Vec3 &w) {
  for (;;) {
    if (dot3(u, u) > dot3(w, w)) std::swap(u, w);
    const double m = dot3(u, w) / dot3(u, u);
    if (std::fabs(m) <= 0.5 + 1e-9) break;  // a tie (60° between equal rows) would swing back and forth
    for (int j = 0; j < 3; ++j) w[j] -= std::round(m) * u[j];
  }
  if (dot3(u, w) > 0)
    for (double &x : w) x = 0.0 - x;  // 0 - x: no -0 in the written cell
}

// The vector v less the lattice vector of the reduced pair (u, w) nearest to
// its in-plane part: the most upright of the vectors v + lattice.
Vec3 most_upright(const Vec3 &v, const Vec3 &u, const Vec3 &w) {
  double frame[3][3] = {{u[0], u[1], u[2]}, {w[0], w[1], w[2]}, {0, 0, 0}};
  cross(frame[0], frame[1], frame[2]);
  const Vec3 f = cart_to_frac(frame, v);  // v = f0 u + f1 w + (part along u x w)
  // For a reduced pair the nearest lattice vector is a corner of the mesh
  // cell that holds the point; the ring around it is searched as well.
  Vec3 best = v;
  for (int i = -1; i <= 2; ++i)
    for (int j = -1; j <= 2; ++j) {
      const double ci = std::floor(f[0]) + i, cj = std::floor(f[1]) + j;
      Vec3 t;
      for (int x = 0; x < 3; ++x) t[x] = v[x] - ci * u[x] - cj * w[x];
      if (dot3(t, t) < dot3(best, best)) best = t;
    }
  return best;
}

// The cell of a layer from its own translations, for a layer (vacuum along
// the third row) whose third row leans: spglib's primitive cell is the
// standard cell of the leaning 3-D lattice, whose rows may cross the vacuum.
// The translations are the differences between the atoms spglib maps onto one
// atom of its primitive cell; with the input rows they span the structure's
// lattice. Rows 1, 2 are the shortest pair of its vectors in the layer's
// plane, at a right or obtuse angle; row 3 the most upright of its vectors
// that step once across the vacuum, on the side of the input's third row; the
// cell is right-handed and holds one atom of each group of translated images,
// at its own place. False when spglib finds no symmetry.
bool leaning_layer_cell(const POSCAR &input, double rows[3][3], SpgCell &cell) {
  const SpgCell in = spgb_cell_of(input);
  SpgDataset data;
  if (!spgb_get_dataset(in, data, 0)) return false;
  const std::vector<int> &group = data.mapping_to_primitive;
  const long long n = std::count(group.begin(), group.end(), group[0]);  // order of the translation group
  // The translations times n are integer vectors of the input's fractions.
  std::vector<LVec3> gens = {LVec3{n, 0, 0}, LVec3{0, n, 0}, LVec3{0, 0, n}};
  for (int j = 1; j < in.size(); ++j) {
    if (group[j] != group[0]) continue;
    LVec3 g;
    for (int k = 0; k < 3; ++k) g[k] = std::llround(n * (in.positions[j][k] - in.positions[0][k]));
    gens.push_back(g);
  }
  const std::array<LVec3, 3> basis = echelon_basis(gens);
  Vec3 v[3];
  for (int i = 0; i < 3; ++i)
    v[i] = frac_to_cart(input.vec, Vec3{basis[i][0] / double(n), basis[i][1] / double(n), basis[i][2] / double(n)});
  reduce_pair(v[0], v[1]);
  const Vec3 across = most_upright(v[2], v[0], v[1]);
  // Components below 1e-12 Å are the round-off of sums of fractions of rows.
  auto clean = [](double x) { return std::fabs(x) < 1e-12 ? 0.0 : x; };
  for (int j = 0; j < 3; ++j) {
    rows[0][j] = clean(v[0][j]);
    rows[1][j] = clean(v[1][j]);
    rows[2][j] = clean(across[j]);
  }
  if (det3(rows) < 0) std::swap(rows[0], rows[1]);  // right-handed, c still on the input's side
  // One atom of each group of images, re-expressed in the new rows.
  cell = SpgCell();
  std::memcpy(cell.lattice, rows, sizeof cell.lattice);
  std::vector<bool> taken(group.size(), false);
  for (int i = 0; i < in.size(); ++i) {
    if (taken[group[i]]) continue;
    taken[group[i]] = true;
    Vec3 g = cart_to_frac(rows, frac_to_cart(input.vec, in.positions[i]));
    for (double &x : g) x = fold01(x);
    cell.positions.push_back(g);
    cell.types.push_back(in.types[i]);
  }
  return true;
}

}  // namespace

namespace {

// Fills p for the layer `input` (read from `in`); the refusal's message when
// it fails, empty when it succeeds.
std::string path_2d(const POSCAR &input, const std::string &in, Path2d &p) {
  bool vacuum[3];
  vacuum_axes(input, vacuum);
  if (vacuum[0] || vacuum[1])
    return "Error: " + in + " has vacuum along its first or second lattice vector; a 2-D k-path "
           "needs a layer periodic along both, with the vacuum along the third. Nothing written.\n";
  // A cell spglib cannot search (overlapping atoms) would give a path for a
  // structure that does not exist: stop instead of going on with it.
  SpgCell &cell = p.cell;
  double (&rows)[3][3] = p.rows;
  const std::string no_cell = "Error: no primitive cell found for " + in + " (";
  if (vacuum[2] && third_row_leans(input.vec)) {
    if (!leaning_layer_cell(input, rows, cell)) return no_cell + spgb_error_message() + "); no k-path written.\n";
  } else {
    if (spgb_find_primitive(spgb_cell_of(input), cell) <= 0)
      return no_cell + spgb_error_message() + "); no k-path written.\n";
    std::memcpy(rows, cell.lattice, sizeof rows);
    layer_axis_last(rows, cell.positions);
  }
  auto m = standardise_2d_rows(rows);
  double md[3][3], inv[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) md[i][j] = m[i][j];
  mat_inverse_matrix_d3(inv, md, 0);
  for (Vec3 &f : cell.positions) {  // f' = f M^-1
    Vec3 g{0, 0, 0};
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) g[j] += f[k] * inv[k][j];
    for (double &x : g) x = fold01(x);
    f = g;
  }
  double a, b, cos_gamma;
  in_plane_params(rows, a, b, cos_gamma);
  p.set = net_2d_points(a, b, cos_gamma);
  if (p.set.empty()) return "Error: the layer's lattice matches no 2-D Bravais net; no k-path written.\n";
  return std::string();
}

}  // namespace

void bandskpt_2d(const std::string &in, const std::string &out, int n) {
  refuse_no_points(n);
  POSCAR input;
  read_kpath_input(in, input);
  Path2d p;
  const std::string why = path_2d(input, in, p);
  if (!why.empty()) fatal(why);
  take_cell(p.rows, p.cell.positions, p.cell.types, {}, input);
  write_cell_or_die(out, input);
  write_highsymmpoint(p.set.points, p.set.path, p.set.letters, true);
  write_kpt(get_path(p.set.path, p.set.letters), n, true);
}

// --- special k-point lists -------------------------------------------------------------------
// Irreducible meshes, NEWKPT (hybrid-functional and unfolding lists), FERMIKPT, 3DbandKPT and
// KPOINTS_MAPPING_TABLE.

namespace {

// Reciprocal fractions of mesh point a (grid address, any integers).
void mesh_point(const std::array<int, 3> &a, const KMesh &mesh, const std::array<int, 3> &shift, double k[3]) {
  for (int j = 0; j < 3; ++j) k[j] = (a[j] + shift[j] / 2.0) / mesh[j];
}

// True when q is the image of k under rotation R (acting on reciprocal
// fractions as its transpose) or under R and time reversal, up to a reciprocal
// lattice vector.
bool is_image(const Rotation &R, const double k[3], const double q[3]) {
  for (int sign : {1, -1}) {
    bool same = true;
    for (int i = 0; i < 3 && same; ++i) {
      const double d = sign * (R[0][i] * k[0] + R[1][i] * k[1] + R[2][i] * k[2]) - q[i];
      same = std::fabs(d - std::round(d)) <= 1e-6;
    }
    if (same) return true;
  }
  return false;
}

// True when R takes every mesh point to a mesh point. The test is affine in
// the grid address, so the point 0 and the three unit steps decide it.
bool keeps_mesh(const Rotation &R, const KMesh &mesh, const std::array<int, 3> &shift) {
  for (int step = -1; step < 3; ++step) {
    double k[3];
    mesh_point({{step == 0, step == 1, step == 2}}, mesh, shift, k);
    for (int i = 0; i < 3; ++i) {
      const double x = (R[0][i] * k[0] + R[1][i] * k[1] + R[2][i] * k[2]) * mesh[i] - shift[i] / 2.0;
      if (std::fabs(x - std::round(x)) > 1e-6) return false;
    }
  }
  return true;
}

}  // namespace

void check_mesh_mapping(const POSCAR &pos, const KMesh &mesh, const std::array<int, 3> &shift,
                        const std::vector<std::array<int, 3>> &address, const std::vector<int> &map) {
  SpgDataset data;
  if (!spgb_get_dataset(spgb_cell_of(pos), data, 0))
    fatal("Error: no symmetry of POSCAR found (" + spgb_error_message() + "); nothing written.\n");
  if (std::all_of(data.rotations.begin(), data.rotations.end(),
                  [&](const Rotation &R) { return keeps_mesh(R, mesh, shift); }))
    return;
  for (std::size_t g = 0; g < map.size(); ++g) {
    if (map[g] == static_cast<int>(g)) continue;
    double k[3], q[3];
    mesh_point(address[map[g]], mesh, shift, k);
    mesh_point(address[g], mesh, shift, q);
    if (std::none_of(data.rotations.begin(), data.rotations.end(),
                     [&](const Rotation &R) { return is_image(R, k, q); }))
      fatal(strprintf("Error: the %d x %d x %d mesh%s lacks the symmetry of the crystal: point %f %f %f "
                      "is no image of the irreducible point %f %f %f that stands for it. Use divisions (and a "
                      "Gamma-centred mesh) that the rotations keep; nothing written.\n",
                      mesh[0], mesh[1], mesh[2], shift[0] || shift[1] || shift[2] ? " (shifted)" : "", q[0], q[1],
                      q[2], k[0], k[1], k[2]));
  }
}

IrMesh ir_reciprocal_mesh(const POSCAR &pos, const KMesh &mesh, char letter) {
  IrMesh ir;
  ir.mesh = mesh;
  ir.shift = mesh_shift(letter, mesh);
  std::vector<std::array<int, 3>> address;
  std::vector<int> map;
  const int n = spgb_ir_reciprocal_mesh(spgb_cell_of(pos), mesh, ir.shift, address, map);
  if (n <= 0)
    fatal("Error: no irreducible k-points found (" + spgb_error_message() +
          "); nothing written.\n");
  check_mesh_mapping(pos, mesh, ir.shift, address, map);
  // Irreducible points: the mesh points that represent themselves.
  std::vector<int> slot(map.size(), -1);
  for (std::size_t g = 0; g < map.size(); ++g)
    if (map[g] == static_cast<int>(g)) {
      slot[g] = static_cast<int>(ir.points.size());
      Vec3 p;
      for (int j = 0; j < 3; ++j) {
        p[j] = (address[g][j] + ir.shift[j] / 2.0) / mesh[j];
        if (p[j] > 0.5) p[j] -= 1.0;
      }
      ir.points.push_back(p);
    }
  ir.weights.assign(ir.points.size(), 0);
  for (int rep : map) ++ir.weights[slot[rep]];
  return ir;
}

IrMesh ir_reciprocal_mesh(const std::string &file, const MeshChoice &choice) {
  check_mesh_choice(choice);
  const POSCAR pos = read_mesh_structure(file);
  return ir_reciprocal_mesh(pos, mesh_of_choice(pos, choice), choice.letter);
}

namespace {

// The label of a path point line after its three numbers: its first word,
// or, when that word starts with '!' or '#' (a comment mark, "! M",
// "!\Gamma"), the word after the mark; "XX" when there is none. A weight
// between the numbers and the mark ("0 0 0 1 ! GAMMA", as line-mode examples
// write it) is no label.
std::string point_label(std::string_view rest) {
  std::vector<std::string_view> words = split_words(rest);
  double weight = 0;
  if (words.size() > 1 && is_real_word(words[0], weight) && (words[1][0] == '!' || words[1][0] == '#'))
    words.erase(words.begin());
  if (words.empty()) return "XX";
  std::string_view label = words[0];
  if (label[0] == '!' || label[0] == '#') {
    label.remove_prefix(1);
    if (label.empty()) label = words.size() > 1 ? words[1] : std::string_view("XX");
  }
  return std::string(label);
}

}  // namespace

std::vector<Symmpoint> read_kpath_points(const std::string &path, long *per_segment, const POSCAR *cell) {
  TextReader in;
  if (!in.open_lines(path, kMaxLine)) missing_input(path);
  std::vector<Symmpoint> points;
  std::string_view line;
  const char *no_count = "line 2 gives no number of points per segment of at least 1";
  bool cartesian = false;
  while (in.getline(line)) {
    const char *p = line.data(), *e = p + line.size();
    if (in.line_number() == 2 && per_segment && (!parse_long(p, e, *per_segment) || *per_segment < 1))
      fatal_at(in, no_count);
    if (in.line_number() == 4) {
      const std::string_view mode = trim_blanks(line);
      cartesian = !mode.empty() && std::string_view("CcKk").find(mode[0]) != std::string_view::npos;
      if (cartesian && !cell)
        fatal(strprintf("Error: %s gives its points in Cartesian coordinates (line 4); this command needs them as "
                        "fractions of the reciprocal vectors (\"Reciprocal\" on line 4).\n",
                        path.c_str()));
    }
    if (in.line_number() < 5 || trim_blanks(line).empty()) continue;
    double x[3];
    for (double &v : x)
      if (!parse_double(p, e, v) || !std::isfinite(v)) fatal_at(in, "a path point needs three numbers");
    if (cartesian) {
      // VASP reads Cartesian points in units of 2 pi / (the scale factor): the
      // fraction along b_j is the point's dot product with lattice row a_j over the scale.
      double f[3];
      for (int j = 0; j < 3; ++j) f[j] = dot3(x, cell->vec[j]) / cell->scale;
      std::copy(f, f + 3, x);
    }
    points.emplace_back(x[0], x[1], x[2], point_label(std::string_view(p, static_cast<std::size_t>(e - p))));
  }
  if (per_segment && in.line_number() < 2) fatal_at(in, no_count);
  return points;
}

namespace {

void check_path_step(double step) {
  if (!(std::isfinite(step) && step > 0))
    fatal(strprintf("Error: the step between path points must be a positive number (%g); "
                    "nothing written.\n", step));
}

}  // namespace

PathSampling sample_path(const std::vector<Symmpoint> &ends, const double B[3][3], double step) {
  check_path_step(step);
  if (ends.size() < 2)
    fatal("Error: NEWKPATH holds no segment (fewer than two points); nothing written.\n");
  PathSampling s;
  double total = 0;
  for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
    const Vec3 d{ends[i + 1].x - ends[i].x, ends[i + 1].y - ends[i].y, ends[i + 1].z - ends[i].z};
    double c[3] = {0, 0, 0};  // Cartesian difference, row vector times B
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[j] += d[k] * B[k][j];
    const double m = std::max(5.0, std::floor(std::sqrt(dot3(c, c)) / step));
    total += m;
    if (!(total <= static_cast<double>(kMaxMeshPoints)))
      fatal(strprintf("Error: the path sampled every %g 1/Angstrom has more than %lld "
                      "points; nothing written.\n", step, kMaxMeshPoints));
    s.counts.push_back(static_cast<int>(m));
  }
  s.points.reserve(static_cast<std::size_t>(total));
  for (std::size_t seg = 0; seg < s.counts.size(); ++seg) {
    const Symmpoint &p = ends[2 * seg], &q = ends[2 * seg + 1];
    const int m = s.counts[seg];
    for (int i = 0; i < m; ++i)
      s.points.push_back(Vec3{(q.x - p.x) / (m - 1) * i + p.x, (q.y - p.y) / (m - 1) * i + p.y,
                              (q.z - p.z) / (m - 1) * i + p.z});
  }
  return s;
}

namespace {

// Spacing of the fields of a point line: before the first coordinate, between
// the coordinates, before the weight.
struct PointLine {
  const char *lead, *between, *before_weight;
};
const PointLine kListLine = {"    ", "\t", "\t"};           // NEWKPT (hybrid), FERMIKPT
const PointLine kUnfoldLine = {"    ", "    ", "     "};    // NEWKPT (unfolding)
const PointLine kGridLine = {"\t", "\t", "\t"};             // 3DbandKPT

// One "%lf" coordinate triple: lead before it, between after the first two.
void append_coordinates(std::string &out, const Vec3 &v, const char *lead, const char *between) {
  out += lead;
  for (int j = 0; j < 3; ++j) {
    if (j) out += between;
    append_fixed(out, v[j], 0, 6);
  }
}

void append_point(TextWriter &w, const Vec3 &v, int weight, const PointLine &f) {
  std::string &out = w.buffer();
  append_coordinates(out, v, f.lead, f.between);
  out += f.before_weight;
  append_int(out, weight);
  out += '\n';
  w.maybe_flush();
}

// First three lines of an explicit list with weighted points and a sampled path.
void append_list_head(std::string &out, const KMesh &mesh, int weighted, const PathSampling &s) {
  const int path_points = static_cast<int>(s.points.size());
  out += strprintf("%d\t%d\t%d\t%d\t%d\t%d", mesh[0], mesh[1], mesh[2], weighted, path_points,
                   static_cast<int>(s.counts.size()));
  for (int c : s.counts) out += strprintf("\t%d", c);
  out += "          # Parameters to Generate KPOINTS (Do NOT Edit This Line)\n";
  out += strprintf("\t%d\nReciprocal lattice\n", weighted + path_points);
}

void open_or_die(TextWriter &w, const char *name) {
  if (!w.open(name)) fatal(strprintf("Error: cannot create %s (%s); nothing written.\n", name, system_reason()));
}

void commit_list(TextWriter &w, const char *name) {
  if (!w.commit()) fatal(strprintf("Error: cannot write %s (%s).\n", name, system_reason()));
}

}  // namespace

// --- labels of path points ---------------------------------------------------------------

namespace {

// Whether a label names Γ: G, GAMMA, Gamma, \Gamma, GM, Γ and the like.
bool is_gamma(std::string label) {
  if (label == "\u0393") return true;
  if (!label.empty() && label[0] == '\\') label.erase(0, 1);
  for (char &c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return label == "g" || label == "gamma" || label == "gm";
}

}  // namespace

bool same_label(const std::string &a, const std::string &b) { return a == b || (is_gamma(a) && is_gamma(b)); }

// --- the cell of the path ------------------------------------------------------------------
// NEWKPATH's points are fractions of the reciprocal vectors of the primitive
// cell the k-path command wrote (PRIMPOS). A list that joins them to a mesh
// (or folds them into a supercell) must work in that very cell: the same
// fractions in another cell are other points, and the segment lengths other.

namespace {

struct Rows {
  double r[3][3];  // lattice vectors as rows, Å
};

// Lattices alike up to a rotation: lengths within 1e-3 of each other
// (relative), cosines of the angles within 1e-3 (symmetrised and written
// cells differ in their last digits, other bases of a lattice by far more).
bool same_cell_shape(const double a[3][3], const double b[3][3]) {
  double la[3], lb[3];
  getlength(a, la);
  getlength(b, lb);
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(la[i] - lb[i]) <= 1e-3 * std::max(la[i], lb[i]))) return false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (!(std::fabs(dot3(a[i], a[j]) / (la[i] * la[j]) - dot3(b[i], b[j]) / (lb[i] * lb[j])) <= 1e-3))
      return false;
  }
  return true;
}

std::string cell_text(const double rows[3][3]) {
  double a, b, c, alpha, beta, gamma;
  get_cell_params(rows, a, b, c, alpha, beta, gamma);
  const double deg = 180.0 / 3.14159265358979323846;
  return strprintf("a = %.4f, b = %.4f, c = %.4f Angstrom, alpha = %.2f, beta = %.2f, gamma = %.2f degrees", a,
                   b, c, alpha * deg, beta * deg, gamma * deg);
}

// The path of a structure as the k-path commands build it: the primitive
// cell and the high-symmetry points, in fractions of its reciprocal vectors.
struct PathOfCell {
  Rows cell;
  std::vector<Symmpoint> points;
};

// The paths the k-path commands write for the structure: that of --kpt3d
// and, for a layer (vacuum along the third vector), that of --kpt2d. A
// triclinic cell's path is written in its reduced cell, which depends on the
// setting the reduction starts from: the reduced cell of the structure's own
// lattice counts too. None when spglib finds no symmetry.
std::vector<PathOfCell> paths_of(const POSCAR &pos) {
  std::vector<PathOfCell> paths;
  SpgCell conv;
  std::vector<int> source, types;
  POSCAR uc = pos;
  const int n = spgb_refine_cell(spgb_cell_of(pos), conv, kMaxAtoms, &source);
  Path3d p3;
  if (n > 0 && n <= kMaxAtoms && so_take_cell(conv, source, uc, types) && path_3d(uc, p3).empty()) {
    PathOfCell p{Rows{}, p3.set.points};
    transpose_matrix(p3.prim->lattice, p.cell.r);
    paths.push_back(p);
    double K4[3][3];
    if (p3.type == aP && reduce_triclinic(pos.vec, p.cell.r, K4)) paths.push_back(p);
  }
  bool vacuum[3];
  has_vacuum_slab_or_not(pos, vacuum);
  Path2d p2;
  if (vacuum[2] && path_2d(pos, "", p2).empty()) {
    PathOfCell p{Rows{}, p2.set.points};
    std::memcpy(p.cell.r, p2.rows, sizeof p.cell.r);
    paths.push_back(p);
  }
  return paths;
}

// The lattice alone: one atom at the origin.
POSCAR bare_lattice(const double rows[3][3]) {
  POSCAR pos;
  std::memcpy(pos.vec, rows, sizeof pos.vec);
  pos.resize(1, 1);
  pos.nant[0] = pos.nant[1] = 1;
  pos.typenum[0] = pos.elemnum[0] = 1;
  pos.elemsym[0] = "H";
  pos.xyz[0] = Vec3{0, 0, 0};
  pos.fix[0] = Flags3{'T', 'T', 'T'};
  return pos;
}

// True when every point of the path is, in the basis of the cell, the point
// of that label the k-path commands give the cell (a primed label: the point
// with the opposite sign; Γ in any of its spellings). Fractions agree within 1e-3 (paths are written
// with 4 to 6 decimals).
bool path_points_are_those_of(const std::vector<Symmpoint> &ends, const std::vector<Symmpoint> &points) {
  for (const Symmpoint &e : ends) {
    const bool primed = !e.label.empty() && e.label.back() == '\'';
    const std::string label = primed ? e.label.substr(0, e.label.size() - 1) : e.label;
    const double sign = primed ? -1 : 1;
    const bool found = std::any_of(points.begin(), points.end(), [&](const Symmpoint &p) {
      return same_label(p.label, label) && std::fabs(sign * e.x - p.x) <= 1e-3 && std::fabs(sign * e.y - p.y) <= 1e-3 &&
             std::fabs(sign * e.z - p.z) <= 1e-3;
    });
    if (!found) return false;
  }
  return !ends.empty();
}

// The lattice of PRIMPOS, the primitive cell the k-path commands write by
// default; false when there is none that reads.
bool primpos_rows(Rows &r) {
  if (!file_exists("PRIMPOS")) return false;
  POSCAR prim;
  try {
    if (!read_poscar_file("PRIMPOS", prim)) return false;
  } catch (const Failure &) {
    return false;  // another file of that name: no cell to compare with
  }
  std::memcpy(r.r, prim.vec, sizeof r.r);
  return true;
}

// True when no smaller cell holds the structure (spglib finds no primitive
// cell of fewer atoms).
bool is_primitive(const POSCAR &pos) {
  SpgCell prim;
  const int n = spgb_find_primitive(spgb_cell_of(pos), prim);
  return n <= 0 || n == pos.nant[0];
}

// Refuses (status 1, nothing written) when `rows` is not the cell NEWKPATH's
// path (`ends`) is made for. The k-path commands write that cell as PRIMPOS
// beside NEWKPATH: when PRIMPOS is there, `rows` must be its cell. Without
// it, `rows` must be the primitive cell they build for `structure` (its own
// atoms, when known); or, for a primitive structure, every point of the path
// must be, in the basis of `rows`, the point of that label for the lattice of
// `rows` itself (a structure whose atoms lower the symmetry of its lattice,
// as in a distorted supercell folded back). `what` names the cell, `remedy`
// says which to use. When no cell of a path can be found at all, the run goes
// on with a warning.
void check_path_cell(const POSCAR *structure, const double rows[3][3], const std::vector<Symmpoint> &ends,
                     const std::string &what, const std::string &remedy) {
  std::vector<Rows> cells;  // the cells the path may be made for, the likeliest first
  Rows prim;
  if (primpos_rows(prim)) {
    if (same_cell_shape(rows, prim.r)) return;
    cells.push_back(prim);
  } else {
    if (structure)
      for (const PathOfCell &p : paths_of(*structure)) {
        if (same_cell_shape(rows, p.cell.r)) return;
        cells.push_back(p.cell);
      }
    const bool primitive = !structure || is_primitive(*structure);
    for (const PathOfCell &p : paths_of(bare_lattice(rows))) {
      if (primitive && same_cell_shape(rows, p.cell.r) && path_points_are_those_of(ends, p.points)) return;
      cells.push_back(p.cell);
    }
  }
  if (cells.empty()) {
    warn("Warning: no primitive cell of a k-path was found to check " + what +
         " against; NEWKPATH's path is taken to be made for it.\n");
    return;
  }
  for (const Rows &c : cells)
    if (!same_cell_shape(rows, c.r))
      fatal("Error: NEWKPATH's path is not made for " + what + ": its points are fractions of the reciprocal "
            "vectors of the primitive cell --kpt3d (or --kpt2d) writes as PRIMPOS (" + cell_text(c.r) + "), while " +
            what + " has " + cell_text(rows) + ". The mesh and the path must be in one cell: " + remedy +
            ". Nothing written.\n");
  // The cell has the shape of its lattice's own path cell, but the points are
  // not that path's.
  fatal("Error: NEWKPATH's path is not made for " + what + " (" + cell_text(rows) + "): its points are not the "
        "points of those labels --kpt3d (or --kpt2d) gives this cell, and no PRIMPOS beside it names the cell the "
        "path is made for. The mesh and the path must be in one cell: " + remedy +
        " (keep the primitive cell written with NEWKPATH as PRIMPOS). Nothing written.\n");
}

}  // namespace

void HSE_mesh(const std::string &file, const MeshChoice &choice, double step) {
  check_mesh_choice(choice);
  check_path_step(step);
  const POSCAR pos = read_mesh_structure(file);
  double B[3][3];
  RecMat(pos.vec, B);
  const std::vector<Symmpoint> ends = read_kpath_points("NEWKPATH", nullptr, &pos);
  const PathSampling path = sample_path(ends, B, step);
  const IrMesh ir = ir_reciprocal_mesh(pos, mesh_of_choice(pos, choice), choice.letter);
  check_path_cell(&pos, pos.vec, ends, file,
                  "use that primitive cell as " + file + " (copy PRIMPOS to " + file + "), or make the path anew for " +
                      file + " (a relaxed cell, say) with --kpt3d or --kpt2d, and run again");
  TextWriter w;
  open_or_die(w, "NEWKPT");
  append_list_head(w.buffer(), ir.mesh, static_cast<int>(ir.points.size()), path);
  for (std::size_t i = 0; i < ir.points.size(); ++i) append_point(w, ir.points[i], ir.weights[i], kListLine);
  for (const Vec3 &k : path.points) append_point(w, k, 0, kListLine);
  commit_list(w, "NEWKPT");
  std::printf("Written NEWKPT file!\n");
}

void GetFermiMesh(const std::string &file, const MeshChoice &choice) {
  if (!std::isgraph(static_cast<unsigned char>(choice.letter)))
    fatal("Error: the mesh-type letter must be a visible character; nothing written.\n");
  const IrMesh ir = ir_reciprocal_mesh(file, choice);
  TextWriter w;
  open_or_die(w, "FERMIKPT");
  w.buffer() += strprintf("%c\t%d\t%d\t%d\t# Parameters to Generate KPOINTS (Don't Edit This Line)\n",
                          choice.letter, ir.mesh[0], ir.mesh[1], ir.mesh[2]);
  w.buffer() += strprintf("\t%d\nReciprocal lattice\n", static_cast<int>(ir.points.size()));
  for (std::size_t i = 0; i < ir.points.size(); ++i) append_point(w, ir.points[i], ir.weights[i], kListLine);
  commit_list(w, "FERMIKPT");
  std::printf("Written FERMIKPT file!\n");
}

void Get3DbandMesh(const std::string &file, const MeshChoice &choice) {
  check_mesh_choice(choice);
  const POSCAR pos = read_mesh_structure(file);
  const KMesh mesh = mesh_of_choice(pos, choice);
  const int n1 = mesh[0], n2 = mesh[1];
  if (n1 < 2 || n2 < 2)
    fatal(strprintf("Error: the 3-D band grid spans the first two reciprocal vectors and "
                    "needs at least 2 divisions along each (mesh %d %d %d); nothing written.\n",
                    mesh[0], mesh[1], mesh[2]));
  TextWriter w;
  open_or_die(w, "3DbandKPT");
  w.buffer() += strprintf("KMesh\t%d\t%d\t%d \n\t%d\nReciprocal lattice\n", n1, n2, 1, n1 * n2);
  for (int j = 0; j < n2; ++j)
    for (int i = 0; i < n1; ++i) {
      const Vec3 k{1.0 / (n1 - 1) * i - 0.5, 1.0 / (n2 - 1) * j - 0.5, 0.0};
      append_point(w, k, i == n1 - 1 || j == n2 - 1 ? 0 : 1, kGridLine);
    }
  commit_list(w, "3DbandKPT");
  std::printf("Written 3DbandKPT file!\n");
}

// --- band unfolding ---------------------------------------------------------------------------

Vec3 SupercellMap::to_supercell(const Vec3 &k) const {
  Vec3 K{0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) K[i] += M[i][j] * k[j];
  return K;
}

Vec3 SupercellMap::to_primitive(const Vec3 &K) const {
  Vec3 k{0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k[i] += Minv[i][j] * K[j];
  return k;
}

void SupercellMap::primitive_rows(const double Ls[3][3], double Lp[3][3]) const {
  multi_mat(Minv, Ls, Lp);
}

FoldedK fold_kpoint(const SupercellMap &map, const Vec3 &k) {
  FoldedK f;
  f.K = map.to_supercell(k);
  for (int j = 0; j < 3; ++j) {
    f.G[j] = static_cast<int>(std::trunc(f.K[j] + 0.5));
    f.folded[j] = f.K[j] - f.G[j];
  }
  return f;
}

void get_tran_matrix(const std::string &file, double m[3][3]) {
  if (!file_exists(file)) missing_input(file, Missing::bare);
  if (!read_redef_file(file, m)) fatal(strprintf("Can't find tran_matrix from %s!\n", file.c_str()));
}

SupercellMap read_supercell_map(const std::string &file) {
  SupercellMap map;
  get_tran_matrix(file, map.M);
  for (auto &row : map.M)
    for (double &x : row) {
      if (!(std::fabs(x - std::round(x)) < 1e-8) || std::fabs(x) > 1e6)
        fatal("Error: the matrix of " + file + " must hold integers; nothing written.\n");
      x = std::round(x);  // the integers meant: 1e-30 is 0, and a singular matrix stays singular
    }
  if (!inverse3(map.M, map.Minv))
    fatal("Error: the matrix of " + file + " is singular (determinant 0); nothing written.\n");
  return map;
}

void getunfoldkpoints(const std::string &file, const MeshChoice &choice, double step,
                      const std::string &matrix_file) {
  check_mesh_choice(choice);
  check_path_step(step);
  const POSCAR super = read_mesh_structure(file);
  const std::vector<Symmpoint> ends = read_kpath_points("NEWKPATH");
  const SupercellMap map = read_supercell_map(matrix_file);
  double Lp[3][3], Bp[3][3];
  map.primitive_rows(super.vec, Lp);
  RecMat(Lp, Bp);
  const PathSampling path = sample_path(ends, Bp, step);
  const IrMesh ir = ir_reciprocal_mesh(super, mesh_of_choice(super, choice), choice.letter);
  // The primitive cell is Lp; its atoms are the supercell's folded into it
  // (none when the supercell holds a vacancy or another element on a site).
  auto cell = cel_alloc_cell(super.nant[0]);
  double columns[3][3], lp_columns[3][3];
  transpose_matrix(super.vec, columns);
  transpose_matrix(Lp, lp_columns);
  const std::vector<int> types = spgb_cell_of(super).types;
  cel_set_cell(*cell, columns, super.xyz.data(), types.data());
  std::vector<int> mapping, sorted;
  auto folded = cel_trim_cell(mapping, lp_columns, *cell, kSymprec);
  POSCAR prim = super;
  SpgCell pc;
  if (folded) {
    std::memcpy(pc.lattice, Lp, sizeof pc.lattice);
    pc.positions.assign(folded->position.begin(), folded->position.end());
    pc.types.assign(folded->types.begin(), folded->types.end());
  }
  const bool atoms = folded && so_take_cell(pc, {}, prim, sorted);
  check_path_cell(atoms ? &prim : nullptr, Lp, ends,
                  "the primitive cell of the unfolding (" + file + "'s lattice divided by the matrix of " +
                      matrix_file + ")",
                  "build the supercell from that primitive cell with --redef and use it as " + file);

  TextWriter kpt, table;
  open_or_die(kpt, "NEWKPT");
  open_or_die(table, "KPOINTS_MAPPING_TABLE");
  append_list_head(kpt.buffer(), ir.mesh, static_cast<int>(ir.points.size()), path);
  for (std::size_t i = 0; i < ir.points.size(); ++i) append_point(kpt, ir.points[i], ir.weights[i], kUnfoldLine);
  table.buffer() += "Unfolded K-Points in Primitive-Cell                  Folded K-Points in "
                    "Super-Cell                  G-vectors for Super-Cell\n";
  for (const Vec3 &k : path.points) {
    const FoldedK f = fold_kpoint(map, k);
    append_point(kpt, f.folded, 0, kUnfoldLine);
    std::string &out = table.buffer();
    append_coordinates(out, k, "    ", "    ");
    append_coordinates(out, f.folded, "                  ", "    ");
    out += "                  ";
    for (int j = 0; j < 3; ++j) {
      if (j) out += "     ";
      append_int(out, f.G[j]);
    }
    out += '\n';
    table.maybe_flush();
  }
  // Both written in full before either replaces its file: an old table is
  // never left beside a new list.
  if (!kpt.finish()) commit_list(kpt, "NEWKPT");
  if (!table.finish()) commit_list(table, "KPOINTS_MAPPING_TABLE");
  commit_list(kpt, "NEWKPT");
  commit_list(table, "KPOINTS_MAPPING_TABLE");
  std::printf("Written NEWKPT file!\n");
  std::printf("Written KPOINTS_MAPPING_TABLE file!\n");
}
