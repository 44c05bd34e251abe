// Densities of states: the `DOS` model of one VASP DOSCAR (header, total DOS,
// projected DOS of every atom by orbital channel), the Fermi energy (DOSCAR or
// the FERMI_LEVEL file, written to Fermi_Energy), the atom and orbital
// selection words, and the --dos command with its tables (TDOS.dat, ITDOS.dat,
// PDOS_*.dat and IPDOS_*.dat, PDOS_USER.dat, SELECT_ATOMS_LIST, Band_Center).
#ifndef LATTIVOX_DOS_H
#define LATTIVOX_DOS_H

#include <string>
#include <vector>

#include "read_write.h"
#include "textio.h"

// Channel numbers (index of every channel table of this component):
//   0-3   LORBIT 10, ISPIN 1: s, p, d, f
//   4-19  LORBIT 11, ISPIN 1: s, py, pz, px, dxy, dyz, dz2, dxz, dx2, f1..f7
//   20-27 LORBIT 10, ISPIN 2: s, p, d, f up, then s, p, d, f down
//   28-43 LORBIT 11, ISPIN 2, spin up, the 16 orbitals of 4-19
//   44-59 LORBIT 11, ISPIN 2, spin down, the 16 orbitals of 4-19
constexpr int kChannels = 60;

// One selected element: its atoms and the atoms of the element types before it.
struct INPUT {
  std::vector<int> atoms;  // 1-based atom numbers of every type with this symbol, ascending
  int before = 0;          // atoms of all types before the first type with this symbol
  std::string symbol;      // element symbol as in POSCAR
};

// One orbital combination of the -o sub-options.
struct COMB {
  std::vector<int> atoms;             // 1-based atom numbers, repeats count again
  std::vector<std::string> orbitals;  // orbital names (s, py, ..., f7), repeats count again
};

// --- the orbital channels of a projected file -----------------------------------------
// Which orbital channels a PROCAR or DOSCAR holds, as the file itself says
// (PROCAR's column line, DOSCAR's row width): the l-decomposed layout of
// LORBIT 10 (s p d, f when the file has it) or the lm-decomposed one of
// LORBIT 11 to 14 (s py pz px dxy dyz dz2 dxz dx2, f1 .. f7 when the file has
// them). The one rule for the orbital columns of the DOS tables, the band
// tables and --fs, and for the orbital words they take.
struct OrbitalColumns {
  int lorbit = 0;   // 10 (l-decomposed) or 11 (lm-decomposed); 0: no orbital channels
  bool f = false;   // the file has f channels
  // The names of the channels in file order (tot not counted).
  std::vector<std::string> names() const;
};
// The layout of a file whose rows hold n orbital channels (per spin): 3 or 4
// (LORBIT 10 without or with f), 9 or 16 (LORBIT 11); lorbit 0 for any other n.
OrbitalColumns orbital_columns(int n);

// The spin and projection settings of the run, from ./INCAR, as the DOSCAR,
// PROCAR and EIGENVAL commands take them (a missing INCAR, or a value VASP
// does not take, ends the run: incar_choice). A run with LSORBIT or
// LNONCOLLINEAR true is noncollinear whatever ISPIN says (VASP ignores ISPIN
// then, and a note on standard error says so when it gives 2): its files hold
// one channel, as those of ISPIN 1.
struct SpinSettings {
  int lorbit = 0;             // LORBIT, 0 when INCAR does not set it
  int ispin = 1;              // spin channels of the run's files: ISPIN, 1 when absent or noncollinear
  bool noncollinear = false;  // LSORBIT or LNONCOLLINEAR is true
  bool lorbit_set = false;    // INCAR sets LORBIT (lorbit is its value, 0 included)
  std::string noncollinear_tag;  // "LSORBIT" or "LNONCOLLINEAR" when noncollinear (the first true), else empty
};
// Refuses a file of the run (named file) that holds `held` spin channels
// where the run's files hold run.ispin, as the file of another run: with the
// file's own message `collinear`, or, when INCAR makes the run noncollinear,
// with the one message that names the tag that does (a collinear ISPIN 2 file
// beside such an INCAR: its ISPIN = 2, if any, is no count of the run's files).
[[noreturn]] void refuse_spin_channels(const SpinSettings &run, const std::string &file, int held,
                                       const std::string &collinear);

