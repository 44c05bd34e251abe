#include "dos.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "dos_table.h"
#include "parallel.h"
#include "pzt_plot.h"
#include "textio.h"
#include "tools.h"

namespace {

// Every table is also drawn in single precision: a DOSCAR number beyond that
// range (or NaN, Inf, an overflowing exponent) is damage, never data.
constexpr double kLargestValue = std::numeric_limits<float>::max();
// Spans of rows per thread a DOSCAR read in sums is cut into.
constexpr std::size_t kSpansPerThread = 4;

bool in_range(double x) { return std::fabs(x) <= kLargestValue; }

// Longest DOSCAR line: a projected row holds at most 65 numbers (energy and
// 4 x 16 noncollinear f channels) of a dozen characters.
constexpr std::size_t kMaxDoscarLine = 4095;
// What doscar_row gives for a line longer than that.
constexpr int kRowTooLong = -3;

// One DOSCAR line of numbers (see parse_row), values beyond kLargestValue
// refused; read no further than kMaxDoscarLine characters, so that a file
// that is no text of lines is refused where it stops being one.
int doscar_row(const char *&p, const char *end, double *v, int cap) {
  const bool bounded = static_cast<std::size_t>(end - p) > kMaxDoscarLine + 1;
  const char *stop = bounded ? p + kMaxDoscarLine + 1 : end;
  const int n = parse_row(p, stop, v, cap, kLargestValue);
  if (bounded && p == stop && p[-1] != '\n') return kRowTooLong;
  return n;
}

// Where the line at p ends (after its line feed), looked for no further than
// a DOSCAR line reaches.
const char *after_line(const char *p, const char *end) {
  const std::size_t look = std::min<std::size_t>(static_cast<std::size_t>(end - p), kMaxDoscarLine + 1);
  const char *nl = static_cast<const char *>(std::memchr(p, '\n', look));
  return nl ? nl + 1 : p + look;
}

// Keeps the line end of a header line.
std::string take_line(const char *&p, const char *end) {
  const char *s = p;
  while (p < end && *p != '\n') ++p;
  if (p < end) ++p;
  return std::string(s, p);
}

[[noreturn]] void doscar_truncated(int line, const std::string &where) {
  fatal(strprintf("DOSCAR ends at line %d, inside %s: the file is truncated!\n", line, where.c_str()));
}

[[noreturn]] void doscar_bad_line(int line, int found, int expected) {
  if (found == kRowTooLong)
    fatal(strprintf("DOSCAR line %d is longer than %zu characters: no DOSCAR line is!\n", line, kMaxDoscarLine));
  if (found == kRowOutOfRange)
    fatal(strprintf("DOSCAR line %d holds a number that is not finite or out of range!\n", line));
  if (found == kRowControlByte)
    fatal(strprintf("DOSCAR line %d holds a control byte where text belongs: the file holds binary data!\n", line));
  if (found < 0) fatal(strprintf("DOSCAR line %d holds a word that is no number!\n", line));
  fatal(strprintf("DOSCAR line %d holds %d numbers where %d are expected!\n", line, found, expected));
}

bool at_end_of_text(const char *p, const char *end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  return p >= end;
}

// After the NEDOS rows of a block (the total DOS or an atom's), the file ends
// or the next atom block opens with its header line (five numbers, NEDOS the
// third); a row there means the block has more rows than NEDOS (or fewer, its
// successor's header having been read as a row), so rows would be shifted.
void expect_block_start(const char *p, const char *end, int line, int nedos, const std::string &block) {
  if (at_end_of_text(p, end)) return;
  double v[5];
  if (doscar_row(p, end, v, 5) == 5 && v[2] == nedos) return;
  fatal(strprintf("DOSCAR line %d should open an atom block or end the file: the rows of %s do not match NEDOS "
                  "%d!\n",
                  line, block.c_str(), nedos));
}

}  // namespace

// --- reading ---------------------------------------------------------------------------

namespace {

// What FERMI_LEVEL gives.
enum class FermiLevel { Read, Absent };

// FERMI_LEVEL, when present, holds the Fermi energy in eV as its one word, a
// real word by the number rule (real_word) within the range of the tables;
// anything else ends the run, naming the file, before anything is written.
FermiLevel read_fermi_level(double &e) {
  std::string level;
  if (!read_file("FERMI_LEVEL", level, kMaxLine)) return FermiLevel::Absent;
  strip_carriage_returns(level);
  std::vector<std::string> words;
  for (const std::string &line : split_lines(level))
    for (std::string_view w : split_words(line))
      if (!trim_blanks(w).empty()) words.emplace_back(trim_blanks(w));
  const char *want = "it must hold the Fermi energy in eV as one finite decimal number";
  if (words.size() != 1)
    fatal(words.empty() ? strprintf("Error: FERMI_LEVEL holds no word: %s.\n", want)
                        : strprintf("Error: FERMI_LEVEL holds %zu words: %s.\n", words.size(), want));
  if (!is_real_word(words[0], e) || !in_range(e))
    fatal(strprintf("Error: FERMI_LEVEL holds \"%s\", which is no such number: %s.\n", words[0].c_str(), want));
  return FermiLevel::Read;
}

// E_F of FERMI_LEVEL when it is there; else efermi (line 6 of DOSCAR) stays,
// with a note.
void settle_fermi_energy(FermiLevel level, double e, double &efermi) {
  if (level == FermiLevel::Read)
    efermi = e;
  else
    std::printf("You should use the self-consistent calculation fermi_level!\n");
}

[[noreturn]] void refuse_other_run(int doscar_atoms, int poscar_atoms) {
  fatal(strprintf("DOSCAR has %d atoms but POSCAR has %d: they belong to different runs!\n", doscar_atoms,
                  poscar_atoms));
}

}  // namespace

void DOS::read_header(const char *&p, const char *end, int &line) {
  double v[5];
  // A header line of at least `want` numbers; those at the positions `ints`
  // are counts and must be whole numbers an int holds.
  auto header_row = [&](int want, std::initializer_list<int> ints) {
    ++line;
    if (p >= end) doscar_truncated(line - 1, "the header");
    const char *start = p;
    int n = doscar_row(p, end, v, 5);
    if (n < want) {
      p = start;
      fatal(strprintf("DOSCAR line %d is no valid header line: %s", line, take_line(p, end).c_str()));
    }
    for (int i : ints)
      if (!(v[i] == std::floor(v[i]) && std::fabs(v[i]) <= std::numeric_limits<int>::max()))
        fatal(strprintf("DOSCAR line %d is no valid header line!\n", line));
  };
  header_row(4, {0, 1, 2, 3});
  head_word1 = static_cast<int>(v[0]);
  nions = static_cast<int>(v[1]);
  head_word3 = static_cast<int>(v[2]);
  head_word4 = static_cast<int>(v[3]);
  header_row(5, {});
  std::copy(v, v + 5, line2);
  header_row(1, {});
  line3 = v[0];
  for (std::string *s : {&line4, &line5}) {
    ++line;
    if (p >= end) doscar_truncated(line - 1, "the header");
    *s = take_line(p, end);
  }
  header_row(5, {2});
  emax = v[0];
  emin = v[1];
  nedos = static_cast<int>(v[2]);
  efermi = v[3];
  line6_last = v[4];
  if (nions < 0 || nedos < 1 || v[2] != nedos)
    fatal(strprintf("DOSCAR line 1 or 6 gives %d atoms and %d energy points: no valid DOSCAR!\n", nions,
                    nedos));
}

