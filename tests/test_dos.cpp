// Command tests of --dos on real DOSCARs: total, per-atom, per-element,
// selection and orbital tables against the DOSCAR columns, integrals against
// the electron count, the Fermi-level override, selection words, layout checks
// and band centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

#include "qx_Chart.h"
#include "testutil.h"
#include "textio.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// A DOSCAR read independently of the program: total rows and per-atom rows.
struct Doscar {
  int nions = 0, nedos = 0;
  double efermi = 0;
  Rows total;
  std::vector<Rows> atoms;
};

Doscar load_doscar(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  Doscar d;
  std::getline(in, line);
  d.nions = static_cast<int>(numbers_of(line)[1]);
  for (int i = 0; i < 5; ++i) std::getline(in, line);
  std::vector<double> h = numbers_of(line);
  d.nedos = static_cast<int>(h[2]);
  d.efermi = h[3];
  for (int i = 0; i < d.nedos && std::getline(in, line); ++i) d.total.push_back(numbers_of(line));
  while (std::getline(in, line)) {
    d.atoms.emplace_back();
    for (int i = 0; i < d.nedos && std::getline(in, line); ++i) d.atoms.back().push_back(numbers_of(line));
  }
  return d;
}

// Numeric rows of a table (lines holding '#' skipped).
Rows table(const TempDir &dir, const std::string &name) {
  std::istringstream in(dir.read(name));
  Rows rows;
  std::string line;
  while (std::getline(in, line))
    if (line.find('#') == std::string::npos && !numbers_of(line).empty()) rows.push_back(numbers_of(line));
  return rows;
}

std::string first_lines(const std::string &text, int n) {
  std::size_t p = 0;
  for (int i = 0; i < n && p != std::string::npos; ++i) p = text.find('\n', p + (i ? 1 : 0));
  return text.substr(0, p == std::string::npos ? text.size() : p + 1);
}

// Copies DOSCAR, POSCAR and INCAR of a fixture (the INCAR text given, or the fixture's).
void setup(const TempDir &dir, const std::string &run, const std::string &incar = "") {
  dir.copy_data("dos/" + run + "_DOSCAR", "DOSCAR");
  dir.copy_data("dos/" + run + "_POSCAR", "POSCAR");
  if (incar.empty())
    dir.copy_data("dos/" + run + "_INCAR", "INCAR");
  else
    dir.write("INCAR", incar);
}

const char *kNote = "You should use the self-consistent calculation fermi_level!\n";
const std::string kSpin2 = "ISPIN = 2\nLORBIT = 11\n";

RunResult dos(const TempDir &dir, std::vector<std::string> words) {
  words.insert(words.begin(), "--dos");
  return run_lattivox(dir.path(), words);
}

// Running trapezoid integral of column c of rows over column 0.
std::vector<double> trapezoid(const Rows &rows, std::size_t c) {
  std::vector<double> out(rows.size(), 0.0);
  for (std::size_t i = 1; i < rows.size(); ++i)
    out[i] = out[i - 1] + (rows[i][0] - rows[i - 1][0]) * (rows[i][c] + rows[i - 1][c]) / 2;
  return out;
}

// Linear interpolation of column c at energy 0 (the Fermi level).
double at_fermi_level(const Rows &rows, std::size_t c) {
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i - 1][0] <= 0 && rows[i][0] > 0) {
      double t = -rows[i - 1][0] / (rows[i][0] - rows[i - 1][0]);
      return rows[i - 1][c] + t * (rows[i][c] - rows[i - 1][c]);
    }
  return NAN;
}

// Each table row: energy minus E_F, the expected column values, their sum.
void expect_projected_table(const Rows &got, const Doscar &d, double ef, const Rows &expected_cols,
                            const std::string &what) {
  ASSERT_EQ(got.size(), static_cast<std::size_t>(d.nedos)) << what;
  for (int i = 0; i < d.nedos; ++i) {
    ASSERT_EQ(got[i].size(), expected_cols[i].size() + 2) << what;
    EXPECT_NEAR(got[i][0], d.total[i][0] - ef, 1e-6) << what;
    double sum = 0;
    for (std::size_t c = 0; c < expected_cols[i].size(); ++c) {
      EXPECT_NEAR(got[i][c + 1], expected_cols[i][c], 1e-6 + 1e-9 * std::fabs(expected_cols[i][c])) << what;
      sum += expected_cols[i][c];
    }
    EXPECT_NEAR(got[i].back(), sum, 2e-6 + 1e-9 * std::fabs(sum)) << what;
  }
}

// Every value column of an integrated table is the running integral of the same
// column of the table beside it.
void expect_integrals(const Rows &pdos, const Rows &ipdos, const std::string &what) {
  ASSERT_EQ(pdos.size(), ipdos.size()) << what;
  for (std::size_t c = 1; c < pdos[0].size(); ++c) {
    std::vector<double> want = trapezoid(pdos, c);
    for (std::size_t i = 0; i < pdos.size(); ++i)
      ASSERT_NEAR(ipdos[i][c], want[i], 1e-4 + 1e-5 * std::fabs(want[i])) << what << " column " << c;
  }
}

// Sum over the listed atoms (1-based) of the given DOSCAR columns, per point.
Rows column_sums(const Doscar &d, const std::vector<int> &atoms, const std::vector<int> &cols) {
  Rows out(d.nedos, std::vector<double>(cols.size(), 0.0));
  for (int a : atoms)
    for (int i = 0; i < d.nedos; ++i)
      for (std::size_t c = 0; c < cols.size(); ++c)
        out[i][c] += cols[c] < 0 ? 0.0 : d.atoms[a - 1][i][cols[c]];
  return out;
}

std::vector<int> span(int first, int last, int step = 1) {
  std::vector<int> v;
  for (int i = first; i <= last; i += step) v.push_back(i);
  return v;
}

}  // namespace

TEST(DosTables, TotalDosIsTheDoscarShiftedByTheFermiEnergy) {
  struct Case { const char *run; std::string incar; int ispin; } cases[] = {
      {"mg4v2bi2o12", "", 1}, {"fe2o3", kSpin2, 2}};
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, c.run, c.incar);
    Doscar d = load_doscar(dir.file("DOSCAR"));
    RunResult r = dos(dir, {"-t"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kNote) + "Written TDOS.dat File!\nWritten ITDOS.dat File!\n"
                     "Written TDOS.pzt File!\nWritten ITDOS.pzt File!\nWritten Fermi_Energy File!\n");
    EXPECT_EQ(dir.read("Fermi_Energy"),
              "\t\t#The Fermi_Energy is read from DOSCAR.The data in TDOS.dat has shifted efermi to 0 ev.\n" +
                  std::string(c.ispin == 1 ? "\t\t1.951928" : "\t\t3.591246"));
    std::string head = c.ispin == 1 ? "  #Energy        TDOS\n"
                                    : "  #Energy        TDOS\n  #Energy        TDOS-UP        TDOS-DOWN\n";
    EXPECT_EQ(first_lines(dir.read("TDOS.dat"), c.ispin), head);
    EXPECT_EQ(first_lines(dir.read("ITDOS.dat"), c.ispin), head);
    Rows t = table(dir, "TDOS.dat"), it = table(dir, "ITDOS.dat");
    ASSERT_EQ(t.size(), 301u);
    for (int i = 0; i < d.nedos; ++i) {
      ASSERT_EQ(t[i].size(), static_cast<std::size_t>(1 + c.ispin));
      EXPECT_NEAR(t[i][0], d.total[i][0] - d.efermi, 1e-6);
      for (int s = 1; s <= c.ispin; ++s) EXPECT_NEAR(t[i][s], d.total[i][s], 5.0001e-7);
    }
    // The integrated table is DOSCAR's own integrated column(s).
    ASSERT_EQ(it.size(), 301u);
    for (int i = 0; i < d.nedos; ++i)
      for (int s = 1; s <= c.ispin; ++s) EXPECT_NEAR(it[i][s], d.total[i][c.ispin + s], 5.0001e-7);
    // The chart holds the table; the spin-down channel is drawn negative.
    Fl_Chart_QXMOD chart;
    chart.read(dir.file("TDOS.pzt").c_str());
    ASSERT_EQ(chart.series.size(), static_cast<std::size_t>(c.ispin + 1));
    EXPECT_EQ(chart.series[0].NAME, c.ispin == 1 ? "TDOS" : "TDOS_up");
    EXPECT_EQ(chart.series.back().NAME, "NULL");
    for (int s = 0; s < c.ispin; ++s)
      for (int i = 0; i < d.nedos; ++i) {
        EXPECT_FLOAT_EQ(chart.series[s].points[i][0], static_cast<float>(t[i][0]));
        EXPECT_FLOAT_EQ(chart.series[s].points[i][1], static_cast<float>(s == 0 ? t[i][1] : -t[i][2]));
      }
  }
}

