// Band structures from real PROCARs: the model against the file text (Si line
// mode, spin-polarised Ge, PtSe2 with f columns) for any thread count, refused
// PROCARs, the k-path axis against the fcc geometry, KLABELS, the plain and
// projected tables against PROCAR, EIGENVAL and sums over atoms, band gaps
// and the --band sub-options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "band.h"
#include "pzt_plot.h"
#include "testutil.h"
#include "textio.h"

namespace {

using Rows = std::vector<std::vector<double>>;

bool starts_with(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// A PROCAR read independently of the program, block by block in file order:
// band energies and the rows of every band (ion rows, then tot).
struct Procar {
  std::vector<std::vector<double>> energies;  // [block][band]
  std::vector<std::vector<Rows>> rows;        // [block][band][row][column]
};

Procar load_procar(const std::string &path) {
  std::ifstream in(path);
  Procar p;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string first;
    w >> first;
    if (first == "k-point") {
      p.energies.emplace_back();
      p.rows.emplace_back();
    } else if (first == "band") {
      p.energies.back().push_back(std::stod(line.substr(line.find("energy") + 6)));
      p.rows.back().emplace_back();
    } else if (!first.empty() && (std::isdigit(static_cast<unsigned char>(first[0])) || first == "tot")) {
      p.rows.back().back().push_back(numbers_of(line.substr(line.find(first) + first.size())));
    }
  }
  return p;
}

// Bands of a band table: per band its rows of numbers.
std::vector<Rows> bands_of(const std::string &text) {
  std::istringstream in(text);
  std::vector<Rows> bands;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;
    if (line.find('#') != std::string::npos) {
      bands.emplace_back();
      continue;
    }
    std::vector<double> v = numbers_of(line);
    if (!v.empty()) bands.back().push_back(v);
  }
  return bands;
}

const char *kNote = "You should use the self-consistent calculation fermi_level!\n";

// A band run of a fixture in dir: PROCAR, POSCAR, INCAR, DOSCAR, NEWKPATH.
void setup(const TempDir &dir, const std::string &run) {
  if (run == "ptse2") {
    for (const char *f : {"POSCAR", "INCAR", "DOSCAR"}) dir.copy_data(std::string("dos/ptse2_") + f, f);
    for (const char *f : {"PROCAR", "NEWKPATH"}) dir.copy_data(std::string("band/ptse2_") + f, f);
    return;
  }
  for (const char *f : {"PROCAR", "POSCAR", "INCAR", "DOSCAR", "NEWKPATH"})
    dir.copy_data("band/" + run + "_" + f, f);
  if (run == "si") dir.write("FERMI_LEVEL", "6.0\n");  // inside the gap
}

RunResult band(const TempDir &dir, std::vector<std::string> words) {
  words.insert(words.begin(), "--band");
  return run_lattivox(dir.path(), words);
}

// The settings of a run of INCAR's ISPIN and LORBIT.
SpinSettings run_settings(int ispin, int lorbit) {
  SpinSettings s;
  s.ispin = ispin;
  s.lorbit = lorbit;
  return s;
}

BAND read_model(const std::string &fixture, int ispin, int threads) {
  BAND b;
  b.readPROCAR(run_settings(ispin, 11), data_path(fixture), threads);
  return b;
}

// The status and message of a refused read.
std::string refusal(const std::string &path, const SpinSettings &run, int threads = 0) {
  BAND b;
  try {
    b.readPROCAR(run, path, threads);
  } catch (const Failure &f) {
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(b.NKPTS, 0);
    EXPECT_TRUE(b.projections.empty() && b.energies_up.empty());
    std::string m = f.message;
    for (std::size_t at; (at = m.find(path)) != std::string::npos;) m.replace(at, path.size(), "PROCAR");
    return m;
  }
  return "read";
}

std::string refusal(const std::string &path, int ispin, int lorbit, int threads = 0) {
  return refusal(path, run_settings(ispin, lorbit), threads);
}

constexpr double kTwoPiOverA = 2 * M_PI / 5.431;  // |Gamma-X| of Si (fcc, a = 5.431 Å), 1/Å

}  // namespace

// --- the PROCAR model -------------------------------------------------------------------

TEST(ProcarModel, SiHoldsEveryNumberOfTheFile) {
  BAND b = read_model("band/si_PROCAR", 1, 0);
  EXPECT_EQ(b.header, "PROCAR lm decomposed\n");
  EXPECT_EQ(b.NKPTS, 150);
  EXPECT_EQ(b.NBANDS, 8);
  EXPECT_EQ(b.NIONS, 2);
  EXPECT_EQ(b.ncols, 10);
  EXPECT_FALSE(b.has_f);
  EXPECT_EQ(b.kpoints[0], (Vec3{0.5, 0.5, 0.5}));
  EXPECT_EQ(b.kpoints[149], (Vec3{0, 0, 0}));
  EXPECT_DOUBLE_EQ(b.weights[0], 0.00666667);
  EXPECT_DOUBLE_EQ(b.occupations[0], 2.0);
  Procar p = load_procar(data_path("band/si_PROCAR"));
  ASSERT_EQ(p.energies.size(), 150u);
  for (int k = 0; k < 150; ++k)
    for (int n = 0; n < 8; ++n) {
      ASSERT_EQ(b.energies[k * 8 + n], p.energies[k][n]) << k << " " << n;
      for (int ion = 0; ion < 3; ++ion) {
        const double *row = b.row(b.projections, k, n, ion);
        ASSERT_EQ(std::vector<double>(row, row + 10), p.rows[k][n][ion]) << k << " " << n << " " << ion;
        for (int c = 10; c < 17; ++c) EXPECT_EQ(b.slot(row, c), 0.0);
      }
    }
  // The energies are those of EIGENVAL (written there with six decimals).
  std::ifstream eig(data_path("band/si_EIGENVAL"));
  std::string line;
  for (int i = 0; i < 7; ++i) std::getline(eig, line);
  for (int k = 0; k < 150; ++k) {
    std::getline(eig, line);  // k-point
    for (int n = 0; n < 8; ++n) {
      std::getline(eig, line);
      EXPECT_NEAR(b.energies[k * 8 + n], numbers_of(line)[1], 5.01e-7);
    }
    std::getline(eig, line);  // blank
  }
}

TEST(ProcarModel, SpinPolarisedGeFillsUpAndDownFromItsTwoBlocks) {
  BAND b = read_model("band/ge_PROCAR", 2, 0);
  EXPECT_EQ(b.NKPTS, 219);
  EXPECT_EQ(b.NBANDS, 12);
  EXPECT_TRUE(b.energies.empty() && b.projections.empty());
  Procar p = load_procar(data_path("band/ge_PROCAR"));
  ASSERT_EQ(p.energies.size(), 438u);
  EXPECT_EQ(b.kpoints[218], (Vec3{0, 0, 0}));
  EXPECT_EQ(b.kpoints[61], (Vec3{0.5, 0.5, 0.5}));
  bool spins_differ = false;
  for (int k = 0; k < 219; ++k)
    for (int n = 0; n < 12; ++n) {
      ASSERT_EQ(b.energies_up[k * 12 + n], p.energies[k][n]);
      ASSERT_EQ(b.energies_dw[k * 12 + n], p.energies[219 + k][n]);
      spins_differ |= p.energies[k][n] != p.energies[219 + k][n];
      for (int ion = 0; ion < 3; ++ion) {
        const double *up = b.row(b.projections_up, k, n, ion), *dw = b.row(b.projections_dw, k, n, ion);
        ASSERT_EQ(std::vector<double>(up, up + 10), p.rows[k][n][ion]);
        ASSERT_EQ(std::vector<double>(dw, dw + 10), p.rows[219 + k][n][ion]);
      }
    }
  EXPECT_TRUE(spins_differ);  // the down block is not a copy of the up block
}

TEST(ProcarModel, PtSe2ReadsItsSixteenOrbitalColumnsAndTot) {
  BAND b = read_model("band/ptse2_PROCAR", 1, 0);
  EXPECT_EQ(b.ncols, 17);
  EXPECT_TRUE(b.has_f);
  EXPECT_EQ(b.NIONS, 3);
  Procar p = load_procar(data_path("band/ptse2_PROCAR"));
  for (int k : {0, 57, 179})
    for (int n : {0, 9, 15})
      for (int ion = 0; ion < 4; ++ion) {
        const double *row = b.row(b.projections, k, n, ion);
        ASSERT_EQ(p.rows[k][n][ion].size(), 17u);
        EXPECT_EQ(std::vector<double>(row, row + 17), p.rows[k][n][ion]);
      }
}

TEST(ProcarModel, EveryThreadCountGivesTheSameModel) {
  struct Case { const char *file; int ispin; } cases[] = {
      {"band/si_PROCAR", 1}, {"band/ge_PROCAR", 2}, {"band/ptse2_PROCAR", 1}};
  for (const Case &c : cases) {
    BAND one = read_model(c.file, c.ispin, 1);
    for (int threads : {2, 3, 7, 16, 64}) {
      BAND b = read_model(c.file, c.ispin, threads);
      EXPECT_EQ(b.kpoints, one.kpoints) << c.file << threads;
      EXPECT_EQ(b.weights, one.weights) << c.file << threads;
      EXPECT_EQ(b.energies, one.energies) << c.file << threads;
      EXPECT_EQ(b.occupations_dw, one.occupations_dw) << c.file << threads;
      EXPECT_EQ(b.energies_dw, one.energies_dw) << c.file << threads;
      EXPECT_TRUE(b.projections == one.projections) << c.file << threads;
      EXPECT_TRUE(b.projections_up == one.projections_up) << c.file << threads;
      EXPECT_TRUE(b.projections_dw == one.projections_dw) << c.file << threads;
    }
  }
}