class DOS {
public:
  // --- DOSCAR header -----------------------------------------------------------------
  int head_word1 = 0;      // line 1, first integer
  int nions = 0;           // line 1, second integer: atoms (projected blocks)
  int head_word3 = 0;      // line 1, third integer
  int head_word4 = 0;      // line 1, fourth integer
  double line2[5] = {0};   // line 2
  double line3 = 0;        // line 3
  std::string line4;       // line 4 with its line end
  std::string line5;       // line 5 with its line end
  double emax = 0;         // line 6: highest energy, eV
  double emin = 0;         // line 6: lowest energy, eV
  int nedos = 0;           // line 6: energy points per block
  double efermi = 0;       // line 6: Fermi energy, eV (replaced by FERMI_LEVEL)
  double line6_last = 0;   // line 6: fifth number

  // --- total DOS (nedos points each) -------------------------------------------------
  std::vector<double> energy;                      // absolute energies, eV
  std::vector<double> tdos, itdos;                 // ISPIN 1: states/eV, integrated as in DOSCAR
  std::vector<double> tdos_up, tdos_dw, itdos_up, itdos_dw;  // ISPIN 2

  // --- projected DOS ---------------------------------------------------------------
  std::vector<std::vector<double>> atom_energy;    // [atom][point]: energy column of each block, eV

  // What readDoscar does with the projected blocks.
  enum class Projections {
    kept,     // read, checked and kept
    checked,  // read and checked, not kept
    // Not read, for commands that use the totals alone: only the layout of
    // their first row and the file's length for all of them are checked.
    unread,
  };
  // Reads ./DOSCAR of a run whose files hold ISPIN (1, 2) spin channels; the
  // FERMI_LEVEL file, when present, replaces the Fermi energy. The width of
  // the first projected row gives the orbital channels (orbitals(): those of
  // LORBIT 10 or 11, f or not, whatever LORBIT INCAR gives; a DOSCAR of the
  // total DOS alone has none; of a noncollinear run, four numbers per orbital,
  // the total of each, said on standard error when the blocks are read). The
  // layout is checked against the data; a missing, damaged or truncated
  // DOSCAR, or one whose columns do not fit ISPIN, ends the process (damage
  // inside projected blocks left unread goes unnoticed). With groups (one per
  // atom: the group whose sums take the atom's rows, -1 none) kept
  // projections are kept only as each group's sums, the atoms added in order
  // from zero (group_channel), not per atom.
  void readDoscar(const SpinSettings &run, Projections projections = Projections::kept,
                  const std::vector<int> &groups = {});
  // Lines 1 to 6 of a DOSCAR text from p (counting lines in line), checked.
  void read_header(const char *&p, const char *end, int &line);
  // Writes Fermi_Energy and returns efermi. Commands that read more inputs
  // take efermi and write Fermi_Energy once those are read (write_fermi_energy).
  double fermi_energy();
  // The same with its message appended to report.
  double fermi_energy(std::string &report) const;

  // True when channel c (0-59) holds data: its group matches the LORBIT and
  // ISPIN read and DOSCAR had projected blocks.
  bool has_channel(int c) const;
  bool has_projections() const { return projections_kept_; }
  // The orbital channels of the projected rows read (lorbit 0 when none were).
  const OrbitalColumns &orbitals() const { return orbitals_; }
  // nedos values of channel c of atom a (0-based); an f channel of a DOSCAR
  // without f columns reads as zeros. Only for has_channel(c), and a DOSCAR
  // not read in groups.
  const double *channel(int c, int a) const;
  // The same summed over the atoms of group g of a DOSCAR read in groups.
  const double *group_channel(int c, int g) const;
  bool read_in_groups() const { return !atom_group_.empty(); }

