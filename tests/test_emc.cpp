// Effective masses along directions (--em): the k-point list of the first run
// (mesh points, then points on the requested Cartesian lines), the masses of
// the second run from an EIGENVAL of exact parabolas (an anisotropic
// conduction band and an isotropic valence band) and the inputs that are
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "testutil.h"
#include "textio.h"

namespace {

constexpr double kHbar2Over2m = 3.809982632802457;  // eV Å^2
constexpr double kA = 5.431;                         // fcc Si lattice constant of band/si_POSCAR, Å

using Vec = std::array<double, 3>;

// Cartesian k (1/Å, 2π included) of fractional k in the fcc cell of si_POSCAR:
// b1 = 2π/a (-1, 1, 1), b2 = 2π/a (1, -1, 1), b3 = 2π/a (1, 1, -1).
Vec cartesian(const Vec &k) {
  const double g = 2 * M_PI / kA;
  return {g * (-k[0] + k[1] + k[2]), g * (k[0] - k[1] + k[2]), g * (k[0] + k[1] - k[2])};
}

// A band E = e0 + hbar^2/2 sum_i K_i^2 / m_i (Cartesian axes; m infinite: flat along that axis).
struct Band {
  double e0;
  Vec mass;
};

double energy(const Band &b, const Vec &k) {
  const Vec K = cartesian(k);
  double e = b.e0;
  for (int i = 0; i < 3; ++i)
    if (!std::isinf(b.mass[i])) e += kHbar2Over2m * K[i] * K[i] / b.mass[i];
  return e;
}

// Directions from Gamma: towards X (Cartesian x), towards (1/2 0 1/2) (y) and towards L ([111]).
const char *kDirections = "0 0 0  0 0.5 0.5  G-X\n0 0 0  0.5 0 0.5  G-Y\n0 0 0  0.5 0.5 0.5  G-L\n";

std::string emc_in(int mode, int npts = 8, double step = 0.02, const char *directions = kDirections,
                   int ndirections = 3) {
  return strprintf("%d\nG\n0.5\n%d\n%g\n%d\n%s", mode, npts, step, ndirections, directions);
}

struct Kpoint {
  Vec k;
  int weight;
};

std::vector<Kpoint> read_emckpt(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  std::vector<Kpoint> out;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n <= 3) continue;
    std::vector<double> v = numbers_of(line);
    EXPECT_EQ(v.size(), 4u) << line;
    if (v.size() == 4) out.push_back({{v[0], v[1], v[2]}, static_cast<int>(v[3])});
  }
  return out;
}

// The EIGENVAL of a run over the k-points (ISPIN 1, or 2 with the spin-down
// energies shifted by `split` eV, of the bands `down` when given).
std::string eigenval(const std::vector<Kpoint> &ks, const std::vector<Band> &bands, int ispin = 1, double split = 0,
                     const std::vector<Band> &down = {}) {
  std::string t = strprintf("    2    2    1    %d\n  0.2002393E+02  0.3840297E-09  0.3840297E-09  0.3840297E-09  "
                            "0.5000000E-15\n  1.000000000000000E-004\n  CAR \n parabolic bands\n      8 %6zu %6zu\n",
                            ispin, ks.size(), bands.size());
  for (const Kpoint &k : ks) {
    t += strprintf(" \n  %.7E  %.7E  %.7E  %.7E\n", k.k[0], k.k[1], k.k[2], 1.0 / ks.size());
    for (std::size_t b = 0; b < bands.size(); ++b) {
      const double e = energy(bands[b], k.k);
      if (ispin == 1)
        t += strprintf("%5zu   %12.6f   1.000000\n", b + 1, e);
      else
        t += strprintf("%5zu   %12.6f   %12.6f   1.000000   1.000000\n", b + 1, e,
                       (down.empty() ? e : energy(down[b], k.k)) + split);
    }
  }
  return t;
}

// The inputs of both runs around a Si-cell calculation with E_F = 0.
void setup(const TempDir &dir, const std::string &emc) {
  dir.copy_data("band/si_POSCAR", "POSCAR");
  dir.copy_data("band/si_DOSCAR", "DOSCAR");
  dir.write("INCAR", "ISPIN = 1\n");
  dir.write("FERMI_LEVEL", "0.0\n");
  dir.write("EMC.in", emc);
}

RunResult em(const TempDir &dir, std::vector<std::string> words = {}) {
  words.insert(words.begin(), "--em");
  return run_lattivox(dir.path(), words);
}

