// POTCAR assembly from a fake library under a temporary home directory, the
// lookup in .potpath, the --pote word split and home walk, and the --check
// report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "potcar.h"
#include "read_write.h"
#include "testutil.h"
#include "textio.h"

namespace fs = std::filesystem;

namespace {

// A home directory with ".potpath" and a small library: one file per element
// and functional whose text names it, so a POTCAR shows what went into it.
struct FakeLibrary {
  TempDir home;
  FakeLibrary() {
    fs::create_directories(home.file("lib/PBE"));
    fs::create_directories(home.file("lib/LDA"));
    // A key that merely contains PBE comes first; CR and trailing blanks follow.
    home.write(".potpath", "PBE_52 = /nowhere\r\nPBE = " + home.file("lib/PBE") +
                               "   # PAW\r\nLDA=\t" + home.file("lib/LDA") + "\t\n");
    for (const char *f : {"PBE/POT_26", "PBE/POT_8", "PBE/POT_26_sv_GW", "PBE/POT_31_d",
                          "PBE/POT_31", "PBE/POT_33", "LDA/POT_26", "LDA/POT_8", "LDA/POT_31_d",
                          "LDA/POT_33"})
      write_dataset(f);
  }
  // A dataset as the library holds it: the title, the VRHFIN line naming the
  // element of its atomic number, the rest, and "End of Dataset".
  void write_dataset(const std::string &f, const std::string &last = " End of Dataset\n") const {
    const int z = std::stoi(f.substr(f.find("POT_") + 4));
    home.write("lib/" + f, " PAW " + f + "\n 8.0\n parameters from PSCTR are:\n   VRHFIN =" + getAtomSym(z) +
                               ": s1\n   TITEL  = PAW " + getAtomSym(z) + "\n" + last);
  }
  std::string file(const std::string &rel) const { return home.read("lib/" + rel); }
};

const char *kPoscarOFe =
    "iron oxide\n1.0\n 4 0 0\n 0 4 0\n 0 0 4\n O Fe\n 1 1\nDirect\n 0 0 0\n 0.5 0.5 0.5\n";

// The message of the Failure f throws, which ends the run with status 1.
std::string fatal_message(const std::function<void()> &f) {
  const Failure e = failure_of(f);
  EXPECT_EQ(e.status, 1) << e.message;
  return e.message;
}

}  // namespace

TEST(Potcar, ConcatenatesLibraryFilesInPoscarOrder) {
  FakeLibrary lib;
  TempDir run;
  run.write("POSCAR", kPoscarOFe);
  struct Case {
    std::string functional;
    std::vector<std::string> suffixes;
    std::string potcar;
  } cases[] = {
      {"-PBE", {}, lib.file("PBE/POT_8") + lib.file("PBE/POT_26")},
      {"-LDA", {}, lib.file("LDA/POT_8") + lib.file("LDA/POT_26")},
      // The variant where it exists, the plain file where not.
      {"-PBE", {"sv", "GW"}, lib.file("PBE/POT_8") + lib.file("PBE/POT_26_sv_GW")},
  };
  ScopedChdir in(run.path());
  for (const Case &c : cases) {
    pot_merge("POSCAR", c.functional, c.suffixes, lib.home.path());
    EXPECT_EQ(run.read("POTCAR"), c.potcar) << c.functional;
  }
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"POSCAR", "POTCAR"}));
}

TEST(Potcar, FailuresLeaveTheOldPotcar) {
  FakeLibrary lib;
  TempDir run;
  ScopedChdir in(run.path());
  const std::string home = lib.home.path();
  EXPECT_EQ(fatal_message([&] { pot_merge("POSCAR", "-PBE", {}, home); }), "POSCAR IS NOT EXIST!\n");
  run.write("POSCAR", kPoscarOFe);
  run.write("POTCAR", "old\n");
  struct Case { std::string functional; std::vector<std::string> suffixes; std::string message; } cases[] = {
      {"-PW91", {}, "Error: the functional word -PW91 is none of -PBE, -LDA, -GGA. "},
      {"-PBE", {"../../x"}, "Error: the suffix word ../../x is none of s, d, h, sv, pv, GW. "},
      {"-GGA", {}, "Error: " + home + "/.potpath has no line \"GGA = <library directory>\".\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fatal_message([&] { pot_merge("POSCAR", c.functional, c.suffixes, home); }),
              c.message + (c.message.back() == '\n' ? "" : "POTCAR is left as it was.\n"));
    EXPECT_EQ(run.read("POTCAR"), "old\n");
  }
  // A missing element file is named; nothing is written.
  fs::remove(lib.home.file("lib/PBE/POT_8"));
  EXPECT_EQ(fatal_message([&] { pot_merge("POSCAR", "-PBE", {}, home); }),
            lib.home.file("lib/PBE/POT_8") + " IS NOT EXIST!\nPOTCAR is left as it was.\n");
  EXPECT_EQ(run.read("POTCAR"), "old\n");
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"POSCAR", "POTCAR"}));
}

