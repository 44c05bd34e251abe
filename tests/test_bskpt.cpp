// Band paths: classification, sub-case tables, path files, 2-D nets, and the
// --kpt3d / --kpt2d commands checked against zone geometry and symmetry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "bskpt.h"
#include "read_write.h"
#include "spg_bridge.h"
#include "testutil.h"
#include "textio.h"
#include "tools.h"

namespace {

const double kPi = 3.14159265358979323846;

struct Rows {
  double m[3][3];
};

Rows cell_rows(double a, double b, double c, double alpha_deg, double beta_deg, double gamma_deg) {
  const double d = kPi / 180, ca = std::cos(alpha_deg * d), cb = std::cos(beta_deg * d),
               cg = std::cos(gamma_deg * d), sg = std::sin(gamma_deg * d);
  const double cx = c * cb, cy = c * (ca - cb * cg) / sg;
  return Rows{{{a, 0, 0}, {b * cg, b * sg, 0}, {cx, cy, std::sqrt(c * c - cx * cx - cy * cy)}}};
}

const Symmpoint *find_label(const std::vector<Symmpoint> &pts, const std::string &label) {
  for (const Symmpoint &p : pts)
    if (p.label == label) return &p;
  return nullptr;
}

void expect_point(const KPathSet &set, const std::string &label, double x, double y, double z) {
  const Symmpoint *p = find_label(set.points, label);
  ASSERT_NE(p, nullptr) << label << " missing in " << set.subcase;
  EXPECT_NEAR(p->x, x, 1e-7) << label;
  EXPECT_NEAR(p->y, y, 1e-7) << label;
  EXPECT_NEAR(p->z, z, 1e-7) << label;
}

std::string labels_of(const std::vector<Symmpoint> &pts) {
  std::string s;
  for (const Symmpoint &p : pts) s += (s.empty() ? "" : " ") + p.label;
  return s;
}

}  // namespace

// --- classification ---------------------------------------------------------------------------

TEST(Bskpt, FindBravaisTable) {
  struct Case { Centering c; int number; Bravais expected; } cases[] = {
      {BODY, 230, cI}, {BODY, 229, cI}, {FACE, 225, cF}, {PRIMITIVE, 221, cP},
      {PRIMITIVE, 155, hR}, {C_FACE, 160, hR}, {PRIMITIVE, 150, hP}, {PRIMITIVE, 152, hP},
      {R_CENTER, 146, hR}, {PRIMITIVE, 167, hR}, {PRIMITIVE, 1, aP}, {PRIMITIVE, 2, aP},
      {PRIMITIVE, 0, aP}, {PRIMITIVE, -5, aP}, {PRIMITIVE, 231, aP}, {BODY, 12, aP},
      {R_CENTER, 40, aP}, {FACE, 100, aP}, {C_FACE, 12, mC}, {A_FACE, 5, mC},
      {PRIMITIVE, 14, mP}, {A_FACE, 38, oC}, {C_FACE, 65, oC}, {BODY, 71, oI},
      {FACE, 69, oF}, {PRIMITIVE, 62, oP}, {BODY, 139, tI}, {PRIMITIVE, 136, tP},
      {CENTERING_ERROR, 225, aP}};
  for (const Case &k : cases) EXPECT_EQ(find_bravais(k.c, k.number), k.expected) << k.number;
}

TEST(Bskpt, TimeReversalIsTheInversionFlag) {
  for (int g : {2, 15, 148, 167, 176, 230}) EXPECT_TRUE(time_reversal_lookup(g)) << g;
  for (int g : {1, 3, 146, 155, 168, 195, 220, 0, 999}) EXPECT_FALSE(time_reversal_lookup(g)) << g;
  int count = 0;
  for (int g = 1; g <= 230; ++g) count += time_reversal_lookup(g);
  EXPECT_EQ(count, 92);
}

