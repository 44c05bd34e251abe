#include "spg_bridge.h"

#include "parallel.h"
#include "textio.h"
#include "tools.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <omp.h>

extern "C" {
#include <spglib.h>
}

namespace {

// spglib's arrays of a cell; spglib may write a smaller cell into them in place.
struct RawCell {
  double lattice[3][3];           // lattice vectors as columns, Å
  std::vector<double> positions;  // fractional, 3 per atom
  std::vector<int> types;         // 1-based species index per atom
  int n;                          // atoms

  explicit RawCell(const SpgCell &cell)
      : positions(3 * cell.positions.size()), types(cell.types), n(cell.size()) {
    transpose_matrix(cell.lattice, lattice);  // spglib takes lattice vectors as columns
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < 3; ++j) positions[3 * i + j] = cell.positions[i][j];
  }
  double (*pos())[3] { return reinterpret_cast<double (*)[3]>(positions.data()); }
};

void copy_cell(const double cols[3][3], const double (*positions)[3], const int *types, int n,
               SpgCell &out) {
  transpose_matrix(cols, out.lattice);  // the transpose turns columns back into rows
  out.positions.resize(n);
  out.types.resize(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 3; ++j) out.positions[i][j] = positions[i][j];
    out.types[i] = types[i];
  }
}

// Cartesian length of a fractional difference taken to the nearest lattice
// point (each fraction rounded): exact for the short distances it tests.
double periodic_length(const double rows[3][3], Vec3 f) {
  for (double &x : f) x -= std::round(x);
  return norm3(frac_to_cart(rows, f));
}

// Our own reason for refusing a cell, reported in place of spglib's.
std::string g_refusal;

// First pair of atoms (any species) closer than the tolerance, as 0-based
// indices; false when there is none. spglib itself only refuses overlapping
// atoms of one species and would merge atoms of two species silently.
bool find_overlap(const SpgCell &cell, int &first, int &second) {
  int n = cell.size();
  double v = volume(cell.lattice);
  if (n < 2 || v == 0.0) return false;
  // Two atoms within kSymprec differ in their first fraction by at most
  // kSymprec |b x c| / V (b x c / V is the gradient of that fraction).
  double bc[3];
  cross(cell.lattice[1], cell.lattice[2], bc);
  double window = kSymprec * norm3(bc) / v + 1e-12;
  std::vector<std::pair<double, int>> order(n);
  for (int i = 0; i < n; ++i) order[i] = {wrap_unit(cell.positions[i][0]), i};
  std::sort(order.begin(), order.end());
  auto close = [&](int i, int j) {
    const Vec3 &p = cell.positions[i], &q = cell.positions[j];
    return periodic_length(cell.lattice, {q[0] - p[0], q[1] - p[1], q[2] - p[2]}) < kSymprec;
  };
  for (int a = 0; a < n; ++a) {
    for (int s = 1; s < n; ++s) {  // neighbours in the sorted order, across the wrap
      int b = (a + s) % n;
      double gap = order[b].first - order[a].first;
      if (gap < 0) gap += 1.0;
      if (window < 0.5 && gap > window) break;
      if (close(order[a].second, order[b].second)) {
        first = std::min(order[a].second, order[b].second);
        second = std::max(order[a].second, order[b].second);
        return true;
      }
    }
  }
  return false;
}

// True (with the reason kept) when the cell cannot be handed to spglib.
bool cell_refused(const SpgCell &cell) {
  g_refusal.clear();
  if (cell.size() == 0) {
    g_refusal = "the structure has no atoms";
    return true;
  }
  if (cell.types.size() != cell.positions.size()) {
    g_refusal = strprintf("the structure has %zu positions but %zu species indices",
                          cell.positions.size(), cell.types.size());
    return true;
  }
  bool finite = all_finite(&cell.lattice[0][0], 9);
  for (const Vec3 &p : cell.positions) finite = finite && all_finite(p.data(), 3);
  if (!finite) {
    g_refusal = "the structure holds a number that is not finite";
    return true;
  }
  // A flat or needle cell (spglib may fail in its own code on it).
  g_refusal = lattice_defect(cell.lattice);
  if (!g_refusal.empty()) return true;
  int i, j;
  if (find_overlap(cell, i, j)) {
    g_refusal = strprintf("atoms %d and %d overlap (closer than %g Angstrom)", i + 1, j + 1, kSymprec);
    return true;
  }
  return false;
}

}  // namespace

