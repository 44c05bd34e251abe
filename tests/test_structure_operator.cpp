// Structure operations: the running record and the hand-over helpers to
// spglib's cell form; --symm, --prim, --unit and --ieee on real and hand-built
// crystals (published space groups and Pearson symbols, cells of spglib's
// size, the same crystal - distances and handedness - in every output, the bad
// inputs); and the cell editing commands (supercells, strain and separation
// series, projections, redefinition, flags, moving, sorting, adsorbates), run
// through the binary.
#include <gtest/gtest.h>

#include <spglib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "read_write.h"
#include "structure_operator.h"
#include "testutil.h"
#include "textio.h"
#include "tools.h"

namespace fs = std::filesystem;

namespace {

// Runs body with dir as the working directory.
template <class F> void in_dir(const TempDir &dir, F body) {
  // The working directory belongs to the whole process, so the old one is saved before the change
  // and restored after body; otherwise later code with relative paths would work inside a
  // temporary directory. The ASSERT macros leave this helper and not the test that called it,
  // which is also why it returns void.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  body();
  ASSERT_EQ(chdir(old), 0);
}

// --- crystals of known symmetry -----------------------------------------------------------

struct Crystal {
  const char *file;     // under tests/data
  int number;           // published space-group number
  const char *symbol;   // international short symbol as spglib spells it
  const char *pearson;  // published Pearson symbol
};

// gtest finds this operator by argument-dependent lookup, so it has to live in the same namespace
// as Crystal. It makes a failing parameter print as its file name in place of a dump of raw bytes.
std::ostream &operator<<(std::ostream &os, const Crystal &c) { return os << c.file; }

// The expected values belong to the crystal and not to the cell in the file. The two NaCl entries
// hold different cells and share one answer, and silicon expects cF8 although its file holds 2
// atoms. The hR10 entries count the atoms of the rhombohedral primitive cell, while the other
// centred symbols count the conventional cell. A new row needs its data file under tests/data and
// becomes one more instance of CrystalTest.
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

// EXPECT is used because an ASSERT cannot return from a function with a value. After a failed read
// the caller gets p as the reader left it and the test goes on, so later failures in the same test
// may just follow from this one.
POSCAR load(const std::string &path) {
  POSCAR p;
  EXPECT_TRUE(read_poscar_file(path, p)) << path;
  return p;
}

// Expansion along the first row, with the sign kept: for rows a, b, c it is a . (b x c), positive
// for a right-handed cell. Callers that want only the volume take the absolute value. A matrix and
// its transpose give the same result, so it also serves for spglib's column layout.
double det(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Removes blanks at the end and nowhere else, so titles that differ at the front or inside still
// compare unequal. A string of blanks becomes empty.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Species index (0-based) of every atom.
std::vector<int> species_of_atoms(const POSCAR &p) {
  // Relies on the atoms standing in blocks in the order of the species: counts {2, 1} give {0, 0,
  // 1}. A species with count 0 adds nothing but keeps its number, so the index still fits elemsym
  // and typenum.
  std::vector<int> t;
  for (int k = 0; k < p.nant[1]; ++k) t.insert(t.end(), p.typenum[k], k);
  return t;
}

// Environment of an atom: its species, per species the six nearest distances,
// and, with four species or more, the signed volume spanned by the nearest
// atoms of species 2, 3 and 4 (a mirror image changes its sign).
using Signature = std::vector<double>;

// Distances and a triple product do not change when the crystal is turned, shifted or described by
// another cell. That is what allows an input and its primitive, conventional or turned cell to be
// compared atom by atom. The cost grows as 125 times the square of the atom count, so it suits
// small cells.
std::vector<Signature> environments(const POSCAR &p) {
  std::vector<int> t = species_of_atoms(p);
  int n = p.nant[0], ns = p.nant[1];
  std::vector<Signature> out;
  for (int i = 0; i < n; ++i) {
    // For each species, d collects all the distances found, while best and nearest follow the
    // closest atom and the vector to it. The start value 1e9 is larger than any distance in these
    // cells, so the first atom found replaces it.
    std::vector<std::vector<double>> d(ns);
    std::vector<Vec3> nearest(ns, Vec3{0, 0, 0});
    std::vector<double> best(ns, 1e9);
    // Shifts from -2 to 2 along each vector give 125 images of atom j. A cell with one atom then
    // still has 124 neighbours to take its six nearest distances from. With a smaller range, small
    // or skewed cells could miss a near neighbour, and two cells of one crystal would look
    // different.
    for (int j = 0; j < n; ++j)
      for (int a = -2; a <= 2; ++a)
        for (int b = -2; b <= 2; ++b)
          for (int c = -2; c <= 2; ++c) {
            Vec3 f = {p.xyz[j][0] - p.xyz[i][0] + a, p.xyz[j][1] - p.xyz[i][1] + b,
                      p.xyz[j][2] - p.xyz[i][2] + c};
            Vec3 r = frac_to_cart(p.vec, f);
            double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            // Leaves out the atom itself, found by its zero distance and not by i == j, because
            // its own periodic images are real neighbours and must stay in the list.
            if (l < 1e-6) continue;
            d[t[j]].push_back(l);
            // Strictly less keeps the first of several equally distant atoms, so among equals the
            // loop order decides which vector is kept. The comma puts both assignments under the
            // one if, so that best and nearest stay in step.
            if (l < best[t[j]]) best[t[j]] = l, nearest[t[j]] = r;
          }
    // The layout is the species index, then six distances per species, then the optional volume.
    // Two species give 1 + 12 = 13 numbers; with four species an atom of the first one has 1 + 24
    // + 1 = 26 and the others have 25.
    Signature s = {double(t[i])};
    for (auto &v : d) {
      std::sort(v.begin(), v.end());
      // A species with fewer than six distances, for example one with count 0, is filled up with
      // zeros. Each block keeps its length, so same() compares like with like.
      for (int k = 0; k < 6; ++k) s.push_back(k < int(v.size()) ? v[k] : 0.0);
    }
    // Distances alone cannot tell a crystal from its mirror image. The triple product u . (v x w)
    // can, since a mirror turns its sign, and it needs three neighbours of different species
    // around a central atom, hence at least four species. Atoms of the first species alone carry
    // it.
    if (ns >= 4 && t[i] == 0) {
      const Vec3 &u = nearest[1], &v = nearest[2], &w = nearest[3];
      s.push_back(u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                  u[2] * (v[0] * w[1] - v[1] * w[0]));
    }
    out.push_back(s);
  }
  return out;
}

// One tolerance of 2e-3 serves for the distances and the volume. The leading species index is a
// whole number, so two different species differ by at least 1 and fail the same test. Signatures
// of unlike length count as different and are not read past their end.
bool same(const Signature &a, const Signature &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::fabs(a[k] - b[k]) > 2e-3) return false;
  return true;
}

// Every environment of one structure occurs in the other, both ways.
void expect_same_crystal(const POSCAR &in, const POSCAR &out, const std::string &what) {
  // The two structures may hold different numbers of atoms, a conventional cell against a
  // primitive one for instance, so the environments are compared as sets and not pair by pair.
  // Proportions of the species are outside this check; ReportAndCells compares the counts itself.
  auto ea = environments(in), eb = environments(out);
  // True when each signature of x has a partner in y, and also for an empty x. One direction would
  // miss an environment that exists only in y, which is why it is called both ways round.
  auto covered = [](const std::vector<Signature> &x, const std::vector<Signature> &y) {
    for (const auto &s : x)
      if (std::none_of(y.begin(), y.end(), [&](const Signature &t) { return same(s, t); }))
        return false;
    return true;
  };
  EXPECT_TRUE(covered(ea, eb) && covered(eb, ea)) << what << " is not the input crystal";
}

// Reference atom counts and volumes straight from spglib (tolerance 1e-4).
struct Reference {
  int primitive_atoms;
  double primitive_volume;
  int refined_atoms;
  double refined_volume;
};

// Calls spglib without the program under test in between, so the counts and volumes it gives do
// not depend on how the program hands its cell over. The primitive and the refined cell come from
// two separate calls on the same input.
Reference spglib_reference(const POSCAR &p) {
  int n = p.nant[0];
  std::vector<int> t = species_of_atoms(p);
  // Lattice, positions and types are built anew on each call because both spglib functions write
  // their result over their arguments. With shared buffers the second call would start from the
  // primitive cell and not from the input.
  auto run = [&](bool refine, int &count, double &vol) {
    double lat[3][3];
    // spglib takes the lattice vectors as columns, while POSCAR keeps them as rows, so the indices
    // are swapped. Without this a skewed cell would be read as a different lattice.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) lat[i][j] = p.vec[j][i];
    // The refined cell can hold up to four times the atoms, which happens for a face-centred
    // lattice given as its primitive cell. The buffers therefore have room for 4n atoms, or 12n
    // coordinates.
    std::vector<double> pos(12 * n);
    std::vector<int> types(4 * n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < 3; ++j) pos[3 * i + j] = p.xyz[i][j];
      types[i] = t[i] + 1;
    }
    auto *xyz = reinterpret_cast<double (*)[3]>(pos.data());
    // Both functions return the number of atoms in the new cell, and 0 when they fail. A failure
    // then shows up in the test as a count that no cell with atoms can match.
    count = refine ? spg_refine_cell(lat, xyz, types.data(), n, 1e-4)
                   : spg_find_primitive(lat, xyz, types.data(), n, 1e-4);
    vol = std::fabs(det(lat));
  };
  Reference r;
  run(false, r.primitive_atoms, r.primitive_volume);
  run(true, r.refined_atoms, r.refined_volume);
  return r;
}

// Takes the first match of the key, up to the end of that line: key "Number: " in "Number: 136\n"
// gives "136". A missing key gives an empty string, and a last line without a newline is returned
// whole. The colon and blank belong in the key: "International: " then does not match the line
// "International Tables: ".
std::string line_after(const std::string &text, const std::string &key) {
  auto k = text.find(key);
  if (k == std::string::npos) return "";
  auto e = text.find('\n', k);
  return text.substr(k + key.size(), e - k - key.size());
}

// Runs the report on another file, which replaces SYMMCAR, so a caller that still needs the
// earlier report must have read it before. Without a number line the result is 0, which is no
// space group and so fails any comparison.
int symm_number(const TempDir &dir, const std::string &file) {
  run_lattivox(dir.path(), {"--symm", file});
  return std::atoi(line_after(dir.read("SYMMCAR"), "International Tables: ").c_str());
}

// Holds no state of its own; it exists because a parameterized test needs a fixture that names the
// parameter type.
class CrystalTest : public ::testing::TestWithParam<Crystal> {};

// --- cell editing --------------------------------------------------------------------------

const char *kSi = "poscar/si_band_lorbit11_POSCAR";  // diamond Si, a = 5.431 Å, 2 atoms
const char *kSlab = "poscar/fe2o3_slab_scf_ispin2_ldau_CONTCAR";  // Fe12 O18 slab, c = 33.27 Å
const char *kFlags = "poscar/selective_cartesian_POSCAR";         // NaCl with flags
const char *kMoS2 = "poscar/mos2_monolayer_wavecar_POSCAR";       // MoS2 monolayer, no flags
const char *kCO2 = "poscar/co2_molecule_wavecar_gamma_POSCAR";    // CO2 along z

// fcc Cu conventional cell, a = 3.6 Å.
const char *kFccCu =
    "Cu fcc\n1.0\n3.6 0 0\n0 3.6 0\n0 0 3.6\nCu\n4\nDirect\n"
    "0 0 0\n0.5 0.5 0\n0.5 0 0.5\n0 0.5 0.5\n";
// One atom in a square lattice of edge 1 (c = 1).
const char *kSquare = "square\n1.0\n1 0 0\n0 1 0\n0 0 1\nA\n1\nDirect\n0 0 0\n";

// Same as the loader above, but with a name inside the temporary directory in place of a full
// path; the name is what a failure message shows.
POSCAR load(const TempDir &dir, const std::string &name) {
  POSCAR p;
  EXPECT_TRUE(read_poscar_file(dir.file(name), p)) << name;
  return p;
}

