#include "structure_operator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "textio.h"

// --- the running record ------------------------------------------------------------------

const char *const kStructureRecord = "structure_operator";

const char *const kBannerPrimitive = "*** spg_find_primitive (unitcell --> primitive) ***:\n";
const char *const kBannerRefine = "*** spg_refine_cell ***:\n";
const char *const kBannerSuperCell = "*********************SuperCell*********************\n";
const char *const kBannerAffine = "***********************AFFINE*********************\n";
const char *const kBannerAlias = "***********************ALIAS*********************\n";
const char *const kBannerProjection = "*********************PROJECTION*********************\n";
const char *const kBannerRedefine = "**********************REDEFINE*********************\n";
const char *const kBannerRecell = "**********************RECELL***********************\n";

void so_append(const std::string &text) {
  std::FILE *fp = std::fopen(kStructureRecord, "a");
  if (!fp) return;  // the record is a log: an unwritable one does not stop the operation
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fclose(fp);
}

void so_separator() { so_append(std::string(52, '*') + "\n"); }
void so_input_line(const std::string &name) { so_append("INPUT: " + name + "\n"); }
void so_file_name_line(const std::string &name) { so_append("FILE NAME: " + name + "\n"); }
void so_output_line(const std::string &name) { so_append("OUTPUT: " + name + "\n"); }
void so_missing_input(const std::string &name) { so_append("ERROR!The " + name + " is not exist!\n"); }
void so_error(const std::string &message) { so_append("ERROR!" + message + "\n"); }

std::string cell_block(const double vec[3][3], const std::vector<Vec3> &xyz,
                       const std::vector<int> &types, int n) {
  std::string s = "Lattice parameter:\n";
  for (int i = 0; i < 3; ++i) s += strprintf("%f %f %f\n", vec[i][0], vec[i][1], vec[i][2]);
  s += "Atomic positions:\n";
  n = std::min<int>({n, static_cast<int>(xyz.size()), static_cast<int>(types.size())});
  for (int i = 0; i < n; ++i)
    s += strprintf("%d: %f %f %f\n", types[i], xyz[i][0], xyz[i][1], xyz[i][2]);
  return s;
}

void show_cell(const double vec[3][3], const std::vector<Vec3> &xyz, const std::vector<int> &types,
               int n) {
  so_append(cell_block(vec, xyz, types, n));
}

// --- the common course ----------------------------------------------------------------------

bool so_load_structure(const std::string &in, POSCAR &pos, std::vector<int> &types) {
  if (!read_poscar_file(in, pos)) {
    so_missing_input(in);
    so_separator();
    return false;
  }
  types = species_indices(pos);
  show_cell(pos.vec, pos.xyz, types, pos.nant[0]);
  return true;
}

bool so_begin(const std::string &in, const std::string &out, const char *banner, POSCAR &pos,
              std::vector<int> &types) {
  so_separator();
  so_input_line(in);
  if (!so_load_structure(in, pos, types)) return false;
  so_append(banner);
  so_file_name_line(out);
  return true;
}

bool so_write_result(const std::string &out, const POSCAR &pos, const std::vector<int> &types) {
  show_cell(pos.vec, pos.xyz, types, pos.nant[0]);
  return so_write_output(out, pos);
}

bool so_write_output(const std::string &out, const POSCAR &pos) {
  if (!write_poscar_file(out, pos)) {
    so_error("Cannot write " + out + "!");
    so_separator();
    return false;
  }
  so_separator();
  return true;
}

// --- hand-over to and from spglib's cell form ----------------------------------------------