SpgCell spgb_cell_of(const POSCAR &pos) {
  SpgCell cell;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cell.lattice[i][j] = pos.vec[i][j];
  cell.positions.assign(pos.xyz.begin(), pos.xyz.begin() + pos.nant[0]);
  cell.types.reserve(pos.nant[0]);
  for (int k = 0; k < pos.nant[1]; ++k)
    for (int c = 0; c < pos.typenum[k]; ++c) cell.types.push_back(k + 1);
  cell.types.resize(pos.nant[0], pos.nant[1]);  // counts that fall short of nant[0]
  return cell;
}

bool spgb_get_dataset(const SpgCell &cell, SpgDataset &data, int max_std_atoms) {
  data = SpgDataset();
  if (cell_refused(cell)) return false;
  RawCell raw(cell);
  SpglibDataset *ds = spg_get_dataset(raw.lattice, raw.pos(), raw.types.data(), raw.n, kSymprec);
  if (!ds) return false;
  data.number = ds->spacegroup_number;
  data.hall_number = ds->hall_number;
  data.international = ds->international_symbol;
  data.hall_symbol = ds->hall_symbol;
  data.rotations.resize(ds->n_operations);
  for (int k = 0; k < ds->n_operations; ++k)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) data.rotations[k][i][j] = ds->rotations[k][i][j];
  data.mapping_to_primitive.assign(ds->mapping_to_primitive, ds->mapping_to_primitive + ds->n_atoms);
  data.n_std_atoms = ds->n_std_atoms;
  if (ds->n_std_atoms > 0 && ds->n_std_atoms <= max_std_atoms) {
    copy_cell(ds->std_lattice, ds->std_positions, ds->std_types, ds->n_std_atoms, data.std_cell);
    data.std_mapping_to_primitive.assign(ds->std_mapping_to_primitive,
                                         ds->std_mapping_to_primitive + ds->n_std_atoms);
  }
  spg_free_dataset(ds);
  return data.number > 0;
}

namespace {

// Mesh points one OpenMP thread of spglib's k-mesh loops must have to pay for
// itself: roughly 60 ms of work, against the start-up of a thread and the
// spinning wait of idle ones, which on a busy 16-core machine made the runs
// of meshes of up to a few thousand points two to four times slower than one thread.
constexpr long long kMeshPointsPerThread = 1 << 18;

// spglib runs OpenMP threads only in its k-mesh loops. Their count follows
// the mesh: one thread up to 2 * kMeshPointsPerThread points, then one more
// per kMeshPointsPerThread, at most the threads of the heavy commands
// (thread_count: the cores, or LATTIVOX_THREADS).
void set_mesh_threads(long long points) {
  omp_set_num_threads(static_cast<int>(std::clamp<long long>(points / kMeshPointsPerThread, 1, thread_count())));
}

}  // namespace

int spgb_ir_reciprocal_mesh(const SpgCell &cell, const std::array<int, 3> &mesh,
                            const std::array<int, 3> &shift,
                            std::vector<std::array<int, 3>> &address, std::vector<int> &map) {
  address.clear();
  map.clear();
  if (cell_refused(cell)) return 0;
  const long long points = static_cast<long long>(mesh[0]) * mesh[1] * mesh[2];
  if (mesh[0] < 1 || mesh[1] < 1 || mesh[2] < 1 || points > INT_MAX) {
    g_refusal = strprintf("the mesh %d %d %d has no points or too many", mesh[0], mesh[1], mesh[2]);
    return 0;
  }
  static_assert(sizeof(std::array<int, 3>) == 3 * sizeof(int), "grid addresses are packed");
  RawCell raw(cell);
  address.resize(static_cast<std::size_t>(points));
  map.resize(static_cast<std::size_t>(points));
  const int time_reversal = 1;
  set_mesh_threads(points);
  int n = spg_get_ir_reciprocal_mesh(reinterpret_cast<int (*)[3]>(address.data()), map.data(),
                                     mesh.data(), shift.data(), time_reversal, raw.lattice,
                                     raw.pos(), raw.types.data(), raw.n, kSymprec);
  if (n <= 0) {
    address.clear();
    map.clear();
    return 0;
  }
  return n;
}