// Takes its argument by value because direct_to_carts converts in place; the caller's structure
// keeps its fractional coordinates. The tests treat xyz as fractional after loading, also for
// files that were written with Cartesian positions.
std::vector<Vec3> cartesian(POSCAR p) {
  direct_to_carts(p);
  return p.xyz;
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Shortest distance between two different atoms or an atom and its image (Å).
double nearest_neighbour(const POSCAR &p) {
  // Looks at the 27 shifts from -1 to 1, which is enough for cells whose closest contact lies
  // inside the cell or across one face, edge or corner. A very flat or strongly skewed cell would
  // need more shifts. A structure without atoms gives 1e300.
  std::vector<Vec3> r = cartesian(p);
  double best = 1e300;
  for (int i = 0; i < p.nant[0]; ++i)
    for (int j = 0; j < p.nant[0]; ++j)
      for (int u = -1; u <= 1; ++u)
        for (int v = -1; v <= 1; ++v)
          for (int w = -1; w <= 1; ++w) {
            // Leaves out the zero-length pair of an atom with itself but keeps its images, so a
            // cell with one atom gives its shortest lattice translation.
            if (i == j && u == 0 && v == 0 && w == 0) continue;
            double d2 = 0;
            for (int c = 0; c < 3; ++c) {
              double d = r[j][c] + u * p.vec[0][c] + v * p.vec[1][c] + w * p.vec[2][c] - r[i][c];
              d2 += d * d;
            }
            best = std::min(best, std::sqrt(d2));
          }
  return best;
}

// The dot products of all pairs of rows hold the lengths and angles of a cell and nothing about
// its orientation. Equal products mean that one cell is a turned or mirrored copy of the other, so
// a test that must rule out the mirror also compares the determinants.
void expect_same_gram(const double a[3][3], const double b[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(dot(a[i], a[j]), dot(b[i], b[j]), 1e-7) << i << j;
}

// Atoms as sorted (symbol, rounded Cartesian position) entries.
std::vector<std::string> atom_multiset(POSCAR p) {
  // Converts the local copy, so positions are compared in Angstrom whatever form the files had.
  // They are not folded back into the cell: the same atom in a neighbouring cell gives a different
  // entry.
  direct_to_carts(p);
  std::vector<std::string> out;
  int first = 0;
  for (int s = 0; s < p.nant[1]; ++s) {
    // first is the index where the block of species s begins, which ties each symbol to its atoms.
    // The three flag letters are part of the entry, so an atom that moved in the order without its
    // flags makes the comparison fail.
    for (int i = first; i < first + p.typenum[s]; ++i)
      out.push_back(strprintf("%s %.5f %.5f %.5f %c%c%c", p.elemsym[s].c_str(), p.xyz[i][0],
                              p.xyz[i][1], p.xyz[i][2], p.fix[i][0], p.fix[i][1], p.fix[i][2]));
    first += p.typenum[s];
  }
  // Sorting takes the order of the atoms out of the comparison while keeping duplicates. The
  // adsorbate test also depends on it, because std::includes needs sorted ranges.
  std::sort(out.begin(), out.end());
  return out;
}

void expect_same_positions(const POSCAR &a, const POSCAR &b) {
  // Has to come before the loop, which reads b up to the count of a. The comparison is in order
  // and in fractional coordinates, so a reordered or wrapped atom counts as different.
  ASSERT_EQ(a.nant[0], b.nant[0]);
  for (int i = 0; i < a.nant[0]; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.xyz[i][c], b.xyz[i][c], 1e-9) << i;
}

// The files of a directory that a run may have written (inputs excluded).
std::vector<std::string> written(const TempDir &dir, const std::vector<std::string> &inputs) {
  // Keeps the order that listing() gives. The expected lists in the tests are in plain character
  // order, so "AFFPOS_-0.0100" stands before "AFFPOS_-0.0200", and "structure_operator" comes
  // after the upper-case names.
  std::vector<std::string> out;
  for (const std::string &n : dir.listing())
    if (std::find(inputs.begin(), inputs.end(), n) == inputs.end()) out.push_back(n);
  return out;
}

}  // namespace

TEST(StructureFrame, SpeciesIndicesAndCountsBack) {
  // Counts become one type number per atom, starting at 1. The empty second species takes no atom
  // but keeps its number, so the last three atoms are of type 3 and not 2.
  int typenum[3] = {2, 0, 3};
  int types[5] = {0, 0, 0, 0, 0};
  translate_typenum_type(types, 3, typenum);
  EXPECT_EQ(std::vector<int>(types, types + 5), (std::vector<int>{1, 1, 3, 3, 3}));

  // The way back: nant holds the number of atoms and then the number of species, here 5 and 2, and
  // the sorted types 1 1 2 2 2 become the counts 2 and 3.
  int grouped[5] = {1, 1, 2, 2, 2};
  int nant[2] = {5, 2};
  int counts[2] = {0, 0};
  translate_type_typenum(grouped, nant, counts);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 3);

  // One atom with three species is a case of its own: each count comes out as 1, also for species
  // 2 and 3, which do not occur in the types. The 7s show that all three entries are written and
  // not left as they were.
  int one[1] = {1};
  int nant1[2] = {1, 3};
  int counts1[3] = {7, 7, 7};
  translate_type_typenum(one, nant1, counts1);
  EXPECT_EQ(std::vector<int>(counts1, counts1 + 3), (std::vector<int>{1, 1, 1}));
}

TEST(StructureFrame, TransposeCrossAndUnitVectors) {
  // No two entries mirrored across the diagonal are equal, so an output that was merely copied
  // would fail at six places.
  double in[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  double out[3][3];
  transpose_matrix(in, out);
  double want[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[i][j], want[i][j]);

  double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3];
  cross(x, y, z);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(z[1], 0);
  EXPECT_EQ(z[2], 1);

  // The rows have lengths 3, 2 and 5, so a missing division shows in each of them. The third gives
  // (3, 4, 0) / 5 = (0.6, 0.8, 0). The second points along z, which tells a row from a column.
  double lat[3][3] = {{3, 0, 0}, {0, 0, 2}, {3, 4, 0}};
  double ua[3], ub[3], uc[3];
  get_unitvector(lat, ua, ub, uc);
  EXPECT_DOUBLE_EQ(ua[0], 1.0);
  EXPECT_DOUBLE_EQ(ub[2], 1.0);
  EXPECT_DOUBLE_EQ(uc[0], 0.6);
  EXPECT_DOUBLE_EQ(uc[1], 0.8);
}

TEST(StructureFrame, CellBlockText) {
  // Fixes the exact text, since the running record is made of such blocks. The number in front of
  // an atom line is its type and not its position in the list, and all numbers have six decimals.
  double vec[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  std::vector<Vec3> xyz = {{0, 0, 0}, {0.5, 0.25, 0.125}};
  std::vector<int> types = {1, 2};
  EXPECT_EQ(cell_block(vec, xyz, types, 2),
            "Lattice parameter:\n"
            "1.000000 0.000000 0.000000\n"
            "0.000000 2.000000 0.000000\n"
            "0.000000 0.000000 3.000000\n"
            "Atomic positions:\n"
            "1: 0.000000 0.000000 0.000000\n"
            "2: 0.500000 0.250000 0.125000\n");
}

TEST(StructureFrame, RecordIsAppendedAndMissingInputIsFourLines) {
  TempDir dir;
  // so_begin writes the record under a relative name, so the test has to work inside the temporary
  // directory to keep the file out of the source or build tree.
  in_dir(dir, [] {
    POSCAR pos;
    std::vector<int> types;
    // Two rounds in one directory show that the record is extended and not replaced. failure_of
    // hands back the status, channel and message of the failure as values, so the loop can go on
    // after it.
    for (int run = 0; run < 2; ++run) {
      Failure f = failure_of([&] { so_begin("INPOS", "PRIMPOS", kBannerPrimitive, pos, types); });
      EXPECT_EQ(f.status, 1);
      EXPECT_EQ(f.channel, Failure::Channel::err);
      EXPECT_EQ(f.message, "ERROR!The INPOS is not exist!\n");
    }
  });
  // One failed run leaves a row of 52 stars, the input line, the error and a closing row of stars.
  // The whole file is compared, so any additional line from so_begin would show.
  std::string one = std::string(52, '*') + "\nINPUT: INPOS\nERROR!The INPOS is not exist!\n" +
                    std::string(52, '*') + "\n";
  EXPECT_EQ(dir.read("structure_operator"), one + one);
}

// --- symmetry report and standard cells ----------------------------------------------------

TEST_P(CrystalTest, ReportAndCells) {
  const Crystal &c = GetParam();
  TempDir dir;
  dir.copy_data(c.file, "INPOS");
  // The four commands share one directory and read the same INPOS, so their results lie side by
  // side for the comparisons below. They report through files and must leave standard output
  // empty.
  for (const char *opt : {"--symm", "--prim", "--unit", "--ieee"}) {
    RunResult r = run_lattivox(dir.path(), {opt});
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out, "") << opt;
  }
  // Read at this point because symm_number, called further down for the output cells, replaces
  // SYMMCAR with new reports.
  std::string symm = dir.read("SYMMCAR");
  EXPECT_EQ(line_after(symm, "International Tables: "), std::to_string(c.number));
  // The report writes a blank after the symbol, and the comparison is exact, so the blank is part
  // of the expected text.
  EXPECT_EQ(line_after(symm, "International: "), std::string(c.symbol) + " ");
  EXPECT_EQ(line_after(symm, "Pearson symbol: "), c.pearson);
  EXPECT_EQ(line_after(symm, "Number: "), std::to_string(c.number));

  POSCAR in = load(dir.file("INPOS"));
  // Atom counts are compared exactly and volumes relative to their size: for a cell of 160 cubic
  // Angstrom the tolerance 1e-6 allows 0.00016. The IEEE cell is measured against the conventional
  // cell, because it may turn and rename the axes but must hold the same atoms in the same volume.
  Reference ref = spglib_reference(in);
  POSCAR prim = load(dir.file("PRIMPOS"));
  POSCAR unit = load(dir.file("UNITPOS"));
  POSCAR ieee = load(dir.file("IEEEPOS"));
  EXPECT_EQ(prim.nant[0], ref.primitive_atoms);
  EXPECT_NEAR(volume(prim.vec), ref.primitive_volume, 1e-6 * ref.primitive_volume);
  EXPECT_EQ(unit.nant[0], ref.refined_atoms);
  EXPECT_NEAR(volume(unit.vec), ref.refined_volume, 1e-6 * ref.refined_volume);
  EXPECT_EQ(ieee.nant[0], unit.nant[0]);
  EXPECT_NEAR(volume(ieee.vec), volume(unit.vec), 1e-6 * volume(unit.vec));

  // The species check is multiplied out to stay in whole numbers. For NaCl with 4 + 4 atoms in the
  // input and 1 + 1 in the primitive cell, both sides are 1 * 8 = 4 * 2 = 8. A cell whose counts
  // were scaled wrongly for one species would give unequal products.
  for (const POSCAR *p : {&prim, &unit, &ieee}) {
    EXPECT_EQ(trimmed(p->title), trimmed(in.title));  // the writer adds a blank
    EXPECT_EQ(p->elemsym, in.elemsym);
    EXPECT_GT(det(p->vec), 0.0) << "left-handed cell";
    // The counts match the atoms: each species' share is that of the input.
    for (int k = 0; k < in.nant[1]; ++k)
      EXPECT_EQ(static_cast<long>(p->typenum[k]) * in.nant[0],
                static_cast<long>(in.typenum[k]) * p->nant[0]);
  }
  // These checks look at atoms and distances, which the counts and volumes above leave open: a
  // cell of the right size could still hold shifted atoms or the mirror image. The four-species
  // entries are the ones where the signed volume also tests the handedness.
  expect_same_crystal(in, prim, "PRIMPOS");
  expect_same_crystal(in, unit, "UNITPOS");
  expect_same_crystal(in, ieee, "IEEEPOS");
  // Feeding each output back through --symm shows that the written file, with its rounded numbers,
  // still has the space group of the input.
  for (const char *out : {"PRIMPOS", "UNITPOS", "IEEEPOS"})
    EXPECT_EQ(symm_number(dir, out), c.number) << out;

  // Orientation of the IEEE cell by crystal family.
  const double *a = ieee.vec[0], *b = ieee.vec[1], *cc = ieee.vec[2];
  if (c.number <= 2) {
    // Triclinic cells: c lies on the z axis, a in the xz plane, the lengths are ordered c <= a <=
    // b, and neither a nor b may have a positive z component. The small tolerances let equal
    // lengths and right angles pass, as P1_equal may need.
    EXPECT_NEAR(cc[0], 0, 1e-9);
    EXPECT_NEAR(cc[1], 0, 1e-9);
    EXPECT_NEAR(a[1], 0, 1e-9);
    EXPECT_LE(length(cc), length(a) + 1e-9);
    EXPECT_LE(length(a), length(b) + 1e-9);
    EXPECT_LE(a[2], 1e-9);
    EXPECT_LE(b[2], 1e-9);
  } else if (c.number <= 15) {
    // Monoclinic cells: b lies on the y axis, c on the z axis and a in the xz plane. The unique
    // axis b keeps its length from the conventional cell, so the choice of new axes is limited to
    // the plane of a and c, where c may not be longer than a.
    EXPECT_NEAR(cc[0], 0, 1e-9);
    EXPECT_NEAR(cc[1], 0, 1e-9);
    EXPECT_NEAR(a[1], 0, 1e-9);
    EXPECT_NEAR(b[0], 0, 1e-9);
    EXPECT_NEAR(b[2], 0, 1e-9);
    EXPECT_LE(length(cc), length(a) + 1e-9);
    EXPECT_NEAR(length(b), length(unit.vec[1]), 1e-9);
  } else if (c.number <= 74) {
    // Orthorhombic cells must be exactly diagonal, which is why this compares with 0.0 and without
    // a tolerance. The edges are then ordered c <= a <= b, whatever their order in the
    // conventional cell.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j) {
          EXPECT_EQ(ieee.vec[i][j], 0.0);
        }
    EXPECT_LE(cc[2], a[0]);
    EXPECT_LE(a[0], b[1]);
  } else {
    // From number 75 on, the IEEE cell is expected to be the conventional cell itself, so the two
    // files must agree byte for byte.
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
  // The exit status is not looked at here; a command that wrote nothing is noticed when its file
  // is loaded below.
  for (const char *opt : {"--prim", "--unit", "--ieee"}) run_lattivox(dir.path(), {opt});
  for (const char *name : {"INPOS", "PRIMPOS", "UNITPOS", "IEEEPOS"}) {
    POSCAR p = load(dir.file(name));
    // ifix is 0 when the file carries flags and 1 when it does not. The ASSERT guards the loop
    // below, which reads the flag letters of each atom.
    ASSERT_EQ(p.ifix, 0) << name;
    EXPECT_EQ(p.nant[0], std::string(name) == "INPOS" ? 8 : 4) << name;
    for (int i = 0; i < p.nant[0]; ++i) {
      // The expected flags are worked out from the geometry and not from the atom numbers, since
      // the order and the origin may change from file to file. An atom counts as stacked when
      // another one has the same first two fractional coordinates, which works because c is the
      // stacking axis in all four files.
      bool stacked = false;
      for (int j = 0; j < p.nant[0]; ++j) {
        double dx = p.xyz[i][0] - p.xyz[j][0], dy = p.xyz[i][1] - p.xyz[j][1];
        // Rounding takes away whole cells: a difference of 0.9999999 becomes -0.0000001 and passes
        // as zero. Without it, two atoms on either side of a cell border would not be seen as
        // stacked.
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
  // The second run adds an identical entry, so an entry must not contain anything that changes
  // between runs, such as a time.
  EXPECT_EQ(dir.read("structure_operator"), first + first);
  std::string sep = std::string(52, '*') + "\n";
  // 13 is the length of "INPUT: INPOS" with its newline. This checks the opening of the entry, the
  // search below its middle, and the last check its closing row of stars.
  EXPECT_EQ(first.substr(0, sep.size() + 13), sep + "INPUT: INPOS\n");
  EXPECT_NE(first.find("*** spg_find_primitive (unitcell --> primitive) ***:\nFILE NAME: PRIMPOS\n"
                       "Lattice parameter:\n"),
            std::string::npos);
  EXPECT_EQ(first.substr(first.size() - sep.size()), sep);
  POSCAR p = load(dir.file("PRIMPOS"));
  EXPECT_EQ(p.nant[0], 1);
  EXPECT_EQ(p.typenum[0], 1);
  std::string text = dir.read("PRIMPOS");
  // The title keeps its words and gains one blank at the end. The next check fixes the column
  // layout of the symbol and count lines, where the four input atoms have become one.
  EXPECT_EQ(text.substr(0, text.find('\n')), "Cu fcc conventional ");
  EXPECT_NE(text.find("\n    Cu  \n     1 \n"), std::string::npos);
  // A face-centred cell holds four lattice points, so the primitive cell has a quarter of its
  // volume: 47.045881 / 4 = 11.76 cubic Angstrom.
  EXPECT_NEAR(volume(p.vec), 3.61 * 3.61 * 3.61 / 4, 1e-9);
}

TEST(SymmetryRecord, SymmcarHoldsOneReport) {
  TempDir dir;
  dir.copy_data("symmetry/TiO2_rutile", "INPOS");
  run_lattivox(dir.path(), {"--symm"});
  std::string once = dir.read("SYMMCAR");
  // SYMMCAR is replaced on each run, in contrast to the running record, which grows. The second
  // run must therefore leave the same single report.
  run_lattivox(dir.path(), {"--symm"});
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
  // 18 is the length of the text it is compared with. A successful --symm starts its entry
  // directly with the cell block, without the row of stars and the input line that the cell
  // commands write.
  EXPECT_EQ(record.substr(0, 18), "Lattice parameter:");
}

// --- bad input ---------------------------------------------------------------------------

TEST(SymmetryBadInput, MissingInput) {
  std::string sep = std::string(52, '*') + "\n";
  // The expected records differ by command. The three cell commands open with a row of stars and
  // the input line; --symm writes just the error and the closing row. A file name after the option
  // replaces INPOS in the message, and with two names the first is the input.
  struct Case {
    std::vector<std::string> words;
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
    TempDir dir;
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR!The " + (c.words.size() > 1 ? c.words[1] : std::string("INPOS")) +
                         " is not exist!\n");
    EXPECT_EQ(dir.read("structure_operator"), c.record) << c.words[0];
    // The record is the one file left behind, so a failed command may not create its output first
    // and fill it later.
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"structure_operator"}) << c.words[0];
  }
}

