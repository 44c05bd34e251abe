// Point groups of molecules built here from their textbook geometries, each
// also turned and moved to an arbitrary place, with small noise on the
// positions, and through the context calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "msym.h"
#include "thermo_constants.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The two vectors run in parallel: index i is one atom in both, and add() keeps them in step.
// Tests that distort a geometry address atoms by the order in which the builder added them, so
// reordering the add() calls changes which atom they move.
struct Molecule {
  std::vector<std::string> names;
  std::vector<Vec3> xyz;
  void add(const std::string &name, double x, double y, double z) {
    names.push_back(name);
    xyz.push_back({x, y, z});
  }
};

// Goes from the element symbol to the atomic number and uses that as the index into the mass
// table. A failed lookup is recorded without leaving the loop, so the result still has one mass
// per atom.
std::vector<double> masses_of(const Molecule &m) {
  const std::vector<double> mean = initmass();
  std::vector<double> out;
  for (const std::string &n : m.names) {
    int z = 0;
    EXPECT_TRUE(getAtomNum(n, z)) << n;
    out.push_back(mean[z]);
  }
  return out;
}

std::string group_of(const Molecule &m) {
  return find_point_group(m.names, m.xyz, masses_of(m), kMsymTolerance);
}

// Ring of n atoms of radius r at height z, the first at angle phase (degrees).
void ring(Molecule &m, const std::string &name, int n, double r, double z, double phase = 0) {
  // The literal 360.0 keeps the division in floating point. With n = 3 and phase 60 the atoms
  // stand at 60, 180 and 300 degrees.
  for (int k = 0; k < n; ++k) {
    double a = (phase + 360.0 * k / n) * kPi / 180;
    m.add(name, r * std::cos(a), r * std::sin(a), z);
  }
}

Molecule water() {
  Molecule m;
  m.add("O", 0, 0, 0.1173);
  m.add("H", 0, 0.7572, -0.4692);
  m.add("H", 0, -0.7572, -0.4692);
  return m;
}

// The nitrogen lies 0.37 Å above the hydrogen plane, which rules out a horizontal mirror and
// leaves C3v instead of D3h.
Molecule ammonia() {
  Molecule m;
  m.add("N", 0, 0, 0.1);
  ring(m, "H", 3, 0.94, -0.27);
  return m;
}

Molecule methane() {
  Molecule m;
  // The hydrogens take alternate corners of a cube of half-edge a, those whose three signs
  // multiply to plus, so C-H is 0.629 √3 = 1.09 Å.
  const double a = 0.629;
  m.add("C", 0, 0, 0);
  m.add("H", a, a, a);
  m.add("H", a, -a, -a);
  m.add("H", -a, a, -a);
  m.add("H", -a, -a, a);
  return m;
}

Molecule benzene() {
  Molecule m;
  ring(m, "C", 6, 1.39, 0);
  ring(m, "H", 6, 2.48, 0);
  return m;
}

// Linear and symmetric about the carbon. The expected names write the axis of infinite order as 0,
// hence D0h here and C0v for a linear molecule with unlike ends.
Molecule carbon_dioxide() {
  Molecule m;
  m.add("C", 0, 0, 0);
  m.add("O", 0, 0, 1.16);
  m.add("O", 0, 0, -1.16);
  return m;
}

Molecule hydrogen_cyanide() {
  Molecule m;
  m.add("H", 0, 0, -1.066);
  m.add("C", 0, 0, 0);
  m.add("N", 0, 0, 1.156);
  return m;
}

Molecule sulfur_hexafluoride() {
  Molecule m;
  m.add("S", 0, 0, 0);
  for (int a = 0; a < 3; ++a)
    for (double s : {1.56, -1.56}) {
      double p[3] = {0, 0, 0};
      p[a] = s;
      m.add("F", p[0], p[1], p[2]);
    }
  return m;
}

