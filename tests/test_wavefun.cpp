// The --wfun command on real runs: file names per spin, band and k-point, the
// orbital in the written files, the report and example words, and the runs
// that end with a message and no orbital file.
#include <gtest/gtest.h>

#include <cmath>

#include "chgcar.h"
#include "plotWave.h"
#include "testutil.h"
#include "textio.h"
#include "wavecar_synth.h"

namespace {

// Loading WAVECAR prints these lines, so they precede whatever else a run reports. The numbers fit
// together: a sphere of radius 8 has the volume 4/3 π 8³ = 2144.7, rounded to 2145.
const char *kHydrogenEstimate =
    "Maximum number of G values: GX = 8, GY = 8, GZ = 8\n"
    "Estimated maximum number of plane-waves: 2145\n";

// A directory with the WAVECAR and structure of a run.
void set_up(const TempDir &dir, const std::string &run, const char *structure = "POSCAR") {
  // The structure is stored as POSCAR whatever its source name, because that is the name the
  // command opens; ga4 supplies a CONTCAR.
  dir.copy_data("wavecar/" + run + "/WAVECAR");
  dir.copy_data("wavecar/" + run + "/" + structure, "POSCAR");
}

// Picks the orbital files by their prefix and leaves out the inputs. The order is that of the
// listing, and the tests expect it sorted by name, IMAG before REAL.
std::vector<std::string> orbital_files(const TempDir &dir) {
  std::vector<std::string> out;
  for (const std::string &n : dir.listing())
    if (n.rfind("wfn_", 0) == 0) out.push_back(n);
  return out;
}

}  // namespace