TEST(Bskpt, CellParameters) {
  double a, b, c, al, be, ga;
  const double r1[3][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
  get_cell_params(r1, a, b, c, al, be, ga);
  EXPECT_DOUBLE_EQ(a, 2);
  EXPECT_DOUBLE_EQ(b, 3);
  EXPECT_DOUBLE_EQ(c, 4);
  EXPECT_DOUBLE_EQ(al, kPi / 2);
  const double r2[3][3] = {{1, 0, 0}, {-0.5, std::sqrt(3.0) / 2, 0}, {0, 0, 1}};
  get_cell_params(r2, a, b, c, al, be, ga);
  EXPECT_NEAR(ga, 2 * kPi / 3, 1e-12);
  EXPECT_NEAR(al, kPi / 2, 1e-12);
  EXPECT_NEAR(be, kPi / 2, 1e-12);
}

// --- sub-cases and their parameters (hand-computed from the cell) ------------------------------

TEST(Bskpt, SubcaseChoiceAndParameters) {
  // tI: a = 4, c = 3 -> tI1, eta = (1 + 9/16)/4
  KPathSet s = highsymm_points(tI, cell_rows(4, 4, 3, 90, 90, 90).m, 139);
  EXPECT_EQ(s.subcase, "tI1");
  expect_point(s, "Z", 0.390625, 0.390625, -0.390625);
  s = highsymm_points(tI, cell_rows(3, 3, 3, 90, 90, 90).m, 139);
  EXPECT_EQ(s.subcase, "tI2");
  expect_point(s, "R", -0.5, 0.5, 0.5);  // zeta = 1/2
  // oF
  s = highsymm_points(oF, cell_rows(2, 4, 5, 90, 90, 90).m, 69);
  EXPECT_EQ(s.subcase, "oF1");
  expect_point(s, "A_0", 0.5, 0.7725, 0.2725);
  expect_point(s, "SIGMA_0", 0, 0.3525, 0.3525);
  EXPECT_EQ(highsymm_points(oF, cell_rows(5, 4, 2, 90, 90, 90).m, 69).subcase, "oF2");
  s = highsymm_points(oF, cell_rows(3, 3, 3, 90, 90, 90).m, 69);
  EXPECT_EQ(s.subcase, "oF3");
  expect_point(s, "G_0", 0.25, 0.75, 0.5);
  // oI
  EXPECT_EQ(highsymm_points(oI, cell_rows(3, 4, 5, 90, 90, 90).m, 71).subcase, "oI1");
  EXPECT_EQ(highsymm_points(oI, cell_rows(5, 4, 3, 90, 90, 90).m, 71).subcase, "oI2");
  EXPECT_EQ(highsymm_points(oI, cell_rows(3, 5, 4, 90, 90, 90).m, 71).subcase, "oI3");
  // one-face-centred
  EXPECT_EQ(highsymm_points(oC, cell_rows(3, 4, 4, 90, 90, 90).m, 38).subcase, "oA2");
  EXPECT_EQ(highsymm_points(oC, cell_rows(4, 4, 3, 90, 90, 90).m, 65).subcase, "oC2");
  s = highsymm_points(oC, cell_rows(3, 5, 4, 90, 90, 90).m, 65);
  EXPECT_EQ(s.subcase, "oC1");
  expect_point(s, "SIGMA_0", 0.34, 0.34, 0);
  // hR
  s = highsymm_points(hR, cell_rows(1, 1, 2, 90, 90, 120).m, 166);
  EXPECT_EQ(s.subcase, "hR1");
  expect_point(s, "S_0", 0.3958333333, -0.3958333333, 0);
  expect_point(s, "H_2", 0.7083333333, 0.2916666667, 0.5);
  s = highsymm_points(hR, cell_rows(2, 2, 1, 90, 90, 120).m, 166);
  EXPECT_EQ(s.subcase, "hR2");
  expect_point(s, "P_2", 2.0 / 9, 2.0 / 9, 2.0 / 9);
  // mC and mP
  EXPECT_EQ(highsymm_points(mC, cell_rows(10, 5, 6, 90, 100, 90).m, 12).subcase, "mC1");
  EXPECT_EQ(highsymm_points(mC, cell_rows(5, 10, 6, 90, 100, 90).m, 12).subcase, "mC2");
  EXPECT_EQ(highsymm_points(mC, cell_rows(9, 9.5, 6, 90, 100, 90).m, 12).subcase, "mC3");
  s = highsymm_points(mP, cell_rows(3, 4, 5, 90, 90, 90).m, 10);
  expect_point(s, "H", -0.5, 0, 0.5);
  expect_point(s, "M_4", -0.5, 0.5, -0.5);
  // aP: three right reciprocal angles -> aP2; one acute among right ones -> none
  s = highsymm_points(aP, cell_rows(1, 1, 1, 90, 90, 90).m, 1);
  EXPECT_EQ(s.subcase, "aP2");
  EXPECT_EQ(s.points.size(), 8u);
  EXPECT_TRUE(highsymm_points(aP, cell_rows(1, 1, 1, 90, 80, 90).m, 1).empty());
  EXPECT_EQ(highsymm_points(aP, cell_rows(1, 1, 1, 80, 85, 75).m, 1).subcase, "aP3");
  // a zero-length row matches nothing
  const double bad[3][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_TRUE(highsymm_points(cP, bad, 221).empty());
}

TEST(Bskpt, PathStringsDependOnTheSpaceGroup) {
  const Rows cube = cell_rows(3, 3, 3, 90, 90, 90);
  EXPECT_EQ(get_path(highsymm_points(cP, cube.m, 221).path, highsymm_points(cP, cube.m, 221).letters).size(), 12u);
  KPathSet s200 = highsymm_points(cP, cube.m, 200);
  std::vector<Symmpoint> e = get_path(s200.path, s200.letters);
  ASSERT_EQ(e.size(), 14u);
  EXPECT_EQ(e[12].label, "M");
  EXPECT_EQ(e[13].label, "X_1");
  KPathSet f203 = highsymm_points(cF, cube.m, 203);
  EXPECT_EQ(get_path(f203.path, f203.letters).back().label, "W_2");
  const Rows hex = cell_rows(3, 3, 5, 90, 90, 120);
  KPathSet h143 = highsymm_points(hP, hex.m, 143), h191 = highsymm_points(hP, hex.m, 191);
  EXPECT_EQ(get_path(h143.path, h143.letters).size(), 20u);
  EXPECT_EQ(get_path(h191.path, h191.letters).size(), 18u);
  KPathSet ci = highsymm_points(cI, cube.m, 229);
  EXPECT_EQ(labels_of(get_path(ci.path, ci.letters)), "GAMMA H H N N GAMMA GAMMA P P H P N");
}

TEST(Bskpt, SecondOneFaceCentredPathRunsFromG0ToT) {
  KPathSet s = highsymm_points(oC, cell_rows(5, 3, 4, 90, 90, 90).m, 65);
  ASSERT_EQ(s.subcase, "oC2");
  EXPECT_EQ(s.points.size(), 15u);
  EXPECT_EQ(s.points.back().label, "G_2");
  EXPECT_EQ(suggested_path(s.path, s.letters, true),
            "GAMMA-Y-F_0|Delta_0-GAMMA-Z-B_0|G_0-T-Y|GAMMA-S-R-Z-T");
}

TEST(Bskpt, LettersBelongToTheirFirstPoint) {
  KPathSet s = highsymm_points(oI, cell_rows(5, 4, 3, 90, 90, 90).m, 71);
  ASSERT_EQ(s.subcase, "oI2");
  EXPECT_EQ(s.letters.at('Y').label, "Y_0");
  EXPECT_EQ(s.points.back().label, "K_4");
}

// --- path files -----------------------------------------------------------------------------

TEST(Bskpt, GetPathAndSuggestedPath) {
  std::map<char, Symmpoint> m = {{'G', Symmpoint(0, 0, 0, "GAMMA")}, {'X', Symmpoint(0.5, 0, 0, "X")},
                                 {'M', Symmpoint(0.5, 0.5, 0, "M")}, {'R', Symmpoint(0.5, 0.5, 0.5, "R")},
                                 {'Y', Symmpoint(0, 0.5, 0, "Y")}};
  EXPECT_EQ(labels_of(get_path("GXM|RX", m)), "GAMMA X X M R X");
  EXPECT_EQ(labels_of(get_path("GX|YG", m)), "GAMMA X Y GAMMA");
  EXPECT_TRUE(get_path("G", m).empty());
  EXPECT_EQ(suggested_path("GXMG|RX", m, true), "GAMMA-X-M-GAMMA|R-X");
  EXPECT_EQ(suggested_path("GXMG|RX", m, false),
            "GAMMA-X-M-GAMMA|R-X|GAMMA'-X'-M'-GAMMA'|R'-X'");
  EXPECT_EQ(suggested_path("", m, false), "|");
}

TEST(Bskpt, PathFileFormats) {
  TempDir dir;
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<Symmpoint> ends = {Symmpoint(0, 0, 0, "GAMMA"), Symmpoint(0.5, 0, 0, "X")};
  testing::internal::CaptureStdout();
  write_kpt(ends, 40, false);
  std::map<char, Symmpoint> m = {{'G', ends[0]}, {'X', ends[1]}};
  write_highsymmpoint(ends, "GX", m, false);
  Failure none = failure_of([] { write_kpt({}, 20, true); });
  std::string out = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(dir.read("NEWKPATH"),
            "K-Path Generated by LATTIVOX\n\t40\nLine-Mode\nReciprocal\n"
            "\t  0.000000     0.000000     0.000000\tGAMMA\n"
            "\t  0.500000     0.000000     0.000000\tX\n\n"
            "\t  0.000000     0.000000     0.000000\tGAMMA\n"
            "\t -0.500000    -0.000000    -0.000000\tX'\n\n");
  EXPECT_EQ(dir.read("HIGH_SYMMETRY_POINT"),
            "High - symmetry points(in fractional coordinates).\n"
            "Note on time reversal : The second half of the path is required only if the system "
            "does not have time - reversal symmetry\n"
            "\t  0.000000     0.000000     0.000000  GAMMA\n"
            "\t  0.500000     0.000000     0.000000  X\n"
            "\t -0.500000    -0.000000    -0.000000  X'\n"
            "suggest path : GAMMA-X|GAMMA'-X'\n");
  EXPECT_EQ(out.find("Written NEWKPATH file!"), out.rfind("Written NEWKPATH file!"));
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.message.find("No k-path"), std::string::npos);
}

// --- 2-D nets ---------------------------------------------------------------------------------

TEST(Bskpt, PlaneNets) {
  KPathSet s = net_2d_points(3, 3, -0.5);
  EXPECT_EQ(s.subcase, "hexagonal");
  EXPECT_EQ(suggested_path(s.path, s.letters, true), "GAMMA-M-K-GAMMA");
  expect_point(s, "K", 1.0 / 3, 1.0 / 3, 0);
  s = net_2d_points(3, 3, 0.5);  // 60°: centred-rectangular test, K points as H and H_1
  EXPECT_EQ(s.subcase, "centred rectangular");
  expect_point(s, "H_1", 2.0 / 3, 1.0 / 3, 0);
  expect_point(s, "H", 1.0 / 3, 2.0 / 3, 0);
  EXPECT_EQ(net_2d_points(3.0, 3.00009, 0).subcase, "square");
  EXPECT_EQ(net_2d_points(3.0, 3.0002, 0).subcase, "rectangular");
  EXPECT_EQ(net_2d_points(4, 5, 0.4).subcase, "centred rectangular");
  s = net_2d_points(3, 4, -0.2);
  EXPECT_EQ(s.subcase, "oblique");
  expect_point(s, "H_1", 1 - 0.5989583333, 0.6597222222, 0);
  EXPECT_TRUE(net_2d_points(3, 3, 0.3).empty());  // rhombic: standardise first
}

namespace {

// Largest 2 k.G / |G|^2 over the reciprocal lattice vectors G != 0: 1 on the
// zone boundary, below 1 inside.
double zone_ratio(const double B[3][3], const double kf[3], int dims) {
  double k[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k[j] += kf[i] * B[i][j];
  double best = -1;
  const int r3 = dims == 3 ? 4 : 0;
  for (int n1 = -4; n1 <= 4; ++n1)
    for (int n2 = -4; n2 <= 4; ++n2)
      for (int n3 = -r3; n3 <= r3; ++n3) {
        if (!n1 && !n2 && !n3) continue;
        double G[3];
        for (int j = 0; j < 3; ++j) G[j] = n1 * B[0][j] + n2 * B[1][j] + n3 * B[2][j];
        double gg = G[0] * G[0] + G[1] * G[1] + G[2] * G[2];
        best = std::max(best, 2 * (k[0] * G[0] + k[1] * G[1] + k[2] * G[2]) / gg);
      }
  return best;
}

// Standardises the in-plane rows of a layer, classifies their net and checks
// that every point of it but Γ lies on the zone boundary of the standardised
// rows; returns the net's name.
std::string standardised_net(double rows[3][3]) {
  standardise_2d_rows(rows);
  const double a = std::hypot(rows[0][0], rows[0][1]), b = std::hypot(rows[1][0], rows[1][1]);
  const double cg = (rows[0][0] * rows[1][0] + rows[0][1] * rows[1][1]) / (a * b);
  KPathSet s = net_2d_points(a, b, cg);
  double B[3][3];
  RecMat(rows, B);
  for (const Symmpoint &p : s.points) {
    const double kf[3] = {p.x, p.y, p.z};
    if (p.label != "GAMMA") {
      EXPECT_NEAR(zone_ratio(B, kf, 2), 1.0, 1e-9) << p.label;
    }
  }
  return s.subcase;
}

}  // namespace

TEST(Bskpt, RhombicLayerCellBecomesCentredRectangular) {
  for (double deg : {40.0, 70.0, 110.0, 140.0}) {
    const double t = deg * kPi / 180;
    double rows[3][3] = {{3, 0, 0}, {3 * std::cos(t), 3 * std::sin(t), 0}, {0, 0, 20}};
    SCOPED_TRACE(deg);
    EXPECT_EQ(standardised_net(rows), "centred rectangular");
  }
}

TEST(Bskpt, ObliqueLayerPointsLieOnTheZoneBoundary) {
  for (double cg : {-0.2, 0.2, -0.45}) {
    double rows[3][3] = {{3, 0, 0}, {4 * cg, 4 * std::sqrt(1 - cg * cg), 0}, {0, 0, 20}};
    SCOPED_TRACE(cg);
    EXPECT_EQ(standardised_net(rows), "oblique");
  }
}

// --- the commands -------------------------------------------------------------------------------

namespace {

struct KLine {
  double k[3];
  std::string label;
};

// Point lines "\t x y z [\t ]label" of a path file, from line `first` (0-based)
// up to a line that starts with `stop` (when given).
std::vector<KLine> point_lines(const std::string &text, std::size_t first, const char *stop) {
  std::vector<KLine> out;
  std::istringstream in(text);
  std::string line;
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    if (n < first) continue;
    if (stop && line.rfind(stop, 0) == 0) break;
    std::istringstream w(line);
    KLine p;
    if (!(w >> p.k[0] >> p.k[1] >> p.k[2])) continue;
    w >> p.label;
    out.push_back(p);
  }
  return out;
}

// NEWKPATH read as a VASP line-mode KPOINTS file: comment, divisions, "Line"
// and "Reciprocal" lines, then pairs of end points.
std::vector<KLine> read_line_mode(const std::string &text) {
  std::istringstream in(text);
  std::string comment, divisions, mode, coords;
  std::getline(in, comment);
  std::getline(in, divisions);
  std::getline(in, mode);
  std::getline(in, coords);
  EXPECT_GT(std::atoi(divisions.c_str()), 0);
  EXPECT_TRUE(mode[0] == 'L' || mode[0] == 'l') << mode;
  EXPECT_TRUE(coords[0] == 'R' || coords[0] == 'r') << coords;
  std::vector<KLine> ends = point_lines(text, 4, nullptr);
  EXPECT_EQ(ends.size() % 2, 0u);
  EXPECT_FALSE(ends.empty());
  return ends;
}

bool is_gamma(const double k[3]) { return !k[0] && !k[1] && !k[2]; }

// A rotation of the point group other than ±1 maps k to k or, with time
// reversal, to -k, up to a reciprocal lattice vector (W acts on fractional
// coordinates; k -> W^T k).
bool has_little_group(const std::vector<Rotation> &rotations, const double k[3]) {
  for (const Rotation &W : rotations) {
    bool plus_one = true, minus_one = true;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        plus_one = plus_one && W[i][j] == (i == j);
        minus_one = minus_one && W[i][j] == -(i == j);
      }
    if (plus_one || minus_one) continue;
    for (double sign : {1.0, -1.0}) {
      bool fixed = true;
      for (int j = 0; j < 3 && fixed; ++j) {
        double v = W[0][j] * k[0] + W[1][j] * k[1] + W[2][j] * k[2] - sign * k[j];
        fixed = std::fabs(v - std::round(v)) < 1e-6;
      }
      if (fixed) return true;
    }
  }
  return false;
}

bool time_reversal_invariant(const double k[3]) {
  for (int j = 0; j < 3; ++j)
    if (std::fabs(2 * k[j] - std::round(2 * k[j])) > 1e-6) return false;
  return true;
}

// Geometry and symmetry of the files of a k-path run in dir: every point of
// HIGH_SYMMETRY_POINT is Γ or on the zone boundary of the written cell, and
// every segment midpoint of NEWKPATH has a non-trivial little group. Two kinds
// of segment are let through: lines of triclinic cells, which have no symmetry
// at all, and lines from Γ to a time-reversal-invariant point (2k integral),
// which the tables add so that the path reaches every such point (oF Γ-L, mC
// Γ-L_2 and Γ-V_2). The little-group test is skipped when symmetry_lines is false.
void check_zone_properties(const TempDir &dir, const std::string &cell, int dims,
                           bool symmetry_lines) {
  POSCAR pos;
  ASSERT_TRUE(read_poscar_file(dir.file(cell), pos));
  double B[3][3];
  RecMat(pos.vec, B);
  std::vector<KLine> points =
      point_lines(dir.read("HIGH_SYMMETRY_POINT"), 1, "suggest path");
  ASSERT_FALSE(points.empty());
  for (const KLine &p : points) {
    if (is_gamma(p.k)) continue;
    EXPECT_NEAR(zone_ratio(B, p.k, dims), 1.0, 1e-5) << p.label << " not on the zone boundary";
  }
  if (!symmetry_lines) return;
  SpgDataset data;
  ASSERT_TRUE(spgb_get_dataset(spgb_cell_of(pos), data, 0));
  std::vector<KLine> ends = read_line_mode(dir.read("NEWKPATH"));
  for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
    double mid[3];
    for (int j = 0; j < 3; ++j) mid[j] = (ends[i].k[j] + ends[i + 1].k[j]) / 2;
    const bool gamma_to_trim = (is_gamma(ends[i].k) && time_reversal_invariant(ends[i + 1].k)) ||
                               (is_gamma(ends[i + 1].k) && time_reversal_invariant(ends[i].k));
    EXPECT_TRUE(gamma_to_trim || has_little_group(data.rotations, mid))
        << ends[i].label << "-" << ends[i + 1].label << " has a trivial little group";
  }
}