  // --- tables (energies written as E - E_F) ------------------------------------------
  // TDOS.dat and ITDOS.dat of the run's ISPIN (SpinSettings; any other value
  // leaves both files empty).
  void TDos(int ispin);
  // No command calls this one-atom form; --dos calls the list form below.
  void ADos(int atom, const char *symbol, int before, int ispin, int lorbit);
  // One atom of a list of ADos calls (symbol may be null).
  struct AtomRequest {
    int atom;
    const char *symbol;
    int before;
  };
  // ADos for every request, on all threads; files and messages as of one
  // call after the other.
  void ADos(const std::vector<AtomRequest> &requests, int ispin, int lorbit) const;
  void EDos(const std::vector<std::string> &wanted, const POSCAR &pos, int ispin, int lorbit);
  void SDos(const std::vector<int> &atoms, const std::string &name, int ispin, int lorbit);
  void ODos(const std::vector<std::vector<std::string>> &atomWords,
            const std::vector<std::vector<std::string>> &orbitalWords,
            const std::vector<COMB> &combs, int ispin, int lorbit);
  void BandCenter(const std::vector<int> &atoms, const std::string &name, int ispin, int lorbit);

  // The --dos command: argv[2] is the sub-option, argv[3..] the selection words.
  void GetDos(int argc, char **argv);

private:
  int group_first_ = -1;            // first channel of the filled group (0, 4, 20, 28), -1 none
  int group_size_ = 0;              // channels of that group (4, 16, 8, 32)
  int columns_ = 0;                 // projected channels kept per DOSCAR row (energy not counted)
  OrbitalColumns orbitals_;         // the orbital channels those numbers are, per spin
  std::vector<int> column_of_;      // [group channel]: stored column, -1 for an absent f column
  // [atom][column][point], DOSCAR column order; every value is written by
  // the reader (memory left unfilled until then, touched first on its threads).
  LargeArray<double> pdos_;
  bool projections_kept_ = false;   // pdos_, or the groups' sums
  std::vector<int> atom_group_;     // read in groups: each atom's group (-1 none)
  int group_count_ = 0;             // and their number
  std::vector<double> group_sums_;  // [group][column][point]
  std::vector<double> zeros_;       // nedos zeros (absent f columns)

  // ADos with its messages appended to report.
  void atom_tables(int atom, const char *symbol, int before, int ispin, int lorbit, std::string &report) const;
  void read_total_block(const char *&p, const char *end, int &line, const SpinSettings &run);
  void read_projected_blocks(const char *&p, const char *end, int &line, const SpinSettings &run,
                             Projections projections, const std::vector<int> &groups);
  // Adds channel c of the listed atoms (1-based, each occurrence counts) to
  // out (nedos values); nothing for an empty channel or an atom outside 1..nions.
  void add_channel(int c, const std::vector<int> &atoms, std::vector<double> &out) const;
  // Sum over atoms (each occurrence counts) of every listed channel.
  std::vector<std::vector<double>> sum_channels(const std::vector<int> &atoms,
                                                const std::vector<int> &channels) const;
};

// Fermi_Energy: a comment line and the Fermi energy (eV), announced on
// standard output or in report; a file that cannot be written ends the run.
void write_fermi_energy(double efermi);
void write_fermi_energy(double efermi, std::string &report);

// Atom selection words argv[3..]: "all", ranges "a-b", atom numbers and
// element symbols. A word that names no atom (unknown symbol, number or range
// outside 1..N, a word holding '/') is refused (refuse: message, status 1);
// otherwise fills atoms (ascending, distinct) and, when list is non-null,
// writes SELECT_ATOMS_LIST.
void TranArgvToAtomIndex(int argc, char **argv, const POSCAR &pos, const char *list,
                         std::vector<int> &atoms);
// Whether an orbital word names channels of the file whose columns are
// `columns` (named `file` in messages): a channel name, "all" not included;
// with the lm layout also "p", "d" and "f" (its components). A word that names
// an orbital the file does not hold (f, f1 .. f7 without f channels; px in the
// l layout; ...) is refused, naming the file and its channels. False for any
// other word (an atom word).
bool IsRightOrbit(const std::string &word, const OrbitalColumns &columns, const char *file);
// Label of atom i (0-based): symbol and running number among the atoms of
// that symbol (Fe1, Fe2, O1, ...).
std::string atom_label(const POSCAR &pos, int i);