void DOS::readDoscar(const SpinSettings &run, Projections projections, const std::vector<int> &groups) {
  TextReader in;
  if (!in.open("DOSCAR")) fatal_perror(missing_text("DOSCAR").c_str());
  const char *p = in.cursor(), *end = in.end();
  // The six header lines hold a few numbers or words each: one longer than
  // kMaxLine characters (a file that is no DOSCAR, a sparse one of zeros) is
  // refused at once, before anything scans on for a line end.
  in.set_max_line(kMaxLine);
  for (std::string_view header; in.line_number() < 6 && in.getline(header);) {
  }
  int line = 0;
  read_header(p, end, line);
  double level = 0;
  const FermiLevel given = read_fermi_level(level);
  settle_fermi_energy(given, level, efermi);
  if (run.ispin != 1 && run.ispin != 2) return;
  read_total_block(p, end, line, run);
  expect_block_start(p, end, line + 1, nedos, "the total DOS");
  read_projected_blocks(p, end, line, run, projections, groups);
}

void DOS::read_total_block(const char *&p, const char *end, int &line, const SpinSettings &run) {
  const int ispin = run.ispin;
  const int want = ispin == 1 ? 3 : 5;
  // Each row holds at least a few characters per number: a file too short for
  // NEDOS rows is truncated, and nothing is allocated for the rows it lacks.
  if (static_cast<double>(end - p) < static_cast<double>(nedos) * want * 2)
    doscar_truncated(line + 1 + static_cast<int>(std::count(p, end, '\n')), "the total DOS");
  std::vector<double> *cols[5] = {&energy, &tdos, &itdos, nullptr, nullptr};
  if (ispin == 2) {
    cols[1] = &tdos_up;
    cols[2] = &tdos_dw;
    cols[3] = &itdos_up;
    cols[4] = &itdos_dw;
  }
  for (int c = 0; c < want; ++c) cols[c]->resize(nedos);
  double v[5];
  for (int i = 0; i < nedos; ++i) {
    ++line;
    if (p >= end) doscar_truncated(line - 1, "the total DOS");
    int n = doscar_row(p, end, v, 5);
    if (n != want) {
      if (i == 0 && (n == 3 || n == 5))
        refuse_spin_channels(run, "DOSCAR", n == 3 ? 1 : 2,
                             strprintf("DOSCAR holds ISPIN %d data (%d numbers per total-DOS row) but INCAR gives "
                                       "ISPIN %d!\n", n == 3 ? 1 : 2, n, ispin));
      doscar_bad_line(line, n, want);
    }
    for (int c = 0; c < want; ++c) (*cols[c])[i] = v[c];
  }
}

void DOS::read_projected_blocks(const char *&p, const char *end, int &line, const SpinSettings &run,
                                Projections projections, const std::vector<int> &groups) {
  if (nions == 0 || at_end_of_text(p, end)) return;  // DOSCAR without projected blocks
  // The first row of the first block tells the columns, whatever LORBIT INCAR gives.
  const char *first = after_line(p, end);
  std::vector<double> probe_values(80);
  if (at_end_of_text(first, end)) doscar_truncated(line + 1, "the block of atom 1");
  const char *probe = first;
  const int numbers = doscar_row(probe, end, probe_values.data(), 80);
  if (numbers < 0) doscar_bad_line(line + 2, numbers, 0);
  const int ispin = run.ispin;
  const OrbitalColumns collinear =
      numbers > 1 && (numbers - 1) % ispin == 0 ? orbital_columns((numbers - 1) / ispin) : OrbitalColumns();
  // A noncollinear run writes four numbers per orbital (the total and the
  // magnetisation along x, y, z), of which the total is kept, as of PROCAR's
  // four blocks. Four times the four l channels is also the width of the lm
  // channels with f of a collinear run: INCAR tells them apart.
  const bool four_per_orbital = ispin == 1 && numbers > 1 && (numbers - 1) % 4 == 0 &&
                                orbital_columns((numbers - 1) / 4).lorbit != 0;
  const bool spinors = four_per_orbital && (run.noncollinear || collinear.lorbit == 0);
  const OrbitalColumns layout = spinors ? orbital_columns((numbers - 1) / 4) : collinear;
  if (layout.lorbit == 0)
    fatal(strprintf("DOSCAR line %d holds %d numbers, which fits no projected layout "
                    "(INCAR gives LORBIT %d, ISPIN %d)!\n", line + 2, numbers, run.lorbit, ispin));
  const int stride = spinors ? 4 : 1;  // numbers per orbital channel in a row
  columns_ = (numbers - 1) / stride;
  orbitals_ = layout;
  const int per_spin = layout.lorbit == 10 ? 4 : 16;
  group_first_ = layout.lorbit == 10 ? (ispin == 1 ? 0 : 20) : (ispin == 1 ? 4 : 28);
  group_size_ = per_spin * ispin;
  column_of_.assign(group_size_, -1);
  for (int col = 0; col < columns_; ++col) column_of_[(col % ispin) * per_spin + col / ispin] = col;
  zeros_.assign(nedos, 0.0);

  const std::size_t block = static_cast<std::size_t>(columns_) * nedos;
  if (static_cast<double>(end - p) < static_cast<double>(nions) * nedos * numbers * 2)
    doscar_truncated(line + 1 + static_cast<int>(std::count(p, end, '\n')), "the projected blocks");
  // Left unread, the blocks' pages are never touched (a mapped file's pages
  // count in the run's memory once read).
  if (projections == Projections::unread) return;
  if (spinors)
    warn("Warning: DOSCAR holds four columns per orbital (total, mx, my, mz) of a noncollinear run: only the "
         "total is used.\n");
  const bool keep = projections == Projections::kept;
  // Summed by groups: no rows of single atoms are kept.
  const bool summed = keep && groups.size() == static_cast<std::size_t>(nions);
  if (summed) {
    atom_group_ = groups;
    group_count_ = std::max(0, *std::max_element(groups.begin(), groups.end()) + 1);
    group_sums_.assign(static_cast<std::size_t>(group_count_) * block, 0.0);
    atom_energy.assign(1, std::vector<double>(nedos));
  } else if (keep) {
    atom_energy.assign(nions, std::vector<double>(nedos));
    pdos_ = make_large<double>(block * nions);
  }
  projections_kept_ = keep;
  // Every block is its header line and NEDOS rows, one line each: block a
  // starts after a * (NEDOS + 1) lines, so rows are found by counting line
  // feeds and read on all threads, each checked as the reader of one block
  // after the other would check it (the same lines, the same messages; the
  // first damaged line in the file is the one reported).
  const std::size_t lines_per_block = static_cast<std::size_t>(nedos) + 1;
  const int first_line = line;
  // Line number (1-based) of row i of atom a; row -1 is the block's header.
  auto line_of = [&](std::size_t a, int i) { return first_line + static_cast<int>(a * lines_per_block) + 2 + i; };
  auto read_header = [&](std::size_t a, const char *&q) {
    const int at = line_of(a, -1);
    if (q >= end) doscar_truncated(at - 1, strprintf("the block of atom %zu", a + 1));
    double v[5];
    int n = doscar_row(q, end, v, 5);
    if (n != 5 || v[2] != nedos)
      fatal(strprintf("DOSCAR line %d should open the block of atom %zu with the line of NEDOS %d!\n", at,
                      a + 1, nedos));
  };
  // Rows [from, to) of atom a from q: take_row(i, v) takes the numbers of row i.
  auto read_rows = [&](std::size_t a, int from, int to, const char *&q, auto take_row) {
    double v[80];
    for (int i = from; i < to; ++i) {
      if (q >= end) doscar_truncated(line_of(a, i) - 1, strprintf("the block of atom %zu", a + 1));
      int n = doscar_row(q, end, v, numbers);
      if (n != numbers) doscar_bad_line(line_of(a, i), n, numbers);
      take_row(i, v);
    }
  };
  std::vector<const char *> ends(nions, end);
  if (!summed) {
    // One block a task.
    const std::vector<const char *> starts =
        line_starts(p, end, lines_per_block, static_cast<std::size_t>(nions), thread_count(), kMaxDoscarLine);
    parallel_for(static_cast<std::size_t>(nions), [&](std::size_t a) {
      const char *q = starts[a] ? starts[a] : end;
      read_header(a, q);
      double *base = keep ? &pdos_[block * a] : nullptr;
      double *e = keep ? atom_energy[a].data() : nullptr;
      read_rows(a, 0, nedos, q, [&](int i, const double *v) {
        if (!keep) return;
        e[i] = v[0];
        for (int c = 0; c < columns_; ++c) base[static_cast<std::size_t>(c) * nedos + i] = v[1 + c * stride];
      });
      ends[a] = q;
    });
  } else {
    // One span of rows of every block a task, so that each sum takes its
    // atoms in order; the damaged line reported is the first of all tasks'.
    const std::size_t spans = std::min<std::size_t>(static_cast<std::size_t>(nedos),
                                                    kSpansPerThread * static_cast<std::size_t>(thread_count()));
    auto first_row = [&](std::size_t r) { return static_cast<int>(r * static_cast<std::size_t>(nedos) / spans); };
    std::vector<std::size_t> wanted;  // [atom][span]: its header, or its first row
    wanted.reserve(static_cast<std::size_t>(nions) * spans);
    for (std::size_t a = 0; a < static_cast<std::size_t>(nions); ++a)
      for (std::size_t r = 0; r < spans; ++r)
        wanted.push_back(a * lines_per_block + (r == 0 ? 0 : 1 + static_cast<std::size_t>(first_row(r))));
    const std::vector<const char *> starts = line_starts_at(p, end, wanted, thread_count(), kMaxDoscarLine);
    std::vector<std::pair<std::size_t, int>> failed_at(spans, {nions, 0});  // [span]: atom and row
    std::vector<std::exception_ptr> failures(spans);
    parallel_for(spans, [&](std::size_t r) {
      const int from = first_row(r), to = first_row(r + 1);
      std::size_t a = 0;
      int i = -1;  // row being read (-1: the header)
      try {
        for (; a < static_cast<std::size_t>(nions); ++a) {
          const char *q = starts[a * spans + r] ? starts[a * spans + r] : end;
          i = -1;
          if (r == 0) read_header(a, q);
          i = from;
          const int g = groups[a];
          double *sum = g >= 0 ? &group_sums_[static_cast<std::size_t>(g) * block] : nullptr;
          double *e = a == 0 ? atom_energy[0].data() : nullptr;
          read_rows(a, from, to, q, [&](int row, const double *v) {
            i = row + 1;  // the row a failure is in
            if (e) e[row] = v[0];
            if (!sum) return;
            for (int c = 0; c < columns_; ++c) sum[static_cast<std::size_t>(c) * nedos + row] += v[1 + c * stride];
          });
          if (r + 1 == spans) ends[a] = q;
        }
      } catch (...) {
        failed_at[r] = {a, i};
        failures[r] = std::current_exception();
      }
    });
    const std::size_t first_failed =
        static_cast<std::size_t>(std::min_element(failed_at.begin(), failed_at.end()) - failed_at.begin());
    if (failures[first_failed]) std::rethrow_exception(failures[first_failed]);
  }
  p = ends[nions - 1];
  line = first_line + nions * static_cast<int>(lines_per_block);
  // Blocks beyond NIONS are left unread.
  expect_block_start(p, end, line + 1, nedos, strprintf("the block of atom %d", nions));
}

