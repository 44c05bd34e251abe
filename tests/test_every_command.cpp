// Every command, one row per spelling of the option table, on files of its
// own. Exit status: a run that writes none of its outputs ends with a message
// and status 1 (the 255 of --del, --vol and --atom without their input stays)
// and leaves the folder as it was - with its input missing, in a read-only
// folder and, for the commands that ask spglib, on a cell spglib refuses (two
// atoms on one site); the structure family's running record is the one file
// such a run may add to. Each row's files first give a run that succeeds and
// writes, so that the read-only run gets as far as writing its outputs.
// Line ends: the same files written on Windows (CRLF) give the same run, and
// no file it writes carries a carriage return. Hostile inputs: each input as
// a FIFO, as /dev/zero and as a file larger than the memory is refused with a
// message and status 1, at once, with nothing written.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "eigenval_synth.h"
#include "testutil.h"
#include "textio.h"

namespace fs = std::filesystem;

namespace {

// --- the files of a run -------------------------------------------------------------------

void put(const std::string &dir, const std::string &name, const std::string &text) {
  std::ofstream(dir + "/" + name, std::ios::binary) << text;
}

void put_data(const std::string &dir, const std::string &rel, const std::string &name) {
  fs::copy_file(data_path(rel), dir + "/" + name, fs::copy_options::overwrite_existing);
}

std::string read_in(const std::string &dir, const std::string &name) { return slurp(dir + "/" + name); }

// Runs a command that prepares a file of the kit (a k-point list).
void prepare(const std::string &dir, const std::vector<std::string> &words) {
  ASSERT_EQ(run_lattivox(dir, words).status, 0) << words[0];
}

// The k-points of a list file (rows of three coordinates and a weight).
std::vector<Vec3> listed_points(const std::string &text) {
  std::vector<Vec3> k;
  for (const std::string &l : lines_of(text)) {
    const std::vector<double> v = numbers_of(l);
    if (v.size() == 4) k.push_back({v[0], v[1], v[2]});
  }
  return k;
}

const char kOrtho[] = "ortho\n1.0\n3.0 0 0\n0 4.0 0\n0 0 5.0\nFe O\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n";
const char kMolecule[] = "CO\n1.0\n20 0 0\n0 20 0\n0 0 20\nC O\n1 1\nDirect\n0.5 0.5 0.5\n0.5 0.5 0.56\n";
const char kCube[] = "c\nc\n 1 0 0 0\n 1 1 0 0\n 1 0 1 0\n 1 0 0 1\n 1 1.0 0 0 0\n 0.5\n";

// Cubic BaZrO3 with everything a structure or k-point command reads.
void crystal(const std::string &d) {
  for (const char *name : {"INPOS", "POSCAR", "AFFPOS0", "ALIPOS0", "ini", "fin"})
    put_data(d, "poscar/bazro3_relax_isif3_POSCAR", name);
  put(d, "INCAR", "ISPIN = 1\n");
  put(d, "KPOINTS", "auto\n0\nGamma\n4 4 4\n0 0 0\n");
  put(d, "POTCAR", " PAW_PBE Ba_sv 06Sep2000\n TITEL  = PAW_PBE Ba_sv 06Sep2000\n");
  put(d, "redef.in", "matrix\n 1 0 0\n 0 1 0\n 0 0 1\n");
  put_data(d, "band/si_NEWKPATH", "NEWKPATH");
  put(d, "data", "0 0\n0.5 -0.2\n1 0\n");
  put_data(d, "cif/NaCl_halite_Fm-3m.cif", "x.cif");
  put(d, "MOL", kMolecule);
}

// A layer with its vacuum along c (the 2-D k-path).
void layer(const std::string &d) {
  crystal(d);
  put_data(d, "bskpt/layer_rect.vasp", "INPOS");
}

void dos(const std::string &d) {
  for (const char *f : {"DOSCAR", "INCAR", "POSCAR"}) put_data(d, std::string("dos/ptse2_") + f, f);
}

void band(const std::string &d) {
  for (const char *f : {"PROCAR", "POSCAR", "INCAR", "DOSCAR", "NEWKPATH", "KPOINTS"})
    put_data(d, std::string("band/si_") + f, f);
}

void volumetric(const std::string &d) {
  put_data(d, "chgcar/fe_bcc_spin_CHGCAR", "CHGCAR");
  put_data(d, "chgcar/fe_bcc_spin_CHGCAR", "C2");
  put(d, "INCAR", "ISPIN = 2\n");
  put(d, "plain.cube", kCube);
}

void wavefunction(const std::string &d) {
  put_data(d, "wavecar/fe/WAVECAR", "WAVECAR");
  put_data(d, "wavecar/fe/CONTCAR", "POSCAR");
}

void finished_run(const std::string &d) {
  put_data(d, "outcar/fe_bcc_conv_scf_complete_OUTCAR", "OUTCAR");
  put_data(d, "poscar/fe_bcc_conv_scf_complete_CONTCAR", "POSCAR");
  put_data(d, "poscar/fe_bcc_conv_scf_complete_CONTCAR", "CONTCAR");
  put_data(d, "outcar/fe_bcc_conv_scf_complete_INCAR", "INCAR");
  put_data(d, "outcar/fe_bcc_conv_scf_complete_KPOINTS", "KPOINTS");
}

void molecule(const std::string &d) {
  put_data(d, "thermo/h2o/OUTCAR", "OUTCAR");
  put_data(d, "thermo/h2o/POSCAR", "POSCAR");
}

// The bcc Fe run on its 4x4x4 Monkhorst-Pack mesh (Fermi-surface grid).
void fermi_mesh(const std::string &d) {
  put_data(d, "eigenval/fe_POSCAR", "POSCAR");
  put_data(d, "eigenval/fe_POSCAR", "INPOS");
  for (const char *f : {"EIGENVAL", "DOSCAR", "INCAR"}) put_data(d, std::string("eigenval/fe_") + f, f);
  prepare(d, {"--fskm", "4", "4", "4", "M"});
  put(d, "KPOINTS", read_in(d, "FERMIKPT"));
}

// Three bands b - 1 + width cos(2π k_1) eV (b = 0, 1, 2) over the points of a
// list the program wrote (its command's words, then its file), E_F 0.5 eV:
// width 0.8 puts E_F inside the upper two bands, 0.3 in the gap above the
// middle one. With PROCAR of the two atoms (LORBIT 11) when asked.
void listed_run(const std::string &d, const std::vector<std::string> &list_words, const char *list,
                double width, bool procar) {
  put(d, "POSCAR", kOrtho);
  put(d, "INPOS", kOrtho);
  prepare(d, list_words);
  put(d, "KPOINTS", read_in(d, list));
  const std::vector<Vec3> k = listed_points(read_in(d, list));
  std::vector<std::vector<double>> e(k.size(), std::vector<double>(3));
  for (std::size_t i = 0; i < k.size(); ++i)
    for (int b = 0; b < 3; ++b) e[i][b] = b - 1 + width * std::cos(2 * M_PI * k[i][0]);
  put(d, "EIGENVAL", eigenval_text(k, {e}));
  put(d, "DOSCAR", doscar_text(0.5, 1, 2));
  put(d, "INCAR", "ISPIN = 1\nLORBIT = 11\n");
  if (procar) put(d, "PROCAR", procar_text(k, e, 2, 11, [](int, int, int, int) { return 0.1; }));
}

void fermi_surfer(const std::string &d) { listed_run(d, {"--fskm", "2", "2", "2", "G"}, "FERMIKPT", 0.8, true); }
void band_grid(const std::string &d) { listed_run(d, {"--3dkm", "4", "3", "1"}, "3DbandKPT", 0.3, false); }

// The unfolding run of the Si 4-atom supercell (M = 2 0 0 / 0 1 0 / 0 0 1): Γ
// unfolds onto (1/2, 0, 0), (-1/2, 1/4, 1/4) onto (1/4, 1/4, 1/4).
void unfolding(const std::string &d) {
  put_data(d, "wavecar/si/WAVECAR", "WAVECAR");
  put_data(d, "wavecar/si/POSCAR", "POSCAR");
  put_data(d, "eigenval/si_super_k12_EIGENVAL", "EIGENVAL");
  put(d, "redef.in", "matrix\n  2  0  0\n  0  1  0\n  0  0  1\n");
  put(d, "KPOINTS", "1\t1\t1\t0\t2\t1\t2          # Parameters to Generate KPOINTS (Do NOT Edit This Line)\n"
                    "\t2\nReciprocal lattice\n    0.000000    0.000000    0.000000     0\n"
                    "    -0.500000    0.250000    0.250000     0\n");
  put(d, "KPOINTS_MAPPING_TABLE",
      "Unfolded K-Points in Primitive-Cell    Folded K-Points in Super-Cell    G-vectors\n"
      "    0.500000    0.000000    0.000000                  0.000000    0.000000    0.000000                  1     0     0\n"
      "    0.250000    0.250000    0.250000                  -0.500000    0.250000    0.250000                  1     0     0\n");
  put(d, "NEWKPATH", "path\n\t2\nLine-Mode\nReciprocal\n\t0.000000   0.000000   0.000000\tA\n"
                     "\t0.500000   0.000000   0.000000\tB\n");
  put(d, "DOSCAR", doscar_text(5.9, 1, 4));
  put(d, "INCAR", "ISPIN = 1\nLORBIT = 11\n");
}

// The first effective-mass run: EMC.in asks for EMCKPT.
void effective_mass(const std::string &d) {
  put_data(d, "band/si_POSCAR", "POSCAR");
  put(d, "INCAR", "ISPIN = 1\n");
  put(d, "EMC.in", "1\nG\n0.5\n8\n0.02\n1\n0 0 0  0 0.5 0.5  G-X\n");
}

// A home directory (its parent is named "home") with .potpath and a library.
void home(const std::string &d) {
  fs::create_directories(d + "/lib");
  put(d, ".potpath", "PBE = " + d + "/lib\n");
  put(d, "lib/POT_14", " PAW_PBE Si 05Jan2001\n   VRHFIN =Si: s2p2\n End of Dataset\n");
}

// --- the rows --------------------------------------------------------------------------------

enum Flags : unsigned {
  kPrintsOnly = 1,  // writes no file: its output is on standard output, a read-only folder changes nothing
  kSpglib = 2,      // asks spglib about INPOS (and POSCAR)
  kRecord = 4,      // the structure family: its running record may take the entries of the refusal
  kNoOkRun = 8,     // its library lies in the user's own home: no run of the row succeeds
  kInHome = 16,     // runs in <temporary>/home/u
};

struct Row {
  std::vector<const char *> spellings;
  std::vector<std::string> words;   // after the option
  std::function<void(const std::string &)> kit;
  std::vector<std::string> inputs;  // each one missing in turn (none: the command needs no input)
  unsigned flags = 0;
  int missing_status = 1;
};

const std::vector<Row> &rows() {
  static const std::vector<Row> table = {
      {{"--cif2pos"}, {"x.cif", "X.vasp"}, crystal, {"x.cif"}},
      {{"--pos2cif"}, {"INPOS", "X.cif"}, crystal, {"INPOS"}},
      {{"--chg2cub"}, {"CHGCAR", "X.cube"}, volumetric, {"CHGCAR"}},
      {{"--cub2chg"}, {"plain.cube", "X.vasp"}, volumetric, {"plain.cube"}},
      {{"--prim"}, {}, crystal, {"INPOS"}, kSpglib | kRecord},
      {{"--unit"}, {}, crystal, {"INPOS"}, kSpglib | kRecord},
      {{"--symm"}, {}, crystal, {"INPOS"}, kSpglib | kRecord},
      {{"--super"}, {"2", "1", "1"}, crystal, {"INPOS"}, kRecord},
      {{"--affine"}, {"-tension", "xx", "0", "0.01", "2"}, crystal, {"AFFPOS0"}, kRecord},
      {{"--alias"}, {"-tensi", "zz", "0", "1", "0.5", "1"}, crystal, {"ALIPOS0"}, kRecord},
      {{"--proj"}, {"-rot", "10", "0", "0"}, crystal, {"INPOS"}, kRecord},
      {{"--ads"}, {"INPOS", "MOL", "ADS", "2"}, crystal, {"INPOS", "MOL"}},
      {{"--redef"}, {"1", "0", "0", "0", "1", "0", "0", "0", "1"}, crystal, {"INPOS"}, kRecord},
      {{"--ieee"}, {}, crystal, {"INPOS"}, kSpglib | kRecord},
      {{"--fixc"}, {"z", "0", "1", "F", "F", "F"}, crystal, {"INPOS"}, kRecord},
      {{"--fixa"}, {"INPOS", "FA", "1", "F", "F", "F"}, crystal, {"INPOS"}, kRecord},
      {{"--fixe"}, {"INPOS", "FE", "Ba", "F", "F", "F"}, crystal, {"INPOS"}, kRecord},
      {{"--ufix"}, {}, crystal, {"INPOS"}},
      {{"--cartes"}, {}, crystal, {"INPOS"}},
      {{"--direct"}, {}, crystal, {"INPOS"}},
      {{"--move"}, {"z", "0", "1", "0", "0", "0.1"}, crystal, {"INPOS"}, kRecord},
      {{"--sortc"}, {"z"}, crystal, {"INPOS"}, kRecord},
      {{"--sorte"}, {"Ba", "O"}, crystal, {"INPOS"}, kRecord},
      {{"--i"}, {"stc"}, crystal, {}},
      {{"--i"}, {"-pcd", "-ib", "1"}, crystal, {}},
      {{"--i_append", "--i_app"}, {"NSW", "1"}, crystal, {}},
      {{"--i_delete", "--i_del"}, {"ISPIN"}, crystal, {"INCAR"}},
      {{"--i_remove", "--i_rem"}, {"ISPIN"}, crystal, {"INCAR"}},
      {{"--i_replace", "--i_rep"}, {"ISPIN", "2"}, crystal, {"INCAR"}},
      {{"--ldau"}, {}, crystal, {"POSCAR", "INCAR"}},
      {{"--ka", "--kppra", "--kpta"}, {}, crystal, {"INPOS"}},
      {{"--kv", "--kspac", "--kptv"}, {}, crystal, {"INPOS"}},
      {{"--k", "--kmesh", "--km"}, {"2", "2", "2", "G"}, crystal, {}},
      {{"--pot"}, {}, crystal, {"POSCAR"}, kNoOkRun},
      {{"--pote"}, {"Si"}, home, {".potpath"}, kInHome},
      // A report of the files it checks: a missing one is what it reports.
      {{"--check"}, {}, crystal, {}, kPrintsOnly},
      {{"--kpt3d"}, {}, crystal, {"INPOS"}, kSpglib | kRecord},
      {{"--kpt2d"}, {}, layer, {"INPOS"}, kSpglib},
      {{"--kahse"}, {}, crystal, {"INPOS", "NEWKPATH"}, kSpglib},
      {{"--kvhse"}, {}, crystal, {"INPOS", "NEWKPATH"}, kSpglib},
      {{"--kmhse"}, {}, crystal, {"INPOS", "NEWKPATH"}, kSpglib},
      {{"--dos"}, {"-t"}, dos, {"DOSCAR", "POSCAR", "INCAR"}},
      {{"--dos"}, {"-a"}, dos, {"DOSCAR"}},
      {{"--dos"}, {"-o", "1", "s"}, dos, {"DOSCAR"}},
      {{"--dos"}, {"-bc", "1"}, dos, {"DOSCAR"}},
      {{"--dos"}, {"-efermi"}, dos, {"DOSCAR"}, kPrintsOnly},
      {{"--band"}, {"-b"}, band, {"PROCAR", "DOSCAR", "NEWKPATH", "POSCAR", "INCAR"}},
      {{"--band"}, {"-bg"}, band, {"PROCAR"}},
      {{"--em"}, {}, effective_mass, {"EMC.in", "POSCAR"}},
      {{"--bader"}, {"-comb", "CHGCAR", "C2"}, volumetric, {"CHGCAR", "C2"}},
      {{"--wfun"}, {}, wavefunction, {"WAVECAR", "POSCAR"}},
      {{"--neb"}, {"-ins"}, crystal, {"ini", "fin"}},
      {{"--neb"}, {"-sim"}, crystal, {"ini"}, kPrintsOnly},
      {{"--vcd"}, {"-split"}, volumetric, {"CHGCAR", "INCAR"}},
      {{"--vcd"}, {"-sum", "CHGCAR", "C2"}, volumetric, {"CHGCAR", "C2"}},
      {{"--vcd"}, {"-diff", "CHGCAR", "C2"}, volumetric, {"C2"}},
      {{"--fskv"}, {"0.5"}, crystal, {"INPOS"}, kSpglib},
      {{"--fska"}, {"100"}, crystal, {"INPOS"}, kSpglib},
      {{"--fskm"}, {"2", "2", "2"}, crystal, {"INPOS"}, kSpglib},
      {{"--fsxd"}, {}, fermi_mesh, {"EIGENVAL", "DOSCAR", "INCAR"}},
      {{"--fs"}, {}, fermi_surfer, {"EIGENVAL"}},
      {{"--fs"}, {"-o", "1", "s"}, fermi_surfer, {"PROCAR", "EIGENVAL"}},
      {{"--3dkv"}, {"0.5"}, crystal, {"INPOS"}},
      {{"--3dka"}, {"100"}, crystal, {"INPOS"}},
      {{"--3dkm"}, {"4", "4", "1"}, crystal, {"INPOS"}},
      {{"--3dbs"}, {}, band_grid, {"EIGENVAL", "DOSCAR"}},
      {{"--unka"}, {}, crystal, {"INPOS", "redef.in", "NEWKPATH"}, kSpglib},
      {{"--unkv"}, {}, crystal, {"INPOS"}, kSpglib},
      {{"--unkm"}, {}, crystal, {"INPOS"}, kSpglib},
      {{"--unfold"}, {}, unfolding, {"WAVECAR", "KPOINTS_MAPPING_TABLE", "EIGENVAL"}},
      {{"--thermo"}, {}, molecule, {"OUTCAR", "POSCAR"}},
      {{"--del"}, {"INPOS", "DEL", "x", "100", "200"}, crystal, {"INPOS"}, 0, 255},
      {{"--en"}, {}, finished_run, {"OUTCAR"}},
      {{"--enth"}, {"-8"}, finished_run, {"OUTCAR", "POSCAR"}, kPrintsOnly},
      {{"--vol"}, {}, crystal, {"INPOS"}, kPrintsOnly, 255},
      {{"--atom"}, {}, crystal, {"INPOS"}, 0, 255},
      {{"--hull"}, {}, crystal, {"data"}},
      {{"--elas"}, {"-g"}, crystal, {"INPOS"}, kSpglib},
      {{"--db"}, {}, finished_run, {"OUTCAR"}},
  };
  return table;
}

// --- the checks ------------------------------------------------------------------------------

// What a folder holds: every entry below it, hidden ones too; a file with its
// content (one beyond 1 GB, the stand-in of a file larger than the memory, by
// its size), a directory as "/", a link as "->" and its target, a FIFO as "|".
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string &dir) {
  Snapshot s;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    std::string &entry = s[fs::relative(e.path(), dir).string()];
    if (e.is_symlink())
      entry = "->" + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      entry = "/";
    else if (e.is_regular_file() && e.file_size() > (1u << 30))
      entry = std::to_string(e.file_size()) + " bytes";
    else if (e.is_regular_file())
      entry = slurp(e.path().string());
    else
      entry = "|";
  }
  return s;
}