TEST(DosTables, IntegratedDosCountsTheValenceElectrons) {
  // Si: 2 atoms x 4 electrons; the DOS is empty in the gap, so the count stays
  // flat across the Fermi level.
  TempDir si;
  setup(si, "si_relax");
  ASSERT_EQ(dos(si, {"-t"}).status, 0);
  Rows it = table(si, "ITDOS.dat");
  EXPECT_NEAR(at_fermi_level(it, 1), 8.0, 0.03);
  Rows t = table(si, "TDOS.dat");
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i][0] > -0.06 && t[i][0] < 0.11) {
      EXPECT_LT(t[i][1], 0.002) << t[i][0];
    }
  // Fe2O3: 12 Fe x 8 + 18 O x 6 = 204 electrons, up and down together; VASP's
  // own integrated columns agree.
  TempDir fe;
  setup(fe, "fe2o3", kSpin2);
  ASSERT_EQ(dos(fe, {"-t"}).status, 0);
  Rows ifo = table(fe, "ITDOS.dat");
  EXPECT_NEAR(at_fermi_level(ifo, 1) + at_fermi_level(ifo, 2), 204.0, 0.05);
  Doscar d = load_doscar(fe.file("DOSCAR"));
  Rows vasp;
  for (auto &row : d.total) vasp.push_back({row[0] - d.efermi, row[3], row[4]});
  EXPECT_NEAR(at_fermi_level(ifo, 1), at_fermi_level(vasp, 1), 0.05);
  EXPECT_NEAR(at_fermi_level(ifo, 2), at_fermi_level(vasp, 2), 0.05);
}

// On a coarse grid a sharp semicore peak falls between two points: the running
// trapezoid of the density loses its 16 electrons (24.0 at E_F), DOSCAR's own
// integrated column counts all 40 of the cell.
TEST(DosTables, IntegratedDosOfACoarseGridIsDoscarsCount) {
  TempDir dir;
  dir.copy_data("dos/coarse_sto_DOSCAR", "DOSCAR");
  dir.copy_data("dos/coarse_sto_POSCAR", "POSCAR");
  dir.write("INCAR", "ISPIN = 1\n");
  ASSERT_EQ(dos(dir, {"-t"}).status, 0);
  Rows t = table(dir, "TDOS.dat"), it = table(dir, "ITDOS.dat");
  EXPECT_NEAR(at_fermi_level(it, 1), 40.0, 1e-6);
  std::vector<double> area = trapezoid(t, 1);
  Rows trap;
  for (std::size_t i = 0; i < t.size(); ++i) trap.push_back({t[i][0], area[i]});
  EXPECT_NEAR(at_fermi_level(trap, 1), 24.0, 0.01);
  Doscar d = load_doscar(dir.file("DOSCAR"));
  ASSERT_EQ(it.size(), d.total.size());
  for (std::size_t i = 0; i < it.size(); ++i) EXPECT_NEAR(it[i][1], d.total[i][2], 5.0001e-7) << i;
}

TEST(DosTables, SemiconductorGapsAreEmpty) {
  struct Case { const char *run; std::string incar; double lo, hi; } cases[] = {
      {"fe2o3", kSpin2, 0.1, 1.1}, {"mg4v2bi2o12", "", 0.0, 2.9}, {"bazro3", "", 0.0, 2.2}};
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, c.run, c.incar);
    ASSERT_EQ(dos(dir, {"-t"}).status, 0);
    int inside = 0;
    for (const auto &row : table(dir, "TDOS.dat"))
      if (row[0] >= c.lo && row[0] <= c.hi) {
        ++inside;
        for (std::size_t s = 1; s < row.size(); ++s) EXPECT_EQ(row[s], 0.0) << c.run << " " << row[0];
      }
    EXPECT_GE(inside, 2) << c.run;
  }
}

TEST(DosTables, AtomAndElementTablesSumTheDoscarColumns) {
  // ISPIN 1, LORBIT 11 without f columns in DOSCAR: although Bi (Z 83) is
  // heavier than La, the tables hold the nine channels the file has.
  TempDir mg;
  setup(mg, "mg4v2bi2o12");
  Doscar d = load_doscar(mg.file("DOSCAR"));
  const std::vector<int> nine = span(1, 9);
  RunResult r = dos(mg, {"-a"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Written PDOS_A20.dat FILE!\nWritten IPDOS_A20.dat FILE!\nWritten PDOS_A20.pzt File!\n"
                       "Written IPDOS_A20.pzt File!\nWritten Fermi_Energy File!\n"),
            std::string::npos);
  EXPECT_EQ(first_lines(mg.read("PDOS_A5.dat"), 1),
            "     #Energy           s          py          pz          px         dxy        dyz         dz2"
            "         dxz         dx2       tot\n");
  for (int a : {1, 5, 20}) {
    std::string n = std::to_string(a);
    expect_projected_table(table(mg, "PDOS_A" + n + ".dat"), d, d.efermi, column_sums(d, {a}, nine), "A" + n);
    expect_integrals(table(mg, "PDOS_A" + n + ".dat"), table(mg, "IPDOS_A" + n + ".dat"), "IA" + n);
  }
  ASSERT_EQ(dos(mg, {"-e"}).status, 0);
  expect_projected_table(table(mg, "PDOS_O.dat"), d, d.efermi, column_sums(d, span(9, 20), nine), "O");
  expect_projected_table(table(mg, "PDOS_V.dat"), d, d.efermi, column_sums(d, {5, 6}, nine), "V");
  expect_projected_table(table(mg, "PDOS_Bi.dat"), d, d.efermi, column_sums(d, {7, 8}, nine), "Bi");
  expect_integrals(table(mg, "PDOS_O.dat"), table(mg, "IPDOS_O.dat"), "IO");

  // f columns present (PtSe2, 17 numbers per row).
  TempDir pt;
  setup(pt, "ptse2");
  Doscar dp = load_doscar(pt.file("DOSCAR"));
  ASSERT_EQ(dos(pt, {"-a"}).status, 0);
  expect_projected_table(table(pt, "PDOS_A1.dat"), dp, dp.efermi, column_sums(dp, {1}, span(1, 16)), "Pt");

  // ISPIN 2: up columns are the odd DOSCAR columns, down the even ones.
  TempDir fe;
  setup(fe, "fe2o3", kSpin2);
  Doscar df = load_doscar(fe.file("DOSCAR"));
  ASSERT_EQ(dos(fe, {"-e"}).status, 0);
  expect_projected_table(table(fe, "PDOS_Fe_UP.dat"), df, df.efermi, column_sums(df, span(1, 12), span(1, 17, 2)), "Fe up");
  expect_projected_table(table(fe, "PDOS_Fe_DW.dat"), df, df.efermi, column_sums(df, span(1, 12), span(2, 18, 2)), "Fe dw");
  expect_projected_table(table(fe, "PDOS_O_DW.dat"), df, df.efermi, column_sums(df, span(13, 30), span(2, 18, 2)), "O dw");
  expect_integrals(table(fe, "PDOS_Fe_DW.dat"), table(fe, "IPDOS_Fe_DW.dat"), "IFe dw");
  // The chart draws the down table negative.
  Fl_Chart_QXMOD chart;
  chart.read(fe.file("PDOS_Fe.pzt").c_str());
  ASSERT_EQ(chart.series.size(), 21u);  // 10 up, 10 down, zero line
  EXPECT_EQ(chart.series[10].NAME, "s_dw");
  Rows down = table(fe, "PDOS_Fe_DW.dat");
  for (int i = 0; i < df.nedos; ++i) EXPECT_FLOAT_EQ(chart.series[14].points[i][1], static_cast<float>(-down[i][5]));
  EXPECT_FLOAT_EQ(static_cast<float>(chart.MAXY), static_cast<float>(-chart.MINY));
}

TEST(DosTables, FermiLevelFileReplacesTheDoscarValue) {
  TempDir dir;
  setup(dir, "mg4v2bi2o12");
  dir.write("FERMI_LEVEL", "-1.5\n");
  Doscar d = load_doscar(dir.file("DOSCAR"));
  RunResult r = dos(dir, {"-efermi"});
  EXPECT_EQ(r.out, "-1.500000\n");
  ASSERT_EQ(dos(dir, {"-t"}).status, 0);
  EXPECT_EQ(dir.read("Fermi_Energy"),
            "\t\t#The Fermi_Energy is read from DOSCAR.The data in TDOS.dat has shifted efermi to 0 ev.\n\t\t-1.500000");
  Rows t = table(dir, "TDOS.dat");
  for (int i = 0; i < d.nedos; ++i) EXPECT_NEAR(t[i][0], d.total[i][0] + 1.5, 1e-6);
  ASSERT_EQ(dos(dir, {"-sa", "3"}).status, 0);
  EXPECT_NEAR(table(dir, "PDOS_A3.dat")[0][0], d.total[0][0] + 1.5, 1e-6);
  ASSERT_EQ(dos(dir, {"-bc", "3"}).status, 0);
  EXPECT_NE(dir.read("Band_Center").find(strprintf("Energy window for integration is from %lf to %lf.\n",
                                                   d.total.front()[0] + 1.5, d.total.back()[0] + 1.5)),
            std::string::npos);
}

