/*
 * Computes the 6x6 elastic constants of a crystal from the stresses of strained VASP runs. The
 * constructor reads the structure and finds its crystal class, which selects the strain types to
 * run and the solver to use. In one step, generate writes a tree of strained structures; after the
 * runs, getstress reads their stresses and fits one slope per type and component, and calculate
 * turns the slopes into C. The slopes must therefore exist before calculate is called. The two
 * steps share the directory names, which carry the strains from one to the other.
 */
#include "elastic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include <Eigen/Dense>

#include "least_squares.h"
#include "outcar.h"
#include "spg_bridge.h"
#include "textio.h"
#include "tools.h"

// Each row holds the multipliers of the strain for xx, yy, zz, yz, zx, xy, in that order. Row 0 is
// type 1. The shear entries are full shear strains, which deformation_gradient halves. The
// coefficient tables of the direct solvers are worked out from rows 0 and 2, so a change here must
// be carried into them.
const std::vector<std::vector<int>> deformation_type = {
    {1, 2, 3, 4, 5, 6},     {-2, 1, 4, -3, 6, -5}, {3, -5, -1, 6, 2, -4},
    {-4, -6, 5, 1, -3, 2},  {5, 4, 6, -2, -1, -3}, {-6, 3, -2, 5, -4, 1},
};

// Indexed by the class number of crystal_class_of, with type numbers counted from 1. Directories
// are named by position in the row, not by type number: for a hexagonal crystal, type 3 goes into
// directory II. The solvers also rely on the position, so the order within a row matters.
const std::vector<std::vector<int>> choice = {
    {1},                 // cubic
    {1, 3},              // hexagonal
    {1, 3},              // trigonal -3m
    {1, 3},              // trigonal -3
    {1, 3},              // tetragonal 4/mmm
    {1, 3},              // tetragonal 4/m
    {1, 3, 5},           // orthorhombic
    {1, 2, 3, 4, 5},     // monoclinic
    {1, 2, 3, 4, 5, 6},  // triclinic
};

const std::vector<std::string> Roman = {"I", "II", "III", "IV", "V", "VI"};

const std::vector<std::string> vasp_file = {"INCAR", "KPOINTS", "POTCAR"};

namespace elas {

namespace {

namespace fs = std::filesystem;

constexpr double kKiloBarToGPa = -0.1;  // OUTCAR "in kB" (positive = compressive) to stress in GPa
constexpr std::string_view kStrainPrefix = "strain_";  // strain directory: prefix and the strain with "%f"

// Lowest space-group number of each crystal class 0..8.
constexpr int kClassStart[9] = {195, 168, 149, 143, 89, 75, 16, 3, 1};

// Why path cannot be used as a directory of the tree ("" when it can: it is
// absent or a real directory).
std::string directory_obstacle(const std::string &path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a directory is still reported. A path
  // that cannot be examined counts as no obstacle here and is left for the creation to fail on.
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return "";
  if (fs::is_symlink(st)) return path + " is a symbolic link";
  if (!fs::is_directory(st)) return path + " exists and is not a directory";
  return "";
}

// Creates the directory path (name is its last part, as the messages show
// it), or reports that it exists and reuses it.
void make_or_reuse(const std::string &path, const std::string &name) {
  if (fs::is_directory(fs::symlink_status(path))) {
    std::printf("%s is exist! && skip this step!\n", name.c_str());
  } else {
    // Mode 0777 less the umask; a failed run takes it back.
    if (!make_output_directory(path) || !fs::is_directory(fs::symlink_status(path)))
      fatal(strprintf("Error: cannot create the directory %s (%s).\n", path.c_str(), system_reason()));
  }
  std::printf("Created %s folder!\n", name.c_str());
}

// A strain as the shortest text that reads back to it ("1e-07").
std::string strain_text(double strain) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, strain);
  return std::string(buf, r.ptr);
}

