// Cell operations on structure files: primitive, conventional and IEEE cells,
// the symmetry report "SYMMCAR" and the other structure options. Each reads
// one POSCAR-layout file ("INPOS" by default), writes its result file and
// appends its progress and errors to the running record "structure_operator".
#ifndef LATTIVOX_STRUCTURE_OPERATOR_H
#define LATTIVOX_STRUCTURE_OPERATOR_H

#include <string>
#include <vector>

#include "read_write.h"
#include "spg_bridge.h"

// --- the running record "structure_operator" -----------------------------------------
// Only ever appended to: every write opens it, appends and closes it.
extern const char *const kStructureRecord;      // "structure_operator"
void so_append(const std::string &text);        // appends text as it is
void so_separator();                            // 52 asterisks
void so_input_line(const std::string &name);    // "INPUT: %s\n"
void so_file_name_line(const std::string &name);  // "FILE NAME: %s\n"
void so_output_line(const std::string &name);   // "OUTPUT: %s\n"
// The refusal of a missing input: "ERROR!The %s is not exist!\n" and the
// separator line in the record, the same line on standard error, status 1.
[[noreturn]] void so_refuse_missing(const std::string &name);

// Operation banners (each ends with a line feed).
extern const char *const kBannerPrimitive;   // EV_primitive
extern const char *const kBannerRefine;      // EV_unitcell
extern const char *const kBannerSuperCell;   // EV_supercell
extern const char *const kBannerAffine;      // EV_affine
extern const char *const kBannerAlias;       // EV_alias_tensile, EV_alias_shear
extern const char *const kBannerProjection;  // EV_rotproj, EV_indproj, EV_matproj
extern const char *const kBannerRedefine;    // EV_redefine
extern const char *const kBannerRecell;      // EV_recell

// Cell block: "Lattice parameter:", the three rows ("%f %f %f"), "Atomic
// positions:", then per atom "%d: %f %f %f" with its species index and its
// coordinates as held (fractional or Cartesian).
std::string cell_block(const double vec[3][3], const std::vector<Vec3> &xyz,
                       const std::vector<int> &types, int n);
void show_cell(const double vec[3][3], const std::vector<Vec3> &xyz, const std::vector<int> &types,
               int n);

// --- the common course of an operation ------------------------------------------------
// Every failure of an operation is a refusal (see refuse in textio.h): its
// entry and the separator line in the record, the message on standard error,
// nothing written, status 1.
// Reads `in` into pos (positions fractional afterwards) and types (1-based
// species index per atom), and appends the input's cell block; a file that
// cannot be opened is refused (so_refuse_missing).
void so_load_structure(const std::string &in, POSCAR &pos, std::vector<int> &types);
// Separator and input line, so_load_structure, then the banner and the
// output-name line.
void so_begin(const std::string &in, const std::string &out, const char *banner, POSCAR &pos,
              std::vector<int> &types);
// Cell block of the result, the output file (replaced as a whole) and the
// separator line; a result no cell can be built from or a file that cannot be
// written is refused.
void so_write_result(const std::string &out, const POSCAR &pos, const std::vector<int> &types);
// The output file and the separator line (the same, without the cell block).
void so_write_output(const std::string &out, const POSCAR &pos);

// --- hand-over to and from spglib's cell form ------------------------------------------
// Species-index array: the value k into the next typenum[k-1] entries, k = 1..ntypes.
void translate_typenum_type(int *types, int ntypes, const int *typenum);
// Counts runs of equal species indices back into typenum[0 .. nant[1]-1]
// (the types must come grouped by species with exactly nant[1] runs). No
// command calls it; so_take_cell counts the species of a cell from spglib.
void translate_type_typenum(const int *types, const int *nant, int *typenum);
// The species-index array of a structure (grouped by species, 1-based).
std::vector<int> species_indices(const POSCAR &pos);
// Each lattice row divided by its length.
void get_unitvector(const double lattice[3][3], double ua[3], double ub[3], double uc[3]);

