// The DOS table layout: the text of each style as the --dos tables have it,
// and the readers of the chart converters taking the same text back.
#include <gtest/gtest.h>

#include "dos_table.h"
#include "testutil.h"

namespace {

const std::vector<double> kEnergy = {4.0, 5.5};  // eV, written as E - E_F with E_F = 5
const std::vector<std::vector<double>> kColumns = {{1.0, 2.0}, {0.25, -0.5}};
const char *const kProjectedHead = "     #Energy           s          p          tot\n";

}  // namespace

TEST(DosTable, EachStyleWritesItsSeparators) {
  TempDir dir;
  ASSERT_TRUE(write_dos_table(dir.file("P"), kProjectedDosTable, kProjectedHead, kEnergy, 5.0, kColumns));
  EXPECT_EQ(dir.read("P"), "     #Energy           s          p          tot\n"
                           "-1.000000     1.000000     0.250000     1.250000     \n"
                           "0.500000     2.000000     -0.500000     1.500000     \n");
  ASSERT_TRUE(
      write_dos_table(dir.file("T"), kTotalDosTable, "  #Energy        TDOS\n", kEnergy, 5.0, {kColumns[0]}));
  EXPECT_EQ(dir.read("T"), "  #Energy        TDOS\n-1.000000        1.000000\n0.500000        2.000000\n");
  ASSERT_TRUE(write_dos_table(dir.file("U"), kUserDosTable, "\t#Energy\t1_s\t2_p\n", kEnergy, 5.0, kColumns));
  EXPECT_EQ(dir.read("U"),
            "\t#Energy\t1_s\t2_p\n\t-1.000000\t1.000000\t0.250000\n\t0.500000\t2.000000\t-0.500000\n");
  EXPECT_FALSE(write_dos_table(dir.file("missing/P"), kTotalDosTable, "", kEnergy, 0.0, kColumns));
}

TEST(DosTable, ReadersTakeBackWhatTheWriterWrote) {
  TempDir dir;
  ASSERT_TRUE(write_dos_table(dir.file("P"), kProjectedDosTable, kProjectedHead, kEnergy, 5.0, kColumns));
  DosTable t;
  ASSERT_TRUE(read_dos_table(dir.file("P"), t));
  EXPECT_EQ(t.energy_title, "Energy");
  EXPECT_EQ(t.names, (std::vector<std::string>{"s", "p", "tot"}));
  EXPECT_EQ(t.energy, (std::vector<double>{-1.0, 0.5}));
  EXPECT_EQ(t.columns[1], (std::vector<double>{0.25, -0.5}));
  EXPECT_EQ(t.columns[2], (std::vector<double>{1.25, 1.5}));

  const char *const two_heads = "  #Energy        TDOS\n  #Energy        TDOS-UP        TDOS-DOWN\n";
  ASSERT_TRUE(write_dos_table(dir.file("T"), kTotalDosTable, two_heads, kEnergy, 5.0, kColumns));
  std::vector<std::vector<double>> c;
  ASSERT_TRUE(read_dos_columns(dir.file("T"), 3, c));
  EXPECT_EQ(c[0], (std::vector<double>{-1.0, 0.5}));
  EXPECT_EQ(c[2], (std::vector<double>{0.25, -0.5}));
  // A row short of numbers reads 0 for the missing ones.
  dir.write("short", "#E\n1.5\n");
  ASSERT_TRUE(read_dos_columns(dir.file("short"), 2, c));
  EXPECT_EQ(c[1], std::vector<double>{0.0});
  EXPECT_FALSE(read_dos_table(dir.file("none"), t));
}
