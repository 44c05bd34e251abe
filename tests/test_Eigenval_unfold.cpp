// Band unfolding: the plane-wave selection against exact integer arithmetic
// (non-symmetric supercell matrices, t just below an integer); an undistorted
// supercell built from a primitive cell (weights 0 or 1, the weights of the
// |det M| primitive points of one supercell point summing to 1), also through
// the whole command; the Si 4-atom supercell run (weights in [0, 1], the sum
// rule, bright states on the primitive Si bands); the refusals of --unfold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "Eigenval.h"
#include "eigenval_synth.h"
#include "testutil.h"
#include "textio.h"
#include "tools.h"
#include "wavecar_synth.h"
#include "wavehigh.h"

using ondaris::GVectors;
using ondaris::WAVEHIGH;

namespace {

using IMat = std::array<std::array<int, 3>, 3>;
using IVec = std::array<int, 3>;

SupercellMap map_of(const IMat &m) {
  SupercellMap map;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) map.M[i][j] = m[i][j];
  EXPECT_TRUE(inverse3(map.M, map.Minv));
  return map;
}

// g lies in M Z^3 exactly when adj(M) g is a multiple of det M.
bool in_lattice(const IMat &m, const IVec &g) {
  auto c = [&](int i, int j) {  // cofactor C_ij
    const int r0 = i == 0 ? 1 : 0, r1 = i == 2 ? 1 : 2, c0 = j == 0 ? 1 : 0, c1 = j == 2 ? 1 : 2;
    return ((i + j) % 2 ? -1 : 1) * (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]);
  };
  const int det = m[0][0] * c(0, 0) + m[0][1] * c(0, 1) + m[0][2] * c(0, 2);
  for (int i = 0; i < 3; ++i) {
    const long a =
        static_cast<long>(c(0, i)) * g[0] + static_cast<long>(c(1, i)) * g[1] + static_cast<long>(c(2, i)) * g[2];
    if (a % det != 0) return false;
  }
  return true;
}

GVectors box_of_gvectors(int r) {
  GVectors g((2 * r + 1) * (2 * r + 1) * (2 * r + 1), 3);
  int row = 0;
  for (int a = -r; a <= r; ++a)
    for (int b = -r; b <= r; ++b)
      for (int c = -r; c <= r; ++c) {
        g(row, 0) = a;
        g(row, 1) = b;
        g(row, 2) = c;
        ++row;
      }
  return g;
}

// EBS table: per path point the rows (distance, E - E_F, weight).
std::vector<std::vector<std::vector<double>>> read_ebs(const std::string &text) {
  std::vector<std::vector<std::vector<double>>> points;
  for (const std::string &l : lines_of(text)) {
    if (l.rfind("#Kpoint-index: ", 0) == 0) {
      EXPECT_EQ(l, "#Kpoint-index: " + std::to_string(points.size() + 1));
      points.emplace_back();
      continue;
    }
    points.back().push_back(numbers_of(l));
  }
  return points;
}

}  // namespace

// --- plane-wave selection ---------------------------------------------------------------------

