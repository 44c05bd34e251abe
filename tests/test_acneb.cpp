#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>

#include "acneb.h"
#include "read_write.h"
#include "testutil.h"

namespace {

// Two atoms in a 4 Å cube: Ga moves 1.2 Å along x; As crosses the x face,
// from x = 0.95 to x = 0.05 (0.4 Å the short way).
const char *kIni =
    "GaAs ini\n1.0\n4 0 0\n0 4 0\n0 0 4\nGa As\n1 1\nDirect\n0.1 0.5 0.5\n0.95 0.2 0.3\n";
const char *kFin =
    "GaAs fin\n1.0\n4 0 0\n0 4 0\n0 0 4\nGa As\n1 1\nDirect\n0.4 0.5 0.5\n0.05 0.2 0.3\n";

TEST(NebCommand, DistanceTakesTheShortWayAcrossTheFace) {
  TempDir dir;
  dir.write("ini", kIni);
  dir.write("fin", kFin);
  dir.write("far", "far\n1.0\n4 0 0\n0 4 0\n0 0 4\nGa As\n1 1\nDirect\n0.4 0.5 0.5\n0.55 0.2 0.3\n");
  RunResult r = run_lattivox(dir.path(), {"--neb", "-sim"});
  EXPECT_EQ(r.out, "The difference between ini and fin is 1.264911\nThe suggest number of points 2\n");
  // Two file words: those files are measured, the text still names ini and fin.
  r = run_lattivox(dir.path(), {"--neb", "-sim", "ini", "far"});
  EXPECT_EQ(r.out, "The difference between ini and fin is 2.000000\nThe suggest number of points 3\n");
  // A singular lattice is no cell: refused as by every structure command.
  const std::string flat = "flat\n1.0\n4 0 0\n0 4 0\n0 0 0\nH\n1\nCartesian\n";
  dir.write("flat0", flat + "0 0 0\n");
  dir.write("flat1", flat + "3 0 0\n");
  r = run_lattivox(dir.path(), {"--neb", "-sim", "flat0", "flat1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: in flat0, the lattice vectors span no volume; no distance.\n");
  r = run_lattivox(dir.path(), {"--neb", "-sim", "ini", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "missing is open failed\n");
}

TEST(NebCommand, RelaxedCellMovedByALatticeVectorIsTheSameStructure) {
  // A real relaxation: VASP wrote the first Si atom back at 0.875 instead of
  // -0.125, a shift by a + b + c (9.5 Å) that is no motion at all.
  TempDir dir;
  dir.copy_data("poscar/si_relax_chgcar_POSCAR", "ini");
  dir.copy_data("poscar/si_relax_chgcar_CONTCAR", "fin");
  RunResult r = run_lattivox(dir.path(), {"--neb", "-sim"});
  EXPECT_EQ(r.out, "The difference between ini and fin is 0.000000\nThe suggest number of points 0\n");
}

TEST(NebCommand, ImagesAreLinearInTheImageIndex) {
  TempDir dir;
  dir.write("ini", kIni);
  dir.write("fin", kFin);
  dir.write("ini.OUTCAR", "initial run\n");
  dir.write("fin.OUTCAR", "final run\n");
  mode_t old = umask(022);
  RunResult r = run_lattivox(dir.path(), {"--neb", "-ins"});
  umask(old);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "The suggest number of points 2\n");
  EXPECT_EQ(dir.read("00/POSCAR"), kIni);
  EXPECT_EQ(dir.read("03/POSCAR"), kFin);
  EXPECT_EQ(dir.read("00/OUTCAR"), "initial run\n");
  EXPECT_EQ(dir.read("03/OUTCAR"), "final run\n");
  struct stat st;
  ASSERT_EQ(stat(dir.file("01").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // 0777 less the umask

  // Cartesian positions of images 0..3, the final one moved by a lattice
  // vector where the atom took the short way.
  std::vector<std::vector<Vec3>> p;
  for (const char *name : {"00/POSCAR", "01/POSCAR", "02/POSCAR", "03/POSCAR"}) {
    POSCAR pos;
    ASSERT_TRUE(read_poscar_file(dir.file(name), pos)) << name;
    EXPECT_EQ(pos.elemsym, (std::vector<std::string>{"Ga", "As"}));
    direct_to_carts(pos);
    p.push_back(pos.xyz);
  }
  p[3][1][0] += 4.0;
  for (int i = 1; i <= 3; ++i)
    for (int a = 0; a < 2; ++a)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[i][a][k] - p[0][a][k], i * (p[3][a][k] - p[0][a][k]) / 3, 1e-9) << i << a << k;
  EXPECT_NEAR(p[1][1][0], 3.8 + 0.4 / 3, 1e-9);  // the short way, through the face at x = 4
  EXPECT_EQ(p[1][0][1], 2.0);                     // coordinates that do not change stay exact
  EXPECT_NE(dir.read("01/POSCAR").find("Cartes"), std::string::npos);
}

TEST(NebCommand, FarEndPointsAreRefused) {
  TempDir dir;
  dir.write("ini", kIni);
  // The same atoms in a cell three times larger are more than 5 Å away.
  dir.write("fin", "far\n1.0\n12 0 0\n0 12 0\n0 0 12\nGa As\n1 1\nDirect\n0.5 0.5 0.5\n0.95 0.2 0.3\n");
  // Neither form writes anything: status 1 after the message.
  for (const char *form : {"-ins", "-out"}) {
    RunResult r = run_lattivox(dir.path(), {"--neb", form});
    EXPECT_EQ(r.status, 1) << form;
    EXPECT_EQ(r.out, "Unreasonable structures\n") << form;
  }
  EXPECT_FALSE(dir.exists("00"));
  EXPECT_FALSE(dir.exists("neb.dat"));
  RunResult r;
  dir.write("fin", "one atom\n1.0\n4 0 0\n0 4 0\n0 0 4\nGa\n1\nDirect\n0.5 0.5 0.5\n");
  r = run_lattivox(dir.path(), {"--neb", "-ins"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "The number of atoms in ini and fin are different\n");
  r = run_lattivox(dir.path(), {"--neb", "-what"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(NebCommand, FiveAngstromIsTheLimit) {
  struct Case {
    const char *x;         // final fractional x of the one atom in a 20 Å cube (start 0)
    const char *out;       // report
    const char *last_dir;  // directory of the final point, empty when refused
  };
  const Case cases[] = {{"0.25", "The suggest number of points 6\n", "07"},
                        {"0.2505", "Unreasonable structures\n", ""},
                        {"0.01", "The suggest number of points 0\n", "01"}};
  for (const Case &c : cases) {
    TempDir dir;
    const std::string head = "H\n1.0\n20 0 0\n0 20 0\n0 0 20\nH\n1\nDirect\n";
    dir.write("ini", head + "0 0 0\n");
    dir.write("fin", head + c.x + " 0 0\n");
    RunResult r = run_lattivox(dir.path(), {"--neb", "-ins"});
    EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out) << c.x;  // then the missing OUTCAR copies
    if (*c.last_dir) {
      EXPECT_EQ(dir.read(std::string(c.last_dir) + "/POSCAR"), head + c.x + " 0 0\n");
      EXPECT_TRUE(dir.exists("00/POSCAR"));
    } else {
      EXPECT_EQ(dir.listing(), (std::vector<std::string>{"fin", "ini"}));
    }
  }
}

// An image OUTCAR: the lines the summary reads, with an earlier energy that
// the last one replaces and spacing that differs from VASP's own columns.
std::string outcar(double energy, double fmax, bool neb, double prev = 0, double next = 0, double force = 0) {
  std::ostringstream s;
  s << "  energy  without entropy=      -99.00000000  energy(sigma->0) =      -99.00000000\n";
  s << "  FORCES: max atom, RMS     " << fmax << "    0.004733\n";
  if (neb) {
    s << "  NEB: projections on to tangent (spring, REAL) :  -0.00012  " << force << "\n";
    s << "  NEB: distance to prev, next image, angle between   :     " << prev << "    " << next
      << "  179.9957\n";
  }
  s << "  energy without entropy = 1.0\n";  // not the key: one blank only
  s << "  energy  without entropy =   " << energy << "  energy(sigma->0) = " << energy - 0.1 << "\n";
  return s.str();
}

TEST(NebCommand, EnergyProfileAndMovie) {
  TempDir dir;
  dir.write("ini", kIni);
  dir.write("fin", kFin);
  ASSERT_EQ(run_lattivox(dir.path(), {"--neb", "-ins"}).status, 0);
  dir.write("00/OUTCAR", outcar(-10.0, 0.01, false));
  dir.write("01/OUTCAR", outcar(-9.8, 0.2, true, 0.42, 0.43, -0.45678));
  dir.write("02/OUTCAR", outcar(-9.7, 0.3, true, 0.43, 0.44, 0.25));
  dir.write("03/OUTCAR", outcar(-10.1, 0.02, false));
  dir.write("01/CONTCAR", dir.read("01/POSCAR"));
  dir.write("02/CONTCAR", dir.read("02/POSCAR"));
  RunResult r = run_lattivox(dir.path(), {"--neb", "-out"});
  EXPECT_EQ(r.out, "The suggest number of points 2\n");
  EXPECT_EQ(dir.read("neb.dat"),
            "Number    Distance      Energy     Relative Energy     Force\n"
            "   0      0.000000   -10.000000      0.000000        0.000000\n"
            "   1      0.420000   -9.800000      0.200000        -0.456780\n"
            "   2      0.850000   -9.700000      0.300000        0.250000\n"
            "   3      1.290000   -10.100000      -0.100000        0.000000\n");
  std::string movie = dir.read("movie.xyz");
  EXPECT_EQ(movie.substr(0, movie.find('\n', movie.find("As")) + 1),
            "2\nF=0.010000    E=-10.000000\nGa\t0.400000\t2.000000\t2.000000\nAs\t3.800000\t0.800000\t1.200000\n");
  int frames = 0, lines = 0;
  std::istringstream in(movie);
  for (std::string line; std::getline(in, line); ++lines)
    if (line == "2") ++frames;
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(lines, 4 * 4);
  EXPECT_NE(movie.find("F=0.200000    E=-9.800000\n"), std::string::npos);

  // A missing image OUTCAR: both messages, and neither file is replaced by
  // a part of itself.
  const std::string table = dir.read("neb.dat"), whole_movie = dir.read("movie.xyz");
  std::remove(dir.file("02/OUTCAR").c_str());
  r = run_lattivox(dir.path(), {"--neb", "-out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "The suggest number of points 2\n02/OUTCAR is open fail!\nERROR！\n");
  EXPECT_EQ(dir.read("neb.dat"), table);
  EXPECT_EQ(dir.read("movie.xyz"), whole_movie);

  // A missing relaxed image ends the run and leaves no movie, not even a
  // temporary one.
  dir.write("02/OUTCAR", outcar(-9.7, 0.3, true, 0.43, 0.44, 0.25));
  std::remove(dir.file("movie.xyz").c_str());
  std::remove(dir.file("01/CONTCAR").c_str());
  r = run_lattivox(dir.path(), {"--neb", "-out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "The suggest number of points 2\n01/CONTCAR is open failed\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"00", "01", "02", "03", "fin", "ini", "neb.dat"}));

  // A movie that cannot be written is named with the system's reason, and
  // neb.dat stays as it was.
  dir.write("01/CONTCAR", dir.read("01/POSCAR"));
  ASSERT_EQ(::mkdir(dir.file("movie.xyz").c_str(), 0755), 0);
  r = run_lattivox(dir.path(), {"--neb", "-out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "The suggest number of points 2\nERROR！Cannot write movie.xyz (Is a directory)!\n"
            "No file of this run is written: its files are put in place together, when it ends well.\n");
  EXPECT_EQ(dir.read("neb.dat"), table);
}

TEST(NebOutcar, NumbersAfterTheKey) {
  double v = 0;
  const std::string energy = "  energy  without entropy=      -17.72353582  energy(sigma->0) =      -17.73316980";
  ASSERT_TRUE(number_after(energy, "=", 0, v));
  EXPECT_DOUBLE_EQ(v, -17.72353582);
  ASSERT_TRUE(number_after("  FORCES: max atom, RMS     0.036541    0.029426", "FORCES: max atom", 0, v));
  EXPECT_DOUBLE_EQ(v, 0.036541);
  EXPECT_FALSE(number_after("  FORCES: max atom, RMS", "FORCES: max atom", 0, v));
  EXPECT_FALSE(number_after("no key here 1.0", "energy", 0, v));
}

}  // namespace

// End points holding NaN give no distance (nor a NaN turned into an image
// count); end points without a cell, or with a lattice beyond any cell whose
// wrapping gave NaN, give no distance and no images: clear messages, nothing
// written.
TEST(NebCommand, EndPointsWithoutNumbersOrCellAreRefused) {
  TempDir dir;
  dir.write("ini", kIni);
  dir.write("nan", "GaAs\n1.0\n4 0 0\n0 4 0\n0 0 4\nGa As\n1 1\nDirect\nnan 0.5 0.5\n0.05 0.2 0.3\n");
  RunResult r = run_lattivox(dir.path(), {"--neb", "-sim", "ini", "nan"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: nan holds a number that is not finite.\n");

  const std::string flat = "flat\n1.0\n4 0 0\n0 4 0\n0 0 0\nH\n1\nCartesian\n";
  dir.write("ini", flat + "0 0 0\n");
  dir.write("fin", flat + "1 0 0\n");
  r = run_lattivox(dir.path(), {"--neb", "-ins"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: in ini, the lattice vectors span no volume; no distance.\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"fin", "ini", "nan"}));
  // Rows of 1e200 Angstrom: the fractional wrapping gave "-nan" and 2147483647 images.
  const std::string huge = "huge\n1.0\n1e200 0 0\n0 1e200 0\n0 0 1e200\nH\n1\nDirect\n";
  dir.write("huge0", huge + "0 0 0\n");
  dir.write("huge1", huge + "0.5 0 0\n");
  r = run_lattivox(dir.path(), {"--neb", "-sim", "huge0", "huge1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: in huge0, the lattice vectors span no volume; no "
                   "distance.\n");
  for (const char *sub : {"-ins", "-out"}) {
    dir.write("ini", huge + "0 0 0\n");
    dir.write("fin", huge + "0.5 0 0\n");
    r = run_lattivox(dir.path(), {"--neb", sub});
    EXPECT_EQ(r.status, 1) << sub;
    EXPECT_EQ(r.out, "Error: in ini, the lattice vectors span no volume; no "
                     "distance.\n") << sub;
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"fin", "huge0", "huge1", "ini", "nan"}));
}

// Same atom count, other species: the images would put fin's species on ini's
// atoms. Nothing is written.
TEST(NebCommand, EndPointsOfDifferentSpeciesGiveNoImages) {
  TempDir dir;
  dir.write("ini", kIni);
  dir.write("fin", "GaN fin\n1.0\n4 0 0\n0 4 0\n0 0 4\nGa N\n1 1\nDirect\n0.4 0.5 0.5\n0.05 0.2 0.3\n");
  RunResult r = run_lattivox(dir.path(), {"--neb", "-ins"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "The suggest number of points 2\nThe species of ini and fin are different\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"fin", "ini"}));
}
