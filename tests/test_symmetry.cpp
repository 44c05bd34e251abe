// Commands --symm, --prim, --unit and --ieee on real and hand-built crystals:
// published space groups and Pearson symbols, cells of spglib's size, the same
// crystal (distances and handedness) in every output, and the bad inputs.
#include <gtest/gtest.h>

#include <spglib.h>

#include <algorithm>
#include <cmath>

#include "read_write.h"
#include "textio.h"
#include "testutil.h"
#include "tools.h"

namespace {

// One row of the table: an input and what the report must say about it. A Pearson symbol joins the
// lattice letters with an atom count, and for hR that count belongs to the rhombohedral cell:
// corundum is hR10 although its hexagonal cell holds 30 atoms.
struct Crystal {
  const char *file;     // under tests/data
  int number;           // published space-group number
  const char *symbol;   // international short symbol as spglib spells it
  const char *pearson;  // published Pearson symbol
};

// GoogleTest prints a parameter through this operator, so a failing case shows its path; without
// it the struct would appear as raw bytes.
std::ostream &operator<<(std::ostream &os, const Crystal &c) { return os << c.file; }

// The numbers span 1 to 229, so that every branch of the orientation checks in ReportAndCells is
// entered. NaCl stands here twice, in two cells with the same expectations, because the answer may
// not depend on the cell the crystal is written in.
const Crystal kCrystals[] = {
    {"poscar/si_band_lorbit11_POSCAR", 227, "Fd-3m", "cF8"},
    {"symmetry/NaCl_conv", 225, "Fm-3m", "cF8"},
    {"symmetry/NaCl_prim", 225, "Fm-3m", "cF8"},
    {"symmetry/TiO2_rutile", 136, "P4_2/mnm", "tP6"},
    {"symmetry/ZnO_wurtzite", 186, "P6_3mc", "hP4"},
    {"symmetry/Mg_hcp", 194, "P6_3/mmc", "hP2"},
    {"symmetry/SiO2_alpha_quartz", 152, "P3_121", "hP9"},
    {"symmetry/Al2O3_corundum", 167, "R-3c", "hR10"},
    {"poscar/fe2o3_bulk_dos_ispin2_lorbit11_POSCAR", 167, "R-3c", "hR10"},
    {"symmetry/CuO_tenorite", 15, "C2/c", "mC8"},
    {"symmetry/Ga2O3_beta", 12, "C2/m", "mC20"},
    {"symmetry/C2_a_long", 5, "C2", "mC16"},
    {"poscar/mg4v2bi2o12_scf_dos_lorbit11_POSCAR", 63, "Cmcm", "oC40"},
    {"symmetry/P212121", 19, "P2_12_12_1", "oP16"},
    {"symmetry/P2221", 17, "P222_1", "oP16"},
    {"symmetry/P21_c_long", 4, "P2_1", "mP8"},
    {"symmetry/P21_a_long", 4, "P2_1", "mP8"},
    {"symmetry/P1_chiral", 1, "P1", "aP4"},
    {"symmetry/P1_chiral_odd", 1, "P1", "aP4"},
    {"symmetry/P1_equal", 1, "P1", "aP4"},
    {"symmetry/Fe_bcc_1atom", 229, "Im-3m", "cI2"},
};

// ASSERT macros need a function returning void, so a failed read is only recorded here and the
// caller goes on with whatever p holds.
POSCAR load(const std::string &path) {
  POSCAR p;
  EXPECT_TRUE(read_poscar_file(path, p)) << path;
  return p;
}

// Signed volume of the cell: positive for right-handed vectors, negative for left-handed ones.
// Transposing the matrix does not change it, so it serves both the row vectors of a POSCAR and the
// column vectors of spglib.
double det(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Expands the counts per species to one species index per atom, counted from 0: counts 2 and 1
// give 0, 0, 1. This relies on the atoms being listed species by species.
std::vector<int> species_of_atoms(const POSCAR &p) {
  std::vector<int> t;
  for (int k = 0; k < p.nant[1]; ++k) t.insert(t.end(), p.typenum[k], k);
  return t;
}

// Environment of an atom: its species, per species the six nearest distances,
// and, with four species or more, the signed volume spanned by the nearest
// atoms of species 2, 3 and 4 (a mirror image changes its sign).
using Signature = std::vector<double>;

// Distances and the signed volume stay the same when the crystal is rotated, shifted or described
// by another cell, which is what makes structures from different commands comparable. With two
// species a signature has 1 + 2 x 6 = 13 numbers.
std::vector<Signature> environments(const POSCAR &p) {
  std::vector<int> t = species_of_atoms(p);
  int n = p.nant[0], ns = p.nant[1];
  std::vector<Signature> out;
  for (int i = 0; i < n; ++i) {
    std::vector<std::vector<double>> d(ns);
    std::vector<Vec3> nearest(ns, Vec3{0, 0, 0});
    std::vector<double> best(ns, 1e9);
    // Each atom is taken in 5 x 5 x 5 = 125 lattice translations. In a cell with one atom all
    // neighbours are its own images, so the cell alone would give no distances at all.
    for (int j = 0; j < n; ++j)
      for (int a = -2; a <= 2; ++a)
        for (int b = -2; b <= 2; ++b)
          for (int c = -2; c <= 2; ++c) {
            Vec3 f = {p.xyz[j][0] - p.xyz[i][0] + a, p.xyz[j][1] - p.xyz[i][1] + b,
                      p.xyz[j][2] - p.xyz[i][2] + c};
            Vec3 r = frac_to_cart(p.vec, f);
            double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            // Leaves out the atom itself at zero shift, which would otherwise become its own
            // nearest neighbour with a zero vector and make the signed volume vanish.
            if (l < 1e-6) continue;
            d[t[j]].push_back(l);
            // Of equally near atoms the first one met stays, so the signed volume is well defined
            // only where a species has a single nearest atom.
            if (l < best[t[j]]) best[t[j]] = l, nearest[t[j]] = r;
          }
    // The species index goes first: two different indices differ by at least 1, far above the
    // tolerance in same(), so atoms of different species cannot match.
    Signature s = {double(t[i])};
    for (auto &v : d) {
      std::sort(v.begin(), v.end());
      // A fixed six values per species, filled up with 0, keep the entries of two signatures in
      // step.
      for (int k = 0; k < 6; ++k) s.push_back(k < int(v.size()) ? v[k] : 0.0);
    }
    // The triple product u . (v x w). Distances are equal in a crystal and its mirror image, so
    // this number alone tells them apart, and structures with fewer than four species are compared
    // without regard to handedness.
    if (ns >= 4 && t[i] == 0) {
      const Vec3 &u = nearest[1], &v = nearest[2], &w = nearest[3];
      s.push_back(u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                  u[2] * (v[0] * w[1] - v[1] * w[0]));
    }
    out.push_back(s);
  }
  return out;
}

// One tolerance serves all entries: the species index, the distances and the volume. Signatures of
// different length, as from structures with different numbers of species, never match.
bool same(const Signature &a, const Signature &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::fabs(a[k] - b[k]) > 2e-3) return false;
  return true;
}

// Every environment of one structure occurs in the other, both ways.
void expect_same_crystal(const POSCAR &in, const POSCAR &out, const std::string &what) {
  auto ea = environments(in), eb = environments(out);
  // True if each signature of x has a partner in y. Repeats are not counted, so a cell of 8 atoms
  // can be compared with one of 2; the caller checks the proportions of the species separately.
  auto covered = [](const std::vector<Signature> &x, const std::vector<Signature> &y) {
    for (const auto &s : x)
      if (std::none_of(y.begin(), y.end(), [&](const Signature &t) { return same(s, t); }))
        return false;
    return true;
  };
  // Both directions are needed: with the first alone, an output holding all input environments
  // plus a foreign one would pass.
  EXPECT_TRUE(covered(ea, eb) && covered(eb, ea)) << what << " is not the input crystal";
}

// Reference atom counts and volumes straight from spglib (tolerance 1e-4).
struct Reference {
  int primitive_atoms;
  double primitive_volume;
  int refined_atoms;
  double refined_volume;
};

// Calls the library directly, without the program's own conversions, so that a mistake in those
// shows up as a different atom count or volume.
Reference spglib_reference(const POSCAR &p) {
  int n = p.nant[0];
  std::vector<int> t = species_of_atoms(p);
  // Each call builds its own arrays, because spglib overwrites lattice, positions and types in
  // place; reusing them would hand the second search the result of the first.
  auto run = [&](bool refine, int &count, double &vol) {
    double lat[3][3];
    // A POSCAR keeps the lattice vectors in rows, spglib expects them in columns, hence the
    // swapped indices.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) lat[i][j] = p.vec[j][i];
    // The conventional cell can hold up to four times the input atoms, and spglib writes it into
    // these arrays: 2 atoms need room for 8, that is 24 coordinates and 8 types.
    std::vector<double> pos(12 * n);
    std::vector<int> types(4 * n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < 3; ++j) pos[3 * i + j] = p.xyz[i][j];
      types[i] = t[i] + 1;
    }
    auto *xyz = reinterpret_cast<double (*)[3]>(pos.data());
    // Both functions return the number of atoms they wrote, or 0 on failure, and replace lat, so
    // the volume must be taken after the call.
    count = refine ? spg_refine_cell(lat, xyz, types.data(), n, 1e-4)
                   : spg_find_primitive(lat, xyz, types.data(), n, 1e-4);
    vol = std::fabs(det(lat));
  };
  Reference r;
  run(false, r.primitive_atoms, r.primitive_volume);
  run(true, r.refined_atoms, r.refined_volume);
  return r;
}

