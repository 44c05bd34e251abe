// The heavy commands on inputs large enough to be read and written on several
// threads: every output byte for byte the same with 1 and with 4 threads, the
// values in the right places, the same message for a damaged file, and a
// LATTIVOX_THREADS that is no count ignored with a warning. The EIGENVAL
// model read on 1 to 7 threads, whole or damaged in several places.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Eigenval.h"
#include "eigenval_synth.h"
#include "testutil.h"
#include "textio.h"

namespace {

// LATTIVOX_THREADS for the runs of one scope (the child processes inherit it).
class ThreadsSetting {
public:
  explicit ThreadsSetting(const char *value) { setenv("LATTIVOX_THREADS", value, 1); }
  ~ThreadsSetting() { unsetenv("LATTIVOX_THREADS"); }
};

constexpr int kGrid = 48;  // 110592 values a block: read and written in parts

// Value i of the total (block 0) or magnetisation (block 1) density.
double density(int block, long i) {
  const double x = static_cast<double>(i % kGrid) / kGrid, z = static_cast<double>(i / (kGrid * kGrid)) / kGrid;
  if (block == 0) return 30.0 + 20.0 * std::cos(6.283185307179586 * x) * std::cos(3.141592653589793 * z) + 1e-3 * (i % 997);
  return 0.5 * std::sin(6.283185307179586 * (x + z)) * std::exp(-3.0 * z) - 1e-7 * (i % 13);
}

// A spin-polarised CHGCAR in VASP's layout; its first value line is shorter
// than the others (whole numbers), as a file written by another program may be.
std::string big_chgcar() {
  std::string t = "threads test\n   1.00000000000000\n     4.0 0.0 0.0\n     0.0 4.0 0.0\n     0.0 0.0 4.0\n"
                  "   Ga\n     2\nDirect\n  0.0 0.0 0.0\n  0.5 0.5 0.5\n\n";
  const long n = static_cast<long>(kGrid) * kGrid * kGrid;
  for (int block = 0; block < 2; ++block) {
    t += strprintf("   %d   %d   %d\n", kGrid, kGrid, kGrid);
    for (long i = 0; i < n; ++i) {
      if (block == 0 && i < 5)
        t += strprintf(" %ld", 30 + i);
      else
        t += strprintf(" %17.11E", density(block, i));
      if (i % 5 == 4 || i == n - 1) t += '\n';
    }
    for (int atom = 1; atom <= 2; ++atom)
      t += strprintf("augmentation occupancies %3d %3d\n  0.1000000E-01 -0.2000000E-01\n", atom, 2);
    if (block == 0) t += "  0.100000000000E+01  0.100000000000E+01\n";
  }
  return t;
}

// Runs the words in a fresh copy of the inputs with the thread setting; the
// output files (named) and standard output.
struct Outcome {
  RunResult run;
  std::vector<std::string> files;
};

Outcome run_with(const char *threads, const std::vector<std::pair<std::string, std::string>> &inputs,
                 const std::vector<std::vector<std::string>> &commands, const std::vector<std::string> &outputs) {
  ThreadsSetting setting(threads);
  TempDir dir;
  for (const auto &f : inputs) dir.write(f.first, f.second);
  Outcome o;
  for (const auto &words : commands) {
    RunResult r = run_lattivox(dir.path(), words);
    o.run.status = r.status;
    o.run.out += r.out;
    o.run.err += r.err;
  }
  for (const auto &name : outputs) o.files.push_back(dir.exists(name) ? dir.read(name) : "(missing)");
  return o;
}

}  // namespace

