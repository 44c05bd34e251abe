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
void so_missing_input(const std::string &name);  // "ERROR!The %s is not exist!\n"
void so_error(const std::string &message);      // "ERROR!" message "\n"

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
// Reads `in` into pos (positions fractional afterwards) and types (1-based
// species index per atom), and appends the input's cell block. When the file
// cannot be opened: the missing-input entry and the separator line, false.
bool so_load_structure(const std::string &in, POSCAR &pos, std::vector<int> &types);
// Separator and input line, so_load_structure, then the banner and the
// output-name line. False (nothing more to do) when the input is missing.
bool so_begin(const std::string &in, const std::string &out, const char *banner, POSCAR &pos,
              std::vector<int> &types);
// Cell block of the result, the output file (replaced as a whole) and the
// separator line. False, with an error entry, when the file cannot be written.
bool so_write_result(const std::string &out, const POSCAR &pos, const std::vector<int> &types);
// The output file and the separator line (the same, without the cell block).
bool so_write_output(const std::string &out, const POSCAR &pos);

// --- hand-over to and from spglib's cell form ------------------------------------------
// out[i][j] = in[j][i]; the two must be different arrays.
void transpose_matrix(const double in[3][3], double out[3][3]);
// Species-index array: the value k into the next typenum[k-1] entries, k = 1..ntypes.
void translate_typenum_type(int *types, int ntypes, const int *typenum);
// Counts runs of equal species indices back into typenum[0 .. nant[1]-1]
// (the types must come grouped by species with exactly nant[1] runs).
void translate_type_typenum(const int *types, const int *nant, int *typenum);
// The species-index array of a structure (grouped by species, 1-based).
std::vector<int> species_indices(const POSCAR &pos);
void EV_cross(const double u[3], const double v[3], double out[3]);  // out = u x v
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
// Primitive cell of `in` written to `out`: 1 when written, 0 otherwise.
int EV_primitive(const std::string &in, const std::string &out);
// Conventional standard cell of `in` written to `out`: 1 when written, 0 otherwise.
int EV_unitcell(const std::string &in, const std::string &out);
// Conventional cell re-oriented by the IEEE rules of its crystal family.
void EV_recell(const std::string &in, const std::string &out);

// --- symmetry report ------------------------------------------------------------------------
// Space group of `in` reported in "SYMMCAR" (replaced at every run).
void EV_get_symmetry(const std::string &in);
// Pearson symbol: family letter, centring letter and the atoms of the
// conventional cell (of the rhombohedral cell for an R lattice).
std::string pearson_symbol(int number, int hall_number, int n_std_atoms);

#endif
