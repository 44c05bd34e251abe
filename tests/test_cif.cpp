#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "cif.h"
#include "read_write.h"
#include "spg_bridge.h"
#include "testutil.h"
#include "tools.h"

namespace {

// --- evaluator of operation texts ----------------------------------------------------------

TEST(SymmetryExpression, EvaluatesIntegerArithmetic) {
  struct Case {
    const char *text;
    double value;
  };
  const Case cases[] = {{"1/2+1/4", 0.75}, {"-(1/4)+1/2", 0.25}, {"(0-3/4)+1", 0.25}, {"2^3^2", 64},
                        {"7%4*2", 6},      {"((1))", 1},         {"12 + 3", 15},      {"1 2", 12},
                        {"+(1/4)+1/2", 0.75}, {"(+1/2)", 0.5}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(getValue(midToBack(c.text)), c.value) << c.text;
}

TEST(SymmetryExpression, PostfixOrder) {
  std::vector<Node> list = midToBack("-(1/4)+1/2");
  std::string s;
  for (const Node &n : list) s += n.is_operator ? std::string(1, n.op) : std::to_string(int(n.value));
  EXPECT_EQ(s, "014/-12/+");
  EXPECT_TRUE(midToBack("   ").empty());
  EXPECT_EQ(getValue(midToBack("   ")), 0.0);
}

// Decimal operands, as some CIF writers print translations.
TEST(SymmetryExpression, ReadsDecimalNumbers) {
  struct Case {
    const char *text;
    double value;
  };
  const Case cases[] = {{"0.5+1", 1.5}, {".5+(1/4)", 0.75}, {"(1/4)+0.6667", 0.25 + 0.6667}, {"2.+1", 3},
                        {"-0.125", -0.125}, {"(-.5)+1", 0.5}, {"1/0.25", 4}, {"0.5 0", 0.5}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(getValue(midToBack(c.text)), c.value) << c.text;
  std::vector<Node> list;
  ASSERT_TRUE(midToBack("0.5+x", list) == false);
  ASSERT_TRUE(midToBack("(1/4)+0.5", list));
  ASSERT_EQ(list.size(), 5u);  // 1 4 / 0.5 +
  EXPECT_EQ(list[3].value, 0.5);
}

TEST(SymmetryExpression, RejectsTextsItCannotRead) {
  for (const char *text : {"x+1", "(1/2", "1/2)", "2*-1", "1+", "()", "(1)(2)", "1#2", "1.2.3", ".", "1+.",
                           "0..5", "(.)"}) {
    std::vector<Node> list;
    EXPECT_FALSE(midToBack(text, list)) << text;
    EXPECT_TRUE(list.empty()) << text;
  }
  EXPECT_TRUE(std::isinf(getValue(midToBack("1/0"))));
  EXPECT_TRUE(std::isnan(getValue(midToBack("3%0"))));
  EXPECT_TRUE(std::isnan(getValue(midToBack("3%(1/2)"))));  // divisor truncates to 0
  // Remainders keep the dividend's sign, also for operands beyond 64-bit integers.
  EXPECT_EQ(getValue(midToBack("(0-7)%3")), -1.0);
  EXPECT_EQ(getValue(midToBack("7%(0-3)")), 1.0);
  EXPECT_EQ(getValue(midToBack("99999999999999999999%(-1)")), 0.0);
}

TEST(SymmetryExpression, DecimalsBecomeExactFractions) {
  const std::pair<const char *, const char *> cases[] = {
      {"0.500000", "1/2"}, {"0.250000", "1/4"},         {"1.500000", "3/2"}, {"0.333333", "333333/1000000"},
      {"0.000000", "0/1"}, {"-0.125000", "-1/8"},        {"2.", "2/1"},       {"0.666667", "666667/1000000"},
      {"1.000000", "1/1"}, {"123456.789012", "30864197253/250000"}};
  for (auto &c : cases) EXPECT_EQ(TranDecimalTofraction(c.first), c.second) << c.first;
  EXPECT_EQ(TranDecimalTofraction("abc"), "");
}

TEST(SymmetryExpression, OperationAtAPoint) {
  EXPECT_DOUBLE_EQ(TranEquivToCal({"0.250000", "0.0", "0.0"}, "-x+1/2"), 0.25);
  EXPECT_DOUBLE_EQ(TranEquivToCal({"-0.125000", "0.0", "0.0"}, "-x"), 0.125);
  EXPECT_DOUBLE_EQ(TranEquivToCal({"0.100000", "0.200000", "0.300000"}, "x-y+z"), 0.2);
  EXPECT_DOUBLE_EQ(TranEquivToCal({"0.1", "0.2", "0.3"}, "x+0.5"), 0.6);
  EXPECT_TRUE(std::isnan(TranEquivToCal({"0.1", "0.2", "0.3"}, "x+0.5.5")));
  // A coordinate held as a fraction is put in as it stands; a text that only
  // looks like one (it names a coordinate again) is no number, and must not
  // be expanded without end.
  EXPECT_DOUBLE_EQ(TranEquivToCal({"1/3", "-2/3", "0"}, "x-y"), 1.0);
  EXPECT_TRUE(std::isnan(TranEquivToCal({"0.33", "(x+y)/3", "0"}, "-(x+y)/3")));
}

// --- reader and expansion on small texts ---------------------------------------------------

const char *kCell =
    "data_test\n_cell_length_a 4.0\n_cell_length_b 4.0\n_cell_length_c 4.0\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";

// Reads and expands a CIF text; false with the message of the fatal error.
bool read_text(const std::string &text, CIF &cif, std::string &error) {
  TextReader in;
  in.assign(text, "test.cif");
  try {
    readcif(in, cif);
    if (!TranCellToVec(cif)) {
      error = "no lattice";
      return false;
    }
    getpos_xyz(cif);
  } catch (const Failure &f) {
    error = f.message;
    return false;
  }
  return true;
}

CIF expand(const std::string &text) {
  CIF cif;
  std::string error;
  EXPECT_TRUE(read_text(text, cif, error)) << error;
  return cif;
}

std::string atoms_loop(const std::string &rows) {
  return "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n" + rows;
}

std::string ops_loop(const std::string &tag, const std::string &rows) { return "loop_\n" + tag + "\n" + rows; }

TEST(CifReader, CellWithUncertaintiesAndLabelsToElements) {
  CIF cif = expand(std::string(kCell).replace(std::string(kCell).find("4.0"), 3, "5.4307(2)") +
                   atoms_loop("Fe1a 0.1 0.2 0.3\nO2 0.2500(3) 0.5 -0.125\nFe2 0.5 0.5 0.5\nO-H1 0 0 0\n"));
  EXPECT_DOUBLE_EQ(cif.a, 5.4307);
  ASSERT_EQ(cif.elements, (std::vector<std::string>{"Fe", "O"}));
  EXPECT_EQ(cif.asym_counts, (std::vector<int>{2, 2}));
  EXPECT_EQ(cif.asym_xyz[1][0][0], "0.250000");
  EXPECT_EQ(cif.asym_xyz[1][0][2], "-0.125000");
  ASSERT_EQ(cif.symm_ops.size(), 1u);  // no operation loop: the identity
  EXPECT_EQ(cif.full_xyz[1][0][2], 0.875);
}

TEST(CifReader, BothOperationLoopsQuotedAndNumbered) {
  struct Case {
    std::string loop;
    int expected_atoms;
  };
  const Case cases[] = {
      {ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n1/2+x,1/2+y,1/2+z\n"), 2},
      {ops_loop("_space_group_symop_operation_xyz", "'x, y, z'\n'x+1/2, y+1/2, z+1/2'\n"), 2},
      {"loop_\n_symmetry_equiv_pos_site_id\n_symmetry_equiv_pos_as_xyz\n1 +x,+y,+z\n2 +x+1/2,+y+1/2,+z+1/2\n", 2},
      {"loop_\n_space_group_symop_id\n_space_group_symop_operation_xyz\n1 'X, Y, Z'\n2 '-X+1/2, Y+1/2, Z+1/2'\n", 2},
      {ops_loop("_symmetry_equiv_pos_as_xyz", "x, y, z\n-x, -y, -z\n"), 2},  // unquoted with blanks
  };
  for (const Case &c : cases) {
    CIF cif = expand(std::string(kCell) + c.loop + atoms_loop("Na1 0.1 0.2 0.3\nCl1 0.25 0.25 0.25\n"));
    EXPECT_EQ(cif.symm_ops.size(), 2u) << c.loop;
    EXPECT_EQ(cif.full_counts[0], c.expected_atoms) << c.loop;
  }
}

// Translations printed as decimals are the fractions they stand for, so that
// the images keep the exact centring: "x+0.6667" is x + 2/3.
TEST(CifReader, DecimalTranslationsInOperations) {
  struct Case {
    const char *ops;           // the second operation (the first is the identity)
    const char *stored;        // its expressions as stored
    Vec3 image;                // image of the atom at (0.1, 0.2, 0.3)
  };
  const Case cases[] = {
      {"0.5+x,0.5+y,z", "0.5+x,0.5+y,z", {0.6, 0.7, 0.3}},  // exact as it stands
      {".5+X,.5+Y,Z", ".5+x,.5+y,z", {0.6, 0.7, 0.3}},
      {"x+0.6667,y+0.3333,z+0.3333", "x+(2/3),y+(1/3),z+(1/3)", {0.1 + 2.0 / 3, 0.2 + 1.0 / 3, 0.3 + 1.0 / 3}},
      {"x+0.66667,-y+0.16667,z+0.08333", "x+(2/3),-y+(1/6),z+(1/12)", {0.1 + 2.0 / 3, 1.0 / 6 - 0.2 + 1, 0.3 + 1.0 / 12}},
      {"x+0.6666,y+0.25,z+0.125", "x+(2/3),y+(1/4),z+(1/8)", {0.1 + 2.0 / 3, 0.45, 0.425}},  // cut, not rounded
      // No multiple of 1/24 within the printed digits, or too few digits to tell: as printed.
      {"x+0.35,y+0.3,z+0.5", "x+0.35,y+0.3,z+0.5", {0.45, 0.5, 0.8}},
  };
  for (const Case &c : cases) {
    CIF cif = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", std::string("x,y,z\n") + c.ops + "\n") +
                     atoms_loop("Na1 0.1 0.2 0.3\n"));
    ASSERT_EQ(cif.symm_ops.size(), 2u) << c.ops;
    const auto &op = cif.symm_ops[1];
    EXPECT_EQ(op[0] + "," + op[1] + "," + op[2], c.stored);
    ASSERT_EQ(cif.natom, 2) << c.ops;
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(cif.full_xyz[0][1][d], c.image[d], 1e-15) << c.ops;
  }
}

// A coordinate printed with three to five decimals that rounds a multiple of
// 1/24 is that multiple; with fewer or more decimals, or farther than half a
// unit of its last digit, it is read as printed.
TEST(CifReader, CoordinatesPrintedShortAreTheFractionsTheyRound) {
  struct Case {
    const char *printed;
    const char *stored;  // text of asym_xyz
    double x;            // the expanded coordinate
  };
  const Case cases[] = {
      {"0.33333", "1/3", 1.0 / 3},      {"0.66667", "2/3", 2.0 / 3},       {"0.3333", "1/3", 1.0 / 3},
      {"0.1667", "1/6", 1.0 / 6},       {"0.83333", "5/6", 5.0 / 6},       {"0.333", "1/3", 1.0 / 3},
      {"-0.33333", "-1/3", 2.0 / 3},    {"0.3333(2)", "1/3", 1.0 / 3},     {"1.08333", "13/12", 1.0 / 12},
      {"0.2083", "5/24", 5.0 / 24},     {"0.04167", "1/24", 1.0 / 24},
      // Multiples of 1/8 are printed exactly already.
      {"0.125", "0.125000", 0.125},     {"0.2500(3)", "0.250000", 0.25},
      // Six or more decimals, fewer than three, or beyond half a unit of the last digit.
      {"0.333333", "0.333333", 0.333333}, {"0.6666667", "0.666667", 0.666667}, {"0.33", "0.330000", 0.33},
      {"0.6666", "0.666600", 0.6666},   {"0.3334", "0.333400", 0.3334},    {"0.04200", "0.042000", 0.042},
      {"0.3338", "0.333800", 0.3338},
  };
  for (const Case &c : cases) {
    CIF cif = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n") +
                     atoms_loop(std::string("Na1 ") + c.printed + " 0 0\n"));
    ASSERT_EQ(cif.natom, 1) << c.printed;
    EXPECT_EQ(cif.asym_xyz[0][0][0], c.stored) << c.printed;
    EXPECT_NEAR(cif.full_xyz[0][0][0], c.x, 1e-15) << c.printed;
  }
}

TEST(CifExpansion, OrderAndCoincidences) {
  // Centring gives two atoms; an atom on the inversion centre stays one.
  CIF c1 = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\nx+1/2,y+1/2,z+1/2\n") +
                  atoms_loop("Na1 0 0 0\n"));
  EXPECT_EQ(c1.full_xyz[0], (std::vector<Vec3>{{0, 0, 0}, {0.5, 0.5, 0.5}}));
  CIF c2 = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n-x,-y,-z\n") +
                  atoms_loop("Na1 0.5 0.5 0.5\n"));
  EXPECT_EQ(c2.natom, 1);
  // The exact copy made by the third operation removes the first candidate.
  CIF c3 = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n-x,-y,z+1/2\n-x,-y,z\n") +
                  atoms_loop("Zn1 0 0 0.25\n"));
  EXPECT_EQ(c3.full_xyz[0], (std::vector<Vec3>{{0, 0, 0.75}, {0, 0, 0.25}}));
}