// Ions read in groups keep, per band, the sum of each group's ion rows added
// in ion order: the very numbers of summing the rows of the full model.
TEST(ProcarModel, GroupsKeepTheSumsOfTheirIonRows) {
  struct Case {
    const char *file;
    int ispin;
    std::vector<int> groups;
  } cases[] = {{"band/ptse2_PROCAR", 1, {1, 0, 1}}, {"band/ptse2_PROCAR", 1, {0, -1, 0}},
               {"band/ge_PROCAR", 2, {0, 0}}};
  for (const Case &c : cases) {
    const BAND full = read_model(c.file, c.ispin, 1);
    for (int threads : {1, 4}) {
      BAND g;
      g.readPROCAR(run_settings(c.ispin, 11), data_path(c.file), threads, true, c.groups);
      ASSERT_EQ(g.rows_per_band(), static_cast<std::size_t>(*std::max_element(c.groups.begin(), c.groups.end()) + 1));
      EXPECT_EQ(g.energies_up, full.energies_up);
      long wrong = 0;
      for (int s = 0; s < c.ispin; ++s)
        for (int k = 0; k < full.NKPTS; ++k)
          for (int n = 0; n < full.NBANDS; ++n)
            for (std::size_t group = 0; group < g.rows_per_band(); ++group) {
              std::vector<double> sum(full.ncols, 0.0);
              for (int ion = 0; ion < full.NIONS; ++ion)
                if (c.groups[ion] == static_cast<int>(group)) {
                  const double *r = full.row(full.projection_of(c.ispin, s), k, n, ion);
                  for (int col = 0; col < full.ncols; ++col) sum[col] += r[col];
                }
              const double *kept = g.row(g.projection_of(c.ispin, s), k, n, static_cast<int>(group));
              wrong += std::vector<double>(kept, kept + full.ncols) != sum;
            }
      EXPECT_EQ(wrong, 0) << c.file << " " << threads << " threads";
    }
  }
  // A list that does not fit the ions keeps every row.
  BAND b;
  b.readPROCAR(run_settings(1, 11), data_path("band/ptse2_PROCAR"), 0, true, {0, 1});
  EXPECT_TRUE(b.ion_group.empty());
  EXPECT_TRUE(b.projections == read_model("band/ptse2_PROCAR", 1, 0).projections);
}

TEST(ProcarModel, WindowsLineEndsReadTheSame) {
  TempDir dir;
  std::string text = slurp(data_path("band/si_PROCAR")), crlf;
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  dir.write("PROCAR", crlf);
  BAND a = read_model("band/si_PROCAR", 1, 1), b;
  b.readPROCAR(run_settings(1, 11), dir.file("PROCAR"), 5);
  EXPECT_EQ(b.header, "PROCAR lm decomposed\n");
  EXPECT_EQ(b.energies, a.energies);
  EXPECT_TRUE(b.projections == a.projections);
}

TEST(ProcarModel, OneIonHasNoTotRowAndLaterBlocksOfABandAreNotStored) {
  // One ion: VASP writes no tot row. The second file carries a tot row and the
  // three magnetisation blocks of a noncollinear run after it.
  const std::string head = "PROCAR lm decomposed\n# of k-points:    2         # of bands:   1         # of ions:   1\n\n";
  auto kblock = [](int k, const char *e, const char *s, const std::string &extra) {
    return strprintf(" k-point    %d :    0.00000000 0.00000000 0.%d0000000     weight = 0.50000000\n\n"
                     "band   1 # energy  %s # occ.  1.00000000\n\n"
                     "ion      s     p     d   tot\n    1  %s  0.100  0.000  0.300\n%s\n",
                     k, k, e, s, extra.c_str());
  };
  const std::string later = "tot    0.200  0.100  0.000  0.300\n    1  0.010  0.000  0.000  0.010\n";
  TempDir dir;
  dir.write("plain", head + kblock(1, "-1.50000000", "0.200", "") + kblock(2, "2.25000000", "0.250", ""));
  dir.write("later", head + kblock(1, "-1.50000000", "0.200", later) + kblock(2, "2.25000000", "0.250", later));
  for (const char *name : {"plain", "later"}) {
    BAND b;
    b.readPROCAR(run_settings(1, 10), dir.file(name), 0);
    EXPECT_EQ(b.ncols, 4) << name;
    EXPECT_EQ(b.energies, (std::vector<double>{-1.5, 2.25})) << name;
    std::vector<double> want = {0.2, 0.1, 0.0, 0.3, 0, 0, 0, 0, 0.25, 0.1, 0.0, 0.3, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(b.projections.begin(), b.projections.end(), want.begin(), want.end())) << name;
  }
}