// Rest of the line behind the first occurrence of key: "Number: " in "Number: 136\n" gives "136".
// An absent key gives an empty string. On a last line without a line feed the length becomes very
// large and substr cuts it at the end of the text.
std::string line_after(const std::string &text, const std::string &key) {
  auto k = text.find(key);
  if (k == std::string::npos) return "";
  auto e = text.find('\n', k);
  return text.substr(k + key.size(), e - k - key.size());
}

// Each call replaces SYMMCAR in dir, so a caller that still needs the earlier report must read it
// first. If the line is absent, atoi turns the empty string into 0, which is no space-group
// number.
int symm_number(const TempDir &dir, const std::string &file) {
  run_lattivox(dir.path(), {"--symm", file});
  return std::atoi(line_after(dir.read("SYMMCAR"), "International Tables: ").c_str());
}

class CrystalTest : public ::testing::TestWithParam<Crystal> {};

}  // namespace

TEST_P(CrystalTest, ReportAndCells) {
  const Crystal &c = GetParam();
  TempDir dir;
  dir.copy_data(c.file, "INPOS");
  // All four commands run in one directory, and their outputs are examined together below; success
  // means status 0 and a silent standard output.
  for (const char *opt : {"--symm", "--prim", "--unit", "--ieee"}) {
    RunResult r = run_lattivox(dir.path(), {opt});
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out, "") << opt;
  }
  // Read now, because the symm_number calls further down write SYMMCAR anew.
  std::string symm = dir.read("SYMMCAR");
  EXPECT_EQ(line_after(symm, "International Tables: "), std::to_string(c.number));
  // The report puts a blank after the symbol, so it belongs to the expected text.
  EXPECT_EQ(line_after(symm, "International: "), std::string(c.symbol) + " ");
  EXPECT_EQ(line_after(symm, "Pearson symbol: "), c.pearson);
  EXPECT_EQ(line_after(symm, "Number: "), std::to_string(c.number));

  POSCAR in = load(dir.file("INPOS"));
  Reference ref = spglib_reference(in);
  POSCAR prim = load(dir.file("PRIMPOS"));
  POSCAR unit = load(dir.file("UNITPOS"));
  POSCAR ieee = load(dir.file("IEEEPOS"));
  EXPECT_EQ(prim.nant[0], ref.primitive_atoms);
  // The tolerance is relative, as the cells of the table differ widely in volume.
  EXPECT_NEAR(volume(prim.vec), ref.primitive_volume, 1e-6 * ref.primitive_volume);
  EXPECT_EQ(unit.nant[0], ref.refined_atoms);
  EXPECT_NEAR(volume(unit.vec), ref.refined_volume, 1e-6 * ref.refined_volume);
  // The IEEE cell is the conventional cell in another orientation, so atom count and volume must
  // be unchanged.
  EXPECT_EQ(ieee.nant[0], unit.nant[0]);
  EXPECT_NEAR(volume(ieee.vec), volume(unit.vec), 1e-6 * volume(unit.vec));

  for (const POSCAR *p : {&prim, &unit, &ieee}) {
    EXPECT_EQ(trimmed(p->title), trimmed(in.title));  // the writer adds a blank
    EXPECT_EQ(p->elemsym, in.elemsym);
    EXPECT_GT(det(p->vec), 0.0) << "left-handed cell";
    // The counts match the atoms: each species' share is that of the input.
    for (int k = 0; k < in.nant[1]; ++k)
      EXPECT_EQ(static_cast<long>(p->typenum[k]) * in.nant[0],
                static_cast<long>(in.typenum[k]) * p->nant[0]);
  }
  expect_same_crystal(in, prim, "PRIMPOS");
  expect_same_crystal(in, unit, "UNITPOS");
  expect_same_crystal(in, ieee, "IEEEPOS");
  // Each output is fed back as input: a cell written with wrong positions or species would usually
  // show another group here.
  for (const char *out : {"PRIMPOS", "UNITPOS", "IEEEPOS"})
    EXPECT_EQ(symm_number(dir, out), c.number) << out;

  // Orientation of the IEEE cell by crystal family.
  const double *a = ieee.vec[0], *b = ieee.vec[1], *cc = ieee.vec[2];
  // Triclinic: c lies along z, a in the xz plane, and the lengths are ordered c <= a <= b. With c
  // pointing up, z components of a and b that are not positive mean angles of 90 degrees or more
  // with c.
  if (c.number <= 2) {
    EXPECT_NEAR(cc[0], 0, 1e-9);
    EXPECT_NEAR(cc[1], 0, 1e-9);
    EXPECT_NEAR(a[1], 0, 1e-9);
    EXPECT_LE(length(cc), length(a) + 1e-9);
    EXPECT_LE(length(a), length(b) + 1e-9);
    EXPECT_LE(a[2], 1e-9);
    EXPECT_LE(b[2], 1e-9);
  } else if (c.number <= 15) {
    // Monoclinic: b is the unique axis and lies along y, while a and c span the xz plane with c
    // the shorter one.
    EXPECT_NEAR(cc[0], 0, 1e-9);
    EXPECT_NEAR(cc[1], 0, 1e-9);
    EXPECT_NEAR(a[1], 0, 1e-9);
    EXPECT_NEAR(b[0], 0, 1e-9);
    EXPECT_NEAR(b[2], 0, 1e-9);
    EXPECT_LE(length(cc), length(a) + 1e-9);
    // Only a and c may be chosen anew; b must keep the length it has in the conventional cell.
    EXPECT_NEAR(length(b), length(unit.vec[1]), 1e-9);
  } else if (c.number <= 74) {
    // Orthorhombic: the vectors lie on the axes and the off-diagonal entries are compared exactly,
    // not within a tolerance. The diagonal is then enough to check the order c <= a <= b.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j) {
          EXPECT_EQ(ieee.vec[i][j], 0.0);
        }
    EXPECT_LE(cc[2], a[0]);
    EXPECT_LE(a[0], b[1]);
  } else {
    // From number 75 on the conventional cell already has the wanted orientation, so both files
    // must agree byte for byte.
    EXPECT_EQ(dir.read("IEEEPOS"), dir.read("UNITPOS"));
  }
}

