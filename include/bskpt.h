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

#include "read_write.h"
#include "spg_bridge.h"

// One high-symmetry k-point.
struct Symmpoint {
  double x, y, z;     // fractions of the three reciprocal basis vectors of the path's cell
  std::string label;  // printed name, e.g. "GAMMA", "X_1", "SIGMA_0"
  Symmpoint(double x_, double y_, double z_, const std::string &label_)
      : x(x_), y(y_), z(z_), label(label_) {}
};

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
// reported and nothing is written (false).
bool write_kpt(const std::vector<Symmpoint> &ends, int n, bool inversion);

// --- 2-D paths ------------------------------------------------------------------------------
// Net of the first two lattice rows (lengths a, b, cosine of their angle).
KPathSet net_2d_points(double a, double b, double cos_gamma);
// Brings the in-plane rows of a layer's primitive cell (rows 1, 2; row 3 out of
// plane) into the cell the 2-D tables are written for: an obtuse oblique angle
// made acute, a rhombic cell replaced by its centred-rectangular primitive cell.
// Returns the integer matrix M (new rows = M x old rows).
std::array<std::array<int, 3>, 3> standardise_2d_rows(double rows[3][3]);
// --kpt2d handler.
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

#endif
