// The --wfun command on real runs: file names per spin, band and k-point, the
// orbital in the written files, the report and example words, and the runs
// that end with a message and no orbital file.
#include <gtest/gtest.h>

#include <cmath>

#include "chgcar.h"
#include "plotWave.h"
#include "testutil.h"
#include "wavecar_synth.h"

namespace {

const char *kHydrogenEstimate =
    "Maximum number of G values: GX = 8, GY = 8, GZ = 8\n"
    "Estimated maximum number of plane-waves: 2145\n";

// A directory with the WAVECAR and structure of a run.
void set_up(const TempDir &dir, const std::string &run, const char *structure = "POSCAR") {
  dir.copy_data("wavecar/" + run + "/WAVECAR");
  dir.copy_data("wavecar/" + run + "/" + structure, "POSCAR");
}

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
  EXPECT_EQ(r.out, std::string(kHydrogenEstimate) + "plotWave at spin  0 kpoint  1 band  1 finished.\n");
  EXPECT_EQ(orbital_files(dir),
            (std::vector<std::string>{"wfn_B001_K001_IMAG.vasp", "wfn_B001_K001_REAL.vasp"}));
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
  const ondaris::TensorXcd3 psi =
      w.gen_ks_wave(0, 0, 0, ondaris::GVectors(), 2 * w.getNGrid(), Eigen::VectorXcd(), 0, true);
  double sum = 0, largest = 0;
  int at[3] = {0, 0, 0};
  for (int z = 0; z < 34; ++z)
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 34; ++x) {
        const double a = re.at(2 * x, 2 * y, 2 * z), b = im.at(2 * x, 2 * y, 2 * z);
        const ondaris::complex v = psi(x, y, z);
        EXPECT_NEAR(a, v.real(), 6e-7 * std::abs(v.real()) + 1e-300);
        EXPECT_NEAR(b, v.imag(), 6e-7 * std::abs(v.imag()) + 1e-300);
        sum += a * a + b * b;
        if (a * a + b * b > largest) {
          largest = a * a + b * b;
          at[0] = x, at[1] = y, at[2] = z;
        }
      }
  EXPECT_NEAR(sum, 1.0, 1e-4);  // sum |psi|^2 dV = 1
  EXPECT_EQ(at[0], 17);         // at the nucleus (1/2, 1/2, 1/2)
  EXPECT_EQ(at[1], 17);
  EXPECT_EQ(at[2], 17);
}

TEST(Wfun, TwoSpinsGiveUpAndDownFiles) {
  TempDir dir;
  set_up(dir, "ga4", "CONTCAR");
  RunResult r = run_lattivox(dir.path(), {"--wfun", "-k", "2", "-b", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("plotWave")),
            "plotWave at spin  0 kpoint  2 band  5 finished.\n"
            "plotWave at spin  1 kpoint  2 band  5 finished.\n");
  EXPECT_EQ(orbital_files(dir),
            (std::vector<std::string>{"wfn_DW_B005_K002_IMAG.vasp", "wfn_DW_B005_K002_REAL.vasp",
                                      "wfn_UP_B005_K002_IMAG.vasp", "wfn_UP_B005_K002_REAL.vasp"}));
  CHGCAR up;
  up.readchgcar(dir.file("wfn_UP_B005_K002_REAL.vasp").c_str());
  EXPECT_EQ(up.pos.nant[0], 4);
}

TEST(Wfun, OptionWords) {
  struct Case {
    std::vector<std::string> words;
    const char *file;  // the real-part file written
  } cases[] = {
      {{"--wfun", "-kpoint=3", "-band=2"}, "wfn_B001_K001_REAL.vasp"},  // single words, no match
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
    EXPECT_EQ(orbital_files(dir).size(), 2u);
  }
}

TEST(Wfun, ReportAndExample) {
  TempDir dir;
  set_up(dir, "h");
  RunResult r = run_lattivox(dir.path(), {"--wfun", "-l"});
  EXPECT_EQ(r.status, 0);
  const std::string stars(77, '*');
  EXPECT_EQ(r.out.rfind(std::string(kHydrogenEstimate) + "\n" + stars + "\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("          N Bands =                  +20\n"), std::string::npos);
  const std::string end = "**************************** END OF WAVECAR INFO ****************************\n" +
                          stars + "\n\nplotWave at spin  0 kpoint  1 band  1 finished.\n";
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
  EXPECT_TRUE(dir.exists("wfn_B001_K001_REAL.vasp"));

  // The example reads no file.
  TempDir empty;
  r = run_lattivox(empty.path(), {"--wfun", "-e", "-k", "3"});
  EXPECT_EQ(r.status, 0);
  const std::string bin = LATTIVOX_BIN;
  EXPECT_EQ(r.out, "Example:\n    For wave plot: " + bin + " -wfun -kpoint=1 -band=1\n       Or shortly: " +
                       bin + " -wfun -k 1 -b 1\n    For wave info: " + bin + " -list or " + bin + " -l\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(empty.listing().empty());
  r = run_lattivox(empty.path(), {"--wfun", "-example"});
  EXPECT_EQ(r.out.rfind("Example:\n", 0), 0u);
}

TEST(Wfun, FailuresWriteNoOrbital) {
  struct Case {
    const char *run;  // fixture folder, "" for none, "vasp5" for a 53300 file
    bool poscar;
    std::vector<std::string> words;
    std::string err;
    std::string out;
  } cases[] = {
      {"h", true, {"--wfun", "-k", "0"}, "******** ERROR ********\ngen_gvectors: invalid ikpoint: -1\n",
       kHydrogenEstimate},
      {"h", true, {"--wfun", "-k", "2"},
       "******** Invalid ispin, ikpoint, iband index, please check. ********\n", kHydrogenEstimate},
      {"h", true, {"--wfun", "-b", "0"},
       "******** Invalid ispin, ikpoint, iband index, please check. ********\n", kHydrogenEstimate},
      {"h", true, {"--wfun", "-b", "21"},
       "******** Invalid ispin, ikpoint, iband index, please check. ********\n", kHydrogenEstimate},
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
    if (run == "vasp5") {
      SynthWavecar s;
      s.tag = 53300;
      dir.write("WAVECAR", s.bytes());
    } else if (!run.empty()) {
      dir.copy_data("wavecar/" + run + "/WAVECAR");
    }
    if (c.poscar) dir.copy_data("wavecar/h/POSCAR");
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(orbital_files(dir).empty());
  }
}