// The folder after a failed run: as before, except the running record when the
// row keeps one. Differences are named, not shown.
void expect_unchanged(Snapshot before, Snapshot after, bool record, const std::string &what) {
  if (record) {
    before.erase("structure_operator");
    after.erase("structure_operator");
  }
  std::string changes;
  for (const auto &[name, content] : after) {
    auto it = before.find(name);
    if (it == before.end()) changes += " +" + name;
    else if (it->second != content) changes += " ~" + name;
  }
  for (const auto &entry : before)
    if (!after.count(entry.first)) changes += " -" + entry.first;
  EXPECT_EQ(changes, "") << what << ": the failed run changed the folder (+ added, ~ changed, - removed)";
}

// One run of a row in a fresh folder (prepared by change after the kit).
struct RowFolder {
  TempDir top;
  std::string dir;
  explicit RowFolder(const Row &row, const std::function<void(const std::string &)> &change = {}) {
    dir = row.flags & kInHome ? top.file("home/u") : top.path();
    fs::create_directories(dir);
    row.kit(dir);
    if (change) change(dir);
  }
};

std::string row_words(const char *spelling, const Row &row) {
  return std::string(spelling) + " " + join_words(row.words, " ");
}

void PrintTo(const Row &row, std::ostream *os) { *os << row_words(row.spellings[0], row); }