INSTANTIATE_TEST_SUITE_P(Crystals, CrystalTest, ::testing::ValuesIn(kCrystals));

// --- selective-dynamics flags ------------------------------------------------------------

// Graphite as a shifted 2x1x1 supercell: the atoms that sit above each other
// in neighbouring layers carry "F F F", the others "T T F". Every output cell
// must keep that: flags go with the atoms through spglib's mapping.
TEST(SymmetryFlags, FlagsFollowTheAtoms) {
  TempDir dir;
  dir.copy_data("symmetry/C_graphite_flags", "INPOS");
  for (const char *opt : {"--prim", "--unit", "--ieee"}) run_lattivox(dir.path(), {opt});
  for (const char *name : {"INPOS", "PRIMPOS", "UNITPOS", "IEEEPOS"}) {
    POSCAR p = load(dir.file(name));
    // The loop below reads p.fix, so the test stops here unless the file was read with flags,
    // which ifix 0 stands for.
    ASSERT_EQ(p.ifix, 0) << name;
    // The input doubles the four-atom cell of graphite, so each output has to come back to 4
    // atoms.
    EXPECT_EQ(p.nant[0], std::string(name) == "INPOS" ? 8 : 4) << name;
    for (int i = 0; i < p.nant[0]; ++i) {
      // An atom counts as stacked if another one has the same in-plane coordinates; z is ignored.
      // The expected flags thus follow from the geometry, whatever order or origin the output has.
      bool stacked = false;
      for (int j = 0; j < p.nant[0]; ++j) {
        double dx = p.xyz[i][0] - p.xyz[j][0], dy = p.xyz[i][1] - p.xyz[j][1];
        // Takes the nearest image: a difference of 0.9999999 becomes -0.0000001 and counts as
        // equal.
        dx -= std::round(dx);
        dy -= std::round(dy);
        if (j != i && std::fabs(dx) < 1e-6 && std::fabs(dy) < 1e-6) stacked = true;
      }
      std::string flags(p.fix[i].begin(), p.fix[i].end());
      EXPECT_EQ(flags, stacked ? "FFF" : "TTF") << name << " atom " << i + 1;
    }
  }
}

