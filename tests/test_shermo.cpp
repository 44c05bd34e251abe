// Thermochemistry: symmetry numbers, inertia, the molecule record from the real
// H2O frequency run, the ideal-gas terms against an independent computation
// and tabulated entropies, the low-frequency treatments and the --thermo command.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "shermo.h"
#include "testutil.h"
#include "thermo_constants.h"

namespace {

const std::string kH2oPoscar = data_path("thermo/h2o/POSCAR");
const std::string kH2oOutcar = data_path("thermo/h2o/OUTCAR");

// The record of the H2O run, its console lines swallowed.
init h2o_record() {
  testing::internal::CaptureStdout();
  init rec(kH2oPoscar.c_str(), kH2oOutcar.c_str());
  testing::internal::GetCapturedStdout();
  return rec;
}

// The thermochemistry record of a molecule at the given settings.
thermol make_thermol(const init &rec, double t = 298.15, int imode = 0, int lowfreq = 0,
                     double threshold = 100) {
  thermol th(rec.masses, rec.coords);
  th.temperature = t;
  th.imode = imode;
  th.lowfreq = lowfreq;
  th.threshold = threshold;
  th.linear = is_linear_molecule(th.moments) ? 1 : 0;
  th.rotsym = thermol::getrotsym(rec.pointgroup);
  return th;
}

// Runs getthermol_data; returns the report body.
std::string compute(thermol &th, const std::vector<double> &freqs, double energy = 0) {
  std::string report;
  getthermol_data(th, freqs, energy, report);
  return report;
}

// The first number after the label in the report.
double report_value(const std::string &report, const std::string &label) {
  std::size_t at = report.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  if (at == std::string::npos) return NAN;
  return std::strtod(report.c_str() + at + label.size(), nullptr);
}

std::map<std::string, double> reference_values() {
  std::ifstream in(data_path("thermo/h2o/reference.txt"));
  std::map<std::string, double> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name;
    double x;
    if (ls >> name >> x) v[name] = x;
  }
  return v;
}

TEST(Thermo, RotationalSymmetryNumbers) {
  const std::pair<const char *, int> cases[] = {
      {"C1", 1},  {"Cs", 1},   {"Ci", 1},  {"C0v", 1}, {"D0h", 2}, {"C2", 2},  {"C2v", 2},
      {"C2h", 2}, {"C3v", 3},  {"C6h", 6}, {"D2", 4},  {"D2d", 4}, {"D3h", 6}, {"D3d", 6},
      {"D6h", 12}, {"S4", 2},  {"S6", 3},  {"S8", 4},  {"T", 12},  {"Td", 12}, {"Th", 12},
      {"O", 24},  {"Oh", 24},  {"I", 60},  {"Ih", 60}, {"Kh", 1},  {"C10v", 10}};
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(thermol::getrotsym(c.first), c.second) << c.first;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.first;
  }
  for (const char *unknown : {"NULL", "X", "S3", "C2x", ""}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(thermol::getrotsym(unknown), 1) << unknown;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Warning: Cannot identify point group! Assume rotational symmetry number to be 1!\n")
        << unknown;
  }
}