int spgb_find_primitive(const SpgCell &cell, SpgCell &primitive) {
  primitive = SpgCell();
  if (cell_refused(cell)) return 0;
  // A primitive cell never holds more atoms than the cell it comes from.
  RawCell raw(cell);
  int n = spg_find_primitive(raw.lattice, raw.pos(), raw.types.data(), raw.n, kSymprec);
  if (n <= 0 || n > raw.n) return 0;
  copy_cell(raw.lattice, raw.pos(), raw.types.data(), n, primitive);
  return n;
}

int spgb_refine_cell(const SpgCell &cell, SpgCell &out, int max_atoms, std::vector<int> *source) {
  out = SpgCell();
  SpgDataset data;
  if (!spgb_get_dataset(cell, data, max_atoms)) return 0;
  if (data.n_std_atoms <= 0) return 0;
  if (data.n_std_atoms > max_atoms) return data.n_std_atoms;
  if (source) *source = spgb_source_atoms(data, data.std_cell);
  out = std::move(data.std_cell);
  return out.size();
}

std::vector<int> spgb_source_atoms(const SpgDataset &data, const SpgCell &standard) {
  std::vector<int> source(standard.size(), -1);
  // First input atom of every atom of spglib's primitive cell.
  std::vector<int> first_input;
  for (int j = 0; j < static_cast<int>(data.mapping_to_primitive.size()); ++j) {
    int p = data.mapping_to_primitive[j];
    if (p < 0) continue;
    if (p >= static_cast<int>(first_input.size())) first_input.resize(p + 1, -1);
    if (first_input[p] < 0) first_input[p] = j;
  }
  auto input_of_std = [&](int i) {
    int p = data.std_mapping_to_primitive[i];
    return p >= 0 && p < static_cast<int>(first_input.size()) ? first_input[p] : -1;
  };
  const SpgCell &std_cell = data.std_cell;
  if (std_cell.size() == 0 || static_cast<int>(data.std_mapping_to_primitive.size()) != std_cell.size())
    return source;

  // The standard cell itself: atom for atom.
  bool same = standard.size() == std_cell.size();
  for (int i = 0; same && i < 3; ++i)
    for (int j = 0; j < 3; ++j) same = same && standard.lattice[i][j] == std_cell.lattice[i][j];
  for (int i = 0; same && i < standard.size(); ++i)
    same = standard.types[i] == std_cell.types[i] && standard.positions[i] == std_cell.positions[i];
  if (same) {
    for (int i = 0; i < standard.size(); ++i) source[i] = input_of_std(i);
    return source;
  }

  // Another cell of the same standardised crystal (the primitive one): match
  // every atom to a standard-cell atom of its species at the same place,
  // modulo the lattice of `standard`.
  if (volume(standard.lattice) == 0.0) return source;
  std::vector<Vec3> in_standard(std_cell.size());  // standard-cell atoms in fractions of `standard`
  for (int i = 0; i < std_cell.size(); ++i)
    in_standard[i] =
        cart_to_frac(standard.lattice, frac_to_cart(std_cell.lattice, std_cell.positions[i]));
  for (int k = 0; k < standard.size(); ++k) {
    const Vec3 &p = standard.positions[k];
    for (int i = 0; i < std_cell.size(); ++i) {
      const Vec3 &q = in_standard[i];
      if (std_cell.types[i] == standard.types[k] &&
          periodic_length(standard.lattice, {q[0] - p[0], q[1] - p[1], q[2] - p[2]}) < kSymprec) {
        source[k] = input_of_std(i);
        break;
      }
    }
  }
  return source;
}

int spgb_get_pointgroup(const std::vector<Rotation> &rotations, std::string &symbol) {
  symbol.clear();
  if (rotations.empty()) return 0;
  std::vector<int> rot(9 * rotations.size());
  for (std::size_t k = 0; k < rotations.size(); ++k)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) rot[9 * k + 3 * i + j] = rotations[k][i][j];
  char text[6] = {0};
  int trans[3][3];
  int number = spg_get_pointgroup(text, trans, reinterpret_cast<int (*)[3][3]>(rot.data()),
                                  static_cast<int>(rotations.size()));
  text[5] = '\0';
  symbol = text;
  return number;
}

std::string spgb_error_message() {
  if (!g_refusal.empty()) return g_refusal;
  return std::string("spglib: ") + spg_get_error_message(spg_get_error_code());
}