// --- the running record ----------------------------------------------------------------

TEST(SymmetryRecord, PrimitiveOfFaceCentredCellAndTwoRuns) {
  TempDir dir;
  dir.write("INPOS",
            "Cu fcc conventional\n1.0\n3.61 0 0\n0 3.61 0\n0 0 3.61\nCu\n4\nDirect\n"
            "0 0 0\n0 0.5 0.5\n0.5 0 0.5\n0.5 0.5 0\n");
  run_lattivox(dir.path(), {"--prim"});
  std::string first = dir.read("structure_operator");
  run_lattivox(dir.path(), {"--prim"});
  // The record is appended to, so a second identical run doubles it.
  EXPECT_EQ(dir.read("structure_operator"), first + first);
  std::string sep = std::string(52, '*') + "\n";
  // "INPUT: INPOS\n" has 13 characters.
  EXPECT_EQ(first.substr(0, sep.size() + 13), sep + "INPUT: INPOS\n");
  EXPECT_NE(first.find("*** spg_find_primitive (unitcell --> primitive) ***:\nFILE NAME: PRIMPOS\n"
                       "Lattice parameter:\n"),
            std::string::npos);
  EXPECT_EQ(first.substr(first.size() - sep.size()), sep);
  POSCAR p = load(dir.file("PRIMPOS"));
  EXPECT_EQ(p.nant[0], 1);
  EXPECT_EQ(p.typenum[0], 1);
  std::string text = dir.read("PRIMPOS");
  EXPECT_EQ(text.substr(0, text.find('\n')), "Cu fcc conventional ");
  EXPECT_NE(text.find("\n    Cu  \n     1 \n"), std::string::npos);
  // The cubic cell holds four lattice points, so the primitive one has a quarter of its volume:
  // 47.045881 / 4 = 11.76147 cubic Angstrom.
  EXPECT_NEAR(volume(p.vec), 3.61 * 3.61 * 3.61 / 4, 1e-9);
}

