// The chart model: the chart-file text that `write` produces and `read` parsing it back.
#include <gtest/gtest.h>

#include "qx_Chart.h"
#include "testutil.h"

TEST(Chart, EmptyChartWritesTheHeaderLines) {
  TempDir dir;
  Fl_Chart_QXMOD c;
  // The two values become TICKX and TICKY. With no series and no bounds given, the header is the
  // entire file and the bounds print as zero.
  c.space(0, 0);
  c.write(dir.file("c.pzt").c_str());
  EXPECT_EQ(dir.read("c.pzt"),
            "TITLEX: \nTITLEY: \nTITLE_FONT: 8\nTITLE_SIZE: 22\nAERAX: 0.140000 0.850000\n"
            "AERAY: 0.010000 0.860000\nSHOW_TITLEX: 1\nSHOW_TITLEY: 1\nMINX: 0.000000\nMAXX: 0.000000\n"
            "MINY: 0.000000\nMAXY: 0.000000\nAXIS_FONT: 8\nAXIS_SIZE: 22\nAXIS_COLOR: 56 56\nAXIS_WIDTH: 1\n"
            "TICKMODE: 1\nTICKX: 0.000000\nTICKY: 0.000000\nLEGEND_ALL: 1\nLEGEND_FONT: 8\nLEGEND_SIZE: 15\n"
            "LEGEND_POS: 0\nLEGEND_MODE: 1\n");
}

TEST(Chart, SeriesLabelsAndSetters) {
  TempDir dir;
  Fl_Chart_QXMOD c;
  c.space(1, 2);
  // The arguments are two corners, but the file holds start and extent: 0.9 - 0.1 = 0.8 for AERAX
  // and 0.8 - 0.2 = 0.6 for AERAY.
  c.set_scale(0.1, 0.2, 0.9, 0.8);
  // Points are kept in single precision, so 123456.789 comes out as 123456.789062, the nearest
  // float to six decimals.
  c.add(1, std::vector<double>{123456.789}, std::vector<double>{-1.5}, "big", 88, 0, 2, 0, 3);
  // A null name is written as an empty NAME with LEGEND 0, and a series without points still gets
  // its block, with "DATA: 0".
  c.add(0, std::vector<double>{}, std::vector<double>{}, nullptr, 216, 1, 2, 0, 3);
  // The overload with a third vector writes "DATA_R" and three columns per row.
  c.add(3, std::vector<double>{0, 1, 2}, std::vector<double>{3, 4, 5}, std::vector<double>{0.5, 0.25, 1},
        "fat", 63, 0, 2, 1, 3);
  c.set_name_flag(3, false);  // no such series: nothing changes
  // Series count from 0, so 2 is "fat" and its LEGEND becomes 0; the index -1 below, like 3 above,
  // matches no series.
  c.set_name_flag(2, false);
  c.set_show_flag(-1, false);
  c.add_label(1.5, "X", false, 56, 8, 15, true, 56, 1, 1);
  c.write(dir.file("c.pzt").c_str());
  std::string t = dir.read("c.pzt");
  EXPECT_NE(t.find("AERAX: 0.100000 0.800000\nAERAY: 0.200000 0.600000\n"), std::string::npos);
  EXPECT_NE(t.find("NAME: big\nCOLOR: 88\nLINESTYLE: 0\nLINEWIDTH: 2\nSYMBOL: 0\nSYMBOLSIZE: 3\nLEGEND: 1\n"
                   "LINE: 1\nDATA: 1\n123456.789062\t-1.500000\n"),
            std::string::npos);
  EXPECT_NE(t.find("NAME: \nCOLOR: 216\nLINESTYLE: 1\nLINEWIDTH: 2\nSYMBOL: 0\nSYMBOLSIZE: 3\nLEGEND: 0\nLINE: 1\nDATA: 0\n"
                   "NAME: fat"),
            std::string::npos);
  EXPECT_NE(t.find("LEGEND: 0\nLINE: 1\nDATA_R: 3\n0.000000\t3.000000\t0.500000\n1.000000\t4.000000\t0.250000\n"
                   "2.000000\t5.000000\t1.000000\nLABEL: 1.500000 X 0 1 56 8 15 1 56 1 1\n"),
            std::string::npos);
  Fl_Chart_QXMOD b;
  b.add(2, std::vector<double>{0, 10}, std::vector<double>{0, 5}, "a", 1, 0, 1, 0, 1);
  // The margin is a fraction of each span: x from 0 to 10 gains 1 on both sides, y from 0 to 5
  // gains 0.5.
  b.auto_bound(0.1);
  EXPECT_DOUBLE_EQ(b.MINX, -1);
  EXPECT_DOUBLE_EQ(b.MAXX, 11);
  EXPECT_DOUBLE_EQ(b.MINY, -0.5);
  EXPECT_DOUBLE_EQ(b.MAXY, 5.5);
}