class ExitStatus : public testing::TestWithParam<Row> {};

TEST_P(ExitStatus, OfEveryRunThatWritesNothing) {
  const Row &row = GetParam();
  for (const char *spelling : row.spellings) {
    std::vector<std::string> words = {spelling};
    words.insert(words.end(), row.words.begin(), row.words.end());
    const std::string what = row_words(spelling, row);

    // The row's files make a run that works.
    if (!(row.flags & kNoOkRun)) {
      RowFolder ok(row);
      const Snapshot before = snapshot(ok.dir);
      RunResult r = run_lattivox(ok.dir, words);
      ASSERT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
      if (row.flags & kPrintsOnly) {
        EXPECT_FALSE(r.out.empty()) << what;
        expect_unchanged(before, snapshot(ok.dir), false, what);
      } else {
        EXPECT_NE(snapshot(ok.dir), before) << what << ": wrote nothing";
      }
    }

    // Each input missing in turn.
    for (const std::string &input : row.inputs) {
      RowFolder missing(row, [&](const std::string &d) { fs::remove(d + "/" + input); });
      const Snapshot before = snapshot(missing.dir);
      RunResult r = run_lattivox(missing.dir, words);
      EXPECT_EQ(r.status, row.missing_status) << what << " without " << input << "\n" << r.out << r.err;
      EXPECT_FALSE((r.out + r.err).empty()) << what << " without " << input;
      expect_unchanged(before, snapshot(missing.dir), row.flags & kRecord, what + " without " + input);
    }

    // A read-only folder (run by "nobody" when the suite runs as root).
    {
      RowFolder ro(row);
      fs::permissions(ro.top.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
      for (fs::path p = ro.dir; p != fs::path(ro.top.path()); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
      const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
      fs::permissions(ro.dir, read_only);
      const Snapshot before = snapshot(ro.dir);
      RunResult r = run_lattivox(ro.dir, words, true);
      fs::permissions(ro.dir, fs::perms::owner_all);
      const int want = row.flags & kPrintsOnly ? 0 : 1;
      EXPECT_EQ(r.status, want) << what << " in a read-only folder\n" << r.out << r.err;
      EXPECT_FALSE((r.out + r.err).empty()) << what << " in a read-only folder";
      expect_unchanged(before, snapshot(ro.dir), false, what + " in a read-only folder");
    }

    // A cell spglib refuses.
    if (row.flags & kSpglib) {
      RowFolder overlap(row, [](const std::string &d) {
        put_data(d, "bskpt/overlap.vasp", "INPOS");
        put_data(d, "bskpt/overlap.vasp", "POSCAR");
      });
      const Snapshot before = snapshot(overlap.dir);
      RunResult r = run_lattivox(overlap.dir, words);
      EXPECT_EQ(r.status, 1) << what << " on overlapping atoms\n" << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("overlap"), std::string::npos) << what << ": " << r.out << r.err;
      expect_unchanged(before, snapshot(overlap.dir), row.flags & kRecord, what + " on overlapping atoms");
    }
  }
}

// --- hostile inputs -------------------------------------------------------------------------

// What stands in place of an input: a FIFO without a writer, the endless
// device /dev/zero, and a file larger than the memory (a sparse 1 TB file of
// zeros).
enum class Hostile { fifo, zero_device, huge };

const char *hostile_name(Hostile h) {
  return h == Hostile::fifo ? "a FIFO" : h == Hostile::zero_device ? "/dev/zero" : "a 1 TB file";
}

// Puts the hostile stand-in at path; false when the system cannot make it.
bool make_hostile(Hostile h, const std::string &path) {
  fs::remove(path);
  switch (h) {
  case Hostile::fifo: return ::mkfifo(path.c_str(), 0644) == 0;
  case Hostile::zero_device: return ::symlink("/dev/zero", path.c_str()) == 0;
  case Hostile::huge: {
    std::ofstream(path, std::ios::binary).put('\0');
    return ::truncate(path.c_str(), static_cast<off_t>(1) << 40) == 0;
  }
  }
  return false;
}

// A run whose input is no file of its kind: a message and status 1, soon, and
// the folder as it was (never a hang, never an abort). A huge file is tried
// only where the system refuses memory it does not have (no overcommit of
// everything), since a reader taking it whole must meet an allocation failure.
class HostileInputs : public testing::TestWithParam<Row> {};

TEST_P(HostileInputs, AreRefusedWithAMessage) {
  const Row &row = GetParam();
  std::vector<std::string> words = {row.spellings[0]};
  words.insert(words.end(), row.words.begin(), row.words.end());
  const bool huge_ok = slurp("/proc/sys/vm/overcommit_memory").rfind("1", 0) != 0;
  for (const std::string &input : row.inputs)
    for (Hostile h : {Hostile::fifo, Hostile::zero_device, Hostile::huge}) {
      if (h == Hostile::huge && !huge_ok) continue;
      const std::string what = row_words(row.spellings[0], row) + " with " + input + " " + hostile_name(h);
      bool made = true;
      RowFolder folder(row, [&](const std::string &d) { made = make_hostile(h, d + "/" + input); });
      if (!made) continue;
      const Snapshot before = snapshot(folder.dir);
      RunResult r = run_lattivox(folder.dir, words);
      EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
      EXPECT_FALSE((r.out + r.err).empty()) << what;
      expect_unchanged(before, snapshot(folder.dir), row.flags & kRecord, what);
    }
}

// --- outputs that are no regular file -------------------------------------------------------

// An output edited in place, appended to or replaced, whose name is a link to
// a FIFO or to a device node: the run refuses before writing a byte, never
// blocks, and the node stays what it was (a rename over it would have put a
// regular file in place of a device when run as root).
struct NodeOutput {
  std::vector<std::string> words;  // the option and its words
  std::function<void(const std::string &)> kit;
  std::string output;  // the file edited in place, appended to or replaced
};

const std::vector<NodeOutput> &node_outputs() {
  static const std::vector<NodeOutput> table = {
      {{"--i", "-pcd", "-ef", "1.0"}, crystal, "INCAR"},
      {{"--i", "-pcd", "-en", "-1", "1"}, crystal, "INCAR"},
      {{"--i", "-pcd", "-ib", "1"}, crystal, "INCAR"},
      {{"--i", "-pcd", "-ik", "1"}, crystal, "INCAR"},
      {{"--i_append", "NSW", "1"}, crystal, "INCAR"},
      {{"--i_delete", "ISPIN"}, crystal, "INCAR"},
      {{"--i_remove", "ISPIN"}, crystal, "INCAR"},
      {{"--i_replace", "ISPIN", "2"}, crystal, "INCAR"},
      {{"--ldau"}, crystal, "INCAR"},
      {{"--ufix", "U"}, [](const std::string &d) { crystal(d); put_data(d, "poscar/bazro3_relax_isif3_POSCAR", "U"); },
       "U"},
      {{"--db"}, finished_run, "log.sdata"},
      {{"--prim"}, crystal, "structure_operator"},
      {{"--band", "-em", "GAMMA", "r"},
       [](const std::string &d) { band(d); put_data(d, "band/si_NEWKPATH", "KPOINTS"); },  // KPOINTS with labels
       "Effective_Mass"},
      {{"--atom"}, crystal, "ATOM_NUM"},
  };
  return table;
}

TEST(NoRegularOutput, LinkToAFifoOrADeviceIsRefusedAndKept) {
  const bool root = ::geteuid() == 0;  // a device node can only be made by root
  for (const NodeOutput &c : node_outputs())
    for (const char *node : {"fifo", "device"}) {
      if (std::string(node) == "device" && !root) continue;
      const std::string what = join_words(c.words, " ") + " with " + c.output + " a link to a " + node;
      TempDir dir;
      c.kit(dir.path());
      fs::remove(dir.file(c.output));
      const std::string target = dir.file(node);
      if (std::string(node) == "fifo")
        ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
      else
        ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);  // /dev/null's numbers
      ASSERT_EQ(::symlink(node, dir.file(c.output).c_str()), 0);
      const Snapshot before = snapshot(dir.path());
      RunResult r = run_lattivox(dir.path(), c.words);
      EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
      EXPECT_NE((r.out + r.err).find(c.output), std::string::npos) << what << ": " << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("is not a regular file"), std::string::npos) << what << ": " << r.out << r.err;
      struct stat st;
      ASSERT_EQ(::lstat(target.c_str(), &st), 0) << what;
      EXPECT_TRUE(std::string(node) == "fifo" ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode)) << what;
      expect_unchanged(before, snapshot(dir.path()), c.output != "structure_operator", what);
    }
}