TEST(DosSelections, WordsChooseTheTables) {
  // Mg4V2Bi2O12: Mg 1-4, V 5-6, Bi 7-8, O 9-20.
  struct Case { std::vector<std::string> words; std::vector<std::string> tables; } cases[] = {
      {{"-s", "1-3", "7"}, {"PDOS_A1.dat", "PDOS_A2.dat", "PDOS_A3.dat", "PDOS_A7.dat"}},
      {{"-S", "V", "2"}, {"PDOS_A2.dat", "PDOS_V1.dat", "PDOS_V2.dat"}},
      {{"-se", "V", "Bi"}, {"PDOS_V1.dat", "PDOS_V2.dat", "PDOS_Bi1.dat", "PDOS_Bi2.dat"}},
      {{"-sa", "all", "99"}, {"PDOS_A1.dat", "PDOS_A20.dat"}},
      {{"-m", "V", "O"}, {"PDOS_SUM_V_O.dat", "IPDOS_SUM_V_O.dat", "SELECT_ATOMS_LIST"}},
      {{"-m", "1-3", "7"}, {"PDOS_SUM_1-3_7.dat", "IPDOS_SUM_1-3_7.dat"}},
      // a number word is its value, whatever its leading zeros
      {{"-sa", "0000000007", "000000000000000000000000012"}, {"PDOS_A7.dat", "PDOS_A12.dat"}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "mg4v2bi2o12");
    RunResult r = dos(dir, c.words);
    EXPECT_EQ(r.status, 0) << c.words[1];
    for (const std::string &t : c.tables) EXPECT_TRUE(dir.exists(t)) << c.words[1] << " " << t;
  }
  // -s all 2 selects every atom once; -m sums exactly the selected atoms.
  TempDir dir;
  setup(dir, "mg4v2bi2o12");
  ASSERT_EQ(dos(dir, {"-m", "V", "O"}).status, 0);
  Doscar d = load_doscar(dir.file("DOSCAR"));
  std::vector<int> atoms = {5, 6};
  for (int a = 9; a <= 20; ++a) atoms.push_back(a);
  expect_projected_table(table(dir, "PDOS_SUM_V_O.dat"), d, d.efermi, column_sums(d, atoms, span(1, 9)), "V O");
  std::string list = dir.read("SELECT_ATOMS_LIST");
  EXPECT_EQ(first_lines(list, 3),
            "ATOMS_ID ATOM_LABEL  X_POSITION   Y_POSITION   Z_POSITION   SELECTED?\n"
            "\t1\tMg1\t0.750000\t0.101644\t0.282490\tF\n\t2\tMg2\t0.249999\t0.898355\t0.717510\tF\n");
  EXPECT_NE(list.find("\t5\tV1\t"), std::string::npos);
  EXPECT_NE(list.find("\t20\tO12\t"), std::string::npos);
}

TEST(DosSelections, BadWordsStopEverySubOption) {
  const std::string range = "THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= 20\n";
  struct Case { std::vector<std::string> words; std::string message; } cases[] = {
      {{"-s", "1", "99"}, range},        {{"-s", "2-1"}, range},          {{"-s", "Fe", "1"}, "Fe is not in element types.\n"},
      {{"-sa", "3-"}, range},            {{"-sa", "1-4294967297"}, range}, {{"-sa", "4294967297"}, range}, {{"-sa", "000000000000000000000000000000000000021"}, range},            {{"-sa", "V"}, "Please Input Atom Index!\n"},
      {{"-se", "2"}, "Please Input Element Symbol!\n"}, {{"-se", "all"}, "all is not in element types.\n"},
      {{"-m", "1", "99"}, range},        {{"-m", "2-1"}, range},          {{"-m", "Xx", "V"}, "Xx is not in element types.\n"},
      {{"-bc", "99"}, range},            {{"-bc", "V", "Xx"}, "Xx is not in element types.\n"},
      {{"-o", "0", "s"}, range},         {{"-o", "1", "s", "Xx", "p"}, "Xx is not in element types.\n"},
      {{"-m", "1-2/x"}, "The selection word 1-2/x holds '/', which no selection word may hold!\n"},
      {{"-s", "../A1"}, "The selection word ../A1 holds '/', which no selection word may hold!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "mg4v2bi2o12");
    std::vector<std::string> before = dir.listing();
    RunResult r = dos(dir, c.words);
    EXPECT_EQ(r.status, 1) << c.words[1];
    EXPECT_EQ(r.out, kNote + c.message) << c.words[1];
    EXPECT_EQ(dir.listing(), before) << c.words[1];
  }
}

TEST(DosSelections, RepeatedSpeciesMakeOneElementTable) {
  // The Fe2O3 cell with its Fe split into two types: Fe 1-6, O 7-24, Fe 25-30.
  TempDir dir;
  setup(dir, "fe2o3", kSpin2);
  std::string pos = dir.read("POSCAR");
  pos.replace(pos.find(" Fe  O  \n  12  18"), 17, " Fe  O  Fe\n  6  18  6");
  std::string lines;
  std::istringstream in(pos);
  std::vector<std::string> l;
  for (std::string s; std::getline(in, s);) l.push_back(s);
  // Atom lines 7-12 of the Fe block move behind the O block.
  std::rotate(l.begin() + 8 + 6, l.begin() + 8 + 12, l.begin() + 8 + 30);
  for (auto &s : l) lines += s + "\n";
  dir.write("POSCAR", lines);
  Doscar d = load_doscar(dir.file("DOSCAR"));
  RunResult r = dos(dir, {"-e"});
  EXPECT_EQ(r.status, 0);
  std::size_t first = r.out.find("Written PDOS_Fe_UP.dat file!");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r.out.find("Written PDOS_Fe_UP.dat file!", first + 1), std::string::npos);
  std::vector<int> fe = span(1, 6);
  for (int a = 25; a <= 30; ++a) fe.push_back(a);
  expect_projected_table(table(dir, "PDOS_Fe_UP.dat"), d, d.efermi, column_sums(d, fe, span(1, 17, 2)), "Fe");
  // Per-atom tables number the atoms through both Fe types.
  ASSERT_EQ(dos(dir, {"-se", "Fe"}).status, 0);
  EXPECT_TRUE(dir.exists("PDOS_Fe12_DW.dat"));
  expect_projected_table(table(dir, "PDOS_Fe7_DW.dat"), d, d.efermi, column_sums(d, {25}, span(2, 18, 2)), "Fe7");
}

TEST(DoscarLayout, IsCheckedAgainstTheData) {
  struct Case {
    const char *name;
    const char *run;
    std::string incar;
    std::string sub;
    std::string message;
  } cases[] = {
      {"ISPIN 2 data, no ISPIN in INCAR", "fe2o3", "LORBIT = 11\n", "-t",
       "DOSCAR holds ISPIN 2 data (5 numbers per total-DOS row) but INCAR gives ISPIN 1!\n"},
      {"atoms of another structure", "ptse2", "", "-e", ""},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, c.run, c.incar);
    if (std::string(c.name) == "atoms of another structure") dir.copy_data("dos/mg4v2bi2o12_POSCAR", "POSCAR");
    RunResult r = dos(dir, {c.sub});
    EXPECT_EQ(r.status, 1) << c.name;
    std::string msg = c.message.empty() ? "DOSCAR has 3 atoms but POSCAR has 20: they belong to different runs!\n"
                                        : c.message;
    EXPECT_EQ(r.out, kNote + msg) << c.name;
    EXPECT_FALSE(dir.exists("TDOS.dat") || dir.exists("PDOS_A1.dat") || dir.exists("PDOS_Pt.dat")) << c.name;
  }
}

TEST(DoscarLayout, TruncatedFilesAreRefused) {
  TempDir src;
  setup(src, "mg4v2bi2o12");
  std::string full = src.read("DOSCAR");
  auto cut_after_lines = [&](int n) {
    std::size_t p = 0;
    for (int i = 0; i < n; ++i) p = full.find('\n', p) + 1;
    return full.substr(0, p);
  };
  std::string mid_row = cut_after_lines(3000);
  mid_row += "   -3.123  0.1000E-01  0.2000E-01";  // a row cut in its middle, no line end
  struct Case { const char *name; std::string doscar; std::string sub; std::string message; } cases[] = {
      {"cut in the total DOS", cut_after_lines(100), "-t", "DOSCAR ends at line 100, inside the total DOS: the file is truncated!\n"},
      {"cut between two atom blocks", cut_after_lines(6 + 301 + 5 * 302), "-a",
       "DOSCAR ends at line 1817, inside the block of atom 6: the file is truncated!\n"},
      {"cut in a row", mid_row, "-e", "DOSCAR line 3001 holds 3 numbers where 10 are expected!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "mg4v2bi2o12");
    dir.write("DOSCAR", c.doscar);
    RunResult r = dos(dir, {c.sub});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, kNote + c.message) << c.name;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"DOSCAR", "INCAR", "POSCAR"})) << c.name;
  }
  // The totals alone (-t, -efermi) leave the projected blocks unread: a file
  // cut inside them gives the messages and tables of the whole file.
  TempDir whole;
  setup(whole, "mg4v2bi2o12");
  const RunResult whole_t = dos(whole, {"-t"}), whole_efermi = dos(whole, {"-efermi"});
  ASSERT_EQ(whole_t.status, 0);
  const std::vector<std::string> tables = {"TDOS.dat", "ITDOS.dat", "TDOS.pzt", "ITDOS.pzt", "Fermi_Energy"};
  for (const std::string &doscar : {cut_after_lines(6 + 301 + 5 * 302), mid_row}) {
    TempDir dir;
    setup(dir, "mg4v2bi2o12");
    dir.write("DOSCAR", doscar);
    const RunResult t = dos(dir, {"-t"}), efermi = dos(dir, {"-efermi"});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(t.out, whole_t.out);
    for (const std::string &name : tables) EXPECT_EQ(dir.read(name), whole.read(name)) << name;
    EXPECT_EQ(efermi.status, 0);
    EXPECT_EQ(efermi.out, whole_efermi.out);
  }
}