// The strain of a directory name "strain_<number>"; false for other names.
bool strain_of_name(std::string_view name, double &strain) {
  if (name.size() <= kStrainPrefix.size() || name.substr(0, kStrainPrefix.size()) != kStrainPrefix) return false;
  const char *p = name.data() + kStrainPrefix.size(), *end = name.data() + name.size();
  // A leading blank is refused here, and the test p == end below refuses trailing text, so neither
  // "strain_ 0.01" nor "strain_0.01x" counts as a strain directory.
  if (*p == ' ' || *p == '\t') return false;
  return parse_double(p, end, strain) && p == end && std::isfinite(strain);
}

// The strain directories of a type directory: name -> strain.
void find_strain_dirs(const std::string &type_dir, std::map<std::string, double> &found) {
  std::error_code ec;
  // Names are added to what found already holds, so calls for several type directories build their
  // union. A directory that cannot be read ends the scan without a message.
  for (fs::directory_iterator it(type_dir, ec), end; !ec && it != end; it.increment(ec)) {
    double strain;
    std::string name = it->path().filename().string();
    if (strain_of_name(name, strain) && it->is_directory(ec)) found[name] = strain;
  }
}

}  // namespace

// The first start that is not above the number decides, which works only because kClassStart
// descends: 194 is below 195 but not below 168, so it gets class 1, and 2 falls through to class
// 8. The class also indexes choice and cal, so all three must keep the same order.
int crystal_class_of(int space_group) {
  if (space_group < 1 || space_group > 230) return kNoClass;
  for (int k = 0; k < 9; ++k)
    if (space_group >= kClassStart[k]) return k;
  return kNoClass;
}

std::string strain_dir_name(double strain) { return std::string(kStrainPrefix) + strprintf("%f", strain); }

// Returns the unit matrix plus the symmetric strain, each shear split evenly over its two entries.
// Type 1 with delta 0.01 gives the rows 1.01 0.03 0.025, 0.03 1.02 0.02 and 0.025 0.02 1.03. A
// type outside 1..6 makes at() throw.
std::vector<std::vector<double>> deformation_gradient(int type, double delta) {
  const std::vector<int> &row = deformation_type.at(type - 1);
  double e[6];
  for (int k = 0; k < 6; ++k) e[k] = delta * row[k];
  return {{1 + e[0], e[5] / 2, e[4] / 2}, {e[5] / 2, 1 + e[1], e[3] / 2}, {e[4] / 2, e[3] / 2, 1 + e[2]}};
}

elastic::elastic(std::vector<double> strain_list, const char *path) : strains(std::move(strain_list)) {
  cal = {&elastic::cal_cub,    &elastic::cal_hexa,   &elastic::cal_trig1,
         &elastic::cal_trig2,  &elastic::cal_tetra1, &elastic::cal_tetra2,
         &elastic::cal_ortho,  &elastic::cal_mono,   &elastic::cal_tric};
  C.assign(6, std::vector<double>(6, 0.0));
  if (!read_poscar_file(path, structure)) missing_input(path);
  std::string why = structure_defect(structure);
  if (!why.empty()) fatal(strprintf("Error: in %s, %s; no crystal class.\n", path, why.c_str()));
  SpgDataset data;
  if (!spgb_get_dataset(spgb_cell_of(structure), data, 0))
    fatal(strprintf("Error: spglib finds no space group for %s (%s); no crystal class.\n", path,
                    spgb_error_message().c_str()));
  crystal_class = crystal_class_of(data.number);
  if (crystal_class == kNoClass)
    fatal(strprintf("Error: space group %d of %s is outside 1..230; no crystal class.\n", data.number, path));
  used_types = choice[crystal_class];
  // Both arrays are indexed by position in used_types, then stress by strain and component and
  // slope by component alone. getstress may find another number of strains and resizes stress,
  // while slope keeps its shape.
  stress.assign(used_types.size(), std::vector<std::vector<double>>(strains.size(), std::vector<double>(6, 0.0)));
  slope.assign(used_types.size(), std::vector<double>(6, 0.0));
}