TEST(Thermo, InertiaAndLinearity) {
  const double b = 0.52917720859;
  const double mo = initmass()[8];
  InertiaValue atom({39.948}, {{1, 2, 3}});
  EXPECT_EQ(atom.tensor, Eigen::Matrix3d::Zero());
  EXPECT_EQ(atom.moments, Eigen::Vector3d::Zero());
  EXPECT_EQ(atom.total_mass, 39.948);
  // CO2 along each axis: linear, moments ascending, the largest 2 m_O d^2.
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<std::vector<double>> xyz(3, std::vector<double>(3, 5.0));
    xyz[1][axis] += 1.16;
    xyz[2][axis] -= 1.16;
    InertiaValue co2({initmass()[6], mo, mo}, xyz);
    EXPECT_TRUE(is_linear_molecule(co2.moments)) << axis;
    EXPECT_NEAR(co2.moments[0], 0, 1e-9);
    EXPECT_NEAR(co2.moments[2], 2 * mo * 1.16 * 1.16 / b / b, 1e-9);
    EXPECT_NEAR(co2.moments[1], co2.moments[2], 1e-9);
  }
  // A bend of 0.1 Å is no longer linear.
  InertiaValue bent({initmass()[6], mo, mo}, {{0, 0.1, 0}, {0, 0, 1.16}, {0, 0, -1.16}});
  EXPECT_FALSE(is_linear_molecule(bent.moments));
  const init rec = h2o_record();
  InertiaValue w(rec.masses, rec.coords);
  EXPECT_LT(w.moments[0], w.moments[1]);
  EXPECT_LT(w.moments[1], w.moments[2]);
  EXPECT_NEAR(w.moments[0] + w.moments[1], w.moments[2], 1e-6);  // planar
  EXPECT_NEAR(w.tensor.trace(), w.moments.sum(), 1e-9);
  EXPECT_FALSE(is_linear_molecule(w.moments));
}

// Atoms on both sides of a cell face come together around atom 0; element
// records carry the species symbol and the Cartesian position.
TEST(Thermo, MoleculeIsReassembled) {
  TempDir dir;
  dir.write("POSCAR",
            "H2\n1.0\n10 0 0\n0 10 0\n0 0 10\nH\n2\nDirect\n0.02 0.5 0.5\n0.97 0.5 0.5\n");
  POSCAR cell;
  ASSERT_TRUE(read_poscar_file(dir.file("POSCAR"), cell));
  std::vector<msym_element> el;
  EXPECT_EQ(TranposcarTomsym_element_t(cell, el), 2);
  ASSERT_EQ(el.size(), 2u);
  EXPECT_STREQ(el[1].name, "H");
  EXPECT_NEAR(el[1].v[0], -0.3, 1e-12);
  EXPECT_NEAR(el[0].v[0], 0.2, 1e-12);
  EXPECT_EQ(el[1].m, 0.0);
  EXPECT_EQ(cell.iflg, 1);
  // The scale factor is applied by the structure reader: positions in Å.
  dir.write("POSCAR", "H2\n2.0\n5 0 0\n0 5 0\n0 0 5\nH\n2\nDirect\n0.5 0.5 0.5\n0.5 0.5 0.574\n");
  ASSERT_TRUE(read_poscar_file(dir.file("POSCAR"), cell));
  TranposcarTomsym_element_t(cell, el);
  EXPECT_NEAR(el[1].v[2] - el[0].v[2], 0.74, 1e-9);
}

// The real H2O run at 298.15 K and 1 atm against the independent computation
// stored beside the fixture.
TEST(Thermo, WaterAgainstReference) {
  const init rec = h2o_record();
  EXPECT_STREQ(rec.pointgroup, "C2v");
  ASSERT_EQ(rec.masses.size(), 3u);
  EXPECT_EQ(rec.masses[0], initmass()[1]);
  EXPECT_EQ(rec.masses[2], initmass()[8]);
  EXPECT_EQ(rec.freqs.size(), 9u);
  EXPECT_EQ(rec.energy, -14.82769588);

  thermol th = make_thermol(rec);
  EXPECT_EQ(th.rotsym, 2);
  EXPECT_EQ(th.linear, 0);
  const std::string report = compute(th, rec.freqs, rec.energy / 27.2113838);
  const auto ref = reference_values();
  ASSERT_EQ(ref.size(), 10u);
  auto near = [](double got, double want, const char *what) {
    EXPECT_NEAR(got, want, 1e-6 * std::fabs(want)) << what;
  };
  near(th.zpe, ref.at("ZPE"), "ZPE");
  near(th.U, ref.at("U"), "U");
  near(th.H, ref.at("H"), "H");
  near(th.G, ref.at("G"), "G");
  near(th.S, ref.at("S"), "S");
  near(th.CV, ref.at("CV"), "CV");
  near(th.CP, ref.at("CP"), "CP");
  // Printed with six decimals.
  EXPECT_NEAR(report_value(report, "Translational S:\t"), ref.at("S_trans"), 1e-6 * ref.at("S_trans"));
  EXPECT_NEAR(report_value(report, "Rotational S:\t"), ref.at("S_rot"), 1e-6 * ref.at("S_rot"));
  EXPECT_NEAR(report_value(report, "Vibrational S: \t"), ref.at("S_vib"), 2e-6);
  // Standard entropy of water vapour, 188.8 J/(mol K).
  EXPECT_NEAR(th.S, 188.8, 0.5);
  EXPECT_NEAR(report_value(report, "Electronic energy:\t"), -14.82769588 / 27.2113838, 1e-6);
}