TEST(SymmetryRecord, SymmcarHoldsOneReport) {
  TempDir dir;
  dir.copy_data("symmetry/TiO2_rutile", "INPOS");
  run_lattivox(dir.path(), {"--symm"});
  std::string once = dir.read("SYMMCAR");
  run_lattivox(dir.path(), {"--symm"});
  // Unlike the running record, SYMMCAR is replaced by each run.
  EXPECT_EQ(dir.read("SYMMCAR"), once);
  EXPECT_EQ(once,
            "*********************Find Symmetry******************\n"
            "International Tables: 136\n"
            "International: P4_2/mnm \n"
            "Hall symbol: -P 4n 2n\n"
            "Holohedry: Tetragonal\n"
            "Crystal System: 4/mmm\n"
            "Pearson symbol: tP6\n"
            "Number: 136\n"
            "Long Name: P 4_2/m 2_1/n 2/m\n"
            "Schoenflies Names: D4h\n"
            "****************************************************\n");
  // Only the input's cell block goes to the record.
  std::string record = dir.read("structure_operator");
  // The compared text has 18 characters; no separator or INPUT line comes before it, as it does
  // with --prim.
  EXPECT_EQ(record.substr(0, 18), "Lattice parameter:");
}

// --- bad input ---------------------------------------------------------------------------

