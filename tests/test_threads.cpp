// The heavy commands on inputs large enough to be read and written on several
// threads: every output byte for byte the same with 1 and with 4 threads, the
// values in the right places, the same message for a damaged file, and a
// LATTIVOX_THREADS that is no count ignored with a warning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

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
      {"--vcd", "-sum", "CHGTOT.vasp", "CHGSPIN.vasp"}};
  const std::vector<std::string> outputs = {"CHGTOT.vasp", "CHGSPIN.vasp", "CHGSPIN_UP.vasp", "CHGSPIN_DW.vasp",
                                            "total.cube", "back.vasp", "CHGSUMM.vasp"};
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
  // and the total (past its first line) from CHGTOT.vasp, as written above.
  for (int block : {1, 0}) {
    TextReader in;
    in.assign(one.files[block == 0 ? 0 : 1]);
    std::string_view line;
    for (int l = 0; l < 12; ++l) in.getline(line);
    const char *p = in.cursor();
    double v = 0;
    long i = 0, wrong = 0;
    for (; parse_double(p, in.end(), v); ++i) {
      const double expected = block == 0 && i < 5 ? 30 + i : density(block, i);
      if (std::fabs(v - expected) > 1e-6 * std::fabs(expected) + 1e-300) ++wrong;
    }
    EXPECT_EQ(i, static_cast<long>(kGrid) * kGrid * kGrid) << block;
    EXPECT_EQ(wrong, 0) << block;
  }
}

TEST(Threads, ADamagedLargeFileGivesTheSameMessage) {
  std::string text = big_chgcar();
  const std::string good = text;
  // A word that is no number deep in the first block, then a file cut short.
  const std::size_t at = text.find('\n', text.size() / 4) + 1;
  text.replace(at + 1, 4, "x.yz");
  const std::string cut = good.substr(0, good.size() / 3);
  for (const std::string *damaged : {static_cast<const std::string *>(&text), &cut}) {
    const std::vector<std::pair<std::string, std::string>> inputs = {{"CHGCAR", *damaged}, {"INCAR", "ISPIN = 2\n"}};
    const Outcome one = run_with("1", inputs, {{"--vcd", "-split"}}, {"CHGTOT.vasp"});
    const Outcome four = run_with("4", inputs, {{"--vcd", "-split"}}, {"CHGTOT.vasp"});
    EXPECT_EQ(one.run.status, 1);
    EXPECT_NE(one.run.out.find("Error: CHGCAR"), std::string::npos) << one.run.out;
    EXPECT_EQ(four.run.status, 1);
    EXPECT_EQ(one.run.out, four.run.out);
    EXPECT_EQ(four.files[0], "(missing)");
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
