// Automatic k-point meshes: the kpta and kpvf rules on hand-computed cells,
// the mesh shift, NEWKPT, the option forms and the refusals that write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kpta.h"
#include "read_write.h"
#include "testutil.h"
#include "textio.h"

namespace {

const double kTwoPi = 6.283185307179586;

// Reciprocal rows of an orthorhombic cell with edges a (Å): 2π / a_i on the diagonal.
struct Recip {
  double B[3][3];
};
Recip orthorhombic(double a, double b, double c) {
  return Recip{{{kTwoPi / a, 0, 0}, {0, kTwoPi / b, 0}, {0, 0, kTwoPi / c}}};
}

const bool kNoVacuum[3] = {false, false, false};

std::string mesh_text(const KMesh &m) {
  return std::to_string(m[0]) + " " + std::to_string(m[1]) + " " + std::to_string(m[2]);
}

// The division line of an automatic NEWKPT.
std::string newkpt_mesh(const TempDir &dir) {
  std::string t = dir.read("NEWKPT");
  std::size_t a = 0;
  for (int i = 0; i < 3; ++i) a = t.find('\n', a) + 1;
  return t.substr(a, t.find('\n', a) - a);
}

}  // namespace

// kppra per atom distributed by the reciprocal heights; the first cases are
// the rule's own examples, the others worked by hand in the comments.
TEST(Kpta, KpointsPerAtomRule) {
  struct Case {
    double a, b, c;
    int kppra, atoms;
    char letter;
    const char *mesh;
  } cases[] = {
      {5, 5, 5, 1000, 1, 'G', "10 10 10"},
      {5, 5, 5, 1000, 1, 'M', "10 10 10"},
      {5, 5, 5, 729, 1, 'G', "9 9 9"},
      {5, 5, 5, 729, 1, 'M', "10 10 10"},  // 9 odd -> 10
      {5, 5, 5, 729, 1, 'm', "10 10 10"},
      // 1000 / 3 = 333 points: 333^(1/3) = 6.93 -> 7 on every axis
      {5, 5, 5, 1000, 3, 'G', "7 7 7"},
      // h/N = 12.60, 12.60, 6.30 -> 13 13 6 (1014 points >= 1000)
      {4, 4, 8, 1000, 1, 'G', "13 13 6"},
      {4, 4, 8, 1000, 1, 'M', "14 14 6"},
      // h/N = 10.32, 10.32, 9.38 -> 10 10 9 = 900 < 1000: the largest remainder
      // (0.38, third axis) grows -> 10 10 10
      {5, 5, 5.5, 1000, 1, 'G', "10 10 10"},
      // below one point per atom: no point at all (refused by the commands)
      {5, 5, 5, 1, 2, 'G', "0 0 0"},
  };
  for (const Case &k : cases) {
    Recip r = orthorhombic(k.a, k.b, k.c);
    EXPECT_EQ(mesh_text(kpta(r.B, k.kppra, k.atoms, k.letter, kNoVacuum)), k.mesh)
        << k.a << " " << k.b << " " << k.c << " kppra " << k.kppra << " " << k.letter;
  }
  Recip r = orthorhombic(5, 5, 5);
  const bool slab[3] = {false, false, true};
  EXPECT_EQ(mesh_text(kpta(r.B, 1000, 1, 'G', slab)), "10 10 1");
  EXPECT_EQ(mesh_text(kpta(r.B, 1000, 1, 'M', slab)), "10 10 1");
}

// |b_i| / spacing rounded, made even, at least 2, for both letters.
TEST(Kpta, SpacingRule) {
  const double B[3][3] = {{3.4, 0, 0}, {0, 0.3, 0}, {0, 0, 4.6}};
  for (char letter : {'G', 'M', 'x'}) EXPECT_EQ(mesh_text(kpvf(B, 1.0, letter, kNoVacuum)), "4 2 6");
  const double C[3][3] = {{2.49, 0, 0}, {0, 5.5, 0}, {0, 0, 0.001}};
  EXPECT_EQ(mesh_text(kpvf(C, 1.0, 'G', kNoVacuum)), "2 6 2");
  const bool vacuum[3] = {true, false, true};
  EXPECT_EQ(mesh_text(kpvf(B, 1.0, 'M', vacuum)), "1 2 1");
  // a spacing far too small saturates above the largest mesh instead of overflowing
  EXPECT_GT(kpvf(B, 1e-300, 'G', kNoVacuum)[0], kMaxMeshPoints);
}

