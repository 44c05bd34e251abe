#include "structure_operator.h"

#include <algorithm>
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

// --- symmetry report ----------------------------------------------------------------------------

// === operations added after the symmetry report go below this line ===