TEST(Chart, ReadRestoresWhatWriteWrote) {
  TempDir dir;
  Fl_Chart_QXMOD c;
  c.titles("Energy(ev)", "TDOS");
  c.bound(-3, -2, 4, 5);
  c.space(1, 2);
  c.set_axis_color(10, 11);
  c.set_axis_width(3);
  c.show_titles(false, true);
  c.add(2, std::vector<double>{0.1, 0.2}, std::vector<double>{-1, 1}, "up", 88, 1, 2, 17, 4);
  c.add(2, std::vector<double>{0, 1}, std::vector<double>{2, 3}, std::vector<double>{0.7, 0.1}, "w", 63, 0, 2, 1, 3);
  // The show flag comes back as LINE and the name flag as LEGEND; each is cleared on a different
  // series, so a mix-up would show.
  c.set_show_flag(1, false);
  c.set_name_flag(0, false);
  c.add_label(0.0, "G", false, 56, 8, 15, true, 56, 1, 1);
  // Every argument differs from the first label's, so a field read from the wrong position can't
  // pass unnoticed.
  c.add_label(1.2, "X", true, 57, 9, 16, false, 58, 2, 3);
  c.write(dir.file("c.pzt").c_str());
  Fl_Chart_QXMOD r;
  r.read(dir.file("c.pzt").c_str());
  EXPECT_EQ(r.TITLEX, "Energy(ev)");
  EXPECT_EQ(r.TITLEY, "TDOS");
  EXPECT_EQ(r.MINX, -3);
  EXPECT_EQ(r.MAXY, 5);
  EXPECT_EQ(r.TICKY, 2);
  EXPECT_EQ(r.AXIS_COLOR[1], 11u);
  EXPECT_EQ(r.AXIS_WIDTH, 3);
  EXPECT_FALSE(r.SHOW_TITLEX);
  ASSERT_EQ(r.series.size(), 2u);
  EXPECT_EQ(r.series[0].NAME, "up");
  // The 17 given to add comes back as 17 - 15 = 2.
  EXPECT_EQ(r.series[0].SYMBOL, 2);  // symbol numbers are read modulo 15
  EXPECT_EQ(r.series[0].SYMBOLSIZE, 4);
  EXPECT_FALSE(r.series[0].LEGEND);
  EXPECT_EQ(r.series[1].three_column, 1);
  EXPECT_FALSE(r.series[1].LINE);
  EXPECT_FLOAT_EQ(r.series[1].points[0][2], 0.7f);
  EXPECT_FLOAT_EQ(r.series[0].points[1][1], 1.0f);
  ASSERT_EQ(r.labels.size(), 2u);
  EXPECT_EQ(r.labels[1].text, "X");
  EXPECT_TRUE(r.labels[1].text_flag);
  EXPECT_EQ(r.labels[1].line_width, 3);
  EXPECT_EQ(r.labels[1].line_color, 58u);
  // A label line without its trailing numbers takes the defaults; a file
  // without bounds gets them from its data.
  dir.write("short.pzt", "DATA: 2\n0 0\n10 5\nLABEL: 2.5 K\nLABEL: 3 L 1\n");
  // A bare label gets line width 2, but one with its text flag present gets 1. The bounds use a
  // margin of 0.05: 10 * 0.05 = 0.5 below zero in x, and 5 + 0.25 in y.
  Fl_Chart_QXMOD s;
  s.read(dir.file("short.pzt").c_str());
  ASSERT_EQ(s.labels.size(), 2u);
  EXPECT_EQ(s.labels[0].line_width, 2);
  EXPECT_EQ(s.labels[1].line_width, 1);
  EXPECT_TRUE(s.labels[1].text_flag);
  EXPECT_EQ(s.labels[0].text_size, 22);
  EXPECT_DOUBLE_EQ(s.MINX, -0.5);
  EXPECT_DOUBLE_EQ(s.MAXY, 5.25);
  // A DATA line alone starts a series, with defaults for the style lines it lacks.
  EXPECT_EQ(s.series[0].LINEWIDTH, 2);
  // A data block cut short keeps the lines it has.
  dir.write("cut.pzt", "NAME: a\nDATA: 5\n1 2\n3 4\n");
  Fl_Chart_QXMOD u;
  u.read(dir.file("cut.pzt").c_str());
  ASSERT_EQ(u.series.size(), 1u);
  // The announced 5 is not kept as the size: the points shrink to the two rows read.
  EXPECT_EQ(u.series[0].points.size(), 2u);
  Fl_Chart_QXMOD m;
  // A file that can't be opened leaves the chart without series and throws nothing.
  m.read(dir.file("missing.pzt").c_str());
  EXPECT_TRUE(m.series.empty());
}