TEST(Kpta, ShiftOnlyEvenMonkhorstPackAxes) {
  EXPECT_EQ(mesh_shift('M', {{4, 3, 1}}), (std::array<int, 3>{{1, 0, 0}}));
  EXPECT_EQ(mesh_shift('m', {{2, 2, 2}}), (std::array<int, 3>{{1, 1, 1}}));
  for (char letter : {'G', 'g', 'x', '\0'})
    EXPECT_EQ(mesh_shift(letter, {{4, 4, 4}}), (std::array<int, 3>{{0, 0, 0}})) << letter;
  EXPECT_TRUE(is_monkhorst_pack('m'));
  EXPECT_FALSE(is_monkhorst_pack('g'));
}

// Real cells through the commands: the mesh written to NEWKPT.
TEST(KptaCommand, MeshesOfRealCells) {
  struct Case {
    const char *fixture;
    std::vector<std::string> words;
    const char *mesh;
  } cases[] = {
      // fcc Si (a = 5.431): |b| = 2π √3 / a = 2.0038 1/Å; 2 atoms
      {"kpta/si_prim.vasp", {"--ka"}, "8 8 8 "},          // 500 points: 7.94 -> 8
      {"kpta/si_prim.vasp", {"--kv"}, "4 4 4 "},          // 2.0038 / 0.5 = 4.01
      {"kpta/si_prim.vasp", {"--kv", "0.2"}, "10 10 10 "},  // 10.02
      {"kpta/si_prim.vasp", {"--kv", "0.3", "m"}, "8 8 8 "},  // 6.68 -> 7 -> 8
      {"kpta/si_prim.vasp", {"--kppra", "4000", "M"}, "14 14 14 "},  // 2000^(1/3) = 12.6 -> 13 -> 14
      // the scale factor 5.431 is applied: the same meshes
      {"kpta/si_prim_scaled.vasp", {"--ka"}, "8 8 8 "},
      {"kpta/si_prim_scaled.vasp", {"--kspac", "0.2"}, "10 10 10 "},
      {"kpta/si_prim_scaled.vasp", {"--kpta", "4000", "M"}, "14 14 14 "},
      {"kpta/sc5.vasp", {"--ka", "729"}, "9 9 9 "},
      {"kpta/sc5.vasp", {"--ka", "729", "M"}, "10 10 10 "},
      // graphene, 15 Å along c: |b1| = 2π / (2.46 sin 60°) = 2.949 -> 5.9 -> 6; c has one division
      {"bskpt/graphene.vasp", {"--kptv", "0.5"}, "6 6 1 "},
      // 2 atoms, 1000 points: h/N = 18.27, 18.27, 3.00 (heights 2π/|a_i|) -> 18 18 3 = 972
      // < 1000, the in-plane axes grow -> 19 19 3; for M 3 -> 4 and 1296 points suffice
      {"bskpt/graphene.vasp", {"--ka", "2000"}, "19 19 1 "},
      {"bskpt/graphene.vasp", {"--ka", "2000", "M"}, "18 18 1 "},
      // MoS2 layers (3.12 Å thick) whose c leans along a: the vacuum is the gap
      // across the layer, c_z minus the thickness, not the gap along c.
      // c = (6, 0, 11.12): 8.0 Å across (9.09 Å along c), no vacuum axis;
      // |b| = 2.510, 2.274, 2π/11.12 = 0.565 -> 5.02, 4.55, 1.13 -> 6 6 2;
      // 3 atoms, 333 points: h/N = 10.97, 10.97, 2.77 -> 11 11 3
      {"kpta/mos2_slant8.vasp", {"--kv"}, "6 6 2 "},
      {"kpta/mos2_slant8.vasp", {"--ka"}, "11 11 3 "},
      // c = (12, 0, 9.12): 6.0 Å across (9.92 Å along c); |b| = 3.448, 2.274,
      // 0.689 -> 8 6 2; h/N = 11.63, 11.63, 2.46 -> 12 12 2 = 288 < 333, c grows
      {"kpta/mos2_slant6.vasp", {"--kv"}, "8 6 2 "},
      {"kpta/mos2_slant6.vasp", {"--ka"}, "12 12 3 "},
      // c = (6, 0, 15.12): 12.0 Å across, a vacuum axis
      {"kpta/mos2_slant12.vasp", {"--kv"}, "6 6 1 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.words[0]);
    TempDir dir;
    dir.copy_data(c.fixture, "INPOS");
    RunResult r = run_lattivox(dir.path(), c.words);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Written NEWKPT file!\n");
    EXPECT_EQ(newkpt_mesh(dir), c.mesh);
  }
}

TEST(KptaCommand, AutomaticFileAndForms) {
  TempDir dir;
  dir.copy_data("kpta/sc5.vasp", "INPOS");
  RunResult r = run_lattivox(dir.path(), {"--k", "4", "4", "2", "m"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("NEWKPT"), "Automatic mesh \n0\nMonkhorst-pack\n4 4 2 \n0 0 0 \n");
  run_lattivox(dir.path(), {"--kmesh", "3", "5", "7", "x"});
  EXPECT_EQ(dir.read("NEWKPT"), "Automatic mesh \n0\nGamma-centeredk\n3 5 7 \n0 0 0 \n");
  // three words match no four-word form: the default mesh 1 1 1 with G
  run_lattivox(dir.path(), {"--km", "4", "4", "1"});
  EXPECT_EQ(dir.read("NEWKPT"), "Automatic mesh \n0\nGamma-centeredk\n1 1 1 \n0 0 0 \n");
  // --ka alone: 1000 per reciprocal atom, Gamma-centred
  run_lattivox(dir.path(), {"--ka"});
  EXPECT_EQ(dir.read("NEWKPT"), "Automatic mesh \n0\nGamma-centeredk\n10 10 10 \n0 0 0 \n");
  run_lattivox(dir.path(), {"--ka", "2000", "M"});
  EXPECT_NE(dir.read("NEWKPT").find("Monkhorst-pack"), std::string::npos);
  // three words match no form of --ka or --kv: nothing happens
  std::filesystem::remove(dir.file("NEWKPT"));
  for (const char *option : {"--ka", "--kv"}) {
    r = run_lattivox(dir.path(), {option, "1", "G", "extra"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(dir.exists("NEWKPT"));
}

// Inputs that give no usable mesh stop the run before any file is written.
TEST(KptaCommand, RefusalsWriteNothing) {
  struct Case {
    std::vector<std::string> words;
    const char *message;
  } cases[] = {
      {{"--ka", "1"}, "1 k-points per reciprocal atom is fewer than the 2 atoms"},
      {{"--ka", "-100", "M"}, "fewer than the 2 atoms"},
      {{"--kv", "0"}, "k-spacing must be a positive number"},
      {{"--kv", "-0.5"}, "k-spacing must be a positive number"},
      {{"--kv", "abc"}, "the word \"abc\" is not a number; a finite decimal number is expected"},
      {{"--kv", "nan"}, "the word \"nan\" is not a number; a finite decimal number is expected"},
      {{"--kv", "1e-5"}, "has more than 10000000 points"},
      {{"--ka", "2000000000"}, "has more than 10000000 points"},
      {{"--k", "0", "4", "4", "G"}, "fewer than 1 division"},
      {{"--k", "4", "-4", "4", "G"}, "fewer than 1 division"},
      {{"--k", "1000", "1000", "1000", "G"}, "has more than 10000000 points"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    TempDir dir;
    dir.copy_data("kpta/si_prim.vasp", "INPOS");
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // A refused word is refused before anything is made.
    if (r.out.rfind("Error: the word", 0) != 0) {
      EXPECT_NE(r.out.find("nothing written"), std::string::npos) << r.out;
    }
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
  }
  TempDir empty;
  RunResult r = run_lattivox(empty.path(), {"--ka"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "INPOS cannot open \n");
  EXPECT_EQ(empty.listing(), std::vector<std::string>{});
}

// An output that cannot be put in place is an error, never a silent success.
TEST(KptaCommand, UnwritableOutputIsAnError) {
  TempDir dir;
  dir.copy_data("kpta/si_prim.vasp", "INPOS");
  std::filesystem::create_directory(dir.file("NEWKPT"));
  RunResult r = run_lattivox(dir.path(), {"--ka"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: cannot create NEWKPT (Is a directory); nothing written.\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"INPOS", "NEWKPT"}));
}

// The checks of a mesh choice throw before anything is read.
TEST(Kpta, MeshChoiceChecks) {
  MeshChoice c;
  c.mode = "kpt";
  c.mesh = {{4, 0, 4}};
  EXPECT_THROW(check_mesh_choice(c), Failure);
  c.mesh = {{4, 4, 4}};
  EXPECT_NO_THROW(check_mesh_choice(c));
  c.mode = "kv";
  c.spacing = -1;
  EXPECT_THROW(check_mesh_choice(c), Failure);
  POSCAR pos;
  ASSERT_TRUE(read_poscar_file(data_path("kpta/sc5.vasp"), pos));
  c.spacing = 0.5;
  EXPECT_EQ(mesh_text(mesh_of_choice(pos, c)), "4 4 4");  // 2π/5 / 0.5 = 2.51 -> 3 -> 4
  c.mode = "kpt";
  c.mesh = {{3, 1, 2}};
  EXPECT_EQ(mesh_text(mesh_of_choice(pos, c)), "3 1 2");  // given divisions stay as they are
}
