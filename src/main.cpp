// The option dispatcher: one action per run, chosen by the exact spelling of
// the first word; the table below lists every action with its spellings, what
// it serves, the word counts it accepts and the call it makes. Also the small
// actions done here (--del, --vol, --atom, --en, --enth) and the banners.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The record a form's call runs on: the status the run ends with.
struct Run {
  int status = 0;
};

// One accepted form of an option's words: the sub-option word w1 it needs
// (none: any), the word counts and the call, as in the sub-option tables of
// the commands.
using Form = SubOption<Run>;

// Where a number word an option refuses goes (see Args): standard output
// with status 1, the same with the 255 of --del, or the running record of the
// structure family, as the option's other refusals.
enum class WordRefusal { plain, status255, record };

// One action: its spellings (the usual name first, then its other names), a
// line on what it serves, and its forms, tried in order.
struct Option {
  std::vector<const char *> spellings;
  const char *what;
  std::vector<Form> forms;
  int nomatch_status;  // status when no form matches the word count
  WordRefusal words = WordRefusal::plain;
};

// --- actions done by the dispatcher itself ----------------------------------------

// Reads the structure file name; a file that cannot be opened ends the run with status 255.
void read_input_structure(const std::string &name, POSCAR &pos) {
  if (!read_poscar_file(name, pos)) fatal_status(missing_text(name, Missing::lower), 255);
}

void action_del(Run &, const Args &a) {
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
  if (!write_poscar_file(a.s(2), pos)) fatal(a.s(2) + " cannot open (" + system_reason() + ") \n");
}

// Reads the structure named by w1 (or INPOS); status 255 when it cannot be opened.
void read_structure_arg(const Args &a, POSCAR &pos) {
  read_input_structure(a.n() >= 1 ? a.s(1) : "INPOS", pos);
}

void action_dos(Run &, const Args &a) {
  DOS().GetDos(a.argc, a.argv);
}

void action_vol(Run &, const Args &a) {
  POSCAR pos;
  read_structure_arg(a, pos);
  // A lattice of a number that is not finite, or of no volume, has no volume
  // to print (nan, inf or 0.000000), as no cell can be built from it.
  const std::string why = structure_defect(pos);
  if (!why.empty()) fatal("ERROR! In the input, " + why + "; no volume.\n");
  std::printf("%lf\n", volume(pos.vec));
}

void action_atom(Run &, const Args &a) {
  POSCAR pos;
  read_structure_arg(a, pos);
  if (!write_file("ATOM_NUM", strprintf("%d\n", pos.nant[0]))) fatal(strprintf("ATOM_NUM cannot open (%s) \n", system_reason()));
}

// The final energy of "OUTCAR"; a missing file, one without an energy line
// or a final energy that is no finite number (a diverged run) ends the run.
double final_energy() {
  double e = 0;
  bool found = false;
  if (!outcar_energy("OUTCAR", e, &found)) missing_input("OUTCAR");
  if (!found) fatal("Error: OUTCAR holds no \"energy(sigma->0) =\" line with a number; no energy.\n");
  if (!std::isfinite(e))
    fatal(strprintf("Error: the last \"energy(sigma->0) =\" of OUTCAR is not a finite number (%g); "
                    "no energy.\n", e));
  return e;
}

void action_en(Run &, const Args &) {
  if (!write_file("OUTCAR_ENERGY", strprintf("%lf\n", final_energy())))
    fatal(strprintf("Error: cannot write OUTCAR_ENERGY (%s).\n", system_reason()));
}

void action_enth(Run &, const Args &a) {
  std::vector<double> mu;
  for (int k = 1; k <= a.n(); ++k) mu.push_back(a.r(k));
  double h = 0;
  std::string why = formation_enthalpy(final_energy(), mu, h);
  if (!why.empty()) fatal(why);
  std::printf("%lf\n", h);
}

void action_db(Run &, const Args &) {
  _outcar::OUTCAR outcar;
  if (!outcar.opened()) missing_input("OUTCAR", Missing::in);
  // A sheet of nothing would be appended as if a run were recorded.
  if (outcar.holds_nothing())
    fatal("Error: OUTCAR holds none of the values and blocks of the data sheet: it is empty or no output of VASP; "
          "log.sdata is left as it was.\n");
  outcar.output("log.sdata");
}

