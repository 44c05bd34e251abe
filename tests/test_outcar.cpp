// OUTCAR scanners (final energy, first stress report), --en, and the data
// sheet of --db with its tag values, derived words and raw line groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "outcar.h"
#include "testutil.h"
#include "textio.h"

namespace {

// The last "energy(sigma->0)" value of every OUTCAR of the shared real data
// (as printed there); the "_cut" files hold only the energy and stress lines
// of the larger ones.
const struct {
  const char *file;
  double energy;
} kRuns[] = {
    {"bazro3_relax_isif3_OUTCAR_cut", -41.72970909},
    {"co2_molecule_wavecar_gamma_OUTCAR_cut", -22.97445952},
    {"fe2o3_slab_scf_ispin2_ldau_OUTCAR", -197.50656096},
    {"fe_bcc_conv_scf_complete_OUTCAR", -17.73316980},
    {"fe_bcc_conv_scf_ispin2_OUTCAR", -18.39644487},
    {"ga4_scf_ispin2_wavecar_OUTCAR_cut", -11.71474095},
    {"ge_band_ispin2_lorbit11_OUTCAR_cut", -4.55044359},
    {"h2o_molecule_freq_ibrion5_OUTCAR_cut", -14.82767999},
    {"h_atom_box_wavecar_OUTCAR", -0.14980471},
    {"mg4v2bi2o12_scf_dos_lorbit11_OUTCAR_cut", -130.40703524},
    {"mos2_monolayer_wavecar_OUTCAR_cut", -21.83384989},
    {"ptse2_band_lorbit11_OUTCAR_cut", -14.10841324},
    {"si_phonon_ibrion6_OUTCAR_cut", -10.82329600},
    {"si_relax_chgcar_OUTCAR_cut", -10.81791590},
};

std::string outcar_data(const char *file) { return data_path(std::string("outcar/") + file); }

// The text of a data sheet section (the lines after "#data\t<title>\n" up to
// the next title); "<none>" when the sheet has no such section.
std::string section(const std::string &sheet, const std::string &title, std::size_t from = 0) {
  std::string head = "#data\t" + title + "\n";
  std::size_t at = sheet.find(head, from);
  if (at == std::string::npos) return "<none>";
  at += head.size();
  std::size_t end = sheet.find("#data\t", at);
  return sheet.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Checks sections of a sheet: (title, expected text) pairs.
void expect_sections(const std::string &sheet, const std::vector<std::pair<std::string, std::string>> &expected) {
  for (const auto &[title, text] : expected) EXPECT_EQ(section(sheet, title), text) << title;
}

// Lines first..last (1-based, inclusive) of a file, with their line feeds.
std::string file_lines(const std::string &path, int first, int last) {
  std::string text = slurp(path), out;
  int n = 1;
  for (std::size_t b = 0; b < text.size() && n <= last; ++n) {
    std::size_t e = text.find('\n', b);
    e = e == std::string::npos ? text.size() : e + 1;
    if (n >= first) out += text.substr(b, e - b);
    b = e;
  }
  return out;
}

// Runs the scan of an OUTCAR text and returns the sheet written for it.
std::string sheet_of(const TempDir &dir, const std::string &outcar) {
  dir.write("OUTCAR", outcar);
  RunResult r = run_lattivox(dir.path(), {"--db"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string sheet = dir.read("log.sdata");
  std::remove(dir.file("log.sdata").c_str());
  return sheet;
}

}  // namespace

TEST(OutcarEnergy, LastSigmaZeroValueOfRealRuns) {
  for (const auto &run : kRuns) {
    double e = 1;
    bool found = false;
    ASSERT_TRUE(outcar_energy(outcar_data(run.file), e, &found)) << run.file;
    EXPECT_TRUE(found) << run.file;
    EXPECT_EQ(e, run.energy) << run.file;
  }
}

TEST(OutcarEnergy, EnCommandWritesTheEnergy) {
  TempDir dir;
  dir.copy_data("outcar/fe_bcc_conv_scf_ispin2_OUTCAR", "OUTCAR");
  RunResult r = run_lattivox(dir.path(), {"--en", "ignored", "words"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("OUTCAR_ENERGY"), "-18.396445\n");
}

TEST(OutcarEnergy, NumberAfterTheKeyWhateverTheFieldsBefore) {
  TempDir dir;
  const std::string v5 = "  energy without entropy =      -1.0  energy(sigma->0) =      -1.5\n";
  struct Case {
    std::string text;
    double energy;
    bool found;
  } cases[] = {
      // VASP's final report joins "entropy=": the last line still counts.
      {v5 + "  energy  without entropy=      -2.0  energy(sigma->0) =      -2.5\n", -2.5, true},
      {v5 + "  energy(sigma->0) =-3.25\n", -3.25, true},
      // A value printed as asterisks does not read: the one before stands.
      {v5 + "  energy without entropy = ******  energy(sigma->0) = ********\n", -1.5, true},
      {v5 + "  energy(sigma->0) and no value\n", -1.5, true},
      {"  free  energy   TOTEN  =       -18.4 eV\n", 0.0, false},
      {"", 0.0, false},
  };
  for (const Case &c : cases) {
    dir.write("OUTCAR", c.text);
    double e = 1;
    bool found = !c.found;
    ASSERT_TRUE(outcar_energy(dir.file("OUTCAR"), e, &found));
    EXPECT_EQ(e, c.energy) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
  // A long run is searched from its end: the last value that reads stands,
  // megabytes before the end and after many that do not.
  std::string filler;
  for (int i = 0; filler.size() < (3u << 20); ++i) filler += "   " + std::to_string(i) + " 0.125 -0.25 0.5\n";
  std::string unread;
  for (int i = 0; i < 20000; ++i) unread += "  energy(sigma->0) = ********\n" + filler.substr(0, 120);
  dir.write("OUTCAR", v5 + "  energy(sigma->0) = -7.0\n" + filler + unread);
  double e = 1;
  bool found = false;
  ASSERT_TRUE(outcar_energy(dir.file("OUTCAR"), e, &found));
  EXPECT_EQ(e, -7.0);
  EXPECT_TRUE(found);
  EXPECT_FALSE(outcar_energy(dir.file("missing"), e));
  EXPECT_EQ(e, 0.0);
}

TEST(OutcarEnergy, EnCommandFailures) {
  TempDir dir;
  expect_failure(dir.path(), {"--en"}, "OUTCAR IS NOT EXIST!\n");
  EXPECT_FALSE(dir.exists("OUTCAR_ENERGY"));
  // A run that ended before its first energy has no energy to write.
  dir.write("OUTCAR", " vasp.5.4.4\n POTCAR:    PAW_PBE Si 05Jan2001\n");
  expect_failure(dir.path(), {"--en"},
                 "Error: OUTCAR holds no \"energy(sigma->0) =\" line with a number; no energy.\n");
  EXPECT_FALSE(dir.exists("OUTCAR_ENERGY"));
  // An output that cannot be written is no success.
  dir.write("OUTCAR", "  energy  without entropy=  -2.0  energy(sigma->0) =  -2.5\n");
  ::mkdir(dir.file("OUTCAR_ENERGY").c_str(), 0755);
  expect_failure(dir.path(), {"--en"}, "Error: cannot write OUTCAR_ENERGY (Is a directory).\n");
  // A run whose last energy diverged writes no "nan" as its energy.
  ::rmdir(dir.file("OUTCAR_ENERGY").c_str());
  dir.write("OUTCAR", "  energy(sigma->0) =  -2.5\n  energy  without entropy=  NaN  energy(sigma->0) =  NaN\n");
  expect_failure(dir.path(), {"--en"},
                 "Error: the last \"energy(sigma->0) =\" of OUTCAR is not a finite number (nan); no energy.\n");
  EXPECT_FALSE(dir.exists("OUTCAR_ENERGY"));
}

TEST(OutcarStress, FirstReportInGpaOfRealRuns) {
  // The "in kB" line of the BaZrO3 relaxation's first ionic step and of the
  // Fe runs, times -0.1 (kBar to GPa, the sign of a stress).
  const struct {
    const char *file;
    double gpa[6];  // Voigt order xx yy zz yz zx xy
  } runs[] = {
      {"bazro3_relax_isif3_OUTCAR_cut", {-4.890567, -4.890567, -4.890567, 0, 0, 0}},
      {"fe_bcc_conv_scf_complete_OUTCAR", {39.3032, 39.3032, 39.3032, 0, 0, 0}},
      {"fe_bcc_conv_scf_ispin2_OUTCAR", {24.044384, 24.044384, 24.044384, 0, 0, 0}},
      {"si_relax_chgcar_OUTCAR_cut", {1.625328, 1.625328, 1.606742, 0, 0, -0.654543}},
  };
  for (const auto &run : runs) {
    std::vector<double> s;
    ASSERT_TRUE(outcar_stress(outcar_data(run.file), s)) << run.file;
    ASSERT_EQ(s.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(-0.1 * s[k], run.gpa[k], 1e-12) << run.file << " " << k;
  }
}

TEST(OutcarStress, VoigtOrderAndFirstReportOnly) {
  TempDir dir;
  struct Case {
    std::string text;
    std::vector<double> stress;
    int numbers_read;
  } cases[] = {
      {"  in kB  1 2 3 4 5 6\n  in kB  9 9 9 9 9 9\n", {1, 2, 3, 5, 6, 4}, 6},
      // Glued to the label, as VASP prints a stress beyond five digits.
      {"  in kB-12345.00000 2 3 4 5 6\n", {-12345, 2, 3, 5, 6, 4}, 6},
      // From the column of asterisks on, nothing reads.
      {"  in kB  1 2 ******** 4 5 6\n", {1, 2, 0, 0, 0, 0}, 2},
      {"no stress here\n", {0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    dir.write("OUTCAR", c.text);
    std::vector<double> s;
    ASSERT_TRUE(outcar_stress(dir.file("OUTCAR"), s));
    EXPECT_EQ(s, c.stress) << c.text;
    int n = -1;
    ASSERT_TRUE(outcar_stress(dir.file("OUTCAR"), s, &n));
    EXPECT_EQ(n, c.numbers_read) << c.text;
  }
  std::vector<double> s{1};
  EXPECT_FALSE(outcar_stress(dir.file("missing"), s));
  EXPECT_TRUE(s.empty());
}

// The modes of the H2O frequency run (IBRION 5) and the energy of its undisplaced step.
TEST(OutcarFrequencies, FirstModeListAndFirstStep) {
  const std::string kH2oOutcar = data_path("thermo/h2o/OUTCAR");
  FrequencyRun run;
  ASSERT_TRUE(outcar_frequency_run(kH2oOutcar, run));
  ASSERT_EQ(run.freqs.size(), 9u);
  EXPECT_EQ(run.freqs[0], 3821.717493);
  EXPECT_EQ(run.freqs[2], 1535.727129);
  EXPECT_EQ(run.freqs[5], 64.404843);
  EXPECT_EQ(run.freqs[6], -0.682319);  // f/i= lines are imaginary
  EXPECT_EQ(run.freqs[8], -10.607462);
  EXPECT_TRUE(run.has_energy);
  EXPECT_EQ(run.energy, -14.82769588);  // the undisplaced first step, not the last

  // The mode list printed a second time (after division by the masses) is not read again.
  const std::string text = slurp(kH2oOutcar);
  const std::size_t first = text.find("   1 f  =");
  const std::size_t end = text.find(" Finite differences");
  ASSERT_NE(first, std::string::npos);
  TempDir dir;
  dir.write("OUTCAR", text.substr(0, end) + " Eigenvectors after division by SQRT(mass)\n" +
                          text.substr(first, end - first) + text.substr(end));
  ASSERT_TRUE(outcar_frequency_run(dir.file("OUTCAR"), run));
  EXPECT_EQ(run.freqs.size(), 9u);
  EXPECT_EQ(run.freqs[8], -10.607462);

  // No completed ionic step: no energy, the modes all the same; a line with
  // "cm-1" that is no mode line is passed over.
  dir.write("OUTCAR", "  energy without entropy =  -1.0  energy(sigma->0) =  -1.5\n 12 cm-1 text\n"
                      "   1 f  =    1.000000 THz     6.283185 2PiTHz   33.356410 cm-1     4.135667 meV\n");
  ASSERT_TRUE(outcar_frequency_run(dir.file("OUTCAR"), run));
  EXPECT_FALSE(run.has_energy);
  EXPECT_EQ(run.energy, 0.0);
  EXPECT_EQ(run.freqs, std::vector<double>{33.35641});
  dir.write("OUTCAR", "nothing\n");
  ASSERT_TRUE(outcar_frequency_run(dir.file("OUTCAR"), run));
  EXPECT_TRUE(run.freqs.empty());
  EXPECT_FALSE(outcar_frequency_run(dir.file("none"), run));
  // A mode whose wave number does not read is refused, never dropped from the list.
  dir.write("OUTCAR", "   1 f  =    1.000000 THz     6.283185 2PiTHz   33.356410 cm-1     4.135667 meV\n"
                      "   2 f/i=   99.000000 THz   622.035 2PiTHz  ********* cm-1   409.43 meV\n");
  EXPECT_EQ(failure_of([&] { outcar_frequency_run(dir.file("OUTCAR"), run); }).message,
            "Error: " + dir.file("OUTCAR") +
                ": mode 2 has no finite wave number before \"cm-1\" (*********); nothing written.\n");
}

// Binary data in a line a scan passes over - where it hides the key the scan
// looks for - ends the run, naming its byte, rather than a later line being
// taken: the second ionic step's stress or energy.
TEST(OutcarScans, BinaryDataThatHidesAKeyIsRefused) {
  TempDir dir;
  const std::string step = "  FREE ENERGIE OF THE ION-ELECTRON SYSTEM (eV)\n";
  const struct Case {
    std::string text;
    std::size_t byte;  // of the first NUL, counted from 1
    std::function<void(const std::string &)> scan;
  } cases[] = {
      {std::string("  in \0kB", 8) + "  9 9 9 9 9 9\n  in kB  1 2 3 4 5 6\n", 6,
       [](const std::string &path) {
         std::vector<double> s;
         outcar_stress(path, s);
       }},
      {step + std::string("  energy(sig\0", 13) + "ma->0) =  -1.5\n" + step + "  energy(sigma->0) =  -2.5\n",
       step.size() + 13, [](const std::string &path) {
         FrequencyRun run;
         outcar_frequency_run(path, run);
       }},
  };
  for (const Case &c : cases) {
    dir.write("OUTCAR", c.text);
    EXPECT_EQ(failure_of([&] { c.scan(dir.file("OUTCAR")); }).message,
              strprintf("Error: a control byte (\\x00) where text belongs: the file holds binary data (%s, byte %zu).\n",
                        dir.file("OUTCAR").c_str(), c.byte))
        << c.text;
  }
}

// The data sheet's one pass over the lines tells control bytes with its
// other byte classes, 16 bytes at a time: one at every place of lines of
// every length around a block is refused, at its byte; tab, vertical tab,
// form feed, carriage return (also before the line feed, as Windows writes
// it) and bytes above 127 are text.
TEST(DataSheet, EveryControlByteIsRefusedWhereverItStands) {
  TempDir dir;
  const std::string head = "   ENCUT  =  400.0 eV  29.40 Ry\n";
  for (std::size_t length = 1; length <= 40; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : {'\0', '\x01', '\x1f', '\x7f', '\t', '\v', '\f', '\r', '\x80', '\xff'}) {
        std::string line(length, 'x');
        line[at] = c;
        dir.write("OUTCAR", head + line + "\n" + head);
        const std::string why = std::to_string(length) + " " + std::to_string(at) + " " + std::to_string(c & 0xff);
        if (is_control_byte(static_cast<unsigned char>(c)))
          EXPECT_EQ(failure_of([&] { _outcar::OUTCAR(dir.file("OUTCAR")); }).message,
                    strprintf("Error: %s (%s, byte %zu).\n", control_byte_text(static_cast<unsigned char>(c)).c_str(),
                              dir.file("OUTCAR").c_str(), head.size() + at + 1))
              << why;
        else
          EXPECT_NO_THROW(_outcar::OUTCAR(dir.file("OUTCAR"))) << why;
      }
    }
}

TEST(DataSheet, SpinPolarisedIronRun) {
  TempDir dir;
  const std::string outcar = outcar_data("fe_bcc_conv_scf_ispin2_OUTCAR");
  dir.copy_data("outcar/fe_bcc_conv_scf_ispin2_OUTCAR", "OUTCAR");
  RunResult r = run_lattivox(dir.path(), {"--db"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string sheet = dir.read("log.sdata");
  // No input files beside the OUTCAR: their sections hold the title alone.
  EXPECT_EQ(sheet.rfind("#data\tSTRUCT\n#data\tPOSCAR\n#data\tINCAR\n#data\tKPOINTS\n", 0), 0u);
  expect_sections(sheet, {
      {"Potential_type", "PAW\n"},
      {"Functional_type", "CA\n"},  // GGA "--": the POTCAR's LDA
      {"Spin_polarization", "T\n"},
      {"Energy_cutoff", "250.0\n"},
      {"Relaxation", "atom position\n"},  // ISIF = 2
      {"Self_consistent", "T\n"},
      {"Hybrid_type", "\n"},
  });
  // The raw groups of the final step, as they stand in the OUTCAR.
  expect_sections(sheet, {
      {"Energy_in_OUTCAR", file_lines(outcar, 1349, 1351)},
      {"Stress_in_OUTCAR", file_lines(outcar, 1309, 1310)},
      {"Force_in_OUTCAR", file_lines(outcar, 1335, 1340)},
      {"Charge_in_OUTCAR", file_lines(outcar, 1370, 1377)},
  });
  std::string mag = section(sheet, "Magnitization_in_OUTCAR");
  // The cell's total moment (4.2125 muB) first, then the table, whose "tot"
  // row sums only the spheres (2 x 2.111 muB).
  EXPECT_EQ(mag, file_lines(outcar, 987, 987) + file_lines(outcar, 1379, 1386));
  EXPECT_EQ(mag.rfind(" number of electron      16.0000160 magnetization       4.2125079\n", 0), 0u);
  EXPECT_NE(mag.find("tot        -0.00   -0.07    4.29    4.22\n"), std::string::npos);
  EXPECT_NE(mag.find("  1       -0.002  -0.034   2.147   2.111\n"), std::string::npos);
  EXPECT_EQ(sheet.substr(sheet.size() - mag.size()), mag);

  // A second run appends a second, complete sheet right after the first.
  EXPECT_EQ(run_lattivox(dir.path(), {"--db"}).status, 0);
  EXPECT_EQ(dir.read("log.sdata"), sheet + sheet);
}

TEST(DataSheet, DftPlusUSlab) {
  TempDir dir;
  dir.copy_data("outcar/fe2o3_slab_scf_ispin2_ldau_OUTCAR", "OUTCAR");
  dir.copy_data("poscar/fe2o3_slab_scf_ispin2_ldau_CONTCAR", "CONTCAR");
  ASSERT_EQ(run_lattivox(dir.path(), {"--db"}).status, 0);
  std::string sheet = dir.read("log.sdata");
  expect_sections(sheet, {
      {"STRUCT", slurp(data_path("poscar/fe2o3_slab_scf_ispin2_ldau_CONTCAR"))},
      {"DFT_U_type", "Dudarev\n"},  // LDAUTYPE = 2
      {"Functional_type", "PE\n"},
      {"Spin_polarization", "T\n"},
      {"Energy_cutoff", "460.000000\n"},  // the INCAR echo comes first
  });
  EXPECT_NE(section(sheet, "Energy_in_OUTCAR").find("-197.50656096 eV"), std::string::npos);
  // Two magnetization (x) tables: the sheet holds the last one, after the
  // cell's total moment (40 muB).
  std::string mag = section(sheet, "Magnitization_in_OUTCAR");
  EXPECT_EQ(mag, " number of electron     203.9999946 magnetization      39.9999974\n" +
                     file_lines(outcar_data("fe2o3_slab_scf_ispin2_ldau_OUTCAR"), 3258, 3293));
}

TEST(DataSheet, Vasp6EchoOfTheInputWithComments) {
  // VASP 6.3 echoes the INCAR first, comments and all: "ISPIN = 1  (1 \= off,
  // 2 \=on ...)"; an escaped "\=" is no separator.
  TempDir dir;
  dir.copy_data("outcar/h_atom_box_wavecar_OUTCAR", "OUTCAR");
  ASSERT_EQ(run_lattivox(dir.path(), {"--db"}).status, 0);
  std::string sheet = dir.read("log.sdata");
  expect_sections(sheet, {
      {"Spin_polarization", "F\n"},
      {"Relaxation", "atom position\n"},  // ISIF = 2 (2:force\=y ...)
      {"Precise", "NORMAL\n"},
      {"Energy_cutoff", "300\n"},
      {"Functional_type", "PE\n"},
      {"Potential_type", "PAW_PBE\n"},
  });
}

TEST(DataSheet, CopiedInputsAndTheirLastLine) {
  TempDir dir;
  dir.copy_data("outcar/fe_bcc_conv_scf_complete_OUTCAR", "OUTCAR");
  dir.copy_data("outcar/fe_bcc_conv_scf_complete_INCAR", "INCAR");
  dir.copy_data("outcar/fe_bcc_conv_scf_complete_KPOINTS", "KPOINTS");
  dir.copy_data("poscar/fe_bcc_conv_scf_complete_POSCAR", "POSCAR");
  dir.copy_data("poscar/fe_bcc_conv_scf_complete_CONTCAR", "CONTCAR");
  ASSERT_EQ(run_lattivox(dir.path(), {"--db"}).status, 0);
  std::string sheet = dir.read("log.sdata");
  EXPECT_EQ(section(sheet, "POSCAR"), slurp(data_path("poscar/fe_bcc_conv_scf_complete_POSCAR")));
  EXPECT_EQ(section(sheet, "KPOINTS"), slurp(data_path("outcar/fe_bcc_conv_scf_complete_KPOINTS")));
  // This INCAR ends without a line feed; the next title still starts a line.
  std::string incar = slurp(data_path("outcar/fe_bcc_conv_scf_complete_INCAR"));
  ASSERT_NE(incar.back(), '\n');
  EXPECT_EQ(section(sheet, "INCAR"), incar + "\n");
}

TEST(DataSheet, MissingOutcarOrUnwritableSheet) {
  TempDir dir;
  expect_failure(dir.path(), {"--db"}, "OUTCAR in not exist!\n");
  EXPECT_FALSE(dir.exists("log.sdata"));
  dir.copy_data("outcar/fe_bcc_conv_scf_complete_OUTCAR", "OUTCAR");
  ::mkdir(dir.file("log.sdata").c_str(), 0755);
  expect_failure(dir.path(), {"--db"}, "Error: cannot write log.sdata (Is a directory).\n");
}

TEST(DataSheet, TagLines) {
  TempDir dir;
  // Every tag before the first block: the blocks still hold their last occurrence.
  std::string sheet = sheet_of(dir,
      "   GGA_COMPAT  =      T    GGA compatible to vasp.4.4-vasp.4.6\n"
      "   GGA     =    --    GGA type # no equals sign here\n"
      "   LEXCH  = PE\n"
      "   ENCUT = 400 = 500\n"
      "   ENCUT = 600\n"
      " POTCAR:    PAW_PBE Fe 06Sep2000\n"
      " Dimension of arrays:\n"
      "   ISIF   =      8    stress and relaxation\n"
      "   ISPIN  =      3\n"
      "  in kB  1 2 3 4 5 6\n"
      "  external pressure =  3 kB\n"
      "   PREC = hidden\n"
      "   PREC = accurate\n"
      "  in kB  7 8 9 10 11 12\n"
      "  external pressure =  8 kB\n");
  expect_sections(sheet, {
      {"Functional_type", "PE\n"},
      {"Energy_cutoff", "500\n"},
      {"Potential_type", "PAW_PBE\n"},
      {"Relaxation", "\n"},
      {"Spin_polarization", ""},
  });
  // The line right after a stress report is never looked at.
  expect_sections(sheet, {
      {"Precise", "accurate\n"},
      {"Stress_in_OUTCAR", "  in kB  7 8 9 10 11 12\n  external pressure =  8 kB\n"},
      {"Force_in_OUTCAR", "<none>"},
      {"Magnitization_in_OUTCAR", "<none>"},
  });
}

TEST(DataSheet, TruncatedTablesAndMagnetisationOrder) {
  TempDir dir;
  std::string sheet = sheet_of(dir,
      "magnetization (z)\n# of ion  s  tot\n  1  0.1  0.1\ntot  0.1  0.1\n"
      "magnetization (x)\n# of ion  s  tot\n  1  0.5  0.5\ntot  0.5  0.5\n"
      " POSITION    TOTAL-FORCE (eV/Angst)\n 0 0 0  0.1 0.2 0.3\n");
  EXPECT_EQ(section(sheet, "Magnitization_in_OUTCAR"),
            "magnetization (x)\n# of ion  s  tot\n  1  0.5  0.5\ntot  0.5  0.5\n"
            "magnetization (z)\n# of ion  s  tot\n  1  0.1  0.1\ntot  0.1  0.1\n");
  // The file ends inside the force table: the lines there are kept.
  EXPECT_EQ(section(sheet, "Force_in_OUTCAR"), " POSITION    TOTAL-FORCE (eV/Angst)\n 0 0 0  0.1 0.2 0.3\n");
}

// A one-ion cell prints its charge and magnetisation tables without the
// dashes and "tot" summary of larger cells: each table ends with its ion row,
// and the stress and force reports after it are still found.
TEST(DataSheet, OneIonTablesEndAtTheirOwnEnd) {
  TempDir dir;
  const std::string outcar = outcar_data("one_ion_tables_OUTCAR");
  dir.copy_data("outcar/one_ion_tables_OUTCAR", "OUTCAR");
  ASSERT_EQ(run_lattivox(dir.path(), {"--db"}).status, 0);
  expect_sections(dir.read("log.sdata"), {
      {"Energy_in_OUTCAR", file_lines(outcar, 73, 75)},
      {"Stress_in_OUTCAR", file_lines(outcar, 35, 36)},
      {"Force_in_OUTCAR", file_lines(outcar, 60, 64)},
      {"Charge_in_OUTCAR", file_lines(outcar, 82, 86)},
      {"Magnitization_in_OUTCAR", file_lines(outcar, 88, 92)},
  });
  std::remove(dir.file("log.sdata").c_str());

  const std::string head = "total charge\n \n# of ion     s       p       d       tot\n"
                           "----------------------------------------\n";
  const struct {
    const char *rows, *kept;  // table rows and what follows; the rows the sheet keeps
  } cases[] = {
      // Dashes after the single ion close the table; a tag after it is read.
      {"  1        0.478   0.376   0.000   0.854\n------------------------------------------------\n"
       "   IVDW   =     11    vdW correction\n",
       "  1        0.478   0.376   0.000   0.854\n------------------------------------------------\n"},
      {"  1        0.478   0.376   0.000   0.854\n\n   IVDW   =     11    vdW correction\n",
       "  1        0.478   0.376   0.000   0.854\n"},
      // Ion numbers too wide for their field are still ion rows.
      {"999        0.478   0.376   0.000   0.854\n***        0.478   0.376   0.000   0.854\n"
       "------------------------------------------------\ntot      956.000 752.000   0.000 1708.000\n"
       "   IVDW   =     11    vdW correction\n",
       "999        0.478   0.376   0.000   0.854\n***        0.478   0.376   0.000   0.854\n"
       "------------------------------------------------\ntot      956.000 752.000   0.000 1708.000\n"},
  };
  for (const auto &c : cases) {
    const std::string sheet = sheet_of(dir, head + c.rows + "  in kB  1 2 3 4 5 6\n  external pressure =  3 kB\n");
    EXPECT_EQ(section(sheet, "Charge_in_OUTCAR"), head + c.kept) << c.rows;
    EXPECT_EQ(section(sheet, "VDW_D_type"), "DFT-D3\n") << c.rows;
    EXPECT_EQ(section(sheet, "Stress_in_OUTCAR"), "  in kB  1 2 3 4 5 6\n  external pressure =  3 kB\n") << c.rows;
  }
}

// Tags come from the run's own lines: a POTCAR header echoed above them gives
// only the POTCAR's tags (its name and LEXCH), never a "GGA =" line of its own.
TEST(DataSheet, TagsOfTheRunNotOfThePotcarHeaders) {
  TempDir dir;
  const struct {
    const char *fixture, *functional, *hybrid;
  } runs[] = {
      // LHFCALC with all exact exchange and no screening: no PBE0 for a PBE POTCAR.
      {"hartree_fock_OUTCAR_cut", "PE", "Hartree-Fock"},
      // The header's "GGA = -.5221 -.5561"; the run's own GGA is "--", so LEXCH decides.
      {"hse_potcar_gga_OUTCAR_cut", "PE", "HSE06"},
  };
  for (const auto &r : runs) {
    dir.copy_data(std::string("outcar/") + r.fixture, "OUTCAR");
    ASSERT_EQ(run_lattivox(dir.path(), {"--db"}).status, 0) << r.fixture;
    const std::string sheet = dir.read("log.sdata");
    std::remove(dir.file("log.sdata").c_str());
    expect_sections(sheet, {
        {"Potential_type", "PAW_PBE\n"},
        {"Functional_type", std::string(r.functional) + "\n"},
        {"Hybrid_type", std::string(r.hybrid) + "\n"},
        {"Precise", "normal\n"},
        {"Spin_polarization", "T\n"},
    });
  }
  // A VASP 4.6 run names its functional by the POTCAR's LEXCH alone.
  const std::string sheet = sheet_of(dir,
      " POTCAR:    PAW_GGA Si 05Jan2001\n"
      "   LEXCH  = 91\n"
      "   GGA    =    -.5221 -.5561\n"
      "   IVDW   =     11\n"
      " Dimension of arrays:\n"
      "   ENCUT  =  250.0 eV  18.37 Ry    4.29 a0\n");
  expect_sections(sheet, {{"Functional_type", "91\n"}, {"Energy_cutoff", "250.0\n"}, {"VDW_D_type", "\n"}});
}

// VASP 5.4.4 prints "GGA = --" and the POTCAR's functional as its internal
// number, "LEXCH = 8", without echoing the POTCAR headers: that is PBE, named
// PE as the other versions name it, for Functional_type and for the hybrid
// words alike (the sheet said "8", and an HSE06 run had no Hybrid_type).
// Other numbers stay as printed.
TEST(DataSheet, LexchEightOfVasp544IsPbe) {
  const std::string pbe = slurp(data_path("outcar/mos2_vasp544_xc_OUTCAR_cut"));
  auto edited = [&](std::vector<std::pair<std::string, std::string>> edits) {
    std::string t = pbe;
    for (const auto &[from, to] : edits) {
      const std::size_t at = t.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) t.replace(at, from.size(), to);
    }
    return t;
  };
  const std::string hse = edited({{"   LHFCALC =     F", "   LHFCALC =     T"},
                                  {"   AEXX    =    0.0000 exact exchange contribution\n",
                                   "   AEXX    =    0.2500 exact exchange contribution\n"
                                   "   HFSCREEN=    0.2000 range-separated screening\n"}});
  struct Case { std::string outcar; const char *functional, *hybrid; } cases[] = {
      {pbe, "PE", ""},
      {hse, "PE", "HSE06"},
      {edited({{"LHFCALC =     F", "LHFCALC =     T"}, {"AEXX    =    0.0000", "AEXX    =    0.2500"}}), "PE", "PBE0"},
      {edited({{"LEXCH   =     8", "LEXCH   =     2"}, {"LEXCH =        8", "LEXCH =        2"}}), "2", ""},
  };
  TempDir dir;
  for (const Case &c : cases) {
    const std::string sheet = sheet_of(dir, c.outcar);
    expect_sections(sheet, {{"Potential_type", "PAW_PBE\n"},
                            {"Functional_type", std::string(c.functional) + "\n"},
                            {"Hybrid_type", std::string(c.hybrid) + "\n"},
                            {"Precise", "high\n"},
                            {"Energy_cutoff", "323.4\n"}});
  }
}

// VASP 6 echoes the INCAR: an LDAUTYPE left in it while LDAU is off, or not
// given (its default is off), is no DFT+U. The run says "LDA+U is selected,
// type is set to LDAUTYPE = 2" when it is on (VASP 5 prints no LDAU tag).
TEST(DataSheet, LdauOffIsNoDftPlusU) {
  const struct {
    const char *file, *from, *to, *ldau;  // the line from is replaced by to
  } cases[] = {
      {"outcar/ldau_off_OUTCAR_cut", "", "", "\n"},
      {"outcar/ldau_off_OUTCAR_cut", "   LDAU = .FALSE.\n", "", "\n"},
      {"outcar/fe2o3_slab_scf_ispin2_ldau_OUTCAR", "", "", "Dudarev\n"},
      {"outcar/fe2o3_slab_scf_ispin2_ldau_OUTCAR", "   LDAU = .TRUE.\n", "", "Dudarev\n"},
      {"outcar/fe2o3_slab_scf_ispin2_ldau_OUTCAR", "   LDAU = .TRUE.\n", "   LDAUTYPE = 2\n", "Dudarev\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with '" + c.from + "' as '" + c.to + "'");
    TempDir dir;
    std::string outcar = slurp(data_path(c.file));
    if (*c.from) {
      const std::size_t at = outcar.find(c.from);
      ASSERT_NE(at, std::string::npos);
      outcar.replace(at, std::strlen(c.from), c.to);
    }
    dir.write("OUTCAR", outcar);
    ASSERT_EQ(run_lattivox(dir.path(), {"--db"}).status, 0);
    expect_sections(dir.read("log.sdata"), {{"DFT_U_type", c.ldau}});
    if (std::string(c.file) == "outcar/ldau_off_OUTCAR_cut")
      expect_sections(dir.read("log.sdata"), {{"Functional_type", "PE\n"}, {"Energy_cutoff", "460.000000\n"}});
  }
}

TEST(DataSheet, DerivedWords) {
  using _outcar::m;
  struct Case {
    std::vector<std::pair<const char *, const char *>> tags;
    const char *self_consistent, *hybrid, *ldau, *vdw;
  } cases[] = {
      {{}, "T", "", "", ""},
      {{{"ISTART", "1"}, {"ICHARG", "11"}, {"NSW", "0"}}, "F", "", "", ""},
      {{{"ISTART", "0"}, {"ICHARG", "11"}, {"NSW", "0"}}, "T", "", "", ""},
      // Numbers compared as numbers, logicals as VASP reads them.
      {{{"GGA", "--"}, {"LEXCH", "PE"}, {"LHFCALC", "T"}, {"HFSCREEN", "0.2000"}}, "T", "HSE06", "", ""},
      {{{"GGA", "PE"}, {"LHFCALC", ".TRUE."}, {"HFSCREEN", "0.3"}}, "T", "HSE03", "", ""},
      {{{"GGA", "PS"}, {"LHFCALC", "T"}, {"HFSCREEN", "0.2"}}, "T", "HSEsol", "", ""},
      {{{"GGA", "pe"}, {"LHFCALC", "T"}}, "T", "PBE0", "", ""},
      // PBE0 is a quarter of exact exchange, unscreened; all of it is Hartree-Fock.
      {{{"GGA", "PE"}, {"LHFCALC", "T"}, {"AEXX", "0.2500"}, {"HFSCREEN", "0.0000"}}, "T", "PBE0", "", ""},
      {{{"GGA", "PE"}, {"LHFCALC", "T"}, {"AEXX", "1.0000"}, {"HFSCREEN", "0.0000"}}, "T", "Hartree-Fock", "", ""},
      {{{"GGA", "PE"}, {"LHFCALC", "T"}, {"AEXX", "0.5"}}, "T", "", "", ""},
      // HSE is a quarter of exact exchange, screened: all of it, screened, has no name here.
      {{{"GGA", "PE"}, {"LHFCALC", "T"}, {"AEXX", "0.2500"}, {"HFSCREEN", "0.2000"}}, "T", "HSE06", "", ""},
      {{{"GGA", "PE"}, {"LHFCALC", "T"}, {"AEXX", "1.0000"}, {"HFSCREEN", "0.2000"}}, "T", "", "", ""},
      // No GGA at all: the POTCAR's LEXCH.
      {{{"LEXCH", "PE"}, {"LHFCALC", "T"}, {"HFSCREEN", "0.2"}}, "T", "HSE06", "", ""},
      {{{"GGA", "PE"}, {"LHFCALC", "F"}, {"HFSCREEN", "0.2"}}, "T", "", "", ""},
      {{{"GGA", "LIBXC"}, {"LHFCALC", "T"}, {"LIBXC1", "HYB_GGA_XC_B1WC"}}, "T", "B1-WC", "", ""},
      {{{"GGA", "--"}, {"LEXCH", "CA"}, {"LHFCALC", "T"}, {"AEXX", "1.0000"}}, "T", "Hartree-Fock", "", ""},
      {{{"LDAUTYPE", "2"}}, "T", "", "Dudarev", ""},
      {{{"LDAU", ".TRUE."}, {"LDAUTYPE", "2"}}, "T", "", "Dudarev", ""},
      {{{"LDAU", ".FALSE."}, {"LDAUTYPE", "2"}}, "T", "", "", ""},
      {{{"LDAUTYPE", "4"}}, "T", "", "Liechtenstein(no exchange splitting)", ""},
      {{{"IVDW", "11"}, {"LUSE_VDW", "F"}}, "T", "", "", "DFT-D3"},
      {{{"IVDW", "11"}, {"LUSE_VDW", "T"}, {"GGA", "CX"}}, "T", "", "", "vdW-DF-cx"},
      {{{"IVDW", "263"}}, "T", "", "", "MBD-rSC/FI"},
      {{{"LUSE_VDW", "T"}, {"METAGGA", "R2SCAN"}}, "T", "", "", "r2SCAN + rVV10"},
      {{{"LVDW", "T"}}, "T", "", "", "DFT-D2"},
  };
  for (const Case &c : cases) {
    m.clear();
    for (const auto &[tag, value] : c.tags) m[tag] = value;
    std::string out;
    _outcar::print_else(out);
    EXPECT_EQ(out, std::string("#data\tSelf_consistent\n") + c.self_consistent + "\n#data\tHybrid_type\n" +
                       c.hybrid + "\n#data\tDFT_U_type\n" + c.ldau + "\n#data\tVDW_D_type\n" + c.vdw + "\n")
        << (c.tags.empty() ? "" : c.tags[0].first);
  }
  m.clear();
}

TEST(DataSheet, RowPrinters) {
  using namespace _outcar;
  auto row = [](const char *name) {
    for (const Para_Info &r : parameter)
      if (std::string(r.name) == name) return &r;
    return static_cast<const Para_Info *>(nullptr);
  };
  ASSERT_EQ(parameter.size(), 23u);
  const struct {
    const char *tag, *value, *printed;
  } cases[] = {
      {"ISIF", "3", "#data\tRelaxation\natom position&cell shape&cell volume\n"},
      {"ISIF", "0", "#data\tRelaxation\natom position\n"},
      {"ISIF", "", "#data\tRelaxation\n\n"},
      {"ISPIN", "1", "#data\tSpin_polarization\nF\n"},
      {"ISPIN", "2", "#data\tSpin_polarization\nT\n"},
      {"LDIPOL", "F", "#data\tDipole_correction\nF\n"},
      {"ICHARG", "11", ""},
  };
  for (const auto &c : cases) {
    m.clear();
    m[c.tag] = c.value;
    std::string out;
    const Para_Info *r = row(c.tag);
    ASSERT_NE(r, nullptr) << c.tag;
    r->print(out, r);
    EXPECT_EQ(out, c.printed) << c.tag << " " << c.value;
  }
  m.clear();
  EXPECT_EQ(str_split(" \tGGA  =\r\n", {' ', '\t', '\r', '\n'}), (std::vector<std::string>{"GGA", "="}));
  EXPECT_TRUE(str_split("  \t ", {' ', '\t'}).empty());
}