TEST(Potcar, LibraryFilesThatAreNoDatasetOfTheirElementAreRefused) {
  // Checked before POTCAR is written: a link to another text file, a sparse
  // file of 3 GB, a dataset of another element, one cut short, a whole POTCAR.
  struct Case {
    const char *name;
    std::function<void(const FakeLibrary &, const std::string &)> make;  // replaces lib/PBE/POT_8
    std::string why;
  } cases[] = {
      {"link to a text file",
       [](const FakeLibrary &l, const std::string &f) {
         l.home.write("notes.txt", "PBE = /opt/pot\nsome text\n");
         fs::create_symlink(l.home.file("notes.txt"), f);
       },
       "no VRHFIN line at its head names its element"},
      {"sparse 3 GB file",
       [](const FakeLibrary &, const std::string &f) {
         std::FILE *fp = std::fopen(f.c_str(), "w");
         ASSERT_NE(fp, nullptr);
         ASSERT_EQ(ftruncate(fileno(fp), 3LL << 30), 0);
         std::fclose(fp);
       },
       "it holds binary data"},
      {"dataset of another element",
       [](const FakeLibrary &l, const std::string &f) { fs::copy_file(l.home.file("lib/PBE/POT_26"), f); },
       "its VRHFIN line names Fe"},
      {"dataset cut short",
       [](const FakeLibrary &l, const std::string &) { l.write_dataset("PBE/POT_8", "  0.1 0.2\n  0.3"); },
       "its last line is not \"End of Dataset\" (another file, or a dataset cut short)"},
  };
  for (const Case &c : cases) {
    FakeLibrary lib;
    TempDir run;
    run.write("POSCAR", kPoscarOFe);
    run.write("POTCAR", "old\n");
    const std::string f = lib.home.file("lib/PBE/POT_8");
    fs::remove(f);
    c.make(lib, f);
    ScopedChdir in(run.path());
    EXPECT_EQ(fatal_message([&] { pot_merge("POSCAR", "-PBE", {}, lib.home.path()); }),
              "Error: " + f + " is no POTCAR dataset of O: " + c.why + ". POTCAR is left as it was.\n")
        << c.name;
    EXPECT_EQ(run.read("POTCAR"), "old\n") << c.name;
    EXPECT_EQ(run.listing(), (std::vector<std::string>{"POSCAR", "POTCAR"})) << c.name;
  }
  // Two datasets in the place of one.
  FakeLibrary lib;
  TempDir run;
  run.write("POSCAR", kPoscarOFe);
  const std::string f = lib.home.file("lib/PBE/POT_8");
  lib.home.write("lib/PBE/POT_8", lib.file("PBE/POT_8") + lib.file("PBE/POT_8"));
  ScopedChdir in(run.path());
  EXPECT_EQ(fatal_message([&] { pot_merge("POSCAR", "-PBE", {}, lib.home.path()); }),
            "Error: " + f + " holds 2 datasets; a library file holds one. POTCAR is left as it was.\n");
  EXPECT_FALSE(run.exists("POTCAR"));
}

TEST(Potcar, PotpathLookup) {
  TempDir dir;
  dir.write(".potpath", "# libraries\nPBE_52 = /a\nPBE = /opt/pot/PBE  # PAW\r\nLDA =\n");
  const std::string file = dir.file(".potpath");
  EXPECT_EQ(getpath(file, "PBE"), "/opt/pot/PBE");
  EXPECT_EQ(getpath(file, "PBE_52"), "/a");
  EXPECT_EQ(fatal_message([&] { getpath(file, "LDA"); }),
            "Error: the LDA line of " + file + " names no directory.\n");
  EXPECT_EQ(fatal_message([&] { getpath(dir.file("none"), "PBE"); }), dir.file("none") + " IS NOT EXIST!\n");
}

TEST(Potcar, PoteWordSplit) {
  struct Case {
    std::vector<std::string> words;
    std::string functional;
    std::vector<std::string> elements, suffixes;
  } cases[] = {
      {{"-LDA", "Ga", "As", "d"}, "-LDA", {"Ga", "As"}, {"d"}},
      {{"Ga", "sv", "GW"}, "-PBE", {"Ga"}, {"sv", "GW"}},
      {{"Fe", "O"}, "-PBE", {"Fe", "O"}, {}},
      {{"-GGA"}, "-GGA", {}, {}},
      {{"Fe", "pv", "junk"}, "-PBE", {"Fe"}, {"pv", "junk"}},
      {{}, "-PBE", {}, {}},
  };
  for (const Case &c : cases) {
    PoteWords p = split_pote_words(c.words);
    EXPECT_EQ(p.functional, c.functional);
    EXPECT_EQ(p.elements, c.elements);
    EXPECT_EQ(p.suffixes, c.suffixes);
  }
}

