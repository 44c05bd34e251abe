#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "elastic.h"
#include "read_write.h"
#include "testutil.h"
#include "tools.h"

namespace {

namespace fs = std::filesystem;
using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;

// --- structures of every crystal class ----------------------------------------------

struct Species {
  const char *symbol;
  std::vector<Vec3> positions;  // fractional
};

std::string poscar_text(const double rows[3][3], const std::vector<Species> &species) {
  std::ostringstream s;
  s.precision(10);
  s << "test cell\n1.0\n";
  for (int i = 0; i < 3; ++i) s << rows[i][0] << " " << rows[i][1] << " " << rows[i][2] << "\n";
  for (const Species &sp : species) s << sp.symbol << " ";
  s << "\n";
  for (const Species &sp : species) s << sp.positions.size() << " ";
  s << "\nDirect\n";
  for (const Species &sp : species)
    for (const Vec3 &p : sp.positions) s << p[0] << " " << p[1] << " " << p[2] << "\n";
  return s.str();
}

const double kHexA = 0.8660254037844386;  // sin 60°

// Diamond Si, the primitive cell of the IBRION = 6 run of tests/data/elastic.
std::string si_primitive() {
  const double r[3][3] = {{2.69468, 2.69468, 0}, {0, 2.69468, 2.69468}, {2.69468, 0, 2.69468}};
  return poscar_text(r, {{"Si", {{0, 0, 0}, {0.25, 0.25, 0.25}}}});
}

std::string hexagonal(double a, double c, const std::vector<Species> &species) {
  const double r[3][3] = {{a, 0, 0}, {-a / 2, a * kHexA, 0}, {0, 0, c}};
  return poscar_text(r, species);
}

std::string box(const double r[3][3], const char *symbol) { return poscar_text(r, {{symbol, {{0, 0, 0}}}}); }

// Symmetric 6x6 matrix from its upper triangle, row by row (21 numbers).
Matrix6 upper(const std::vector<double> &u) {
  Matrix6 c;
  int k = 0;
  for (int i = 0; i < 6; ++i)
    for (int j = i; j < 6; ++j) c(i, j) = c(j, i) = u[k++];
  return c;
}

struct ClassCase {
  const char *name;
  int crystal_class;
  std::string inpos;
  Matrix6 C;                     // GPa, Voigt xx yy zz yz zx xy
  std::vector<std::string> g;    // words after -g
  int type_dirs;
};

std::vector<ClassCase> class_cases() {
  std::vector<ClassCase> cases;
  // Cubic: Si, C11 165.7, C12 63.9, C44 79.6 GPa.
  cases.push_back({"cubic", 0, si_primitive(),
                   upper({165.7, 63.9, 63.9, 0, 0, 0, 165.7, 63.9, 0, 0, 0, 165.7, 0, 0, 0, 79.6, 0, 0, 79.6, 0, 79.6}),
                   {}, 1});
  // Hexagonal: hcp Mg (P6_3/mmc); C66 = (C11 - C12)/2. Strains of its own.
  cases.push_back({"hexagonal", 1, hexagonal(3.21, 5.21, {{"Mg", {{1. / 3, 2. / 3, 0.25}, {2. / 3, 1. / 3, 0.75}}}}),
                   upper({59.4, 25.6, 21.4, 0, 0, 0, 59.4, 21.4, 0, 0, 0, 61.6, 0, 0, 0, 16.4, 0, 0, 16.4, 0, 16.9}),
                   {"-0.004", "0.002", "0.006"}, 2});
  // Trigonal -3m: CdI2 type (P-3m1) with sapphire-like constants; C24 = -C14, C56 = C14.
  cases.push_back({"trigonal -3m", 2,
                   hexagonal(4.24, 6.84, {{"Cd", {{0, 0, 0}}}, {"I", {{1. / 3, 2. / 3, 0.25}, {2. / 3, 1. / 3, 0.75}}}}),
                   upper({497, 163, 116, -22, 0, 0, 497, 116, 22, 0, 0, 501, 0, 0, 0, 147, 0, 0, 147, -22, 167}),
                   {}, 2});
  // Trigonal -3: one Zn and six O on a general orbit of -3 (P-3); C14 and C15 both set.
  cases.push_back({"trigonal -3", 3,
                   hexagonal(5.0, 6.0,
                             {{"Zn", {{0, 0, 0}}},
                              {"O",
                               {{0.1, 0.3, 0.2}, {0.7, 0.8, 0.2}, {0.2, 0.9, 0.2}, {0.9, 0.7, 0.8}, {0.3, 0.2, 0.8},
                                {0.8, 0.1, 0.8}}}}),
                   upper({205, 72, 57, -19, 13, 0, 205, 57, 19, -13, 0, 113, 0, 0, 0, 40, 0, -13, 40, -19, 66.5}),
                   {}, 2});
  {
    const double r[3][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 4.5}};
    // Tetragonal 4/mmm: rutile-like constants.
    cases.push_back({"tetragonal 4/mmm", 4, box(r, "Sn"),
                     upper({269, 177, 146, 0, 0, 0, 269, 146, 0, 0, 0, 480, 0, 0, 0, 124, 0, 0, 124, 0, 192}), {}, 2});
  }
  {
    // Tetragonal 4/m: Ca and eight O on a general orbit of 4/m; scheelite-like, C16 = -C26.
    const double r[3][3] = {{5, 0, 0}, {0, 5, 0}, {0, 0, 3.5}};
    cases.push_back({"tetragonal 4/m", 5,
                     poscar_text(r, {{"Ca", {{0, 0, 0}}},
                                     {"O",
                                      {{0.1, 0.3, 0.2}, {0.9, 0.7, 0.2}, {0.7, 0.1, 0.2}, {0.3, 0.9, 0.2}, {0.9, 0.7, 0.8},
                                       {0.1, 0.3, 0.8}, {0.3, 0.9, 0.8}, {0.7, 0.1, 0.8}}}}),
                     upper({144, 64, 44, 0, 0, -14, 144, 44, 0, 0, 14, 127, 0, 0, 0, 34, 0, 0, 34, 0, 41}), {}, 2});
  }
  {
    const double r[3][3] = {{3, 0, 0}, {0, 4, 0}, {0, 0, 5}};
    // Orthorhombic: forsterite-like.
    cases.push_back({"orthorhombic", 6, box(r, "Fe"),
                     upper({328, 69, 69, 0, 0, 0, 200, 73, 0, 0, 0, 235, 0, 0, 0, 67, 0, 0, 81, 0, 81}), {}, 3});
  }
  {
    // Monoclinic, unique axis b (along y): C15, C25, C35, C46.
    const double beta = 100 * M_PI / 180;
    const double r[3][3] = {{3, 0, 0}, {0, 4, 0}, {5 * std::cos(beta), 0, 5 * std::sin(beta)}};
    cases.push_back({"monoclinic", 7, box(r, "Cu"),
                     upper({200, 60, 55, 0, 10, 0, 180, 50, 0, -8, 0, 170, 0, 6, 0, 60, 0, 7, 55, 0, 65}), {}, 5});
  }
  {
    const double r[3][3] = {{3, 0, 0}, {0.5, 4, 0}, {0.7, 0.9, 5}};
    // Triclinic: all 21 constants.
    cases.push_back({"triclinic", 8, box(r, "Al"),
                     upper({180, 60, 55, 4, -3, 2, 170, 50, -2, 5, 3, 160, 3, 2, -4, 60, 3, 2, 55, -3, 65}), {}, 6});
  }
  return cases;
}

