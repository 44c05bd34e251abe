// Crystallographic information files: the CIF record, its reader (cell, symmetry
// operations, atom sites), the expansion of the asymmetric unit by the
// operations and the conversions CIF -> POSCAR (--cif2pos) and POSCAR -> CIF in
// space group P 1 (--pos2cif).
#ifndef LATTIVOX_CIF_H
#define LATTIVOX_CIF_H

#include <array>
#include <string>
#include <vector>

#include "read_write.h"
#include "textio.h"

struct CIF {
  double a = 0, b = 0, c = 0;               // cell lengths as written in the file, Å
  double alpha = 0, beta = 0, gamma = 0;    // cell angles, degrees
  // how precisely the file prints a, b, c (Å), alpha, beta, gamma (degrees):
  // the standard uncertainty, else half a unit of the last digit
  double cell_precision[6] = {0, 0, 0, 0, 0, 0};
  std::vector<std::string> elements;        // element symbol per group, order of first appearance
  // [group][atom] fractional x, y, z printed with "%f", or as the fraction
  // ("1/3") that a coordinate printed with three to five decimals stands for
  // ("0.33333", "0.6667")
  std::vector<std::vector<std::array<std::string, 3>>> asym_xyz;
  std::vector<std::vector<std::string>> asym_labels;  // [group][atom] site label as written
  std::vector<std::vector<Vec3>> full_xyz;  // [group][atom] expanded fractional positions in [0, 1)
  std::vector<std::array<std::string, 3>> symm_ops;  // x', y', z' expressions per operation (lower case, no blanks)
  std::vector<int> symm_lines;              // file line of each operation (0 for the default identity)
  std::vector<int> asym_counts;             // asymmetric-unit atoms per group
  std::vector<int> full_counts;             // expanded atoms per group
  int natom = 0;                            // total expanded atoms
  double cell_vec[3][3] = {{0}};            // lattice vectors as rows, Å
  std::string source;                       // name of the file read (messages)
};

// Fills the cell, symm_ops, elements, asym_xyz, asym_labels and asym_counts
// from the text of a CIF: its first data block that holds a structure (a
// warning names it when several do). Decimal translations of the operations
// ("x+0.6667") are read as the fractions they stand for. Without an operation
// loop the operations are those of the space group the file names (Hall
// symbol, Hermann-Mauguin symbol or number); with none of these the sites are
// the whole cell (P 1) and a warning says so. A site without a type symbol
// takes its element from the start of its label, with a warning for labels
// whose letters go on after the symbol ("Wat1" -> W). Partly occupied sites
// are kept, with a warning. A fatal error naming the file and line for a
// missing cell parameter, an unreadable number, an atom row with too few
// values, a site that names no element or a space group that matches none.
void readcif(TextReader &in, CIF &cif);
// Lattice rows from the six cell parameters (a along x, b in the xy plane);
// false when the parameters give no lattice.
bool TranCellToVec(CIF &cif);
// No command calls CIF_init; a CIF record is built empty, readcif fills it.
void CIF_init(CIF &cif);
// No command calls printinfo; --cif2pos reports through its messages and POSCAR.
void printinfo(CIF cif);

// Value of one operation expression at a point given by three coordinate
// texts ("0.250000", "1/3"); NaN when the expression cannot be evaluated.
double TranEquivToCal(std::vector<std::string> coords, std::string expr);
// Expands every site by every operation in the lattice of cell_vec (filled
// by TranCellToVec first). Images of one site closer than 0.5 Angstrom over
// the lattice translations are one atom, the one next to the site's own
// position kept there; one warning tells how many were merged beyond the
// rounding of printed coordinates (0.01 Angstrom) and how far apart they lay.
// Images of different sites that coincide are all kept, with a warning naming
// the sites. A fatal error for an operation that cannot be evaluated or an
// expansion beyond the POSCAR capacity.
void getpos_xyz(CIF &cif);
void TranCifToPOS(const CIF &cif, POSCAR &poscar);
// --cif2pos: the whole conversion, with its report; status 1 and nothing
// written on any failure.
void TranCIFToPOSCAR(const char *cif_path, const char *poscar_path);

// Lengths of the rows and the angles between them: a, b, c, alpha, beta, gamma (degrees).
void TranVecToBox(const double vec[3][3], double box[6]);
// --pos2cif: writes the structure as a CIF in space group P 1, with its
// report; status 1 and nothing written on any failure.
void TranPOSCARToCIF(const char *poscar_path, const char *cif_path);
// The CIF text of a structure (fractional positions) as TranPOSCARToCIF writes it.
std::string cif_text(const POSCAR &pos);

#endif