TEST(Threads, VolumetricOutputsAreTheSameForOneAndFourThreads) {
  const std::vector<std::pair<std::string, std::string>> inputs = {{"CHGCAR", big_chgcar()},
                                                                   {"INCAR", "ISPIN = 2\n"}};
  const std::vector<std::vector<std::string>> commands = {
      {"--vcd", "-split"},
      {"--chg2cub", "CHGTOT.vasp", "total.cube"},
      {"--cub2chg", "total.cube", "back.vasp"},
      {"--vcd", "-sum", "CHGTOT.vasp", "CHGSPIN.vasp"},
      {"--vcd", "-diff", "CHGTOT.vasp", "CHGSPIN.vasp"}};
  const std::vector<std::string> outputs = {"CHGTOT.vasp", "CHGSPIN.vasp", "CHGSPIN_UP.vasp", "CHGSPIN_DW.vasp",
                                            "total.cube", "back.vasp", "CHGSUMM.vasp", "CHGDIFF.vasp"};
  const Outcome one = run_with("1", inputs, commands, outputs), four = run_with("4", inputs, commands, outputs);
  EXPECT_EQ(one.run.status, 0);
  EXPECT_EQ(one.run.err, "");
  EXPECT_EQ(one.run.out, four.run.out);
  EXPECT_EQ(four.run.err, "");
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    EXPECT_NE(one.files[k], "(missing)") << outputs[k];
    EXPECT_TRUE(one.files[k] == four.files[k]) << outputs[k] << " differs between 1 and 4 threads";
  }
  // Every value in its place: the moment block read back from CHGSPIN.vasp,
  // and the total (past its first line) from CHGTOT.vasp, as written above;
  // their sum and difference (each file's first block, read straight into
  // the result) in CHGSUMM.vasp and CHGDIFF.vasp.
  auto values = [](const std::string &text) {
    TextReader in;
    in.assign(text);
    std::string_view line;
    for (int l = 0; l < 12; ++l) in.getline(line);
    const char *p = in.cursor();
    std::vector<double> v;
    for (double x = 0; parse_double(p, in.end(), x);) v.push_back(x);
    return v;
  };
  const std::size_t n = static_cast<std::size_t>(kGrid) * kGrid * kGrid;
  const std::vector<double> total = values(one.files[0]), moment = values(one.files[1]);
  const std::vector<double> sum = values(one.files[6]), difference = values(one.files[7]);
  ASSERT_EQ(total.size(), n);
  ASSERT_EQ(moment.size(), n);
  ASSERT_EQ(sum.size(), n);
  ASSERT_EQ(difference.size(), n);
  long wrong[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i < 5 ? 30.0 + static_cast<double>(i) : density(0, static_cast<long>(i)), m = density(1, static_cast<long>(i));
    wrong[0] += std::fabs(total[i] - t) > 1e-6 * std::fabs(t);
    wrong[1] += std::fabs(moment[i] - m) > 1e-6 * std::fabs(m) + 1e-300;
    wrong[2] += std::fabs(sum[i] - (total[i] + moment[i])) > 1e-6 * std::fabs(total[i]);
    wrong[3] += std::fabs(difference[i] - (total[i] - moment[i])) > 1e-6 * std::fabs(total[i]);
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(wrong[k], 0) << k;
}

