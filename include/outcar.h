// Results of a finished VASP run read from its OUTCAR: the final energy, the
// first stress report, a NEB image's values, a frequency run's modes, and the
// data sheet of --db appended to "log.sdata" (with CONTCAR, POSCAR, INCAR,
// KPOINTS copied into it). Every scan is one pass over the file, read in blocks.
#ifndef LATTIVOX_OUTCAR_H
#define LATTIVOX_OUTCAR_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// --- scanners -------------------------------------------------------------------------
// The energy in eV after "energy(sigma->0) =" on the last such line of the
// file whose number reads (0.0 when there is none, `found` then false); false
// when the file cannot be opened.
bool outcar_energy(const std::string &path, double &energy, bool *found = nullptr);
// The first stress report: the six numbers after "in kB" (kBar, sign as
// printed) in Voigt order xx, yy, zz, yz, zx, xy; numbers that do not read
// (and those after them) stay 0.0, as do all six when no line holds "in kB".
// False when the file cannot be opened. numbers_read (when given) receives
// how many of the six were read (0 when no line holds "in kB").
bool outcar_stress(const std::string &path, std::vector<double> &stress, int *numbers_read = nullptr);

// get_energy and get_stress read "OUTCAR" of the working directory; when it
// cannot be opened they print "OUTCAR IS NOT EXIST!" and give 0.0 or an empty
// vector, and never end the run. No command calls them: call outcar_energy
// and outcar_stress, which say when the file is missing.
double get_energy();
std::vector<double> get_stress();

// What one NEB image's OUTCAR reports; each value is that of the last line
// holding its key, and keeps what it held before when the file has no such line.
struct NebImageValues {
  double energy = 0;  // energy without entropy of the final report, eV
  double force = 0;   // NEB force along the tangent (REAL), eV/Å
  double prev = 0;    // distance to the previous image, Å
  double next = 0;    // distance to the next image, Å
  double fmax = 0;    // largest atomic force, eV/Å
};
// Updates v from the file; false when it cannot be opened.
bool outcar_neb_values(const std::string &path, NebImageValues &v);

// What a frequency run (IBRION 5 to 8) reports: the first list of vibrational
// modes and the energy of its first ionic step, the undisplaced geometry.
struct FrequencyRun {
  std::vector<double> freqs;  // cm^-1 in file order; imaginary ("f/i=") modes negative
  double energy = 0;          // eV, energy(sigma->0) of the first completed ionic step
  bool has_energy = false;    // false when no ionic step was completed
};
// Reads the run from path; the list of modes that OUTCAR prints a second time
// (after the division by the masses) is not read again. False when the file
// cannot be opened.
bool outcar_frequency_run(const std::string &path, FrequencyRun &run);

// The n-th number (from 0) after the first occurrence of key in line; false
// when there is none.
bool number_after(std::string_view line, std::string_view key, int n, double &value);

// --- the data sheet of --db -----------------------------------------------------------
namespace _outcar {

struct Para_Info;
// Writes a row's section of the data sheet (title and value lines) to out.
using Printer = void (*)(std::string &out, const Para_Info *row);

// One tag that the sheet takes from OUTCAR.
struct Para_Info {
  char name[100];     // the tag as VASP writes it, matched as the last word before the separator
  char sep[4];        // separator; its first character (':' or '=') is used
  int count;          // blank-separated words after the separator that form the value
  std::string label;  // section title in the sheet; empty for rows that only feed the map
  Printer print;      // the row's printer