// One argon atom: translation and (singlet) electronic terms only; the
// standard entropy is 154.8 J/(mol K).
TEST(Thermo, ArgonAtom) {
  TempDir dir;
  dir.write("POSCAR", "Ar\n1.0\n15 0 0\n0 15 0\n0 0 15\nAr\n1\nDirect\n0.5 0.5 0.5\n");
  dir.write("OUTCAR",
            "  FREE ENERGIE OF THE ION-ELECTRON SYSTEM (eV)\n"
            "  energy  without entropy=       -0.06 energy(sigma->0) =       -0.05\n"
            "   1 f/i=    0.001 THz     0.006 2PiTHz    0.030 cm-1     0.004 meV\n"
            "   2 f/i=    0.002 THz     0.012 2PiTHz    0.060 cm-1     0.008 meV\n"
            "   3 f/i=    0.003 THz     0.018 2PiTHz    0.090 cm-1     0.012 meV\n");
  testing::internal::CaptureStdout();
  init rec(dir.file("POSCAR").c_str(), dir.file("OUTCAR").c_str());
  thermol th = make_thermol(rec);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "  Molecular Symmetry:Kh\n");
  EXPECT_EQ(rec.energy, -0.05);
  const std::string report = compute(th, rec.freqs);
  EXPECT_NEAR(th.S, 154.8, 0.1);
  EXPECT_EQ(report_value(report, "Rotational q:\t"), 1.0);
  EXPECT_EQ(report_value(report, "Rotational S:\t"), 0.0);
  EXPECT_EQ(th.zpe, 0.0);
  EXPECT_NEAR(th.CV, 1.5 * 8.3144648, 1e-9);
  EXPECT_NEAR(th.H - th.U, 8.3144648 * 298.15 / 1000, 1e-9);
}

// Which entries of the list are modes: the last 6 (5 when linear) are dropped
// with imode 0, none otherwise; imaginary entries do not vibrate.
TEST(Thermo, ModesUsed) {
  const init rec = h2o_record();
  thermol water = make_thermol(rec);
  compute(water, rec.freqs);
  const double per_cm = 0.5 / 219474.6363 * 2625.5;
  EXPECT_NEAR(water.zpe, (3821.717493 + 3703.479948 + 1535.727129) * per_cm, 1e-9);

  thermol linear = make_thermol(rec);
  linear.linear = 1;
  compute(linear, {2400, 1350, 670, 670, 5, 4, 3, 2, 1});
  EXPECT_NEAR(linear.zpe, (2400 + 1350 + 670 + 670) * per_cm, 1e-9);

  thermol few = make_thermol(rec);
  compute(few, {3000, 2000, 1000, 5, 4, 3});
  EXPECT_EQ(few.zpe, 0.0);

  thermol all = make_thermol(rec, 298.15, 1);
  const std::string report = compute(all, {1000, -50});
  thermol one = make_thermol(rec, 298.15, 1);
  compute(one, {1000});
  EXPECT_EQ(all.S, one.S);
  EXPECT_EQ(all.U, one.U);
  EXPECT_EQ(all.CV, one.CV);
  EXPECT_EQ(all.zpe, 1000 * per_cm);
  // imode 1: no translation or rotation, no electronic entropy, U = H.
  EXPECT_NE(report.find("  Translation contribution is ignored since imode=1\n\n"
                        "  Rotation contribution is ignored since imode = 1\n"),
            std::string::npos);
  EXPECT_EQ(report.find("Translational q"), std::string::npos);
  EXPECT_EQ(all.U, all.H);
  EXPECT_EQ(report_value(report, "Electronic S:\t"), 0.0);

  thermol none = make_thermol(rec, 298.15, 2);
  const std::string r2 = compute(none, {1000});
  EXPECT_EQ(r2.find("ignored"), std::string::npos);
  EXPECT_EQ(r2.find("Translational q"), std::string::npos);
  EXPECT_NE(r2.find("  Total q(V=0):\t0.000000E+00\n"), std::string::npos);
}