bool DOS::has_channel(int c) const {
  return projections_kept_ && c >= group_first_ && c < group_first_ + group_size_;
}

const double *DOS::channel(int c, int a) const {
  if (!pdos_) internal_error("the rows of an atom asked of a DOSCAR read in sums");
  int col = column_of_[c - group_first_];
  if (col < 0) return zeros_.data();
  return &pdos_[(static_cast<std::size_t>(a) * columns_ + col) * nedos];
}

const double *DOS::group_channel(int c, int g) const {
  if (g < 0 || g >= group_count_) internal_error("a group the DOSCAR was not read in");
  int col = column_of_[c - group_first_];
  if (col < 0) return zeros_.data();
  return &group_sums_[(static_cast<std::size_t>(g) * columns_ + col) * nedos];
}

void DOS::add_channel(int c, const std::vector<int> &atoms, std::vector<double> &out) const {
  if (!has_channel(c)) return;
  for (int atom : atoms) {
    if (atom < 1 || atom > nions) continue;
    const double *v = channel(c, atom - 1);
    for (int i = 0; i < nedos; ++i) out[i] += v[i];
  }
}

std::vector<std::vector<double>> DOS::sum_channels(const std::vector<int> &atoms,
                                                   const std::vector<int> &channels) const {
  std::vector<std::vector<double>> out(channels.size(), std::vector<double>(nedos, 0.0));
  for (std::size_t k = 0; k < channels.size(); ++k) add_channel(channels[k], atoms, out[k]);
  return out;
}

SpinSettings incar_spin_settings() {
  const std::string incar = read_incar();
  const int lorbit = incar_lorbit(incar);
  SpinSettings s = incar_spins(incar);
  s.lorbit = lorbit;
  s.lorbit_set = !incar_value(incar, "LORBIT").empty();
  return s;
}

SpinSettings incar_spins(const std::string &incar) {
  SpinSettings s;
  s.ispin = incar_ispin(incar);
  const bool soc = incar_logical(incar, "LSORBIT", false), ncl = incar_logical(incar, "LNONCOLLINEAR", false);
  s.noncollinear = soc || ncl;
  if (s.noncollinear) s.noncollinear_tag = soc ? "LSORBIT" : "LNONCOLLINEAR";
  // VASP passes over ISPIN in a noncollinear run: its files hold one channel
  // of spinors (the total and the magnetisation along x, y, z).
  if (s.noncollinear && s.ispin == 2)
    warn(strprintf("Note: INCAR sets %s = .TRUE., so the run is noncollinear and its ISPIN = 2 is ignored, as VASP "
                   "ignores it.\n",
                   s.noncollinear_tag.c_str()));
  if (s.noncollinear) s.ispin = 1;
  return s;
}

void refuse_spin_channels(const SpinSettings &run, const std::string &file, int held, const std::string &collinear) {
  // A noncollinear run's files hold one channel: a file of two is that of a
  // collinear run, whatever ISPIN INCAR gives.
  if (!run.noncollinear || held != 2) fatal(collinear);
  fatal(strprintf("Error: %s holds two spin channels (spin up and spin down, of a collinear run) but INCAR sets %s = "
                  ".TRUE., which makes the run noncollinear, with one channel: they belong to different runs.\n",
                  file.c_str(), run.noncollinear_tag.c_str()));
}

FermiSetup fermi_setup(const SpinSettings &run, const POSCAR *structure) {
  FermiSetup f;
  f.run = run;
  double level = 0;
  const FermiLevel given = read_fermi_level(level);
  if (given == FermiLevel::Read) {  // DOSCAR is not needed
    f.efermi = level;
    return f;
  }
  // Line 6 of DOSCAR, whatever layout its rows have (an SCF DOSCAR beside a band run).
  TextReader in;
  if (!in.open_lines("DOSCAR", kMaxLine)) fatal_perror(missing_text("DOSCAR").c_str());
  std::string head;
  std::string_view line;
  for (int i = 0; i < 6 && in.getline(line); ++i) {
    head += line;
    head += '\n';
  }
  DOS dos;
  const char *p = head.data();
  int at = 0;
  dos.read_header(p, head.data() + head.size(), at);
  f.doscar_atoms = dos.nions;
  if (structure) require_doscar_atoms(f.doscar_atoms, *structure);
  settle_fermi_energy(given, level, dos.efermi);
  f.efermi = dos.efermi;
  return f;
}

FermiSetup fermi_setup(const POSCAR *structure) { return fermi_setup(incar_spin_settings(), structure); }

void require_doscar_atoms(int doscar_atoms, const POSCAR &structure) {
  if (doscar_atoms >= 0 && doscar_atoms != structure.nant[0]) refuse_other_run(doscar_atoms, structure.nant[0]);
}