// Truncated icosahedron: the even permutations of (0, ±1, ±3φ), (±2, ±(1+2φ),
// ±φ), (±1, ±(2+φ), ±2φ), edge 2, scaled to C-C 1.42 Å.
Molecule fullerene() {
  Molecule m;
  const double phi = (1 + std::sqrt(5.0)) / 2, s = 0.71;
  const double bases[3][3] = {{0, 1, 3 * phi}, {2, 1 + 2 * phi, phi}, {1, 2 + phi, 2 * phi}};
  for (const auto &b : bases)
    for (int signs = 0; signs < 8; ++signs) {
      double v[3];
      // The first base has one zero, so four of its eight sign choices are dropped; keeping them
      // would put two atoms on the same spot. The count is (4 + 8 + 8) sign choices times 3
      // permutations = 60 atoms.
      bool skip = false;
      for (int k = 0; k < 3; ++k) {
        v[k] = (signs >> k & 1) ? -b[k] : b[k];
        if (b[k] == 0 && (signs >> k & 1)) skip = true;  // -0 is 0
      }
      if (skip) continue;
      for (int c = 0; c < 3; ++c)  // cyclic permutations are the even ones
        m.add("C", s * v[c], s * v[(c + 1) % 3], s * v[(c + 2) % 3]);
    }
  return m;
}

// With the lower ring turned by 60 degrees the two ends are related by inversion (D3d); unturned,
// they mirror each other in z = 0 (D3h). Atoms 2 to 4 are the upper hydrogens and 5 to 7 the lower
// ones, an order the distortion test depends on.
Molecule ethane(bool staggered) {
  Molecule m;
  m.add("C", 0, 0, 0.765);
  m.add("C", 0, 0, -0.765);
  ring(m, "H", 3, 1.02, 1.16);
  ring(m, "H", 3, 1.02, -1.16, staggered ? 60 : 0);
  return m;
}

Molecule hydrogen_peroxide() {
  Molecule m;
  // Each O-H bond is turned 56 degrees out of the xy plane, one up and one down, a dihedral angle
  // of 112 degrees. The only operation left is the two-fold axis along y, which takes (x, y, z) to
  // (-x, y, -z).
  const double a = 0.9 * std::cos(56 * kPi / 180), b = 0.9 * std::sin(56 * kPi / 180);
  m.add("O", -0.7375, 0, 0);
  m.add("O", 0.7375, 0, 0);
  m.add("H", -1.0375, a, b);
  m.add("H", 1.0375, a, -b);
  return m;
}

Molecule bromochlorofluoromethane() {
  Molecule m;
  m.add("C", 0, 0, 0);
  m.add("H", 0, 0, 1.09);
  m.add("F", 1.0, 0, -0.4);
  m.add("Cl", -0.6, 1.4, -0.55);
  m.add("Br", -0.7, -1.5, -0.6);
  return m;
}

Molecule trans_difluorodiazene() {
  Molecule m;
  m.add("N", 0.62, 0, 0);
  m.add("N", -0.62, 0, 0);
  m.add("F", 1.12, 1.2, 0);
  m.add("F", -1.12, -1.2, 0);
  return m;
}

// The CH2 group at the top lies in the xz plane and the one at the bottom in the yz plane. This
// quarter turn between the ends gives the improper four-fold axis of D2d; with both in one plane
// it would be D2h.
Molecule allene() {
  Molecule m;
  m.add("C", 0, 0, 0);
  m.add("C", 0, 0, 1.31);
  m.add("C", 0, 0, -1.31);
  m.add("H", 0.93, 0, 1.87);
  m.add("H", -0.93, 0, 1.87);
  m.add("H", 0, 0.93, -1.87);
  m.add("H", 0, -0.93, -1.87);
  return m;
}

// Orbits of generic points under a group given by its matrices.
using Mat = std::array<std::array<double, 3>, 3>;
// Adds one atom per matrix without looking for duplicates, so p must lie on no symmetry element of
// the group, or several images would coincide. The point (1.1, 0.3, 0.5) used with the signed
// permutations has three different non-zero magnitudes, so every image is distinct.
void orbit(Molecule &m, const std::string &name, const std::vector<Mat> &ops, Vec3 p) {
  for (const Mat &r : ops) {
    Vec3 q{};
    for (int i = 0; i < 3; ++i) q[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2];
    m.add(name, q[0], q[1], q[2]);
  }
}