// Raising and entropy interpolation act on the modes below the threshold (raising)
// or on the entropy of the low modes (interpolation); the rest is unchanged.
TEST(Thermo, LowFrequencyTreatments) {
  const init rec = h2o_record();
  const std::vector<double> modes = {3000, 150, 50};
  thermol harmonic = make_thermol(rec, 298.15, 1, 0);
  compute(harmonic, modes);
  thermol raised = make_thermol(rec, 298.15, 1, 1, 100);
  compute(raised, modes);
  thermol at_threshold = make_thermol(rec, 298.15, 1, 0);
  compute(at_threshold, {3000, 150, 100});
  // The 50 cm^-1 mode counts as 100 cm^-1 except in the ZPE.
  EXPECT_DOUBLE_EQ(raised.S, at_threshold.S);
  EXPECT_DOUBLE_EQ(raised.CV, at_threshold.CV);
  EXPECT_DOUBLE_EQ(raised.U - raised.zpe, at_threshold.U - at_threshold.zpe);
  EXPECT_EQ(raised.zpe, harmonic.zpe);
  // Modes above the threshold are untouched.
  thermol high_h = make_thermol(rec, 298.15, 1, 0), high_r = make_thermol(rec, 298.15, 1, 1, 100);
  compute(high_h, {3000, 150});
  compute(high_r, {3000, 150});
  EXPECT_EQ(high_h.S, high_r.S);
  EXPECT_EQ(high_h.G, high_r.G);

  // Interpolation changes the entropy only, most for the lowest mode.
  thermol grimme = make_thermol(rec, 298.15, 1, 2);
  compute(grimme, modes);
  EXPECT_EQ(grimme.U, harmonic.U);
  EXPECT_EQ(grimme.CV, harmonic.CV);
  EXPECT_LT(grimme.S, harmonic.S);
  thermol g_high = make_thermol(rec, 298.15, 1, 2), h_high = make_thermol(rec, 298.15, 1, 0);
  compute(g_high, {3000});
  compute(h_high, {3000});
  EXPECT_NEAR(g_high.S, h_high.S, 1e-5);  // J/mol/K
  // Its reference stays 100 cm^-1 whatever the threshold.
  thermol g50 = make_thermol(rec, 298.15, 1, 2, 50);
  compute(g50, modes);
  EXPECT_EQ(g50.S, grimme.S);
}

TEST(Thermo, ZeroTemperature) {
  const init rec = h2o_record();
  thermol th = make_thermol(rec, 0.0);
  compute(th, rec.freqs);
  EXPECT_GT(th.zpe, 0);
  EXPECT_EQ(th.U, th.zpe);
  EXPECT_EQ(th.H, th.zpe);
  EXPECT_EQ(th.G, th.zpe);
}

// --- the command ---------------------------------------------------------------------

