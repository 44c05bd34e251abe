// INCAR templates, in-place INCAR edits, the partial-charge INCAR and the
// DFT+U defaults. Every edit reads INCAR whole, changes its lines in memory and
// writes it back once through a TextWriter that keeps link and mode.
#include "incar.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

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
  if (!read_incar_for_edit(text)) missing_input("INCAR");
  return incar_lines(std::move(text));
}

[[noreturn]] void cannot_write(const std::string &name) {
  fatal(strprintf("Error: cannot write %s (%s); %s is left as it was.\n", name.c_str(),
                  system_reason(), name.c_str()));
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

// The blanks and tabs a text begins with.
std::string leading_blanks(const std::string &s) { return s.substr(0, s.find_first_not_of(" \t")); }

// The statement "<key> = <values>" in place of statement i of the line: the
// line's indentation is dropped with its first statement (so a line of one
// statement becomes the bare assignment); blanks before a later statement, and
// before the ';' or comment that follows, stay.
void set_statement(IncarLine &line, std::size_t i, const std::string &assignment) {
  std::string &s = line.statements[i];
  std::string text = i == 0 ? std::string() : leading_blanks(s);
  text += assignment;
  if (i + 1 < line.statements.size() || !line.comment.empty()) {
    const std::size_t last = s.find_last_not_of(" \t");
    if (last != std::string::npos) text += s.substr(last + 1);
  }
  s = std::move(text);
}

void fix_tag(Lines &lines, const std::string &key, const std::vector<std::string> &values) {
  const std::string assignment = key + " = " + join_words(values, " ");
  bool found = false;
  for (std::string &l : lines) {
    IncarLine line = incar_split_line(l);
    bool hit = false;
    for (std::size_t i = 0; i < line.statements.size(); ++i)
      if (!key.empty() && incar_statement_sets(line.statements[i], key)) {
        set_statement(line, i, assignment);
        hit = true;
      }
    if (hit) {
      l = line.text();
      found = true;
    }
  }
  if (!found) add_line(lines, assignment + "\n");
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

// Drops (comment = false) or comments out the statements that set one of the
// tags. A line left without any statement goes (delete) or becomes a comment
// whole, its own comment included (remove); from a line of several statements
// only those go, and remove puts them commented on a line of their own before it.
void filter_lines(const Args &a, bool comment) {
  const std::vector<std::string> tags = a.words_from(1);
  Lines kept;
  for (std::string &l : load_incar()) {
    IncarLine line = incar_split_line(l);
    std::vector<std::string> rest, hits;
    const std::string last = line.statements.back();
    for (std::string &s : line.statements) {
      const bool hit = std::any_of(tags.begin(), tags.end(),
                                   [&](const std::string &t) { return incar_statement_sets(s, t); });
      (hit ? hits : rest).push_back(std::move(s));
    }
    const bool rest_blank = std::all_of(rest.begin(), rest.end(), [](const std::string &s) {
      return trim_blanks(s).empty();
    });
    if (hits.empty()) {
      kept.push_back(std::move(l));
    } else if (rest_blank) {
      if (comment) kept.push_back("#" + l);
    } else {
      if (comment) {
        std::vector<std::string> words;
        for (const std::string &h : hits) words.emplace_back(trim_blanks(h));
        kept.push_back("#" + join_words(words, "; ") + "\n");
      }
      // The first statement left takes the line's indentation, the last the
      // blanks before the comment.
      rest.front() = leading_blanks(l) + rest.front().substr(leading_blanks(rest.front()).size());
      rest.back() = rest.back().substr(0, rest.back().find_last_not_of(" \t") + 1) +
                    last.substr(last.find_last_not_of(" \t") + 1);
      line.statements = std::move(rest);
      kept.push_back(line.text());
    }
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

// Every value word of -ib and -ik (the other mode word aside) is a band or
// k-point number, of -en and -ef an energy in eV: checked before anything is
// written, so that a refused word leaves INCAR as it was and writes no
// template (VASP would stop later on the word).
void check_pcd_words(const PcdRun &run, const char *other_word) {
  for (const std::string &w : run.values) {
    if (other_word && w == other_word) continue;
    if (other_word)
      integer_word(w, 1, INT_MAX);
    else
      real_word(w);
  }
}

// -ib / -ik: the template when INCAR lacks the tag; the values up to the other
// mode word go to the tag, those after it (when it is there) to the other tag.
void pcd_chosen(const PcdRun &run, const char *tag, const char *other_word, const char *other_tag) {
  check_pcd_words(run, other_word);
  std::string text;
  if (!read_incar_for_edit(text) || incar_value(text, tag).empty()) text = decomposed_template("pcd_ik");
  Lines lines = incar_lines(std::move(text));
  auto split = std::find(run.values.begin(), run.values.end(), other_word);
  fix_tag(lines, tag, std::vector<std::string>(run.values.begin(), split));
  if (split != run.values.end())
    fix_tag(lines, other_tag, std::vector<std::string>(split + 1, run.values.end()));
  save_incar(lines);
}

// -en / -ef: the template becomes INCAR with EINT set to the values. The
// words and their count are checked first: a refused run leaves INCAR and
// writes no template.
void put_energy_window(const char *word, const PcdRun &run, std::size_t count, const char *refusal) {
  check_pcd_words(run, nullptr);
  if (run.values.size() != count) fatal(std::string(refusal) + "; INCAR is left as it was.\n");
  Lines lines = split_lines(decomposed_template(word));
  fix_tag(lines, "EINT", run.values);
  save_incar(lines);
}

void pcd_energy_range(PcdRun &run, const Args &) {
  if (!incar_value(incar_template_text({"pcd_en"}), "NBMOD").empty())
    std::printf("The current mode used may not be method II,please check!\n");
  put_energy_window("pcd_en", run, 2, "You should set a Energy range(two values)");
}

void pcd_fermi_window(PcdRun &run, const Args &) {
  if (incar_value(incar_template_text({"pcd_ef"}), "NBMOD") != "-3")
    std::printf("The current mode used may not be method III,please check!\n");
  put_energy_window("pcd_ef", run, 1, "You should set only one energy value");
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

namespace {

// The block of one task word, its header first when it has one; empty for a
// word that names no block.
std::string template_block(const std::string &word) {
  std::string out;
  for (const IncarTemplate &t : kIncarTemplates) {
    if (word != t.word) continue;
    if (t.global_header) print_global(out);
    for (const char *piece : t.pieces) out += piece;
  }
  return out;
}

// A tag as a key: tags compare case-insensitively.
std::string tag_key(std::string_view tag) {
  std::string key(tag);
  for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// The tags a line sets (its statements outside comments).
std::vector<std::string> tags_set(const IncarLine &line) {
  std::vector<std::string> tags;
  for (const std::string &s : line.statements) {
    const std::string_view tag = incar_statement_tag(s);
    if (!tag.empty()) tags.push_back(tag_key(tag));
  }
  return tags;
}

// A statement another word's block sets again, kept as a comment that names
// that word: "# ISMEAR =  0          # (replaced by dos below)".
std::string replaced_statement(const std::string &statement, const std::string &word) {
  std::string body(statement.substr(statement.find_first_not_of(" \t")));
  if (body.back() != ' ' && body.back() != '\t') body += "   ";
  return "# " + body + "# (replaced by " + word + " below)\n";
}

}  // namespace

std::string incar_template_text(const std::vector<std::string> &words) {
  // Each tag is set once: the block of the word named last among those that
  // set it keeps its statement; VASP reads the first statement of a tag and
  // other readers the last, so every earlier one becomes a comment.
  std::vector<std::vector<IncarLine>> blocks;
  std::map<std::string, std::size_t> last_block;  // tag -> last block that sets it
  for (std::size_t k = 0; k < words.size(); ++k) {
    blocks.emplace_back();
    for (const std::string &l : split_lines(template_block(words[k]))) {
      blocks[k].push_back(incar_split_line(l));
      for (const std::string &tag : tags_set(blocks[k].back())) last_block[tag] = k;
    }
  }
  std::string out;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    for (IncarLine &line : blocks[k]) {
      std::vector<std::string> kept;
      for (std::string &s : line.statements) {
        const std::string_view tag = incar_statement_tag(s);
        const std::size_t last = tag.empty() ? k : last_block[tag_key(tag)];
        if (last == k)
          kept.push_back(std::move(s));
        else
          out += replaced_statement(s, words[last]);
      }
      const bool any_kept = std::any_of(kept.begin(), kept.end(),
                                        [](const std::string &s) { return !trim_blanks(s).empty(); });
      // A line whose statements all moved goes with its explanation.
      if (kept.size() == line.statements.size() || any_kept) {
        line.statements = std::move(kept);
        out += line.text();
      }
    }
    out += '\n';
  }
  return out;
}

std::string write_incar_template(const std::vector<std::string> &words, std::string *text) {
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
  const std::vector<std::string> words = Args{argc, argv}.words_from(1);
  std::string task_words;
  for (const IncarTemplate &t : kIncarTemplates) task_words += std::string(" ") + t.word;
  if (words.empty())
    fatal("Error: --i needs one or more task words:" + task_words + ". Nothing written.\n");
  for (const std::string &w : words)
    if (std::none_of(kIncarTemplates.begin(), kIncarTemplates.end(),
                     [&](const IncarTemplate &t) { return w == t.word; }))
      fatal("Error: the word '" + w + "' names no INCAR template; the task words are" + task_words +
            ". Nothing written.\n");
  return write_incar_template(words);
}

// --- edits ---------------------------------------------------------------------------------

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

void INCAR_delete(int argc, char **argv) { filter_lines(Args{argc, argv}, false); }

void INCAR_remove(int argc, char **argv) { filter_lines(Args{argc, argv}, true); }

// --- partial charge density -------------------------------------------------------------

void pcd_model(int argc, char **argv) {
  const Args a{argc, argv};
  if (a.s(1) != "-pcd") return;
  // Seen from the word after "-pcd", the mode word is the first word.
  const Args mode = a.from(2);
  const SubOption<PcdRun> *s = find_suboption(kPcdModes, mode);
  if (!s) return;
  PcdRun run{mode.words_from(2)};
  s->call(run, mode);
}

// --- DFT+U defaults --------------------------------------------------------------------------

LDAU::LDAU(const std::string &path) {
  POSCAR pos;
  if (!read_poscar_file(path, pos)) missing_input(path);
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
  fix_tag(lines, "LDAU", {".TRUE."});
  fix_tag(lines, "LDAUTYPE", {std::to_string(ldautype)});
  fix_tag(lines, "LDAUL", l);
  fix_tag(lines, "LDAUU", u);
  fix_tag(lines, "LDAUJ", j);
  fix_tag(lines, "LMAXMIX", {std::to_string(lmaxmix)});
  save_incar(lines);
}