void write_fermi_energy(double efermi, std::string &report) {
  std::string text = "\t\t#The Fermi_Energy is read from DOSCAR.The data in TDOS.dat has shifted efermi to 0 ev.\n";
  text += strprintf("\t\t%lf", efermi);
  if (!write_file("Fermi_Energy", text)) fatal(strprintf("Fermi_Energy cannot be written (%s)!\n", system_reason()));
  report += "Written Fermi_Energy File!\n";
}

void write_fermi_energy(double efermi) {
  std::string report;
  write_fermi_energy(efermi, report);
  std::fputs(report.c_str(), stdout);
}

double DOS::fermi_energy(std::string &report) const {
  write_fermi_energy(efermi, report);
  return efermi;
}

double DOS::fermi_energy() {
  std::string report;
  fermi_energy(report);
  std::fputs(report.c_str(), stdout);
  return efermi;
}

// --- tables ------------------------------------------------------------------------------

namespace {

// Header lines of the projected tables.
const char *const kH10 = "     #Energy           s          p          d          tot\n";
const char *const kH10F = "     #Energy           s          p          d          f          tot\n";
const char *const kH10G = "     #Energy           s          p          d           f         tot\n";
const char *const kH11A =
    "     #Energy           s          py          pz          px         dxy        dyz         dz2"
    "         dxz         dx2       tot\n";
const char *const kH11B =
    "     #Energy           s          py          pz          px         dxy        dyz         dz2"
    "         dxz         dx2       tot  \n";
const char *const kH11F =
    "     #Energy           s          py          pz          px         dxy        dyz         dz2"
    "         dxz         dx2       f1        f2         f3         f4         f5         f6         f7"
    "         total\n";
const char *const kH11G =
    "     #Energy           s          py          pz          px         dxy        dyz         dz2"
    "         dxz         dx2       f1        f2         f3         f4         f5         f6         f7"
    "         total  \n";

enum class TableKind { Atom, Element, Sum };

const char *table_header(TableKind kind, int lorbit, int ispin, bool f) {
  if (lorbit == 10) {
    if (!f) return kH10;
    return ispin == 2 && kind == TableKind::Sum ? kH10G : kH10F;
  }
  // Only the one-spin atom tables end their LORBIT 11 header without blanks.
  bool bare = ispin == 1 && kind == TableKind::Atom;
  if (f) return bare ? kH11F : kH11G;
  return bare ? kH11A : kH11B;
}

bool known_layout(int lorbit, int ispin) {
  return (lorbit == 10 || lorbit == 11) && (ispin == 1 || ispin == 2);
}

// Channels of a projected table for one spin (0 up or the only spin, 1 down).
std::vector<int> table_channels(int lorbit, int ispin, int spin, bool f) {
  int base = lorbit == 10 ? (ispin == 1 ? 0 : 20 + 4 * spin) : (ispin == 1 ? 4 : 28 + 16 * spin);
  int count = lorbit == 10 ? (f ? 4 : 3) : (f ? 16 : 9);
  std::vector<int> c(count);
  for (int i = 0; i < count; ++i) c[i] = base + i;
  return c;
}

// Announces a table that was written, or tells that it could not be and why
// (error: the errno of its writer), in the report printed later, or at once;
// the caller ends the run once the tables written beside it are announced.
bool announce_table(bool written, const std::string &name, const char *word, std::string &report, int error) {
  if (written)
    report += strprintf("Written %s %s!\n", name.c_str(), word);
  else
    report += strprintf("%s cannot be written (%s)!\n", name.c_str(), system_reason(error));
  return written;
}

// The same at once, for the table just written (errno still its writer's).
bool announce_table(bool written, const std::string &name, const char *word) {
  const int error = errno;
  std::string report;
  announce_table(written, name, word, report, error);
  std::fputs(report.c_str(), stdout);
  return written;
}

std::vector<std::vector<double>> integrals_of(const std::vector<double> &energy,
                                              const std::vector<std::vector<double>> &cols) {
  std::vector<std::vector<double>> out;
  out.reserve(cols.size());
  for (const auto &c : cols) out.push_back(Intergral(energy, c));
  return out;
}

}  // namespace

void DOS::TDos(int ispin) {
  // Any other ISPIN leaves both files empty. The integrated DOS is DOSCAR's own
  // column: a running trapezoid of the density misses the sharp peaks that fall
  // between the points of a coarse grid (semicore states), VASP's count does not.
  std::vector<std::vector<double>> cols, integrals;
  const char *head = "";
  if (ispin == 1) {
    cols = {tdos};
    integrals = {itdos};
    head = "  #Energy        TDOS\n";
  } else if (ispin == 2) {
    cols = {tdos_up, tdos_dw};
    integrals = {itdos_up, itdos_dw};
    head = "  #Energy        TDOS\n  #Energy        TDOS-UP        TDOS-DOWN\n";
  }
  const std::vector<double> no_rows, &rows = cols.empty() ? no_rows : energy;  // no columns, no rows
  bool ok = announce_table(write_dos_table("TDOS.dat", kTotalDosTable, head, rows, efermi, cols),
                           "TDOS.dat", "File");
  bool iok = announce_table(write_dos_table("ITDOS.dat", kTotalDosTable, head, rows, efermi, integrals),
                            "ITDOS.dat", "File");
  // The charts draw the tables as their files read back.
  const int drawn = ispin == 1 ? 2 : 3;
  if (ok) announce_chart(convert_TDOS("TDOS.dat", ispin, dos_columns_as_read(drawn, kTotalDosTable, rows, efermi, cols)));
  if (iok)
    announce_chart(
        convert_TDOS("ITDOS.dat", ispin, dos_columns_as_read(drawn, kTotalDosTable, rows, efermi, integrals)));
  if (!ok || !iok) stop_after_message();
  fermi_energy();
}

namespace {

// Writes the tables of one selection: per spin a table and its twin of running
// integrals, announces them with `word` ("FILE" or "file") and makes the charts
// of the tables as their files read back; the messages go to report.
// names: ISPIN 1 {table, twin}; ISPIN 2 {up table, down table, up twin, down twin}.
void write_selection_tables(const DOS &d, const std::vector<std::string> &names,
                            const std::vector<double> &energy, const char *header,
                            const std::vector<std::vector<std::vector<double>>> &spins,
                            const char *word, std::string &report, int threads = 1) {
  std::size_t ns = spins.size();
  std::vector<char> ok(names.size());  // set on several threads: not vector<bool>
  std::vector<int> error(names.size());  // the errno of a table that could not be written
  std::vector<const std::vector<std::vector<double>> *> tables(names.size());
  std::vector<std::vector<std::vector<double>>> integrals(ns);
  for (std::size_t s = 0; s < ns; ++s) {
    integrals[s] = integrals_of(d.energy, spins[s]);
    tables[s] = &spins[s];
    tables[ns + s] = &integrals[s];
  }
  // Chart c draws tables [c * per_chart, (c + 1) * per_chart): ISPIN 1 one
  // per table, ISPIN 2 one per pair of spins. Each chart with its tables on
  // one of `threads` threads; the messages as one after the other would give
  // them (a chart only of tables written now, never of an older file).
  const std::size_t per_chart = ns == 1 ? 1 : 2, charts = names.size() / per_chart;
  auto as_read = [&](std::size_t i) {
    return dos_table_as_read(kProjectedDosTable, header, energy, d.efermi, *tables[i]);
  };
  std::vector<std::string> drawn(charts);
  std::vector<std::exception_ptr> failed(charts);
  parallel_for(charts, [&](std::size_t c) {
    const std::size_t i = c * per_chart;
    try {
      for (std::size_t k = i; k < i + per_chart; ++k) {
        ok[k] = write_dos_table(names[k], kProjectedDosTable, header, energy, d.efermi, *tables[k]);
        error[k] = ok[k] ? 0 : errno;
      }
      if (ns == 1 && ok[i]) drawn[c] = convert_ADOS(names[i], as_read(i));
      if (ns != 1 && ok[i] && ok[i + 1]) drawn[c] = convert_ADOS(names[i], as_read(i), names[i + 1], as_read(i + 1));
    } catch (...) {
      failed[c] = std::current_exception();
    }
  }, threads);
  for (std::size_t i = 0; i < names.size(); ++i) announce_table(ok[i], names[i], word, report, error[i]);
  for (std::size_t c = 0; c < charts; ++c) {
    if (failed[c]) std::rethrow_exception(failed[c]);
    announce_chart(drawn[c], report);
  }
  if (std::find(ok.begin(), ok.end(), false) != ok.end()) stop_after_message();
}

// Table names: ISPIN 1 {PDOS_stem, IPDOS_stem}; ISPIN 2 the _UP and _DW
// tables, then their twins.
std::vector<std::string> table_names(const std::string &stem, int ispin) {
  if (ispin == 1) return {"PDOS_" + stem + ".dat", "IPDOS_" + stem + ".dat"};
  return {"PDOS_" + stem + "_UP.dat", "PDOS_" + stem + "_DW.dat", "IPDOS_" + stem + "_UP.dat",
          "IPDOS_" + stem + "_DW.dat"};
}

}  // namespace