TEST(Threads, AValueBeyondTheRangeLateInALargeGridIsFound) {
  // 66^3 values: the largest is looked for in parts, on all threads; the
  // one value that overflows stands in the last part, or the first.
  const int g = 66;
  const long n = static_cast<long>(g) * g * g;
  auto chgcar = [&](const char *edge, long at) {
    std::string t = strprintf("range test\n1.0\n%s 0 0\n0 %s 0\n0 0 %s\nH\n1\nDirect\n0 0 0\n\n%d %d %d\n",
                              edge, edge, edge, g, g, g);
    for (long i = 0; i < n; ++i) t += i == at ? " 1.0E+300" : (i % 5 == 4 ? " 2.5\n" : " 2.5");
    return t + "\n";
  };
  auto cube = [&](const char *step, long at) {
    std::string t = strprintf("c\nc\n1 0 0 0\n%d %s 0 0\n%d 0 %s 0\n%d 0 0 %s\n1 0 0 0 0\n", g, step, g, step, g, step);
    for (long i = 0; i < n; ++i) t += i == at ? " 1.0E+300" : (i % 6 == 5 ? " 2.5\n" : " 2.5");
    return t + "\n";
  };
  struct Case {
    std::string input;
    std::vector<std::string> words;
    std::string output;
    const char *message;  // the refusal; nullptr: the file is written
    const char *scaled;   // then the exponent of the large value in it
  } cases[] = {
      {chgcar("1e-30", n - 1), {"--chg2cub", "in", "out.cube"}, "out.cube",
       "Error: in: its values divided by its cell volume are beyond double precision; out.cube is not written.\n", nullptr},
      {chgcar("1e-30", 0), {"--chg2cub", "in", "out.cube"}, "out.cube",
       "Error: in: its values divided by its cell volume are beyond double precision; out.cube is not written.\n", nullptr},
      {chgcar("2", n - 1), {"--chg2cub", "in", "out.cube"}, "out.cube", nullptr, "E+298"},
      {cube("1000", n - 2), {"--cub2chg", "in", "out.vasp"}, "out.vasp",
       "Error: the cell volume of the cube times its values is beyond double precision; out.vasp is not written.\n", nullptr},
      {cube("0.1", n - 2), {"--cub2chg", "in", "out.vasp"}, "out.vasp", nullptr, "E+302"},
  };
  for (const Case &c : cases) {
    const Outcome one = run_with("1", {{"in", c.input}}, {c.words}, {c.output});
    const Outcome four = run_with("4", {{"in", c.input}}, {c.words}, {c.output});
    SCOPED_TRACE(c.words[0] + " " + (c.message ? c.message : "written"));
    EXPECT_EQ(one.run.out, four.run.out);
    EXPECT_TRUE(one.files == four.files);
    if (c.message) {
      EXPECT_EQ(four.run.status, 1);
      EXPECT_EQ(four.run.out, c.message);
      EXPECT_EQ(four.files[0], "(missing)");
    } else {
      EXPECT_EQ(four.run.status, 0) << four.run.out;
      EXPECT_NE(four.files[0].find(c.scaled), std::string::npos);
    }
  }
}

TEST(Threads, IrreducibleMeshPointsAreTheSameForOneAndFourThreads) {
  // 100^3 points: spglib's k-mesh loops run on three of the four threads.
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"INPOS", slurp(data_path("poscar/mg4v2bi2o12_scf_dos_lorbit11_POSCAR"))}};
  const std::vector<std::vector<std::string>> commands = {{"--fskm", "100", "100", "100"}};
  const Outcome one = run_with("1", inputs, commands, {"FERMIKPT"}),
                four = run_with("4", inputs, commands, {"FERMIKPT"});
  EXPECT_EQ(one.run.status, 0) << one.run.out;
  EXPECT_EQ(one.run.out, four.run.out);
  EXPECT_NE(one.files[0], "(missing)");
  EXPECT_GT(one.files[0].size(), 1000000u);
  EXPECT_TRUE(one.files[0] == four.files[0]) << "FERMIKPT differs between 1 and 4 threads";
}

TEST(Threads, ADamagedLargeFileGivesTheSameMessage) {
  std::string text = big_chgcar();
  const std::string good = text;
  // A word that is no number deep in the first block, then a file cut short.
  const std::size_t at = text.find('\n', text.size() / 4) + 1;
  text.replace(at + 1, 4, "x.yz");
  const std::string cut = good.substr(0, good.size() / 3);
  for (const std::string *damaged : {static_cast<const std::string *>(&text), &cut}) {
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"CHGCAR", *damaged}, {"GOOD", good}, {"INCAR", "ISPIN = 2\n"}};
    // Read alone, and read into the sum of another file.
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"--vcd", "-split"}, std::vector<std::string>{"--vcd", "-sum", "GOOD", "CHGCAR"}}) {
      const Outcome one = run_with("1", inputs, {words}, {"CHGTOT.vasp", "CHGSUMM.vasp"});
      const Outcome four = run_with("4", inputs, {words}, {"CHGTOT.vasp", "CHGSUMM.vasp"});
      EXPECT_EQ(one.run.status, 1) << words[1];
      EXPECT_NE(one.run.out.find("Error: CHGCAR"), std::string::npos) << one.run.out;
      EXPECT_EQ(four.run.status, 1) << words[1];
      EXPECT_EQ(one.run.out, four.run.out) << words[1];
      EXPECT_EQ(four.files, std::vector<std::string>(2, "(missing)")) << words[1];
    }
  }
}