TEST(SymmetryBadInput, WrongWordCountDoesNothing) {
  TempDir dir;
  dir.copy_data("symmetry/Mg_hcp", "INPOS");
  // A wrong number of words ends with status 0 and leaves no trace, not even a record entry, which
  // differs from a missing file. The listing after the loop covers all four calls, since they
  // share one directory.
  for (auto words : std::vector<std::vector<std::string>>{
           {"--prim", "INPOS"}, {"--unit", "INPOS"}, {"--ieee", "a", "b", "c"}, {"--symm", "a", "b"}}) {
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"INPOS"});
}

// Cells the symmetry search cannot take: atoms closer than the tolerance, of
// one species or of two (spglib would merge those silently), a coordinate that
// is no number, a flat lattice. Each gives a clear entry in the record and on
// standard error, no output (not even a SYMMCAR frame), status 1, no crash.
TEST(SymmetryBadInput, UnusableCells) {
  // The overlap cases lie just inside the limit. In the first, 0.00001 of a 4 Angstrom edge is
  // 0.00004 Angstrom. In the second, the atoms at x = 0.99999 and 0 are close only across the cell
  // border: 0.00004 along x and 0.00002 along z make about 0.000045 Angstrom, so the search must
  // use periodic distances.
  struct Case {
    const char *text;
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
       "ERROR!the lattice vectors span no volume\n"},
  };
  for (const Case &c : cases) {
    // One directory serves all four options of a case, so the record grows from run to run and the
    // listing at the end covers all of them.
    TempDir dir;
    dir.write("INPOS", c.text);
    // Runs parallel to options: entry k is the first line that option k reports, followed by the
    // reason, which is common to all four. --ieee and --symm share one text, so a change in the
    // order of one list has to be made in the other too.
    const char *failures[] = {"Primitive cell was not found.\n", "Refine cell failed.\n",
                              "ERROR!Cannot get space group!\n", "ERROR!Cannot get space group!\n"};
    const char *options[] = {"--prim", "--unit", "--ieee", "--symm"};
    for (int k = 0; k < 4; ++k) {
      RunResult r = run_lattivox(dir.path(), {options[k]});
      EXPECT_EQ(r.status, 1) << c.text;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, failures[k] + std::string(c.reason)) << options[k];
      EXPECT_NE(dir.read("structure_operator").find(failures[k] + std::string(c.reason)), std::string::npos)
          << failures[k] << c.reason;
    }
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"INPOS", "structure_operator"}));
  }
}

namespace {

// One gold impurity in an N x N x N supercell of primitive face-centred
// copper: space group Fm-3m, whose primitive cell is the whole supercell, so
// its conventional cell holds four times its atoms (4 x 11^3 = 5324 above the
// capacity for an input of 1331 atoms, well within it).
std::string gold_in_copper(int N) {
  // h is half the edge of N conventional copper cells of 3.6 Angstrom. The rows (0, h, h), (h, 0,
  // h) and (h, h, 0) are then the primitive face-centred vectors times N; for N = 11, h is 19.8.
  const double h = N * 3.6 / 2;
  std::string text = "Au in Cu\n1.0\n";
  text += strprintf("0 %f %f\n%f 0 %f\n%f %f 0\n", h, h, h, h, h, h);
  text += strprintf("Cu Au\n%d 1\nDirect\n", N * N * N - 1);
  // s runs through the sites as a number with three digits in base N. For N = 11, s = 133 gives
  // the digits 1, 1, 1 and the position (1/11, 1/11, 1/11). Starting at 1 leaves out the origin,
  // which the gold atom takes at the end, in line with the order "Cu Au" and the count N^3 - 1.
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
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Comparing the position with 0 demands that the message opens the standard error output, so
    // nothing may be printed ahead of it. The message in the record is searched for anywhere,
    // because an entry has lines before it.
    EXPECT_EQ(r.err.find("ERROR!The conventional cell has 5324 atoms"), 0u) << r.err;
    std::string record = dir.read("structure_operator");
    EXPECT_NE(record.find("ERROR!The conventional cell has 5324 atoms"), std::string::npos)
        << option << record.substr(record.size() - 300);
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"INPOS", "structure_operator"})) << option;
  }
}

// --- missing input ----------------------------------------------------------------------------

TEST(StructureEdit, MissingInputWritesOnlyItsRecordEntries) {
  const std::string sep = std::string(52, '*') + "\n";
  const std::string missing = "ERROR!The INPOS is not exist!\n" + sep;
  // The table fixes three ways of reporting: through the record and standard error, through
  // standard error alone (--ufix), and through standard output without a record (--direct and
  // --ads). --affine and --alias read their own default files AFFPOS0 and ALIPOS0, and the opening
  // lines of the record also vary between commands.
  struct Case {
    std::vector<std::string> words;
    std::string record;  // the whole running record; empty: no record at all
    std::string out;     // standard output
  } cases[] = {
      {{"--super", "2", "2", "2"}, sep + "INPUT: INPOS\n" + missing, ""},
      {{"--affine", "-tension", "xx", "0", "0.01", "2"},
       sep + "INPUT: AFFPOS0\nERROR!The AFFPOS0 is not exist!\n" + sep, ""},
      {{"--alias", "-tensi", "zz", "0", "1", "0.5", "3"},
       sep + "FILE NAME: ALIPOS0\nERROR!The ALIPOS0 is not exist!\n" + sep, ""},
      {{"--proj", "-rot", "10", "20", "30"}, sep + "INPUT: INPOS\n" + missing, ""},
      {{"--proj", "-mat", "1", "0", "0", "0", "1", "0", "0", "0", "1"},
       sep + "INPUT: INPOS\n" + missing, ""},
      {{"--redef", "1", "0", "0", "0", "1", "0", "0", "0", "1"}, sep + "INPUT: INPOS\n" + missing,
       ""},
      {{"--fixc", "z", "0", "1", "F", "F", "F"}, sep + "INPUT: INPOS\n" + missing, ""},
      {{"--fixa", "INPOS", "OUT", "1", "F", "F", "F"}, missing, ""},  // no input line
      {{"--fixe", "INPOS", "OUT", "O", "F", "F", "F"}, sep + "INPUT: INPOS\n" + missing, ""},
      {{"--move", "z", "0", "1", "0", "0", "1"}, sep + "INPUT: INPOS\n" + missing, ""},
      {{"--sortc", "z"}, sep + "INPUT: INPOS\n" + missing, ""},
      {{"--sorte", "Si", "O"}, sep + "INPUT: INPOS\n" + missing, ""},
      {{"--ufix"}, "", ""},
      {{"--direct"}, "", "ERROR!The INPOS is not exist!\n"},
      {{"--ads", "INPOS", "mol", "OUT", "2"}, "", "INPOS IS NOT EXIST!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out) << c.words[0];
    // What the record says (and --ufix, which keeps none) is shown on standard error.
    const std::string input = c.words[0] == "--affine" ? "AFFPOS0" : c.words[0] == "--alias" ? "ALIPOS0" : "INPOS";
    // The commands with an expected text on standard output are left out here, as their message
    // has already been compared there.
    if (c.out.empty()) {
      EXPECT_EQ(r.err, "ERROR!The " + input + " is not exist!\n") << c.words[0];
    }
    std::vector<std::string> files;
    if (!c.record.empty()) {
      EXPECT_EQ(dir.read("structure_operator"), c.record) << c.words[0];
      files.push_back("structure_operator");
    }
    EXPECT_EQ(dir.listing(), files) << c.words[0];  // no output, no redef.in
  }
}

// --- supercells -----------------------------------------------------------------------------

TEST(StructureEdit, SiliconSupercellKeepsBondsAndScales) {
  TempDir dir;
  dir.copy_data(kSi, "INPOS");
  RunResult r = run_lattivox(dir.path(), {"--super", "2", "2", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  POSCAR in = load(dir, "INPOS"), sc = load(dir, "SUPERPOS");
  // Two atoms times 2 x 2 x 2 cells. The volume and the bond length below rule out a cell with the
  // right count but copies in the wrong places. Absolute volumes are compared, so the handedness
  // is not part of this test.
  EXPECT_EQ(sc.nant[0], 16);
  EXPECT_EQ(sc.typenum, std::vector<int>{16});
  EXPECT_NEAR(std::fabs(det(sc.vec)), 8 * std::fabs(det(in.vec)), 1e-6);
  EXPECT_NEAR(nearest_neighbour(sc), 5.431 * std::sqrt(3.0) / 4, 1e-6);  // 2.352 Å
  EXPECT_NEAR(nearest_neighbour(in), nearest_neighbour(sc), 1e-9);
  EXPECT_NE(dir.read("structure_operator").find("SuperCell"), std::string::npos);
}

TEST(StructureEdit, SupercellCopiesStayTogetherWithTheirFlags) {
  TempDir dir;
  dir.copy_data(kFlags, "in");
  ASSERT_EQ(run_lattivox(dir.path(), {"--super", "in", "out", "2", "1", "2"}).status, 0);
  POSCAR in = load(dir, "in"), sc = load(dir, "out");
  ASSERT_EQ(sc.nant[0], 16);
  EXPECT_EQ(sc.typenum, (std::vector<int>{8, 8}));
  // The four copies of input atom i follow each other at 4i to 4i + 3, with the last direction
  // running fastest: c = 2 is the copy one cell along a, c = 1 the copy one cell along c. This
  // order keeps the species in blocks, which the count line of the file depends on.
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 4; ++c) {
      const int u = c / 2, w = c % 2;
      EXPECT_EQ(sc.fix[4 * i + c], in.fix[i]);
      // A fraction x in copy u of a doubled axis becomes (u + x) / 2: x = 0.5 in the second copy
      // gives 0.75. The middle axis is not multiplied and is left out of the check.
      EXPECT_NEAR(sc.xyz[4 * i + c][0], (u + in.xyz[i][0]) / 2, 1e-9);
      EXPECT_NEAR(sc.xyz[4 * i + c][2], (w + in.xyz[i][2]) / 2, 1e-9);
    }
}

TEST(StructureEdit, SupercellRefusals) {
  // The limit is on atoms and not on cells: 51 x 50 cells of 2 atoms make 5100. The factors of
  // 100000 give 2 x 10^15 atoms, far beyond a 32-bit integer, so the product must be judged
  // without wrapping round to a small number.
  struct Case {
    std::vector<std::string> words;
    const char *message;
  } cases[] = {
      {{"0", "1", "1"}, "must all be 1 or more"},
      {{"2", "-1", "1"}, "must all be 1 or more"},
      {{"51", "50", "1"}, "5100 atoms, more than the 5000"},
      {{"100000", "100000", "100000"}, "more than the 5000"},
      // 2^32 + 2 is refused: it must not wrap to a 2 x 1 x 1 cell.
      {{"4294967298", "1", "1"}, "the word \"4294967298\" is out of range"},
      {{"-4294967295", "1", "1"}, "the word \"-4294967295\" is out of range"},
      // A word that is no whole number is named as typed.
      {{"2", "two", "1"}, "the word \"two\" is not an integer; a whole number is expected"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSi, "INPOS");
    std::vector<std::string> w = {"--super"};
    w.insert(w.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), w);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("SUPERPOS"));
    // The same message must stand in the record, so a refused run can be traced later without its
    // terminal output.
    EXPECT_NE(dir.read("structure_operator").find(c.message), std::string::npos);
  }
  // Exactly at the limit is accepted.
  TempDir dir;
  dir.copy_data(kSi, "INPOS");
  // 50 x 50 x 2 = 5000 atoms, equal to the limit, so the comparison in the program has to be "more
  // than" and not "at least".
  ASSERT_EQ(run_lattivox(dir.path(), {"--super", "50", "50", "1"}).status, 0);
  EXPECT_EQ(load(dir, "SUPERPOS").nant[0], 5000);
}