// A file edited in place whose name is a link to itself (or a loop of links)
// leads to no file: the run refuses at once (it waited forever for a lock on
// it, or replaced the link with a new file), and the links stay.
TEST(NoRegularOutput, LinkLoopOfAFileEditedInPlaceIsRefused) {
  // The folder's entries (not recursive: a loop has no status to ask).
  auto entries = [](const std::string &dir) {
    std::map<std::string, std::string> m;
    for (const auto &e : fs::directory_iterator(dir)) {
      const fs::file_status st = e.symlink_status();
      m[e.path().filename().string()] = fs::is_symlink(st)        ? "->" + fs::read_symlink(e.path()).string()
                                        : fs::is_regular_file(st) ? slurp(e.path().string())
                                                                  : "/";
    }
    return m;
  };
  for (const NodeOutput &c : node_outputs()) {
    if (c.output != "INCAR" && c.output != "U") continue;  // the files edited in place
    for (bool self : {true, false}) {
      const std::string what = join_words(c.words, " ") + " with " + c.output + (self ? " a link to itself" : " in a loop");
      TempDir dir;
      c.kit(dir.path());
      fs::remove(dir.file(c.output));
      if (self) {
        ASSERT_EQ(::symlink(c.output.c_str(), dir.file(c.output).c_str()), 0);
      } else {
        ASSERT_EQ(::symlink("A", dir.file("B").c_str()), 0);
        ASSERT_EQ(::symlink("B", dir.file("A").c_str()), 0);
        ASSERT_EQ(::symlink("A", dir.file(c.output).c_str()), 0);
      }
      const auto before = entries(dir.path());
      RunResult r = run_lattivox(dir.path(), c.words);
      EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
      EXPECT_EQ(entries(dir.path()), before) << what;
    }
  }
}

// --- an output name held by a directory --------------------------------------------------

// The files a row's run writes (names below its folder), from a run that works.
std::vector<std::string> written_files(const Row &row, const std::vector<std::string> &words) {
  RowFolder ok(row);
  const Snapshot before = snapshot(ok.dir);
  RunResult r = run_lattivox(ok.dir, words);
  std::vector<std::string> names;
  if (r.status != 0) return names;
  for (const auto &[name, content] : snapshot(ok.dir)) {
    auto it = before.find(name);
    if (content != "/" && (it == before.end() || it->second != content)) names.push_back(name);
  }
  return names;
}

// A command that writes several files, with a directory in the place of one
// of them (each in turn): the run fails with a message naming it and writes
// none of its files; files it announced are followed by the note that none
// is written.
class OutputInTheWay : public testing::TestWithParam<Row> {};

TEST_P(OutputInTheWay, LeavesNoneOfTheRunsFiles) {
  const Row &row = GetParam();
  std::vector<std::string> words = {row.spellings[0]};
  words.insert(words.end(), row.words.begin(), row.words.end());
  const std::string what = row_words(row.spellings[0], row);
  const std::vector<std::string> outputs = written_files(row, words);
  if (outputs.size() < 2) return;  // one file: the read-only folder covers it
  for (const std::string &output : outputs) {
    if (output == "structure_operator") continue;  // a record appended to, not replaced
    RowFolder folder(row, [&](const std::string &d) {
      fs::remove(d + "/" + output);
      fs::create_directories(d + "/" + output);
    });
    const Snapshot before = snapshot(folder.dir);
    RunResult r = run_lattivox(folder.dir, words);
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.status, 1) << what << " with " << output << " a directory\n" << said;
    EXPECT_NE(said.find(fs::path(output).filename().string()), std::string::npos) << what << ": " << said;
    if (r.out.find("Written") != std::string::npos) {
      EXPECT_NE(said.find("No file of this run is written"), std::string::npos) << what << ": " << said;
    }
    expect_unchanged(before, snapshot(folder.dir), row.flags & kRecord, what + " with " + output + " a directory");
  }
}

// --- a run ended by a signal ---------------------------------------------------------------

// A spin CHGCAR of one Fe atom on an n x n x n grid (n^3 a multiple of 5), both
// blocks of the same values.
std::string big_spin_chgcar(int n) {
  std::string head = "spin\n   1.0\n  2.87 0 0\n  0 2.87 0\n  0 0 2.87\n   Fe\n     1\nDirect\n  0 0 0\n\n";
  const std::string grid = strprintf("  %d  %d  %d\n", n, n, n);
  std::string block;
  const std::string line = " 0.10036647056E+03 0.97258956825E+02 0.88559999556E+02 0.75893421882E+02 0.61299631573E+02\n";
  const long values = static_cast<long>(n) * n * n;
  block.reserve(static_cast<std::size_t>(values / 5 + 1) * line.size());
  for (long v = 0; v < values; v += 5) block += line;
  return head + grid + block + " 0.200000000000E+01\n" + grid + block;
}

// The hidden temporaries (".NAME.XXXXXX") in a folder.
std::vector<std::string> temporaries_in(const std::string &dir) {
  std::vector<std::string> found;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') found.push_back(e.path().filename().string());
  return found;
}

// SIGINT, SIGTERM and SIGHUP while the four files of --vcd -split are being
// written (caught once their temporaries are there): the run ends by the
// signal as it would have, and none of its files, finished or not, is left,
// hidden or not.
TEST(Interrupted, RunLeavesNoTemporaryBehind) {
  TempDir data;
  data.write("CHGCAR", big_spin_chgcar(130));
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      TempDir dir;
      fs::copy_file(data.file("CHGCAR"), dir.file("CHGCAR"));
      dir.write("INCAR", "ISPIN = 2\n");
      const Snapshot before = snapshot(dir.path());
      const pid_t pid = start_lattivox(dir.path(), {"--vcd", "-split"});
      ASSERT_GT(pid, 0);
      int st = 0;
      // Waits for two temporaries of the run, or for its end.
      while (waitpid(pid, &st, WNOHANG) == 0) {
        if (temporaries_in(dir.path()).size() >= 2) {
          caught = true;
          ::kill(pid, signal_number);
          ASSERT_EQ(waitpid(pid, &st, 0), pid);
          break;
        }
        ::usleep(200);
      }
      if (!caught) continue;  // the run ended first: a new one is tried
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == signal_number) << strsignal(signal_number) << " status " << st;
      EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{}) << strsignal(signal_number);
      expect_unchanged(before, snapshot(dir.path()), false, strsignal(signal_number));
    }
    EXPECT_TRUE(caught) << "no run of --vcd -split was caught while it wrote";
  }
}

