// Effective masses at the band edges (--band -em, -hem): band runs whose bands
// are exact parabolas of known mass, the fit windows at path ends and segment
// joints, flat bands, the Si run against the published masses and an outside
// quadratic fit, and the requests that are refused without touching
// Effective_Mass.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "Binomial.h"
#include "band.h"
#include "read_write.h"
#include "testutil.h"
#include "textio.h"

namespace {

constexpr double kHbar2Over2m = 3.809982632802457;  // eV Å^2
constexpr double kCell = 4.0;                        // simple cubic lattice constant, Å

// One band: E = e0 + hbar^2 |K - centre|^2 / (2 mass), K Cartesian (1/Å, 2π
// included); mass infinity for a flat band.
struct Parabola {
  double e0;    // eV
  double mass;  // m0
};

struct End {
  Vec3 k;  // fractional
  const char *label;
};

double energy(const Parabola &b, const Vec3 &k) {
  if (std::isinf(b.mass)) return b.e0;
  const double g = 2 * M_PI / kCell;
  const double k2 = g * g * (k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
  return b.e0 + kHbar2Over2m * k2 / b.mass;
}

std::string procar(const std::vector<Vec3> &ks, const std::vector<double> &weights, const std::vector<Parabola> &bands) {
  std::string t = strprintf("PROCAR new format\n# of k-points:  %zu         # of bands:   %zu         # of ions:   1\n\n",
                            ks.size(), bands.size());
  for (std::size_t k = 0; k < ks.size(); ++k) {
    t += strprintf(" k-point  %4zu :    %.8f %.8f %.8f     weight = %.8f\n\n", k + 1, ks[k][0], ks[k][1], ks[k][2],
                   weights[k]);
    for (std::size_t b = 0; b < bands.size(); ++b)
      t += strprintf("band %3zu # energy  %.8f # occ.  1.00000000\n\nion      s     p     d   tot\n"
                     "    1  0.100  0.200  0.000  0.300\n\n",
                     b + 1, energy(bands[b], ks[k]));
  }
  return t;
}

// A band run of a simple cubic cell along the segments (npts points each, both
// ends included), E_F 0: PROCAR, POSCAR, INCAR, DOSCAR with FERMI_LEVEL,
// NEWKPATH and the same path as KPOINTS. With weighted > 0 the run is a
// hybrid-functional one: PROCAR and KPOINTS start with that many weighted
// k-points off the path (Gamma among them).
void write_run(const TempDir &dir, const std::vector<std::pair<End, End>> &segments, int npts,
               const std::vector<Parabola> &bands, int weighted = 0) {
  std::string path = strprintf("parabolic bands\n\t%d\nLine-Mode\nReciprocal\n", npts);
  auto point = [&](const End &e) { path += strprintf("\t%10f   %10f   %10f\t%s\n", e.k[0], e.k[1], e.k[2], e.label); };
  for (const auto &s : segments) {
    point(s.first);
    point(s.second);
    path += "\n";
  }
  std::vector<Vec3> ks;
  std::vector<double> w;
  for (int i = 0; i < weighted; ++i) {
    ks.push_back({0.25 * (i % 3), 0.25 * (i / 3), 0.0});
    w.push_back(1.0);
  }
  for (const auto &s : segments)
    for (int j = 0; j < npts; ++j) {
      const double t = npts > 1 ? static_cast<double>(j) / (npts - 1) : 0.0;
      ks.push_back({s.first.k[0] + t * (s.second.k[0] - s.first.k[0]), s.first.k[1] + t * (s.second.k[1] - s.first.k[1]),
                    s.first.k[2] + t * (s.second.k[2] - s.first.k[2])});
      w.push_back(0.0);
    }
  dir.write("PROCAR", procar(ks, w, bands));
  dir.write("POSCAR", strprintf("sc\n1.0\n%f 0 0\n0 %f 0\n0 0 %f\nSi\n1\nDirect\n0 0 0\n", kCell, kCell, kCell));
  dir.write("INCAR", "ISPIN = 1\nLORBIT = 10\n");
  dir.copy_data("band/si_DOSCAR", "DOSCAR");
  dir.write("FERMI_LEVEL", "0.0\n");
  dir.write("NEWKPATH", path);
  if (weighted == 0) {
    dir.write("KPOINTS", path);
    return;
  }
  std::string list = strprintf("3\t3\t3\t%d\t%zu\t%zu", weighted, ks.size() - weighted, segments.size());
  for (std::size_t s = 0; s < segments.size(); ++s) list += strprintf("\t%d", npts);
  list += "          # Parameters to Generate KPOINTS (Do NOT Edit This Line)\n";
  list += strprintf("\t%zu\nReciprocal lattice\n", ks.size());
  for (std::size_t k = 0; k < ks.size(); ++k) list += strprintf("\t%f\t%f\t%f\t%g\n", ks[k][0], ks[k][1], ks[k][2], w[k]);
  dir.write("KPOINTS", list);
}

const End kG{{0, 0, 0}, "G"}, kX{{0.5, 0, 0}, "X"}, kM{{0.5, 0.5, 0}, "M"};

// Valence band of mass -0.5 and two conduction bands of 0.2 and 1.0, all
// with their extremum at Gamma.
const std::vector<Parabola> kBands = {{-1.0, -0.5}, {1.0, 0.2}, {2.0, 1.0}};

RunResult mass_run(const TempDir &dir, std::vector<std::string> words) {
  words.insert(words.begin(), "--band");
  return run_lattivox(dir.path(), words);
}

// The numbers after "Electron:" and "Hole:" on the mass lines of a file.
struct MassLine {
  std::string label, direction;
  double electron = NAN, hole = NAN;
};
std::vector<MassLine> mass_lines(const std::string &text) {
  std::vector<MassLine> out;
  for (const std::string &line : lines_of(text)) {
    if (line.rfind("LABEL: ", 0) != 0) continue;
    MassLine m;
    std::istringstream w(line);
    std::string word;
    w >> word >> m.label >> word >> m.direction;
    while (w >> word) {
      if (word == "Electron:") w >> m.electron;
      if (word == "Hole:") w >> m.hole;
    }
    out.push_back(m);
  }
  return out;
}

const char *kSummary = "+ -------------------Summary------------------- +\n";

}  // namespace

TEST(EffectiveMassAtBandEdges, ParabolasGiveTheirMassesOnBothSidesOfGamma) {
  TempDir dir;
  write_run(dir, {{kX, kG}, {kG, kM}}, 21, kBands);
  RunResult r = mass_run(dir, {"-em", "G", "l", "G", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\nWritten Effective_Mass file!\n");
  // The masses carry the rounding of the two unit factors (1.0000086).
  EXPECT_EQ(dir.read("Effective_Mass"), std::string(kSummary) +
                                            "Fitting Point: 6\n"
                                            "Band Index:            LUMO = 2\tHOMO = 1\n"
                                            "LABEL: G Direct: Left Electron: 0.200002\tHole: -0.500004\n"
                                            "LABEL: G Direct: Right Electron: 0.200002\tHole: -0.500004\n" +
                                            kSummary + "\n");
  // -nb 2 fits bands 2 and 3 at the edge positions; the block is appended.
  r = mass_run(dir, {"-em", "-nb", "2", "G", "r", "-np", "4"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = dir.read("Effective_Mass");
  EXPECT_NE(text.find("\nFitting Point: 4\nBand Index:            LUMO = 3\tHOMO = 2\n"), std::string::npos) << text;
  std::vector<MassLine> lines = mass_lines(text);
  ASSERT_EQ(lines.size(), 3u);
  for (const MassLine &m : lines) EXPECT_EQ(m.label, "G");
  EXPECT_NEAR(lines[2].electron, 1.0, 1e-3);
  EXPECT_NEAR(lines[2].hole, 0.2, 1e-3 * 0.2);
  EXPECT_NEAR(lines[0].electron, 0.2, 1e-3 * 0.2);
  EXPECT_NEAR(lines[0].hole, -0.5, 1e-3 * 0.5);
}

TEST(EffectiveMassAtBandEdges, WindowsEndAtThePathEndsAndAtSegmentJoints) {
  // Gamma at the start of the path: no point towards the start, so nothing is
  // fitted and the run fails. Towards the end a window of 30 points takes the
  // 11 points up to X and stops at the joint, where the path turns towards M
  // (energies there are no parabola of the path distance).
  TempDir dir;
  write_run(dir, {{kG, kX}, {kX, kM}}, 11, kBands);
  RunResult r = mass_run(dir, {"-em", "-np", "30", "G", "r", "G", "l"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: no point labelled G that is a band edge has path points to its left (towards the start "
                   "of the path): no mass is fitted and Effective_Mass is not changed.\n");
  EXPECT_FALSE(dir.exists("Effective_Mass"));
  r = mass_run(dir, {"-em", "-np", "30", "G", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = dir.read("Effective_Mass");
  EXPECT_NE(text.find("Fitting Point: 30\nBand Index:            LUMO = 2\tHOMO = 1\n"
                      "LABEL: G Direct: Right "),
            std::string::npos)
      << text;
  std::vector<MassLine> lines = mass_lines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].electron, 0.2, 1e-3 * 0.2);
  EXPECT_NEAR(lines[0].hole, -0.5, 1e-3 * 0.5);
  // Towards the start from the middle of a path, the first path point takes part:
  // X-G of 3 points leaves exactly three.
  TempDir three;
  write_run(three, {{kX, kG}, {kG, kM}}, 3, kBands);
  r = mass_run(three, {"-em", "G", "l"});
  ASSERT_EQ(r.status, 0) << r.out;
  lines = mass_lines(three.read("Effective_Mass"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].electron, 0.2, 1e-3 * 0.2);
}

TEST(EffectiveMassAtBandEdges, AFlatBandHasAnInfiniteMass) {
  TempDir dir;
  write_run(dir, {{kX, kG}, {kG, kM}}, 11, {{-1.0, -0.5}, {1.5, std::numeric_limits<double>::infinity()}});
  RunResult r = mass_run(dir, {"-em", "G", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(dir.read("Effective_Mass").find("LABEL: G Direct: Right Electron: inf\tHole: -0.500004\n"),
            std::string::npos)
      << dir.read("Effective_Mass");
}

TEST(EffectiveMassAtBandEdges, HybridRunsFitThePathPointsOnly) {
  // Six weighted k-points (Gamma among them) before the path: they take part
  // neither in the edge positions nor in the fits.
  TempDir dir;
  write_run(dir, {{kX, kG}, {kG, kM}}, 21, kBands, 6);
  RunResult r = mass_run(dir, {"-hem", "G", "l", "G", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<MassLine> lines = mass_lines(dir.read("Effective_Mass"));
  ASSERT_EQ(lines.size(), 2u);
  for (const MassLine &m : lines) {
    EXPECT_NEAR(m.electron, 0.2, 1e-3 * 0.2) << m.direction;
    EXPECT_NEAR(m.hole, -0.5, 1e-3 * 0.5) << m.direction;
  }
}

TEST(EffectiveMassAtBandEdges, SiliconHolesAtGammaAndTheLongitudinalElectronMass) {
  TempDir dir;
  for (const char *f : {"PROCAR", "POSCAR", "INCAR", "DOSCAR", "NEWKPATH"}) dir.copy_data(std::string("band/si_") + f, f);
  dir.copy_data("band/si_NEWKPATH", "KPOINTS");  // the run's line-mode KPOINTS with labels
  dir.write("FERMI_LEVEL", "6.0\n");
  // Holes at the valence-band maximum: negative towards L and towards X.
  RunResult r = mass_run(dir, {"-em", "GAMMA", "l", "GAMMA", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<MassLine> lines = mass_lines(dir.read("Effective_Mass"));
  ASSERT_EQ(lines.size(), 2u);
  for (const MassLine &m : lines) {
    EXPECT_TRUE(std::isnan(m.electron));
    EXPECT_LT(m.hole, -0.1) << m.direction;
  }
  // The conduction-band minimum lies between the labelled points (84 % of
  // Gamma-X), so its mass comes from the model: the longitudinal mass of
  // silicon, about 0.9 in PBE, from either side of the minimum.
  {
    ScopedChdir in(dir.path());
    POSCAR pos;
    ASSERT_TRUE(read_poscar_file("POSCAR", pos));
    BAND band;
    SpinSettings run;
    run.lorbit = 11;
    band.readPROCAR(run);
    const std::vector<double> D = band.getkpointsline(pos.vec);
    const std::vector<std::vector<int>> gap = band.BandGap(1, D, 6.0, false);
    ASSERT_EQ(gap.size(), 3u);
    ASSERT_EQ(gap[1].front(), 91);  // and its image at 108 on X-Gamma
    const int lumo = gap[0][1];
    EXPECT_EQ(lumo, 5);
    for (bool forward : {true, false}) {
      const double m = band.Effective_Mass(6, 91, lumo - 1, forward, D, 6.0);
      EXPECT_GT(m, 0.7) << forward;
      EXPECT_LT(m, 1.1) << forward;
    }
    // The fits equal numpy's quadratic fits of the same points (si_mass_fits.txt).
    std::ifstream ref(data_path("band/si_mass_fits.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(ref, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<double> v = numbers_of(line);
      ASSERT_EQ(v.size(), 7u) << line;
      const int b = static_cast<int>(v[0]) - 1, first = static_cast<int>(v[1]) - 1, last = static_cast<int>(v[2]) - 1;
      const int step = last > first ? 1 : -1, n = std::abs(last - first) + 1;
      std::vector<double> x, y, c;
      for (int p = first; p != last + step; p += step) {
        x.push_back(D[p] * kBohrPerAngstrom);
        y.push_back((band.energies[p * band.NBANDS + b] - 6.0) * kHartreePerEV);
      }
      ASSERT_TRUE(EMatrix(x, y, n, 3, c));
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], v[3 + i], 1e-8 * std::fabs(v[3 + i])) << line << " c" << i;
      EXPECT_NEAR(band.Effective_Mass(n, first, b, step > 0, D, 6.0), v[6], 1e-8) << line;
      ++checked;
    }
    EXPECT_EQ(checked, 2);
  }
  // The command gives the same hole mass towards L (six decimals).
  EXPECT_EQ(lines[0].direction, "Left");
  EXPECT_NEAR(lines[0].hole, -0.68808253890275728, 1e-6);
}

// Gamma at both ends of G-X-M-G: the first Gamma has no point to its left,
// the last one has; each direction is fitted at the first Gamma that has
// points on its side.
TEST(EffectiveMassAtBandEdges, ALabelOnThePathTwiceIsFittedWhereTheSideHasPoints) {
  TempDir dir;
  write_run(dir, {{kG, kX}, {kX, kM}, {kM, kG}}, 11, kBands);
  RunResult r = mass_run(dir, {"-em", "GAMMA", "l", "G", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<MassLine> lines = mass_lines(dir.read("Effective_Mass"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].label, "GAMMA");  // the file's G, spelt as asked
  EXPECT_EQ(lines[1].label, "G");
  for (const MassLine &m : lines) {
    EXPECT_NEAR(m.electron, 0.2, 1e-3 * 0.2) << m.direction;
    EXPECT_NEAR(m.hole, -0.5, 1e-3 * 0.5) << m.direction;
  }
  // A point on the path once, at its start: nothing to its left.
  write_run(dir, {{kG, kX}, {kX, kM}}, 11, kBands);
  dir.write("Effective_Mass", "an earlier block\n");
  r = mass_run(dir, {"-em", "\\Gamma", "l"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: no point labelled \\Gamma that is a band edge has path points to its left (towards the "
                   "start of the path): no mass is fitted and Effective_Mass is not changed.\n");
  EXPECT_EQ(dir.read("Effective_Mass"), "an earlier block\n");
}

// A Cartesian KPOINTS (units of 2 pi / scale factor): a simple cubic cell of
// 4 Angstrom given as scale 2 and rows of 2, so M (1/2 1/2 0) is (1/4 1/4 0).
// A conduction band of negative mass has its minimum at M, the far end.
TEST(EffectiveMassAtBandEdges, CartesianPointsAreTheirFractions) {
  TempDir dir;
  write_run(dir, {{kX, kG}, {kG, kM}}, 11, {{-1.0, -0.5}, {8.0, -1.0}});
  dir.write("POSCAR", "sc\n2.0\n2 0 0\n0 2 0\n0 0 2\nSi\n1\nDirect\n0 0 0\n");
  dir.write("KPOINTS", "X-G-M in Cartesian coordinates\n11\nLine-Mode\nCartesian\n 0.25 0 0 ! X\n 0 0 0 ! G\n\n"
                       " 0 0 0 ! G\n 0.25 0.25 0 ! M\n");
  RunResult r = mass_run(dir, {"-em", "M", "l"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<MassLine> lines = mass_lines(dir.read("Effective_Mass"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].electron, -1.0, 1e-3);
}

// The hybrid band KPOINTS as VASP users write it: an explicit list of the
// weighted mesh points, then the zero-weight path points; NEWKPATH gives the
// segments and their labels.
TEST(EffectiveMassAtBandEdges, HybridExplicitListsFindTheirSegmentsInNEWKPATH) {
  TempDir dir;
  write_run(dir, {{kX, kG}, {kG, kM}}, 21, kBands, 6);
  RunResult kahse = mass_run(dir, {"-hb"});
  ASSERT_EQ(kahse.status, 0) << kahse.out;
  const std::string table = dir.read("BAND.dat"), klabels = dir.read("KLABELS");
  // The same points as "Explicit k-points list", line 1 a comment.
  std::string list = dir.read("KPOINTS");
  list.replace(0, list.find('\n'), "Explicit k-points list: 3x3x3 mesh, then X-G-M");
  dir.write("KPOINTS", list);
  RunResult r = mass_run(dir, {"-hb"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("BAND.dat"), table);
  EXPECT_EQ(dir.read("KLABELS"), klabels);
  r = mass_run(dir, {"-hem", "G", "l", "G", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<MassLine> lines = mass_lines(dir.read("Effective_Mass"));
  ASSERT_EQ(lines.size(), 2u);
  for (const MassLine &m : lines) EXPECT_NEAR(m.electron, 0.2, 1e-3 * 0.2) << m.direction;
  // A list whose path does not follow NEWKPATH: the message names the layouts.
  dir.write("NEWKPATH", "path\n\t21\nLine-Mode\nReciprocal\n 0.5 0 0 X\n 0 0 0 G\n\n 0 0 0 G\n 0.5 0 0 X\n");
  r = mass_run(dir, {"-hb"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: segment 2 of NEWKPATH (G-X) does not end at a path point of KPOINTS: the h forms need the "
                   "KPOINTS of a hybrid-functional band run: line 1 as --kahse writes it, or an explicit list (line 2 "
                   "the number of k-points, line 3 \"Reciprocal\", then a point and its weight a line: the weighted "
                   "mesh points, then the zero-weight path points, segment after segment as NEWKPATH lists them).\n");
}

// Every request is checked before the first file (Fermi_Energy, KLABELS) is written.
TEST(EffectiveMassAtBandEdges, RefusedRequestsLeaveEffectiveMassAsItWas) {
  const std::string before = "an earlier block\n";
  struct Case {
    const char *run;  // "si", "ge" or "short" (2 points per segment)
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {"ge", {"-em", "GAMMA", "l"},
       "LATTIVOX Currently only supported effective mass calculation for Non-Charged & Non-Magnetic Semiconductor!\n"},
      {"metal", {"-em", "GAMMA", "l"}, "The Band Character is Metallic,Band_Gap < 0\n"},
      {"nokpoints", {"-em", "GAMMA", "l"}, "KPOINTS IS NOT EXIST!\n"},
      {"si", {"-em", "GAMMA", "x"}, "The second parameter must be ``l`` or ``r``!\n"},
      {"si", {"-em", "W", "l"}, "The first parameter W is not High-Symm-Point!\n"},
      {"si", {"-em", "GAMMA", "l", "X", "r"}, "The X is not VBM or CBM, please select again!\n"},
      {"si", {"-em", "-np", "2", "GAMMA", "l"}, "Error: -np 2: a parabola needs at least 3 points.\n"},
      {"si", {"-em", "-nb", "8", "GAMMA", "l"},
       "Error: -nb 8: the highest occupied band must lie in 1 .. 7 (PROCAR has 8 bands).\n"},
      {"si", {"-em", "GAMMA", "l", "GAMMA"},
       "Error: the word GAMMA has no partner: the words after -em go in pairs (-np n, -nb n, or a point label and l "
       "or r).\n"},
      {"short", {"-em", "G", "l"},
       "Error: band 2 has 2 path points from path point 2 towards the start of the path before the path or its "
       "segment ends; a parabola needs at least 3.\n"},
      {"short", {"-em", "G", "r"},
       "Error: band 2 has 2 path points from path point 2 towards the end of the path before the path or its "
       "segment ends; a parabola needs at least 3.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    const std::string run = c.run;
    if (run == "short") {
      write_run(dir, {{kX, kG}, {kG, kM}}, 2, kBands);
    } else {
      const std::string fixture = run == "ge" ? "ge" : "si";
      for (const char *f : {"PROCAR", "POSCAR", "INCAR", "DOSCAR", "NEWKPATH"})
        dir.copy_data("band/" + fixture + "_" + f, f);
      if (run != "nokpoints") dir.copy_data("band/" + fixture + "_NEWKPATH", "KPOINTS");
      dir.write("FERMI_LEVEL", run == "metal" ? "5.0\n" : run == "ge" ? "5.3257\n" : "6.0\n");
    }
    dir.write("Effective_Mass", before);
    const std::vector<std::string> files = dir.listing();
    RunResult r = mass_run(dir, c.words);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(dir.read("Effective_Mass"), before) << c.message;
    EXPECT_EQ(dir.listing(), files) << c.message;
  }
}
