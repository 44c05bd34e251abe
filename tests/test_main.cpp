// Command tests of the dispatcher and the actions it performs itself.
#include <gtest/gtest.h>

#include "read_write.h"
#include "testutil.h"

namespace {

const char *kSi = "Si\n5.431\n0 0.5 0.5\n0.5 0 0.5\n0.5 0.5 0\nSi\n2\nDirect\n0 0 0\n0.25 0.25 0.25\n";

}  // namespace

TEST(Dispatcher, BannersAndUnknownOptions) {
  TempDir dir;
  RunResult none = run_lattivox(dir.path(), {});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out.rfind("LATTIVOX Version 1.0.0 (2022.7.16)\n"
                           "An efficient program for high - throughput first principles computations "
                           "as partner of VASP code.\n", 0), 0u);
  for (const char *v : {"-v", "-version"}) {
    RunResult r = run_lattivox(dir.path(), {v});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(" LATTIVOX version 1.0.0 (2022.7.16)\n\n"
                          " LATTIVOX - an efficient program for simple and efficient\n"
                          " high-throughput computations as partner of VASP code.\n ", 0), 0u);
  }
  for (const char *l : {"-l", "-license"}) EXPECT_EQ(run_lattivox(dir.path(), {l}).status, 0);
  // Exact, case-sensitive spellings only; nothing is printed or written otherwise.
  for (const char *bad : {"--PRIM", "--pri", "-prim", "--vol=INPOS", "prim", "--nothing"}) {
    RunResult r = run_lattivox(dir.path(), {bad});
    EXPECT_EQ(r.status, 0) << bad;
    EXPECT_EQ(r.out, "") << bad;
  }
  EXPECT_EQ(dir.listing(), std::vector<std::string>{});
}

TEST(Dispatcher, WordCountsThatMatchNoForm) {
  TempDir dir;
  dir.write("INPOS", kSi);
  struct Case { std::vector<std::string> words; int status; } cases[] = {
      {{"--del"}, 255},
      {{"--del", "INPOS", "OUT", "x", "1"}, 255},
      {{"--del", "INPOS", "OUT", "x", "1", "2", "3"}, 255},
  };
  for (auto &c : cases) {
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, c.status) << c.words.size();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(dir.exists("OUT"));
}

TEST(Dispatcher, VolumeOfSilicon) {
  TempDir dir;
  dir.write("INPOS", kSi);
  RunResult r = run_lattivox(dir.path(), {"--vol"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "40.047869\n");
  // The same cell written with unit-length scale and Å vectors.
  dir.write("unscaled", "Si\n1.0\n0 2.7155 2.7155\n2.7155 0 2.7155\n2.7155 2.7155 0\nSi\n2\nDirect\n0 0 0\n0.25 0.25 0.25\n");
  EXPECT_EQ(run_lattivox(dir.path(), {"--vol", "unscaled", "ignored"}).out, "40.047869\n");
  dir.write("conv", "Si\n5.431\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nDirect\n0 0 0\n");
  EXPECT_EQ(run_lattivox(dir.path(), {"--vol", "conv"}).out, "160.191478\n");
  dir.write("swapped", "s\n3\n0 2 0\n2 0 0\n0 0 2\nH\n1\nD\n0 0 0\n");
  EXPECT_EQ(run_lattivox(dir.path(), {"--vol", "swapped"}).out, "216.000000\n");
}

// A lattice line that is not finite or spans no volume has no volume to
// print (nan, inf and 0.000000 were printed with status 0).
TEST(Dispatcher, VolumeOfNoCellIsRefused) {
  struct Case { const char *third_row; const char *why; } cases[] = {
      {"0 0 nan", "the structure holds a number that is not finite"},
      {"0 0 1e999", "the structure holds a number that is not finite"},
      {"0 0 0", "the lattice vectors span no volume"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("INPOS", std::string("t\n1.0\n4 0 0\n0 4 0\n") + c.third_row + "\nSi\n1\nDirect\n0.1 0.2 0.3\n");
    RunResult r = run_lattivox(dir.path(), {"--vol"});
    EXPECT_EQ(r.status, 1) << c.third_row;
    EXPECT_EQ(r.out, std::string("ERROR! In the input, ") + c.why + "; no volume.\n") << c.third_row;
  }
}

// A "Selective dynamics" line followed by a letter other than D or C: the
// coordinates are read as fractional, after a warning on standard error that
// ends with its line feed (it ran into the next output on standard output).
TEST(Dispatcher, UnknownCoordinateLineAfterSelectiveIsAWarning) {
  const std::string cell = "t\n1.0\n4 0 0\n0 4 0\n0 0 4\nSi\n1\nSelective dynamics\nFractional\n0.1 0.2 0.3 T T F\n";
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--affine", "-tension", "xx", "0", "0.01", "1"},
        {"--alias", "-tensi", "zz", "0", "0.5", "0.5", "0.2"}, {"--atom"}}) {
    TempDir dir;
    for (const char *name : {"AFFPOS0", "ALIPOS0", "INPOS"}) dir.write(name, cell);
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0) << words[0];
    EXPECT_EQ(r.err, "Error with poscar.iflg!\n") << words[0];
    EXPECT_EQ(r.out.find("Error with"), std::string::npos) << words[0];
  }
}

