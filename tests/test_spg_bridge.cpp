// The spglib bridge: space-group types by Hall number with their centring,
// the refined cell against spg_refine_cell itself, and the refused cells.
#include <gtest/gtest.h>

#include <spglib.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "spg_bridge.h"
#include "testutil.h"

TEST(SpgBridge, CentringOfHallSymbols) {
  struct Case {
    const char *hall;
    Centering centering;
  } cases[] = {
      {"P 1", PRIMITIVE}, {"-P 4 2 3", PRIMITIVE}, {"-I 4 2 3", BODY},  {"F 4d 2 3 -1d", FACE},
      {"-F 4 2 3", FACE}, {"A 2 -2", A_FACE},      {"C 2y", C_FACE},    {"-C 2yc", C_FACE},
      {"R 3", R_CENTER},  {"-R 3 2\"c", R_CENTER}, {"B 2", PRIMITIVE},  {"-B 2 2ab", PRIMITIVE},
      {"", CENTERING_ERROR}, {"-", CENTERING_ERROR}, {"X 2", CENTERING_ERROR},
  };
  for (const Case &c : cases) EXPECT_EQ(centering_of_hall_symbol(c.hall), c.centering) << c.hall;
}

TEST(SpgBridge, SpacegroupTypeByHallNumber) {
  EXPECT_EQ(spacegroup_type_by_hall(0).number, 0);
  EXPECT_EQ(spacegroup_type_by_hall(0).centering, CENTERING_ERROR);
  EXPECT_EQ(spacegroup_type_by_hall(531).number, 0);
  std::map<int, std::map<Centering, int>> by_number;  // space group -> centring -> settings
  int b_settings = 0;
  for (int h = 1; h <= 530; ++h) {
    SpacegroupType t = spacegroup_type_by_hall(h);
    SpglibSpacegroupType s = spg_get_spacegroup_type(h);
    ASSERT_EQ(t.number, s.number) << h;
    EXPECT_EQ(t.hall_number, h);
    EXPECT_EQ(t.hall_symbol, s.hall_symbol);
    EXPECT_NE(t.centering, CENTERING_ERROR) << h;
    EXPECT_NE(t.centering, B_FACE);
    EXPECT_NE(t.centering, BASE);
    char letter = t.hall_symbol[t.hall_symbol[0] == '-' ? 1 : 0];
    b_settings += letter == 'B';
    ++by_number[t.number][t.centering];
  }
  EXPECT_GT(b_settings, 0);  // B-centred settings exist and count as primitive
  EXPECT_EQ(by_number.size(), 230u);
  // Every setting of these groups has one centring.
  std::map<int, Centering> whole = {{1, PRIMITIVE},  {136, PRIMITIVE}, {194, PRIMITIVE},
                                    {225, FACE},     {227, FACE},      {229, BODY},
                                    {230, BODY},     {139, BODY},      {221, PRIMITIVE}};
  for (auto [number, centering] : whole) {
    ASSERT_EQ(by_number[number].size(), 1u) << number;
    EXPECT_EQ(by_number[number].begin()->first, centering) << number;
  }
  // Rhombohedral groups: R in the hexagonal setting, P in the rhombohedral one.
  for (int number : {146, 148, 155, 160, 161, 166, 167}) {
    EXPECT_EQ(by_number[number][R_CENTER], 1) << number;
    EXPECT_EQ(by_number[number][PRIMITIVE], 1) << number;
  }
  SpacegroupType fm3m = spacegroup_type_by_hall(523);
  EXPECT_EQ(fm3m.number, 225);
  EXPECT_EQ(fm3m.international_short, "Fm-3m");
  EXPECT_EQ(fm3m.pointgroup_schoenflies, "Oh");
}

// The refined cell is spg_refine_cell's: same lattice, atoms and order.
TEST(SpgBridge, RefinedCellIsSpglibs) {
  for (const char *file : {"symmetry/NaCl_prim", "symmetry/CuO_tenorite", "symmetry/Al2O3_corundum",
                           "poscar/mg4v2bi2o12_scf_dos_lorbit11_POSCAR", "symmetry/P1_equal"}) {
    POSCAR p;
    ASSERT_TRUE(read_poscar_file(data_path(file), p));
    SpgCell cell = spgb_cell_of(p);
    SpgCell mine;
    std::vector<int> source;
    int n = spgb_refine_cell(cell, mine, kMaxAtoms, &source);

    int na = cell.size();
    double lat[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) lat[i][j] = cell.lattice[j][i];
    std::vector<double> pos(12 * na);
    std::vector<int> types(4 * na);
    for (int i = 0; i < na; ++i) {
      for (int j = 0; j < 3; ++j) pos[3 * i + j] = cell.positions[i][j];
      types[i] = cell.types[i];
    }
    int m = spg_refine_cell(lat, reinterpret_cast<double (*)[3]>(pos.data()), types.data(), na, kSymprec);
    ASSERT_EQ(n, m) << file;
    ASSERT_EQ(mine.size(), m);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(mine.lattice[i][j], lat[j][i]) << file;
    for (int i = 0; i < m; ++i) {
      EXPECT_EQ(mine.types[i], types[i]);
      for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(mine.positions[i][j], pos[3 * i + j]);
      // Each atom comes from an input atom of its own species.
      ASSERT_GE(source[i], 0) << file;
      EXPECT_EQ(cell.types[source[i]], mine.types[i]) << file;
    }
  }
}