// --- strain and separation series --------------------------------------------------------------

TEST(StructureEdit, TensionSeriesNamesAndLattices) {
  TempDir dir;
  dir.copy_data(kSi, "AFFPOS0");
  // The last word counts steps and not files: start -0.02 with 4 steps of 0.01 gives five members
  // up to 0.02. The middle one must be named 0.0000, although adding steps in floating point can
  // leave a tiny or negative rest there.
  ASSERT_EQ(run_lattivox(dir.path(), {"--affine", "-tension", "xx", "-0.02", "0.01", "4"}).status,
            0);
  EXPECT_EQ(written(dir, {"AFFPOS0"}),
            (std::vector<std::string>{"AFFPOS_-0.0100", "AFFPOS_-0.0200", "AFFPOS_0.0000",
                                      "AFFPOS_0.0100", "AFFPOS_0.0200", "structure_operator"}));
  POSCAR in = load(dir, "AFFPOS0");
  POSCAR s = load(dir, "AFFPOS_0.0200");
  // Tension along xx stretches the x component of each lattice row and nothing else. The
  // fractional positions stay the same, so the atoms follow the cell.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s.vec[i][0], 1.02 * in.vec[i][0], 1e-9);
    EXPECT_NEAR(s.vec[i][1], in.vec[i][1], 1e-9);
  }
  expect_same_positions(s, in);
}

TEST(StructureEdit, ShearModes) {
  TempDir dir;
  dir.write("AFFPOS0", kSquare);
  // One-sided shear "yx" (D[1][0] = eps, D[0][1] = 0): each row's x component gains
  // eps times its y component, and the y components stay.
  ASSERT_EQ(run_lattivox(dir.path(), {"--affine", "-simshear", "yx", "0.1", "0.1", "1"}).status, 0);
  POSCAR s = load(dir, "AFFPOS_0.2000");
  EXPECT_NEAR(s.vec[1][0], 0.2, 1e-12);  // row b = (0, 1, 0) picks up 0.2 along x
  EXPECT_NEAR(s.vec[0][1], 0.0, 1e-12);
  // This run writes the same file name as the one before, so the first result has to be read and
  // checked before it starts. Pure shear splits the amount over both off-diagonal places: 0.2
  // becomes 0.1 and 0.1.
  ASSERT_EQ(run_lattivox(dir.path(), {"--affine", "-purshear", "yx", "0.1", "0.1", "1"}).status, 0);
  s = load(dir, "AFFPOS_0.2000");
  EXPECT_NEAR(s.vec[1][0], 0.1, 1e-12);
  EXPECT_NEAR(s.vec[0][1], 0.1, 1e-12);
}

TEST(StructureEdit, StrainSeriesRefusals) {
  // The component has to suit the mode: tension takes a diagonal one such as xx, simple shear an
  // off-diagonal one such as xy, and a word like ab is neither. The count and the step are refused
  // separately, since a step of 0 would give all members one name.
  struct Case {
    std::vector<std::string> words;
    const char *record;  // expected in the running record and on standard error
  } cases[] = {
      {{"-tension", "xy", "0", "0.01", "2"}, "-tension and xy do not match!"},
      {{"-simshear", "zz", "0", "0.01", "2"}, "-simshear and zz do not match!"},
      {{"-tension", "xx", "0", "0.01", "0"}, "needs a count from 1 to 99999"},
      {{"-tension", "xx", "0", "0", "3"}, "and a step other than 0"},
      {{"-tension", "ab", "0", "0.01", "3"}, "strain component ab is not xx"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSi, "AFFPOS0");
    std::vector<std::string> w = {"--affine"};
    w.insert(w.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), w);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(written(dir, {"AFFPOS0"}), std::vector<std::string>{"structure_operator"});
    EXPECT_NE(dir.read("structure_operator").find(c.record), std::string::npos);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.record), std::string::npos) << r.err;
  }
}

TEST(StructureEdit, SeparationSeriesCountsEveryGridPoint) {
  // The end belongs to the series when it falls on the grid. In floating point 0.3 / 0.1 is
  // slightly below 3, so cutting off the decimals would lose the member 0.3. With 1 to 1.25 the
  // series stops at 1.2 and does not pass the end. A step of 0 or one that leads away from the end
  // gives no member and status 1.
  struct Case {
    std::vector<std::string> range;  // start end step
    std::vector<std::string> files;
  } cases[] = {
      {{"0", "0.3", "0.1"}, {"ALIPOS_0.0000", "ALIPOS_0.1000", "ALIPOS_0.2000", "ALIPOS_0.3000"}},
      {{"0.3", "0", "-0.1"}, {"ALIPOS_0.0000", "ALIPOS_0.1000", "ALIPOS_0.2000", "ALIPOS_0.3000"}},
      {{"1", "1.25", "0.1"}, {"ALIPOS_1.0000", "ALIPOS_1.1000", "ALIPOS_1.2000"}},
      {{"0", "-0.3", "0.1"}, {}},
      {{"0", "0.3", "0"}, {}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSlab, "ALIPOS0");
    std::vector<std::string> w = {"--alias", "-tensi", "zz"};
    w.insert(w.end(), c.range.begin(), c.range.end());
    // The last word is the cut height in Angstrom; atoms above it belong to the part that moves.
    w.push_back("16");
    RunResult r = run_lattivox(dir.path(), w);
    EXPECT_EQ(r.status, c.files.empty() ? 1 : 0);
    std::vector<std::string> expected = c.files;
    expected.push_back("structure_operator");
    EXPECT_EQ(written(dir, {"ALIPOS0"}), expected) << c.range[0] << " " << c.range[2];
    if (c.files.empty()) {
      EXPECT_NE(r.err.find("nothing written"), std::string::npos);
    }
  }
}

TEST(StructureEdit, SeparationMovesTheUpperPartAndTheCell) {
  TempDir dir;
  dir.copy_data(kSlab, "ALIPOS0");
  // Start and end are both 1.5, so the series has one member, and the step of 1 just has to be
  // other than 0.
  ASSERT_EQ(run_lattivox(dir.path(), {"--alias", "-tensi", "zz", "1.5", "1.5", "1", "16"}).status,
            0);
  POSCAR in = load(dir, "ALIPOS0"), out = load(dir, "ALIPOS_1.5000");
  EXPECT_NEAR(out.vec[2][2], in.vec[2][2] + 1.5, 1e-9);
  std::vector<Vec3> a = cartesian(in), b = cartesian(out);
  int moved = 0;
  for (int i = 0; i < in.nant[0]; ++i) {
    // Atoms above z = 16 rise by the full 1.5 Angstrom and the rest keep their height. The cell
    // grows by the same amount, so the distance to the next image above stays as it was.
    double shift = a[i][2] > 16 ? 1.5 : 0.0;
    moved += shift > 0;
    EXPECT_NEAR(b[i][2], a[i][2] + shift, 1e-6) << i;
    EXPECT_NEAR(b[i][0], a[i][0], 1e-6);
  }
  // These two lines make sure that the cut really divides the slab. If all atoms lay on one side,
  // the loop above could pass without having tested both parts.
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, in.nant[0]);
}

TEST(StructureEdit, ShearSeries) {
  TempDir dir;
  dir.copy_data(kSlab, "ALIPOS0");
  ASSERT_EQ(run_lattivox(dir.path(),
                         {"--alias", "-shear", "xy", "0", "0.5", "0.25", "0", "1", "0.25", "16"})
                .status,
            0);
  // The two shifts advance together and do not form a grid. The first range has 3 points and the
  // second 5; the shorter one waits at its end value 0.5 while the other goes on, which gives five
  // files and not fifteen.
  EXPECT_EQ(written(dir, {"ALIPOS0"}),
            (std::vector<std::string>{"ALIPOS_0.0000_0.0000", "ALIPOS_0.2500_0.2500",
                                      "ALIPOS_0.5000_0.5000", "ALIPOS_0.5000_0.7500",
                                      "ALIPOS_0.5000_1.0000", "structure_operator"}));
  // Negative steps run down to their end.
  TempDir down;
  down.copy_data(kSlab, "ALIPOS0");
  // The second range runs from 0 to 0 with step 0, which is accepted here because it is a single
  // point. The first range counts down with a negative step.
  ASSERT_EQ(run_lattivox(down.path(),
                         {"--alias", "-shear", "xy", "0.5", "0", "-0.25", "0", "0", "0", "16"})
                .status,
            0);
  EXPECT_EQ(written(down, {"ALIPOS0"}),
            (std::vector<std::string>{"ALIPOS_0.0000_0.0000", "ALIPOS_0.2500_0.0000",
                                      "ALIPOS_0.5000_0.0000", "structure_operator"}));
  // Atoms above the cut slide by 0.25 along the unit vector a; c follows.
  POSCAR in = load(down, "ALIPOS0"), out = load(down, "ALIPOS_0.2500_0.0000");
  std::vector<Vec3> a = cartesian(in), b = cartesian(out);
  // Dividing the row a by its length turns the shift into Angstrom along a, whatever the size of
  // the cell: 0.25 means 0.25 Angstrom and not a quarter of the vector.
  const double la = std::sqrt(dot(in.vec[0], in.vec[0]));
  for (int i = 0; i < in.nant[0]; ++i) {
    double s = a[i][2] > 16 ? 0.25 : 0.0;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[i][c], a[i][c] + s * in.vec[0][c] / la, 1e-6);
  }
  // An unknown plane word writes nothing.
  TempDir bad;
  bad.copy_data(kSlab, "ALIPOS0");
  RunResult r = run_lattivox(
      bad.path(), {"--alias", "-shear", "ab", "0", "0.5", "0.25", "0", "1", "0.25", "16"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not xy, xz or yz"), std::string::npos);
  EXPECT_EQ(written(bad, {"ALIPOS0"}), std::vector<std::string>{"structure_operator"});
}

TEST(StructureEdit, ShearPlanesMoveTheAtomsAwayFromThePlane) {
  // Orthogonal cell: each plane word's normal is a Cartesian axis, and the cut
  // is a distance in Å from the plane through the origin.
  struct Case {
    const char *plane;
    int moved_row;        // lattice row that takes the shift
    bool moves[3];        // which atoms lie farther than 1 Å from the plane
    double shift[3];      // K along the first unit vector, L along the second
  } cases[] = {
      {"xy", 2, {false, false, true}, {0.2, 0.3, 0}},
      {"xz", 1, {false, true, true}, {0.2, 0, 0.3}},
      {"yz", 0, {false, true, true}, {0, 0.2, 0.3}},
  };
  // The second atom sits exactly 1 Angstrom above the xy plane and has to stay, so the cut is
  // strict. Measured along y the distances are 0.5, 2.5 and 4, along x 0.5, 1.5 and 3, so for the
  // other two planes the last two atoms move.
  const double atoms[3][3] = {{0.5, 0.5, 0.5}, {1.5, 2.5, 1.0}, {3, 4, 4}};
  for (const Case &c : cases) {
    TempDir dir;
    // The three edges differ, so a shift applied to the wrong row or along the wrong axis cannot
    // cancel out in the comparison.
    std::string poscar = "box\n1.0\n4 0 0\n0 5 0\n0 0 6\nH\n3\nCartesian\n";
    for (const auto &r : atoms) poscar += strprintf("%g %g %g\n", r[0], r[1], r[2]);
    dir.write("ALIPOS0", poscar);
    ASSERT_EQ(run_lattivox(dir.path(), {"--alias", "-shear", c.plane, "0.2", "0.2", "1", "0.3",
                                        "0.3", "1", "1.0"})
                  .status,
              0);
    POSCAR in = load(dir, "ALIPOS0"), out = load(dir, "ALIPOS_0.2000_0.3000");
    std::vector<Vec3> r = cartesian(out);
    // The row that leads out of the plane takes the same shift as the moved atoms: for xy, c goes
    // from (0, 0, 6) to (0.2, 0.3, 6). The shift thus appears once per period, at the cut, and not
    // a second time at the cell border.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(r[i][j], atoms[i][j] + (c.moves[i] ? c.shift[j] : 0.0), 1e-7)
            << c.plane << " atom " << i;
        EXPECT_NEAR(out.vec[i][j], in.vec[i][j] + (i == c.moved_row ? c.shift[j] : 0.0), 1e-9)
            << c.plane << " row " << i;
      }
  }
}

