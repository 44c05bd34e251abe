// The one boundary to spglib: cells in our own form (lattice rows in Å,
// fractional positions, 1-based species indices) go in, our own records come
// out. Transposes, per-atom type arrays, buffer sizes, capacity checks and the
// symmetry tolerance live here; no other file touches spglib's raw arrays.
#ifndef LATTIVOX_SPG_BRIDGE_H
#define LATTIVOX_SPG_BRIDGE_H

#include <array>
#include <string>
#include <vector>

#include "read_write.h"

constexpr double kSymprec = 1e-4;  // symmetry tolerance of every spglib call (Å)

// A crystal as spglib sees it, in our conventions.
struct SpgCell {
  double lattice[3][3] = {{0}};   // lattice vectors a, b, c as rows, Å
  std::vector<Vec3> positions;    // fractional coordinates, one row per atom
  std::vector<int> types;         // 1-based species index per atom (same size as positions)
  int size() const { return static_cast<int>(positions.size()); }
};

// Cell of a structure whose positions are fractional (iflg 0); the species
// indices follow the counts typenum (atoms of species 1 first).
SpgCell spgb_cell_of(const POSCAR &pos);

using Rotation = std::array<std::array<int, 3>, 3>;  // integer rotation on fractional coordinates

// What we keep of spglib's symmetry dataset.
struct SpgDataset {
  int number = 0;                       // space-group number 1..230
  int hall_number = 0;                  // Hall number 1..530
  std::string international;            // international short symbol, e.g. "Fd-3m"
  std::string hall_symbol;              // e.g. "F 4d 2 3 -1d"
  std::vector<Rotation> rotations;      // rotation parts of the symmetry operations
  std::vector<int> mapping_to_primitive;  // per input atom: index of its atom in spglib's primitive cell
  int n_std_atoms = 0;                  // atoms of the conventional standard cell
  SpgCell std_cell;                     // conventional standard cell (empty when above max_std_atoms)
  std::vector<int> std_mapping_to_primitive;  // per standard-cell atom: index in spglib's primitive cell
};

// Symmetry dataset of a cell; false when spglib finds none. The standard cell
// is copied only when it has at most max_std_atoms atoms (n_std_atoms always
// tells its size).
bool spgb_get_dataset(const SpgCell &cell, SpgDataset &data, int max_std_atoms = kMaxAtoms);

// Irreducible points of a k-point mesh under the crystal's rotations and time
// reversal (spg_get_ir_reciprocal_mesh). mesh: divisions; shift: 1 = half a
// step along that axis. For each of the n1 n2 n3 mesh points in spglib's grid
// order, address receives its integer grid address (point = (address +
// shift/2) / mesh, fractional) and map the index of the mesh point that
// represents it. Returns the number of irreducible points, 0 on failure.
int spgb_ir_reciprocal_mesh(const SpgCell &cell, const std::array<int, 3> &mesh,
                            const std::array<int, 3> &shift,
                            std::vector<std::array<int, 3>> &address, std::vector<int> &map);

// Primitive standard cell (spg_find_primitive); its atom count, 0 when none.
int spgb_find_primitive(const SpgCell &cell, SpgCell &primitive);

// Conventional standard cell (what spg_refine_cell returns: the dataset's
// standard cell, same atoms in the same order); its atom count, 0 on failure.
// A cell above max_atoms atoms is not copied: the result is then its atom
// count and out stays empty. source (when not null) receives, per atom of the
// refined cell, the index of an input atom it comes from.
int spgb_refine_cell(const SpgCell &cell, SpgCell &out, int max_atoms,
                     std::vector<int> *source = nullptr);

// For each atom of a standard cell (conventional or primitive, as spglib
// returns them for the dataset's crystal), the index of an input atom it comes
// from, or -1 when none is found.
std::vector<int> spgb_source_atoms(const SpgDataset &data, const SpgCell &standard);

// Point group of a set of rotations: its number (0 on failure) and symbol.
int spgb_get_pointgroup(const std::vector<Rotation> &rotations, std::string &symbol);

