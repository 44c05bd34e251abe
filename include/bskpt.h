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

// One high-symmetry k-point.
struct Symmpoint {
  double x, y, z;     // fractions of the three reciprocal basis vectors of the path's cell
  std::string label;  // printed name, e.g. "GAMMA", "X_1", "SIGMA_0"
  Symmpoint(double x_, double y_, double z_, const std::string &label_)
      : x(x_), y(y_), z(z_), label(label_) {}
};

// The fourteen lattice types; aP also takes every case that is not placed.
enum Bravais { cP = 1, cF, cI, tP, tI, oP, oF, oI, oC, hP, hR, mP, mC, aP };

// Centring kinds of a space-group type, with the values of spglib's enumeration.
enum CentringKind {
  kCentringError = 0, kCentringPrimitive, kCentringBody, kCentringFace, kCentringAFace,
  kCentringBFace, kCentringCFace, kCentringBase, kCentringRhombohedral
};

// Lengths of rows 1-3 and the angles (radians) between rows 2,3 / 1,3 / 1,2.
void get_cell_params(const double rows[3][3], double &a, double &b, double &c, double &alpha,
                     double &beta, double &gamma);
// Lattice type from the centring kind and the space-group number.
Bravais find_bravais(int centring, int number);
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
// Empty when no sub-case applies.
KPathSet highsymm_points(Bravais type, const double rows[3][3], int number);
// highsymm_points, then HIGH_SYMMETRY_POINT is written and the segment end
// points returned (empty, and nothing written, when no sub-case applies).
std::vector<Symmpoint> find_highsymmpoint(Bravais type, const double rows[3][3], int number,
                                          bool inversion);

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
// net_2d_points, then HIGH_SYMMETRY_POINT is written; the end points are returned.
std::vector<Symmpoint> get_2Dpath(double a, double b, double cos_gamma);
// Brings the in-plane rows of a layer's primitive cell (rows 1, 2; row 3 out of
// plane) into the cell the 2-D tables are written for: an obtuse oblique angle
// made acute, a rhombic cell replaced by its centred-rectangular primitive cell.
// Returns the integer matrix M (new rows = M x old rows).
std::array<std::array<int, 3>, 3> standardise_2d_rows(double rows[3][3]);
// --kpt2d handler.
void bandskpt_2d(const std::string &in, const std::string &out, int n);

#endif