Centering centering_of_hall_symbol(const std::string &hall_symbol) {
  std::size_t k = !hall_symbol.empty() && hall_symbol[0] == '-' ? 1 : 0;
  if (k >= hall_symbol.size()) return CENTERING_ERROR;
  switch (hall_symbol[k]) {
  case 'P': return PRIMITIVE;
  case 'I': return BODY;
  case 'F': return FACE;
  case 'A': return A_FACE;
  case 'C': return C_FACE;
  case 'R': return R_CENTER;
  case 'B': return PRIMITIVE;  // B-centred settings count as primitive
  default: return CENTERING_ERROR;
  }
}

SpacegroupType spacegroup_type_by_hall(int hall_number) {
  SpacegroupType t;
  if (hall_number < 1 || hall_number > 530) return t;
  SpglibSpacegroupType s = spg_get_spacegroup_type(hall_number);
  if (s.number == 0) return t;
  t.number = s.number;
  t.international_short = s.international_short;
  t.international_full = s.international_full;
  t.international = s.international;
  t.schoenflies = s.schoenflies;
  t.hall_number = s.hall_number;
  t.hall_symbol = s.hall_symbol;
  t.choice = s.choice;
  t.pointgroup_international = s.pointgroup_international;
  t.pointgroup_schoenflies = s.pointgroup_schoenflies;
  t.centering = centering_of_hall_symbol(t.hall_symbol);
  return t;
}

// --- lattice reduction ------------------------------------------------------------

bool spgb_niggli_reduce(double rows[3][3]) {
  double cols[3][3];
  transpose_matrix(rows, cols);
  if (!spg_niggli_reduce(cols, kSymprec)) return false;
  transpose_matrix(cols, rows);
  return true;
}

// --- space-group settings named by their symbols (CIF files without operations) ---