// Why the last call failed: a cell refused before spglib saw it (no atoms,
// two atoms of any species closer than kSymprec) or spglib's own message.
std::string spgb_error_message();

// --- space-group type by Hall number, with its centring --------------------------
// Centring kind of a space-group type, with the values of spglib's own
// enumeration (which spglib does not publish).
enum Centering : int {
  CENTERING_ERROR = 0,
  PRIMITIVE = 1,
  BODY = 2,
  FACE = 3,
  A_FACE = 4,
  B_FACE = 5,
  C_FACE = 6,
  BASE = 7,
  R_CENTER = 8,
};

struct SpacegroupType {
  int number = 0;                     // space-group number, 0 when the Hall number is unknown
  std::string international_short;    // e.g. "Fm-3m"
  std::string international_full;     // e.g. "F 4/m -3 2/m"
  std::string international;          // with setting, e.g. "R-3m"
  std::string schoenflies;            // e.g. "Oh^5"
  int hall_number = 0;                // 1..530
  std::string hall_symbol;            // e.g. "-F 4 2 3"
  std::string choice;                 // setting choice, e.g. "H", "1", "b"
  std::string pointgroup_international;  // e.g. "m-3m"
  std::string pointgroup_schoenflies;    // e.g. "Oh"
  Centering centering = CENTERING_ERROR;
};

// Centring from the lattice letter of a Hall symbol (after a leading '-'):
// P primitive, I body, F face, A A-face, C C-face, R rhombohedral; B-centred
// settings count as primitive. Any other letter is CENTERING_ERROR.
Centering centering_of_hall_symbol(const std::string &hall_symbol);

// Space-group type of a Hall number (1..530) with its centring; number 0 and
// CENTERING_ERROR outside that range.
SpacegroupType spacegroup_type_by_hall(int hall_number);

// --- lattice reduction ---------------------------------------------------------
// Niggli reduction of lattice rows in place (tolerance kSymprec); false on failure.
bool spgb_niggli_reduce(double rows[3][3]);

// --- space-group settings named by their symbols (CIF files without operations) ---
// Hall numbers, ascending, of the settings whose Hermann-Mauguin symbol reads
// as `symbol` once blanks and '_' are dropped, a subscript in parentheses is
// written plainly ("P 21/n" for "P2(1)/n") and case is ignored: the full
// symbol ("P 1 21/c 1"), the short one of the setting ("P 21/c"), the
// monoclinic short form without its '1' axes ("P 21/n"), and for cubic groups
// the older '3' for '-3' ("F d 3 m"). The symbol carries no setting suffix;
// the settings found are one group's, told apart by their `choice`.
std::vector<int> spgb_halls_of_hm_symbol(const std::string &symbol);
// Hall number of a Hall symbol ("-P 2ybc"; runs of blanks count as one, case
// ignored). A symbol written without blanks ("-P2ybc") is found too, unless
// it could be two ("P32"); a symbol that no setting spells so ("-B 2ab 2") is
// that of the setting whose operations it generates. 0 when no setting has it.
int spgb_hall_of_hall_symbol(const std::string &symbol);
// Operations generated by a Hall symbol (blanks between its lattice symbol,
// matrix symbols and origin shift), centring translations included,
// translations in [0, 1); false when the text is no Hall symbol or generates
// no space group. No command calls it (they call spgb_hall_of_hall_symbol);
// the tests check the Hall symbol reader against spglib's tables with it.
bool spgb_operations_of_hall_symbol(const std::string &symbol, std::vector<Rotation> &rotations,
                                    std::vector<Vec3> &translations);
// Hall numbers of a space-group number, ascending (the first one is the
// standard setting); empty outside 1..230.
std::vector<int> spgb_halls_of_number(int number);
// Symmetry operations of a setting from spglib's database: rotation and
// translation (fractional) of each, centring translations included; false for
// a Hall number outside 1..530.
bool spgb_operations_of_hall(int hall_number, std::vector<Rotation> &rotations,
                             std::vector<Vec3> &translations);

#endif