TEST(DoscarLayout, HeaderCountsAnIntCannotHoldAreRefused) {
  // Counts of line 1 (atoms) and line 6 (NEDOS) that are no whole number an
  // int holds: refused before anything is read or written.
  const std::string line6 = "     16.35710046     -7.33012375  %s      5.83318605      1.00000000\n";
  // (Not a finite number at all, the line is damaged and quoted.)
  const std::string line6_inf = "DOSCAR line 6 is no valid header line: " + strprintf(line6.c_str(), "inf");
  struct Case { const char *line1; const char *nedos; std::string message; } cases[] = {
      {"   2   99999999999   0   0", "301", "DOSCAR line 1 is no valid header line!\n"},
      {"   2   2147483648   0   0", "301", "DOSCAR line 1 is no valid header line!\n"},
      {"   2   2   0   inf", "301", "DOSCAR line 1 is no valid header line:    2   2   0   inf\n"},
      {"   2   2   0   0", "2147483648", "DOSCAR line 6 is no valid header line!\n"},
      {"   2   2   0   0", "inf", line6_inf},
      {"   2   2   0   0", "301.5", "DOSCAR line 6 is no valid header line!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, "si_relax");
    std::string doscar = dir.read("DOSCAR");
    std::string rest = doscar.substr(first_lines(doscar, 6).size());
    std::string head = first_lines(doscar, 5).substr(first_lines(doscar, 1).size());
    dir.write("DOSCAR", std::string(c.line1) + "\n" + head + strprintf(line6.c_str(), c.nedos) + rest);
    for (const char *sub : {"-t", "-efermi"}) {
      RunResult r = dos(dir, {sub});
      EXPECT_EQ(r.status, 1) << c.line1 << " " << c.nedos;
      EXPECT_EQ(r.out, c.message) << c.line1 << " " << c.nedos;
      EXPECT_EQ(r.err, "") << c.line1 << " " << c.nedos;
      EXPECT_EQ(dir.listing(), (std::vector<std::string>{"DOSCAR", "INCAR", "POSCAR"}));
    }
  }
}

namespace {

// The text with word w (0-based) of line n (1-based) replaced.
std::string with_word(const std::string &text, int n, int w, const std::string &word) {
  std::size_t b = first_lines(text, n - 1).size(), e = text.find('\n', b);
  std::istringstream in(text.substr(b, e - b));
  std::vector<std::string> words;
  std::string x;
  while (in >> x) words.push_back(x);
  words.at(w) = word;
  std::string line;
  for (const std::string &y : words) line += "  " + y;
  return text.substr(0, b) + line + text.substr(e);
}

}  // namespace

TEST(DoscarLayout, NumbersThatAreNotFiniteOrOutOfRangeAreRefused) {
  struct Case { const char *run; int line, word; const char *value; std::string sub; std::string message; } cases[] = {
      {"si_relax", 10, 1, "NaN", "-t", "DOSCAR line 10 holds a number that is not finite or out of range!\n"},
      {"si_relax", 10, 2, "1e400", "-t", "DOSCAR line 10 holds a number that is not finite or out of range!\n"},
      {"si_relax", 307, 0, "Infinity", "-efermi", "DOSCAR line 307 holds a number that is not finite or out of range!\n"},
      {"si_relax", 20, 1, "0.1000+400", "-t", "DOSCAR line 20 holds a number that is not finite or out of range!\n"},
      {"si_relax", 20, 1, "1E39", "-t", "DOSCAR line 20 holds a number that is not finite or out of range!\n"},
      // the first projected row, which tells the layout, and a later one
      {"mg4v2bi2o12", 309, 3, "NaN", "-a", "DOSCAR line 309 holds a number that is not finite or out of range!\n"},
      {"mg4v2bi2o12", 309, 3, "x", "-a", "DOSCAR line 309 holds a word that is no number!\n"},
      {"mg4v2bi2o12", 5000, 9, "-1e400", "-e", "DOSCAR line 5000 holds a number that is not finite or out of range!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, c.run);
    dir.write("DOSCAR", with_word(dir.read("DOSCAR"), c.line, c.word, c.value));
    RunResult r = dos(dir, {c.sub});
    EXPECT_EQ(r.status, 1) << c.value;
    EXPECT_EQ(r.out, kNote + c.message) << c.value;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"DOSCAR", "INCAR", "POSCAR"})) << c.value;
  }
  // A Fermi energy out of range in line 6 is a damaged header.
  TempDir head;
  setup(head, "si_relax");
  head.write("DOSCAR", with_word(head.read("DOSCAR"), 6, 3, "1e400"));
  RunResult r = dos(head, {"-t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "DOSCAR line 6 is no valid header line:   16.35710046  -7.33012375  301  1e400  1.00000000\n");
}

// A DOSCAR of the total DOS alone (the Si run's INCAR sets no LORBIT): every
// sub-option that needs the projected DOS is refused, saying why, and writes
// nothing (each wrote only Fermi_Energy, with status 0); the totals still serve.
// Beside an INCAR that does set LORBIT the reason is not an unset LORBIT (as
// it was said) but a file of other settings, or, below 10, a run without the
// RWIGS spheres those LORBITs project onto.
TEST(DoscarLayout, TotalDosAloneRefusesEveryProjectedSubOption) {
  const std::string head = std::string(kNote) + "DOSCAR holds the total DOS alone, no projected DOS";
  const std::string unset = head + ": LORBIT was not set for the run that wrote it!\n";
  const std::string other = ": the file was not written by a run with these settings!\n";
  const std::string spheres =
      ": a LORBIT below 10 projects only onto the spheres of RWIGS; else the file was not written by a run with "
      "these settings!\n";
  const struct {
    const char *incar;  // "" is the run's own, without LORBIT
    std::string message;
  } incars[] = {
      {"", unset},
      {"ISPIN = 1\n", unset},
      {"ISPIN = 1\nLORBIT = 11\n", head + ", although INCAR gives LORBIT 11" + other},
      {"LORBIT = 10\n", head + ", although INCAR gives LORBIT 10" + other},
      {"LORBIT = 14  # VASP 6\n", head + ", although INCAR gives LORBIT 14" + other},
      {"LORBIT = 0\n", head + ", although INCAR gives LORBIT 0" + spheres},
      {"LORBIT = 2\nRWIGS = 1.1\n", head + ", although INCAR gives LORBIT 2" + spheres},
  };
  const std::vector<std::vector<std::string>> projected = {
      {"-a"}, {"-A"}, {"-e"}, {"-s", "Si"}, {"-sa", "1"}, {"-se", "Si"}, {"-m", "1"}, {"-o", "s"}, {"-o", "1", "p"},
      {"-bc", "1"}};
  for (const auto &incar : incars)
    for (const std::vector<std::string> &words : projected) {
      const std::string what = join_words(words, " ") + " / " + incar.incar;
      TempDir dir;
      setup(dir, "si_relax", incar.incar);
      const std::vector<std::string> before = dir.listing();
      RunResult r = dos(dir, words);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.out, incar.message) << what;
      EXPECT_EQ(dir.listing(), before) << what;
    }
  TempDir dir;
  setup(dir, "si_relax");
  RunResult t = dos(dir, {"-t"}), efermi = dos(dir, {"-efermi"});
  EXPECT_EQ(t.status, 0);
  EXPECT_TRUE(dir.exists("TDOS.dat") && dir.exists("ITDOS.dat"));
  EXPECT_EQ(efermi.out, std::string(kNote) + "5.833186\n");
}

// FERMI_LEVEL holds the Fermi energy as its one word, a number by the number
// rule; anything else ends the run naming the file, before anything is written
// (a decimal comma gave 2.0, a hexadecimal word 0.0, "1.5abc" 1.5, with status 0).
TEST(DosTables, FermiLevelHoldsOneNumber) {
  const std::string want = "it must hold the Fermi energy in eV as one finite decimal number.\n";
  struct Case { const char *text; std::string message; } cases[] = {
      {"2,5\n", "Error: FERMI_LEVEL holds \"2,5\", which is no such number: " + want},
      {"0x10\n", "Error: FERMI_LEVEL holds \"0x10\", which is no such number: " + want},
      {"1.5abc\n", "Error: FERMI_LEVEL holds \"1.5abc\", which is no such number: " + want},
      {"nan\n", "Error: FERMI_LEVEL holds \"nan\", which is no such number: " + want},
      {"1e400\n", "Error: FERMI_LEVEL holds \"1e400\", which is no such number: " + want},
      {"", "Error: FERMI_LEVEL holds no word: " + want},
      {" \r\n\n", "Error: FERMI_LEVEL holds no word: " + want},
      {"5.8 eV\n", "Error: FERMI_LEVEL holds 2 words: " + want},
      {"5.8\n6.1\n", "Error: FERMI_LEVEL holds 2 words: " + want},
  };
  for (const Case &c : cases)
    for (const char *sub : {"-efermi", "-t", "-a"}) {
      TempDir dir;
      setup(dir, "mg4v2bi2o12");
      dir.write("FERMI_LEVEL", c.text);
      const std::vector<std::string> before = dir.listing();
      RunResult r = dos(dir, {sub});
      EXPECT_EQ(r.status, 1) << c.text << sub;
      EXPECT_EQ(r.out, c.message) << c.text << sub;
      EXPECT_EQ(dir.listing(), before) << c.text << sub;
    }
  // One number with blanks and line ends around it, in any of its forms.
  for (const char *text : {"  -1.5\r\n", "\n-1.50E+00\n\n", "-15e-1"}) {
    TempDir dir;
    setup(dir, "mg4v2bi2o12");
    dir.write("FERMI_LEVEL", text);
    RunResult r = dos(dir, {"-efermi"});
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_EQ(r.out, "-1.500000\n") << text;
  }
}

