#include "structure_operator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "textio.h"
#include "tools.h"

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
  TextWriter record;
  if (!record.open_log(kStructureRecord)) return;  // a log: an unwritable one does not stop the operation
  record.put(text);
  record.commit();
}

void so_separator() { so_append(std::string(52, '*') + "\n"); }
void so_input_line(const std::string &name) { so_append("INPUT: " + name + "\n"); }
void so_file_name_line(const std::string &name) { so_append("FILE NAME: " + name + "\n"); }
void so_output_line(const std::string &name) { so_append("OUTPUT: " + name + "\n"); }
void so_refuse_missing(const std::string &name) {
  refuse(kStructureRecord, missing_text(name, Missing::error_the));
}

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

void so_load_structure(const std::string &in, POSCAR &pos, std::vector<int> &types) {
  if (!read_poscar_file(in, pos)) so_refuse_missing(in);
  types = species_indices(pos);
  show_cell(pos.vec, pos.xyz, types, pos.nant[0]);
}

void so_begin(const std::string &in, const std::string &out, const char *banner, POSCAR &pos,
              std::vector<int> &types) {
  so_separator();
  so_input_line(in);
  so_load_structure(in, pos, types);
  so_append(banner);
  so_file_name_line(out);
}

void so_write_result(const std::string &out, const POSCAR &pos, const std::vector<int> &types) {
  show_cell(pos.vec, pos.xyz, types, pos.nant[0]);
  so_write_output(out, pos);
}

// Refuses a result no cell can be built from before it is written.
static void so_refuse_unsound(const std::string &out, const POSCAR &pos) {
  // A result no cell can be built from (numbers grown beyond range, a strain
  // that flattens the cell) is refused, never written as NaN or a flat cell.
  std::string why = structure_defect(pos);
  if (!why.empty()) refuse(kStructureRecord, "ERROR! In " + out + ", " + why + "; nothing written.\n");
}

void so_write_output(const std::string &out, const POSCAR &pos) {
  so_refuse_unsound(out, pos);
  if (!write_poscar_file(out, pos)) refuse(kStructureRecord, "ERROR!Cannot write " + out + " (" + system_reason() + ")!\n");
  so_separator();
}

// --- hand-over to and from spglib's cell form ----------------------------------------------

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