TEST(Dispatcher, AtomCountAndMissingFiles) {
  TempDir dir;
  dir.copy_data("poscar/fe2o3_bulk_dos_ispin2_lorbit11_POSCAR", "INPOS");
  EXPECT_EQ(run_lattivox(dir.path(), {"--atom"}).status, 0);
  EXPECT_EQ(dir.read("ATOM_NUM"), "30\n");
  for (const char *opt : {"--atom", "--vol"}) {
    RunResult r = run_lattivox(dir.path(), {opt, "nofile"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "nofile is not exist!\n");
  }
}

TEST(Dispatcher, DeleteSlab) {
  TempDir dir;
  dir.write("in.pos", "slab\n1.0\n6 0 0\n0 6 0\n0 0 6\nNa Cl\n2 2\nCartesian\n"
                      "2.0 0 0\n3.0 0 0\n1.0 1.2 0\n3.5 1 1\n");
  RunResult r = run_lattivox(dir.path(), {"--del", "in.pos", "out.pos", "x", "2.0", "4.0"});
  EXPECT_EQ(r.status, 0);
  POSCAR out;
  ASSERT_TRUE(read_poscar_file(dir.file("out.pos"), out));
  ASSERT_EQ(out.nant[0], 2);
  ASSERT_EQ(out.nant[1], 2);
  EXPECT_EQ(out.typenum, (std::vector<int>{1, 1}));
  EXPECT_NEAR(out.xyz[0][0], 2.0 / 6, 1e-9);  // the atom at exactly 2.0 stays
  EXPECT_NE(dir.read("out.pos").find("Cartes \n"), std::string::npos);
  // Removing every Cl atom removes the species.
  run_lattivox(dir.path(), {"--del", "in.pos", "out2.pos", "y", "0.5", "2.0"});
  ASSERT_TRUE(read_poscar_file(dir.file("out2.pos"), out));
  EXPECT_EQ(out.nant[1], 1);
  EXPECT_EQ(out.elemsym, std::vector<std::string>{"Na"});
  RunResult z = run_lattivox(dir.path(), {"--del", "in.pos", "out3.pos", "z", "0", "1"});
  EXPECT_EQ(z.status, 255);
  EXPECT_EQ(z.out, "Axis is wrong! Please check!\n");
  EXPECT_FALSE(dir.exists("out3.pos"));
  RunResult none = run_lattivox(dir.path(), {"--del", "nofile", "out4.pos", "x", "0", "1"});
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(none.out, "nofile is not exist!\n");
  // Removing every atom would leave a file without atoms: refused.
  RunResult all = run_lattivox(dir.path(), {"--del", "in.pos", "out5.pos", "y", "-1", "2"});
  EXPECT_EQ(all.status, 255);
  EXPECT_EQ(all.out, "ERROR! Every atom lies between -1 and 2; nothing written.\n");
  EXPECT_FALSE(dir.exists("out5.pos"));
}

TEST(Dispatcher, BadStructuresAreRefusedCleanly) {
  std::string many = "big\n1\n100 0 0\n0 100 0\n0 0 100\nH\n5001\nDirect\n";
  for (int i = 0; i < 5001; ++i) many += "0.1 0.2 0.3\n";
  std::string species = "t\n1\n1 0 0\n0 1 0\n0 0 1\n";
  for (int i = 0; i < 51; ++i) species += "H ";
  species += "\n";
  for (int i = 0; i < 51; ++i) species += "1 ";
  species += "\nDirect\n";
  struct Case { const char *name; std::string text; const char *message; } cases[] = {
      {"empty", "", "ends before its title line"},
      {"truncated", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH\n3\nDirect\n0 0 0\n0.5 0 0\n", "ends after 2 of its 3 atoms"},
      {"selective, no coordinate line", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH\n1\nSelective\n0 0 0 T T T\n",
       "Error: INPOS ends after 0 of its 1 atoms."},
      {"no mode line", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH\n1\n0 0 0\n", "Error with poscar.ifix and poscar.iflg!"},
      // A word where a count belongs ends the counts: the two lines are named.
      {"bad count", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH O\n1 x\nDirect\n0 0 0\n0 0 0\n",
       "Error: found 0 atom for ion type 2 in INPOS (Line 7): the count line (line 7: \"1 x\") holds 1 number for the "
       "2 species of line 6 (\"H O\").\n"},
      {"missing count", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH O\n1\nDirect\n0 0 0\n0 0 0\n",
       "Error: found 0 atom for ion type 2"},
      {"5001 atoms", many, "5001 atoms"},
      {"huge counts", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH O\n9223372036854775807 9223372036854775807\nD\n0 0 0\n",
       "atoms, more than the 5000"},
      {"zero scale", "t\n0\n1 0 0\n0 1 0\n0 0 1\nH\n1\nD\n0 0 0\n", "scale factor is 0 (INPOS, line 5)"},
      {"51 species", species, "51 species"},
      {"bad lattice", "t\n1\n1 0\n0 1 0\n0 0 1\nH\n1\nD\n0 0 0\n", "lattice vector"},
      {"long symbol", "t\n1\n1 0 0\n0 1 0\n0 0 1\nXyz\n1\nD\n0 0 0\n", "not an element symbol"},
      {"three-digit symbol", "t\n1\n1 0 0\n0 1 0\n0 0 1\n118\n1\nD\n0 0 0\n", "not an element symbol"},
      // The VASP 4 layout: the file read is named and its missing species line.
      {"vasp4", "t\n1\n1 0 0\n0 1 0\n0 0 1\n2\nDirect\n0 0 0\n0.5 0.5 0.5\n",
       "Error: INPOS has no species line (line 6 holds the atom counts, as in the VASP 4 layout): add a line of "
       "element symbols before the counts.\n"},
      {"vasp4 selective", "t\n1\n1 0 0\n0 1 0\n0 0 1\n1 1\nSelective\nDirect\n0 0 0 T T T\n0.5 0.5 0.5 T T T\n",
       "Error: INPOS has no species line"},
      // Binary damage in the species line (found by fuzzing: a NUL byte became
      // part of a symbol): refused by the line reader as binary data.
      {"NUL in a symbol", std::string("t\n1\n1 0 0\n0 1 0\n0 0 1\n\0a Cl\n1 1\nD\n0 0 0\n0 0 0\n", 46),
       "Error: a control byte (\\x00) where text belongs: the file holds binary data (INPOS, line 6).\n"},
      {"control byte in a symbol", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH\x01\n1\nD\n0 0 0\n",
       "Error: a control byte (\\x01) where text belongs: the file holds binary data (INPOS, line 6).\n"},
      {"non-ASCII symbol", "t\n1\n1 0 0\n0 1 0\n0 0 1\nH\xc3\n1\nD\n0 0 0\n",
       "species symbol 'H\\xC3' is not an element symbol"},
  };
  for (auto &c : cases) {
    TempDir dir;
    dir.write("INPOS", c.text);
    RunResult r = run_lattivox(dir.path(), {"--atom"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << ": " << r.out;
    EXPECT_FALSE(dir.exists("ATOM_NUM")) << c.name;
  }
}

TEST(Dispatcher, OverlongWordIsRefused) {
  TempDir dir;
  RunResult r = run_lattivox(dir.path(), {"--vol", std::string(1100, 'a')});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("longer than 1023"), std::string::npos);
  // An unknown option stays silent whatever its words.
  RunResult u = run_lattivox(dir.path(), {"--nothing", std::string(1100, 'a')});
  EXPECT_EQ(u.status, 0);
  EXPECT_EQ(u.out, "");
}

// Every option spelling with a word count that none of its forms accepts:
// nothing printed, nothing written, status 0 (255 for the four conversions
// and --del). Options that accept any count are not listed.
TEST(Dispatcher, EverySpellingWithACountThatMatchesNoForm) {
  struct Case { const char *option; int words; int status; } cases[] = {
      {"--cif2pos", 1, 255}, {"--pos2cif", 0, 255}, {"--chg2cub", 1, 255}, {"--cub2chg", 0, 255},
      {"--prim", 1, 0}, {"--unit", 3, 0}, {"--symm", 2, 0}, {"--super", 4, 0},
      {"--affine", 4, 0}, {"--alias", 0, 0}, {"--proj", 5, 0}, {"--ads", 3, 0},
      {"--redef", 10, 0}, {"--ieee", 1, 0}, {"--fixc", 7, 0}, {"--ufix", 2, 0},
      {"--cartes", 1, 0}, {"--direct", 3, 0}, {"--move", 5, 0}, {"--sortc", 2, 0},
      {"--sorte", 3, 0}, {"--ka", 3, 0}, {"--kppra", 3, 0}, {"--kpta", 3, 0},
      {"--kv", 3, 0}, {"--kspac", 3, 0}, {"--kptv", 3, 0}, {"--pot", -1, 0},
      {"--kpt3d", 4, 0}, {"--kpt2d", 4, 0}, {"--kahse", 1, 0}, {"--kvhse", 1, 0},
      {"--kmhse", 2, 0}, {"--fskv", 0, 0}, {"--fska", 3, 0}, {"--fskm", 2, 0},
      {"--3dkv", 0, 0}, {"--3dka", 3, 0}, {"--3dkm", 5, 0}, {"--unka", 1, 0},
      {"--unkv", 1, 0}, {"--unkm", 2, 0}, {"--del", 4, 255}, {"--hull", -1, 0},
  };
  for (auto &c : cases) {
    if (c.words < 0) continue;  // every count is accepted
    TempDir dir;
    std::vector<std::string> words = {c.option};
    for (int i = 0; i < c.words; ++i) words.push_back("w" + std::to_string(i + 1));
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, c.status) << c.option << " with " << c.words << " words";
    EXPECT_EQ(r.out, "") << c.option;
    EXPECT_EQ(dir.listing(), std::vector<std::string>{}) << c.option;
  }
}

// The README's first try: the volume of the example run's fcc cell
// (rows (0, 2.75, 2.75), ... : a^3/4 with a = 5.5 Å).
TEST(Dispatcher, ExampleRunVolume) {
  TempDir dir;
  std::string text = slurp(std::string(EXAMPLES_DIR) + "/si/POSCAR");
  ASSERT_FALSE(text.empty());
  dir.write("POSCAR", text);
  RunResult r = run_lattivox(dir.path(), {"--vol", "POSCAR"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "41.593750\n");
}
