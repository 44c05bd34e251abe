#include "chgcar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "dos.h"
#include "parallel.h"
#include "textio.h"
#include "tools.h"

namespace {

constexpr long long kMaxGridAxis = 1 << 20;  // points along one axis the reader accepts

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The blank-separated word that starts at or after p; a control byte (binary
// data, see is_control_byte) ends it too, so that the zeros of a preallocated
// file after a cut word are not taken into it.
std::string_view word_at(const char *p, const char *end) {
  while (p < end && is_separator(*p)) ++p;
  const char *q = p;
  while (q < end && !is_separator(*q) && !is_control_byte(static_cast<unsigned char>(*q))) ++q;
  return std::string_view(p, static_cast<std::size_t>(q - p));
}

bool is_blank_line(std::string_view l) {
  for (char c : l)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// A grid line: exactly three non-negative integers.
bool parse_grid_line(std::string_view l, long long g[3]) {
  auto words = split_words(l);
  if (words.size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (!IsNum(std::string(words[i]))) return false;
    g[i] = word_to_long(words[i]);
    if (g[i] > kMaxGridAxis) return false;
  }
  return true;
}

std::string grid_text(const int g[3]) { return strprintf("%d %d %d", g[0], g[1], g[2]); }

bool same_grid(const int a[3], const int b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Words in [p, end) when every character up to the blank (control
// characters too) separates words, as in the text of numbers: eight bytes at
// a time. Used to place the values of parts read apart; a character the
// value reader takes otherwise makes its value fail, never a wrong place.
std::size_t count_words(const char *p, const char *end) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL, kLow7 = 0x7f7f7f7f7f7f7f7fULL,
                          kAbove = 0x5f5f5f5f5f5f5f5fULL;  // 0x21 + 0x5f carries into bit 7
  std::size_t n = 0;
  std::uint64_t before = 0;  // the byte before the first counts as a separator
  for (; end - p >= 8; p += 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // Bit 7 of each byte: the byte is above the blank (bytes from 0x80 too).
    const std::uint64_t word = (x | ((x & kLow7) + kAbove)) & kHigh;
    const std::uint64_t previous = (word << 8) | (before >> 56);
    // One bit per byte that starts a word, summed by a multiplication
    // (no popcount instruction is assumed).
    n += static_cast<std::size_t>((((word & ~previous & kHigh) >> 7) * 0x0101010101010101ULL) >> 56);
    before = word;
  }
  bool in_word = (before >> 63) != 0;
  for (; p < end; ++p) {
    const bool w = static_cast<unsigned char>(*p) > ' ';
    n += w && !in_word;
    in_word = w;
  }
  return n;
}

// Values of blocks this large are read on all threads.
constexpr long long kParallelValues = 1 << 16;

// Where values read go: into a table of their own (made n long), or added
// to or taken from the n values a table holds.
enum class Into { Store, Add, Subtract };

inline void put_value(double &to, double x, Into into) {
  if (into == Into::Store)
    to = x;
  else if (into == Into::Add)
    to += x;
  else
    to -= x;
}

// The n values at the reader's cursor read on all threads: the text ahead is
// cut at line ends, the words of each part counted, and each part parses its
// words into their places. False, with nothing consumed, when the text does
// not hold n words that are all finite numbers standing alone - the reader of
// one value after the other then says what is wrong.
template <class Values>
bool read_values_parallel(TextReader &in, Values &v, long long n, Into into) {
  const int threads = thread_count();
  if (n < kParallelValues || threads < 2) return false;
  const char *start = in.cursor(), *end = in.end();
  // The region that holds the block, judged from its first line; all the
  // rest of the text when that is too short.
  // A line of values holds a few; one longer than kMaxLine is left to the
  // reader of one value after the other, which refuses the first that is no
  // number (the text ahead is not scanned on for a line end).
  const std::size_t look = std::min<std::size_t>(static_cast<std::size_t>(end - start), kMaxLine + 2);
  const char *first_nl = static_cast<const char *>(std::memchr(start, '\n', look));
  if (!first_nl && look < static_cast<std::size_t>(end - start)) return false;
  const char *line_end = first_nl ? first_nl + 1 : end;
  const std::size_t first_words = count_words(start, line_end);
  const char *region_end = end;
  if (first_words > 0) {
    const double bytes = static_cast<double>(line_end - start) * (1.01 * n / first_words + 2);
    if (bytes < static_cast<double>(end - start)) {
      region_end = start + static_cast<std::size_t>(bytes);
      const std::size_t rest = static_cast<std::size_t>(end - region_end);
      const std::size_t ahead = std::min(rest, kMaxLine + 2);
      const char *nl = static_cast<const char *>(std::memchr(region_end, '\n', ahead));
      if (!nl && rest > kMaxLine + 2) {
        // No line of values there. Binary data after the block (the zeros of
        // a preallocated file) ends the region at the last line end before
        // it: the block is read on all threads, the reader of the lines
        // after it refuses the data.
        const char *back = find_control_byte(std::string_view(region_end, ahead))
                               ? static_cast<const char *>(memrchr(start, '\n', static_cast<std::size_t>(region_end - start)))
                               : nullptr;
        if (!back) return false;
        nl = back;
      }
      region_end = nl ? nl + 1 : end;  // whole lines only
    }
  }
  std::vector<std::string_view> parts;
  std::vector<std::size_t> words;
  std::size_t found = 0;
  for (const char *from = start; from < end && found < static_cast<std::size_t>(n); region_end = end) {
    auto more = split_at_lines(from, region_end, 4 * static_cast<std::size_t>(threads), kMaxLine + 1);
    // Parts that stop short of the region met a line longer than any of values.
    if (!more.empty() && more.back().data() + more.back().size() != region_end) return false;
    std::vector<std::size_t> counts(more.size());
    parallel_for(more.size(), [&](std::size_t k) { counts[k] = count_words(more[k].data(), more[k].data() + more[k].size()); });
    for (std::size_t k = 0; k < more.size(); ++k) {
      parts.push_back(more[k]);
      words.push_back(counts[k]);
      found += counts[k];
    }
    from = parts.empty() ? end : parts.back().data() + parts.back().size();
  }
  if (found < static_cast<std::size_t>(n)) return false;
  if (into == Into::Store) v.resize(static_cast<std::size_t>(n));
  std::vector<std::size_t> offset(parts.size() + 1, 0);
  for (std::size_t k = 0; k < parts.size(); ++k) offset[k + 1] = offset[k] + words[k];
  std::vector<char> good(parts.size(), 1);
  const char *after_last = nullptr;
  parallel_for(parts.size(), [&](std::size_t k) {
    if (offset[k] >= static_cast<std::size_t>(n)) return;
    const std::size_t count = std::min(words[k], static_cast<std::size_t>(n) - offset[k]);
    const char *p = parts[k].data(), *stop = p + parts[k].size();
    double *out = v.data() + offset[k];
    for (std::size_t i = 0; i < count; ++i) {
      double x;
      if (!parse_vasp_double(p, stop, x) || (p < stop && !is_separator(*p)) || !std::isfinite(x)) {
        good[k] = 0;
        return;
      }
      put_value(out[i], x, into);
    }
    if (offset[k] + count == static_cast<std::size_t>(n)) after_last = p;
  });
  if (!after_last || std::find(good.begin(), good.end(), 0) != good.end()) return false;
  in.seek(after_last);
  return true;
}

// Reads n values in free format from the reader's cursor into v (or adds them
// to, or takes them from, the n values of v). A value that is missing or no
// number ends the run: the file is truncated or its grid line does not match
// the values. (When the reading on all threads finds such a value, values of
// other parts may be in v already; the run ends all the same.)
template <class Values>
void read_values(TextReader &in, Values &v, long long n, const std::string &what, Into into = Into::Store) {
  if (read_values_parallel(in, v, n, into)) return;
  const char *p = in.cursor();
  const char *end = in.end();
  // Every value takes at least two characters (digit and separator).
  if (n > (end - p) / 2 + 1)
    fatal(strprintf("Error: %s ends before the %lld values of %s (truncated file, or a grid line "
                    "that does not match the values); nothing is written.\n",
                    in.name().c_str(), n, what.c_str()));
  if (into == Into::Store) v.resize(static_cast<std::size_t>(n));
  double *out = v.data();
  for (long long i = 0; i < n; ++i) {
    const char *start = p;
    double x = 0.0;
    const bool parsed = parse_vasp_double(p, end, x);
    const bool glued = parsed && p < end && !is_separator(*p);
    // Binary data does not end a number ("1.0\0", "0.59E+\0": a value cut
    // where the zeros of a preallocated file begin): it is refused as such,
    // at its first byte.
    if (glued) {
      const std::string_view rest = word_at(p, end);
      in.check_text(std::string_view(rest.data(), rest.size() + (rest.end() < end ? 1 : 0)));
    }
    // A value cut by the end of the file counts as missing.
    if (!parsed || (glued && word_at(p, end).end() == end))
      fatal(strprintf("Error: %s has %lld of the %lld values of %s (truncated file, or a grid line "
                      "that does not match the values); nothing is written.\n",
                      in.name().c_str(), i, n, what.c_str()));
    // NaN, Inf or a number beyond the double range would spread through every
    // sum and conversion into the output; a number glued to more text (as
    // "0.6+01", which would read as two values) shifts every later value.
    if (glued || !std::isfinite(x)) {
      std::string_view word = word_at(start, end);
      fatal(strprintf("Error: %s: value %lld of %s (\"%.*s\") is %s; nothing is written.\n",
                      in.name().c_str(), i + 1, what.c_str(),
                      static_cast<int>(std::min<std::size_t>(word.size(), 40)), word.data(),
                      glued ? "not a number" : "not a finite number"));
    }
    put_value(out[i], x, into);
  }
  in.seek(p);
}

// Reads a block's values and checks that its last line holds nothing more.
void read_block(TextReader &in, const int g[3], LargeVector<double> &v, const char *which, Into into = Into::Store) {
  long long n = static_cast<long long>(g[0]) * g[1] * g[2];
  std::string what = strprintf("its %s block (grid %s)", which, grid_text(g).c_str());
  read_values(in, v, n, what, into);
  if (n == 0) return;
  std::string_view rest;
  if (in.getline(rest) && !is_blank_line(rest))
    fatal(strprintf("Error: %s has more values in %s than its grid line says; nothing is written.\n",
                    in.name().c_str(), what.c_str()));
}

// An augmentation header "augmentation occupancies <number> <count>" and its values.
void read_augmentation(TextReader &in, std::string_view header,
                       std::vector<std::vector<double>> &lists) {
  auto words = split_words(header);
  long count = 0;
  const char *p = words.size() >= 4 ? words[3].data() : nullptr;
  if (!p || !parse_long(p, words[3].data() + words[3].size(), count))
    // (No line number: the value blocks are read past the line counter.)
    fatal(strprintf("Error: %s: augmentation header without a count (\"%.*s\"); nothing is "
                    "written.\n", in.name().c_str(),
                    static_cast<int>(std::min<std::size_t>(header.size(), 60)), header.data()));
  lists.emplace_back();
  if (count > 0)
    read_values(in, lists.back(), count,
                strprintf("augmentation list %zu", lists.size()));
}

std::string grid_line(const int g[3]) {
  std::string s = "   ";
  append_int(s, g[0]);
  s += "   ";
  append_int(s, g[1]);
  s += "   ";
  append_int(s, g[2]);
  s += '\n';
  return s;
}

void open_output(TextWriter &w, const char *path) {
  if (!w.open(path)) fatal(strprintf("Error: cannot create %s (%s).\n", path, system_reason()));
}

void commit_output(TextWriter &w) {
  if (!w.commit()) fatal(strprintf("Error: cannot write %s (%s).\n", w.path().c_str(), system_reason()));
}

// How values are laid out: " % E " each (or "% E " without the leading
// blank), a line break after every per_line-th value, and after a last
// partial line when final_break.
struct ValueLines {
  int per_line;
  bool leading_blank;
  bool final_break;
};

// Appends the text of values first .. first + count - 1 of total, value(i)
// giving value i, to out; path names the file in the message about a value
// that is not finite.
template <class Value>
void format_values(std::string &out, const Value &value, std::size_t first, std::size_t count,
                   std::size_t total, const ValueLines &lines, const std::string &path) {
  char *p = open_room(out, count * (sci_room(6) + 2) + count / lines.per_line + 1);
  std::size_t column = first % lines.per_line;
  for (std::size_t i = first; i < first + count; ++i) {
    const double x = value(i);
    // Sums and weights of values near the double range overflow.
    if (!std::isfinite(x)) {
      close_room(out, p);
      fatal(strprintf("Error: value %zu of %s would be %g, beyond double precision; %s is not "
                      "written.\n", i + 1, path.c_str(), x, path.c_str()));
    }
    *p = ' ';
    p += lines.leading_blank;
    p = put_sci(p, x, 6);
    *p++ = ' ';
    if (++column == static_cast<std::size_t>(lines.per_line)) {
      column = 0;
      *p++ = '\n';
    } else if (i + 1 == total && lines.final_break) {
      *p++ = '\n';
    }
  }
  close_room(out, p);
}

// Values formatted as one block of put_values / put_gathered: about four
// blocks per thread, each from 2048 to 16384 lines. Blocks of a large grid are
// over a megabyte of text, which the writer passes on without copying; and
// the fewer the blocks, the fewer times the writing is handed on between
// threads (each hand-over costs tens of microseconds).
std::size_t values_per_block(std::size_t total, const ValueLines &lines, int threads) {
  const std::size_t line = static_cast<std::size_t>(lines.per_line);
  const std::size_t wanted = total / (4 * static_cast<std::size_t>(std::max(threads, 1)));
  return std::clamp(wanted / line * line, line * 2048, line * 16384);
}

// Writes values 0 .. total - 1 (value(i) gives value i), formatted in blocks
// on all threads.
template <class Value>
void put_values(TextWriter &w, std::size_t total, const Value &value, const ValueLines &lines,
                int threads = thread_count()) {
  const std::size_t block = values_per_block(total, lines, threads);
  const std::string path = w.path();
  write_blocks(w, (total + block - 1) / block, [&](std::size_t b, std::string &out) {
    const std::size_t first = b * block;
    format_values(out, value, first, std::min(block, total - first), total, lines, path);
  }, threads);
}

// The grid point after (a, b, c) when a runs fastest over na, then b over nb.
void next_point(std::size_t &a, std::size_t na, std::size_t &b, std::size_t nb, std::size_t &c) {
  if (++a < na) return;
  a = 0;
  if (++b < nb) return;
  b = 0;
  ++c;
}

// Writes the values of another grid order: gather(first, count, out) puts
// values first .. first + count - 1 into out. Each block is gathered into a
// buffer of its thread, so that no second grid is held.
template <class Gather>
void put_gathered(TextWriter &w, std::size_t total, const Gather &gather, const ValueLines &lines) {
  const std::size_t block = values_per_block(total, lines, thread_count());
  const std::string path = w.path();
  write_blocks(w, (total + block - 1) / block, [&](std::size_t b, std::string &out) {
    thread_local std::vector<double> values;
    const std::size_t first = b * block, count = std::min(block, total - first);
    values.resize(count);
    gather(first, count, values.data());
    format_values(out, [&](std::size_t i) { return values[i - first]; }, first, count, total, lines, path);
  });
}

template <class Values>
void put_block(TextWriter &w, const Values &v, bool leading_blank = true,
               bool final_break = true) {
  put_values(w, v.size(), [&](std::size_t i) { return v[i]; }, ValueLines{5, leading_blank, final_break});
}

void put_augmentation(TextWriter &w, const std::vector<std::vector<double>> &lists) {
  for (std::size_t k = 0; k < lists.size(); ++k) {
    w.buffer() += strprintf("augmentation occupancies   %zu %zu\n", k + 1, lists[k].size());
    put_block(w, lists[k], false, false);
    w.buffer() += '\n';
  }
}

void put_head(TextWriter &w, const POSCAR &pos, const int g[3]) {
  savposcar(w.buffer(), pos);
  w.buffer() += '\n';
  w.buffer() += grid_line(g);
}

// Whether every value first, first + stride, ... times factor is a finite
// number (a tiny or huge cell can turn large values into Inf).
bool scaled_stays_finite(const LargeVector<double> &v, std::size_t first, std::size_t stride,
                         double factor) {
  // The largest magnitude of each part, found on all threads (the values
  // read are finite, so the largest of the parts' largest is the same).
  const std::size_t count = v.size() > first ? (v.size() - first + stride - 1) / stride : 0;
  constexpr std::size_t kPart = 1 << 18;
  std::vector<double> largest((count + kPart - 1) / kPart, 0.0);
  parallel_for(largest.size(), [&](std::size_t part) {
    const std::size_t last = std::min(count, (part + 1) * kPart);
    double most = 0.0;
    for (std::size_t k = part * kPart; k < last; ++k) most = std::max(most, std::fabs(v[first + k * stride]));
    largest[part] = most;
  });
  double most = 0.0;
  for (double x : largest) most = std::max(most, x);
  return std::isfinite(most * factor);
}

void print_written(const char *path) { std::printf("Written %s file!\n", path); }

// Point-by-point arithmetic on two files: prints their point counts; another
// grid ends the run (after "Number of points not same in two files!" when the
// counts differ), with not_written saying which output is left out.
void require_same_grid(const CHGCAR &a, const CHGCAR &b, const char *not_written) {
  std::printf("Points in file1: %lld, Points in file2: %lld\n", static_cast<long long>(a.points()),
              static_cast<long long>(b.points()));
  if (same_grid(a.ngrid, b.ngrid)) return;
  if (a.points() != b.points()) std::printf("Number of points not same in two files!\n");
  fatal(strprintf("Error: %s has grid %s, %s has grid %s; %s.\n", a.source.c_str(),
                  grid_text(a.ngrid).c_str(), b.source.c_str(), grid_text(b.ngrid).c_str(),
                  not_written));
}

}  // namespace

// --- CHGCAR layout ------------------------------------------------------------------

std::int64_t CHGCAR::points() const {
  return static_cast<std::int64_t>(ngrid[0]) * ngrid[1] * ngrid[2];
}

void CHGCAR::readchgcar(const char *path, CHGCAR *into, bool sum) {
  TextReader in;
  if (!in.open(path)) refuse(missing_text(path, Missing::lower));
  *this = CHGCAR();
  // The structure and the grid line are lines of a POSCAR's length: a file
  // that is no text of lines is refused at its first line.
  in.set_max_line(kMaxLine);
  readposcar(in, pos);
  if (!structure_is_finite(pos))
    fatal(strprintf("Error: %s: a lattice vector or atom position is not a finite number; nothing "
                    "is written.\n", path));

  std::string_view l;
  long long g[3];
  do {
    if (!in.getline(l))
      fatal(strprintf("Error: %s ends before its grid line; nothing is written.\n", path));
  } while (is_blank_line(l));
  if (!parse_grid_line(l, g))
    fatal(strprintf("Error: %s: line %d should hold the three grid counts; nothing is written.\n",
                    path, in.line_number()));
  for (int i = 0; i < 3; ++i) ngrid[i] = static_cast<int>(g[i]);
  in.set_max_line(0);  // the lines after the values (moments) are the file's own
  if (into && into != this && same_grid(ngrid, into->ngrid) &&
      into->data.size() == static_cast<std::size_t>(points())) {
    read_block(in, ngrid, into->data, "first", sum ? Into::Add : Into::Subtract);
    first_block_merged_ = true;
  } else {
    read_block(in, ngrid, data, "first");
  }

  // Augmentation lists; then, for a second block, a line of its own (the
  // magnetic moments, possibly over several lines) up to the repeated grid line.
  bool second = false;
  while (in.getline(l)) {
    if (is_blank_line(l)) continue;
    if (l.find("augmentation") != std::string_view::npos) {
      read_augmentation(in, l, second ? augmentation2 : augmentation);
      continue;
    }
    if (!parse_grid_line(l, g)) {
      if (!second) line = std::string(l.substr(0, std::min<std::size_t>(l.size(), 99)));
      // The moments follow the last augmentation list: another list here means
      // that the line above was left over from the block.
      bool found = false;
      while (in.getline(l)) {
        if (l.find("augmentation") != std::string_view::npos) break;
        if (parse_grid_line(l, g)) {
          found = true;
          break;
        }
      }
      if (!found)
        fatal(strprintf("Error: %s: after the %lld values of grid %s comes text that is neither "
                        "an augmentation list nor a %s block (does the grid line match "
                        "the values?); nothing is written.\n",
                        path, static_cast<long long>(points()), grid_text(ngrid).c_str(),
                        second ? "further" : "second"));
    }
    if (second) break;  // further blocks (non-collinear files) are not kept
    for (int i = 0; i < 3; ++i) ngrid2[i] = static_cast<int>(g[i]);
    if (!same_grid(ngrid, ngrid2))
      fatal(strprintf("Error: %s: the second block has grid %s, the first %s; nothing is "
                      "written.\n", path, grid_text(ngrid2).c_str(), grid_text(ngrid).c_str()));
    read_block(in, ngrid2, data2, "second");
    second = true;
  }
  source = path;
}

void writechgcar(const char *path, const POSCAR &pos, const int *ngrid,
                 const LargeVector<double> &data,
                 const std::vector<std::vector<double>> &augmentation, const char *line,
                 const int *ngrid2, const LargeVector<double> &data2,
                 const std::vector<std::vector<double>> &augmentation2, bool full) {
  TextWriter w;
  open_output(w, path);
  put_head(w, pos, ngrid);
  put_block(w, data);
  if (full) {
    put_augmentation(w, augmentation);
    if (line && ngrid2) {
      w.buffer() += grid_line(ngrid2);
      put_block(w, data2, false);
      put_augmentation(w, augmentation2);
    }
  }
  commit_output(w);
}

void CHGCAR::writechgcar(const char *path, bool full) const {
  const bool second = ngrid2[0] || ngrid2[1] || ngrid2[2];
  ::writechgcar(path, pos, ngrid, data, augmentation, second ? line.c_str() : nullptr, ngrid2, data2,
                augmentation2, full);
}

// --- spin split, sums, differences --------------------------------------------------------

namespace {

// The spin-up and spin-down densities at grid point i of a total density t and
// a magnetisation density m.
double spin_up(const LargeVector<double> &t, const LargeVector<double> &m, std::size_t i) { return (t[i] + m[i]) * 0.5; }
double spin_down(const LargeVector<double> &t, const LargeVector<double> &m, std::size_t i) { return (t[i] - m[i]) * 0.5; }

}  // namespace

bool CHGCAR::spin_split_wanted() const {
  const SpinSettings run = incar_spins(read_incar());
  const bool block = data2.size() == data.size() && !data2.empty();
  // The blocks after the total of a noncollinear run are the magnetisation
  // along x, y and z: there are no spin-up and spin-down densities to make.
  if (run.noncollinear) {
    if (block)
      warn("Warning: " + source + " holds the magnetisation blocks (mx, my, mz) of a noncollinear run (INCAR "
           "sets LSORBIT or LNONCOLLINEAR): they make no spin-up and spin-down densities, and CHGSPIN.vasp, "
           "CHGSPIN_UP.vasp and CHGSPIN_DW.vasp are not written.\n");
    return false;
  }
  const bool ispin2 = run.ispin == 2;
  if (ispin2 && !block)
    fatal(strprintf("Error: ISPIN = 2 but %s has no magnetisation block; nothing is written.\n",
                    source.c_str()));
  if (!ispin2 && block)
    warn("Warning: " + source + " holds a magnetisation block, but INCAR does not give ISPIN = 2: "
         "CHGSPIN.vasp, CHGSPIN_UP.vasp and CHGSPIN_DW.vasp are not written (set ISPIN = 2 in "
         "INCAR to write them).\n");
  return ispin2;
}

void CHGCAR::writespincar(const char *path) const {
  if (data2.size() != data.size()) internal_error("a spin file of a CHGCAR without magnetisation block");
  ::writechgcar(path, pos, ngrid2, data2, {}, nullptr, nullptr, {}, {}, false);
  print_written(path);
}

void CHGCAR::writespinUp_Dwcar(const char *up, const char *down) const {
  if (data2.size() != data.size()) internal_error("a spin file of a CHGCAR without magnetisation block");
  TextWriter wu, wd;
  open_output(wu, up);
  open_output(wd, down);
  put_head(wu, pos, ngrid);
  put_head(wd, pos, ngrid);
  const ValueLines lines{5, true, true};
  put_values(wu, data.size(), [&](std::size_t i) { return spin_up(data, data2, i); }, lines);
  put_values(wd, data.size(), [&](std::size_t i) { return spin_down(data, data2, i); }, lines);
  commit_output(wu);
  commit_output(wd);
  print_written(up);
  print_written(down);
}

void CHGCAR::write_spin_split(const char *total, const char *spin, const char *up, const char *down) const {
  // INCAR is read and the blocks checked before any file is written.
  if (!spin_split_wanted()) {
    writechgcar(total, false);
    return;
  }
  // The four files written at once, each on its share of the threads, and
  // committed as the writers one after the other would commit them: the
  // total, the moment, then up and down together; a failure keeps the later
  // ones out and is reported after the messages of the earlier ones.
  const char *paths[4] = {total, spin, up, down};
  TextWriter w[4];
  std::exception_ptr errors[4];
  const int share = std::max(1, thread_count() / 4);
  const ValueLines lines{5, true, true};
  parallel_for(4, [&](std::size_t k) {
    try {
      open_output(w[k], paths[k]);
      put_head(w[k], pos, k == 1 ? ngrid2 : ngrid);
      if (k == 0) put_values(w[k], data.size(), [&](std::size_t i) { return data[i]; }, lines, share);
      if (k == 1) put_values(w[k], data2.size(), [&](std::size_t i) { return data2[i]; }, lines, share);
      if (k == 2) put_values(w[k], data.size(), [&](std::size_t i) { return spin_up(data, data2, i); }, lines, share);
      if (k == 3) put_values(w[k], data.size(), [&](std::size_t i) { return spin_down(data, data2, i); }, lines, share);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  }, 4);
  if (errors[0]) std::rethrow_exception(errors[0]);
  commit_output(w[0]);
  if (errors[1]) std::rethrow_exception(errors[1]);
  commit_output(w[1]);
  print_written(spin);
  for (int k : {2, 3})
    if (errors[k]) std::rethrow_exception(errors[k]);
  commit_output(w[2]);
  commit_output(w[3]);
  print_written(up);
  print_written(down);
}

void CHGCAR::operator_cdd(const CHGCAR &b, bool sum) {
  if (pos.nant[0] != b.pos.nant[0]) std::printf("Atoms pos.nant[0] not same in two files!\n");
  require_same_grid(*this, b, "nothing is written");
  if (b.first_block_merged_) return;
  const std::size_t n = data.size();
  double *a = data.data();
  const double *v = b.data.data();
  constexpr std::size_t kPart = 1 << 16;
  parallel_for((n + kPart - 1) / kPart, [&](std::size_t part) {
    const std::size_t first = part * kPart, last = std::min(n, first + kPart);
    if (sum)
      for (std::size_t i = first; i < last; ++i) a[i] += v[i];
    else
      for (std::size_t i = first; i < last; ++i) a[i] -= v[i];
  });
}

void CHGCAR::series_oper(int argc, char **argv, bool sum) {
  const Args a{argc, argv};  // w(1) is -sum or -diff, the files follow
  if (a.n() < 2) return;
  readchgcar(a.w(2));
  for (int k = 3; k <= a.n(); ++k) {
    // The next file's values go straight into the sum as they are read
    // (when the grids match): no second grid is held.
    CHGCAR next;
    next.readchgcar(a.w(k), this, sum);
    operator_cdd(next, sum);
  }
  const char *out = sum ? "CHGSUMM.vasp" : "CHGDIFF.vasp";
  writechgcar(out, false);
  std::printf("Writteb %s file!\n", out);
}

namespace {

// --bader -comb f1 f2 [c1 [c2]]: CHGCAR_SUM.vasp = c1*f1 + c2*f2 (more words: f1 alone).
void combine_files(CHGCAR &f1, const Args &a) {
  // Two files and at most two weights: with more words the sum would be
  // written without them.
  if (a.n() > 5)
    fatal(strprintf("Error: --bader -comb takes two files and at most two weights (c1 c2), not %d words after "
                    "-comb; CHGCAR_SUM.vasp is not written.\n", a.n() - 1));
  // The weights, integer words, before the files are read.
  const double c1 = a.n() >= 4 ? a.i(4) : 1;
  const double c2 = a.n() == 5 ? a.i(5) : 1;
  CHGCAR f2;
  f1.readchgcar(a.w(2));
  f2.readchgcar(a.w(3));
  std::printf("Atoms in file1: %d, Atoms in file2: %d\n", f1.pos.nant[0], f2.pos.nant[0]);
  if (f1.pos.nant[0] != f2.pos.nant[0]) {
    std::printf("Atoms pos.nant[0] not same in two files!\n");
    fatal(strprintf("Error: %s and %s do not hold the same structure; CHGCAR_SUM.vasp is not "
                    "written.\n", a.w(2), a.w(3)));
  }
  require_same_grid(f1, f2, "CHGCAR_SUM.vasp is not written");
  for (std::size_t i = 0; i < f1.data.size(); ++i) f1.data[i] = c1 * f1.data[i] + c2 * f2.data[i];
  f1.writechgcar("CHGCAR_SUM.vasp", false);
}

// The sub-options of --bader: spellings, word counts (the sub-option word
// included) and the call.
const std::vector<SubOption<CHGCAR>> &bader_suboptions() {
  static const std::vector<SubOption<CHGCAR>> table = {
      {{"-comb"}, 3, kAnyWords, combine_files},
  };
  return table;
}

}  // namespace

void CHGCAR::operator_bader(int argc, char **argv) {
  const Args a{argc, argv};
  if (const SubOption<CHGCAR> *sub = find_suboption(bader_suboptions(), a)) sub->call(*this, a);
}

// --- cube files ------------------------------------------------------------------------------

void CHGCAR::ChgcarToCube(const char *in, const char *out) {
  readchgcar(in);
  const double v = volume(pos.vec);
  if (v <= 0.0) fatal(strprintf("Error: %s has a cell of zero volume; %s is not written.\n", in, out));
  // CHGCAR values are rho * V (electrons); cube values are electrons per Bohr^3.
  const double factor = kBohr * kBohr * kBohr / v;
  if (!std::isfinite(v) || !std::isfinite(factor) || !scaled_stays_finite(data, 0, 1, factor))
    fatal(strprintf("Error: %s: its values divided by its cell volume are beyond double precision; "
                    "%s is not written.\n", in, out));
  TextWriter w;
  open_output(w, out);
  std::string &o = w.buffer();
  o += "Cube File generated by LATTIVOX\n";
  o += strprintf("Total:  %lld grid points\n", static_cast<long long>(points()));
  o += strprintf("  %3d  %10lf  %10lf  %10lf\n", pos.nant[0], 0.0, 0.0, 0.0);
  for (int i = 0; i < 3; ++i) {
    double step[3];
    for (int j = 0; j < 3; ++j) step[j] = ngrid[i] ? pos.vec[i][j] / kBohr / ngrid[i] : 0.0;
    o += strprintf("  %3d  %10lf  %10lf  %10lf\n", ngrid[i], step[0], step[1], step[2]);
  }
  POSCAR cart = pos;
  direct_to_carts(cart);
  for (int s = 0, atom = 0; s < cart.nant[1]; ++s)
    for (int k = 0; k < cart.typenum[s]; ++k, ++atom)
      o += strprintf("  %3d  %10lf  %10lf  %10lf  %lf\n", cart.elemnum[s], 0.0,
                     cart.xyz[atom][0] / kBohr, cart.xyz[atom][1] / kBohr, cart.xyz[atom][2] / kBohr);
  // x outermost, z innermost.
  const std::size_t nx = static_cast<std::size_t>(ngrid[0]), ny = static_cast<std::size_t>(ngrid[1]),
                    nz = static_cast<std::size_t>(ngrid[2]);
  put_gathered(w, data.size(), [&](std::size_t first, std::size_t count, double *values) {
    std::size_t x = first / (ny * nz), y = first / nz % ny, z = first % nz;
    for (std::size_t k = 0; k < count; ++k, next_point(z, nz, y, ny, x)) values[k] = data[x + nx * (y + ny * z)] * factor;
  }, ValueLines{6, true, false});
  commit_output(w);
  print_written(out);
}

namespace {

std::string_view cube_line(TextReader &in, const char *path, const char *what) {
  std::string_view l;
  if (!in.getline(l))
    fatal(strprintf("Error: %s ends before its %s; nothing is written.\n", path, what));
  return l;
}

}  // namespace

Cube::Cube(const char *path) {
  TextReader in;
  if (!in.open(path)) refuse(missing_text(path));
  in.set_max_line(kMaxLine);  // a file that is no cube text is refused at its first line
  cube_line(in, path, "comment lines");
  cube_line(in, path, "comment lines");
  double head[4];
  if (parse_doubles(cube_line(in, path, "atom count line"), head, 4) != 4)
    fatal(strprintf("Error: %s: line 3 needs the atom count and the origin.\n", path));
  const bool with_orbitals = head[0] < 0;
  // Counts are checked as read, before they become ints.
  if (!(std::fabs(head[0]) >= 1 && std::fabs(head[0]) <= kMaxAtoms))
    fatal(strprintf("Error: %s lists %g atoms; between 1 and %d are accepted.\n", path,
                    std::fabs(head[0]), kMaxAtoms));
  if (!all_finite(head + 1, 3))
    fatal(strprintf("Error: %s: the origin on line 3 is not a finite number.\n", path));
  natoms = static_cast<int>(std::fabs(head[0]));
  for (int j = 0; j < 3; ++j) origin[j] = head[j + 1];
  for (int i = 0; i < 3; ++i) {
    double axis[4];
    if (parse_doubles(cube_line(in, path, "axis lines"), axis, 4) != 4)
      fatal(strprintf("Error: %s: line %d needs a point count and a voxel vector.\n", path, 4 + i));
    if (axis[0] < 0)
      fatal(strprintf("Error: %s: negative point counts (lengths in Angstrom) are not supported.\n",
                      path));
    if (!(axis[0] <= kMaxGridAxis))
      fatal(strprintf("Error: %s: line %d has %g points; at most %lld per axis are accepted.\n", path,
                      4 + i, axis[0], kMaxGridAxis));
    if (!all_finite(axis + 1, 3))
      fatal(strprintf("Error: %s: the voxel vector on line %d is not a finite number.\n", path, 4 + i));
    npoints[i] = static_cast<int>(axis[0]);
    for (int j = 0; j < 3; ++j) voxel[i][j] = axis[j + 1];
  }
  positions.assign(natoms, std::vector<double>(3, 0.0));
  atomic_numbers.assign(natoms, 0);
  charges.assign(natoms, 0.0);
  for (int a = 0; a < natoms; ++a) {
    double atom[5];
    if (parse_doubles(cube_line(in, path, "atom lines"), atom, 5) != 5)
      fatal(strprintf("Error: %s: atom line %d needs five numbers.\n", path, a + 1));
    if (!(atom[0] >= 0 && atom[0] < 1000))
      fatal(strprintf("Error: %s: atom line %d has %g for its atomic number.\n", path, a + 1, atom[0]));
    if (!all_finite(atom + 2, 3))
      fatal(strprintf("Error: %s: atom line %d has a position that is not a finite number.\n", path,
                      a + 1));
    atomic_numbers[a] = static_cast<int>(atom[0]);
    charges[a] = atom[1];
    for (int j = 0; j < 3; ++j) positions[a][j] = atom[j + 2];
  }
  if (with_orbitals) {
    const char *p = in.cursor();
    long n = 0;
    if (!parse_long(p, in.end(), n) || n < 1 || n > 100000)
      fatal(strprintf("Error: %s: the orbital list has no valid count.\n", path));
    norbitals = static_cast<int>(n);
    orbitals.resize(norbitals);
    for (int k = 0; k < norbitals; ++k) {
      long o = 0;
      if (!parse_long(p, in.end(), o))
        fatal(strprintf("Error: %s: the orbital list ends after %d of %d numbers.\n", path, k,
                        norbitals));
      orbitals[k] = static_cast<int>(o);
    }
    in.seek(p);
  }
  for (int z : atomic_numbers) {
    auto g = std::find_if(element_groups.begin(), element_groups.end(),
                          [z](const std::vector<int> &grp) { return grp.front() == z; });
    if (g == element_groups.end())
      element_groups.push_back({z});
    else
      g->push_back(z);
  }
  const long long per_block = static_cast<long long>(npoints[0]) * npoints[1] * npoints[2];
  if (per_block > std::numeric_limits<long long>::max() / blocks())
    fatal(strprintf("Error: %s: grid %d %d %d with %d orbitals is too large.\n", path, npoints[0],
                    npoints[1], npoints[2], blocks()));
  read_values(in, data, per_block * blocks(), strprintf("its grid %d %d %d", npoints[0], npoints[1], npoints[2]));
  const char *p = in.cursor();
  double extra;
  if (parse_double(p, in.end(), extra))
    fatal(strprintf("Error: %s has more values than its grid %d %d %d holds; nothing is written.\n",
                    path, npoints[0], npoints[1], npoints[2]));
  // The rest is text (a line end): binary data there (the zeros of a
  // preallocated file) is refused at its first byte, unscanned.
  in.set_max_line(0);
  for (std::string_view rest; in.getline(rest);) {
  }
  read = true;
}

void Cube::CubeToChgcar(const char *path, int orbital) const {
  if (!read) return;
  int block = 0;
  if (orbital != 0) {
    if (norbitals == 0) refuse("No molecular orbital exists in the current file!\n");
    auto it = std::find(orbitals.begin(), orbitals.end(), orbital);
    if (it == orbitals.end()) {
      std::string listed;
      for (int o : orbitals) listed += strprintf("%d ", o);
      refuse("The index of orbit is error!Please select again\nThe index of orbit in the current file is\n" +
             listed + "\n");
    }
    block = static_cast<int>(it - orbitals.begin());
  }

  // Structure: species in order of first appearance, positions grouped to match,
  // measured from the cube origin; lattice rows = voxel * points, all in Å.
  POSCAR pos;
  pos.title = "CHGCAR generated by LATTIVOX";
  pos.latt = 1.0;
  pos.ifix = 1;
  pos.iflg = 1;
  pos.resize(natoms, static_cast<int>(element_groups.size()));
  if (pos.nant[1] > kMaxSpecies)
    fatal(strprintf("Error: the cube holds %d elements, more than %d; %s is not written.\n",
                    pos.nant[1], kMaxSpecies, path));
  int atom = 0;
  for (std::size_t s = 0; s < element_groups.size(); ++s) {
    const int z = element_groups[s].front();
    pos.typenum[s] = static_cast<int>(element_groups[s].size());
    pos.elemnum[s] = z;
    pos.elemsym[s] = getAtomSym(z);
    if (pos.elemsym[s].empty())
      fatal(strprintf("Error: atomic number %d is not an element; %s is not written.\n", z, path));
    for (int a = 0; a < natoms; ++a)
      if (atomic_numbers[a] == z) {
        for (int j = 0; j < 3; ++j) pos.xyz[atom][j] = (positions[a][j] - origin[j]) * kBohr;
        ++atom;
      }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pos.vec[i][j] = voxel[i][j] * kBohr * npoints[i];
  const double v = volume(pos.vec);
  // Cube values are electrons per Bohr^3; CHGCAR values are rho * V (electrons).
  const double factor = v / (kBohr * kBohr * kBohr);
  // A zero voxel vector, or three in one plane, would turn every value into 0;
  // a cell flat against the length of its vectors gives atoms no fractional
  // position, and a file no reader takes back.
  if (!(v > 0.0) || !structure_defect(pos).empty())
    fatal(strprintf("Error: the voxel vectors of the cube span no cell (volume %g Angstrom^3); %s "
                    "is not written.\n", v, path));
  if (!std::isfinite(factor) || !scaled_stays_finite(data, block, blocks(), factor))
    fatal(strprintf("Error: the cell volume of the cube times its values is beyond double "
                    "precision; %s is not written.\n", path));

  TextWriter w;
  open_output(w, path);
  put_head(w, pos, npoints);
  const std::size_t nx = static_cast<std::size_t>(npoints[0]), ny = static_cast<std::size_t>(npoints[1]),
                    nz = static_cast<std::size_t>(npoints[2]), nb = static_cast<std::size_t>(blocks());
  // z outermost, x innermost.
  put_gathered(w, nx * ny * nz, [&](std::size_t first, std::size_t count, double *out) {
    std::size_t x = first % nx, y = first / nx % ny, z = first / (nx * ny);
    for (std::size_t k = 0; k < count; ++k, next_point(x, nx, y, ny, z))
      out[k] = data[((x * ny + y) * nz + z) * nb + static_cast<std::size_t>(block)] * factor;
  }, ValueLines{5, true, false});
  commit_output(w);
  print_written(path);
}

// --- grid refinement ---------------------------------------------------------------------

void Chgcarinterpolation(const char *in, const char *out, int factor) {
  if (factor < 1) refuse(strprintf("Error: refinement factor %d is below 1; %s is not written.\n", factor, out));
  int newdims[3] = {0, 0, 0};
  LargeVector<double> refined;
  POSCAR pos;
  {
    CHGCAR chg;
    chg.readchgcar(in);
    ITP_french(chg.ngrid, chg.data, newdims, refined, factor);
    pos = chg.pos;
  }
  writechgcar(out, pos, newdims, refined, {}, nullptr, nullptr, {}, {}, false);
}
