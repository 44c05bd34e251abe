#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>

#include "read_write.h"
#include "testutil.h"
#include "tools.h"

namespace {

POSCAR read_text(const std::string &text) {
  TextReader in;
  in.assign(text, "test");
  POSCAR p;
  readposcar(in, p);
  return p;
}

void expect_same(const POSCAR &a, const POSCAR &b) {
  ASSERT_EQ(a.nant[0], b.nant[0]);
  ASSERT_EQ(a.nant[1], b.nant[1]);
  EXPECT_EQ(a.ifix, b.ifix);
  EXPECT_EQ(a.elemsym, b.elemsym);
  EXPECT_EQ(a.typenum, b.typenum);
  EXPECT_EQ(a.elemnum, b.elemnum);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.vec[i][j], b.vec[i][j], 1e-9);
  for (int i = 0; i < a.nant[0]; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(a.xyz[i][j], b.xyz[i][j], 1e-9);
      EXPECT_EQ(a.fix[i][j], b.fix[i][j]);
    }
}

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  DIR *d = opendir(data_path("poscar").c_str());
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    // The VASP 4 file (no species line) and the "refused_" files are refused
    // by design, tested below.
    if (n[0] != '.' && n != "fe_bcc_conv_scf_complete_POSCAR" && n.rfind("refused_", 0) != 0) names.push_back(n);
  }
  closedir(d);
  return names;
}

}  // namespace

TEST(ReadWrite, EveryRealStructureSurvivesARoundTrip) {
  auto names = fixture_names();
  ASSERT_GE(names.size(), 15u);
  for (const auto &n : names) {
    SCOPED_TRACE(n);
    POSCAR a;
    ASSERT_TRUE(read_poscar_file(data_path("poscar/" + n), a));
    EXPECT_EQ(a.iflg, 0);
    EXPECT_EQ(a.latt, 1.0);
    EXPECT_GT(a.nant[0], 0);
    std::string text;
    savposcar(text, a);
    POSCAR b = read_text(text);
    expect_same(a, b);
  }
}

// Found by fuzzing: a lattice with two equal rows stayed Cartesian when read
// (determinant 0), but the same rows written with nine decimals and read again
// gave a determinant of rounding size, and positions of 1e15 as "Direct".
TEST(ReadWrite, ACellOfNoVolumeStaysCartesianThroughAWriteAndARead) {
  POSCAR a = read_text("flat\n6\n4.00 5.64 5.00\n1 2.82 4\n4.00 5.64 5.00\nCl\n1\nCartesian\n0 2.8 0\n");
  EXPECT_EQ(a.iflg, 1);
  std::string once;
  savposcar(once, a);
  POSCAR b = read_text(once);
  EXPECT_EQ(b.iflg, 1);
  std::string twice;
  savposcar(twice, b);
  EXPECT_EQ(twice.substr(twice.find('\n')), once.substr(once.find('\n')));
  EXPECT_NE(structure_defect(b), "");
}