struct Case3D {
  const char *file;      // tests/data/bskpt/<file>.vasp
  const char *subcase;   // sub-case the cell falls in
  const char *labels;    // every point of HIGH_SYMMETRY_POINT, in order (unprimed half)
  const char *path;      // suggested path at +k
  const char *label;     // a point whose coordinates follow from the cell by hand
  double x, y, z;
};

// Points and paths of Hinuma et al. (2017) for each sub-case, written out by
// hand; hand-computed points from the cell lengths in the fixture.
const Case3D kCases3D[] = {
    {"cP", "cP", "GAMMA R M X X_1", "GAMMA-X-M-GAMMA-R-X|R-M",  // Pm-3m
     "R", 0.5, 0.5, 0.5},
    {"cF", "cF", "GAMMA X L W W_2 K U", "GAMMA-X-U|K-GAMMA-L-W-X",  // Fm-3m
     "K", 0.375, 0.375, 0.75},
    {"cI", "cI", "GAMMA H P N", "GAMMA-H-N-GAMMA-P-H|P-N",
     "H", 0.5, -0.5, 0.5},
    {"tP", "tP", "GAMMA Z M A R X", "GAMMA-X-M-GAMMA-Z-R-A-Z|X-R|M-A",
     "A", 0.5, 0.5, 0.5},
    {"tI1", "tI1", "GAMMA M X P Z Z_0 N", "GAMMA-X-M-GAMMA-Z|Z_0-M|X-P-N-GAMMA",
     "Z", 0.390625, 0.390625, -0.390625},  // a 4, c 3
    {"tI2", "tI2", "GAMMA M X P N S_0 S R G", "GAMMA-X-P-N-GAMMA-M-S|S_0-GAMMA|X-R|G-M",
     "S_0", -0.34, 0.34, 0.34},  // a 3, c 5
    {"oP", "oP", "GAMMA X Z U Y S T R", "GAMMA-X-S-Y-GAMMA-Z-U-R-T-Z|X-U|Y-T|S-R",
     "U", 0.5, 0, 0.5},
    {"oF1", "oF1", "GAMMA T Z Y SIGMA_0 U_0 A_0 C_0 L",
     "GAMMA-Y-T-Z-GAMMA-SIGMA_0|U_0-T|Y-C_0|A_0-Z|GAMMA-L",
     "A_0", 0.5, 0.7725, 0.2725},  // 3, 6, 7.5
    {"oF2", "oF2", "GAMMA T Z Y LAMBDA_0 Q_0 G_0 H_0 L",
     "GAMMA-T-Z-Y-GAMMA-LAMBDA_0|Q_0-Z|T-G_0|H_0-Y|GAMMA-L",
     "LAMBDA_0", 0.3525, 0.3525, 0},  // 6, 7.5, 3: eta = (1 + 9/36 + 9/56.25)/4
    {"oF3", "oF3", "GAMMA T Z Y A_0 C_0 B_0 D_0 G_0 H_0 L",
     "GAMMA-Y-C_0|A_0-Z-B_0|D_0-T-G_0|H_0-Y|T-GAMMA-Z|GAMMA-L",
     "G_0", 0.0475, 0.5475, 0.5},  // 4, 5, 6
    {"oI1", "oI1", "GAMMA X S R T W SIGMA_0 F_2 Y_0 U_0 L_0 M_0 J_0",
     "GAMMA-X-F_2|SIGMA_0-GAMMA-Y_0|U_0-X|GAMMA-R-W-S-GAMMA-T-W",
     "L_0", -0.25, 0.25, 0.43},  // 3, 4, 5
    {"oI2", "oI2", "GAMMA X S R T W Y_0 U_2 LAMBDA_0 G_2 K K_2 K_4",
     "GAMMA-X-U_2|Y_0-GAMMA-LAMBDA_0|G_2-X|GAMMA-R-W-S-GAMMA-T-W",
     "U_2", -0.41, 0.41, 0.59},  // 5, 4, 3: zeta = (1 + 16/25)/4
    {"oI3", "oI3", "GAMMA X S R T W SIGMA_0 F_0 LAMBDA_0 G_0 V_0 H_0 H_2",
     "GAMMA-X-F_0|SIGMA_0-GAMMA-LAMBDA_0|G_0-X|GAMMA-R-W-S-GAMMA-T-W",
     "F_0", 0.34, -0.34, 0.66},  // 3, 5, 4: zeta = (1 + 9/25)/4
    {"oC1", "oC1", "GAMMA Y T Z S R SIGMA_0 C_0 A_0 E_0",
     "GAMMA-Y-C_0|SIGMA_0-GAMMA-Z-A_0|E_0-T-Y|GAMMA-S-R-Z-T",
     "SIGMA_0", 0.34, 0.34, 0},  // 3, 5, 4
    {"oC2", "oC2", "GAMMA Y T T_2 Z Z_2 S R R_2 Delta_0 F_0 B_0 B_2 G_0 G_2",
     "GAMMA-Y-F_0|Delta_0-GAMMA-Z-B_0|G_0-T-Y|GAMMA-S-R-Z-T",
     "Delta_0", -0.34, 0.34, 0},  // 5, 3, 4: zeta = (1 + 9/25)/4
    {"oA1", "oA1", "GAMMA Y T Z S R SIGMA_0 C_0 A_0 E_0",
     "GAMMA-Y-C_0|SIGMA_0-GAMMA-Z-A_0|E_0-T-Y|GAMMA-S-R-Z-T",
     "SIGMA_0", 0.41, 0.41, 0},  // Amm2, 3, 4, 5
    {"oA2", "oA2", "GAMMA Y T T_2 Z Z_2 S R R_2 Delta_0 F_0 B_0 B_2 G_0 G_2",
     "GAMMA-Y-F_0|Delta_0-GAMMA-Z-B_0|G_0-T-Y|GAMMA-S-R-Z-T",
     "Delta_0", -0.41, 0.41, 0},  // Amm2, 3, 5, 4
    {"hP", "hP", "GAMMA A K H H_2 M L", "GAMMA-M-K-GAMMA-A-L-H-A|L-M|H-K",  // P6/mmm
     "K", 1.0 / 3, 1.0 / 3, 0},
    {"hR1", "hR1",
     "GAMMA T L L_2 L_4 F F_2 S_0 S_2 S_4 S_6 H_0 H_2 H_4 H_6 M_0 M_2 M_4 M_6 M_8",
     "GAMMA-T-H_2|H_0-L-GAMMA-S_0|S_2-F-GAMMA",
     "S_0", 1.0 / 3 + 1.0 / 36, -(1.0 / 3 + 1.0 / 36), 0},  // a 3, c 9
    {"hR2", "hR2", "GAMMA T P_0 P_2 R_0 M M_2 L F", "GAMMA-L-T-P_0|P_2-GAMMA-F",
     "P_2", 0.2916666667, 0.2916666667, 0.2916666667},  // a 4, c 3
    {"mP", "mP", "GAMMA Z B B_2 Y Y_2 C C_2 D D_2 A E H H_2 H_4 M M_2 M_4",
     "GAMMA-Z-D-B-GAMMA-A-E-Z-C_2-Y_2-GAMMA",
     "H", -0.4618314695, 0, 0.6336603218},  // 3, 4, 5, 100°
    {"mC1", "mC1", "GAMMA Y_2 Y_4 A M_2 V V_2 L_2 C C_2 C_4 D D_2 E E_2 E_4",
     "GAMMA-C|C_2-Y_2-GAMMA-M_2-D|D_2-A-GAMMA|L_2-GAMMA-V_2",
     "C", 0.3144432003, 0.3144432003, 0},  // 10, 5, 6, 100°
    {"mC2", "mC2", "GAMMA Y A M V_2 L_2 F F_2 F_4 H H_2 H_4 G G_2 G_4 G_6",
     "GAMMA-Y-M-A-GAMMA|L_2-GAMMA-V_2",
     "G", -0.3125, 0.3125, 0.0260472267},  // 5, 10, 6, 100°
    {"mC3", "mC3", "GAMMA Y A M_2 V V_2 L_2 I I_2 K K_2 K_4 H H_2 H_4 N N_2 N_4 N_6",
     "GAMMA-A-I_2|I-M_2-GAMMA-Y|L_2-GAMMA-V_2",
     "K", -0.5259332161, 0.5259332161, 0.4478194314},  // 9, 9.5, 6, 100°
    {"aP2", "aP2", "GAMMA Z Y X V U T R", "GAMMA-X|Y-GAMMA-Z|R-GAMMA-T|U-GAMMA-V",
     "R", 0.5, 0.5, 0.5},
    {"aP3", "aP3", "GAMMA Z Y Y_2 X V_2 U_2 T_2 R_2",
     "GAMMA-X|Y-GAMMA-Z|R_2-GAMMA-T_2|U_2-GAMMA-V_2",
     "R_2", -0.5, -0.5, 0.5},
    // P1 atoms in an orthogonal box: right angles
    {"aP_box", "aP2", "GAMMA Z Y X V U T R", "GAMMA-X|Y-GAMMA-Z|R-GAMMA-T|U-GAMMA-V",
     "V", 0.5, 0.5, 0},
    // one non-right reciprocal angle among right ones: right angles count with the obtuse
    {"aP_right", "aP2", "GAMMA Z Y X V U T R", "GAMMA-X|Y-GAMMA-Z|R-GAMMA-T|U-GAMMA-V",
     "V", 0.5, 0.5, 0},
};

