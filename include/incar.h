// INCAR inputs of a VASP run: template files "incar_<words>" by task word,
// in-place edits of the tags of ./INCAR, the partial-charge INCAR and the
// default DFT+U tags for the species of ./POSCAR. Reads and writes INCAR.
#ifndef LATTIVOX_INCAR_H
#define LATTIVOX_INCAR_H

// INCAR is rewritten through a temporary file beside it and renamed into place
// only when complete; a symbolic link stays a link and the permission bits stay.

#include <string>
#include <vector>

#include "ldau_table.h"

// --- templates -------------------------------------------------------------------
// Text of the template file of the task words: each word's block (none for a
// word that names no block) followed by one empty line. Each tag is set once:
// a statement whose tag a later word's block sets again stays only as a
// comment naming the word whose value stands ("# NSW    =  0        #
// (replaced by dos below)"); one word's text is its block as it stands.
std::string incar_template_text(const std::vector<std::string> &words);
// Writes that text to "incar_" + the words joined by "_" and returns the name;
// the text is also given back through text when asked.
std::string write_incar_template(const std::vector<std::string> &words, std::string *text = nullptr);
// --i: argv[2] .. argv[argc - 1] are the task words; none, or a word that
// names no template, is refused (the task words listed) and nothing is written.
std::string write_INCAR(int argc, char **argv);
// Appends the global header (20 lines and an empty line).
void print_global(std::string &out);

// --- edits ----------------------------------------------------------------------------
// Tags are matched by the INCAR line matcher of tools.h: case-insensitively,
// with any blanks or tabs around them, statement by statement in a line of
// several statements separated by ';'; comments are never matched.
// Sets the tag to the values joined by blanks: every statement that sets it
// becomes "<key> = <values>" (the rest of its line, comment included, stays);
// without one the line "<key> = <values>\n" is appended.
// No command calls INCAR_fix; the edits set tags through INCAR_replace (--i_replace).
void INCAR_fix(const std::string &key, const std::vector<std::string> &values);
// --i_replace: groups "tag value ..." separated by "-".
void INCAR_replace(int argc, char **argv);
// --i_append: groups separated by "^", each added as "tag = v1 v2 \n"; INCAR
// is created when absent.
void INCAR_append(int argc, char **argv);
// --i_delete: drops the statements that set one of the tags given (a line
// left without a statement goes with its comment).
void INCAR_delete(int argc, char **argv);
// --i_remove: comments out the statements that set one of the tags given: a
// line of such statements only gets '#' in front; from a line that holds
// others they move, commented, to a line of their own before it.
void INCAR_remove(int argc, char **argv);

// --- partial charge density -------------------------------------------------------------
// --i -pcd -ib bands [-ik kpoints] | -ik kpoints [-ib bands] | -en e1 e2 | -ef e:
// puts the decomposed-charge template in place as INCAR (for -ib/-ik only when
// INCAR lacks the tag) and sets IBAND, KPUSE or EINT.
void pcd_model(int argc, char **argv);

// --- DFT+U defaults ---------------------------------------------------------------------
// The DFT+U tags of one structure from the table aflow_ldau.
class LDAU {
public:
  // Reads the structure; a missing file or a species that is no element of
  // the table ends the run with its message.
  explicit LDAU(const std::string &path);
  // Sets LDAU, LDAUTYPE, LDAUL, LDAUU, LDAUJ and LMAXMIX in INCAR.
  void AddLDAU_default();

  std::vector<LDAU_DATA> species_data;  // one per species, in the structure's order
  int lmaxmix = 2;                      // 2 L of the highest corrected shell, at least 2
  int ldautype = 2;                     // Dudarev's form (only U - J matters)
};

#endif