namespace {

// The 530 settings of spglib's database, read once.
const std::vector<SpacegroupType> &all_settings() {
  static const std::vector<SpacegroupType> table = [] {
    std::vector<SpacegroupType> t;
    t.reserve(530);
    for (int h = 1; h <= 530; ++h) t.push_back(spacegroup_type_by_hall(h));
    return t;
  }();
  return table;
}

// A Hermann-Mauguin symbol without blanks and '_', in lower case, a screw
// subscript in parentheses written plainly ("P 21/n", "P2_1/n" and "P2(1)/n"
// all give "p21/n").
std::string hm_key(const std::string &symbol) {
  std::string k;
  for (char c : symbol)
    if (c != ' ' && c != '\t' && c != '_') k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto digit = [&](std::size_t i) { return i < k.size() && std::isdigit(static_cast<unsigned char>(k[i])); };
  for (std::size_t p = 1; p + 2 < k.size(); ++p)
    if (k[p] == '(' && digit(p - 1) && digit(p + 1) && k[p + 2] == ')') {
      k.erase(p + 2, 1);
      k.erase(p, 1);
    }
  return k;
}

// The symbol's words without those that are exactly "1".
std::string without_unit_axes(const std::string &symbol) {
  std::string out;
  for (std::string_view w : split_words(symbol))
    if (w != "1") {
      if (!out.empty()) out += ' ';
      out += w;
    }
  return out;
}

// Every form of the setting's Hermann-Mauguin symbol, as keys.
std::vector<std::string> hm_keys(const SpacegroupType &t) {
  std::vector<std::string> keys{hm_key(t.international_full)};
  // "C 2/c = A 1 2/n 1": the group's standard short symbol, then the setting's forms.
  for (std::size_t start = 0; start <= t.international.size();) {
    std::size_t eq = t.international.find('=', start);
    if (eq == std::string::npos) eq = t.international.size();
    keys.push_back(hm_key(t.international.substr(start, eq - start)));
    start = eq + 1;
  }
  if (t.number >= 3 && t.number <= 15) keys.push_back(hm_key(without_unit_axes(t.international_full)));
  if (t.number >= 195) {
    std::size_t n = keys.size();
    for (std::size_t k = 0; k < n; ++k) {
      std::string old = keys[k];
      for (std::size_t p; (p = old.find("-3")) != std::string::npos;) old.erase(p, 1);
      keys.push_back(old);
    }
  }
  return keys;
}

std::string hall_key(const std::string &symbol) {
  std::string k;
  for (std::string_view w : split_words(symbol)) {
    if (!k.empty()) k += ' ';
    for (char c : w) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return k;
}

std::string without_blanks(const std::string &key) {
  std::string k;
  for (char c : key)
    if (c != ' ') k += c;
  return k;
}

// --- operations generated from a Hall symbol ---------------------------------------
// A Hall symbol is a lattice symbol ("-P", "F", ...: centring, '-' adds the
// inversion) followed by the generators as matrix symbols N^A_T (rotation
// order N, axis A, translation T; '-' in front for an improper rotation) and
// an optional origin shift "(0 0 1)" in twelfths. The group is the closure of
// the generators with the centring translations.

constexpr int kTwentyFourths = 24;  // translations in units of 1/24, 0..23

struct SeitzOp {
  Rotation r;              // rotation on fractional coordinates
  std::array<int, 3> t;    // translation in 1/24, each in 0..23
  bool operator<(const SeitzOp &o) const { return r != o.r ? r < o.r : t < o.t; }
  bool operator==(const SeitzOp &o) const { return r == o.r && t == o.t; }
};

int mod24(int v) { return ((v % kTwentyFourths) + kTwentyFourths) % kTwentyFourths; }

SeitzOp compose(const SeitzOp &a, const SeitzOp &b) {  // a after b: x -> a(b(x))
  SeitzOp c{};
  for (int i = 0; i < 3; ++i) {
    int t = a.t[i];
    for (int j = 0; j < 3; ++j) {
      int s = 0;
      for (int k = 0; k < 3; ++k) s += a.r[i][k] * b.r[k][j];
      c.r[i][j] = s;
      t += a.r[i][j] * b.t[j];
    }
    c.t[i] = mod24(t);
  }
  return c;
}

constexpr Rotation kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Proper rotation of order n about a principal axis (0 = x, 1 = y, 2 = z):
// the matrices of the z axis with the coordinates permuted cyclically.
Rotation principal_rotation(int n, int axis) {
  static const std::map<int, Rotation> about_z = {
      {2, {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}},
      {3, {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}},
      {4, {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}},
      {6, {{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}}},
  };
  const Rotation &z = about_z.at(n);
  Rotation r{};
  const int shift = axis + 1;  // z's (x, y, z) become the axis' (next, next but one, axis)
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[(i + shift) % 3][(j + shift) % 3] = z[i][j];
  return r;
}

// Two-fold rotation about a face diagonal perpendicular to a principal axis:
// ' along b - c (x), c - a (y), a - b (z); " along b + c, c + a, a + b.
Rotation diagonal_rotation(bool double_prime, int axis) {
  const int s = double_prime ? 1 : -1;
  const Rotation about_z{{{0, s, 0}, {s, 0, 0}, {0, 0, -1}}};
  Rotation r{};
  const int shift = axis + 1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[(i + shift) % 3][(j + shift) % 3] = about_z[i][j];
  return r;
}

// The generators of one matrix symbol ("2ybc", "-4bd", "3*", "2\"c", "61");
// false when it is none. position: 0 for the first matrix symbol; previous_n
// and previous_axis: order and principal axis of the one before it.
bool matrix_symbol(std::string_view word, int position, int previous_n, int previous_axis, SeitzOp &op,
                   int &n, int &axis) {
  std::size_t k = 0;
  const bool improper = k < word.size() && word[k] == '-';
  if (improper) ++k;
  if (k >= word.size()) return false;
  n = word[k++] - '0';
  if (n != 1 && n != 2 && n != 3 && n != 4 && n != 6) return false;
  char axis_char = 0;
  int screw = 0;
  std::array<int, 3> t{0, 0, 0};
  for (; k < word.size(); ++k) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[k])));
    if (std::strchr("xyz'\"*", c)) {
      if (axis_char) return false;
      axis_char = c;
    } else if (c >= '1' && c <= '5') {
      if (screw || c - '0' >= n) return false;
      screw = c - '0';
    } else {
      static const std::map<char, std::array<int, 3>> letters = {
          {'a', {12, 0, 0}}, {'b', {0, 12, 0}}, {'c', {0, 0, 12}}, {'n', {12, 12, 12}},
          {'u', {6, 0, 0}},  {'v', {0, 6, 0}},  {'w', {0, 0, 6}},  {'d', {6, 6, 6}}};
      auto it = letters.find(c);
      if (it == letters.end()) return false;
      for (int i = 0; i < 3; ++i) t[i] += it->second[i];
    }
  }
  // Implied axes: z first; a second two-fold after a 2 or 4 along x, after a 3
  // or 6 along a - b; a third three-fold along the body diagonal.
  if (!axis_char && n != 1) {
    if (position == 0) axis_char = 'z';
    else if (position == 1 && n == 2 && (previous_n == 2 || previous_n == 4)) axis_char = 'x';
    else if (position == 1 && n == 2 && (previous_n == 3 || previous_n == 6)) axis_char = '\'';
    else if (position == 2 && n == 3) axis_char = '*';
    else return false;
  }
  axis = previous_axis;
  Rotation r = kIdentity;
  if (axis_char == 'x' || axis_char == 'y' || axis_char == 'z') {
    axis = axis_char - 'x';
    if (n != 1) r = principal_rotation(n, axis);
    if (screw) t[axis] += kTwentyFourths * screw / n;
  } else if (axis_char == '\'' || axis_char == '"') {
    if (n != 2 || screw) return false;
    r = diagonal_rotation(axis_char == '"', previous_axis);
  } else if (axis_char == '*') {
    if (n != 3 || screw) return false;
    r = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
  } else if (screw) {
    return false;
  }
  if (improper)
    for (auto &row : r)
      for (int &v : row) v = -v;
  op.r = r;
  for (int i = 0; i < 3; ++i) op.t[i] = mod24(t[i]);
  return true;
}