void get_unitvector(const double lattice[3][3], double ua[3], double ub[3], double uc[3]) {
  double *rows[3] = {ua, ub, uc};
  for (int i = 0; i < 3; ++i) {
    double l = norm3(lattice[i]);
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
std::string failure_reason() { return "ERROR!" + spgb_error_message() + "\n"; }

std::string too_many_atoms(int n) {
  return strprintf("The conventional cell has %d atoms, more than the %d this program handles!", n,
                   kMaxAtoms);
}

}  // namespace

void EV_primitive(const std::string &in, const std::string &out) {
  POSCAR pos;
  std::vector<int> types;
  so_begin(in, out, kBannerPrimitive, pos, types);
  SpgCell cell = spgb_cell_of(pos);
  SpgCell prim;
  int n = spgb_find_primitive(cell, prim);
  if (n == 0) refuse(kStructureRecord, "Primitive cell was not found.\n" + failure_reason());
  show_cell(prim.lattice, prim.positions, prim.types, n);
  // Selective-dynamics flags follow the atoms through spglib's mapping.
  std::vector<int> source;
  SpgDataset data;
  if (pos.ifix == 0 && spgb_get_dataset(cell, data, 4 * cell.size()))
    source = spgb_source_atoms(data, prim);
  if (!so_take_cell(prim, source, pos, types))
    refuse(kStructureRecord, "ERROR!Cannot take the primitive cell!\n");
  so_write_output(out, pos);
}

void EV_unitcell(const std::string &in, const std::string &out, POSCAR *written) {
  POSCAR pos;
  std::vector<int> types;
  so_begin(in, out, kBannerRefine, pos, types);
  SpgCell conv;
  std::vector<int> source;
  int n = spgb_refine_cell(spgb_cell_of(pos), conv, kMaxAtoms, &source);
  if (n == 0) refuse(kStructureRecord, "Refine cell failed.\n" + failure_reason());
  if (n > kMaxAtoms) refuse(kStructureRecord, "ERROR!" + too_many_atoms(n) + "\n");
  show_cell(conv.lattice, conv.positions, conv.types, n);
  if (!so_take_cell(conv, source, pos, types))
    refuse(kStructureRecord, "ERROR!Cannot take the conventional cell!\n");
  so_write_output(out, pos);
  if (written) {
    std::string text;
    savposcar(text, pos);
    TextReader back;
    back.assign(std::move(text), out);
    readposcar(back, *written);
  }
}

// --- re-orientation by crystal family ---------------------------------------------------------
// The lattice rows are rebuilt in a new Cartesian frame through a proper
// rotation only, and every exchange of axes comes with a sign change that
// keeps the basis right-handed, so a chiral crystal is never mirrored.

namespace {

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
  double lc = norm3(C);
  double a3 = dot3(A, C) / lc;
  double a1 = std::sqrt(std::max(0.0, dot3(A, A) - a3 * a3));
  double b3 = dot3(B, C) / lc;
  double b1 = a1 > 0 ? (dot3(A, B) - a3 * b3) / a1 : 0.0;
  double b2 = dot3(B, cross(C, A)) / norm3(cross(A, C));  // volume / |A x C|
  double rows[3][3] = {{a1, 0.0, a3}, {b1, b2, b3}, {0.0, 0.0, lc}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) vec[i][j] = rows[i][j] + 0.0;  // no negative zeros
}

// Triclinic: c' the shortest vector, a' the middle one, b' the longest, with
// c' along z, a' in the xz plane and both a' and b' at 90 degrees or more from c'.
void ieee_triclinic(POSCAR &pos) {
  Vec3 abc[3] = {row(pos.vec, 0), row(pos.vec, 1), row(pos.vec, 2)};
  double len[3] = {norm3(abc[0]), norm3(abc[1]), norm3(abc[2])};
  static const int orderings[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int u = 0, v = 1, w = 2;
  for (const auto &o : orderings)
    if (len[o[0]] <= len[o[1]] && len[o[1]] <= len[o[2]]) u = o[0], v = o[1], w = o[2];
  Vec3 A = abc[v], B = abc[w], C = abc[u];
  bool flip_a = dot3(A, C) > 0, flip_b = dot3(B, C) > 0;
  if (flip_a) A = neg(A);
  if (flip_b) B = neg(B);
  // An odd ordering gives a left-handed basis: negating all three vectors
  // keeps the angles and makes it right-handed again.
  bool flip_all = dot3(A, cross(B, C)) < 0;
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
  double la = norm3(a), lc = norm3(c);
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
  so_begin(in, out, kBannerRecell, pos, types);
  SpgDataset data;
  if (!spgb_get_dataset(spgb_cell_of(pos), data, kMaxAtoms))
    refuse(kStructureRecord, "ERROR!Cannot get space group!\n" + failure_reason());
  if (data.n_std_atoms > kMaxAtoms) refuse(kStructureRecord, "ERROR!" + too_many_atoms(data.n_std_atoms) + "\n");
  std::vector<int> source = spgb_source_atoms(data, data.std_cell);
  if (data.n_std_atoms <= 0 || !so_take_cell(data.std_cell, source, pos, types))
    refuse(kStructureRecord, "ERROR!Cannot recell the structure!\n");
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
  so_load_structure(in, pos, types);
  std::string report = std::string(21, '*') + "Find Symmetry" + std::string(18, '*') + "\n";
  for (int i = 0; i < pos.nant[0]; ++i) {  // a shift of the whole structure
    pos.xyz[i][0] += 0.1;
    pos.xyz[i][1] += 0.1;
  }
  SpgDataset data;
  if (!spgb_get_dataset(spgb_cell_of(pos), data, 0))
    refuse(kStructureRecord, "ERROR!Cannot get space group!\n" + failure_reason());
  std::string point_group;
  if (spgb_get_pointgroup(data.rotations, point_group) == 0)
    refuse(kStructureRecord, "ERROR!Cannot get point group!\n" + failure_reason());
  int g = data.number;
  report += strprintf("International Tables: %d\n", g);
  report += "International: " + data.international + " \n";
  report += "Hall symbol: " + data.hall_symbol + "\n";
  report += strprintf("Holohedry: %s\n", family_of(g).word);
  report += "Crystal System: " + point_group + "\n";
  report += "Pearson symbol: " + pearson_symbol(g, data.hall_number, data.n_std_atoms) + "\n";
  SpacegroupType type = spacegroup_type_by_hall(data.hall_number);
  if (type.number != 0) {
    report += strprintf("Number: %d\n", type.number);
    report += "Long Name: " + type.international_full + "\n";
    report += "Schoenflies Names: " + type.pointgroup_schoenflies + "\n";
  }
  report += std::string(52, '*') + "\n";
  if (!write_file("SYMMCAR", report)) refuse(kStructureRecord, strprintf("ERROR!Cannot write SYMMCAR (%s)!\n", system_reason()));
}

// --- cell editing: the common course ----------------------------------------------------

namespace {

// The record of a refusal: the running record, or none for the commands that keep none.
std::string record_if(bool record) { return record ? kStructureRecord : ""; }

// Refuses an input no cell can be built from (see structure_defect); to the
// record as well when `record`, else to standard output only.
void require_sound(const POSCAR &pos, bool record = true) {
  std::string why = structure_defect(pos);
  if (!why.empty()) refuse(record_if(record), "ERROR! In the input, " + why + "; nothing written.\n");
}

// Checks the size of a structure about to be written against the capacities;
// refuses it when it does not fit.
void require_capacity(double atoms, double species, const std::string &name, bool record = true) {
  std::string why;
  if (atoms > kMaxAtoms)
    why = strprintf("%.0f atoms, more than the %d", atoms, kMaxAtoms);
  else if (species > kMaxSpecies)
    why = strprintf("%.0f species, more than the %d", species, kMaxSpecies);
  else
    return;
  refuse(record_if(record),
         "ERROR! " + name + " would hold " + why + " this program handles; nothing written.\n");
}

// Reads `in` (the missing-input refusal when it cannot be opened) and
// refuses an unsound structure.
void read_or_refuse(const std::string &in, POSCAR &pos) {
  if (!read_poscar_file(in, pos)) so_refuse_missing(in);
  require_sound(pos);
}

// Separator and input line, then the input read.
void edit_begin(const std::string &in, POSCAR &pos) {
  so_separator();
  so_input_line(in);
  read_or_refuse(in, pos);
}

// Most files one series may write.
constexpr long long kMaxSeriesFiles = 100000;

// Number of points start, start + step, ... up to end, where a point within
// 1e-9 (in units of the step) beyond end still counts: 0 to 0.3 by 0.1 gives
// 4. 0 when end lies behind start for the step's sign. step must not be 0.
long long series_count(double start, double end, double step) {
  double q = (end - start) / step;
  if (!(q > -1e-9)) return 0;
  if (!(q < static_cast<double>(kMaxSeriesFiles))) return kMaxSeriesFiles + 1;
  return static_cast<long long>(std::floor(q + 1e-9)) + 1;
}

// Point j of a series; a value that differs from 0 by rounding only is 0, so
// that no file name reads "-0.0000".
double series_point(double start, double step, long long j) {
  double v = start + static_cast<double>(j) * step;
  return std::fabs(v) < 1e-12 * std::max(1.0, std::fabs(step)) ? 0.0 : v;
}

// Refuses a series whose numbers are not all finite (a NaN bound or step
// would name and fill its files with NaN).
void require_finite_series(std::initializer_list<double> words, const char *what) {
  for (double w : words)
    if (!std::isfinite(w))
      refuse(kStructureRecord,
             strprintf("ERROR! The %s series needs finite numbers; nothing written.\n", what));
}

// Refuses a series of no point or of too many files.
void require_series_size(long long count, const char *what) {
  if (count < 1)
    refuse(kStructureRecord,
           strprintf("ERROR! The %s series has no point (the end lies behind the start for this "
                     "step, or the count is below 1); nothing written.\n",
                     what));
  if (count > kMaxSeriesFiles)
    refuse(kStructureRecord,
           strprintf("ERROR! The %s series would write more than %lld files; nothing written.\n", what,
                     kMaxSeriesFiles));
}

std::string four_decimals(double v) { return strprintf("%.4lf", v); }

// Index of a word in a list of words, -1 when absent.
int word_index(const std::string &word, std::initializer_list<const char *> words) {
  int k = 0;
  for (const char *w : words) {
    if (word == w) return k;
    ++k;
  }
  return -1;
}

}  // namespace

// --- supercells --------------------------------------------------------------------------

POSCAR make_supercell(const POSCAR &in, const int n[3]) {
  POSCAR out = in;
  const int copies = n[0] * n[1] * n[2];
  out.resize(in.nant[0] * copies, in.nant[1]);
  out.nant[0] = in.nant[0] * copies;
  for (int k = 0; k < in.nant[1]; ++k) out.typenum[k] = in.typenum[k] * copies;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.vec[i][j] = in.vec[i][j] * n[i];
  int m = 0;
  for (int i = 0; i < in.nant[0]; ++i)
    for (int u = 0; u < n[0]; ++u)
      for (int v = 0; v < n[1]; ++v)
        for (int w = 0; w < n[2]; ++w, ++m) {
          out.xyz[m] = {(u + in.xyz[i][0]) / n[0], (v + in.xyz[i][1]) / n[1],
                        (w + in.xyz[i][2]) / n[2]};
          out.fix[m] = in.fix[i];
        }
  return out;
}

namespace {

// The supercell run's record entries after the input line and cell block:
// banner, output-name line, the result's cell block, separator line.
void supercell_entries(const std::string &out, const POSCAR &sc) {
  so_append(kBannerSuperCell);
  so_file_name_line(out);
  show_cell(sc.vec, sc.xyz, species_indices(sc), sc.nant[0]);
}

}  // namespace

void EV_supercell(const std::string &in, const std::string &out, const int n[3]) {
  so_separator();
  so_input_line(in);
  if (n[0] < 1 || n[1] < 1 || n[2] < 1)
    refuse(kStructureRecord,
           strprintf("ERROR! The supercell multipliers %d %d %d must all be 1 or more; nothing "
                     "written.\n",
                     n[0], n[1], n[2]));
  POSCAR pos;
  std::vector<int> types;
  so_load_structure(in, pos, types);
  require_sound(pos);
  // Counted in floating point: large multipliers must not overflow.
  const double copies = static_cast<double>(n[0]) * n[1] * n[2];
  require_capacity(std::max(pos.nant[0], 1) * copies, pos.nant[1], out);
  POSCAR sc = make_supercell(pos, n);
  supercell_entries(out, sc);
  so_write_output(out, sc);
}

// --- strain series ------------------------------------------------------------------------

void get_defvect(const std::string &word, double eps, double d[3][3]) {
  if (word == "xx") d[0][0] = 1 + eps;
  else if (word == "yy") d[1][1] = 1 + eps;
  else if (word == "zz") d[2][2] = 1 + eps;
  else if (word == "xy" || word == "yx") d[0][1] = d[1][0] = eps / 2;
  else if (word == "xz" || word == "zx") d[0][2] = d[2][0] = eps / 2;
  else if (word == "yz" || word == "zy") d[1][2] = d[2][1] = eps / 2;
}

namespace {

// Deformation matrix of one strain value: symmetric shear, or one-sided
// ("-simshear": the named entry carries the whole strain, its mirror 0).
void deformation(const std::string &mode, const std::string &comp, double eps, double d[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = i == j ? 1.0 : 0.0;
  get_defvect(comp, eps, d);
  if (mode != "-simshear" || comp.size() != 2) return;
  int i = comp[0] - 'x', j = comp[1] - 'x';
  if (i < 0 || i > 2 || j < 0 || j > 2 || i == j) return;
  d[i][j] *= 2;
  d[j][i] = 0;
}

bool is_word(const std::string &w, std::initializer_list<const char *> words) {
  return word_index(w, words) >= 0;
}

// Every member of a series is built and checked before the first file is
// written: one that no cell can be built from stops the run with nothing
// written. build(j, name) gives member j and its file name.
template <class Build>
void refuse_unsound_members(long long count, Build build) {
  std::string name;
  for (long long j = 0; j < count; ++j) {
    const POSCAR member = build(j, name);
    so_refuse_unsound(name, member);
  }
}

}  // namespace

void EV_affine(const std::string &in, const std::string &mode, const std::string &comp,
               double start, double step, int count) {
  so_separator();
  if ((mode == "-tension" && is_word(comp, {"xy", "yz", "xz", "yx", "zy", "zx"})) ||
      ((mode == "-simshear" || mode == "-purshear") && is_word(comp, {"xx", "yy", "zz"})))
    refuse(kStructureRecord, strprintf("%s and %s do not match!\n", mode.c_str(), comp.c_str()));
  so_input_line(in);
  if (!is_word(comp, {"xx", "yy", "zz", "xy", "yx", "xz", "zx", "yz", "zy"}))
    refuse(kStructureRecord, "ERROR! The strain component " + comp +
                                 " is not xx, yy, zz, xy, yx, xz, zx, yz or zy; nothing written.\n");
  if (count < 1 || step == 0.0 || count >= kMaxSeriesFiles)
    refuse(kStructureRecord,
           strprintf("ERROR! The strain series needs a count from 1 to %lld and a step other "
                     "than 0 (count %d, step %g); nothing written.\n",
                     kMaxSeriesFiles - 1, count, step));
  require_finite_series({start, step}, "strain");
  POSCAR pos;
  std::vector<int> types;
  so_load_structure(in, pos, types);
  require_sound(pos);
  auto strained = [&](long long j, std::string &name) {
    double eps = series_point(start, step, j);
    name = "AFFPOS_" + four_decimals(eps);
    double d[3][3];
    deformation(mode, comp, eps, d);
    POSCAR cell = pos;
    multi_mat(cell.vec, d, cell.vec);  // each lattice row r becomes r D
    return cell;
  };
  refuse_unsound_members(count + 1, strained);
  so_append(kBannerAffine);
  for (long long j = 0; j <= count; ++j) {
    std::string name;
    const POSCAR cell = strained(j, name);
    so_file_name_line(name);
    show_cell(cell.vec, cell.xyz, types, cell.nant[0]);
    so_write_output(name, cell);
  }
}

// --- separation series ---------------------------------------------------------------------

namespace {

// The input of a separation series: read, with Cartesian positions, unit
// lattice vectors and the input cell block (the first entries of the series).
void alias_begin(const std::string &in, POSCAR &pos, std::vector<int> &types, double unit[3][3]) {
  so_separator();
  so_file_name_line(in);
  read_or_refuse(in, pos);
  get_unitvector(pos.vec, unit[0], unit[1], unit[2]);
  direct_to_carts(pos);
  types = species_indices(pos);
  show_cell(pos.vec, pos.xyz, types, pos.nant[0]);
  so_append(kBannerAlias);
}

// Writes the members of a separation series (checked first, see
// refuse_unsound_members): per member its file-name line, the cell block of
// the moved structure, then the file with fractional positions.
template <class Build>
void alias_write_series(long long count, Build build, const std::vector<int> &types) {
  refuse_unsound_members(count, build);
  for (long long j = 0; j < count; ++j) {
    std::string name;
    POSCAR moved = build(j, name);
    so_file_name_line(name);
    show_cell(moved.vec, moved.xyz, types, moved.nant[0]);
    carts_to_direct(moved);
    so_write_output(name, moved);
  }
}

}  // namespace

void EV_alias_tensile(const std::string &in, const std::string &axis, double start, double end,
                      double step, double cut) {
  POSCAR pos;
  std::vector<int> types;
  double unit[3][3];
  alias_begin(in, pos, types, unit);
  int k = word_index(axis, {"xx", "yy", "zz"});
  if (k < 0)
    refuse(kStructureRecord, "ERROR!The " + axis + " is a wrong parameter!\n",
           "ERROR!The " + axis + " is a wrong parameter! Use xx, yy or zz.\n");
  require_finite_series({start, end, step, cut}, "separation");
  if (step == 0.0) refuse(kStructureRecord, "ERROR! The separation step must not be 0; nothing written.\n");
  long long count = series_count(start, end, step);
  require_series_size(count, "separation");
  auto moved = [&](long long j, std::string &name) {
    double d = series_point(start, step, j);
    name = "ALIPOS_" + four_decimals(d);
    POSCAR cell = pos;
    for (int i = 0; i < cell.nant[0]; ++i)
      if (cell.xyz[i][k] > cut)
        for (int c = 0; c < 3; ++c) cell.xyz[i][c] += d * unit[k][c];
    for (int c = 0; c < 3; ++c) cell.vec[k][c] += d * unit[k][c];
    return cell;
  };
  alias_write_series(count, moved, types);
}

namespace {

// One of the two displacements of a shear series at point j: start + j step,
// stopped at end (for either sign of the step); a series of step 0 stays at start.
double shear_value(double start, double end, double step, long long j) {
  if (step == 0.0) return start;
  double v = series_point(start, step, j);
  return step > 0 ? std::min(v, end) : std::max(v, end);
}

}  // namespace

void EV_alias_shear(const std::string &in, const std::string &plane, double start1, double end1,
                    double step1, double start2, double end2, double step2, double cut) {
  POSCAR pos;
  std::vector<int> types;
  double unit[3][3];
  alias_begin(in, pos, types, unit);
  // Per plane: the two lattice vectors the shift follows and the row that takes it.
  int p = word_index(plane, {"xy", "xz", "yz"});
  if (p < 0)
    refuse(kStructureRecord, "ERROR! The shear plane " + plane + " is not xy, xz or yz; nothing written.\n");
  static const int kFirst[3] = {0, 0, 1}, kSecond[3] = {1, 2, 2}, kMoved[3] = {2, 1, 0};
  require_finite_series({start1, end1, step1, start2, end2, step2, cut}, "shear");
  if (step1 == 0.0 && step2 == 0.0)
    refuse(kStructureRecord, "ERROR! At least one shear step must differ from 0; nothing written.\n");
  long long c1 = step1 != 0.0 ? series_count(start1, end1, step1) : 0;
  long long c2 = step2 != 0.0 ? series_count(start2, end2, step2) : 0;
  if (step1 != 0.0) require_series_size(c1, "first shear");
  if (step2 != 0.0) require_series_size(c2, "second shear");
  const double *u = unit[kFirst[p]], *v = unit[kSecond[p]];
  double normal[3];
  cross(u, v, normal);
  double ln = norm3(normal);
  for (double &x : normal) x /= ln;
  auto moved = [&](long long j, std::string &name) {
    double kk = shear_value(start1, end1, step1, j), ll = shear_value(start2, end2, step2, j);
    name = "ALIPOS_" + four_decimals(kk) + "_" + four_decimals(ll);
    double shift[3];
    for (int c = 0; c < 3; ++c) shift[c] = kk * u[c] + ll * v[c];
    POSCAR cell = pos;
    for (int i = 0; i < cell.nant[0]; ++i)
      if (std::fabs(dot3(cell.xyz[i].data(), normal)) > cut)
        for (int c = 0; c < 3; ++c) cell.xyz[i][c] += shift[c];
    for (int c = 0; c < 3; ++c) cell.vec[kMoved[p]][c] += shift[c];
    return cell;
  };
  alias_write_series(std::max(c1, c2), moved, types);
}

// --- projections ----------------------------------------------------------------------------

namespace {

// Each lattice row r (a column for the product) becomes m r: the rows times m^T.
void rotate_rows(double rows[3][3], const double m[3][3]) {
  double mt[3][3];
  transpose_matrix(m, mt);
  multi_mat(rows, mt, rows);
}

// The common course around a projection: the lattice rows of the input are
// replaced by what turn() makes of them (turn() refuses what it cannot do).
template <class Turn>
void projection(const std::string &in, const std::string &out, Turn turn) {
  POSCAR pos;
  std::vector<int> types;
  so_begin(in, out, kBannerProjection, pos, types);
  require_sound(pos);
  turn(pos.vec);
  so_write_result(out, pos, types);
}

}  // namespace

void EV_rotproj(const std::string &in, const std::string &out, double angles[3]) {
  for (int i = 0; i < 3; ++i) angles[i] = angles[i] / 180 * M_PI;
  const double c0 = std::cos(angles[0]), s0 = std::sin(angles[0]);
  const double c1 = std::cos(angles[1]), s1 = std::sin(angles[1]);
  const double c2 = std::cos(angles[2]), s2 = std::sin(angles[2]);
  // About x by angle 0, then about y by angle 1, then about z by angle 2.
  const double rx[3][3] = {{1, 0, 0}, {0, c0, -s0}, {0, s0, c0}};
  const double ry[3][3] = {{c1, 0, s1}, {0, 1, 0}, {-s1, 0, c1}};
  const double rz[3][3] = {{c2, -s2, 0}, {s2, c2, 0}, {0, 0, 1}};
  projection(in, out, [&](double rows[3][3]) {
    rotate_rows(rows, rx);
    rotate_rows(rows, ry);
    rotate_rows(rows, rz);
  });
}

void EV_indproj(const std::string &in, const std::string &out, int u, int v, int w, int h, int k,
                int l) {
  projection(in, out, [&](double rows[3][3]) {
    if ((u == 0 && v == 0 && w == 0) || (h == 0 && k == 0 && l == 0))
      refuse(kStructureRecord, strprintf("ERROR! The plane (%d %d %d) and the direction [%d %d %d] must both "
                                         "differ from 0 0 0; nothing written.\n",
                                         u, v, w, h, k, l));
    if (static_cast<long long>(u) * h + static_cast<long long>(v) * k +
            static_cast<long long>(w) * l != 0)
      refuse(kStructureRecord,
             "------------------ERROR!----------------\n"
             "Upward vector is not in projected plane!\n"
             "u, v, w, h, k and l must satisfy the condition : \n"
             "hu + kv + lw = 0\n");
    double bc[3], ca[3], ab[3], n[3], t[3], nt[3];
    cross(rows[1], rows[2], bc);
    cross(rows[2], rows[0], ca);
    cross(rows[0], rows[1], ab);
    for (int j = 0; j < 3; ++j) {
      n[j] = u * bc[j] + v * ca[j] + w * ab[j];
      t[j] = h * rows[0][j] + k * rows[1][j] + l * rows[2][j];
    }
    cross(n, t, nt);
    double frame[3][3];
    const double ln = norm3(n), lt = norm3(t), lnt = norm3(nt);
    if (!(lnt > 0) || !std::isfinite(lnt))  // a flat lattice: no plane normal
      refuse(kStructureRecord, "ERROR! The lattice vectors of the input span no volume; nothing written.\n");
    for (int j = 0; j < 3; ++j) {
      frame[0][j] = n[j] / ln;
      frame[1][j] = t[j] / lt;
      frame[2][j] = nt[j] / lnt;
    }
    // New coordinates of each row: its components along the normal, the
    // upward direction and their cross product.
    rotate_rows(rows, frame);
  });
}

void EV_matproj(const std::string &in, const std::string &out, const double m[3][3]) {
  projection(in, out, [&](double rows[3][3]) {
    if (det3(m) == 0.0)
      refuse(kStructureRecord,
             "ERROR! The projection matrix is singular (determinant 0); nothing written.\n");
    rotate_rows(rows, m);
  });
}

// --- cell redefinition ----------------------------------------------------------------------

const char *const kRedefFile = "redef.in";

bool write_redef_file(const std::string &path, const int m[3][3]) {
  std::string text = "LATTIVOX will redefine cell from the following matrix.\n";
  for (int i = 0; i < 3; ++i)
    text += strprintf("  %d  %d  %d   # must be three integers\n", m[i][0], m[i][1], m[i][2]);
  return write_file(path, text);
}

bool read_redef_file(const std::string &path, double m[3][3]) {
  TextReader in;
  if (!in.open_lines(path, kMaxLine)) return false;
  std::string_view line;
  if (!in.getline(line)) return false;  // the header line
  for (int i = 0; i < 3; ++i) {
    if (!in.getline(line) || parse_doubles(line, m[i], 3) != 3) return false;
  }
  return true;
}

namespace {

// Most atoms of the intermediate supercell a redefinition builds in memory.
// (Its cell block goes to the running record, one line per atom.)
constexpr double kMaxRedefSupercell = 2e5;

// Periodic difference of two fractional coordinates, brought into [-0.5, 0.5].
double periodic(double d) {
  d -= std::nearbyint(d);
  return d;
}

// Of each group of atoms that coincide (periodic distance in fractional
// coordinates below tol), marks all but the last in storage order as removed.
// Atoms are binned on a grid of cells at least tol wide, so each atom is
// compared only with the atoms of its own and the neighbouring cells.
std::vector<char> last_of_coinciding(const std::vector<Vec3> &f, double tol) {
  const int n = static_cast<int>(f.size());
  // Cells per axis: 1/tol, at most 2^20; one cell for a tolerance that is no positive number.
  const double per_axis = tol > 0 ? std::floor(1.0 / tol) : 1.0;
  const long long g = static_cast<long long>(std::clamp(per_axis, 1.0, double(1 << 20)));
  auto cell_of = [&](double x) {
    long long c = static_cast<long long>(std::floor((x - std::floor(x)) * g));
    return std::min(std::max(c, 0LL), g - 1);
  };
  auto key = [&](long long a, long long b, long long c) {
    a = (a % g + g) % g; b = (b % g + g) % g; c = (c % g + g) % g;
    return (a * g + b) * g + c;
  };
  std::unordered_map<long long, std::vector<int>> cells;
  std::vector<char> keep(n, 1);
  const double tol2 = tol * tol;
  for (int i = n - 1; i >= 0; --i) {
    long long a = cell_of(f[i][0]), b = cell_of(f[i][1]), c = cell_of(f[i][2]);
    std::vector<long long> seen;
    for (int da = -1; da <= 1 && keep[i]; ++da)
      for (int db = -1; db <= 1 && keep[i]; ++db)
        for (int dc = -1; dc <= 1 && keep[i]; ++dc) {
          long long kk = key(a + da, b + db, c + dc);
          if (std::find(seen.begin(), seen.end(), kk) != seen.end()) continue;
          seen.push_back(kk);
          auto it = cells.find(kk);
          if (it == cells.end()) continue;
          for (int j : it->second) {
            double dx = periodic(f[i][0] - f[j][0]), dy = periodic(f[i][1] - f[j][1]),
                   dz = periodic(f[i][2] - f[j][2]);
            if (tol2 > dx * dx + dy * dy + dz * dz) {
              keep[i] = 0;
              break;
            }
          }
        }
    cells[key(a, b, c)].push_back(i);
  }
  return keep;
}

}  // namespace

POSCAR redefine_cell(const POSCAR &pos, const int m[3][3], double tol, POSCAR *supercell) {
  int n[3];
  for (int j = 0; j < 3; ++j) n[j] = std::abs(m[0][j]) + std::abs(m[1][j]) + std::abs(m[2][j]);
  POSCAR sc = make_supercell(pos, n);
  if (supercell) *supercell = sc;
  direct_to_carts(sc);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      sc.vec[i][j] = m[i][0] * pos.vec[0][j] + m[i][1] * pos.vec[1][j] + m[i][2] * pos.vec[2][j];
  carts_to_direct(sc);
  std::vector<char> keep = last_of_coinciding(sc.xyz, tol);

  POSCAR out = sc;
  out.xyz.clear();
  out.fix.clear();
  std::vector<int> kept_per_species(sc.nant[1], 0);
  int first = 0;
  for (int s = 0; s < sc.nant[1]; ++s) {
    for (int i = first; i < first + sc.typenum[s]; ++i) {
      if (!keep[i]) continue;
      const Vec3 &f = sc.xyz[i];
      out.xyz.push_back({wrap_unit_snapped(f[0]), wrap_unit_snapped(f[1]), wrap_unit_snapped(f[2])});
      out.fix.push_back(sc.fix[i]);
      ++kept_per_species[s];
    }
    first += sc.typenum[s];
  }
  // Species left without atoms (only when input atoms coincide) are dropped.
  out.typenum = kept_per_species;
  drop_empty_species(out);
  out.nant[0] = static_cast<int>(out.xyz.size());
  return out;
}

void orient_cell(POSCAR &pos, int a, int x, int b, int p) {
  const double *r1 = pos.vec[0], *r2 = pos.vec[1], *r3 = pos.vec[2];
  const double nn = norm3(r1);
  const double o = dot3(r2, r1) / nn;
  double q[3], rest[3];
  for (int j = 0; j < 3; ++j) q[j] = r2[j] - o * r1[j] / nn;
  const double qq = norm3(q);
  const double y = dot3(r3, r1) / nn, z = dot3(r3, q) / qq;
  for (int j = 0; j < 3; ++j) rest[j] = r3[j] - y * r1[j] / nn - z * q[j] / qq;
  const int c = 3 - a - b, r = 3 - x - p;
  // (x, p, r) an odd permutation of the axes is a left-handed frame: the third
  // component then changes sign so that the crystal is turned, not mirrored.
  const double handed = (p - x + 3) % 3 == 1 ? 1.0 : -1.0;
  const double s = norm3(rest) * (det3(pos.vec) > 0 ? 1.0 : -1.0) * handed;
  double rows[3][3] = {{0}};
  rows[a][x] = nn;
  rows[b][x] = o;
  rows[b][p] = qq;
  rows[c][x] = y;
  rows[c][p] = z;
  rows[c][r] = s;
  std::memcpy(pos.vec, rows, sizeof rows);
  for (Vec3 &f : pos.xyz) {
    Vec3 g;
    g[a] = f[0];
    g[b] = f[1];
    g[c] = f[2];
    f = g;
  }
}

void EV_redefine(const std::string &in, const std::string &out, const int m[3][3], double tol,
                 int a, int x, int b, int p, bool orient) {
  so_separator();
  so_input_line(in);
  POSCAR pos;
  std::vector<int> types;
  so_load_structure(in, pos, types);
  require_sound(pos);
  // The supercell size first: it bounds the entries, so the determinant below is exact.
  double supercell_atoms = std::max(pos.nant[0], 1);
  for (int j = 0; j < 3; ++j)
    supercell_atoms *= std::fabs(1.0 * m[0][j]) + std::fabs(1.0 * m[1][j]) +
                       std::fabs(1.0 * m[2][j]);
  if (supercell_atoms > kMaxRedefSupercell)
    refuse(kStructureRecord,
           strprintf("ERROR! The matrix needs an intermediate supercell of %.0f atoms, more than "
                     "%.0f; nothing written.\n",
                     supercell_atoms, kMaxRedefSupercell));
  const long long det = det3(m);
  if (det == 0) refuse(kStructureRecord, "ERROR! The determinant of the matrix is 0!\n");
  if (det < 0)
    refuse(kStructureRecord,
           strprintf("ERROR! The determinant of the matrix is %lld: the new vectors would form a "
                     "left-handed cell; nothing written.\n",
                     det));
  require_capacity(static_cast<double>(pos.nant[0]) * det, pos.nant[1], out);
  // The result is built and checked before redef.in, the first file, is written.
  POSCAR sc;
  POSCAR result = redefine_cell(pos, m, tol, &sc);
  if (orient) orient_cell(result, a, x, b, p);
  require_capacity(result.nant[0], result.nant[1], out);
  so_refuse_unsound(out, result);
  if (!write_redef_file(kRedefFile, m))
    refuse(kStructureRecord, std::string("ERROR! Cannot write ") + kRedefFile + " (" + system_reason() + "); nothing written.\n");
  // The supercell that holds every atom of the new cell, recorded as its own run.
  so_separator();
  so_input_line(in);
  show_cell(pos.vec, pos.xyz, types, pos.nant[0]);
  supercell_entries("temp", sc);
  so_separator();

  so_append(kBannerRedefine);
  so_file_name_line(out);
  so_write_result(out, result, species_indices(result));
  std::printf("Written redef.in file!\nWritten REDPOS file!\n");
}

// --- selective-dynamics flags ----------------------------------------------------------------

namespace {

Flags3 letter_flags(const char letters[3]) { return {letters[0], letters[1], letters[2]}; }

std::string letters_text(const char letters[3]) {
  return strprintf("%c %c %c", letters[0], letters[1], letters[2]);
}

// VASP reads a flag as T or F (either case); any other letter, or none from an
// empty word, would make a file it cannot read. The refusal goes to the record
// as well when `record`, else to standard output only.
void require_letters(const char letters[3], bool record) {
  for (int j = 0; j < 3; ++j)
    if (!std::strchr("TFtf", letters[j]) || letters[j] == '\0') {
      std::string shown;
      for (int k = 0; k < 3; ++k) shown += letters[k] ? std::string(1, letters[k]) + " " : "(none) ";
      refuse(record_if(record), "ERROR! The flag letters " + shown + "are not T or F; nothing written.\n");
    }
}

// Description line and result line of an operation without cell blocks, then
// the output file and the separator line.
void finish_edit(const std::string &description, const std::string &out, const POSCAR &pos) {
  so_append(description);
  so_output_line(out);
  so_write_output(out, pos);
}

}  // namespace

void EV_fixatomcoor(const std::string &in, const std::string &out, const std::string &axis,
                    double lo, double hi, const char letters[3]) {
  so_separator();
  so_input_line(in);
  int k = word_index(axis, {"x", "y", "z", "a", "b", "c"});
  if (k < 0)
    refuse(kStructureRecord,
           "ERROR! The axis word " + axis + " is not x, y, z, a, b or c; nothing written.\n");
  require_letters(letters, true);
  if (lo > hi)
    refuse(kStructureRecord,
           strprintf("ERROR! The range [%lf %lf] is empty: the lower bound comes first; nothing "
                     "written.\n",
                     lo, hi));
  POSCAR pos;
  read_or_refuse(in, pos);
  direct_to_carts(pos);
  pos.ifix = 0;
  for (int i = 0; i < pos.nant[0]; ++i) {
    double value;
    if (k < 3) {
      value = pos.xyz[i][k];
    } else {
      const double *v = pos.vec[k - 3];
      value = dot3(pos.xyz[i].data(), v) / dot3(v, v);
    }
    if (lo <= value && value <= hi) pos.fix[i] = letter_flags(letters);
  }
  finish_edit(strprintf("The atoms from %lf to %lf in %s axis\n are fixed as %s!\n", lo, hi,
                        axis.c_str(), letters_text(letters).c_str()),
              out, pos);
}

void EV_fixatomindex(const std::string &in, const std::string &out, int argc, char **argv,
                     const char letters[3]) {
  POSCAR pos;
  require_letters(letters, false);
  read_or_refuse(in, pos);
  const int n = pos.nant[0];
  auto index_error = [n] {
    refuse(strprintf("THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= %d\n", n));
  };
  // The words between the two file names and the three flags.
  const Args words{argc, argv};
  std::vector<int> list;
  for (int k = 3; k <= words.n() - 3; ++k) {
    const std::string word = words.s(k);
    if (word == "all") {
      for (int i = 1; i <= n; ++i) list.push_back(i);
      break;
    }
    if (word.find('-') != std::string::npos) {
      // Read as longs so that numbers beyond the int range are out of range
      // rather than wrapped onto small indices.
      long first = 0, second = 0;
      if (!range_word(word, first, second) || first < 1 || second < first || second > n) index_error();
      for (long i = first; i <= second; ++i) list.push_back(static_cast<int>(i));
    } else if (IsNum(word)) {
      long v = word_to_long(word);
      if (v < 1 || v > n || word.size() > 9) index_error();
      list.push_back(static_cast<int>(v));
    } else {
      // A number in another form is an index when it is a whole one ("2.0",
      // "+2"); one that is not ("2.5", "3x") is refused, and so is a word
      // that is no number at all ("Fe", "abc"): no word is passed over, and
      // nothing is written.
      long v = 0;
      if (!is_integer_word(word, v)) {
        double x = 0;
        if (is_real_word(word, x) || (word[0] >= '0' && word[0] <= '9')) refuse(integer_word_refusal(word, 1, n, v));
        refuse("Please Input Atom_Index! The word \"" + word + "\" is no atom number, range n-m or all; nothing "
               "written.\n");
      }
      if (v < 1 || v > n) index_error();
      list.push_back(static_cast<int>(v));
    }
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  so_separator();
  so_input_line(in);
  pos.ifix = 0;
  std::string description = "The atom ";
  for (int i : list) {
    pos.fix[i - 1] = letter_flags(letters);
    description += strprintf("%d ", i);
  }
  description += "are fixed as " + letters_text(letters) + "!\n";
  finish_edit(description, out, pos);
}

void EV_fixatomele(const std::string &in, const std::string &out,
                   const std::vector<std::string> &elements, const char letters[3]) {
  POSCAR pos;
  edit_begin(in, pos);
  require_letters(letters, true);
  // A word that names no species of the structure would flag nothing.
  for (const std::string &e : elements)
    if (std::find(pos.elemsym.begin(), pos.elemsym.end(), e) == pos.elemsym.end())
      refuse(kStructureRecord, "ERROR! The element " + e + " is not in " + in + "; nothing written.\n");
  int first = 0;
  for (int s = 0; s < pos.nant[1]; ++s) {
    if (std::find(elements.begin(), elements.end(), pos.elemsym[s]) != elements.end()) {
      pos.ifix = 0;
      for (int i = first; i < first + pos.typenum[s]; ++i)
        pos.fix[i] = letter_flags(letters);
    }
    first += pos.typenum[s];
  }
  std::string description = "The element ";
  for (const std::string &e : elements) description += e + " ";
  description += "are fixed as " + letters_text(letters) + "!\n";
  finish_edit(description, out, pos);
}

void EV_cleanfix(const std::string &file) {
  POSCAR pos;
  lock_for_edit(file);  // read and replaced by this run alone
  if (!read_poscar_file(file, pos)) fatal_stderr(missing_text(file, Missing::error_the));
  require_sound(pos, false);
  pos.ifix = 1;
  // Edited in place: through a temporary file beside the file (beside the
  // final target of a link) renamed into place, keeping the permission bits;
  // a failed write leaves the file as it was.
  if (!write_poscar_file(file, pos, true)) refuse("ERROR!Cannot write " + file + " (" + system_reason() + ")!\n");
}

// --- coordinate conversion, moving and sorting --------------------------------------------

namespace {

void convert_file(const std::string &in, const std::string &out, bool cartesian) {
  POSCAR pos;
  if (!read_poscar_file(in, pos)) refuse(missing_text(in, Missing::error_the));
  require_sound(pos, false);
  if (cartesian) direct_to_carts(pos);
  if (!write_poscar_file(out, pos)) refuse("ERROR!Cannot write " + out + " (" + system_reason() + ")!\n");
}

}  // namespace

void EV_direct_to_carts(const std::string &in, const std::string &out) {
  convert_file(in, out, true);
}

void EV_carts_to_direct(const std::string &in, const std::string &out) {
  convert_file(in, out, false);
}

void EV_move(const std::string &in, const std::string &out, const std::string &mode,
             const std::string &axis, const double shift[3], double lo, double hi) {
  POSCAR pos;
  edit_begin(in, pos);
  if (mode == "-c") {
    std::printf("Move in Carts coordinates!\n");
    direct_to_carts(pos);
  } else if (mode == "-d") {
    std::printf("Move in Direct coordinates!\n");
  } else {
    std::printf("Move in Initial coordinates!\n");
  }
  if (lo > hi) refuse(strprintf("There may be an error in the set range: [%lf %lf]!\n", lo, hi));
  int k = word_index(axis, {"x", "y", "z"});
  if (k < 0) {
    const std::string message = "ERROR! The axis word " + axis + " is not x, y or z; nothing written.\n";
    refuse(kStructureRecord, message, "axis is Error!\n" + message);
  }
  for (int i = 0; i < pos.nant[0]; ++i)
    if (lo <= pos.xyz[i][k] && pos.xyz[i][k] <= hi)
      for (int j = 0; j < 3; ++j) pos.xyz[i][j] += shift[j];
  finish_edit(strprintf("Atoms between [%lf, %lf] on %s moved %lf on x, %lf on y, %lf on z!\n", lo,
                        hi, axis.c_str(), shift[0], shift[1], shift[2]),
              out, pos);
}

void EV_atomsort_coord(const std::string &in, const std::string &out, const std::string &axis) {
  POSCAR pos;
  edit_begin(in, pos);
  int k = word_index(axis, {"x", "y", "z"});
  if (k < 0) refuse(kStructureRecord, "ERROR! The axis word " + axis + " is not x, y or z; nothing written.\n");
  direct_to_carts(pos);
  // Exchange sort within each species block: the atom at place p changes
  // places with every later atom of the block that lies lower.
  int first = 0;
  for (int s = 0; s < pos.nant[1]; ++s) {
    const int end = first + pos.typenum[s];
    for (int p = first; p + 1 < end; ++p)
      for (int q = p + 1; q < end; ++q)
        if (pos.xyz[p][k] > pos.xyz[q][k]) {
          std::swap(pos.xyz[p], pos.xyz[q]);
          std::swap(pos.fix[p], pos.fix[q]);
        }
    first = end;
  }
  finish_edit("Atoms are resorted according to the " + axis + "!\n", out, pos);
}

void EV_atomsort_element(const std::string &in, const std::string &out, const std::string &e1,
                         const std::string &e2) {
  POSCAR pos;
  edit_begin(in, pos);
  int i = -1, j = -1;
  for (int s = 0; s < pos.nant[1]; ++s) {
    if (pos.elemsym[s] == e1) i = s;
    if (pos.elemsym[s] == e2) j = s;
  }
  if (i < 0 || j < 0 || i == j) {
    const std::string why = i < 0 || j < 0 ? (i < 0 ? e1 : e2) + " is not a species of " + in
                                           : "both words name the species " + e1;
    refuse(kStructureRecord, "ERROR!The element is wrong!\n",
           "ERROR!The element is wrong! " + why + "; nothing written.\n");
  }
  // Species order with the two exchanged; the atoms follow their species.
  std::vector<int> order(pos.nant[1]), start(pos.nant[1]);
  for (int s = 0, first = 0; s < pos.nant[1]; first += pos.typenum[s], ++s) {
    order[s] = s;
    start[s] = first;
  }
  std::swap(order[i], order[j]);
  POSCAR sorted = pos;
  int m = 0;
  for (int s = 0; s < pos.nant[1]; ++s) {
    const int from = order[s];
    sorted.typenum[s] = pos.typenum[from];
    sorted.elemnum[s] = pos.elemnum[from];
    sorted.elemsym[s] = pos.elemsym[from];
    for (int a = start[from]; a < start[from] + pos.typenum[from]; ++a, ++m) {
      sorted.xyz[m] = pos.xyz[a];
      sorted.fix[m] = pos.fix[a];
    }
  }
  finish_edit("Atoms are resorted according to the " + e1 + " and " + e2 + "!\n", out, sorted);
}

// --- adsorbates --------------------------------------------------------------------------------

void adsorbent(const std::string &substrate, const std::string &molecule,
               const std::string &out, double height) {
  POSCAR s, m;
  for (const auto &[name, pos] : {std::pair{&substrate, &s}, std::pair{&molecule, &m}})
    if (!read_poscar_file(*name, *pos)) refuse(missing_text(*name));
  require_sound(s, false);
  require_sound(m, false);
  direct_to_carts(s);
  direct_to_carts(m);
  double z_top = -1e10, z_low = 1e10;
  for (const Vec3 &r : s.xyz) z_top = std::max(z_top, r[2]);
  for (const Vec3 &r : m.xyz) z_low = std::min(z_low, r[2]);
  const double lift = height - (z_low - z_top);

  // Species table: the substrate's species, then the molecule's new ones.
  struct Species {
    std::string symbol;
    int elemnum;
    std::vector<Vec3> xyz;
    std::vector<Flags3> fix;
  };
  std::vector<Species> table;
  for (int k = 0, first = 0; k < s.nant[1]; first += s.typenum[k], ++k) {
    Species sp{s.elemsym[k], s.elemnum[k], {}, {}};
    sp.xyz.assign(s.xyz.begin() + first, s.xyz.begin() + first + s.typenum[k]);
    sp.fix.assign(s.fix.begin() + first, s.fix.begin() + first + s.typenum[k]);
    table.push_back(std::move(sp));
  }
  for (int k = 0, first = 0; k < m.nant[1]; first += m.typenum[k], ++k) {
    int target = -1;
    for (int t = 0; t < s.nant[1]; ++t)
      if (s.elemsym[t] == m.elemsym[k]) target = t;
    if (target < 0) {
      table.push_back(Species{m.elemsym[k], m.elemnum[k], {}, {}});
      target = static_cast<int>(table.size()) - 1;
    }
    for (int a = first; a < first + m.typenum[k]; ++a) {
      Vec3 r = m.xyz[a];
      r[2] += lift;
      table[target].xyz.push_back(r);
      table[target].fix.push_back({'T', 'T', 'T'});
    }
  }
  long long atoms = static_cast<long long>(s.nant[0]) + m.nant[0];
  require_capacity(static_cast<double>(atoms), static_cast<double>(table.size()), out, false);

  POSCAR o;
  o.title = "Generated by LATTIVOX";
  o.latt = s.latt;
  o.ifix = s.ifix;
  o.iflg = 1;
  std::memcpy(o.vec, s.vec, sizeof o.vec);
  o.resize(static_cast<int>(atoms), static_cast<int>(table.size()));
  o.nant[0] = static_cast<int>(atoms);
  o.nant[1] = static_cast<int>(table.size());
  int a = 0;
  for (std::size_t k = 0; k < table.size(); ++k) {
    o.elemsym[k] = table[k].symbol;
    o.elemnum[k] = table[k].elemnum;
    o.typenum[k] = static_cast<int>(table[k].xyz.size());
    for (std::size_t i = 0; i < table[k].xyz.size(); ++i, ++a) {
      o.xyz[a] = table[k].xyz[i];
      o.fix[a] = table[k].fix[i];
    }
  }
  std::string why = structure_defect(o);
  if (!why.empty()) refuse("ERROR! In " + out + ", " + why + "; nothing written.\n");
  if (!write_poscar_file(out, o)) refuse("ERROR!Cannot write " + out + " (" + system_reason() + ")!\n");
  std::printf("Written %s file!\n", out.c_str());
}