// --- generate step ------------------------------------------------------------------

void elastic::generate() {
  // Everything that would stop the run is found before the first directory.
  for (double delta : strains)
    if (!std::isfinite(delta)) fatal("Error: a strain is not a finite number; no directory made.\n");
  // Each strain has a directory of its own: strains that print alike with
  // "%f" (1e-7 and 2e-7, or a strain given twice) would share one, and two
  // names of one value (strain_0.000000 and strain_-0.000000, for 0 and -0 or
  // -1e-9) would be one strain in two directories, counted twice by -d.
  for (std::size_t j = 0; j < strains.size(); ++j)
    for (std::size_t k = 0; k < j; ++k) {
      const std::string a = strain_dir_name(strains[k]), b = strain_dir_name(strains[j]);
      double va = 0, vb = 0;
      if (a == b)
        fatal(strprintf("Error: the strains %zu (%s) and %zu (%s) of the list both name the directory %s; give "
                        "strains that differ in the six decimals of the directory names; no directory made.\n",
                        k + 1, strain_text(strains[k]).c_str(), j + 1, strain_text(strains[j]).c_str(), b.c_str()));
      if (strain_of_name(a, va) && strain_of_name(b, vb) && va == vb)
        fatal(strprintf("Error: the strains %zu (%s) and %zu (%s) of the list are one strain in the six decimals "
                        "of the directory names (%s and %s); give strains that differ there; no directory made.\n",
                        k + 1, strain_text(strains[k]).c_str(), j + 1, strain_text(strains[j]).c_str(), a.c_str(),
                        b.c_str()));
    }
  for (std::size_t p = 0; p < used_types.size(); ++p)
    for (double delta : strains) {
      std::vector<std::vector<double>> F = deformation_gradient(used_types[p], delta);
      double f[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f[i][j] = F[i][j];
      // Written as a negated test so that a determinant that is not a number is refused too. Type
      // 1 with strain -0.5 has determinant -3.125 and stops here.
      if (!(det3(f) > 0))
        fatal(strprintf("Error: the strain %f of type %s turns the cell flat or inside out; no directory made.\n",
                        delta, Roman[used_types[p] - 1].c_str()));
    }
  // The whole tree is checked before anything is made, so a blocked path in the last type does not
  // leave the earlier ones half built.
  for (std::size_t p = 0; p < used_types.size(); ++p) {
    std::string why = directory_obstacle(Roman[p]);
    for (std::size_t j = 0; why.empty() && j < strains.size(); ++j)
      why = directory_obstacle(Roman[p] + "/" + strain_dir_name(strains[j]));
    if (!why.empty()) fatal(strprintf("Error: %s; no directory made.\n", why.c_str()));
  }

  for (std::size_t p = 0; p < used_types.size(); ++p) {
    const std::string &type_dir = Roman[p];
    make_or_reuse(type_dir, type_dir);
    for (double delta : strains) {
      const std::string name = strain_dir_name(delta);
      const std::string dir = type_dir + "/" + name;
      make_or_reuse(dir, name);
      // The structure is written again even when the directory was reused, so it follows the
      // current input.
      generatefile((dir + "/POSCAR").c_str(), deformation_gradient(used_types[p], delta));
      for (const std::string &f : vasp_file) {
        // An input file absent from the working directory is skipped, while a failed copy of one
        // that exists ends the run.
        if (!file_exists(f)) continue;
        if (!copy_file((dir + "/" + f).c_str(), f.c_str()))
          fatal(strprintf("Error: %s was not copied into %s.\n", f.c_str(), dir.c_str()));
      }
    }
  }
}

void elastic::generatefile(const char *name, const std::vector<std::vector<double>> &F) {
  // Each lattice vector is multiplied by F, with the sums read from structure and stored in the
  // copy, so components already changed do not enter later ones. Everything but the lattice is
  // written as it was read.
  POSCAR strained = structure;
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 3; ++j)
      strained.vec[r][j] = structure.vec[r][0] * F[j][0] + structure.vec[r][1] * F[j][1] +
                           structure.vec[r][2] * F[j][2];
  if (!write_poscar_file(name, strained)) fatal(strprintf("Error: cannot write %s (%s).\n", name, system_reason()));
}

