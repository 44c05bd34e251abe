// The structure-operation frame: running record, cell block and the hand-over
// helpers to spglib's cell form.
#include <gtest/gtest.h>

#include <unistd.h>

#include "structure_operator.h"
#include "testutil.h"
#include "tools.h"

namespace {

// Runs body with dir as the working directory.
template <class F> void in_dir(const TempDir &dir, F body) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  body();
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace

TEST(StructureFrame, SpeciesIndicesAndCountsBack) {
  int typenum[3] = {2, 0, 3};
  int types[5] = {0, 0, 0, 0, 0};
  translate_typenum_type(types, 3, typenum);
  EXPECT_EQ(std::vector<int>(types, types + 5), (std::vector<int>{1, 1, 3, 3, 3}));

  int grouped[5] = {1, 1, 2, 2, 2};
  int nant[2] = {5, 2};
  int counts[2] = {0, 0};
  translate_type_typenum(grouped, nant, counts);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 3);

  int one[1] = {1};
  int nant1[2] = {1, 3};
  int counts1[3] = {7, 7, 7};
  translate_type_typenum(one, nant1, counts1);
  EXPECT_EQ(std::vector<int>(counts1, counts1 + 3), (std::vector<int>{1, 1, 1}));
}

TEST(StructureFrame, TransposeCrossAndUnitVectors) {
  double in[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  double out[3][3];
  transpose_matrix(in, out);
  double want[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[i][j], want[i][j]);

  double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3];
  cross(x, y, z);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(z[1], 0);
  EXPECT_EQ(z[2], 1);

  double lat[3][3] = {{3, 0, 0}, {0, 0, 2}, {3, 4, 0}};
  double ua[3], ub[3], uc[3];
  get_unitvector(lat, ua, ub, uc);
  EXPECT_DOUBLE_EQ(ua[0], 1.0);
  EXPECT_DOUBLE_EQ(ub[2], 1.0);
  EXPECT_DOUBLE_EQ(uc[0], 0.6);
  EXPECT_DOUBLE_EQ(uc[1], 0.8);
}

TEST(StructureFrame, CellBlockText) {
  double vec[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  std::vector<Vec3> xyz = {{0, 0, 0}, {0.5, 0.25, 0.125}};
  std::vector<int> types = {1, 2};
  EXPECT_EQ(cell_block(vec, xyz, types, 2),
            "Lattice parameter:\n"
            "1.000000 0.000000 0.000000\n"
            "0.000000 2.000000 0.000000\n"
            "0.000000 0.000000 3.000000\n"
            "Atomic positions:\n"
            "1: 0.000000 0.000000 0.000000\n"
            "2: 0.500000 0.250000 0.125000\n");
}

TEST(StructureFrame, RecordIsAppendedAndMissingInputIsFourLines) {
  TempDir dir;
  in_dir(dir, [] {
    POSCAR pos;
    std::vector<int> types;
    EXPECT_FALSE(so_begin("INPOS", "PRIMPOS", kBannerPrimitive, pos, types));
    EXPECT_FALSE(so_begin("INPOS", "PRIMPOS", kBannerPrimitive, pos, types));
  });
  std::string one = std::string(52, '*') + "\nINPUT: INPOS\nERROR!The INPOS is not exist!\n" +
                    std::string(52, '*') + "\n";
  EXPECT_EQ(dir.read("structure_operator"), one + one);
}