// --- strain runs: Hooke's law written as OUTCAR stress lines ---------------------------

Eigen::Matrix3d lattice_of(const std::string &path) {
  POSCAR pos;
  EXPECT_TRUE(read_poscar_file(path, pos)) << path;
  Eigen::Matrix3d m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = pos.vec[i][j];
  return m;
}

// Engineering strain (xx yy zz yz zx xy) taking the rows of L0 to the rows of
// L: every row r becomes F r, so F = Lᵀ (L0ᵀ)⁻¹ and ε = (F + Fᵀ)/2 - I.
Vector6 engineering_strain(const Eigen::Matrix3d &L0, const Eigen::Matrix3d &L) {
  Eigen::Matrix3d F = L.transpose() * L0.transpose().inverse();
  Eigen::Matrix3d e = (F + F.transpose()) / 2 - Eigen::Matrix3d::Identity();
  Vector6 v;
  v << e(0, 0), e(1, 1), e(2, 2), 2 * e(1, 2), 2 * e(2, 0), 2 * e(0, 1);
  return v;
}

// An OUTCAR stress block as VASP writes it: "in kB" and F12.5 numbers in the
// column order XX YY ZZ XY YZ ZX, positive for compression (kB = -10 σ/GPa).
std::string outcar_stress_kb(const double xx_yy_zz_xy_yz_zx[6]) {
  std::string s =
      "  FORCE on cell =-STRESS in cart. coord.  units (eV):\n"
      "  Direction    XX          YY          ZZ          XY          YZ          ZX\n"
      "  --------------------------------------------------------------------------------------\n"
      "  in kB  ";
  char buf[32];
  for (int c = 0; c < 6; ++c) {
    std::snprintf(buf, sizeof buf, "%12.5f", xx_yy_zz_xy_yz_zx[c]);
    s += buf;
  }
  return s + "\n  external pressure =        1.00 kB  Pullay stress =        0.00 kB\n";
}