// --- volumetric data -----------------------------------------------------------------

void action_chg2cub(Run &, const Args &a) {
  CHGCAR chg;
  chg.ChgcarToCube(a.w(1), a.w(2));
}

void action_cub2chg(Run &, const Args &a) {
  const int orbital = a.n() >= 3 ? a.i(3) : 0;
  Cube cube(a.w(1));
  cube.CubeToChgcar(a.w(2), orbital);
}

void action_bader(Run &, const Args &a) {
  CHGCAR chg;
  chg.operator_bader(a.argc, a.argv);
}

void action_vcd_split(Run &, const Args &a) {
  CHGCAR chg;
  chg.readchgcar(a.n() == 1 ? "CHGCAR" : a.w(2));
  chg.write_spin_split("CHGTOT.vasp", "CHGSPIN.vasp", "CHGSPIN_UP.vasp", "CHGSPIN_DW.vasp");
}

void action_vcd_series(const Args &a, bool sum) {
  CHGCAR chg;
  chg.series_oper(a.argc, a.argv, sum);
}

// --- structure editing options ---------------------------------------------------------------

// Real words k .. k+8 of the argument list as a 3x3 matrix, row by row.
void real_matrix(const Args &a, int k, double m[3][3]) {
  for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = a.r(k + i);
}

void super_form(const Args &a, const std::string &in, const std::string &out, int k) {
  int n[3] = {a.i(k), a.i(k + 1), a.i(k + 2)};
  EV_supercell(in, out, n);
}

void rot_form(const Args &a, const std::string &in, const std::string &out, int k) {
  double angles[3] = {a.r(k), a.r(k + 1), a.r(k + 2)};
  EV_rotproj(in, out, angles);
}