// Fortran writes exponents beyond 99 without the 'E'; such a value is read.
TEST(DoscarLayout, FortranExponentWithoutEIsRead) {
  TempDir dir;
  setup(dir, "si_relax");
  dir.write("DOSCAR", with_word(dir.read("DOSCAR"), 20, 1, "0.1234-104"));
  RunResult r = dos(dir, {"-t"});
  ASSERT_EQ(r.status, 0) << r.out;
  Rows t = table(dir, "TDOS.dat");
  ASSERT_GT(t.size(), 13u);
  EXPECT_NEAR(t[13][0], -6.304 - 5.833186, 1e-6);  // DOSCAR line 20, energy - E_F
  EXPECT_EQ(t[13][1], 0.0);  // 1.234e-105 (0.6550E-02 before) at the table's precision
}

TEST(DoscarLayout, BlocksWithRowsBeyondNedosAreRefused) {
  // A repeated or lost row shifts every later row; the next line after NEDOS
  // rows must open an atom block or end the file, whatever LORBIT reads.
  auto edited = [](const std::string &text, int n, bool repeat) {
    std::size_t b = first_lines(text, n - 1).size(), e = text.find('\n', b) + 1;
    return text.substr(0, repeat ? e : b) + (repeat ? text.substr(b, e - b) : std::string()) + text.substr(e);
  };
  struct Case { const char *run; std::string incar; int line; bool repeat; const char *sub; std::string message; } cases[] = {
      // no LORBIT: the projected blocks are not read, the total DOS still is checked
      {"si_relax", "", 100, true, "-t",
       "DOSCAR line 308 should open an atom block or end the file: the rows of the total DOS do not match NEDOS 301!\n"},
      // ISPIN 2 total rows have five numbers, like the header read in place of the lost row
      {"fe2o3", "ISPIN = 2\n", 100, false, "-t",
       "DOSCAR line 308 should open an atom block or end the file: the rows of the total DOS do not match NEDOS 301!\n"},
      // a repeated row in the last atom block
      {"mg4v2bi2o12", "", 6346, true, "-a",
       "DOSCAR line 6348 should open an atom block or end the file: the rows of the block of atom 20 do not match "
       "NEDOS 301!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, c.run, c.incar);
    dir.write("DOSCAR", edited(dir.read("DOSCAR"), c.line, c.repeat));
    RunResult r = dos(dir, {c.sub});
    EXPECT_EQ(r.status, 1) << c.run;
    EXPECT_EQ(r.out, kNote + c.message) << c.run;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"DOSCAR", "INCAR", "POSCAR"})) << c.run;
  }
  // Blocks beyond NIONS are no damage: they are left unread.
  TempDir extra;
  setup(extra, "mg4v2bi2o12");
  std::string d = extra.read("DOSCAR");
  extra.write("DOSCAR", d + d.substr(first_lines(d, 6 + 301 + 19 * 302).size()));
  EXPECT_EQ(dos(extra, {"-e"}).status, 0);
  EXPECT_TRUE(extra.exists("PDOS_O.dat"));
}

TEST(DoscarLayout, MissingIspinMeansOneSpin) {
  // The Si INCAR has neither ISPIN nor LORBIT: a one-spin total DOS chart.
  TempDir dir;
  setup(dir, "si_relax");
  ASSERT_EQ(dos(dir, {"-t"}).status, 0);
  Fl_Chart_QXMOD chart;
  chart.read(dir.file("TDOS.pzt").c_str());
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].NAME, "TDOS");
  EXPECT_EQ(chart.series[0].points.size(), 301u);
  EXPECT_GT(chart.MAXY, 1.0);
}

namespace {

// A small LORBIT 10 DOSCAR: one atom, energies e, total DOS 1, projected rows
// of the given numbers after the energy.
std::string small_doscar(const std::vector<double> &e, double ef, int ispin, const std::vector<double> &proj) {
  std::string t = strprintf("   1   1   1   0\n  0.1E+02  0.5E-09  0.5E-09  0.5E-09  0.5E-15\n  1.0E-004\n  CAR \n x\n");
  std::string head = strprintf("  %12.8f  %12.8f  %d  %12.8f  1.0\n", e.back(), e.front(), static_cast<int>(e.size()), ef);
  t += head;
  for (double x : e) t += ispin == 1 ? strprintf("%8.3f  1.0  0.0\n", x) : strprintf("%8.3f  1.0  1.0  0.0  0.0\n", x);
  t += head;
  for (double x : e) {
    t += strprintf("%8.3f", x);
    for (double v : proj) t += strprintf("  %.4E", v);
    t += "\n";
  }
  return t;
}

const char *kOneAtom = "x\n1.0\n5 0 0\n0 5 0\n0 0 5\n%s\n1\nDirect\n0 0 0\n";

}  // namespace

TEST(DosTables, LorbitTenWithAndWithoutF) {
  struct Case { const char *element; int ispin; std::vector<double> proj; const char *file; std::vector<double> row; } cases[] = {
      // The DOSCAR's columns decide, whatever the element: s p d only...
      {"Fe", 1, {1, 2, 3}, "PDOS_A1.dat", {-1, 1, 2, 3, 6}},
      {"Ce", 1, {1, 2, 3}, "PDOS_A1.dat", {-1, 1, 2, 3, 6}},
      // ... or s p d f.
      {"La", 1, {1, 2, 3, 4}, "PDOS_A1.dat", {-1, 1, 2, 3, 4, 10}},
      {"Fe", 1, {1, 2, 3, 4}, "PDOS_A1.dat", {-1, 1, 2, 3, 4, 10}},
      // ISPIN 2 with f: up s p d f are columns 1 3 5 7, down 2 4 6 8.
      {"Ce", 2, {1, 2, 3, 4, 5, 6, 7, 8}, "PDOS_A1_DW.dat", {-1, 2, 4, 6, 8, 20}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write("DOSCAR", small_doscar({-1, 0, 1}, 0.0, c.ispin, c.proj));
    dir.write("POSCAR", strprintf(kOneAtom, c.element));
    dir.write("INCAR", strprintf("ISPIN = %d\nLORBIT = 10\n", c.ispin));
    RunResult r = dos(dir, {"-a"});
    ASSERT_EQ(r.status, 0) << c.element << r.out;
    Rows t = table(dir, c.file);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], c.row) << c.element;
  }
}

