// POTCAR assembly from a pseudopotential library and the pre-run check of a
// VASP run directory: reads ".potpath" of the home directory, the library's
// POT_<Z> files and POSCAR; writes POTCAR (--check only prints).
#ifndef LATTIVOX_POTCAR_H
#define LATTIVOX_POTCAR_H

// ".potpath" names the library directories (lines "PBE = dir", "LDA = dir",
// "GGA = dir"); each holds one file per element, "POT_<Z>" or a variant
// "POT_<Z>_<suffixes>".

#include <string>
#include <vector>

// Home directory of the current user from the user database.
std::string user_home();
// The library directory that the file gives for the key: the value of the
// first line whose text before '=' is exactly the key ('#' starts a comment,
// blanks, tabs and CR around key and value are dropped). A missing file, a
// missing key or an empty value ends the run with a message naming it.
std::string getpath(const std::string &file, const std::string &key);

// --pot: POTCAR for the species of the structure file, in its order, from the
// library of the functional word ("-PBE", "-LDA", "-GGA"); with suffix words
// (of "s", "d", "h", "sv", "pv", "GW") the variant file is taken where it
// exists. home is where ".potpath" is read. POTCAR is replaced only when every
// file was found; otherwise the run ends naming the missing files.
void pot_merge(const std::string &structure, const std::string &functional,
               const std::vector<std::string> &suffixes, const std::string &home = user_home());
// --pote: the same for element symbols given as words; ".potpath" is read in
// the nearest enclosing directory of the working directory whose parent is
// named "home".
void pot_merge_element(const std::vector<std::string> &elements, const std::string &functional,
                       const std::vector<std::string> &suffixes);

// The words of --pote: the functional is the first word when it is a
// functional word (else "-PBE"); the element words follow, up to the first
// suffix word, which begins the suffix words.
struct PoteWords {
  std::string functional;             // "-PBE", "-LDA" or "-GGA"
  std::vector<std::string> elements;  // element symbols, POTCAR order
  std::vector<std::string> suffixes;  // variant words ("sv", "GW", ...), joined by "_" in file names
};
PoteWords split_pote_words(const std::vector<std::string> &words);

// --check: reports missing INCAR, POSCAR, KPOINTS, POTCAR, compares the
// elements of POTCAR (VRHFIN lines) with the species of POSCAR and warns when
// ISTART or ICHARG ask for a WAVECAR or CHGCAR that is not there.
void check();

#endif