void transpose_matrix(const double in[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = in[j][i];
}

void translate_typenum_type(int *types, int ntypes, const int *typenum) {
  int m = 0;
  for (int k = 1; k <= ntypes; ++k)
    for (int c = 0; c < typenum[k - 1]; ++c) types[m++] = k;
}

void translate_type_typenum(const int *types, const int *nant, int *typenum) {
  for (int k = 0; k < nant[1]; ++k) typenum[k] = 1;
  int k = 0;
  for (int j = 0; j + 1 < nant[0]; ++j) {
    if (types[j] < 0) continue;
    if (types[j + 1] == types[j]) {
      if (k < nant[1]) ++typenum[k];
    } else {
      ++k;
    }
  }
}

std::vector<int> species_indices(const POSCAR &pos) {
  std::vector<int> types(pos.nant[0], 0);
  int total = 0;
  for (int k = 0; k < pos.nant[1]; ++k) total += std::max(pos.typenum[k], 0);
  if (total > pos.nant[0]) return types;  // counts that do not fit: left as 0
  translate_typenum_type(types.data(), pos.nant[1], pos.typenum.data());
  return types;
}

void EV_cross(const double u[3], const double v[3], double out[3]) {
  double r[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

void get_unitvector(const double lattice[3][3], double ua[3], double ub[3], double uc[3]) {
  double *rows[3] = {ua, ub, uc};
  for (int i = 0; i < 3; ++i) {
    double l = std::sqrt(lattice[i][0] * lattice[i][0] + lattice[i][1] * lattice[i][1] +
                         lattice[i][2] * lattice[i][2]);
    for (int j = 0; j < 3; ++j) rows[i][j] = lattice[i][j] / l;
  }
}

bool so_take_cell(const SpgCell &cell, const std::vector<int> &flags_of, POSCAR &pos,
                  std::vector<int> &types) {
  int n = cell.size();
  int nspecies = pos.nant[1];
  if (n > kMaxAtoms) return false;
  for (int t : cell.types)
    if (t < 1 || t > nspecies) return false;
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return cell.types[a] < cell.types[b]; });
  std::vector<Flags3> fix(n, Flags3{'T', 'T', 'T'});
  std::vector<Vec3> xyz(n);
  types.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    int k = order[i];
    xyz[i] = cell.positions[k];
    types[i] = cell.types[k];
    int src = k < static_cast<int>(flags_of.size()) ? flags_of[k] : -1;
    if (src >= 0 && src < static_cast<int>(pos.fix.size())) fix[i] = pos.fix[src];
  }
  for (int s = 0; s < nspecies; ++s) pos.typenum[s] = 0;
  for (int t : types) ++pos.typenum[t - 1];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pos.vec[i][j] = cell.lattice[i][j];
  pos.nant[0] = n;
  pos.iflg = 0;
  pos.xyz = std::move(xyz);
  pos.fix = std::move(fix);
  return true;
}

// --- primitive, conventional and IEEE cells ----------------------------------------------------

namespace {

// Why the symmetry search failed, as a record entry of its own.
void so_failure_reason() { so_error(spgb_error_message()); }

std::string too_many_atoms(int n) {
  return strprintf("The conventional cell has %d atoms, more than the %d this program handles!", n,
                   kMaxAtoms);
}

}  // namespace

int EV_primitive(const std::string &in, const std::string &out) {
  POSCAR pos;
  std::vector<int> types;
  if (!so_begin(in, out, kBannerPrimitive, pos, types)) return 0;
  SpgCell cell = spgb_cell_of(pos);
  SpgCell prim;
  int n = spgb_find_primitive(cell, prim);
  if (n == 0) {
    so_append("Primitive cell was not found.\n");
    so_failure_reason();
    so_separator();
    return 0;
  }
  show_cell(prim.lattice, prim.positions, prim.types, n);
  // Selective-dynamics flags follow the atoms through spglib's mapping.
  std::vector<int> source;
  SpgDataset data;
  if (pos.ifix == 0 && spgb_get_dataset(cell, data, 4 * cell.size()))
    source = spgb_source_atoms(data, prim);
  if (!so_take_cell(prim, source, pos, types)) {
    so_error("Cannot take the primitive cell!");
    so_separator();
    return 0;
  }
  return so_write_output(out, pos) ? 1 : 0;
}

int EV_unitcell(const std::string &in, const std::string &out) {
  POSCAR pos;
  std::vector<int> types;
  if (!so_begin(in, out, kBannerRefine, pos, types)) return 0;
  SpgCell conv;
  std::vector<int> source;
  int n = spgb_refine_cell(spgb_cell_of(pos), conv, kMaxAtoms, &source);
  if (n == 0) {
    so_append("Refine cell failed.\n");
    so_failure_reason();
    so_separator();
    return 0;
  }
  if (n > kMaxAtoms) {
    so_error(too_many_atoms(n));
    so_separator();
    return 0;
  }
  show_cell(conv.lattice, conv.positions, conv.types, n);
  if (!so_take_cell(conv, source, pos, types)) {
    so_error("Cannot take the conventional cell!");
    so_separator();
    return 0;
  }
  return so_write_output(out, pos) ? 1 : 0;
}

// --- re-orientation by crystal family ---------------------------------------------------------
// The lattice rows are rebuilt in a new Cartesian frame through a proper
// rotation only, and every exchange of axes comes with a sign change that
// keeps the basis right-handed, so a chiral crystal is never mirrored.