void DOS::atom_tables(int atom, const char *symbol, int before, int ispin, int lorbit,
                      std::string &report) const {
  if (atom < 1 || atom > nions)
    refuse(strprintf("THE ATOM_INDEX IS ERROR! Please input atom_index in 1 <= & <= %d\n", nions));
  if (!known_layout(lorbit, ispin) || !has_projections()) {
    fermi_energy(report);
    return;
  }
  const bool f = orbitals_.f;
  std::string stem = symbol ? strprintf("%s%d", symbol, atom - before) : strprintf("A%d", atom);
  std::vector<std::vector<std::vector<double>>> spins;
  for (int s = 0; s < ispin; ++s) spins.push_back(sum_channels({atom}, table_channels(lorbit, ispin, s, f)));
  write_selection_tables(*this, table_names(stem, ispin), atom_energy[atom - 1],
                         table_header(TableKind::Atom, lorbit, ispin, f), spins, "FILE", report);
  fermi_energy(report);
}

void DOS::ADos(int atom, const char *symbol, int before, int ispin, int lorbit) {
  ADos({{atom, symbol, before}}, ispin, lorbit);
}

void DOS::ADos(const std::vector<AtomRequest> &requests, int ispin, int lorbit) const {
  run_reported(requests.size(), [&](std::size_t i, std::string &report) {
    atom_tables(requests[i].atom, requests[i].symbol, requests[i].before, ispin, lorbit, report);
  });
}

void DOS::EDos(const std::vector<std::string> &wanted, const POSCAR &pos, int ispin, int lorbit) {
  const bool f = orbitals_.f;
  ElementTables e;
  if (known_layout(lorbit, ispin) && has_projections()) e = element_tables(pos, wanted);
  if (read_in_groups() && atom_group_ != e.table_of_atom)
    internal_error("DOSCAR read in other groups than the element tables");
  // The sums of every element, spin and channel on all threads (each over
  // the element's atoms in order, or read so); then the elements' tables,
  // their messages in element order.
  std::vector<std::vector<int>> atoms(e.symbols.size());
  std::vector<std::vector<std::vector<std::vector<double>>>> sums(e.symbols.size());  // [element][spin][channel]
  struct Sum {
    std::size_t element;
    int spin, channel;
    std::size_t k;  // place among the spin's channels
  };
  std::vector<Sum> jobs;
  for (std::size_t g = 0; g < e.symbols.size(); ++g) {
    atoms[g] = atoms_of_symbol(pos, e.symbols[g]);
    for (int s = 0; s < ispin; ++s) {
      const std::vector<int> channels = table_channels(lorbit, ispin, s, f);
      sums[g].emplace_back(channels.size(), std::vector<double>(nedos, 0.0));
      for (std::size_t k = 0; k < channels.size(); ++k) jobs.push_back({g, s, channels[k], k});
    }
  }
  parallel_for(jobs.size(), [&](std::size_t j) {
    const Sum &job = jobs[j];
    std::vector<double> &out = sums[job.element][job.spin][job.k];
    if (!read_in_groups()) {
      add_channel(job.channel, atoms[job.element], out);
    } else if (has_channel(job.channel)) {
      const double *v = group_channel(job.channel, static_cast<int>(job.element));
      std::copy(v, v + nedos, out.begin());
    }
  });
  run_reported(e.symbols.size(), [&](std::size_t k, std::string &report) {
    write_selection_tables(*this, table_names(e.symbols[k], ispin), atom_energy.empty() ? energy : atom_energy[0],
                           table_header(TableKind::Element, lorbit, ispin, f), sums[k], "file", report,
                           thread_count());
  });
  fermi_energy();
}

void DOS::SDos(const std::vector<int> &atoms, const std::string &name, int ispin, int lorbit) {
  if (!known_layout(lorbit, ispin) || !has_projections()) {
    fermi_energy();
    return;
  }
  const bool f = orbitals_.f;
  std::vector<std::string> names;
  if (ispin == 1)
    names = {"PDOS_SUM_" + name + ".dat", "IPDOS_SUM_" + name + ".dat"};
  else
    names = {"PDOS_SUM_UP_" + name + ".dat", "PDOS_SUM_DW_" + name + ".dat",
             "IPDOS_SUM_UP_" + name + ".dat", "IPDOS_SUM_DW_" + name + ".dat"};
  std::vector<std::vector<std::vector<double>>> spins;
  for (int s = 0; s < ispin; ++s) spins.push_back(sum_channels(atoms, table_channels(lorbit, ispin, s, f)));
  // Its messages printed also when a table cannot be written (which ends the run).
  run_reported(1, [&](std::size_t, std::string &report) {
    write_selection_tables(*this, names, atom_energy[0], table_header(TableKind::Sum, lorbit, ispin, f), spins,
                           "file", report, thread_count());
  });
  fermi_energy();
}

// --- selections ----------------------------------------------------------------------------

ElementTables element_tables(const POSCAR &pos, const std::vector<std::string> &words) {
  ElementTables e;
  e.table_of_atom.assign(static_cast<std::size_t>(std::max(pos.nant[0], 0)), -1);
  for (int t = 0; t < pos.nant[1]; ++t) {
    const std::string &sym = pos.elemsym[t];
    if (std::find(words.begin(), words.end(), sym) == words.end()) continue;
    if (std::find(e.symbols.begin(), e.symbols.end(), sym) != e.symbols.end()) continue;
    for (int a : atoms_of_symbol(pos, sym))
      if (a >= 1 && a <= pos.nant[0]) e.table_of_atom[a - 1] = static_cast<int>(e.symbols.size());
    e.symbols.push_back(sym);
  }
  return e;
}

std::string atom_label(const POSCAR &pos, int i) {
  int first = 0, type = 0;
  while (type < pos.nant[1] && i >= first + pos.typenum[type]) first += pos.typenum[type++];
  if (type >= pos.nant[1]) return std::string();
  int number = i - first + 1;
  for (int u = 0; u < type; ++u)
    if (pos.elemsym[u] == pos.elemsym[type]) number += pos.typenum[u];
  return pos.elemsym[type] + std::to_string(number);
}

// Atoms (1-based) of every type whose symbol is word, in POSCAR order.
std::vector<int> atoms_of_symbol(const POSCAR &pos, const std::string &word, int *before) {
  std::vector<int> atoms;
  bool seen = false;
  for (int t = 0, first = 0; t < pos.nant[1]; first += pos.typenum[t], ++t) {
    if (pos.elemsym[t] != word) continue;
    if (!seen && before) *before = first;
    seen = true;
    for (int k = 1; k <= pos.typenum[t]; ++k) atoms.push_back(first + k);
  }
  return atoms;
}

[[noreturn]] static void refuse_range(int n) {
  refuse(strprintf("THE ATOM_INDEX IS ERROR!Please input atoms in 1 <= & <= %d\n", n));
}