// --- derive step: stresses and slopes ------------------------------------------------

void elastic::getstress(const char *name) {
  std::string problems;
  std::map<std::string, double> found;
  for (std::size_t p = 0; p < used_types.size(); ++p) {
    if (fs::is_directory(Roman[p]))
      find_strain_dirs(Roman[p], found);
    else
      problems += missing_text(Roman[p]);
  }
  if (found.empty())
    fatal(problems + strprintf("Error: no strain directory (%s...) in %s; run --elas -g first.\n",
                               std::string(kStrainPrefix).c_str(), Roman[0].c_str()));
  // Points in increasing strain, whatever order the directories were made in.
  std::vector<std::pair<double, std::string>> points;
  for (const auto &[dir, strain] : found) points.emplace_back(strain, dir);
  std::sort(points.begin(), points.end());
  // From here on the strains found on disk replace the list given to the constructor, so the fit
  // uses the values in the directory names, rounded to six decimals.
  strains.clear();
  for (const auto &pt : points) strains.push_back(pt.first);

  stress.assign(used_types.size(), std::vector<std::vector<double>>(strains.size(), std::vector<double>(6, 0.0)));
  int missing = 0;
  for (std::size_t p = 0; p < used_types.size(); ++p)
    for (std::size_t j = 0; j < points.size(); ++j) {
      const std::string outcar = Roman[p] + "/" + points[j].second + "/OUTCAR";
      std::vector<double> kb;
      int numbers = 0;
      // Problems are collected rather than ending the loop, so one run reports every bad or absent
      // OUTCAR. Nothing is fitted unless all of them are usable.
      if (!outcar_stress(outcar, kb, &numbers)) {
        problems += missing_text(outcar);
        ++missing;
      } else if (numbers != 6) {
        problems += strprintf("%s holds no stress line (\"in kB\" and six numbers)!\n", outcar.c_str());
        ++missing;
      } else if (!all_finite(kb.data(), 6)) {
        problems += strprintf("%s holds a stress that is not a finite number!\n", outcar.c_str());
        ++missing;
      } else {
        // Components are kept in the order xx, yy, zz, yz, zx, xy, the one deformation_type uses;
        // the tables below reorder them for printing. A pressure-like 25 kB becomes a stress of
        // -2.5 GPa.
        for (int k = 0; k < 6; ++k) stress[p][j][k] = kKiloBarToGPa * kb[k];
      }
    }
  if (!problems.empty())
    fatal(problems + strprintf("Error: %d strain run(s) without a stress; no Elastic.dat written.\n", missing));

  for (std::size_t p = 0; p < used_types.size(); ++p)
    for (int k = 0; k < 6; ++k) {
      std::vector<double> component(strains.size());
      for (std::size_t j = 0; j < strains.size(); ++j) component[j] = stress[p][j][k];
      // A straight line is fitted, so a stress already present at zero strain goes into the
      // constant term and leaves the slope alone. Stresses of -1 and 3 GPa at strains -0.01 and
      // 0.01 give a slope of 200 GPa and a constant of 1.
      Eigen::VectorXd line = FitterLeastSquareMethod(strains, component, 1);
      if (line.size() != 2)
        fatal(strprintf("Error: the strain runs of %s give no slope (at least two different strains are "
                        "needed); no Elastic.dat written.\n",
                        Roman[p].c_str()));
      slope[p][k] = line[1];
    }

  // Tables in the OUTCAR column order XX, YY, ZZ, XY, YZ, ZX.
  std::vector<TextWriter> tables(used_types.size());
  for (std::size_t p = 0; p < used_types.size(); ++p) {
    const std::string path = Roman[p] + "/" + name;
    if (!tables[p].open(path)) fatal(strprintf("Error: cannot write %s (%s).\n", path.c_str(), system_reason()));
    tables[p].put("\tStrain       XX(GPa)       YY(GPa)       ZZ(GPa)       XY(GPa)       YZ(GPa)       ZX(GPa)\n");
    for (std::size_t j = 0; j < strains.size(); ++j) {
      const std::vector<double> &s = stress[p][j];
      tables[p].printf("\t%lf       %lf       %lf       %lf       %lf       %lf       %lf\n", strains[j], s[0],
                       s[1], s[2], s[5], s[3], s[4]);
    }
  }
  // Committing waits until every table has been opened and filled, so a table that cannot be
  // opened stops the run before any is committed.
  for (TextWriter &t : tables)
    if (!t.commit()) fatal(strprintf("Error: cannot write %s (%s).\n", t.path().c_str(), system_reason()));
}

