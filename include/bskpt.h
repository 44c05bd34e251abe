// Band paths: the Bravais classification of a crystal, the high-symmetry points
// of every Bravais sub-case and the k-paths through them, for bulk crystals
// (--kpt3d) and layers (--kpt2d). Reads a structure in POSCAR text; writes
// UNITCELL, the primitive cell of the path (PRIMPOS), HIGH_SYMMETRY_POINT and
// the line-mode k-point file NEWKPATH.
#ifndef LATTIVOX_BSKPT_H
#define LATTIVOX_BSKPT_H

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kpta.h"
#include "read_write.h"
#include "spg_bridge.h"

// One high-symmetry k-point.
struct Symmpoint {
  double x, y, z;     // fractions of the three reciprocal basis vectors of the path's cell
  std::string label;  // printed name, e.g. "GAMMA", "X_1", "SIGMA_0"
  Symmpoint(double x_, double y_, double z_, const std::string &label_)
      : x(x_), y(y_), z(z_), label(label_) {}
};

// Two labels of one point: equal, or both a spelling of Γ (G, GAMMA, Gamma,
// \Gamma, GM, Γ), as path files of other tools write it.
bool same_label(const std::string &a, const std::string &b);

// The fourteen lattice types; aP also takes every case that is not placed.
enum Bravais { cP = 1, cF, cI, tP, tI, oP, oF, oI, oC, hP, hR, mP, mC, aP };

// Lengths of rows 1-3 and the angles (radians) between rows 2,3 / 1,3 / 1,2.
void get_cell_params(const double rows[3][3], double &a, double &b, double &c, double &alpha,
                     double &beta, double &gamma);
// Lattice type from the centring kind and the space-group number.
Bravais find_bravais(Centering centring, int number);
// True when space group `number` contains the inversion; an unknown number
// reads as false (and is remembered as such).
bool time_reversal_lookup(int number);

// One right-angle rule for every acute/right/obtuse decision of the band paths:
// an angle counts as right when its cosine is within kRightAngleCos of 0.
constexpr double kRightAngleCos = 1e-4;
enum class AngleKind { Acute, Right, Obtuse };
AngleKind angle_kind(double cosine);

// The points and path of one sub-case, ready for the writers.
struct KPathSet {
  std::string subcase;                 // sub-case symbol, e.g. "tI1"; empty = none matched
  std::vector<Symmpoint> points;       // in table order
  std::string path;                    // letters, runs separated by '|'
  std::map<char, Symmpoint> letters;   // path letter -> point (first point with the letter)
  bool empty() const { return points.empty(); }
};

// Chooses the sub-case of `type` for the lattice rows (conventional cell; for aP
// the reciprocal rows of the reduced cell) and fills its points and path.
// Empty when no sub-case applies. The commands write HIGH_SYMMETRY_POINT and
// NEWKPATH from it only once the primitive cell of the path is known, so a
// run that stops leaves no partial set of files.
KPathSet highsymm_points(Bravais type, const double rows[3][3], int number);

// --- path files -----------------------------------------------------------------------------
// Segment end points of a path string: start and end point of every segment.
std::vector<Symmpoint> get_path(const std::string &path, const std::map<char, Symmpoint> &letters);
// Suggested path text of HIGH_SYMMETRY_POINT ("GAMMA-X-M|R-X...").
std::string suggested_path(const std::string &path, const std::map<char, Symmpoint> &letters,
                           bool inversion);
// Writes HIGH_SYMMETRY_POINT and announces it.
void write_highsymmpoint(const std::vector<Symmpoint> &points, const std::string &path,
                         const std::map<char, Symmpoint> &letters, bool inversion);
// Writes NEWKPATH (n points per segment) and announces it; an empty path is
// refused and nothing is written.
void write_kpt(const std::vector<Symmpoint> &ends, int n, bool inversion);

// --- 2-D paths ------------------------------------------------------------------------------
// Net of the first two lattice rows (lengths a, b, cosine of their angle).
KPathSet net_2d_points(double a, double b, double cos_gamma);
// Brings the in-plane rows of a layer's primitive cell (rows 1, 2; row 3 out of
// plane) into the cell the 2-D tables are written for: an obtuse oblique angle
// made acute, a rhombic cell replaced by its centred-rectangular primitive cell.
// Returns the integer matrix M (new rows = M x old rows).
std::array<std::array<int, 3>, 3> standardise_2d_rows(double rows[3][3]);
// --kpt2d handler. The cell of the path (written to `out`) has the layer's
// net as rows 1, 2 and the vector across the vacuum as row 3; a layer whose
// third row leans gets the net of its own in-plane translations.
void bandskpt_2d(const std::string &in, const std::string &out, int n);