TEST(SymmetryBadInput, MissingInput) {
  std::string sep = std::string(52, '*') + "\n";
  struct Case {
    std::vector<std::string> words;
    // The complete record expected. The entries of --symm have no opening separator and no INPUT
    // line, and --ieee names the first of its two words as the input.
    std::string record;
  } cases[] = {
      {{"--prim"}, sep + "INPUT: INPOS\nERROR!The INPOS is not exist!\n" + sep},
      {{"--unit"}, sep + "INPUT: INPOS\nERROR!The INPOS is not exist!\n" + sep},
      {{"--ieee"}, sep + "INPUT: INPOS\nERROR!The INPOS is not exist!\n" + sep},
      {{"--ieee", "A", "B"}, sep + "INPUT: A\nERROR!The A is not exist!\n" + sep},
      {{"--symm"}, "ERROR!The INPOS is not exist!\n" + sep},
      {{"--symm", "X"}, "ERROR!The X is not exist!\n" + sep},
  };
  for (const Case &c : cases) {
    // A fresh directory for each case, since entries of earlier cases would stay in the record.
    TempDir dir;
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("structure_operator"), c.record) << c.words[0];
    // The record must be the only file: a failed read may not leave an empty output or SYMMCAR
    // behind.
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"structure_operator"}) << c.words[0];
  }
}