// True when a hidden temporary lies in a folder below dir (the run may be
// making and removing entries meanwhile).
bool temporary_below(const std::string &dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it.depth() > 0 && it->path().filename().string()[0] == '.') return true;
  return false;
}

// SIGTERM while --elas -g copies a large POTCAR into its strain folders
// (caught once a copy below the folder is under way): the folders the run made
// go with its files, so the folder is as it was. A folder that was there
// before the run stays.
TEST(Interrupted, FoldersTheRunMadeGoWithIt) {
  std::string potcar;
  const std::string line = "  0.12345678901E+01  0.23456789012E+01  0.34567890123E+01  0.45678901234E+01\n";
  while (potcar.size() < (24u << 20)) potcar += line;
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    TempDir dir;
    dir.write("INPOS", kOrtho);
    dir.write("INCAR", "IBRION = -1\n");
    dir.write("POTCAR", potcar);
    fs::create_directories(dir.file("I"));  // kept: the run did not make it
    const Snapshot before = snapshot(dir.path());
    const pid_t pid = start_lattivox(dir.path(), {"--elas", "-g"});
    ASSERT_GT(pid, 0);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if (temporary_below(dir.path())) {
        caught = ::kill(pid, SIGTERM) == 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        break;
      }
      ::usleep(100);
    }
    if (!caught) continue;  // the run ended first: a new one is tried
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << "status " << st;
    expect_unchanged(before, snapshot(dir.path()), false, "--elas -g ended by SIGTERM");
  }
  EXPECT_TRUE(caught) << "no run of --elas -g was caught while it copied";
}

// --vcd -split over its four existing outputs, ended by SIGTERM while it
// writes, and then later, up to the moment one of its files has replaced the
// old one (the files are put in place by exchanging names, the old one then
// under the hidden temporary name until it is removed): each output is the
// old file or the whole new one, never missing, and no temporary is left.
TEST(Interrupted, RewriteLeavesOldOrNewFilesAndNoTemporary) {
  const std::vector<std::string> outputs = {"CHGTOT.vasp", "CHGSPIN.vasp", "CHGSPIN_UP.vasp", "CHGSPIN_DW.vasp"};
  TempDir data;
  data.write("CHGCAR", big_spin_chgcar(130));
  data.write("INCAR", "ISPIN = 2\n");
  ASSERT_EQ(run_lattivox(data.path(), {"--vcd", "-split"}).status, 0);
  std::map<std::string, std::string> made;  // what a whole run writes
  for (const std::string &name : outputs) made[name] = data.read(name);
  // The inode of a path (0: none).
  auto inode = [](const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  int caught_writing = 0, caught_replacing = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    TempDir dir;
    fs::copy_file(data.file("CHGCAR"), dir.file("CHGCAR"));
    dir.write("INCAR", "ISPIN = 2\n");
    std::vector<ino_t> old_inodes;
    for (const std::string &name : outputs) {
      dir.write(name, "old " + name + "\n");
      old_inodes.push_back(inode(dir.file(name)));
    }
    // Even attempts: the run is ended once two temporaries are there; odd
    // ones: once a file is replaced (the run may end first).
    const bool while_writing = attempt % 2 == 0;
    const pid_t pid = start_lattivox(dir.path(), {"--vcd", "-split"});
    ASSERT_GT(pid, 0);
    int st = 0;
    bool caught = false;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      bool now = false;
      if (while_writing) {
        now = temporaries_in(dir.path()).size() >= 2;
      } else {
        for (std::size_t k = 0; k < outputs.size() && !now; ++k) now = inode(dir.file(outputs[k])) != old_inodes[k];
      }
      if (now) {
        caught = ::kill(pid, SIGTERM) == 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        break;
      }
      ::usleep(50);
    }
    caught = caught && WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM;
    (while_writing ? caught_writing : caught_replacing) += caught;
    const std::string what = std::string(while_writing ? "writing" : "replacing") + ", attempt " +
                             std::to_string(attempt) + (caught ? ", ended by SIGTERM" : ", not caught");
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{}) << what;
    for (const std::string &name : outputs) {
      ASSERT_TRUE(dir.exists(name)) << name << ", " << what;
      const std::string now = dir.read(name);
      EXPECT_TRUE(now == "old " + name + "\n" || now == made[name]) << name << " is neither file, " << what;
    }
  }
  EXPECT_GT(caught_writing, 0) << "no rewrite of --vcd -split was caught while it wrote";
  RecordProperty("rewrites_ended_while_replacing", caught_replacing);
}

// --- a sparse file --------------------------------------------------------------------------

// A large sparse file (zeros the file system does not store: half the memory,
// at most 10 GB) in the place of a DOSCAR, EIGENVAL, CHGCAR or hull data, from
// its first byte or after a head that reads well: refused at the line where it
// stops being text, with a message that names that line, before the rest is
// scanned - the run's memory stays small (the scan of the whole file took its
// size in memory, and up to 44 s).
TEST(SparseInput, IsRefusedAtItsFirstLongLine) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const off_t size = std::max<off_t>(std::min<off_t>(static_cast<off_t>(pages) * page / 2, off_t(10) << 30), off_t(1) << 30);
  const std::string eigenval_head = "    8    8    1    1\n 1\n 1\n CAR\n t\n  8 2 2\n\n";
  const std::string chgcar_head = "t\n1.0\n4 0 0\n0 4 0\n0 0 4\nSi\n1\nDirect\n0.1 0.2 0.3\n\n  100 100 100\n";
  struct Case {
    std::vector<std::string> words;
    std::string file, head;  // the sparse file and the text before its zeros
    std::string message;
  } cases[] = {
      {{"--dos", "-t"}, "DOSCAR", "", "Error: line longer than 1023 characters (DOSCAR, line 1).\n"},
      {{"--dos", "-t"}, "DOSCAR", "  1 1 1 0\n 1 1 1 1 1\n 1\n CAR\n t\n 5.0 -5.0 3 0.0 1.0\n -5.0 0.0 0.0\n",
       "DOSCAR line 8 is longer than 4095 characters: no DOSCAR line is!\n"},
      {{"--fsxd"}, "EIGENVAL", "", "Error: line longer than 1023 characters (EIGENVAL, line 1).\n"},
      {{"--fsxd"}, "EIGENVAL", eigenval_head, "Error: line longer than 1023 characters (EIGENVAL, line 8).\n"},
      {{"--chg2cub", "CHGCAR", "X.cube"}, "CHGCAR", "", "Error: line longer than 1023 characters (CHGCAR, line 1).\n"},
      {{"--chg2cub", "CHGCAR", "X.cube"}, "CHGCAR", chgcar_head,
       "Error: CHGCAR has 0 of the 1000000 values of its first block (grid 100 100 100) (truncated file, or a "
       "grid line that does not match the values); nothing is written.\n"},
      {{"--hull"}, "data", "", "Error: line longer than 1023 characters (data, line 1).\n"},
      {{"--hull"}, "data", "0 0\n", "Error: line longer than 1023 characters (data, line 2).\n"},
  };
  for (const Case &c : cases) {
    const std::string what = join_words(c.words, " ") + " with " + c.file + " sparse after " +
                              std::to_string(c.head.size()) + " bytes";
    TempDir dir;
    dir.write("POSCAR", "t\n1.0\n4 0 0\n0 4 0\n0 0 4\nSi\n1\nDirect\n0.1 0.2 0.3\n");
    dir.write("INCAR", "ISPIN = 1\nLORBIT = 10\n");
    dir.write("DOSCAR", "  1 1 1 0\n 1 1 1 1 1\n 1\n CAR\n t\n 5.0 -5.0 3 0.0 1.0\n -5.0 0.0 0.0\n 0.0 1.0 0.5\n"
                        " 5.0 0.0 1.0\n");
    dir.write(c.file, c.head);
    ASSERT_EQ(::truncate(dir.file(c.file).c_str(), size), 0) << what;
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << what << ": " << r.out;
    EXPECT_LT(r.peak_kb, 100 * 1024) << what << ": the run scanned the file";
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{}) << what;
  }
  // A real DOSCAR cut in an atom's block (line 607), its projected rows read
  // on all threads, alone and summed by element: the same line on any thread
  // count.
  const std::vector<std::string> head = lines_of(slurp(data_path("dos/ptse2_DOSCAR")));
  for (const char *threads : {"1", "16"})
    for (const char *table : {"-a", "-e"}) {
      TempDir dir;
      dos(dir.path());
      std::string text;
      for (std::size_t l = 0; l < 606; ++l) text += head[l] + "\n";
      dir.write("DOSCAR", text);
      ASSERT_EQ(::truncate(dir.file("DOSCAR").c_str(), size), 0);
      ::setenv("LATTIVOX_THREADS", threads, 1);
      RunResult r = run_lattivox(dir.path(), {"--dos", table});
      ::unsetenv("LATTIVOX_THREADS");
      EXPECT_EQ(r.status, 1) << table << " on " << threads;
      EXPECT_NE(r.out.find("DOSCAR line 607 is longer than 4095 characters: no DOSCAR line is!\n"), std::string::npos)
          << table << " on " << threads << ": " << r.out;
      EXPECT_LT(r.peak_kb, 100 * 1024) << table << " on " << threads;
    }
}