TEST(Potcar, PoteFindsHomeInTheDirectoryTree) {
  FakeLibrary lib;
  // A tree .../home/user/calc/run whose home holds the .potpath of the library.
  TempDir top;
  const std::string user = top.file("home/user");
  fs::create_directories(user + "/calc/run");
  fs::copy_file(lib.home.file(".potpath"), user + "/.potpath");
  const std::string run = user + "/calc/run";

  RunResult r = run_lattivox(run, {"--pote", "-LDA", "Ga", "As", "d"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(slurp(run + "/POTCAR"), lib.file("LDA/POT_31_d") + lib.file("LDA/POT_33"));
  r = run_lattivox(run, {"--pote", "Fe", "O"});
  EXPECT_EQ(slurp(run + "/POTCAR"), lib.file("PBE/POT_26") + lib.file("PBE/POT_8"));
  EXPECT_EQ(r.err, "");
  // A variant the library lacks: the plain file, and standard error says so.
  r = run_lattivox(run, {"--pote", "O", "Fe", "sv", "GW"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Warning: " + lib.home.file("lib/PBE/POT_8_sv_GW") + " does not exist; " +
                       lib.home.file("lib/PBE/POT_8") + " is used instead.\n");
  EXPECT_EQ(slurp(run + "/POTCAR"), lib.file("PBE/POT_8") + lib.file("PBE/POT_26_sv_GW"));
  r = run_lattivox(run, {"--pote", "Fe", "O"});

  struct Case { std::vector<std::string> words; std::string out; } failures[] = {
      {{"--pote", "Fe", "Xx"}, "Error! Xx is not an element type! POTCAR is left as it was.\n"},
      {{"--pote", "-LDA"}, "Error: no element symbol given. POTCAR is left as it was.\n"},
      {{"--pote", "Fe", "sv", "../x"},
       "Error: the suffix word ../x is none of s, d, h, sv, pv, GW. POTCAR is left as it was.\n"},
  };
  for (const Case &c : failures) {
    r = run_lattivox(run, c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(slurp(run + "/POTCAR"), lib.file("PBE/POT_26") + lib.file("PBE/POT_8"));
  }

  // Outside any .../home/NAME tree.
  r = run_lattivox(top.path(), {"--pote", "Fe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can't find root dir!\n");
  EXPECT_FALSE(top.exists("POTCAR"));
}

TEST(Potcar, PotFormsReadPoscarFirst) {
  TempDir dir;
  for (std::vector<std::string> words : {std::vector<std::string>{"--pot"}, {"--pot", "-LDA"},
                                         {"--pot", "-PBE", "sv"}}) {
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "POSCAR IS NOT EXIST!\n");
  }
}

// --- the pre-run check -----------------------------------------------------------------------

TEST(Check, ReportTable) {
  const std::string potcar_pt_se = " PAW_PBE Pt\n   VRHFIN =Pt: 5d6s\n PAW_PBE Se\n   VRHFIN =Se: s2p4\n";
  const std::string ok = " INCAR, POSCAR, KPOINTS and POTCAR seem to be OK.\nNow you can submit VASP job.\n";
  struct Case {
    const char *name;
    std::vector<std::string> missing;  // of INCAR, POSCAR, KPOINTS, POTCAR
    std::string incar, potcar;
    std::vector<std::string> extra;    // files present besides the four
    std::string out;
  } cases[] = {
      // The real PtSe2 band run: ICHARG=11 needs the CHGCAR of the SCF run.
      {"real band run", {}, "", potcar_pt_se, {},
       ok + "Attention:ICHARG = 11, But No CHGCAR is found!\n"},
      {"real band run with CHGCAR", {}, "", potcar_pt_se, {"CHGCAR"}, ok},
      {"species differ", {}, "ISTART = 0\n", " VRHFIN =Se: s2p4\n VRHFIN =Pt: 5d\n", {},
       " INCAR, POSCAR, KPOINTS and POTCAR seem to be OK.\nElement in POSCAR not corresponding to "
       "POTCAR.\nPOTCAR: Se Pt \nPOSCAR: Pt Se \n"},
      {"restart without WAVECAR", {}, "ISTART = 1\n", potcar_pt_se, {},
       ok + "Attention:ISTART = 1, But No WAVECAR is found!\n"},
      {"restart with WAVECAR", {}, "ISTART = 1\n", potcar_pt_se, {"WAVECAR"}, ok},
      {"new start", {}, "ISTART = 0\nICHARG = 2\n", potcar_pt_se, {}, ok},
      // ICHARG = 1 reads CHGCAR as well; tags in any case; a restart file left
      // empty by a run that stopped early is as good as none.
      {"charge read without CHGCAR", {}, "ICHARG = 1\n", potcar_pt_se, {},
       ok + "Attention:ICHARG = 1, But No CHGCAR is found!\n"},
      // ICHARG = 12: a band run from the superposition of atomic charges, no CHGCAR read.
      {"atomic charges, non-self-consistent", {}, "ICHARG = 12\n", potcar_pt_se, {}, ok},
      {"lower-case tags", {}, "istart = 1 ; icharg\t= 11\n", potcar_pt_se, {},
       ok + "Attention:ISTART = 1, But No WAVECAR is found!\nAttention:ICHARG = 11, But No CHGCAR is found!\n"},
      {"empty WAVECAR and CHGCAR", {}, "ISTART = 1\nICHARG = 11\n", potcar_pt_se, {"WAVECAR=", "CHGCAR="},
       ok + "Attention:ISTART = 1, But WAVECAR is empty!\nAttention:ICHARG = 11, But CHGCAR is empty!\n"},
      // The program's own band template: values with comments count as numbers.
      {"band template", {}, slurp(data_path("incar/incar_pbs")), potcar_pt_se, {},
       ok + "Attention:ISTART = 1, But No WAVECAR is found!\n"
            "Attention:ICHARG = 11, But No CHGCAR is found!\n"},
      {"KPOINTS and POTCAR missing", {"KPOINTS", "POTCAR"}, "", potcar_pt_se, {},
       "Error: The KPOINTS File NOT Found.\nError: The POTCAR File NOT Found.\n"},
      {"INCAR missing", {"INCAR"}, "", potcar_pt_se, {}, "Error: The INCAR File NOT Found.\n"},
      {"all missing", {"INCAR", "POSCAR", "KPOINTS", "POTCAR"}, "", "", {},
       "Error: The INCAR File NOT Found.\nError: The POSCAR File NOT Found.\nError: The KPOINTS "
       "File NOT Found.\nError: The POTCAR File NOT Found.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("INCAR", c.incar.empty() ? slurp(data_path("potcar/ptse2_INCAR")) : c.incar);
    dir.copy_data("poscar/ptse2_band_lorbit11_POSCAR", "POSCAR");
    dir.copy_data("potcar/ptse2_KPOINTS", "KPOINTS");
    dir.write("POTCAR", c.potcar);
    for (const std::string &f : c.missing) fs::remove(dir.file(f));
    for (const std::string &f : c.extra)  // "NAME" holds a byte, "NAME=" is empty
      dir.write(f.substr(0, f.find('=')), f.back() == '=' ? "" : "x");
    RunResult r = run_lattivox(dir.path(), {"--check"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST(Check, Vasp4PoscarIsComparedByItsSpeciesCount) {
  // The real bcc Fe run: its POSCAR has no element line (VASP 4 layout), so
  // VASP takes the species from POTCAR. The check reports that and ends with 0.
  const std::string fe = " PAW_PBE Fe 06Sep2000\n   VRHFIN =Fe: d7 s1\n End of Dataset\n";
  const std::string head = " INCAR, POSCAR, KPOINTS and POTCAR seem to be OK.\n"
                           "POSCAR has no element line (VASP 4 layout): VASP takes its 1 species from POTCAR.\n";
  struct Case { std::string potcar, out; } cases[] = {
      {fe, head + "POTCAR: Fe \nNow you can submit VASP job.\n"},
      {fe + fe, head + "Element in POSCAR not corresponding to POTCAR.\nPOTCAR: Fe Fe \nPOSCAR: 1 species\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data("poscar/fe_bcc_conv_scf_complete_POSCAR", "POSCAR");
    dir.copy_data("potcar/ptse2_KPOINTS", "KPOINTS");
    dir.write("INCAR", "ISTART = 0\n");
    dir.write("POTCAR", c.potcar);
    RunResult r = run_lattivox(dir.path(), {"--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
  // A POSCAR no reader takes is reported the same way, with the reader's reason.
  TempDir dir;
  dir.write("POSCAR", "broken\n1.0\n");
  dir.copy_data("potcar/ptse2_KPOINTS", "KPOINTS");
  dir.write("INCAR", "ISTART = 1\n");
  dir.write("POTCAR", fe);
  RunResult r = run_lattivox(dir.path(), {"--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("The elements of POSCAR are not compared with POTCAR.\n"
                       "Attention:ISTART = 1, But No WAVECAR is found!\n"),
            std::string::npos)
      << r.out;
}