// A spin-orbit INCAR that keeps ISPIN = 2 (VASP ignores it then) is read as the
// noncollinear run it is: one spin channel, said once on standard error.
TEST(DoscarLayout, SpinOrbitIncarWithIspinTwoReadsOneChannel) {
  TempDir plain;
  setup(plain, "si_relax");
  ASSERT_EQ(dos(plain, {"-t"}).status, 0);
  for (const char *tag : {"LSORBIT = .TRUE.", "LNONCOLLINEAR = T"}) {
    TempDir dir;
    setup(dir, "si_relax", std::string("ISPIN = 2\n") + tag + "\n");
    RunResult r = dos(dir, {"-t"});
    ASSERT_EQ(r.status, 0) << tag << r.out;
    EXPECT_EQ(r.err, strprintf("Note: INCAR sets %s = .TRUE., so the run is noncollinear and its ISPIN = 2 is "
                               "ignored, as VASP ignores it.\n",
                               std::string(tag).substr(0, std::string(tag).find(' ')).c_str()));
    for (const char *table : {"TDOS.dat", "ITDOS.dat", "TDOS.pzt"}) EXPECT_EQ(dir.read(table), plain.read(table));
  }
  // Projected rows of 4 x 4 numbers: the s p d f channels of a noncollinear
  // run (each the first of its four numbers), not the lm channels with f of
  // a collinear one.
  TempDir dir;
  dir.write("POSCAR", strprintf(kOneAtom, "Ce"));
  std::vector<double> row;
  for (double total : {0.5, 0.25, 1.5, 2.0}) row.insert(row.end(), {total, 0.125, -0.125, 0.0625});
  dir.write("DOSCAR", small_doscar({-1, 0, 1}, 0.0, 1, row));
  dir.write("INCAR", "ISPIN = 2\nLORBIT = 10\nLSORBIT = .TRUE.\n");
  RunResult r = dos(dir, {"-a"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(first_lines(dir.read("PDOS_A1.dat"), 1), "     #Energy           s          p          d          f          tot\n");
  for (const std::vector<double> &values : table(dir, "PDOS_A1.dat"))
    EXPECT_EQ(std::vector<double>(values.begin() + 1, values.end()), (std::vector<double>{0.5, 0.25, 1.5, 2.0, 4.25}));
  dir.write("INCAR", "ISPIN = 1\nLORBIT = 11\n");
  ASSERT_EQ(dos(dir, {"-a"}).status, 0);  // collinear: s .. dx2 and f1 .. f7
  EXPECT_EQ(table(dir, "PDOS_A1.dat")[0].size(), 18u);
}

// The DOSCAR of a spin-orbit run holds four numbers per orbital (the total and
// the magnetisation along x, y, z): the tables take the totals, as of PROCAR's
// four blocks, said on standard error; its rows' width tells it whether INCAR
// says so or not (every sub-option refused it, -t and -efermi too).
TEST(DoscarLayout, SpinOrbitDoscarGivesTheTotalOfEachOrbital) {
  const std::string warning = "Warning: DOSCAR holds four columns per orbital (total, mx, my, mz) of a noncollinear "
                              "run: only the total is used.\n";
  const std::string note = "Note: INCAR sets LSORBIT = .TRUE., so the run is noncollinear and its ISPIN = 2 is "
                           "ignored, as VASP ignores it.\n";
  for (const std::string incar : {"ISPIN = 2\nLORBIT = 11\nLSORBIT = .TRUE.\n", "LORBIT = 11\n"}) {
    SCOPED_TRACE(incar);
    const std::string noted = incar.find("LSORBIT") != std::string::npos ? note : "";
    TempDir dir;
    dir.copy_data("dos/pt_pair_soc_DOSCAR", "DOSCAR");
    dir.copy_data("dos/pt_pair_soc_POSCAR", "POSCAR");
    dir.write("INCAR", incar);
    const Doscar d = load_doscar(dir.file("DOSCAR"));
    ASSERT_EQ(d.atoms.size(), 2u);
    ASSERT_EQ(d.atoms[0][0].size(), 37u);
    RunResult efermi = dos(dir, {"-efermi"}), t = dos(dir, {"-t"});
    EXPECT_EQ(efermi.out, std::string(kNote) + "0.400000\n");
    EXPECT_EQ(efermi.err, noted);
    ASSERT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(t.err, noted);
    Rows total = table(dir, "TDOS.dat");
    ASSERT_EQ(total.size(), 8u);
    for (int i = 0; i < d.nedos; ++i) EXPECT_NEAR(total[i][1], d.total[i][1], 5.0001e-7);
    // The totals are columns 1, 5, 9, ... 33 of each row.
    const std::vector<int> totals = span(1, 33, 4);
    RunResult a = dos(dir, {"-a"});
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_EQ(a.err, noted + warning);
    for (int atom : {1, 2})
      expect_projected_table(table(dir, strprintf("PDOS_A%d.dat", atom)), d, d.efermi,
                             column_sums(d, {atom}, totals), strprintf("atom %d", atom));
    // The element's sums are read in groups, on another path.
    ASSERT_EQ(dos(dir, {"-e"}).status, 0);
    expect_projected_table(table(dir, "PDOS_Pt.dat"), d, d.efermi, column_sums(d, {1, 2}, totals), "Pt");
    // All orbitals of both atoms: the total DOS is 1.05 times their sum.
    ASSERT_EQ(dos(dir, {"-o", "all"}).status, 0);
    Rows all = table(dir, "PDOS_USER.dat");
    ASSERT_EQ(all.size(), 8u);
    for (int i = 0; i < d.nedos; ++i) EXPECT_NEAR(1.05 * all[i][1], d.total[i][1], 1e-3 * d.total[i][1] + 1e-6) << i;
  }
}

// A Bi compound whose DOSCAR rows hold the nine lm channels (no f projectors
// in its POTCAR): the tables hold those nine, and an f word names none of them.
TEST(DosTables, AHeavyElementWithoutFChannelsTakesTheDoscarsChannels) {
  TempDir dir;
  dir.copy_data("band/bii_DOSCAR", "DOSCAR");
  dir.copy_data("band/bii_POSCAR", "POSCAR");
  dir.write("INCAR", "ISPIN = 1\nLORBIT = 11\n");
  Doscar d = load_doscar(dir.file("DOSCAR"));
  ASSERT_EQ(dos(dir, {"-a"}).status, 0);
  expect_projected_table(table(dir, "PDOS_A1.dat"), d, d.efermi, column_sums(d, {1}, span(1, 9)), "Bi");
  ASSERT_EQ(dos(dir, {"-bc", "Bi"}).status, 0);
  EXPECT_EQ(first_lines(dir.read("Band_Center"), 1),
            "#\tAtom_ID   s-band-center    p-band-center    d-band-center  (in units of eV)\n");
  ASSERT_EQ(dos(dir, {"-o", "1", "p", "all", "2"}).status, 0);
  const std::vector<std::string> before = dir.listing();
  for (const char *word : {"f", "f2"}) {
    RunResult r = dos(dir, {"-o", "1", word});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kNote) + "Error: DOSCAR has no " + word +
                         " orbital channel: its orbital columns are s py pz px dxy dyz dz2 dxz dx2.\n");
    EXPECT_EQ(dir.listing(), before);
  }
}

// LORBIT 12 adds phases to PROCAR; its DOSCAR is that of LORBIT 11, and so
// are the tables made from it (they were left out, with status 0).
TEST(DosTables, LorbitTwelveGivesTheTablesOfLorbitEleven) {
  const std::vector<std::vector<std::string>> subs = {{"-a"}, {"-e"}, {"-s", "1", "Fe"}, {"-o", "Fe", "d", "2", "s"},
                                                      {"-bc", "Fe"}};
  for (const std::vector<std::string> &words : subs) {
    SCOPED_TRACE(join_words(words, " "));
    std::map<std::string, std::string> made[2];
    std::string said[2];
    for (int k = 0; k < 2; ++k) {
      TempDir dir;
      setup(dir, "fe2o3", strprintf("ISPIN = 2\nLORBIT = %d\n", k == 0 ? 11 : 12));
      RunResult r = dos(dir, words);
      ASSERT_EQ(r.status, 0) << r.out;
      said[k] = r.out;
      for (const std::string &name : dir.listing())
        if (name != "INCAR" && name != "DOSCAR" && name != "POSCAR") made[k][name] = dir.read(name);
    }
    EXPECT_FALSE(made[0].empty());
    EXPECT_EQ(made[1], made[0]);
    EXPECT_EQ(said[1], said[0]);
  }
}

namespace {

// Two Fe atoms, ISPIN 2, LORBIT 11: rows of energy and nine (up, down) pairs.
void fe_pair(const TempDir &dir, const std::string &incar) {
  dir.copy_data("dos/fe_pair_ispin2_DOSCAR", "DOSCAR");
  dir.copy_data("dos/fe_pair_ispin2_POSCAR", "POSCAR");
  dir.write("INCAR", incar);
}

}  // namespace

// The projected rows tell the orbital channels: an INCAR without LORBIT, or
// with another value than the run's, or with VASP 6's 13 and 14, gives the
// tables of the DOSCAR as it is (they were left out with status 0, or
// refused, by INCAR's word).
TEST(DoscarLayout, RowsGiveTheOrbitalsWhateverLorbitIncarGives) {
  const std::vector<std::vector<std::string>> subs = {{"-a"}, {"-e"}, {"-s", "2"}, {"-m", "1-2"},
                                                      {"-o", "1", "d"}, {"-bc", "Fe"}};
  for (const std::vector<std::string> &words : subs) {
    SCOPED_TRACE(join_words(words, " "));
    std::map<std::string, std::string> reference;
    std::string said;
    for (const char *lorbit : {"LORBIT = 11\n", "", "LORBIT = 10\n", "LORBIT = 12\n", "LORBIT = 13\n",
                               "LORBIT = 14\n", "LORBIT = 0\n"}) {
      TempDir dir;
      fe_pair(dir, std::string("ISPIN = 2\n") + lorbit);
      RunResult r = dos(dir, words);
      ASSERT_EQ(r.status, 0) << lorbit << r.out;
      std::map<std::string, std::string> made;
      for (const std::string &name : dir.listing())
        if (name != "INCAR" && name != "DOSCAR" && name != "POSCAR") made[name] = dir.read(name);
      if (reference.empty()) {
        reference = made;
        said = r.out;
      }
      EXPECT_EQ(made, reference) << lorbit;
      EXPECT_EQ(r.out, said) << lorbit;
    }
    EXPECT_FALSE(reference.empty());
  }
  // The tables are the DOSCAR's columns: atom 2, spin down, the nine lm channels.
  TempDir dir;
  fe_pair(dir, "ISPIN = 2\n");
  ASSERT_EQ(dos(dir, {"-a"}).status, 0);
  Doscar d = load_doscar(dir.file("DOSCAR"));
  expect_projected_table(table(dir, "PDOS_A2_DW.dat"), d, d.efermi, column_sums(d, {2}, span(2, 18, 2)), "A2 down");
}