// --- the run's spin and projection settings ----------------------------------------------
SpinSettings incar_spin_settings();
// The spin settings alone of INCAR text (lorbit left 0), for a command that
// reads no projections (--vcd -split); the note on ISPIN = 2 as above.
SpinSettings incar_spins(const std::string &incar);
// The set-up of the commands that shift energies by E_F and need nothing else
// of DOSCAR (the band, Fermi-surface, unfolding and effective-mass commands):
// the run's settings and E_F, from FERMI_LEVEL when it holds a number (DOSCAR
// is then not read), else from line 6 of ./DOSCAR, whatever the layout of its
// rows. With a structure, a DOSCAR of another atom count is refused as the
// file of another run. The command writes Fermi_Energy (write_fermi_energy)
// once its other inputs are read.
struct FermiSetup {
  SpinSettings run;
  double efermi = 0;      // eV
  int doscar_atoms = -1;  // atoms on DOSCAR's line 1; -1 when FERMI_LEVEL gave E_F
};
FermiSetup fermi_setup(const SpinSettings &run, const POSCAR *structure = nullptr);
// The same with the settings read from INCAR first.
FermiSetup fermi_setup(const POSCAR *structure = nullptr);
// Refuses a structure whose atom count is not the DOSCAR's it runs with, as
// the file of another run (doscar_atoms -1: DOSCAR was not read).
void require_doscar_atoms(int doscar_atoms, const POSCAR &structure);

// --- selection words shared by the DOS and band commands ------------------------------
// How the words of -s (Mixed: numbers, ranges, "all", symbols), -sa (Atoms)
// and -se (Elements) are read.
enum class SelectionKind { Mixed, Atoms, Elements };
// Reads selection words into atom numbers (ascending, distinct) and one
// element record per symbol word; a bad word is refused.
void read_selection(const std::vector<std::string> &words, const POSCAR &pos, SelectionKind mode,
                    std::vector<int> &atoms, std::vector<INPUT> &records);
// A word of digits or holding '-' (an atom number or a range "a-b").
bool is_index_word(const std::string &w);
// Appends the atoms of a number or range word; one that names an atom outside
// 1..n is refused with the range message.
void add_index_word(const std::string &w, int n, std::vector<int> &atoms);
// Atoms (1-based, POSCAR order) of every type whose symbol is word; before,
// when given, gets the atoms of the types before the first such type.
std::vector<int> atoms_of_symbol(const POSCAR &pos, const std::string &word, int *before = nullptr);
// The element tables of a list of symbols: each symbol of the structure in the
// list once, in type order (a symbol given to several types, Fe O Fe, makes
// one table of all its atoms), and the table of each atom (-1: none).
struct ElementTables {
  std::vector<std::string> symbols;
  std::vector<int> table_of_atom;
};
ElementTables element_tables(const POSCAR &pos, const std::vector<std::string> &words);
// Refuses the words when one holds '/' (it would turn a table name into a path).
void refuse_words_with_slash(const std::vector<std::string> &words);
// LORBIT 11 turns "p", "d", "f" into their components (py pz px; dxy dyz dz2
// dxz dx2; f1..f7); every other word is appended as it is.
void expand_orbital(const std::string &w, int lorbit, std::vector<std::string> &orbitals);
// Orbital words without any atom word name those orbitals of every atom: when
// atoms is empty and orbitals is not, atoms becomes 1 .. N (the one rule of
// the orbital selections of --dos -o, --band -o and --fs -o).
void orbitals_alone_on_every_atom(const POSCAR &pos, const std::vector<std::string> &orbitals,
                                  std::vector<int> &atoms);
// SELECT_ATOMS_LIST (or another path): one row per atom, "T" when among atoms.
void write_select_atoms_list(const POSCAR &pos, const std::vector<int> &atoms, const char *path);

#endif