// The direction lines of Effective_Mass: label, electron mass, its R^2, hole mass, its R^2.
struct Row {
  std::string label;
  double electron, r2e, hole, r2h;
};
std::vector<Row> rows_of(const std::string &text) {
  std::vector<Row> rows;
  for (const std::string &line : lines_of(text)) {
    if (line.rfind("K-Path Index ", 0) != 0) continue;
    Row r;
    char label[128];
    EXPECT_EQ(std::sscanf(line.c_str(), "K-Path Index %*d: %127s %lf (%lf) %lf (%lf)", label, &r.electron, &r.r2e,
                          &r.hole, &r.r2h),
              5)
        << line;
    r.label = label;
    rows.push_back(r);
  }
  return rows;
}

const double kInf = std::numeric_limits<double>::infinity();
// Valence band of mass -0.5, conduction band of masses 0.2, 1.0, 0.5 along x, y, z, and a higher band of 1.0.
const std::vector<Band> kBands = {{-1.0, {-0.5, -0.5, -0.5}}, {1.0, {0.2, 1.0, 0.5}}, {3.0, {1.0, 1.0, 1.0}}};

}  // namespace

TEST(EffectiveMassAlongDirections, FirstRunListsTheMeshAndPointsOnTheRequestedLines) {
  TempDir dir;
  setup(dir, emc_in(1));
  RunResult r = em(dir);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Written EMCKPT file!\n");
  const std::string text = dir.read("EMCKPT");
  std::istringstream in(text);
  std::string l1, l2, l3;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  int nirr = 0, npts = 0, ndir = 0;
  char letter = 0;
  ASSERT_EQ(std::sscanf(l1.c_str(), "%c\t%d\t%d\t%d\t", &letter, &nirr, &npts, &ndir), 4) << l1;
  EXPECT_EQ(l1.substr(l1.find("#")), "# Parameters to Generate KPOINTS (Don't Edit This Line)");
  EXPECT_EQ(letter, 'G');
  EXPECT_EQ(npts, 8);
  EXPECT_EQ(ndir, 3);
  EXPECT_EQ(l2, strprintf("\t%d", nirr + 24));
  EXPECT_EQ(l3, "Reciprocal lattice");
  const std::vector<Kpoint> ks = read_emckpt(text);
  ASSERT_EQ(ks.size(), static_cast<std::size_t>(nirr + 24));
  // The spacing 0.5 gives the fcc cell (|b| = 2.004/Å) a Gamma-centred 4 x 4 x 4 mesh.
  int total = 0;
  for (int i = 0; i < nirr; ++i) total += ks[i].weight;
  EXPECT_EQ(total, 64);
  EXPECT_EQ(nirr, 8);
  // Point j of each direction lies j * 0.02/Å from Gamma along the Cartesian
  // line towards its end point (six decimals in the file).
  const Vec ends[3] = {{1, 0, 0}, {0, 1, 0}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}};
  for (int d = 0; d < 3; ++d)
    for (int j = 0; j < 8; ++j) {
      const Kpoint &p = ks[nirr + 8 * d + j];
      EXPECT_EQ(p.weight, 0);
      const Vec K = cartesian(p.k);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(K[i], 0.02 * j * ends[d][i], 5e-6) << d << " " << j << " " << i;
    }
}