// Orbital words without atom words sum those orbitals over every atom, as
// --band -o and --fs -o do (the columns were zeros).
TEST(DosOrbitals, OrbitalWordsAloneSumOverEveryAtom) {
  TempDir dir;
  fe_pair(dir, "ISPIN = 2\nLORBIT = 11\n");
  Doscar d = load_doscar(dir.file("DOSCAR"));
  ASSERT_EQ(dos(dir, {"-o", "s"}).status, 0);
  EXPECT_EQ(first_lines(dir.read("PDOS_USER.dat"), 1), "\t#Energy\tup__s\tdw__s\n");
  Rows s = table(dir, "PDOS_USER.dat");
  Rows want = column_sums(d, {1, 2}, {1, 2});
  ASSERT_EQ(s.size(), 11u);
  double peak = 0;
  for (int i = 0; i < d.nedos; ++i) {
    EXPECT_NEAR(s[i][0], d.total[i][0] - d.efermi, 1e-6);
    EXPECT_NEAR(s[i][1], want[i][0], 2e-6);
    EXPECT_NEAR(s[i][2], want[i][1], 2e-6);
    peak = std::max(peak, s[i][1]);
  }
  EXPECT_GT(peak, 0.5);  // two atoms of about 0.35 states/eV each at the s peak
  // "all": every channel of both atoms, per spin; the total DOS is 1.05 times it.
  ASSERT_EQ(dos(dir, {"-o", "all"}).status, 0);
  EXPECT_EQ(first_lines(dir.read("PDOS_USER.dat"), 1), "\t#Energy\tup__all\tdw__all\n");
  Rows all = table(dir, "PDOS_USER.dat");
  Rows up = column_sums(d, {1, 2}, span(1, 17, 2)), dw = column_sums(d, {1, 2}, span(2, 18, 2));
  for (int i = 0; i < d.nedos; ++i) {
    double u = 0, w = 0;
    for (int c = 0; c < 9; ++c) {
      u += up[i][c];
      w += dw[i][c];
    }
    EXPECT_NEAR(all[i][1], u, 1e-5);
    EXPECT_NEAR(all[i][2], w, 1e-5);
    EXPECT_NEAR(1.05 * all[i][1], d.total[i][1], 1e-3 * d.total[i][1] + 1e-6);
  }
  // Atom words after the orbitals make a combination of their own, without orbitals.
  ASSERT_EQ(dos(dir, {"-o", "s", "2"}).status, 0);
  EXPECT_EQ(first_lines(dir.read("PDOS_USER.dat"), 1), "\t#Energy\tup__s\tdw__s\tup_2_\tdw_2_\n");
  Rows two = table(dir, "PDOS_USER.dat");
  for (int i = 0; i < d.nedos; ++i) {
    EXPECT_NEAR(two[i][1], want[i][0], 2e-6);
    EXPECT_EQ(two[i][3], 0.0);
  }
}

TEST(DosOrbitals, CombinationsSumTheirChannels) {
  TempDir dir;
  setup(dir, "mg4v2bi2o12");
  Doscar d = load_doscar(dir.file("DOSCAR"));
  RunResult r = dos(dir, {"-o", "1", "p", "s", "5", "all", "2", "1-2", "s", "s", "9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kNote) + "Written PDOS_USER.dat file!\nWritten PDOS_USER.pzt File!\nWritten Fermi_Energy File!\n");
  std::string text = dir.read("PDOS_USER.dat");
  // Groups: atoms 1 with p and s; atom 5 with every orbital; atoms 2, 1, 2 with s and s;
  // atom 9 without orbitals.
  EXPECT_EQ(first_lines(text, 1), "\t#Energy\t1_p&s\t5_all\t2&1-2_s&s\t9_\n");
  Rows t = table(dir, "PDOS_USER.dat");
  ASSERT_EQ(t.size(), 301u);
  for (int i = 0; i < d.nedos; ++i) {
    const auto &a1 = d.atoms[0][i], &a2 = d.atoms[1][i], &a5 = d.atoms[4][i];
    double all5 = 0;
    for (int c = 1; c <= 9; ++c) all5 += a5[c];
    EXPECT_NEAR(t[i][0], a1[0] - d.efermi, 1e-6);
    EXPECT_NEAR(t[i][1], a1[1] + a1[2] + a1[3] + a1[4], 2e-6);
    EXPECT_NEAR(t[i][2], all5, 2e-6);
    EXPECT_NEAR(t[i][3], 2 * (2 * a2[1] + a1[1]), 2e-6);
    EXPECT_EQ(t[i][4], 0.0);
  }
  // ISPIN 2: two labelled columns per combination.
  TempDir fe;
  setup(fe, "fe2o3", kSpin2);
  ASSERT_EQ(dos(fe, {"-o", "1", "2", "d"}).status, 0);
  EXPECT_EQ(first_lines(fe.read("PDOS_USER.dat"), 1), "\t#Energy\tup_1&2_d\tdw_1&2_d\n");
  Doscar df = load_doscar(fe.file("DOSCAR"));
  Rows u = table(fe, "PDOS_USER.dat");
  Rows want = column_sums(df, {1, 2}, {9, 11, 13, 15, 17, 10, 12, 14, 16, 18});
  for (int i = 0; i < df.nedos; ++i) {
    EXPECT_NEAR(u[i][1], want[i][0] + want[i][1] + want[i][2] + want[i][3] + want[i][4], 3e-6);
    EXPECT_NEAR(u[i][2], want[i][5] + want[i][6] + want[i][7] + want[i][8] + want[i][9], 3e-6);
  }
}

TEST(DosBandCentre, FirstMomentOfTheSelectedDos) {
  // A flat s DOS of 1 at -2, -1, 0, 1 eV with E_F = 0: centre -0.5 eV.
  TempDir flat;
  flat.write("DOSCAR", small_doscar({-2, -1, 0, 1}, 0.0, 1, {1, 0, 0}));
  flat.write("POSCAR", strprintf(kOneAtom, "Fe"));
  flat.write("INCAR", "LORBIT = 10\n");
  RunResult r = dos(flat, {"-bc", "1"});
  EXPECT_EQ(r.out, std::string(kNote) + "Written Band_Center file!\n");
  std::string bc = flat.read("Band_Center");
  EXPECT_EQ(bc.substr(0, bc.find("\n\n\nRemark")),
            "#\tAtom_ID   s-band-center    p-band-center    d-band-center  (in units of eV)\n\t1\t-0.500000\t-nan\t-nan");
  EXPECT_NE(bc.find("\n\n\nRemark:\nEnergy window for integration is from -2.000000 to 1.000000.\n"
                    "Band Center is respect to Fermi level, i.e., E_F = 0 eV.\n"), std::string::npos);

  // The V d-band centre of Mg4V2Bi2O12 from the DOSCAR columns, both V atoms summed.
  TempDir mg;
  setup(mg, "mg4v2bi2o12");
  Doscar d = load_doscar(mg.file("DOSCAR"));
  ASSERT_EQ(dos(mg, {"-bc", "V"}).status, 0);
  double m = 0, n = 0;
  for (int i = 1; i < d.nedos; ++i) {
    double s0 = 0, s1 = 0;
    for (int a : {5, 6})
      for (int c = 5; c <= 9; ++c) {
        s0 += d.atoms[a - 1][i - 1][c];
        s1 += d.atoms[a - 1][i][c];
      }
    double x0 = d.total[i - 1][0] - d.efermi, x1 = d.total[i][0] - d.efermi;
    m += (x1 - x0) * (x0 * s0 + x1 * s1) / 2;
    n += (x1 - x0) * (s0 + s1) / 2;
  }
  // The DOSCAR has no f channels (Bi notwithstanding): the group line s, p, d.
  std::string text = mg.read("Band_Center");
  EXPECT_EQ(first_lines(text, 1), "#\tAtom_ID   s-band-center    p-band-center    d-band-center  (in units of eV)\n");
  std::size_t at = text.find("\n\tV\t");
  ASSERT_NE(at, std::string::npos) << text;
  std::string line = text.substr(at + 4, text.find('\n', at + 1) - at - 4);
  std::vector<double> g = numbers_of(line);
  ASSERT_EQ(g.size(), 3u) << line;
  EXPECT_NEAR(g[2], m / n, 2e-6);
  EXPECT_EQ(text.find("nan"), std::string::npos);
  // The same atoms named by number give the same centres under the name 5&6.
  ASSERT_EQ(dos(mg, {"-bc", "5", "6"}).status, 0);
  std::string by_number = mg.read("Band_Center");
  EXPECT_EQ(by_number.find("\t5&6\t"), text.find("\tV\t"));
}

TEST(DosCharts, ChartFilesParseBackToTheirTables) {
  TempDir dir;
  setup(dir, "ptse2");
  ASSERT_EQ(dos(dir, {"-sa", "1"}).status, 0);
  Rows t = table(dir, "PDOS_A1.dat");
  Fl_Chart_QXMOD chart;
  chart.read(dir.file("PDOS_A1.pzt").c_str());
  // 16 orbital columns and the total: colours run through the list again.
  const char *names[] = {"s", "py", "pz", "px", "dxy", "dyz", "dz2", "dxz", "dx2",
                         "f1", "f2", "f3", "f4", "f5", "f6", "f7", "total"};
  const unsigned colours[] = {88, 216, 63, 95, 248, 72, 136, 60, 76, 152};
  ASSERT_EQ(chart.series.size(), 18u);
  for (int c = 0; c < 17; ++c) {
    EXPECT_EQ(chart.series[c].NAME, names[c]);
    EXPECT_EQ(chart.series[c].COLOR, colours[c % 10]);
    ASSERT_EQ(chart.series[c].points.size(), t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      EXPECT_FLOAT_EQ(chart.series[c].points[i][0], static_cast<float>(t[i][0]));
      EXPECT_FLOAT_EQ(chart.series[c].points[i][1], static_cast<float>(t[i][c + 1]));
    }
  }
  EXPECT_EQ(chart.TITLEX, "Energy");
  EXPECT_EQ(chart.TITLEY, "PDOS");
  // Writing what was read gives the same file again.
  chart.write(dir.file("again.pzt").c_str());
  EXPECT_EQ(dir.read("again.pzt"), dir.read("PDOS_A1.pzt"));
}

TEST(DoscarNumbers, FastPathGivesTheBitsOfTheGeneralParser) {
  // DOSCAR-like numbers and a spread of other forms, including those that
  // leave the fast path (long mantissas, large exponents, signs, specials).
  std::vector<std::string> words = {"0.0000E+00", "-0.0000E+00", "0.1234E-01", "-16.763", "0.9999E+22",
                                    "0.1234E-99", "1.0000000000000000E-004", "14.37136552", "3.59124582",
                                    "12345678901234567890", "9007199254740993", "1e23", "1e-23", "+2.5",
                                    "7.", "0.5e+7", "123456.789", "-0", "0.30000000000000004"};
  unsigned seed = 7;
  auto rnd = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 8) & 0xffffff; };
  for (int i = 0; i < 20000; ++i) {
    int e = static_cast<int>(rnd() % 61) - 30;
    words.push_back(strprintf("%s0.%04uE%+03d", rnd() % 2 ? "-" : "", rnd() % 10000, e));
    words.push_back(strprintf("%.*f", static_cast<int>(rnd() % 12), (rnd() % 2000000) / 997.0 - 1000));
    // Volumetric files: VASP's 11 decimals, this program's 6, and runs of
    // digits of every length around the 8 read at once.
    words.push_back(strprintf("%.11E", (rnd() % 2000000) / 997.0 * std::pow(10.0, e % 5)));
    words.push_back(strprintf("%.6E", -(rnd() % 2000000) / 991.0));
    std::string run;
    for (int k = static_cast<int>(rnd() % 24); k > 0; --k) run += static_cast<char>('0' + rnd() % 10);
    if (rnd() % 2) run += "." + std::to_string(rnd()).substr(0, rnd() % 10);
    if (run.find_first_of("0123456789") != std::string::npos) words.push_back(run);
  }
  for (const std::string &w : words) {
    // Followed by more text, and alone (the number ends the buffer).
    for (const std::string &text : {w + " next", w}) {
      const char *p1 = text.data(), *p2 = text.data(), *end = text.data() + text.size();
      double a = -1, b = -2;
      ASSERT_TRUE(parse_double(p1, end, a)) << w;
      ASSERT_TRUE(parse_double_fast(p2, end, b)) << w;
      EXPECT_EQ(p1, p2) << w;
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << w << " " << a << " " << b;
    }
  }
}