namespace {

double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3 &a) { return std::sqrt(dot(a, a)); }
Vec3 cross3(const Vec3 &a, const Vec3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 neg(const Vec3 &a) { return {-a[0], -a[1], -a[2]}; }
Vec3 row(const double vec[3][3], int i) { return {vec[i][0], vec[i][1], vec[i][2]}; }

// The fractional coordinate of an atom along a negated axis, kept in [0, 1).
double flip(double x) {
  double r = 1.0 - x;
  return r >= 1.0 ? r - 1.0 : r;
}

// Lattice rows of the basis (A, B, C) (det > 0) in the frame where C lies
// along z and A in the xz plane with a positive x component.
void embed(const Vec3 &A, const Vec3 &B, const Vec3 &C, double vec[3][3]) {
  double lc = norm(C);
  double a3 = dot(A, C) / lc;
  double a1 = std::sqrt(std::max(0.0, dot(A, A) - a3 * a3));
  double b3 = dot(B, C) / lc;
  double b1 = a1 > 0 ? (dot(A, B) - a3 * b3) / a1 : 0.0;
  double b2 = dot(B, cross3(C, A)) / norm(cross3(A, C));  // volume / |A x C|
  double rows[3][3] = {{a1, 0.0, a3}, {b1, b2, b3}, {0.0, 0.0, lc}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) vec[i][j] = rows[i][j] + 0.0;  // no negative zeros
}

// Triclinic: c' the shortest vector, a' the middle one, b' the longest, with
// c' along z, a' in the xz plane and both a' and b' at 90 degrees or more from c'.
void ieee_triclinic(POSCAR &pos) {
  Vec3 abc[3] = {row(pos.vec, 0), row(pos.vec, 1), row(pos.vec, 2)};
  double len[3] = {norm(abc[0]), norm(abc[1]), norm(abc[2])};
  static const int orderings[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int u = 0, v = 1, w = 2;
  for (const auto &o : orderings)
    if (len[o[0]] <= len[o[1]] && len[o[1]] <= len[o[2]]) u = o[0], v = o[1], w = o[2];
  Vec3 A = abc[v], B = abc[w], C = abc[u];
  bool flip_a = dot(A, C) > 0, flip_b = dot(B, C) > 0;
  if (flip_a) A = neg(A);
  if (flip_b) B = neg(B);
  // An odd ordering gives a left-handed basis: negating all three vectors
  // keeps the angles and makes it right-handed again.
  bool flip_all = dot(A, cross3(B, C)) < 0;
  if (flip_all) A = neg(A), B = neg(B), C = neg(C);
  embed(A, B, C, pos.vec);
  for (int i = 0; i < pos.nant[0]; ++i) {
    Vec3 f = pos.xyz[i];
    Vec3 g = {f[v], f[w], f[u]};
    if (flip_a != flip_all) g[0] = flip(g[0]);
    if (flip_b != flip_all) g[1] = flip(g[1]);
    if (flip_all) g[2] = flip(g[2]);
    pos.xyz[i] = g;
  }
}

// Monoclinic (unique axis b): the longer of a and c becomes a', the shorter
// lies along z; b keeps its place.
void ieee_monoclinic(POSCAR &pos) {
  Vec3 a = row(pos.vec, 0), b = row(pos.vec, 1), c = row(pos.vec, 2);
  double la = norm(a), lc = norm(c);
  if (lc > la) {
    // a and c exchange roles; b is negated with them to keep the handedness.
    embed(c, neg(b), a, pos.vec);
    for (int i = 0; i < pos.nant[0]; ++i) {
      Vec3 f = pos.xyz[i];
      pos.xyz[i] = {f[2], flip(f[1]), f[0]};
    }
  } else if (la > lc) {
    embed(a, b, c, pos.vec);  // a rotation that puts c along z; positions stay
  }
}

// Orthorhombic (diagonal lattice): c <= a <= b by exchanges of axes; an odd
// number of exchanges turns the b' axis round as well.
void ieee_orthorhombic(POSCAR &pos) {
  int swaps = 0;
  auto exchange = [&](int p, int q) {
    std::swap(pos.vec[p][p], pos.vec[q][q]);
    for (int i = 0; i < pos.nant[0]; ++i) std::swap(pos.xyz[i][p], pos.xyz[i][q]);
    ++swaps;
  };
  if (pos.vec[2][2] > pos.vec[0][0]) exchange(0, 2);
  if (pos.vec[2][2] > pos.vec[1][1]) exchange(1, 2);
  if (pos.vec[0][0] > pos.vec[1][1]) exchange(0, 1);
  if (swaps % 2 == 1)
    for (int i = 0; i < pos.nant[0]; ++i) pos.xyz[i][1] = flip(pos.xyz[i][1]);
}

}  // namespace

void EV_recell(const std::string &in, const std::string &out) {
  POSCAR pos;
  std::vector<int> types;
  if (!so_begin(in, out, kBannerRecell, pos, types)) return;
  SpgDataset data;
  if (!spgb_get_dataset(spgb_cell_of(pos), data, kMaxAtoms)) {
    so_error("Cannot get space group!");
    so_failure_reason();
    return;
  }
  if (data.n_std_atoms > kMaxAtoms) {
    so_error(too_many_atoms(data.n_std_atoms));
    return;
  }
  std::vector<int> source = spgb_source_atoms(data, data.std_cell);
  if (data.n_std_atoms <= 0 || !so_take_cell(data.std_cell, source, pos, types)) {
    so_error("Cannot recell the structure!");
    return;
  }
  int g = data.number;
  if (g <= 2)
    ieee_triclinic(pos);
  else if (g <= 15)
    ieee_monoclinic(pos);
  else if (g <= 74)
    ieee_orthorhombic(pos);
  show_cell(pos.vec, pos.xyz, types, pos.nant[0]);
  so_write_output(out, pos);
}

// --- symmetry report ----------------------------------------------------------------------------

namespace {

struct Family {
  int last;            // highest space-group number of the family
  const char *word;    // holohedry word of the report
  char letter;         // Pearson family letter
};

const Family kFamilies[] = {
    {2, "Triclinic", 'a'},   {15, "Monoclinic", 'm'}, {74, "Orthogonal", 'o'},
    {142, "Tetragonal", 't'}, {167, "Trigonal", 'h'},  {194, "Hexagonal", 'h'},
    {230, "Cubic", 'c'},
};

const Family &family_of(int g) {
  for (const Family &f : kFamilies)
    if (g <= f.last) return f;
  return kFamilies[6];
}

char centring_letter(Centering c) {
  switch (c) {
  case PRIMITIVE: return 'P';
  case BODY: return 'I';
  case FACE: return 'F';
  case A_FACE:
  case B_FACE:
  case C_FACE: return 'C';
  case R_CENTER: return 'R';
  default: return 0;
  }
}

}  // namespace

std::string pearson_symbol(int number, int hall_number, int n_std_atoms) {
  Centering c = spacegroup_type_by_hall(hall_number).centering;
  std::string s(1, family_of(number).letter);
  if (char l = centring_letter(c)) s += l;
  // Pearson symbols count the atoms of the conventional cell, and for
  // rhombohedral lattices those of the rhombohedral cell.
  s += std::to_string(c == R_CENTER ? n_std_atoms / 3 : n_std_atoms);
  return s;
}

void EV_get_symmetry(const std::string &in) {
  POSCAR pos;
  std::vector<int> types;
  if (!so_load_structure(in, pos, types)) return;
  std::string report = std::string(21, '*') + "Find Symmetry" + std::string(18, '*') + "\n";
  for (int i = 0; i < pos.nant[0]; ++i) {  // a shift of the whole structure
    pos.xyz[i][0] += 0.1;
    pos.xyz[i][1] += 0.1;
  }
  SpgDataset data;
  if (spgb_get_dataset(spgb_cell_of(pos), data, 0)) {
    int g = data.number;
    report += strprintf("International Tables: %d\n", g);
    report += "International: " + data.international + " \n";
    report += "Hall symbol: " + data.hall_symbol + "\n";
    report += strprintf("Holohedry: %s\n", family_of(g).word);
    std::string point_group;
    if (spgb_get_pointgroup(data.rotations, point_group) != 0) {
      report += "Crystal System: " + point_group + "\n";
      report += "Pearson symbol: " + pearson_symbol(g, data.hall_number, data.n_std_atoms) + "\n";
      SpacegroupType type = spacegroup_type_by_hall(data.hall_number);
      if (type.number != 0) {
        report += strprintf("Number: %d\n", type.number);
        report += "Long Name: " + type.international_full + "\n";
        report += "Schoenflies Names: " + type.pointgroup_schoenflies + "\n";
      }
    } else {
      so_error("Cannot get point group!");
      so_failure_reason();
    }
  } else {
    so_error("Cannot get space group!");
    so_failure_reason();
  }
  report += std::string(52, '*') + "\n";
  if (!write_file("SYMMCAR", report)) so_error("Cannot write SYMMCAR!");
}

// === operations added after the symmetry report go below this line ===