// --- projections ---------------------------------------------------------------------------------

TEST(StructureEdit, RotationKeepsTheGramMatrix) {
  TempDir dir;
  dir.copy_data(kSlab, "INPOS");
  ASSERT_EQ(run_lattivox(dir.path(), {"--proj", "-rot", "10", "20", "30"}).status, 0);
  POSCAR in = load(dir, "INPOS"), out = load(dir, "PROJPOS");
  // Equal dot products allow a rotation or a mirror; the equal determinant, sign included, leaves
  // the rotation. Fractional positions must not change, because atoms turn together with the
  // lattice.
  expect_same_gram(in.vec, out.vec);
  EXPECT_NEAR(det(in.vec), det(out.vec), 1e-6);
  expect_same_positions(out, in);
  // Guards against a command that writes the input back unchanged, which would pass all the checks
  // above.
  EXPECT_NE(out.vec[0][1], in.vec[0][1]);
  // 90 degrees about z turns x into y.
  TempDir sq;
  sq.write("in", kSquare);
  ASSERT_EQ(run_lattivox(sq.path(), {"--proj", "-rot", "in", "out", "0", "0", "90"}).status, 0);
  POSCAR r = load(sq, "out");
  // With lattice vectors as rows, a = (1, 0, 0) becomes (0, 1, 0) and b = (0, 1, 0) becomes (-1,
  // 0, 0). A turn in the opposite sense would give the other sign in both places.
  EXPECT_NEAR(r.vec[0][0], 0, 1e-9);
  EXPECT_NEAR(r.vec[0][1], 1, 1e-9);
  EXPECT_NEAR(r.vec[1][0], -1, 1e-9);
}

TEST(StructureEdit, IndexProjectionOfTheFcc111Plane) {
  TempDir dir;
  dir.write("INPOS", kFccCu);
  // The first three numbers are the plane indices, the last three a direction in that plane: 1*1 +
  // 1*(-1) + 1*0 = 0. The program turns the plane normal to +x and the direction to +y.
  ASSERT_EQ(run_lattivox(dir.path(), {"--proj", "-ind", "1", "1", "1", "1", "-1", "0"}).status, 0);
  POSCAR in = load(dir, "INPOS"), out = load(dir, "PROJPOS");
  expect_same_gram(in.vec, out.vec);
  EXPECT_GT(det(out.vec), 0);  // turned, not mirrored
  const double *a = out.vec[0], *b = out.vec[1], *c = out.vec[2];
  // The plane normal (1 1 1): the reciprocal vector b x c + c x a + a x b.
  double n[3];
  // j1 and j2 are the next two axes in cyclic order, which gives component j of a cross product
  // without a table of signs: for j = 0 it is b1 c2 - b2 c1. For a cubic cell the sum points along
  // (1 1 1), and it must come out along +x.
  for (int j = 0; j < 3; ++j) {
    int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    n[j] = (b[j1] * c[j2] - b[j2] * c[j1]) + (c[j1] * a[j2] - c[j2] * a[j1]) +
           (a[j1] * b[j2] - a[j2] * b[j1]);
  }
  EXPECT_GT(n[0], 0);
  EXPECT_NEAR(n[1], 0, 1e-9);
  EXPECT_NEAR(n[2], 0, 1e-9);
  // The direction [1 -1 0] = a - b lies along +y with its length 3.6 sqrt(2).
  EXPECT_NEAR(a[0] - b[0], 0, 1e-9);
  EXPECT_NEAR(a[1] - b[1], 3.6 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(a[2] - b[2], 0, 1e-9);
  // (0 0 1) with [1 0 0] of a cube of edge 4: rows (0 4 0), (0 0 4), (4 0 0).
  TempDir cube;
  cube.write("in", "cube\n1.0\n4 0 0\n0 4 0\n0 0 4\nA\n1\nDirect\n0 0 0\n");
  ASSERT_EQ(run_lattivox(cube.path(), {"--proj", "-ind", "in", "out", "0", "0", "1", "1", "0", "0"})
                .status,
            0);
  // Here the normal is c and goes to +x, the direction is a and goes to +y, and b then has to fall
  // on +z for the turn to keep the handedness.
  POSCAR q = load(cube, "out");
  const double expect[3][3] = {{0, 4, 0}, {0, 0, 4}, {4, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(q.vec[i][j], expect[i][j], 1e-9);
}

TEST(StructureEdit, ProjectionRefusals) {
  // The direction [1 0 0] does not lie in the plane (1 1 1), since 1*1 + 1*0 + 1*0 = 1 and not 0.
  // In the matrix case the second row is twice the first, which would flatten any cell.
  struct Case {
    std::vector<std::string> words;
    const char *record;  // in the running record and on standard error
  } cases[] = {
      {{"-ind", "0", "0", "0", "1", "0", "0"}, "must both differ from 0 0 0"},
      {{"-ind", "1", "1", "1", "0", "0", "0"}, "must both differ from 0 0 0"},
      {{"-ind", "1", "1", "1", "1", "0", "0"}, "Upward vector is not in projected plane!"},
      {{"-mat", "1", "0", "0", "2", "0", "0", "0", "0", "1"}, "singular"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("INPOS", kFccCu);
    std::vector<std::string> w = {"--proj"};
    w.insert(w.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), w);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("PROJPOS")) << c.record;
    EXPECT_NE(dir.read("structure_operator").find(c.record), std::string::npos);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.record), std::string::npos);
  }
}

TEST(StructureEdit, IndexProjectionOfAFlatLatticeIsRefused) {
  TempDir dir;
  // The second row is twice the first, so there is no volume and no plane normal to divide by. The
  // indices themselves are valid, since [1 0 0] lies in (0 0 1), which leaves the lattice as the
  // one reason for the refusal.
  dir.write("INPOS", "flat\n1.0\n1 0 0\n2 0 0\n0 0 1\nA\n1\nDirect\n0 0 0\n");
  RunResult r = run_lattivox(dir.path(), {"--proj", "-ind", "0", "0", "1", "1", "0", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("span no volume"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("PROJPOS"));
}

TEST(StructureEdit, MatrixProjection) {
  TempDir dir;
  dir.copy_data(kMoS2, "INPOS");
  // The matrix has determinant -1 and is accepted, so --proj -mat may mirror a crystal. --redef is
  // stricter and refuses a negative determinant.
  ASSERT_EQ(
      run_lattivox(dir.path(), {"--proj", "-mat", "1", "0", "0", "0", "1", "0", "0", "0", "-1"})
          .status,
      0);
  POSCAR in = load(dir, "INPOS"), out = load(dir, "PROJPOS");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(out.vec[i][0], in.vec[i][0], 1e-9);
    EXPECT_NEAR(out.vec[i][2], -in.vec[i][2], 1e-9);  // mirrored through the xy plane
  }
  expect_same_positions(out, in);
}

// --- redefinition
// ------------------------------------------------------------------------------------

TEST(StructureEdit, RedefFileConventionWithANonSymmetricMatrix) {
  TempDir dir;
  // The entries 1 and -1 at mirrored places tell rows from columns; a symmetric matrix would hide
  // a swap between writing and reading.
  const int m[3][3] = {{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}};
  ASSERT_TRUE(write_redef_file(dir.file("redef.in"), m));
  EXPECT_EQ(dir.read("redef.in"),
            "LATTIVOX will redefine cell from the following matrix.\n"
            "  1  1  0   # must be three integers\n"
            "  -1  1  0   # must be three integers\n"
            "  0  0  1   # must be three integers\n");
  double back[3][3];
  ASSERT_TRUE(read_redef_file(dir.file("redef.in"), back));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(back[i][j], m[i][j]);  // not transposed
  // Two rows where three are needed must make the reader return false, as must a file that is not
  // there, so the caller can tell both from a matrix that was read.
  dir.write("short", "header\n1 0 0\n0 1 0\n");
  EXPECT_FALSE(read_redef_file(dir.file("short"), back));
  EXPECT_FALSE(read_redef_file(dir.file("missing"), back));
}

TEST(StructureEdit, RedefinitionOfASquareLattice) {
  TempDir dir;
  dir.write("INPOS", kSquare);
  // A file called "temp" lies in the way on purpose: the command must not use that name for its
  // own scratch data, and its content is checked again after the run.
  dir.write("temp", "a user's own file\n");
  RunResult r = run_lattivox(dir.path(), {"--redef", "1", "1", "0", "-1", "1", "0", "0", "0", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written redef.in file!\nWritten REDPOS file!\n");
  EXPECT_EQ(dir.read("temp"), "a user's own file\n");
  POSCAR p = load(dir, "REDPOS");
  ASSERT_EQ(p.nant[0], 2);  // |det| = 2 atoms
  const double rows[3][3] = {{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.vec[i][j], rows[i][j], 1e-9);
  // The new rows (1, 1) and (-1, 1) span twice the area, so one more atom is needed. The old
  // lattice point (0, 1) is half of each new row, which gives (0.5, 0.5, 0). The test also fixes
  // the order, with the atom at the origin last.
  const double expected[2][3] = {{0.5, 0.5, 0}, {0, 0, 0}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.xyz[i][j], expected[i][j], 1e-9);
  double m[3][3];
  ASSERT_TRUE(read_redef_file(dir.file("redef.in"), m));
  EXPECT_EQ(m[1][0], -1);
  EXPECT_EQ(m[0][1], 1);
}

TEST(StructureEdit, RedefinitionOfSiliconIsMTimesTheLattice) {
  // The determinant is 2*(1*2 - 1*0) - 1*(0*2 - 1*1) = 4 + 1 = 5, so the 2 silicon atoms become
  // 10. No row or column repeats, which makes a transposed matrix give a different lattice.
  const int m[3][3] = {{2, 1, 0}, {0, 1, 1}, {1, 0, 2}};  // det 5
  TempDir dir;
  dir.copy_data(kSi, "in");
  std::vector<std::string> w = {"--redef", "in", "out"};
  for (int i = 0; i < 9; ++i) w.push_back(std::to_string(m[i / 3][i % 3]));
  ASSERT_EQ(run_lattivox(dir.path(), w).status, 0);
  POSCAR in = load(dir, "in"), out = load(dir, "out");
  const int d = 5;
  EXPECT_EQ(out.nant[0], d * in.nant[0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(out.vec[i][j],
                  m[i][0] * in.vec[0][j] + m[i][1] * in.vec[1][j] + m[i][2] * in.vec[2][j], 1e-9);
  // The unchanged bond length shows that the atoms were neither doubled nor put on wrong sites;
  // the count alone would not show that.
  EXPECT_NEAR(nearest_neighbour(out), 5.431 * std::sqrt(3.0) / 4, 1e-6);
  for (const Vec3 &f : out.xyz)
    for (double x : f) {
      // Positions are folded into the range from 0 up to but not including 1. An atom left at
      // exactly 1 would be the image of one at 0.
      EXPECT_GE(x, 0.0);
      EXPECT_LT(x, 1.0);
    }
}

TEST(StructureEdit, DiagonalRedefinitionEqualsTheSupercell) {
  TempDir dir;
  dir.copy_data(kSlab, "INPOS");
  ASSERT_EQ(run_lattivox(dir.path(), {"--super", "2", "2", "1"}).status, 0);
  ASSERT_EQ(
      run_lattivox(dir.path(), {"--redef", "2", "0", "0", "0", "2", "0", "0", "0", "1"}).status, 0);
  POSCAR sc = load(dir, "SUPERPOS"), rd = load(dir, "REDPOS");
  // A diagonal matrix describes the same cell as the three factors of --super, so lattice, counts
  // and positions can be compared entry by entry. The 30 slab atoms become 120 in both files.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(sc.vec[i][j], rd.vec[i][j], 1e-9);
  EXPECT_EQ(rd.typenum, sc.typenum);
  expect_same_positions(rd, sc);  // same atoms in the same order (all inside [0, 1))
}

TEST(StructureEdit, RedefinitionOrientation) {
  struct Case {
    std::vector<std::string> words;  // A X B P
    // The numbers repeat the words as indices: a is the row of A, x the axis of X, b the row of B,
    // and p the axis that plane P has besides X. For "b y a yz" that is row 1 on axis 1, row 0 in
    // the plane with axis 2.
    int a, x, b, p;
  } cases[] = {
      {{"a", "x", "b", "xy"}, 0, 0, 1, 1},
      {{"a", "z", "b", "yz"}, 0, 2, 1, 1},
      {{"b", "y", "a", "yz"}, 1, 1, 0, 2},
      {{"c", "x", "a", "xz"}, 2, 0, 0, 2},
  };
  const int m[3][3] = {{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}};
  std::vector<std::string> matrix;
  for (int i = 0; i < 9; ++i) matrix.push_back(std::to_string(m[i / 3][i % 3]));
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSlab, "INPOS");
    // The same redefinition without orientation words, as the reference.
    std::vector<std::string> w = {"--redef", "INPOS", "PLAIN"};
    w.insert(w.end(), matrix.begin(), matrix.end());
    ASSERT_EQ(run_lattivox(dir.path(), w).status, 0);
    w = {"--redef"};
    w.insert(w.end(), matrix.begin(), matrix.end());
    w.insert(w.end(), c.words.begin(), c.words.end());
    ASSERT_EQ(run_lattivox(dir.path(), w).status, 0);
    POSCAR in = load(dir, "INPOS"), plain = load(dir, "PLAIN"), out = load(dir, "REDPOS");
    ASSERT_EQ(out.nant[0], 2 * in.nant[0]);
    ASSERT_EQ(plain.nant[0], out.nant[0]);
    // The unoriented rows are M times the old rows.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(plain.vec[i][j],
                    m[i][0] * in.vec[0][j] + m[i][1] * in.vec[1][j] + m[i][2] * in.vec[2][j],
                    1e-9);
    // Row A of the output is the first new vector, along axis X.
    const double len = std::sqrt(dot(plain.vec[0], plain.vec[0]));
    // Compares with the positive length, so the first new vector has to point along +X; since the
    // row has just this length, its other components must vanish.
    EXPECT_NEAR(out.vec[c.a][c.x], len, 1e-9) << c.words[0] << c.words[1];
    // Row B lies in the plane of X and P.
    EXPECT_NEAR(out.vec[c.b][3 - c.x - c.p], 0, 1e-9);
    // Same lengths and angles, in the permuted order; the crystal turned, not
    // mirrored: the map from the new vectors to the output rows is a rotation.
    const int cc = 3 - c.a - c.b;
    // The indices 0, 1 and 2 add up to 3, so taking two away leaves the third; the check above
    // finds the axis outside the plane in the same way. place[i] is the output row that holds new
    // vector i: for A = b and B = a it is {1, 0, 2}.
    const int place[3] = {c.a, c.b, cc};
    double perm[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) perm[i][j] = out.vec[place[i]][j];
    expect_same_gram(plain.vec, perm);
    // perm puts the rows back in the order of the new vectors. Exchanging two rows alone turns the
    // sign of the determinant, so without this step a correct rotation could look like a mirror
    // image.
    EXPECT_NEAR(det(perm), det(plain.vec), 1e-6 * std::fabs(det(plain.vec)));
    // Each atom keeps its fractional coordinates, moved to the places of its rows.
    for (int n = 0; n < out.nant[0]; ++n)
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.xyz[n][place[i]], plain.xyz[n][i], 1e-9) << n;
    EXPECT_NEAR(nearest_neighbour(out), nearest_neighbour(in), 1e-6);
  }
}

TEST(StructureEdit, RedefinitionRefusals) {
  // The atom limit applies twice. The result can be too large, 50 x 50 x 2 cells of 2 atoms being
  // 10000, and so can the supercell from which the result is cut. With 2147483647 beside a 1, sums
  // of the entries go past the range of int and must be refused, not wrapped. The orientation
  // cases name one row twice, an unknown axis, a plane without the chosen axis and an unknown row.
  struct Case {
    std::vector<std::string> words;
    const char *message;
    bool record;  // the refusal also goes to the running record
  } cases[] = {
      {{"1", "0", "0", "2", "0", "0", "0", "0", "1"}, "determinant of the matrix is 0!", true},
      {{"0", "1", "0", "1", "0", "0", "0", "0", "1"}, "determinant of the matrix is -1", true},
      {{"50", "0", "0", "0", "50", "0", "0", "0", "2"}, "10000 atoms, more than the 5000", true},
      {{"1000", "0", "0", "0", "1000", "0", "0", "0", "1"},
       "intermediate supercell of 2000000",
       true},
      {{"2147483647", "1", "0", "0", "1", "0", "0", "0", "1"}, "intermediate supercell", true},
      {{"1", "0", "0", "0", "1", "0", "0", "0", "1", "a", "x", "a", "xy"}, "Usage: --redef", false},
      {{"1", "0", "0", "0", "1", "0", "0", "0", "1", "a", "w", "b", "xy"}, "Usage: --redef", false},
      {{"1", "0", "0", "0", "1", "0", "0", "0", "1", "a", "z", "b", "xy"}, "Usage: --redef", false},
      {{"1", "0", "0", "0", "1", "0", "0", "0", "1", "a", "x", "d", "xy"}, "Usage: --redef", false},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSi, "INPOS");
    std::vector<std::string> w = {"--redef"};
    w.insert(w.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), w);
    EXPECT_EQ(r.status, 1);
    // A refusal of the record is shown on standard error, the usage on standard output.
    EXPECT_NE((c.record ? r.err : r.out).find(c.message), std::string::npos) << r.out << r.err;
    // Neither the structure nor redef.in may appear, so the matrix is judged before anything is
    // written. A usage error does not even open the record.
    EXPECT_FALSE(dir.exists("REDPOS"));
    EXPECT_FALSE(dir.exists("redef.in"));
    EXPECT_EQ(dir.exists("structure_operator"), c.record);
  }
}