// A range word ("2-5", see range_word) within 1..n.
static bool read_range(const std::string &word, int n, int &a, int &b) {
  long x, y;
  // Checked before narrowing, so that 1-4294967297 is no range 1-1.
  if (!range_word(word, x, y) || x < 1 || x > y || y > n) return false;
  a = static_cast<int>(x);
  b = static_cast<int>(y);
  return true;
}

// Selection words holding '/' would turn table names into paths.
void refuse_words_with_slash(const std::vector<std::string> &words) {
  for (const std::string &w : words)
    if (w.find('/') != std::string::npos)
      refuse("The selection word " + w + " holds '/', which no selection word may hold!\n");
}

static void sort_unique(std::vector<int> &v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Adds the atoms of one number or range word.
void add_index_word(const std::string &w, int n, std::vector<int> &atoms) {
  if (w.find('-') != std::string::npos) {
    int a, b;
    if (!read_range(w, n, a, b)) refuse_range(n);
    for (int k = a; k <= b; ++k) atoms.push_back(k);
    return;
  }
  // The value of the digits, leading zeros and all; beyond long it is out of
  // range anyway.
  const long k = IsNum(w) ? word_to_long(w) : 0;
  if (k < 1 || k > n) refuse_range(n);
  atoms.push_back(static_cast<int>(k));
}

bool is_index_word(const std::string &w) { return IsNum(w) || w.find('-') != std::string::npos; }

// The atoms of every type with the symbol word; a word no type has is refused.
static std::vector<int> atoms_of_element_word(const POSCAR &pos, const std::string &word,
                                              int *before = nullptr) {
  std::vector<int> atoms = atoms_of_symbol(pos, word, before);
  if (atoms.empty()) refuse(word + " is not in element types.\n");
  return atoms;
}

// One element record of an element word.
static void add_element_word(const POSCAR &pos, const std::string &w, std::vector<INPUT> &records) {
  INPUT in;
  in.atoms = atoms_of_element_word(pos, w, &in.before);
  in.symbol = w;
  records.push_back(std::move(in));
}

void TranArgvToAtomIndex(int argc, char **argv, const POSCAR &pos, const char *list,
                         std::vector<int> &atoms) {
  int n = pos.nant[0];
  atoms.clear();
  // The selection words: those after the sub-option.
  std::vector<std::string> words = Args{argc, argv}.words_from(2);
  refuse_words_with_slash(words);
  for (const std::string &w : words) {
    if (w == "all") {
      for (int k = 1; k <= n; ++k) atoms.push_back(k);
      break;
    }
    if (is_index_word(w)) {
      add_index_word(w, n, atoms);
      continue;
    }
    std::vector<int> of = atoms_of_element_word(pos, w);
    atoms.insert(atoms.end(), of.begin(), of.end());
  }
  sort_unique(atoms);
  if (list) write_select_atoms_list(pos, atoms, list);
}

void orbitals_alone_on_every_atom(const POSCAR &pos, const std::vector<std::string> &orbitals,
                                  std::vector<int> &atoms) {
  if (!atoms.empty() || orbitals.empty()) return;
  for (int atom = 1; atom <= pos.nant[0]; ++atom) atoms.push_back(atom);
}

void write_select_atoms_list(const POSCAR &pos, const std::vector<int> &atoms, const char *path) {
  int n = pos.nant[0];
  std::vector<char> selected(n, 'F');
  for (int a : atoms)
    if (a >= 1 && a <= n) selected[a - 1] = 'T';
  std::string text = "ATOMS_ID ATOM_LABEL  X_POSITION   Y_POSITION   Z_POSITION   SELECTED?\n";
  for (int i = 0; i < n; ++i)
    text += strprintf("\t%d\t%s\t%lf\t%lf\t%lf\t%s\n", i + 1, atom_label(pos, i).c_str(), pos.xyz[i][0],
                      pos.xyz[i][1], pos.xyz[i][2], selected[i] == 'T' ? "T" : "F");
  if (!write_file(path, text)) fatal(strprintf("%s cannot be written (%s)!\n", path, system_reason()));
  std::printf("Written %s file!\n", path);
}

std::vector<std::string> OrbitalColumns::names() const {
  std::vector<std::string> o;
  if (lorbit == 10) o = {"s", "p", "d"};
  if (lorbit == 11) o = {"s", "py", "pz", "px", "dxy", "dyz", "dz2", "dxz", "dx2"};
  if (f && lorbit == 10) o.push_back("f");
  if (f && lorbit == 11)
    for (int i = 1; i <= 7; ++i) o.push_back("f" + std::to_string(i));
  return o;
}

OrbitalColumns orbital_columns(int n) {
  OrbitalColumns c;
  if (n == 3 || n == 4) c.lorbit = 10;
  if (n == 9 || n == 16) c.lorbit = 11;
  c.f = n == 4 || n == 16;
  if (c.lorbit == 0) c.f = false;
  return c;
}

bool IsRightOrbit(const std::string &word, const OrbitalColumns &columns, const char *file) {
  if (columns.lorbit == 0) return false;
  const std::vector<std::string> names = columns.names();
  if (std::find(names.begin(), names.end(), word) != names.end()) return true;
  // The lm layout takes p, d (and f with f channels) for their components.
  const bool group = word == "p" || word == "d" || (word == "f" && columns.f);
  if (columns.lorbit == 11 && group) return true;
  // Every orbital word of either layout: one the file lacks is no atom word.
  static const char *const any[] = {"s",  "p",  "d",  "f",  "px", "py", "pz", "dxy", "dyz", "dxz", "dz2",
                                    "dx2", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
  if (std::find(std::begin(any), std::end(any), word) != std::end(any))
    refuse(strprintf("Error: %s has no %s orbital channel: its orbital columns are %s.\n", file, word.c_str(),
                     join_words(names, " ").c_str()));
  return false;
}

// --- orbital combinations --------------------------------------------------------------------

void expand_orbital(const std::string &w, int lorbit, std::vector<std::string> &orbitals) {
  static const std::vector<std::string> p = {"py", "pz", "px"}, d = {"dxy", "dyz", "dz2", "dxz", "dx2"},
                                        f = {"f1", "f2", "f3", "f4", "f5", "f6", "f7"};
  const std::vector<std::string> *group = nullptr;
  if (lorbit == 11) group = w == "p" ? &p : w == "d" ? &d : w == "f" ? &f : nullptr;
  if (group)
    orbitals.insert(orbitals.end(), group->begin(), group->end());
  else
    orbitals.push_back(w);
}

namespace {

// Channel of an orbital name for ISPIN 1 (LORBIT 10 or 11), -1 when unknown.
int orbital_channel(const std::string &name, int lorbit) {
  static const char *const l10[] = {"s", "p", "d", "f"};
  static const char *const l11[] = {"s", "py", "pz", "px", "dxy", "dyz", "dz2", "dxz", "dx2",
                                    "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
  if (lorbit == 10)
    for (int i = 0; i < 4; ++i)
      if (name == l10[i]) return i;
  if (lorbit == 11)
    for (int i = 0; i < 16; ++i)
      if (name == l11[i]) return 4 + i;
  return -1;
}

// The channel of an ISPIN 1 channel number for spin s (0 up, 1 down) of ISPIN 2.
int spin_channel(int c1, int lorbit, int s) {
  if (lorbit == 10) return 20 + 4 * s + c1;
  return 28 + 16 * s + (c1 - 4);
}

// Every orbital of the file, in the order "all" sums them.
std::vector<std::string> every_orbital(const OrbitalColumns &columns) {
  const int lorbit = columns.lorbit;
  std::vector<std::string> o;
  if (lorbit == 10) o = {"s", "p", "d"};
  if (lorbit == 11) o = {"s", "px", "py", "pz", "dxy", "dxz", "dyz", "dx2", "dz2"};
  if (columns.f) {
    if (lorbit == 10) o.push_back("f");
    if (lorbit == 11)
      for (int i = 1; i <= 7; ++i) o.push_back("f" + std::to_string(i));
  }
  return o;
}

// Parses the -o words into combinations; a bad word is refused.
void parse_combinations(const std::vector<std::string> &words, const POSCAR &pos, const OrbitalColumns &columns,
                        std::vector<std::vector<std::string>> &atomWords,
                        std::vector<std::vector<std::string>> &orbitalWords, std::vector<COMB> &combs) {
  int n = pos.nant[0];
  COMB cur;
  std::vector<std::string> aw, ow;
  auto orbital = [&](std::size_t i) { return i < words.size() && IsRightOrbit(words[i], columns, "DOSCAR"); };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string &w = words[i];
    bool closes = false;
    if (is_index_word(w)) {
      aw.push_back(w);
      add_index_word(w, n, cur.atoms);
    } else if (w == "all") {
      ow.push_back(w);
      cur.orbitals = every_orbital(columns);
      closes = !orbital(i + 1);
    } else if (orbital(i)) {
      ow.push_back(w);
      expand_orbital(w, columns.lorbit, cur.orbitals);
      closes = !orbital(i + 1);
    } else {
      aw.push_back(w);
      std::vector<int> of = atoms_of_element_word(pos, w);
      cur.atoms.insert(cur.atoms.end(), of.begin(), of.end());
    }
    if (closes || i + 1 == words.size()) {
      orbitals_alone_on_every_atom(pos, cur.orbitals, cur.atoms);
      combs.push_back(std::move(cur));
      atomWords.push_back(std::move(aw));
      orbitalWords.push_back(std::move(ow));
      cur = COMB();
      aw.clear();
      ow.clear();
    }
  }
}

}  // namespace

void DOS::ODos(const std::vector<std::vector<std::string>> &atomWords,
               const std::vector<std::vector<std::string>> &orbitalWords, const std::vector<COMB> &combs,
               int ispin, int lorbit) {
  std::size_t count = combs.size();
  std::size_t columns = ispin == 1 ? count : 2 * count;
  std::vector<std::vector<double>> result(columns, std::vector<double>(nedos, 0.0));
  if (known_layout(lorbit, ispin) && has_projections())
    for (std::size_t k = 0; k < count; ++k)
      for (const std::string &o : combs[k].orbitals) {
        int c1 = orbital_channel(o, lorbit);
        if (c1 < 0) continue;
        for (int s = 0; s < ispin; ++s)
          add_channel(ispin == 1 ? c1 : spin_channel(c1, lorbit, s), combs[k].atoms, result[s * count + k]);
      }
  // Columns in file order: each combination, with ISPIN 2 its up and down columns side by side.
  std::string header = "\t#Energy";
  std::vector<std::vector<double>> table;
  for (std::size_t k = 0; k < count; ++k) {
    std::string label = join_words(atomWords[k], "&") + "_" + join_words(orbitalWords[k], "&");
    if (ispin == 1) {
      header += "\t" + label;
      table.push_back(std::move(result[k]));
    } else {
      header += "\tup_" + label + "\tdw_" + label;
      table.push_back(std::move(result[k]));
      table.push_back(std::move(result[count + k]));
    }
  }
  header += '\n';
  const std::vector<double> &e = atom_energy.empty() ? energy : atom_energy[0];
  const bool written = write_dos_table("PDOS_USER.dat", kUserDosTable, header, e, efermi, table);
  if (!announce_table(written, "PDOS_USER.dat", "file")) stop_after_message();
  announce_chart(convert_ADOS("PDOS_USER.dat", dos_table_as_read(kUserDosTable, header, e, efermi, table)));
  fermi_energy();
}

// --- band centres ----------------------------------------------------------------------------

void DOS::BandCenter(const std::vector<int> &atoms, const std::string &name, int ispin, int lorbit) {
  const bool f = orbitals_.f;
  std::vector<double> x = energy - efermi;
  // Centre of the summed DOS of a set of channels: ∫(E - E_F) S dE / ∫ S dE.
  auto centre = [&](const std::vector<int> &channels) {
    std::vector<double> s(nedos, 0.0);
    for (int c : channels) add_channel(c, atoms, s);
    std::vector<double> m = Intergral(x, x * s), d = Intergral(energy, s);
    return (m.empty() ? 0.0 : m.back()) / (d.empty() ? 0.0 : d.back());
  };
  auto range = [](int first, int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = first + i;
    return v;
  };
  // Group centres (s, p, d[, f]) and orbital centres of one spin block.
  auto groups = [&](int base) {
    std::vector<double> g;
    if (lorbit == 10)
      for (int i = 0; i < (f ? 4 : 3); ++i) g.push_back(centre({base + i}));
    else {
      g = {centre({base}), centre(range(base + 1, 3)), centre(range(base + 4, 5))};
      if (f) g.push_back(centre(range(base + 9, 7)));
    }
    return g;
  };
  auto orbitals = [&](int base) {
    std::vector<double> o;
    for (int i = 0; i < (f ? 16 : 9); ++i) o.push_back(centre({base + i}));
    return o;
  };
  // "%lf" values joined with the separators given (sep[i] before value i).
  auto values = [](const std::vector<double> &v, const std::vector<const char *> &sep) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) out += strprintf("%s%lf", sep[i], v[i]);
    return out;
  };
  auto tabs = [](std::size_t n) { return std::vector<const char *>(n, "\t"); };
  const char *h1 = "#\tAtom_ID   s-band-center    p-band-center    d-band-center  (in units of eV)\n";
  const char *h9 = "#\tAtom_ID   s   py   pz   px   dxy   dyz   dz2   dxz   dx2   (in units of eV)\n";
  const char *h16 = "#\tAtom_ID   s   py   pz   px   dxy   dyz   dz2   dxz   dx2   f1   f2   f3   f4   f5\tf6\tf7"
                    "(in units of eV)\n";
  std::vector<const char *> fsep = {"\t", "\t", "\t", " "};  // a blank before the f centre
  std::string t;
  if (ispin == 1 && lorbit == 10) {
    std::vector<double> g = groups(0);
    t += f ? "#\tAtom_ID   s-band-center    p-band-center    d-band-center    f-band-center  (in units of eV)\n" : h1;
    t += "\t" + name + values(g, f ? fsep : tabs(3)) + "\n";
  } else if (ispin == 1 && lorbit == 11) {
    std::vector<double> g = groups(4);
    t += f ? "#\ts-band-center    p-band-center    d-band-center    f-band-center  (in units of eV)\n\n" : h1;
    t += "\t" + name + values(g, f ? fsep : tabs(3)) + "\n\n";
    t += f ? h16 : h9;
    std::vector<double> o = orbitals(4);
    t += "\t" + name + values(o, tabs(o.size())) + "\n";
  } else if (ispin == 2 && lorbit == 10) {
    std::vector<double> up = groups(20), dw = groups(24);
    t += f ? "#\tAtom_ID   s-band-center    p-band-center    d-band-center      f-band-center\t(in units of eV)\n" : h1;
    t += "\tSPIN-UP\t" + name + values(up, tabs(up.size())) + "\n";
    t += "\tSPIN-DW\t" + name + values(dw, tabs(dw.size())) + "\n";
  } else if (ispin == 2 && lorbit == 11) {
    std::vector<double> up = groups(28), dw = groups(44);
    t += f ? "#\tAtom_ID   s-band-center    p-band-center    d-band-center  f-band-center(in units of eV)\n" : h1;
    t += "SPIN-UP\t" + name + values(up, tabs(up.size())) + "\n";
    t += "SPIN-DW\t" + name + values(dw, tabs(dw.size())) + "\n\n";
    t += f ? h16 : h9;
    std::vector<double> ou = orbitals(28), od = orbitals(44);
    t += "SPIN-UP\t" + name + values(ou, tabs(ou.size())) + "\n";
    t += "SPIN-DW\t" + name + values(od, tabs(od.size())) + "\n";
  }
  t += "\n\nRemark:\n";
  double lo = energy.empty() ? 0.0 : energy.front() - efermi, hi = energy.empty() ? 0.0 : energy.back() - efermi;
  t += strprintf("Energy window for integration is from %lf to %lf.\n", lo, hi);
  t += "Band Center is respect to Fermi level, i.e., E_F = 0 eV.\n";
  if (!write_file("Band_Center", t)) fatal(strprintf("Band_Center cannot be written (%s)!\n", system_reason()));
  std::printf("Written %s file!\n", "Band_Center");
}