std::string outcar_for_stress_gpa(const Vector6 &sigma) {
  const double kb[6] = {-10 * sigma[0], -10 * sigma[1], -10 * sigma[2], -10 * sigma[5], -10 * sigma[3], -10 * sigma[4]};
  return outcar_stress_kb(kb);
}

// Every strain directory the generate step made.
std::vector<std::string> strain_dirs(const TempDir &dir) {
  std::vector<std::string> out;
  for (const char *t : {"I", "II", "III", "IV", "V", "VI"}) {
    const std::string type = t;
    if (!fs::is_directory(dir.file(type))) continue;
    for (auto &e : fs::directory_iterator(dir.file(type)))
      if (e.is_directory() && e.path().filename().string().rfind("strain_", 0) == 0)
        out.push_back(type + "/" + e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Writes into every strain directory the OUTCAR of a crystal with stiffness C
// and the stress sigma0 at zero strain, the strain taken from its POSCAR.
void write_hooke_runs(const TempDir &dir, const Matrix6 &C, const Vector6 &sigma0) {
  Eigen::Matrix3d L0 = lattice_of(dir.file("INPOS"));
  for (const std::string &s : strain_dirs(dir)) {
    Vector6 e = engineering_strain(L0, lattice_of(dir.file(s + "/POSCAR")));
    dir.write(s + "/OUTCAR", outcar_for_stress_gpa(sigma0 + C * e));
  }
}

Matrix6 read_elastic_dat(const std::string &path) {
  std::istringstream in(slurp(path));
  Matrix6 c;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) in >> c(i, j);
  EXPECT_FALSE(in.fail()) << path;
  return c;
}

// --- tables and strained cells -----------------------------------------------------------------

TEST(Elastic, CrystalClassBySpaceGroupRanges) {
  const int cases[][2] = {{1, 8},   {2, 8},   {3, 7},   {15, 7},  {16, 6},  {74, 6},   {75, 5},
                          {88, 5},  {89, 4},  {142, 4}, {143, 3}, {148, 3}, {149, 2},  {167, 2},
                          {168, 1}, {194, 1}, {195, 0}, {225, 0}, {230, 0}, {0, -1},   {231, -1}};
  for (const auto &c : cases) EXPECT_EQ(elas::crystal_class_of(c[0]), c[1]) << c[0];
  EXPECT_EQ(elas::kNoClass, -1);
}

TEST(Elastic, DeformationGradientOfTypeI) {
  std::vector<std::vector<double>> F = elas::deformation_gradient(1, 0.001);
  const double want[3][3] = {{1.001, 0.003, 0.0025}, {0.003, 1.002, 0.002}, {0.0025, 0.002, 1.003}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(F[i][j], want[i][j], 1e-15);
  EXPECT_EQ(elas::strain_dir_name(-0.005), "strain_-0.005000");
  EXPECT_EQ(elas::strain_dir_name(0.0), "strain_0.000000");
}

TEST(ElasticGenerate, CubicCellGetsOneTypeWithTheSevenDefaultStrains) {
  TempDir dir;
  dir.write("INPOS", si_primitive());
  dir.write("INCAR", "ISIF = 2\nIBRION = 2\n");
  dir.write("KPOINTS", "auto\n0\nG\n8 8 8\n");
  RunResult r = run_lattivox(dir.path(), {"--elas", "-g"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> strains = {"strain_-0.005000", "strain_-0.003000", "strain_-0.001000",
                                            "strain_0.000000",  "strain_0.001000",  "strain_0.003000",
                                            "strain_0.005000"};
  std::string expect = "Created I folder!\n";
  for (const std::string &s : strains) expect += "Created " + s + " folder!\n";
  EXPECT_EQ(r.out, expect);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"I", "INCAR", "INPOS", "KPOINTS"}));
  for (const std::string &s : strains) {
    // No POTCAR in the working directory: none in the runs either.
    std::vector<std::string> files;
    for (auto &e : fs::directory_iterator(dir.file("I/" + s))) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"INCAR", "KPOINTS", "POSCAR"})) << s;
    EXPECT_EQ(dir.read("I/" + s + "/INCAR"), dir.read("INCAR"));
    EXPECT_EQ(dir.read("I/" + s + "/KPOINTS"), dir.read("KPOINTS"));
  }
  // At zero strain the cell is the input's.
  Eigen::Matrix3d L0 = lattice_of(dir.file("INPOS"));
  EXPECT_LT((lattice_of(dir.file("I/strain_0.000000/POSCAR")) - L0).norm(), 1e-12);

  // A second run reuses the tree, says so, and rewrites the files.
  dir.write("INCAR", "ISIF = 2\nIBRION = 2\nENCUT = 500\n");
  dir.write("POTCAR", "PAW_PBE Si 05Jan2001\n");
  r = run_lattivox(dir.path(), {"--elas", "-generate"});
  ASSERT_EQ(r.status, 0);
  expect = "I is exist! && skip this step!\nCreated I folder!\n";
  for (const std::string &s : strains) expect += s + " is exist! && skip this step!\nCreated " + s + " folder!\n";
  EXPECT_EQ(r.out, expect);
  for (const std::string &s : strains) {
    EXPECT_EQ(dir.read("I/" + s + "/INCAR"), dir.read("INCAR"));
    EXPECT_EQ(dir.read("I/" + s + "/POTCAR"), dir.read("POTCAR"));
  }
}

