// The option dispatcher: one action per run, chosen by the exact spelling of
// the first word; the table below lists every option with the word counts it
// accepts and the call it makes. Also the small actions done here (--del,
// --vol, --atom, --en, --enth) and the banners.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Eigenval.h"
#include "acneb.h"
#include "band.h"
#include "cif.h"
#include "chgcar.h"
#include "dos.h"
#include "emc.h"
#include "elastic.h"
#include "bskpt.h"
#include "incar.h"
#include "kpta.h"
#include "outcar.h"
#include "potcar.h"
#include "pzt_plot.h"
#include "read_write.h"
#include "shermo.h"
#include "structure_operator.h"
#include "textio.h"
#include "tools.h"
#include "wavefun.h"

namespace {

constexpr int kAny = kAnyWords;
using Call = std::function<int(const Args &)>;

// One accepted form: a word count range and, where given, the sub-option word w1.
struct Form {
  int min_words;
  int max_words;
  const char *sub;  // required w1, or nullptr
  Call call;
};

// Where a number word an option refuses goes (see Args): standard output
// with status 1, the same with the 255 of --del, or the running record of the
// structure family, as the option's other refusals.
enum class WordRefusal { plain, status255, record };

struct Option {
  const char *spelling;
  std::vector<Form> forms;
  int nomatch_status;  // status when no form matches the word count
  WordRefusal words = WordRefusal::plain;
};

// --- actions done by the dispatcher itself ----------------------------------------

// Reads the structure file name; a file that cannot be opened ends the run with status 255.
void read_input_structure(const std::string &name, POSCAR &pos) {
  if (!read_poscar_file(name, pos)) fatal_status(name + " is not exist!\n", 255);
}

int action_del(const Args &a) {
  POSCAR pos;
  read_input_structure(a.s(1), pos);
  std::string why = structure_defect(pos);
  if (!why.empty()) fatal_status("ERROR! In the input, " + why + "; nothing written.\n", 255);
  direct_to_carts(pos);
  int axis = std::strcmp(a.w(3), "x") == 0 ? 0 : std::strcmp(a.w(3), "y") == 0 ? 1 : -1;
  if (axis < 0) fatal_status("Axis is wrong! Please check!\n", 255);
  double lo = a.r(4), hi = a.r(5);
  for (int k = 0; k < pos.nant[0];) {
    double c = pos.xyz[k][axis];
    if (lo < c && c < hi)
      pos = delete_atom(pos, k);
    else
      ++k;
  }
  if (pos.nant[0] == 0)  // a POSCAR without atoms is no structure
    fatal_status(strprintf("ERROR! Every atom lies between %g and %g; nothing written.\n", lo, hi), 255);
  if (!write_poscar_file(a.s(2), pos)) fatal(a.s(2) + " cannot open \n");
  return 0;
}

// Reads the structure named by w1 (or INPOS); status 255 when it cannot be opened.
void read_structure_arg(const Args &a, POSCAR &pos) {
  read_input_structure(a.n() >= 1 ? a.s(1) : "INPOS", pos);
}

int action_dos(const Args &a) {
  DOS().GetDos(a.argc, a.argv);
  return 0;
}

int action_vol(const Args &a) {
  POSCAR pos;
  read_structure_arg(a, pos);
  // A lattice of a number that is not finite, or of no volume, has no volume
  // to print (nan, inf or 0.000000), as no cell can be built from it.
  const std::string why = structure_defect(pos);
  if (!why.empty()) fatal("ERROR! In the input, " + why + "; no volume.\n");
  std::printf("%lf\n", volume(pos.vec));
  return 0;
}

int action_atom(const Args &a) {
  POSCAR pos;
  read_structure_arg(a, pos);
  if (!write_file("ATOM_NUM", strprintf("%d\n", pos.nant[0]))) fatal("ATOM_NUM cannot open \n");
  return 0;
}

// The final energy of "OUTCAR"; a missing file, one without an energy line
// or a final energy that is no finite number (a diverged run) ends the run.
double final_energy() {
  double e = 0;
  bool found = false;
  if (!outcar_energy("OUTCAR", e, &found)) fatal("OUTCAR IS NOT EXIST!\n");
  if (!found) fatal("Error: OUTCAR holds no \"energy(sigma->0) =\" line with a number; no energy.\n");
  if (!std::isfinite(e))
    fatal(strprintf("Error: the last \"energy(sigma->0) =\" of OUTCAR is not a finite number (%g); "
                    "no energy.\n", e));
  return e;
}

int action_en(const Args &) {
  if (!write_file("OUTCAR_ENERGY", strprintf("%lf\n", final_energy())))
    fatal("Error: cannot write OUTCAR_ENERGY.\n");
  return 0;
}

int action_enth(const Args &a) {
  std::vector<double> mu;
  for (int k = 1; k <= a.n(); ++k) mu.push_back(a.r(k));
  double h = 0;
  std::string why = formation_enthalpy(final_energy(), mu, h);
  if (!why.empty()) fatal(why);
  std::printf("%lf\n", h);
  return 0;
}

int action_db(const Args &) {
  _outcar::OUTCAR outcar;
  if (!outcar.opened()) fatal("OUTCAR in not exist!\n");
  // A sheet of nothing would be appended as if a run were recorded.
  if (outcar.holds_nothing())
    fatal("Error: OUTCAR holds none of the values and blocks of the data sheet: it is empty or no output of VASP; "
          "log.sdata is left as it was.\n");
  outcar.output("log.sdata");
  return 0;
}

// --- volumetric data -----------------------------------------------------------------

int action_chg2cub(const Args &a) {
  CHGCAR chg;
  chg.ChgcarToCube(a.w(1), a.w(2));
  return 0;
}

int action_cub2chg(const Args &a) {
  const int orbital = a.n() >= 3 ? a.i(3) : 0;
  Cube cube(a.w(1));
  cube.CubeToChgcar(a.w(2), orbital);
  return 0;
}

int action_bader(const Args &a) {
  CHGCAR chg;
  chg.operator_bader(a.argc, a.argv);
  return 0;
}

int action_vcd_split(const Args &a) {
  CHGCAR chg;
  chg.readchgcar(a.n() == 1 ? "CHGCAR" : a.w(2));
  chg.write_spin_split("CHGTOT.vasp", "CHGSPIN.vasp", "CHGSPIN_UP.vasp", "CHGSPIN_DW.vasp");
  return 0;
}

int action_vcd_series(const Args &a, bool sum) {
  CHGCAR chg;
  chg.series_oper(a.argc, a.argv, sum);
  return 0;
}

// --- structure editing options ---------------------------------------------------------------

// Real words k .. k+8 of the argument list as a 3x3 matrix, row by row.
void real_matrix(const Args &a, int k, double m[3][3]) {
  for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = a.r(k + i);
}

int super_form(const Args &a, const std::string &in, const std::string &out, int k) {
  int n[3] = {a.i(k), a.i(k + 1), a.i(k + 2)};
  EV_supercell(in, out, n);
  return 0;
}

int rot_form(const Args &a, const std::string &in, const std::string &out, int k) {
  double angles[3] = {a.r(k), a.r(k + 1), a.r(k + 2)};
  EV_rotproj(in, out, angles);
  return 0;
}

int ind_form(const Args &a, const std::string &in, const std::string &out, int k) {
  const int v[6] = {a.i(k), a.i(k + 1), a.i(k + 2), a.i(k + 3), a.i(k + 4), a.i(k + 5)};
  EV_indproj(in, out, v[0], v[1], v[2], v[3], v[4], v[5]);
  return 0;
}

int mat_form(const Args &a, const std::string &in, const std::string &out, int k) {
  double m[3][3];
  real_matrix(a, k, m);
  EV_matproj(in, out, m);
  return 0;
}

// The orientation words of --redef: lattice words a, b, c; axis words x, y, z;
// plane words xy, xz, yz, the plane's axis other than X being P. False when a
// word is outside its set, A equals B, or the plane does not contain the axis.
bool redef_orientation(const Args &a, int k, int &va, int &vx, int &vb, int &vp) {
  auto index_of = [](const std::string &w, const char *const *set) {
    for (int i = 0; i < 3; ++i)
      if (w == set[i]) return i;
    return -1;
  };
  static const char *const kLattice[3] = {"a", "b", "c"}, *const kAxis[3] = {"x", "y", "z"},
                           *const kPlane[3] = {"xy", "xz", "yz"};
  va = index_of(a.s(k), kLattice);
  vx = index_of(a.s(k + 1), kAxis);
  vb = index_of(a.s(k + 2), kLattice);
  int plane = index_of(a.s(k + 3), kPlane);
  vp = plane + 1 - vx;  // "xy" -> 1 - X, "xz" -> 2 - X, "yz" -> 3 - X
  return va >= 0 && vx >= 0 && vb >= 0 && plane >= 0 && va != vb && vp >= 0 && vp <= 2 &&
         vp != vx;
}

int redef_form(const Args &a, const std::string &in, const std::string &out, int k, bool orient) {
  int m[3][3], va = 0, vx = 0, vb = 0, vp = 0;
  for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = a.i(k + i);
  if (orient && !redef_orientation(a, k + 9, va, vx, vb, vp))
    refuse("Usage: --redef [input output] m11 m12 m13 m21 m22 m23 m31 m32 m33 [A X B P]\n"
           "  A, B: two different lattice words a, b, c; X: axis word x, y, z;\n"
           "  P: plane word xy, xz, yz that contains X. Nothing written.\n");
  EV_redefine(in, out, m, 0.001, va, vx, vb, vp, orient);
  return 0;
}

int fixc_form(const Args &a, const std::string &in, const std::string &out, int k) {
  const char letters[3] = {a.c(k + 3), a.c(k + 4), a.c(k + 5)};
  const double lo = a.r(k + 1), hi = a.r(k + 2);
  EV_fixatomcoor(in, out, a.s(k), lo, hi, letters);
  return 0;
}

// --fixa and --fixe: input, output, the list, then three flag words.
void flag_list_words(const Args &a, const char *option, const char *list, char letters[3]) {
  if (a.n() < 5)
    refuse(strprintf("Usage: %s input output %s... flag_x flag_y flag_z (T or F). Nothing written.\n",
                     option, list));
  for (int j = 0; j < 3; ++j) letters[j] = a.c(a.n() - 2 + j);
}

int action_fixa(const Args &a) {
  char letters[3];
  flag_list_words(a, "--fixa", "atom_index|n-m|all", letters);
  EV_fixatomindex(a.s(1), a.s(2), a.argc, a.argv, letters);
  return 0;
}

int action_fixe(const Args &a) {
  char letters[3];
  flag_list_words(a, "--fixe", "element", letters);
  std::vector<std::string> elements;
  for (int k = 3; k <= a.n() - 3; ++k) elements.push_back(a.s(k));
  EV_fixatomele(a.s(1), a.s(2), elements, letters);
  return 0;
}

// --move: the mode is w1 when it is "-c" or "-d"; k is the place of the axis word.
int move_form(const Args &a, const std::string &in, const std::string &out, int k) {
  std::string mode = a.s(1) == "-c" || a.s(1) == "-d" ? a.s(1) : "";
  const double lo = a.r(k + 1), hi = a.r(k + 2);
  const double shift[3] = {a.r(k + 3), a.r(k + 4), a.r(k + 5)};
  EV_move(in, out, mode, a.s(k), shift, lo, hi);
  return 0;
}

// Forms of the k-path options: [points] or in out [points]; INPOS, PRIMPOS, 20.
std::vector<Form> kpath_forms(void (*handler)(const std::string &, const std::string &, int)) {
  return {{0, 0, nullptr, [=](const Args &) { handler("INPOS", "PRIMPOS", 20); return 0; }},
          {1, 1, nullptr, [=](const Args &a) { handler("INPOS", "PRIMPOS", a.i(1)); return 0; }},
          {2, 2, nullptr, [=](const Args &a) { handler(a.s(1), a.s(2), 20); return 0; }},
          {3, 3, nullptr, [=](const Args &a) { handler(a.s(1), a.s(2), a.i(3)); return 0; }}};
}

// --- k-point meshes and lists -----------------------------------------------------------

// Words that give the mesh of a mode: one for "ka" (k-points per reciprocal
// atom) and "kv" (spacing), three for "kpt" (the divisions).
int mesh_word_count(const std::string &mode) { return mode == "kpt" ? 3 : 1; }

// The mesh choice in the words from 1 on, with the letter.
MeshChoice mesh_words(const Args &a, const std::string &mode, char letter) {
  if (mode == "ka") return mesh_by_kppra(a.i(1), letter);
  if (mode == "kv") return mesh_by_spacing(a.r(1), letter);
  return mesh_given({{a.i(1), a.i(2), a.i(3)}}, letter);
}

// Forms of --ka and its aliases: [kppra [letter]]; 1000, G.
std::vector<Form> kppra_forms() {
  return {{0, 0, nullptr, [](const Args &) { E_ikppra("INPOS", 'G', 1000); return 0; }},
          {1, 1, nullptr, [](const Args &a) { E_ikppra("INPOS", 'G', a.i(1)); return 0; }},
          {2, 2, nullptr, [](const Args &a) { E_ikppra("INPOS", a.c(2), a.i(1)); return 0; }}};
}

// Forms of --kv and its aliases: [spacing [letter]]; 0.5, G.
std::vector<Form> spacing_forms() {
  return {{0, 0, nullptr, [](const Args &) { E_ikspac("INPOS", 'G', 0.5); return 0; }},
          {1, 1, nullptr, [](const Args &a) { E_ikspac("INPOS", 'G', a.r(1)); return 0; }},
          {2, 2, nullptr, [](const Args &a) { E_ikspac("INPOS", a.c(2), a.r(1)); return 0; }}};
}

// Forms of --k and its aliases: n1 n2 n3 letter; any other count 1 1 1 G.
std::vector<Form> mesh_forms() {
  return {{4, 4, nullptr, [](const Args &a) { w_kpt(a.c(4), {{a.i(1), a.i(2), a.i(3)}}); return 0; }},
          {0, kAny, nullptr, [](const Args &) { w_kpt('G', {{1, 1, 1}}); return 0; }}};
}

// Forms of the lists of a mesh and the path (--kahse, --unka, ...): no word (8000
// k-points per reciprocal atom, spacing 0.5 or mesh 1 1 1; step 0.05; G), the
// mesh words and the step, or these and the letter.
using PathListHandler = void (*)(const std::string &, const MeshChoice &, double);
std::vector<Form> path_list_forms(PathListHandler handler, const std::string &mode) {
  const MeshChoice def = mode == "ka"   ? mesh_by_kppra(8000, 'G')
                         : mode == "kv" ? mesh_by_spacing(0.5, 'G')
                                        : mesh_given({{1, 1, 1}}, 'G');
  const int k = mesh_word_count(mode);
  return {{0, 0, nullptr, [=](const Args &) { handler("INPOS", def, 0.05); return 0; }},
          {k + 1, k + 1, nullptr,
           [=](const Args &a) {
             const MeshChoice mesh = mesh_words(a, mode, 'G');
             handler("INPOS", mesh, a.r(k + 1));
             return 0;
           }},
          {k + 2, k + 2, nullptr, [=](const Args &a) {
             const MeshChoice mesh = mesh_words(a, mode, a.c(k + 2));
             handler("INPOS", mesh, a.r(k + 1));
             return 0;
           }}};
}

void unfolding_list(const std::string &file, const MeshChoice &choice, double step) {
  getunfoldkpoints(file, choice, step, "redef.in");
}

// Forms of the lists of a mesh alone (--fska, --3dkv, ...): the mesh words, or
// these and the letter.
using MeshListHandler = void (*)(const std::string &, const MeshChoice &);
std::vector<Form> mesh_list_forms(MeshListHandler handler, const std::string &mode) {
  const int k = mesh_word_count(mode);
  return {{k, k, nullptr, [=](const Args &a) { handler("INPOS", mesh_words(a, mode, 'G')); return 0; }},
          {k + 1, k + 1, nullptr,
           [=](const Args &a) { handler("INPOS", mesh_words(a, mode, a.c(k + 1))); return 0; }}};
}

// Forms of the INCAR edits: any words, the handler reads them itself.
std::vector<Form> incar_edit_forms(void (*handler)(int, char **)) {
  return {{0, kAny, nullptr, [=](const Args &a) { handler(a.argc, a.argv); return 0; }}};
}

// --- Fermi surfaces, 3-D band grids and unfolding -------------------------------------
// They share fermi_setup (dos.h): LORBIT, ISPIN and E_F; each command writes
// Fermi_Energy once its inputs are read and checked.

// The EIGENVAL of the run, classified against E_F; its spin count must be INCAR's.
EIGENVAL run_eigenval(const FermiSetup &f) {
  EIGENVAL ev("EIGENVAL", f.efermi);
  if (ev.ISPIN != f.run.ispin)
    fatal(strprintf("Error: EIGENVAL holds %d spin(s) but INCAR gives ISPIN = %d: they belong to different runs.\n",
                    ev.ISPIN, f.run.ispin));
  return ev;
}

// Band words after "-b" (w1), in the order given; each must be a whole
// number (the handler checks the range).
std::vector<int> band_words(const Args &a) {
  std::vector<int> bands;
  if (a.s(1) == "-b")
    for (int k = 2; k <= a.n(); ++k) bands.push_back(static_cast<int>(integer_word(a.w(k), INT_MIN, INT_MAX)));
  return bands;
}

int action_fsxd(const Args &a) {
  const FermiSetup f = fermi_setup();
  const EIGENVAL ev = run_eigenval(f);
  const std::vector<int> words = band_words(a);
  ev.TranEigenToXcrysden(std::set<int>(words.begin(), words.end()), f.efermi);
  return 0;
}

int action_fs(const Args &a) {
  const FermiSetup f = fermi_setup();
  BAND procar;  // the weights only
  if (fs_needs_procar(a.argc, a.argv)) procar.readPROCAR(f.run.ispin, f.run.lorbit);
  const EIGENVAL ev = run_eigenval(f);
  ev.TranEigenToFermiSurface(f.efermi, procar, a.argc, a.argv);
  return 0;
}

int action_3dbs(const Args &a) {
  const std::vector<int> bands = band_words(a);
  const FermiSetup f = fermi_setup();
  run_eigenval(f).get3dband(bands, f.efermi);
  return 0;
}

int action_unfold(const Args &) {
  const FermiSetup f = fermi_setup();
  run_eigenval(f).getunfold(f.efermi);
  return 0;
}

// --pote: the functional, element and suffix words split as split_pote_words says.
int action_pote(const Args &a) {
  const PoteWords p = split_pote_words(a.words_from(1));
  pot_merge_element(p.elements, p.functional, p.suffixes);
  return 0;
}

// Forms of --elas: -g|-generate [strains...], -d|-derive (further words ignored).
const std::vector<double> kDefaultStrains = {-0.005, -0.003, -0.001, 0.0, 0.001, 0.003, 0.005};

std::vector<Form> elas_forms() {
  std::vector<Form> forms;
  for (const char *g : {"-g", "-generate"}) {
    forms.push_back({1, 1, g, [](const Args &) { elas::elastic(kDefaultStrains, "INPOS").generate(); return 0; }});
    forms.push_back({2, kAny, g, [](const Args &a) {
                       std::vector<double> strains;
                       for (int k = 2; k <= a.n(); ++k) strains.push_back(a.r(k));
                       elas::elastic(strains, "INPOS").generate();
                       return 0;
                     }});
  }
  for (const char *d : {"-d", "-derive"})
    forms.push_back({1, kAny, d, [](const Args &) {
                       elas::elastic run(kDefaultStrains, "INPOS");
                       run.getstress("Stress_Strain");
                       run.calculate();
                       return 0;
                     }});
  return forms;
}

// --- the option table, in the order the spellings are compared ---------------------

const std::vector<Option> &option_table() {
  static const std::vector<Option> table = {
      {"--cif2pos", {{2, kAny, nullptr, [](const Args &a) { TranCIFToPOSCAR(a.w(1), a.w(2)); return 0; }}}, 255},
      {"--pos2cif", {{2, kAny, nullptr, [](const Args &a) { TranPOSCARToCIF(a.w(1), a.w(2)); return 0; }}}, 255},
      {"--chg2cub", {{2, kAny, nullptr, action_chg2cub}}, 255},
      {"--cub2chg", {{2, kAny, nullptr, action_cub2chg}}, 255},
      {"--prim",
       {{0, 0, nullptr, [](const Args &) { EV_primitive("INPOS", "PRIMPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_primitive(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--unit",
       {{0, 0, nullptr, [](const Args &) { EV_unitcell("INPOS", "UNITPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_unitcell(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--symm",
       {{0, 0, nullptr, [](const Args &) { EV_get_symmetry("INPOS"); return 0; }},
        {1, 1, nullptr, [](const Args &a) { EV_get_symmetry(a.s(1)); return 0; }}},
       0},
      {"--super",
       {{3, 3, nullptr, [](const Args &a) { return super_form(a, "INPOS", "SUPERPOS", 1); }},
        {5, 5, nullptr, [](const Args &a) { return super_form(a, a.s(1), a.s(2), 3); }}},
       0, WordRefusal::record},
      {"--affine",
       {{5, 5, nullptr,
         [](const Args &a) {
           const double start = a.r(3), step = a.r(4);
           EV_affine("AFFPOS0", a.s(1), a.s(2), start, step, a.i(5));
           return 0;
         }}},
       0, WordRefusal::record},
      {"--alias",
       {{6, 6, "-tensi",
         [](const Args &a) {
           const double v[4] = {a.r(3), a.r(4), a.r(5), a.r(6)};
           EV_alias_tensile("ALIPOS0", a.s(2), v[0], v[1], v[2], v[3]);
           return 0;
         }},
        {9, 9, "-shear",
         [](const Args &a) {
           const double v[7] = {a.r(3), a.r(4), a.r(5), a.r(6), a.r(7), a.r(8), a.r(9)};
           EV_alias_shear("ALIPOS0", a.s(2), v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
           return 0;
         }}},
       0, WordRefusal::record},
      {"--proj",
       {{6, 6, "-rot", [](const Args &a) { return rot_form(a, a.s(2), a.s(3), 4); }},
        {4, 4, "-rot", [](const Args &a) { return rot_form(a, "INPOS", "PROJPOS", 2); }},
        {9, 9, "-ind", [](const Args &a) { return ind_form(a, a.s(2), a.s(3), 4); }},
        {7, 7, "-ind", [](const Args &a) { return ind_form(a, "INPOS", "PROJPOS", 2); }},
        {12, 12, "-mat", [](const Args &a) { return mat_form(a, a.s(2), a.s(3), 4); }},
        {10, 10, "-mat", [](const Args &a) { return mat_form(a, "INPOS", "PROJPOS", 2); }}},
       0, WordRefusal::record},
      {"--ads",
       {{4, 4, nullptr,
         [](const Args &a) {
           adsorbent(a.s(1), a.s(2), a.s(3), a.r(4));
           return 0;
         }}},
       0},
      {"--redef",
       {{9, 9, nullptr, [](const Args &a) { return redef_form(a, "INPOS", "REDPOS", 1, false); }},
        {11, 11, nullptr, [](const Args &a) { return redef_form(a, a.s(1), a.s(2), 3, false); }},
        {13, 13, nullptr, [](const Args &a) { return redef_form(a, "INPOS", "REDPOS", 1, true); }},
        {15, 15, nullptr, [](const Args &a) { return redef_form(a, a.s(1), a.s(2), 3, true); }}},
       0, WordRefusal::record},
      {"--ieee",
       {{0, 0, nullptr, [](const Args &) { EV_recell("INPOS", "IEEEPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_recell(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--fixc",
       {{6, 6, nullptr, [](const Args &a) { return fixc_form(a, "INPOS", "FIXPOS", 1); }},
        {8, 8, nullptr, [](const Args &a) { return fixc_form(a, a.s(1), a.s(2), 3); }}},
       0, WordRefusal::record},
      {"--fixa", {{0, kAny, nullptr, action_fixa}}, 0},
      {"--fixe", {{0, kAny, nullptr, action_fixe}}, 0},
      {"--ufix",
       {{0, 0, nullptr, [](const Args &) { EV_cleanfix("INPOS"); return 0; }},
        {1, 1, nullptr, [](const Args &a) { EV_cleanfix(a.s(1)); return 0; }}},
       0},
      {"--cartes",
       {{0, 0, nullptr, [](const Args &) { EV_direct_to_carts("INPOS", "NEWPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_direct_to_carts(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--direct",
       {{0, 0, nullptr, [](const Args &) { EV_carts_to_direct("INPOS", "NEWPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_carts_to_direct(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--move",
       {{7, 7, nullptr, [](const Args &a) { return move_form(a, "INPOS", "MOVEPOS", 2); }},
        {9, 9, nullptr, [](const Args &a) { return move_form(a, a.s(2), a.s(3), 4); }},
        {6, 6, nullptr, [](const Args &a) { return move_form(a, "INPOS", "MOVEPOS", 1); }},
        {8, 8, nullptr, [](const Args &a) { return move_form(a, a.s(1), a.s(2), 3); }}},
       0, WordRefusal::record},
      {"--sortc",
       {{1, 1, nullptr,
         [](const Args &a) { EV_atomsort_coord("INPOS", "SORTPOS", a.s(1)); return 0; }},
        {3, 3, nullptr,
         [](const Args &a) { EV_atomsort_coord(a.s(1), a.s(2), a.s(3)); return 0; }}},
       0},
      {"--sorte",
       {{2, 2, nullptr,
         [](const Args &a) { EV_atomsort_element("INPOS", "SORTPOS", a.s(1), a.s(2)); return 0; }},
        {4, 4, nullptr,
         [](const Args &a) { EV_atomsort_element(a.s(1), a.s(2), a.s(3), a.s(4)); return 0; }}},
       0},
      {"--i",
       {{1, kAny, "-pcd", [](const Args &a) { pcd_model(a.argc, a.argv); return 0; }},
        {0, kAny, nullptr, [](const Args &a) { write_INCAR(a.argc, a.argv); return 0; }}},
       0},
      {"--i_append", incar_edit_forms(INCAR_append), 0},
      {"--i_app", incar_edit_forms(INCAR_append), 0},
      {"--i_delete", incar_edit_forms(INCAR_delete), 0},
      {"--i_del", incar_edit_forms(INCAR_delete), 0},
      {"--i_remove", incar_edit_forms(INCAR_remove), 0},
      {"--i_rem", incar_edit_forms(INCAR_remove), 0},
      {"--i_replace", incar_edit_forms(INCAR_replace), 0},
      {"--i_rep", incar_edit_forms(INCAR_replace), 0},
      {"--ldau",
       {{0, kAny, nullptr, [](const Args &) { LDAU("POSCAR").AddLDAU_default(); return 0; }}},
       0},
      {"--ka", kppra_forms(), 0},
      {"--kppra", kppra_forms(), 0},
      {"--kpta", kppra_forms(), 0},
      {"--kv", spacing_forms(), 0},
      {"--kspac", spacing_forms(), 0},
      {"--kptv", spacing_forms(), 0},
      {"--k", mesh_forms(), 0},
      {"--kmesh", mesh_forms(), 0},
      {"--km", mesh_forms(), 0},
      {"--pot",
       {{0, 0, nullptr, [](const Args &) { pot_merge("POSCAR", "-PBE", {}); return 0; }},
        {1, 1, nullptr, [](const Args &a) { pot_merge("POSCAR", a.s(1), {}); return 0; }},
        {2, kAny, nullptr,
         [](const Args &a) { pot_merge("POSCAR", a.s(1), a.words_from(2)); return 0; }}},
       0},
      {"--pote", {{0, kAny, nullptr, action_pote}}, 0},
      {"--check", {{0, kAny, nullptr, [](const Args &) { check(); return 0; }}}, 0},
      {"--kpt3d", kpath_forms(bandskpt_3d), 0},
      {"--kpt2d", kpath_forms(bandskpt_2d), 0},
      {"--kahse", path_list_forms(HSE_mesh, "ka"), 0},
      {"--kvhse", path_list_forms(HSE_mesh, "kv"), 0},
      {"--kmhse", path_list_forms(HSE_mesh, "kpt"), 0},
      {"--dos", {{0, kAny, nullptr, action_dos}}, 0},
      {"--band", {{0, kAny, nullptr, [](const Args &a) { BAND().getband(a.argc, a.argv); return 0; }}}, 0},
      {"--em",
       {{2, 2, "-b",
         [](const Args &a) {
           const int band = a.i(2);
           EMC("EMC.in").get_emc_option(band);
           return 0;
         }},
        {0, kAny, nullptr, [](const Args &) { EMC("EMC.in").get_emc_option(-1); return 0; }}},
       0},
      {"--bader", {{0, kAny, nullptr, action_bader}}, 0},
      {"--wfun", {{0, kAny, nullptr, [](const Args &a) { wavefun(a.argc, a.argv); return 0; }}}, 0},
      {"--neb", {{0, kAny, nullptr, [](const Args &a) { return neb(a.argc, a.argv); }}}, 0},
      {"--vcd",
       {{1, kAny, "-split", action_vcd_split},
        {1, kAny, "-sum", [](const Args &a) { return action_vcd_series(a, true); }},
        {1, kAny, "-diff", [](const Args &a) { return action_vcd_series(a, false); }}},
       0},
      {"--fskv", mesh_list_forms(GetFermiMesh, "kv"), 0},
      {"--fska", mesh_list_forms(GetFermiMesh, "ka"), 0},
      {"--fskm", mesh_list_forms(GetFermiMesh, "kpt"), 0},
      {"--fsxd", {{0, kAny, nullptr, action_fsxd}}, 0},
      {"--fs", {{0, kAny, nullptr, action_fs}}, 0},
      {"--3dkv", mesh_list_forms(Get3DbandMesh, "kv"), 0},
      {"--3dka", mesh_list_forms(Get3DbandMesh, "ka"), 0},
      {"--3dkm", mesh_list_forms(Get3DbandMesh, "kpt"), 0},
      {"--3dbs", {{0, kAny, nullptr, action_3dbs}}, 0},
      {"--unka", path_list_forms(unfolding_list, "ka"), 0},
      {"--unkv", path_list_forms(unfolding_list, "kv"), 0},
      {"--unkm", path_list_forms(unfolding_list, "kpt"), 0},
      {"--unfold", {{0, kAny, nullptr, action_unfold}}, 0},
      {"--thermo", {{0, kAny, nullptr, [](const Args &a) { shermo(a.argc, a.argv); return 0; }}}, 0},
      {"--del", {{5, 5, nullptr, action_del}}, 255, WordRefusal::status255},
      {"--en", {{0, kAny, nullptr, action_en}}, 0},
      {"--enth", {{0, kAny, nullptr, action_enth}}, 0},
      {"--vol", {{0, kAny, nullptr, action_vol}}, 0},
      {"--atom", {{0, kAny, nullptr, action_atom}}, 0},
      {"--hull",
       {{0, 0, nullptr, [](const Args &) { hull_point().pzt_convexhull("data"); return 0; }},
        {1, kAny, nullptr, [](const Args &a) { hull_point().pzt_convexhull(a.w(1)); return 0; }}},
       0},
      {"--elas", elas_forms(), 0},
      {"--db", {{0, kAny, nullptr, action_db}}, 0},
  };
  return table;
}

void print_banner() {
  std::puts("LATTIVOX Version 1.0.0 (2022.7.16)");
  std::puts("An efficient program for high - throughput first principles computations as partner of VASP code.");
  std::puts("Written by the LATTIVOX developers.");
  std::puts("Please send problem reports and suggestions to the LATTIVOX developers' issue tracker.");
}

void print_version() {
  std::puts(" LATTIVOX version 1.0.0 (2022.7.16)\n");
  std::puts(" LATTIVOX - an efficient program for simple and efficient");
  std::puts(" high-throughput computations as partner of VASP code.");
  std::puts(" Written by the LATTIVOX developers.");
}

void print_license() {
  std::puts(" LATTIVOX version 1.0.0 (2022.7.16)");
  std::puts(" This program is distributed in the hope that it will be useful,");
  std::puts(" but WITHOUT ANY WARRANTY; without even the implied warranty of");
  std::puts(" MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.");
}

// Finds the option and the form its words match and runs it.
int dispatch(int argc, char **argv) {
  if (argc < 2) {
    print_banner();
    return 0;
  }
  const char *option = argv[1];
  if (!std::strcmp(option, "-v") || !std::strcmp(option, "-version")) {
    print_version();
    return 0;
  }
  if (!std::strcmp(option, "-l") || !std::strcmp(option, "-license")) {
    print_license();
    return 0;
  }
  Args args{argc, argv};
  for (const Option &opt : option_table()) {
    if (std::strcmp(option, opt.spelling) != 0) continue;
    if (opt.words == WordRefusal::status255) args.status = 255;
    if (opt.words == WordRefusal::record) args.record = kStructureRecord;
    for (const Form &f : opt.forms) {
      if (args.n() < f.min_words || args.n() > f.max_words) continue;
      if (f.sub && std::strcmp(args.w(1), f.sub) != 0) continue;
      for (int k = 1; k <= args.n(); ++k)
        if (std::strlen(args.w(k)) > kMaxLine)
          fatal(strprintf("Error: word %d is longer than %zu characters.\n", k, kMaxLine));
      // The files of a run are put in place together at its end: a run
      // that fails part way leaves none of them behind.
      OutputBatch outputs;
      int status = f.call(args);
      if (!outputs.commit()) fatal("Error: the outputs of this run could not all be put in place.\n");
      std::fflush(stdout);
      return status;
    }
    return opt.nomatch_status;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // The heap grows 32 MB at a time (the memory is taken as it is first
  // written): threads that allocate many rows at once do not queue on the
  // system's lock of the memory map for every step of 128 KB.
  mallopt(M_TOP_PAD, 32 << 20);
  try {
    return dispatch(argc, argv);
  } catch (const Failure &f) {
    return report_failure(f);
  } catch (const std::bad_alloc &) {
    return report_failure(Failure("Error: not enough memory for this run.\n", 1, Failure::Channel::out));
  }
}