// The suggested path as HIGH_SYMMETRY_POINT prints it: without the inversion
// the path at -k follows, every label primed (GAMMA too).
std::string printed_path(const std::string &path, bool inversion) {
  if (inversion) return path;
  std::string out = path + "|";
  for (char ch : path) {
    if (ch == '-' || ch == '|') out += '\'';
    out += ch;
  }
  return out + "'";
}

}  // namespace

TEST(BskptCommand, EveryBravaisSubcase) {
  for (const Case3D &c : kCases3D) {
    SCOPED_TRACE(std::string(c.file) + " (" + c.subcase + ")");
    TempDir dir;
    dir.copy_data(std::string("bskpt/") + c.file + ".vasp", "INPOS");
    RunResult r = run_lattivox(dir.path(), {"--kpt3d"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Written HIGH_SYMMETRY_POINT file!\nWritten NEWKPATH file!\n");
    EXPECT_FALSE(dir.exists("structure_operator"));
    const std::string hsp = dir.read("HIGH_SYMMETRY_POINT");
    std::vector<KLine> points = point_lines(hsp, 1, "suggest path");
    std::string got;
    for (const KLine &p : points)
      if (p.label.back() != '\'') got += (got.empty() ? "" : " ") + p.label;
    EXPECT_EQ(got, c.labels);
    bool found = false;
    for (const KLine &p : points)
      if (p.label == c.label) {
        found = true;
        EXPECT_NEAR(p.k[0], c.x, 2e-6);
        EXPECT_NEAR(p.k[1], c.y, 2e-6);
        EXPECT_NEAR(p.k[2], c.z, 2e-6);
      }
    EXPECT_TRUE(found) << c.label;
    // the -k half of the path exactly for the groups without inversion
    POSCAR prim;
    ASSERT_TRUE(read_poscar_file(dir.file("PRIMPOS"), prim));
    SpgDataset data;
    ASSERT_TRUE(spgb_get_dataset(spgb_cell_of(prim), data, 0));
    bool inversion = false;
    for (const Rotation &W : data.rotations)
      inversion = inversion || (W[0][0] == -1 && W[1][1] == -1 && W[2][2] == -1 && W[0][1] == 0 &&
                                W[0][2] == 0 && W[1][0] == 0 && W[1][2] == 0 && W[2][0] == 0 &&
                                W[2][1] == 0);
    EXPECT_NE(hsp.find("suggest path : " + printed_path(c.path, inversion) + "\n"),
              std::string::npos)
        << hsp;
    EXPECT_EQ(dir.read("NEWKPATH").find('\'') == std::string::npos, inversion);
    EXPECT_EQ(hsp.find("Note on time reversal") == std::string::npos, inversion);
    check_zone_properties(dir, "PRIMPOS", 3, std::strncmp(c.subcase, "aP", 2) != 0);
  }
}

TEST(BskptCommand, TextbookPaths) {
  struct Case { const char *fixture; const char *option; const char *path; } cases[] = {
      {"poscar/si_band_lorbit11_POSCAR", "--kpt3d", "GAMMA-X-U|K-GAMMA-L-W-X"},
      {"bskpt/Fe_bcc.vasp", "--kpt3d", "GAMMA-H-N-GAMMA-P-H|P-N"},
      {"bskpt/Mg_hcp.vasp", "--kpt3d", "GAMMA-M-K-GAMMA-A-L-H-A|L-M|H-K"},
      {"bskpt/graphene.vasp", "--kpt2d", "GAMMA-M-K-GAMMA"},
      {"poscar/mos2_monolayer_wavecar_POSCAR", "--kpt2d", "GAMMA-M-K-GAMMA"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    dir.copy_data(c.fixture, "INPOS");
    RunResult r = run_lattivox(dir.path(), {c.option, "INPOS", "KCELL", "30"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string hsp = dir.read("HIGH_SYMMETRY_POINT");
    EXPECT_NE(hsp.find(std::string("suggest path : ") + c.path + "\n"), std::string::npos) << hsp;
    EXPECT_EQ(dir.read("NEWKPATH").substr(0, 33), "K-Path Generated by LATTIVOX\n\t30\n");
    check_zone_properties(dir, "KCELL", std::strcmp(c.option, "--kpt3d") ? 2 : 3, true);
  }
  // the fcc primitive cell of silicon, rows (0, a/2, a/2), ...
  TempDir dir;
  dir.copy_data("poscar/si_band_lorbit11_POSCAR", "INPOS");
  run_lattivox(dir.path(), {"--kpt3d"});
  POSCAR prim;
  ASSERT_TRUE(read_poscar_file(dir.file("PRIMPOS"), prim));
  EXPECT_EQ(prim.nant[0], 2);
  EXPECT_NEAR(volume(prim.vec), 5.431 * 5.431 * 5.431 / 4, 1e-6);
  EXPECT_NEAR(prim.vec[0][1], 2.7155, 1e-9);
  EXPECT_NEAR(prim.vec[0][0], 0, 1e-9);
}

TEST(BskptCommand, LayerNets) {
  // The centred-rectangular and oblique tables run through zone-boundary
  // points along lines that need not be mirror lines: only the geometry is checked.
  struct Case { const char *file; const char *path; bool symmetry_lines; } cases[] = {
      {"layer_crect", "GAMMA-X-H_1-C-H-GAMMA", false},
      {"layer_rect", "GAMMA-X-S-Y-GAMMA-S", true},
      {"layer_square", "GAMMA-X-M-GAMMA", true},
      {"layer_oblique", "GAMMA-X-H_1-C-H-Y-GAMMA", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    dir.copy_data(std::string("bskpt/") + c.file + ".vasp", "INPOS");
    RunResult r = run_lattivox(dir.path(), {"--kpt2d"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Written HIGH_SYMMETRY_POINT file!\nWritten NEWKPATH file!\n");
    std::string hsp = dir.read("HIGH_SYMMETRY_POINT");
    EXPECT_NE(hsp.find(std::string("suggest path : ") + c.path + "\n"), std::string::npos) << hsp;
    EXPECT_EQ(hsp.find("Note on time reversal"), std::string::npos);
    // the vacuum stays along the third row of the written cell
    POSCAR prim;
    ASSERT_TRUE(read_poscar_file(dir.file("PRIMPOS"), prim));
    EXPECT_NEAR(std::fabs(prim.vec[2][2]) + std::fabs(prim.vec[2][1]) + std::fabs(prim.vec[2][0]),
                18.0, 1e-6);
    check_zone_properties(dir, "PRIMPOS", 2, c.symmetry_lines);
  }
}

namespace {

// The slab with its third row leaned by sa a + sb b, the atoms kept where they
// are: the same layer, its periodic images stacked aslant.
POSCAR leaned(POSCAR pos, double sa, double sb) {
  for (int j = 0; j < 3; ++j) pos.vec[2][j] += sa * pos.vec[0][j] + sb * pos.vec[1][j];
  for (Vec3 &f : pos.xyz) {
    f[0] -= f[2] * sa;
    f[1] -= f[2] * sb;
  }
  return pos;
}

// The same slab with its third row across the layer at a right angle.
POSCAR upright(const POSCAR &pos) {
  const double *a = pos.vec[0], *b = pos.vec[1], *c = pos.vec[2];
  const double aa = dot3(a, a), ab = dot3(a, b), bb = dot3(b, b), ca = dot3(c, a), cb = dot3(c, b);
  const double det = aa * bb - ab * ab;
  return leaned(pos, -(ca * bb - cb * ab) / det, -(cb * aa - ca * ab) / det);
}

// A 2 x 1 supercell (a doubled) of a one-species structure.
POSCAR doubled_along_a(const POSCAR &pos) {
  POSCAR big = pos;
  const int n = pos.nant[0];
  big.resize(2 * n, 1);
  big.nant[0] = big.typenum[0] = 2 * n;
  for (int j = 0; j < 3; ++j) big.vec[0][j] *= 2;
  for (int i = 0; i < n; ++i) {
    big.xyz[i] = Vec3{pos.xyz[i][0] / 2, pos.xyz[i][1], pos.xyz[i][2]};
    big.xyz[n + i] = Vec3{pos.xyz[i][0] / 2 + 0.5, pos.xyz[i][1], pos.xyz[i][2]};
    big.fix[n + i] = pos.fix[i];
  }
  return big;
}

// Gaps between the atoms' planes parallel to the first two rows of a cell,
// across the periodic images (the heights taken modulo the cell's height),
// smallest first.
std::vector<double> layer_gaps(const POSCAR &pos) {
  double n[3];
  cross(pos.vec[0], pos.vec[1], n);
  const double period = volume(pos.vec) / std::sqrt(dot3(n, n));
  std::vector<double> h;
  for (const Vec3 &f : pos.xyz) h.push_back(period * (f[2] - std::floor(f[2])));
  std::sort(h.begin(), h.end());
  std::vector<double> gaps = {h.front() + period - h.back()};
  for (std::size_t i = 1; i < h.size(); ++i) gaps.push_back(h[i] - h[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

}  // namespace

// Slab generators that keep a bulk vector as c give slabs whose c leans: the
// 3-D lattice then has less symmetry than the layer, and spglib's standard
// cell of it mixes the vacuum vector into the plane. The path is that of the
// layer's own net (its shortest pair of in-plane translations), c the vector
// across the vacuum, whatever the lean, and the same as for the slab with an
// upright c. Nets and spacings from the fcc lattice (a0 = 3.879 sqrt 2).
TEST(BskptCommand, LeaningSlabsGetTheNetOfTheLayer) {
  const double a0 = 3.879 * std::sqrt(2.0);
  struct Case {
    const char *file;    // tests/data/bskpt/<file>.vasp
    double sa, sb;       // further lean of c, fractions of a and b
    bool doubled;        // as a 2 x 1 supercell
    double a, b, cos_gamma, spacing;
    const char *path;
  } cases[] = {
      {"Yb_fcc111_leaning", 0, 0, false, 3.879, 3.879, -0.5, a0 / std::sqrt(3.0), "GAMMA-M-K-GAMMA"},
      {"Yb_fcc111_leaning", 0.37 - 8.0 / 3, 0.21 - 8.0 / 3, false, 3.879, 3.879, -0.5, a0 / std::sqrt(3.0),
       "GAMMA-M-K-GAMMA"},  // a lean no lattice vector has: no symmetry but the identity
      {"Yb_fcc111_leaning", 0, 0, true, 3.879, 3.879, -0.5, a0 / std::sqrt(3.0), "GAMMA-M-K-GAMMA"},
      {"Yb_fcc100_leaning", 0, 0, false, 3.879, 3.879, 0, a0 / 2, "GAMMA-X-M-GAMMA"},
      {"Yb_fcc110_leaning", 0, 0, false, 3.879, a0, 0, a0 / (2 * std::sqrt(2.0)), "GAMMA-X-S-Y-GAMMA-S"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.doubled ? " 2x1" : "") + " lean " + std::to_string(c.sa));
    POSCAR slab;
    ASSERT_TRUE(read_poscar_file(data_path(std::string("bskpt/") + c.file + ".vasp"), slab));
    slab = leaned(slab, c.sa, c.sb);
    if (c.doubled) slab = doubled_along_a(slab);
    TempDir dir, straight;
    ASSERT_TRUE(write_poscar_file(dir.file("INPOS"), slab));
    ASSERT_TRUE(write_poscar_file(straight.file("INPOS"), upright(slab)));
    for (const TempDir *d : {&dir, &straight}) {
      RunResult r = run_lattivox(d->path(), {"--kpt2d"});
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_NE(d->read("HIGH_SYMMETRY_POINT").find(std::string("suggest path : ") + c.path + "\n"),
                std::string::npos)
          << d->read("HIGH_SYMMETRY_POINT");
      POSCAR prim;
      ASSERT_TRUE(read_poscar_file(d->file("PRIMPOS"), prim));
      EXPECT_EQ(prim.nant[0], 4);
      const double a = std::sqrt(dot3(prim.vec[0], prim.vec[0])), b = std::sqrt(dot3(prim.vec[1], prim.vec[1]));
      EXPECT_NEAR(a, c.a, 1e-6);
      EXPECT_NEAR(b, c.b, 1e-6);
      EXPECT_NEAR(dot3(prim.vec[0], prim.vec[1]) / (a * b), c.cos_gamma, 1e-9);
      // The first two rows lie in the layer: the atoms stand in planes one
      // layer spacing apart above them, and the vacuum is across the third.
      const std::vector<double> gaps = layer_gaps(prim);
      for (std::size_t i = 0; i + 1 < gaps.size(); ++i) EXPECT_NEAR(gaps[i], c.spacing, 1e-6);
      bool vacuum[3];
      has_vacuum_slab_or_not(prim, vacuum);
      EXPECT_FALSE(vacuum[0]);
      EXPECT_FALSE(vacuum[1]);
      EXPECT_TRUE(vacuum[2]);
      EXPECT_NEAR(volume(prim.vec), volume(slab.vec) / (c.doubled ? 2 : 1), 1e-6);
    }
    // The points are those of the net, as for the upright slab.
    EXPECT_EQ(dir.read("HIGH_SYMMETRY_POINT"), straight.read("HIGH_SYMMETRY_POINT"));
    EXPECT_EQ(dir.read("NEWKPATH"), straight.read("NEWKPATH"));
    check_zone_properties(straight, "PRIMPOS", 2, true);
  }
}

TEST(BskptCommand, BadInputWritesNothing) {
  struct Case { const char *fixture; const char *option; const char *message; } cases[] = {
      {"poscar/co2_molecule_wavecar_gamma_POSCAR", "--kpt3d", "vacuum along two or more"},
      {"bskpt/chain.vasp", "--kpt3d", "vacuum along two or more"},
      {"bskpt/chain.vasp", "--kpt2d", "vacuum along its first or second"},
      // Refused by the structure family: the record's entry, on standard error.
      {"bskpt/overlap.vasp", "--kpt3d", "Refine cell failed.\nERROR!atoms 1 and 2 overlap"},
      {"bskpt/overlap.vasp", "--kpt2d", "atoms 1 and 2 overlap"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.option);
    TempDir dir;
    dir.copy_data(c.fixture, "INPOS");
    dir.write("UNITCELL", "stale\n");
    RunResult r = run_lattivox(dir.path(), {c.option});
    EXPECT_EQ(r.status, 1);
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(said.back(), '\n');
    EXPECT_EQ(said.find("Written"), std::string::npos);
    EXPECT_FALSE(dir.exists("HIGH_SYMMETRY_POINT"));
    EXPECT_FALSE(dir.exists("NEWKPATH"));
    EXPECT_FALSE(dir.exists("PRIMPOS"));
    EXPECT_EQ(dir.read("UNITCELL"), "stale\n");
  }
  TempDir empty;
  for (const char *option : {"--kpt3d", "--kpt2d"}) {
    RunResult r = run_lattivox(empty.path(), {option});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "INPOS IS NOT EXIST!\n");
    EXPECT_EQ(empty.listing(), std::vector<std::string>{});
  }
}

TEST(BskptCommand, OptionForms) {
  TempDir dir;
  dir.copy_data("bskpt/cP.vasp", "INPOS");
  dir.copy_data("bskpt/cI.vasp", "BCC");
  run_lattivox(dir.path(), {"--kpt3d", "40"});
  EXPECT_EQ(dir.read("NEWKPATH").substr(29, 4), "\t40\n");
  EXPECT_TRUE(dir.exists("PRIMPOS"));
  run_lattivox(dir.path(), {"--kpt3d", "BCC", "BCCPRIM"});
  EXPECT_EQ(dir.read("NEWKPATH").substr(29, 4), "\t20\n");
  POSCAR prim;
  ASSERT_TRUE(read_poscar_file(dir.file("BCCPRIM"), prim));
  EXPECT_NEAR(prim.vec[0][0], -1.5, 1e-9);  // (-a/2, a/2, a/2)
  EXPECT_NEAR(prim.vec[0][1], 1.5, 1e-9);
  RunResult r = run_lattivox(dir.path(), {"--kpt3d", "a", "b", "c", "d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// A line-mode KPOINTS file needs at least one point per segment: a count of 0,
// a negative one or a word that is no whole number writes nothing.
TEST(BskptCommand, PointCountBelowOneIsRefused) {
  for (const char *option : {"--kpt3d", "--kpt2d"})
    for (const char *n : {"0", "-5", "nan", "2147483648"}) {
      TempDir dir;
      dir.copy_data(std::string(option) == "--kpt3d" ? "bskpt/cF.vasp" : "bskpt/graphene.vasp", "INPOS");
      RunResult r = run_lattivox(dir.path(), {option, n});
      EXPECT_EQ(r.status, 1) << option << " " << n;
      const std::string why = std::string(n) == "nan"          ? "the word \"nan\" is not an integer"
                              : std::string(n) == "2147483648" ? "the word \"2147483648\" is out of range"
                                                               : "number of points per segment must be 1 or more";
      EXPECT_NE(r.out.find(why), std::string::npos) << r.out;
      EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"}) << option << " " << n;
    }
}

// --- primitive cells of the path ----------------------------------------------------------------

namespace {

// A conventional cell (lattice rows) with the given fractional positions, all one species.
std::unique_ptr<Cell> conventional(const Rows &rows, const std::vector<Vec3> &pos) {
  auto cell = cel_alloc_cell(static_cast<int>(pos.size()));
  double columns[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) columns[i][j] = rows.m[j][i];
  std::vector<int> types(pos.size(), 1);
  cel_set_cell(*cell, columns, pos.data(), types.data());
  return cell;
}

// Row j of the primitive cell as a combination of the conventional rows.
void expect_row(const Cell &prim, int j, const Rows &conv, double ca, double cb, double cc) {
  for (int x = 0; x < 3; ++x)
    EXPECT_NEAR(prim.lattice[x][j], ca * conv.m[0][x] + cb * conv.m[1][x] + cc * conv.m[2][x], 1e-12)
        << "row " << j;
}

}  // namespace

TEST(Bskpt, TransformToPrimitive) {
  const double I3[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Rows hex = cell_rows(3, 3, 9, 90, 90, 120);
  auto r = Transform_to_Primitive(
      *conventional(hex, {{0, 0, 0}, {2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}}), I3,
      R_CENTER, 166, 1e-4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size, 1);
  expect_row(*r, 0, hex, 2.0 / 3, 1.0 / 3, 1.0 / 3);  // obverse setting
  expect_row(*r, 1, hex, -1.0 / 3, 1.0 / 3, 1.0 / 3);
  expect_row(*r, 2, hex, -1.0 / 3, -2.0 / 3, 1.0 / 3);

  const Rows orth = cell_rows(3, 4, 5, 90, 90, 90);
  auto a = Transform_to_Primitive(*conventional(orth, {{0, 0, 0}, {0, 0.5, 0.5}}), I3, A_FACE, 38, 1e-4);
  ASSERT_TRUE(a);
  expect_row(*a, 0, orth, 0, 0.5, -0.5);
  expect_row(*a, 1, orth, 0, 0.5, 0.5);
  expect_row(*a, 2, orth, 1, 0, 0);

  const Rows mono = cell_rows(10, 5, 6, 90, 100, 90);
  auto m = Transform_to_Primitive(*conventional(mono, {{0, 0, 0}, {0.5, 0.5, 0}}), I3, C_FACE, 12, 1e-4);
  ASSERT_TRUE(m);
  expect_row(*m, 0, mono, 0.5, 0.5, 0);
  expect_row(*m, 1, mono, -0.5, 0.5, 0);
  expect_row(*m, 2, mono, 0, 0, 1);

  // three atoms cannot fill a cell of half the volume; B-face has no matrix
  EXPECT_FALSE(Transform_to_Primitive(*conventional(orth, {{0, 0, 0}, {0.5, 0.5, 0}, {0.1, 0.2, 0.3}}),
                                      I3, C_FACE, 65, 1e-4));
  EXPECT_FALSE(Transform_to_Primitive(*conventional(orth, {{0, 0, 0}}), I3, B_FACE, 65, 1e-4));
}

TEST(Bskpt, TrimAveragesEachGroupAcrossThePeriodicBoundary) {
  const double L[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  const double half[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  auto cell = cel_alloc_cell(2);
  const Vec3 pos[2] = {{0.99995 / 2, 0, 0}, {0.5 + 0.00001, 0, 0}};  // 1.4e-4 Å apart once folded
  const int types[2] = {1, 1};
  cel_set_cell(*cell, L, pos, types);
  std::vector<int> mapping;
  auto t = cel_trim_cell(mapping, half, *cell, 1e-3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size, 1);
  EXPECT_EQ(mapping, (std::vector<int>{0, 0}));
  // 0.99995 and 0.00002 in the half cell: the mean of 0.99995 and 1.00002
  EXPECT_NEAR(t->position[0][0], 0.999985, 1e-12);
}

TEST(Bskpt, CentredRectangularCellsInAnySetting) {
  // the same centred-rectangular net (axis 3 Å, centring vector (1.5, 2.5)) in
  // four primitive settings: each becomes the centred-rectangular table's cell
  const double A[2] = {3, 0}, Cv[2] = {1.5, 2.5};
  const double settings[4][2][2] = {
      {{A[0], A[1]}, {Cv[0], Cv[1]}},                        // as the table wants
      {{A[0], A[1]}, {Cv[0] - A[0], Cv[1] - A[1]}},          // obtuse: b = c - a
      {{Cv[0], Cv[1]}, {A[0], A[1]}},                        // axis second (left-handed in-plane)
      {{Cv[0], Cv[1]}, {Cv[0] - A[0], Cv[1] - A[1]}},        // rhombic
  };
  for (const auto &st : settings) {
    double rows[3][3] = {{st[0][0], st[0][1], 0}, {st[1][0], st[1][1], 0}, {0, 0, 20}};
    if (rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0] < 0)
      for (double &x : rows[2]) x = -x;  // keep the cell right-handed
    SCOPED_TRACE(testing::Message() << st[1][0] << " " << st[1][1]);
    EXPECT_EQ(standardised_net(rows), "centred rectangular");
  }
}

TEST(BskptCommand, UnwritableCellStopsBeforeThePathFiles) {
  TempDir dir;
  dir.copy_data("bskpt/cP.vasp", "INPOS");
  RunResult r = run_lattivox(dir.path(), {"--kpt3d", "INPOS", "no_such_dir/PRIM"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cannot write no_such_dir/PRIM"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("HIGH_SYMMETRY_POINT"));
  EXPECT_FALSE(dir.exists("NEWKPATH"));
}