// A valid volumetric file followed by the zeros of a sparse (or preallocated)
// tail, 10 GB on a machine of 20 GB or more: refused at the first zero byte,
// which the message names, in a small part of a second and a few MB, nothing
// written (the tail was scanned to its end: 30 s and its size in memory, and
// a cube was taken as read). One CHGCAR is large enough to be read on all
// threads. So is a file whose values stop where the zeros begin, as in a
// preallocated file that was never filled, cut after a value's "E+": the
// zeros were taken into that word to the end of the tail. (Cut after a
// value, the zeros are a missing value, told at once: "has 16469 of the
// 21952 values".)
TEST(SparseInput, ZerosAfterValidVolumetricDataAreRefusedAtOnce) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const off_t size = std::max<off_t>(std::min<off_t>(static_cast<off_t>(pages) * page / 2, off_t(10) << 30), off_t(1) << 30);
  TempDir kit;
  put_data(kit.path(), "chgcar/fe_bcc_spin_CHGCAR", "CHGCAR");
  put(kit.path(), "INCAR", "ISPIN = 2\n");
  ASSERT_EQ(run_lattivox(kit.path(), {"--chg2cub", "CHGCAR", "fe.cube"}).status, 0);
  // 48^3 values (more than one thread's share) on the cell of the Si run.
  const std::string si = slurp(data_path("chgcar/si_CHGCAR"));
  std::string large = si.substr(0, si.find("\n\n") + 2) + "   48   48   48\n";
  for (int i = 0; i < 48 * 48 * 48; ++i) {
    large += strprintf(" %.6E", 1.0 + 0.5 * std::sin(0.001 * i));
    if (i % 5 == 4) large += '\n';
  }
  large += '\n';
  put(kit.path(), "LARGE", large);
  const struct Case {
    std::vector<std::string> words;
    std::string file;  // the file that gets the zeros
    std::string cut;   // where its text ends: at its end (""), or after the first of these in its last quarter
  } cases[] = {
      {{"--vcd", "-split"}, "CHGCAR", ""},
      {{"--vcd", "-sum", "CHGCAR", "C2"}, "C2", ""},
      {{"--vcd", "-diff", "CHGCAR", "C2"}, "CHGCAR", ""},
      {{"--bader", "-comb", "CHGCAR", "C2"}, "C2", ""},
      {{"--chg2cub", "CHGCAR", "X.cube"}, "CHGCAR", ""},
      {{"--chg2cub", "LARGE", "X.cube"}, "LARGE", ""},
      {{"--cub2chg", "fe.cube", "X"}, "fe.cube", ""},
      {{"--vcd", "-split"}, "CHGCAR", "E+"},
      {{"--bader", "-comb", "CHGCAR", "C2"}, "C2", "E-"},
      {{"--chg2cub", "LARGE", "X.cube"}, "LARGE", "E-"},
      {{"--cub2chg", "fe.cube", "X"}, "fe.cube", "E+"},
  };
  for (const Case &c : cases) {
    const std::string what = join_words(c.words, " ") + " with zeros after " + c.file +
                             (c.cut.empty() ? std::string() : " cut after \"" + c.cut + "\"");
    TempDir dir;
    for (const char *name : {"CHGCAR", "INCAR", "fe.cube", "LARGE"}) put(dir.path(), name, read_in(kit.path(), name));
    put(dir.path(), "C2", read_in(kit.path(), "CHGCAR"));
    if (!c.cut.empty()) {
      const std::string whole = read_in(dir.path(), c.file);
      const std::size_t at = whole.find(c.cut, whole.size() / 4 * 3);
      ASSERT_NE(at, std::string::npos) << what;
      put(dir.path(), c.file, whole.substr(0, at + c.cut.size()));
    }
    const off_t text = static_cast<off_t>(fs::file_size(dir.file(c.file)));
    ASSERT_EQ(::truncate(dir.file(c.file).c_str(), size), 0) << what;
    const Snapshot before = snapshot(dir.path());
    const auto start = std::chrono::steady_clock::now();
    RunResult r = run_lattivox(dir.path(), c.words);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << what << ": " << r.out;
    EXPECT_NE(r.out.find(strprintf("Error: a control byte (\\x00) where text belongs: the file holds binary data "
                                   "(%s, byte %lld).\n", c.file.c_str(), static_cast<long long>(text) + 1)),
              std::string::npos)
        << what << ": " << r.out;
    EXPECT_LT(r.peak_kb, 100 * 1024) << what << ": the run scanned the zeros";
    EXPECT_LT(seconds, 10.0) << what << ": the run scanned the zeros";  // about 0.05 s
    expect_unchanged(before, snapshot(dir.path()), false, what);
  }
}

// The small text inputs beside the large ones (k-point lists, paths, the
// mapping table, redef.in, EMC.in, FERMI_LEVEL, a cube, POTCAR for --check)
// are read line by line: a sparse one is refused at its first line, in a few
// MB (KPOINTS of --unfold took 34 s and 21 GB, FERMI_LEVEL 10 GB and then
// status 0).
TEST(SparseInput, SmallTextInputsAreReadLineByLine) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const off_t size = std::max<off_t>(std::min<off_t>(static_cast<off_t>(pages) * page / 2, off_t(10) << 30), off_t(1) << 30);
  struct Case {
    std::vector<std::string> words;
    void (*kit)(const std::string &);
    std::string file;
  } cases[] = {
      {{"--unfold"}, unfolding, "KPOINTS"},
      {{"--unfold"}, unfolding, "KPOINTS_MAPPING_TABLE"},
      {{"--unfold"}, unfolding, "redef.in"},
      {{"--unfold"}, unfolding, "NEWKPATH"},
      {{"--fsxd"}, fermi_mesh, "KPOINTS"},
      {{"--fsxd"}, fermi_mesh, "FERMI_LEVEL"},
      {{"--3dbs"}, band_grid, "KPOINTS"},
      {{"--band", "-b"}, band, "NEWKPATH"},
      {{"--em"}, effective_mass, "EMC.in"},
      {{"--cub2chg", "plain.cube", "X"}, volumetric, "plain.cube"},
      {{"--check"}, crystal, "POTCAR"},
  };
  for (const Case &c : cases) {
    const std::string what = join_words(c.words, " ") + " with " + c.file + " sparse";
    TempDir dir;
    c.kit(dir.path());
    dir.write(c.file, "");
    ASSERT_EQ(::truncate(dir.file(c.file).c_str(), size), 0) << what;
    const Snapshot before = snapshot(dir.path());
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, c.words[0] == "--check" ? 0 : 1) << what << ": " << r.out << r.err;  // --check reports, ends 0
    EXPECT_NE((r.out + r.err).find("line longer than 1023 characters (" + c.file + ", line 1)"), std::string::npos)
        << what << ": " << r.out << r.err;
    EXPECT_LT(r.peak_kb, 100 * 1024) << what << ": the run scanned the file";
    expect_unchanged(before, snapshot(dir.path()), false, what);
  }
}

// --- edits in place at once -------------------------------------------------------------------