// --- flags
// ---------------------------------------------------------------------------------------------

TEST(StructureEdit, FixBySlabThenUnfix) {
  struct Case {
    // The axis letter decides the unit: z is in Angstrom and c is a fraction. The third case asks
    // for z from 0.2 to 0.6 and still means Angstrom, although both numbers would also do as
    // fractions.
    std::vector<std::string> range;  // axis lo hi
  } cases[] = {{{"z", "10", "20"}}, {{"c", "0.3", "0.6"}}, {{"z", "0.2", "0.6"}}};
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSlab, "INPOS");
    std::vector<std::string> w = {"--fixc"};
    w.insert(w.end(), c.range.begin(), c.range.end());
    w.insert(w.end(), {"F", "F", "T"});
    ASSERT_EQ(run_lattivox(dir.path(), w).status, 0);
    POSCAR in = load(dir, "INPOS"), out = load(dir, "FIXPOS");
    EXPECT_EQ(out.ifix, 0);
    EXPECT_NE(dir.read("FIXPOS").find("\nCartes"), std::string::npos);
    const double lo = std::stod(c.range[1]), hi = std::stod(c.range[2]);
    std::vector<Vec3> r = cartesian(in);
    for (int i = 0; i < in.nant[0]; ++i) {
      // The slab's c row is along z, so fractional c = z / c.
      double value = c.range[0] == "z" ? r[i][2] : in.xyz[i][2];
      bool inside = lo <= value && value <= hi;
      // Atoms outside the range are written with T T T, because a file with flags needs three
      // letters for each atom. The input has no flags, so these letters come from the command.
      EXPECT_EQ(out.fix[i], inside ? (Flags3{'F', 'F', 'T'}) : (Flags3{'T', 'T', 'T'})) << i;
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(out.xyz[i][j], in.xyz[i][j], 1e-9);
    }
    // --ufix rewrites FIXPOS in place without flags and with the same positions.
    ASSERT_EQ(run_lattivox(dir.path(), {"--ufix", "FIXPOS"}).status, 0);
    // The listing shows that the rewrite in place leaves no temporary file next to FIXPOS.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"FIXPOS", "INPOS", "structure_operator"}));
    POSCAR clean = load(dir, "FIXPOS");
    EXPECT_EQ(clean.ifix, 1);
    EXPECT_EQ(dir.read("FIXPOS").find("Select"), std::string::npos);
    for (int i = 0; i < in.nant[0]; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(clean.xyz[i][j], in.xyz[i][j], 1e-9);
  }
}