TEST(Threads, ASettingThatIsNoCountIsIgnoredWithAWarning) {
  const std::vector<std::pair<std::string, std::string>> inputs = {{"CHGCAR", big_chgcar()},
                                                                   {"INCAR", "ISPIN = 2\n"}};
  const Outcome reference = run_with("3", inputs, {{"--vcd", "-split"}}, {"CHGSPIN_UP.vasp"});
  for (const char *bad : {"0", "-2", "abc", "4x", "", "99999999999999999999"}) {
    const Outcome o = run_with(bad, inputs, {{"--vcd", "-split"}}, {"CHGSPIN_UP.vasp"});
    EXPECT_EQ(o.run.status, 0) << bad;
    EXPECT_EQ(o.run.err.rfind("Warning: LATTIVOX_THREADS=\"" + std::string(bad) + "\" is not a whole number", 0), 0u)
        << o.run.err;
    EXPECT_EQ(o.run.out, reference.run.out) << bad;
    EXPECT_TRUE(o.files[0] == reference.files[0]) << bad;
  }
}

namespace {

// A DOSCAR of 12 atoms (LORBIT 11, ISPIN 2 with f columns, NEDOS 301) with
// its POSCAR and INCAR, values of every magnitude the tables print.
std::vector<std::pair<std::string, std::string>> doscar_run() {
  const int nions = 12, nedos = 301, columns = 32;
  std::string pos = "test\n1.0\n9 0 0\n0 9 0\n0 0 9\nSm Fe O\n4 4 4\nDirect\n";
  for (int i = 0; i < nions; ++i) pos += strprintf("%.4f %.4f %.4f\n", 0.07 * i, 0.05 * i, 0.03 * i);
  std::string d = strprintf("%4d%4d%4d%4d\n", nions, nions, 1, 2);
  d += "  0.1000000E+02  0.5000000E-09  0.5000000E-09  0.5000000E-09  0.5000000E-15\n";
  d += "  1.000000000000000E-004\n  CAR \n test\n";
  const std::string header = strprintf("%16.8f%16.8f%5d%16.8f%16.8f\n", 10.0, -20.0, nedos, 1.25, 1.0);
  d += header;
  for (int i = 0; i < nedos; ++i)
    d += strprintf("%11.3f%12.4E%12.4E%12.4E%12.4E\n", -20.0 + 0.1 * i, 0.01 * i, 0.02 * i, 0.5 * i, 0.6 * i);
  for (int a = 0; a < nions; ++a) {
    d += header;
    for (int i = 0; i < nedos; ++i) {
      d += strprintf("%11.3f", -20.0 + 0.1 * i);
      for (int c = 0; c < columns; ++c)
        d += strprintf("%12.4E", std::exp(-0.01 * (i - 150 - c) * (i - 150 - c)) * (1 + 0.1 * a) * 1e-3 * (1 + c));
      d += '\n';
    }
  }
  return {{"DOSCAR", d}, {"POSCAR", pos}, {"INCAR", "ISPIN = 2\nLORBIT = 11\n"}};
}

}  // namespace