TEST(ThermoCommand, Defaults) {
  TempDir dir;
  dir.copy_data("thermo/h2o/POSCAR");
  dir.copy_data("thermo/h2o/OUTCAR");
  RunResult r = run_lattivox(dir.path(), {"--thermo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string head =
      "================Thermo Energy Calculation!================\n"
      "  Temperature(K): 298.150000\n"
      "  Pressure(Atm): 1\n"
      "  Spin multiplicity(Number of Unpaired electron + 1): 1\n"
      "  The treatment of low frequencies: Harmonic\n"
      "  Molecular Symmetry:C2v\n"
      "  Zero point energy (ZPE): ";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("\n  Total S                : 188.98"), std::string::npos);
  EXPECT_NE(r.out.find("  More calculate details please read Thermol_Info.dat file!\n"
                       "===========================================================\n"),
            std::string::npos);
  const std::string report = dir.read("Thermol_Info.dat");
  const std::string header =
            "\t\t\t ======== Thermo Energy Calculated by LATTIVOX ========\n"
            "\t\t\t\t  =========== Calculate Inparameter =========\n"
            "  Temperature(K): 298.150000\n"
            "  Pressure(Atm): 1\n"
            "  Spin multiplicity(Number of Unpaired electron + 1): 1\n"
            "  The treatment of low frequencies: Harmonic\n"
            " Note: Only for translation, U is different to H, and CV is different to CP\n\n"
            "\t\t\t\t\t\t\t======== Translation ======== \n";
  EXPECT_EQ(report.substr(0, header.size()), header);
  EXPECT_NE(report.find("  Electronic energy:\t-0.544908 a.u.\t-14.827696 ev\n"), std::string::npos);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OUTCAR", "POSCAR", "Thermol_Info.dat"}));
  // A second run rewrites the report.
  run_lattivox(dir.path(), {"--thermo"});
  EXPECT_EQ(dir.read("Thermol_Info.dat"), report);
}

TEST(ThermoCommand, SettingWords) {
  TempDir dir;
  dir.copy_data("thermo/h2o/POSCAR");
  dir.copy_data("thermo/h2o/OUTCAR");
  RunResult r = run_lattivox(dir.path(), {"--thermo", "-T", "500", "-l", "1", "-cv", "80", "-s", "2", "-p", "1.5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  Temperature(K): 500.000000\n  Pressure(Atm): 1.5\n"
                       "  Spin multiplicity(Number of Unpaired electron + 1): 2\n"
                       "  The treatment of low frequencies: Raising low frequencies.\n"
                       "  Raising lower frequencies to  80.000000 (cm^-1)!\n"),
            std::string::npos)
      << r.out;
  const std::string report = dir.read("Thermol_Info.dat");
  EXPECT_NE(report.find("  The treatment of low frequencies:   Raising low frequencies.\n"
                        "  Raising lower frequencies to  80.000000 (cm^-1)!\n"),
            std::string::npos);
  EXPECT_NE(report.find("  Electronic q:\t2.000000\n"), std::string::npos);
  // The corrections are energies: kJ/mol beside kcal/mol, a.u. and eV.
  for (const char *line : {"  Zero point energy (ZPE):\t", "  Thermal correction to U:\t",
                           "  Thermal correction to H:\t", "  Thermal correction to G:\t"}) {
    const std::size_t at = report.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string text = report.substr(at, report.find('\n', at) - at);
    EXPECT_NE(text.find(" kJ/mol\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("kJ/mol/K"), std::string::npos) << text;
  }
  // -i 0 by its value; the threshold serves raising only, not the interpolation of -l 2.
  r = run_lattivox(dir.path(), {"--thermo", "-l", "2", "-i", "0", "-v", "200"});
  EXPECT_EQ(r.status, 0);
  const std::string with_v = dir.read("Thermol_Info.dat");
  r = run_lattivox(dir.path(), {"--thermo", "-l", "2"});
  EXPECT_EQ(dir.read("Thermol_Info.dat"), with_v);
  // Grimme's interpolation by its long spelling.
  r = run_lattivox(dir.path(), {"--thermo", "-lf", "2"});
  EXPECT_NE(r.out.find("  The treatment of low frequencies: Grimme's entropy interpolation\n"), std::string::npos);
}

// Settings that make no physical sense and missing inputs stop the run with a
// message and status 1; no report is written.
TEST(ThermoCommand, RefusedRuns) {
  struct Case {
    std::vector<std::string> words;
    const char *message;
  } cases[] = {
      {{"-t", "0"}, "Error: the temperature must be a number above 0 K, not \"0\".\n"},
      {{"-T", "-20"}, "Error: the temperature must be a number above 0 K, not \"-20\".\n"},
      {{"-p", "0"}, "Error: the pressure must be a number above 0 atm, not \"0\".\n"},
      // Value words are whole numbers or the run ends naming them; each setting
      // takes only the values the usage lists.
      {{"-P", "abc"}, "Error: the word \"abc\" is not a number; a finite decimal number is expected.\n"},
      {{"-t", "-p", "2"}, "Error: the word \"-p\" is not a number; a finite decimal number is expected.\n"},
      {{"-t", "300K"}, "Error: the word \"300K\" is not a number; a finite decimal number is expected.\n"},
      {{"-s", "0"}, "Error: the spin multiplicity must be 1 or more, not \"0\".\n"},
      {{"-s", "2147483648"},
       "Error: the spin multiplicity \"2147483648\" is too large; it is a whole number from 1 to 2147483647.\n"},
      {{"-s", "2.5"}, "Error: the word \"2.5\" is not an integer; a whole number is expected.\n"},
      {{"-sm", "2.9"}, "Error: the word \"2.9\" is not an integer; a whole number is expected.\n"},
      {{"-v", "inf"}, "Error: the word \"inf\" is not a number; a finite decimal number is expected.\n"},
      {{"-l", "3"}, "Error: -l takes 0 (harmonic), 1 (raising) or 2 (entropy interpolation), not \"3\".\n"},
      {{"-lf", "-1"}, "Error: -lf takes 0 (harmonic), 1 (raising) or 2 (entropy interpolation), not \"-1\".\n"},
      {{"-l", "1.5"}, "Error: the word \"1.5\" is not an integer; a whole number is expected.\n"},
      {{"-i", "2"},
       "Error: -i takes 0 (isolated molecule) or 1 (translation and rotation left out), not \"2\".\n"},
      {{"-im", "one"}, "Error: the word \"one\" is not an integer; a whole number is expected.\n"},
      {{"-t"}, "Error: -t needs a value word after it.\n"},
      {{"-l", "1", "-cv"}, "Error: -cv needs a value word after it.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.copy_data("thermo/h2o/POSCAR");
    dir.copy_data("thermo/h2o/OUTCAR");
    std::vector<std::string> words = {"--thermo"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("Thermol_Info.dat")) << c.message;
  }
  for (const char *missing : {"POSCAR", "OUTCAR"}) {
    TempDir dir;
    dir.copy_data(std::string("thermo/h2o/") + (std::string(missing) == "POSCAR" ? "OUTCAR" : "POSCAR"));
    RunResult r = run_lattivox(dir.path(), {"--thermo"});
    EXPECT_EQ(r.status, 1) << missing;
    EXPECT_NE(r.out.find(std::string(missing) + " IS NOT EXIST!\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("Thermol_Info.dat")) << missing;
  }
  // The undisplaced step diverged: its energy is no number to build on.
  TempDir dir;
  dir.copy_data("thermo/h2o/POSCAR");
  std::string outcar = slurp(data_path("thermo/h2o/OUTCAR"));
  const std::string first = "energy(sigma->0) =      -14.82769588";
  ASSERT_NE(outcar.find(first), std::string::npos);
  outcar.replace(outcar.find(first), first.size(), "energy(sigma->0) =      NaN");
  dir.write("OUTCAR", outcar);
  RunResult r = run_lattivox(dir.path(), {"--thermo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: OUTCAR: the energy of the first ionic step is not a finite number (nan); "
                       "nothing written.\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(dir.exists("Thermol_Info.dat"));
}

// A frequency run lists one mode per degree of freedom of its POSCAR; another
// count (a run killed inside the mode list, or the POSCAR of another molecule)
// is refused naming both numbers. An OUTCAR without any mode is only warned about.
TEST(ThermoCommand, ModeCountAgainstPoscar) {
  const std::string outcar = slurp(data_path("thermo/h2o/OUTCAR"));
  const std::string poscar = slurp(data_path("thermo/h2o/POSCAR"));
  // Killed while writing mode 4: the file ends two lines into its eigenvector table.
  const std::size_t mode4 = outcar.find("   4 f  =");
  ASSERT_NE(mode4, std::string::npos);
  std::size_t cut = outcar.find('\n', mode4);
  for (int k = 0; k < 2; ++k) cut = outcar.find('\n', cut + 1);
  const std::string killed = outcar.substr(0, cut + 1);
  const std::string ammonia = "NH3\n1.0\n20 0 0\n0 20 0\n0 0 20\nN H\n1 3\nDirect\n0.5 0.5 0.5\n"
                              "0.55 0.5 0.48\n0.475 0.543 0.48\n0.475 0.457 0.48\n";
  std::string selective = poscar;
  selective.replace(selective.find("Direct"), 6, "Selective dynamics\nDirect");
  const std::size_t o = selective.rfind("0.50000000\n");
  std::string fixed_o = selective, free_all = selective;
  fixed_o.insert(o + 10, " F F F");
  free_all.insert(o + 10, " T T T");
  for (std::size_t at = 0; (at = fixed_o.find("0.50000000\n", at)) != std::string::npos && at < o;) {
    fixed_o.insert(at + 10, " T T T");
    free_all.insert(at + 10, " T T T");
    at += 17;
  }
  const struct {
    std::string poscar, outcar, message;  // message empty: the run is computed
  } cases[] = {
      {poscar, killed,
       "Error: OUTCAR lists 4 vibrational modes, but the 3 atoms of POSCAR have 9 degrees of freedom (3N); the "
       "mode list is cut short or belongs to another structure; nothing written.\n"},
      {ammonia, outcar,
       "Error: OUTCAR lists 9 vibrational modes, but the 4 atoms of POSCAR have 12 degrees of freedom (3N); the "
       "mode list is cut short or belongs to another structure; nothing written.\n"},
      // Selective dynamics: the run displaced only the free directions.
      {fixed_o, outcar,
       "Error: OUTCAR lists 9 vibrational modes, but the 3 atoms of POSCAR have 6 free directions (selective "
       "dynamics); the mode list is cut short or belongs to another structure; nothing written.\n"},
      {free_all, outcar, ""},
  };
  for (const auto &c : cases) {
    TempDir dir;
    dir.write("POSCAR", c.poscar);
    dir.write("OUTCAR", c.outcar);
    RunResult r = run_lattivox(dir.path(), {"--thermo"});
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << c.poscar << r.out;
      EXPECT_TRUE(dir.exists("Thermol_Info.dat"));
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.poscar;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("Thermol_Info.dat")) << c.poscar;
  }
  // No mode at all (a lone atom, or a run stopped before its first mode): a warning.
  TempDir dir;
  dir.write("POSCAR", poscar);
  dir.write("OUTCAR", outcar.substr(0, outcar.find(" Eigenvectors and eigenvalues")));
  RunResult r = run_lattivox(dir.path(), {"--thermo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: OUTCAR lists no vibrational modes.\n");
  EXPECT_NE(dir.read("Thermol_Info.dat").find("  Zero-point energy (ZPE):\t0.000000 kJ/mol"), std::string::npos);
}

}  // namespace
