// INCAR templates (byte for byte against the files in data/incar), the
// in-place edits as a table of cases checked line by line, the safety of the
// rewrite (read-only directory, links, modes), the partial-charge INCAR and
// the DFT+U defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "incar.h"
#include "ldau_table.h"
#include "read_write.h"
#include "testutil.h"
#include "textio.h"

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
  // Each word adds its block and one line end; repeats repeat, unknown words
  // add only the line end and still name the file.
  struct Case { std::vector<std::string> words; std::string name, text; } cases[] = {
      {{"stc", "hse"}, "incar_stc_hse", golden("stc") + golden("hse")},
      {{"hse", "stc"}, "incar_hse_stc", golden("hse") + golden("stc")},
      {{"stc", "stc"}, "incar_stc_stc", golden("stc") + golden("stc")},
      {{"foo"}, "incar_foo", "\n"},
      {{"STC"}, "incar_STC", "\n"},
      {{}, "incar_", ""},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::vector<std::string> words = {"--i"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(run_lattivox(dir.path(), words).status, 0) << c.name;
    EXPECT_EQ(dir.read(c.name), c.text) << c.name;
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
  EXPECT_EQ(pbs[1], " ISTART =  1            (Read existing wavefunction; if there)");
  EXPECT_EQ(pbs[20], "#Static State Calculation\t\t\t\t\t\t\t     \t\t\t");
  std::string global;
  print_global(global);
  EXPECT_EQ(stc.compare(0, global.size(), global), 0);
  EXPECT_EQ(lines_of(global).size(), 21u);
}

TEST(IncarTemplates, WordsThatWouldLeaveTheDirectoryAreRefused) {
  for (const char *w : {"../x", "a/b", ".hidden"}) {
    TempDir dir;
    RunResult r = run_lattivox(dir.path(), {"--i", "stc", w});
    EXPECT_EQ(r.status, 1) << w;
    EXPECT_NE(r.out.find("may not contain '/' or begin with '.'"), std::string::npos) << r.out;
    EXPECT_TRUE(dir.listing().empty()) << w;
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
      {"tab in key is another key", "ENCUT\t= 400\n", {"--i_rep", "ENCUT", "500"},
       {"ENCUT\t= 400", "ENCUT = 500"}, 0, ""},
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
      {"delete everywhere", "ENCUT = 400\n# ENCUT\nISPIN = 2\nPREC = A # ENCUT later\n",
       {"--i_del", "ENCUT"}, {"ISPIN = 2"}, 0, ""},
      {"delete several words", "A = 1\nB = 2\nC = 3\n", {"--i_delete", "A", "C"}, {"B = 2"}, 0, ""},
      {"delete nothing", "A = 1\nB = 2\n", {"--i_del"}, {"A = 1", "B = 2"}, 0, ""},
      {"delete without INCAR", nullptr, {"--i_del", "A"}, {}, 1, "INCAR IS NOT EXIST!\n"},
      {"comment out", "ISPIN = 2\n# ISPIN = 1\nNSW = 0\n", {"--i_rem", "ISPIN"},
       {"#ISPIN = 2", "## ISPIN = 1", "NSW = 0"}, 0, ""},
      {"comment out long form", "ISPIN = 2\n", {"--i_remove", "SPIN"}, {"#ISPIN = 2"}, 0, ""},
      {"windows delete", "A = 1\r\nB = 2\r\nC = 3\r", {"--i_del", "B"}, {"A = 1", "C = 3"}, 0, ""},
      {"windows comment out", "A = 1\r\nB = 2\r\n", {"--i_rem", "A"}, {"#A = 1", "B = 2"}, 0, ""},
      {"windows append", "A = 1\r\nB = 2\r", {"--i_app", "C", "3"}, {"A = 1", "B = 2", "C = 3 "}, 0, ""},
  };
  std::string long_text = "ISPIN = 2\n" + long_magmom + "NSW = 0\n";
  cases[8].incar = long_text.c_str();
  cases[8].words = {"--i_rep", "MAGMOM", "2*5.0"};
  cases[8].expected = {"ISPIN = 2", "MAGMOM = 2*5.0", "NSW = 0"};
  cases[9].incar = long_comment.c_str();
  cases[9].words = {"--i_rep", "ENCUT", "500"};
  cases[9].expected = {long_comment.substr(0, long_comment.size() - 1), "ENCUT = 500"};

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

TEST(IncarEdits, LineKey) {
  struct Case { const char *line, *key; } cases[] = {
      {"ENCUT = 400\n", "ENCUT"},   {"ENCUT=400", "ENCUT"},        {"   ENCUT   = 400", "ENCUT"},
      {"# ENCUT = 400", "#"},       {"#ENCUT = 400", "#ENCUT"},    {"ENCUT\t= 400", "ENCUT\t"},
      {"==ENCUT = 1", "ENCUT"},     {"ENCUT\n", "ENCUT\n"},        {"   = 400", ""},
      {"LDATYPE=  2", "LDATYPE"},
  };
  for (const Case &c : cases) EXPECT_EQ(incar_line_key(c.line), c.key) << c.line;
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

TEST(IncarPartialCharge, BandsAndKpointsOnNewIncar) {
  TempDir dir;
  RunResult r = run_lattivox(dir.path(), {"--i", "-pcd", "-ib", "20", "21", "-ik", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("incar_pcd_ik"), golden("pcd_ik"));
  std::vector<std::string> expected = lines_of(golden("pcd_ik"));
  for (std::string &l : expected) {
    if (l.rfind("IBAND", 0) == 0) l = "IBAND = 20 21";
    if (l.rfind("KPUSE", 0) == 0) l = "KPUSE = 1 2";
  }
  EXPECT_EQ(lines_of(dir.read("INCAR")), expected);
}

TEST(IncarPartialCharge, ModesTable) {
  struct Case {
    const char *name;
    const char *incar;
    std::vector<std::string> words;
    const char *template_word;  // the template INCAR starts from, nullptr: the old INCAR
    std::vector<std::pair<std::string, std::string>> set;  // tag lines expected
    std::string out;
  } cases[] = {
      {"bands on INCAR with IBAND", "IBAND = 3\nENCUT = 400\n", {"-ib", "5"}, nullptr,
       {{"IBAND", "IBAND = 5"}}, ""},
      {"kpoints on INCAR without KPUSE", "ENCUT = 400\n", {"-ik", "1"}, "pcd_ik",
       {{"KPUSE", "KPUSE = 1"}}, ""},
      {"kpoints then bands", nullptr, {"-ik", "3", "-ib", "7", "8"}, "pcd_ik",
       {{"KPUSE", "KPUSE = 3"}, {"IBAND", "IBAND = 7 8"}}, ""},
      {"bands then empty kpoints", "IBAND = 1\n", {"-ib", "2", "-ik"}, nullptr,
       {{"IBAND", "IBAND = 2"}, {"KPUSE", "KPUSE = "}}, ""},
      {"energy range", "ENCUT = 400\n", {"-en", "-1.5", "0.5"}, "pcd_en",
       {{"EINT", "EINT = -1.5 0.5"}}, ""},
      {"energy range with one value", nullptr, {"-en", "-1.5"}, "pcd_en",
       {{"EINT", "EINT = -1.5"}}, "You should set a Energy range(two values)\n"},
      {"fermi window", nullptr, {"-ef", "-0.5"}, "pcd_ef", {{"EINT", "EINT = -0.5"}}, ""},
      {"fermi window with two values", nullptr, {"-ef", "-0.5", "0"}, "pcd_ef",
       {{"EINT", "EINT = -0.5 0"}}, "You should set only one energy value\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    if (c.incar) dir.write("INCAR", c.incar);
    std::vector<std::string> words = {"--i", "-pcd"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    std::string base = c.template_word ? golden(c.template_word) : c.incar;
    std::vector<std::string> expected = lines_of(base);
    for (const auto &[tag, line] : c.set) {
      bool found = false;
      for (std::string &l : expected)
        if (incar_line_key(l) == tag) l = line, found = true;
      if (!found) expected.push_back(line);
    }
    EXPECT_EQ(lines_of(dir.read("INCAR")), expected) << c.name;
    EXPECT_EQ(dir.exists(c.template_word ? std::string("incar_") + c.template_word : "incar_pcd_ik"),
              c.template_word != nullptr)
        << c.name;
  }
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
    std::vector<std::string> expected = {"ENCUT = 400",          "LDAU = .TRUE",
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
    if (l == "LDAU = True") l = "LDAU = .TRUE";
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
            (std::vector<std::string>{" LDATYPE=  2", "# LDAUL = 2 -1", "LDAUL = 2 0", "LDAU = .TRUE",
                                      "LDAUTYPE = 2", "LDAUU = 4.6 0", "LDAUJ = 0 0", "LMAXMIX = 4"}));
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
