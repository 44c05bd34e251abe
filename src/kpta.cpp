// Automatic k-point meshes: the kpta and kpvf rules, the checks of a mesh
// choice and the automatic-mesh file NEWKPT.
#include "kpta.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "textio.h"
#include "tools.h"

bool is_monkhorst_pack(char letter) {
  return std::toupper(static_cast<unsigned char>(letter)) == 'M';
}

std::array<int, 3> mesh_shift(char letter, const KMesh &mesh) {
  std::array<int, 3> shift{{0, 0, 0}};
  if (is_monkhorst_pack(letter))
    for (int i = 0; i < 3; ++i) shift[i] = mesh[i] % 2 == 0 ? 1 : 0;
  return shift;
}

namespace {

// A division count as an int, saturated just above the largest mesh so that a
// tiny spacing or an extreme cell cannot overflow.
int saturated_division(double x) {
  if (!(x < static_cast<double>(kMaxMeshPoints))) return static_cast<int>(kMaxMeshPoints + 1);
  return static_cast<int>(x);
}

// Points of a mesh, in floating point: three saturated divisions may exceed
// any integer type.
double mesh_points(const KMesh &m) {
  return static_cast<double>(m[0]) * m[1] * m[2];
}

void apply_vacuum(KMesh &mesh, const bool vacuum[3]) {
  for (int i = 0; i < 3; ++i)
    if (vacuum[i]) mesh[i] = 1;
}

}  // namespace

KMesh kpta(const double B[3][3], int kppra, int atoms, char letter, const bool vacuum[3]) {
  const bool mp = is_monkhorst_pack(letter);
  double C[3][3], area[3];  // C[i] = B[i+1] x B[i+2], the normal of the other two rows
  cross(B[1], B[2], C[0]);
  cross(B[2], B[0], C[1]);
  cross(B[0], B[1], C[2]);
  getlength(C, area);
  const double V = std::fabs(dot3(B[0], C[0]));
  // Reciprocal heights: spacing of neighbouring lattice planes, 2π / |a_i|.
  const double h[3] = {V / area[0], V / area[1], V / area[2]};
  const double M = atoms > 0 ? static_cast<double>(kppra / atoms) : 0.0;
  const double N = std::pow(h[0] * h[1] * h[2] / M, 1.0 / 3.0);
  KMesh n{};
  double r[3];
  for (int i = 0; i < 3; ++i) {
    const double q = h[i] / N;
    n[i] = saturated_division(q + 0.5);
    r[i] = q - n[i];
    if (mp && n[i] % 2 != 0) {
      if (n[i] <= kMaxMeshPoints) ++n[i];
      r[i] = 0.0;
    }
  }
  // Grow the axes with the largest remainder until the mesh holds M points.
  while (mesh_points(n) < M && *std::max_element(n.begin(), n.end()) <= kMaxMeshPoints) {
    const double Z = std::max({0.0, r[0], r[1], r[2]});
    bool grown = false;
    for (int i = 0; i < 3; ++i)
      if (std::fabs(r[i] - Z) < 1e-4) {
        n[i] += mp ? 2 : 1;
        r[i] = 0.0;
        grown = true;
      }
    if (!grown) r[std::max_element(r, r + 3) - r] = Z;  // rounding only: grow the largest next
  }
  apply_vacuum(n, vacuum);
  return n;
}

KMesh kpvf(const double B[3][3], double spacing, char /*letter*/, const bool vacuum[3]) {
  KMesh n{};
  double length[3];
  getlength(B, length);
  for (int i = 0; i < 3; ++i) {
    n[i] = saturated_division(length[i] / spacing + 0.5);
    if (n[i] <= 0) n[i] = 2;
    if (n[i] % 2 != 0 && n[i] <= kMaxMeshPoints) ++n[i];
  }
  apply_vacuum(n, vacuum);
  return n;
}

// --- the mesh choice of a command ---------------------------------------------------------

