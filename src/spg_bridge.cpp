#include "spg_bridge.h"

#include "parallel.h"
#include "textio.h"
#include "tools.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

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

double length(const Vec3 &r) { return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]); }

// Cartesian length of a fractional difference taken to the nearest lattice
// point (each fraction rounded): exact for the short distances it tests.
double periodic_length(const double rows[3][3], Vec3 f) {
  for (double &x : f) x -= std::round(x);
  return length(frac_to_cart(rows, f));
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
  double window = kSymprec * std::sqrt(bc[0] * bc[0] + bc[1] * bc[1] + bc[2] * bc[2]) / v + 1e-12;
  std::vector<std::pair<double, int>> order(n);
  for (int i = 0; i < n; ++i) {
    double x = cell.positions[i][0] - std::floor(cell.positions[i][0]);
    order[i] = {x >= 1.0 ? 0.0 : x, i};
  }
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

// A Hermann-Mauguin symbol without blanks and '_', in lower case.
std::string hm_key(const std::string &symbol) {
  std::string k;
  for (char c : symbol)
    if (c != ' ' && c != '\t' && c != '_') k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
  return 0;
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