TEST(SpgBridge, RefusedCellsAndPointGroup) {
  SpgCell cell;
  double lat[3][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cell.lattice[i][j] = lat[i][j];
  SpgDataset data;
  EXPECT_FALSE(spgb_get_dataset(cell, data));
  EXPECT_EQ(spgb_error_message(), "the structure has no atoms");

  // Fewer species indices than atoms: refused before spglib could read past them.
  cell.positions = {{0, 0, 0}, {0.5, 0.5, 0.5}};
  cell.types = {1};
  EXPECT_FALSE(spgb_get_dataset(cell, data));
  EXPECT_EQ(spgb_error_message(), "the structure has 2 positions but 1 species indices");

  // Two species on one site, across the cell boundary.
  cell.positions = {{0.5, 0.5, 0.5}, {0.99999, 0.0, 0.0}, {0.0, 0.0, 1e-6}};
  cell.types = {1, 2, 1};
  SpgCell out;
  EXPECT_EQ(spgb_find_primitive(cell, out), 0);
  EXPECT_EQ(spgb_error_message(), "atoms 2 and 3 overlap (closer than 0.0001 Angstrom)");

  cell.positions = {{0, 0, 0}};
  cell.types = {1};
  ASSERT_TRUE(spgb_get_dataset(cell, data));
  EXPECT_EQ(data.number, 221);
  std::string symbol;
  EXPECT_GT(spgb_get_pointgroup(data.rotations, symbol), 0);
  EXPECT_EQ(symbol, "m-3m");
  EXPECT_EQ(spgb_refine_cell(cell, out, kMaxAtoms), 1);
}

namespace {

// An operation as "rotation | translation in 1/24" text, for comparing sets.
std::vector<std::string> operation_set(const std::vector<Rotation> &rotations, const std::vector<Vec3> &translations) {
  std::vector<std::string> ops;
  for (std::size_t k = 0; k < rotations.size(); ++k) {
    std::string s;
    for (const auto &row : rotations[k])
      for (int v : row) s += std::to_string(v) + " ";
    for (double t : translations[k]) {
      long n = std::lround(t * 24);
      s += "| " + std::to_string(((n % 24) + 24) % 24);
    }
    ops.push_back(s);
  }
  std::sort(ops.begin(), ops.end());
  return ops;
}

}  // namespace

// The operations a Hall symbol generates are those spglib's table holds for
// it, for every one of the 530 settings (origin shifts, primed axes, screws
// and centrings all come into play).
TEST(SpgBridge, HallSymbolsGenerateTheTablesOperations) {
  for (int h = 1; h <= 530; ++h) {
    SpacegroupType t = spacegroup_type_by_hall(h);
    std::vector<Rotation> r, rg;
    std::vector<Vec3> tr, tg;
    ASSERT_TRUE(spgb_operations_of_hall(h, r, tr));
    ASSERT_TRUE(spgb_operations_of_hall_symbol(t.hall_symbol, rg, tg)) << h << " " << t.hall_symbol;
    EXPECT_EQ(operation_set(rg, tg), operation_set(r, tr)) << h << " " << t.hall_symbol;
  }
  std::vector<Rotation> r;
  std::vector<Vec3> tr;
  for (const char *bad : {"", "-", "Q 2", "P 5", "P 2q", "P 3'", "P 2 (0 0", "P 2 (0 0 x)", "P 21 2 2 2 3 4"})
    EXPECT_FALSE(spgb_operations_of_hall_symbol(bad, r, tr)) << bad;
}

// Hall symbols as files write them: the table's own, without blanks, or
// another spelling of a setting's operations.
TEST(SpgBridge, HallSymbolSpellings) {
  struct Case {
    const char *symbol;
    int hall_number;  // 0: no setting
  } cases[] = {
      {"-P 2ybc", 81},     {"-p  2YBC", 81},    {"-P2ybc", 81},       {"F4d23-1d", 525},
      {"-R32\"c", 460},    {"P32", 0},          {"P 32", 432},        {"P 3 2", 438},
      {"P62", 0},          {"-P 2yq", 0},       {"P 2 2 (0 0 1)", 0}, // an origin no setting has
      {"-B 2ab 2", 309},   // 2ab and 2bc differ by the centring (1/2, 0, 1/2): "-B 2bc 2"
  };
  for (const Case &c : cases) EXPECT_EQ(spgb_hall_of_hall_symbol(c.symbol), c.hall_number) << c.symbol;
}