// Puts the atoms of a cell into the record sorted by species index (stable),
// recounting typenum over the record's nant[1] species. flags_of[i] is the
// input atom whose selective-dynamics flags atom i of the cell takes ("T T T"
// when -1). False when the cell holds more than kMaxAtoms atoms or a species
// index outside 1..nant[1].
bool so_take_cell(const SpgCell &cell, const std::vector<int> &flags_of, POSCAR &pos,
                  std::vector<int> &types);

// --- primitive, conventional and IEEE cells ----------------------------------------------
// Primitive cell of `in` written to `out` (a cell spglib refuses is refused).
void EV_primitive(const std::string &in, const std::string &out);
// Conventional standard cell of `in` written to `out` (the same). `written`,
// when given, receives the cell as the file holds it (its printed digits).
void EV_unitcell(const std::string &in, const std::string &out, POSCAR *written = nullptr);
// Conventional cell re-oriented by the IEEE rules of its crystal family.
void EV_recell(const std::string &in, const std::string &out);

// --- symmetry report ------------------------------------------------------------------------
// Space group of `in` reported in "SYMMCAR" (replaced at every run).
void EV_get_symmetry(const std::string &in);
// Pearson symbol: family letter, centring letter and the atoms of the
// conventional cell (of the rhombohedral cell for an R lattice).
std::string pearson_symbol(int number, int hall_number, int n_std_atoms);

// --- cell editing -----------------------------------------------------------------------
// Supercells, strain and separation series, projections, redefinition,
// selective-dynamics flags, coordinate conversion, moving, sorting, adsorbates.
// Results that can grow (supercell, redefinition, adsorbate) are refused when
// they would exceed kMaxAtoms atoms or kMaxSpecies species; nothing is written
// then. The members of a series are all checked before the first is written.

// --- supercells and strain series ----------------------------------------------------------
// Supercell with n[0] x n[1] x n[2] copies (each n >= 1): the copies (u, v, w) of
// atom i follow each other in the order u, v, w, so species blocks keep their
// order; fractional (u + x)/n0, (v + y)/n1, (w + z)/n2; flags travel with the copies.
// The caller checks the size (EV_supercell and EV_redefine do, in floating point).
POSCAR make_supercell(const POSCAR &in, const int n[3]);
// `in` -> `out` ("INPOS" -> "SUPERPOS"); multipliers below 1 are refused.
void EV_supercell(const std::string &in, const std::string &out, const int n[3]);
// Deformation matrix entries of a strain component word ("xx", "yy", "zz",
// "xy"/"yx", "xz"/"zx", "yz"/"zy", shears symmetric eps/2); d starts as identity.
void get_defvect(const std::string &word, double eps, double d[3][3]);
// count + 1 files "AFFPOS_%.4lf" (eps = start + j step): every lattice row r
// becomes r D. mode "-tension", "-simshear" (one-sided shear) or "-purshear";
// a component word outside the nine, a count below 1 or a step 0 is refused.
void EV_affine(const std::string &in, const std::string &mode, const std::string &comp,
               double start, double step, int count);
// Separation series "ALIPOS_%.4lf": atoms above `cut` (Å) along axis "xx", "yy"
// or "zz" and that lattice row move by d along the row (d = start, start + step,
// ... up to end, both signs of step; a point within 1e-9 of a step past end counts).
void EV_alias_tensile(const std::string &in, const std::string &axis, double start, double end,
                      double step, double cut);
// Shear series "ALIPOS_%.4lf_%.4lf": atoms farther than `cut` (Å) from the plane
// "xy", "xz" or "yz" (spanned by a and b, a and c, b and c) slide by K u + L v
// along its two unit vectors, and the third lattice row with them.
void EV_alias_shear(const std::string &in, const std::string &plane, double start1, double end1,
                    double step1, double start2, double end2, double step2, double cut);

// --- projections (positions stay fractional; only the lattice rows turn) --------------------
// Rotation about x by angles[0], then y by angles[1], then z by angles[2]
// (degrees; converted to radians in place).
void EV_rotproj(const std::string &in, const std::string &out, double angles[3]);
// Plane (u v w) normal along the new x, direction [h k l] (in the plane) along y.
void EV_indproj(const std::string &in, const std::string &out, int u, int v, int w, int h, int k,
                int l);
