// INCAR templates (byte for byte against the files in data/incar), the
// in-place edits as a table of cases checked line by line, the safety of the
// rewrite (read-only directory, links, modes), the partial-charge INCAR and
// the DFT+U defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "incar.h"
#include "ldau_table.h"
#include "read_write.h"
#include "testutil.h"
#include "textio.h"
#include "tools.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kTaskWords = {
    "stc", "sst", "rlx", "lar", "mds", "sar", "mpc", "soc", "hse", "vdw", "sic",
    "ecc", "bca", "elf", "fpm", "dfp", "neb", "tsd", "pbs", "bbs", "dos", "bcd",
    "scd", "pcd", "pcd_ik", "pcd_en", "pcd_ef", "wfn", "tlp", "tdm", "los", "esp"};

std::string golden(const std::string &word) { return slurp(data_path("incar/incar_" + word)); }

// A POSCAR with one atom of each species.
std::string poscar_with(const std::vector<std::string> &species) {
  std::string symbols, counts, atoms;
  for (std::size_t k = 0; k < species.size(); ++k) {
    symbols += " " + species[k];
    counts += " 1";
    atoms += "  0.0 0.0 " + std::to_string(0.1 * static_cast<double>(k)) + "\n";
  }
  return "test\n1.0\n 4.0 0.0 0.0\n 0.0 4.0 0.0\n 0.0 0.0 4.0\n" + symbols + "\n" + counts +
         "\nDirect\n" + atoms;
}

}  // namespace

// --- templates -----------------------------------------------------------------------------

TEST(IncarTemplates, EveryTaskWordGivesItsBlockByteForByte) {
  TempDir dir;
  for (const std::string &w : kTaskWords) {
    RunResult r = run_lattivox(dir.path(), {"--i", w});
    EXPECT_EQ(r.status, 0) << w;
    EXPECT_EQ(r.out, "") << w;
    EXPECT_EQ(dir.read("incar_" + w), golden(w)) << w;
  }
}

TEST(IncarTemplates, BlocksFollowTheWordsInOrder) {
  // Each word adds its block and one line end; repeats repeat.
  struct Case { std::vector<std::string> words; std::string name, text; } cases[] = {
      {{"stc", "hse"}, "incar_stc_hse", golden("stc") + golden("hse")},
      {{"hse", "stc"}, "incar_hse_stc", golden("hse") + golden("stc")},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::vector<std::string> words = {"--i"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(run_lattivox(dir.path(), words).status, 0) << c.name;
    EXPECT_EQ(dir.read(c.name), c.text) << c.name;
  }
  // A word twice: the second block as it stands alone, after the first one,
  // whose every statement it replaces (each tag is set once).
  TempDir dir;
  EXPECT_EQ(run_lattivox(dir.path(), {"--i", "stc", "stc"}).status, 0);
  const std::string twice = dir.read("incar_stc_stc");
  const std::string stc = golden("stc");
  ASSERT_GT(twice.size(), stc.size());
  EXPECT_EQ(twice.substr(twice.size() - stc.size()), stc);
  const std::string first = twice.substr(0, twice.size() - stc.size());
  EXPECT_EQ(first.rfind("Global Parameters\n# ISTART =  0          # (replaced by stc below)\n", 0), 0u) << first;
  for (const std::string &l : lines_of(first)) {
    const IncarLine line = incar_split_line(l);
    EXPECT_TRUE(std::all_of(line.statements.begin(), line.statements.end(),
                            [](const std::string &s) { return incar_statement_tag(s).empty(); }))
        << l;
  }
}

namespace {

// The statements of a template text that set a tag (comments left out), in
// order: upper-case tag and value as written, blanks around it trimmed.
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string &l : lines_of(text))
    for (const std::string &s : incar_split_line(l).statements) {
      std::string tag(incar_statement_tag(s));
      if (tag.empty()) continue;
      for (char &c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.emplace_back(tag, std::string(trim_blanks(std::string_view(s).substr(s.find('=') + 1))));
    }
  return out;
}

}  // namespace

TEST(IncarTemplates, CombinedWordsSetEachTagOnceWithTheLaterValue) {
  // Every ordered pair of task words, a word twice included: each tag of
  // either block is set once, to the value of the later word that sets it
  // (VASP reads the first statement of a tag, other readers the last: with
  // one they agree), and each earlier statement stays as a comment naming
  // that word. The words' own templates are the golden files.
  for (const std::string &first : kTaskWords)
    for (const std::string &second : kTaskWords) {
      SCOPED_TRACE(first + " " + second);
      std::map<std::string, std::string> expected, setter;  // tag -> value, word whose value stands
      for (const std::string &w : {first, second})
        for (const auto &[tag, value] : settings_of(golden(w))) {
          expected[tag] = value;
          setter[tag] = w;
        }
      const std::string text = incar_template_text({first, second});
      std::map<std::string, std::string> got;
      for (const auto &[tag, value] : settings_of(text)) {
        EXPECT_EQ(got.count(tag), 0u) << tag << " set twice";
        got[tag] = value;
      }
      EXPECT_EQ(got, expected);
      // The replaced statements: commented, and naming the word that replaced them.
      std::size_t replaced = 0;
      for (const std::string &l : lines_of(text)) {
        const std::size_t note = l.find("# (replaced by ");
        if (note == std::string::npos) continue;
        ++replaced;
        ASSERT_EQ(l.rfind("# ", 0), 0u) << l;
        const std::vector<std::pair<std::string, std::string>> s = settings_of(l.substr(2, note - 2));
        ASSERT_EQ(s.size(), 1u) << l;
        EXPECT_EQ(l.substr(note), "# (replaced by " + setter[s[0].first] + " below)") << l;
      }
      EXPECT_EQ(replaced, settings_of(golden(first)).size() + settings_of(golden(second)).size() - got.size());
      // The later block is written as it stands alone.
      EXPECT_EQ(text.substr(text.size() - golden(second).size()), golden(second));
    }
}