  Para_Info(const char *name, const char *sep, int count, const char *label, Printer print);
};

// The tags, in sheet order (outcar_tables.cpp).
extern const std::vector<Para_Info> parameter;
// Tags of the table that describe a POTCAR: read also from the POTCAR headers
// that OUTCAR echoes before the run's own lines. Every other tag is read only
// outside those headers (old POTCARs carry lines such as "GGA = -.5221 ...").
extern const std::vector<std::string_view> potcar_tags;
// Tag -> value text (the first value of the tag in OUTCAR); an absent tag reads empty.
extern std::unordered_map<std::string, std::string> m;

// Pieces of text between delimiter characters; runs of delimiters count as
// one, no piece is empty. No command calls it; split_words splits lines.
std::vector<std::string> str_split(const std::string &text, const std::vector<char> &delimiters);

// True when the map's value of tag is `expected` as VASP reads it: compared
// as a number when expected is one ("0.2000" is 0.2), as a logical when it is
// "T" or "F" (".TRUE.", "T", "t" ... are true), otherwise as a word in any case.
bool tag_is(const char *tag, const char *expected);

// Row printers.
void print_null(std::string &out, const Para_Info *row);
void print_normal(std::string &out, const Para_Info *row);
void print_GGA(std::string &out, const Para_Info *row);
void print_ISPIN(std::string &out, const Para_Info *row);
void print_ISIF(std::string &out, const Para_Info *row);
// The derived sections Self_consistent, Hybrid_type, DFT_U_type, VDW_D_type.
void print_else(std::string &out);
// Title and text when the text is not empty; nothing otherwise.
void print_text(std::string &out, const char *title, std::string_view text);

// --- word tables of the derived sections (outcar_tables.cpp) ---
// A word chosen when every test (tag, expected value as tag_is reads it) holds;
// a test with a null tag always holds (a rule written with fewer tests leaves
// the others null).
struct TagTest {
  const char *tag;    // tag of the map, or null for a test that always holds
  const char *value;  // expected value, compared as tag_is compares it
};
struct WordRule {
  TagTest tests[3];   // all must hold
  const char *word;   // the section's word when they do
};
extern const std::vector<WordRule> isif_words;      // Relaxation, by ISIF
extern const std::vector<WordRule> lexch_words;     // GGA's word for a numbered LEXCH
extern const std::vector<WordRule> hybrid_words;    // Hybrid_type, when LHFCALC is true
// The values VASP takes for hybrid tags that OUTCAR does not print (no
// screening, a quarter of exact exchange); hybrid_words reads them so.
extern const std::vector<TagTest> hybrid_defaults;
extern const std::vector<WordRule> ldau_words;      // DFT_U_type, by LDAUTYPE, unless LDAU is false
extern const std::vector<WordRule> ivdw_words;      // VDW_D_type, by IVDW
extern const std::vector<WordRule> nonlocal_vdw_words;  // VDW_D_type, when LUSE_VDW is true

// The raw OUTCAR line groups of one run, each as the text of its lines (line
// feeds included, as they stand in the file); empty when OUTCAR has none.
class OUTCAR {
public:
  std::string energy_block;  // the final free-energy report (3 lines)
  std::string stress_block;  // the last stress line in kB and the pressure line
  std::string force_block;   // the last position-and-force table
  std::string charge_block;  // the last total-charge table
  std::string magx_block;    // the last magnetization (x) table
  std::string magy_block;    // the last magnetization (y) table
  std::string magz_block;    // the last magnetization (z) table
  std::string moment_line;   // the last "number of electron ... magnetization" line:
                             // the cell's total moment (muB), empty without spin

  // Clears the map to an empty value for every tag of the table and reads path.
  explicit OUTCAR(const std::string &path = "OUTCAR");
  // False when the file could not be opened (every value empty, no blocks).
  bool opened() const { return opened_; }
  // True when the scan found no value of the table and no block: the file is
  // empty or no output of VASP.
  bool holds_nothing() const;
  // One pass over path: the first value of every tag of the table into the
  // map, and the last occurrence of every block.
  bool DB_GetInfo(const std::string &path);
  // Appends one data sheet to path; a sheet that cannot be written is a fatal
  // error and leaves the file as it was.
  void output(const char *path) const;

private:
  bool opened_ = false;
};

}  // namespace _outcar

#endif
