// The EIGENVAL model against the file text (bcc Fe run) and its edge cases;
// the full k-mesh of a Fermi-surface run point by point against spglib's
// mapping and against the crystal's rotations; --fsxd on the Fe run (periodic
// general grid, E_F, the energies of EIGENVAL at every mesh point by cubic
// symmetry); --fs on an orthorhombic 4x5x6 mesh (FermiSurfer's order, grid
// switch, weights); --3dbs; the refusals of files from different runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "Eigenval.h"
#include "eigenval_synth.h"
#include "bskpt.h"
#include "kpta.h"
#include "spg_bridge.h"
#include "testutil.h"
#include "textio.h"
#include "tools.h"

namespace {

// EIGENVAL of a text, read from a file of dir.
EIGENVAL read_eigenval(const TempDir &dir, const std::string &text, double efermi) {
  dir.write("EIGENVAL", text);
  return EIGENVAL(dir.file("EIGENVAL").c_str(), efermi);
}

// The k-point of mesh position i (0..n-1) along an axis.
double mesh_coordinate(int i, int n, int shift) { return (i + shift / 2.0) / n; }

// The Fe run: CONTCAR as POSCAR (the run's POSCAR has no species line),
// EIGENVAL, DOSCAR and INCAR, and FERMIKPT of the 4x4x4 Monkhorst-Pack mesh as KPOINTS.
void fe_run(const TempDir &dir) {
  dir.copy_data("eigenval/fe_POSCAR", "POSCAR");
  dir.copy_data("eigenval/fe_POSCAR", "INPOS");
  for (const char *f : {"EIGENVAL", "DOSCAR", "INCAR"}) dir.copy_data(std::string("eigenval/fe_") + f, f);
  ASSERT_EQ(run_lattivox(dir.path(), {"--fskm", "4", "4", "4", "M"}).status, 0);
  dir.write("KPOINTS", dir.read("FERMIKPT"));
}

const double kFeEfermi = 5.978765;  // DOSCAR line 6, as Fermi_Energy writes it

POSCAR read_structure(const std::string &rel) {
  POSCAR pos;
  EXPECT_TRUE(read_poscar_file(data_path(rel), pos)) << rel;
  return pos;
}

// An orthorhombic cell (Pmmm) with Fe at the origin and O at the centre.
const char kOrthoPoscar[] =
    "ortho\n1.0\n3.0 0 0\n0 4.0 0\n0 0 5.0\nFe O\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n";

}  // namespace

// --- the model ---------------------------------------------------------------------------

TEST(EigenvalModel, FeRunHoldsEveryNumberOfTheFile) {
  EIGENVAL ev(data_path("eigenval/fe_EIGENVAL").c_str(), kFeEfermi);
  EXPECT_EQ(ev.ISPIN, 1);
  EXPECT_EQ(ev.NELECT, 16);
  EXPECT_EQ(ev.NKPTS, 4);
  EXPECT_EQ(ev.NBANDS, 12);
  ASSERT_EQ(ev.kpoints.size(), 4u);
  EXPECT_EQ(ev.kpoints[1], (std::vector<double>{0.375, 0.125, 0.125}));
  EXPECT_EQ(ev.weights, (std::vector<double>{0.125, 0.375, 0.375, 0.125}));
  // Every band line of the file, read independently.
  std::ifstream in(data_path("eigenval/fe_EIGENVAL"));
  std::string line;
  int k = -1, n = 0;
  for (int i = 0; std::getline(in, line); ++i) {
    std::vector<double> v = numbers_of(line);
    if (i < 7) continue;
    if (v.size() == 4) ++k;
    if (v.size() == 3) {
      ASSERT_EQ(ev.energies[0][k][static_cast<int>(v[0]) - 1], v[1]) << line;
      ++n;
    }
  }
  EXPECT_EQ(n, 48);
  // Bands 7, 8 and 9 hold E_F; 6 lies below and 10 above.
  EXPECT_EQ(ev.cross_bands_up, (std::set<int>{7, 8, 9}));
  EXPECT_TRUE(ev.cross_bands_dw.empty());
  EXPECT_EQ(ev.homo_band, 6);
  EXPECT_EQ(ev.lumo_band, 10);
}