TEST(IncarTemplates, StaticOrRelaxationWithDosReadsBackAsTheDosBlockSetsIt) {
  // The DOS block's ISMEAR (tetrahedra), NSW and IBRION must take effect: read
  // back tag by tag as VASP reads INCAR (the first statement of a tag).
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> values;  // every tag set, with its value
  } cases[] = {
      {{"stc", "dos"},
       {{"ISTART", "0"}, {"ICHARG", "2"}, {"LREAL", ".FALSE."}, {"ENCUT", "520"}, {"PREC", "Accurate"},
        {"ADDGRID", ".TRUE."}, {"NSW", "0"}, {"ISMEAR", "-5"}, {"SIGMA", "0.1"}, {"IBRION", "-1"},
        {"NELM", "60"}, {"EDIFF", "1E-06"}, {"EDIFFG", "-2E-2"}, {"LORBIT", "11"}, {"NEDOS", "1000"}}},
      {{"rlx", "dos"},
       {{"ISTART", "0"}, {"ICHARG", "2"}, {"LREAL", ".FALSE."}, {"ENCUT", "520"}, {"PREC", "Accurate"},
        {"ADDGRID", ".TRUE."}, {"ISMEAR", "-5"}, {"SIGMA", "0.1"}, {"NSW", "0"}, {"IBRION", "-1"},
        {"ISIF", "3"}, {"EDIFFG", "-2E-2"}, {"EDIFF", "1E-06"}, {"LORBIT", "11"}, {"NEDOS", "1000"}}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::vector<std::string> words = {"--i"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::string name = "incar_" + c.words[0] + "_" + c.words[1];
    const std::string text = dir.read(name);
    SCOPED_TRACE(name);
    std::map<std::string, int> times;
    for (const auto &[tag, value] : settings_of(text)) ++times[tag];
    for (const auto &[tag, n] : times) {
      EXPECT_EQ(n, 1) << tag;
      EXPECT_EQ(c.values.count(tag), 1u) << tag;
    }
    for (const auto &[tag, value] : c.values) EXPECT_EQ(incar_value(text, tag), value) << tag;
    // The statements the DOS block replaced stay, as comments that say so.
    EXPECT_NE(text.find("\n# ISMEAR =  0          # (replaced by dos below)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n# IBRION = "), std::string::npos);
    EXPECT_NE(text.find("\n# NSW    = "), std::string::npos);
  }
}

TEST(IncarTemplates, TextsCarryTheirOwnSpellingsAndShapes) {
  const std::string stc = golden("stc");
  EXPECT_EQ(lines_of(stc).size(), 33u);  // header 20, empty, 11 static lines, empty
  EXPECT_EQ(golden("sst"), stc);
  EXPECT_EQ(golden("lar"), golden("rlx"));
  EXPECT_EQ(golden("wfn"), golden("bcd"));
  // The percent sign is text, not a format.
  EXPECT_NE(golden("hse").find("(25% HF exact exchange"), std::string::npos);
  // The band header is not followed by an empty line, and reads a finished run.
  std::vector<std::string> pbs = lines_of(golden("pbs"));
  EXPECT_EQ(pbs[0], "Global Parameters");
  EXPECT_EQ(pbs[1], " ISTART =  1          # (Read existing wavefunction; if there)");
  EXPECT_EQ(pbs[20], "#Static State Calculation\t\t\t\t\t\t\t     \t\t\t");
  std::string global;
  print_global(global);
  EXPECT_EQ(stc.compare(0, global.size(), global), 0);
  EXPECT_EQ(lines_of(global).size(), 21u);
}

// The value forms VASP reads for the tags of the templates.
enum class Form { Integer, Real, Logical, Integers, Reals, Word };

const std::map<std::string, Form> &tag_forms() {
  static const std::map<std::string, Form> forms = [] {
    std::map<std::string, Form> m;
    for (const char *t : {"ISTART", "ICHARG", "ISPIN", "NWRITE", "NPAR", "KPAR", "NGX", "NGY", "NGZ", "NSW",
                          "ISMEAR", "IBRION", "LORBIT", "NEDOS", "NELM", "NELMIN", "ISIF", "MDALGO", "ISYM",
                          "VOSKOWN", "LMAXMIX", "NKRED", "HFLMAX", "IVDW", "LDAUTYPE", "NFREE", "IALGO", "IMAGES",
                          "ICHAIN", "IOPT", "DROTMAX", "NBANDS", "NBMOD", "ICORELEVEL", "CLNT", "CLN", "CLL",
                          "NOMEGA", "NBANDSO", "NBANDSV"})
      m[t] = Form::Integer;
    for (const char *t : {"ENCUT", "SIGMA", "EDIFF", "EDIFFG", "POTIM", "SMASS", "TEBEG", "TEEND", "AMIX", "BMIX",
                          "AMIX_MAG", "BMIX_MAG", "AEXX", "HFSCREEN", "TIME", "SPRING", "DDR", "DFNMIN", "DFNMAX",
                          "CLZ", "OMEGAMAX", "NELECT"})
      m[t] = Form::Real;
    for (const char *t : {"LWAVE", "LCHARG", "ADDGRID", "LVTOT", "LVHAR", "LPLANE", "LASPH", "GGA_COMPAT",
                          "LSORBIT", "LHFCALC", "LDIAG", "LDAU", "LAECHG", "LELF", "LCLIMB", "LPARD", "LSEPB",
                          "LSEPK", "LSPECTRAL", "LOPTICS"})
      m[t] = Form::Logical;
    for (const char *t : {"LDAUL", "IBAND", "KPUSE"}) m[t] = Form::Integers;
    for (const char *t : {"LDAUU", "LDAUJ", "SAXIS", "MAGMOM", "EINT"}) m[t] = Form::Reals;
    for (const char *t : {"PREC", "ALGO", "PRECFOCK", "GGA", "LREAL"}) m[t] = Form::Word;
    return m;
  }();
  return forms;
}

bool value_has_form(const std::string &value, Form form) {
  static const std::string integer = "[+-]?[0-9]+", real = "[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([EeDd][+-]?[0-9]+)?";
  static const std::regex forms[] = {
      std::regex(integer),
      std::regex(real),
      std::regex("\\.(TRUE|FALSE)\\.|T|F|\\.T\\.|\\.F\\.|True|False|TRUE|FALSE"),
      std::regex(integer + "( +" + integer + ")*"),
      std::regex("(" + real + "|[0-9]+\\*" + real + ")( +(" + real + "|[0-9]+\\*" + real + "))*"),
      // One word: a setting name (Accurate, Auto, All, PE, ...) or a logical.
      std::regex("[A-Za-z][A-Za-z0-9]*|\\.(TRUE|FALSE)\\."),
  };
  return std::regex_match(value, forms[static_cast<int>(form)]);
}

TEST(IncarTemplates, EveryTagReadsBackWithAValueOfItsForm) {
  // Each template read back as VASP reads it: every statement sets a tag VASP
  // knows to a value of that tag's form (an explanation after the value must
  // be a comment), and no text with '=' outside a comment sets nothing.
  // A commented-out assignment is checked as the user would uncomment it; it
  // may leave its value for the user to fill in.
  for (const std::string &word : kTaskWords) {
    std::map<std::string, std::string> set;  // tag -> the line that sets it
    for (const std::string &text : lines_of(golden(word))) {
      const IncarLine line = incar_split_line(text);
      bool commented = false;
      std::vector<std::string> statements = line.statements;
      if (std::all_of(statements.begin(), statements.end(),
                      [](const std::string &s) { return trim_blanks(s).empty(); })) {
        if (line.comment.empty()) continue;
        const std::size_t body = line.comment.find_first_not_of("#! \t");
        if (body == std::string::npos) continue;
        statements = incar_split_line(line.comment.substr(body)).statements;
        if (incar_statement_tag(statements[0]).empty()) continue;  // a title or a note
        commented = true;
      }
      for (const std::string &s : statements) {
        const std::string tag(incar_statement_tag(s));
        // Text without '=' is a heading VASP passes over.
        ASSERT_FALSE(tag.empty() && !commented && s.find('=') != std::string::npos)
            << word << ": the statement sets no tag: '" << text << "'";
        if (tag.empty()) continue;
        std::string upper = tag;
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto form = tag_forms().find(upper);
        ASSERT_NE(form, tag_forms().end()) << word << ": unknown tag " << tag << " in '" << text << "'";
        // A tag set twice is read from its first line by VASP, from its last
        // by other readers: one of the two is not read as meant.
        if (!commented) {
          EXPECT_EQ(set.count(upper), 0u) << word << ": " << upper << " set twice: '" << set[upper] << "' and '"
                                          << text << "'";
          set[upper] = text;
        }
        const std::string value(trim_blanks(std::string_view(s).substr(s.find('=') + 1)));
        if (commented && value.empty()) continue;
        EXPECT_TRUE(value_has_form(value, form->second))
            << word << ": " << tag << " = '" << value << "' in '" << text << "'";
      }
    }
  }
  // The energies of the decomposed-charge templates: a range, and one energy
  // below E_F.
  EXPECT_EQ(incar_value(golden("pcd_en"), "EINT"), "-10.35.1");
  EXPECT_NE(golden("pcd_en").find("\nEINT = -10.3 5.1 "), std::string::npos);
  EXPECT_NE(golden("pcd_ef").find("\nEINT = -1 "), std::string::npos);
}

TEST(IncarTemplates, WordsThatNameNoTemplateAreRefused) {
  // A misspelling, another case, a word that would leave the directory, and no
  // word at all: refused with the task words listed, no file written.
  std::string listed;
  for (const std::string &w : kTaskWords) listed += " " + w;
  struct Case { std::vector<std::string> words; std::string out; } cases[] = {
      {{"foo"}, "Error: the word 'foo' names no INCAR template; the task words are" + listed +
                    ". Nothing written.\n"},
      {{"stc", "STC"}, "Error: the word 'STC' names no INCAR template; the task words are" + listed +
                           ". Nothing written.\n"},
      {{"stc", "../x"}, "Error: the word '../x' names no INCAR template; the task words are" + listed +
                            ". Nothing written.\n"},
      {{}, "Error: --i needs one or more task words:" + listed + ". Nothing written.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::vector<std::string> words = {"--i"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(dir.listing().empty()) << r.out;
  }
}

// --- edits -----------------------------------------------------------------------------------

TEST(IncarEdits, TableOfCases) {
  const std::string long_magmom = "MAGMOM = " + std::string(1500, '1') + "\n";
  // A comment longer than a 1024-byte buffer whose tail looks like a tag line:
  // the line is one line, its key is '#', and it stays.
  const std::string long_comment = "# " + std::string(1021, 'x') + "ENCUT = 1\n";
  struct Case {
    const char *name;
    const char *incar;  // nullptr: no INCAR
    std::vector<std::string> words;
    std::vector<std::string> expected;  // lines of INCAR afterwards
    int status;
    std::string out;
  } cases[] = {
      {"replace keeps comment", "ENCUT = 400\n# ENCUT = 300\n", {"--i_rep", "ENCUT", "500"},
       {"ENCUT = 500", "# ENCUT = 300"}, 0, ""},
      {"replace appends new tags in order", "PREC = Accurate\n",
       {"--i_replace", "ISPIN", "2", "-", "MAGMOM", "4*1.0"},
       {"PREC = Accurate", "ISPIN = 2", "MAGMOM = 4*1.0"}, 0, ""},
      {"replace every repeat", "SIGMA = 0.1\nISMEAR = 0\nSIGMA=0.2\n", {"--i_rep", "SIGMA", "0.05"},
       {"SIGMA = 0.05", "ISMEAR = 0", "SIGMA = 0.05"}, 0, ""},
      {"empty value", "ENCUT = 400\nNSW = 5\n", {"--i_rep", "ENCUT", "-", "NSW", "0"},
       {"ENCUT = ", "NSW = 0"}, 0, ""},
      // Tags as VASP reads them: any case, blanks or tabs around them, several
      // statements on a line separated by ';', comments after '#' or '!'.
      {"tab after the tag", "ENCUT\t= 400\n", {"--i_rep", "ENCUT", "500"}, {"ENCUT = 500"}, 0, ""},
      {"lower-case tag", "ispin = 1\nNSW = 0\n", {"--i_rep", "ISPIN", "2"}, {"ISPIN = 2", "NSW = 0"}, 0, ""},
      {"indented mixed case with tabs", "\tEncut\t=\t400\n", {"--i_rep", "ENCUT", "500"}, {"ENCUT = 500"}, 0,
       ""},
      {"one statement of a ';' line", "ISMEAR = 0; SIGMA = 0.05\n", {"--i_rep", "ISMEAR", "1"},
       {"ISMEAR = 1; SIGMA = 0.05"}, 0, ""},
      {"later statement keeps its blanks and the comment", "ISMEAR = 0;  sigma = 0.05 # smearing\n",
       {"--i_rep", "SIGMA", "0.1"}, {"ISMEAR = 0;  SIGMA = 0.1 # smearing"}, 0, ""},
      {"comment after the value stays", "ENCUT = 400   # cutoff\n! ENCUT = 300\nPREC = A ! ENCUT\n",
       {"--i_rep", "ENCUT", "500"}, {"ENCUT = 500   # cutoff", "! ENCUT = 300", "PREC = A ! ENCUT"}, 0, ""},
      // An explanation without '#' is part of the value VASP reads past.
      {"value with explanation", "   ENCUT  =    300      kinetic energy cutoff\n", {"--i_rep", "ENCUT", "500"},
       {"ENCUT = 500"}, 0, ""},
      {"comment glued to tag stays", "#ENCUT = 400\n", {"--i_rep", "ENCUT", "500"},
       {"#ENCUT = 400", "ENCUT = 500"}, 0, ""},
      {"last line without line end", "ISPIN = 2", {"--i_rep", "NSW", "0"},
       {"ISPIN = 2", "NSW = 0"}, 0, ""},
      // Line ends written on Windows: the edited INCAR carries no carriage return.
      {"windows line ends dropped", "ISPIN = 2\r\nENCUT = 400\r\n", {"--i_rep", "ENCUT", "500"},
       {"ISPIN = 2", "ENCUT = 500"}, 0, ""},
      {"long line edited whole", nullptr, {}, {}, 0, ""},  // filled below
      {"long comment stays whole", nullptr, {}, {}, 0, ""},
      {"replace one word", "ENCUT = 400\n", {"--i_rep", "ENCUT"}, {"ENCUT = 400"}, 0, ""},
      {"replace ends with separator", "ENCUT = 400\n", {"--i_rep", "ENCUT", "500", "-"},
       {"ENCUT = 400"}, 1, "Input parameter may be error!\n"},
      {"replace without INCAR", nullptr, {"--i_rep", "ENCUT", "500"}, {}, 1, "INCAR IS NOT EXIST!\n"},
      {"append even when present", "NSW = 5\n", {"--i_app", "NSW", "100"},
       {"NSW = 5", "NSW = 100 "}, 0, ""},
      {"append groups", "ISPIN = 1", {"--i_append", "MAGMOM", "2*1", "^", "ISPIN", "2"},
       {"ISPIN = 1", "MAGMOM = 2*1 ", "ISPIN = 2 "}, 0, ""},
      {"append creates INCAR", nullptr, {"--i_app", "NSW", "100"}, {"NSW = 100 "}, 0, ""},
      {"append ends with separator", "NSW = 5\n", {"--i_app", "NSW", "100", "^"}, {"NSW = 5"}, 1,
       "Input parameter may be error!\n"},
      {"delete the statements, not comments", "ENCUT = 400\n# ENCUT\nISPIN = 2\nPREC = A # ENCUT later\n",
       {"--i_del", "ENCUT"}, {"# ENCUT", "ISPIN = 2", "PREC = A # ENCUT later"}, 0, ""},
      {"delete a lower-case tag with its comment", "encut = 400 # cutoff\nISPIN = 2\n", {"--i_del", "ENCUT"},
       {"ISPIN = 2"}, 0, ""},
      {"delete one statement of a ';' line", "ISMEAR = 0; SIGMA = 0.05 # smearing\n", {"--i_del", "ismear"},
       {"SIGMA = 0.05 # smearing"}, 0, ""},
      {"delete the middle statement", "  A = 1; B = 2; C = 3\n", {"--i_del", "B"}, {"  A = 1; C = 3"}, 0, ""},
      {"delete the first statement", "  A = 1; B = 2; C = 3\n", {"--i_del", "A"}, {"  B = 2; C = 3"}, 0, ""},
      {"delete a word that is no tag", "ISPIN = 2\n", {"--i_del", "SPIN"}, {"ISPIN = 2"}, 0, ""},
      {"delete several words", "A = 1\nB = 2\nC = 3\n", {"--i_delete", "A", "C"}, {"B = 2"}, 0, ""},
      {"delete nothing", "A = 1\nB = 2\n", {"--i_del"}, {"A = 1", "B = 2"}, 0, ""},
      {"delete without INCAR", nullptr, {"--i_del", "A"}, {}, 1, "INCAR IS NOT EXIST!\n"},
      {"comment out", "ISPIN = 2\n# ISPIN = 1\nNSW = 0\n", {"--i_rem", "ISPIN"},
       {"#ISPIN = 2", "# ISPIN = 1", "NSW = 0"}, 0, ""},
      {"comment out long form", "ispin = 2\n", {"--i_remove", "ISPIN"}, {"#ispin = 2"}, 0, ""},
      {"comment out one statement of a ';' line", "ISMEAR = 0; SIGMA = 0.05 # smearing\n",
       {"--i_rem", "SIGMA"}, {"#SIGMA = 0.05", "ISMEAR = 0 # smearing"}, 0, ""},
      {"comment out every statement of a ';' line", "ISMEAR = 0; ismear = 1\n", {"--i_rem", "ISMEAR"},
       {"#ISMEAR = 0; ismear = 1"}, 0, ""},
      {"windows delete", "A = 1\r\nB = 2\r\nC = 3\r", {"--i_del", "B"}, {"A = 1", "C = 3"}, 0, ""},
      {"windows comment out", "A = 1\r\nB = 2\r\n", {"--i_rem", "A"}, {"#A = 1", "B = 2"}, 0, ""},
      {"windows append", "A = 1\r\nB = 2\r", {"--i_app", "C", "3"}, {"A = 1", "B = 2", "C = 3 "}, 0, ""},
  };
  std::string long_text = "ISPIN = 2\n" + long_magmom + "NSW = 0\n";
  auto named = [&](const std::string &name) -> Case & {
    for (Case &c : cases)
      if (c.name == name) return c;
    throw std::logic_error(name);
  };
  Case &long_line = named("long line edited whole");
  long_line.incar = long_text.c_str();
  long_line.words = {"--i_rep", "MAGMOM", "2*5.0"};
  long_line.expected = {"ISPIN = 2", "MAGMOM = 2*5.0", "NSW = 0"};
  Case &long_kept = named("long comment stays whole");
  long_kept.incar = long_comment.c_str();
  long_kept.words = {"--i_rep", "ENCUT", "500"};
  long_kept.expected = {long_comment.substr(0, long_comment.size() - 1), "ENCUT = 500"};

  for (const Case &c : cases) {
    TempDir dir;
    if (c.incar) dir.write("INCAR", c.incar);
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(dir.exists("INCAR"), c.incar != nullptr || !c.expected.empty()) << c.name;
    if (dir.exists("INCAR")) {
      EXPECT_EQ(lines_of(dir.read("INCAR")), c.expected) << c.name;
      EXPECT_EQ(dir.read("INCAR").find('\r'), std::string::npos) << c.name;
    }
    EXPECT_EQ(dir.listing(), dir.exists("INCAR") ? std::vector<std::string>{"INCAR"}
                                                 : std::vector<std::string>{})
        << c.name << ": no temporary left";
  }
}

TEST(IncarEdits, ReadOnlyDirectoryLeavesIncarAndSaysSo) {
  TempDir top;
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string dir = top.file("run");
  fs::create_directory(dir);
  const std::string text = "ENCUT = 400\nISPIN = 2\n";
  top.write("run/INCAR", text);
  // INCAR itself may be written by anyone: only the directory refuses.
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  fs::permissions(top.file("run/INCAR"), rw);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (std::vector<std::string> words :
       {std::vector<std::string>{"--i_rep", "ENCUT", "500"}, {"--i_del", "ISPIN"},
        {"--i_app", "NSW", "1"}}) {
    RunResult r = run_lattivox(dir, words, true);
    EXPECT_EQ(r.status, 1) << words[0];
    EXPECT_NE(r.out.find("Error: cannot write INCAR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("INCAR is left as it was"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir + "/INCAR"), text);
  }
  fs::permissions(dir, fs::perms::owner_all);
}

TEST(IncarEdits, LinkAndModeAreKept) {
  TempDir dir;
  fs::create_directory(dir.file("shared"));
  dir.write("shared/INCAR.base", "ENCUT = 400\n");
  fs::permissions(dir.file("shared/INCAR.base"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(dir.file("run"));
  fs::create_symlink("../shared/INCAR.base", dir.file("run/INCAR"));

  RunResult r = run_lattivox(dir.file("run"), {"--i_rep", "ENCUT", "520"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(dir.file("run/INCAR")));
  EXPECT_EQ(fs::read_symlink(dir.file("run/INCAR")), "../shared/INCAR.base");
  EXPECT_EQ(dir.read("shared/INCAR.base"), "ENCUT = 520\n");
  EXPECT_EQ(mode_of(dir.file("shared/INCAR.base")), 0600u);
  EXPECT_EQ(fs::directory_iterator(dir.file("shared"))->path().filename(), "INCAR.base");

  // A plain INCAR of mode 0600 stays 0600; a template command's new file gets
  // the usual mode.
  TempDir plain;
  plain.write("INCAR", "ISPIN = 1\n");
  fs::permissions(plain.file("INCAR"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run_lattivox(plain.path(), {"--i_app", "NSW", "0"}).status, 0);
  EXPECT_EQ(mode_of(plain.file("INCAR")), 0600u);
  EXPECT_EQ(plain.read("INCAR"), "ISPIN = 1\nNSW = 0 \n");
}

TEST(IncarEdits, ReadOnlyIncarIsNotReplaced) {
  TempDir top;
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                  fs::perms::others_write | fs::perms::others_read);
  top.write("INCAR", "ENCUT = 400\n");
  fs::permissions(top.file("INCAR"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  RunResult r = run_lattivox(top.path(), {"--i_rep", "ENCUT", "500"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(top.read("INCAR"), "ENCUT = 400\n");
}

// --- partial charge density --------------------------------------------------------------------

namespace {

// The line of the template (or INCAR) that sets the tag.
bool sets_tag(const std::string &line, const std::string &tag) {
  for (const std::string &s : incar_split_line(line).statements)
    if (incar_statement_sets(s, tag)) return true;
  return false;
}

}  // namespace

TEST(IncarPartialCharge, BandsAndKpointsOnNewIncar) {
  TempDir dir;
  RunResult r = run_lattivox(dir.path(), {"--i", "-pcd", "-ib", "20", "21", "-ik", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("incar_pcd_ik"), golden("pcd_ik"));
  // The values change; the explanation after them stays a comment.
  std::vector<std::string> expected = lines_of(golden("pcd_ik"));
  for (std::string &l : expected) {
    if (sets_tag(l, "IBAND")) l = "IBAND = 20 21 # (Set this parameters manually)            ";
    if (sets_tag(l, "KPUSE")) l = "KPUSE = 1 2     # (Set this parameters manually)            ";
  }
  EXPECT_EQ(lines_of(dir.read("INCAR")), expected);
}

TEST(IncarPartialCharge, ModesTable) {
  const std::string note = " # (Set this parameters manually)            ";
  const std::string kpuse_note = "     # (Set this parameters manually)            ";
  struct Case {
    const char *name;
    const char *incar;
    std::vector<std::string> words;
    const char *template_word;  // the template INCAR starts from, nullptr: the old INCAR
    std::vector<std::pair<std::string, std::string>> set;  // tag lines expected
  } cases[] = {
      {"bands on INCAR with IBAND", "IBAND = 3\nENCUT = 400\n", {"-ib", "5"}, nullptr,
       {{"IBAND", "IBAND = 5"}}},
      {"bands on INCAR with a lower-case iband", "iband = 3 ; encut = 400\n", {"-ib", "5"}, nullptr,
       {{"IBAND", "IBAND = 5 ; encut = 400"}}},
      {"kpoints on INCAR without KPUSE", "ENCUT = 400\n", {"-ik", "1"}, "pcd_ik",
       {{"KPUSE", "KPUSE = 1" + kpuse_note}}},
      {"kpoints then bands", nullptr, {"-ik", "3", "-ib", "7", "8"}, "pcd_ik",
       {{"KPUSE", "KPUSE = 3" + kpuse_note}, {"IBAND", "IBAND = 7 8" + note}}},
      {"bands then empty kpoints", "IBAND = 1\n", {"-ib", "2", "-ik"}, nullptr,
       {{"IBAND", "IBAND = 2"}, {"KPUSE", "KPUSE = "}}},
      {"energy range", "ENCUT = 400\n", {"-en", "-1.5", "0.5"}, "pcd_en",
       {{"EINT", "EINT = -1.5 0.5" + std::string("    # (Set this parameters manually)            ")}}},
      {"fermi window", nullptr, {"-ef", "-0.5"}, "pcd_ef",
       {{"EINT", "EINT = -0.5" + std::string("          # (Set this parameters manually)            ")}}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    if (c.incar) dir.write("INCAR", c.incar);
    std::vector<std::string> words = {"--i", "-pcd"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    std::string base = c.template_word ? golden(c.template_word) : c.incar;
    std::vector<std::string> expected = lines_of(base);
    for (const auto &[tag, line] : c.set) {
      bool found = false;
      for (std::string &l : expected)
        if (sets_tag(l, tag)) l = line, found = true;
      if (!found) expected.push_back(line);
    }
    EXPECT_EQ(lines_of(dir.read("INCAR")), expected) << c.name;
    EXPECT_EQ(dir.exists(c.template_word ? std::string("incar_") + c.template_word : "incar_pcd_ik"),
              c.template_word != nullptr)
        << c.name;
  }
}

TEST(IncarPartialCharge, EnergyCountsOtherThanTheModeTakesAreRefused) {
  // -en takes the two energies of a range, -ef one energy below E_F: another
  // count would give an EINT VASP reads otherwise than meant.
  struct Case { std::vector<std::string> words; std::string out; } cases[] = {
      {{"-en", "-1.5"}, "You should set a Energy range(two values); INCAR is left as it was.\n"},
      {{"-en", "-1.5", "0", "2"}, "You should set a Energy range(two values); INCAR is left as it was.\n"},
      {{"-en"}, "You should set a Energy range(two values); INCAR is left as it was.\n"},
      {{"-ef", "-0.5", "0"}, "You should set only one energy value; INCAR is left as it was.\n"},
      {{"-ef"}, "You should set only one energy value; INCAR is left as it was.\n"},
  };
  for (const Case &c : cases) {
    for (const char *incar : {"ENCUT = 400\n", static_cast<const char *>(nullptr)}) {
      TempDir dir;
      if (incar) dir.write("INCAR", incar);
      std::vector<std::string> words = {"--i", "-pcd"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      RunResult r = run_lattivox(dir.path(), words);
      EXPECT_EQ(r.status, 1) << c.out;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(dir.listing(), incar ? std::vector<std::string>{"INCAR"} : std::vector<std::string>{});
      if (incar) {
        EXPECT_EQ(dir.read("INCAR"), incar);
      }
    }
  }
}

// The words of -ef and -en are energies, those of -ib and -ik band and
// k-point numbers, as VASP reads EINT, IBAND and KPUSE: another word is
// refused by name before anything is written (it went into INCAR, status 0).
TEST(IncarPartialCharge, NumberWordsAreRefusedByName) {
  const std::string real = "\" is not a number; a finite decimal number is expected.\n";
  const std::string whole = "\" is not an integer; a whole number is expected.\n";
  struct Case { std::vector<std::string> words; std::string out; } cases[] = {
      {{"-ef", "0.5x"}, "Error: the word \"0.5x" + real},
      {{"-en", "-1", "abc"}, "Error: the word \"abc" + real},
      {{"-en", "nan", "1"}, "Error: the word \"nan" + real},
      {{"-ib", "2.5"}, "Error: the word \"2.5" + whole},
      {{"-ik", "1x"}, "Error: the word \"1x" + whole},
      {{"-ib", "3", "-ik", "1", "two"}, "Error: the word \"two" + whole},
      {{"-ik", "2", "-ib", "-4"},
       "Error: the word \"-4\" is out of range; an integer from 1 to 2147483647 is expected.\n"},
      {{"-ib", "0"}, "Error: the word \"0\" is out of range; an integer from 1 to 2147483647 is expected.\n"},
  };
  for (const Case &c : cases)
    for (const char *incar : {"ENCUT = 400\nIBAND = 3\nKPUSE = 1\n", static_cast<const char *>(nullptr)}) {
      TempDir dir;
      if (incar) dir.write("INCAR", incar);
      std::vector<std::string> words = {"--i", "-pcd"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      RunResult r = run_lattivox(dir.path(), words);
      EXPECT_EQ(r.status, 1) << join_words(words, " ");
      EXPECT_EQ(r.out, c.out) << join_words(words, " ");
      EXPECT_EQ(dir.listing(), incar ? std::vector<std::string>{"INCAR"} : std::vector<std::string>{});
      if (incar) {
        EXPECT_EQ(dir.read("INCAR"), incar);
      }
    }
  // Numbers in their other forms are written as typed, as VASP reads them.
  TempDir dir;
  ASSERT_EQ(run_lattivox(dir.path(), {"--i", "-pcd", "-en", "-1.5e0", "+.5"}).status, 0);
  EXPECT_NE(dir.read("INCAR").find("\nEINT = -1.5e0 +.5 "), std::string::npos);
}

TEST(IncarPartialCharge, UnknownOrMissingModeDoesNothing) {
  for (std::vector<std::string> words :
       {std::vector<std::string>{"--i", "-pcd", "-xx", "1"}, {"--i", "-pcd"}}) {
    TempDir dir;
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(dir.listing().empty());
  }
}

// --- DFT+U defaults ----------------------------------------------------------------------------

TEST(Ldau, TableHoldsOneRowPerElementHToMt) {
  ASSERT_EQ(aflow_ldau.size(), 109u);
  int with_values = 0, zero = 0, empty = 0;
  for (int z = 1; z <= 109; ++z) {
    auto row = aflow_ldau.find(getAtomSym(z));
    ASSERT_NE(row, aflow_ldau.end()) << z;
    const LDAU_DATA &d = row->second;
    if (d.L.empty()) {
      ++empty;
      EXPECT_TRUE(d.U.empty() && d.J.empty()) << z;
    } else if (d.L == "0") {
      ++zero;
      EXPECT_TRUE(d.U == "0" && d.J == "0") << z;
    } else {
      ++with_values;
      // d shells for transition metals, f for lanthanides/actinides, p for Pb, Bi.
      const int l = std::stoi(d.L);
      EXPECT_TRUE(l >= 1 && l <= 3) << z;
      EXPECT_EQ(l == 3, (z >= 57 && z <= 71) || z >= 89) << getAtomSym(z);
    }
  }
  EXPECT_EQ(with_values, 43);
  EXPECT_EQ(zero, 44);
  EXPECT_EQ(empty, 22);
  EXPECT_EQ(aflow_ldau.at("Fe").U, "4.6");
  EXPECT_EQ(aflow_ldau.at("La").J, "0.6");
}

TEST(Ldau, SpeciesTable) {
  struct Case {
    std::vector<std::string> species;
    std::string l, u, j, lmaxmix;
  } cases[] = {
      {{"Fe", "O"}, "2 0", "4.6 0", "0 0", "4"},
      {{"Ce", "O"}, "3 0", "7 0", "0.7 0", "6"},
      {{"Pb"}, "1", "0", "0", "2"},
      // Elements without data are left uncorrected, one value per species.
      {{"Np", "O"}, "-1 0", "0 0", "0 0", "2"},
      {{"O", "Np"}, "0 -1", "0 0", "0 0", "2"},
      {{"Mg", "V", "Bi", "O"}, "0 2 1 0", "0 2.7 0 0", "0 0 0 0", "4"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("POSCAR", poscar_with(c.species));
    dir.write("INCAR", "ENCUT = 400\n");
    RunResult r = run_lattivox(dir.path(), {"--ldau"});
    EXPECT_EQ(r.status, 0) << c.l;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> expected = {"ENCUT = 400",          "LDAU = .TRUE.",
                                         "LDAUTYPE = 2",         "LDAUL = " + c.l,
                                         "LDAUU = " + c.u,       "LDAUJ = " + c.j,
                                         "LMAXMIX = " + c.lmaxmix};
    EXPECT_EQ(lines_of(dir.read("INCAR")), expected) << c.l;
  }
}

TEST(Ldau, RealIncarIsEditedInPlace) {
  // A finished DFT+U run (Mg4V2Bi2O12): its DFT+U lines are replaced where
  // they stand, LDAUPRINT and everything else stays.
  TempDir dir;
  dir.copy_data("poscar/mg4v2bi2o12_scf_dos_lorbit11_POSCAR", "POSCAR");
  dir.copy_data("incar/mg4v2bi2o12_INCAR", "INCAR");
  std::vector<std::string> expected = lines_of(slurp(data_path("incar/mg4v2bi2o12_INCAR")));
  for (std::string &l : expected) {
    if (l == "LDAU = True") l = "LDAU = .TRUE.";
    if (l == "LMAXMIX = 6") l = "LMAXMIX = 4";
    if (l == "LDAUL = -1 2 2 -1") l = "LDAUL = 0 2 1 0";
    if (l == "LDAUU = 0.0 3.25 2.0 0.0") l = "LDAUU = 0 2.7 0 0";
    if (l == "LDAUJ = 0.0 0.0 1.0 0.0") l = "LDAUJ = 0 0 0 0";
  }
  EXPECT_EQ(run_lattivox(dir.path(), {"--ldau", "ignored"}).status, 0);
  EXPECT_EQ(lines_of(dir.read("INCAR")), expected);
}

TEST(Ldau, TemplateSpellingAndCommentsStay) {
  TempDir dir;
  dir.write("POSCAR", poscar_with({"Fe", "O"}));
  dir.write("INCAR", " LDATYPE=  2\n# LDAUL = 2 -1\nLDAUL = 2 -1\n");
  EXPECT_EQ(run_lattivox(dir.path(), {"--ldau"}).status, 0);
  EXPECT_EQ(lines_of(dir.read("INCAR")),
            (std::vector<std::string>{" LDATYPE=  2", "# LDAUL = 2 -1", "LDAUL = 2 0", "LDAU = .TRUE.",
                                      "LDAUTYPE = 2", "LDAUU = 4.6 0", "LDAUJ = 0 0", "LMAXMIX = 4"}));
}

TEST(Ldau, TagsInAnyCaseAndOnSharedLinesAreReplaced) {
  TempDir dir;
  dir.write("POSCAR", poscar_with({"Fe", "O"}));
  dir.write("INCAR", "ldauu = 4 0\nLdaul=2 0 # old\nLDAU = .TRUE.; ldautype = 1\n\tlmaxmix\t= 6\n");
  RunResult r = run_lattivox(dir.path(), {"--ldau"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(lines_of(dir.read("INCAR")),
            (std::vector<std::string>{"LDAUU = 4.6 0", "LDAUL = 2 0 # old", "LDAU = .TRUE.; LDAUTYPE = 2",
                                      "LMAXMIX = 4", "LDAUJ = 0 0"}));
}

TEST(Ldau, FailuresLeaveIncarUnchanged) {
  struct Case { const char *name; const char *poscar; const char *incar; std::string out; } cases[] = {
      {"no POSCAR", nullptr, "ENCUT = 400\n", "POSCAR IS NOT EXIST!\n"},
      {"label X", "X", "ENCUT = 400\n", "Error! X is not an element type!\n"},
      {"no INCAR", "Fe", nullptr, "INCAR IS NOT EXIST!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    if (c.poscar) dir.write("POSCAR", poscar_with({c.poscar}));
    if (c.incar) dir.write("INCAR", c.incar);
    RunResult r = run_lattivox(dir.path(), {"--ldau"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    if (c.incar) {
      EXPECT_EQ(dir.read("INCAR"), c.incar) << c.name;
    } else {
      EXPECT_FALSE(dir.exists("INCAR")) << c.name;
    }
  }
}