TEST(Threads, DosTablesAndChartsAreTheSameForOneAndFourThreads) {
  const auto inputs = doscar_run();
  const std::vector<std::vector<std::string>> commands = {
      {"--dos", "-a"}, {"--dos", "-e"}, {"--dos", "-t"}, {"--dos", "-s", "Fe", "2", "O"}};
  std::vector<std::string> outputs = {"PDOS_Fe.pzt", "IPDOS_Fe.pzt", "PDOS_Fe_UP.dat", "TDOS.dat", "TDOS.pzt",
                                      "ITDOS.pzt", "Fermi_Energy", "PDOS_Fe3_DW.dat", "IPDOS_O2.pzt"};
  for (int a = 1; a <= 12; ++a)
    for (const char *f : {"PDOS_A%d_UP.dat", "PDOS_A%d_DW.dat", "IPDOS_A%d_UP.dat", "PDOS_A%d.pzt", "IPDOS_A%d.pzt"})
      outputs.push_back(strprintf(f, a));
  const Outcome one = run_with("1", inputs, commands, outputs), four = run_with("4", inputs, commands, outputs);
  EXPECT_EQ(one.run.status, 0);
  EXPECT_EQ(one.run.out, four.run.out);
  EXPECT_NE(one.run.out.find("Written PDOS_A12.pzt File!\nWritten IPDOS_A12.pzt File!\nWritten Fermi_Energy File!\n"),
            std::string::npos);
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    EXPECT_NE(one.files[k], "(missing)") << outputs[k];
    EXPECT_TRUE(one.files[k] == four.files[k]) << outputs[k] << " differs between 1 and 4 threads";
  }
}

TEST(Threads, TheFirstDamagedDosLineIsTheOneReported) {
  // Line l of the DOSCAR: 6 header lines, 301 total rows, then 302 lines an atom.
  auto row_line = [](int atom, int row) { return 6 + 301 + (atom - 1) * 302 + 2 + row; };
  struct Case {
    const char *name;
    std::vector<int> damaged;  // lines given a word that is no number, later ones first
    std::string message;
  };
  const std::vector<Case> cases = {
      {"second rows of atoms 9 and 5", {row_line(9, 1), row_line(5, 1)},
       strprintf("DOSCAR line %d holds a word that is no number!", row_line(5, 1))},
      // Read by different threads when rows are read in spans of every block.
      {"first row of atom 9, last of atom 5", {row_line(9, 0), row_line(5, 300)},
       strprintf("DOSCAR line %d holds a word that is no number!", row_line(5, 300))},
      {"header of atom 7 and a row of atom 8", {row_line(8, 150), row_line(7, -1)},
       strprintf("DOSCAR line %d should open the block of atom 7 with the line of NEDOS 301!", row_line(7, -1))},
  };
  for (const Case &c : cases) {
    auto inputs = doscar_run();
    std::string &d = inputs[0].second;
    for (int line : c.damaged) {
      std::size_t at = 0;
      for (int l = 1; l < line; ++l) at = d.find('\n', at) + 1;
      d.replace(at + 14, 3, "x.y");
    }
    // The per-atom reading of -a and the element sums of -e alike.
    for (const char *sub : {"-a", "-e"}) {
      const Outcome one = run_with("1", inputs, {{"--dos", sub}}, {"TDOS.dat", "PDOS_Fe_UP.dat"});
      const Outcome four = run_with("4", inputs, {{"--dos", sub}}, {"TDOS.dat", "PDOS_Fe_UP.dat"});
      EXPECT_EQ(one.run.status, 1) << c.name << sub;
      EXPECT_NE(one.run.out.find(c.message), std::string::npos) << c.name << sub << "\n" << one.run.out;
      EXPECT_EQ(one.run.out, four.run.out) << c.name << sub;
      EXPECT_EQ(four.run.status, 1) << c.name << sub;
      EXPECT_EQ(four.files, std::vector<std::string>(2, "(missing)")) << c.name << sub;
    }
  }
  // Cut short inside the block of the last atom.
  auto inputs = doscar_run();
  std::string &d = inputs[0].second;
  std::size_t at = 0;
  for (int l = 1; l < row_line(12, 200); ++l) at = d.find('\n', at) + 1;
  d.resize(at);
  for (const char *sub : {"-a", "-e"}) {
    const Outcome one = run_with("1", inputs, {{"--dos", sub}}, {"TDOS.dat"});
    const Outcome four = run_with("4", inputs, {{"--dos", sub}}, {"TDOS.dat"});
    EXPECT_EQ(one.run.status, 1) << sub;
    EXPECT_NE(one.run.out.find("inside the block of atom 12: the file is truncated!"), std::string::npos)
        << sub << one.run.out;
    EXPECT_EQ(one.run.out, four.run.out) << sub;
  }
}