// Many runs editing one INCAR at the same moment (appends and replacements of
// tags of their own, started together): each reads the INCAR the one before
// it put in place, so every run's line is there at the end.
TEST(ConcurrentEdits, KeepEveryRunsLine) {
  constexpr int kRuns = 48;
  TempDir dir;
  dir.write("INCAR", "ISPIN = 2\n");
  std::vector<std::vector<std::string>> words(kRuns);
  for (int k = 0; k < kRuns; ++k)
    words[k] = k % 2 ? std::vector<std::string>{"--i_app", "APP" + std::to_string(k), std::to_string(k)}
                     : std::vector<std::string>{"--i_rep", "REP" + std::to_string(k), std::to_string(k)};
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> pids;
  for (int k = 0; k < kRuns; ++k) {
    std::vector<char *> argv = {const_cast<char *>(LATTIVOX_BIN)};
    for (std::string &w : words[k]) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(start[1]);
      char c;
      while (::read(start[0], &c, 1) > 0) {}  // all runs start when the pipe closes
      const int null = ::open("/dev/null", O_WRONLY);
      if (::chdir(dir.path().c_str()) != 0 || null < 0 || dup2(null, 1) < 0) _exit(127);
      execv(LATTIVOX_BIN, argv.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : pids) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
  const std::string incar = dir.read("INCAR");
  EXPECT_EQ(lines_of(incar).size(), static_cast<std::size_t>(kRuns + 1)) << incar;
  for (int k = 0; k < kRuns; ++k) {
    const std::string line = k % 2 ? "APP" + std::to_string(k) + " = " + std::to_string(k) + " \n"
                                   : "REP" + std::to_string(k) + " = " + std::to_string(k) + "\n";
    EXPECT_NE(incar.find(line), std::string::npos) << line << incar;
  }
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

// --- number words ----------------------------------------------------------------------------

// Every number word of every option form, in turn, replaced by words that are
// no number of its kind: a word of letters, a number glued to letters, and for
// an integer a fraction. Each run ends before it writes, with the refusal
// naming the word as typed on its channel: standard output with status 1 (255
// for --del), or, for the structure family, standard error and the running
// record. The folder is left as it was.
struct NumberWords {
  std::vector<const char *> spellings;
  std::vector<std::string> words;  // a form's words after the option
  std::string kinds;               // per word: 'i' integer, 'r' real, 'a' atom index, '-' other
  std::function<void(const std::string &)> kit;
  int status = 1;
  bool record = false;  // the structure family
};

void layer_and_crystal(const std::string &d) { layer(d); }

const std::vector<NumberWords> &number_words() {
  const std::vector<const char *> ka = {"--ka", "--kppra", "--kpta"}, kv = {"--kv", "--kspac", "--kptv"},
                                  km = {"--k", "--kmesh", "--km"};
  auto band_labels = [](const std::string &d) {
    band(d);
    put_data(d, "band/si_NEWKPATH", "KPOINTS");
  };
  static const std::vector<NumberWords> table = {
      {{"--cub2chg"}, {"plain.cube", "X.vasp", "1"}, "--i", volumetric},
      {{"--super"}, {"2", "1", "1"}, "iii", crystal, 1, true},
      {{"--super"}, {"INPOS", "SP", "2", "1", "1"}, "--iii", crystal, 1, true},
      {{"--affine"}, {"-tension", "xx", "0", "0.01", "2"}, "--rri", crystal, 1, true},
      {{"--alias"}, {"-tensi", "zz", "0", "1", "0.5", "1"}, "--rrrr", crystal, 1, true},
      {{"--alias"}, {"-shear", "xz", "0", "0.2", "0.1", "0", "0.2", "0.1", "1"}, "--rrrrrrr", crystal, 1, true},
      {{"--proj"}, {"-rot", "10", "0", "0"}, "-rrr", crystal, 1, true},
      {{"--proj"}, {"-rot", "INPOS", "PP", "10", "0", "0"}, "---rrr", crystal, 1, true},
      {{"--proj"}, {"-ind", "1", "0", "0", "0", "1", "0"}, "-iiiiii", crystal, 1, true},
      {{"--proj"}, {"-ind", "INPOS", "PP", "1", "0", "0", "0", "1", "0"}, "---iiiiii", crystal, 1, true},
      {{"--proj"}, {"-mat", "1", "0", "0", "0", "1", "0", "0", "0", "1"}, "-rrrrrrrrr", crystal, 1, true},
      {{"--proj"}, {"-mat", "INPOS", "PP", "1", "0", "0", "0", "1", "0", "0", "0", "1"}, "---rrrrrrrrr", crystal, 1,
       true},
      {{"--ads"}, {"INPOS", "MOL", "ADS", "2"}, "---r", crystal},
      {{"--redef"}, {"1", "0", "0", "0", "1", "0", "0", "0", "1"}, "iiiiiiiii", crystal, 1, true},
      {{"--redef"}, {"INPOS", "RP", "1", "0", "0", "0", "1", "0", "0", "0", "1"}, "--iiiiiiiii", crystal, 1, true},
      {{"--redef"}, {"1", "0", "0", "0", "1", "0", "0", "0", "1", "a", "x", "b", "xy"}, "iiiiiiiii----", crystal, 1,
       true},
      {{"--redef"}, {"INPOS", "RP", "1", "0", "0", "0", "1", "0", "0", "0", "1", "a", "x", "b", "xy"},
       "--iiiiiiiii----", crystal, 1, true},
      {{"--fixc"}, {"z", "0", "1", "F", "F", "F"}, "-rr---", crystal, 1, true},
      {{"--fixc"}, {"INPOS", "FC", "z", "0", "1", "F", "F", "F"}, "---rr---", crystal, 1, true},
      {{"--fixa"}, {"INPOS", "FA", "1", "2", "F", "F", "F"}, "--aa---", crystal},
      {{"--move"}, {"z", "0", "1", "0", "0", "0.1"}, "-rrrrr", crystal, 1, true},
      {{"--move"}, {"-c", "z", "0", "1", "0", "0", "0.1"}, "--rrrrr", crystal, 1, true},
      {{"--move"}, {"INPOS", "MP", "z", "0", "1", "0", "0", "0.1"}, "---rrrrr", crystal, 1, true},
      {{"--move"}, {"-d", "INPOS", "MP", "z", "0", "1", "0", "0", "0.1"}, "----rrrrr", crystal, 1, true},
      {ka, {"1000"}, "i", crystal},
      {ka, {"1000", "M"}, "i-", crystal},
      {kv, {"0.5"}, "r", crystal},
      {kv, {"0.5", "M"}, "r-", crystal},
      {km, {"2", "2", "2", "G"}, "iii-", crystal},
      {{"--kpt3d"}, {"20"}, "i", crystal},
      {{"--kpt3d"}, {"INPOS", "PP", "20"}, "--i", crystal},
      {{"--kpt2d"}, {"20"}, "i", layer_and_crystal},
      {{"--kpt2d"}, {"INPOS", "PP", "20"}, "--i", layer_and_crystal},
      {{"--kahse"}, {"1000", "0.05"}, "ir", crystal},
      {{"--kahse"}, {"1000", "0.05", "M"}, "ir-", crystal},
      {{"--kvhse"}, {"0.5", "0.05"}, "rr", crystal},
      {{"--kvhse"}, {"0.5", "0.05", "M"}, "rr-", crystal},
      {{"--kmhse"}, {"2", "2", "2", "0.05"}, "iiir", crystal},
      {{"--kmhse"}, {"2", "2", "2", "0.05", "M"}, "iiir-", crystal},
      {{"--band"}, {"-em", "-np", "6", "-nb", "4", "GAMMA", "r"}, "--i-i--", band_labels},
      {{"--em"}, {"-b", "4"}, "-i", effective_mass},
      {{"--bader"}, {"-comb", "CHGCAR", "C2", "1", "1"}, "---ii", volumetric},
      {{"--fskv", "--3dkv"}, {"0.5"}, "r", crystal},
      {{"--fskv", "--3dkv"}, {"0.5", "M"}, "r-", crystal},
      {{"--fska", "--3dka"}, {"100"}, "i", crystal},
      {{"--fska", "--3dka"}, {"100", "M"}, "i-", crystal},
      {{"--fskm", "--3dkm"}, {"2", "2", "2"}, "iii", crystal},
      {{"--fskm", "--3dkm"}, {"2", "2", "2", "M"}, "iii-", crystal},
      {{"--unka"}, {"1000", "0.05"}, "ir", crystal},
      {{"--unka"}, {"1000", "0.05", "M"}, "ir-", crystal},
      {{"--unkv"}, {"0.5", "0.05"}, "rr", crystal},
      {{"--unkv"}, {"0.5", "0.05", "M"}, "rr-", crystal},
      {{"--unkm"}, {"2", "2", "2", "0.05"}, "iiir", crystal},
      {{"--unkm"}, {"2", "2", "2", "0.05", "M"}, "iiir-", crystal},
      {{"--del"}, {"INPOS", "DEL", "x", "100", "200"}, "---rr", crystal, 255},
      {{"--enth"}, {"-8"}, "r", finished_run},
      {{"--elas"}, {"-g", "0.01"}, "-r", crystal},
      {{"--elas"}, {"-generate", "-0.01", "0.01"}, "-rr", crystal},
  };
  return table;
}

std::string number_words_name(const testing::TestParamInfo<NumberWords> &info) {
  std::string name = std::to_string(info.index) + "_" + info.param.spellings[0] + "_" + join_words(info.param.words, "_");
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

void PrintTo(const NumberWords &c, std::ostream *os) { *os << c.spellings[0] << " " << join_words(c.words, " "); }

class NumberWordsRefused : public testing::TestWithParam<NumberWords> {};

TEST_P(NumberWordsRefused, WithTheWordNamedBeforeAnythingIsWritten) {
  const NumberWords &c = GetParam();
  ASSERT_EQ(c.kinds.size(), c.words.size());
  for (const char *spelling : c.spellings)
    for (std::size_t k = 0; k < c.words.size(); ++k) {
      if (c.kinds[k] == '-') continue;
      // An atom index word of letters names an element (passed over with a note).
      const std::vector<std::string> bad = c.kinds[k] == 'r'   ? std::vector<std::string>{"abc", "0.5x", "--"}
                                           : c.kinds[k] == 'i' ? std::vector<std::string>{"abc", "2.5", "3x"}
                                                               : std::vector<std::string>{"2.5", "3x"};
      for (const std::string &word : bad) {
        std::vector<std::string> words = {spelling};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words[k + 1] = word;
        const std::string what = join_words(words, " ");
        TempDir dir;
        c.kit(dir.path());
        const Snapshot before = snapshot(dir.path());
        RunResult r = run_lattivox(dir.path(), words);
        const std::string refusal =
            "Error: the word \"" + word +
            (c.kinds[k] == 'r' ? "\" is not a number; a finite decimal number is expected.\n"
                               : "\" is not an integer; a whole number is expected.\n");
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
        EXPECT_EQ(c.record ? r.err : r.out, refusal) << what;
        EXPECT_EQ(c.record ? r.out : r.err, "") << what;
        if (c.record) {
          const std::string log = dir.read("structure_operator");
          EXPECT_EQ(log, refusal + std::string(52, '*') + "\n") << what;
        }
        expect_unchanged(before, snapshot(dir.path()), c.record, what);
      }
    }
}

// The forms read the number words the users typed as the numbers they
// mean: "100e1" is 1000, "1e4" 10000 (written into the files), and a whole
// number in a real's form counts as an integer.
TEST(NumberWords, WholeNumbersInOtherFormsReadAsTyped) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> same_as;  // the words in plain digits
    std::string file;
  } cases[] = {
      {{"--ka", "100e1"}, {"--ka", "1000"}, "KPOINTS"},
      {{"--ka", "1e4", "M"}, {"--ka", "10000", "M"}, "KPOINTS"},
      {{"--super", "2.0", "1", "1"}, {"--super", "2", "1", "1"}, "SUPERPOS"},
      {{"--k", "4", "4e0", "+4", "G"}, {"--k", "4", "4", "4", "G"}, "KPOINTS"},
  };
  for (const Case &c : cases) {
    TempDir typed, plain;
    crystal(typed.path());
    crystal(plain.path());
    RunResult a = run_lattivox(typed.path(), c.words), b = run_lattivox(plain.path(), c.same_as);
    EXPECT_EQ(a.status, 0) << join_words(c.words, " ") << a.out << a.err;
    EXPECT_EQ(a.out, b.out) << join_words(c.words, " ");
    EXPECT_EQ(typed.read(c.file), plain.read(c.file)) << join_words(c.words, " ");
  }
}

// The text files of a folder with Windows line ends (WAVECAR is binary).
void to_windows_line_ends(const std::string &dir) {
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename() == "WAVECAR") continue;
    std::string text = slurp(e.path().string()), crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    std::ofstream(e.path(), std::ios::binary) << crlf;
  }
}