TEST(SymmetryBadInput, WrongWordCountDoesNothing) {
  TempDir dir;
  dir.copy_data("symmetry/Mg_hcp", "INPOS");
  // --prim and --unit take no further word, --ieee none or two, --symm none or one; each line here
  // has a count outside that.
  for (auto words : std::vector<std::vector<std::string>>{
           {"--prim", "INPOS"}, {"--unit", "INPOS"}, {"--ieee", "a", "b", "c"}, {"--symm", "a", "b"}}) {
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
  // Not even the running record is started.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
}

// Cells the symmetry search cannot take: atoms closer than the tolerance, of
// one species or of two (spglib would merge those silently), a coordinate that
// is no number, a flat lattice. Each gives
// a clear entry, no output and no crash.
TEST(SymmetryBadInput, UnusableCells) {
  struct Case {
    const char *text;
    // In the first cell the atoms are 0.00001 x 4 = 0.00004 Angstrom apart. In the second the
    // close pair meets across the cell boundary, 0.00004 along x and 0.00002 along z, about
    // 0.000045 in all; atom numbers run from 1 through all species.
    const char *reason;  // the entry after each failure message
  } cases[] = {
      {"two Cu on one site\n1.0\n4 0 0\n0 4 0\n0 0 4\nCu\n2\nDirect\n0 0 0\n0 0 0.00001\n",
       "ERROR!atoms 1 and 2 overlap (closer than 0.0001 Angstrom)\n"},
      {"Cu and O on one site\n1.0\n4 0 0\n0 4 0\n0 0 4\nCu O\n2 1\nDirect\n"
       "0.5 0.5 0.5\n0.99999 0 0\n0 0 0.000005\n",
       "ERROR!atoms 2 and 3 overlap (closer than 0.0001 Angstrom)\n"},
      {"no number\n1.0\n4 0 0\n0 4 0\n0 0 4\nCu\n2\nDirect\n0 0 nan\n0.5 0.5 0\n",
       "ERROR!the structure holds a number that is not finite\n"},
      {"flat\n1.0\n4 0 0\n0 4 0\n0 0 0\nCu\n2\nDirect\n0 0 0\n0.5 0.5 0\n",
       "ERROR!spglib: spacegroup search failed\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("INPOS", c.text);
    for (const char *opt : {"--prim", "--unit", "--ieee", "--symm"}) {
      RunResult r = run_lattivox(dir.path(), {opt});
      EXPECT_EQ(r.status, 0) << c.text;
      EXPECT_EQ(r.out, "");
    }
    std::string record = dir.read("structure_operator");
    // The reason must follow its failure message directly, which the joined search text ensures.
    // All runs share one record, so each message is looked for in the whole of it.
    for (std::string failure : {"Primitive cell was not found.\n", "Refine cell failed.\n",
                                "ERROR!Cannot get space group!\n"})
      EXPECT_NE(record.find(failure + c.reason), std::string::npos) << failure << c.reason;
    // The report keeps its title and closing line with nothing between them.
    EXPECT_EQ(dir.read("SYMMCAR"), "*********************Find Symmetry******************\n" +
                                       std::string(52, '*') + "\n");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"INPOS", "SYMMCAR", "structure_operator"}));
  }
}

namespace {

// One gold impurity in an N x N x N supercell of primitive face-centred
// copper: space group Fm-3m, whose primitive cell is the whole supercell, so
// its conventional cell holds four times its atoms (4 x 11^3 = 5324 above the
// capacity for an input of 1331 atoms, well within it).
std::string gold_in_copper(int N) {
  // Half the cubic edge of the supercell, so the rows (0,h,h), (h,0,h), (h,h,0) span a
  // face-centred lattice; N = 11 gives h = 19.8.
  const double h = N * 3.6 / 2;
  std::string text = "Au in Cu\n1.0\n";
  text += strprintf("0 %f %f\n%f 0 %f\n%f %f 0\n", h, h, h, h, h, h);
  text += strprintf("Cu Au\n%d 1\nDirect\n", N * N * N - 1);
  // The digits of s in base N are the three site indices: for N = 11, s = 134 gives 1, 1, 2.
  // Counting starts at 1 because site 0, the origin, belongs to the gold atom written last, after
  // the N^3 - 1 copper atoms.
  for (int s = 1; s < N * N * N; ++s)
    text += strprintf("%f %f %f\n", double(s / (N * N)) / N, double(s / N % N) / N,
                      double(s % N) / N);
  return text + "0 0 0\n";
}

}  // namespace

// A conventional cell above the capacity: an error entry and no output.
TEST(SymmetryBadInput, ConventionalCellAboveCapacity) {
  const std::string input = gold_in_copper(11);
  for (const char *option : {"--unit", "--ieee"}) {
    TempDir dir;
    dir.write("INPOS", input);
    RunResult r = run_lattivox(dir.path(), {option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string record = dir.read("structure_operator");
    EXPECT_NE(record.find("ERROR!The conventional cell has 5324 atoms"), std::string::npos)
        << option << record.substr(record.size() - 300);
    // The size must be checked before an output is opened, for only the input and the record may
    // exist.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"INPOS", "structure_operator"})) << option;
  }
}
