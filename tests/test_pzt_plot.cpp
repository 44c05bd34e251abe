// Chart converters on small band and DOS tables in the layouts the band and
// DOS writers use (the DOS tables taken as their readers give them).
#include <gtest/gtest.h>

#include <unistd.h>

#include "pzt_plot.h"
#include "testutil.h"

namespace {

// Runs the converters inside a temporary directory (they read KLABELS there).
struct InDir {
  // Declared as a member, so it outlives the destructor body: the process has left the directory
  // before this object is destroyed.
  TempDir dir;
  std::string old;
  // The old directory has to be read before chdir; the string copies it out of the local buffer.
  InDir() {
    char buf[4096];
    old = getcwd(buf, sizeof buf);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
  }
  ~InDir() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

// Reads a finished chart back, so the tests check what was stored in the file. The name is
// relative, so an InDir must be alive in the calling test.
Fl_Chart_QXMOD chart_of(const std::string &name) {
  Fl_Chart_QXMOD c;
  c.read(name.c_str());
  return c;
}

// Two labels, then a blank line and a tips line, which must not turn into labels.
const char *kLabels = "K-Label    Coordinate of high-symmetry k-point in band-structure plots\n"
                      "\tG\t0.000000\n\tX\t1.200000\n\n* tips line\n";

}  // namespace

// The name is cut at its first dot, not its last, so "a.b.c" gives "a.pzt"; a name without a dot
// just gains the ending.
TEST(Converters, ChartNames) {
  EXPECT_EQ(convert_name("PBAND_Fe1.dat"), "PBAND_Fe1.pzt");
  EXPECT_EQ(convert_name("a.b.c"), "a.pzt");
  EXPECT_EQ(convert_name("DATA"), "DATA.pzt");
}

TEST(Converters, PlainBandStructure) {
  InDir in;
  in.dir.write("KLABELS", kLabels);
  // Two bands of three points; the second band runs backwards as BAND.dat has it.
  in.dir.write("BAND.dat", "#K-Path(1/A) Energy-Level(eV)\n# NKPTS & NBANDS:  3  2\n# Band-Index   1\n"
                           " 0.000000\t-10.000000\n 2.000000\t-9.000000\n 4.000000\t-8.000000\n\n"
                           "# Band-Index   2\n 4.000000\t10.000000\n 2.000000\t9.000000\n 0.000000\t8.000000\n\n");
  EXPECT_EQ(convert_basic_band("BAND.dat", 1), "BAND.pzt");
  Fl_Chart_QXMOD c = chart_of("BAND.pzt");
  // One series for each of the two bands, then the zero line, named "NULL".
  ASSERT_EQ(c.series.size(), 3u);
  EXPECT_EQ(c.series[0].NAME, "0");
  EXPECT_EQ(c.series[1].NAME, "1");
  EXPECT_EQ(c.series[2].NAME, "NULL");
  EXPECT_EQ(c.series[1].COLOR, 88u);
  EXPECT_EQ(c.series[1].points.size(), 3u);
  EXPECT_FALSE(c.series[0].LEGEND);
  // x runs from 0 to 4 and is widened by a tenth of that span on both sides: 0 - 0.4 and 4 + 0.4.
  EXPECT_DOUBLE_EQ(c.MINX, -0.4);
  EXPECT_DOUBLE_EQ(c.MAXX, 4.4);
  // Energies reach from -10 to 10, and the expected limits are 1.2 times that.
  EXPECT_DOUBLE_EQ(c.MINY, -12);
  EXPECT_DOUBLE_EQ(c.MAXY, 12);
  EXPECT_EQ(c.TICKX, 0);
  EXPECT_EQ(c.TICKY, 4);
  EXPECT_EQ(c.TITLEX, "K-Path");
  std::string text = in.dir.read("BAND.pzt");
  EXPECT_NE(text.find("LABEL: 0.000000 G 0 1 56 8 15 1 56 1 1\nLABEL: 1.200000 X 0 1 56 8 15 1 56 1 1\n"),
            std::string::npos);
  EXPECT_EQ(c.labels.size(), 2u);
  // The zero line spans the widened x range.
  EXPECT_FLOAT_EQ(c.series[2].points[0][0], -0.4f);
  EXPECT_FLOAT_EQ(c.series[2].points[1][0], 4.4f);

  // Same file name, now with one band and two energy columns; the chart is written again under the
  // old name, so it has to be read again.
  in.dir.write("BAND.dat", "#K-Path(1/A)         Spin-up(eV)   Spin-down(eV)\n# NKPTS & NBANDS:  2  1\n"
                           "# Band-Index   1\n 0.0\t-1.0\t-2.0\n 1.0\t1.0\t2.0\n\n");
  convert_basic_band("BAND.dat", 2);
  c = chart_of("BAND.pzt");
  // One band gives an up and a down series, and the zero line makes three.
  ASSERT_EQ(c.series.size(), 3u);
  EXPECT_EQ(c.series[0].NAME, "up_0");
  EXPECT_EQ(c.series[0].COLOR, 88u);
  EXPECT_EQ(c.series[0].LINESTYLE, 0);
  EXPECT_EQ(c.series[1].NAME, "dw_0");
  EXPECT_EQ(c.series[1].COLOR, 216u);
  EXPECT_EQ(c.series[1].LINESTYLE, 1);
  // Second row, third column of the table: the spin-down energy keeps its sign here, unlike the
  // down values of a DOS chart.
  EXPECT_FLOAT_EQ(c.series[1].points[1][1], 2.0f);
}

// A damaged count line cannot make the table larger than the file: 30000
// band lines once sized the table to 30000 x 30000 points.
TEST(Converters, DamagedCountsStayWithinTheFile) {
  InDir in;
  in.dir.write("KLABELS", kLabels);
  // The counts claim 999999999 points and bands, while the file holds a single data row.
  std::string text = "#K-Path(1/A) Energy-Level(eV)\n# NKPTS & NBANDS:  999999999  999999999\n";
  for (int i = 0; i < 30000; ++i) text += "# Band-Index   1\n";
  text += " 0.000000\t-1.000000\n";
  in.dir.write("BAND.dat", text);
  EXPECT_EQ(convert_basic_band("BAND.dat", 1), "BAND.pzt");
  Fl_Chart_QXMOD c = chart_of("BAND.pzt");
  // An upper bound is enough here: the series must follow the rows present, not the 30000 band
  // headings.
  EXPECT_LE(c.series.size(), 3u);
}

TEST(Converters, ProjectedBandStructure) {
  InDir in;
  in.dir.write("KLABELS", kLabels);
  // Band 2 lists its points from the far end of the path, as the band writer leaves them.
  in.dir.write("PBAND_A1.dat", "#K-Path          Energy s p d tot\n# NKPTS & NBANDS:  2  2\n# Band-Index    1\n"
                               "0.0 -1.0 0.1 0.2 0.3 0.6\n1.0 -0.5 0.2 0.2 0.2 0.6\n\n# Band-Index    2\n"
                               "1.0 1.0 0.0 0.5 0.0 0.5\n0.0 2.0 0.3 0.0 0.0 0.3\n");
  EXPECT_EQ(convert_fat_band("PBAND_A1.dat"), "PBAND_A1.pzt");
  Fl_Chart_QXMOD c = chart_of("PBAND_A1.pzt");
  // Two bands times four weight columns (s, p, d, tot), plus the zero line. Series l belongs to
  // band l / 4 and column l % 4, so the colours start again at l = 4.
  ASSERT_EQ(c.series.size(), 9u);
  const unsigned colours[] = {88, 216, 63, 95, 88, 216, 63, 95};
  for (int l = 0; l < 8; ++l) {
    // LINE is set for the last column of each band, tot, at l = 3 and l = 7.
    EXPECT_EQ(c.series[l].LINE, l == 3 || l == 7) << l;
    EXPECT_FALSE(c.series[l].LEGEND);
    EXPECT_EQ(c.series[l].COLOR, colours[l]);
    EXPECT_EQ(c.series[l].three_column, 1);
  }
  EXPECT_EQ(c.series[5].NAME, "p");
  // Series 5 is band 2, column p (1 * 4 + 1). Its first point is the first row in the file, x =
  // 1.0, whose third value is the p weight 0.5.
  EXPECT_FLOAT_EQ(c.series[5].points[0][2], 0.5f);
  EXPECT_EQ(c.TITLEX, "K-Path");
  EXPECT_EQ(c.TITLEY, "Energy");
  // Seventeen projections take their colours from the list again and again.
  std::string head = "#K-Path Energy";
  std::string row = "0.0 0.0";
  for (int p = 0; p < 17; ++p) {
    head += " c" + std::to_string(p);
    row += " 0.5";
  }
  in.dir.write("PBAND_F.dat", head + "\n# NKPTS & NBANDS:  1  1\n# Band-Index 1\n" + row + "\n");
  c = chart_of(convert_fat_band("PBAND_F.dat"));
  ASSERT_EQ(c.series.size(), 18u);
  // Series 10 has the colour of series 0 again.
  EXPECT_EQ(c.series[10].COLOR, 88u);
  EXPECT_EQ(c.series[16].COLOR, 136u);
  EXPECT_TRUE(c.series[16].LINE);
  // A single weight column draws every series.
  in.dir.write("PBAND_W.dat", "#K-Path Energy Orbital-Weight\n# NKPTS & NBANDS:  1  2\n# Band-Index 1\n0 1 0.5\n"
                              "# Band-Index 2\n0 2 0.5\n");
  // With one column the first is also the last, so both bands have LINE set.
  c = chart_of(convert_fat_band("PBAND_W.dat"));
  EXPECT_TRUE(c.series[0].LINE && c.series[1].LINE);
}

TEST(Converters, DosCharts) {
  InDir in;
  in.dir.write("TDOS.dat", "  #Energy        TDOS\n  #Energy        TDOS-UP        TDOS-DOWN\n"
                           "-1.0        2.0        3.0\n1.0        4.0        1.0\n");
  std::vector<std::vector<double>> columns;
  ASSERT_TRUE(read_dos_columns("TDOS.dat", 3, columns));
  EXPECT_EQ(convert_TDOS("TDOS.dat", 2, columns), "TDOS.pzt");
  Fl_Chart_QXMOD c = chart_of("TDOS.pzt");
  ASSERT_EQ(c.series.size(), 3u);
  EXPECT_EQ(c.series[0].NAME, "TDOS_up");
  EXPECT_EQ(c.series[1].NAME, "TDOS_dw");
  // Spin-down values are drawn below the axis: 3.0 in the table becomes -3.0.
  EXPECT_FLOAT_EQ(c.series[1].points[0][1], -3.0f);
  EXPECT_FLOAT_EQ(c.series[1].points[1][1], -1.0f);
  // The largest magnitude, 4.0 in the up column, times 1.2 sets both limits, so the y range is
  // symmetric although the down values reach only -3.0.
  EXPECT_DOUBLE_EQ(c.MINY, -4.8);
  EXPECT_DOUBLE_EQ(c.MAXY, 4.8);
  EXPECT_TRUE(c.series[0].LEGEND);
  // Zero line: vertical, across the widened y range, last among the series.
  EXPECT_EQ(c.series[2].NAME, "NULL");
  EXPECT_FLOAT_EQ(c.series[2].points[0][1], -4.8f);

  in.dir.write("PDOS_SUM_UP_x.dat", "     #Energy           s          p          tot\n-1.0     1.0     2.0     3.0     \n"
                                    "1.0     0.5     0.5     1.0     \n");
  in.dir.write("PDOS_SUM_DW_x.dat", "     #Energy           s          p          tot\n-1.0     4.0     0.0     4.0     \n"
                                    "1.0     0.0     1.0     1.0     \n");
  DosTable up, down;
  ASSERT_TRUE(read_dos_table("PDOS_SUM_UP_x.dat", up));
  ASSERT_TRUE(read_dos_table("PDOS_SUM_DW_x.dat", down));
  // The two tables share one chart, whose name is that of the up file cut before "_UP".
  EXPECT_EQ(convert_ADOS("PDOS_SUM_UP_x.dat", up, "PDOS_SUM_DW_x.dat", down), "PDOS_SUM.pzt");
  c = chart_of("PDOS_SUM.pzt");
  // Three up series, three down series and the zero line; the down ones start at index 3 and
  // repeat the colours from 88.
  ASSERT_EQ(c.series.size(), 7u);
  EXPECT_EQ(c.series[0].NAME, "s_up");
  EXPECT_EQ(c.series[3].NAME, "s_dw");
  EXPECT_EQ(c.series[3].COLOR, 88u);
  EXPECT_FLOAT_EQ(c.series[3].points[0][1], -4.0f);
  // The down table sets the range here: its 4.0 times 1.2 gives 4.8 on both sides, though the up
  // values end at 3.0.
  EXPECT_DOUBLE_EQ(c.MINY, -4.8);
  EXPECT_DOUBLE_EQ(c.MAXY, 4.8);
  EXPECT_EQ(c.TITLEX, "Energy");
  EXPECT_EQ(c.TITLEY, "PDOS");
  // A single table keeps its whole name, "_UP" included, and gives three series and the zero line.
  EXPECT_EQ(convert_ADOS("PDOS_SUM_UP_x.dat", up), "PDOS_SUM_UP_x.pzt");
  EXPECT_EQ(chart_of("PDOS_SUM_UP_x.pzt").series.size(), 4u);
}