// --- 3-D paths -------------------------------------------------------------------------------
// A periodic structure in spglib's convention.
struct Cell {
  int size = 0;              // number of atoms
  double lattice[3][3];      // basis vectors as columns: [i][j] = Cartesian component i of vector j, Å
  std::vector<int> types;    // size entries: 1-based species index
  std::vector<Vec3> position;  // size entries: fractional coordinates
};
// A cell with room for `size` atoms; none when size <= 0.
std::unique_ptr<Cell> cel_alloc_cell(int size);
// Copies the lattice (columns) and, for the cell's atoms, types and positions
// reduced by their nearest integers into [-1/2, 1/2].
void cel_set_cell(Cell &cell, const double lattice[3][3], const Vec3 *positions, const int *types);
// The cell on the sub-lattice `lattice` (columns) with one atom per group of
// atoms that coincide once folded into it; mapping[i] = output atom of input
// atom i. None when the atom count does not divide or no grouping is found.
std::unique_ptr<Cell> cel_trim_cell(std::vector<int> &mapping, const double lattice[3][3],
                                    const Cell &cell, double symprec);
// m = a^-1; 0 (m unchanged) when |det a| < precision.
int mat_inverse_matrix_d3(double m[3][3], const double a[3][3], double precision);
// Primitive cell of a conventional cell (P: input -> conventional setting);
// mapping (when given) receives the primitive atom of every input atom.
std::unique_ptr<Cell> Transform_to_Primitive(const Cell &cell, const double P[3][3],
                                             Centering centring, int number, double symprec,
                                             std::vector<int> *mapping = nullptr);
// Triclinic reduction: from the lattice rows L of the conventional cell, the
// rows L4 of the reduced cell and its reciprocal rows K4 (2π included), whose
// angles are all acute or all right-or-obtuse. False when the reduction fails.
bool reduce_triclinic(const double L[3][3], double L4[3][3], double K4[3][3]);
// --kpt3d handler.
void bandskpt_3d(const std::string &in, const std::string &out, int n);

// --- special k-point lists -------------------------------------------------------------------
// The irreducible points of a mesh, the hybrid-functional list and the unfolding list (both
// NEWKPT, explicit), the Fermi-surface list FERMIKPT, the planar 3-D band grid 3DbandKPT and
// the unfolding map KPOINTS_MAPPING_TABLE. Meshes are chosen by the rules of kpta.h; the path
// comes from NEWKPATH.

// Irreducible points of a k-point mesh.
struct IrMesh {
  KMesh mesh{};                // divisions used
  std::array<int, 3> shift{};  // per axis 1 = shifted by half a step (mesh_shift)
  std::vector<int> weights;    // mesh points the symmetry maps onto each point; sum n1 n2 n3
  std::vector<Vec3> points;    // fractions of the reciprocal basis, each in (-1/2, 1/2]
};
// Irreducible points of the mesh under the structure's rotations and time
// reversal, in spglib's order (the mesh points that represent themselves, in
// increasing grid index). A structure spglib refuses ends the run (status 1).
IrMesh ir_reciprocal_mesh(const POSCAR &pos, const KMesh &mesh, char letter);
// spglib's irreducible mapping relates true images only on a mesh the
// crystal's rotations keep; on any other mesh every point must be an image of
// the irreducible point that stands for it (address and map as spglib gives
// them), else the run ends: the weights of the list would be wrong.
void check_mesh_mapping(const POSCAR &pos, const KMesh &mesh, const std::array<int, 3> &shift,
                        const std::vector<std::array<int, 3>> &address, const std::vector<int> &map);
// The same for a structure file and a mesh choice (kpta.h); a file that cannot
// be opened ends the run with "%s IS NOT EXIST!".
IrMesh ir_reciprocal_mesh(const std::string &file, const MeshChoice &choice);

