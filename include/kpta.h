// Automatic k-point meshes: the two mesh rules that size every k-point mesh of
// the program (k-points per reciprocal atom, k-spacing), the mesh choice of a
// command with its checks, and the automatic-mesh file NEWKPT of --ka, --kv
// and --k. Reads a structure in POSCAR text.
#ifndef LATTIVOX_KPTA_H
#define LATTIVOX_KPTA_H

#include <array>
#include <string>

#include "read_write.h"

using KMesh = std::array<int, 3>;  // divisions along the three reciprocal basis vectors

// Most points (n1 n2 n3) of any mesh the program builds.
constexpr long long kMaxMeshPoints = 10000000;

// Mesh-type letter: Monkhorst-Pack for 'M' and 'm', Gamma-centred for any other.
bool is_monkhorst_pack(char letter);
// Half-step shift of a mesh, per axis 1 (shifted) or 0: only a Monkhorst-Pack
// mesh is shifted, and only along axes with an even number of divisions (an
// odd Monkhorst-Pack division contains k = 0, as VASP generates it; so does a
// vacuum axis with its single division). The one rule of every mesh reduction.
std::array<int, 3> mesh_shift(char letter, const KMesh &mesh);

// The mesh rules on reciprocal rows B (2π included, 1/Å). Axes whose vacuum
// flag is set get one division. kpta: about kppra / atoms (integer division,
// at least 1) points in all, divisions in proportion to the reciprocal
// heights, even for a Monkhorst-Pack letter. kpvf: |b_i| / spacing rounded,
// made even, at least 2. A division beyond kMaxMeshPoints is kMaxMeshPoints + 1.
KMesh kpta(const double B[3][3], int kppra, int atoms, char letter, const bool vacuum[3]);
KMesh kpvf(const double B[3][3], double spacing, char letter, const bool vacuum[3]);

// How a command chooses its mesh.
struct MeshChoice {
  std::string mode;       // "ka" (by kppra), "kv" (by spacing) or "kpt" (mesh given)
  int kppra = 0;          // k-points per reciprocal atom, mode "ka"
  double spacing = 0.0;   // k-spacing in 1/Å with 2π included, mode "kv"
  KMesh mesh{{1, 1, 1}};  // divisions, mode "kpt" (vacuum flags do not change them)
  char letter = 'G';      // mesh-type letter
};

// The three kinds of choice.
MeshChoice mesh_by_kppra(int kppra, char letter);
MeshChoice mesh_by_spacing(double spacing, char letter);
MeshChoice mesh_given(const KMesh &mesh, char letter);

// Refuses (message, status 1) a choice that no structure can make sound: a
// spacing that is not a positive number, given divisions below 1 or above
// kMaxMeshPoints points. Checked before any file is read or written.
void check_mesh_choice(const MeshChoice &choice);
// The mesh of a checked choice for a structure (lattice as read, scale
// applied): "ka" by kpta, "kv" by kpvf, "kpt" as given. Refuses k-points per
// reciprocal atom below the atom count and a mesh above kMaxMeshPoints points.
KMesh mesh_of_choice(const POSCAR &pos, const MeshChoice &choice);

// Reads a structure file for a mesh command; a file that cannot be opened
// ends the run with `missing` (missing_text(file) when none is given), a
// structure without a volume with a message of its own (status 1).
POSCAR read_mesh_structure(const std::string &file, const std::string &missing);
POSCAR read_mesh_structure(const std::string &file);

// Writes NEWKPT in the automatic form ("Monkhorst-pack" for a Monkhorst-Pack
// letter, else "Gamma-centeredk") and announces it; divisions below 1 or above
// kMaxMeshPoints points are refused.
void w_kpt(char letter, const KMesh &mesh);
// --ka: mesh of the structure in `file` by kppra k-points per reciprocal atom.
void E_ikppra(const std::string &file, char letter, int kppra);
// --kv: mesh of the structure in `file` by the k-spacing.
void E_ikspac(const std::string &file, char letter, double spacing);

#endif