// Signed permutation matrices: all of them, or those of determinant +1.
std::vector<Mat> signed_permutations(bool proper_only, bool cyclic_only, bool even_signs) {
  std::vector<Mat> out;
  // The three cyclic permutations must stay first, because cyclic_only simply ends the loop after
  // them.
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  for (int p = 0; p < (cyclic_only ? 3 : 6); ++p)
    for (int s = 0; s < 8; ++s) {
      Mat r{};
      int minus = 0;
      for (int i = 0; i < 3; ++i) {
        // Row i has its single entry in column perms[p][i], and bit i of s makes it negative.
        // Without filters this yields 6 × 8 = 48 matrices.
        r[i][perms[p][i]] = (s >> i & 1) ? -1 : 1;
        minus += s >> i & 1;
      }
      // Expansion along the first row. The entries are 0 or ±1, so the result is exactly 1 or -1
      // and its sign separates rotations from improper operations.
      double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                   r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                   r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
      if (proper_only && det < 0) continue;
      if (even_signs && minus % 2) continue;
      out.push_back(r);
    }
  return out;
}

// The proper_only filter is not needed: a cyclic permutation has determinant +1 and an even number
// of minus signs keeps it, so all 3 × 4 = 12 operations are rotations.
Molecule tetrahedral_chiral() {  // T: cyclic permutations with an even number of signs
  Molecule m;
  m.add("C", 0, 0, 0);
  orbit(m, "H", signed_permutations(false, true, true), {1.1, 0.3, 0.5});
  return m;
}

// Allowing odd numbers of minus signs brings in the inversion (all three negative) and doubles the
// orbit to 24 atoms, which separates Th from T.
Molecule pyritohedral() {  // Th: cyclic permutations with every sign
  Molecule m;
  m.add("Fe", 0, 0, 0);
  orbit(m, "S", signed_permutations(false, true, false), {1.1, 0.3, 0.5});
  return m;
}

Molecule octahedral_chiral() {  // O: the proper signed permutations
  Molecule m;
  m.add("C", 0, 0, 0);
  orbit(m, "H", signed_permutations(true, false, false), {1.1, 0.3, 0.5});
  return m;
}