void ind_form(const Args &a, const std::string &in, const std::string &out, int k) {
  const int v[6] = {a.i(k), a.i(k + 1), a.i(k + 2), a.i(k + 3), a.i(k + 4), a.i(k + 5)};
  EV_indproj(in, out, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void mat_form(const Args &a, const std::string &in, const std::string &out, int k) {
  double m[3][3];
  real_matrix(a, k, m);
  EV_matproj(in, out, m);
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

void redef_form(const Args &a, const std::string &in, const std::string &out, int k, bool orient) {
  int m[3][3], va = 0, vx = 0, vb = 0, vp = 0;
  for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = a.i(k + i);
  if (orient && !redef_orientation(a, k + 9, va, vx, vb, vp))
    refuse("Usage: --redef [input output] m11 m12 m13 m21 m22 m23 m31 m32 m33 [A X B P]\n"
           "  A, B: two different lattice words a, b, c; X: axis word x, y, z;\n"
           "  P: plane word xy, xz, yz that contains X. Nothing written.\n");
  EV_redefine(in, out, m, 0.001, va, vx, vb, vp, orient);
}

void fixc_form(const Args &a, const std::string &in, const std::string &out, int k) {
  const char letters[3] = {a.c(k + 3), a.c(k + 4), a.c(k + 5)};
  const double lo = a.r(k + 1), hi = a.r(k + 2);
  EV_fixatomcoor(in, out, a.s(k), lo, hi, letters);
}

// --fixa and --fixe: input, output, the list, then three flag words.
void flag_list_words(const Args &a, const char *option, const char *list, char letters[3]) {
  if (a.n() < 5)
    refuse(strprintf("Usage: %s input output %s... flag_x flag_y flag_z (T or F). Nothing written.\n",
                     option, list));
  for (int j = 0; j < 3; ++j) letters[j] = a.c(a.n() - 2 + j);
}

void action_fixa(Run &, const Args &a) {
  char letters[3];
  flag_list_words(a, "--fixa", "atom_index|n-m|all", letters);
  EV_fixatomindex(a.s(1), a.s(2), a.argc, a.argv, letters);
}

void action_fixe(Run &, const Args &a) {
  char letters[3];
  flag_list_words(a, "--fixe", "element", letters);
  std::vector<std::string> elements;
  for (int k = 3; k <= a.n() - 3; ++k) elements.push_back(a.s(k));
  EV_fixatomele(a.s(1), a.s(2), elements, letters);
}

// --move: the mode is w1 when it is "-c" or "-d"; k is the place of the axis word.
void move_form(const Args &a, const std::string &in, const std::string &out, int k) {
  std::string mode = a.s(1) == "-c" || a.s(1) == "-d" ? a.s(1) : "";
  const double lo = a.r(k + 1), hi = a.r(k + 2);
  const double shift[3] = {a.r(k + 3), a.r(k + 4), a.r(k + 5)};
  EV_move(in, out, mode, a.s(k), shift, lo, hi);
}

// Forms of the k-path options: [points] or in out [points]; INPOS, PRIMPOS, 20.
std::vector<Form> kpath_forms(void (*handler)(const std::string &, const std::string &, int)) {
  return {{{}, 0, 0, [=](Run &, const Args &) { handler("INPOS", "PRIMPOS", 20); }},
          {{}, 1, 1, [=](Run &, const Args &a) { handler("INPOS", "PRIMPOS", a.i(1)); }},
          {{}, 2, 2, [=](Run &, const Args &a) { handler(a.s(1), a.s(2), 20); }},
          {{}, 3, 3, [=](Run &, const Args &a) { handler(a.s(1), a.s(2), a.i(3)); }}};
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
  return {{{}, 0, 0, [](Run &, const Args &) { E_ikppra("INPOS", 'G', 1000); }},
          {{}, 1, 1, [](Run &, const Args &a) { E_ikppra("INPOS", 'G', a.i(1)); }},
          {{}, 2, 2, [](Run &, const Args &a) { E_ikppra("INPOS", a.c(2), a.i(1)); }}};
}

// Forms of --kv and its aliases: [spacing [letter]]; 0.5, G.
std::vector<Form> spacing_forms() {
  return {{{}, 0, 0, [](Run &, const Args &) { E_ikspac("INPOS", 'G', 0.5); }},
          {{}, 1, 1, [](Run &, const Args &a) { E_ikspac("INPOS", 'G', a.r(1)); }},
          {{}, 2, 2, [](Run &, const Args &a) { E_ikspac("INPOS", a.c(2), a.r(1)); }}};
}

// Forms of --k and its aliases: n1 n2 n3 letter; any other count 1 1 1 G.
std::vector<Form> mesh_forms() {
  return {{{}, 4, 4, [](Run &, const Args &a) { w_kpt(a.c(4), {{a.i(1), a.i(2), a.i(3)}}); }},
          {{}, 0, kAny, [](Run &, const Args &) { w_kpt('G', {{1, 1, 1}}); }}};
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
  return {{{}, 0, 0, [=](Run &, const Args &) { handler("INPOS", def, 0.05); }},
          {{}, k + 1, k + 1,
           [=](Run &, const Args &a) {
             const MeshChoice mesh = mesh_words(a, mode, 'G');
             handler("INPOS", mesh, a.r(k + 1));
           }},
          {{}, k + 2, k + 2, [=](Run &, const Args &a) {
             const MeshChoice mesh = mesh_words(a, mode, a.c(k + 2));
             handler("INPOS", mesh, a.r(k + 1));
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
  return {{{}, k, k, [=](Run &, const Args &a) { handler("INPOS", mesh_words(a, mode, 'G')); }},
          {{}, k + 1, k + 1,
           [=](Run &, const Args &a) { handler("INPOS", mesh_words(a, mode, a.c(k + 1))); }}};
}

// Forms of the INCAR edits: any words, the handler reads them itself.
std::vector<Form> incar_edit_forms(void (*handler)(int, char **)) {
  return {{{}, 0, kAny, [=](Run &, const Args &a) { handler(a.argc, a.argv); }}};
}

// --- Fermi surfaces, 3-D band grids and unfolding -------------------------------------
// They share fermi_setup (dos.h): LORBIT, ISPIN and E_F; each command writes
// Fermi_Energy once its inputs are read and checked.

// The EIGENVAL of the run, classified against E_F; its spin count must be
// INCAR's, and the POSCAR it is drawn with must have DOSCAR's atom count.
EIGENVAL run_eigenval(const FermiSetup &f) {
  EIGENVAL ev("EIGENVAL", f.efermi);
  ev.run_atoms = f.doscar_atoms;
  if (ev.ISPIN != f.run.ispin)
    refuse_spin_channels(
        f.run, "EIGENVAL", ev.ISPIN,
        strprintf("Error: EIGENVAL holds %d spin(s) but INCAR gives ISPIN = %d: they belong to different runs.\n",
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

void action_fsxd(Run &, const Args &a) {
  const FermiSetup f = fermi_setup();
  const EIGENVAL ev = run_eigenval(f);
  const std::vector<int> words = band_words(a);
  ev.TranEigenToXcrysden(std::set<int>(words.begin(), words.end()), f.efermi);
}

void action_fs(Run &, const Args &a) {
  const FermiSetup f = fermi_setup();
  BAND procar;  // the weights only
  if (fs_needs_procar(a)) procar.readPROCAR(f.run);
  const EIGENVAL ev = run_eigenval(f);
  ev.TranEigenToFermiSurface(f.efermi, procar, a.argc, a.argv);
}

void action_3dbs(Run &, const Args &a) {
  const std::vector<int> bands = band_words(a);
  const FermiSetup f = fermi_setup();
  run_eigenval(f).get3dband(bands, f.efermi);
}

void action_unfold(Run &, const Args &) {
  const FermiSetup f = fermi_setup();
  run_eigenval(f).getunfold(f.efermi);
}

// --pote: the functional, element and suffix words split as split_pote_words says.
void action_pote(Run &, const Args &a) {
  const PoteWords p = split_pote_words(a.words_from(1));
  pot_merge_element(p.elements, p.functional, p.suffixes);
}

// Forms of --elas: -g|-generate [strains...], -d|-derive (further words ignored).
const std::vector<double> kDefaultStrains = {-0.005, -0.003, -0.001, 0.0, 0.001, 0.003, 0.005};

std::vector<Form> elas_forms() {
  return {{{"-g", "-generate"}, 1, 1,
           [](Run &, const Args &) { elas::elastic(kDefaultStrains, "INPOS").generate(); }},
          {{"-g", "-generate"}, 2, kAny,
           [](Run &, const Args &a) {
             std::vector<double> strains;
             for (int k = 2; k <= a.n(); ++k) strains.push_back(a.r(k));
             elas::elastic(strains, "INPOS").generate();
           }},
          {{"-d", "-derive"}, 1, kAny, [](Run &, const Args &) {
             elas::elastic run(kDefaultStrains, "INPOS");
             run.getstress("Stress_Strain");
             run.calculate();
           }}};
}

// --- the option table -----------------------------------------------------------------
// One entry an action: its spellings (compared whole, case and all), what it
// serves, its forms ({} where any w1 will do; n from min to max words) and the
// status of a word count no form takes.

const std::vector<Option> &option_table() {
  static const std::vector<Option> table = {
      // Structures: conversions, cells, strains, projections, flags, moves.
      {{"--cif2pos"}, "CIF into a POSCAR of the full cell",
       {{{}, 2, kAny, [](Run &, const Args &a) { TranCIFToPOSCAR(a.w(1), a.w(2)); }}}, 255},
      {{"--pos2cif"}, "POSCAR into a CIF in space group P 1",
       {{{}, 2, kAny, [](Run &, const Args &a) { TranPOSCARToCIF(a.w(1), a.w(2)); }}}, 255},
      {{"--chg2cub"}, "CHGCAR-layout file into a Gaussian cube file", {{{}, 2, kAny, action_chg2cub}}, 255},
      {{"--cub2chg"}, "Gaussian cube file (density or one orbital) into the CHGCAR layout",
       {{{}, 2, kAny, action_cub2chg}}, 255},
      {{"--prim"}, "primitive cell (spglib): INPOS into PRIMPOS",
       {{{}, 0, 0, [](Run &, const Args &) { EV_primitive("INPOS", "PRIMPOS"); }},
        {{}, 2, 2, [](Run &, const Args &a) { EV_primitive(a.s(1), a.s(2)); }}},
       0},
      {{"--unit"}, "conventional standard cell (spglib): INPOS into UNITPOS",
       {{{}, 0, 0, [](Run &, const Args &) { EV_unitcell("INPOS", "UNITPOS"); }},
        {{}, 2, 2, [](Run &, const Args &a) { EV_unitcell(a.s(1), a.s(2)); }}},
       0},
      {{"--symm"}, "space group, point group and Pearson symbol into SYMMCAR",
       {{{}, 0, 0, [](Run &, const Args &) { EV_get_symmetry("INPOS"); }},
        {{}, 1, 1, [](Run &, const Args &a) { EV_get_symmetry(a.s(1)); }}},
       0},
      {{"--super"}, "supercell: INPOS into SUPERPOS",
       {{{}, 3, 3, [](Run &, const Args &a) { super_form(a, "INPOS", "SUPERPOS", 1); }},
        {{}, 5, 5, [](Run &, const Args &a) { super_form(a, a.s(1), a.s(2), 3); }}},
       0, WordRefusal::record},
      {{"--affine"}, "strain series AFFPOS_* from AFFPOS0",
       {{{}, 5, 5,
         [](Run &, const Args &a) {
           const double start = a.r(3), step = a.r(4);
           EV_affine("AFFPOS0", a.s(1), a.s(2), start, step, a.i(5));
         }}},
       0, WordRefusal::record},
      {{"--alias"}, "series ALIPOS_* of ALIPOS0 pulled apart (-tensi) or sheared (-shear) above a cut",
       {{{"-tensi"}, 6, 6,
         [](Run &, const Args &a) {
           const double v[4] = {a.r(3), a.r(4), a.r(5), a.r(6)};
           EV_alias_tensile("ALIPOS0", a.s(2), v[0], v[1], v[2], v[3]);
         }},
        {{"-shear"}, 9, 9,
         [](Run &, const Args &a) {
           const double v[7] = {a.r(3), a.r(4), a.r(5), a.r(6), a.r(7), a.r(8), a.r(9)};
           EV_alias_shear("ALIPOS0", a.s(2), v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
         }}},
       0, WordRefusal::record},
      {{"--proj"}, "lattice rotated (-rot), laid on a plane (-ind) or multiplied (-mat): INPOS into PROJPOS",
       {{{"-rot"}, 6, 6, [](Run &, const Args &a) { rot_form(a, a.s(2), a.s(3), 4); }},
        {{"-rot"}, 4, 4, [](Run &, const Args &a) { rot_form(a, "INPOS", "PROJPOS", 2); }},
        {{"-ind"}, 9, 9, [](Run &, const Args &a) { ind_form(a, a.s(2), a.s(3), 4); }},
        {{"-ind"}, 7, 7, [](Run &, const Args &a) { ind_form(a, "INPOS", "PROJPOS", 2); }},
        {{"-mat"}, 12, 12, [](Run &, const Args &a) { mat_form(a, a.s(2), a.s(3), 4); }},
        {{"-mat"}, 10, 10, [](Run &, const Args &a) { mat_form(a, "INPOS", "PROJPOS", 2); }}},
       0, WordRefusal::record},
      {{"--ads"}, "molecule placed at a height above the top atom of a substrate",
       {{{}, 4, 4, [](Run &, const Args &a) { adsorbent(a.s(1), a.s(2), a.s(3), a.r(4)); }}}, 0},
      {{"--redef"}, "cell rows M x old rows: INPOS into REDPOS, M into redef.in",
       {{{}, 9, 9, [](Run &, const Args &a) { redef_form(a, "INPOS", "REDPOS", 1, false); }},
        {{}, 11, 11, [](Run &, const Args &a) { redef_form(a, a.s(1), a.s(2), 3, false); }},
        {{}, 13, 13, [](Run &, const Args &a) { redef_form(a, "INPOS", "REDPOS", 1, true); }},
        {{}, 15, 15, [](Run &, const Args &a) { redef_form(a, a.s(1), a.s(2), 3, true); }}},
       0, WordRefusal::record},
      {{"--ieee"}, "conventional cell in the IEEE orientation: INPOS into IEEEPOS",
       {{{}, 0, 0, [](Run &, const Args &) { EV_recell("INPOS", "IEEEPOS"); }},
        {{}, 2, 2, [](Run &, const Args &a) { EV_recell(a.s(1), a.s(2)); }}},
       0},
      {{"--fixc"}, "selective-dynamics flags of the atoms in a coordinate range: INPOS into FIXPOS",
       {{{}, 6, 6, [](Run &, const Args &a) { fixc_form(a, "INPOS", "FIXPOS", 1); }},
        {{}, 8, 8, [](Run &, const Args &a) { fixc_form(a, a.s(1), a.s(2), 3); }}},
       0, WordRefusal::record},
      {{"--fixa"}, "selective-dynamics flags of atoms by number", {{{}, 0, kAny, action_fixa}}, 0},
      {{"--fixe"}, "selective-dynamics flags of the atoms of species", {{{}, 0, kAny, action_fixe}}, 0},
      {{"--ufix"}, "selective-dynamics flags removed, in place",
       {{{}, 0, 0, [](Run &, const Args &) { EV_cleanfix("INPOS"); }},
        {{}, 1, 1, [](Run &, const Args &a) { EV_cleanfix(a.s(1)); }}},
       0},
      {{"--cartes"}, "Cartesian positions: INPOS into NEWPOS",
       {{{}, 0, 0, [](Run &, const Args &) { EV_direct_to_carts("INPOS", "NEWPOS"); }},
        {{}, 2, 2, [](Run &, const Args &a) { EV_direct_to_carts(a.s(1), a.s(2)); }}},
       0},
      {{"--direct"}, "fractional positions: INPOS into NEWPOS",
       {{{}, 0, 0, [](Run &, const Args &) { EV_carts_to_direct("INPOS", "NEWPOS"); }},
        {{}, 2, 2, [](Run &, const Args &a) { EV_carts_to_direct(a.s(1), a.s(2)); }}},
       0},
      {{"--move"}, "atoms in a coordinate range shifted: INPOS into MOVEPOS",
       {{{}, 7, 7, [](Run &, const Args &a) { move_form(a, "INPOS", "MOVEPOS", 2); }},
        {{}, 9, 9, [](Run &, const Args &a) { move_form(a, a.s(2), a.s(3), 4); }},
        {{}, 6, 6, [](Run &, const Args &a) { move_form(a, "INPOS", "MOVEPOS", 1); }},
        {{}, 8, 8, [](Run &, const Args &a) { move_form(a, a.s(1), a.s(2), 3); }}},
       0, WordRefusal::record},
      {{"--sortc"}, "atoms of each species ordered by a coordinate: INPOS into SORTPOS",
       {{{}, 1, 1, [](Run &, const Args &a) { EV_atomsort_coord("INPOS", "SORTPOS", a.s(1)); }},
        {{}, 3, 3, [](Run &, const Args &a) { EV_atomsort_coord(a.s(1), a.s(2), a.s(3)); }}},
       0},
      {{"--sorte"}, "places of two species exchanged: INPOS into SORTPOS",
       {{{}, 2, 2, [](Run &, const Args &a) { EV_atomsort_element("INPOS", "SORTPOS", a.s(1), a.s(2)); }},
        {{}, 4, 4, [](Run &, const Args &a) { EV_atomsort_element(a.s(1), a.s(2), a.s(3), a.s(4)); }}},
       0},
      // Calculation inputs: INCAR, k-points, POTCAR.
      {{"--i"}, "INCAR templates of task words; with -pcd a partial-charge INCAR",
       {{{"-pcd"}, 1, kAny, [](Run &, const Args &a) { pcd_model(a.argc, a.argv); }},
        {{}, 0, kAny, [](Run &, const Args &a) { write_INCAR(a.argc, a.argv); }}},
       0},
      {{"--i_append", "--i_app"}, "\"tag = values\" lines appended to INCAR", incar_edit_forms(INCAR_append), 0},
      {{"--i_delete", "--i_del"}, "statements of tags dropped from INCAR", incar_edit_forms(INCAR_delete), 0},
      {{"--i_remove", "--i_rem"}, "statements of tags commented out in INCAR", incar_edit_forms(INCAR_remove), 0},
      {{"--i_replace", "--i_rep"}, "tags of INCAR set to new values", incar_edit_forms(INCAR_replace), 0},
      {{"--ldau"}, "DFT+U tags in INCAR for the species of POSCAR",
       {{{}, 0, kAny, [](Run &, const Args &) { LDAU("POSCAR").AddLDAU_default(); }}}, 0},
      {{"--ka", "--kppra", "--kpta"}, "automatic mesh NEWKPT of INPOS for k-points per reciprocal atom",
       kppra_forms(), 0},
      {{"--kv", "--kspac", "--kptv"}, "automatic mesh NEWKPT of INPOS for a k-spacing", spacing_forms(), 0},
      {{"--k", "--kmesh", "--km"}, "automatic mesh NEWKPT of divisions given", mesh_forms(), 0},
      {{"--pot"}, "POTCAR for the species of POSCAR",
       {{{}, 0, 0, [](Run &, const Args &) { pot_merge("POSCAR", "-PBE", {}); }},
        {{}, 1, 1, [](Run &, const Args &a) { pot_merge("POSCAR", a.s(1), {}); }},
        {{}, 2, kAny, [](Run &, const Args &a) { pot_merge("POSCAR", a.s(1), a.words_from(2)); }}},
       0},
      {{"--pote"}, "POTCAR for element symbols", {{{}, 0, kAny, action_pote}}, 0},
      {{"--check"}, "the inputs of a run checked before it starts",
       {{{}, 0, kAny, [](Run &, const Args &) { check(); }}}, 0},
      {{"--kpt3d"}, "band path of a cell: PRIMPOS, HIGH_SYMMETRY_POINT, NEWKPATH", kpath_forms(bandskpt_3d), 0},
      {{"--kpt2d"}, "band path of a layer: PRIMPOS, HIGH_SYMMETRY_POINT, NEWKPATH", kpath_forms(bandskpt_2d), 0},
      {{"--kahse"}, "hybrid-functional NEWKPT: mesh by k-points per reciprocal atom, then the path",
       path_list_forms(HSE_mesh, "ka"), 0},
      {{"--kvhse"}, "hybrid-functional NEWKPT: mesh by k-spacing, then the path", path_list_forms(HSE_mesh, "kv"), 0},
      {{"--kmhse"}, "hybrid-functional NEWKPT: mesh given, then the path", path_list_forms(HSE_mesh, "kpt"), 0},
      // Analysis of finished runs: DOS, bands, densities, wavefunctions.
      {{"--dos"}, "DOS tables and charts from DOSCAR", {{{}, 0, kAny, action_dos}}, 0},
      {{"--band"}, "band tables and charts from PROCAR, band gap, effective masses",
       {{{}, 0, kAny, [](Run &, const Args &a) { BAND().getband(a.argc, a.argv); }}}, 0},
      {{"--em"}, "effective masses along the lines of EMC.in",
       {{{"-b"}, 2, 2,
         [](Run &, const Args &a) {
           const int band = a.i(2);
           // -1 is the call's "no band given" (the bands next to E_F): a band
           // word must name a band (other numbers get the range of EIGENVAL).
           if (band == -1) fatal("Error: -b -1: the highest occupied band is 1 or more.\n");
           EMC("EMC.in").get_emc_option(band);
         }},
        {{}, 0, kAny, [](Run &, const Args &) { EMC("EMC.in").get_emc_option(-1); }}},
       0},
      {{"--bader"}, "weighted sum of two CHGCAR-layout files (-comb)", {{{}, 0, kAny, action_bader}}, 0},
      {{"--wfun"}, "one Kohn-Sham orbital of WAVECAR on a real-space grid",
       {{{}, 0, kAny, [](Run &, const Args &a) { wavefun(a.argc, a.argv); }}}, 0},
      {{"--neb"}, "NEB end points compared (-sim), images made (-ins), path written (-out)",
       {{{}, 0, kAny, [](Run &r, const Args &a) { r.status = neb(a.argc, a.argv); }}}, 0},
      {{"--vcd"}, "charge and spin densities (-split), sums (-sum) and differences (-diff) of CHGCARs",
       {{{"-split"}, 1, kAny, action_vcd_split},
        {{"-sum"}, 1, kAny, [](Run &, const Args &a) { action_vcd_series(a, true); }},
        {{"-diff"}, 1, kAny, [](Run &, const Args &a) { action_vcd_series(a, false); }}},
       0},
      {{"--fskv"}, "Fermi-surface mesh FERMIKPT of INPOS by k-spacing", mesh_list_forms(GetFermiMesh, "kv"), 0},
      {{"--fska"}, "Fermi-surface mesh FERMIKPT of INPOS by k-points per reciprocal atom",
       mesh_list_forms(GetFermiMesh, "ka"), 0},
      {{"--fskm"}, "Fermi-surface mesh FERMIKPT of INPOS, divisions given", mesh_list_forms(GetFermiMesh, "kpt"), 0},
      {{"--fsxd"}, "XCrySDen Fermi-surface grid FERMISURFACE.bxsf", {{{}, 0, kAny, action_fsxd}}, 0},
      {{"--fs"}, "FermiSurfer file FERMISURFACE.frmsf, with PROCAR weights", {{{}, 0, kAny, action_fs}}, 0},
      {{"--3dkv"}, "3-D band grid 3DbandKPT of INPOS by k-spacing", mesh_list_forms(Get3DbandMesh, "kv"), 0},
      {{"--3dka"}, "3-D band grid 3DbandKPT of INPOS by k-points per reciprocal atom",
       mesh_list_forms(Get3DbandMesh, "ka"), 0},
      {{"--3dkm"}, "3-D band grid 3DbandKPT of INPOS, divisions given", mesh_list_forms(Get3DbandMesh, "kpt"), 0},
      {{"--3dbs"}, "3-D band grids KX.grd, KY.grd, BAND_*.grd", {{{}, 0, kAny, action_3dbs}}, 0},
      {{"--unka"}, "unfolding NEWKPT and mapping table: mesh by k-points per reciprocal atom",
       path_list_forms(unfolding_list, "ka"), 0},
      {{"--unkv"}, "unfolding NEWKPT and mapping table: mesh by k-spacing", path_list_forms(unfolding_list, "kv"), 0},
      {{"--unkm"}, "unfolding NEWKPT and mapping table: mesh given", path_list_forms(unfolding_list, "kpt"), 0},
      {{"--unfold"}, "unfolded bands of a supercell run: EBS.dat", {{{}, 0, kAny, action_unfold}}, 0},
      // Properties: thermochemistry, energies, counts, hull, elastic constants.
      {{"--thermo"}, "thermochemistry of a molecule from its frequency run",
       {{{}, 0, kAny, [](Run &, const Args &a) { shermo(a.argc, a.argv); }}}, 0},
      {{"--del"}, "atoms in a slab removed", {{{}, 5, 5, action_del}}, 255, WordRefusal::status255},
      {{"--en"}, "final energy of OUTCAR into OUTCAR_ENERGY", {{{}, 0, kAny, action_en}}, 0},
      {{"--enth"}, "formation enthalpy per atom from chemical potentials", {{{}, 0, kAny, action_enth}}, 0},
      {{"--vol"}, "cell volume", {{{}, 0, kAny, action_vol}}, 0},
      {{"--atom"}, "atom count into ATOM_NUM", {{{}, 0, kAny, action_atom}}, 0},
      {{"--hull"}, "convex-hull chart of formation enthalpies",
       {{{}, 0, 0, [](Run &, const Args &) { hull_point().pzt_convexhull("data"); }},
        {{}, 1, kAny, [](Run &, const Args &a) { hull_point().pzt_convexhull(a.w(1)); }}},
       0},
      {{"--elas"}, "elastic constants: strained runs (-g), then Elastic.dat from them (-d)", elas_forms(), 0},
      {{"--db"}, "data sheet of a finished run appended to log.sdata", {{{}, 0, kAny, action_db}}, 0},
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
    if (std::none_of(opt.spellings.begin(), opt.spellings.end(),
                     [&](const char *s) { return std::strcmp(option, s) == 0; }))
      continue;
    if (opt.words == WordRefusal::status255) args.status = 255;
    if (opt.words == WordRefusal::record) args.record = kStructureRecord;
    const Form *form = find_suboption(opt.forms, args);
    if (!form) return opt.nomatch_status;
    for (int k = 1; k <= args.n(); ++k)
      if (std::strlen(args.w(k)) > kMaxLine)
        fatal(strprintf("Error: word %d is longer than %zu characters.\n", k, kMaxLine));
    // The files of a run are put in place together at its end: a run
    // that fails part way leaves none of them behind.
    OutputBatch outputs;
    Run run;
    form->call(run, args);
    if (!outputs.commit())
      fatal(strprintf("Error: cannot write %s (%s): the outputs of this run could not all be put in place.\n",
                      outputs.failed_path().c_str(), system_reason()));
    std::fflush(stdout);
    return run.status;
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