TEST(CifExpansion, ImagesAcrossACellFaceAreOneAtom) {
  // 0.99995 and its mirror image 0.00005 are the same site seen from two cells.
  CIF cif = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n-x,y,z\nx,-y,z\n") +
                   atoms_loop("Si1 0.99995 0 0.3\n"));
  EXPECT_EQ(cif.natom, 1);
  // Across the mirror x = 0 of the 4 Angstrom cell: images of one site closer
  // than 0.5 Angstrom are one atom, kept at the site's own position.
  struct Case {
    const char *x;     // of the site; its image lies at -x
    int atoms;
    double apart;      // Angstrom, the two images
  };
  const Case cases[] = {{"0.995", 1, 0.04}, {"0.94", 1, 0.48}, {"0.935", 2, 0.52}, {"0.06", 1, 0.48}};
  for (const Case &c : cases) {
    CIF two = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n-x,y,z\n") +
                     atoms_loop(std::string("Si1 ") + c.x + " 0 0.3\n"));
    ASSERT_EQ(two.natom, c.atoms) << c.x;
    EXPECT_EQ(two.full_xyz[0][0][0], std::stod(c.x)) << c.x;
    if (c.atoms == 2) {
      EXPECT_NEAR(4 * std::fabs(std::remainder(two.full_xyz[0][0][0] - two.full_xyz[0][1][0], 1.0)), c.apart, 1e-9);
    }
  }
  // The identity listed second: the atom is still at the site's own position.
  CIF second = expand(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "-x,y,z\nx,y,z\n") +
                      atoms_loop("Si1 0.995 0 0.3\n"));
  EXPECT_EQ(second.full_xyz[0], (std::vector<Vec3>{{0.995, 0, 0.3}}));
}