TEST(DoscarLayout, MissingFilesEndTheCommand) {
  for (const char *missing : {"POSCAR", "DOSCAR", "INCAR"}) {
    TempDir dir;
    setup(dir, "si_relax");
    std::remove(dir.file(missing).c_str());
    RunResult r = dos(dir, {"-t"});
    EXPECT_EQ(r.status, 1) << missing;
    EXPECT_EQ(r.err, std::string(missing) + " IS NOT EXIST!\n: No such file or directory\n") << missing;
    EXPECT_FALSE(dir.exists("TDOS.dat")) << missing;
  }
}

TEST(DosTables, TableThatCannotBeWrittenIsNotAnnouncedNorCharted) {
  // A directory holds the name of one table: that table and the chart drawn
  // from it are not announced, the run ends with status 1, and none of the
  // files of the run is left (the tables announced before are put in place
  // only with the others, no Fermi_Energy).
  struct Case {
    const char *run;
    std::string incar;
    std::vector<std::string> words;
    const char *blocked;
    std::string out;
    std::vector<std::string> announced, absent;  // files announced before the failure, files never announced
  } cases[] = {
      {"mg4v2bi2o12", "", {"-sa", "2"}, "PDOS_A2.dat",
       "PDOS_A2.dat cannot be written (Is a directory)!\nWritten IPDOS_A2.dat FILE!\nWritten IPDOS_A2.pzt File!\nNo file of this run is written: its files are put in place together, when it ends well.\n",
       {"IPDOS_A2.dat", "IPDOS_A2.pzt"}, {"PDOS_A2.pzt"}},
      {"fe2o3", kSpin2, {"-m", "1"}, "PDOS_SUM_DW_1.dat",
       "Written PDOS_SUM_UP_1.dat file!\nPDOS_SUM_DW_1.dat cannot be written (Is a directory)!\nWritten IPDOS_SUM_UP_1.dat file!\n"
       "Written IPDOS_SUM_DW_1.dat file!\nWritten IPDOS_SUM.pzt File!\nNo file of this run is written: its files are put in place together, when it ends well.\n",
       {"PDOS_SUM_UP_1.dat", "IPDOS_SUM_DW_1.dat", "IPDOS_SUM.pzt"}, {"PDOS_SUM.pzt"}},
      {"mg4v2bi2o12", "", {"-t"}, "ITDOS.dat",
       "Written TDOS.dat File!\nITDOS.dat cannot be written (Is a directory)!\nWritten TDOS.pzt File!\nNo file of this run is written: its files are put in place together, when it ends well.\n",
       {"TDOS.dat", "TDOS.pzt"}, {"ITDOS.pzt"}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    setup(dir, c.run, c.incar);
    ASSERT_EQ(::mkdir(dir.file(c.blocked).c_str(), 0755), 0);
    dir.write(std::string(c.blocked) + "/keep", "x");
    RunResult r = dos(dir, c.words);
    EXPECT_EQ(r.status, 1) << c.blocked;
    std::string out = r.out.substr(std::string(kNote).size());
    if (c.words[0] == "-m") out = out.substr(out.find('\n') + 1);  // after the SELECT_ATOMS_LIST line
    EXPECT_EQ(out, c.out) << c.blocked;
    for (const std::string &f : c.announced) EXPECT_FALSE(dir.exists(f)) << f;
    for (const std::string &f : c.absent) EXPECT_FALSE(dir.exists(f)) << f;
    EXPECT_FALSE(dir.exists("Fermi_Energy")) << c.blocked;
  }
}

TEST(DosTables, HeaderLineOfEachLayoutAndTable) {
  const std::string h11 = "     #Energy           s          py          pz          px         dxy        dyz         dz2"
                          "         dxz         dx2       ";
  const std::string f7 = "f1        f2         f3         f4         f5         f6         f7         total";
  const std::string h10 = "     #Energy           s          p          d          ";
  // run: a fixture, or (null) a one-atom LORBIT 10 DOSCAR of `orbitals` channels per spin.
  struct Case { const char *run; std::string incar; const char *element; int orbitals; std::vector<std::string> words; const char *file; std::string header; } cases[] = {
      // LORBIT 11: one-spin atom tables end without blanks, every other table with two.
      {"ptse2", "", nullptr, 0, {"-a"}, "PDOS_A1.dat", h11 + f7 + "\n"},
      {"ptse2", "", nullptr, 0, {"-e"}, "PDOS_Se.dat", h11 + f7 + "  \n"},
      {"ptse2", "", nullptr, 0, {"-m", "1"}, "PDOS_SUM_1.dat", h11 + f7 + "  \n"},
      {"mg4v2bi2o12", "", nullptr, 0, {"-a"}, "PDOS_A1.dat", h11 + "tot\n"},
      {"mg4v2bi2o12", "", nullptr, 0, {"-e"}, "PDOS_Bi.dat", h11 + "tot  \n"},
      {"fe2o3", kSpin2, nullptr, 0, {"-a"}, "PDOS_A1_DW.dat", h11 + "tot  \n"},
      {"fe2o3", kSpin2, nullptr, 0, {"-m", "1"}, "IPDOS_SUM_DW_1.dat", h11 + "tot  \n"},
      // LORBIT 10 with f: the spin-polarised sums set the f name one blank further.
      {nullptr, "ISPIN = 2\nLORBIT = 10\n", "Ce", 4, {"-a"}, "PDOS_A1_UP.dat", h10 + "f          tot\n"},
      {nullptr, "ISPIN = 2\nLORBIT = 10\n", "Ce", 4, {"-m", "1"}, "PDOS_SUM_DW_1.dat", h10 + " f         tot\n"},
      {nullptr, "ISPIN = 1\nLORBIT = 10\n", "Fe", 4, {"-m", "1"}, "PDOS_SUM_1.dat", h10 + "f          tot\n"},
      {nullptr, "ISPIN = 1\nLORBIT = 10\n", "Ce", 3, {"-m", "1"}, "PDOS_SUM_1.dat", h10 + "tot\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    if (c.run) {
      setup(dir, c.run, c.incar);
    } else {
      int ispin = c.incar.find("ISPIN = 2") != std::string::npos ? 2 : 1;
      dir.write("DOSCAR", small_doscar({-1, 0, 1}, 0.0, ispin, std::vector<double>(c.orbitals * ispin, 1.0)));
      dir.write("POSCAR", strprintf(kOneAtom, c.element));
      dir.write("INCAR", c.incar);
    }
    ASSERT_EQ(dos(dir, c.words).status, 0) << c.file;
    EXPECT_EQ(first_lines(dir.read(c.file), 1), c.header) << c.file;
  }
}