TEST(UnfoldSelection, EveryPlaneWaveOfTheShiftedPrimitiveLatticeOnce) {
  struct Case {
    IMat m;
    bool below;  // rows whose M^-1 (g - G0) comes out just under an integer are among those selected
  } cases[] = {
      {{{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, false},
      {{{{1, 1, 0}, {0, 2, 0}, {0, 0, 1}}}, false},   // not symmetric: M^T Z^3 is another lattice
      {{{{1, 2, 0}, {0, 3, 1}, {1, 0, 2}}}, false},   // det 8
      {{{{1, 1, 0}, {-1, 2, 0}, {0, 0, 1}}}, true},   // det 3: thirds in M^-1
      {{{{3, 1, 0}, {0, 1, 0}, {1, 0, 2}}}, true},    // det 6
      {{{{-1, 1, 1}, {1, -1, 1}, {1, 1, -1}}}, false},  // fcc conventional from primitive, det 4
  };
  const GVectors g = box_of_gvectors(6);
  for (const Case &c : cases) {
    const IMat &m = c.m;
    const SupercellMap map = map_of(m);
    bool below = false;
    for (const IVec &G0 : {IVec{0, 0, 0}, IVec{1, 0, 0}, IVec{0, -1, 2}}) {
      const std::vector<int> idx = get_overlap_G_single_kpt(g, map, G0);
      std::vector<int> want;
      for (int i = 0; i < g.rows(); ++i) {
        const IVec d = {g(i, 0) - G0[0], g(i, 1) - G0[1], g(i, 2) - G0[2]};
        if (!in_lattice(m, d)) continue;
        want.push_back(i);
        for (int j = 0; j < 3; ++j) {
          const double t = map.Minv[j][0] * d[0] + map.Minv[j][1] * d[1] + map.Minv[j][2] * d[2];
          below = below || std::fabs(t) - std::trunc(std::fabs(t)) > 0.5;
        }
      }
      EXPECT_EQ(idx, want) << m[0][0] << m[0][1] << m[1][0] << " G0 " << G0[0] << G0[1] << G0[2];
    }
    // Kept although |t| minus its integer part is near 1 (about a fifth of them here).
    EXPECT_EQ(below, c.below) << m[0][0] << m[0][1] << m[1][0];
  }
  // With M^T in place of M the non-symmetric case selects other plane waves.
  const SupercellMap m = map_of({{{1, 1, 0}, {0, 2, 0}, {0, 0, 1}}}), mt = map_of({{{1, 0, 0}, {1, 2, 0}, {0, 0, 1}}});
  EXPECT_NE(get_overlap_G_single_kpt(g, m, {0, 0, 0}), get_overlap_G_single_kpt(g, mt, {0, 0, 0}));
  EXPECT_TRUE(get_overlap_G_single_kpt(GVectors(0, 3), m, {0, 0, 0}).empty());
}

// --- an undistorted supercell ---------------------------------------------------------------

namespace {

// A triclinic primitive cell, the supercell Ls = M Lp with a non-symmetric M
// (det 2: the plane waves g with even g2, and those with odd g2), one
// supercell k-point K'. Band 0 and 1 are primitive states of the first
// coset, band 2 of the second, band 3 a mixture with a known share on the first.
struct Undistorted {
  IMat M = {{{1, 1, 0}, {0, 2, 0}, {0, 0, 1}}};
  double Lp[3][3] = {{3.1, 0, 0}, {0.4, 2.9, 0}, {0.2, 0.3, 3.3}};
  double Ls[3][3];
  Vec3 K = {0.1, -0.2, 0.15};
  IVec G0[2] = {{0, 0, 0}, {0, 1, 0}};
  double encut = 60;
  std::vector<IVec> g;  // the supercell plane waves of K' in the file's order
  double share = 0;     // part of band 3 on coset 0

  Undistorted() {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Ls[i][j] = M[i][0] * Lp[0][j] + M[i][1] * Lp[1][j] + M[i][2] * Lp[2][j];
    // Reciprocal rows without 2π; the sphere in the order of the file's
    // coefficients (third index outermost; frequencies 0, 1, ..., then negative).
    double inv[3][3];
    EXPECT_TRUE(inverse3(Ls, inv));
    const int r = 12;
    std::vector<int> f;
    for (int i = 0; i <= r; ++i) f.push_back(i);
    for (int i = -r; i < 0; ++i) f.push_back(i);
    for (int g3 : f)
      for (int g2 : f)
        for (int g1 : f) {
          const double v[3] = {g1 + K[0], g2 + K[1], g3 + K[2]};
          double c[3] = {0, 0, 0};
          for (int j = 0; j < 3; ++j)
            for (int m = 0; m < 3; ++m) c[j] += v[m] * inv[j][m];  // row m of the reciprocal basis is column m of inv
          const double q = kSynthTwoPi * std::sqrt(dot3(c, c));
          if (encut > kSynthHbar2m * q * q) g.push_back({g1, g2, g3});
        }
  }
  int coset(const IVec &v) const { return ((v[1] % 2) + 2) % 2; }
  std::array<double, 2> coefficient(int b, int i) const {
    const int c = coset(g[i]);
    const double x = 0.3 + 0.1 * ((i * 7) % 11), y = -0.2 + 0.05 * ((i * 5) % 13);
    if (b < 2 && c == 0) return {x * (b + 1), y};
    if (b == 2 && c == 1) return {y, x};
    if (b == 3) return c == 0 ? std::array<double, 2>{x, y} : std::array<double, 2>{0.5 * y, 0.5 * x};
    return {0, 0};
  }
  SynthWavecar wavecar(int nk) {
    SynthWavecar w;
    w.nk = nk;
    w.nb = 4;
    w.encut = encut;
    for (int i = 0; i < 9; ++i) w.lattice[i] = Ls[i / 3][i % 3];
    w.nplw.assign(nk, static_cast<double>(g.size()));
    w.k.assign(nk, {K[0], K[1], K[2]});
    w.rl = 8.0 * std::max<std::size_t>(g.size(), 16);
    w.values = [this](int, int, int b, int i) { return coefficient(b, i); };
    double on0 = 0, all = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
      const std::array<double, 2> c = coefficient(3, static_cast<int>(i));
      const double n = c[0] * c[0] + c[1] * c[1];
      all += n;
      if (coset(g[i]) == 0) on0 += n;
    }
    share = on0 / all;
    return w;
  }
  // Primitive k of coset c: M^-1 (K' + G0).
  Vec3 kprim(int c) const {
    const SupercellMap map = map_of(M);
    return map.to_primitive({K[0] + G0[c][0], K[1] + G0[c][1], K[2] + G0[c][2]});
  }
};

}  // namespace

TEST(UnfoldUndistorted, WeightsAreZeroOrOneAndThePrimitivePointsOfOneSupercellPointSumToOne) {
  Undistorted u;
  TempDir dir;
  dir.write("WAVECAR", u.wavecar(1).bytes());
  WAVEHIGH w(dir.file("WAVECAR").c_str());
  const GVectors g = w.getGVectors(0, true);
  ASSERT_EQ(g.rows(), static_cast<Eigen::Index>(u.g.size()));
  for (Eigen::Index i = 0; i < g.rows(); ++i) ASSERT_EQ((IVec{g(i, 0), g(i, 1), g(i, 2)}), u.g[i]);
  const SupercellMap map = map_of(u.M);
  std::vector<double> weight[2];
  for (int c = 0; c < 2; ++c) {
    // The primitive point folds onto K' with this G0, by the k-point list's rule.
    const FoldedK f = fold_kpoint(map, u.kprim(c));
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(f.folded[j], u.K[j], 1e-12);
      EXPECT_EQ(f.G[j], u.G0[c][j]);
    }
    weight[c] = spectral_weights(w, 0, 0, get_overlap_G_single_kpt(g, map, u.G0[c]));
  }
  const double want[4][2] = {{1, 0}, {1, 0}, {0, 1}, {u.share, 1 - u.share}};
  for (int b = 0; b < 4; ++b) {
    EXPECT_NEAR(weight[0][b], want[b][0], 1e-6) << b;
    EXPECT_NEAR(weight[1][b], want[b][1], 1e-6) << b;
    EXPECT_NEAR(weight[0][b] + weight[1][b], 1.0, 1e-12) << b;
  }
  EXPECT_GT(u.share, 0.3);
  EXPECT_LT(u.share, 0.95);
}

