// Every command against the bad inputs of each file it reads: a missing file,
// an empty file, a directory in its place, binary garbage, and for each format
// a truncated file, wrong counts, a word where a number belongs and a count
// beyond the program's capacity. Each run ends with a message that names the
// file, status 1 (255 where the command keeps it), no crash, and no output:
// the directory holds the inputs, unchanged (files edited in place too), and
// nothing else afterwards (the structure commands also keep their running
// record "structure_operator").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"
#include "textio.h"
#include "wavecar_synth.h"

namespace fs = std::filesystem;

namespace {

// --- the bad inputs ------------------------------------------------------------------

enum class Kind { text, missing, directory };

struct Bad {
  std::string what;     // kind of damage
  Kind kind;
  std::string text;     // file content (Kind::text)
  std::string message;  // expected in the output besides the file name ("" for none)
};

// Bytes of every value, lines of 40: what a binary file looks like to a text reader.
std::string garbage() {
  std::string s;
  for (int i = 0; i < 2000; ++i) s += i % 41 == 40 ? '\n' : static_cast<char>((i * 37) % 256);
  return s;
}

// The damage every file can have.
std::vector<Bad> every_file() {
  return {{"missing", Kind::missing, "", ""},
          {"empty", Kind::text, "", ""},
          {"directory", Kind::directory, "", "is not a regular file"},
          {"binary garbage", Kind::text, garbage(), ""}};
}

// A good text with NUL bytes put after the first occurrence of `after`:
// binary data inside a line that otherwise reads well, never the end of a
// number or a word ("94  1\0002.57" read as band 94 at 1 eV). Every reader
// of text refuses it with one reason.
Bad nul_after(const std::string &good, const std::string &after) {
  std::string text = good;
  const std::size_t at = text.find(after);
  EXPECT_NE(at, std::string::npos) << after;
  text.insert(at + after.size(), std::string(2, '\0'));
  return {"NUL inside a line", Kind::text, text, "where text belongs: the file holds binary data"};
}

std::vector<Bad> with(std::vector<Bad> specific) {
  std::vector<Bad> all = every_file();
  all.insert(all.end(), specific.begin(), specific.end());
  return all;
}

const std::string kCell = "t\n1.0\n4 0 0\n0 4 0\n0 0 4\n";

std::vector<Bad> poscar_bad() {
  return with({{"truncated", Kind::text, kCell + "Si\n2\nDirect\n0 0 0\n", "ends after 1 of its 2 atoms"},
               {"wrong counts", Kind::text, kCell + "Si O\n1\nDirect\n0 0 0\n", "found 0 atom for ion type 2"},
               {"more counts than species", Kind::text, kCell + "Si\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n",
                "holds 2 numbers for the 1 species of line 6"},
               {"a comment in place of a count", Kind::text, kCell + "Si O\n1 ! Si only\nDirect\n0 0 0\n",
                "the count line (line 7: \"1 ! Si only\") holds 1 number for the 2 species of line 6 (\"Si O\")"},
               {"a count that is no whole number", Kind::text, kCell + "Si O\n1 1.5\nDirect\n0 0 0\n0 0 0.5\n",
                "the count line (line 7: \"1 1.5\") holds 1 number for the 2 species of line 6 (\"Si O\")"},
               {"non-number", Kind::text, kCell + "Si\n1\nDirect\n0 zero 0\n", "atom 1 needs three coordinates"},
               {"beyond capacity", Kind::text, kCell + "H\n5001\nDirect\n0 0 0\n", "5001 atoms, more than the 5000"},
               nul_after(kCell + "Si O\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n", "\n0.5")});
}

const std::string kGoodPoscar = kCell + "Si O\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n";

// CHGCAR layout: the structure, a blank line, the grid and its values.
std::string chgcar(const std::string &grid_and_values) { return kGoodPoscar + "\n" + grid_and_values; }
const std::string kGoodChgcar = chgcar("   2   1   1\n 1.0E+00 2.0E+00\n");

std::vector<Bad> chgcar_bad() {
  return with({{"truncated", Kind::text, chgcar("   2   2   2\n 1.0 2.0 3.0\n"), "ends before the 8 values"},
               {"wrong counts", Kind::text, chgcar("   2   1   1\n 1.0 2.0 3.0\n"), "more values"},
               {"non-number", Kind::text, chgcar("   2   1   1\n 1.0 two\n"), "1 of the 2 values"},
               {"beyond capacity", Kind::text, chgcar("   2000000   1   1\n 1.0\n"), "three grid counts"},
               nul_after(kGoodChgcar, "1.0E+00")});
}

std::string cube(const std::string &atoms_line, const std::string &rest) {
  return "cube\ncomment\n" + atoms_line + "\n 2 0.5 0 0\n 1 0 0.5 0\n 1 0 0 0.5\n" + rest;
}
const std::string kGoodCube = cube(" 1 0 0 0", " 8 8.0 0 0 0\n 0.1 0.2\n");

std::vector<Bad> cube_bad() {
  return with({{"truncated", Kind::text, cube(" 1 0 0 0", " 8 8.0 0 0 0\n 0.1\n"), "1 of the 2 values"},
               {"wrong counts", Kind::text, cube(" 2 0 0 0", " 8 8.0 0 0 0\n 0.1 0.2\n"), "atom line 2"},
               {"non-number", Kind::text, cube(" 1 0 0 0", " 8 8.0 0 0 0\n 0.1 x\n"), "1 of the 2 values"},
               {"beyond capacity", Kind::text, cube(" 6000 0 0 0", ""), "between 1 and 5000 are accepted"},
               nul_after(kGoodCube, " 0.1"), nul_after(kGoodCube, "0.2\n")});
}

// DOSCAR with a total block of nedos rows (ISPIN 1) and no projections.
std::string doscar(const std::string &nedos, const std::string &rows) {
  return "   2   2   0   0\n 0.1E+02 0.3E-09 0.3E-09 0.3E-09 0.5E-15\n 1.0E-04\n  CAR\n unknown\n"
         "  5.0  -5.0  " + nedos + "  0.5  1.0\n" + rows;
}
const std::string kGoodDoscar = doscar("3", " -5.0 0.0 0.0\n 0.0 1.0 0.5\n 5.0 0.0 1.0\n");

std::vector<Bad> doscar_bad() {
  return with({{"truncated", Kind::text, doscar("3", " -5.0 0.0 0.0\n 0.0 1.0 0.5\n"), "truncated"},
               {"wrong counts", Kind::text, doscar("3", " -5.0 0.0\n 0.0 1.0 0.5\n 5.0 0.0 1.0\n"),
                "2 numbers where 3 are expected"},
               {"non-number", Kind::text, doscar("3", " -5.0 0.0 0.0\n 0.0 one 0.5\n 5.0 0.0 1.0\n"), "no number"},
               {"beyond capacity", Kind::text, doscar("3000000000", ""), "no valid header line"},
               nul_after(kGoodDoscar, "CAR"), nul_after(kGoodDoscar, " 0.0 1.0")});
}

std::string cif(const std::string &cell, const std::string &atoms) {
  return "data_x\n" + cell + "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n"
         "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n" + atoms;
}
const std::string kCifCell = "_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
                             "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";

// 27 sites in general positions of F m -3 m, their images at least 1.1
// Angstrom apart in the 40 Angstrom cell: 27 x 192 atoms.
std::string fm3m_general_sites() {
  std::string s = "data_x\n_cell_length_a 40\n_cell_length_b 40\n_cell_length_c 40\n"
                  "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
                  "_symmetry_space_group_name_H-M 'F m -3 m'\n"
                  "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
  for (int k = 0; k < 27; ++k)
    s += strprintf("Na%d %.3f %.3f %.3f\n", k, 0.22 + 0.05 * (k / 9), 0.09 + 0.03 * (k / 3 % 3), 0.02 + 0.025 * (k % 3));
  return s;
}

std::vector<Bad> cif_bad() {
  return with({{"truncated", Kind::text, "data_x\n_cell_length_a 4\n_cell_length_b 4\n", "has no _cell_length_c"},
               {"wrong counts", Kind::text, cif(kCifCell, "Na1 0 0 0\nCl1 0.5 0.5\n"), "too few values"},
               {"non-number", Kind::text, cif("_cell_length_a four\n" + kCifCell.substr(kCifCell.find('\n') + 1), "Na1 0 0 0\n"),
                "_cell_length_a is not a number"},
               {"beyond capacity", Kind::text, fm3m_general_sites(), "more than 5000 atoms"},
               nul_after(cif(kCifCell, "Na1 0 0 0\n"), "Na")});
}

std::string wavecar(void (*edit)(SynthWavecar &), std::size_t cut = std::string::npos) {
  SynthWavecar w;
  if (edit) edit(w);
  return w.bytes().substr(0, cut);
}

// A one-band file whose header claims `bands` bands.
std::string wavecar_claiming(double bands) {
  std::string bytes = SynthWavecar().bytes();
  std::memcpy(&bytes[512 + 8], &bands, 8);
  return bytes;
}

std::vector<Bad> wavecar_bad() {
  return with({{"truncated", Kind::text, wavecar(nullptr, 3 * 512 + 4), "truncated"},
               {"wrong counts", Kind::text, wavecar([](SynthWavecar &w) { w.nspin = 3; }), "_nSpin wrong: 3"},
               {"non-number", Kind::text, wavecar([](SynthWavecar &w) { w.encut = std::nan(""); }), "no usable cut-off"},
               {"beyond capacity", Kind::text, wavecar_claiming(1e9), "cannot hold"}});
}

const std::string kPathHead = "path\n 20\nLine-Mode\nReciprocal\n";
const std::string kGoodPath = kPathHead + " 0 0 0 GAMMA\n 0.5 0 0.5 X\n";

std::vector<Bad> path_bad() {
  return with({{"truncated", Kind::text, kPathHead + " 0 0 0 GAMMA\n", "no segment"},
               {"non-number", Kind::text, kPathHead + " 0 0 0 GAMMA\n 0.5 zero 0.5 X\n", "three numbers"},
               nul_after(kGoodPath, "GAM")});
}

const std::string kGoodRedef = "matrix\n 1 0 0\n 0 1 0\n 0 0 2\n";

std::vector<Bad> redef_bad() {
  return with({{"truncated", Kind::text, "matrix\n 1 0 0\n 0 1 0\n", "Can't find tran_matrix"},
               {"non-number", Kind::text, "matrix\n 1 0 0\n 0 one 0\n 0 0 1\n", "Can't find tran_matrix"},
               {"not integers", Kind::text, "matrix\n 1 0 0\n 0 1.5 0\n 0 0 1\n", "must hold integers"},
               {"singular", Kind::text, "matrix\n 1 0 0\n 1 0 0\n 0 0 1\n", "singular"},
               nul_after(kGoodRedef, " 0 1")});
}

// INCAR is free text: only its absence, a directory or binary data is an error.
std::vector<Bad> incar_bad() { return {every_file()[0], every_file()[2], nul_after("ISPIN = 1\n", "= 1")}; }

// .potpath names the library directories; a library file is copied as it is.
std::vector<Bad> potpath_bad() {
  return with({{"no directory", Kind::text, "LDA = lib\nPBE =   # none\n", "names no directory"},
               {"no PBE line", Kind::text, "PBE_52 = lib\n", "has no line \"PBE = <library directory>\""},
               nul_after("PBE = ../lib\n", "../l")});
}
std::vector<Bad> library_bad() { return {every_file()[0], every_file()[2]}; }

// PROCAR of 2 k-points, 1 band and the 2 ions of kGoodPoscar (LORBIT 10).
std::string procar(const std::string &counts, int kpoints, const std::string &row2 = "  2  0.1  0.2  0.0  0.3") {
  std::string t = "PROCAR new format\n# of k-points:  " + counts + "\n";
  for (int k = 1; k <= kpoints; ++k)
    t += strprintf("\n k-point    %d :    0.%d0000000 0.00000000 0.00000000     weight = 0.50000000\n\n"
                   "band   1 # energy   -5.00000000 # occ.  2.00000000\n\n"
                   "ion      s      p      d    tot\n  1  0.1  0.2  0.0  0.3\n%s\ntot  0.2  0.4  0.0  0.6\n",
                   k, 5 * (k - 1), row2.c_str());
  return t;
}
const std::string kProcarCounts = "2         # of bands:   1         # of ions:   2";

std::vector<Bad> procar_bad() {
  return with({{"truncated", Kind::text, procar(kProcarCounts, 1), "holds 1 of its 2 k-points"},
               {"wrong counts", Kind::text, procar("2         # of bands:   3         # of ions:   2", 2),
                "k-point 1 lists 1 of its 3 bands"},
               {"non-number", Kind::text, procar(kProcarCounts, 2, "  2  0.1  x  0.0  0.3"),
                "an ion row with fewer than its 4 numbers"},
               {"beyond capacity", Kind::text, procar("3000000000 # of bands:   1         # of ions:   2", 2),
                "gives 3000000000 k-points"},
               nul_after(procar(kProcarCounts, 2), "weight = 0.5"), nul_after(procar(kProcarCounts, 2), "energy   -5")});
}

// EIGENVAL of ISPIN 1 with the k-points (0 0 0) and (0.5 0 0), 2 bands each.
std::string eigenval(const std::string &counts, const std::string &blocks) {
  return "    2    2    1    1\n  0.2E+02  0.3E-09  0.3E-09  0.3E-09  0.5E-15\n  1.0E-004\n  CAR\n test\n" + counts +
         "\n" + blocks;
}
const std::string kBlock1 = "\n  0.0 0.0 0.0 0.5\n    1  -5.0  1.0\n    2   5.0  0.0\n";
const std::string kBlock2 = "\n  0.5 0.0 0.0 0.5\n    1  -4.0  1.0\n    2   6.0  0.0\n";
const std::string kGoodEigenval = eigenval("      8      2      2", kBlock1 + kBlock2);

std::vector<Bad> eigenval_bad() {
  return with({{"truncated", Kind::text, eigenval("      8      2      2", kBlock1), "holds 1 of its 2 k-points"},
               {"wrong counts", Kind::text, eigenval("      8      2      3", kBlock1 + kBlock2),
                "no energy of band 3 at k-point 1"},
               {"non-number", Kind::text,
                eigenval("      8      2      2", kBlock1 + "\n  0.5 0.0 0.0 0.5\n    1  minus  1.0\n"),
                "a band line needs the band number and its energy"},
               {"beyond capacity", Kind::text, eigenval("      8 3000000000      2", kBlock1 + kBlock2),
                "more than the program can hold"},
               nul_after(kGoodEigenval, "    1  -5"), nul_after(kGoodEigenval, " test")});
}

// The planar grid of --3dbs (3DbandKPT as KPOINTS) on the two k-points of kGoodEigenval.
std::string grid(const std::string &count, const std::string &points) {
  return "KMesh\t2\t1\t1 \n\t" + count + "\nReciprocal lattice\n" + points;
}
const std::string kGridPoint1 = "\t0.000000\t0.000000\t0.000000\t1\n",
                  kGridPoint2 = "\t0.500000\t0.000000\t0.000000\t1\n";

std::vector<Bad> grid_bad() {
  return with({{"truncated", Kind::text, grid("2", kGridPoint1), "lists 1 of the 2 k-points"},
               {"wrong counts", Kind::text, grid("1", kGridPoint1 + kGridPoint2), "more k-points than the 1 of line 2"},
               {"non-number", Kind::text, grid("2", kGridPoint1 + "\t0.5\tzero\t0.0\t1\n"), "needs three coordinates"},
               {"beyond capacity", Kind::text, grid("3", kGridPoint1 + kGridPoint2 + "\t0.0\t0.5\t0.0\t1\n"),
                "3 k-points but EIGENVAL only 2"},
               nul_after(grid("2", kGridPoint1 + kGridPoint2), "\t0.5")});
}

// The mesh line of --fsxd (FERMIKPT as KPOINTS).
std::vector<Bad> mesh_line_bad() {
  const std::string why = "must give the mesh letter and three divisions";
  return with({{"truncated", Kind::text, "G\t2\t2\n", why},
               {"wrong counts", Kind::text, "G\t0\t2\t2\n", why},
               {"non-number", Kind::text, "G\tx\t2\t2\n", why},
               {"beyond capacity", Kind::text, "G\t1000\t1000\t1000\n", why},
               nul_after("G\t2\t2\t2\n", "G\t2")});
}

const std::string kGoodEmc = "1\nG\n0.5\n5\n0.02\n1\n0 0 0 0.5 0 0 G-X\n";

std::vector<Bad> emc_bad() {
  return with({{"truncated", Kind::text, "1\nG\n0.5\n5\n0.02\n2\n0 0 0 0.5 0 0 G-X\n", "a direction"},
               {"wrong counts", Kind::text, "1\nG\n0.5\n3\n0.02\n1\n0 0 0 0.5 0 0 G-X\n", "3 points per direction"},
               {"non-number", Kind::text, "1\nG\n0.5\n5\nsmall\n1\n0 0 0 0.5 0 0 G-X\n", "the step"},
               {"beyond capacity", Kind::text, "1\nG\n0.5\n5\n0.02\n20000000\n", "20000000 directions"},
               nul_after(kGoodEmc, "G-")});
}

std::vector<Bad> hull_bad() {
  return with({{"non-number", Kind::text, "0 0\n0.5 nan\n1 0\n", "not a finite number"},
               nul_after("0 0\n0.5 -0.1\n1 0\n", "-0.1")});
}

// OUTCAR of a finished run, as far as the energy scanners read it.
const std::string kEnergyLine = "  energy  without entropy=      -14.82769588  energy(sigma->0) =      -14.82769588\n";

std::vector<Bad> outcar_energy_bad() {
  // Binary data in the key of the last energy line: not an earlier line's energy.
  const std::string later = "  energy  without entropy=      -15.00000000  energy(sigma->0) =      -15.00000000\n";
  return with({{"truncated", Kind::text, kEnergyLine.substr(0, kEnergyLine.find('=', 40) + 1), "no energy"},
               {"non-number", Kind::text, "  energy  without entropy= x  energy(sigma->0) = minus\n", "no energy"},
               nul_after(kEnergyLine, "(sigma->0) =      -14"), nul_after(kEnergyLine + later, "-15.00000000  energy(s")});
}

// OUTCAR of the data sheet: binary data in a tag's line (hiding the tag from
// the scan), not a sheet without the tag.
std::vector<Bad> outcar_sheet_bad() {
  return with({nul_after("   ISPIN  =      1    spin polarized calculation?\n   ENCUT  =  400.0 eV  29.40 Ry\n" +
                             kEnergyLine, "  ENC")});
}

// OUTCAR of a frequency run with one mode.
std::string freq_outcar(const std::string &mode) {
  return kEnergyLine + " Eigenvectors and eigenvalues of the dynamical matrix\n ----\n\n" + mode +
         "             X         Y         Z           dx          dy          dz\n";
}

std::vector<Bad> outcar_freq_bad() {
  return with({{"non-number", Kind::text,
                freq_outcar("   1 f  =  114.572212 THz   719.878437 2PiTHz  many cm-1   473.832750 meV\n"), "cm-1"},
               nul_after(freq_outcar("   1 f  =  114.572212 THz   719.878437 2PiTHz  3821 cm-1   473.832750 meV\n"),
                         "3821")});
}

// --- the commands ----------------------------------------------------------------------

struct Command {
  std::vector<std::string> words;
  std::string target;                                     // the file the bad inputs replace
  std::vector<Bad> bad;                                   // its bad inputs
  std::vector<std::pair<std::string, std::string>> good{};  // other inputs: name, text
  int status = 1;                                           // status of a refused input
  int missing_status = 0;  // status of a missing target when it is not `status`
  std::string run_in{};    // directory the command runs in, below the test's own
};

std::vector<Command> commands() {
  const auto structure = [](std::vector<std::string> words) { return Command{words, "INPOS", poscar_bad()}; };
  const std::pair<std::string, std::string> poscar{"POSCAR", kGoodPoscar}, inpos{"INPOS", kGoodPoscar},
      incar{"INCAR", "ISPIN = 1\n"}, path{"NEWKPATH", kGoodPath}, redef{"redef.in", kGoodRedef},
      chg2{"CHG2", kGoodChgcar}, chg{"CHGCAR", kGoodChgcar}, band_incar{"INCAR", "ISPIN = 1\nLORBIT = 10\n"},
      doscar{"DOSCAR", kGoodDoscar};
  std::vector<Command> c = {
      structure({"--prim"}), structure({"--unit"}), structure({"--symm"}), structure({"--super", "2", "1", "1"}),
      structure({"--redef", "1", "0", "0", "0", "1", "0", "0", "0", "1"}), structure({"--ieee"}),
      structure({"--fixc", "z", "0", "1", "T", "T", "F"}), structure({"--ufix"}), structure({"--cartes"}),
      structure({"--direct"}), structure({"--move", "x", "0", "1", "0.1", "0", "0"}), structure({"--sortc", "x"}),
      structure({"--sorte", "Si", "O"}), structure({"--proj", "-rot", "10", "0", "0"}),
      structure({"--kpt3d"}), structure({"--kpt2d"}),
      {{"--vol"}, "INPOS", poscar_bad(), {}, 1, 255}, {{"--atom"}, "INPOS", poscar_bad(), {}, 1, 255},
      structure({"--ka"}),
      structure({"--kv"}), structure({"--fskm", "2", "2", "2"}),
      structure({"--3dkm", "2", "2", "2"}),
      {{"--fixa", "INPOS", "OUT", "1", "T", "T", "F"}, "INPOS", poscar_bad()},
      {{"--fixe", "INPOS", "OUT", "Si", "T", "T", "F"}, "INPOS", poscar_bad()},
      {{"--pos2cif", "INPOS", "out.cif"}, "INPOS", poscar_bad()},
      {{"--affine", "-tension", "xx", "0", "0.01", "2"}, "AFFPOS0", poscar_bad()},
      {{"--alias", "-tensi", "zz", "0", "1", "0.5", "1"}, "ALIPOS0", poscar_bad()},
      {{"--ads", "INPOS", "mol", "out", "2"}, "mol", poscar_bad(), {inpos}},
      {{"--neb", "-sim"}, "ini", poscar_bad(), {{"fin", kGoodPoscar}}},
      {{"--ldau"}, "POSCAR", poscar_bad(), {incar}},
      {{"--ldau"}, "INCAR", incar_bad(), {poscar}},
      {{"--i_replace", "ISPIN", "2"}, "INCAR", incar_bad()},
      {{"--i_delete", "ISPIN"}, "INCAR", incar_bad()},
      {{"--i_remove", "ISPIN"}, "INCAR", incar_bad()},
      {{"--cif2pos", "in.cif", "out.vasp"}, "in.cif", cif_bad()},
      {{"--chg2cub", "CHGCAR", "out.cube"}, "CHGCAR", chgcar_bad()},
      {{"--vcd", "-split"}, "CHGCAR", chgcar_bad(), {incar}},
      {{"--vcd", "-sum", "CHGCAR", "CHG2"}, "CHGCAR", chgcar_bad(), {chg2}},
      {{"--vcd", "-diff", "CHGCAR", "CHG2"}, "CHG2", chgcar_bad(), {chg}},
      {{"--bader", "-comb", "CHGCAR", "CHG2"}, "CHG2", chgcar_bad(), {chg}},
      {{"--cub2chg", "in.cube", "out.vasp"}, "in.cube", cube_bad()},
      {{"--dos", "-t"}, "DOSCAR", doscar_bad(), {poscar, incar}},
      {{"--dos", "-t"}, "POSCAR", poscar_bad(), {{"DOSCAR", kGoodDoscar}, incar}},
      {{"--dos", "-t"}, "INCAR", incar_bad(), {poscar, {"DOSCAR", kGoodDoscar}}},
      {{"--wfun"}, "WAVECAR", wavecar_bad(), {poscar}},
      {{"--kmhse", "2", "2", "2", "0.1"}, "NEWKPATH", path_bad(), {inpos}},
      {{"--unkm", "2", "2", "2", "0.1"}, "NEWKPATH", path_bad(), {inpos, redef}},
      {{"--unkm", "2", "2", "2", "0.1"}, "redef.in", redef_bad(), {inpos, path}},
      // --pote reads .potpath in the enclosing directory whose parent is named "home".
      {{"--pote", "Si"}, "home/u/.potpath", potpath_bad(), {{"home/u/lib/POT_14", " VRHFIN =Si: s2p2\n"}}, 1, 0,
       "home/u/run"},
      {{"--pote", "Si"}, "home/u/lib/POT_14", library_bad(), {{"home/u/.potpath", "PBE = ../lib\n"}}, 1, 0,
       "home/u/run"},
      {{"--band", "-b"}, "PROCAR", procar_bad(), {poscar, band_incar, doscar, {"NEWKPATH", kGoodPath}}},
      {{"--3dbs"}, "EIGENVAL", eigenval_bad(),
       {poscar, band_incar, doscar, {"KPOINTS", grid("2", kGridPoint1 + kGridPoint2)}}},
      {{"--3dbs"}, "KPOINTS", grid_bad(), {poscar, band_incar, doscar, {"EIGENVAL", kGoodEigenval}}},
      {{"--fsxd"}, "KPOINTS", mesh_line_bad(), {poscar, band_incar, doscar, {"EIGENVAL", kGoodEigenval}}},
      {{"--em"}, "EMC.in", emc_bad(), {poscar}},
      {{"--hull"}, "data", hull_bad()},
      {{"--en"}, "OUTCAR", outcar_energy_bad()},
      {{"--enth", "-3", "-7"}, "OUTCAR", outcar_energy_bad(), {poscar}},
      {{"--db"}, "OUTCAR", outcar_sheet_bad(), {poscar, incar}},
      {{"--thermo"}, "OUTCAR", outcar_freq_bad(), {poscar}},
  };
  return c;
}

// Every file and directory below root, relative to it, sorted.
std::vector<std::string> tree(const std::string &root) {
  std::vector<std::string> names;
  for (const auto &e : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(e.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The content of every file below root, by relative path.
std::vector<std::pair<std::string, std::string>> contents(const std::string &root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string &name : tree(root))
    if (fs::is_regular_file(fs::path(root) / name) && name != "structure_operator")
      files.push_back({name, slurp((fs::path(root) / name).string())});
  return files;
}

std::string words_text(const std::vector<std::string> &w) {
  std::string s;
  for (const std::string &x : w) s += x + " ";
  return s;
}

}  // namespace

TEST(BadInput, EveryCommandRefusesEveryBadInputCleanly) {
  for (const Command &c : commands()) {
    for (const Bad &b : c.bad) {
      SCOPED_TRACE(words_text(c.words) + "with " + c.target + " " + b.what);
      TempDir dir;
      const std::string run = c.run_in.empty() ? dir.path() : dir.file(c.run_in);
      fs::create_directories(run);
      for (std::string name : {c.target}) fs::create_directories(fs::path(dir.file(name)).parent_path());
      for (const auto &[name, text] : c.good) {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        dir.write(name, text);
      }
      if (b.kind == Kind::text) dir.write(c.target, b.text);
      if (b.kind == Kind::directory) fs::create_directory(dir.file(c.target));
      const std::vector<std::string> before = tree(dir.path());
      const auto inputs = contents(dir.path());
      RunResult r = run_lattivox(run, c.words);
      const std::string said = r.out + r.err;
      EXPECT_FALSE(r.status > 128 && r.status < 128 + 65) << said;  // no signal: no crash, no abort
      std::vector<std::string> after = tree(dir.path());
      after.erase(std::remove(after.begin(), after.end(), "structure_operator"), after.end());
      EXPECT_EQ(after, before) << said;
      EXPECT_TRUE(contents(dir.path()) == inputs) << "an input was changed: " << said;  // in-place edits too
      EXPECT_EQ(r.status, b.kind == Kind::missing && c.missing_status ? c.missing_status : c.status) << said;
      EXPECT_NE(said.find(fs::path(c.target).filename().string()), std::string::npos) << said;
      EXPECT_NE(said.find(b.message), std::string::npos) << said;
    }
  }
}