class LineEnds : public testing::TestWithParam<Row> {};

TEST_P(LineEnds, WindowsInputsGiveOutputsWithoutCarriageReturns) {
  const Row &row = GetParam();
  std::vector<std::string> words = {row.spellings[0]};
  words.insert(words.end(), row.words.begin(), row.words.end());
  const std::string what = row_words(row.spellings[0], row);
  RowFolder windows(row, to_windows_line_ends);
  const Snapshot before = snapshot(windows.dir);
  RunResult r = run_lattivox(windows.dir, words);
  ASSERT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << what;
  int written = 0;
  for (const auto &[name, content] : snapshot(windows.dir)) {
    auto it = before.find(name);
    if (it != before.end() && it->second == content) continue;
    ++written;
    EXPECT_EQ(content.find('\r'), std::string::npos) << what << ": " << name << " carries a carriage return";
  }
  EXPECT_GT(written, 0) << what;
}

std::string row_name(const testing::TestParamInfo<Row> &info) {
  std::string name = std::to_string(info.index) + "_" + row_words(info.param.spellings[0], info.param);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, ExitStatus, testing::ValuesIn(rows()), row_name);
// The rows whose run writes files.
std::vector<Row> writing_rows() {
  std::vector<Row> w;
  for (const Row &row : rows())
    if (!(row.flags & (kNoOkRun | kPrintsOnly))) w.push_back(row);
  return w;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, LineEnds, testing::ValuesIn(writing_rows()), row_name);

// The rows that read an input.
std::vector<Row> reading_rows() {
  std::vector<Row> w;
  for (const Row &row : rows())
    if (!row.inputs.empty()) w.push_back(row);
  return w;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, HostileInputs, testing::ValuesIn(reading_rows()), row_name);

INSTANTIATE_TEST_SUITE_P(EveryCommand, OutputInTheWay, testing::ValuesIn(writing_rows()), row_name);
INSTANTIATE_TEST_SUITE_P(EveryForm, NumberWordsRefused, testing::ValuesIn(number_words()), number_words_name);

// The INCAR values a command uses are those VASP takes: any other is refused
// with the tag and its value named, status 1, before anything is written.
// Each bad line goes first in the kit's INCAR (the first statement of a tag
// is the one read).
TEST(IncarValues, ThatVaspDoesNotTakeAreRefusedNamingTheTag) {
  const std::vector<std::string> spin = {"ISPIN = 20", "ISPIN = nan", "ISPIN = abc", "ISPIN = -1",
                                         "LSORBIT = maybe", "LNONCOLLINEAR = 2", "LORBIT = 3"};
  const struct Command {
    std::vector<std::string> words;
    std::function<void(const std::string &)> kit;
    std::vector<std::string> lines;
  } commands[] = {
      {{"--dos", "-t"}, dos, spin},
      {{"--dos", "-a"}, dos, spin},
      {{"--band", "-b"}, band, spin},
      {{"--fsxd"}, fermi_mesh, spin},
      {{"--fs"}, fermi_surfer, spin},
      {{"--3dbs"}, band_grid, spin},
      {{"--unfold"}, unfolding, spin},
      {{"--vcd", "-split"}, volumetric, {"ISPIN = 20", "ISPIN = nan", "ISPIN = abc", "ISPIN = -1"}},
      {{"--check"}, crystal, {"ISTART = -1", "ISTART = abc", "ICHARG = nan", "ICHARG = 1x"}},
  };
  for (const Command &c : commands)
    for (const std::string &line : c.lines) {
      const std::string what = join_words(c.words, " ") + " with " + line;
      TempDir dir;
      c.kit(dir.path());
      put(dir.path(), "INCAR", line + "\n" + read_in(dir.path(), "INCAR"));
      const Snapshot before = snapshot(dir.path());
      RunResult r = run_lattivox(dir.path(), c.words);
      const std::string tag = line.substr(0, line.find(' ')), value = line.substr(line.rfind(' ') + 1);
      EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
      const std::string said = r.out.substr(r.out.find("Error: INCAR") == std::string::npos ? 0 : r.out.find("Error: INCAR"));
      EXPECT_EQ(said.rfind("Error: INCAR gives " + tag + " = " + value + ", which VASP does not take: " + tag + " is ",
                           0),
                0u)
          << what << "\n" << r.out;
      EXPECT_EQ(r.err, "") << what;
      expect_unchanged(before, snapshot(dir.path()), false, what);
    }
}

// Every spelling of the dispatcher's option table has a row above. The table
// holds one entry an action, {{"--name", "--other-name", ...}, "what it
// serves", forms...}: 79 spellings of 69 actions (with the banners, 83 of 71),
// each spelled once, every entry with its line of description.
TEST(ExitStatusTable, CoversEverySpellingOfTheOptionTable) {
  const std::string source = slurp(std::string(EXAMPLES_DIR) + "/../src/main.cpp");
  const std::size_t begin = source.find("option_table() {");
  ASSERT_NE(begin, std::string::npos);
  const std::string table = source.substr(begin, source.find("return table;", begin) - begin);
  std::set<std::string> listed, covered, anywhere;
  const std::regex entry("\\{\\{((?:\"--[a-z0-9_]+\"(?:, )?)+)\\}, \"((?:[^\"\\\\]|\\\\.)+)\",");
  const std::regex spelling("\"(--[a-z0-9_]+)\"");
  std::size_t entries = 0;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it) {
    ++entries;
    const std::string names = (*it)[1];
    for (auto s = std::sregex_iterator(names.begin(), names.end(), spelling); s != std::sregex_iterator(); ++s)
      EXPECT_TRUE(listed.insert((*s)[1]).second) << (*s)[1] << " is spelled twice in the option table";
  }
  // A spelling outside such an entry (one without its description) would be missed above.
  for (auto it = std::sregex_iterator(table.begin(), table.end(), spelling); it != std::sregex_iterator(); ++it)
    anywhere.insert((*it)[1]);
  EXPECT_EQ(anywhere, listed);
  EXPECT_EQ(entries, 69u);
  EXPECT_EQ(listed.size(), 79u);
  for (const Row &row : rows()) covered.insert(row.spellings.begin(), row.spellings.end());
  for (const std::string &s : listed) EXPECT_TRUE(covered.count(s)) << s << " has no row in the exit-status table";
  for (const std::string &s : covered) EXPECT_TRUE(listed.count(s)) << s << " is no option";
}

}  // namespace
