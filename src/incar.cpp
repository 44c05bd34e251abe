// INCAR templates, in-place INCAR edits, the partial-charge INCAR and the
// DFT+U defaults. Every edit reads INCAR whole, changes its lines in memory and
// writes it back once through a TextWriter that keeps link and mode.
#include "incar.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "incar_templates.h"
#include "read_write.h"
#include "textio.h"
#include "tools.h"

namespace {

constexpr const char *kIncar = "INCAR";

// INCAR as lines, each with its own line end; only the last line may have
// none. Lines of any length stay whole.
using Lines = std::vector<std::string>;

// The lines of INCAR text; a line end written on Windows becomes "\n", so an
// edited INCAR carries no carriage return.
Lines incar_lines(std::string text) {
  strip_carriage_returns(text);
  return split_lines(text);
}

// INCAR read for an edit in place: locked first, so that another run's edit
// waits until this one has put its INCAR in place (see lock_for_edit).
bool read_incar_for_edit(std::string &text) {
  lock_for_edit(kIncar);
  return read_incar_text(kIncar, text);
}

Lines load_incar() {
  std::string text;
  if (!read_incar_for_edit(text)) fatal("INCAR IS NOT EXIST!\n");
  return incar_lines(std::move(text));
}

[[noreturn]] void cannot_write(const std::string &name) {
  fatal(strprintf("Error: cannot write %s (%s); %s is left as it was.\n", name.c_str(),
                  std::strerror(errno), name.c_str()));
}

// Replaces INCAR (its final target when it is a link) by the lines.
void save_incar(const Lines &lines) {
  TextWriter w;
  if (!w.open(kIncar, false, true)) cannot_write(kIncar);
  for (const std::string &l : lines) w.put(l);
  if (!w.commit()) cannot_write(kIncar);
}

// Appends a line; a last line without line end gets one first, so the two
// never run together.
void add_line(Lines &lines, std::string line) {
  if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
  lines.push_back(std::move(line));
}

void fix_tag(Lines &lines, const std::string &key, const std::vector<std::string> &values) {
  const std::string text = key + " = " + join_words(values, " ") + "\n";
  bool found = false;
  for (std::string &l : lines)
    if (!key.empty() && incar_line_key(l) == key) {
      l = text;
      found = true;
    }
  if (!found) add_line(lines, text);
}

// A word that becomes part of a file name must keep the file in the working
// directory and visible.
void check_name_word(const std::string &word) {
  if (word.find('/') != std::string::npos || (!word.empty() && word[0] == '.'))
    fatal(strprintf("Error: the word '%s' may not contain '/' or begin with '.'; nothing written.\n",
                    word.c_str()));
}

// The words after the option as groups "tag value ...": a separator word ends
// a group and the word after it is the next tag (whatever it is). False when
// the last word is a separator in a value's place.
using Group = std::pair<std::string, std::vector<std::string>>;
bool split_groups(const Args &a, const char *separator, std::vector<Group> &groups) {
  groups.clear();
  bool want_tag = true;
  for (int k = 1; k <= a.n(); ++k) {
    const std::string w = a.s(k);
    if (want_tag) {
      groups.push_back({w, {}});
      want_tag = false;
    } else if (w == separator) {
      want_tag = true;
    } else {
      groups.back().second.push_back(w);
    }
  }
  return !want_tag;
}

std::vector<Group> groups_or_die(const Args &a, const char *separator) {
  std::vector<Group> groups;
  if (!split_groups(a, separator, groups)) fatal("Input parameter may be error!\n");
  return groups;
}

// Drops (comment = false) or comments out the lines that contain a word.
void filter_lines(int argc, char **argv, bool comment) {
  const Args a{argc, argv};
  const std::vector<std::string> patterns = a.words_from(1);
  Lines kept;
  for (std::string &l : load_incar()) {
    bool hit = std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string &p) { return l.find(p) != std::string::npos; });
    if (!hit)
      kept.push_back(std::move(l));
    else if (comment)
      kept.push_back("#" + l);
  }
  save_incar(kept);
}

// --- partial charge density ---------------------------------------------------------

// The values after the mode word of --i -pcd.
struct PcdRun {
  std::vector<std::string> values;
};

// The decomposed-charge template of the task word: written to its file and
// given back as the text to become INCAR.
std::string decomposed_template(const char *word) {
  std::string text;
  write_incar_template({word}, &text);
  return text;
}

// -ib / -ik: the template when INCAR lacks the tag; the values up to the other
// mode word go to the tag, those after it (when it is there) to the other tag.
void pcd_chosen(const PcdRun &run, const char *tag, const char *other_word, const char *other_tag) {
  std::string text;
  if (!read_incar_for_edit(text) || incar_value(text, tag).empty()) text = decomposed_template("pcd_ik");
  Lines lines = incar_lines(std::move(text));
  auto split = std::find(run.values.begin(), run.values.end(), other_word);
  fix_tag(lines, tag, std::vector<std::string>(run.values.begin(), split));
  if (split != run.values.end())
    fix_tag(lines, other_tag, std::vector<std::string>(split + 1, run.values.end()));
  save_incar(lines);
}

// -en / -ef: the template text becomes INCAR with EINT set to the values.
void put_energy_window(const std::string &text, const PcdRun &run) {
  Lines lines = split_lines(text);
  fix_tag(lines, "EINT", run.values);
  save_incar(lines);
}

void pcd_energy_range(PcdRun &run, const Args &) {
  const std::string text = decomposed_template("pcd_en");
  if (!incar_value(text, "NBMOD").empty())
    std::printf("The current mode used may not be method II,please check!\n");
  else if (run.values.size() < 2)
    std::printf("You should set a Energy range(two values)\n");
  put_energy_window(text, run);
}