// --- derive step: constants -----------------------------------------------------------

void elastic::calculate() {
  if (crystal_class == kNoClass) internal_error("elastic constants without a crystal class");
  cal[crystal_class](this);
  // The upper triangle is authoritative. The direct solvers fill only that half, and for the
  // others this discards the lower half of the computed matrix, so any asymmetry from the fits is
  // dropped rather than averaged.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < i; ++j) C[i][j] = C[j][i];
  PrintElasticProperty("Elastic.dat");
}

void elastic::PrintElasticProperty(const char *path) {
  TextWriter w;
  if (!w.open(path)) fatal(strprintf("Error: cannot write %s (%s).\n", path, system_reason()));
  for (const std::vector<double> &row : C) {
    for (double c : row) w.printf("\t%lf ", c);
    w.put("\n");
  }
  if (!w.commit()) fatal(strprintf("Error: cannot write %s (%s).\n", path, system_reason()));
  std::printf("Create %s !\n", path);
}

// Solves S = C D, where each column of D is a strain pattern and the same column of S its stress
// slopes. The used types fill the first columns and the extras the rest. Together they must number
// exactly six and be independent: neither matrix is preset, and D is inverted without a check.
void elastic::solve_augmented(const std::vector<std::vector<double>> &extra_d,
                              const std::vector<std::vector<double>> &extra_s) {
  Eigen::Matrix<double, 6, 6> D, S;
  std::size_t c = 0;
  for (; c < used_types.size(); ++c)
    for (int r = 0; r < 6; ++r) {
      D(r, c) = deformation_type[used_types[c] - 1][r];
      S(r, c) = slope[c][r];
    }
  for (std::size_t e = 0; e < extra_d.size(); ++e, ++c)
    for (int r = 0; r < 6; ++r) {
      D(r, c) = extra_d[e][r];
      S(r, c) = extra_s[e][r];
    }
  Eigen::Matrix<double, 6, 6> result = S * D.partialPivLu().inverse();
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) C[i][j] = result(i, j);
}

// Voigt components, to name the entries of a slope vector and of C.
enum Voigt { xx, yy, zz, yz, zx, xy };

// One entry of C set from an unknown: C[i][j] = sign · x.
struct Fill {
  int i, j, sign;
};

// The fixed linear system of a direct solver: row r of A holds the
// coefficients of the unknowns in Hooke's law for the slope b[r], taken from
// type position b[r].first (0: type I, 1: type III), component b[r].second.
struct DirectSystem {
  // Column k of A and fill[k] belong to the same unknown, and A has as many rows as columns.
  // Reordering the unknowns means changing both together.
  std::vector<std::vector<int>> A;
  std::vector<std::pair<int, Voigt>> b;
  std::vector<std::vector<Fill>> fill;  // per unknown, the entries of C it sets
  bool c66_from_c11_c12;                // C66 = (C11 - C12)/2 afterwards
};

