// Formation enthalpy per atom (--enth) and the convex hull chart (--hull).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "pzt_plot.h"
#include "testutil.h"

namespace {

// The "x y" lines of series k (from 0) of a chart file, joined with ";".
std::string series_points(const std::string &chart, int k) {
  // One cursor does all the work: each pass jumps past the next "DATA: " (6 characters), so the
  // following search can't find the same one again, and k = 1 stops behind the second. A "DATA_R:
  // " block doesn't match and isn't counted.
  std::size_t at = 0;
  for (int i = 0; i <= k; ++i) {
    at = chart.find("DATA: ", at);
    // A chart with too few series gives a string that no expected list equals, so the caller's
    // comparison fails with a readable value.
    if (at == std::string::npos) return "<none>";
    at += 6;
  }
  int n = std::stoi(chart.substr(at));
  std::string out;
  at = chart.find('\n', at) + 1;
  for (int i = 0; i < n; ++i) {
    std::size_t e = chart.find('\n', at);
    std::string line = chart.substr(at, e - at);
    // Rows in the chart are tab-separated; the swap to a space lets the expected lists be written
    // as "x y". Only the first tab is replaced, so this suits two-column rows.
    line[line.find('\t')] = ' ';
    out += (i ? ";" : "") + line;
    at = e + 1;
  }
  return out;
}

// Four A and two B atoms: the counts 4 and 2 weight the two potentials of --enth, and their sum 6
// is the divisor.
const char *kTwoSpecies =
    "AB\n1.0\n4 0 0\n0 4 0\n0 0 4\nA B\n4 2\nDirect\n"
    "0 0 0\n0.5 0 0\n0 0.5 0\n0 0 0.5\n0.5 0.5 0\n0.5 0.5 0.5\n";

}  // namespace