// The group of a Hall symbol, sorted; empty when the text is no Hall symbol.
std::vector<SeitzOp> hall_group(const std::string &symbol) {
  std::string text = symbol;
  std::array<int, 3> shift{0, 0, 0};  // origin shift, 1/12
  const std::size_t open = text.find('(');
  if (open != std::string::npos) {
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos || close + 1 != text.find_last_not_of(" \t") + 1) return {};
    std::vector<std::string_view> v = split_words(std::string_view(text).substr(open + 1, close - open - 1));
    if (v.size() != 3) return {};
    for (int i = 0; i < 3; ++i) {
      long value = 0;
      if (!is_integer_word(v[i], value) || value < -12 || value > 12) return {};
      shift[i] = static_cast<int>(value);
    }
    text.resize(open);
  }
  std::vector<std::string_view> words = split_words(text);
  if (words.size() < 1) return {};
  std::string_view lattice = words[0];
  std::vector<SeitzOp> generators;
  if (!lattice.empty() && lattice[0] == '-') {
    generators.push_back({{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}});
    lattice.remove_prefix(1);
  }
  if (lattice.size() != 1) return {};
  static const std::map<char, std::vector<std::array<int, 3>>> centrings = {
      {'P', {}},
      {'A', {{0, 12, 12}}},
      {'B', {{12, 0, 12}}},
      {'C', {{12, 12, 0}}},
      {'I', {{12, 12, 12}}},
      {'R', {{16, 8, 8}, {8, 16, 16}}},
      {'S', {{8, 8, 16}, {16, 16, 8}}},
      {'T', {{8, 16, 8}, {16, 8, 16}}},
      {'F', {{0, 12, 12}, {12, 0, 12}, {12, 12, 0}}}};
  auto centring = centrings.find(static_cast<char>(std::toupper(static_cast<unsigned char>(lattice[0]))));
  if (centring == centrings.end()) return {};
  for (const auto &t : centring->second) generators.push_back({kIdentity, t});
  int previous_n = 0, previous_axis = 2;
  for (std::size_t w = 1; w < words.size(); ++w) {
    SeitzOp op{};
    int n = 0, axis = 0;
    if (!matrix_symbol(words[w], static_cast<int>(w - 1), previous_n, previous_axis, op, n, axis)) return {};
    // The origin shift V turns (R, t) into (R, t + V - R V).
    for (int i = 0; i < 3; ++i) {
      int rv = 0;
      for (int j = 0; j < 3; ++j) rv += op.r[i][j] * 2 * shift[j];
      op.t[i] = mod24(op.t[i] + 2 * shift[i] - rv);
    }
    generators.push_back(op);
    previous_n = n;
    previous_axis = axis;
  }
  // Closure; a space group has at most 192 operations in a conventional cell.
  constexpr std::size_t kMaxOperations = 192;
  std::set<SeitzOp> group{{kIdentity, {0, 0, 0}}};
  std::vector<SeitzOp> fresh(group.begin(), group.end());
  while (!fresh.empty()) {
    std::vector<SeitzOp> next;
    for (const SeitzOp &f : fresh)
      for (const SeitzOp &g : generators) {
        SeitzOp p = compose(g, f);
        if (group.insert(p).second) {
          if (group.size() > kMaxOperations) return {};
          next.push_back(p);
        }
      }
    fresh.swap(next);
  }
  return std::vector<SeitzOp>(group.begin(), group.end());
}