namespace {

// Entries shared by the uniaxial classes: C11 = C22, C12, C13 = C23, C33, C44 = C55.
const std::vector<Fill> kC11 = {{xx, xx, 1}, {yy, yy, 1}}, kC12 = {{xx, yy, 1}},
                        kC13 = {{xx, zz, 1}, {yy, zz, 1}}, kC33 = {{zz, zz, 1}},
                        kC44 = {{yz, yz, 1}, {zx, zx, 1}}, kC66 = {{xy, xy, 1}},
                        kC14 = {{xx, yz, 1}, {yy, yz, -1}, {zx, xy, 1}},
                        kC15 = {{xx, zx, 1}, {yy, zx, -1}, {yz, xy, -1}},
                        kC16 = {{xx, xy, 1}, {yy, xy, -1}};

const DirectSystem kCubic = {{{1, 5, 0}, {2, 4, 0}, {0, 0, 4}},
                             {{0, xx}, {0, yy}, {0, yz}},
                             {{{xx, xx, 1}, {yy, yy, 1}, {zz, zz, 1}},
                              {{xx, yy, 1}, {xx, zz, 1}, {yy, zz, 1}},
                              {{yz, yz, 1}, {zx, zx, 1}, {xy, xy, 1}}},
                             false};

const DirectSystem kHexagonal = {
    {{1, 2, 3, 0, 0}, {2, 1, 3, 0, 0}, {0, 0, 3, 3, 0}, {0, 0, 0, 0, 4}, {3, -5, -1, 0, 0}},
    {{0, xx}, {0, yy}, {0, zz}, {0, yz}, {1, xx}},
    {kC11, kC12, kC13, kC33, kC44},
    true};

// C14 couples the yz strain to xx and, with opposite sign, to yy, hence 4 and -4 in the first two
// rows. In the yz row it multiplies e_xx - e_yy = 1 - 2 = -1, and in the zx row the xy strain 6.
const DirectSystem kTrigonal3m = {{{1, 2, 3, 4, 0, 0},
                                   {2, 1, 3, -4, 0, 0},
                                   {0, 0, 3, 0, 3, 0},
                                   {0, 0, 0, -1, 0, 4},
                                   {0, 0, 0, 6, 0, 5},
                                   {3, -5, -1, 6, 0, 0}},
                                  {{0, xx}, {0, yy}, {0, zz}, {0, yz}, {0, zx}, {1, xx}},
                                  {kC11, kC12, kC13, kC14, kC33, kC44},
                                  true};

// C15 adds a seventh unknown, so the yy slope of type III joins as a seventh equation. In the yz
// row C15 multiplies minus the xy strain, which gives -6.
const DirectSystem kTrigonal3 = {{{1, 2, 3, 4, 5, 0, 0},
                                  {2, 1, 3, -4, -5, 0, 0},
                                  {0, 0, 3, 0, 0, 3, 0},
                                  {0, 0, 0, -1, -6, 0, 4},
                                  {0, 0, 0, 6, -1, 0, 5},
                                  {3, -5, -1, 6, 2, 0, 0},
                                  {-5, 3, -1, -6, -2, 0, 0}},
                                 {{0, xx}, {0, yy}, {0, zz}, {0, yz}, {0, zx}, {1, xx}, {1, yy}},
                                 {kC11, kC12, kC13, kC14, kC15, kC33, kC44},
                                 true};

const DirectSystem kTetragonal4mmm = {{{1, 2, 3, 0, 0, 0},
                                       {2, 1, 3, 0, 0, 0},
                                       {0, 0, 3, 3, 0, 0},
                                       {0, 0, 0, 0, 4, 0},
                                       {0, 0, 0, 0, 0, 6},
                                       {3, -5, -1, 0, 0, 0}},
                                      {{0, xx}, {0, yy}, {0, zz}, {0, yz}, {0, xy}, {1, xx}},
                                      {kC11, kC12, kC13, kC33, kC44, kC66},
                                      false};

// C16 enters xx and yy with opposite signs, times the xy strain: 6 and -6 for type I, -4 and 4 for
// type III. In the xy row it multiplies e_xx - e_yy = -1.
const DirectSystem kTetragonal4m = {{{1, 2, 3, 0, 6, 0, 0},
                                     {2, 1, 3, 0, -6, 0, 0},
                                     {0, 0, 3, 3, 0, 0, 0},
                                     {0, 0, 0, 0, 0, 4, 0},
                                     {0, 0, 0, 0, -1, 0, 6},
                                     {3, -5, -1, 0, -4, 0, 0},
                                     {-5, 3, -1, 0, 4, 0, 0}},
                                    {{0, xx}, {0, yy}, {0, zz}, {0, yz}, {0, xy}, {1, xx}, {1, yy}},
                                    {kC11, kC12, kC13, kC33, kC16, kC44, kC66},
                                    false};

}  // namespace