void pcd_fermi_window(PcdRun &run, const Args &) {
  const std::string text = decomposed_template("pcd_ef");
  if (incar_value(text, "NBMOD") != "-3")
    std::printf("The current mode used may not be method III,please check!\n");
  else if (run.values.size() >= 2)
    std::printf("You should set only one energy value\n");
  put_energy_window(text, run);
}

// The mode words of --i -pcd (the word after "-pcd").
const std::vector<SubOption<PcdRun>> kPcdModes = {
    {{"-ib"}, 0, kAnyWords,
     [](PcdRun &r, const Args &) { pcd_chosen(r, "IBAND", "-ik", "KPUSE"); }},
    {{"-ik"}, 0, kAnyWords,
     [](PcdRun &r, const Args &) { pcd_chosen(r, "KPUSE", "-ib", "IBAND"); }},
    {{"-en"}, 0, kAnyWords, pcd_energy_range},
    {{"-ef"}, 0, kAnyWords, pcd_fermi_window},
};

}  // namespace

// --- templates -------------------------------------------------------------------------

void print_global(std::string &out) {
  for (const char *piece : kIncarGlobalHeader) out += piece;
}

std::string incar_template_text(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) {
    for (const IncarTemplate &t : kIncarTemplates) {
      if (w != t.word) continue;
      if (t.global_header) print_global(out);
      for (const char *piece : t.pieces) out += piece;
    }
    out += '\n';
  }
  return out;
}

std::string write_incar_template(const std::vector<std::string> &words, std::string *text) {
  for (const std::string &w : words) check_name_word(w);
  const std::string name = "incar_" + join_words(words, "_");
  const std::string body = incar_template_text(words);
  TextWriter w;
  if (!w.open(name)) cannot_write(name);
  w.put(body);
  if (!w.commit()) cannot_write(name);
  if (text) *text = body;
  return name;
}

std::string write_INCAR(int argc, char **argv) {
  return write_incar_template(Args{argc, argv}.words_from(1));
}

// --- edits ---------------------------------------------------------------------------------

std::string incar_line_key(const std::string &line) {
  std::size_t start = line.find_first_not_of('=');
  if (start == std::string::npos) return std::string();
  std::size_t eq = line.find('=', start);
  std::string text = line.substr(start, eq == std::string::npos ? std::string::npos : eq - start);
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  return text.substr(b, text.find(' ', b) - b);
}

void INCAR_fix(const std::string &key, const std::vector<std::string> &values) {
  Lines lines = load_incar();
  fix_tag(lines, key, values);
  save_incar(lines);
}

void INCAR_replace(int argc, char **argv) {
  const Args a{argc, argv};
  if (a.n() < 2) return;
  const std::vector<Group> groups = groups_or_die(a, "-");
  Lines lines = load_incar();
  for (const Group &g : groups) fix_tag(lines, g.first, g.second);
  save_incar(lines);
}

void INCAR_append(int argc, char **argv) {
  const Args a{argc, argv};
  if (a.n() < 2) return;
  const std::vector<Group> groups = groups_or_die(a, "^");
  std::string text;
  read_incar_for_edit(text);  // created when absent
  Lines lines = incar_lines(std::move(text));
  for (const Group &g : groups) {
    std::string line = g.first + " = ";
    for (const std::string &v : g.second) line += v + " ";
    add_line(lines, line + "\n");
  }
  save_incar(lines);
}

void INCAR_delete(int argc, char **argv) { filter_lines(argc, argv, false); }

void INCAR_remove(int argc, char **argv) { filter_lines(argc, argv, true); }

// --- partial charge density -------------------------------------------------------------

void pcd_model(int argc, char **argv) {
  const Args a{argc, argv};
  if (a.s(1) != "-pcd") return;
  // Seen from the word after "-pcd", the mode word is the first word.
  const Args mode{argc - 1, argv + 1};
  const SubOption<PcdRun> *s = find_suboption(kPcdModes, mode);
  if (!s) return;
  PcdRun run{mode.words_from(2)};
  s->call(run, mode);
}

// --- DFT+U defaults --------------------------------------------------------------------------

LDAU::LDAU(const std::string &path) {
  POSCAR pos;
  if (!read_poscar_file(path, pos)) fatal(path + " IS NOT EXIST!\n");
  species_data.resize(pos.nant[1]);
  for (int k = 0; k < pos.nant[1]; ++k) {
    auto row = aflow_ldau.find(pos.elemsym[k]);
    if (row == aflow_ldau.end())
      fatal(strprintf("Error! %s is not an element type!\n", pos.elemsym[k].c_str()));
    species_data[k] = row->second;
    // VASP needs one value per species: an element without data is left
    // uncorrected (L = -1) instead of leaving a gap in the lists.
    if (species_data[k].L.empty()) species_data[k] = {"-1", "0", "0"};
  }
  for (const LDAU_DATA &d : species_data) lmaxmix = std::max(lmaxmix, 2 * word_to_int(d.L.c_str()));
}

void LDAU::AddLDAU_default() {
  std::vector<std::string> l, u, j;
  for (const LDAU_DATA &d : species_data) {
    l.push_back(d.L);
    u.push_back(d.U);
    j.push_back(d.J);
  }
  Lines lines = load_incar();
  fix_tag(lines, "LDAU", {".TRUE"});
  fix_tag(lines, "LDAUTYPE", {std::to_string(ldautype)});
  fix_tag(lines, "LDAUL", l);
  fix_tag(lines, "LDAUU", u);
  fix_tag(lines, "LDAUJ", j);
  fix_tag(lines, "LMAXMIX", {std::to_string(lmaxmix)});
  save_incar(lines);
}
