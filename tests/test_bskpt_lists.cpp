// Special k-point lists: irreducible meshes against published counts and VASP's
// own IBZKPT, the hybrid-functional list, FERMIKPT, 3DbandKPT and the
// unfolding list with its mapping table, checked as VASP KPOINTS files and,
// for unfolding, by the Cartesian k-vector that both cells must share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bskpt.h"
#include "kpta.h"
#include "read_write.h"
#include "testutil.h"
#include "textio.h"
#include "tools.h"

namespace {

POSCAR load(const std::string &rel) {
  POSCAR pos;
  EXPECT_TRUE(read_poscar_file(data_path(rel), pos)) << rel;
  return pos;
}

// An explicit VASP k-point list: comment line, count, "Reciprocal ...", then
// exactly that many lines of three fractions and an integer weight.
struct ExplicitList {
  std::string first;
  std::vector<Vec3> points;
  std::vector<int> weights;
};

ExplicitList read_explicit(const std::string &text) {
  ExplicitList list;
  std::vector<std::string> lines = lines_of(text);
  EXPECT_GE(lines.size(), 3u);
  if (lines.size() < 3) return list;
  EXPECT_EQ(text.back(), '\n');
  list.first = lines[0];
  int count = -1;
  EXPECT_EQ(std::sscanf(lines[1].c_str(), "%d", &count), 1) << lines[1];
  EXPECT_EQ(lines[2].compare(0, 10, "Reciprocal"), 0) << lines[2];
  EXPECT_EQ(static_cast<int>(lines.size()), 3 + count) << "count line " << count;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    Vec3 k;
    int w = -1, used = 0;
    EXPECT_EQ(std::sscanf(lines[i].c_str(), "%lf%lf%lf%d%n", &k[0], &k[1], &k[2], &w, &used), 4)
        << "line " << i + 1 << ": " << lines[i];
    EXPECT_EQ(lines[i].find_first_not_of(" \t", used), std::string::npos) << lines[i];
    EXPECT_GE(w, 0);
    list.points.push_back(k);
    list.weights.push_back(w);
  }
  return list;
}

// (point modulo 1 in units of 1e-5, weight): order-free comparison.
using PointKey = std::tuple<long, long, long, int>;
PointKey key_of(const Vec3 &k, int w) {
  auto f = [](double x) { return (std::lround(x * 1e5) % 100000 + 100000) % 100000; };
  return PointKey{f(k[0]), f(k[1]), f(k[2]), w};
}

// Points of a VASP IBZKPT (weights are mesh-point counts).
std::set<PointKey> ibzkpt_points(const std::string &rel) {
  std::set<PointKey> set;
  std::vector<std::string> lines = lines_of(slurp(data_path(rel)));
  for (std::size_t i = 3; i < lines.size(); ++i) {
    Vec3 k;
    double w;
    if (std::sscanf(lines[i].c_str(), "%lf%lf%lf%lf", &k[0], &k[1], &k[2], &w) == 4)
      set.insert(key_of(k, static_cast<int>(std::lround(w))));
  }
  return set;
}

int weight_sum(const std::vector<int> &w) {
  int s = 0;
  for (int x : w) s += x;
  return s;
}

// Multiple of 1/d (within 1e-12)?
bool multiple_of(double x, int d) { return std::fabs(x * d - std::round(x * d)) < 1e-9; }

}  // namespace

// --- irreducible meshes --------------------------------------------------------------------

TEST(IrMesh, PublishedCounts) {
  struct Case {
    const char *fixture;
    char letter;
    int n;
    int points;
  } cases[] = {
      {"kpta/si_prim.vasp", 'G', 4, 8},   // fcc 4x4x4 Gamma-centred
      {"kpta/si_prim.vasp", 'M', 4, 10},  // fcc 4x4x4 Monkhorst-Pack
      {"kpta/si_prim_scaled.vasp", 'M', 4, 10},
      {"kpta/sc5.vasp", 'G', 4, 10},  // simple cubic 4x4x4 Gamma-centred
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.letter);
    IrMesh ir = ir_reciprocal_mesh(load(c.fixture), KMesh{{c.n, c.n, c.n}}, c.letter);
    EXPECT_EQ(ir.points.size(), static_cast<std::size_t>(c.points));
    EXPECT_EQ(ir.weights.size(), ir.points.size());
    EXPECT_EQ(weight_sum(ir.weights), c.n * c.n * c.n);
    for (const Vec3 &k : ir.points)
      for (double x : k) {
        EXPECT_GT(x, -0.5);
        EXPECT_LE(x, 0.5);
      }
  }
}