// The operations of a setting of the table, sorted as hall_group sorts them.
std::vector<SeitzOp> setting_group(int hall_number) {
  std::vector<Rotation> rotations;
  std::vector<Vec3> translations;
  std::vector<SeitzOp> ops;
  if (!spgb_operations_of_hall(hall_number, rotations, translations)) return ops;
  for (std::size_t k = 0; k < rotations.size(); ++k) {
    SeitzOp op{rotations[k], {}};
    for (int i = 0; i < 3; ++i) op.t[i] = mod24(static_cast<int>(std::lround(translations[k][i] * kTwentyFourths)));
    ops.push_back(op);
  }
  std::sort(ops.begin(), ops.end());
  return ops;
}

}  // namespace

std::vector<int> spgb_halls_of_hm_symbol(const std::string &symbol) {
  std::vector<int> halls;
  const std::string key = hm_key(symbol);
  if (key.empty()) return halls;
  static const std::vector<std::vector<std::string>> keys = [] {
    std::vector<std::vector<std::string>> k;
    for (const SpacegroupType &t : all_settings()) k.push_back(hm_keys(t));
    return k;
  }();
  for (std::size_t h = 0; h < keys.size(); ++h)
    if (std::find(keys[h].begin(), keys[h].end(), key) != keys[h].end())
      halls.push_back(all_settings()[h].hall_number);
  return halls;
}

int spgb_hall_of_hall_symbol(const std::string &symbol) {
  const std::string key = hall_key(symbol);
  if (key.empty()) return 0;
  for (const SpacegroupType &t : all_settings())
    if (hall_key(t.hall_symbol) == key) return t.hall_number;
  // Written without blanks ("-P2ybc"): unless that makes two symbols one
  // ("P32" is "P 32" or "P 3 2"), which is then no symbol at all.
  const std::string bare = without_blanks(key);
  int found = 0;
  for (const SpacegroupType &t : all_settings()) {
    if (without_blanks(hall_key(t.hall_symbol)) != bare) continue;
    if (found && hall_key(spacegroup_type_by_hall(found).hall_symbol) != hall_key(t.hall_symbol)) return 0;
    if (!found) found = t.hall_number;
  }
  if (found) return found;
  // Another spelling of a setting's operations ("-B 2ab 2"): the setting
  // whose operations the symbol generates.
  const std::vector<SeitzOp> group = hall_group(symbol);
  if (group.empty()) return 0;
  static const std::vector<std::vector<SeitzOp>> settings = [] {
    std::vector<std::vector<SeitzOp>> all;
    for (int h = 1; h <= 530; ++h) all.push_back(setting_group(h));
    return all;
  }();
  for (int h = 1; h <= 530; ++h)
    if (settings[h - 1] == group) return h;
  return 0;
}

bool spgb_operations_of_hall_symbol(const std::string &symbol, std::vector<Rotation> &rotations,
                                    std::vector<Vec3> &translations) {
  rotations.clear();
  translations.clear();
  for (const SeitzOp &op : hall_group(symbol)) {
    rotations.push_back(op.r);
    translations.push_back({static_cast<double>(op.t[0]) / kTwentyFourths, static_cast<double>(op.t[1]) / kTwentyFourths,
                            static_cast<double>(op.t[2]) / kTwentyFourths});
  }
  return !rotations.empty();
}

std::vector<int> spgb_halls_of_number(int number) {
  std::vector<int> halls;
  for (const SpacegroupType &t : all_settings())
    if (t.number == number) halls.push_back(t.hall_number);
  return halls;
}

bool spgb_operations_of_hall(int hall_number, std::vector<Rotation> &rotations,
                             std::vector<Vec3> &translations) {
  rotations.clear();
  translations.clear();
  if (hall_number < 1 || hall_number > 530) return false;
  int rot[192][3][3];
  double trans[192][3];
  int n = spg_get_symmetry_from_database(rot, trans, hall_number);
  if (n <= 0 || n > 192) return false;
  rotations.resize(n);
  translations.resize(n);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) rotations[k][i][j] = rot[k][i][j];
      translations[k][i] = trans[k][i];
    }
  return true;
}