// The OUTCAR data sheet tells the lines that matter on all threads, 64 MB of
// the file at a time: a force table across that mark, and 1 or 4 threads,
// give the sheet of a short file with the same last blocks.
TEST(Threads, OutcarSheetIsTheSameAcrossPartsAndThreads) {
  const std::string outcar = slurp(data_path("outcar/fe2o3_slab_scf_ispin2_ldau_OUTCAR"));
  const std::size_t last_step = outcar.rfind("  in kB");
  const std::size_t force = outcar.find("TOTAL-FORCE", last_step);
  ASSERT_NE(force, std::string::npos);
  // The last step again, its force table marked, so that the sheet shows which one it took.
  std::string tail = outcar.substr(outcar.rfind('\n', last_step) + 1);
  tail.insert(tail.find('\n', tail.find("TOTAL-FORCE")), " (last)");
  const std::size_t before_force = force - (outcar.rfind('\n', last_step) + 1);
  auto with_filler = [&](std::size_t bytes) {
    std::string t = outcar;
    const std::string row = "      0.12345      0.23456     14.56567         0.000000     -0.000000     -0.030412\n";
    while (t.size() + row.size() <= bytes) t += row;
    return t + tail;
  };
  // The force line 1000 bytes before the 64 MB mark.
  const std::string across = with_filler((64u << 20) - 1000 - before_force);
  ASSERT_LT(across.find("TOTAL-FORCE", across.size() - tail.size()), 64u << 20);
  ASSERT_GT(across.find("total drift", across.size() - tail.size()), 64u << 20);
  const Outcome reference = run_with("1", {{"OUTCAR", with_filler(1 << 20)}}, {{"--db"}}, {"log.sdata"});
  ASSERT_EQ(reference.run.status, 0);
  EXPECT_NE(reference.files[0].find("TOTAL-FORCE (eV/Angst) (last)"), std::string::npos);
  for (const char *threads : {"1", "4"}) {
    const Outcome o = run_with(threads, {{"OUTCAR", across}}, {{"--db"}}, {"log.sdata"});
    EXPECT_EQ(o.run.status, 0);
    EXPECT_TRUE(o.files[0] == reference.files[0]) << threads << " threads";
  }
}