namespace {

const char kNewkpath[] = "path\n\t2\nLine-Mode\nReciprocal\n\t0.000000   0.000000   0.000000\tA\n"
                         "\t0.500000   0.000000   0.000000\tB\n";

// Files of an unfolding run beside WAVECAR and POSCAR: the path points are
// rows of the mapping table, the list's first line gives no weighted point and
// one segment of all of them.
void unfold_files(const TempDir &dir, const IMat &M, const std::vector<MappingRow> &rows, const Energies &e,
                  double efermi) {
  std::string redef = "matrix\n";
  for (const auto &r : M) redef += strprintf("  %d  %d  %d\n", r[0], r[1], r[2]);
  dir.write("redef.in", redef);
  const int n = static_cast<int>(rows.size());
  std::string kpoints = strprintf("1\t1\t1\t0\t%d\t1\t%d          # Parameters to Generate KPOINTS (Do NOT Edit This "
                                  "Line)\n\t%d\nReciprocal lattice\n",
                                  n, n, n);
  std::string table = "Unfolded K-Points in Primitive-Cell    Folded K-Points in Super-Cell    G-vectors\n";
  std::vector<Vec3> k;
  for (const MappingRow &r : rows) {
    kpoints += strprintf("    %f    %f    %f     0\n", r.ksuper[0], r.ksuper[1], r.ksuper[2]);
    table += strprintf("    %f    %f    %f                  %f    %f    %f                  %d     %d     %d\n",
                       r.kprim[0], r.kprim[1], r.kprim[2], r.ksuper[0], r.ksuper[1], r.ksuper[2], r.gshift[0],
                       r.gshift[1], r.gshift[2]);
    k.push_back(r.ksuper);
  }
  dir.write("KPOINTS", kpoints);
  dir.write("KPOINTS_MAPPING_TABLE", table);
  dir.write("NEWKPATH", kNewkpath);
  dir.write("EIGENVAL", eigenval_text(k, e));
  POSCAR pos;
  ASSERT_TRUE(read_poscar_file(dir.file("POSCAR"), pos));
  dir.write("DOSCAR", doscar_text(efermi, static_cast<int>(e.size()), pos.nant[0]));
  dir.write("INCAR", strprintf("ISPIN = %zu\nLORBIT = 11\n", e.size()));
}

}  // namespace