TEST(Wfun, HydrogenOrbitalFiles) {
  TempDir dir;
  set_up(dir, "h");
  RunResult r = run_lattivox(dir.path(), {"--wfun"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The message counts spins from 0 but k-points and bands from 1. Without options, the first
  // k-point and the first band are drawn.
  EXPECT_EQ(r.out, std::string(kHydrogenEstimate) + "plotWave at spin  0 kpoint  1 band  1 finished.\n");
  EXPECT_EQ(orbital_files(dir),
            (std::vector<std::string>{"wfn_B001_K001_IMAG.vasp", "wfn_B001_K001_REAL.vasp"}));
  // The orbital files have the CHGCAR layout, so the CHGCAR reader can load them: structure first,
  // then one grid of values.
  CHGCAR re, im;
  re.readchgcar(dir.file("wfn_B001_K001_REAL.vasp").c_str());
  im.readchgcar(dir.file("wfn_B001_K001_IMAG.vasp").c_str());
  // Four times the minimal grid of 17 points, the structure of POSCAR.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(re.ngrid[i], 68);
  EXPECT_EQ(re.pos.nant[0], 1);
  EXPECT_EQ(re.pos.elemsym[0], "H");
  EXPECT_EQ(re.pos.vec[2][2], 5.0);
  EXPECT_EQ(re.pos.xyz[0][0], 0.5);
  // The points with even indices hold the orbital on twice the minimal grid
  // (x fastest in the file), printed with seven digits.
  ondaris::WAVEHIGH w(data_path("wavecar/h/WAVECAR").c_str());
  // The reference is computed straight from WAVECAR on 34 points per axis, half of the file's 68,
  // so both grids share points and nothing has to be interpolated.
  const ondaris::TensorXcd3 psi =
      w.gen_ks_wave(0, 0, 0, ondaris::GVectors(), 2 * w.getNGrid(), Eigen::VectorXcd(), 0, true);
  double sum = 0, largest = 0;
  int at[3] = {0, 0, 0};
  for (int z = 0; z < 34; ++z)
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 34; ++x) {
        // Point 2x of 68 and point x of 34 are the same place in the cell: 34/68 and 17/34 are
        // both one half.
        const double a = re.at(2 * x, 2 * y, 2 * z), b = im.at(2 * x, 2 * y, 2 * z);
        const ondaris::complex v = psi(x, y, z);
        // Seven significant digits are off by at most 5e-7 of the value, so the limit is relative.
        // The 1e-300 keeps it above zero where a component is exactly 0.
        EXPECT_NEAR(a, v.real(), 6e-7 * std::abs(v.real()) + 1e-300);
        EXPECT_NEAR(b, v.imag(), 6e-7 * std::abs(v.imag()) + 1e-300);
        sum += a * a + b * b;
        // The strict comparison keeps the first of several equal maxima.
        if (a * a + b * b > largest) {
          largest = a * a + b * b;
          at[0] = x, at[1] = y, at[2] = z;
        }
      }
  EXPECT_NEAR(sum, 1.0, 1e-4);  // sum |psi|^2 dV = 1
  // The H atom sits at 0.5 in all three directions, which is index 17 of 34.
  EXPECT_EQ(at[0], 17);         // at the nucleus (1/2, 1/2, 1/2)
  EXPECT_EQ(at[1], 17);
  EXPECT_EQ(at[2], 17);
}

TEST(Wfun, TwoSpinsGiveUpAndDownFiles) {
  TempDir dir;
  set_up(dir, "ga4", "CONTCAR");
  // Neither option is at its default, so a swap of k-point and band would show in the message and
  // in the file names.
  RunResult r = run_lattivox(dir.path(), {"--wfun", "-k", "2", "-b", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Cutting at the first "plotWave" leaves out the estimate lines, which are not checked here.
  EXPECT_EQ(r.out.substr(r.out.find("plotWave")),
            "plotWave at spin  0 kpoint  2 band  5 finished.\n"
            "plotWave at spin  1 kpoint  2 band  5 finished.\n");
  // One command writes the real and imaginary parts of both spins. Numbers are padded to three
  // digits, and DW sorts before UP.
  EXPECT_EQ(orbital_files(dir),
            (std::vector<std::string>{"wfn_DW_B005_K002_IMAG.vasp", "wfn_DW_B005_K002_REAL.vasp",
                                      "wfn_UP_B005_K002_IMAG.vasp", "wfn_UP_B005_K002_REAL.vasp"}));
  CHGCAR up;
  up.readchgcar(dir.file("wfn_UP_B005_K002_REAL.vasp").c_str());
  EXPECT_EQ(up.pos.nant[0], 4);
}

TEST(Wfun, OptionWords) {
  struct Case {
    // The words cover both spellings of the options, a missing number, a repeated option and a
    // stray word at the end; none of these may end the run with an error.
    std::vector<std::string> words;
    const char *file;  // the real-part file written
  } cases[] = {
      {{"--wfun", "-b", "2", "-k"}, "wfn_B002_K001_REAL.vasp"},         // -k without a number
      {{"--wfun", "-band", "2", "-b", "3"}, "wfn_B003_K001_REAL.vasp"}, // the later one wins
      {{"--wfun", "-kpoint", "1", "-band", "20", "extra"}, "wfn_B020_K001_REAL.vasp"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    set_up(dir, "h");
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists(c.file)) << c.file;
    // One spin gives one REAL and one IMAG file. More would mean that a band named by an
    // overridden option was drawn as well.
    EXPECT_EQ(orbital_files(dir).size(), 2u);
  }
}

TEST(Wfun, ReportAndExample) {
  TempDir dir;
  set_up(dir, "h");
  RunResult r = run_lattivox(dir.path(), {"--wfun", "-l"});
  EXPECT_EQ(r.status, 0);
  const std::string stars(77, '*');
  // The report has to follow the estimate directly, so the start of the output is compared and its
  // middle is left to the Report test of the reader.
  EXPECT_EQ(r.out.rfind(std::string(kHydrogenEstimate) + "\n" + stars + "\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("          N Bands =                  +20\n"), std::string::npos);
  const std::string end = "**************************** END OF WAVECAR INFO ****************************\n" +
                          stars + "\n\nplotWave at spin  0 kpoint  1 band  1 finished.\n";
  // The orbital is still drawn with -l, and its message comes after the report, as the last line.
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
  EXPECT_TRUE(dir.exists("wfn_B001_K001_REAL.vasp"));

  // The example reads no file.
  TempDir empty;
  r = run_lattivox(empty.path(), {"--wfun", "-e", "-k", "3"});
  EXPECT_EQ(r.status, 0);
  // The example quotes the program by the path it was started with, so the expected text is built
  // from the path of the tested binary.
  const std::string bin = LATTIVOX_BIN;
  EXPECT_EQ(r.out, "Example:\n    For wave plot: " + bin + " --wfun -kpoint 1 -band 1\n       Or shortly: " +
                       bin + " --wfun -k 1 -b 1\n    For wave info: " + bin + " --wfun -list or " + bin +
                       " --wfun -l\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(empty.listing().empty());
  // The long form prints the example too. This output is the one taken apart below.
  r = run_lattivox(empty.path(), {"--wfun", "-example"});
  EXPECT_EQ(r.out.rfind("Example:\n", 0), 0u);

  // Every command the example shows runs as it says.
  std::vector<std::vector<std::string>> commands;
  for (std::string line : lines_of(r.out)) {
    // A command follows the first colon and blank of its line. "Example:" has no blank behind the
    // colon and is skipped; cutting here also removes the "Or" of "Or shortly".
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    line = line.substr(colon + 2);
    // Splits the rest of the line at " or ", as the line for wave info offers two commands. start
    // becomes npos after the last one, which ends the loop.
    for (std::size_t start = 0; start != std::string::npos;) {
      const std::size_t stop = line.find(" or ", start);
      const std::string command = line.substr(start, stop == std::string::npos ? stop : stop - start);
      std::vector<std::string> words;
      // Words are split at blanks, so the path of the binary must not contain any, or the check of
      // the first word fails.
      for (std::string_view w : split_words(command)) words.emplace_back(w);
      EXPECT_EQ(words.at(0), bin);
      // The program name is dropped because run_lattivox supplies it.
      commands.emplace_back(words.begin() + 1, words.end());
      // Steps over the 4 characters of " or ".
      start = stop == std::string::npos ? stop : stop + 4;
    }
  }
  // One command from each of the two plot lines and two from the info line. A changed layout that
  // hid commands from the parser would fail here.
  ASSERT_EQ(commands.size(), 4u);
  for (const std::vector<std::string> &words : commands) {
    SCOPED_TRACE(join_words(words, " "));
    // A fresh directory per command, so that an orbital file left by an earlier one cannot satisfy
    // the check.
    TempDir run;
    set_up(run, "h");
    RunResult ok = run_lattivox(run.path(), words);
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    EXPECT_TRUE(run.exists("wfn_B001_K001_REAL.vasp"));
    // The report must appear with the list option and must be absent without it, hence a
    // comparison of two truth values.
    const bool list = words.back() == "-l" || words.back() == "-list";
    EXPECT_EQ(ok.out.find("WAVECAR INFO") != std::string::npos, list);
  }
}

TEST(Wfun, FailuresWriteNoOrbital) {
  struct Case {
    const char *run;  // fixture folder, "" for none, "vasp5" for a 53300 file
    bool poscar;
    std::vector<std::string> words;
    // Both streams are compared in full. Range errors go to stderr after the estimate, since the
    // limits are known once WAVECAR is loaded; refused words go to stdout with no estimate before
    // them.
    std::string err;
    std::string out;
  } cases[] = {
      // The numbers as the user gave them, with the file's range.
      {"h", true, {"--wfun", "-k", "0"},
       "Error: k-point 0 is outside 1..1 (the k-points of WAVECAR); nothing written.\n", kHydrogenEstimate},
      {"h", true, {"--wfun", "-l", "-k", "2"},
       "Error: k-point 2 is outside 1..1 (the k-points of WAVECAR); nothing written.\n", kHydrogenEstimate},
      {"h", true, {"--wfun", "-b", "0"}, "Error: band 0 is outside 1..20 (the bands of WAVECAR); nothing written.\n",
       kHydrogenEstimate},
      {"h", true, {"--wfun", "-b", "21"},
       "Error: band 21 is outside 1..20 (the bands of WAVECAR); nothing written.\n", kHydrogenEstimate},
      // Words that are no whole number, and numbers joined to their option,
      // are refused before WAVECAR is read.
      {"h", true, {"--wfun", "-b", "2x"}, "",
       "Error: the word \"2x\" is not an integer; a whole number is expected.\n"},
      {"h", true, {"--wfun", "-k", "1.5"}, "",
       "Error: the word \"1.5\" is not an integer; a whole number is expected.\n"},
      {"h", true, {"--wfun", "-kpoint=2"}, "",
       "Error: --wfun takes no word \"-kpoint=2\"; give the number as a word of its own: -kpoint 2.\n"},
      {"h", true, {"--wfun", "-k", "1", "-band=1"}, "",
       "Error: --wfun takes no word \"-band=1\"; give the number as a word of its own: -band 1.\n"},
      {"h", true, {"--wfun", "-kpoint=", "2"}, "",
       "Error: --wfun takes no word \"-kpoint=\"; give the number as a word of its own: -kpoint N.\n"},
      {"h", false, {"--wfun"}, "POSCAR: POSCAR open failed !\n", kHydrogenEstimate},
      {"", true, {"--wfun"}, "********** Binary File \"WAVECAR\" open failed **********\n", ""},
      {"vasp5", true, {"--wfun", "-l"}, "This is a VASP5 WAVECAR, not implemented yet\n", ""},
      {"co2", true, {"--wfun"},
       "Error: WAVECAR is a gamma-only WAVECAR: k-point 1 holds 9019 coefficients, half of the 18037 "
       "G-vectors of its sphere. Gamma-only WAVECARs are not supported; nothing is written.\n",
       "Maximum number of G values: GX = 17, GY = 17, GZ = 17\n"
       "Estimated maximum number of plane-waves: 20580\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.run) + " " + c.words.back());
    TempDir dir;
    const std::string run = c.run;
    // The other runs are copied from the test data; this one is generated, because a synthetic
    // file with the tag 53300 is enough to reach the message.
    if (run == "vasp5") {
      SynthWavecar s;
      s.tag = 53300;
      dir.write("WAVECAR", s.bytes());
    } else if (!run.empty()) {
      dir.copy_data("wavecar/" + run + "/WAVECAR");
    }
    // The structure is that of h for co2 as well, yet the message wanted there is the gamma-only
    // one. Its numbers fit a half sphere in which the origin is its own partner: 2 x 9019 - 1 =
    // 18037.
    if (c.poscar) dir.copy_data("wavecar/h/POSCAR");
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    // Checked after the messages because a run that fails halfway could still have left a file
    // behind.
    EXPECT_TRUE(orbital_files(dir).empty());
  }
}

// A WAVECAR cut short (a copy stopped early) says so, with the size it has
// and the size its header needs, before anything is written.
TEST(Wfun, ACutShortWavecarSaysSo) {
  const std::string whole = slurp(data_path("wavecar/fe/WAVECAR"));
  ASSERT_EQ(whole.size(), 86400u);  // 2 + 4 k-points x (12 bands + 1) records of 1600 bytes
  // A format string: %zu takes the actual size of the cut file further down.
  const std::string header_only =
      "Error: WAVECAR is cut short: it has %zu bytes, but its header needs at least 3200 (records 0 and 1 of 1600 "
      "bytes each); the file is truncated.\n";
  const std::string bands_missing =
      "Error: WAVECAR is cut short: it has %zu bytes, but its header needs 86400 (1 spin(s) x 4 k-points x 12 bands "
      "in records of 1600 bytes); the file is truncated.\n";
  struct Case {
    std::size_t size;
    // A reference to one of the two strings above, which outlive the cases.
    const std::string &message;
  } cases[] = {{100, header_only}, {1600, header_only}, {3199, header_only}, {3200, bands_missing},
               {84800, bands_missing}};
  // The sizes sit at the borders: 1600 is record 0 alone, 3199 lacks one byte of record 1, 3200
  // completes the header so that the full size can be worked out, and 84800 is 53 of 54 records.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    dir.write("WAVECAR", whole.substr(0, c.size));
    dir.copy_data("wavecar/fe/CONTCAR", "POSCAR");
    RunResult r = run_lattivox(dir.path(), {"--wfun"});
    EXPECT_EQ(r.status, 1);
    const std::string want = strprintf(c.message.c_str(), c.size);
    // The tail is compared, since other lines may come before the message. std::min keeps the
    // start from wrapping around when the output is shorter than the message.
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), want.size())), want) << r.out;
    EXPECT_EQ(r.out.find("seeking"), std::string::npos);
    EXPECT_TRUE(orbital_files(dir).empty());
  }
}

// The orbital is drawn in the cell of POSCAR: a POSCAR of another run is
// refused, naming both files; the run's own cell printed with fewer decimals
// or with a scale factor is the same cell.
TEST(Wfun, ThePoscarMustHoldTheCellOfWavecar) {
  // The end shared by the hydrogen structures below, so that they differ in scale factor and
  // lattice rows alone.
  const std::string h_atoms = "H\n1\nDirect\n0.5 0.5 0.5\n";
  // ga4's CONTCAR with its lattice rows printed with `decimals` decimals.
  auto ga4_rows = [](int decimals) {
    std::vector<std::string> lines = lines_of(slurp(data_path("wavecar/ga4/CONTCAR")));
    for (int i = 2; i <= 4; ++i) {
      const std::vector<double> v = numbers_of(lines[i]);
      // The * takes the number of decimals from the argument before each value: with 4, 1.234567
      // becomes 1.2346.
      lines[i] = strprintf("%.*f %.*f %.*f", decimals, v[0], decimals, v[1], decimals, v[2]);
    }
    return join_words(lines, "\n") + "\n";
  };
  struct Case {
    const char *run;
    // Accepted and refused cells lie close together: rounding to 4 decimals may move a component
    // by up to 5e-5 and must pass, while 5.000001 against 5 differs by 1e-6 and must be refused.
    std::string poscar;
    std::string refusal;  // empty: the orbital is written
  } cases[] = {
      {"h", "H\n5.0\n1 0 0\n0 1 0\n0 0 1\n" + h_atoms, ""},
      {"h", "H\n1.0\n5.0000 0 0\n0 5.0000 0\n0 0 5.0000\n" + h_atoms, ""},
      {"ga4", ga4_rows(6), ""},
      {"ga4", ga4_rows(4), ""},
      {"h", "H\n1.0\n5.000001 0 0\n0 5 0\n0 0 5\n" + h_atoms,
       "Error: lattice vector 1 of WAVECAR (5.000000000 0.000000000 0.000000000) is not that of POSCAR (5.000001000 "
       "0.000000000 0.000000000): they belong to different runs; nothing written.\n"},
      {"h", "H\n1.0\n5 0 0\n0 5 0\n0 0 5.0001\n" + h_atoms,
       "Error: lattice vector 3 of WAVECAR (0.000000000 0.000000000 5.000000000) is not that of POSCAR (0.000000000 "
       "0.000000000 5.000100000): they belong to different runs; nothing written.\n"},
      {"h", slurp(data_path("wavecar/fe/CONTCAR")),
       "Error: lattice vector 1 of WAVECAR (5.000000000 0.000000000 0.000000000) is not that of POSCAR (2.800000000 "
       "0.000000000 0.000000000): they belong to different runs; nothing written.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.poscar);
    TempDir dir;
    dir.copy_data(std::string("wavecar/") + c.run + "/WAVECAR");
    dir.write("POSCAR", c.poscar);
    RunResult r = run_lattivox(dir.path(), {"--wfun"});
    // An empty refusal marks a cell that must be accepted, and the test then asks for a written
    // orbital.
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_FALSE(orbital_files(dir).empty());
    } else {
      EXPECT_EQ(r.status, 1);
      // The refusal is the last text on stdout, behind the estimate lines from loading WAVECAR, so
      // just the tail is compared.
      EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.refusal.size())), c.refusal) << r.out;
      EXPECT_TRUE(orbital_files(dir).empty());
    }
  }
}