namespace {

// Energies of k-point k and band b (0-based) with six decimals, as EIGENVAL
// writes them: smooth in k, bands 0.4 eV apart, some crossing 0 eV.
double band_energy(const Vec3 &k, int b, int spin) {
  const double f = std::cos(6.283185307179586 * k[0]) + 0.6 * std::cos(6.283185307179586 * (k[1] - k[2]));
  return std::round(((b - 10) * 0.4 + (b % 2 ? f : -f) + 0.3 * spin) * 1e6) / 1e6;
}

// An EIGENVAL of the k-points, ISPIN spins and nb bands.
std::string large_eigenval(const std::vector<Vec3> &k, int ispin, int nb) {
  Energies e(ispin, std::vector<std::vector<double>>(k.size(), std::vector<double>(nb)));
  for (int s = 0; s < ispin; ++s)
    for (std::size_t i = 0; i < k.size(); ++i)
      for (int b = 0; b < nb; ++b) e[s][i][b] = band_energy(k[i], b, s);
  return eigenval_text(k, e);
}

// nk k-points along a general direction.
std::vector<Vec3> line_of_kpoints(int nk) {
  std::vector<Vec3> k;
  for (int i = 0; i < nk; ++i) k.push_back({0.5 * i / nk, 0.25 * i / nk - 0.1, 0.125 * (i % 7) / 7});
  return k;
}

constexpr int kLargeK = 3000, kLargeBands = 24;  // ISPIN 1: 3.3 MB, read in parts

// Line of band b (1-based) of k-point block j (0-based) in large_eigenval's text.
long band_line(int j, int b) { return 8 + static_cast<long>(j) * (kLargeBands + 2) + b; }

// Offset of the start of line n (1-based) of the text.
std::size_t line_offset(const std::string &t, long n) {
  std::size_t at = 0;
  for (long l = 1; l < n; ++l) at = t.find('\n', at) + 1;
  return at;
}

}  // namespace

TEST(Threads, EigenvalIsTheSameForAnyThreadCount) {
  TempDir dir;
  const std::vector<Vec3> k = line_of_kpoints(kLargeK);
  for (int ispin : {1, 2}) {
    SCOPED_TRACE(ispin);
    dir.write("EIGENVAL", large_eigenval(k, ispin, kLargeBands));
    const EIGENVAL one(dir.file("EIGENVAL").c_str(), 0.0, 1);
    // Every value in its place.
    long wrong = 0;
    for (int s = 0; s < ispin; ++s)
      for (int i = 0; i < kLargeK; ++i)
        for (int b = 0; b < kLargeBands; ++b) wrong += one.energies[s][i][b] != band_energy(k[i], b, s);
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(one.kpoints.size(), static_cast<std::size_t>(kLargeK));
    EXPECT_NEAR(one.kpoints[kLargeK - 1][1], k[kLargeK - 1][1], 1e-7);
    EXPECT_FALSE(one.cross_bands_up.empty());
    for (int threads : {2, 3, 4, 7}) {
      const EIGENVAL many(dir.file("EIGENVAL").c_str(), 0.0, threads);
      EXPECT_TRUE(many.energies == one.energies) << threads << " threads";
      EXPECT_TRUE(many.kpoints == one.kpoints) << threads << " threads";
      EXPECT_EQ(many.weights, one.weights) << threads << " threads";
      EXPECT_EQ(many.cross_bands_up, one.cross_bands_up);
      EXPECT_EQ(many.cross_bands_dw, one.cross_bands_dw);
      EXPECT_EQ(many.homo_band, one.homo_band);
      EXPECT_EQ(many.lumo_band, one.lumo_band);
    }
  }
}