TEST(ElasticGenerate, StrainedCellIsTheInputLatticeTimesOnePlusEpsilon) {
  // Monoclinic cell with selective dynamics: five types, positions and flags untouched.
  TempDir dir;
  const double beta = 100 * M_PI / 180;
  const double c1 = 5 * std::cos(beta), c3 = 5 * std::sin(beta);
  std::ostringstream in;
  in.precision(12);
  in << "mono\n1.0\n3 0 0\n0 4 0\n" << c1 << " 0 " << c3
     << "\nCu O\n1 1\nSelective dynamics\nDirect\n0 0 0 T T F\n0.5 0.5 0.5 F T T\n";
  dir.write("INPOS", in.str());
  RunResult r = run_lattivox(dir.path(), {"--elas", "-g", "0.01", "-0.01"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"I", "II", "III", "INPOS", "IV", "V"}));
  // The patterns of the types I..V, Voigt order, engineering shears.
  const double patterns[5][6] = {{1, 2, 3, 4, 5, 6},
                                 {-2, 1, 4, -3, 6, -5},
                                 {3, -5, -1, 6, 2, -4},
                                 {-4, -6, 5, 1, -3, 2},
                                 {5, 4, 6, -2, -1, -3}};
  const char *dirs[] = {"I", "II", "III", "IV", "V"};
  Eigen::Matrix3d L0 = lattice_of(dir.file("INPOS"));
  POSCAR input;
  ASSERT_TRUE(read_poscar_file(dir.file("INPOS"), input));
  for (int t = 0; t < 5; ++t)
    for (double delta : {0.01, -0.01}) {
      const std::string path = std::string(dirs[t]) + "/" + elas::strain_dir_name(delta) + "/POSCAR";
      const double *e = patterns[t];
      Eigen::Matrix3d eps;
      eps << e[0], e[5] / 2, e[4] / 2, e[5] / 2, e[1], e[3] / 2, e[4] / 2, e[3] / 2, e[2];
      Eigen::Matrix3d want = L0 * (Eigen::Matrix3d::Identity() + delta * eps).transpose();
      EXPECT_LT((lattice_of(dir.file(path)) - want).cwiseAbs().maxCoeff(), 1e-9) << path;
      POSCAR strained;
      ASSERT_TRUE(read_poscar_file(dir.file(path), strained));
      EXPECT_EQ(strained.elemsym, input.elemsym);
      EXPECT_EQ(strained.typenum, input.typenum);
      EXPECT_EQ(strained.ifix, 0);
      EXPECT_EQ(strained.fix, input.fix);
      for (int a = 0; a < 2; ++a)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(strained.xyz[a][k], input.xyz[a][k], 1e-12);
      EXPECT_NE(dir.read(path).find("\nDirect"), std::string::npos);
    }
  // Exactly the two strains asked for, in every type directory.
  for (const char *t : dirs) {
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir.file(t))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"strain_-0.010000", "strain_0.010000"})) << t;
  }
  EXPECT_EQ(r.out.substr(0, 75), "Created I folder!\nCreated strain_0.010000 folder!\nCreated strain_-0.010000 ");
}

TEST(ElasticGenerate, NoCrystalClassStopsBeforeAnyDirectory) {
  struct Case {
    const char *name;
    const char *inpos;  // nullptr: no INPOS at all
    const char *message;
  };
  const Case cases[] = {
      {"missing INPOS", nullptr, "INPOS IS NOT EXIST!\n"},
      {"flat cell", "flat\n1.0\n3 0 0\n0 3 0\n0 0 0\nSi\n1\nDirect\n0 0 0\n", "span no volume"},
      // spglib refuses two atoms at one place: no dataset, no space group.
      {"no dataset", "twins\n1.0\n3 0 0\n0 3 0\n0 0 3\nSi\n2\nDirect\n0 0 0\n0 0 0\n", "no space group"},
  };
  for (const Case &c : cases)
    for (const char *step : {"-g", "-d"}) {
      TempDir dir;
      if (c.inpos) dir.write("INPOS", c.inpos);
      dir.write("INCAR", "ISIF = 2\n");
      RunResult r = run_lattivox(dir.path(), {"--elas", step});
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << ": " << r.out;
      const std::vector<std::string> want =
          c.inpos ? std::vector<std::string>{"INCAR", "INPOS"} : std::vector<std::string>{"INCAR"};
      EXPECT_EQ(dir.listing(), want) << c.name;
    }
}