// --- the --dos command -----------------------------------------------------------------------

void read_selection(const std::vector<std::string> &words, const POSCAR &pos, SelectionKind mode,
                    std::vector<int> &atoms, std::vector<INPUT> &records) {
  int n = pos.nant[0];
  refuse_words_with_slash(words);
  for (const std::string &w : words) {
    if (mode == SelectionKind::Elements) {
      if (IsNum(w)) refuse("Please Input Element Symbol!\n");
      add_element_word(pos, w, records);
      continue;
    }
    if (w == "all") {
      for (int k = 1; k <= n; ++k) atoms.push_back(k);
      if (mode == SelectionKind::Atoms) break;
      continue;
    }
    if (is_index_word(w)) {
      add_index_word(w, n, atoms);
      continue;
    }
    if (mode == SelectionKind::Atoms) refuse("Please Input Atom Index!\n");
    add_element_word(pos, w, records);
  }
  sort_unique(atoms);
}

namespace {

// One --dos run: the structure, the INCAR values and the DOSCAR read, and the
// selection words after the sub-option.
struct DosRun {
  POSCAR pos;
  int ispin = 1;          // spin channels of the run (SpinSettings)
  int lorbit = 0;         // the orbital layout of DOSCAR's projected rows (10, 11), 0 when it has none
  int incar_lorbit = -1;  // LORBIT as INCAR gives it, -1 when INCAR does not set it
  DOS d;
  std::vector<std::string> words;
};

// Every projected sub-option needs the projected DOS of this structure: a
// DOSCAR of the total DOS alone is refused before anything is written. Its
// run set no LORBIT; when INCAR sets one, the file is not of a run with these
// settings (or, for a LORBIT below 10, of one without RWIGS, whose spheres
// those LORBITs project onto).
void require_projections(const DosRun &r) {
  if (r.d.nions != r.pos.nant[0]) refuse_other_run(r.d.nions, r.pos.nant[0]);
  if (r.d.has_projections()) return;
  const char *head = "DOSCAR holds the total DOS alone, no projected DOS";
  if (r.incar_lorbit < 0) fatal(std::string(head) + ": LORBIT was not set for the run that wrote it!\n");
  fatal(strprintf("%s, although INCAR gives LORBIT %d: %sthe file was not written by a run with these settings!\n",
                  head, r.incar_lorbit,
                  r.incar_lorbit < 10 ? "a LORBIT below 10 projects only onto the spheres of RWIGS; else " : ""));
}

// The tables of single atoms and elements chosen by the selection words.
void selection_tables(DosRun &r, SelectionKind mode) {
  require_projections(r);
  std::vector<int> atoms;
  std::vector<INPUT> records;
  read_selection(r.words, r.pos, mode, atoms, records);
  std::vector<DOS::AtomRequest> requests;
  for (int a : atoms) requests.push_back({a, nullptr, 0});
  // Atoms of an element are numbered through all types with its symbol.
  for (const INPUT &in : records)
    for (std::size_t k = 0; k < in.atoms.size(); ++k)
      requests.push_back({in.atoms[k], in.symbol.c_str(), in.atoms[k] - static_cast<int>(k) - 1});
  r.d.ADos(requests, r.ispin, r.lorbit);
}

// The sub-options of --dos: spellings, word counts (the sub-option word
// included) and the tables each writes.
const std::vector<SubOption<DosRun>> &dos_suboptions() {
  static const std::vector<SubOption<DosRun>> table = {
      {{"-efermi"}, 1, kAnyWords, [](DosRun &r, const Args &) { std::printf("%lf\n", r.d.efermi); }},
      {{"-t", "-T"}, 1, kAnyWords, [](DosRun &r, const Args &) { r.d.TDos(r.ispin); }},
      {{"-a", "-A"}, 1, kAnyWords,
       [](DosRun &r, const Args &) {
         require_projections(r);
         std::vector<DOS::AtomRequest> requests;
         for (int i = 1; i <= r.pos.nant[0]; ++i) requests.push_back({i, nullptr, 0});
         r.d.ADos(requests, r.ispin, r.lorbit);
       }},
      {{"-e", "-E"}, 1, kAnyWords,
       [](DosRun &r, const Args &) {
         require_projections(r);
         r.d.EDos(r.pos.elemsym, r.pos, r.ispin, r.lorbit);
       }},
      {{"-s", "-S"}, 1, kAnyWords,
       [](DosRun &r, const Args &) { selection_tables(r, SelectionKind::Mixed); }},
      {{"-sa", "-SA"}, 1, kAnyWords,
       [](DosRun &r, const Args &) { selection_tables(r, SelectionKind::Atoms); }},
      {{"-se", "-SE", "-select"}, 1, kAnyWords,
       [](DosRun &r, const Args &) { selection_tables(r, SelectionKind::Elements); }},
      {{"-m", "-M", "-ma", "-me"}, 1, kAnyWords,
       [](DosRun &r, const Args &a) {
         require_projections(r);
         std::vector<int> atoms;
         TranArgvToAtomIndex(a.argc, a.argv, r.pos, "SELECT_ATOMS_LIST", atoms);
         r.d.SDos(atoms, join_words(r.words, "_"), r.ispin, r.lorbit);
       }},
      {{"-o", "-O", "-oa", "-oe"}, 1, kAnyWords,
       [](DosRun &r, const Args &) {
         require_projections(r);
         std::vector<std::vector<std::string>> atomWords, orbitalWords;
         std::vector<COMB> combs;
         refuse_words_with_slash(r.words);
         parse_combinations(r.words, r.pos, r.d.orbitals(), atomWords, orbitalWords, combs);
         r.d.ODos(atomWords, orbitalWords, combs, r.ispin, r.lorbit);
       }},
      {{"-bc", "-BC"}, 1, kAnyWords,
       [](DosRun &r, const Args &a) {
         require_projections(r);
         std::vector<int> atoms;
         TranArgvToAtomIndex(a.argc, a.argv, r.pos, nullptr, atoms);
         r.d.BandCenter(atoms, join_words(r.words, "&"), r.ispin, r.lorbit);
       }},
  };
  return table;
}

}  // namespace