// Gathers the chosen slopes into a square system and spreads each unknown over the entries that
// symmetry ties to it. Entries no unknown sets keep the zeros from the constructor. The system
// must be solvable, as the result is not checked.
void elastic::solve_direct(const DirectSystem &system) {
  const int n = static_cast<int>(system.b.size());
  Eigen::MatrixXd a(n, n);
  Eigen::VectorXd rhs(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) a(r, c) = system.A[r][c];
    rhs[r] = slope[system.b[r].first][system.b[r].second];
  }
  Eigen::VectorXd x = a.partialPivLu().solve(rhs);
  for (int k = 0; k < n; ++k)
    for (const Fill &f : system.fill[k]) C[f.i][f.j] = f.sign * x[k];
  // This needs C11 and C12 already stored: 160 and 60 give 50.
  if (system.c66_from_c11_c12) C[xy][xy] = (C[xx][xx] - C[xx][yy]) / 2;
}

void elastic::cal_cub() { solve_direct(kCubic); }
void elastic::cal_hexa() { solve_direct(kHexagonal); }
void elastic::cal_trig1() { solve_direct(kTrigonal3m); }
void elastic::cal_trig2() { solve_direct(kTrigonal3); }
void elastic::cal_tetra1() { solve_direct(kTetragonal4mmm); }
void elastic::cal_tetra2() { solve_direct(kTetragonal4m); }

void elastic::cal_ortho() {
  // C44, C55, C66 from type I alone: its yz, zx, xy strains are 4, 5, 6.
  std::vector<std::vector<double>> d(3, std::vector<double>(6, 0.0)), s = d;
  for (int k = yz; k <= xy; ++k) {
    d[k - yz][k] = 1.0;
    s[k - yz][k] = slope[0][k] / deformation_type[0][k];
  }
  solve_augmented(d, s);
}

void elastic::cal_mono() {
  // Shear block of types I and II: [s_yz s_xy] = [e_yz e_xy] [[C44 C46] [C46 C66]].
  Eigen::Matrix2d M, N;
  // Positions 0 and 1 of slope are types 1 and 2 for this class, so they match these rows of
  // deformation_type. M holds 4, 6 and -3, -5, with determinant -2, and can be inverted.
  M << deformation_type[0][yz], deformation_type[0][xy], deformation_type[1][yz], deformation_type[1][xy];
  N << slope[0][yz], slope[0][xy], slope[1][yz], slope[1][xy];
  Eigen::Matrix2d X = M.inverse() * N;
  std::vector<double> d(6, 0.0), s(6, 0.0);
  // Five types leave one column open. It is filled with the response to a unit xy shear, which is
  // the C46 and C66 just found and zero elsewhere.
  d[xy] = 1.0;
  s[yz] = X(0, 1);  // C46
  s[xy] = X(1, 1);  // C66
  solve_augmented({d}, {s});
}

// All six types are used here, so they fill D and S without any added columns.
void elastic::cal_tric() { solve_augmented({}, {}); }

}  // namespace elas