// With no file name after --hull the points come from "data". At x = 0.25 the line from (0, 0) to
// (0.5, -1) lies at -0.5, below the point's -0.2, so the second series drops that point while the
// first keeps all four in file order. The ends (0, 0) and (1, 0), present in the data, appear once
// in the hull.
TEST(ConvexHull, KeepsExactlyTheLowerHullInTheChartFormat) {
  TempDir dir;
  dir.write("data", "0 0\n0.5 -1\n0.25 -0.2\n1 0\n");
  RunResult r = run_lattivox(dir.path(), {"--hull"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string style = "LINEWIDTH: 2\n";
  // The whole file is compared, so a change to any header line, number format or the series order
  // (points, hull, zero line) shows here. MINY and MAXY are -1 and 0 moved out by a tenth of their
  // span of 1.
  EXPECT_EQ(dir.read("convex_hull.txt"),
            "TITLEX: Compositon: N fraction\nTITLEY: Formation Enthalpy (eV/atom)\nTITLE_FONT: 8\n"
            "TITLE_SIZE: 22\nAERAX: 0.140000 0.850000\nAERAY: 0.010000 0.860000\nSHOW_TITLEX: 1\n"
            "SHOW_TITLEY: 1\nMINX: 0.000000\nMAXX: 1.000000\nMINY: -1.100000\nMAXY: 0.100000\n"
            "AXIS_FONT: 8\nAXIS_SIZE: 22\nAXIS_COLOR: 56 56\nAXIS_WIDTH: 1\nTICKMODE: 1\n"
            "TICKX: 0.200000\nTICKY: 0.500000\nLEGEND_ALL: 1\nLEGEND_FONT: 8\nLEGEND_SIZE: 15\n"
            "LEGEND_POS: 0\nLEGEND_MODE: 1\n"
            "NAME: NULL\nCOLOR: 88\nLINESTYLE: 5\nLINEWIDTH: 2\nSYMBOL: 8\nSYMBOLSIZE: 3\nLEGEND: 0\nLINE: 1\n"
            "DATA: 4\n0.000000\t0.000000\n0.500000\t-1.000000\n0.250000\t-0.200000\n1.000000\t0.000000\n"
            "NAME: NULL\nCOLOR: 88\nLINESTYLE: 1\nLINEWIDTH: 2\nSYMBOL: 0\nSYMBOLSIZE: 3\nLEGEND: 0\nLINE: 1\n"
            "DATA: 3\n0.000000\t0.000000\n0.500000\t-1.000000\n1.000000\t0.000000\n"
            "NAME: NULL\nCOLOR: 56\nLINESTYLE: 1\nLINEWIDTH: 2\nSYMBOL: 0\nSYMBOLSIZE: 3\nLEGEND: 0\nLINE: 1\n"
            "DATA: 2\n0.000000\t0.000000\n1.000000\t0.000000\n");
}

// The ends (0, 0) and (1, 0) join the hull even when the data lacks them. In the first case the
// line from (0.25, -0.3) to (0.75, -0.4) passes -0.35 at x = 0.5, so -0.2 is dropped. In the last,
// 0.1, 0.2 and 0.9 go, yet (0.3, -0.3) stays because it lies on the line from (0, 0) to (0.6,
// -0.6).
TEST(ConvexHull, HullCases) {
  TempDir dir;
  const struct {
    // The input text, then series 0 in input order, then series 1 sorted by composition.
    const char *data, *all, *hull;
  } cases[] = {
      {"0.25 -0.3\n0.5 -0.2\n0.75 -0.4\n", "0.250000 -0.300000;0.500000 -0.200000;0.750000 -0.400000",
       "0.000000 0.000000;0.250000 -0.300000;0.750000 -0.400000;1.000000 0.000000"},
      // Above the zero line: off the hull; on it: kept.
      {"0.5 0.1\n", "0.500000 0.100000", "0.000000 0.000000;1.000000 0.000000"},
      {"0.5 0\n", "0.500000 0.000000", "0.000000 0.000000;0.500000 0.000000;1.000000 0.000000"},
      // A point on the segment between its neighbours stays.
      {"0.25 -0.25\n0.5 -0.5\n0.75 -0.25\n", "0.250000 -0.250000;0.500000 -0.500000;0.750000 -0.250000",
       "0.000000 0.000000;0.250000 -0.250000;0.500000 -0.500000;0.750000 -0.250000;1.000000 0.000000"},
      // The lowest enthalpy per composition; every line is drawn.
      {"0.5 -0.2\n0.5 -0.5\n0.5 -0.1\n", "0.500000 -0.200000;0.500000 -0.500000;0.500000 -0.100000",
       "0.000000 0.000000;0.500000 -0.500000;1.000000 0.000000"},
      // An end member below zero lowers the hull's end.
      {"0 -0.1\n0.5 -0.2\n", "0.000000 -0.100000;0.500000 -0.200000",
       "0.000000 -0.100000;0.500000 -0.200000;1.000000 0.000000"},
      // A blank line is a point (0, 0); text after the two numbers is ignored.
      {"0.5 -0.3 Fe2O3\n\n", "0.500000 -0.300000;0.000000 0.000000",
       "0.000000 0.000000;0.500000 -0.300000;1.000000 0.000000"},
      // Points in any order; several removals in one sweep.
      {"0.9 -0.1\n0.1 -0.05\n0.3 -0.3\n0.6 -0.6\n0.2 -0.05\n0.8 -0.5\n",
       "0.900000 -0.100000;0.100000 -0.050000;0.300000 -0.300000;0.600000 -0.600000;0.200000 -0.050000;"
       "0.800000 -0.500000",
       "0.000000 0.000000;0.300000 -0.300000;0.600000 -0.600000;0.800000 -0.500000;1.000000 0.000000"},
  };
  for (const auto &c : cases) {
    dir.write("points", c.data);
    // The directory is shared by the cases, so a failed run would leave the previous case's chart
    // to be compared; ASSERT stops before that. The extra word must not change the result.
    ASSERT_EQ(run_lattivox(dir.path(), {"--hull", "points", "ignored"}).status, 0) << c.data;
    std::string chart = dir.read("convex_hull.txt");
    EXPECT_EQ(series_points(chart, 0), c.all) << c.data;
    EXPECT_EQ(series_points(chart, 1), c.hull) << c.data;
    EXPECT_EQ(series_points(chart, 2), "0.000000 0.000000;1.000000 0.000000") << c.data;
  }
  // The y range follows every point and zero, a tenth of the span beyond.
  dir.write("points", "0.5 0.3\n0.25 -0.2\n");
  ASSERT_EQ(run_lattivox(dir.path(), {"--hull", "points"}).status, 0);
  std::string chart = dir.read("convex_hull.txt");
  EXPECT_NE(chart.find("MINY: -0.250000\nMAXY: 0.350000\n"), std::string::npos);
}

TEST(ConvexHull, Failures) {
  TempDir dir;
  expect_failure(dir.path(), {"--hull"}, "data IS NOT EXIST!\n");
  dir.write("empty", "");
  expect_failure(dir.path(), {"--hull", "empty"},
                 "Error: empty holds no point (composition, enthalpy); nothing written.\n");
  // "nan" would pass as a number in a plain conversion, so it needs its own refusal; the valid
  // first line shows that the message counts lines from 1.
  dir.write("nan", "0.5 -0.1\n0.5 nan\n");
  expect_failure(dir.path(), {"--hull", "nan"},
                 "Error: a composition or enthalpy that is not a finite number (nan, line 2).\n");
  // Checked before the directory of the same name is made below, while the name can only belong to
  // a chart written by one of the failed runs.
  EXPECT_FALSE(dir.exists("convex_hull.txt"));
  // Valid points are needed to get as far as writing. A directory in the chart's place then makes
  // the open fail, whatever the user's permissions.
  dir.write("data", "0.5 -1\n");
  ::mkdir(dir.file("convex_hull.txt").c_str(), 0755);
  expect_failure(dir.path(), {"--hull"}, "Error: cannot write convex_hull.txt (Is a directory).\n");
}

// A composition outside [0, 1] or a line that is not two numbers stops the
// run naming the line; no chart is written.
TEST(ConvexHull, RefusedLines) {
  // A comma doesn't separate the numbers, and a unit glued to one ("-0.3eV") spoils it, whereas a
  // separate word after both numbers is accepted in HullCases.
  const struct {
    const char *data, *message;
  } cases[] = {
      {"0.5 -0.2\n1.5 -0.3\n", "Error: the composition of the line \"1.5 -0.3\" is outside [0, 1] (points, line 2).\n"},
      {"-0.2 -0.1\n", "Error: the composition of the line \"-0.2 -0.1\" is outside [0, 1] (points, line 1).\n"},
      {"0.5,-0.3\n", "Error: the line \"0.5,-0.3\" is not two numbers (composition, enthalpy) (points, line 1).\n"},
      {"0.25 -0.1\n0.5\n", "Error: the line \"0.5\" is not two numbers (composition, enthalpy) (points, line 2).\n"},
      {"Fe2O3\n", "Error: the line \"Fe2O3\" is not two numbers (composition, enthalpy) (points, line 1).\n"},
      {"0.5 -0.3eV\n",
       "Error: the line \"0.5 -0.3eV\" is not two numbers (composition, enthalpy) (points, line 1).\n"},
  };
  for (const auto &c : cases) {
    // A fresh directory per case, so that a chart found afterwards can only come from this case.
    TempDir dir;
    dir.write("points", c.data);
    expect_failure(dir.path(), {"--hull", "points"}, c.message);
    EXPECT_FALSE(dir.exists("convex_hull.txt")) << c.data;
  }
}

TEST(FormationEnthalpy, PerAtomFromEnergyAndPotentials) {
  TempDir dir;
  dir.write("POSCAR", kTwoSpecies);
  // The two energies differ on purpose: the sigma->0 value gives -4 / 6 = -0.666667, while -29.9
  // would give -0.65.
  dir.write("OUTCAR", "  energy  without entropy=      -29.9  energy(sigma->0) =      -30.00000000\n");
  // (-30 - 4 * (-4) - 2 * (-5)) / 6
  RunResult r = run_lattivox(dir.path(), {"--enth", "-4", "-5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-0.666667\n");

  // BaZrO3 (Ba, Zr, 3 O) at its final energy -41.72970909 eV with made-up
  // potentials -2, -8.5, -4.9: (-41.72970909 + 2 + 8.5 + 14.7) / 5.
  dir.copy_data("poscar/bazro3_relax_isif3_POSCAR", "POSCAR");
  dir.copy_data("outcar/bazro3_relax_isif3_OUTCAR_cut", "OUTCAR");
  // The potentials follow the order of the species line. The 14.7 in the sum is the oxygen
  // potential taken three times, so a potential matched to the wrong species would change the
  // result.
  r = run_lattivox(dir.path(), {"--enth", "-2", "-8.5", "-4.9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-3.305942\n");
}

TEST(FormationEnthalpy, FailuresPrintNoValue) {
  TempDir dir;
  dir.write("POSCAR", kTwoSpecies);
  expect_failure(dir.path(), {"--enth", "-4", "-5"}, "OUTCAR IS NOT EXIST!\n");
  // Written only after the missing-file check above; the later failures then concern the words
  // alone. The structure has two species, so one, none or three potentials are all refused.
  dir.write("OUTCAR", "  energy  without entropy=  -29.9  energy(sigma->0) =  -30.0\n");
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--enth", "-4"}, {"--enth"}, {"--enth", "-4", "-5", "-6"}})
    expect_failure(dir.path(), words, "Element type does not match the number of input parameters!\n");
  // A potential that is no finite number gives no enthalpy (never "nan").
  expect_failure(dir.path(), {"--enth", "-4", "nan"},
                 "Error: the word \"nan\" is not a number; a finite decimal number is expected.\n");
  expect_failure(dir.path(), {"--enth", "-inf", "-5"},
                 "Error: the word \"-inf\" is not a number; a finite decimal number is expected.\n");
  // Removed last, since the checks above need the structure; OUTCAR stays, so the message can only
  // concern the structure.
  std::remove(dir.file("POSCAR").c_str());
  expect_failure(dir.path(), {"--enth", "-4", "-5"}, "POOSCAR IS NOT EXIST!\n");
}