// The one reader of a line-mode path file (NEWKPATH as write_kpt writes it,
// or a line-mode KPOINTS): from line 5 on, every line that is not blank holds
// three coordinates and the label: the fourth word, or the word after the
// comment mark "!" or "#" that starts it ("0.5 0 0 ! M", "0 0 0 !\Gamma");
// "XX" when there is none. Points in file order, consecutive pairs
// being segments. The coordinates are fractions of the reciprocal vectors, or,
// when line 4 starts with C, c, K or k, Cartesian in units of 2 pi / (scale
// factor), as VASP reads them: those are turned into fractions with the
// lattice and scale factor of `cell`, and refused when no cell is given.
// When per_segment is given, it receives the points per segment of line 2.
// A missing file ends the run with "<path> IS NOT EXIST!"; a point line
// without three finite numbers, or (when asked for) a line 2 without a count
// of at least 1, with its place in the file.
std::vector<Symmpoint> read_kpath_points(const std::string &path, long *per_segment = nullptr,
                                         const POSCAR *cell = nullptr);

// Points along the segments (1, 2), (3, 4), ... of a path (a last unpaired
// point is left out): a segment of Cartesian length d (reciprocal rows B, 1/Å,
// 2π included) gets the integer part of d / step points, at least 5, evenly
// spaced with both ends included.
struct PathSampling {
  std::vector<int> counts;   // points of each segment
  std::vector<Vec3> points;  // fractional, segment after segment
};
// Refuses a step that is not a positive number, a path without a segment and
// more than kMaxMeshPoints points (status 1).
PathSampling sample_path(const std::vector<Symmpoint> &ends, const double B[3][3], double step);

// --kahse, --kvhse, --kmhse: NEWKPT holding the weighted irreducible points of
// the mesh of `file`, then the path of NEWKPATH sampled every `step` 1/Å with
// weight 0; its first line records the mesh, the counts and the segments.
void HSE_mesh(const std::string &file, const MeshChoice &choice, double step);
// --fska, --fskv, --fskm: FERMIKPT, the irreducible points of the mesh.
void GetFermiMesh(const std::string &file, const MeshChoice &choice);
// --3dka, --3dkv, --3dkm: 3DbandKPT, an n1 x n2 grid over the first two
// reciprocal vectors from -1/2 to 1/2 (n1, n2 of the mesh, at least 2 each).
void Get3DbandMesh(const std::string &file, const MeshChoice &choice);

// --- band unfolding: the supercell matrix -------------------------------------------------
// The one convention of band unfolding, shared by the unfolding k-point list and
// the unfolding of bands: "redef.in" holds the integer matrix M with supercell
// lattice rows Ls = M Lp (Lp the primitive rows, as --redef builds them). A
// k-point k in fractions of the primitive reciprocal vectors is the supercell
// k-point K = M k (column vectors: K_i = sum_j M[i][j] k_j) in fractions of the
// supercell's; back, k = M^-1 K.
struct SupercellMap {
  double M[3][3];     // redef.in rows: supercell row i = sum_j M[i][j] primitive row j
  double Minv[3][3];  // M^-1
  Vec3 to_supercell(const Vec3 &k) const;  // K = M k
  // No command calls to_primitive; the tests check the folds with it.
  Vec3 to_primitive(const Vec3 &K) const;  // k = M^-1 K
  void primitive_rows(const double Ls[3][3], double Lp[3][3]) const;  // Lp = M^-1 Ls
};
// A primitive k-point folded into the supercell's zone: K = M k, the integer
// vector G with G_j = the integer part (toward zero) of K_j + 1/2, and the
// folded point K' = K - G.
struct FoldedK {
  Vec3 K;                  // M k, fractions of the supercell reciprocal vectors
  std::array<int, 3> G;    // reciprocal supercell vector taken off
  Vec3 folded;             // K - G
};
FoldedK fold_kpoint(const SupercellMap &map, const Vec3 &k);
// Reads the matrix of "redef.in" (first line skipped, then three rows of three
// numbers) into m. A missing file ends the run with "%s is not exist", one
// with fewer rows with "Can't find tran_matrix from %s!".
void get_tran_matrix(const std::string &file, double m[3][3]);
// The map of the matrix in `file`; a matrix that is not integer or is
// singular ends the run (status 1).
SupercellMap read_supercell_map(const std::string &file);
// --unka, --unkv, --unkm: for the supercell structure in `file` and the matrix
// file (redef.in), NEWKPT with the weighted irreducible points of the supercell
// mesh and the folded points K' of the primitive path of NEWKPATH (weight 0),
// and KPOINTS_MAPPING_TABLE with k, K' and G of every path point.
void getunfoldkpoints(const std::string &file, const MeshChoice &choice, double step,
                      const std::string &matrix_file);

#endif