TEST(EigenvalModel, BandClassificationEdges) {
  TempDir dir;
  const std::vector<Vec3> k = {{0, 0, 0}, {0.5, 0, 0}};
  struct Case {
    const char *what;
    std::vector<std::vector<double>> e;  // [k][band]
    std::set<int> cross;
    int homo, lumo;
  } cases[] = {
      // Band 2 touches E_F = 1 with its maximum, band 3 with its minimum.
      {"touching", {{0, 0.5, 1, 2}, {0.1, 1, 1.5, 3}}, {2, 3}, 1, 4},
      // Equal maxima below and equal minima above: the higher band wins.
      {"ties", {{0, 0.5, 2, 2.5}, {0.5, 0.2, 3, 2}}, {}, 2, 4},
      {"all crossing", {{0, 0.5}, {2, 3}}, {1, 2}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EIGENVAL ev = read_eigenval(dir, eigenval_text(k, {c.e}), 1.0);
    EXPECT_EQ(ev.cross_bands_up, c.cross);
    EXPECT_EQ(ev.homo_band, c.homo);
    EXPECT_EQ(ev.lumo_band, c.lumo);
  }
  // Two spins: each has its own crossing set; the spin-down pass replaces
  // the shared indices where it has a candidate.
  Energies two = {{{0, 2, 3}, {0.5, 2.5, 3.5}}, {{0, 0.8, 3}, {0.5, 1.5, 3.5}}};
  EIGENVAL ev = read_eigenval(dir, eigenval_text(k, two), 1.0);
  EXPECT_EQ(ev.cross_bands_up, (std::set<int>{}));
  EXPECT_EQ(ev.cross_bands_dw, (std::set<int>{2}));
  EXPECT_EQ(ev.homo_band, 1);
  EXPECT_EQ(ev.lumo_band, 3);
  EXPECT_EQ(ev.lumo_of_spin(0), 2);
  EXPECT_EQ(ev.energies[1][1][1], 1.5);
}

TEST(EigenvalModel, OccupationsAndATrailingBlankLineChangeNothing) {
  TempDir dir;
  const std::string text = eigenval_text({{0, 0, 0}, {0.25, 0, 0}}, {{{-1, 2}, {-0.5, 2.5}}});
  EIGENVAL a = read_eigenval(dir, text, 0.0);
  EIGENVAL b = read_eigenval(dir, text + " \n", 0.0);
  EXPECT_EQ(a.energies, b.energies);
  EXPECT_EQ(a.energies, (Energies{{{-1, 2}, {-0.5, 2.5}}}));  // the occupation 1.0 is not stored
  EXPECT_EQ(a.kpoints, b.kpoints);
}

TEST(EigenvalModel, RefusesDamagedFiles) {
  TempDir dir;
  const std::string good = eigenval_text({{0, 0, 0}, {0.25, 0, 0}}, {{{-1, 2}, {-0.5, 2.5}}});
  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    const char *what;
    std::string text;
    std::string message;
  } cases[] = {
      {"ISPIN 3", replaced("    1    1    1    1\n", "    1    1    1    3\n"),
       "Error: line 1 must hold four integers, the fourth ISPIN (1 or 2) (EIGENVAL, line 1).\n"},
      {"no counts", replaced("     8      2      2\n", "\n"),
       "Error: line 6 must hold NELECT, NKPTS and NBANDS, the last two at least 1 (EIGENVAL, line 6).\n"},
      {"band 3 of 2", replaced("    2        2.000000", "    3        2.000000"),
       "Error: band 3 is outside 1..2 (NBANDS) (EIGENVAL, line 10).\n"},
      {"band twice", replaced("    2        2.000000", "    1        2.000000"),
       "Error: band 1 is listed twice in k-point block 1 (EIGENVAL, line 10).\n"},
      {"short", good.substr(0, good.rfind(" \n")),
       "Error: EIGENVAL holds 1 of its 2 k-points; the file is truncated or damaged.\n"},
      {"missing band", good.substr(0, good.rfind("    2 ")),
       "Error: EIGENVAL has no energy of band 2 at k-point 2; the file is truncated or damaged.\n"},
      {"extra blank line", replaced("\n \n", "\n \n \n"),
       "Error: k-point line of block 2 after 0 k-point lines: each block needs one blank line before it "
       "(EIGENVAL, line 9).\n"},
      {"k-point beyond NKPTS", good + " \n  0.5000000E+00  0.0000000E+00  0.0000000E+00  0.1000000E+00\n",
       "Error: k-point block 3 beyond the 2 of line 6 (NKPTS) (EIGENVAL, line 16).\n"},
      {"header only", "    1    1    1    1\n", "Error: the file ends before line 6 (EIGENVAL, line 1).\n"},
      {"energy not finite", replaced("    2        2.000000", "    2             nan"),
       "Error: a band line holds an energy that is not finite (EIGENVAL, line 10).\n"},
      {"k-point not finite", replaced("2.5000000E-01", "inf"),
       "Error: a k-point line holds a number that is not finite (EIGENVAL, line 12).\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("EIGENVAL", c.text);
    Failure f = failure_of([&] { EIGENVAL(dir.file("EIGENVAL").c_str(), 0.0); });
    std::string m = f.message;
    const std::string path = dir.file("EIGENVAL");
    for (std::size_t at; (at = m.find(path)) != std::string::npos;) m.replace(at, path.size(), "EIGENVAL");
    EXPECT_EQ(m, c.message);
    EXPECT_EQ(f.status, 1);
  }
  Failure f = failure_of([&] { EIGENVAL(dir.file("none").c_str(), 0.0); });
  EXPECT_EQ(f.message, dir.file("none") + " IS NOT EXIST!\n");
}

TEST(EigenvalModel, PathLengthOfTheSiLineModeRun) {
  // L - G - X - G of fcc Si (a = 5.431 Å), joints repeated: sqrt(3)/2 + 1 + 1
  // times 2π/a; each repeated joint adds nothing.
  EIGENVAL ev(data_path("band/si_EIGENVAL").c_str(), 6.0);
  const double a = 5.431, rows[3][3] = {{0, a / 2, a / 2}, {a / 2, 0, a / 2}, {a / 2, a / 2, 0}};
  const std::vector<double> d = ev.getkpointsline(rows);
  ASSERT_EQ(d.size(), 150u);
  EXPECT_EQ(d[0], 0.0);
  const double unit = 2 * M_PI / a;
  EXPECT_NEAR(d[49], std::sqrt(3.0) / 2 * unit, 1e-6);
  EXPECT_EQ(d[50], d[49]);
  EXPECT_EQ(d[100], d[99]);
  EXPECT_NEAR(d[149], (std::sqrt(3.0) / 2 + 2) * unit, 1e-6);
  TempDir dir;
  EXPECT_EQ(read_eigenval(dir, eigenval_text({{0.1, 0.2, 0.3}}, {{{1.0}}}), 0).getkpointsline(rows),
            (std::vector<double>{0.0}));
}

// --- the full mesh ----------------------------------------------------------------------------

TEST(FullMesh, EveryPointTakesTheEnergyOfItsIrreduciblePointAsSpglibMapsIt) {
  struct Case {
    std::string poscar;  // fixture, or the orthorhombic cell when empty
    KMesh mesh;
    char letter;
  } cases[] = {
      {"eigenval/fe_POSCAR", {{4, 4, 4}}, 'M'}, {"eigenval/fe_POSCAR", {{5, 5, 5}}, 'G'},
      {"", {{4, 5, 6}}, 'G'},                  {"", {{4, 5, 6}}, 'M'},
      {"bskpt/hP.vasp", {{6, 6, 3}}, 'G'},     {"kpta/si_prim.vasp", {{4, 4, 4}}, 'M'},
      // Shifted meshes that some rotations move: spglib leaves those out.
      {"bskpt/hP.vasp", {{6, 6, 4}}, 'M'},
      {"bskpt/mC1.vasp", {{3, 3, 5}}, 'G'},    {"dos/mg4v2bi2o12_POSCAR", {{2, 4, 4}}, 'M'},
  };
  TempDir dir;
  dir.write("ortho", kOrthoPoscar);
  for (const Case &c : cases) {
    SCOPED_TRACE((c.poscar.empty() ? "ortho" : c.poscar) + " " + c.letter);
    POSCAR pos;
    ASSERT_TRUE(read_poscar_file(c.poscar.empty() ? dir.file("ortho") : data_path(c.poscar), pos));
    // EIGENVAL over the irreducible points FERMIKPT lists; band 1 holds the point's number.
    const IrMesh ir = ir_reciprocal_mesh(pos, c.mesh, c.letter);
    std::vector<std::vector<double>> e;
    for (std::size_t p = 0; p < ir.points.size(); ++p) e.push_back({static_cast<double>(p)});
    const EIGENVAL ev = read_eigenval(dir, eigenval_text(ir.points, {e}), 0);
    const FullMesh m = full_mesh(pos, c.letter, c.mesh, ev);
    EXPECT_EQ(m.shift, mesh_shift(c.letter, c.mesh));

    // spglib's own mapping, point by point.
    std::vector<std::array<int, 3>> address;
    std::vector<int> map;
    ASSERT_GT(spgb_ir_reciprocal_mesh(spgb_cell_of(pos), c.mesh, m.shift, address, map), 0);
    std::map<int, int> rank;
    for (std::size_t g = 0; g < map.size(); ++g)
      if (map[g] == static_cast<int>(g)) rank.emplace(static_cast<int>(g), static_cast<int>(rank.size()));
    SpgDataset data;
    ASSERT_TRUE(spgb_get_dataset(spgb_cell_of(pos), data));
    const int n1 = c.mesh[0], n2 = c.mesh[1], n3 = c.mesh[2];
    int checked = 0;
    for (std::size_t g = 0; g < map.size(); ++g) {
      int i[3];
      for (int j = 0; j < 3; ++j) i[j] = ((address[g][j] % c.mesh[j]) + c.mesh[j]) % c.mesh[j];
      const int p = m.at(i[0], i[1], i[2]);
      ASSERT_EQ(p, rank.at(map[g])) << g;
      // The mesh point is a rotation (or its time-reversed image) of the
      // EIGENVAL k-point, up to a reciprocal lattice vector.
      const double k[3] = {mesh_coordinate(i[0], n1, m.shift[0]), mesh_coordinate(i[1], n2, m.shift[1]),
                           mesh_coordinate(i[2], n3, m.shift[2])};
      bool image = false;
      for (const Rotation &R : data.rotations)
        for (int sign : {1, -1}) {
          bool same = true;
          for (int a = 0; a < 3; ++a) {
            double x = 0;
            for (int b = 0; b < 3; ++b) x += R[b][a] * k[b];
            const double d = sign * x - ev.kpoints[p][a];
            same = same && std::fabs(d - std::round(d)) < 1e-6;
          }
          image = image || same;
        }
      ASSERT_TRUE(image) << "mesh point " << k[0] << " " << k[1] << " " << k[2] << " and k-point " << p;
      ++checked;
    }
    EXPECT_EQ(checked, n1 * n2 * n3);
  }
}

TEST(FullMesh, AcceptsSymmetryImagesAndRefusesKPointsOfAnotherMesh) {
  TempDir dir;
  POSCAR pos = read_structure("eigenval/fe_POSCAR");
  const IrMesh ir = ir_reciprocal_mesh(pos, {{4, 4, 4}}, 'M');
  std::vector<std::vector<double>> e(ir.points.size(), std::vector<double>{1.0});
  // Time-reversed and rotated representatives are the same points.
  std::vector<Vec3> images = ir.points;
  for (Vec3 &k : images) k = {-k[1], k[0], -k[2]};
  const EIGENVAL ok = read_eigenval(dir, eigenval_text(images, {e}), 0);
  EXPECT_EQ(full_mesh(pos, 'M', {{4, 4, 4}}, ok).kpoint.size(), 64u);

  // The irreducible points in another order: point 1 is no image of point 2.
  std::vector<Vec3> swapped = ir.points;
  std::swap(swapped[1], swapped[2]);
  const EIGENVAL other = read_eigenval(dir, eigenval_text(swapped, {e}), 0);
  EXPECT_EQ(failure_of([&] { full_mesh(pos, 'M', {{4, 4, 4}}, other); }).message,
            "Error: k-point 2 of EIGENVAL (0.375000 0.375000 0.125000) is not irreducible point 2 (0.375000 "
            "0.125000 0.125000) of the 4 x 4 x 4 mesh of KPOINTS nor an image of it: they belong to different "
            "runs.\n");
  // The Gamma-centred mesh has other points.
  EXPECT_NE(failure_of([&] { full_mesh(pos, 'G', {{4, 4, 4}}, ok); }).message.find("belong to different runs"),
            std::string::npos);
  // A finer mesh has more irreducible points than EIGENVAL has k-points.
  EXPECT_EQ(failure_of([&] { full_mesh(pos, 'M', {{6, 6, 6}}, ok); }).message,
            "Error: the 6 x 6 x 6 mesh of KPOINTS has more irreducible points than the 4 k-points of EIGENVAL: they "
            "belong to different runs.\n");
}

TEST(FullMesh, MeshLineOfKPoints) {
  TempDir dir;
  char letter = 0;
  KMesh mesh{};
  EXPECT_FALSE(read_mesh_line(dir.file("none"), letter, mesh));
  dir.write("K1", "m\t4\t5\t6\t# Parameters to Generate KPOINTS (Don't Edit This Line)\n");
  ASSERT_TRUE(read_mesh_line(dir.file("K1"), letter, mesh));
  EXPECT_EQ(letter, 'm');
  EXPECT_EQ(mesh, (KMesh{{4, 5, 6}}));
  for (const char *bad : {"Automatic mesh\n", "G 4 0 4\n", "", "G 4 4\n", "G 1000 1000 1000\n"}) {
    dir.write("K2", bad);
    EXPECT_EQ(failure_of([&] { read_mesh_line(dir.file("K2"), letter, mesh); }).status, 1) << bad;
  }
}

// --- --fsxd -------------------------------------------------------------------------------------

namespace {

struct Bxsf {
  std::vector<std::string> lines;
  int count = 0;               // bands
  int dims[3] = {0, 0, 0};     // points along each vector
  std::vector<double> origin;  // three numbers
  std::vector<std::vector<double>> rows;
  std::map<int, std::vector<double>> bands;  // band number -> values, third index fastest
  // XCrySDen's reading of a band grid: for i1, for i2, for i3.
  double at(int b, int i1, int i2, int i3) const {
    return bands.at(b)[(static_cast<std::size_t>(i1) * dims[1] + i2) * dims[2] + i3];
  }
};

Bxsf read_bxsf(const std::string &text) {
  Bxsf x;
  x.lines = lines_of(text);
  std::size_t i = 0;
  while (i < x.lines.size() && x.lines[i] != "   BEGIN_BANDGRID_3D") ++i;
  x.count = static_cast<int>(numbers_of(x.lines.at(++i))[0]);
  std::vector<double> d = numbers_of(x.lines.at(++i));
  for (int j = 0; j < 3; ++j) x.dims[j] = static_cast<int>(d.at(j));
  x.origin = numbers_of(x.lines.at(++i));
  for (int j = 0; j < 3; ++j) x.rows.push_back(numbers_of(x.lines.at(++i)));
  int band = 0;
  for (++i; i < x.lines.size(); ++i) {
    const std::string &l = x.lines[i];
    if (l.rfind("   band:  ", 0) == 0) {
      band = std::stoi(l.substr(10));
      continue;
    }
    if (l.find("END_") != std::string::npos) break;
    for (double v : numbers_of(l)) x.bands[band].push_back(v);
  }
  return x;
}

// Cubic images of a k-point of the Fe mesh: the sorted magnitudes of its
// coordinates folded into (-1/2, 1/2].
std::array<double, 3> cubic_class(double k1, double k2, double k3) {
  std::array<double, 3> a;
  const double k[3] = {k1, k2, k3};
  for (int j = 0; j < 3; ++j) a[j] = std::fabs(k[j] - std::round(k[j]));
  std::sort(a.begin(), a.end());
  return a;
}

}  // namespace

TEST(Fsxd, FeRunIsAPeriodicGeneralGridOfTheEnergiesOfEigenval) {
  TempDir dir;
  fe_run(dir);
  RunResult r = run_lattivox(dir.path(), {"--fsxd"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Written FERMISURFACE.bxsf file!\n"), std::string::npos);
  const Bxsf x = read_bxsf(dir.read("FERMISURFACE.bxsf"));
  EXPECT_EQ(x.lines[0], " BEGIN_INFO");
  EXPECT_EQ(x.lines[1], "   Fermi Energy:\t5.978765");
  EXPECT_EQ(x.lines[5], "   THIS_FILE_WAS_GENERATED_BY_LATTIVOX");
  EXPECT_EQ(x.count, 3);
  EXPECT_EQ(x.dims[0], 5);
  EXPECT_EQ(x.dims[2], 5);
  // Reciprocal rows 2π/2.8 Å; the shifted mesh starts half a step from Γ.
  const double b = 2 * M_PI / 2.8;
  EXPECT_NEAR(x.rows[0][0], b, 1e-6);
  EXPECT_NEAR(x.rows[2][2], b, 1e-6);
  for (double o : x.origin) EXPECT_NEAR(o, b / 8, 1e-6);
  ASSERT_EQ(x.lines.back(), " END_BLOCK_BANDGRID_3D");

  EIGENVAL ev(data_path("eigenval/fe_EIGENVAL").c_str(), kFeEfermi);
  std::map<std::array<double, 3>, int> point_of;  // cubic class -> EIGENVAL k-point
  for (int p = 0; p < 4; ++p) point_of[cubic_class(ev.kpoints[p][0], ev.kpoints[p][1], ev.kpoints[p][2])] = p;
  ASSERT_EQ(point_of.size(), 4u);
  for (int band : {7, 8, 9}) {
    ASSERT_EQ(x.bands.at(band).size(), 125u);
    for (int i1 = 0; i1 < 5; ++i1)
      for (int i2 = 0; i2 < 5; ++i2)
        for (int i3 = 0; i3 < 5; ++i3) {
          // Periodic: the last grid line equals the first.
          const double v = x.at(band, i1, i2, i3);
          ASSERT_EQ(v, x.at(band, i1 % 4, i2 % 4, i3 % 4));
          const int p = point_of.at(cubic_class((i1 + 0.5) / 4, (i2 + 0.5) / 4, (i3 + 0.5) / 4));
          ASSERT_EQ(v, ev.energies[0][p][band - 1]) << band << " " << i1 << i2 << i3;
        }
  }
  // Ten values a line: 125 values take 12 full lines and one of 5.
  const std::string &first = x.lines[14];
  EXPECT_EQ(first.rfind("    5.585688      5.287347  ", 0), 0u) << first;
  EXPECT_EQ(numbers_of(x.lines[26]).size(), 5u);
}

TEST(Fsxd, BandWordsAndTwoSpins) {
  TempDir dir;
  fe_run(dir);
  // Two spins: spin down 0.5 eV above spin up.
  EIGENVAL fe(data_path("eigenval/fe_EIGENVAL").c_str(), kFeEfermi);
  Energies two = {fe.energies[0], fe.energies[0]};
  for (auto &k : two[1])
    for (double &e : k) e += 0.5;
  std::vector<Vec3> kp;
  for (const auto &k : fe.kpoints) kp.push_back({k[0], k[1], k[2]});
  dir.write("EIGENVAL", eigenval_text(kp, two, 16));
  dir.write("DOSCAR", doscar_text(kFeEfermi, 2, 2));
  dir.write("INCAR", "ISPIN = 2\n");
  RunResult r = run_lattivox(dir.path(), {"--fsxd", "-b", "9", "2", "9"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Written FERMISURFACE_UP.bxsf file!\nWritten FERMISURFACE_DW.bxsf file!\n"), std::string::npos);
  const Bxsf up = read_bxsf(dir.read("FERMISURFACE_UP.bxsf")), dw = read_bxsf(dir.read("FERMISURFACE_DW.bxsf"));
  EXPECT_EQ(up.count, 2);
  ASSERT_EQ(dw.count, 2);
  EXPECT_EQ(up.bands.begin()->first, 2);
  for (int b : {2, 9})
    for (std::size_t i = 0; i < 125; ++i) ASSERT_NEAR(dw.bands.at(b)[i], up.bands.at(b)[i] + 0.5, 1e-9);
  // Without -b each spin takes its own crossing bands.
  ASSERT_EQ(run_lattivox(dir.path(), {"--fsxd", "-x", "9"}).status, 0);
  EIGENVAL ev(dir.file("EIGENVAL").c_str(), kFeEfermi);
  EXPECT_EQ(read_bxsf(dir.read("FERMISURFACE_UP.bxsf")).count, static_cast<int>(ev.cross_bands_up.size()));
  EXPECT_EQ(read_bxsf(dir.read("FERMISURFACE_DW.bxsf")).count, static_cast<int>(ev.cross_bands_dw.size()));
}

// An INCAR of a spin-orbit run that keeps ISPIN = 2 (VASP ignores ISPIN then):
// its EIGENVAL of one channel is read as it is (refused as a spin count that
// does not fit before), with a note on standard error.
TEST(Fsxd, SpinOrbitIncarWithIspinTwoReadsOneChannel) {
  TempDir plain;
  fe_run(plain);
  for (const char *command : {"--fsxd", "--fs"}) ASSERT_EQ(run_lattivox(plain.path(), {command}).status, 0);
  TempDir dir;
  fe_run(dir);
  dir.write("INCAR", "ISPIN = 2\nLSORBIT = T\n" + dir.read("INCAR"));
  for (const char *command : {"--fsxd", "--fs"}) {
    RunResult r = run_lattivox(dir.path(), {command});
    ASSERT_EQ(r.status, 0) << command << r.out;
    EXPECT_EQ(r.err, "Note: INCAR sets LSORBIT = .TRUE., so the run is noncollinear and its ISPIN = 2 is ignored, "
                     "as VASP ignores it.\n")
        << command;
  }
  for (const char *file : {"FERMISURFACE.bxsf", "FERMISURFACE.frmsf", "Fermi_Energy"})
    EXPECT_EQ(dir.read(file), plain.read(file)) << file;
}

TEST(Fsxd, Refusals) {
  TempDir dir;
  fe_run(dir);
  const std::vector<Refusal> cases = {
      {{"--fsxd", "-b", "13"}, [] {},
       "Error: band 13 is outside 1..12 (the bands of EIGENVAL); nothing written.\n"},
      {{"--fsxd", "-b", "x"}, [] {}, "Error: the word \"x\" is not an integer; a whole number is expected.\n"},
      {{"--fsxd", "-b", "7", "2x"}, [] {}, "Error: the word \"2x\" is not an integer; a whole number is expected.\n"},
      {{"--fsxd", "-b", "0"}, [] {}, "Error: band 0 is outside 1..12 (the bands of EIGENVAL); nothing written.\n"},
      {{"--fsxd"}, [&] { dir.write("KPOINTS", "M 6 6 6\n"); },
       "Error: the 6 x 6 x 6 mesh of KPOINTS has more irreducible points than the 4 k-points of EIGENVAL: they "
       "belong to different runs.\n"},
      {{"--fsxd"}, [&] { dir.write("INCAR", "ISPIN = 2\n"); dir.write("DOSCAR", doscar_text(5.9, 2, 2)); },
       "Error: EIGENVAL holds 1 spin(s) but INCAR gives ISPIN = 2: they belong to different runs.\n"},
      {{"--fsxd"}, [&] { std::remove(dir.file("KPOINTS").c_str()); }, "KPOINTS IS NOT EXIST!\n"},
      {{"--fsxd"}, [&] { dir.write("DOSCAR", doscar_text(kFeEfermi, 1, 3)); }, "DOSCAR has 3 atoms but POSCAR has 2: they belong to different runs!\n"},
      {{"--fsxd"}, [&] { std::remove(dir.file("POSCAR").c_str()); }, "POSCAR IS NOT EXIST!\n"},
      {{"--fsxd"}, [&] { std::remove(dir.file("EIGENVAL").c_str()); }, "EIGENVAL IS NOT EXIST!\n"},
  };
  expect_refusals(dir, cases, [&] { fe_run(dir); }, {"FERMISURFACE.bxsf"});
}

// Found by fuzzing: FERMIKPT carries six decimals, a part of a step on a
// mesh of 2020 divisions; the run on it was refused as another run's.
TEST(FullMesh, AFineMeshReadsBackWithTheSixDecimalsOfItsList) {
  TempDir dir;
  dir.write("POSCAR", "ortho\n1.0\n3 0 0\n0 4 0\n0 0 5\nAl\n1\nDirect\n0 0 0\n");
  POSCAR pos;
  ASSERT_TRUE(read_poscar_file(dir.file("POSCAR"), pos));
  const KMesh mesh = {{2020, 1, 1}};
  const IrMesh ir = ir_reciprocal_mesh(pos, mesh, 'G');
  std::vector<Vec3> listed;  // as FERMIKPT writes them
  for (const Vec3 &k : ir.points) listed.push_back({std::stod(strprintf("%f", k[0])), 0.0, 0.0});
  std::vector<std::vector<double>> e(listed.size(), std::vector<double>{1.0});
  const EIGENVAL ev = read_eigenval(dir, eigenval_text(listed, {e}), 0);
  const FullMesh m = full_mesh(pos, 'G', mesh, ev);
  EXPECT_EQ(m.at(91, 0, 0), 91);
  EXPECT_EQ(m.at(2019, 0, 0), 1);
}

TEST(FullMesh, RefusesAMeshTheRotationsDoNotKeep) {
  // Cmcm in a primitive cell whose b and c are equivalent: 2 x 3 x 4 is no
  // mesh of the crystal, and spglib's mapping of it joins points that are no
  // images of each other. Neither a list of its irreducible points is
  // written (their weights would be wrong; found by fuzzing the lists written
  // and read back), nor a run on one is read.
  struct Case {
    const char *poscar;
    KMesh mesh;
    char letter;
    const char *what;
  } cases[] = {
      {"dos/mg4v2bi2o12_POSCAR", {{2, 3, 4}}, 'M', "the 2 x 3 x 4 mesh (shifted) lacks the symmetry of the crystal"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    POSCAR pos = read_structure(c.poscar);
    EXPECT_NE(failure_of([&] { ir_reciprocal_mesh(pos, c.mesh, c.letter); }).message.find(c.what), std::string::npos)
        << c.poscar;
    const EIGENVAL ev = read_eigenval(dir, eigenval_text({Vec3{0, 0, 0}}, {{{1.0}}}), 0);
    EXPECT_NE(failure_of([&] { full_mesh(pos, c.letter, c.mesh, ev); }).message.find(c.what), std::string::npos)
        << c.poscar;
  }
}

// --- --3dbs -------------------------------------------------------------------------------------

namespace {

// Band energies of the 3-D band run: f(k) in [-0.5, 0.5] added to band
// offsets; E_F = 0 lies inside band 2 unless `gap`.
double band3d(int b, const Vec3 &k, bool gap) {
  static const double offset[4] = {-2.0, -0.2, 1.0, 2.0};
  const double f = 0.3 * std::cos(2 * M_PI * k[0]) + 0.2 * std::cos(2 * M_PI * k[1]);
  return offset[b] + (gap && b == 1 ? -0.6 : 0.0) + f;
}

// The 3-D band run of the orthorhombic cell on the 4 x 3 grid of --3dkm.
std::vector<Vec3> band3d_run(const TempDir &dir, int ispin, bool gap) {
  dir.write("POSCAR", kOrthoPoscar);
  dir.write("INPOS", kOrthoPoscar);
  EXPECT_EQ(run_lattivox(dir.path(), {"--3dkm", "4", "3", "1"}).status, 0);
  dir.write("KPOINTS", dir.read("3DbandKPT"));
  std::vector<Vec3> k;
  for (const std::string &l : lines_of(dir.read("3DbandKPT"))) {
    std::vector<double> v = numbers_of(l);
    if (v.size() == 4) k.push_back({v[0], v[1], v[2]});
  }
  EXPECT_EQ(k.size(), 12u);
  Energies e(ispin, std::vector<std::vector<double>>(k.size(), std::vector<double>(4)));
  for (int s = 0; s < ispin; ++s)
    for (std::size_t i = 0; i < k.size(); ++i)
      for (int b = 0; b < 4; ++b) e[s][i][b] = band3d(b, k[i], gap) + 0.25 * s;
  dir.write("EIGENVAL", eigenval_text(k, e));
  dir.write("DOSCAR", doscar_text(0.0, ispin, 2));
  dir.write("INCAR", strprintf("ISPIN = %d\n", ispin));
  return k;
}

std::vector<double> column(const std::string &text) {
  std::vector<double> v;
  for (const std::string &l : lines_of(text)) v.push_back(numbers_of(l).at(0));
  return v;
}

}  // namespace

TEST(ThreeDBands, GridAxesAndTheBandsNextToTheFermiEnergy) {
  TempDir dir;
  const std::vector<Vec3> k = band3d_run(dir, 1, false);
  RunResult r = run_lattivox(dir.path(), {"--3dbs"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Written KX.grd file!\nWritten KY.grd file!\nWritten BAND_HOMO.grd file!\n"
                       "Written BAND_LUMO.grd file!\n"),
            std::string::npos);
  EXPECT_EQ(lines_of(dir.read("KX.grd"))[0], " -1.047198");  // k = (-1/2, -1/2, 0): 2π/3 Å x -1/2
  const std::vector<double> kx = column(dir.read("KX.grd")), ky = column(dir.read("KY.grd")),
                            homo = column(dir.read("BAND_HOMO.grd")), lumo = column(dir.read("BAND_LUMO.grd"));
  ASSERT_EQ(kx.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_NEAR(kx[i], 2 * M_PI * k[i][0] / 3.0, 1e-6);
    EXPECT_NEAR(ky[i], 2 * M_PI * k[i][1] / 4.0, 1e-6);
    EXPECT_NEAR(homo[i], band3d(1, k[i], false), 1e-6);  // band 2 holds E_F = 0
    EXPECT_NEAR(lumo[i], band3d(2, k[i], false), 1e-6);
  }
  EXPECT_EQ(lines_of(dir.read("BAND_HOMO.grd"))[0].substr(0, 4), "    ");
  // E_F from FERMI_LEVEL: DOSCAR is not read, so a DOSCAR of another run is no matter.
  const std::string homo_text = dir.read("BAND_HOMO.grd");
  dir.write("FERMI_LEVEL", "0.0\n");
  dir.write("DOSCAR", doscar_text(0.0, 1, 3));
  ASSERT_EQ(run_lattivox(dir.path(), {"--3dbs"}).status, 0);
  EXPECT_EQ(dir.read("BAND_HOMO.grd"), homo_text);
  std::remove(dir.file("FERMI_LEVEL").c_str());

  // A gap at E_F: the bands on either side of it.
  band3d_run(dir, 1, true);
  ASSERT_EQ(run_lattivox(dir.path(), {"--3dbs"}).status, 0);
  EXPECT_NEAR(column(dir.read("BAND_HOMO.grd"))[0], band3d(1, k[0], true), 1e-6);
  EXPECT_NEAR(column(dir.read("BAND_LUMO.grd"))[0], band3d(2, k[0], true), 1e-6);
}

TEST(ThreeDBands, ListedBandsKeepTheirOrderAndRepeatsPerSpin) {
  TempDir dir;
  const std::vector<Vec3> k = band3d_run(dir, 2, false);
  RunResult r = run_lattivox(dir.path(), {"--3dbs", "-b", "4", "1", "4"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Written BAND_B4_UP.grd file!\nWritten BAND_B4_DW.grd file!\nWritten BAND_B1_UP.grd file!\n"
                       "Written BAND_B1_DW.grd file!\nWritten BAND_B4_UP.grd file!\n"),
            std::string::npos);
  const std::vector<double> up = column(dir.read("BAND_B1_UP.grd")), dw = column(dir.read("BAND_B1_DW.grd"));
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_NEAR(up[i], band3d(0, k[i], false), 1e-6);
    EXPECT_NEAR(dw[i], band3d(0, k[i], false) + 0.25, 1e-6);
  }
  // "-b" alone: the default pair per spin.
  ASSERT_EQ(run_lattivox(dir.path(), {"--3dbs", "-b"}).status, 0);
  EXPECT_TRUE(dir.exists("BAND_HOMO_UP.grd") && dir.exists("BAND_LUMO_DW.grd"));
}

TEST(ThreeDBands, Refusals) {
  TempDir dir;
  const std::vector<Refusal> cases = {
      {{"--3dbs", "-b", "2", "5"}, [] {}, "Error: band 5 is outside 1..4 (the bands of EIGENVAL); nothing written.\n"},
      {{"--3dbs", "-b", "1.9"}, [] {}, "Error: the word \"1.9\" is not an integer; a whole number is expected.\n"},
      {{"--3dbs", "-b", "2", "2x"}, [] {}, "Error: the word \"2x\" is not an integer; a whole number is expected.\n"},
      {{"--3dbs"},
       [&] {
         replace_in(dir, "KPOINTS", "\t12\n", "\t13\n");
         dir.write("KPOINTS", dir.read("KPOINTS") + "\t0.5\t0.5\t0.0\t0\n");
       },
       "Error: KPOINTS lists 13 k-points but EIGENVAL only 12: they belong to different runs.\n"},
      {{"--3dbs"},
       [&] { drop_last_line(dir, "KPOINTS"); },
       "Error: KPOINTS lists 11 of the 12 k-points of its line 2; the file is truncated.\n"},
      {{"--3dbs"},
       [&] { replace_in(dir, "KPOINTS", "\t-0.500000\t-0.500000", "\t-0.500000\t-0.400000"); },
       "Error: k-point 1 of KPOINTS (-0.500000 -0.400000 0.000000) is not k-point 1 of EIGENVAL (-0.500000 -0.500000 "
       "0.000000): they belong to different runs.\n"},
      {{"--3dbs"},
       [&] { replace_in(dir, "KPOINTS", "\t-0.500000\t-0.500000", "\t-0.500000\tnan"); },
       "Error: a k-point line needs three coordinates (KPOINTS, line 4).\n"},
      // A NUL inside the energy of band 2 at the first k-point is binary data,
      // not the end of the number -0 (which gave that band 0.0 eV).
      {{"--3dbs"},
       [&] { replace_in(dir, "EIGENVAL", "    2       -0.700000", std::string("    2       -0\0.700000", 22)); },
       "Error: a control byte (\\x00) where text belongs: the file holds binary data (EIGENVAL, line 10).\n"},
      {{"--3dbs"}, [&] { std::remove(dir.file("KPOINTS").c_str()); }, "KPOINTS IS NOT EXIST!\n"},
      {{"--3dbs"}, [&] { dir.write("DOSCAR", doscar_text(0.0, 1, 3)); }, "DOSCAR has 3 atoms but POSCAR has 2: they belong to different runs!\n"},
      {{"--3dbs"}, [&] { std::remove(dir.file("POSCAR").c_str()); }, "POSCAR IS NOT EXIST!\n"},
  };
  expect_refusals(dir, cases, [&] { band3d_run(dir, 1, false); }, {"KX.grd", "KY.grd", "BAND_HOMO.grd"});
}

// --- --fs -----------------------------------------------------------------------------------------

namespace {

// Energies and projections of the orthorhombic run: functions of cos 2πk_i,
// so every image of a k-point under mmm and time reversal has the same values.
double fs_energy(int b, const double k[3]) {
  return b - 1.5 + std::cos(2 * M_PI * k[0]) + 2 * std::cos(2 * M_PI * k[1]) + 3.5 * std::cos(2 * M_PI * k[2]);
}
double fs_projection(int b, int ion, int c, const double k[3]) {
  return seven_decimals(0.001 * (c + 1) + 0.02 * ion + 0.003 * b +
                        0.01 * (1 + std::cos(2 * M_PI * k[0]) * std::cos(2 * M_PI * k[1]) + std::cos(2 * M_PI * k[2])));
}
const double kFsEfermi = 0.5;

// The irreducible points of FERMIKPT, on the exact mesh fractions (multiples of
// 1/2n; the file keeps six decimals).
std::vector<Vec3> fermikpt_points(const TempDir &dir) {
  const std::vector<std::string> lines = lines_of(dir.read("FERMIKPT"));
  const std::vector<double> n = numbers_of(lines.at(0).substr(1));
  std::vector<Vec3> k;
  for (const std::string &l : lines) {
    std::vector<double> v = numbers_of(l);
    if (v.size() == 4) {
      Vec3 p;
      for (int j = 0; j < 3; ++j) p[j] = std::round(v[j] * 2 * n.at(j)) / (2 * n[j]);
      k.push_back(p);
    }
  }
  return k;
}

// The FermiSurfer run of the orthorhombic cell on a mesh: FERMIKPT as
// KPOINTS, EIGENVAL and PROCAR (LORBIT lorbit) over its irreducible points.
void fs_run(const TempDir &dir, const std::vector<std::string> &mesh, int lorbit = 11) {
  dir.write("POSCAR", kOrthoPoscar);
  dir.write("INPOS", kOrthoPoscar);
  std::vector<std::string> words = {"--fskm"};
  words.insert(words.end(), mesh.begin(), mesh.end());
  ASSERT_EQ(run_lattivox(dir.path(), words).status, 0);
  dir.write("KPOINTS", dir.read("FERMIKPT"));
  const std::vector<Vec3> k = fermikpt_points(dir);
  std::vector<std::vector<double>> e(k.size(), std::vector<double>(3));
  for (std::size_t i = 0; i < k.size(); ++i)
    for (int b = 0; b < 3; ++b) e[i][b] = fs_energy(b, k[i].data());
  dir.write("EIGENVAL", eigenval_text(k, {e}));
  dir.write("PROCAR", procar_text(k, e, 2, lorbit, [&](int i, int b, int ion, int c) {
              return fs_projection(b, ion, c, k[i].data());
            }));
  dir.write("DOSCAR", doscar_text(kFsEfermi, 1, 2));
  dir.write("INCAR", strprintf("LORBIT = %d\n", lorbit));
}

// The same run spin-polarised (ISPIN 2, LORBIT 11; a 4 x 5 x 6 mesh): EIGENVAL,
// PROCAR and DOSCAR of two spin channels, spin down 0.25 eV higher.
void two_spin_fs_run(const TempDir &dir) {
  fs_run(dir, {"4", "5", "6", "G"});
  const std::vector<Vec3> k = fermikpt_points(dir);
  Energies e(2, std::vector<std::vector<double>>(k.size(), std::vector<double>(3)));
  for (int s = 0; s < 2; ++s)
    for (std::size_t i = 0; i < k.size(); ++i)
      for (int b = 0; b < 3; ++b) e[s][i][b] = fs_energy(b, k[i].data()) + 0.25 * s;
  auto proj = [&](int i, int b, int ion, int c) { return fs_projection(b, ion, c, k[i].data()); };
  dir.write("EIGENVAL", eigenval_text(k, e));
  // The spin-down block repeats the counts line, not the title.
  const std::string down = procar_text(k, e[1], 2, 11, proj);
  dir.write("PROCAR", procar_text(k, e[0], 2, 11, proj) + down.substr(down.find('\n') + 1));
  dir.write("DOSCAR", doscar_text(kFsEfermi, 2, 2));
  dir.write("INCAR", "LORBIT = 11\nISPIN = 2\n");
}

struct Frmsf {
  std::vector<std::string> lines;
  std::vector<double> values;  // after the six header lines
};

Frmsf read_frmsf(const std::string &text) {
  Frmsf f;
  f.lines = lines_of(text);
  for (std::size_t i = 6; i < f.lines.size(); ++i) f.values.push_back(numbers_of(f.lines[i]).at(0));
  return f;
}

// Expected values of one band at the mesh positions, third index fastest.
std::vector<double> fs_expected(const KMesh &n, const std::array<int, 3> &s,
                                const std::function<double(const double *)> &f) {
  std::vector<double> v;
  for (int i1 = 0; i1 < n[0]; ++i1)
    for (int i2 = 0; i2 < n[1]; ++i2)
      for (int i3 = 0; i3 < n[2]; ++i3) {
        const double k[3] = {mesh_coordinate(i1, n[0], s[0]), mesh_coordinate(i2, n[1], s[1]),
                             mesh_coordinate(i3, n[2], s[2])};
        v.push_back(f(k));
      }
  return v;
}

}  // namespace

TEST(FermiSurfer, ValuesRunWithTheThirdIndexFastestOnEveryMeshKind) {
  struct Case {
    std::vector<std::string> mesh;
    KMesh n;
    std::array<int, 3> shift;
    const char *grid_switch;
  } cases[] = {
      {{"4", "5", "6", "G"}, {{4, 5, 6}}, {{0, 0, 0}}, "1"},
      {{"4", "6", "2", "M"}, {{4, 6, 2}}, {{1, 1, 1}}, "2"},
      {{"4", "5", "6", "M"}, {{4, 5, 6}}, {{1, 0, 1}}, "0"},  // Monkhorst-Pack: even divisions shifted
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.grid_switch);
    TempDir dir;
    fs_run(dir, c.mesh);
    RunResult r = run_lattivox(dir.path(), {"--fs"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Written SELECT_ATOMS_LIST file!\nWritten SELECT_ORBITS_LIST file!\n"
                         "Written FERMISURFACE.frmsf file!\n"),
              std::string::npos);
    const Frmsf f = read_frmsf(dir.read("FERMISURFACE.frmsf"));
    EXPECT_EQ(f.lines[0], strprintf("%d  %d  %d", c.n[0], c.n[1], c.n[2]));
    EXPECT_EQ(f.lines[1], c.grid_switch);
    EXPECT_EQ(f.lines[2], "3");  // every band holds E_F
    EXPECT_EQ(f.lines[3], "   2.094395  0.000000  0.000000");
    EXPECT_EQ(f.lines[5], "   0.000000  0.000000  1.256637");
    const std::size_t N = static_cast<std::size_t>(c.n[0]) * c.n[1] * c.n[2];
    ASSERT_EQ(f.values.size(), 3 * N);  // no selection: energies only
    for (int b = 0; b < 3; ++b) {
      const std::vector<double> want =
          fs_expected(c.n, c.shift, [b](const double *k) { return fs_energy(b, k) - kFsEfermi; });
      for (std::size_t i = 0; i < N; ++i) ASSERT_NEAR(f.values[b * N + i], want[i], 1.1e-6) << b << " " << i;
    }
    EXPECT_EQ(dir.read("SELECT_ATOMS_LIST").find("\tT\n"), std::string::npos);
  }
}

TEST(FermiSurfer, WeightsSumTheSelectedAtomsAndOrbitalsInTheSameOrder) {
  TempDir dir;
  fs_run(dir, {"4", "5", "6", "G"});
  const KMesh n{{4, 5, 6}};
  const std::size_t N = 120;
  struct Case {
    std::vector<std::string> words;
    std::vector<int> bands;  // 0-based
    std::vector<int> ions;   // 0-based, repeats count
    std::vector<int> columns;
    const char *atoms_list;  // flags of the two atoms
    const char *orbitals_list;
  } cases[] = {
      {{"-o", "1", "s"}, {0, 1, 2}, {0}, {0}, "TF", "TFFFFFFFF"},
      {{"-o", "Fe", "O", "p"}, {0, 1, 2}, {0, 1}, {1, 2, 3}, "TT", "FTTTFFFFF"},
      {{"-o", "1", "1-2", "dxy"}, {0, 1, 2}, {0, 0, 1}, {4}, "TT", "FFFFTFFFF"},
      {{"-b", "3", "1", "-o", "O"}, {0, 2}, {1}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, "FT", "FFFFFFFFF"},
      // Orbitals without atom words: summed over every atom.
      {{"-o", "s", "p"}, {0, 1, 2}, {0, 1}, {0, 1, 2, 3}, "TT", "TTTTFFFFF"},
      {{"-b", "2", "-o", "s"}, {1}, {0, 1}, {0}, "TT", "TFFFFFFFF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(join_words(c.words, " "));
    std::vector<std::string> words = {"--fs"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), words);
    ASSERT_EQ(r.status, 0) << r.out;
    const Frmsf f = read_frmsf(dir.read("FERMISURFACE.frmsf"));
    const std::size_t nb = c.bands.size();
    ASSERT_EQ(f.lines[2], std::to_string(nb));
    ASSERT_EQ(f.values.size(), 2 * nb * N);
    for (std::size_t j = 0; j < nb; ++j) {
      const int b = c.bands[j];
      const std::vector<double> e =
          fs_expected(n, {{0, 0, 0}}, [b](const double *k) { return fs_energy(b, k) - kFsEfermi; });
      const std::vector<double> w = fs_expected(n, {{0, 0, 0}}, [&](const double *k) {
        double sum = 0;
        for (int ion : c.ions)
          for (int col : c.columns) sum += fs_projection(b, ion, col, k);
        return sum;
      });
      for (std::size_t i = 0; i < N; ++i) {
        ASSERT_NEAR(f.values[j * N + i], e[i], 1.1e-6) << i;
        ASSERT_NEAR(f.values[(nb + j) * N + i], w[i], 1e-6) << i;
      }
    }
    std::string atoms, orbitals;
    for (const std::string &l : lines_of(dir.read("SELECT_ATOMS_LIST")))
      if (l.size() > 1 && (l.back() == 'T' || l.back() == 'F')) atoms += l.back();
    for (const std::string &l : lines_of(dir.read("SELECT_ORBITS_LIST")))
      if (l.size() > 1 && (l.back() == 'T' || l.back() == 'F')) orbitals += l.back();
    EXPECT_EQ(atoms, c.atoms_list);
    EXPECT_EQ(orbitals, c.orbitals_list);
  }
}

TEST(FermiSurfer, TwoSpinsAndLorbit10) {
  TempDir dir;
  fs_run(dir, {"4", "5", "6", "G"}, 10);
  ASSERT_EQ(run_lattivox(dir.path(), {"--fs", "-o", "2", "d"}).status, 0);
  const Frmsf f = read_frmsf(dir.read("FERMISURFACE.frmsf"));
  ASSERT_EQ(f.values.size(), 6 * 120u);
  // Atom 2, column d (2) of LORBIT 10 at the first mesh point (Γ).
  const double gamma[3] = {0, 0, 0};
  EXPECT_NEAR(f.values[3 * 120], fs_projection(0, 1, 2, gamma), 1e-6);
  // "px" is no orbital column of an l-decomposed PROCAR: refused, naming its columns.
  RunResult px = run_lattivox(dir.path(), {"--fs", "-o", "px"});
  EXPECT_EQ(px.status, 1);
  EXPECT_EQ(lines_of(px.out).back(), "Error: PROCAR has no px orbital channel: its orbital columns are s p d.");

  // ISPIN 2: a PROCAR with two spin blocks, spin down 0.25 eV higher.
  two_spin_fs_run(dir);
  RunResult r = run_lattivox(dir.path(), {"--fs", "-b", "2", "-o", "Fe", "s"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Written FERMISURFACE_UP.frmsf file!\nWritten FERMISURFACE_DW.frmsf file!\n"),
            std::string::npos);
  const Frmsf up = read_frmsf(dir.read("FERMISURFACE_UP.frmsf")), dw = read_frmsf(dir.read("FERMISURFACE_DW.frmsf"));
  ASSERT_EQ(dw.values.size(), 240u);
  for (std::size_t i = 0; i < 120; ++i) {
    EXPECT_NEAR(dw.values[i], up.values[i] + 0.25, 2e-6);
    EXPECT_EQ(dw.values[120 + i], up.values[120 + i]);
  }
}

// The weights follow PROCAR's column line whatever LORBIT INCAR gives: an lm
// (LORBIT 11) or l (LORBIT 10) PROCAR beside an INCAR without LORBIT, or with
// another value VASP takes, gives the files of the right LORBIT (all were
// refused with "LORBIT IS ERROR IN INCAR!").
TEST(FermiSurfer, TheColumnLineDecidesWhateverLorbitIncarGives) {
  const std::vector<std::string> words = {"--fs", "-b", "2", "3", "-o", "1", "s", "Fe", "d"};
  const char *outputs[] = {"FERMISURFACE.frmsf", "SELECT_ATOMS_LIST", "SELECT_ORBITS_LIST", "Fermi_Energy"};
  for (int lorbit : {10, 11}) {
    TempDir right;
    fs_run(right, {"4", "5", "6", "G"}, lorbit);
    const RunResult want = run_lattivox(right.path(), words);
    ASSERT_EQ(want.status, 0) << want.out;
    // The weights of column d are there: the file holds the energies and the weights.
    ASSERT_EQ(read_frmsf(right.read("FERMISURFACE.frmsf")).values.size(), 4 * 120u);
    for (const char *incar : {"ISPIN = 1\n", "LORBIT = 0\n", "LORBIT = 2\n", "LORBIT = 5\n",
                              lorbit == 10 ? "LORBIT = 11\n" : "LORBIT = 10\n", "LORBIT = 14\n"}) {
      const std::string what = strprintf("PROCAR of LORBIT %d, INCAR %s", lorbit, incar);
      TempDir dir;
      fs_run(dir, {"4", "5", "6", "G"}, lorbit);
      dir.write("INCAR", incar);
      const RunResult r = run_lattivox(dir.path(), words);
      ASSERT_EQ(r.status, 0) << what << r.out;
      EXPECT_EQ(r.out, want.out) << what;
      for (const char *f : outputs) EXPECT_EQ(dir.read(f), right.read(f)) << what << f;
    }
  }
  // Without a PROCAR, an INCAR without LORBIT is named as the likely cause.
  TempDir dir;
  fs_run(dir, {"4", "5", "6", "G"});
  std::remove(dir.file("PROCAR").c_str());
  dir.write("INCAR", "ISPIN = 1\n");
  const RunResult r = run_lattivox(dir.path(), words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "You should use the self-consistent calculation fermi_level!\nLORBIT IS ERROR IN INCAR!\n");
}

// The files of a collinear spin-polarised run (two spin channels) beside an
// INCAR that sets LSORBIT or LNONCOLLINEAR: the run of that INCAR is
// noncollinear, so they are of another run. Every command that meets the spin
// count says so by the tag (it said "... but INCAR gives ISPIN 1", a count the
// INCAR never gave, even beside ISPIN = 2), writing nothing.
TEST(SpinChannels, TwoChannelsBesideANoncollinearIncarAreRefusedByTheTag) {
  const struct {
    std::vector<std::string> words;
    const char *file;  // the file whose spin count is met first
  } commands[] = {
      {{"--dos", "-t"}, "DOSCAR"},      {{"--dos", "-a"}, "DOSCAR"}, {{"--fsxd"}, "EIGENVAL"},
      {{"--fs"}, "EIGENVAL"},           {{"--3dbs"}, "EIGENVAL"},    {{"--unfold"}, "EIGENVAL"},
      {{"--fs", "-o", "1", "s"}, "PROCAR"}, {{"--band", "-b"}, "PROCAR"}, {{"--band", "-o", "2", "p"}, "PROCAR"},
  };
  const struct {
    const char *incar;
    const char *tag;
  } incars[] = {
      {"LORBIT = 11\nISPIN = 2\nLSORBIT = .TRUE.\n", "LSORBIT"},
      {"ISPIN = 2\nLNONCOLLINEAR = T\n", "LNONCOLLINEAR"},
      {"LSORBIT = .true.\n", "LSORBIT"},
      {"ISPIN = 2\nLSORBIT = F\nLNONCOLLINEAR = .TRUE.\n", "LNONCOLLINEAR"},
  };
  TempDir dir;
  two_spin_fs_run(dir);
  for (const auto &incar : incars) {
    dir.write("INCAR", incar.incar);
    const std::vector<std::string> before = dir.listing();
    const bool ispin_given = std::string(incar.incar).find("ISPIN = 2") != std::string::npos;
    for (const auto &c : commands) {
      const std::string what = join_words(c.words, " ") + " / " + incar.incar;
      const RunResult r = run_lattivox(dir.path(), c.words);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(lines_of(r.out).back(),
                strprintf("Error: %s holds two spin channels (spin up and spin down, of a collinear run) but INCAR "
                          "sets %s = .TRUE., which makes the run noncollinear, with one channel: they belong to "
                          "different runs.",
                          c.file, incar.tag))
          << what;
      EXPECT_EQ(r.err, ispin_given ? strprintf("Note: INCAR sets %s = .TRUE., so the run is noncollinear and its "
                                               "ISPIN = 2 is ignored, as VASP ignores it.\n",
                                               incar.tag)
                                   : "")
          << what;
      EXPECT_EQ(dir.listing(), before) << what;
    }
  }
  // The same files with their own INCAR are read (one of each).
  dir.write("INCAR", "LORBIT = 11\nISPIN = 2\n");
  for (const std::vector<std::string> &words : {std::vector<std::string>{"--dos", "-t"},
                                                std::vector<std::string>{"--fsxd"},
                                                std::vector<std::string>{"--fs", "-o", "1", "s"}})
    EXPECT_EQ(run_lattivox(dir.path(), words).status, 0) << join_words(words, " ");
}

TEST(FermiSurfer, Refusals) {
  TempDir dir;
  const std::vector<Refusal> cases = {
      {{"--fs", "-o", "3"}, [] {}, "THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= 2\n"},
      {{"--fs", "-o", "2-1"}, [] {}, "THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= 2\n"},
      {{"--fs", "-b", "1", "-o", "Xx"}, [] {}, "Xx are not in element types!\n"},
      {{"--fs", "-b", "4"}, [] {}, "Error: band 4 is outside 1..3 (the bands of EIGENVAL); nothing written.\n"},
      {{"--fs", "-o", "s"}, [&] { std::remove(dir.file("PROCAR").c_str()); }, "PROCAR IS NOT EXIST!\n"},
      {{"--fs", "-b", "1", "2x"}, [] {}, "Error: the word \"2x\" is not an integer; a whole number is expected.\n"},
      {{"--fs", "-b", "1.5", "-o", "s"}, [] {},
       "Error: the word \"1.5\" is not an integer; a whole number is expected.\n"},
      {{"--fs"}, [&] { std::remove(dir.file("EIGENVAL").c_str()); }, "EIGENVAL IS NOT EXIST!\n"},
      {{"--fs"}, [&] { std::remove(dir.file("KPOINTS").c_str()); }, "KPOINTS IS NOT EXIST!\n"},
      {{"--fs", "-b", "1"}, [&] { dir.write("DOSCAR", doscar_text(kFsEfermi, 1, 3)); }, "DOSCAR has 3 atoms but POSCAR has 2: they belong to different runs!\n"},
      {{"--fs", "-o", "1"},
       [&] { replace_in(dir, "PROCAR", " k-point    2 :    0.25000000", " k-point    2 :    0.20000000"); },
       "Error: k-point 2 of PROCAR is not k-point 2 of EIGENVAL: they belong to different runs.\n"},
  };
  expect_refusals(dir, cases, [&] { fs_run(dir, {"4", "5", "6", "G"}); }, {"FERMISURFACE.frmsf", "SELECT_ATOMS_LIST"});
}

// --- --fsxd on meshes of other cells ------------------------------------------------------------

// XCrySDen reads a band grid with the third index fastest (for i1, for i2, for
// i3). Read back that way, every value of FERMISURFACE.bxsf is the EIGENVAL
// energy of the irreducible point spglib maps its mesh point to: a hexagonal
// cell on 4x4x3 and 5x5x5 meshes, and low-symmetry cells on meshes of three
// different divisions (a file with the first index fastest reads back
// transposed, and scrambled where the divisions differ).
TEST(Fsxd, ReadBackThirdIndexFastestEveryPointHoldsTheEnergyOfItsSpglibImage) {
  struct Case {
    const char *poscar;
    KMesh mesh;
    char letter;
  } cases[] = {
      {"bskpt/hP.vasp", {{4, 4, 3}}, 'G'},
      {"bskpt/hP.vasp", {{5, 5, 5}}, 'G'},
      {"bskpt/mP.vasp", {{3, 4, 5}}, 'G'},
      {"bskpt/aP2.vasp", {{2, 3, 4}}, 'M'},
  };
  for (const Case &c : cases) {
    const int n1 = c.mesh[0], n2 = c.mesh[1], n3 = c.mesh[2];
    SCOPED_TRACE(strprintf("%s %d x %d x %d %c", c.poscar, n1, n2, n3, c.letter));
    TempDir dir;
    dir.copy_data(c.poscar, "POSCAR");
    dir.copy_data(c.poscar, "INPOS");
    ASSERT_EQ(run_lattivox(dir.path(), {"--fskm", std::to_string(n1), std::to_string(n2), std::to_string(n3),
                                        std::string(1, c.letter)})
                  .status,
              0);
    dir.write("KPOINTS", dir.read("FERMIKPT"));
    // Two bands; the energy tells the irreducible point p apart.
    const std::vector<Vec3> k = fermikpt_points(dir);
    std::vector<std::vector<double>> e(k.size(), std::vector<double>(2));
    for (std::size_t p = 0; p < k.size(); ++p)
      for (int b = 0; b < 2; ++b) e[p][b] = 10.0 * b + 0.01 * static_cast<double>(p);
    dir.write("EIGENVAL", eigenval_text(k, {e}));
    dir.write("DOSCAR", doscar_text(0.0, 1, read_structure(c.poscar).nant[0]));
    dir.write("INCAR", "ISPIN = 1\n");
    RunResult r = run_lattivox(dir.path(), {"--fsxd", "-b", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bxsf x = read_bxsf(dir.read("FERMISURFACE.bxsf"));
    ASSERT_EQ(x.dims[0], n1 + 1);
    ASSERT_EQ(x.dims[1], n2 + 1);
    ASSERT_EQ(x.dims[2], n3 + 1);

    // spglib's mapping of the mesh, the irreducible points numbered in
    // increasing grid index as FERMIKPT lists them.
    POSCAR pos;
    ASSERT_TRUE(read_poscar_file(dir.file("POSCAR"), pos));
    std::vector<std::array<int, 3>> address;
    std::vector<int> map;
    ASSERT_GT(spgb_ir_reciprocal_mesh(spgb_cell_of(pos), c.mesh, mesh_shift(c.letter, c.mesh), address, map), 0);
    std::map<int, int> rank;
    for (std::size_t g = 0; g < map.size(); ++g)
      if (map[g] == static_cast<int>(g)) rank.emplace(static_cast<int>(g), static_cast<int>(rank.size()));
    ASSERT_EQ(rank.size(), k.size());
    std::map<std::array<int, 3>, int> point_at;  // mesh position -> irreducible point
    for (std::size_t g = 0; g < map.size(); ++g) {
      std::array<int, 3> i;
      for (int j = 0; j < 3; ++j) i[j] = ((address[g][j] % c.mesh[j]) + c.mesh[j]) % c.mesh[j];
      point_at[i] = rank.at(map[g]);
    }
    ASSERT_EQ(point_at.size(), map.size());
    for (int b = 1; b <= 2; ++b) {
      ASSERT_EQ(x.bands.at(b).size(), static_cast<std::size_t>((n1 + 1) * (n2 + 1) * (n3 + 1)));
      for (int i1 = 0; i1 <= n1; ++i1)
        for (int i2 = 0; i2 <= n2; ++i2)
          for (int i3 = 0; i3 <= n3; ++i3) {
            const int p = point_at.at({i1 % n1, i2 % n2, i3 % n3});
            ASSERT_NEAR(x.at(b, i1, i2, i3), e[p][b - 1], 1e-9) << b << ": " << i1 << " " << i2 << " " << i3;
          }
    }
  }
}

// --- E_F in a gap ---------------------------------------------------------------------------------

namespace {

// The orthorhombic run of --fs with bands 2b + f(k), f in [-0.6, 0.6]: E_F =
// 1.0 eV lies in the gap between band 1 and band 2. For ISPIN 2 spin up is
// raised by 0.6 eV, so that its band 1 reaches E_F and only spin down has the gap.
void gap_run(const TempDir &dir, int ispin) {
  fs_run(dir, {"4", "5", "6", "G"});
  const std::vector<Vec3> k = fermikpt_points(dir);
  Energies e(ispin, std::vector<std::vector<double>>(k.size(), std::vector<double>(3)));
  for (int s = 0; s < ispin; ++s)
    for (std::size_t i = 0; i < k.size(); ++i)
      for (int b = 0; b < 3; ++b)
        e[s][i][b] = 2.0 * b + 0.3 * std::cos(2 * M_PI * k[i][0]) + 0.2 * std::cos(2 * M_PI * k[i][1]) +
                     0.1 * std::cos(2 * M_PI * k[i][2]) + (ispin == 2 && s == 0 ? 0.6 : 0.0);
  dir.write("EIGENVAL", eigenval_text(k, e));
  dir.write("DOSCAR", doscar_text(1.0, ispin, 2));
  dir.write("INCAR", strprintf("ISPIN = %d\nLORBIT = 11\n", ispin));
  std::remove(dir.file("PROCAR").c_str());
}

}  // namespace

TEST(FermiSurfaceFiles, EFermiInAGapIsRefusedWithTheBandsToChoose) {
  TempDir dir;
  const char *files[] = {"FERMISURFACE.bxsf", "FERMISURFACE.frmsf", "FERMISURFACE_UP.bxsf", "FERMISURFACE_DW.bxsf",
                         "FERMISURFACE_UP.frmsf", "SELECT_ATOMS_LIST", "Fermi_Energy"};
  struct Case {
    int ispin;
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {1, {"--fsxd"},
       "Error: no band of EIGENVAL crosses E_F = 1.000000 eV (band 1 lies below it, band 2 above); choose the bands "
       "with -b, as in --fsxd -b 1 2; nothing written.\n"},
      {1, {"--fs"},
       "Error: no band of EIGENVAL crosses E_F = 1.000000 eV (band 1 lies below it, band 2 above); choose the bands "
       "with -b, as in --fs -b 1 2; nothing written.\n"},
      {2, {"--fsxd"},
       "Error: no band of EIGENVAL crosses E_F = 1.000000 eV in spin down (band 1 lies below it, band 2 above); "
       "choose the bands with -b, as in --fsxd -b 1 2; nothing written.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    gap_run(dir, c.ispin);
    for (const char *f : files) std::remove(dir.file(f).c_str());
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.message.size())), c.message) << r.out;
    for (const char *f : files) EXPECT_FALSE(dir.exists(f)) << f;
  }
  // The bands named by -b are written.
  gap_run(dir, 2);
  ASSERT_EQ(run_lattivox(dir.path(), {"--fsxd", "-b", "1", "2"}).status, 0);
  EXPECT_EQ(read_bxsf(dir.read("FERMISURFACE_DW.bxsf")).count, 2);
  gap_run(dir, 1);
  ASSERT_EQ(run_lattivox(dir.path(), {"--fs", "-b", "2"}).status, 0);
  EXPECT_EQ(read_frmsf(dir.read("FERMISURFACE.frmsf")).lines[2], "1");
}

// The energies need neither PROCAR nor LORBIT: --fs without "-o" writes the
// same files with them and without them.
TEST(FermiSurfer, EnergiesAloneNeedNoProcarAndNoLorbit) {
  TempDir dir;
  fs_run(dir, {"4", "5", "6", "G"});
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--fs"}, std::vector<std::string>{"--fs", "-b", "3", "1"}}) {
    SCOPED_TRACE(join_words(words, " "));
    fs_run(dir, {"4", "5", "6", "G"});
    RunResult with = run_lattivox(dir.path(), words);
    ASSERT_EQ(with.status, 0) << with.out;
    const std::string frmsf = dir.read("FERMISURFACE.frmsf"), atoms = dir.read("SELECT_ATOMS_LIST");
    // Nothing is selected, but the list shows the orbital columns of PROCAR's head.
    const std::string orbitals = dir.read("SELECT_ORBITS_LIST");
    EXPECT_NE(orbitals.find("    9            dx2            F\n"), std::string::npos) << orbitals;
    EXPECT_EQ(orbitals.find(" T\n"), std::string::npos) << orbitals;
    std::remove(dir.file("PROCAR").c_str());
    dir.write("INCAR", "ISPIN = 1\n");
    RunResult without = run_lattivox(dir.path(), words);
    ASSERT_EQ(without.status, 0) << without.out;
    EXPECT_EQ(dir.read("FERMISURFACE.frmsf"), frmsf);
    EXPECT_EQ(dir.read("SELECT_ATOMS_LIST"), atoms);
  }
  // The weights do need PROCAR (LORBIT does not decide its layout).
  RunResult r = run_lattivox(dir.path(), {"--fs", "-b", "1", "-o", "s"});
  EXPECT_EQ(r.status, 1);
}