void DOS::GetDos(int argc, char **argv) {
  const Args args{argc, argv};
  DosRun r{};
  TextReader in;
  if (!in.open_lines("POSCAR", kMaxLine)) fatal_perror(missing_text("POSCAR").c_str());
  readposcar(in, r.pos);
  if (std::strcmp(args.option(), "--dos") != 0) return;
  const SpinSettings settings = incar_spin_settings();
  r.ispin = settings.ispin;
  r.incar_lorbit = settings.lorbit_set ? settings.lorbit : -1;
  // The DOSCAR is read (and checked) whatever the sub-option; the projected
  // DOS is kept for the sub-options that use it, and not read for those that
  // use the totals alone.
  const SubOption<DosRun> *sub = find_suboption(dos_suboptions(), args);
  const std::string_view spelling = sub ? sub->spellings.front() : "";
  const DOS::Projections projections = !sub ? DOS::Projections::checked
                                       : spelling == "-efermi" || spelling == "-t" ? DOS::Projections::unread
                                                                                   : DOS::Projections::kept;
  // The element tables keep the sums of the elements' rows alone.
  r.d.readDoscar(settings, projections,
                 spelling == "-e" ? element_tables(r.pos, r.pos.elemsym).table_of_atom : std::vector<int>());
  r.lorbit = r.d.orbitals().lorbit;
  r.words = args.words_from(2);
  if (sub) sub->call(r, args);
}