TEST(IrMesh, GammaCentredAndShiftedGrids) {
  const POSCAR sc = load("kpta/sc5.vasp");
  IrMesh g = ir_reciprocal_mesh(sc, KMesh{{4, 4, 4}}, 'G');
  ASSERT_FALSE(g.points.empty());
  EXPECT_EQ(g.points[0], (Vec3{0, 0, 0}));
  EXPECT_EQ(g.weights[0], 1);
  for (const Vec3 &k : g.points)
    for (double x : k) EXPECT_TRUE(multiple_of(x, 4)) << x;
  IrMesh m = ir_reciprocal_mesh(sc, KMesh{{4, 4, 4}}, 'M');
  EXPECT_EQ(weight_sum(m.weights), 64);
  for (const Vec3 &k : m.points)
    for (double x : k) EXPECT_TRUE(multiple_of(x, 8) && !multiple_of(x, 4)) << x;  // odd eighths
  // 'g' is Gamma-centred: never shifted
  IrMesh lower = ir_reciprocal_mesh(sc, KMesh{{4, 4, 4}}, 'g');
  EXPECT_EQ(lower.points, g.points);
  EXPECT_EQ(lower.weights, g.weights);
  // an odd Monkhorst-Pack mesh contains Gamma: the same list as the Gamma-centred one
  const POSCAR si = load("kpta/si_prim.vasp");
  IrMesh odd_m = ir_reciprocal_mesh(si, KMesh{{3, 3, 3}}, 'M');
  IrMesh odd_g = ir_reciprocal_mesh(si, KMesh{{3, 3, 3}}, 'G');
  EXPECT_EQ(odd_m.points, odd_g.points);
  EXPECT_EQ(odd_m.weights, odd_g.weights);
  EXPECT_EQ(odd_m.points[0], (Vec3{0, 0, 0}));
  // a layer: Monkhorst-Pack 4 4 1 shifts the two in-plane axes only, the
  // vacuum axis keeps k = 0
  IrMesh slab = ir_reciprocal_mesh(load("bskpt/graphene.vasp"), KMesh{{4, 4, 1}}, 'M');
  EXPECT_EQ(slab.shift, (std::array<int, 3>{{1, 1, 0}}));
  EXPECT_EQ(weight_sum(slab.weights), 16);
  for (const Vec3 &k : slab.points) {
    EXPECT_TRUE(multiple_of(k[0], 8) && !multiple_of(k[0], 4)) << k[0];
    EXPECT_EQ(k[2], 0.0);
  }
}

// FERMIKPT holds the same irreducible points and weights as VASP's IBZKPT of
// the same structure and mesh.
TEST(IrMesh, SameAsVaspIbzkpt) {
  struct Case {
    const char *poscar, *ibzkpt;
    std::vector<std::string> mesh;
    std::size_t points;
  } cases[] = {
      {"poscar/bazro3_relax_isif3_POSCAR", "kpta/bazro3_IBZKPT", {"6", "6", "6", "G"}, 20},
      {"kpta/fe_bcc_conv_POSCAR", "kpta/fe_bcc_conv_IBZKPT", {"4", "4", "4", "M"}, 4},
      {"poscar/si_relax_chgcar_POSCAR", "kpta/si_relax_IBZKPT", {"10", "10", "10", "G"}, 171},
      {"poscar/mg4v2bi2o12_scf_dos_lorbit11_POSCAR", "kpta/mg4v2bi2o12_IBZKPT",
       {"4", "4", "4", "G"}, 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.poscar);
    TempDir dir;
    dir.copy_data(c.poscar, "INPOS");
    std::vector<std::string> words = {"--fskm"};
    words.insert(words.end(), c.mesh.begin(), c.mesh.end());
    RunResult r = run_lattivox(dir.path(), words);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Written FERMIKPT file!\n");
    ExplicitList list = read_explicit(dir.read("FERMIKPT"));
    EXPECT_EQ(list.first, c.mesh[3] + "\t" + c.mesh[0] + "\t" + c.mesh[1] + "\t" + c.mesh[2] +
                              "\t# Parameters to Generate KPOINTS (Don't Edit This Line)");
    std::set<PointKey> ours;
    for (std::size_t i = 0; i < list.points.size(); ++i) ours.insert(key_of(list.points[i], list.weights[i]));
    EXPECT_EQ(list.points.size(), c.points);
    EXPECT_EQ(ours, ibzkpt_points(c.ibzkpt));
  }
}

// --- FERMIKPT and 3DbandKPT -----------------------------------------------------------------

