// The POSCAR structure record with its text reader and writer (VASP 5 layout,
// also the head of CHGCAR-layout files), the separate-array and binary forms,
// fractional/Cartesian conversion, the element table, atom deletion and the
// vacuum-layer test.
#ifndef LATTIVOX_READ_WRITE_H
#define LATTIVOX_READ_WRITE_H

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "textio.h"

constexpr int kMaxAtoms = 5000;    // atoms a structure may hold
constexpr int kMaxSpecies = 50;    // species a structure may hold
constexpr int kTitleLength = 79;   // characters of the title that are kept

using Vec3 = std::array<double, 3>;
using Flags3 = std::array<char, 3>;

struct POSCAR {
  std::string title;              // first line of the file, at most 79 characters
  double latt = 1.0;              // scale factor; the reader applies it and stores 1.0
  double scale = 1.0;             // the scale factor the text reader applied (a volume turned into its factor)
  int ifix = 1;                   // 0 = selective-dynamics flags present, 1 = none
  int iflg = 0;                   // 0 = positions fractional ("Direct"), 1 = Cartesian (Å)
  int nant[2] = {0, 0};           // [0] number of atoms, [1] number of species
  std::vector<int> typenum;       // atoms per species, file order (size nant[1])
  std::vector<int> elemnum;       // atomic number per species, 0 = unknown ("Nv")
  std::vector<std::string> elemsym;  // species symbol, at most 2 characters
  double vec[3][3] = {{0}};       // lattice vectors a, b, c as rows, Å
  std::vector<Vec3> xyz;          // positions, one row per atom, grouped by species
  std::vector<Flags3> fix;        // selective-dynamics flags per atom ('T'/'F'; TTT when none)

  // Resizes the per-atom and per-species arrays to nant[0] and nant[1].
  void resize(int natoms, int nspecies);
};

// --- text form -----------------------------------------------------------------
// Reads one structure from the reader's cursor, consuming exactly the lines up
// to the last atom line. Any defect (short file, bad count, no mode line,
// capacity exceeded) is a fatal input error (message, status 1).
int readposcar(TextReader &in, POSCAR &pos);
// Reads a structure file; false (nothing printed) when it cannot be opened.
bool read_poscar_file(const std::string &path, POSCAR &pos);
// Appends the POSCAR text of the record to out.
int savposcar(std::string &out, const POSCAR &pos);
// Writes a structure file through a temporary name; false on failure.
// keep_file: an edit in place (see TextWriter::open).
bool write_poscar_file(const std::string &path, const POSCAR &pos, bool keep_file = false);

// --- separate-array form -------------------------------------------------------
// The same reader and writer on caller-supplied areas with the record's
// capacities (title 80, typenum/elemnum/elemsym 50, xyz/fix 5000). No command
// calls them; the commands read and write through the POSCAR forms above.
int readposcar(TextReader &in, char *title, double &latt, int &ifix, int &iflg, int *nant,
               int *typenum, int *elemnum, char (*elemsym)[3], double (*vec)[3],
               double (*xyz)[3], char (*fix)[3]);
int savposcar(std::string &out, const char *title, double latt, int ifix, int iflg,
              const int *nant, const int *typenum, const int *elemnum,
              const char (*elemsym)[3], const double (*vec)[3], const double (*xyz)[3],
              const char (*fix)[3]);
// Copies between the record and the separate areas.
void poscar_to_arrays(const POSCAR &pos, char *title, double &latt, int &ifix, int &iflg,
                      int *nant, int *typenum, int *elemnum, char (*elemsym)[3],
                      double (*vec)[3], double (*xyz)[3], char (*fix)[3]);
POSCAR arrays_to_poscar(const char *title, double latt, int ifix, int iflg, const int *nant,
                        const int *typenum, const int *elemnum, const char (*elemsym)[3],
                        const double (*vec)[3], const double (*xyz)[3], const char (*fix)[3]);

// --- binary form ----------------------------------------------------------------
// 176-byte header, 8 bytes per species, 32 bytes per atom (little-endian). No
// command reads or writes this form; structures go through the POSCAR text.
int readposbin(std::FILE *fp, POSCAR &pos);   // 0 = read, 1 = header unreadable
int savposbin(std::FILE *fp, POSCAR &pos);    // updates elemnum from the symbols

// --- coordinates ------------------------------------------------------------------
void direct_to_carts(int &iflg, const double vec[3][3], std::vector<Vec3> &xyz, const int *nant);
void carts_to_direct(int &iflg, const double vec[3][3], std::vector<Vec3> &xyz, const int *nant);
void direct_to_carts(POSCAR &pos);
void carts_to_direct(POSCAR &pos);
Vec3 frac_to_cart(const double vec[3][3], const Vec3 &f);
Vec3 cart_to_frac(const double vec[3][3], const Vec3 &r);

// --- element table ------------------------------------------------------------------
constexpr int kElements = 119;  // entries 0 ("Nv") to 118 ("Og")
extern const char *const elemtable[kElements];
// Atomic number of a symbol (or of an atomic number written as text); false
// when the text names no element, z then unchanged.
bool getAtomNum(const std::string &symbol, int &z);
// Symbol of atomic number z ("Nv" for 0); empty for z outside the table.
std::string getAtomSym(int z);

// --- deletion and vacuum test -----------------------------------------------------------
POSCAR delete_atom(const POSCAR &pos, int k);
// Removes the species whose count is 0 (symbol, number and count together).
void drop_empty_species(POSCAR &pos);
// True when the atoms leave an empty slab at least 9.0 Angstrom thick across
// lattice vector `axis` (fractional coordinates as stored; thickness measured
// perpendicular to the plane of the two other vectors).
bool determine_has_vacuum_slab(POSCAR pos, int axis);
void has_vacuum_slab_or_not(const POSCAR &pos, bool vacuum[3]);

// --- soundness of a structure read ----------------------------------------------------
// True when every lattice and position number of pos is finite.
bool structure_is_finite(const POSCAR &pos);
// Why no cell can be built from pos: a lattice or position number that is not
// finite, or lattice rows that span no volume (against the product of their
// lengths, below 1e-10, or lost to underflow or overflow), a row shorter than
// 0.1 Angstrom or longer than 1e6 Angstrom, rows whose lengths differ by more than a factor of a
// million, a volume below a millionth of that product, or a lattice vector
// shorter than 0.1 Angstrom made of rows that nearly cancel. Empty when sound.
std::string structure_defect(const POSCAR &pos);
// The same for the lattice rows alone (every number finite).
std::string lattice_defect(const double vec[3][3]);

#endif