// A file damaged in parts read on other threads than the damage before them:
// the first damage in the file is reported, as one thread reading from the
// start reports it; lines lost or added shift every later part.
TEST(Threads, TheFirstDamagedEigenvalLineIsTheOneReported) {
  TempDir dir;
  const std::string good = large_eigenval(line_of_kpoints(kLargeK), 1, kLargeBands);
  // Replaces the word `word` (0-based) of line n.
  auto word_replaced = [](std::string t, long n, int word, const std::string &by) {
    std::size_t at = line_offset(t, n);
    for (int w = 0; w <= word; ++w) {
      at = t.find_first_not_of(' ', at);
      if (w < word) at = t.find(' ', at);
    }
    t.replace(at, t.find(' ', at) - at, by);
    return t;
  };
  auto line_removed = [](std::string t, long n) {
    const std::size_t at = line_offset(t, n);
    return t.erase(at, t.find('\n', at) + 1 - at);
  };
  const std::string path = dir.file("EIGENVAL");
  auto at_line = [&](const std::string &what, long n) {
    return strprintf("Error: %s (%s, line %ld).\n", what.c_str(), path.c_str(), n);
  };
  struct Case {
    const char *what;
    std::string text;
    std::string message;
  } cases[] = {
      {"energies that are no numbers in blocks 2001 and 701",
       word_replaced(word_replaced(good, band_line(2000, 5), 1, "x.yz"), band_line(700, 5), 1, "x.yz"),
       at_line("a band line needs the band number and its energy", band_line(700, 5))},
      {"a band line lost in block 101",
       line_removed(good, band_line(100, 7)),
       "Error: " + path + " has no energy of band 7 at k-point 101; the file is truncated or damaged.\n"},
      {"a band line lost in block 101, a band beyond NBANDS in block 2501",
       line_removed(word_replaced(good, band_line(2500, 3), 0, "25"), band_line(100, 7)),
       at_line("band 25 is outside 1..24 (NBANDS)", band_line(2500, 3) - 1)},
      {"a second blank line before block 1501",
       std::string(good).insert(line_offset(good, band_line(1500, 0) - 1), " \n"),
       at_line("k-point line of block 1502 after 1500 k-point lines: each block needs one blank line before it",
               band_line(1500, 0) + 1)},
      {"a band listed twice in block 2901",
       word_replaced(good, band_line(2900, 3), 0, "2"),
       at_line("band 2 is listed twice in k-point block 2901", band_line(2900, 3))},
      {"the file cut in block 2201",
       good.substr(0, line_offset(good, band_line(2200, 11))),
       "Error: " + path + " holds 2201 of its 3000 k-points; the file is truncated or damaged.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("EIGENVAL", c.text);
    for (int threads : {1, 3, 4}) {
      const Failure f = failure_of([&] { EIGENVAL(path.c_str(), 0.0, threads); });
      EXPECT_EQ(f.message, c.message) << threads << " threads";
      EXPECT_EQ(f.status, 1);
    }
  }
}

TEST(Threads, FermiSurfaceGridIsTheSameForOneAndFourThreads) {
  // A triclinic cell: about half of the 20^3 mesh points are irreducible.
  const std::string poscar = "triclinic\n1.0\n3.1 0 0\n0.4 3.3 0\n0.3 0.2 3.6\nAl\n1\nDirect\n0 0 0\n";
  TempDir mesh;
  mesh.write("INPOS", poscar);
  ASSERT_EQ(run_lattivox(mesh.path(), {"--fskm", "20", "20", "20"}).status, 0);
  const std::string kpoints = mesh.read("FERMIKPT");
  std::vector<Vec3> k;
  const std::vector<std::string> lines = lines_of(kpoints);
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::vector<double> v = numbers_of(lines[i]);
    if (v.size() >= 3) k.push_back({v[0], v[1], v[2]});
  }
  ASSERT_GT(k.size(), 4000u);
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"POSCAR", poscar}, {"INCAR", "ISPIN = 1\n"}, {"DOSCAR", doscar_text(0.0, 1, 1)},
      {"KPOINTS", kpoints}, {"EIGENVAL", large_eigenval(k, 1, kLargeBands)}};
  const Outcome one = run_with("1", inputs, {{"--fsxd"}}, {"FERMISURFACE.bxsf"});
  const Outcome four = run_with("4", inputs, {{"--fsxd"}}, {"FERMISURFACE.bxsf"});
  EXPECT_EQ(one.run.status, 0) << one.run.out;
  EXPECT_EQ(one.run.out, four.run.out);
  EXPECT_GT(one.files[0].size(), 1000000u);
  EXPECT_TRUE(one.files[0] == four.files[0]) << "FERMISURFACE.bxsf differs between 1 and 4 threads";
  // Band 11 at the mesh origin: the energy of k-point 1 (Γ).
  const std::size_t band = one.files[0].find("   band:  11\n");
  ASSERT_NE(band, std::string::npos);
  EXPECT_EQ(numbers_of(one.files[0].substr(band + 13, 40))[0], band_energy(k[0], 10, 0));
}