TEST(CifReader, FaultsAreReportedWithTheirLine) {
  const std::string ops = ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n");
  struct Case {
    std::string text;
    const char *message;  // part of the message
  };
  std::string no_gamma = kCell;
  no_gamma.erase(no_gamma.find("_cell_angle_gamma"));
  // Beyond the POSCAR capacities: 5001 atoms, 51 elements.
  std::string many_sites, many_elements;
  for (int k = 0; k < 5001; ++k) many_sites += strprintf("Na%d %.4f 0.5 0.5\n", k, k / 5001.0);
  for (int z = 1; z <= 51; ++z) many_elements += getAtomSym(z) + strprintf("1 0.%02d 0 0\n", z);
  const Case cases[] = {
      {no_gamma + ops + atoms_loop("Na1 0 0 0\n"), "has no _cell_angle_gamma"},
      {std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\nx+0.5.5,y,z\n") + atoms_loop("Na1 0 0 0\n"),
       "line 11"},
      {std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\nx/0,y,z\n") + atoms_loop("Na1 0 0 0\n"),
       "'x/0,y,z' (test.cif, line 11)"},
      {std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y\n") + atoms_loop("Na1 0 0 0\n"), "line 10"},
      {std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,(y,z\n") + atoms_loop("Na1 0 0 0\n"), "line 10"},
      {std::string(kCell) + ops + atoms_loop("Na1 0 0 0\nCl1 0.5 0.5\nNa2 0.5 0 0\n"), "too few values for its 4 columns (test.cif, line 17)"},
      {std::string(kCell) + ops + atoms_loop("Na1 0 0 0\nCl1 0.5 0.5\n"), "too few values for its 4 columns (test.cif, line 17)"},
      {std::string(kCell) + ops + atoms_loop("Na1 0 0 ?\n"), "'?' is not a number (test.cif, line 16)"},
      {std::string(kCell) + ops + atoms_loop("1x 0 0 0\n"), "names no element"},
      {std::string(kCell) + ops, "no _atom_site_fract_x"},
      {std::string(kCell) + ops + atoms_loop(many_sites), "the expanded structure of test.cif has more than 5000 atoms"},
      {std::string(kCell) + ops + atoms_loop(many_elements), "test.cif holds 51 elements, more than the 50"},
  };
  for (const Case &c : cases) {
    CIF cif;
    std::string error;
    EXPECT_FALSE(read_text(c.text, cif, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  CIF flat;
  flat.a = flat.b = flat.c = 4;
  flat.alpha = flat.beta = 90;
  flat.gamma = 0;
  EXPECT_FALSE(TranCellToVec(flat));  // a cell with no volume is no lattice
  flat.gamma = 90;
  EXPECT_TRUE(TranCellToVec(flat));
  flat.b = -4;
  EXPECT_FALSE(TranCellToVec(flat));
  flat.b = 4;
  flat.alpha = flat.beta = flat.gamma = 150;  // angles no three vectors can have
  EXPECT_FALSE(TranCellToVec(flat));
}

TEST(CifCommand, BadCifWritesNothing) {
  TempDir dir;
  dir.write("bad.cif", std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n-x+1/0,y,z\n") +
                           atoms_loop("Na1 0.1 0 0\n"));
  RunResult r = run_lattivox(dir.path(), {"--cif2pos", "bad.cif", "OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("line 11"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("OUT"));
}

TEST(CifCommand, WordCountsAndMissingInput) {
  TempDir dir;
  for (const char *opt : {"--cif2pos", "--pos2cif"}) {
    RunResult r = run_lattivox(dir.path(), {opt, "only_one"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    r = run_lattivox(dir.path(), {opt, "missing", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "missing is not exist!\n");
    EXPECT_FALSE(dir.exists("out"));
  }
}

TEST(CifCommand, EveryFailureEndsWithStatusOneAndWritesNothing) {
  TempDir dir;
  dir.copy_data("cif/NaCl_halite_Fm-3m.cif", "in.cif");
  dir.write("POS", "NaCl\n1.0\n5 0 0\n0 5 0\n0 0 5\nNa Cl\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n");
  dir.write("flat.cif", std::string(kCell).replace(std::string(kCell).find("_cell_angle_gamma 90"), 20,
                                                    "_cell_angle_gamma 180") +
                            atoms_loop("Na1 0 0 0\n"));
  struct Case {
    std::vector<std::string> words;
    const char *message;  // part of standard output
  };
  const Case cases[] = {
      {{"--cif2pos", "in.cif", "no_dir/OUT"}, "cannot write no_dir/OUT"},
      {{"--cif2pos", "flat.cif", "OUT"}, "is no lattice"},
      {{"--cif2pos", ".", "OUT"}, "is not a regular file"},
      {{"--pos2cif", "POS", "no_dir/out.cif"}, "cannot write no_dir/out.cif"},
      {{"--pos2cif", "in.cif", "out.cif"}, ""},  // a CIF is no POSCAR
  };
  for (const Case &c : cases) {
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1) << c.words[1] << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(r.out.empty() && r.err.empty()) << c.words[1];
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"POS", "flat.cif", "in.cif"}));
}

// --- every CIF fixture against its reference numbers -----------------------------------------

struct Reference {
  std::string file;
  int atoms;
  double volume;
  int space_group;
  std::map<std::string, int> composition;
};

std::vector<Reference> references() {
  std::ifstream in(data_path("cif/REFERENCE.txt"));
  std::vector<Reference> refs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    Reference r;
    ss >> r.file >> r.atoms >> r.volume >> r.space_group;
    std::string w;
    while (ss >> w) {
      std::size_t d = w.find_first_of("0123456789");
      r.composition[w.substr(0, d)] = std::stoi(w.substr(d));
    }
    refs.push_back(r);
  }
  return refs;
}

// Space-group number spglib finds for a structure (0 when it finds none).
int space_group(const POSCAR &pos) {
  SpgDataset data;
  return spgb_get_dataset(spgb_cell_of(pos), data) ? data.number : 0;
}

TEST(CifCommand, EveryFixtureMatchesItsReference) {
  std::vector<Reference> refs = references();
  ASSERT_EQ(refs.size(), 29u);
  // The fixtures whose reading warns, with a part of the warning.
  const std::map<std::string, std::string> warned = {
      {"CaMgSi2O6_diopside_C2c_site_labels_only.cif", "read from the start of the label: CaM2 as Ca, MgM1 as Mg, SiT as Si.\n"},
      {"NaCl_KCl_global_block_two_phases.cif", "in.cif holds 2 structures (blocks data_NaCl, data_KCl); only the first, "
                                               "data_NaCl, is converted.\n"},
      {"CH_Pnma_H_on_mirror_three_decimals.cif", "Warning: in.cif: 4 images were merged with another image of the same "
                                                 "site closer than 0.5 Angstrom (largest separation 0.048 Angstrom).\n"}};
  TempDir dir;
  for (const Reference &ref : refs) {
    dir.copy_data("cif/" + ref.file, "in.cif");
    RunResult r = run_lattivox(dir.path(), {"--cif2pos", "in.cif", "OUT"});
    ASSERT_EQ(r.status, 0) << ref.file << r.out;
    EXPECT_EQ(r.out, "Written OUT file!\n");
    POSCAR pos;
    ASSERT_TRUE(read_poscar_file(dir.file("OUT"), pos));
    EXPECT_EQ(pos.title, "Generated by LATTIVOX ") << ref.file;
    EXPECT_EQ(pos.nant[0], ref.atoms) << ref.file;
    std::map<std::string, int> composition;
    for (int k = 0; k < pos.nant[1]; ++k) composition[pos.elemsym[k]] += pos.typenum[k];
    EXPECT_EQ(composition, ref.composition) << ref.file;
    EXPECT_NEAR(volume(pos.vec), ref.volume, 1e-3) << ref.file;
    if (ref.space_group != 0) {
      EXPECT_EQ(space_group(pos), ref.space_group) << ref.file;
    }
    for (const Vec3 &p : pos.xyz)
      for (double x : p) EXPECT_TRUE(x >= 0 && x < 1) << ref.file;
    if (warned.count(ref.file)) {
      EXPECT_NE(r.err.find(warned.at(ref.file)), std::string::npos) << ref.file << r.err;
    } else if (ref.space_group != 0) {
      EXPECT_EQ(r.err, "") << ref.file;  // nothing to warn about
    }
  }
}

// Thirds printed short (0.3333 0.6667) are read as thirds: the structure keeps
// the group its file declares (spglib finds P -3 1 m, 162, for the exact
// structure; REFERENCE.txt) instead of the subgroup C 2/m the printed digits
// leave at the symmetry search's tolerance.
TEST(CifCommand, ThirdsPrintedShortKeepTheDeclaredGroup) {
  TempDir dir;
  dir.copy_data("cif/Li2ZrF6_P-31m_short_fractions.cif", "in.cif");
  RunResult r = run_lattivox(dir.path(), {"--cif2pos", "in.cif", "INPOS"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  const std::string poscar = slurp(dir.file("INPOS"));
  EXPECT_NE(poscar.find("       0.333333333      0.666666667      0.500000000 \n"
                        "       0.666666667      0.333333333      0.500000000 \n"),
            std::string::npos)
      << poscar;
  ASSERT_EQ(run_lattivox(dir.path(), {"--symm"}).status, 0);
  const std::string symm = slurp(dir.file("SYMMCAR"));
  EXPECT_NE(symm.find("International Tables: 162\nInternational: P-31m \n"), std::string::npos) << symm;
}

// --- space group named by a symbol or a number ------------------------------------------------

// The fixture's text with the line that begins with `tag` replaced by `lines`.
std::string with_lines(const std::string &fixture, const std::string &tag, const std::string &lines) {
  std::string text = slurp(data_path("cif/" + fixture));
  std::size_t at = text.find("\n" + tag);
  EXPECT_NE(at, std::string::npos) << fixture << " " << tag;
  if (at == std::string::npos) return text;
  std::size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + lines + (lines.empty() ? "" : "\n") + text.substr(end + 1);
}

const Reference &reference_of(const std::string &file) {
  static const std::vector<Reference> refs = references();
  for (const Reference &r : refs)
    if (r.file == file) return r;
  static const Reference none{};
  ADD_FAILURE() << "no reference for " << file;
  return none;
}

struct Converted {
  RunResult run;
  POSCAR pos;
  bool written = false;
};

Converted convert_text(const std::string &text) {
  TempDir dir;
  dir.write("in.cif", text);
  Converted c;
  c.run = run_lattivox(dir.path(), {"--cif2pos", "in.cif", "OUT"});
  c.written = dir.exists("OUT");
  if (c.written) {
    EXPECT_TRUE(read_poscar_file(dir.file("OUT"), c.pos));
  }
  EXPECT_EQ(dir.listing().size(), c.written ? 2u : 1u);  // no temporary left behind
  return c;
}

TEST(CifSpaceGroup, EverySpellingOfTheSettingGivesTheReferenceCell) {
  const char *const sp2 = "MgAl2O4_spinel_Fd-3m_origin2_HM.cif", *const sp1 = "MgAl2O4_spinel_Fd-3m_origin1_Hall.cif",
                    *const hex = "Al2O3_corundum_R-3c_hex_number_only.cif", *const rho = "Al2O3_corundum_R-3c_rhomb_HM.cif",
                    *const fer = "FeC10H10_ferrocene_P21a_HM_only.cif", *const bru = "MgO2H2_brucite_P-3m1_number_only.cif";
  struct Case {
    const char *fixture, *tag;
    std::string lines;      // in place of the fixture's space-group line
    const char *warning;    // part of standard error; "" for none
  };
  const char *const origin = "names no origin choice; origin choice 1 is assumed";
  const Case cases[] = {
      {sp2, "_space_group_name_H-M_alt", "_space_group_name_H-M_alt 'F d -3 m :2'", ""},
      {sp2, "_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M 'Fd-3m:2'", ""},
      {sp2, "_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M 'F D -3 M Z'", ""},
      {sp2, "_space_group_name_H-M_alt", "_space_group_name_H-M_alt 'F 41/d -3 2/m :2'", ""},
      {sp2, "_space_group_name_H-M_alt", "_space_group_name_Hall '-F 4vw 2vw 3'", ""},
      // The origin choice given by the coordinate-system code, in either spelling.
      {sp2, "_space_group_name_H-M_alt",
       "_space_group_name_H-M_alt 'F d -3 m'\n_space_group.IT_coordinate_system_code '2'", ""},
      {sp2, "_space_group_name_H-M_alt",
       "_symmetry_space_group_name_H-M 'F d -3 m'\n_space_group_IT_coordinate_system_code 2", ""},
      {sp2, "_space_group_name_H-M_alt", "_space_group_IT_number 227\n_space_group.IT_coordinate_system_code '2'", ""},
      {sp1, "_symmetry_space_group_name_Hall",
       "_space_group_IT_coordinate_system_code '1'\n_symmetry_space_group_name_H-M 'F d -3 m'", ""},
      // A suffix of the symbol names the choice itself; a code that is no origin choice is left aside.
      {sp1, "_symmetry_space_group_name_Hall",
       "_space_group_name_H-M_alt 'F d -3 m :1'\n_space_group.IT_coordinate_system_code '2'", ""},
      {sp1, "_symmetry_space_group_name_Hall",
       "_space_group_name_H-M_alt 'F d -3 m'\n_space_group.IT_coordinate_system_code 'b1'", origin},
      {sp1, "_symmetry_space_group_name_Hall", "_symmetry_space_group_name_Hall   'F 4d 2 3 -1d'", ""},
      {sp1, "_symmetry_space_group_name_Hall", "_symmetry_space_group_name_Hall f  4D 2 3  -1d", ""},
      {sp1, "_symmetry_space_group_name_Hall", "_space_group_name_H-M_alt 'F d -3 m :1'", ""},
      {sp1, "_symmetry_space_group_name_Hall", "_symmetry_space_group_name_H-M 'F d -3 m S'", ""},
      {sp1, "_symmetry_space_group_name_Hall", "_symmetry_space_group_name_H-M 'F d -3 m'", origin},
      {sp1, "_symmetry_space_group_name_Hall", "_symmetry_space_group_name_H-M 'F d 3 m'", origin},
      {sp1, "_symmetry_space_group_name_Hall", "_space_group_IT_number 227", origin},
      // A Hall symbol no setting has gives way to the Hermann-Mauguin symbol.
      {sp1, "_symmetry_space_group_name_Hall",
       "_space_group_name_Hall 'F 4d 2 3 -1d (x,y,z)'\n_space_group_name_H-M_alt 'F d -3 m :1'", ""},
      {hex, "_space_group_IT_number", "_space_group_IT_number   167", ""},
      {hex, "_space_group_IT_number", "_symmetry_space_group_name_H-M 'R -3 c'", ""},
      {hex, "_space_group_IT_number", "_symmetry_space_group_name_H-M 'R -3 c :H'", ""},
      {hex, "_space_group_IT_number", "_symmetry_space_group_name_H-M 'R -3 c H'", ""},
      {hex, "_space_group_IT_number", "_symmetry_space_group_name_H-M 'R -3 2/c'", ""},
      {hex, "_space_group_IT_number", "_symmetry_space_group_name_Hall '-R 3 2\"c'", ""},
      {rho, "_symmetry_space_group_name_H-M", "_symmetry_space_group_name_H-M   'R -3 c'", ""},
      {rho, "_symmetry_space_group_name_H-M", "_space_group_IT_number 167", ""},
      {rho, "_symmetry_space_group_name_H-M", "_space_group_name_H-M_alt 'R -3 c :R'", ""},
      {rho, "_symmetry_space_group_name_H-M", "_symmetry_space_group_name_H-M 'R -3 c R'", ""},
      {rho, "_symmetry_space_group_name_H-M", "_space_group_name_Hall '-P 3* 2n'", ""},
      {fer, "_symmetry_space_group_name_H-M", "_symmetry_space_group_name_H-M   'P 1 21/a 1'", ""},
      {fer, "_symmetry_space_group_name_H-M", "_symmetry_space_group_name_H-M 'P 21/a'", ""},
      {fer, "_symmetry_space_group_name_H-M", "_symmetry_space_group_name_H-M P 21/a", ""},
      {fer, "_symmetry_space_group_name_H-M", "_symmetry_space_group_name_H-M 'P2_1/a'", ""},
      {fer, "_symmetry_space_group_name_H-M", "_symmetry_space_group_name_H-M 'P 1 21/a 1'\n_symmetry_Int_Tables_number 14", ""},
      {fer, "_symmetry_space_group_name_H-M", "_space_group_name_Hall '-P 2yab'", ""},
      {bru, "_symmetry_Int_Tables_number", "_symmetry_Int_Tables_number    164", ""},
      {bru, "_symmetry_Int_Tables_number", "_symmetry_space_group_name_H-M 'P -3 m 1'", ""},
      {bru, "_symmetry_Int_Tables_number", "_space_group_name_H-M_alt 'P-32/m1'", ""},
  };
  for (const Case &c : cases) {
    const Reference &ref = reference_of(c.fixture);
    Converted out = convert_text(with_lines(c.fixture, c.tag, c.lines));
    ASSERT_EQ(out.run.status, 0) << c.lines << out.run.out;
    ASSERT_TRUE(out.written) << c.lines;
    EXPECT_EQ(out.pos.nant[0], ref.atoms) << c.fixture << " " << c.lines;
    EXPECT_NEAR(volume(out.pos.vec), ref.volume, 1e-3) << c.lines;
    EXPECT_EQ(space_group(out.pos), ref.space_group) << c.lines;
    if (*c.warning)
      EXPECT_NE(out.run.err.find(c.warning), std::string::npos) << c.lines << out.run.err;
    else
      EXPECT_EQ(out.run.err, "") << c.lines;
  }
}

TEST(CifSpaceGroup, AnOperationLoopWinsAndNoGroupAtAllIsP1WithAWarning) {
  const char *const fer = "FeC10H10_ferrocene_P21a_HM_only.cif";
  const char *const tag = "_symmetry_space_group_name_H-M";
  struct Case {
    std::string lines;
    const char *warning;
  };
  const Case cases[] = {
      {"_symmetry_space_group_name_H-M 'P 1 21/a 1'\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'", ""},
      {"", "gives no symmetry operations and no space group; its atom sites are taken as the whole cell (P 1)"},
      {"_symmetry_space_group_name_H-M ?\n_space_group_IT_number .", "(P 1)"},
  };
  for (const Case &c : cases) {
    Converted out = convert_text(with_lines(fer, tag, c.lines));
    ASSERT_EQ(out.run.status, 0) << c.lines;
    EXPECT_EQ(out.pos.nant[0], 11) << c.lines;  // the asymmetric unit
    if (*c.warning)
      EXPECT_NE(out.run.err.find(c.warning), std::string::npos) << out.run.err;
    else
      EXPECT_EQ(out.run.err, "");
  }
}

TEST(CifSpaceGroup, AGroupThatMatchesNoneIsAnErrorNamingIt) {
  const char *const fer = "FeC10H10_ferrocene_P21a_HM_only.cif";
  const char *const tag = "_symmetry_space_group_name_H-M";
  struct Case {
    const char *fixture;
    std::string lines;
    const char *message;
  };
  const Case cases[] = {
      {fer, "_symmetry_space_group_name_H-M 'P 21/q'", "Error: the space group 'P 21/q' of in.cif matches no space group.\n"},
      {fer, "_space_group_name_Hall '-P 2yq'", "Error: the space group '-P 2yq' of in.cif matches no space group.\n"},
      {fer, "_space_group_name_Hall '-P 2yq'\n_space_group_name_H-M_alt 'P 21/q'",
       "Error: neither the Hall symbol '-P 2yq' nor the space group 'P 21/q' of in.cif names a space group.\n"},
      {fer, "_space_group_IT_number 231", "Error: the space-group number '231' of in.cif is not one of 1 to 230.\n"},
      {fer, "_space_group_IT_number 14.5", "'14.5'"},
      {fer, "_symmetry_space_group_name_H-M 'P 1 21/a 1'\n_symmetry_Int_Tables_number 15",
       "Error: in.cif names the space group 'P 1 21/a 1' (number 14) but gives the number 15.\n"},
      {"MgAl2O4_spinel_Fd-3m_origin2_HM.cif", "_space_group_name_H-M_alt 'F d -3 m :3'", "'F d -3 m :3'"},
  };
  for (const Case &c : cases) {
    Converted out = convert_text(with_lines(c.fixture, c.fixture == fer ? tag : "_space_group_name_H-M_alt", c.lines));
    EXPECT_EQ(out.run.status, 1) << c.lines;
    EXPECT_FALSE(out.written) << c.lines;
    EXPECT_NE(out.run.out.find(c.message), std::string::npos) << out.run.out;
  }
}

// --- files of several data blocks ------------------------------------------------------------

// The first block that holds a structure is converted; when several do, a
// warning names the one taken.
TEST(CifBlocks, TheFirstBlockWithAStructureIsConverted) {
  const std::string cell = std::string(kCell).substr(std::string(kCell).find('\n') + 1) +
                           "_symmetry_space_group_name_H-M 'P 1'\n";
  const std::string global = "data_global\n_journal_year 2021\nloop_\n_publ_author_name\n'Doe, J.'\n";
  const std::string one = "data_one\n" + cell + atoms_loop("Na1 0 0 0\n");
  const std::string two = "data_two\n" + cell + atoms_loop("Cl1 0 0 0\nCl2 0.5 0.5 0.5\n");
  const std::string three = "data_three\n" + cell + atoms_loop("K1 0 0 0\n");
  const std::string cell_only = "data_cell\n" + cell;
  struct Case {
    std::string text;
    const char *element;   // of the converted structure; "" for an error
    const char *message;   // the warning ("" for none), or part of the error
  };
  const Case cases[] = {
      {global + one, "Na", ""},
      {global + one + two, "Na",
       "Warning: in.cif holds 2 structures (blocks data_one, data_two); only the first, data_one, is converted.\n"},
      {global + two + one + three, "Cl",
       "Warning: in.cif holds 3 structures (blocks data_two, data_one, data_three); only the first, data_two, "
       "is converted.\n"},
      {cell_only + global + two, "Cl", ""},
      {global + cell_only, "", "Error: in.cif has no _atom_site_fract_x loop.\n"},
      {global + "data_sites\n" + atoms_loop("Na1 0 0 0\n"), "", "Error: in.cif has no _cell_length_a.\n"},
  };
  for (const Case &c : cases) {
    Converted out = convert_text(c.text);
    if (*c.element) {
      ASSERT_EQ(out.run.status, 0) << c.text << out.run.out;
      EXPECT_EQ(out.pos.elemsym, std::vector<std::string>{c.element}) << c.text;
      EXPECT_EQ(out.run.err, c.message) << c.text;
    } else {
      EXPECT_EQ(out.run.status, 1) << c.text;
      EXPECT_FALSE(out.written);
      EXPECT_NE(out.run.out.find(c.message), std::string::npos) << out.run.out;
    }
  }
}

// --- space-group spellings, and rhombohedral or hexagonal axes ------------------------------------

// Symbols as files write them: Hall symbols without blanks or in another
// spelling of the same operations, subscripts in parentheses, a setting
// letter on a group with one origin.
TEST(CifSpaceGroup, OtherSpellingsOfHallAndHermannMauguinSymbols) {
  const char *const zro = "ZrO2_baddeleyite_P21c_Hall_no_blanks.cif", *const ena = "Cu3AsS4_enargite_Pmn21_HM_parentheses.cif",
                    *const pts = "PtS_cooperite_P42mmc_HM_suffix_S.cif", *const ga = "Ga_alpha_Bmeb_Hall_other_spelling.cif",
                    *const fer = "FeC10H10_ferrocene_P21a_HM_only.cif";
  const char *const hall = "_symmetry_space_group_name_Hall", *const hm = "_symmetry_space_group_name_H-M";
  struct Case {
    const char *fixture, *tag;
    std::string lines;  // in place of the fixture's space-group line
  };
  const Case cases[] = {
      {zro, hall, "_symmetry_space_group_name_Hall '-P2ybc'"},
      {zro, hall, "_space_group_name_Hall -P2ybc"},
      {zro, hall, "_symmetry_space_group_name_Hall '-P 2ybc'"},
      {zro, hall, "_symmetry_space_group_name_H-M 'P2(1)/c'"},
      {fer, hm, "_space_group_name_Hall '-P2yab'"},
      {fer, hm, "_symmetry_space_group_name_H-M 'P 1 2(1)/a 1'"},
      {ena, hm, "_symmetry_space_group_name_H-M 'Pmn2(1)'"},
      {ena, hm, "_symmetry_space_group_name_H-M 'P m n 21'"},
      {ena, hm, "_symmetry_space_group_name_H-M 'P m n 2_1'"},
      {ena, hm, "_space_group_name_Hall 'P2ac-2'"},
      {pts, hm, "_symmetry_space_group_name_H-M 'P 42/m m c S'"},
      {pts, hm, "_symmetry_space_group_name_H-M 'P 42/m m c'"},
      {pts, hm, "_symmetry_space_group_name_H-M 'P4(2)/mmc'"},
      {pts, hm, "_space_group_name_H-M_alt 'P 42/m m c :1'"},
      {pts, hm, "_space_group_name_Hall '-P 4c 2'"},
      {ga, hall, "_symmetry_space_group_name_Hall '-B 2ab 2'"},
      {ga, hall, "_symmetry_space_group_name_Hall '-B 2bc 2'"},
      {ga, hall, "_symmetry_space_group_name_Hall '-B2bc2'"},
      {ga, hall, "_symmetry_space_group_name_H-M 'B m e b'"},
      {ga, hall, "_symmetry_space_group_name_Hall '-B 2ab 2 (0 0 0)'"},
  };
  for (const Case &c : cases) {
    const Reference &ref = reference_of(c.fixture);
    Converted out = convert_text(with_lines(c.fixture, c.tag, c.lines));
    ASSERT_EQ(out.run.status, 0) << c.lines << out.run.out;
    EXPECT_EQ(out.run.err, "") << c.lines;
    EXPECT_EQ(out.pos.nant[0], ref.atoms) << c.fixture << " " << c.lines;
    EXPECT_NEAR(volume(out.pos.vec), ref.volume, 1e-3) << c.lines;
    EXPECT_EQ(space_group(out.pos), ref.space_group) << c.lines;
  }
  // Spellings that stay unread: two symbols without blanks ("P 32" or "P 3 2"),
  // and an origin shift no setting has.
  for (const char *bad : {"'P32'", "'-B 2ab 2 (0 0 1)'"}) {
    Converted out = convert_text(with_lines(ga, hall, std::string("_space_group_name_Hall ") + bad));
    EXPECT_EQ(out.run.status, 1) << bad;
    EXPECT_NE(out.run.out.find("matches no space group"), std::string::npos) << out.run.out;
  }
}

// Without a setting letter an R group takes the hexagonal setting only for a
// cell with a = b and gamma = 120 degrees, each as far as the file prints it
// (at least 1e-3 relative on lengths, 0.01 degree on angles); any other cell
// takes the rhombohedral one, with a warning when it is no rhombohedral cell
// either.
TEST(CifSpaceGroup, HexagonalAxesOnlyForAHexagonalCell) {
  const char *const file = "AsI3_R-3_rhomb_near_equal_cell.cif";
  const std::string text = slurp(data_path(std::string("cif/") + file));
  const std::string cell_tags[6] = {"_cell_length_a", "_cell_length_b", "_cell_length_c",
                                    "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  auto with_cell = [&](const std::array<const char *, 6> &values) {
    std::string t = text;
    for (int k = 0; k < 6; ++k) {
      std::size_t at = t.find("\n" + cell_tags[k]) + 1;
      std::size_t end = t.find('\n', at);
      t.replace(at, end - at, cell_tags[k] + " " + values[k]);
    }
    return t;
  };
  const char *const neither = "is neither hexagonal (a = b, gamma = 120) nor rhombohedral (a = b = c, alpha = beta = "
                              "gamma); the rhombohedral setting of its space group is used.\n";
  struct Case {
    std::array<const char *, 6> cell;
    int atoms;             // 8 on rhombohedral axes, 36 on hexagonal ones
    const char *warning;   // "" for none
  };
  const Case cases[] = {
      {{"8.2691", "8.2693", "8.26911", "51.683", "51.683", "51.685"}, 8, ""},  // the file's own cell
      {{"8.2691", "8.2691", "8.2691", "51.683", "51.683", "51.683"}, 8, ""},
      {{"8.269", "8.275", "8.270", "51.68", "51.68", "51.689"}, 8, ""},       // within 1e-3 and 0.01 degree
      {{"8.27(1)", "8.25(1)", "8.26(1)", "51.7(1)", "51.6(1)", "51.8(1)"}, 8, ""},  // within the uncertainties
      {{"8.2691", "8.2691", "8.30", "51.683", "51.683", "51.683"}, 8, neither},
      {{"8.2691", "8.2693", "8.26911", "51.683", "51.683", "51.710"}, 8, neither},
      {{"7.2087", "7.2087", "21.4361", "90", "90", "120"}, 36, ""},
      {{"7.2087", "7.2139", "21.4361", "90", "90", "120.005"}, 36, ""},    // within 1e-3 and 0.01 degree
      {{"7.2", "7.23", "21.4", "90", "90", "120"}, 36, ""},                  // within half a printed unit each
      {{"7.208(5)", "7.216(5)", "21.436(9)", "90", "90", "119.99(2)"}, 36, ""},
      {{"7.2087", "7.2187", "21.4361", "90", "90", "120"}, 8, neither},     // a != b
      {{"7.2087", "7.2087", "21.4361", "90", "90", "119.9"}, 8, neither},   // gamma != 120
  };
  for (const Case &c : cases) {
    Converted out = convert_text(with_cell(c.cell));
    ASSERT_EQ(out.run.status, 0) << c.cell[0] << out.run.out;
    EXPECT_EQ(out.pos.nant[0], c.atoms) << c.cell[0] << " " << c.cell[1] << " " << c.cell[5];
    if (*c.warning)
      EXPECT_NE(out.run.err.find(c.warning), std::string::npos) << c.cell[0] << out.run.err;
    else
      EXPECT_EQ(out.run.err, "") << c.cell[0] << " " << c.cell[5];
  }
  // The file's own cell: As2 I6 with R -3 symmetry at the tolerance of its printed digits.
  Converted out = convert_text(text);
  EXPECT_EQ(out.pos.typenum, (std::vector<int>{2, 6}));

  // A name that says the setting of the other axes: the cell's axes decide (the
  // hexagonal operations on the rhombohedral cell put atoms 0.96 Angstrom
  // apart, As18 I18), with a warning naming both.
  const std::string hm_line = "_symmetry_space_group_name_H-M    'R -3'";
  ASSERT_NE(text.find(hm_line), std::string::npos);
  const std::array<const char *, 6> rhombohedral = {"8.2691", "8.2693", "8.26911", "51.683", "51.683", "51.685"},
                                    hexagonal = {"7.2087", "7.2087", "21.4361", "90", "90", "120"};
  struct Named {
    const char *line;
    std::array<const char *, 6> cell;
    int atoms;
    const char *warning;  // "" for none
  };
  const char *const to_rhombohedral = "names the hexagonal setting, but its cell is rhombohedral (a = b = c, alpha = "
                                      "beta = gamma); the rhombohedral setting is used.\n";
  const char *const to_hexagonal = "names the rhombohedral setting, but its cell is hexagonal (a = b, gamma = 120); "
                                   "the hexagonal setting is used.\n";
  const Named named[] = {
      {"_symmetry_space_group_name_H-M 'R -3 H'", rhombohedral, 8, to_rhombohedral},
      {"_symmetry_space_group_name_H-M 'R -3 :H'", rhombohedral, 8, to_rhombohedral},
      {"_symmetry_space_group_name_Hall '-R 3'", rhombohedral, 8, to_rhombohedral},
      {"_symmetry_space_group_name_H-M 'R -3 R'", rhombohedral, 8, ""},
      {"_symmetry_space_group_name_H-M 'R -3 R'", hexagonal, 36, to_hexagonal},
      {"_symmetry_space_group_name_Hall '-P 3*'", hexagonal, 36, to_hexagonal},
      {"_symmetry_space_group_name_H-M 'R -3 H'", hexagonal, 36, ""},
  };
  for (const Named &c : named) {
    SCOPED_TRACE(std::string(c.line) + " " + c.cell[0]);
    std::string t = with_cell(c.cell);
    t.replace(t.find(hm_line), hm_line.size(), c.line);
    out = convert_text(t);
    ASSERT_EQ(out.run.status, 0) << out.run.out;
    EXPECT_EQ(out.pos.nant[0], c.atoms);
    if (*c.warning)
      EXPECT_NE(out.run.err.find(c.warning), std::string::npos) << out.run.err;
    else
      EXPECT_EQ(out.run.err, "");
  }
}

// Every setting of spglib's table is found by its own symbols, and an atom in
// a general position expands to one image per operation with the group's
// symmetry.
TEST(CifSpaceGroup, EverySettingOfTheTable) {
  for (int h = 1; h <= 530; ++h) {
    SpacegroupType t = spacegroup_type_by_hall(h);
    std::vector<int> halls = spgb_halls_of_hm_symbol(t.international_full);
    EXPECT_NE(std::find(halls.begin(), halls.end(), h), halls.end()) << h << " " << t.international_full;
    int by_hall = spgb_hall_of_hall_symbol(t.hall_symbol);
    EXPECT_EQ(spacegroup_type_by_hall(by_hall).hall_symbol, t.hall_symbol) << h;
    EXPECT_EQ(spgb_halls_of_number(t.number).front() <= h, true) << h;

    // Cells and sites whose images lie at least 0.94 Angstrom apart in every
    // setting (no two are one atom).
    bool hexagonal = t.number >= 143 && t.number <= 194;
    std::string cell = t.choice == "R"  ? "_cell_length_a 20\n_cell_length_b 20\n_cell_length_c 20\n"
                                          "_cell_angle_alpha 70\n_cell_angle_beta 70\n_cell_angle_gamma 70\n"
                       : hexagonal      ? "_cell_length_a 20\n_cell_length_b 20\n_cell_length_c 26\n"
                                          "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 120\n"
                                        : "_cell_length_a 20\n_cell_length_b 20\n_cell_length_c 20\n"
                                          "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";
    CIF cif;
    std::string error;
    ASSERT_TRUE(read_text("data_x\n" + cell + "_space_group_name_Hall '" + t.hall_symbol + "'\n" +
                              atoms_loop("Ga1 0.7171 0.6296 0.9716\nAs1 0.4282 0.5237 0.8728\n"),
                          cif, error))
        << h << " " << error;
    std::vector<Rotation> rotations;
    std::vector<Vec3> translations;
    ASSERT_TRUE(spgb_operations_of_hall(by_hall, rotations, translations));
    ASSERT_EQ(cif.natom, 2 * static_cast<int>(rotations.size())) << h;
    ASSERT_TRUE(TranCellToVec(cif));
    // Two species, so that no accidental symmetry of one orbit counts.
    SpgCell spg;
    copy_vec3d(cif.cell_vec, spg.lattice);
    for (int g = 0; g < 2; ++g) {
      spg.positions.insert(spg.positions.end(), cif.full_xyz[g].begin(), cif.full_xyz[g].end());
      spg.types.resize(spg.positions.size(), g + 1);
    }
    SpgDataset data;
    ASSERT_TRUE(spgb_get_dataset(spg, data)) << h;
    EXPECT_EQ(data.number, t.number) << h << " " << t.hall_symbol;
  }
}

// --- elements of the sites, occupancies and coinciding sites ---------------------------------

// A type symbol names its element by its whole run of letters; a label
// without one by its first two letters when they spell an element, else by
// its first letter, with one warning per file for the labels whose letters go
// on after the symbol.
TEST(CifSites, ElementFromTheTypeSymbolOrTheStartOfTheLabel) {
  const std::string ops = ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n");
  struct Case {
    std::string rows;      // atom rows; with two names the second is the type symbol
    const char *element;   // "" for an error
    const char *message;   // part of the error, or of the warning ("" for none)
  };
  const std::string typed = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                            "_atom_site_fract_z\n_atom_site_type_symbol\n";
  const Case cases[] = {
      {atoms_loop("Fe1a 0 0 0\n"), "Fe", ""},
      {atoms_loop("O2 0 0 0\n"), "O", ""},
      {atoms_loop("CA1 0 0 0\n"), "Ca", ""},
      {atoms_loop("fe_b 0 0 0\n"), "Fe", ""},
      {atoms_loop("C1' 0 0 0\n"), "C", ""},
      {atoms_loop("Wat1 0 0 0\n"), "W",
       "Warning: test.cif gives no type symbol for sites whose labels go on after an element symbol; their "
       "elements are read from the start of the label: Wat1 as W.\n"},
      {atoms_loop("NaI 0 0 0\n"), "Na", ": NaI as Na.\n"},
      {atoms_loop("AlT 0 0 0\n"), "Al", ": AlT as Al.\n"},
      {atoms_loop("CaM1 0 0 0\n"), "Ca", ": CaM1 as Ca.\n"},
      {atoms_loop("SiA 0 0 0\n"), "Si", ": SiA as Si.\n"},
      {atoms_loop("FeA 0 0 0\n"), "Fe", ": FeA as Fe.\n"},
      {atoms_loop("Ala 0 0 0\n"), "Al", ": Ala as Al.\n"},
      {atoms_loop("Ow1 0 0 0\n"), "O", ": Ow1 as O.\n"},
      {atoms_loop("Nv1 0 0 0\n"), "N", ": Nv1 as N.\n"},  // "Nv" is the table's placeholder, no element
      {atoms_loop("Q1 0 0 0\n"), "",
       "Error: the label 'Q1' names no element; give the elements in an _atom_site_type_symbol column (test.cif, line 16)"},
      {atoms_loop("Xx1 0 0 0\n"), "", "'Xx1'"},
      {atoms_loop("3Fe 0 0 0\n"), "", "'3Fe'"},
      {typed + "Wat1 0 0 0 O2-\n", "O", ""},
      {typed + "M1 0 0 0 Fe3+\n", "Fe", ""},
      {typed + "Na1 0 0 0 ?\n", "Na", ""},
      {typed + "Wat1 0 0 0 Wat\n", "", "atom 'Wat' names no element"},
  };
  for (const Case &c : cases) {
    CIF cif;
    std::string error;
    testing::internal::CaptureStderr();
    bool ok = read_text(std::string(kCell) + ops + c.rows, cif, error);
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.element) {
      ASSERT_TRUE(ok) << c.rows << error;
      EXPECT_EQ(cif.elements, std::vector<std::string>{c.element}) << c.rows;
      if (*c.message)
        EXPECT_NE(err.find(c.message), std::string::npos) << c.rows << err;
      else
        EXPECT_EQ(err, "") << c.rows;
    } else {
      EXPECT_FALSE(ok) << c.rows;
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

// Without type symbols "Wat1" reads as tungsten, and the warning shows it;
// the type-symbol column gives the oxygen it is.
TEST(CifSites, AWaterLabelWithoutTypeSymbolsIsTungstenWithAWarning) {
  const std::string file = "NaCl_hydrate_label_Wat.cif";
  Converted out = convert_text(slurp(data_path("cif/" + file)));
  ASSERT_EQ(out.run.status, 0) << out.run.out;
  EXPECT_EQ(out.run.out, "Written OUT file!\n");
  EXPECT_EQ(out.run.err,
            "Warning: in.cif gives no type symbol for sites whose labels go on after an element symbol; their "
            "elements are read from the start of the label: Wat1 as W.\n");
  EXPECT_EQ(out.pos.elemsym, (std::vector<std::string>{"Na", "Cl", "W", "H"}));
  EXPECT_EQ(out.pos.typenum, (std::vector<int>{1, 1, 2, 4}));
  // One warning for the file, each label once, in file order.
  out = convert_text(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n") +
                     atoms_loop("CaM1 0 0 0\nO1 0.5 0 0\nCaM2 0.5 0.5 0\nWat1 0 0 0.5\nCaM1 0.5 0.5 0.5\n"));
  ASSERT_EQ(out.run.status, 0) << out.run.out;
  EXPECT_EQ(out.run.err,
            "Warning: in.cif gives no type symbol for sites whose labels go on after an element symbol; their "
            "elements are read from the start of the label: CaM1 as Ca, CaM2 as Ca, Wat1 as W.\n");
  EXPECT_EQ(out.pos.elemsym, (std::vector<std::string>{"Ca", "O", "W"}));
  // With a type-symbol column the same sites convert: Na1 Cl1 O2 H4 (pymatgen, reading
  // Wat1 as the oxygen it is).
  std::string text = slurp(data_path("cif/" + file));
  text.replace(text.find("_atom_site_fract_x"), 0, "_atom_site_type_symbol\n");
  const std::pair<const char *, const char *> rows[] = {
      {"Na1 0 0 0", "Na1 Na 0 0 0"}, {"Cl1 0.5", "Cl1 Cl 0.5"}, {"Wat1 0.25", "Wat1 O 0.25"},
      {"H1 0.25", "H1 H 0.25"},     {"H2 0.38", "H2 H 0.38"}};
  for (auto &r : rows) text.replace(text.find(r.first), std::strlen(r.first), r.second);
  out = convert_text(text);
  ASSERT_EQ(out.run.status, 0) << out.run.out;
  EXPECT_EQ(out.run.err, "");
  std::map<std::string, int> composition;
  for (int k = 0; k < out.pos.nant[1]; ++k) composition[out.pos.elemsym[k]] += out.pos.typenum[k];
  EXPECT_EQ(composition, (std::map<std::string, int>{{"Na", 1}, {"Cl", 1}, {"O", 2}, {"H", 4}}));
}

TEST(CifSites, PartialOccupanciesAndCoincidingSitesAreKeptWithAWarning) {
  Converted out = convert_text(slurp(data_path("cif/FeCo_disordered_Im-3m.cif")));
  ASSERT_EQ(out.run.status, 0);
  EXPECT_EQ(out.pos.nant[0], 4);
  EXPECT_NE(out.run.err.find("in.cif has partly occupied sites: Fe1 (0.5), Co1 (0.5); each is written as a whole "
                             "atom, so the POSCAR holds overlapping or surplus atoms.\n"),
            std::string::npos)
      << out.run.err;
  EXPECT_NE(out.run.err.find("atoms of different sites coincide after the expansion (Fe1 and Co1); all are kept, "
                             "so the POSCAR holds overlapping atoms.\n"),
            std::string::npos)
      << out.run.err;
  // Two sites of one element on one place are two atoms, not one; the images of
  // one site that coincide (O3 on the inversion centre) stay one atom.
  out = convert_text(std::string(kCell) + ops_loop("_symmetry_equiv_pos_as_xyz", "x,y,z\n-x,-y,-z\n") +
                     atoms_loop("O1 0.1 0.2 0.3\nO2 0.1 0.2 0.3004\nO3 0.5 0.5 0.5\n"));
  ASSERT_EQ(out.run.status, 0);
  EXPECT_EQ(out.pos.nant[0], 5);
  EXPECT_NE(out.run.err.find("(O1 and O2)"), std::string::npos) << out.run.err;
  EXPECT_EQ(out.run.err.find("partly"), std::string::npos) << out.run.err;
}

TEST(CifCommand, WindowsLineEndsGiveTheSameCell) {
  for (const char *file : {"FeC10H10_ferrocene_P21a_HM_only.cif", "CaSO4-2H2O_gypsum_I2c_monoclinic.cif",
                           "Al2Si2O9H4_kaolinite_C1_triclinic.cif"}) {
    std::string text = slurp(data_path(std::string("cif/") + file)), crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    TempDir dir;
    dir.write("lf.cif", text);
    dir.write("crlf.cif", crlf);
    ASSERT_EQ(run_lattivox(dir.path(), {"--cif2pos", "lf.cif", "LF"}).status, 0) << file;
    RunResult r = run_lattivox(dir.path(), {"--cif2pos", "crlf.cif", "CRLF"});
    ASSERT_EQ(r.status, 0) << file << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("CRLF"), dir.read("LF")) << file;
    EXPECT_EQ(dir.read("CRLF").find('\r'), std::string::npos);
  }
}

// --- writer and round trip ------------------------------------------------------------------

TEST(CifWriter, TextOfATwoSpeciesCell) {
  TempDir dir;
  dir.write("POS",
            "FeO\n1.0\n3 0 0\n0 3 0\n0 0 3\nFe O\n2 1\nCartesian\n0 0 0\n1.5 1.5 1.5\n0.75 0 0\n");
  RunResult r = run_lattivox(dir.path(), {"--pos2cif", "POS", "out.cif"});
  EXPECT_EQ(r.out, "Written out.cif file!\n");
  std::string text = dir.read("out.cif");
  const char *expected_tail =
      "_pd_phase_name                     'CIF files'\n"
      "_cell_length_a                     3.000000\n"
      "_cell_length_b                     3.000000\n"
      "_cell_length_c                     3.000000\n"
      "_cell_angle_alpha                  90.000000\n"
      "_cell_angle_beta                   90.000000\n"
      "_cell_angle_gamma                  90.000000\n"
      "_symmetry_space_group_name_H-M       'P 1'\n"
      "_symmetry_Int_Tables_number            1\n"
      "loop_\n_symmetry_equiv_pos_as_xyz\n    'x, y, z'\n"
      "loop_\n   _atom_site_label\n   _atom_site_occupancy\n   _atom_site_fract_x\n"
      "   _atom_site_fract_y\n   _atom_site_fract_z\n   _atom_site_type_symbol\n"
      "\tFe000  1.0    0.000000    0.000000    0.000000    Fe\n"
      "\tFe001  1.0    0.500000    0.500000    0.500000    Fe\n"
      "\t O000  1.0    0.250000    0.000000    0.000000    O\n";
  EXPECT_EQ(text.substr(0, 25), "data_created_by_LATTIVOX\n");
  ASSERT_NE(text.find("'CIF files'"), std::string::npos);
  EXPECT_EQ(text.substr(text.find("_pd_phase_name")), expected_tail);
}

// Today's date as the CIF's yyyy-mm-dd.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return strprintf("%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

TEST(CifWriter, CreationDateIsTheDayOfTheRun) {
  TempDir dir;
  dir.write("POS", "Fe\n1.0\n2.8 0 0\n0 2.8 0\n0 0 2.8\nFe\n1\nDirect\n0 0 0\n");
  const std::string before = today();
  ASSERT_EQ(run_lattivox(dir.path(), {"--pos2cif", "POS", "out.cif"}).status, 0);
  const std::string after = today();
  std::string text = dir.read("out.cif");
  std::string audit = text.substr(25, text.find('\n', 25) - 25);
  EXPECT_TRUE(audit == "_audit_creation_date          " + before ||
              audit == "_audit_creation_date          " + after)
      << audit << " " << before;
}

// A species listed in two blocks of the POSCAR ("O Fe O") goes on numbering
// its labels, so that every label names one atom.
TEST(CifWriter, LabelsAreNumberedPerElementAcrossBlocks) {
  TempDir dir;
  dir.write("POS", "FeO3\n1.0\n4 0 0\n0 4 0\n0 0 4\nO Fe O\n1 1 2\nDirect\n"
                   "0.5 0 0\n0 0 0\n0 0.5 0\n0 0 0.5\n");
  ASSERT_EQ(run_lattivox(dir.path(), {"--pos2cif", "POS", "out.cif"}).status, 0);
  std::string text = dir.read("out.cif");
  EXPECT_EQ(text.substr(text.find("\t O000")),
            "\t O000  1.0    0.500000    0.000000    0.000000    O\n"
            "\tFe000  1.0    0.000000    0.000000    0.000000    Fe\n"
            "\t O001  1.0    0.000000    0.500000    0.000000    O\n"
            "\t O002  1.0    0.000000    0.000000    0.500000    O\n");
  // Read back: one site per label, the species merged into one group.
  RunResult r = run_lattivox(dir.path(), {"--cif2pos", "out.cif", "back"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  POSCAR back;
  ASSERT_TRUE(read_poscar_file(dir.file("back"), back));
  EXPECT_EQ(back.elemsym, (std::vector<std::string>{"O", "Fe"}));
  EXPECT_EQ(back.typenum, (std::vector<int>{3, 1}));
}

void expect_same_structure(const POSCAR &a, const POSCAR &b) {
  ASSERT_EQ(a.nant[0], b.nant[0]);
  EXPECT_EQ(a.elemsym, b.elemsym);
  EXPECT_EQ(a.typenum, b.typenum);
  double ba[6], bb[6];
  TranVecToBox(a.vec, ba);
  TranVecToBox(b.vec, bb);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ba[k], bb[k], 1e-5);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(ba[k], bb[k], 1e-5);  // degrees
  EXPECT_NEAR(volume(a.vec), volume(b.vec), 1e-4);
  for (int i = 0; i < a.nant[0]; ++i)
    for (int j = 0; j < 3; ++j) {
      double d = b.xyz[i][j] - a.xyz[i][j];
      EXPECT_NEAR(d - std::nearbyint(d), 0.0, 1e-6) << "atom " << i;
    }
}

TEST(CifCommand, RoundTripKeepsTheStructure) {
  // A triclinic cell written with a along x and b in the xy plane, and a real
  // low-symmetry cell in another orientation.
  const std::string triclinic =
      "triclinic\n1.0\n"
      "   5.123456789   0.000000000   0.000000000\n"
      "  -1.234567891   6.543210987   0.000000000\n"
      "   0.987654321  -1.111111111   7.777777777\n"
      "Al Si O\n1 1 2\nDirect\n"
      "0.123456789 0.987654321 0.555555555\n0.000000001 0.999999999 0.5\n"
      "0.333333333 0.666666667 0.25\n-0.1 1.2 0.75\n";
  TempDir dir;
  dir.write("tri", triclinic);
  dir.copy_data("poscar/mg4v2bi2o12_scf_dos_lorbit11_POSCAR", "mg");
  for (const char *name : {"tri", "mg"}) {
    ASSERT_EQ(run_lattivox(dir.path(), {"--pos2cif", name, "x.cif"}).status, 0);
    RunResult r = run_lattivox(dir.path(), {"--cif2pos", "x.cif", "back"});
    ASSERT_EQ(r.status, 0) << r.out;
    POSCAR a, b;
    ASSERT_TRUE(read_poscar_file(dir.file(name), a));
    ASSERT_TRUE(read_poscar_file(dir.file("back"), b));
    expect_same_structure(a, b);
    if (std::string(name) == "tri") {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.vec[i][j], b.vec[i][j], 1e-5);
    }
  }
}

}  // namespace

// Angles that close the cell only up to rounding: gamma = 180 degrees, or three
// angles of 120 degrees (alpha + beta + gamma = 360) leave a height of about
// 1e-7 of a length, which is no cell either; a thin but real cell still is one.
TEST(Cif, AnglesThatCloseTheCellUpToRoundingAreNoLattice) {
  struct Case {
    double alpha, beta, gamma;
    bool lattice;
  } cases[] = {
      {90, 90, 180, false}, {120, 120, 120, false}, {180, 90, 90, false},
      {119.9, 120, 120, true}, {90, 90, 179.9, true}, {60, 60, 60, true},
  };
  for (const Case &c : cases) {
    CIF cif;
    cif.a = cif.b = cif.c = 5.64056;
    cif.alpha = c.alpha;
    cif.beta = c.beta;
    cif.gamma = c.gamma;
    EXPECT_EQ(TranCellToVec(cif), c.lattice) << c.alpha << " " << c.beta << " " << c.gamma;
  }
}