TEST(ElasticGenerate, NoStepWordDoesNothing) {
  TempDir dir;
  dir.write("INPOS", si_primitive());
  for (std::vector<std::string> words : {std::vector<std::string>{"--elas"}, {"--elas", "-x"}, {"--elas", "g"}}) {
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
  }
}

TEST(ElasticGenerate, APathInTheWayStopsBeforeAnyDirectory) {
  // A file named like a type directory, a link standing for one, a file named
  // like a strain directory: the run stops and makes nothing.
  struct Case {
    const char *name;
    void (*prepare)(const TempDir &);
    const char *message;
  };
  const Case cases[] = {
      {"file I", [](const TempDir &d) { d.write("I", "not a directory\n"); }, "I exists and is not a directory"},
      {"link I",
       [](const TempDir &d) {
         fs::create_directory(d.file("elsewhere"));
         fs::create_directory_symlink(d.file("elsewhere"), d.file("I"));
       },
       "I is a symbolic link"},
      {"file strain",
       [](const TempDir &d) {
         fs::create_directory(d.file("I"));
         d.write("I/strain_0.003000", "x\n");
       },
       "I/strain_0.003000 exists and is not a directory"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("INPOS", hexagonal(3.21, 5.21, {{"Mg", {{1. / 3, 2. / 3, 0.25}, {2. / 3, 1. / 3, 0.75}}}}));
    c.prepare(dir);
    std::vector<std::string> before = dir.listing();
    RunResult r = run_lattivox(dir.path(), {"--elas", "-g"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, std::string("Error: ") + c.message + "; no directory made.\n") << c.name;
    EXPECT_EQ(dir.listing(), before) << c.name;
    if (fs::is_directory(dir.file("I")) && !fs::is_symlink(dir.file("I"))) {
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("I")), fs::directory_iterator()), 1) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir.file("elsewhere/strain_-0.005000"))) << c.name;
  }
}

// The inputs copied into every strain folder are text: a sparse 1 GB POTCAR
// (no POTCAR, nothing a run could use) was copied whole into each of them.
// Refused at its first long line; the folders made go with the run.
TEST(ElasticGenerate, APotcarThatIsNoTextIsRefused) {
  TempDir dir;
  dir.write("INPOS", si_primitive());
  dir.write("INCAR", "ISIF = 2\nIBRION = 2\n");
  dir.write("POTCAR", "");
  ASSERT_EQ(::truncate(dir.file("POTCAR").c_str(), off_t(1) << 30), 0);
  RunResult r = run_lattivox(dir.path(), {"--elas", "-g"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: line longer than 65536 characters (POTCAR, line 1).\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"INCAR", "INPOS", "POTCAR"}));
  EXPECT_LT(r.peak_kb, 100 * 1024);
}