TEST(ProcarModel, DamagedFilesAreRefusedWithTheirLine) {
  const std::string si = slurp(data_path("band/si_PROCAR"));
  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string t = si;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::size_t last_band = si.find("band   5 # energy", si.find(" k-point  150 :"));
  auto second_column_line = [&](const std::string &to) {  // the one of band 2 (line 15)
    std::string t = si;
    t.replace(t.find("\nion", t.find("\nion") + 1) + 1, std::strlen("ion      s        py"), to);
    return t;
  };
  struct Case { std::string name, text, message; } cases[] = {
      {"empty", "", "Error: PROCAR is empty: it holds no k-point.\n"},
      {"no counts", "PROCAR lm decomposed\n\n", "Error: line 2 of PROCAR gives no counts of k-points, bands and ions.\n"},
      {"no k-points", replaced("k-points:  150", "k-points:    0"), "Error: PROCAR holds no k-point.\n"},
      {"truncated in a band", si.substr(0, si.find("  2  ", last_band)),
       "Error: band 5 of k-point 150 ends after 1 of its 3 ion rows (PROCAR, line 8828).\n"},
      {"truncated in a k-point", si.substr(0, last_band),
       "Error: k-point 150 lists 4 of its 8 bands (PROCAR, line 8824).\n"},
      {"truncated after a k-point", si.substr(0, si.find(" k-point  150 :")),
       "Error: PROCAR holds 149 of its 150 k-points: the file is truncated or damaged.\n"},
      {"a lost k-point", replaced(" k-point   77 :", " k-point   78 :"),
       "Error: k-point 78 follows k-point 76 (PROCAR, line 4488).\n"},
      {"a repeated k-point", replaced(" k-point   77 :", " k-point   76 :"),
       "Error: k-point 76 follows k-point 76 (PROCAR, line 4488).\n"},
      {"a lost band", replaced("band   3 # energy    4.63469398", "band   4 # energy    4.63469398"),
       "Error: band 4 where band 3 of 8 is expected (PROCAR, line 20).\n"},
      {"a short row", replaced("  2  0.2264436  0.0046368", "  2  0.2264436"),
       "Error: an ion row with fewer than its 10 numbers (PROCAR, line 10).\n"},
      {"a long row", replaced("  2  0.2264436  0.0046368", "  2  0.2264436  0.1  0.0046368"),
       "Error: an ion row with more than its 10 numbers (PROCAR, line 10).\n"},
      {"a missing ion", replaced("  2  0.2264436  0.0046368", "  3  0.2264436  0.0046368"),
       "Error: the row of ion 2 is missing (PROCAR, line 10).\n"},
      {"a missing tot row", replaced("tot  0.4528871", "  3  0.4528871"),
       "Error: the tot row is missing (PROCAR, line 11).\n"},
      {"a number that is none", replaced("0.0046368  0.0046368  0.0046368", "0.0046368  nan  0.0046368"),
       "Error: an ion row holding a number that is not finite (PROCAR, line 9).\n"},
      {"an odd line", replaced("band   2 # energy", "bnad   2 # energy"),
       "Error: a line that is no PROCAR line: bnad   2 # energy   -1.13882919 # occ.   (PROCAR, line 13).\n"},
      {"phase columns", replaced("tot  0.4528871", "ion  s py pz px dxy dyz dz2 dxz dx2 tot\ntot  0.4528871"),
       "Error: a second column line in one band (PROCAR, line 11).\n"},
      {"a column line of other columns", second_column_line("ion      py"),
       "Error: a column line of 9 columns where the first has 10 (PROCAR, line 15).\n"},
      {"a band without energy", replaced("band   1 # energy   -3.79947238", "band   1 # energy"),
       "Error: a band line without its energy and occupation (PROCAR, line 6).\n"},
      // Found by fuzzing: read on several threads, the later "k-point 1" was
      // claimed first and the message named line 4 ("appears twice").
      {"a damaged band, then a k-point named again",
       [&] {
         std::string t = replaced("band   1 # energy   -3.79947238", "band   1 # energy");
         t.replace(t.find(" k-point  120 :"), 15, " k-point    1 :");
         return t;
       }(),
       "Error: a band line without its energy and occupation (PROCAR, line 6).\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("PROCAR", c.text);
    for (int threads : {1, 2, 4, 7}) EXPECT_EQ(refusal(dir.file("PROCAR"), 1, 11, threads), c.message) << c.name;
  }
  // Found by fuzzing: a k-point lost right where the second of two threads
  // begins its share (the first k-point line after the middle of the body)
  // was named with the line where the share begins, not its own.
  const std::size_t body = si.find('\n', si.find('\n') + 1) + 1;
  const std::size_t first = si.find(" k-point", body + (si.size() - body) / 2);
  const int k = std::atoi(si.c_str() + first + 9);
  std::string lost = si;
  lost.replace(first, 15, strprintf(" k-point %4d :", k + 1));
  TempDir dir;
  dir.write("PROCAR", lost);
  const long line = 1 + std::count(si.begin(), si.begin() + static_cast<long>(first), '\n');
  for (int threads : {1, 2})
    EXPECT_EQ(refusal(dir.file("PROCAR"), 1, 11, threads),
              strprintf("Error: k-point %d follows k-point %d (PROCAR, line %ld).\n", k + 1, k - 1, line));
}

TEST(ProcarModel, LayoutsThatDoNotFitIncarAreRefused) {
  std::string ge = data_path("band/ge_PROCAR"), si = data_path("band/si_PROCAR");
  EXPECT_EQ(refusal(ge, 1, 11), "Error: a second count line: PROCAR holds two spin blocks but INCAR gives ISPIN 1 "
                                "(PROCAR, line 19056).\n");
  EXPECT_EQ(refusal(si, 2, 11), "Error: PROCAR holds one spin block but INCAR gives ISPIN 2.\n");
  // Beside an INCAR that makes the run noncollinear the two blocks are a
  // collinear run's, said by the tag for any number of threads.
  SpinSettings soc = run_settings(1, 11);
  soc.noncollinear = true;
  soc.noncollinear_tag = "LSORBIT";
  for (int threads : {1, 2, 4})
    EXPECT_EQ(refusal(ge, soc, threads),
              "Error: PROCAR holds two spin channels (spin up and spin down, of a collinear run) but INCAR sets "
              "LSORBIT = .TRUE., which makes the run noncollinear, with one channel: they belong to different "
              "runs.\n")
        << threads;
  EXPECT_EQ(refusal(si, 3, 11), "ISPIN IS ERROR IN INCAR!\n");
  EXPECT_EQ(refusal(si, 0, 0), "ISPIN IS ERROR IN INCAR!\n");
  EXPECT_EQ(refusal("/nonexistent/PROCAR", 1, 11), "PROCAR IS NOT EXIST!\n");
  TempDir dir;
  std::string text = slurp(ge);
  std::size_t second = text.find("# of k-points", 10);
  dir.write("PROCAR", text.substr(0, second) + "# of k-points:  219         # of bands:  11         # of ions:   2\n" +
                          text.substr(text.find('\n', second) + 1));
  EXPECT_EQ(refusal(dir.file("PROCAR"), 2, 11),
            "Error: a count line of the spin-down block that differs from line 2 (PROCAR, line 19056).\n");
}

// The column line decides the layout whatever LORBIT INCAR gives among 10 to
// 14; the phase blocks of a LORBIT 12 (or VASP 6's 14) file and the
// magnetisation blocks of a noncollinear one are read past, the magnitudes
// (the total block) kept.
TEST(ProcarModel, PhaseAndMagnetisationBlocksAreReadPastAndTheMagnitudesKept) {
  const BAND lm = [] {
    BAND b;
    b.readPROCAR(run_settings(1, 11), data_path("band/bii_PROCAR"), 1);
    return b;
  }();
  ASSERT_EQ(lm.ncols, 10);
  EXPECT_FALSE(lm.has_f);  // Bi (Z 83), but its POTCAR had no f projectors
  Procar p = load_procar(data_path("band/bii_PROCAR"));
  const double *tot = lm.row(lm.projections, 3, 2, 2);
  EXPECT_EQ(std::vector<double>(tot, tot + 10), p.rows[3][2][2]);
  for (const char *file : {"band/bii_phase_PROCAR", "band/bii_ncl_PROCAR"})
    for (int lorbit : {10, 11, 12, 13, 14})
      for (int threads : {1, 3}) {
        BAND b;
        b.readPROCAR(run_settings(1, lorbit), data_path(file), threads);
        EXPECT_EQ(b.ncols, 10) << file;
        EXPECT_EQ(b.kpoints, lm.kpoints) << file;
        EXPECT_EQ(b.energies, lm.energies) << file;
        EXPECT_TRUE(b.projections == lm.projections) << file << " " << lorbit << " " << threads;
      }
}

TEST(ProcarModel, ANoncollinearRunIsToldOnStandardError) {
  TempDir dir;
  for (const char *f : {"POSCAR", "NEWKPATH", "DOSCAR"}) dir.copy_data(std::string("band/bii_") + f, f);
  dir.write("INCAR", "LORBIT = 11\nLNONCOLLINEAR = .TRUE.\n");
  dir.copy_data("band/bii_PROCAR", "PROCAR");
  RunResult collinear = band(dir, {"-a"});
  ASSERT_EQ(collinear.status, 0) << collinear.out;
  EXPECT_EQ(collinear.err, "");
  const std::string a1 = dir.read("PBAND_A1.dat");
  dir.copy_data("band/bii_ncl_PROCAR", "PROCAR");
  RunResult r = band(dir, {"-a"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "Warning: PROCAR holds four blocks per band (total, mx, my, mz) of a noncollinear run: only the "
                   "total block is used.\n");
  EXPECT_EQ(dir.read("PBAND_A1.dat"), a1);
  dir.copy_data("band/bii_phase_PROCAR", "PROCAR");
  dir.write("INCAR", "LORBIT = 12\n");
  r = band(dir, {"-a"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("PBAND_A1.dat"), a1);
}

// VASP 6's LORBIT 13 and 14 write the PROCAR of 11 and 12 (14 with the phase
// blocks): read as those, to the same tables (they were refused with "LORBIT
// IS ERROR IN INCAR!").
TEST(ProcarModel, LorbitThirteenAndFourteenGiveTheTablesOfElevenAndTwelve) {
  TempDir dir;
  for (const char *f : {"POSCAR", "NEWKPATH", "DOSCAR"}) dir.copy_data(std::string("band/bii_") + f, f);
  dir.copy_data("band/bii_PROCAR", "PROCAR");
  dir.write("INCAR", "LORBIT = 11\n");
  ASSERT_EQ(band(dir, {"-a"}).status, 0);
  const std::string a1 = dir.read("PBAND_A1.dat"), a2 = dir.read("PBAND_A2.dat");
  struct Case { const char *procar, *incar; } cases[] = {
      {"band/bii_PROCAR", "LORBIT = 13\n"},
      {"band/bii_phase_PROCAR", "LORBIT = 14\n"},
      {"band/bii_phase_PROCAR", "ISPIN = 1\nLORBIT = 14  # VASP 6, with phases\n"},
  };
  for (const Case &c : cases) {
    TempDir run;
    for (const char *f : {"POSCAR", "NEWKPATH", "DOSCAR"}) run.copy_data(std::string("band/bii_") + f, f);
    run.copy_data(c.procar, "PROCAR");
    run.write("INCAR", c.incar);
    RunResult r = band(run, {"-a"});
    ASSERT_EQ(r.status, 0) << c.incar << r.out;
    EXPECT_EQ(r.err, "") << c.incar;
    EXPECT_EQ(run.read("PBAND_A1.dat"), a1) << c.incar;
    EXPECT_EQ(run.read("PBAND_A2.dat"), a2) << c.incar;
  }
}

// PROCAR's column line gives its layout whatever LORBIT INCAR gives: an lm
// PROCAR beside an INCAR without LORBIT, or with another value VASP takes,
// makes the tables of the right LORBIT (all were refused with "LORBIT IS
// ERROR IN INCAR!"). That message stays where there is no PROCAR to read (none,
// or an empty one, as a run without projections leaves) and INCAR has no
// LORBIT of 10 to 14.
TEST(ProcarModel, TheColumnLineDecidesWhateverLorbitIncarGives) {
  auto bii_run = [](const TempDir &dir, const std::string &incar) {
    for (const char *f : {"POSCAR", "NEWKPATH", "DOSCAR", "PROCAR"}) dir.copy_data(std::string("band/bii_") + f, f);
    dir.write("INCAR", incar);
  };
  const std::vector<std::vector<std::string>> subs = {{"-b"}, {"-a"}, {"-o", "p"}, {"-o", "1", "dxy", "s"}, {"-e"}};
  for (const std::vector<std::string> &words : subs) {
    TempDir right;
    bii_run(right, "ISPIN = 1\nLORBIT = 11\n");
    const RunResult want = band(right, words);
    ASSERT_EQ(want.status, 0) << want.out;
    std::vector<std::string> outputs = right.listing();
    outputs.erase(std::remove(outputs.begin(), outputs.end(), "INCAR"), outputs.end());
    ASSERT_GT(outputs.size(), 6u);  // the inputs, Fermi_Energy, KLABELS and the tables
    for (const char *incar : {"ISPIN = 1\n", "LORBIT = 0\n", "LORBIT = 1\n", "LORBIT = 2\n", "LORBIT = 5\n",
                              "LORBIT = 10\n", "LORBIT = 12\n"}) {
      const std::string what = std::string(incar) + join_words(words, " ");
      TempDir dir;
      bii_run(dir, incar);
      RunResult r = band(dir, words);
      ASSERT_EQ(r.status, 0) << what << "\n" << r.out;
      EXPECT_EQ(r.out, want.out) << what;
      EXPECT_EQ(r.err, "") << what;
      std::vector<std::string> made = dir.listing();
      made.erase(std::remove(made.begin(), made.end(), "INCAR"), made.end());
      ASSERT_EQ(made, outputs) << what;
      for (const std::string &f : outputs) EXPECT_EQ(dir.read(f), right.read(f)) << what << " " << f;
    }
  }
  // No PROCAR to read.
  const struct {
    const char *incar;
    const char *procar;  // nullptr: none
    std::string message;
  } missing[] = {
      {"ISPIN = 1\n", nullptr, "LORBIT IS ERROR IN INCAR!\n"},
      {"LORBIT = 1\n", nullptr, "LORBIT IS ERROR IN INCAR!\n"},
      {"ISPIN = 1\n", "", "LORBIT IS ERROR IN INCAR!\n"},
      {"LORBIT = 0\n", "PROCAR lm decomposed\n", "LORBIT IS ERROR IN INCAR!\n"},
      {"LORBIT = 11\n", nullptr, "PROCAR IS NOT EXIST!\n"},
      {"LORBIT = 11\n", "", "Error: PROCAR is empty: it holds no k-point.\n"},
  };
  for (const auto &c : missing) {
    TempDir dir;
    bii_run(dir, c.incar);
    if (c.procar)
      dir.write("PROCAR", c.procar);
    else
      std::remove(dir.file("PROCAR").c_str());
    const std::vector<std::string> before = dir.listing();
    RunResult r = band(dir, {"-b"});
    EXPECT_EQ(r.status, 1) << c.incar;
    EXPECT_EQ(r.out, c.message) << c.incar;
    EXPECT_EQ(dir.listing(), before) << c.incar;
  }
  // The model alone: the same for every LORBIT, also one INCAR cannot give.
  const std::string si = data_path("band/si_PROCAR");
  const BAND lm = read_model("band/si_PROCAR", 1, 0);
  for (int lorbit : {0, 1, 2, 5, 10, 12, 13, 14, 15}) {
    BAND b;
    b.readPROCAR(run_settings(1, lorbit), si, 0);
    EXPECT_EQ(b.ncols, lm.ncols) << lorbit;
    EXPECT_EQ(b.energies, lm.energies) << lorbit;
    EXPECT_TRUE(b.projections == lm.projections) << lorbit;
  }
}

// An INCAR of a spin-orbit run that keeps ISPIN = 2 (VASP ignores ISPIN then)
// is read as the noncollinear run it is: the total block of its one spin
// channel (it was refused: "PROCAR holds one spin block but INCAR gives ISPIN
// 2"), with a note on standard error.
TEST(ProcarModel, SpinOrbitIncarWithIspinTwoReadsTheNoncollinearRun) {
  TempDir plain;
  for (const char *f : {"POSCAR", "NEWKPATH", "DOSCAR", "PROCAR"}) plain.copy_data(std::string("band/bii_") + f, f);
  plain.write("INCAR", "ISPIN = 1\nLORBIT = 11\n");
  for (const char *sub : {"-b", "-a", "-o"}) ASSERT_EQ(band(plain, {sub, "p"}).status, 0) << sub;
  for (const char *tag : {"LSORBIT", "LNONCOLLINEAR"}) {
    TempDir dir;
    for (const char *f : {"POSCAR", "NEWKPATH", "DOSCAR"}) dir.copy_data(std::string("band/bii_") + f, f);
    dir.copy_data("band/bii_ncl_PROCAR", "PROCAR");
    dir.write("INCAR", std::string("ISPIN = 2\nLORBIT = 11\n") + tag + " = .TRUE.\n");
    for (const char *sub : {"-b", "-a", "-o"}) {
      RunResult r = band(dir, {sub, "p"});
      ASSERT_EQ(r.status, 0) << tag << " " << sub << "\n" << r.out;
      EXPECT_EQ(r.err, std::string("Note: INCAR sets ") + tag +
                           " = .TRUE., so the run is noncollinear and its ISPIN = 2 is ignored, as VASP ignores "
                           "it.\nWarning: PROCAR holds four blocks per band (total, mx, my, mz) of a noncollinear "
                           "run: only the total block is used.\n")
          << sub;
    }
    for (const char *table : {"BAND.dat", "REFORMATTED_BAND.dat", "PBAND_A1.dat", "PBAND_A2.dat", "PBAND_SUM.dat"})
      EXPECT_EQ(dir.read(table), plain.read(table)) << tag << " " << table;
  }
}

// --- the k-path axis --------------------------------------------------------------------

TEST(BandPath, DistancesFollowTheFccGeometryAndKlabelsMarkTheSegmentEnds) {
  TempDir dir;
  setup(dir, "si");
  RunResult r = band(dir, {"-b"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<Rows> bands = bands_of(dir.read("BAND.dat"));
  ASSERT_EQ(bands.size(), 8u);
  const Rows &b1 = bands[0];
  ASSERT_EQ(b1.size(), 150u);
  // L-Gamma is sqrt(3)/2 of Gamma-X; the segments' points are evenly spaced.
  const double lg = std::sqrt(3.0) / 2 * kTwoPiOverA, gx = kTwoPiOverA;
  const double ends[3] = {lg, lg + gx, lg + 2 * gx};
  for (int s = 0; s < 3; ++s) {
    double start = s == 0 ? 0.0 : ends[s - 1];
    double length = ends[s] - start;
    for (int j = 0; j < 50; ++j) EXPECT_NEAR(b1[50 * s + j][0], start + length * j / 49, 2e-6) << s << " " << j;
  }
  EXPECT_EQ(dir.read("KLABELS"),
            strprintf("K-Label    Coordinate of high-symmetry k-point in band-structure plots\n"
                      "\tL\t%lf\n\tGAMMA\t%lf\n\tX\t%lf\n\tGAMMA\t%lf\n\n\n"
                      "*Tips: Tip: Please label each high symmetry point in NEWKPATH file. Otherwise, they will be "
                      "identified as 'XX' in KLABELS file\n",
                      0.0, b1[50][0], b1[100][0], b1[149][0]));
  EXPECT_NEAR(b1[149][0], lg + 2 * gx, 2e-6);
}

TEST(BandPath, JumpsJoinTheirLabelsAndUnlabelledPointsAreXX) {
  TempDir dir;
  setup(dir, "ptse2");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  std::istringstream in(dir.read("KLABELS"));
  std::string line, labels;
  std::getline(in, line);
  while (std::getline(in, line) && !line.empty()) labels += line.substr(1, line.find('\t', 1) - 1) + " ";
  EXPECT_EQ(labels, "GAMMA M K GAMMA A L H A|L M|K H ");
  // A point line without a label: the start of the second segment.
  std::string path = dir.read("NEWKPATH");
  path.replace(path.find("\tM\n", path.find("\tM\n") + 1), 3, "\n");
  dir.write("NEWKPATH", path);
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  EXPECT_NE(dir.read("KLABELS").find("\tXX\t0.961822\n"), std::string::npos);
}

// The labels of a line-mode file as people write them: after "!" or "#", or
// the fourth word; written to KLABELS as the file has them.
TEST(BandPath, LabelsAfterAMarkOrAsTheFourthWord) {
  TempDir dir;
  setup(dir, "ptse2");
  dir.copy_data("band/ptse2_KPOINTS", "NEWKPATH");  // the run's own KPOINTS: "0.000 0.000 0.000   ! \Gamma"
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  auto labels = [&] {
    std::istringstream in(dir.read("KLABELS"));
    std::string line, all;
    std::getline(in, line);
    while (std::getline(in, line) && !line.empty()) all += line.substr(1, line.find('\t', 1) - 1) + " ";
    return all;
  };
  EXPECT_EQ(labels(), "\\Gamma M K \\Gamma A L H A|L M|K H ");
  // "#" marks, a mark glued to its label, a mark with no label, and plain fourth words.
  setup(dir, "si");
  std::string path = dir.read("NEWKPATH");
  auto replace = [&](std::size_t at, const std::string &from, const std::string &to) {
    path.replace(at, from.size(), to);
  };
  replace(path.find("0.500000\tL\n"), "0.500000\tL\n", "0.500000  # L point\n");
  replace(path.rfind("0.000000\tGAMMA\n"), "0.000000\tGAMMA\n", "0.000000 !\\Gamma\n");
  replace(path.rfind("0.500000\tX\n"), "0.500000\tX\n", "0.500000 !\n");  // the start of the third segment
  dir.write("NEWKPATH", path);
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  EXPECT_EQ(labels(), "L GAMMA XX \\Gamma ");
  // A weight before the mark, as the line-mode example of VASP's manual writes
  // its points ("0.0 0.0 0.0 1 ! G"): the label is still the word after the mark.
  path = dir.read("NEWKPATH");
  replace(path.find("0.000000 !\\Gamma\n"), "0.000000 !\\Gamma\n", "0.000000 1 !\\Gamma\n");
  replace(path.find("0.500000  # L point\n"), "0.500000  # L point\n", "0.500000  0.5 # L point\n");
  dir.write("NEWKPATH", path);
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  EXPECT_EQ(labels(), "L GAMMA XX \\Gamma ");
}

// A line-mode file in Cartesian coordinates (units of 2 pi / scale factor, as
// VASP reads them) gives the path of its fractions: Si, a = 5.431, L at
// (1/2 1/2 1/2), X at (1 0 0).
TEST(BandPath, CartesianPathsAreTurnedIntoFractions) {
  TempDir dir;
  setup(dir, "si");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  const std::string table = dir.read("BAND.dat"), klabels = dir.read("KLABELS");
  for (const char *mode : {"Cartesian", "k-cartesian"}) {
    dir.write("NEWKPATH", strprintf("L-G-X-G, Cartesian\n\t50\nLine-Mode\n%s\n  0.5 0.5 0.5 ! L\n  0 0 0 ! GAMMA\n\n"
                                    "  0 0 0 ! GAMMA\n  1 0 0 ! X\n\n  1 0 0 ! X\n  0 0 0 ! GAMMA\n",
                                    mode));
    RunResult r = band(dir, {"-b"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("BAND.dat"), table);
    EXPECT_EQ(dir.read("KLABELS"), klabels);
  }
  // Without the conversion X would be (1 0 0), which is no k-point of the run.
  std::string path = dir.read("NEWKPATH");
  path.replace(path.find("k-cartesian"), 11, "Reciprocal");
  dir.write("NEWKPATH", path);
  RunResult r = band(dir, {"-b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: segment 2 of NEWKPATH ends at X (1.000000 0.000000 0.000000), but k-point 100 of PROCAR, "
                   "the last of that segment, is 0.00000000 0.50000000 0.50000000: NEWKPATH and PROCAR belong to "
                   "different runs.\n");
}

// The path's segment ends must be the k-points PROCAR holds there.
TEST(BandPath, APathOfAnotherRunIsRefused) {
  struct Case { std::string run, path, message; } cases[] = {
      // The Si run beside the path G-X-G-L of another run with as many points.
      {"si", "G-X-G-L\n\t50\nLine-Mode\nReciprocal\n 0 0 0 GAMMA\n 0 0.5 0.5 X\n\n 0 0.5 0.5 X\n 0 0 0 GAMMA\n\n"
             " 0 0 0 GAMMA\n 0.5 0.5 0.5 L\n",
       "Error: segment 1 of NEWKPATH starts at GAMMA (0.000000 0.000000 0.000000), but k-point 1 of PROCAR, the first "
       "of that segment, is 0.50000000 0.50000000 0.50000000: NEWKPATH and PROCAR belong to different runs.\n"},
      // A mesh run (4 k-points along Gamma-M) beside a path of 2 x 2 points.
      {"bii", "G-X-M\n\t2\nLine-Mode\nReciprocal\n 0 0 0 GAMMA\n 0.5 0 0 X\n\n 0.5 0 0 X\n 0.5 0.5 0 M\n",
       "Error: segment 1 of NEWKPATH ends at X (0.500000 0.000000 0.000000), but k-point 2 of PROCAR, the last of that "
       "segment, is 0.16666667 0.00000000 0.00000000: NEWKPATH and PROCAR belong to different runs.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    if (c.run == "bii") {
      for (const char *f : {"PROCAR", "POSCAR", "DOSCAR"}) dir.copy_data(std::string("band/bii_") + f, f);
      dir.write("INCAR", "LORBIT = 11\n");
    } else {
      setup(dir, c.run);
    }
    dir.write("NEWKPATH", c.path);
    const std::vector<std::string> before = dir.listing();
    RunResult r = band(dir, {"-bg"});
    EXPECT_EQ(r.status, 1) << c.run;
    EXPECT_EQ(r.out.substr(r.out.find("Error")), c.message);
    EXPECT_EQ(dir.listing(), before);
  }
}

TEST(BandPath, PathsThatDoNotFitThePROCARAreRefused) {
  struct Case { std::string from, to, message; } cases[] = {
      {"\t50\n", "\t0\n", "Error: line 2 gives no number of points per segment of at least 1 (NEWKPATH, line 2).\n"},
      {"\t50\n", "\t40\n", "Error: NEWKPATH gives 40 points per segment, but the 150 k-points of PROCAR are no whole "
                           "number of segments.\n"},
      {"\t50\n", "\t30\n", "Error: NEWKPATH lists 6 path points, but the path has 5 segments (10 end points).\n"},
      {"0.000000     0.500000     0.500000\tX\n\n\t",
       "0.000000     0.500000     0.500000\tX\n\n\t  0.5 0.5 0.5 W\n\t",
       "Error: NEWKPATH lists 7 path points, but the path has 3 segments (6 end points).\n"},
      {"\t  0.500000     0.500000     0.500000\tL\n", "\t  0.500000     0.500000\n",
       "Error: a path point needs three numbers (NEWKPATH, line 5).\n"},
      {"\t  0.500000     0.500000     0.500000\tL\n", "\t  0.500000     nan     0.500000\tL\n",
       "Error: a path point needs three numbers (NEWKPATH, line 5).\n"},
      // Binary data in a label: no part of it reaches KLABELS.
      {"0.000000\tGAMMA\n", std::string("0.000000\tGA\0\0MMA\n", 15),
       "Error: a control byte (\\x00) where text belongs: the file holds binary data (NEWKPATH, line 6).\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "si");
    std::string path = dir.read("NEWKPATH");
    path.replace(path.find(c.from), c.from.size(), c.to);
    dir.write("NEWKPATH", path);
    RunResult r = band(dir, {"-b"});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, c.message);  // the path is read before any file is written
    EXPECT_FALSE(dir.exists("BAND.dat"));
    EXPECT_FALSE(dir.exists("KLABELS"));
    EXPECT_FALSE(dir.exists("Fermi_Energy"));
  }
  TempDir dir;
  setup(dir, "si");
  ::unlink(dir.file("NEWKPATH").c_str());
  RunResult r = band(dir, {"-b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "NEWKPATH IS NOT EXIST!\n");
  EXPECT_FALSE(dir.exists("BAND.dat"));
  EXPECT_FALSE(dir.exists("Fermi_Energy"));
}

TEST(BandPath, HybridPathSkipsTheWeightedKpoints) {
  // The Si run read as a hybrid-functional one: its first 20 k-points taken as
  // the weighted ones, the 130 after them as segments of 30, 50 and 50, the
  // first from k-point 21 (a point of L-Gamma, labelled P) to Gamma.
  TempDir dir;
  setup(dir, "si");
  const std::string line1 = "6\t6\t6\t20\t130\t3\t30\t50\t50          # Parameters to Generate KPOINTS (Do NOT Edit This Line)\n";
  dir.write("KPOINTS", line1 + "150\nReciprocal lattice\n");
  std::string path = dir.read("NEWKPATH");
  path.replace(path.find("0.500000     0.500000     0.500000\tL"), 36, "0.29591837   0.29591837   0.29591837\tP");
  dir.write("NEWKPATH", path);
  RunResult r = band(dir, {"-hb"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string table = dir.read("BAND.dat");
  EXPECT_EQ(table.substr(0, table.find("# Band-Index")), "#K-Path(1/A) Energy-Level(eV)\n# NKPTS & NBANDS:  130  8\n");
  std::vector<Rows> bands = bands_of(table);
  Procar p = load_procar(dir.file("PROCAR"));
  ASSERT_EQ(bands[0].size(), 130u);
  EXPECT_EQ(bands[0][0][0], 0.0);
  EXPECT_NEAR(bands[0][0][1], p.energies[20][0] - 6.0, 1e-6);
  EXPECT_NEAR(bands[0][29][0], std::sqrt(3.0) / 2 * kTwoPiOverA * 29 / 49, 2e-6);  // k-point 49 is Gamma
  EXPECT_EQ(bands[0][30][0], bands[0][29][0]);
  EXPECT_NE(dir.read("KLABELS").find(strprintf("\tGAMMA\t%lf\n", bands[0][30][0])), std::string::npos);
  std::string gap;
  ASSERT_EQ(band(dir, {"-HBG"}).status, 0);
  EXPECT_NE(dir.read("BAND_GAP").find("        Location of VBM:  0.000000  0.000000  0.000000\n"), std::string::npos);

  struct Case { std::string line, message; } cases[] = {
      {"6\t6\t6\t20\t130\t3\t30\t100\t0   # P", "Error: line 1 of KPOINTS gives 0 points to segment 3: every segment needs at least 1.\n"},
      {"6\t6\t6\t20\t130\t3\t30\t50\t40   # P", "Error: the segments of line 1 of KPOINTS hold 120 points, but 130 k-points follow the 20 weighted ones.\n"},
      {"6\t6\t6\t150\t0\t1\t1   # P", "Error: line 1 of KPOINTS gives 150 weighted k-points, but there are 150 k-points in all.\n"},
      {"Automatic mesh",
       "Error: line 2 of KPOINTS gives no number of k-points: the h forms need the KPOINTS of a hybrid-functional band "
       "run: line 1 as --kahse writes it, or an explicit list (line 2 the number of k-points, line 3 \"Reciprocal\", "
       "then a point and its weight a line: the weighted mesh points, then the zero-weight path points, segment after "
       "segment as NEWKPATH lists them).\n"},
      {"6\t6\t6\t20\t130\t2\t30\t100   # P", "Error: NEWKPATH lists 6 path points, but the path has 2 segments (4 end points).\n"},
  };
  for (const Case &c : cases) {
    dir.write("KPOINTS", c.line + "\n");
    r = band(dir, {"-hb"});
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.out, c.message);
  }
  ::unlink(dir.file("KPOINTS").c_str());
  EXPECT_EQ(band(dir, {"-hb"}).out, "KPOINTS IS NOT EXIST!\n");
}

// --- plain tables -----------------------------------------------------------------------

TEST(BandTables, BandDatIsThePROCAREnergiesLessTheFermiEnergyTracingOneLine) {
  TempDir dir;
  setup(dir, "si");
  RunResult r = band(dir, {"-B"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\nWritten BAND.dat file!\n"
                   "Written REFORMATTED_BAND.dat file!\nWritten BAND.pzt file!\n");
  std::string table = dir.read("BAND.dat");
  EXPECT_TRUE(starts_with(table, "#K-Path(1/A) Energy-Level(eV)\n# NKPTS & NBANDS:  150  8\n# Band-Index   1\n"
                                 " 0.000000\t-9.799472\n 0.020447\t-9.805476\n"));
  // Band 2 starts at the path's end, Gamma, just below the VBM.
  EXPECT_NE(table.find("\n\n# Band-Index   2\n 3.315737\t-0.162814\n"), std::string::npos);
  Procar p = load_procar(dir.file("PROCAR"));
  std::vector<Rows> bands = bands_of(table);
  for (int n = 0; n < 8; ++n)
    for (int i = 0; i < 150; ++i) {
      int k = n % 2 == 0 ? i : 149 - i;  // even-numbered bands run backwards
      ASSERT_NEAR(bands[n][i][1], p.energies[k][n] - 6.0, 5.01e-7) << n << " " << i;
      ASSERT_EQ(bands[n][i][0], bands[0][k][0]);
    }
  std::istringstream re(dir.read("REFORMATTED_BAND.dat"));
  std::string line;
  std::getline(re, line);
  EXPECT_EQ(line, "#K-Path     Band-1    Band-2    Band-3    Band-4      ...     Band-n");
  std::getline(re, line);
  EXPECT_EQ(line, "  0.000000  -9.799472  -7.138829  -1.365306  -1.365306  1.378234  3.190697  3.190697  7.563826  ");
  EXPECT_TRUE(dir.exists("BAND.pzt"));
}

// The charts come from the tables the run holds, equal to what the converters
// draw from the files it wrote.
TEST(BandTables, ChartsFromMemoryEqualChartsOfTheWrittenTables) {
  TempDir dir;
  setup(dir, "ge");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  ASSERT_EQ(band(dir, {"-a"}).status, 0);
  const std::string basic = dir.read("BAND.pzt"), fat = dir.read("PBAND_A1_UP.pzt");
  ASSERT_FALSE(basic.empty());
  ASSERT_FALSE(fat.empty());
  {
    ScopedChdir here(dir.path());
    EXPECT_EQ(convert_basic_band("BAND.dat", 2), "BAND.pzt");
    EXPECT_EQ(convert_fat_band("PBAND_A1_UP.dat"), "PBAND_A1_UP.pzt");
  }
  EXPECT_EQ(dir.read("BAND.pzt"), basic);
  EXPECT_EQ(dir.read("PBAND_A1_UP.pzt"), fat);
}

TEST(BandTables, SpinPolarisedTablesTakeUpAndDownFromTheTwoBlocks) {
  TempDir dir;
  setup(dir, "ge");
  RunResult r = band(dir, {"-b"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kNote) + "Written Fermi_Energy File!\nWritten KLABELS file!\nWritten BAND.dat file!\n"
                   "Written REFORMATTED_BAND_UP.dat file!\nWritten REFORMATTED_BAND_DW.dat file!\n"
                   "Written BAND.pzt file!\n");
  Procar p = load_procar(dir.file("PROCAR"));
  std::vector<Rows> bands = bands_of(dir.read("BAND.dat"));
  ASSERT_EQ(bands.size(), 12u);
  for (int n = 0; n < 12; ++n)
    for (int i = 0; i < 219; ++i) {
      int k = n % 2 == 0 ? i : 218 - i;
      ASSERT_EQ(bands[n][i].size(), 3u);
      ASSERT_NEAR(bands[n][i][1], p.energies[k][n] - 5.3257, 5.01e-7);
      ASSERT_NEAR(bands[n][i][2], p.energies[219 + k][n] - 5.3257, 5.01e-7);
    }
  for (const char *spin : {"UP", "DW"}) {
    std::istringstream in(dir.read(std::string("REFORMATTED_BAND_") + spin + ".dat"));
    std::string line;
    std::getline(in, line);
    for (int k = 0; k < 219; ++k) {
      ASSERT_TRUE(std::getline(in, line));
      std::vector<double> v = numbers_of(line);
      ASSERT_EQ(v.size(), 13u);
      EXPECT_NEAR(v[12], p.energies[(spin[0] == 'U' ? 0 : 219) + k][11] - 5.3257, 5.01e-7);
    }
  }
}

// --- projected tables -------------------------------------------------------------------

namespace {

// Checks each row of a projected table: distance and energy as in BAND.dat, and
// the weights as want(block, band) gives them for the row's k-point.
template <class Want>
void expect_projected(const TempDir &dir, const std::string &name, const std::vector<Rows> &plain, int energy_col,
                      std::size_t columns, Want want, double tolerance = 2e-6) {
  std::vector<Rows> bands = bands_of(dir.read(name));
  ASSERT_EQ(bands.size(), plain.size()) << name;
  for (std::size_t n = 0; n < bands.size(); ++n) {
    int nk = static_cast<int>(bands[n].size());
    for (int i = 0; i < nk; ++i) {
      const std::vector<double> &row = bands[n][i];
      ASSERT_EQ(row.size(), 2 + columns) << name;
      ASSERT_EQ(row[0], plain[n][i][0]) << name;
      ASSERT_EQ(row[1], plain[n][i][energy_col]) << name;
      int k = n % 2 == 0 ? i : nk - 1 - i;
      std::vector<double> w = want(k, static_cast<int>(n));
      for (std::size_t c = 0; c < columns; ++c) ASSERT_NEAR(row[2 + c], w[c], tolerance) << name << " " << n << " " << i;
    }
  }
}

std::vector<double> add(std::vector<double> a, const std::vector<double> &b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

}  // namespace

TEST(BandTables, AtomTablesSumToTheTotRowAndElementTablesSumTheirAtoms) {
  TempDir dir;
  setup(dir, "si");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  std::vector<Rows> plain = bands_of(dir.read("BAND.dat"));
  RunResult r = band(dir, {"-a"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\nWritten PBAND_A1.dat file!\n"
                   "Written PBAND_A1.pzt File!\nWritten PBAND_A2.dat file!\nWritten PBAND_A2.pzt File!\n");
  ASSERT_EQ(band(dir, {"-e"}).status, 0);
  EXPECT_TRUE(starts_with(dir.read("PBAND_Si.dat"),
                          "#K-Path          Energy     s     py     pz     px    dxy    dyz    dz2    dxz    dx2    tot\n"
                          "# NKPTS & NBANDS:  150  8\n# Band-Index   1\n 0.000000\t-9.799472\t0.452887\t"));
  Procar p = load_procar(dir.file("PROCAR"));
  expect_projected(dir, "PBAND_A1.dat", plain, 1, 10, [&](int k, int n) { return p.rows[k][n][0]; });
  expect_projected(dir, "PBAND_A2.dat", plain, 1, 10, [&](int k, int n) { return p.rows[k][n][1]; });
  // Both atoms together are the tot row of PROCAR (up to its 7-decimal rounding).
  expect_projected(dir, "PBAND_Si.dat", plain, 1, 10, [&](int k, int n) {
    std::vector<double> sum = add(p.rows[k][n][0], p.rows[k][n][1]);
    for (std::size_t c = 0; c < 10; ++c) EXPECT_NEAR(sum[c], p.rows[k][n][2][c], 2e-7);
    return sum;
  });
  ASSERT_EQ(band(dir, {"-m", "1-2"}).status, 0);
  EXPECT_EQ(dir.read("PBAND_SUM_1-2.dat"), dir.read("PBAND_Si.dat"));
}

TEST(BandTables, SpinPolarisedElementTablesSumEachBlock) {
  TempDir dir;
  setup(dir, "ge");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  std::vector<Rows> plain = bands_of(dir.read("BAND.dat"));
  RunResult r = band(dir, {"-he"});
  EXPECT_EQ(r.status, 1);  // the h forms need a hybrid KPOINTS
  r = band(dir, {"-E"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kNote) + "Written Fermi_Energy File!\nWritten KLABELS file!\n"
                   "Written PBAND_Ge_UP.dat file!\nWritten PBAND_Ge_DW.dat file!\n"
                   "Written PBAND_Ge_UP.pzt File!\nWritten PBAND_Ge_DW.pzt File!\n");
  Procar p = load_procar(dir.file("PROCAR"));
  expect_projected(dir, "PBAND_Ge_UP.dat", plain, 1, 10,
                   [&](int k, int n) { return add(p.rows[k][n][0], p.rows[k][n][1]); });
  expect_projected(dir, "PBAND_Ge_DW.dat", plain, 2, 10,
                   [&](int k, int n) { return add(p.rows[219 + k][n][0], p.rows[219 + k][n][1]); });
  ASSERT_EQ(band(dir, {"-m", "2"}).status, 0);
  expect_projected(dir, "PBAND_SUM_DW_2.dat", plain, 2, 10, [&](int k, int n) { return p.rows[219 + k][n][1]; });
  EXPECT_TRUE(dir.exists("PBAND_SUM_UP_2.dat"));
}

TEST(BandTables, FColumnsComeFromPROCARAndMustFitTheStructure) {
  TempDir dir;
  setup(dir, "ptse2");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  std::vector<Rows> plain = bands_of(dir.read("BAND.dat"));
  ASSERT_EQ(band(dir, {"-e"}).status, 0);
  std::string pt = dir.read("PBAND_Pt.dat");
  EXPECT_EQ(pt.substr(0, pt.find('\n') + 1),
            "#K-Path          Energy     s     py     pz     px    dxy    dyz    dz2    dxz    dx2    f1    f2    f3    "
            "f4    f5    f6    f7    tot\n");
  Procar p = load_procar(dir.file("PROCAR"));
  expect_projected(dir, "PBAND_Pt.dat", plain, 1, 17, [&](int k, int n) { return p.rows[k][n][0]; });
  expect_projected(dir, "PBAND_Se.dat", plain, 1, 17,
                   [&](int k, int n) { return add(p.rows[k][n][1], p.rows[k][n][2]); });
  // The columns are the file's, whatever the elements: the same PROCAR beside
  // a structure of light elements gives the same tables.
  const std::string pt_table = dir.read("PBAND_Pt.dat");
  std::string pos = dir.read("POSCAR");
  pos.replace(pos.find("Pt Se"), 5, "Ni Se");
  dir.write("POSCAR", pos);
  ASSERT_EQ(band(dir, {"-e"}).status, 0);
  EXPECT_EQ(dir.read("PBAND_Ni.dat"), pt_table);
  ASSERT_EQ(band(dir, {"-o", "1", "f1", "f7"}).status, 0);
  EXPECT_NE(dir.read("SELECT_ORBITS_LIST").find("   10             f1            T\n"), std::string::npos);
  expect_projected(dir, "PBAND_SUM.dat", plain, 1, 1,
                   [&](int k, int n) { return std::vector<double>{p.rows[k][n][0][9] + p.rows[k][n][0][15]}; },
                   5e-4 + 1e-9);
}

// A symbol given to two types makes one element table of all its atoms: the
// table of the atoms' sum.
TEST(BandTables, ElementTablesAreTheSumTablesOfTheirAtoms) {
  TempDir dir;
  setup(dir, "ptse2");
  std::string pos = dir.read("POSCAR");
  pos.replace(pos.find("Pt Se\n    1 2"), 13, "Se Pt Se\n    1 1 1");
  dir.write("POSCAR", pos);
  RunResult r = band(dir, {"-e"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Written PBAND_Se.dat file!\nWritten PBAND_Se.pzt File!\nWritten PBAND_Pt.dat file!\n"
                       "Written PBAND_Pt.pzt File!\n"),
            std::string::npos)
      << r.out;
  ASSERT_EQ(band(dir, {"-m", "1", "3"}).status, 0);
  ASSERT_EQ(band(dir, {"-m", "2"}).status, 0);
  EXPECT_EQ(dir.read("PBAND_Se.dat"), dir.read("PBAND_SUM_1_3.dat"));
  EXPECT_EQ(dir.read("PBAND_Pt.dat"), dir.read("PBAND_SUM_2.dat"));
}

// Bi (Z 83) with the nine lm columns of a POTCAR without f projectors: the
// tables take the file's columns, and f words name no column of it.
TEST(BandTables, AHeavyElementWithoutFColumnsTakesTheFilesColumns) {
  TempDir dir;
  for (const char *f : {"PROCAR", "POSCAR", "NEWKPATH", "DOSCAR"}) dir.copy_data(std::string("band/bii_") + f, f);
  dir.write("INCAR", "ISPIN = 1\nLORBIT = 11\n");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  std::vector<Rows> plain = bands_of(dir.read("BAND.dat"));
  Procar p = load_procar(dir.file("PROCAR"));
  for (const char *sub : {"-a", "-e"}) {
    RunResult r = band(dir, {sub});
    ASSERT_EQ(r.status, 0) << sub << r.out;
  }
  const std::string bi = dir.read("PBAND_Bi.dat");
  EXPECT_EQ(bi.substr(0, bi.find('\n') + 1),
            "#K-Path          Energy     s     py     pz     px    dxy    dyz    dz2    dxz    dx2    tot\n");
  expect_projected(dir, "PBAND_A1.dat", plain, 1, 10, [&](int k, int n) { return p.rows[k][n][0]; });
  expect_projected(dir, "PBAND_I.dat", plain, 1, 10, [&](int k, int n) { return p.rows[k][n][1]; });
  ASSERT_EQ(band(dir, {"-o", "Bi", "p"}).status, 0);
  EXPECT_EQ(dir.read("SELECT_ORBITS_LIST").find(" f1 "), std::string::npos);
  const std::vector<std::string> before = dir.listing();
  RunResult r = band(dir, {"-o", "Bi", "f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kNote) +
                       "Error: PROCAR has no f orbital channel: its orbital columns are s py pz px dxy dyz dz2 dxz dx2.\n");
  EXPECT_EQ(dir.listing(), before);
}

TEST(BandTables, OrbitalWeightsSumTheChosenColumnsOfTheChosenAtoms) {
  TempDir dir;
  setup(dir, "si");
  ASSERT_EQ(band(dir, {"-b"}).status, 0);
  std::vector<Rows> plain = bands_of(dir.read("BAND.dat"));
  Procar p = load_procar(dir.file("PROCAR"));
  RunResult r = band(dir, {"-o", "1", "s", "p", "2"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\nWritten SELECT_ATOMS_LIST file!\n"
                   "Written SELECT_ORBITS_LIST file!\nWritten PBAND_SUM.dat file!\nWritten PBAND_SUM.pzt File!\n");
  std::string table = dir.read("PBAND_SUM.dat");
  EXPECT_TRUE(starts_with(table, "#K-Path          Energy      Orbital-Weight\n# NKPTS & NBANDS:  150  8\n"
                                 "# Band-Index    1\n   0.000000    -9.799472     0.481\n"));
  // s, py, pz, px of both atoms, written with three decimals.
  const double rounding = 5e-4 + 1e-9;
  auto orbital_sum = [&](int k, int n, std::vector<int> atoms, std::vector<int> columns) {
    double sum = 0;
    for (int a : atoms)
      for (int c : columns) sum += p.rows[k][n][a - 1][c];
    return std::vector<double>{sum};
  };
  expect_projected(dir, "PBAND_SUM.dat", plain, 1, 1,
                   [&](int k, int n) { return orbital_sum(k, n, {1, 2}, {0, 1, 2, 3}); }, rounding);
  EXPECT_EQ(dir.read("SELECT_ORBITS_LIST"),
            "ORBITALS_ID  ORBITAL_LABEL  SELECTED?\n"
            "    1              s            T\n    2             py            T\n    3             pz            T\n"
            "    4             px            T\n    5            dxy            F\n    6            dyz            F\n"
            "    7            dz2            F\n    8            dxz            F\n    9            dx2            F\n");
  EXPECT_EQ(dir.read("SELECT_ATOMS_LIST"), "ATOMS_ID ATOM_LABEL  X_POSITION   Y_POSITION   Z_POSITION   SELECTED?\n"
                                           "\t1\tSi1\t0.000000\t0.000000\t0.000000\tT\n"
                                           "\t2\tSi2\t0.250000\t0.250000\t0.250000\tT\n");
  // An atom named twice counts twice; only px is marked.
  ASSERT_EQ(band(dir, {"-oa", "px", "1", "1"}).status, 0);
  expect_projected(dir, "PBAND_SUM.dat", plain, 1, 1,
                   [&](int k, int n) { return orbital_sum(k, n, {1, 1}, {3}); }, rounding);
  EXPECT_NE(dir.read("SELECT_ORBITS_LIST").find("px            T\n    5"), std::string::npos);
  EXPECT_EQ(dir.read("SELECT_ORBITS_LIST").find("py            T"), std::string::npos);
  EXPECT_NE(dir.read("SELECT_ATOMS_LIST").find("Si2\t0.250000\t0.250000\t0.250000\tF"), std::string::npos);
  // "all" selects every orbital; no words gives zero weights.
  ASSERT_EQ(band(dir, {"-O", "all", "Si"}).status, 0);
  EXPECT_EQ(dir.read("SELECT_ORBITS_LIST").find("\tF\n"), std::string::npos);
  expect_projected(dir, "PBAND_SUM.dat", plain, 1, 1,
                   [&](int k, int n) { return orbital_sum(k, n, {1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8}); }, rounding);
  ASSERT_EQ(band(dir, {"-o"}).status, 0);
  EXPECT_NE(dir.read("PBAND_SUM.dat").find("     0.000\n"), std::string::npos);
  EXPECT_EQ(dir.read("PBAND_SUM.dat").find("     0.001\n"), std::string::npos);
  // Orbital words without atom words: summed over every atom (they were
  // zero weights, with no atom selected).
  ASSERT_EQ(band(dir, {"-o", "s", "p"}).status, 0);
  expect_projected(dir, "PBAND_SUM.dat", plain, 1, 1,
                   [&](int k, int n) { return orbital_sum(k, n, {1, 2}, {0, 1, 2, 3}); }, rounding);
  EXPECT_EQ(dir.read("SELECT_ATOMS_LIST").find("\tF\n"), std::string::npos);
}

TEST(BandSelections, WordsChooseTheTables) {
  struct Case { std::vector<std::string> words; std::vector<std::string> tables; } cases[] = {
      {{"-s", "2", "1-2", "2"}, {"PBAND_A1.dat", "PBAND_A2.dat"}},
      {{"-S", "Si", "2"}, {"PBAND_A2.dat", "PBAND_Si1.dat", "PBAND_Si2.dat"}},
      {{"-sa", "all"}, {"PBAND_A1.dat", "PBAND_A2.dat"}},
      {{"-SE", "Si"}, {"PBAND_Si1.dat", "PBAND_Si2.dat"}},
      {{"-hsa", "1"}, {}},  // no hybrid KPOINTS: refused below
      {{"-M", "Si", "1"}, {"PBAND_SUM_Si_1.dat"}},
      {{"-x"}, {}},
      {{}, {}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "si");
    RunResult r = band(dir, c.words);
    std::string what = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_EQ(r.status, what == "-hsa" ? 1 : 0) << what;
    for (const std::string &t : c.tables) EXPECT_TRUE(dir.exists(t)) << what << " " << t;
    std::size_t written = 0;
    for (const std::string &f : dir.listing()) written += f.rfind("PBAND_", 0) == 0 && f.find(".dat") != std::string::npos;
    EXPECT_EQ(written, c.tables.size()) << what;
  }
  // A word in no row still reads everything and writes Fermi_Energy and KLABELS.
  TempDir dir;
  setup(dir, "si");
  RunResult r = band(dir, {"-none"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\n");
}

TEST(BandSelections, BadWordsStopTheCommandWithoutATable) {
  const std::string range = "THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= 2\n";
  struct Case { std::vector<std::string> words; std::string message; } cases[] = {
      {{"-s", "1", "3"}, range},
      {{"-s", "Fe"}, "Fe is not in element types.\n"},
      {{"-sa", "Si"}, "Please Input Atom Index!\n"},
      {{"-sa", "2-"}, range},
      {{"-se", "1"}, "Please Input Element Symbol!\n"},
      {{"-m", "0"}, range},
      {{"-m", "Xx"}, "Xx is not in element types.\n"},
      {{"-o", "s", "Xx"}, "Xx are not in element types!\n"},
      {{"-o", "f", "1"},  // no f orbitals in a PROCAR without f columns
       "Error: PROCAR has no f orbital channel: its orbital columns are s py pz px dxy dyz dz2 dxz dx2.\n"},
      {{"-o", "1", "f3"},
       "Error: PROCAR has no f3 orbital channel: its orbital columns are s py pz px dxy dyz dz2 dxz dx2.\n"},
      {{"-o", "1-5", "s"}, range},
      {{"-m", "1/x"}, "The selection word 1/x holds '/', which no selection word may hold!\n"},
      {{"-o", "../A", "s"}, "The selection word ../A holds '/', which no selection word may hold!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "si");
    const std::vector<std::string> before = dir.listing();
    RunResult r = band(dir, c.words);
    EXPECT_EQ(r.status, 1) << c.words[1];
    // The words are read before any file is written, Fermi_Energy and KLABELS included.
    EXPECT_EQ(r.out, c.message) << c.words[1];
    EXPECT_EQ(dir.listing(), before) << c.words[1];
  }
}

// The Fermi energy of a band run: FERMI_LEVEL, with or without a DOSCAR; else
// line 6 of DOSCAR, whatever the layout of its rows, from a run of the same
// structure.
TEST(BandCommand, TheFermiEnergyComesFromFermiLevelOrLineSixOfDoscar) {
  TempDir dir;
  setup(dir, "si");  // FERMI_LEVEL 6.0
  ASSERT_EQ(band(dir, {"-bg"}).status, 0);
  const std::string gap = dir.read("BAND_GAP");
  ::unlink(dir.file("DOSCAR").c_str());
  RunResult r = band(dir, {"-bg"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\nWritten BAND_GAP file!\n");
  EXPECT_EQ(dir.read("BAND_GAP"), gap);
  // The DOSCAR of the self-consistent run (lm-decomposed rows) beside a band run
  // whose INCAR gives LORBIT 10: only its line 6 is read.
  TempDir bii;
  for (const char *f : {"PROCAR", "POSCAR", "NEWKPATH", "DOSCAR"}) bii.copy_data(std::string("band/bii_") + f, f);
  bii.write("INCAR", "ISPIN = 1\nLORBIT = 10\n");
  r = band(bii, {"-bg"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(bii.read("BAND_GAP").find("      Fermi Energy (eV):  0.000000\n"), std::string::npos);
  // A DOSCAR of three atoms (E_F 5.757 eV, inside the Si valence band) is of
  // another run than the two-atom Si structure.
  ::unlink(dir.file("FERMI_LEVEL").c_str());
  dir.write("DOSCAR", "    3    3    1    0\n  0.7E+02  0.4E-09  0.4E-09  0.6E-09  0.5E-15\n  1.0E-004\n  CAR \n PtSe2\n"
                      "     17.0    -10.0    1      5.75700000      1.0\n   -10.000  0.0000E+00  0.0000E+00\n");
  const std::vector<std::string> before = dir.listing();
  r = band(dir, {"-bg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "DOSCAR has 3 atoms but POSCAR has 2: they belong to different runs!\n");
  EXPECT_EQ(dir.listing(), before);
  // Neither FERMI_LEVEL nor DOSCAR: no Fermi energy.
  ::unlink(dir.file("DOSCAR").c_str());
  r = band(dir, {"-bg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("DOSCAR IS NOT EXIST!\n: ", 0), 0u) << r.err;
}

TEST(BandCommand, InputsThatBelongToOtherRunsStopBeforeAnyOutput) {
  struct Case { std::string name, message; } cases[] = {
      {"POSCAR of 3 atoms", "Error: PROCAR lists 2 ions but POSCAR has 3 atoms: they belong to different runs.\n"},
      {"no PROCAR", "PROCAR IS NOT EXIST!\n"},
      {"ISPIN 2", "Error: PROCAR holds one spin block but INCAR gives ISPIN 2.\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "si");
    if (c.name == "no PROCAR") ::unlink(dir.file("PROCAR").c_str());
    if (c.name == "ISPIN 2") dir.write("INCAR", "ISPIN = 2\nLORBIT = 11\n");
    if (c.name == "POSCAR of 3 atoms") dir.write("POSCAR", "Si\n5.431\n0 .5 .5\n.5 0 .5\n.5 .5 0\nSi\n3\nDirect\n"
                                                           "0 0 0\n.25 .25 .25\n.5 .5 .5\n");
    std::vector<std::string> before = dir.listing();
    RunResult r = band(dir, {"-b"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.message) << c.name;
    EXPECT_EQ(dir.listing(), before) << c.name;
  }
  TempDir dir;
  RunResult r = band(dir, {"-b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("POSCAR IS NOT EXIST!\n: ", 0), 0u) << r.err;
}

// --- band gap ---------------------------------------------------------------------------

TEST(BandGap, SiliconIsIndirectFromGammaToEightyFivePercentOfGammaX) {
  TempDir dir;
  setup(dir, "si");
  RunResult r = band(dir, {"-bg"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\nWritten BAND_GAP file!\n");
  // VBM 5.837 eV at Gamma (k-point 50), CBM 6.416 eV at k-point 92, 41 of the 49
  // steps from Gamma to X (84 %).
  EXPECT_EQ(dir.read("BAND_GAP"), " ------------------------ Band Information -------------------------\n"
                                  "          Band Gap (eV):  0.578503\n"
                                  "         Band Character:  Indirect\n"
                                  "      Fermi Energy (eV):  6.000000\n"
                                  "     VBM Eigenvalue(eV):  5.837194\n"
                                  "     CBM Eigenvalue(eV):  6.415697\n"
                                  "  Highest-Occupied Band:         4\n"
                                  "  Lowest-Unoccupied Band:         5\n"
                                  "        Location of VBM:  0.000000  0.000000  0.000000\n"
                                  "        Location of CBM:  0.000000  0.418367  0.418367\n"
                                  " -------------------------------------------------------------------\n");
}

TEST(BandGap, AFermiEnergyOnABandEdgeCountsAsOccupied) {
  // E_F exactly at the VBM (the PROCAR text of band 4 at Gamma).
  TempDir dir;
  setup(dir, "si");
  std::string procar = dir.read("PROCAR");
  std::size_t at = procar.find("band   4 # energy", procar.find(" k-point   50 :")) + 17;
  std::string vbm = procar.substr(at, procar.find('#', at) - at);
  EXPECT_NEAR(std::stod(vbm), 5.837194, 1e-6);
  dir.write("FERMI_LEVEL", vbm + "\n");
  ASSERT_EQ(band(dir, {"-bg"}).status, 0);
  std::string gap = dir.read("BAND_GAP");
  EXPECT_NE(gap.find("Band Gap (eV):  0.578503\n"), std::string::npos) << gap;
  EXPECT_NE(gap.find("Highest-Occupied Band:         4\n  Lowest-Unoccupied Band:         5\n"), std::string::npos);
  // Inside the valence bands: metallic. Below every band: no valence band, no report.
  dir.write("FERMI_LEVEL", "5.0\n");
  ASSERT_EQ(band(dir, {"-bg"}).status, 0);
  EXPECT_EQ(dir.read("BAND_GAP"), " ------------------------ Band Information -------------------------\n"
                                  "          Band Character:    Metallic\n"
                                  " -------------------------------------------------------------------\n");
  for (const char *f : {"BAND_GAP", "Fermi_Energy", "KLABELS"}) ::unlink(dir.file(f).c_str());
  dir.write("FERMI_LEVEL", "-20.0\n");
  RunResult r = band(dir, {"-bg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Written Fermi_Energy File!\nWritten KLABELS file!\nError: every band of the band structure lies "
                   "above the Fermi energy (-20.000000 eV): there is no valence band, so BAND_GAP is not written.\n"
                   "No file of this run is written: its files are put in place together, when it ends well.\n");
  // Nothing of the failed run is left: neither BAND_GAP nor the Fermi_Energy and KLABELS before it.
  for (const char *f : {"BAND_GAP", "Fermi_Energy", "KLABELS"}) EXPECT_FALSE(dir.exists(f)) << f;
}

TEST(BandGap, SpinPolarisedReportHasUpDownAndTotal) {
  TempDir dir;
  setup(dir, "ge");
  ASSERT_EQ(band(dir, {"-BG"}).status, 0);
  std::string gap = dir.read("BAND_GAP");
  EXPECT_TRUE(starts_with(gap, " ------------------------ Band Information -------------------------\n"
                               "            Spin Channel:     <UP>       <DOWN>      <TOTAL>\n"
                               "           Band Gap (eV):  0.274988       0.274988       0.274988\n"));
  EXPECT_NE(gap.find("   Highest-Occupied Band:        4        4          4\n"
                     "  Lowest-Unoccupied Band:        5        5          5\n"
                     "    Location of VBM (UP):  0.000000  0.000000  0.000000\n"),
            std::string::npos);
  EXPECT_NE(gap.find(" ------------------------------------- -----------------------------\n"), std::string::npos);
}

namespace {

// A band structure of three path points, energies given band after band.
BAND toy(int ispin, const std::vector<double> &up, const std::vector<double> &down = {}) {
  BAND b;
  b.NKPTS = 3;
  b.NBANDS = static_cast<int>(up.size() / 3);
  b.kpoints = {{0, 0, 0}, {0.25, 0, 0}, {0.5, 0, 0}};
  auto by_k = [&](const std::vector<double> &e) {
    std::vector<double> v(e.size());
    for (int n = 0; n < b.NBANDS; ++n)
      for (int k = 0; k < 3; ++k) v[k * b.NBANDS + n] = e[n * 3 + k];
    return v;
  };
  if (ispin == 1) b.energies = by_k(up);
  else {
    b.energies_up = by_k(up);
    b.energies_dw = by_k(down);
  }
  return b;
}

}  // namespace

TEST(BandGap, EdgesOfSmallBandStructures) {
  const std::vector<double> D = {0, 1, 2};
  // Direct: both extrema at position 1; equal values of several bands all count.
  BAND direct = toy(1, {-2, -1, -2, -3, -1, -3, 1, 0.5, 2});
  EXPECT_EQ(direct.BandGap(1, D, 0.0, false), (std::vector<std::vector<int>>{{2, 3}, {1}, {1, 1}}));
  // Indirect: VBM at the first point, CBM at the last; a band touching E_F from below is occupied.
  BAND indirect = toy(1, {0, -1, -2, 3, 2, 1});
  EXPECT_EQ(indirect.BandGap(1, D, 0.0, false), (std::vector<std::vector<int>>{{1, 2}, {2}, {0}}));
  // A band crossing E_F: metallic, an empty result.
  EXPECT_TRUE(toy(1, {-1, 1, 2}).BandGap(1, D, 0.0, false).empty());
  // Spin-polarised: five entries also when one channel is metallic.
  BAND spin = toy(2, {-1, -1, -1, 1, 1, 1}, {-1, 1, 1, 2, 2, 2});
  EXPECT_EQ(spin.BandGap(2, D, 0.0, false), (std::vector<std::vector<int>>{{1, 0, 2, 2}, {0, 1, 2}, {}, {0, 1, 2}, {0, 1, 2}}));
}

// The total column of a spin-polarised report: each edge from the spin that
// holds it, with its band character and locations. Here the VBM is spin up's
// and the CBM spin down's, both at the second point: each spin alone is
// indirect, the two together direct.
TEST(BandGap, TheTotalColumnHasItsOwnBandCharacter) {
  BAND b = toy(2, {-0.3, -0.1, -0.4, 2.0, 2.5, 3.0}, {-0.5, -0.6, -0.7, 1.0, 0.4, 1.0});
  TempDir dir;
  ScopedChdir in(dir.path());
  b.BandGap(2, {0, 1, 2}, 0.0, true);
  const std::string gap = dir.read("BAND_GAP");
  EXPECT_NE(gap.find("           Band Gap (eV):  2.100000       0.900000       0.500000\n"
                     "          Band Character:  Indirect       Indirect       Direct\n"),
            std::string::npos)
      << gap;
  EXPECT_NE(gap.find("    Location of VBM (TO):  0.250000  0.000000  0.000000\n"
                     "    Location of CBM (TO):  0.250000  0.000000  0.000000\n"),
            std::string::npos)
      << gap;
}

TEST(BandGap, ConductionBandTest) {
  struct Case { std::vector<double> e; int kind; } cases[] = {
      {{1, 2, 3}, 1}, {{-1, -2, -3}, -1}, {{-1, 1}, 0}, {{1, -1}, 0},
      {{0, -1, -2}, -1},  // at E_F first: occupied
      {{-1, 0, -2}, -1},  // touching E_F from below
      {{1, 0, 2}, 0},     // touching E_F from above: it is occupied there
      {{0}, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(Ifconduction_band(c.e, 0.0), c.kind) << c.e[0];
}