// One such orbit alone is a tetragonal disphenoid with the higher symmetry D2d. The second orbit
// stands at another angle about z, so the mirror planes of the two do not match and only S4
// remains.
Molecule s4_molecule() {  // two orbits of the improper four-fold rotation about z
  Molecule m;
  const std::vector<Mat> s4 = {Mat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, Mat{{{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}}},
                               Mat{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, Mat{{{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}}};
  orbit(m, "C", s4, {1.0, 0.3, 0.5});
  orbit(m, "O", s4, {1.5, -0.8, 0.2});
  return m;
}

// The three coordinates of the start point differ in magnitude. If two were equal, the four atoms
// would gain mirror planes and the group would be D2d.
Molecule twisted_d2() {  // D2: four atoms on a rhombic disphenoid
  Molecule m;
  const std::vector<Mat> d2 = {Mat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, Mat{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                               Mat{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, Mat{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}};
  orbit(m, "C", d2, {0.7, 1.1, 1.5});
  return m;
}

// The carbon lies only about 0.05 Å off the plane through the centre, F and Cl, so a much looser
// tolerance could report C2h here.
Molecule centrosymmetric() {  // Ci
  Molecule m;
  for (double s : {1.0, -1.0}) {
    m.add("C", s * 0.77, s * 0.1, s * 0.05);
    m.add("F", s * 1.2, s * 1.3, s * -0.4);
    m.add("Cl", s * 1.5, s * -1.2, s * 0.9);
  }
  return m;
}

Molecule hypochlorous_acid() {  // Cs
  Molecule m;
  m.add("O", 0, 0, 0);
  m.add("H", 0.97, 0, 0);
  m.add("Cl", -0.4, 1.6, 0);
  return m;
}

// The 28 degrees between the O and H directions remove the vertical mirror planes; at 0 or 60
// degrees the group would be D3h.
Molecule boric_acid() {  // C3h: planar, hydrogens turned one way
  Molecule m;
  m.add("B", 0, 0, 0);
  ring(m, "O", 3, 1.36, 0);
  ring(m, "H", 3, 1.9, 0, 28);
  return m;
}

Molecule square_pyramid() {  // C4v
  Molecule m;
  m.add("Br", 0, 0, 0);
  m.add("F", 0, 0, 1.7);
  ring(m, "F", 4, 1.78, -0.3);
  return m;
}

Molecule square_planar() {  // D4h
  Molecule m;
  m.add("Xe", 0, 0, 0);
  ring(m, "F", 4, 1.95, 0);
  return m;
}

// The 36 degrees are half of the 72 between neighbours in a ring, which gives an inversion centre.
// Rings without the offset would give D5h.
Molecule ferrocene_staggered() {  // D5d
  Molecule m;
  m.add("Fe", 0, 0, 0);
  ring(m, "C", 5, 1.22, 1.66);
  ring(m, "C", 5, 1.22, -1.66, 36);
  return m;
}

// Turns the molecule by a fixed arbitrary rotation and moves it.
Molecule moved(const Molecule &in) {
  // The matrix is a product of rotations about x, y and z by a, b and c, so it is proper and a
  // chiral molecule keeps its handedness. The shift is (7.5, 5.5, 3.5) Å, which takes the centre
  // away from the origin.
  const double a = 0.7, b = 1.9, c = -2.3;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double cc = std::cos(c), sc = std::sin(c);
  const double r[3][3] = {{cb * cc, -cb * sc, sb},
                          {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
                          {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb}};
  Molecule out = in;
  for (Vec3 &p : out.xyz) {
    Vec3 q{};
    for (int i = 0; i < 3; ++i) q[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + 7.5 - 2 * i;
    p = q;
  }
  return out;
}

// Adds uniform noise of at most amplitude Å to every coordinate.
Molecule noisy(const Molecule &in, double amplitude) {
  // The generator is created anew with a fixed seed in each call, so a run can be repeated and a
  // case's noise does not depend on the cases before it.
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> d(-amplitude, amplitude);
  Molecule out = in;
  for (Vec3 &p : out.xyz)
    for (double &x : p) x += d(gen);
  return out;
}

struct Case {
  const char *label;
  Molecule (*build)();
  const char *group;
};

const Case kCases[] = {
    {"water", water, "C2v"},
    {"ammonia", ammonia, "C3v"},
    {"methane", methane, "Td"},
    {"benzene", benzene, "D6h"},
    {"carbon dioxide", carbon_dioxide, "D0h"},
    {"hydrogen cyanide", hydrogen_cyanide, "C0v"},
    {"sulfur hexafluoride", sulfur_hexafluoride, "Oh"},
    {"fullerene C60", fullerene, "Ih"},
    {"staggered ethane", [] { return ethane(true); }, "D3d"},
    {"eclipsed ethane", [] { return ethane(false); }, "D3h"},
    {"hydrogen peroxide", hydrogen_peroxide, "C2"},
    {"CHFClBr", bromochlorofluoromethane, "C1"},
    {"trans-N2F2", trans_difluorodiazene, "C2h"},
    {"allene", allene, "D2d"},
    {"chiral tetrahedral", tetrahedral_chiral, "T"},
    {"pyritohedral", pyritohedral, "Th"},
    {"chiral octahedral", octahedral_chiral, "O"},
    {"S4 orbits", s4_molecule, "S4"},
    {"rhombic disphenoid", twisted_d2, "D2"},
    {"centrosymmetric", centrosymmetric, "Ci"},
    {"HOCl", hypochlorous_acid, "Cs"},
    {"boric acid", boric_acid, "C3h"},
    {"square pyramid", square_pyramid, "C4v"},
    {"square planar", square_planar, "D4h"},
    {"staggered ferrocene", ferrocene_staggered, "D5d"},
};

TEST(PointGroup, TextbookMolecules) {
  for (const Case &c : kCases) {
    const Molecule m = c.build();
    EXPECT_EQ(group_of(m), c.group) << c.label;
    EXPECT_EQ(group_of(moved(m)), c.group) << c.label << ", turned and moved";
  }
}

// Positions off by up to 0.005 Å (a relaxation without imposed symmetry) keep the group.
TEST(PointGroup, SmallNoiseKeepsTheGroup) {
  // The amplitude applies per coordinate, so an atom can move by up to 0.005 √3 = 0.0087 Å.
  for (const Case &c : kCases)
    EXPECT_EQ(group_of(noisy(moved(c.build()), 0.005)), c.group) << c.label;
}

// Distortions well beyond the tolerance lower the symmetry.
TEST(PointGroup, DistortionLowersTheGroup) {
  Molecule m = water();
  m.xyz[1][1] += 0.1;  // one O-H bond longer: only the molecular plane is left
  EXPECT_EQ(group_of(m), "Cs");
  Molecule e = ethane(true);
  // The offset between the methyl groups is then neither 0 nor 60 degrees. That removes the
  // inversion and the mirror planes but keeps the three-fold axis and the two-fold axes across it.
  // The old x and y are saved first because both new coordinates need them.
  for (int k = 5; k < 8; ++k) {  // lower methyl group turned by 10 degrees
    double a = 10 * kPi / 180, x = e.xyz[k][0], y = e.xyz[k][1];
    e.xyz[k][0] = x * std::cos(a) - y * std::sin(a);
    e.xyz[k][1] = x * std::sin(a) + y * std::cos(a);
  }
  EXPECT_EQ(group_of(e), "D3");
}

TEST(PointGroup, SingleAtomAndDiatomics) {
  Molecule ar;
  ar.add("Ar", 1, 2, 3);
  EXPECT_EQ(group_of(ar), "Kh");
  Molecule n2;
  n2.add("N", 0, 0.55, 0);
  n2.add("N", 0, -0.55, 0);
  EXPECT_EQ(group_of(n2), "D0h");
  Molecule co;
  co.add("C", 0, 0, 0);
  co.add("O", 1.13, 0, 0);
  EXPECT_EQ(group_of(co), "C0v");
  EXPECT_EQ(find_point_group({}, {}, {}, kMsymTolerance), "");
}

// The context calls: elements by name (mass from the name), the name cut to the buffer.
TEST(PointGroup, ContextCalls) {
  const Molecule m = benzene();
  std::vector<msym_element> el(m.xyz.size());
  for (std::size_t i = 0; i < el.size(); ++i) {
    // Clearing the element leaves every field other than the name and position at zero.
    el[i] = msym_element{};
    std::strcpy(el[i].name, m.names[i].c_str());
    for (int a = 0; a < 3; ++a) el[i].v[a] = m.xyz[i][a];
  }
  msym_context ctx = msymCreateContext();
  ASSERT_NE(ctx, nullptr);
  char name[8] = "NULL";
  // The calls depend on order: elements, then the search, then the name. Asking for the name too
  // early is an error, as is searching without elements.
  EXPECT_EQ(msymGetPointGroupName(ctx, 6, name), MSYM_POINT_GROUP_ERROR);
  EXPECT_STREQ(name, "NULL");  // left as it was
  EXPECT_EQ(msymFindSymmetry(ctx), MSYM_INVALID_ELEMENTS);
  EXPECT_EQ(msymSetElements(ctx, 0, el.data()), MSYM_INVALID_ELEMENTS);
  EXPECT_EQ(msymSetElements(ctx, static_cast<int>(el.size()), el.data()), MSYM_SUCCESS);
  EXPECT_EQ(msymFindSymmetry(ctx), MSYM_SUCCESS);
  EXPECT_EQ(msymGetPointGroupName(ctx, 6, name), MSYM_SUCCESS);
  EXPECT_STREQ(name, "D6h");
  // The size passed counts the terminating zero, so three bytes hold two letters of D6h and the
  // call still succeeds.
  char small[3];
  EXPECT_EQ(msymGetPointGroupName(ctx, 3, small), MSYM_SUCCESS);
  EXPECT_STREQ(small, "D6");
  EXPECT_EQ(msymReleaseContext(ctx), MSYM_SUCCESS);
  EXPECT_EQ(msymReleaseContext(nullptr), MSYM_INVALID_CONTEXT);
  EXPECT_EQ(msymFindSymmetry(nullptr), MSYM_INVALID_CONTEXT);
}

}  // namespace