TEST(ElasticGenerate, AStrainThatFlattensTheCellIsRefused) {
  TempDir dir;
  dir.write("INPOS", si_primitive());
  RunResult r = run_lattivox(dir.path(), {"--elas", "-g", "0.001", "-0.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("turns the cell flat or inside out"), std::string::npos) << r.out;
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
  r = run_lattivox(dir.path(), {"--elas", "-g", "nan"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
}

// Strains that print alike with "%f" would share one directory: refused
// before any directory is made. Strains one step of the sixth decimal apart differ.
TEST(ElasticGenerate, StrainsSharingADirectoryNameAreRefused) {
  const struct {
    std::vector<std::string> strains;
    const char *message;  // empty: the run goes on
  } cases[] = {
      {{"1e-7", "2e-7"},
       "Error: the strains 1 (1e-07) and 2 (2e-07) of the list both name the directory strain_0.000000; give "
       "strains that differ in the six decimals of the directory names; no directory made.\n"},
      {{"0.001", "-0.001", "0.001"},
       "Error: the strains 1 (0.001) and 3 (0.001) of the list both name the directory strain_0.001000; give "
       "strains that differ in the six decimals of the directory names; no directory made.\n"},
      {{"0.0010004", "0.001"},
       "Error: the strains 1 (0.0010004) and 2 (0.001) of the list both name the directory strain_0.001000; give "
       "strains that differ in the six decimals of the directory names; no directory made.\n"},
      {{"0", "-0"},
       "Error: the strains 1 (0) and 2 (-0) of the list are one strain in the six decimals of the directory names "
       "(strain_0.000000 and strain_-0.000000); give strains that differ there; no directory made.\n"},
      {{"0.001", "0", "-1e-9"},
       "Error: the strains 2 (0) and 3 (-1e-09) of the list are one strain in the six decimals of the directory "
       "names (strain_0.000000 and strain_-0.000000); give strains that differ there; no directory made.\n"},
      {{"0.000001", "0.000002"}, ""},
  };
  for (const auto &c : cases) {
    TempDir dir;
    dir.write("INPOS", si_primitive());
    std::vector<std::string> words = {"--elas", "-g"};
    words.insert(words.end(), c.strains.begin(), c.strains.end());
    if (*c.message) {
      expect_failure(dir.path(), words, c.message);
      EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
      continue;
    }
    ASSERT_EQ(run_lattivox(dir.path(), words).status, 0);
    EXPECT_TRUE(dir.exists("I/strain_0.000001/POSCAR"));
    EXPECT_TRUE(dir.exists("I/strain_0.000002/POSCAR"));
  }
}

// --- derive step ----------------------------------------------------------------------------------

TEST(ElasticDerive, EveryCrystalClassGivesBackItsConstants) {
  // The stresses of the generated strains by Hooke's law (with a stress at
  // zero strain that the slopes must ignore), written as OUTCAR "in kB" lines.
  Vector6 sigma0;
  sigma0 << 0.3, -0.2, 0.1, 0.05, -0.04, 0.02;
  for (const ClassCase &c : class_cases()) {
    SCOPED_TRACE(c.name);
    Eigen::SelfAdjointEigenSolver<Matrix6> eig(c.C);
    EXPECT_GT(eig.eigenvalues().minCoeff(), 0) << "stiffness not positive definite";
    TempDir dir;
    dir.write("INPOS", c.inpos);
    EXPECT_EQ(elas::elastic({0.001}, dir.file("INPOS").c_str()).crystal_class, c.crystal_class);
    std::vector<std::string> words = {"--elas", "-g"};
    words.insert(words.end(), c.g.begin(), c.g.end());
    RunResult r = run_lattivox(dir.path(), words);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t per_type = c.g.empty() ? 7 : c.g.size();
    ASSERT_EQ(strain_dirs(dir).size(), c.type_dirs * per_type);
    write_hooke_runs(dir, c.C, sigma0);
    r = run_lattivox(dir.path(), {"--elas", "-d"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Create Elastic.dat !\n");
    Matrix6 got = read_elastic_dat(dir.file("Elastic.dat"));
    EXPECT_LT((got - c.C).cwiseAbs().maxCoeff(), 0.1) << "got\n" << got << "\nwant\n" << c.C;
    EXPECT_EQ(got, got.transpose());
    for (int t = 0; t < 6; ++t) {
      const std::string table = std::string(Roman[t]) + "/Stress_Strain";
      EXPECT_EQ(dir.exists(table), t < c.type_dirs) << table;
    }
  }
}

TEST(ElasticDerive, TableColumnsAndElasticDatText) {
  // Cubic C11 200, C12 100, C44 50 GPa; the run at -0.005 prints XX..ZX as
  // 10, 20, 30, 40, 50, 60 kB (its line must show -1 ... -6 GPa); the
  // others follow Hooke's law. A second "in kB" line (a later ionic step) is
  // never read.
  TempDir dir;
  dir.write("INPOS", si_primitive());
  ASSERT_EQ(run_lattivox(dir.path(), {"--elas", "-g"}).status, 0);
  Matrix6 C = upper({200, 100, 100, 0, 0, 0, 200, 100, 0, 0, 0, 200, 0, 0, 0, 50, 0, 0, 50, 0, 50});
  write_hooke_runs(dir, C, Vector6::Zero());
  const double odd[6] = {10, 20, 30, 40, 50, 60};
  const double later[6] = {999, 999, 999, 999, 999, 999};
  dir.write("I/strain_-0.005000/OUTCAR", outcar_stress_kb(odd) + outcar_stress_kb(later));
  RunResult r = run_lattivox(dir.path(), {"--elas", "-derive", "ignored", "words"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string table = dir.read("I/Stress_Strain");
  const std::string header =
      "\tStrain       XX(GPa)       YY(GPa)       ZZ(GPa)       XY(GPa)       YZ(GPa)       ZX(GPa)\n";
  ASSERT_EQ(table.substr(0, header.size()), header);
  std::istringstream lines(table.substr(header.size()));
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], "\t-0.005000       -1.000000       -2.000000       -3.000000       -4.000000       -5.000000       -6.000000");
  // Type I at 0.001: σxx = (C11 + 5 C12) 0.001 = 0.7, σyy = 0.8, σzz = 0.9,
  // σxy = 6·50·0.001 = 0.3, σyz = 0.2, σzx = 0.25 GPa, in the column order XY YZ ZX.
  EXPECT_EQ(rows[4], "\t0.001000       0.700000       0.800000       0.900000       0.300000       0.200000       0.250000");
  EXPECT_EQ(rows[6].substr(0, 10), "\t0.005000 ");

  // Without the odd run the constants come back exactly, in the fixed text.
  write_hooke_runs(dir, C, Vector6::Zero());
  r = run_lattivox(dir.path(), {"--elas", "-d"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("Elastic.dat"),
            "\t200.000000 \t100.000000 \t100.000000 \t0.000000 \t0.000000 \t0.000000 \n"
            "\t100.000000 \t200.000000 \t100.000000 \t0.000000 \t0.000000 \t0.000000 \n"
            "\t100.000000 \t100.000000 \t200.000000 \t0.000000 \t0.000000 \t0.000000 \n"
            "\t0.000000 \t0.000000 \t0.000000 \t50.000000 \t0.000000 \t0.000000 \n"
            "\t0.000000 \t0.000000 \t0.000000 \t0.000000 \t50.000000 \t0.000000 \n"
            "\t0.000000 \t0.000000 \t0.000000 \t0.000000 \t0.000000 \t50.000000 \n");
}

TEST(ElasticDerive, RunsWithoutAStressAreNamedAndNothingIsWritten) {
  TempDir dir;
  dir.write("INPOS", hexagonal(3.21, 5.21, {{"Mg", {{1. / 3, 2. / 3, 0.25}, {2. / 3, 1. / 3, 0.75}}}}));
  ASSERT_EQ(run_lattivox(dir.path(), {"--elas", "-g"}).status, 0);
  Matrix6 C = upper({59.4, 25.6, 21.4, 0, 0, 0, 59.4, 21.4, 0, 0, 0, 61.6, 0, 0, 0, 16.4, 0, 0, 16.4, 0, 16.9});
  write_hooke_runs(dir, C, Vector6::Zero());
  fs::remove(dir.file("II/strain_0.003000/OUTCAR"));
  dir.write("I/strain_-0.001000/OUTCAR", " running on    4 total cores\n in kB   unfinished\n");
  const std::string stars =
      "  in kB  ************    42.29685    42.29685    -0.00000    -0.00000    -0.00000\n";
  dir.write("II/strain_0.000000/OUTCAR", stars);
  // A stress that is no finite number would make the slope fit fail as if the strains were one.
  dir.write("I/strain_0.005000/OUTCAR", "  in kB  42.29685    NaN    42.29685    -0.00000    -0.00000    -0.00000\n");
  RunResult r = run_lattivox(dir.path(), {"--elas", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "I/strain_-0.001000/OUTCAR holds no stress line (\"in kB\" and six numbers)!\n"
            "I/strain_0.005000/OUTCAR holds a stress that is not a finite number!\n"
            "II/strain_0.000000/OUTCAR holds no stress line (\"in kB\" and six numbers)!\n"
            "II/strain_0.003000/OUTCAR IS NOT EXIST!\n"
            "Error: 4 strain run(s) without a stress; no Elastic.dat written.\n");
  EXPECT_FALSE(dir.exists("Elastic.dat"));
  EXPECT_FALSE(dir.exists("I/Stress_Strain"));
  EXPECT_FALSE(dir.exists("II/Stress_Strain"));
}

TEST(ElasticDerive, TheStrainsAreThoseOfTheStrainDirectories) {
  TempDir dir;
  dir.write("INPOS", si_primitive());
  RunResult r = run_lattivox(dir.path(), {"--elas", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "I IS NOT EXIST!\nError: no strain directory (strain_...) in I; run --elas -g first.\n");
  // One strain gives no slope.
  ASSERT_EQ(run_lattivox(dir.path(), {"--elas", "-g", "0.002"}).status, 0);
  Matrix6 C = upper({165.7, 63.9, 63.9, 0, 0, 0, 165.7, 63.9, 0, 0, 0, 165.7, 0, 0, 0, 79.6, 0, 0, 79.6, 0, 79.6});
  write_hooke_runs(dir, C, Vector6::Zero());
  r = run_lattivox(dir.path(), {"--elas", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: the strain runs of I give no slope"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("Elastic.dat"));
  // A second generate run adds strains; unrelated entries of I are not runs.
  ASSERT_EQ(run_lattivox(dir.path(), {"--elas", "-g", "-0.0125", "0.0075"}).status, 0);
  write_hooke_runs(dir, C, Vector6::Zero());
  fs::create_directory(dir.file("I/strain_old"));
  dir.write("I/notes", "x\n");
  r = run_lattivox(dir.path(), {"--elas", "-d"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_LT((read_elastic_dat(dir.file("Elastic.dat")) - C).cwiseAbs().maxCoeff(), 0.1);
  std::string table = dir.read("I/Stress_Strain");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4);
  EXPECT_NE(table.find("\n\t-0.012500 "), std::string::npos);
  EXPECT_LT(table.find("\t-0.012500 "), table.find("\t0.002000 "));
  EXPECT_LT(table.find("\t0.002000 "), table.find("\t0.007500 "));
}

TEST(ElasticDerive, SiliconStressesOfARealRunAgreeWithVaspsModuli) {
  // Stresses of real strained Si cells (an IBRION = 6 run, see the fixture):
  // the response to each strain component is the central difference of its
  // two distorted cells, and a strain run's stress is the undistorted one plus
  // the responses weighted by its strain. VASP's moduli are derivatives of the
  // force on the cell over the undistorted volume, so on the normal block they
  // lie below the stress slopes by the residual pressure P0 of the cell
  // (42.3 kB); the shear moduli match the clamped-ion ("SYMMETRIZED") ones,
  // and the relaxed-ion TOTAL C44 (77.6 GPa) is lower by the ionic relaxation.
  // VASP's unsymmetrized moduli of equivalent entries differ by up to 1 kB
  // (C11 167.41, C22 167.48; C12 70.42, C21 70.50), whence 0.5 GPa.
  std::ifstream in(data_path("elastic/si_ibrion6_stress.txt"));
  std::string line;
  std::vector<std::array<double, 6>> kb;  // OUTCAR columns XX YY ZZ XY YZ ZX
  std::vector<std::array<double, 6>> moduli;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string w1, w2;
    s >> w1;
    std::array<double, 6> v;
    if (w1 == "in") {
      s >> w2;
      for (double &x : v) s >> x;
      kb.push_back(v);
    } else if (w1 == "XX" || w1 == "YY" || w1 == "ZZ" || w1 == "XY" || w1 == "YZ" || w1 == "ZX") {
      for (double &x : v) s >> x;
      moduli.push_back(v);
    }
  }
  ASSERT_EQ(kb.size(), 13u);
  ASSERT_EQ(moduli.size(), 12u);  // SYMMETRIZED, then TOTAL
  const double step = 0.015;
  // Voigt strain j (xx yy zz yz zx xy) <- the fixture's distortion pairs.
  const int pair_of_voigt[6] = {1, 3, 5, 9, 11, 7};
  Eigen::Matrix<double, 6, 6> response;  // [OUTCAR column][Voigt strain], kB per unit strain
  for (int j = 0; j < 6; ++j)
    for (int c = 0; c < 6; ++c)
      response(c, j) = (kb[pair_of_voigt[j]][c] - kb[pair_of_voigt[j] + 1][c]) / (2 * step);

  TempDir dir;
  dir.write("INPOS", si_primitive());
  ASSERT_EQ(run_lattivox(dir.path(), {"--elas", "-g"}).status, 0);
  Eigen::Matrix3d L0 = lattice_of(dir.file("INPOS"));
  for (const std::string &s : strain_dirs(dir)) {
    Vector6 e = engineering_strain(L0, lattice_of(dir.file(s + "/POSCAR")));
    Vector6 v = response * e;
    double line_kb[6];
    for (int c = 0; c < 6; ++c) line_kb[c] = kb[0][c] + v[c];
    dir.write(s + "/OUTCAR", outcar_stress_kb(line_kb));
  }
  RunResult r = run_lattivox(dir.path(), {"--elas", "-d"});
  ASSERT_EQ(r.status, 0) << r.out;
  Matrix6 got = read_elastic_dat(dir.file("Elastic.dat"));
  const double p0 = kb[0][0] / 10;
  const auto &total = [&](int row, int col) { return moduli[6 + row][col] / 10; };    // GPa, OUTCAR order
  const auto &clamped = [&](int row, int col) { return moduli[row][col] / 10; };
  EXPECT_NEAR(got(0, 0), total(0, 0) + p0, 0.5);  // 171.7 = 167.5 + 4.2
  EXPECT_NEAR(got(0, 1), total(0, 1) + p0, 0.5);  // 74.7 = 70.5 + 4.2
  EXPECT_NEAR(got(3, 3), clamped(4, 4), 0.5);     // yz: 112.3
  EXPECT_NEAR(got(5, 5), clamped(3, 3), 0.5);     // xy
  EXPECT_NEAR(got(3, 3) - total(4, 4), 34.7, 0.5);  // the ionic relaxation of the TOTAL block
  EXPECT_EQ(got(0, 3), 0);
}

}  // namespace