// Found by fuzzing: a needle cell (one row 2e8 A long, the others a few A)
// kept the symmetry search of --fskm busy for seconds (minutes under a
// sanitizer) before it failed; such a cell is refused first, as the shortest
// slab or wire cell of a real run is nowhere near.
TEST(ReadWrite, ACellAMillionTimesLongerOneWayIsRefused) {
  const std::string atoms = "Al\n1\nDirect\n0 0 0\n";
  EXPECT_EQ(structure_defect(read_text("slab\n1.0\n3 0 0\n0 3 0\n0 0 999999\n" + atoms)), "");
  EXPECT_EQ(structure_defect(read_text("needle\n1.0\n0.5 0 0\n0 0.5 0\n0 0 900000\n" + atoms)),
            "the lattice vectors differ in length by more than a factor of a million");
  EXPECT_EQ(structure_defect(read_text("needle\n1.0\n10 0 0\n0 200000000 5\n-1.04 0 5.9\n" + atoms)),
            "a lattice vector is 2e+08 Angstrom long, longer than any cell");
  // Found by fuzzing as well: rows of 2.8e33 A kept the symmetry search busy
  // for 16 s (its tolerance far below the rounding of the positions).
  const double rows = 2.7777777777777775e33;
  EXPECT_EQ(structure_defect(read_text(strprintf("huge\n1.0\n0 %.17g 0\n%.17g 0 0\n0 %.17g %.17g\nSi\n2\nDirect\n"
                                                 "0 0 0.5\n5 0.5 5\n",
                                                 rows, rows, rows, rows))),
            "a lattice vector is 3.92837e+33 Angstrom long, longer than any cell");
  TempDir dir;
  dir.write("INPOS", "needle\n1.0\n3 0 0\n-0.105 23 0\n0 0 50000000000\n" + atoms);
  const RunResult r = run_lattivox(dir.path(), {"--fskm", "4", "3", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("5e+10 Angstrom long, longer than any cell"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("FERMIKPT"));
}

// Found by fuzzing: a cell whose first and third rows lie within 1e-7 rad of
// one plane (a volume of 3e-4 A^3 on sides of 10, 500 and 1 A) crashed the
// symmetry library (--symm, --fskm ended with a segmentation fault).
TEST(ReadWrite, ACellAMillionTimesThinnerThanItsSidesIsRefused) {
  const std::string flat = "m1\n1.0\n10 0.000000551615 0\n0 0 500\n-1.041889066 0.000000000015 0\nAl\n2\nDirect\n"
                           "0 0 0\n0.5 50 0\n";
  EXPECT_EQ(structure_defect(read_text(flat)),
            "the lattice vectors are nearly coplanar (the cell is a million times thinner than its sides)");
  // Found by fuzzing as well: a graphene sheet whose third row is 0.001 A long
  // (and the first tilted out of the plane) crashed the symmetry library.
  EXPECT_EQ(structure_defect(read_text("thin\n1.0\n2.46 0 0.0737\n-1.23 2.1304 0\n0 0 0.001\nC\n2\nDirect\n"
                                       "0.3333 0.6667 0\n0.6667 0.3333 0.5\n")),
            "a lattice vector is 0.001 Angstrom long, shorter than any bond");
  // And one whose first two rows nearly cancel (a + 2b is 0.0006 A long).
  EXPECT_EQ(structure_defect(read_text("cancel\n0.1\n2.4601 0 0\n-1.23 0.003 0\n0 -1 30000\nC\n2\nDirect\n"
                                       "0.3333 0.6667 0.25\n0.6667 0.3333 0\n")),
            "the lattice holds a vector 0.0006 Angstrom long (rows that nearly cancel), shorter than any bond");
  // A sheared supercell a thousand times thinner than its sides is a cell still.
  EXPECT_EQ(structure_defect(read_text("sheared\n1.0\n3 0 0\n0 3 0\n3000 0 3\nAl\n1\nDirect\n0 0 0\n")), "");
  for (const char *option : {"--symm", "--fskm"}) {
    TempDir dir;
    dir.write("INPOS", flat);
    const RunResult r = option == std::string("--symm") ? run_lattivox(dir.path(), {option})
                                                         : run_lattivox(dir.path(), {option, "3", "3", "2"});
    // --symm tells its running record.
    const std::string said = r.out + (dir.exists("structure_operator") ? dir.read("structure_operator") : "");
    EXPECT_EQ(r.status, 1) << option << said;
    EXPECT_NE(said.find("nearly coplanar"), std::string::npos) << said;
  }
}

// A structure without its species line (the VASP 4 layout, as the real Fe run
// left it; a CHGCAR cut the same way): the message names the file read and
// says what it lacks, never another file's name.
TEST(ReadWrite, MissingSpeciesLineIsNamedWithItsFile) {
  TempDir dir;
  dir.copy_data("poscar/fe_bcc_conv_scf_complete_POSCAR", "POSCAR");
  std::string chgcar = slurp(data_path("chgcar/fe_bcc_conv_CHGCAR"));
  chgcar.erase(chgcar.find("   Fe\n"), 6);
  dir.write("CHG", chgcar);
  const std::string lacks = " has no species line (line 6 holds the atom counts, as in the VASP 4 layout): add a "
                            "line of element symbols before the counts.\n";
  RunResult r = run_lattivox(dir.path(), {"--vol", "POSCAR"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: POSCAR" + lacks);
  r = run_lattivox(dir.path(), {"--chg2cub", "CHG", "out.cube"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: CHG" + lacks);
  EXPECT_FALSE(dir.exists("out.cube"));
  // Atomic numbers in place of symbols, with their counts below, are a species line.
  POSCAR p = read_text("numbers\n1.0\n3 0 0\n0 3 0\n0 0 3\n26 8\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n");
  EXPECT_EQ(p.elemnum, (std::vector<int>{26, 8}));
}

// A count line with more numbers or fewer words than the species line is
// refused by every command that reads the structure, naming both lines;
// nothing is written.
TEST(ReadWrite, CountLineOfAnotherLengthThanTheSpeciesLineIsRefused) {
  struct Case {
    const char *fixture;
    const char *message;
  };
  const Case cases[] = {
      {"refused_counts_more_than_species_POSCAR",
       "Error: in INPOS, the count line (line 7: \"1 1\") holds 2 numbers for the 1 species of line 6 (\"Na\").\n"},
      {"refused_counts_fewer_than_species_POSCAR",
       "Error: found 0 atom for ion type 2 in INPOS (Line 7): the count line (line 7: \"2\") holds 1 number for the "
       "2 species of line 6 (\"Na Cl\").\n"},
  };
  const std::vector<std::vector<std::string>> commands = {{"--atom"}, {"--symm"}, {"--vol"}, {"--prim"},
                                                          {"--kpt3d"}, {"--pos2cif", "INPOS", "out.cif"}};
  for (const Case &c : cases)
    for (const auto &words : commands) {
      SCOPED_TRACE(std::string(c.fixture) + " " + words[0]);
      TempDir dir;
      dir.copy_data(std::string("poscar/") + c.fixture, "INPOS");
      RunResult r = run_lattivox(dir.path(), words);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
      for (const char *out : {"ATOM_NUM", "SYMMCAR", "PRIMPOS", "UNITCELL", "NEWKPATH", "out.cif"})
        EXPECT_FALSE(dir.exists(out)) << out;
    }
  // Words after the counts that are no numbers (a comment) are no counts.
  POSCAR p = read_text("t\n1.0\n5.64 0 0\n0 5.64 0\n0 0 5.64\nNa Cl\n1 1 ! Na Cl\nDirect\n0 0 0\n0.5 0.5 0.5\n");
  EXPECT_EQ(p.typenum, (std::vector<int>{1, 1}));
}

TEST(ReadWrite, ScaleFactorIsAppliedToTheLattice) {
  POSCAR si;
  ASSERT_TRUE(read_poscar_file(data_path("poscar/si_band_lorbit11_POSCAR"), si));
  EXPECT_NEAR(si.vec[0][1], 2.7155, 1e-12);
  EXPECT_NEAR(volume(si.vec), 5.431 * 5.431 * 5.431 / 4, 1e-9);
  // A negative scale is the cell volume.
  POSCAR v = read_text("t\n-64\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nDirect\n0 0 0\n");
  EXPECT_NEAR(v.vec[0][0], 4.0, 1e-12);
  EXPECT_NEAR(volume(v.vec), 64.0, 1e-9);
  // Three equal factors are one; a comment after the factor is no factor.
  EXPECT_NEAR(volume(read_text("t\n2 2 2\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nDirect\n0 0 0\n").vec), 8.0, 1e-9);
  EXPECT_NEAR(volume(read_text("t\n2 ! scale\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nDirect\n0 0 0\n").vec), 8.0, 1e-9);
  // Three different factors (VASP 6: one per Cartesian direction) were read as
  // the first alone, another cell: refused.
  TempDir dir;
  dir.write("P", "t\n1 1 2\n3 0 0\n0 3 0\n1 1 3\nSi\n1\nCartesian\n1 1 1\n");
  RunResult r = run_lattivox(dir.path(), {"--vol", "P"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out + r.err, "Error: the scale line holds three different factors (one per Cartesian direction); this "
                           "program reads one scale factor or a volume: give the lattice scaled (P, line 2).\n");
}

TEST(ReadWrite, SelectiveCartesianFileReadsFractionalWithFlags) {
  POSCAR p;
  ASSERT_TRUE(read_poscar_file(data_path("poscar/selective_cartesian_POSCAR"), p));
  EXPECT_EQ(p.ifix, 0);
  EXPECT_EQ(p.iflg, 0);
  EXPECT_NEAR(p.xyz[1][0], 0.5, 1e-12);
  EXPECT_NEAR(p.xyz[1][2], 0.1, 1e-12);
  EXPECT_EQ(std::string(p.fix[1].begin(), p.fix[1].end()), "TTF");
  EXPECT_EQ(std::string(p.fix[3].begin(), p.fix[3].end()), "TFT");
  std::string text;
  savposcar(text, p);
  EXPECT_NE(text.find("Select \nDirect \n"), std::string::npos);
  EXPECT_NE(text.find("     0.500000000      0.500000000      0.100000000 T T F \n"), std::string::npos);
}

TEST(ReadWrite, WriterUsesTheFixedFormats) {
  POSCAR p = read_text("Title line\n1.0\n4 0 0\n0 5 0\n0 0 6\nFe_pv O\n1 2\nD\n0.5 0.5 0\n0 0 0\n0.25 0 1\n");
  std::string text;
  savposcar(text, p);
  EXPECT_EQ(text,
            "Title line \n"
            "     1.000000000 \n"
            "       4.000000000      0.000000000      0.000000000 \n"
            "       0.000000000      5.000000000      0.000000000 \n"
            "       0.000000000      0.000000000      6.000000000 \n"
            "    Fe      O  \n"
            "     1      2 \n"
            "Direct \n"
            "       0.500000000      0.500000000      0.000000000 \n"
            "       0.000000000      0.000000000      0.000000000 \n"
            "       0.250000000      0.000000000      1.000000000 \n");
  EXPECT_EQ(p.elemnum, (std::vector<int>{26, 8}));
}

TEST(ReadWrite, ReaderStopsAfterTheLastAtomLine) {
  TextReader in;
  in.assign("t\n1\n1 0 0\n0 1 0\n0 0 1\nH\n1\nC\n0 0 0\n\n  2 2 2\n");
  POSCAR p;
  readposcar(in, p);
  std::string_view rest(in.cursor(), in.end() - in.cursor());
  EXPECT_EQ(rest, "\n  2 2 2\n");
}

TEST(ReadWrite, TitleIsCutTo79Characters) {
  POSCAR p = read_text(std::string(100, 'x') + "\n1\n1 0 0\n0 1 0\n0 0 1\nH\n1\nD\n0 0 0\n");
  EXPECT_EQ(p.title, std::string(79, 'x'));
}

TEST(ReadWrite, CoordinateConversionRoundTrip) {
  double vec[3][3] = {{4, 0, 0}, {0, 5, 0}, {0, 0, 6}};
  std::vector<Vec3> xyz = {{0.5, 0.5, 0}};
  int nant[2] = {1, 1};
  int iflg = 0;
  direct_to_carts(iflg, vec, xyz, nant);
  EXPECT_EQ(iflg, 1);
  EXPECT_DOUBLE_EQ(xyz[0][1], 2.5);
  carts_to_direct(iflg, vec, xyz, nant);
  EXPECT_EQ(iflg, 0);
  EXPECT_DOUBLE_EQ(xyz[0][0], 0.5);
  double singular[3][3] = {{1, 0, 0}, {2, 0, 0}, {0, 0, 1}};
  iflg = 1;
  carts_to_direct(iflg, singular, xyz, nant);
  EXPECT_EQ(iflg, 1);
}

TEST(ReadWrite, ElementTable) {
  struct Case { const char *text; bool found; int z; } cases[] = {
      {"Fe", true, 26}, {"26", true, 26}, {"Nv", true, 0}, {"Mt", true, 109},
      {"Og", true, 118}, {"fe", false, -1}, {"0", false, -1}, {"119", false, -1}, {"Xx", false, -1}};
  for (auto &c : cases) {
    int z = -1;
    EXPECT_EQ(getAtomNum(c.text, z), c.found) << c.text;
    EXPECT_EQ(z, c.z) << c.text;
  }
  EXPECT_EQ(getAtomSym(0), "Nv");
  EXPECT_EQ(getAtomSym(109), "Mt");
}

TEST(ReadWrite, DeleteAtomDropsEmptySpecies) {
  POSCAR p = read_text("t\n1\n5 0 0\n0 5 0\n0 0 5\nSi O\n1 2\nD\n0 0 0\n0.5 0 0\n0 0.5 0\n");
  POSCAR d = delete_atom(p, 0);
  EXPECT_EQ(d.nant[0], 2);
  EXPECT_EQ(d.nant[1], 1);
  EXPECT_EQ(d.elemsym[0], "O");
  EXPECT_EQ(d.typenum[0], 2);
  EXPECT_DOUBLE_EQ(d.xyz[0][0], 0.5);
  POSCAR same = delete_atom(p, 3);
  EXPECT_EQ(same.nant[0], 3);
}

TEST(ReadWrite, VacuumTest) {
  struct Case { double c; std::vector<double> z; bool vacuum; } cases[] = {
      {30.0, {0.1, 0.2, 0.3}, true}, {9.0, {0.5}, true}, {8.99, {0.5}, false},
      {20.0, {0.0, 0.5}, true}, {17.9, {0.0, 0.5}, false}};
  for (auto &c : cases) {
    POSCAR p;
    p.vec[0][0] = p.vec[1][1] = 3.0;
    p.vec[2][2] = c.c;
    p.resize(static_cast<int>(c.z.size()), 1);
    p.typenum[0] = p.nant[0];
    for (int i = 0; i < p.nant[0]; ++i) p.xyz[i] = {0.1 * i, 0.3 * i, c.z[i]};
    EXPECT_EQ(determine_has_vacuum_slab(p, 2), c.vacuum) << c.c;
  }
  // A layer 3.12 Å thick in a cell whose c leans along a: the empty space is
  // measured across the layer (c_z minus the thickness), not along c.
  struct Slant { const char *file; bool vacuum; } slants[] = {
      {"kpta/mos2_slant8.vasp", false},   // 8.0 Å across, 9.09 Å along c
      {"kpta/mos2_slant6.vasp", false},   // 6.0 Å across, 9.92 Å along c
      {"kpta/mos2_slant12.vasp", true},   // 12.0 Å across
  };
  for (const Slant &c : slants) {
    POSCAR p;
    ASSERT_TRUE(read_poscar_file(data_path(c.file), p));
    bool vacuum[3];
    has_vacuum_slab_or_not(p, vacuum);
    EXPECT_FALSE(vacuum[0] || vacuum[1]) << c.file;
    EXPECT_EQ(vacuum[2], c.vacuum) << c.file;
  }
}

TEST(ReadWrite, BinaryRoundTrip) {
  POSCAR p;
  ASSERT_TRUE(read_poscar_file(data_path("poscar/selective_cartesian_POSCAR"), p));
  std::FILE *fp = std::tmpfile();
  savposbin(fp, p);
  EXPECT_EQ(std::ftell(fp), 176 + 2 * 8 + 4 * 32);
  std::rewind(fp);
  POSCAR q;
  EXPECT_EQ(readposbin(fp, q), 0);
  expect_same(p, q);
  std::fclose(fp);
  std::FILE *empty = std::tmpfile();
  EXPECT_EQ(readposbin(empty, q), 1);
  std::fclose(empty);
}

TEST(ReadWrite, SeparateArraysMatchTheRecord) {
  TextReader in;
  ASSERT_TRUE(in.open(data_path("poscar/selective_cartesian_POSCAR")));
  static char title[80], elemsym[50][3], fix[5000][3];
  static double vec[3][3], xyz[5000][3];
  static int nant[2], typenum[50], elemnum[50];
  double latt;
  int ifix, iflg;
  readposcar(in, title, latt, ifix, iflg, nant, typenum, elemnum, elemsym, vec, xyz, fix);
  POSCAR p;
  read_poscar_file(data_path("poscar/selective_cartesian_POSCAR"), p);
  expect_same(p, arrays_to_poscar(title, latt, ifix, iflg, nant, typenum, elemnum, elemsym, vec, xyz, fix));
  std::string a, b;
  savposcar(a, p);
  savposcar(b, title, latt, ifix, iflg, nant, typenum, elemnum, elemsym, vec, xyz, fix);
  EXPECT_EQ(a, b);
}

TEST(ReadWrite, BinaryTwoAtomsWithoutFlags) {
  POSCAR p;
  ASSERT_TRUE(read_poscar_file(data_path("poscar/si_band_lorbit11_POSCAR"), p));
  ASSERT_EQ(p.nant[0], 2);
  ASSERT_EQ(p.ifix, 1);
  p.fix[1] = {'F', 'F', 'F'};  // not stored: the structure has no selective dynamics
  std::FILE *fp = std::tmpfile();
  savposbin(fp, p);
  EXPECT_EQ(std::ftell(fp), 176 + 8 + 2 * 32);
  std::rewind(fp);
  POSCAR q;
  ASSERT_EQ(readposbin(fp, q), 0);
  std::fclose(fp);
  EXPECT_EQ(q.elemsym, std::vector<std::string>{"Si"});
  EXPECT_EQ(q.elemnum, std::vector<int>{14});
  EXPECT_EQ(q.typenum, std::vector<int>{2});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(q.fix[i], (Flags3{'T', 'T', 'T'}));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(q.xyz[i][j], p.xyz[i][j]);  // bit-exact
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(q.vec[i][j], p.vec[i][j]);
}