TEST(EffectiveMassAlongDirections, SecondRunReproducesTheMassesAlongThreeDirections) {
  TempDir dir;
  setup(dir, emc_in(1));
  ASSERT_EQ(em(dir).status, 0);
  const std::vector<Kpoint> ks = read_emckpt(dir.read("EMCKPT"));
  dir.write("EIGENVAL", eigenval(ks, kBands));
  dir.write("EMC.in", emc_in(2));
  RunResult r = em(dir);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten Effective_Mass file!\n");
  const std::string text = dir.read("Effective_Mass");
  EXPECT_EQ(text.rfind("+ -------------------Summary------------------- +\n"
                       "Fitting Point: 8\n"
                       "Band Index:            LUMO = 2\tHOMO = 1\n"
                       "Effective-Mass (in m0)\tElectron (R2)\tHole (R2)\n"
                       "K-Path Index 1: G-X\t0.",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 51), "+ -------------------Summary------------------- +\n\n");
  std::vector<Row> rows = rows_of(text);
  ASSERT_EQ(rows.size(), 3u);
  // Along x, y and [111] (1/m = (1/0.2 + 1/1 + 1/0.5) / 3): 0.2, 1.0, 0.375; holes -0.5.
  const double electrons[3] = {0.2, 1.0, 0.375};
  const char *labels[3] = {"G-X", "G-Y", "G-L"};
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(rows[d].label, labels[d]);
    EXPECT_NEAR(rows[d].electron / electrons[d], 1.0, 1e-3) << d;
    EXPECT_NEAR(rows[d].hole / -0.5, 1.0, 1e-3) << d;
    EXPECT_GT(rows[d].r2e, 0.999999) << d;
    EXPECT_GT(rows[d].r2h, 0.999999) << d;
  }
  // EMCKPT is not read: moved to KPOINTS for the VASP run, emptied or garbled,
  // the masses come from EIGENVAL checked against EMC.in and POSCAR alike.
  const std::string masses = dir.read("Effective_Mass");
  ASSERT_EQ(std::rename(dir.file("EMCKPT").c_str(), dir.file("KPOINTS").c_str()), 0);
  for (const char *emckpt : {"(none)", "", "garbage\n"}) {
    if (std::string(emckpt) != "(none)") dir.write("EMCKPT", emckpt);
    ASSERT_EQ(em(dir).status, 0) << emckpt;
    EXPECT_EQ(dir.read("Effective_Mass"), masses) << emckpt;
  }
  // -b 2: band 2 is fitted as the occupied one and band 3 (1.0 everywhere) as the empty one.
  r = em(dir, {"-b", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(dir.read("Effective_Mass").find("LUMO = 3\tHOMO = 2\n"), std::string::npos);
  rows = rows_of(dir.read("Effective_Mass"));
  ASSERT_EQ(rows.size(), 3u);
  for (int d = 0; d < 3; ++d) {
    EXPECT_NEAR(rows[d].electron, 1.0, 1e-3) << d;
    EXPECT_NEAR(rows[d].hole / electrons[d], 1.0, 1e-3) << d;
  }
}

// Found by fuzzing: a direction far out in reciprocal space (|k| over a
// thousand) has its points written by VASP with eight digits, coarser than
// the fixed 1e-5 the run was checked with; the run on EMCKPT was refused as
// belonging to another EMC.in.
TEST(EffectiveMassAlongDirections, PointsFarFromGammaReadBackWithTheirDigits) {
  TempDir dir;
  const char *far = "1234.567891 0 0  1235.567891 0 0  FAR\n";
  setup(dir, emc_in(1, 6, 0.02, far, 1));
  ASSERT_EQ(em(dir).status, 0);
  const std::vector<Kpoint> ks = read_emckpt(dir.read("EMCKPT"));
  dir.write("EIGENVAL", eigenval(ks, kBands));
  dir.write("EMC.in", emc_in(2, 6, 0.02, far, 1));
  const RunResult r = em(dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(rows_of(dir.read("Effective_Mass")).size(), 1u);
}

TEST(EffectiveMassAlongDirections, EachSpinIsFittedApartAndFlatBandsAreInfinitelyHeavy) {
  // A valence band flat along y and z, an ISPIN 2 run whose spin-down channel
  // is the spin-up one shifted: both blocks give the same masses.
  TempDir dir;
  setup(dir, emc_in(1));
  ASSERT_EQ(em(dir).status, 0);
  const std::vector<Kpoint> ks = read_emckpt(dir.read("EMCKPT"));
  dir.write("EIGENVAL", eigenval(ks, {{-1.0, {-0.5, kInf, kInf}}, {1.0, {0.2, 1.0, 0.5}}}, 2, 0.1));
  dir.write("INCAR", "ISPIN = 2\n");
  ::unlink(dir.file("DOSCAR").c_str());  // E_F 0 from FERMI_LEVEL alone
  dir.write("EMC.in", emc_in(2));
  RunResult r = em(dir);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = dir.read("Effective_Mass");
  const std::vector<Row> rows = rows_of(text);
  ASSERT_EQ(rows.size(), 6u);
  for (int s = 0; s < 2; ++s) {
    const Row *spin = &rows[3 * s];
    EXPECT_NEAR(spin[0].hole / -0.5, 1.0, 1e-3) << s;
    EXPECT_EQ(spin[1].hole, kInf) << s;
    EXPECT_EQ(spin[1].r2h, 1.0) << s;
    EXPECT_NEAR(spin[2].hole / -1.5, 1.0, 1e-3) << s;  // 1/m = -2/3 along [111]
    EXPECT_NEAR(spin[1].electron, 1.0, 1e-3) << s;
  }
  EXPECT_NE(text.find("K-Path Index 2: G-Y\t1.0"), std::string::npos);
  EXPECT_NE(text.find("\tinf (1.000000)\n"), std::string::npos);
}

// With two spins of different masses each spin gets its own: one block per
// spin, labelled as the band tables label them, never a mix of the two.
TEST(EffectiveMassAlongDirections, TwoSpinsOfDifferentMassesGiveTwoBlocks) {
  TempDir dir;
  setup(dir, emc_in(1));
  ASSERT_EQ(em(dir).status, 0);
  const std::vector<Kpoint> ks = read_emckpt(dir.read("EMCKPT"));
  // Spin down: a lighter valence band and a heavier conduction band.
  const std::vector<Band> down = {{-1.2, {-0.25, -0.25, -0.25}}, {1.1, {0.4, 2.0, 1.0}}, {3.0, {1.0, 1.0, 1.0}}};
  dir.write("EIGENVAL", eigenval(ks, kBands, 2, 0.0, down));
  dir.write("INCAR", "ISPIN = 2\n");
  dir.write("EMC.in", emc_in(2));
  RunResult r = em(dir);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = dir.read("Effective_Mass");
  EXPECT_EQ(text.rfind("+ -------------------Summary------------------- +\n"
                       "Fitting Point: 8\n"
                       "Band Index_UP:         LUMO = 2\tHOMO = 1\n"
                       "Effective-Mass_UP (in m0)\tElectron (R2)\tHole (R2)\n"
                       "K-Path Index 1: G-X\t0.",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\nBand Index_DW:         LUMO = 2\tHOMO = 1\n"
                      "Effective-Mass_DW (in m0)\tElectron (R2)\tHole (R2)\n"
                      "K-Path Index 1: G-X\t0."),
            std::string::npos)
      << text;
  const std::vector<Row> rows = rows_of(text);
  ASSERT_EQ(rows.size(), 6u);
  const double up[3] = {0.2, 1.0, 0.375}, dw[3] = {0.4, 2.0, 0.75};
  for (int d = 0; d < 3; ++d) {
    EXPECT_NEAR(rows[d].electron / up[d], 1.0, 1e-3) << d;
    EXPECT_NEAR(rows[d].hole / -0.5, 1.0, 1e-3) << d;
    EXPECT_NEAR(rows[3 + d].electron / dw[d], 1.0, 1e-3) << d;
    EXPECT_NEAR(rows[3 + d].hole / -0.25, 1.0, 1e-3) << d;
  }
}

// A mode other than 1 and 2 did nothing with status 0: refused, nothing written.
TEST(EffectiveMassAlongDirections, OtherModesAreRefused) {
  TempDir dir;
  for (int mode : {3, 0, -1}) {
    setup(dir, emc_in(mode));
    RunResult r = em(dir, {"-b", "4"});
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.out, "Error: the mode " + std::to_string(mode) +
                         " is neither 1 (write EMCKPT) nor 2 (the effective masses) (EMC.in, line 1).\n");
    EXPECT_FALSE(dir.exists("EMCKPT"));
    EXPECT_FALSE(dir.exists("Effective_Mass"));
  }
  // Without directions the list holds the mesh points only.
  dir.write("EMC.in", emc_in(1, 8, 0.02, "", 0));
  ASSERT_EQ(em(dir).status, 0);
  EXPECT_EQ(read_emckpt(dir.read("EMCKPT")).size(), 8u);
}

TEST(EffectiveMassAlongDirections, RunsThatDoNotFitTheirInputsAreRefused) {
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> change;  // applied to a finished second-run directory
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {"EMC.in missing", [](const TempDir &d) { ::unlink(d.file("EMC.in").c_str()); }, {}, "EMC.in IS NOT EXIST!\n"},
      {"POSCAR missing", [](const TempDir &d) { ::unlink(d.file("POSCAR").c_str()); }, {}, "POSCAR IS NOT EXIST!\n"},
      {"three points", [](const TempDir &d) { d.write("EMC.in", emc_in(2, 3)); }, {},
       "Error: EMC.in asks for 3 points per direction; the fits need at least 4 (and at most 10000000 points in "
       "all).\n"},
      {"no step", [](const TempDir &d) { d.write("EMC.in", emc_in(2, 8, 0.0)); }, {},
       "Error: EMC.in gives the step 0 between the points of a direction; it must be a positive number.\n"},
      {"no direction", [](const TempDir &d) { d.write("EMC.in", emc_in(2, 8, 0.02, "0 0 0 0 0 0 none\n", 1)); }, {},
       "Error: direction 1 (none) of EMC.in ends where it starts: it gives no direction.\n"},
      {"no label", [](const TempDir &d) { d.write("EMC.in", emc_in(2, 8, 0.02, "0 0 0 0 0 1\n", 1)); }, {},
       "Error: a direction needs the start (three numbers), the end (three numbers) and a label (EMC.in, line 7).\n"},
      {"start not finite", [](const TempDir &d) { d.write("EMC.in", emc_in(2, 8, 0.02, "0 nan 0 0 0 1 X\n", 1)); }, {},
       "Error: a direction needs the start (three numbers), the end (three numbers) and a label (EMC.in, line 7).\n"},
      {"short file", [](const TempDir &d) { d.write("EMC.in", "2\nG\n0.5\n"); }, {},
       "Error: EMC.in ends before line 4, which gives the points per direction.\n"},
      {"no mode", [](const TempDir &d) { d.write("EMC.in", "two\n"); }, {},
       "Error: no integer for the mode (1: write EMCKPT, 2: the masses) (EMC.in, line 1).\n"},
      // A value is its line's first word, whole: "2x" was mode 2, 8.7 points were 8.
      {"mode 2x", [](const TempDir &d) { d.write("EMC.in", "2x" + emc_in(2).substr(1)); }, {},
       "Error: no integer for the mode (1: write EMCKPT, 2: the masses) (EMC.in, line 1).\n"},
      {"8.7 points", [](const TempDir &d) { d.write("EMC.in", strprintf("2\nG\n0.5\n8.7\n0.02\n3\n%s", kDirections)); },
       {}, "Error: no integer for the points per direction (EMC.in, line 4).\n"},
      {"spacing 0.5x", [](const TempDir &d) { d.write("EMC.in", strprintf("2\nG\n0.5x\n8\n0.02\n3\n%s", kDirections)); },
       {}, "Error: no number for the k-spacing (EMC.in, line 3).\n"},
      {"a k-point short", [](const TempDir &d) {
         std::string e = d.read("EIGENVAL");
         e.replace(e.find("     32      3"), 14, "     31      3");
         d.write("EIGENVAL", e.substr(0, e.rfind(" \n")));
       }, {},
       "Error: EIGENVAL holds 31 k-points, but EMC.in asks for 32 (8 mesh points, then 3 directions of 8 points): "
       "EIGENVAL does not belong to this EMC.in.\n"},
      {"another step", [](const TempDir &d) { d.write("EMC.in", emc_in(2, 8, 0.03)); }, {},
       "Error: k-point 10 of EIGENVAL (0.000000 0.008644 0.008644) is not point 2 of direction 1 (0.000000 0.012966 "
       "0.012966): EIGENVAL does not belong to this EMC.in.\n"},
      {"band 0", [](const TempDir &) {}, {"-b", "0"},
       "Error: -b 0: the highest occupied band must lie in 1 .. 2 (EIGENVAL has 3 bands).\n"},
      // -1 stood for "no -b" and took the bands next to E_F.
      {"band -1", [](const TempDir &) {}, {"-b", "-1"}, "Error: -b -1: the highest occupied band is 1 or more.\n"},
      {"band 3", [](const TempDir &) {}, {"-b", "3"},
       "Error: -b 3: the highest occupied band must lie in 1 .. 2 (EIGENVAL has 3 bands).\n"},
      {"no empty band", [](const TempDir &d) { d.write("FERMI_LEVEL", "50.0\n"); }, {},
       "Error: no band of EIGENVAL lies wholly above the Fermi energy (50.000000 eV); name the highest occupied band "
       "with -b n.\n"},
  };
  // One first run gives the k-points of every case's finished run.
  TempDir first;
  setup(first, emc_in(1));
  ASSERT_EQ(em(first).status, 0);
  const std::string finished = eigenval(read_emckpt(first.read("EMCKPT")), kBands);
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, emc_in(2));
    dir.write("EIGENVAL", finished);
    c.change(dir);
    RunResult r = em(dir, c.words);
    EXPECT_EQ(r.status, 1) << c.what;
    // The second run has written Fermi_Energy before it reads EIGENVAL.
    std::string out = r.out;
    const std::string fermi = "Written Fermi_Energy File!\n";
    if (out.rfind(fermi, 0) == 0) out = out.substr(fermi.size());
    EXPECT_EQ(out, c.message) << c.what;
    EXPECT_FALSE(dir.exists("Effective_Mass")) << c.what;
  }
}