namespace {

// Refuses a mesh with an axis below one division or too many points.
void check_mesh(const KMesh &mesh, const char *what) {
  for (int i = 0; i < 3; ++i)
    if (mesh[i] < 1)
      fatal(strprintf("Error: the %s %d %d %d has an axis with fewer than 1 division; nothing "
                      "written.\n", what, mesh[0], mesh[1], mesh[2]));
  if (mesh_points(mesh) > static_cast<double>(kMaxMeshPoints))
    fatal(strprintf("Error: the %s %d %d %d has more than %lld points; nothing written.\n", what,
                    mesh[0], mesh[1], mesh[2], kMaxMeshPoints));
}

}  // namespace

MeshChoice mesh_by_kppra(int kppra, char letter) { return {"ka", kppra, 0.0, {{1, 1, 1}}, letter}; }
MeshChoice mesh_by_spacing(double spacing, char letter) { return {"kv", 0, spacing, {{1, 1, 1}}, letter}; }
MeshChoice mesh_given(const KMesh &mesh, char letter) { return {"kpt", 0, 0.0, mesh, letter}; }

void check_mesh_choice(const MeshChoice &choice) {
  if (choice.mode == "kv" && !(std::isfinite(choice.spacing) && choice.spacing > 0))
    fatal(strprintf("Error: the k-spacing must be a positive number (%g); nothing written.\n",
                    choice.spacing));
  if (choice.mode == "kpt") check_mesh(choice.mesh, "mesh");
}

KMesh mesh_of_choice(const POSCAR &pos, const MeshChoice &choice) {
  check_mesh_choice(choice);
  double B[3][3];
  RecMat(pos.vec, B);
  bool vacuum[3];
  has_vacuum_slab_or_not(pos, vacuum);
  KMesh mesh = choice.mesh;
  if (choice.mode == "ka") {
    if (choice.kppra < pos.nant[0])
      fatal(strprintf("Error: %d k-points per reciprocal atom is fewer than the %d atoms of the "
                      "structure (no k-point at all); nothing written.\n",
                      choice.kppra, pos.nant[0]));
    mesh = kpta(B, choice.kppra, pos.nant[0], choice.letter, vacuum);
  } else if (choice.mode == "kv") {
    mesh = kpvf(B, choice.spacing, choice.letter, vacuum);
  } else if (choice.mode != "kpt") {
    internal_error("mesh mode '" + choice.mode + "'");
  }
  check_mesh(mesh, "k-point mesh");
  return mesh;
}

POSCAR read_mesh_structure(const std::string &file) { return read_mesh_structure(file, missing_text(file)); }

POSCAR read_mesh_structure(const std::string &file, const std::string &missing) {
  POSCAR pos;
  if (!read_poscar_file(file, pos)) fatal(missing);
  const std::string why = structure_defect(pos);
  if (!why.empty())
    fatal("Error: in " + file + ", " + why + "; no k-point mesh can be built. Nothing written.\n");
  return pos;
}

// --- NEWKPT, automatic form ------------------------------------------------------------------

void w_kpt(char letter, const KMesh &mesh) {
  check_mesh(mesh, "mesh");
  TextWriter w;
  if (!w.open("NEWKPT")) fatal(strprintf("Error: cannot create NEWKPT (%s); nothing written.\n", system_reason()));
  std::string &out = w.buffer();
  out += "Automatic mesh \n0\n";
  out += is_monkhorst_pack(letter) ? "Monkhorst-pack\n" : "Gamma-centeredk\n";
  out += strprintf("%d %d %d \n", mesh[0], mesh[1], mesh[2]);
  out += "0 0 0 \n";
  if (!w.commit()) fatal(strprintf("Error: cannot write NEWKPT (%s); nothing written.\n", system_reason()));
  std::printf("Written NEWKPT file!\n");
}

namespace {

// The automatic mesh of a structure file by one of the two rules.
void automatic_mesh(const std::string &file, const MeshChoice &choice) {
  check_mesh_choice(choice);
  const POSCAR pos = read_mesh_structure(file, file + " cannot open \n");
  w_kpt(choice.letter, mesh_of_choice(pos, choice));
}

}  // namespace

void E_ikppra(const std::string &file, char letter, int kppra) {
  automatic_mesh(file, mesh_by_kppra(kppra, letter));
}

void E_ikspac(const std::string &file, char letter, double spacing) {
  automatic_mesh(file, mesh_by_spacing(spacing, letter));
}