// Every lattice row r, as a column, becomes m r (m row by row, not singular).
void EV_matproj(const std::string &in, const std::string &out, const double m[3][3]);

// --- cell redefinition and the matrix file "redef.in" ----------------------------------------
// The one convention of the redefinition matrix M, shared by every reader:
// row i of M holds the integer coefficients of new lattice vector i over the
// old rows a, b, c, so the new lattice rows are M times the old rows
// (A_new = M A_old, lattice vectors as rows). "redef.in" holds a header line
// and then row i of M as "  %d  %d  %d   # must be three integers\n" for
// i = 0, 1, 2; readers skip the header and take the first three numbers of
// each of the next three lines.
extern const char *const kRedefFile;  // "redef.in"
bool write_redef_file(const std::string &path, const int m[3][3]);
// Reads M back in the same orientation (row i = new vector i); false when the
// file cannot be opened or holds fewer than three complete rows.
bool read_redef_file(const std::string &path, double m[3][3]);
// The atoms of the cell M A_old: a supercell with the column sums of |M| as
// multipliers, re-expressed in the new cell; of coinciding atoms (periodic
// fractional distance below tol) the last in storage order stays, coordinates
// wrapped into [0, 1). supercell (when not null) receives the intermediate cell.
POSCAR redefine_cell(const POSCAR &pos, const int m[3][3], double tol, POSCAR *supercell);
// Lays a cell with rows r1, r2, r3 into Cartesian axes: r1 along axis x, r2 in
// the plane of axes x and p, r3 completing a proper rotation (the crystal is
// turned, never mirrored); the rows and fractional coordinates go to the
// places a, b and the remaining one. Indices: lattice 0..2, axes 0..2.
void orient_cell(POSCAR &pos, int a, int x, int b, int p);
// `in` -> `out` with the new lattice M A_old; writes "redef.in" first (only
// when the run can succeed: det M > 0, input present, result within capacity).
void EV_redefine(const std::string &in, const std::string &out, const int m[3][3], double tol,
                 int a, int x, int b, int p, bool orient);

// --- selective-dynamics flags ------------------------------------------------------------------
// Atoms whose Cartesian x, y, z (or, for a, b, c, (r . v)/|v|^2) lies in
// [lo, hi] get the letters; output Cartesian with flags.
void EV_fixatomcoor(const std::string &in, const std::string &out, const std::string &axis,
                    double lo, double hi, const char letters[3]);
// Index words argv[4] .. argv[argc - 4]: "all", "n-m" ranges or numbers (1-based);
// any other word, or an index outside the structure, is refused (nothing written).
void EV_fixatomindex(const std::string &in, const std::string &out, int argc, char **argv,
                     const char letters[3]);
// All atoms of the named species get the letters; a name that is no species
// of the structure is refused.
void EV_fixatomele(const std::string &in, const std::string &out,
                   const std::vector<std::string> &elements, const char letters[3]);
// Rewrites `file` without flags, fractional, after a complete read, in place
// (temporary file beside it, or beside the final target of a link, renamed
// into place; the permission bits kept). A file that cannot be read or written
// ends the run with a message.
void EV_cleanfix(const std::string &file);

// --- coordinate conversion, moving and sorting ---------------------------------------------
void EV_direct_to_carts(const std::string &in, const std::string &out);
void EV_carts_to_direct(const std::string &in, const std::string &out);
// mode "-c": Cartesian range and shift (Å), "-d" or other: fractional.
void EV_move(const std::string &in, const std::string &out, const std::string &mode,
             const std::string &axis, const double shift[3], double lo, double hi);
// Atoms of each species ordered by Cartesian x, y or z (output Cartesian).
void EV_atomsort_coord(const std::string &in, const std::string &out, const std::string &axis);
// The blocks of two species change places (output fractional).
void EV_atomsort_element(const std::string &in, const std::string &out, const std::string &e1,
                         const std::string &e2);

// --- adsorbates ---------------------------------------------------------------------------------
// Molecule placed `height` Å above the topmost substrate atom (lowest molecular
// atom at z_top + height), merged into the substrate's species and cell.
void adsorbent(const std::string &substrate, const std::string &molecule,
               const std::string &out, double height);

#endif