TEST(KpointLists, FermiSurfaceList) {
  TempDir dir;
  dir.copy_data("kpta/si_prim.vasp", "INPOS");
  RunResult r = run_lattivox(dir.path(), {"--fskm", "8", "8", "8"});
  ASSERT_EQ(r.status, 0);
  std::string text = dir.read("FERMIKPT");
  EXPECT_EQ(text.substr(0, 7), "G\t8\t8\t8");
  ExplicitList list = read_explicit(text);
  EXPECT_EQ(weight_sum(list.weights), 512);
  EXPECT_EQ(lines_of(text)[3], "    0.000000\t0.000000\t0.000000\t1");
  // mesh by spacing (Si: 2.0038 / 0.3 -> 8) and by k-points per atom, with the letter
  run_lattivox(dir.path(), {"--fskv", "0.3", "M"});
  EXPECT_EQ(dir.read("FERMIKPT").substr(0, 7), "M\t8\t8\t8");
  run_lattivox(dir.path(), {"--fska", "1000"});
  EXPECT_EQ(dir.read("FERMIKPT").substr(0, 7), "G\t8\t8\t8");
  // the scale factor of the POSCAR is applied: the same list from the scaled file
  const std::string unscaled = dir.read("FERMIKPT");
  dir.copy_data("kpta/si_prim_scaled.vasp", "INPOS");
  run_lattivox(dir.path(), {"--fska", "1000"});
  EXPECT_EQ(dir.read("FERMIKPT"), unscaled);
  // no form without words
  std::filesystem::remove(dir.file("FERMIKPT"));
  for (const char *option : {"--fskv", "--fska", "--fskm", "--3dkv", "--3dka", "--3dkm"}) {
    r = run_lattivox(dir.path(), {option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << option;
  }
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
}

TEST(KpointLists, PlanarBandGrid) {
  TempDir dir;
  dir.copy_data("kpta/si_prim.vasp", "INPOS");
  RunResult r = run_lattivox(dir.path(), {"--3dkm", "5", "5", "7"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written 3DbandKPT file!\n");
  std::string text = dir.read("3DbandKPT");
  ExplicitList list = read_explicit(text);
  EXPECT_EQ(list.first, "KMesh\t5\t5\t1 ");  // the third number never reaches the file
  ASSERT_EQ(list.points.size(), 25u);
  EXPECT_EQ(lines_of(text)[3], "\t-0.500000\t-0.500000\t0.000000\t1");
  const double steps[5] = {-0.5, -0.25, 0, 0.25, 0.5};
  int zero = 0;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      const Vec3 &k = list.points[5 * j + i];
      EXPECT_EQ(k, (Vec3{steps[i], steps[j], 0}));
      EXPECT_EQ(list.weights[5 * j + i], i == 4 || j == 4 ? 0 : 1);
      zero += list.weights[5 * j + i] == 0;
    }
  EXPECT_EQ(zero, 9);
  // by spacing: kpvf of Si at 0.5 gives 4 4 4
  run_lattivox(dir.path(), {"--3dkv", "0.5", "M"});
  EXPECT_EQ(lines_of(dir.read("3DbandKPT"))[0], "KMesh\t4\t4\t1 ");
}

// --- the hybrid-functional list ---------------------------------------------------------------

namespace {

// Simple cubic with a = 2π Å: reciprocal vectors of length 1 1/Å.
const char kUnitRecip[] =
    "sc\n1.0\n6.283185307179586 0 0\n0 6.283185307179586 0\n0 0 6.283185307179586\nPo\n1\n"
    "Direct\n0 0 0\n";

// Segments G-X (0.5 1/Å), X-M (0.5 1/Å), a short one (0.05 1/Å) and an unpaired point.
const char kPath[] =
    "K-Path Generated by LATTIVOX\n\t20\nLine-Mode\nReciprocal\n"
    "\t  0.000000     0.000000     0.000000\tGAMMA\n"
    "\t  0.500000     0.000000     0.000000\tX\n\n"
    "\t  0.500000     0.000000     0.000000\tX\n"
    "\t  0.500000     0.500000     0.000000\tM\n\n"
    "\t  0.000000     0.000000     0.000000\tGAMMA\n"
    "\t  0.050000     0.000000     0.000000\tA\n\n"
    "\t  0.500000     0.500000     0.500000\tR\n";

}  // namespace

TEST(KpointLists, HybridFunctionalList) {
  TempDir dir;
  dir.write("INPOS", kUnitRecip);
  dir.write("NEWKPATH", kPath);
  RunResult r = run_lattivox(dir.path(), {"--kmhse", "4", "4", "4", "0.04"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Written NEWKPT file!\n");
  std::string text = dir.read("NEWKPT");
  ExplicitList list = read_explicit(text);
  // 10 irreducible points, 12 + 12 + 5 path points in 3 segments (the unpaired R is left out)
  EXPECT_EQ(list.first, "4\t4\t4\t10\t29\t3\t12\t12\t5"
                        "          # Parameters to Generate KPOINTS (Do NOT Edit This Line)");
  EXPECT_EQ(lines_of(text)[1], "\t39");
  EXPECT_EQ(lines_of(text)[2], "Reciprocal lattice");
  EXPECT_EQ(lines_of(text)[3], "    0.000000\t0.000000\t0.000000\t1");
  ASSERT_EQ(list.points.size(), 39u);
  EXPECT_EQ(weight_sum(std::vector<int>(list.weights.begin(), list.weights.begin() + 10)), 64);
  for (int i = 10; i < 39; ++i) EXPECT_EQ(list.weights[i], 0);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(list.points[10 + i][0], 0.5 * i / 11, 1e-6);
  EXPECT_EQ(list.points[21], (Vec3{0.5, 0, 0}));  // end of G-X
  EXPECT_EQ(list.points[22], (Vec3{0.5, 0, 0}));  // shared point repeated as start of X-M
  EXPECT_EQ(list.points[33], (Vec3{0.5, 0.5, 0}));
  EXPECT_EQ(list.points[38], (Vec3{0.05, 0, 0}));
  // 12.5 steps give 12 points, below 5 steps 5 points: the rule in memory
  POSCAR pos;
  TextReader in;
  in.assign(kUnitRecip);
  readposcar(in, pos);
  double B[3][3];
  RecMat(pos.vec, B);
  PathSampling s = sample_path(read_kpath_points(dir.file("NEWKPATH")), B, 0.04);
  EXPECT_EQ(s.counts, (std::vector<int>{12, 12, 5}));
}

// A Cartesian NEWKPATH (units of 2 pi / scale factor): the same cell given
// as scale factor pi and rows of 2 makes those units 2 1/Å, so kPath is
// written with half its numbers, and the list is the same.
TEST(KpointLists, ACartesianPathIsTurnedIntoFractions) {
  TempDir dir;
  dir.write("INPOS", kUnitRecip);
  dir.write("NEWKPATH", kPath);
  ASSERT_EQ(run_lattivox(dir.path(), {"--kmhse", "4", "4", "4", "0.04"}).status, 0);
  const std::string reciprocal = dir.read("NEWKPT");
  dir.write("INPOS", "sc\n3.141592653589793\n2 0 0\n0 2 0\n0 0 2\nPo\n1\nDirect\n0 0 0\n");
  dir.write("NEWKPATH", "K-Path in Cartesian coordinates\n\t20\nLine-Mode\nCartesian\n"
                        " 0 0 0 ! GAMMA\n 0.25 0 0 ! X\n\n 0.25 0 0 ! X\n 0.25 0.25 0 ! M\n\n"
                        " 0 0 0 ! GAMMA\n 0.025 0 0 ! A\n\n 0.25 0.25 0.25 ! R\n");
  RunResult r = run_lattivox(dir.path(), {"--kmhse", "4", "4", "4", "0.04"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("NEWKPT"), reciprocal);
  // The unfolding list takes the path in the primitive cell of another
  // structure: a Cartesian path is refused there.
  dir.write("redef.in", "header\n1 0 0\n0 1 0\n0 0 1\n");
  r = run_lattivox(dir.path(), {"--unkm", "2", "2", "2", "0.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: NEWKPATH gives its points in Cartesian coordinates (line 4); this command needs them as "
                   "fractions of the reciprocal vectors (\"Reciprocal\" on line 4).\n");
}

TEST(KpointLists, HybridFunctionalForms) {
  TempDir dir;
  dir.copy_data("kpta/si_prim.vasp", "INPOS");
  dir.write("NEWKPATH", kPath);
  // a single word matches no form
  RunResult r = run_lattivox(dir.path(), {"--kahse", "3000"});
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(dir.exists("NEWKPT"));
  // 1500 per atom: 11.45 -> 11 11 11 = 1331 < 1500, equal remainders grow together; G
  run_lattivox(dir.path(), {"--kahse", "3000", "0.02"});
  EXPECT_EQ(dir.read("NEWKPT").substr(0, 9), "12\t12\t12\t");
  run_lattivox(dir.path(), {"--kvhse", "0.5", "0.1", "M"});
  EXPECT_EQ(dir.read("NEWKPT").substr(0, 9), "4\t4\t4\t10\t");
  run_lattivox(dir.path(), {"--kmhse"});  // mesh 1 1 1: one point of weight 1
  EXPECT_EQ(dir.read("NEWKPT").substr(0, 8), "1\t1\t1\t1\t");
  run_lattivox(dir.path(), {"--kahse"});  // 4000 per atom: 15.87 -> 16
  EXPECT_EQ(dir.read("NEWKPT").substr(0, 9), "16\t16\t16\t");
  for (std::vector<std::string> words : {std::vector<std::string>{"--kmhse", "4", "4"},
                                         std::vector<std::string>{"--kvhse", "0.5"}}) {
    r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
}

// --- refusals -------------------------------------------------------------------------------

TEST(KpointLists, RefusalsWriteNothing) {
  struct Case {
    std::vector<std::string> words;
    const char *newkpath;  // nullptr: no NEWKPATH
    const char *redef;     // nullptr: no redef.in
    const char *message;
  } cases[] = {
      {{"--kmhse", "4", "4", "4", "0"}, kPath, nullptr, "step between path points must be a positive"},
      {{"--kvhse", "0.5", "-0.1"}, kPath, nullptr, "step between path points must be a positive"},
      {{"--kmhse", "4", "4", "4", "1e-9"}, kPath, nullptr, "has more than 10000000 points"},
      {{"--kmhse", "4", "0", "4", "0.1"}, kPath, nullptr, "fewer than 1 division"},
      {{"--kahse", "1", "0.1"}, kPath, nullptr, "fewer than the 2 atoms"},
      {{"--kmhse", "4", "4", "4", "0.1"}, nullptr, nullptr, "NEWKPATH IS NOT EXIST!\n"},
      {{"--kmhse", "4", "4", "4", "0.1"}, "1\n2\n3\n4\n\n0 0 0 G\n", nullptr, "no segment"},
      {{"--kmhse", "4", "4", "4", "0.1"}, "1\n2\n3\n4\n0 0 0 G\n0.5 X\n", nullptr,
       "Error: a path point needs three numbers (NEWKPATH, line 6).\n"},
      {{"--fskm", "0", "4", "4"}, nullptr, nullptr, "fewer than 1 division"},
      {{"--fskv", "0"}, nullptr, nullptr, "k-spacing must be a positive number"},
      {{"--fska", "1"}, nullptr, nullptr, "fewer than the 2 atoms"},
      {{"--fskm", "300", "300", "300"}, nullptr, nullptr, "has more than 10000000 points"},
      {{"--3dkm", "1", "5", "1"}, nullptr, nullptr, "at least 2 divisions"},
      {{"--3dkm", "5", "1", "1"}, nullptr, nullptr, "at least 2 divisions"},
      {{"--unkm", "2", "2", "2", "0.1"}, kPath, nullptr, "redef.in is not exist\n"},
      {{"--unkm", "2", "2", "2", "0.1"}, kPath, "header\n1 0 0\n0 1 0\n",
       "Can't find tran_matrix from redef.in!\n"},
      {{"--unkm", "2", "2", "2", "0.1"}, kPath, "header\n1 0 0\n2 0 0\n0 0 1\n", "is singular"},
      {{"--unkm", "2", "2", "2", "0.1"}, kPath, "header\n1.5 0 0\n0 1 0\n0 0 1\n",
       "must hold integers"},
      // Found by fuzzing: an entry within rounding of 0 made a singular matrix look invertible.
      {{"--unkm", "2", "2", "2", "0.1"}, kPath, "header\n33E-33 1 0\n2 0 5\n0 2 0\n", "is singular"},
      {{"--unkv", "0.5", "0"}, kPath, "header\n1 0 0\n0 1 0\n0 0 1\n", "step between path points"},
      {{"--unkm", "2", "2", "2", "0.1"}, nullptr, "header\n1 0 0\n0 1 0\n0 0 1\n",
       "NEWKPATH IS NOT EXIST!\n"},
  };
  for (const Case &c : cases) {
    std::string all;
    for (const std::string &w : c.words) all += w + " ";
    SCOPED_TRACE(all);
    TempDir dir;
    dir.copy_data("kpta/si_prim.vasp", "INPOS");
    std::vector<std::string> before = {"INPOS"};
    if (c.newkpath) {
      dir.write("NEWKPATH", c.newkpath);
      before.push_back("NEWKPATH");
    }
    if (c.redef) {
      dir.write("redef.in", c.redef);
      before.push_back("redef.in");
    }
    std::sort(before.begin(), before.end());
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Written"), std::string::npos) << r.out;
    EXPECT_EQ(dir.listing(), before);
  }
  // a missing structure is reported once
  for (const char *option : {"--kahse", "--unka", "--fska", "--3dka"}) {
    TempDir empty;
    std::vector<std::string> words = {option};
    if (std::string(option) == "--fska" || std::string(option) == "--3dka") words.push_back("1000");
    RunResult r = run_lattivox(empty.path(), words);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.out, "INPOS IS NOT EXIST!\n") << option;
    EXPECT_EQ(empty.listing(), std::vector<std::string>{});
  }
  // a structure spglib cannot search (two atoms in one place)
  TempDir overlap;
  overlap.copy_data("bskpt/overlap.vasp", "INPOS");
  RunResult o = run_lattivox(overlap.path(), {"--fskm", "2", "2", "2"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("no irreducible k-points found (atoms 1 and 2 overlap"), std::string::npos)
      << o.out;
  EXPECT_EQ(overlap.listing(), std::vector<std::string>{"INPOS"});
  // an output that cannot be put in place
  TempDir dir;
  dir.copy_data("kpta/si_prim.vasp", "INPOS");
  std::filesystem::create_directory(dir.file("FERMIKPT"));
  RunResult r = run_lattivox(dir.path(), {"--fskm", "2", "2", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: cannot create FERMIKPT (Is a directory); nothing written.\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"FERMIKPT", "INPOS"}));
  // the unfolding list and its table go together: neither is replaced alone
  TempDir pair;
  pair.copy_data("kpta/si_prim.vasp", "INPOS");
  pair.write("NEWKPATH", kPath);
  pair.write("redef.in", "header\n1 0 0\n0 1 0\n0 0 1\n");
  pair.write("NEWKPT", "the list of an earlier run\n");
  std::filesystem::create_directory(pair.file("KPOINTS_MAPPING_TABLE"));
  RunResult u = run_lattivox(pair.path(), {"--unkm", "2", "2", "2", "0.1"});
  EXPECT_EQ(u.status, 1);
  EXPECT_EQ(u.out, "Error: cannot create KPOINTS_MAPPING_TABLE (Is a directory); nothing written.\n");
  EXPECT_EQ(pair.read("NEWKPT"), "the list of an earlier run\n");
  EXPECT_EQ(pair.listing(),
            (std::vector<std::string>{"INPOS", "KPOINTS_MAPPING_TABLE", "NEWKPATH", "NEWKPT", "redef.in"}));
}

TEST(KpointLists, PathFileReader) {
  TempDir dir;
  dir.write("NEWKPATH", "title\r\n\t20\r\nLine-Mode\r\nReciprocal\r\n"
                        "\t  0.000000     0.000000     0.000000\tGAMMA\r\n"
                        "   0.5 0.25 0.75   W point  \r\n \t \r\n0 0 0.5\n");
  std::vector<Symmpoint> p = read_kpath_points(dir.file("NEWKPATH"));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].label, "GAMMA");
  EXPECT_EQ(p[1].label, "W");  // the label is one word
  EXPECT_EQ(p[1].z, 0.75);
  EXPECT_EQ(p[2].label, "XX");
  long per_segment = 0;
  EXPECT_EQ(read_kpath_points(dir.file("NEWKPATH"), &per_segment).size(), 3u);
  EXPECT_EQ(per_segment, 20);
  EXPECT_EQ(failure_of([&] { read_kpath_points(dir.file("none")); }).message, dir.file("none") + " IS NOT EXIST!\n");
  // A point that is short of a number or holds no finite one is refused with its line.
  for (const char *bad : {"0.5 0.5 X\n", "0.5 nan 0 L\n", "inf 0 0\n"}) {
    dir.write("NEWKPATH", std::string("t\n20\nLine-Mode\nReciprocal\n0 0 0 G\n") + bad);
    const Failure f = failure_of([&] { read_kpath_points(dir.file("NEWKPATH")); });
    EXPECT_NE(f.message.find("a path point needs three numbers"), std::string::npos) << bad;
    EXPECT_NE(f.message.find("line 6"), std::string::npos) << f.message;
  }
}

// --- band unfolding -------------------------------------------------------------------------

TEST(Unfolding, FoldingByTheSupercellMatrix) {
  SupercellMap map{{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 1}}};
  struct Case {
    double k, K;
    int G;
    double folded;
  } cases[] = {{0.5, 1, 1, 0}, {0.25, 0.5, 1, -0.5}, {-0.4, -0.8, 0, -0.8}, {-0.9, -1.8, -1, -0.8}};
  for (const Case &c : cases) {
    FoldedK f = fold_kpoint(map, Vec3{c.k, 0, 0});
    EXPECT_NEAR(f.K[0], c.K, 1e-15) << c.k;
    EXPECT_EQ(f.G, (std::array<int, 3>{{c.G, 0, 0}})) << c.k;
    EXPECT_NEAR(f.folded[0], c.folded, 1e-15) << c.k;
  }
  // a matrix that is not symmetric: K = M k (not k M), back with M^-1 (not M^-T)
  SupercellMap m{{{2, 1, 0}, {0, 1, 0}, {1, 0, 1}}, {}};
  ASSERT_TRUE(inverse3(m.M, m.Minv));
  EXPECT_EQ(m.to_supercell(Vec3{0, 1, 0}), (Vec3{1, 1, 0}));
  EXPECT_EQ(m.to_supercell(Vec3{0, 0, 1}), (Vec3{0, 0, 1}));
  const Vec3 k{0.1, -0.2, 0.3};
  const Vec3 back = m.to_primitive(m.to_supercell(k));
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[j], k[j], 1e-15);
  // primitive rows from supercell rows Ls = M Lp
  const double Lp[3][3] = {{0, 2.7155, 2.7155}, {2.7155, 0, 2.7155}, {2.7155, 2.7155, 0}};
  double Ls[3][3], L[3][3];
  multi_mat(m.M, Lp, Ls);
  m.primitive_rows(Ls, L);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(L[i][j], Lp[i][j], 1e-12);
}

namespace {

// Cartesian k-vector (1/Å, 2π included) of fractions k of the reciprocal rows of lattice L.
Vec3 cartesian_k(const double L[3][3], const Vec3 &k) {
  double B[3][3];
  RecMat(L, B);
  Vec3 c{0, 0, 0};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) c[j] += k[i] * B[i][j];
  return c;
}

}  // namespace

// Si: the path of the primitive cell, a supercell built by --redef with a
// matrix that is neither diagonal nor symmetric, and the unfolding list of the
// supercell. Every primitive path point k and its supercell point K' + G must
// be the same Cartesian k-vector.
TEST(Unfolding, SiliconSupercellList) {
  const std::vector<std::vector<std::string>> matrices = {
      {"2", "1", "0", "0", "1", "0", "1", "0", "1"},
      {"1", "-1", "0", "1", "1", "1", "0", "0", "1"},
  };
  for (const auto &words : matrices) {
    SCOPED_TRACE(words[0] + words[1] + words[2] + " " + words[3] + words[4] + words[5]);
    TempDir dir;
    dir.copy_data("kpta/si_prim.vasp", "INPOS");
    ASSERT_EQ(run_lattivox(dir.path(), {"--kpt3d"}).status, 0);
    std::vector<std::string> redef = {"--redef", "PRIMPOS", "REDPOS"};
    redef.insert(redef.end(), words.begin(), words.end());
    ASSERT_EQ(run_lattivox(dir.path(), redef).status, 0);
    // the path sampled in the primitive cell itself, for comparison
    dir.write("INPOS", dir.read("PRIMPOS"));
    ASSERT_EQ(run_lattivox(dir.path(), {"--kmhse", "1", "1", "1", "0.1"}).status, 0);
    ExplicitList hse = read_explicit(dir.read("NEWKPT"));
    dir.write("INPOS", dir.read("REDPOS"));
    RunResult r = run_lattivox(dir.path(), {"--unkm", "2", "2", "2", "0.1", "M"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Written NEWKPT file!\nWritten KPOINTS_MAPPING_TABLE file!\n");

    POSCAR prim, super;
    ASSERT_TRUE(read_poscar_file(dir.file("PRIMPOS"), prim));
    ASSERT_TRUE(read_poscar_file(dir.file("INPOS"), super));
    double M[3][3];
    get_tran_matrix(dir.file("redef.in"), M);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(M[i / 3][i % 3], std::stod(words[i]));

    const std::string text = dir.read("NEWKPT");
    ExplicitList list = read_explicit(text);
    const IrMesh ir = ir_reciprocal_mesh(super, KMesh{{2, 2, 2}}, 'M');
    const std::size_t nir = ir.points.size(), npath = hse.points.size() - 1;
    // same parameter fields as the hybrid list, with the supercell mesh and its points
    std::string head = hse.first.substr(hse.first.find('\t', 6));  // from the path count on
    EXPECT_EQ(list.first, "2\t2\t2\t" + std::to_string(nir) + head);
    ASSERT_EQ(list.points.size(), nir + npath);
    EXPECT_EQ(lines_of(text)[3].substr(0, 16), "    0.250000    ");
    EXPECT_EQ(weight_sum(std::vector<int>(list.weights.begin(), list.weights.begin() + nir)), 8);

    std::vector<std::string> table = lines_of(dir.read("KPOINTS_MAPPING_TABLE"));
    ASSERT_EQ(table.size(), npath + 1);
    EXPECT_EQ(table[0], "Unfolded K-Points in Primitive-Cell                  Folded K-Points in "
                        "Super-Cell                  G-vectors for Super-Cell");
    for (std::size_t i = 0; i < npath; ++i) {
      Vec3 k, Kf;
      int G[3];
      ASSERT_EQ(std::sscanf(table[i + 1].c_str(), "%lf%lf%lf%lf%lf%lf%d%d%d", &k[0], &k[1], &k[2],
                            &Kf[0], &Kf[1], &Kf[2], &G[0], &G[1], &G[2]),
                9)
          << table[i + 1];
      EXPECT_EQ(k, hse.points[1 + i]) << "row " << i;      // the primitive path, in order
      EXPECT_EQ(Kf, list.points[nir + i]) << "row " << i;  // the zero-weight point of NEWKPT
      EXPECT_EQ(list.weights[nir + i], 0);
      const Vec3 K{Kf[0] + G[0], Kf[1] + G[1], Kf[2] + G[2]};
      const Vec3 kc = cartesian_k(prim.vec, k), Kc = cartesian_k(super.vec, K);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(kc[j], Kc[j], 2e-5) << "row " << i;
    }
  }
}

// In memory, at full precision: every sampled primitive path point k and its
// supercell point K satisfy k = M^-1 K.
TEST(Unfolding, PathPointsMapBackExactly) {
  TempDir dir;
  dir.write("redef.in", "LATTIVOX will redefine cell from the following matrix.\n"
                        "  2  1  0   # must be three integers\n"
                        "  0  1  0   # must be three integers\n"
                        "  1  0  1   # must be three integers\n");
  dir.write("NEWKPATH", kPath);
  SupercellMap map = read_supercell_map(dir.file("redef.in"));
  const double Lp[3][3] = {{0, 2.7155, 2.7155}, {2.7155, 0, 2.7155}, {2.7155, 2.7155, 0}};
  double Bp[3][3];
  RecMat(Lp, Bp);
  PathSampling s = sample_path(read_kpath_points(dir.file("NEWKPATH")), Bp, 0.01);
  ASSERT_GT(s.points.size(), 100u);
  for (const Vec3 &k : s.points) {
    FoldedK f = fold_kpoint(map, k);
    const Vec3 K{f.folded[0] + f.G[0], f.folded[1] + f.G[1], f.folded[2] + f.G[2]};
    const Vec3 back = map.to_primitive(K);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(back[j], k[j], 1e-8);
      EXPECT_LE(f.folded[j], 0.5 + 1e-12);
    }
  }
}

// --- mesh and path in one cell ------------------------------------------------------------------
// NEWKPATH holds fractions of the reciprocal vectors of the primitive cell
// --kpt3d writes (PRIMPOS). fcc Al, conventional a = 4 Å: the path starts at
// X = (1/2, 0, 1/2), |X| = 2π/a = 1.571 1/Å in the primitive cell (15 points
// every 0.1 1/Å); read in the conventional cell's basis it would be another
// point, 2π/a · 0.707 = 1.111 1/Å away (11 points), and the list wrong.

namespace {

// A directory holding the conventional fcc cell as POSCAR and the primitive
// cell and path --kpt3d writes for it.
TempDir fcc_with_path() {
  TempDir dir;
  dir.copy_data("bskpt/cF.vasp", "POSCAR");
  RunResult r = run_lattivox(dir.path(), {"--kpt3d", "POSCAR", "PRIMPOS"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.exists("PRIMPOS") && dir.exists("NEWKPATH"));
  return dir;
}

const char kFccPathCell[] =
    "the primitive cell --kpt3d (or --kpt2d) writes as PRIMPOS (a = 2.8284, b = 2.8284, c = 2.8284 Angstrom, "
    "alpha = 60.00, beta = 60.00, gamma = 60.00 degrees)";
const char kFccConventional[] =
    "a = 4.0000, b = 4.0000, c = 4.0000 Angstrom, alpha = 90.00, beta = 90.00, gamma = 90.00 degrees";

}  // namespace

TEST(PathCell, HybridListNeedsThePrimitiveCellOfThePath) {
  for (bool keep_primpos : {true, false}) {
    SCOPED_TRACE(keep_primpos ? "PRIMPOS present" : "PRIMPOS removed");
    TempDir dir = fcc_with_path();
    dir.write("INPOS", dir.read("POSCAR"));
    const std::string primitive = dir.read("PRIMPOS");
    if (!keep_primpos) std::filesystem::remove(dir.file("PRIMPOS"));
    const std::vector<std::string> before = dir.listing();
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"--kmhse", "2", "2", "2", "0.1"}, {"--kvhse", "0.5", "0.1"}, {"--kahse"}}) {
      RunResult r = run_lattivox(dir.path(), words);
      EXPECT_EQ(r.status, 1) << words[0];
      EXPECT_EQ(r.out, std::string("Error: NEWKPATH's path is not made for INPOS: its points are fractions of the "
                                   "reciprocal vectors of ") +
                           kFccPathCell + ", while INPOS has " + kFccConventional +
                           ". The mesh and the path must be in one cell: use that primitive cell as INPOS (copy "
                           "PRIMPOS to INPOS), or make the path anew for INPOS (a relaxed cell, say) with --kpt3d or "
                           "--kpt2d, and run again. Nothing written.\n")
          << words[0];
      EXPECT_EQ(dir.listing(), before) << words[0];
    }
    // The primitive cell as INPOS: mesh and path in one cell.
    dir.write("INPOS", primitive);
    RunResult r = run_lattivox(dir.path(), {"--kmhse", "2", "2", "2", "0.1"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    ExplicitList list = read_explicit(dir.read("NEWKPT"));
    // 2 x 2 x 2 Gamma-centred fcc mesh: 3 points; the first segment X-... or GAMMA-X has 15
    std::vector<int> fields;
    std::istringstream first(list.first);
    for (int v; first >> v;) fields.push_back(v);
    ASSERT_GE(fields.size(), 7u);
    EXPECT_EQ(fields[3], 3);
    EXPECT_EQ(fields[6], 15);
  }
}

TEST(PathCell, LayerPathNeedsThePrimitiveCellOfTheLayer) {
  // The MoS2 layer whose c leans: --kpt2d writes the layer's primitive cell
  // with c across the layer; the leaning cell is another basis.
  TempDir dir;
  dir.copy_data("kpta/mos2_slant12.vasp", "POSCAR");
  ASSERT_EQ(run_lattivox(dir.path(), {"--kpt2d", "POSCAR", "PRIMPOS"}).status, 0);
  dir.write("INPOS", dir.read("POSCAR"));
  RunResult r = run_lattivox(dir.path(), {"--kmhse", "3", "3", "1", "0.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("Error: NEWKPATH's path is not made for INPOS: ", 0), 0u) << r.out;
  EXPECT_FALSE(dir.exists("NEWKPT"));
  dir.write("INPOS", dir.read("PRIMPOS"));
  std::filesystem::remove(dir.file("PRIMPOS"));
  r = run_lattivox(dir.path(), {"--kmhse", "3", "3", "1", "0.1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.exists("NEWKPT"));
}

TEST(PathCell, UnfoldingNeedsASupercellOfThePrimitiveCellOfThePath) {
  TempDir dir = fcc_with_path();
  // A supercell of the conventional cell: its primitive cell (INPOS / M) is
  // the conventional cell, not the path's.
  ASSERT_EQ(run_lattivox(dir.path(), {"--redef", "POSCAR", "INPOS", "1", "0", "0", "0", "1", "0", "0", "0", "2"})
                .status,
            0);
  const std::vector<std::string> before = dir.listing();
  RunResult r = run_lattivox(dir.path(), {"--unkm", "2", "2", "2", "0.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string("Error: NEWKPATH's path is not made for the primitive cell of the unfolding "
                               "(INPOS's lattice divided by the matrix of redef.in): its points are fractions of "
                               "the reciprocal vectors of ") +
                       kFccPathCell + ", while the primitive cell of the unfolding (INPOS's lattice divided by the "
                       "matrix of redef.in) has " + kFccConventional +
                       ". The mesh and the path must be in one cell: build the supercell from that primitive "
                       "cell with --redef and use it as INPOS. Nothing written.\n");
  EXPECT_EQ(dir.listing(), before);

  // A supercell of the path's primitive cell: the list is written.
  ASSERT_EQ(run_lattivox(dir.path(), {"--redef", "PRIMPOS", "INPOS", "2", "0", "0", "0", "2", "0", "0", "0", "2"})
                .status,
            0);
  r = run_lattivox(dir.path(), {"--unkm", "2", "2", "2", "0.1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");

  const std::string supercell = dir.read("INPOS");

  // Supercells as unfolding meets them: one atom moved by 0.1 Å (the atoms,
  // folded back, have less symmetry than the lattice) and one with a vacancy
  // (the atoms fold into no primitive cell). PRIMPOS tells; without it, the
  // path's points are the fcc points of the lattice INPOS / M itself.
  std::vector<std::string> moved = lines_of(supercell), vacancy = lines_of(supercell);
  ASSERT_EQ(moved.size(), 16u);
  moved[9] = "       0.017678000      0.000000000      0.500000000 ";  // (0, 0, 1/2) moved 0.1 Å along a (5.657 Å)
  vacancy[6] = "7";
  vacancy.pop_back();
  for (const auto &lines : {moved, vacancy}) {
    dir.write("INPOS", join_words(lines, "\n") + "\n");
    for (bool keep_primpos : {true, false}) {
      if (!keep_primpos) std::filesystem::rename(dir.file("PRIMPOS"), dir.file("PRIM"));
      r = run_lattivox(dir.path(), {"--unkm", "2", "2", "2", "0.1"});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.err, "");
      if (!keep_primpos) std::filesystem::rename(dir.file("PRIM"), dir.file("PRIMPOS"));
    }
  }
  // The path as other tools label it ("\Gamma", "G"): Γ is Γ however it is
  // spelt; another label at Γ's place is not.
  const std::string path = dir.read("NEWKPATH");
  ASSERT_NE(path.find("\tGAMMA\n"), std::string::npos);
  std::filesystem::rename(dir.file("PRIMPOS"), dir.file("PRIM"));
  for (const char *gamma : {"\\Gamma", "G", "X"}) {
    SCOPED_TRACE(gamma);
    std::string relabelled = path;
    for (std::size_t at; (at = relabelled.find("\tGAMMA\n")) != std::string::npos;)
      relabelled.replace(at, 7, std::string("\t") + gamma + "\n");
    dir.write("NEWKPATH", relabelled);
    r = run_lattivox(dir.path(), {"--unkm", "2", "2", "2", "0.1"});
    EXPECT_EQ(r.status, std::string(gamma) == "X" ? 1 : 0) << r.out;
  }
}

TEST(PathCell, UnfoldingOfAConventionalSupercellIsRefusedWithoutPrimpos) {
  // Without PRIMPOS the cell INPOS / M is compared with the primitive cell of
  // the atoms folded into it, and with the labelled points of its own lattice:
  // the conventional fcc cell is neither (its lattice is simple cubic).
  TempDir dir = fcc_with_path();
  ASSERT_EQ(run_lattivox(dir.path(), {"--redef", "POSCAR", "INPOS", "1", "0", "0", "0", "1", "0", "0", "0", "2"})
                .status,
            0);
  std::filesystem::remove(dir.file("PRIMPOS"));
  const std::vector<std::string> before = dir.listing();
  RunResult r = run_lattivox(dir.path(), {"--unkm", "2", "2", "2", "0.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(std::string("writes as PRIMPOS (a = 2.8284, b = 2.8284, c = 2.8284 Angstrom, alpha = 60.00")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(dir.listing(), before);
}