// --ufix edits in place: a link stays a link and its target is rewritten
// (the temporary beside it), the permission bits stay; a file it cannot read
// says so on standard error and nothing changes.
TEST(StructureEdit, UnfixKeepsLinkAndMode) {
  TempDir dir;
  fs::create_directory(dir.file("shared"));
  fs::create_directory(dir.file("run"));
  dir.copy_data(kFlags, "shared/flagged.vasp");
  fs::permissions(dir.file("shared/flagged.vasp"), fs::perms::owner_read | fs::perms::owner_write);
  // The link target is relative to the directory of the link, not to the one the command runs in.
  // Both files lie in different directories, so the test can see on which side the rewriting takes
  // place.
  fs::create_symlink("../shared/flagged.vasp", dir.file("run/INPOS"));
  RunResult r = run_lattivox(dir.file("run"), {"--ufix"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Renaming a new file over INPOS would replace the link by a plain file and leave the shared one
  // with its flags. The command has to follow the link first and replace the target.
  EXPECT_TRUE(fs::is_symlink(dir.file("run/INPOS")));
  EXPECT_EQ(fs::read_symlink(dir.file("run/INPOS")), "../shared/flagged.vasp");
  // A newly created file gets the default permissions, usually readable by others, so the bits of
  // the old one have to be carried over: 0600 is read and write for the owner alone.
  EXPECT_EQ(mode_of(dir.file("shared/flagged.vasp")), 0600u);
  EXPECT_EQ(load(dir, "shared/flagged.vasp").ifix, 1);
  EXPECT_EQ(dir.read("shared/flagged.vasp").find("Select"), std::string::npos);
  std::vector<std::string> shared;
  for (const auto &e : fs::directory_iterator(dir.file("shared"))) shared.push_back(e.path().filename());
  EXPECT_EQ(shared, std::vector<std::string>{"flagged.vasp"});  // no temporary left beside it
  EXPECT_EQ(fs::directory_iterator(dir.file("run"))->path().filename(), "INPOS");

  // A plain file of mode 0600 stays 0600.
  TempDir plain;
  plain.copy_data(kFlags, "INPOS");
  fs::permissions(plain.file("INPOS"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run_lattivox(plain.path(), {"--ufix"}).status, 0);
  EXPECT_EQ(mode_of(plain.file("INPOS")), 0600u);
  EXPECT_EQ(load(plain, "INPOS").ifix, 1);

  // A missing file and a directory are named on standard error.
  fs::create_directory(plain.file("folder"));
  r = run_lattivox(plain.path(), {"--ufix", "nothing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR!The nothing is not exist!\n");
  r = run_lattivox(plain.path(), {"--ufix", "folder"});
  EXPECT_EQ(r.status, 1);
  // The two streams are joined, so this check fixes the message but not the stream it comes on.
  EXPECT_EQ(r.out + r.err, "Error: folder is not a regular file.\n");
}

TEST(StructureEdit, FixSlabBoundsAreInclusive) {
  TempDir dir;
  dir.write("INPOS",
            "slab\n1.0\n10 0 0\n0 10 0\n0 0 10\nH\n6\nCartesian\n"
            "0 0 0.1\n0 0 0.2\n1 0 0.4\n2 0 0.6\n3 0 0.7\n4 0 0.199\n");
  // The bounds 0.2 and 0.6 are not exact in binary, and reading turns the heights into fractions
  // of 10 Angstrom and back. Atoms exactly on a bound must still count as inside, while 0.199 must
  // not, so any tolerance has to stay well below 0.001.
  ASSERT_EQ(run_lattivox(dir.path(), {"--fixc", "z", "0.2", "0.6", "F", "F", "T"}).status, 0);
  POSCAR p = load(dir, "FIXPOS");
  const bool inside[6] = {false, true, true, true, false, false};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(p.fix[i], inside[i] ? (Flags3{'F', 'F', 'T'}) : (Flags3{'T', 'T', 'T'})) << i;
  EXPECT_NE(dir.read("structure_operator")
                .find("The atoms from 0.200000 to 0.600000 in z axis\n are fixed as F F T!\n"),
            std::string::npos);
}

TEST(StructureEdit, FixByIndexAndElement) {
  TempDir dir;
  dir.copy_data(kSlab, "in");
  ASSERT_EQ(
      run_lattivox(dir.path(), {"--fixa", "in", "out", "3-5", "1", "4", "F", "F", "F"}).status, 0);
  POSCAR p = load(dir, "out");
  for (int i = 0; i < p.nant[0]; ++i) {
    // Indices on the command line start at 1, those in the program at 0: "3-5", "1" and "4" are
    // the atoms 0, 2, 3 and 4 here. Atom 4 is named twice and appears once in the record, where
    // the list is in rising order.
    bool listed = i == 0 || (i >= 2 && i <= 4);
    EXPECT_EQ(p.fix[i], listed ? (Flags3{'F', 'F', 'F'}) : (Flags3{'T', 'T', 'T'})) << i;
  }
  EXPECT_NE(dir.read("structure_operator").find("The atom 1 3 4 5 are fixed as F F F!\n"),
            std::string::npos);

  ASSERT_EQ(run_lattivox(dir.path(), {"--fixe", "in", "out2", "O", "F", "T", "F"}).status, 0);
  POSCAR e = load(dir, "out2");
  std::vector<int> species = species_of_atoms(e);
  // Species 1 is O, the second in the slab after Fe. Here the flags follow the symbol and need no
  // atom numbers.
  for (int i = 0; i < e.nant[0]; ++i)
    EXPECT_EQ(e.fix[i], species[i] == 1 ? (Flags3{'F', 'T', 'F'}) : (Flags3{'T', 'T', 'T'}));

  // After "all" the words are not looked at.
  RunResult r = run_lattivox(dir.path(), {"--fixa", "in", "out4", "2", "all", "7", "F", "F", "F"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const Flags3 &f : load(dir, "out4").fix) EXPECT_EQ(f, (Flags3{'F', 'F', 'F'}));

  // 0 is refused because the count starts at 1, and the upper bound in the message is the number
  // of atoms in this file, 12 + 18 = 30.
  r = run_lattivox(dir.path(), {"--fixa", "in", "out3", "0", "F", "F", "F"});
  EXPECT_EQ(r.out, "THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= 30\n");
  EXPECT_FALSE(dir.exists("out3"));
  // Range bounds beyond the int range (2^32 + 1 - 2^32 + 2) are out of range,
  // not wrapped onto atoms 1 and 2; a range without its second bound too.
  for (const char *range : {"4294967297-4294967298", "3-"}) {
    r = run_lattivox(dir.path(), {"--fixa", "in", "out5", range, "F", "F", "F"});
    EXPECT_EQ(r.out, "THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= 30\n") << range;
    EXPECT_FALSE(dir.exists("out5")) << range;
  }
}

// An index word that is no atom number, range or "all" is refused, wherever
// it stands: the run ends with status 1 and writes nothing (it was passed
// over, and with no other word every atom kept its flags, status 0).
TEST(StructureEdit, FixByIndexRefusesWordsThatAreNoIndex) {
  // A good word does not save a bad one: "1" before "abc" and "all" after "Fe" are both refused.
  // So all the words up to an "all" have to be checked before the first flag is set. Three
  // messages are kept apart: no index at all, a number that is not whole, and an atom that does
  // not exist.
  struct Case {
    std::vector<std::string> indices;
    std::string message;
  } cases[] = {
      {{"abc"}, "Please Input Atom_Index! The word \"abc\" is no atom number, range n-m or all; nothing written.\n"},
      {{"1", "abc"}, "Please Input Atom_Index! The word \"abc\" is no atom number, range n-m or all; nothing written.\n"},
      {{"2", "Fe", "all"}, "Please Input Atom_Index! The word \"Fe\" is no atom number, range n-m or all; nothing written.\n"},
      {{"1", "2.5"}, "Error: the word \"2.5\" is not an integer; a whole number is expected.\n"},
      {{"3x"}, "Error: the word \"3x\" is not an integer; a whole number is expected.\n"},
      {{"4", "31"}, "THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= 30\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSlab, "in");
    std::vector<std::string> words = {"--fixa", "in", "FA"};
    words.insert(words.end(), c.indices.begin(), c.indices.end());
    words.insert(words.end(), {"F", "F", "F"});
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 1) << c.message;
    // Standard output is compared as a whole, so a run may report one bad word and nothing more.
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"in"}) << c.message;  // no output, no record
  }
  // A whole number in another spelling is an index.
  TempDir dir;
  dir.copy_data(kSlab, "in");
  // "+2" and "3.0" are accepted because their value is whole; they are the atoms 1 and 2 when
  // counted from 0. "2.5" in the table above is the counterpart that fails.
  ASSERT_EQ(run_lattivox(dir.path(), {"--fixa", "in", "FA", "+2", "3.0", "F", "F", "F"}).status, 0);
  const POSCAR p = load(dir, "FA");
  for (int i = 0; i < p.nant[0]; ++i)
    EXPECT_EQ(p.fix[i], i == 1 || i == 2 ? (Flags3{'F', 'F', 'F'}) : (Flags3{'T', 'T', 'T'})) << i;
}

TEST(StructureEdit, FlagCommandsRefuseBadWords) {
  // Covers too few words, an unknown axis, an empty range, flag letters other than T and F, and an
  // element that the structure does not hold. An empty letter is shown as "(none)" so that the
  // message remains readable.
  struct Case {
    std::vector<std::string> words;
    const char *message;
  } cases[] = {
      {{"--fixa", "INPOS", "F", "F", "F"}, "Usage: --fixa"},
      {{"--fixe"}, "Usage: --fixe"},
      {{"--fixe", "INPOS", "OUT", "F", "F"}, "Usage: --fixe"},
      {{"--fixc", "q", "0", "5", "F", "F", "F"}, "axis word q is not x, y, z, a, b or c"},
      {{"--fixc", "z", "5", "0", "F", "F", "F"}, "range [5.000000 0.000000] is empty"},
      // VASP reads only T or F: other letters, or an empty word, would write a file it refuses.
      {{"--fixc", "z", "0", "5", "F", "F", "1"}, "flag letters F F 1 are not T or F"},
      {{"--fixa", "INPOS", "OUT", "1", "T", "x", "F"}, "flag letters T x F are not T or F"},
      {{"--fixe", "INPOS", "OUT", "O", "", "F", "F"}, "flag letters (none) F F are not T or F"},
      // A species the structure does not hold would flag nothing.
      {{"--fixe", "INPOS", "OUT", "Xx", "T", "T", "T"}, "ERROR! The element Xx is not in INPOS; nothing written.\n"},
      {{"--fixe", "INPOS", "OUT", "O", "Xx", "T", "T", "T"}, "The element Xx is not in INPOS"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(kSlab, "INPOS");
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    // Reports each unexpected file by name. The record is allowed but not required, since some of
    // these refusals write an entry and others do not.
    for (const std::string &n : written(dir, {"INPOS", "structure_operator"}))
      ADD_FAILURE() << c.words[0] << " wrote " << n;
  }
}

// --- conversion, moving and sorting
// ------------------------------------------------------------------

TEST(StructureEdit, CartesianAndDirectRoundTrip) {
  TempDir dir;
  dir.copy_data(kFlags, "INPOS");
  ASSERT_EQ(run_lattivox(dir.path(), {"--cartes"}).status, 0);
  EXPECT_NE(dir.read("NEWPOS").find("\nCartes"), std::string::npos);
  // The second command reads what the first one wrote, so an error in either direction shows in
  // the comparison with the original. Flags are part of that comparison, and positions count to
  // five decimals.
  ASSERT_EQ(run_lattivox(dir.path(), {"--direct", "NEWPOS", "BACK"}).status, 0);
  EXPECT_NE(dir.read("BACK").find("\nDirect"), std::string::npos);
  EXPECT_EQ(atom_multiset(load(dir, "BACK")), atom_multiset(load(dir, "INPOS")));
  EXPECT_FALSE(dir.exists("structure_operator"));
  RunResult r = run_lattivox(dir.path(), {"--cartes", "none", "X"});
  EXPECT_EQ(r.out, "ERROR!The none is not exist!\n");
}

TEST(StructureEdit, MoveShiftsExactlyTheAtomsInRange) {
  TempDir dir;
  dir.copy_data(kSlab, "INPOS");
  // With -c both the range and the shift are in Angstrom; without it, as in the second call, both
  // are fractions of the cell. The line printed first says which of the two applies.
  RunResult r = run_lattivox(dir.path(), {"--move", "-c", "z", "10", "15", "0", "0", "2"});
  EXPECT_EQ(r.out, "Move in Carts coordinates!\n");
  POSCAR in = load(dir, "INPOS"), out = load(dir, "MOVEPOS");
  EXPECT_NE(dir.read("MOVEPOS").find("\nCartes"), std::string::npos);
  std::vector<Vec3> a = cartesian(in), b = cartesian(out);
  int moved = 0;
  for (int i = 0; i < in.nant[0]; ++i) {
    // The range includes both bounds, and atoms are chosen by their position before the move.
    // Counting them makes sure that the range catches some atoms of the slab.
    bool inside = a[i][2] >= 10 && a[i][2] <= 15;
    moved += inside;
    EXPECT_NEAR(b[i][2], a[i][2] + (inside ? 2 : 0), 1e-6) << i;
  }
  EXPECT_GT(moved, 0);
  // Fractional range and shift.
  r = run_lattivox(dir.path(), {"--move", "INPOS", "M2", "z", "0.5", "1", "0", "0", "0.1"});
  EXPECT_EQ(r.out, "Move in Initial coordinates!\n");
  POSCAR f = load(dir, "M2");
  for (int i = 0; i < in.nant[0]; ++i)
    EXPECT_NEAR(f.xyz[i][2], in.xyz[i][2] + (in.xyz[i][2] >= 0.5 ? 0.1 : 0), 1e-9);
  // Empty range and unknown axis: nothing written.
  r = run_lattivox(dir.path(), {"--move", "INPOS", "M3", "z", "2", "1", "0", "0", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Move in Initial coordinates!\nThere may be an error in the set range: [2.000000 "
            "1.000000]!\n");
  r = run_lattivox(dir.path(), {"--move", "INPOS", "M4", "w", "0", "1", "0", "0", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Move in Initial coordinates!\n");
  EXPECT_EQ(r.err, "axis is Error!\nERROR! The axis word w is not x, y or z; nothing written.\n");
  EXPECT_FALSE(dir.exists("M3"));
  EXPECT_FALSE(dir.exists("M4"));
}

TEST(StructureEdit, SortingKeepsTheAtoms) {
  TempDir dir;
  dir.copy_data(kSlab, "INPOS");
  ASSERT_EQ(run_lattivox(dir.path(), {"--sortc", "z"}).status, 0);
  POSCAR in = load(dir, "INPOS"), byz = load(dir, "SORTPOS");
  EXPECT_EQ(atom_multiset(byz), atom_multiset(in));
  EXPECT_EQ(byz.typenum, in.typenum);
  std::vector<Vec3> r = cartesian(byz);
  std::vector<int> species = species_of_atoms(byz);
  // Sorting works inside each species block, because the file stores one count per species. Where
  // the species changes, z may fall back, so neighbours of different species are not compared.
  for (int i = 0; i + 1 < byz.nant[0]; ++i)
    if (species[i] == species[i + 1]) {
      EXPECT_LE(r[i][2], r[i + 1][2]) << i;
    }

  ASSERT_EQ(run_lattivox(dir.path(), {"--sorte", "INPOS", "SWAP", "O", "Fe"}).status, 0);
  POSCAR sw = load(dir, "SWAP");
  EXPECT_EQ(sw.elemsym, (std::vector<std::string>{"O", "Fe"}));
  EXPECT_EQ(sw.typenum, (std::vector<int>{18, 12}));
  EXPECT_EQ(atom_multiset(sw), atom_multiset(in));
  // The O atoms start at index 12 in the input, after the Fe atoms, and at 0 in the output.
  // Comparing them in order shows that the blocks were exchanged and not sorted anew.
  for (int i = 0; i < 18; ++i)  // O block first, in its order
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sw.xyz[i][c], in.xyz[12 + i][c], 1e-9);

  RunResult bad = run_lattivox(dir.path(), {"--sortc", "INPOS", "S2", "q"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("not x, y or z"), std::string::npos);
  EXPECT_FALSE(dir.exists("S2"));
  // The record keeps its entry; the terminal says which word is wrong.
  struct Wrong { const char *e1, *e2, *shown; } wrong[] = {
      {"O", "O", "ERROR!The element is wrong! both words name the species O; nothing written.\n"},
      {"Si", "Xx", "ERROR!The element is wrong! Si is not a species of INPOS; nothing written.\n"},
      {"Fe", "Xx", "ERROR!The element is wrong! Xx is not a species of INPOS; nothing written.\n"},
  };
  // The first word is judged before the second: with "Si" and "Xx" both unknown, the message names
  // Si.
  for (const Wrong &w : wrong) {
    RunResult r = run_lattivox(dir.path(), {"--sorte", "INPOS", "S3", w.e1, w.e2});
    EXPECT_EQ(r.status, 1) << w.e1 << w.e2;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, w.shown);
    EXPECT_FALSE(dir.exists("S3"));
  }
  EXPECT_NE(dir.read("structure_operator").find("ERROR!The element is wrong!\n"),
            std::string::npos);
}

TEST(StructureEdit, ThreeSpeciesExchange) {
  TempDir dir;
  dir.write("in",
            "GaAsIn\n1.0\n5 0 0\n0 5 0\n0 0 5\nGa As In\n1 2 3\nDirect\n"
            "0 0 0\n0.1 0 0\n0.2 0 0\n0.3 0 0\n0.4 0 0\n0.5 0 0\n");
  // The blocks of In and Ga change places while As stays in the middle. They differ in length, so
  // As moves from the positions 1 and 2 to 3 and 4. The x values 0.0 to 0.5 mark the atoms, and
  // the expected list follows them through the exchange.
  ASSERT_EQ(run_lattivox(dir.path(), {"--sorte", "in", "out", "In", "Ga"}).status, 0);
  POSCAR p = load(dir, "out");
  EXPECT_EQ(p.elemsym, (std::vector<std::string>{"In", "As", "Ga"}));
  EXPECT_EQ(p.typenum, (std::vector<int>{3, 2, 1}));
  const double x[6] = {0.3, 0.4, 0.5, 0.1, 0.2, 0.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(p.xyz[i][0], x[i], 1e-12);
}

// --- adsorbates
// ------------------------------------------------------------------------------------------

TEST(StructureEdit, MoleculeSitsAtTheRequestedHeight) {
  // The two substrates cover both ways of adding species. The slab already has O, so the two O
  // atoms of the molecule join that block (18 + 2 = 20) and just C is new. MoS2 shares no element
  // with CO2, so C and O follow as new species. The negative height puts the lowest atom 1.5
  // Angstrom below the top of the substrate.
  struct Case {
    const char *substrate;
    const char *height;
    std::vector<std::string> species;
    std::vector<int> counts;
  } cases[] = {
      {kSlab, "2.0", {"Fe", "O", "C"}, {12, 20, 1}},
      {kMoS2, "-1.5", {"Mo", "S", "C", "O"}, {1, 2, 1, 2}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data(c.substrate, "sub");
    dir.copy_data(kCO2, "mol");
    RunResult r = run_lattivox(dir.path(), {"--ads", "sub", "mol", "out", c.height});
    EXPECT_EQ(r.out, "Written out file!\n");
    POSCAR s = load(dir, "sub"), m = load(dir, "mol"), o = load(dir, "out");
    EXPECT_EQ(o.elemsym, c.species);
    EXPECT_EQ(o.typenum, c.counts);
    EXPECT_NE(dir.read("out").find("\nCartes"), std::string::npos);
    std::vector<Vec3> rs = cartesian(s), rm = cartesian(m), ro = cartesian(o);
    double top = -1e9, low_out = 1e9;
    for (const Vec3 &x : rs) top = std::max(top, x[2]);
    // The substrate's atoms stay where they were, with their species.
    std::vector<std::string> atoms_out = atom_multiset(o), atoms_sub = atom_multiset(s);
    EXPECT_EQ(atoms_out.size(), static_cast<std::size_t>(s.nant[0] + m.nant[0]));
    // std::includes needs both lists sorted, which atom_multiset takes care of. The entries hold
    // symbol, position and flags, so a substrate atom that moved or changed would be missing from
    // the result.
    EXPECT_TRUE(std::includes(atoms_out.begin(), atoms_out.end(), atoms_sub.begin(),
                              atoms_sub.end()));
    std::vector<int> so = species_of_atoms(o);
    std::vector<Vec3> molecular;
    int first_mol_species = s.nant[1];
    for (int i = 0; i < o.nant[0]; ++i) {
      // Finds the molecule in the output in two ways. Atoms of an added species belong to it, and
      // in the slab case so do the O atoms after the first 12 + 18 = 30. Comparing pointers works
      // because the table stores kSlab itself.
      bool is_mol = so[i] >= first_mol_species ||
                    (c.substrate == kSlab && so[i] == 1 && i >= 12 + 18);  // O appended to O
      if (is_mol) {
        molecular.push_back(ro[i]);
        low_out = std::min(low_out, ro[i][2]);
      }
    }
    ASSERT_EQ(molecular.size(), 3u);
    // The height is measured from the highest substrate atom to the lowest atom of the molecule,
    // whichever element that is.
    EXPECT_NEAR(low_out, top + std::stod(c.height), 1e-6);
    // The molecule keeps its shape: C-O bonds of 1.1787 Å along z, x and y unchanged.
    for (const Vec3 &x : molecular) {
      EXPECT_NEAR(x[0], 0.0, 1e-9);
      EXPECT_NEAR(x[1], 0.0, 1e-9);
    }
    // The output may list C and O in another order than the molecule file, as in the slab case,
    // where O comes first. Sorting the heights and measuring from the lowest makes the two
    // comparable.
    std::vector<double> z_in, z_out;
    for (const Vec3 &x : rm) z_in.push_back(x[2]);
    for (const Vec3 &x : molecular) z_out.push_back(x[2]);
    std::sort(z_in.begin(), z_in.end());
    std::sort(z_out.begin(), z_out.end());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(z_out[k] - z_out[0], z_in[k] - z_in[0], 1e-6);
  }
}

TEST(StructureEdit, AdsorbateBeyondTheCapacityIsRefused) {
  TempDir dir;
  dir.copy_data(kSi, "INPOS");
  dir.copy_data(kCO2, "mol");
  // Builds a substrate of exactly 5000 atoms, which is still allowed. The three atoms of the
  // molecule then make 5003, so the limit has to be checked on the sum and not on the two files
  // one by one.
  ASSERT_EQ(run_lattivox(dir.path(), {"--super", "50", "50", "1"}).status, 0);
  RunResult r = run_lattivox(dir.path(), {"--ads", "SUPERPOS", "mol", "out", "2"});
  EXPECT_NE(r.out.find("5003 atoms, more than the 5000"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("out"));
  r = run_lattivox(dir.path(), {"--ads", "none", "mol", "out", "2"});
  EXPECT_EQ(r.out, "none IS NOT EXIST!\n");
}

// --- inputs no cell can be built from ------------------------------------------------

// A number that is not finite, or lattice rows without a volume (flat, or lost
// to underflow or overflow), would come out as NaN in every editing result:
// each command refuses through its own channel (the structure family's
// record and standard error, the others standard output) and writes nothing.
TEST(StructureEdit, InputsWithoutASoundCellAreRefused) {
  const std::string atoms = "Si\n2\nDirect\n0 0 0\n";
  // In the second input the third row is the sum of the first two, and in the next one it misses
  // that by 1e-12. The last two have a good shape but a bad scale: the volume would be 1e-600,
  // which becomes 0, or 1e600, which becomes infinite.
  const std::string inputs[] = {
      "nan\n1.0\n5 0 0\n0 5 0\n0 0 5\n" + atoms + "nan 0.5 0.5\n",
      "coplanar\n1.0\n4 0 0\n0 4 0\n4 4 0\n" + atoms + "0.5 0.5 0.5\n",
      "nearly coplanar\n1.0\n4 0 0\n0 4 0\n4 4 1e-12\n" + atoms + "0.5 0.5 0.5\n",
      "underflow\n1e-200\n1 0 0\n0 1 0\n0 0 1\n" + atoms + "0.5 0.5 0.5\n",
      "overflow\n1e200\n1 0 0\n0 1 0\n0 0 1\n" + atoms + "0.5 0.5 0.5\n",
  };
  // The status is given per command because --del ends with 255 where the others end with 1. The
  // output names the file that would have been written; for a series it is the first member.
  struct Command {
    std::vector<std::string> words;
    const char *output;
    int status;
    bool recorded;  // the refusal also goes to the running record
  } commands[] = {
      {{"--super", "2", "1", "1"}, "SUPERPOS", 1, true},
      {{"--affine", "-tension", "xx", "0", "0.1", "1"}, "AFFPOS_0.0000", 1, true},
      {{"--alias", "-tensi", "zz", "0", "0.2", "0.1", "1.0"}, "ALIPOS_0.0000", 1, true},
      {{"--proj", "-rot", "10", "0", "0"}, "PROJPOS", 1, true},
      {{"--redef", "1", "0", "0", "0", "1", "0", "0", "0", "1"}, "REDPOS", 1, true},
      {{"--fixc", "z", "0", "1", "F", "F", "T"}, "FIXPOS", 1, true},
      {{"--move", "x", "0", "1", "0.1", "0", "0"}, "MOVEPOS", 1, true},
      {{"--sortc", "z"}, "SORTPOS", 1, true},
      {{"--cartes"}, "NEWPOS", 1, false},
      {{"--direct"}, "NEWPOS", 1, false},
      {{"--ads", "INPOS", "MOL", "OUT", "2"}, "OUT", 1, false},
      {{"--del", "INPOS", "OUT", "x", "-1", "0.1"}, "OUT", 255, false},
      {{"--pos2cif", "INPOS", "OUT"}, "OUT", 1, false},
  };
  for (const std::string &text : inputs)
    for (const Command &c : commands) {
      // The same text goes under all three default names, as the commands read different ones. MOL
      // is a sound molecule, so a refusal of --ads has to come from the substrate.
      TempDir dir;
      dir.write("INPOS", text);
      dir.write("AFFPOS0", text);
      dir.write("ALIPOS0", text);
      dir.write("MOL", "CO\n1.0\n20 0 0\n0 20 0\n0 0 20\nC O\n1 1\nDirect\n0.5 0.5 0.5\n0.5 0.5 0.56\n");
      RunResult r = run_lattivox(dir.path(), c.words);
      const std::string what = c.words[0] + " on " + text.substr(0, text.find('\n'));
      EXPECT_EQ(r.status, c.status) << what;
      const std::string &said = c.recorded ? r.err : r.out;
      // Either reason is accepted: a coordinate that is no number gives the first, a flat or
      // underflowing lattice the second, and an overflowing one may be caught by either check.
      EXPECT_TRUE(said.find("not finite") != std::string::npos ||
                  said.find("span no volume") != std::string::npos)
          << what << ": " << said;
      EXPECT_FALSE(dir.exists(c.output)) << what;
      if (c.recorded) {
        EXPECT_NE(dir.read("structure_operator").find("ERROR! In the input"), std::string::npos)
            << what;
      }
    }
  // --ufix leaves such a file as it was.
  TempDir dir;
  dir.write("INPOS", inputs[1]);
  EXPECT_EQ(run_lattivox(dir.path(), {"--ufix"}).status, 1);
  EXPECT_EQ(dir.read("INPOS"), inputs[1]);
}

// Words that are not finite numbers, or a strain that flattens the cell, would
// give files named or filled with NaN: refused with nothing written (every
// member of a series is checked before the first is written).
TEST(StructureEdit, NonFiniteWordsAndFlattenedResultsAreRefused) {
  // Pure shear puts half of e at both places, so e = 2 gives rows like (1, 1) and (1, 1) with
  // determinant 0. The members for 0 and 1 would be sound, yet they must be absent too. In the
  // separation case the start 0 and the half step are likewise fine and just the last member is
  // flat.
  struct Case {
    std::vector<std::string> words;
    const char *message;
    std::vector<std::string> written;  // result files that must exist afterwards
    std::vector<std::string> absent;
  } cases[] = {
      {{"--affine", "-tension", "xx", "0", "inf", "3"}, "the word \"inf\" is not a number", {}, {"AFFPOS_0.0000"}},
      {{"--affine", "-simshear", "xy", "nan", "0.1", "3"}, "the word \"nan\" is not a number", {}, {"AFFPOS_nan"}},
      // Pure shear e = 2 makes the strain matrix singular: no member is written.
      {{"--affine", "-purshear", "zx", "0", "1", "2"}, "In AFFPOS_2.0000, the lattice vectors span no volume",
       {}, {"AFFPOS_0.0000", "AFFPOS_1.0000", "AFFPOS_2.0000"}},
      // Pulling the c row back by its whole length (3.8403 Å) flattens the last member.
      {{"--alias", "-tensi", "zz", "0", "-3.8402969286", "-1.9201484643", "9"},
       "In ALIPOS_-3.8403, the lattice vectors span no volume", {},
       {"ALIPOS_0.0000", "ALIPOS_-1.9201", "ALIPOS_-3.8403"}},
      {{"--alias", "-tensi", "zz", "0", "0.3", "-inf", "2.0"}, "the word \"-inf\" is not a number", {},
       {"ALIPOS_0.0000"}},
      {{"--alias", "-shear", "xz", "0", "0.2", "0.1", "0", "0.2", "0.1", "nan"}, "the word \"nan\" is not a number",
       {}, {"ALIPOS_0.0000_0.0000"}},
      {{"--proj", "-rot", "nan", "45", "0"}, "the word \"nan\" is not a number", {}, {"PROJPOS"}},
      {{"--proj", "-mat", "1", "0", "0", "0", "inf", "0", "0", "0", "1"}, "the word \"inf\" is not a number", {},
       {"PROJPOS"}},
      // A row of 1e-300 Angstrom is written as 0.000000000: no cell in the file.
      {{"--proj", "-mat", "1e-300", "0", "0", "0", "1", "0", "0", "0", "1"}, "span no volume", {}, {"PROJPOS"}},
      {{"--move", "-c", "z", "-100", "100", "inf", "0", "0"}, "the word \"inf\" is not a number", {}, {"MOVEPOS"}},
      {{"--ads", "INPOS", "INPOS", "OUT", "nan"}, "the word \"nan\" is not a number", {}, {"OUT"}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    // Each command finds its default input here, so the refusal can come only from the words or
    // from the result and not from a missing file.
    for (const char *name : {"INPOS", "AFFPOS0", "ALIPOS0"}) dir.copy_data(kSi, name);
    RunResult r = run_lattivox(dir.path(), c.words);
    const std::string what = c.words[0] + " " + c.words[1] + " " + c.words[2];
    EXPECT_EQ(r.status, 1) << what;
    // --ads keeps no record and says it on standard output.
    const std::string &said = c.words[0] == "--ads" ? r.out : r.err;
    EXPECT_NE(said.find(c.message), std::string::npos) << what << ": " << said;
    for (const std::string &f : c.written) EXPECT_TRUE(dir.exists(f)) << what << " " << f;
    // The names are those the command would have used, including one with "nan" in it, so a file
    // written before the check would be found.
    for (const std::string &f : c.absent) EXPECT_FALSE(dir.exists(f)) << what << " " << f;
  }
}
