// The DOS table layout: the text of each style as the --dos tables have it,
// and the readers of the chart converters taking the same text back.
#include <gtest/gtest.h>

#include <cstring>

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

namespace {

// Vectors equal to the bit (a -0.0 is not a 0.0: the charts print the sign).
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_bits(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}

}  // namespace

// The tables the charts draw are the files' tables as their readers give
// them back, number for number, without the files: rounding ties of the six
// decimals, values that print as "-0.000000", magnitudes beyond the exact
// division, a header of two lines and one naming fewer columns than a row has.
TEST(DosTable, TablesInMemoryAreTheFilesReadBack) {
  TempDir dir;
  const std::vector<double> energy = {-3.0000005, 0.0000004, 1.00000051, 2.5e10, 7.25};
  const std::vector<std::vector<double>> columns = {{0.0078125, -1e-9, 123456.7890125, 3.0e12, -0.0},
                                                    {1.0 / 3, -2.0 / 3, 0.0234375, -4.5e-7, 99.9999995},
                                                    {5e-7, 1.5e-6, -2.5e-6, 1e300, 0.1}};
  struct Case { const DosTableStyle *style; const char *header; } cases[] = {
      {&kProjectedDosTable, "     #Energy           s          p          d          tot\n"},
      {&kTotalDosTable, "  #Energy        TDOS\n  #Energy        TDOS-UP        TDOS-DOWN\n"},
      {&kUserDosTable, "\t#Energy\t1_s\n"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(write_dos_table(dir.file("t.dat"), *c.style, c.header, energy, 0.5, columns));
    DosTable file;
    ASSERT_TRUE(read_dos_table(dir.file("t.dat"), file));
    const DosTable memory = dos_table_as_read(*c.style, c.header, energy, 0.5, columns);
    EXPECT_EQ(memory.energy_title, file.energy_title);
    EXPECT_EQ(memory.names, file.names);
    EXPECT_TRUE(same_bits(memory.energy, file.energy)) << c.header;
    EXPECT_TRUE(same_bits(memory.columns, file.columns)) << c.header;
    for (int n : {2, 3, 6}) {
      std::vector<std::vector<double>> from_file;
      ASSERT_TRUE(read_dos_columns(dir.file("t.dat"), n, from_file));
      EXPECT_TRUE(same_bits(dos_columns_as_read(n, *c.style, energy, 0.5, columns), from_file)) << c.header << n;
    }
  }
}