TEST(UnfoldUndistorted, TheCommandListsEachPrimitiveStateAtItsOwnPoint) {
  Undistorted u;
  TempDir dir;
  dir.write("WAVECAR", u.wavecar(2).bytes());
  // Two lattice points of the primitive cell in the supercell.
  std::string pos = "undistorted supercell\n1.0\n";
  for (const auto &r : u.Ls) pos += strprintf("%.10f %.10f %.10f\n", r[0], r[1], r[2]);
  dir.write("POSCAR", pos + "Al\n2\nDirect\n0 0 0\n0 0.5 0\n");
  const std::vector<MappingRow> rows = {{u.kprim(0), u.K, u.G0[0]}, {u.kprim(1), u.K, u.G0[1]}};
  const std::vector<std::vector<double>> e = {{-1.0, -0.5, 0.25, 1.5}, {-1.0, -0.5, 0.25, 1.5}};
  unfold_files(dir, u.M, rows, {e}, 0.25);
  RunResult r = run_lattivox(dir.path(), {"--unfold"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Written KLABELS file!\n"), std::string::npos);
  EXPECT_NE(r.out.find("Written EBS.dat file!\n"), std::string::npos);
  const auto ebs = read_ebs(dir.read("EBS.dat"));
  ASSERT_EQ(ebs.size(), 2u);
  // Distance between the two primitive points with the primitive cell's reciprocal vectors.
  double B[3][3], c[3] = {0, 0, 0};
  RecMat(u.Lp, B);
  const Vec3 k0 = u.kprim(0), k1 = u.kprim(1);
  for (int j = 0; j < 3; ++j)
    for (int m = 0; m < 3; ++m) c[j] += (k1[m] - k0[m]) * B[m][j];
  const double d = std::sqrt(dot3(c, c));
  const std::vector<std::vector<double>> want0 = {{0, -1.25, 1}, {0, -0.75, 1}, {0, 1.25, u.share}},
                                         want1 = {{d, 0, 1}, {d, 1.25, 1 - u.share}};
  ASSERT_EQ(ebs[0].size(), want0.size());
  ASSERT_EQ(ebs[1].size(), want1.size());
  for (std::size_t i = 0; i < want0.size(); ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ebs[0][i][j], want0[i][j], 1e-6);
  for (std::size_t i = 0; i < want1.size(); ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ebs[1][i][j], want1[i][j], 1e-6);
  EXPECT_EQ(lines_of(dir.read("KLABELS"))[2], strprintf("\tB\t%f", d));
}

// --- the Si supercell run ----------------------------------------------------------------------

namespace {

// The primitive Si bands along L - G - X of the line-mode run (a = 5.431 Å):
// energies at t (0 at G, 1 at L or X) by linear interpolation.
struct SiBands {
  EIGENVAL ev{data_path("band/si_EIGENVAL").c_str(), 6.0};
  std::vector<double> at(bool to_l, double t) const {
    // k-points 0..49 run from L to G, 50..99 from G to X.
    const double x = to_l ? 49 * (1 - t) : 50 + 49 * t;
    const int i = std::min(static_cast<int>(std::floor(x)), to_l ? 48 : 98);
    const double f = x - i;
    std::vector<double> e;
    for (int b = 0; b < ev.NBANDS; ++b) e.push_back((1 - f) * ev.energies[0][i][b] + f * ev.energies[0][i + 1][b]);
    return e;
  }
};

// Where a primitive fcc k-point (fractions of the primitive reciprocal
// vectors) lies: on the G-L line (|x| = |y| = |z|) or the G-X line (two zero
// components) once brought into the first zone, with t from G; false elsewhere.
bool on_path(const Vec3 &k, bool &to_l, double &t) {
  const double b[3][3] = {{-1, 1, 1}, {1, -1, 1}, {1, 1, -1}};  // units of 2π/a
  double best[3] = {0, 0, 0}, r2 = 1e9;
  for (int n1 = -2; n1 <= 2; ++n1)
    for (int n2 = -2; n2 <= 2; ++n2)
      for (int n3 = -2; n3 <= 2; ++n3) {
        const double f[3] = {k[0] + n1, k[1] + n2, k[2] + n3};
        double c[3] = {0, 0, 0};
        for (int j = 0; j < 3; ++j)
          for (int m = 0; m < 3; ++m) c[j] += f[m] * b[m][j];
        if (dot3(c, c) < r2 - 1e-9) {
          r2 = dot3(c, c);
          std::copy(c, c + 3, best);
        }
      }
  double a[3] = {std::fabs(best[0]), std::fabs(best[1]), std::fabs(best[2])};
  std::sort(a, a + 3);
  to_l = a[2] - a[0] < 1e-6;
  t = to_l ? 2 * a[2] : a[2];
  return to_l || a[1] < 1e-6;
}

const IMat kSiM = {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

}  // namespace

TEST(UnfoldSi, SupercellMatrixOfTheRun) {
  POSCAR pos;
  ASSERT_TRUE(read_poscar_file(data_path("wavecar/si/POSCAR"), pos));
  // The fcc primitive cell of the run's lattice constant: M = Ls Lp^-1.
  const double a = 2 * 2.734364, Lp[3][3] = {{0, a / 2, a / 2}, {a / 2, 0, a / 2}, {a / 2, a / 2, 0}};
  double inv[3][3], M[3][3];
  ASSERT_TRUE(inverse3(Lp, inv));
  multi_mat(pos.vec, inv, M);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(M[i][j], kSiM[i][j], 1e-6);
}

TEST(UnfoldSi, WeightsLieInZeroOneSumToOneAndBrightStatesFollowThePrimitiveBands) {
  const SiBands si;
  const SupercellMap map = map_of(kSiM);
  int compared = 0;
  double worst = 0;
  for (const char *run : {"wavecar/si/WAVECAR", "eigenval/si_super_WAVECAR"}) {
    WAVEHIGH w(data_path(run).c_str());
    for (int ik = 0; ik < w.getHeader()._nKpoints; ++ik) {
      const GVectors g = w.getGVectors(ik, true);
      const Vec3 K = {w.getKVectors()(ik, 0), w.getKVectors()(ik, 1), w.getKVectors()(ik, 2)};
      std::vector<double> sum(14, 0.0);
      for (const IVec &G0 : {IVec{0, 0, 0}, IVec{1, 0, 0}}) {
        const std::vector<double> weight = spectral_weights(w, 0, ik, get_overlap_G_single_kpt(g, map, G0));
        for (int b = 0; b < 14; ++b) {
          EXPECT_GE(weight[b], 0.0);
          EXPECT_LE(weight[b], 1.0);
          sum[b] += weight[b];
        }
        bool to_l = false;
        double t = 0;
        if (!on_path(map.to_primitive({K[0] + G0[0], K[1] + G0[1], K[2] + G0[2]}), to_l, t)) continue;
        const std::vector<double> prim = si.at(to_l, t);
        for (int b = 0; b < 14; ++b) {
          if (weight[b] <= 0.5) continue;
          const double e = w.getBands()[0](ik, b).real();
          if (e > prim.back() + 0.5) continue;  // above the 8 bands of the primitive run
          double nearest = 1e9;
          for (double p : prim) nearest = std::min(nearest, std::fabs(e - p));
          EXPECT_LT(nearest, 0.45) << run << " k " << ik << " band " << b + 1 << " E " << e;
          worst = std::max(worst, nearest);
          ++compared;
        }
      }
      for (int b = 0; b < 14; ++b) EXPECT_NEAR(sum[b], 1.0, 1e-9) << run << " k " << ik << " band " << b + 1;
    }
  }
  EXPECT_GE(compared, 25);
  RecordProperty("worst_bright_state_eV", std::to_string(worst));
  std::printf("bright states compared: %d, largest distance to a primitive band %.3f eV\n", compared, worst);
}

namespace {

// The unfolding run of the two-k-point Si WAVECAR: the supercell point Γ
// unfolds onto L = (1/2, 0, 0), the point (-1/2, 1/4, 1/4) onto (1/4, 1/4, 1/4).
void si_run(const TempDir &dir) {
  dir.copy_data("wavecar/si/WAVECAR", "WAVECAR");
  dir.copy_data("wavecar/si/POSCAR", "POSCAR");
  EIGENVAL ev(data_path("eigenval/si_super_k12_EIGENVAL").c_str(), 0);
  const std::vector<MappingRow> rows = {{{0.5, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                                        {{0.25, 0.25, 0.25}, {-0.5, 0.25, 0.25}, {1, 0, 0}}};
  unfold_files(dir, kSiM, rows, ev.energies, 5.9);
}

}  // namespace

TEST(UnfoldSi, TheCommandWritesTheBrightStatesAlongThePrimitivePath) {
  TempDir dir;
  si_run(dir);
  RunResult r = run_lattivox(dir.path(), {"--unfold"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto ebs = read_ebs(dir.read("EBS.dat"));
  ASSERT_EQ(ebs.size(), 2u);
  EIGENVAL ev(data_path("eigenval/si_super_k12_EIGENVAL").c_str(), 0);
  // |L - (1/4, 1/4, 1/4)| = sqrt(11/16) 2π/a of the primitive cell.
  const double d = std::sqrt(11.0 / 16) * 2 * M_PI / (2 * 2.734364);
  for (int j = 0; j < 2; ++j) {
    ASSERT_FALSE(ebs[j].empty());
    for (const std::vector<double> &row : ebs[j]) {
      ASSERT_EQ(row.size(), 3u);
      EXPECT_NEAR(row[0], j == 0 ? 0.0 : d, 1e-5);
      EXPECT_GT(row[2], 0.05);
      EXPECT_LE(row[2], 1.0);
      // E - E_F of one of the bands of that k-point.
      bool found = false;
      for (double e : ev.energies[0][j]) found = found || std::fabs(e - 5.9 - row[1]) < 1e-6;
      EXPECT_TRUE(found) << row[1];
    }
  }
  // At L the four valence bands of Si are bright (L2', L1, L3' twice).
  int bright = 0;
  for (const std::vector<double> &row : ebs[0]) bright += row[1] < 0 && row[2] > 0.5;
  EXPECT_EQ(bright, 4);
  EXPECT_EQ(lines_of(dir.read("KLABELS"))[2], strprintf("\tB\t%f", d));
}

TEST(UnfoldSi, Refusals) {
  TempDir dir;
  const std::vector<Refusal> cases = {
      {{"--unfold"},
       [&] { drop_last_line(dir, "KPOINTS_MAPPING_TABLE"); },
       "Error: KPOINTS_MAPPING_TABLE has 1 rows but KPOINTS 2 path points: they belong to different runs.\n"},
      {{"--unfold"},
       [&] { dir.write("redef.in", "matrix\n 2 0 0\n 0 1 0\n 2 0 0\n"); },
       "Error: the matrix of redef.in is singular (determinant 0); nothing written.\n"},
      {{"--unfold"},
       [&] { dir.write("redef.in", "matrix\n 1 0 0\n 0 2 0\n 0 0 1\n"); },
       "Error: row 1 of KPOINTS_MAPPING_TABLE does not fold k-point 1 of the path with the matrix of redef.in: the "
       "files belong to different runs.\n"},
      {{"--unfold"},
       [&] { std::remove(dir.file("KPOINTS_MAPPING_TABLE").c_str()); },
       "KPOINTS_MAPPING_TABLE IS NOT EXIST!\n"},
      {{"--unfold"}, [&] { std::remove(dir.file("NEWKPATH").c_str()); }, "NEWKPATH IS NOT EXIST!\n"},
      {{"--unfold"},
       [&] { dir.write("DOSCAR", doscar_text(5.9, 1, 2)); },
       "DOSCAR has 2 atoms but POSCAR has 4: they belong to different runs!\n"},
      {{"--unfold"}, [&] { std::remove(dir.file("redef.in").c_str()); }, "redef.in is not exist\n"},
      // A POSCAR of another run (the cell strained by 10 %) would give other
      // path distances and labels.
      {{"--unfold"},
       [&] { replace_in(dir, "POSCAR", " 1.0000000000000000", " 1.1000000000000000"); },
       "Error: lattice vector 1 of WAVECAR (0.000000000 5.468728000 5.468728000) is not that of POSCAR (0.000000000 "
       "6.015600800 6.015600800): they belong to different runs; nothing written.\n"},
      {{"--unfold"},
       [&] { dir.copy_data("wavecar/ga4/WAVECAR", "WAVECAR"); },
       "Error: WAVECAR holds 2 spin(s) but EIGENVAL 1 (ISPIN): they belong to different runs.\n"},
      {{"--unfold"},
       [&] { replace_in(dir, "EIGENVAL", "  -5.0000000E-01  2.5000000E-01", "  -5.0000000E-01  2.0000000E-01"); },
       "Error: k-point 2 of WAVECAR is not k-point 2 of EIGENVAL: they belong to different runs.\n"},
      // The bad inputs of KPOINTS_MAPPING_TABLE itself (the directory last: the
      // set-up writes the file again).
      {{"--unfold"},
       [&] { dir.write("KPOINTS_MAPPING_TABLE", ""); },
       "Error: KPOINTS_MAPPING_TABLE has 0 rows but KPOINTS 2 path points: they belong to different runs.\n"},
      {{"--unfold"},
       [&] {
         dir.write("KPOINTS_MAPPING_TABLE", std::string("k K G\n\x01\x7f\x80\xff", 10) + std::string(1, '\0') + "ab\n");
       },
       "Error: a control byte (\\x01) where text belongs: the file holds binary data (KPOINTS_MAPPING_TABLE, line 2).\n"},
      {{"--unfold"},
       [&] { dir.write("KPOINTS_MAPPING_TABLE", "k K G\n 0.5 0 0 zero 0 0 1 0 0\n"); },
       "Error: a row needs the primitive k, the folded K (three reals each) and three integers G "
       "(KPOINTS_MAPPING_TABLE, line 2).\n"},
      {{"--unfold"},
       [&] { dir.write("KPOINTS_MAPPING_TABLE", "k K G\n 0.5 0 0 0 0 0 2000000 0 0\n"); },
       "Error: a row needs the primitive k, the folded K (three reals each) and three integers G "
       "(KPOINTS_MAPPING_TABLE, line 2).\n"},
      {{"--unfold"},
       [&] {
         std::remove(dir.file("KPOINTS_MAPPING_TABLE").c_str());
         std::filesystem::create_directory(dir.file("KPOINTS_MAPPING_TABLE"));
       },
       "Error: KPOINTS_MAPPING_TABLE is not a regular file.\n"},
  };
  expect_refusals(dir, cases, [&] { si_run(dir); }, {"EBS.dat"});
}
