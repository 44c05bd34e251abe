#include "band.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Binomial.h"
#include "bskpt.h"
#include "dos.h"
#include "parallel.h"
#include "pzt_plot.h"
#include "textio.h"
#include "tools.h"

// ============================================================================
// PROCAR reader
//
// PROCAR as VASP writes it: line 1 a title, line 2 the counts ("# of k-points:
// N # of bands: M # of ions: I"), then per k-point a line "k-point n : x y z
// weight = w" and per band a line "band b # energy E # occ. O", the column
// line "ion s ... tot" and one row per ion ("1 ..." to "I ...") plus the row
// "tot" (absent for a single ion); blank lines anywhere. ISPIN 2 repeats the
// count line and all k-point blocks for spin down. Rows after a band's ion
// block that no column line opens again (the magnetisation blocks of a
// noncollinear run) are not stored.
//
// The k-point blocks are parsed in parallel: the body is cut into pieces at
// k-point lines, each piece is read by a RangeReader (textio) and stores into
// the places its k-point numbers give. Every block is checked in full, so the
// model is the same for any number of threads, and a damaged or truncated
// file ends the run instead of leaving zeros.
// ============================================================================

namespace {

constexpr std::size_t kMaxProcarLine = 1u << 20;  // longest line: any longer is no PROCAR
constexpr std::uint64_t kBytesPerThread = 8u << 20;  // smallest share of a thread
constexpr unsigned kMostThreads = 16;
constexpr std::uint64_t kNoError = std::numeric_limits<std::uint64_t>::max();

inline bool is_row_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool digit(char c) { return c >= '0' && c <= '9'; }

const char *skip_blanks(const char *p, const char *e) {
  while (p < e && is_row_blank(*p)) ++p;
  return p;
}

const char *skip_word(const char *p, const char *e) {
  while (p < e && !is_row_blank(*p)) ++p;
  return p;
}

// True when the text at p starts with word followed by a blank, a digit or the end.
bool starts_with_word(const char *p, const char *e, const char *word) {
  std::size_t n = std::strlen(word);
  if (static_cast<std::size_t>(e - p) < n || std::memcmp(p, word, n) != 0) return false;
  return p + n == e || is_row_blank(p[n]) || digit(p[n]);
}

struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// The three counts of a count line, each the first integer after the next ':'.
bool parse_counts(std::string_view line, long counts[3]) {
  const char *p = line.data(), *e = p + line.size();
  for (int i = 0; i < 3; ++i) {
    p = static_cast<const char *>(std::memchr(p, ':', static_cast<std::size_t>(e - p)));
    if (!p) return false;
    while (p < e && *p == ':') ++p;
    if (!parse_long(p, e, counts[i])) return false;
  }
  return true;
}

// One piece of a spin block: the k-point blocks whose k-point line starts in
// [begin, stop); the first piece of a block also takes the lines before its
// first k-point line. The last block of a piece runs on past stop.
struct Piece {
  std::uint64_t begin = 0, stop = 0;
  std::uint64_t region_end = 0;  // end of the spin block
  int spin = 0;
  bool region_start = false;     // the first piece of its spin block
};

// What a piece found: its first and last k-point numbers, or its first error.
struct PieceResult {
  int first_k = 0, last_k = 0;  // 1-based; 0 when the piece holds no k-point
  std::uint64_t error_at = kNoError;
  std::string error;
  bool magnetisation = false;   // rows after a band's ion rows without a column line (noncollinear)
  bool second_spin_block = false;  // the fault: the count line of a second spin block, read for one
};

// Where the pieces store.
struct Target {
  int ispin = 1;
  long nkpts = 0, nbands = 0, nions = 0;
  int ncols = 0;
  double *energies[2] = {nullptr, nullptr};
  double *occupations[2] = {nullptr, nullptr};
  double *projections[2] = {nullptr, nullptr};
  const int *group = nullptr;  // [ion]: group whose sum takes the ion's row, -1 none; nullptr: rows kept
  int groups = 0;
  Vec3 *kpoints = nullptr;
  double *weights = nullptr;
  std::atomic<unsigned char> *claimed = nullptr;  // [spin * nkpts + k]: block seen
};

// The parser of one piece: the k-point block, band and ion row it is in, and
// one step per kind of PROCAR line. After a band's ion rows (closed by its tot
// row) may come further rows that are not stored: the three magnetisation
// blocks of a noncollinear run (rows with no column line before them), or the
// phase block of LORBIT 12 (a column line of its own, then its rows).
class PieceParser {
public:
  PieceParser(int fd, std::uint64_t size, const Target &t, const Piece &piece, PieceResult &r)
      : fd_(fd), t_(t), piece_(piece), r_(r), in_(fd, piece.begin, piece.region_end, size, kMaxProcarLine),
        started_(piece.region_start), rows_(t.nions > 1 ? t.nions + 1 : 1) {}

  // Reads the piece's k-point blocks; the first fault goes to the result.
  void run() {
    try {
      if (!skip_previous_piece()) return;
      while (in_.next(line_, at_)) {
        const char *e = line_.data() + line_.size();
        const char *p = skip_blanks(line_.data(), e);
        if (p == e) continue;
        if (!started_ && !starts_with_word(p, e, "k-point")) continue;  // the end of the previous piece's block
        // Ion rows first: nearly every line is one.
        if (digit(*p) && rows_open_ && row_ < t_.nions) {
          if (!ion_row(p, e)) return;
          continue;
        }
        if (line_[0] == '#') {
          r_.second_spin_block = t_.ispin == 1;
          fail(t_.ispin == 1 ? "a second count line: PROCAR holds two spin blocks but INCAR gives ISPIN 1"
                             : "a count line inside a spin block");
          return;
        }
        if (starts_with_word(p, e, "k-point")) {
          if (at_ >= piece_.stop) break;  // the next piece's block
          if (!kpoint_line(p, e)) return;
        } else if (starts_with_word(p, e, "band")) {
          if (!band_line(p, e)) return;
        } else if (starts_with_word(p, e, "ion")) {
          if (!column_line(p, e)) return;
        } else if (!other_row(p, e)) {
          return;
        }
      }
      if (in_.failed()) {
        if (in_.control_byte()) {
          at_ = in_.control_at();
          fail(control_byte_text(in_.control_byte_value()));
          return;
        }
        fail(in_.too_long() ? strprintf("a line longer than %zu characters", kMaxProcarLine)
                            : "the file cannot be read");
        return;
      }
      block_complete();
    } catch (const std::bad_alloc &) {
      fail("not enough memory to read a line");
    }
  }

private:
  void fail(const std::string &why) {
    r_.error_at = at_;
    r_.error = why;
  }

  // A piece that starts inside a line leaves that line to the piece before it.
  bool skip_previous_piece() {
    char before = '\n';
    if (!piece_.region_start && ::pread(fd_, &before, 1, static_cast<off_t>(piece_.begin - 1)) != 1) {
      fail("the file cannot be read");
      return false;
    }
    if (before != '\n') in_.next(line_, at_);
    return true;
  }

  // A band is complete when its ion rows are.
  bool band_complete() {
    if (band_ < 0 || rows_done_) return true;
    fail(strprintf("band %ld of k-point %d ends after %ld of its %ld ion rows", band_ + 1, k_ + 1, row_, rows_));
    return false;
  }

  bool block_complete() {
    if (k_ < 0) return true;
    if (!band_complete()) return false;
    if (band_ + 1 == t_.nbands) return true;
    fail(strprintf("k-point %d lists %ld of its %ld bands", k_ + 1, band_ + 1, t_.nbands));
    return false;
  }

  // "k-point n : x y z weight = w": opens block n, whose number must follow
  // the piece's last one.
  bool kpoint_line(const char *p, const char *e) {
    started_ = true;
    if (!block_complete()) return false;
    p += 7;
    long n = 0;
    Vec3 x{};
    double w = 0;
    if (!parse_long(p, e, n) || (p = skip_blanks(p, e)) == e || *p != ':') {
      fail("a k-point line without its number");
      return false;
    }
    ++p;
    for (double &v : x)
      if (!parse_double(p, e, v) || !std::isfinite(v)) {
        fail("a k-point line without three coordinates");
        return false;
      }
    const char *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<std::size_t>(e - p)));
    if (!eq || !(p = eq + 1, parse_double(p, e, w)) || !std::isfinite(w)) {
      fail("a k-point line without its weight");
      return false;
    }
    if (n < 1 || n > t_.nkpts) {
      fail(strprintf("k-point %ld beyond the %ld k-points of line 2", n, t_.nkpts));
      return false;
    }
    if (r_.last_k && n != r_.last_k + 1) {
      fail(strprintf("k-point %ld follows k-point %d", n, r_.last_k));
      return false;
    }
    k_ = static_cast<int>(n - 1);
    if (t_.claimed[piece_.spin * t_.nkpts + k_].exchange(1)) {
      fail(strprintf("k-point %ld appears twice", n));
      return false;
    }
    if (!r_.first_k) r_.first_k = k_ + 1;
    r_.last_k = k_ + 1;
    if (piece_.spin == 0) {
      t_.kpoints[k_] = x;
      t_.weights[k_] = w;
    }
    band_ = -1;
    rows_done_ = true;
    return true;
  }

  // "band b # energy E # occ. O": the next band of the block.
  bool band_line(const char *p, const char *e) {
    if (k_ < 0) {
      fail("a band line before the first k-point line");
      return false;
    }
    if (!band_complete()) return false;
    p += 4;
    long b = 0;
    double energy = 0, occ = 0;
    if (!parse_long(p, e, b)) {
      fail("a band line without its number");
      return false;
    }
    if (b != band_ + 2 || b > t_.nbands) {
      fail(strprintf("band %ld where band %ld of %ld is expected", b, band_ + 2, t_.nbands));
      return false;
    }
    // After the first '#': a word, the energy, two words, the occupation.
    const char *h = static_cast<const char *>(std::memchr(p, '#', static_cast<std::size_t>(e - p)));
    bool ok = h != nullptr;
    if (ok) {
      p = skip_word(skip_blanks(h + 1, e), e);
      ok = parse_double(p, e, energy) && std::isfinite(energy);
    }
    if (ok) {
      p = skip_word(skip_blanks(skip_word(skip_blanks(p, e), e), e), e);
      ok = parse_double(p, e, occ) && std::isfinite(occ);
    }
    if (!ok) {
      fail("a band line without its energy and occupation");
      return false;
    }
    band_ = b - 1;
    std::size_t at_kb = static_cast<std::size_t>(k_) * t_.nbands + band_;
    t_.energies[piece_.spin][at_kb] = energy;
    t_.occupations[piece_.spin][at_kb] = occ;
    row_ = 0;
    rows_open_ = rows_done_ = phase_ = false;
    return true;
  }

  // "ion s ... tot" opens the band's ion rows; once they are read, a column
  // line opens the phase block of a LORBIT 12 file.
  bool column_line(const char *p, const char *e) {
    if (band_ >= 0 && rows_done_) {
      phase_ = true;
      return true;
    }
    if (band_ < 0 || rows_open_) {
      fail(band_ < 0 ? "a column line outside a band" : "a second column line in one band");
      return false;
    }
    int words = static_cast<int>(split_words(std::string_view(p, static_cast<std::size_t>(e - p))).size());
    if (words != t_.ncols + 1) {
      fail(strprintf("a column line of %d columns where the first has %d", words - 1, t_.ncols));
      return false;
    }
    rows_open_ = true;
    return true;
  }

  // Any other line: the tot row of the band, or a row after its ion rows
  // (magnetisation rows, or any line of the phase block: not stored).
  bool other_row(const char *p, const char *e) {
    const bool tot = starts_with_word(p, e, "tot");
    const bool after = band_ >= 0 && rows_done_ && !rows_open_;
    if (after && phase_) return true;
    if (!tot && !digit(*p)) {
      fail(strprintf("a line that is no PROCAR line: %.40s", std::string(p, e).c_str()));
      return false;
    }
    if (!rows_open_) {
      if (after) {  // rows of a block already closed: a noncollinear run's magnetisation
        r_.magnetisation = true;
        return true;
      }
      fail("an ion row before the column line");
      return false;
    }
    if (row_ < t_.nions) {
      fail(strprintf("the row of ion %ld is missing", row_ + 1));
      return false;
    }
    if (!tot) {
      fail("the tot row is missing");
      return false;
    }
    return ion_row(p + 3, e);
  }

  // The row of ion `row_` (its label already checked for "tot"): the label
  // and ncols numbers into the model, or added to the sum of the ion's group.
  bool ion_row(const char *p, const char *e) {
    if (row_ < t_.nions) {
      long label = 0;
      if (!parse_long(p, e, label) || label != row_ + 1) {
        fail(strprintf("the row of ion %ld is missing", row_ + 1));
        return false;
      }
    }
    // Rows not kept, or summed, are read into the row (and tot row) of scratch.
    double scratch[2 * 17];
    const std::size_t kb = static_cast<std::size_t>(k_) * t_.nbands + band_;
    double *const kept = t_.projections[piece_.spin];
    double *dst = kept && !t_.group ? kept + (kb * (t_.nions + 1) + row_) * t_.ncols : scratch;
    for (int c = 0; c < t_.ncols; ++c) {
      p = skip_blanks(p, e);
      if (p == e || !parse_double_fast(p, e, dst[c])) {
        fail(strprintf("an ion row with fewer than its %d numbers", t_.ncols));
        return false;
      }
      if (!std::isfinite(dst[c])) {
        fail("an ion row holding a number that is not finite");
        return false;
      }
    }
    if (skip_blanks(p, e) != e) {
      fail(strprintf("an ion row with more than its %d numbers", t_.ncols));
      return false;
    }
    if (kept && t_.group && row_ < t_.nions && t_.group[row_] >= 0) {
      double *sum = kept + (kb * t_.groups + t_.group[row_]) * t_.ncols;
      for (int c = 0; c < t_.ncols; ++c) sum[c] += dst[c];
    }
    if (++row_ == rows_) {
      rows_open_ = false;
      rows_done_ = true;
      if (t_.nions == 1) std::fill(dst + t_.ncols, dst + 2 * t_.ncols, 0.0);  // no tot row for one ion
    }
    return true;
  }

  const int fd_;
  const Target &t_;
  const Piece &piece_;
  PieceResult &r_;
  RangeReader in_;
  std::string_view line_;
  std::uint64_t at_ = 0;  // offset of line_
  bool started_;          // a k-point line of this piece was reached
  int k_ = -1;            // 0-based k-point of the open block, -1 none
  long band_ = -1;        // 0-based band of the open block, -1 none
  long row_ = 0;          // next ion row of the band
  const long rows_;       // ion rows written per band
  bool rows_open_ = false, rows_done_ = false;
  bool phase_ = false;    // in the band's phase block (LORBIT 12)
};

// Line number (1-based) of the line starting at offset.
long line_number_at(int fd, std::uint64_t size, std::uint64_t offset) {
  RangeReader in(fd, 0, std::min(offset, size), size, kMaxProcarLine);
  std::string_view line;
  std::uint64_t at;
  long before = 0;
  while (in.next(line, at)) ++before;
  return before + 1;
}

// An open PROCAR, for the steps of readPROCAR.
struct ProcarFile {
  FileHandle handle;
  std::uint64_t size = 0;
  std::string path;
  int fd() const { return handle.fd; }
  // "Error: <what> (<path>, line <n>).\n" of the line starting at offset.
  std::string message_at_line(std::uint64_t offset, const std::string &what) const {
    return strprintf("Error: %s (%s, line %ld).\n", what.c_str(), path.c_str(), line_number_at(fd(), size, offset));
  }
  [[noreturn]] void fail_at_line(std::uint64_t offset, const std::string &what) const {
    fatal(message_at_line(offset, what));
  }
};

// Offset of the first line at or after `from` (before `to`) for which `wanted` holds; `to` when none.
// A control byte on the way ends the run.
template <class Wanted>
std::uint64_t find_line_offset(const ProcarFile &f, std::uint64_t from, std::uint64_t to, Wanted wanted) {
  auto refuse_binary = [&f](const RangeReader &r) {
    if (r.control_byte()) f.fail_at_line(r.control_at(), control_byte_text(r.control_byte_value()));
  };
  char before = '\n';
  if (from > 0 && ::pread(f.fd(), &before, 1, static_cast<off_t>(from - 1)) == 1 && before != '\n') {
    RangeReader rest(f.fd(), from, to, f.size, kMaxProcarLine);  // from is inside a line: start with the next one
    std::string_view line;
    std::uint64_t at;
    if (!rest.next(line, at)) {
      refuse_binary(rest);
      return to;
    }
    from = rest.position();
  }
  RangeReader in(f.fd(), from, to, f.size, kMaxProcarLine);
  std::string_view line;
  std::uint64_t at;
  while (in.next(line, at))
    if (wanted(line)) return at;
  refuse_binary(in);
  return to;
}

// Lines 1 and 2 and the first column line of a PROCAR.
struct ProcarHead {
  std::string title;      // line 1 with its line end
  long counts[3] = {0, 0, 0};  // k-points, bands, ions
  std::uint64_t body = 0;      // offset of line 3
  int ncols = 0;               // numbers of an ion row: the columns of the column line, tot included
};

// Line 1, the counts of line 2 and the columns of the first column line
// ("ion s ... tot"), which say which orbital channels the file holds.
ProcarHead read_procar_head(const ProcarFile &f) {
  const std::string &path = f.path;
  RangeReader head(f.fd(), 0, f.size, f.size, kMaxProcarLine);
  auto unreadable = [&] {
    if (head.control_byte()) return f.message_at_line(head.control_at(), control_byte_text(head.control_byte_value()));
    return head.too_long() ? strprintf("Error: %s holds a line longer than %zu characters: it is no PROCAR.\n",
                                       path.c_str(), kMaxProcarLine)
                           : "Error: " + path + " cannot be read.\n";
  };
  ProcarHead h;
  std::string_view line;
  std::uint64_t at = 0;
  if (!head.next(line, at)) fatal(head.failed() ? unreadable() : "Error: " + path + " is empty: it holds no k-point.\n");
  h.title = std::string(line) + "\n";
  if (!head.next(line, at) || !parse_counts(line, h.counts))
    fatal(head.failed() ? unreadable()
                        : strprintf("Error: line 2 of %s gives no counts of k-points, bands and ions.\n", path.c_str()));
  h.body = head.position();
  if (h.counts[0] == 0) fatal("Error: " + path + " holds no k-point.\n");
  for (long c : h.counts)
    if (c < 1 || c > std::numeric_limits<int>::max())
      fatal(strprintf("Error: line 2 of %s gives %ld k-points, %ld bands and %ld ions.\n", path.c_str(), h.counts[0],
                      h.counts[1], h.counts[2]));
  int words = 0;
  while (head.next(line, at)) {
    const char *e = line.data() + line.size();
    const char *p = skip_blanks(line.data(), e);
    if (starts_with_word(p, e, "ion")) {
      words = static_cast<int>(split_words(std::string_view(p, static_cast<std::size_t>(e - p))).size());
      const char *last = e;
      while (last > p && is_row_blank(last[-1])) --last;
      if (last - p < 3 || std::string_view(last - 3, 3) != "tot") words = -1;
      break;
    }
  }
  if (head.failed()) fatal(unreadable());
  if (words == 0) fatal("Error: " + path + " holds no column line (\"ion ... tot\").\n");
  h.ncols = words - 1;
  if (orbital_columns(h.ncols - 1).lorbit == 0)
    f.fail_at_line(at, "a column line that fits no LORBIT 10, 11 or 12 layout (s p d [f] tot, or s py pz px dxy "
                       "dyz dz2 dxz dx2 [f1..f7] tot)");
  return h;
}

// The spin blocks of the body: the spin-down block's count line and its first
// line after it (both the end of the file for one spin).
struct SpinBlocks {
  std::uint64_t down_line, down_body;
};

// For ISPIN 2 the second count line, searched outward from the middle of the
// body, where VASP's two equal blocks meet.
SpinBlocks find_spin_blocks(const ProcarFile &f, const ProcarHead &h, const SpinSettings &run) {
  SpinBlocks b{f.size, f.size};
  if (run.ispin != 2) return b;
  const std::uint64_t size = f.size, body = h.body, mid = body + (size - body) / 2;
  auto is_count_line = [](std::string_view l) { return !l.empty() && l[0] == '#'; };
  for (std::uint64_t r = 1u << 20;; r *= 4) {
    std::uint64_t lo = mid > body + r ? mid - r : body, hi = std::min(size, mid + r);
    b.down_line = find_line_offset(f, lo, hi, is_count_line);
    if (b.down_line < hi || (lo == body && hi == size)) break;
  }
  if (b.down_line >= size)
    refuse_spin_channels(run, f.path, 1, "Error: " + f.path + " holds one spin block but INCAR gives ISPIN 2.\n");
  RangeReader second(f.fd(), b.down_line, size, size, kMaxProcarLine);
  std::string_view line;
  std::uint64_t at = 0;
  long again[3] = {0, 0, 0};
  if (!second.next(line, at) || !parse_counts(line, again) || again[0] != h.counts[0] || again[1] != h.counts[1] ||
      again[2] != h.counts[2])
    f.fail_at_line(b.down_line, "a count line of the spin-down block that differs from line 2");
  b.down_body = second.position();
  return b;
}

// Every number takes at least two bytes: a file too short for its counts is
// truncated, and nothing is allocated for what it lacks.
void check_length(const ProcarFile &f, const ProcarHead &h, const SpinBlocks &b, int ispin) {
  const double rows = h.counts[2] > 1 ? h.counts[2] + 1.0 : 1.0;
  const double values = static_cast<double>(ispin) * h.counts[0] * h.counts[1] * rows * h.ncols;
  if (static_cast<double>(f.size - std::min(f.size, h.body)) - (b.down_body - b.down_line) < 2 * values)
    fatal(strprintf("Error: %s is too short for %ld k-points, %ld bands and %ld ions: the file is truncated.\n",
                    f.path.c_str(), h.counts[0], h.counts[1], h.counts[2]));
}

// Sizes the model for the head read (zeros; projections summed by groups
// start from zero, other kept rows are all written by the reader) and gives
// the places the pieces store into.
Target size_model(BAND &m, const ProcarHead &h, int ispin, bool keep_projections, const std::vector<int> &groups) {
  m.header = h.title;
  m.NKPTS = static_cast<int>(h.counts[0]);
  m.NBANDS = static_cast<int>(h.counts[1]);
  m.NIONS = static_cast<int>(h.counts[2]);
  m.ncols = h.ncols;
  m.has_f = orbital_columns(h.ncols - 1).f;
  const std::size_t nkb = static_cast<std::size_t>(m.NKPTS) * m.NBANDS;
  // A group list that does not fit the ions keeps every row.
  if (keep_projections && groups.size() == static_cast<std::size_t>(m.NIONS) &&
      *std::min_element(groups.begin(), groups.end()) >= -1) {
    m.ion_group = groups;
    m.group_rows = std::max(0, *std::max_element(groups.begin(), groups.end()) + 1);
  }
  const std::size_t nproj = nkb * m.rows_per_band() * m.ncols;
  auto allocate = [&](ProjectionTable &p) {
    if (m.ion_group.empty())
      p.resize(nproj);
    else
      p.assign(nproj, 0.0);
  };
  m.kpoints.assign(m.NKPTS, Vec3{0, 0, 0});
  m.weights.assign(m.NKPTS, 0.0);
  Target t;
  t.ispin = ispin;
  t.nkpts = m.NKPTS;
  t.nbands = m.NBANDS;
  t.nions = m.NIONS;
  t.ncols = m.ncols;
  t.kpoints = m.kpoints.data();
  t.weights = m.weights.data();
  if (!m.ion_group.empty()) {
    t.group = m.ion_group.data();
    t.groups = m.group_rows;
  }
  std::vector<double> *en[2] = {&m.energies, nullptr}, *occ[2] = {&m.occupations, nullptr};
  ProjectionTable *proj[2] = {&m.projections, nullptr};
  if (ispin == 2) {
    en[0] = &m.energies_up, en[1] = &m.energies_dw;
    occ[0] = &m.occupations_up, occ[1] = &m.occupations_dw;
    proj[0] = &m.projections_up, proj[1] = &m.projections_dw;
  }
  for (int s = 0; s < ispin; ++s) {
    en[s]->assign(nkb, 0.0);
    occ[s]->assign(nkb, 0.0);
    if (keep_projections) allocate(*proj[s]);
    t.energies[s] = en[s]->data();
    t.occupations[s] = occ[s]->data();
    t.projections[s] = keep_projections ? proj[s]->data() : nullptr;
  }
  return t;
}

// Reads the k-point blocks on n threads: each spin block cut into equal
// shares, each piece finding its first k-point line itself. The message of
// the first fault in file order, empty when there is none; magnetisation
// tells whether rows of magnetisation blocks were met, second_spin_block
// whether that fault is the count line of a second spin block.
std::string read_pieces(const ProcarFile &f, const ProcarHead &h, const SpinBlocks &b, const Target &t,
                        unsigned n, bool &magnetisation, bool &second_spin_block) {
  const int ispin = t.ispin;
  const std::size_t nclaims = static_cast<std::size_t>(ispin) * t.nkpts;
  for (std::size_t i = 0; i < nclaims; ++i) t.claimed[i] = 0;
  std::vector<Piece> pieces;
  const std::uint64_t region[2][2] = {{h.body, b.down_line}, {b.down_body, f.size}};
  for (int s = 0; s < ispin; ++s) {
    std::uint64_t lo = region[s][0], hi = region[s][1];
    for (unsigned i = 0; i < n; ++i)
      pieces.push_back(Piece{lo + (hi - lo) * i / n, lo + (hi - lo) * (i + 1) / n, hi, s, i == 0});
  }
  std::vector<PieceResult> results(pieces.size());
  parallel_for(
      pieces.size(), [&](std::size_t i) { PieceParser(f.fd(), f.size, t, pieces[i], results[i]).run(); },
      static_cast<int>(n));

  // The first error in file order; then the order and count of the k-points.
  const PieceResult *first = nullptr;
  for (const PieceResult &r : results)
    if (r.error_at != kNoError && (!first || r.error_at < first->error_at)) first = &r;
  second_spin_block = first && first->second_spin_block;
  if (first) return f.message_at_line(first->error_at, first->error);
  int last = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PieceResult &r = results[i];
    if (pieces[i].region_start) last = 0;
    if (r.first_k && r.first_k != last + 1)
      return f.message_at_line(pieces[i].begin, strprintf("k-point %d follows k-point %d", r.first_k, last));
    if (r.last_k) last = r.last_k;
    bool region_end = i + 1 == pieces.size() || pieces[i + 1].region_start;
    if (region_end && last != t.nkpts)
      return strprintf("Error: %s holds %d of its %ld k-points%s: the file is truncated or damaged.\n",
                       f.path.c_str(), last, t.nkpts,
                       ispin == 1 ? "" : pieces[i].spin == 0 ? " (spin up)" : " (spin down)");
    magnetisation = magnetisation || r.magnetisation;
  }
  return "";
}

}  // namespace

void BAND::readPROCAR(const SpinSettings &run, bool keep_projections, const std::vector<int> &groups) {
  readPROCAR(run, "PROCAR", 0, keep_projections, groups);
}

OrbitalColumns procar_columns_if_readable(const std::string &path) {
  ProcarFile f;
  std::size_t length = 0;
  if (!file_exists(path)) return {};
  try {
    f.handle.fd = open_regular_file(path, length);
    if (f.fd() < 0) return {};
    f.size = length;
    f.path = path;
    return orbital_columns(read_procar_head(f).ncols - 1);
  } catch (const Failure &) {
    return {};  // a file that is no PROCAR names no column
  }
}

void BAND::readPROCAR(const SpinSettings &run, const std::string &path, int threads, bool keep_projections,
                      const std::vector<int> &groups) {
  const int ispin = run.ispin;
  if (ispin != 1 && ispin != 2) fatal("ISPIN IS ERROR IN INCAR!\n");
  // The column line gives the orbital columns, whatever LORBIT INCAR gives.
  // Where there is no PROCAR to read (none, or not even its head) beside an
  // INCAR without a LORBIT of 10 to 14 (the projections VASP makes without
  // RWIGS; 13 and 14, VASP 6, are laid out as 11 and 12), that INCAR is the
  // likely cause, and it is named as ever.
  const bool projecting = run.lorbit >= 10 && run.lorbit <= 14;
  const char *const kLorbitError = "LORBIT IS ERROR IN INCAR!\n";
  // The model is built apart and taken on success: a refused file leaves this one empty.
  *this = BAND();
  ProcarFile f;
  std::size_t length = 0;
  f.handle.fd = open_regular_file(path, length);
  if (f.fd() < 0) {
    if (!projecting) fatal(kLorbitError);
    missing_input(path);
  }
  f.size = length;
  f.path = path;
  ProcarHead head;
  try {
    head = read_procar_head(f);
  } catch (const Failure &) {
    if (!projecting) fatal(kLorbitError);
    throw;
  }
  const SpinBlocks blocks = find_spin_blocks(f, head, run);
  check_length(f, head, blocks, ispin);
  BAND m;
  Target t = size_model(m, head, ispin, keep_projections, groups);
  const std::size_t nclaims = static_cast<std::size_t>(ispin) * m.NKPTS;
  std::unique_ptr<std::atomic<unsigned char>[]> claimed(new std::atomic<unsigned char>[nclaims]);
  t.claimed = claimed.get();
  const unsigned n = threads > 0 ? static_cast<unsigned>(threads)
                                 : std::min<std::uint64_t>({static_cast<std::uint64_t>(thread_count()), kMostThreads,
                                                            std::max<std::uint64_t>(1, f.size / kBytesPerThread)});
  bool magnetisation = false, second_spin_block = false;
  std::string fault = read_pieces(f, head, blocks, t, n, magnetisation, second_spin_block);
  // Pieces read apart see a damaged file each in part (a k-point number met
  // twice is claimed by whichever comes first): the file is read again on one
  // thread, so that the message is that of its first fault in file order
  // whatever the number of threads.
  if (!fault.empty() && n > 1) {
    if (t.group)  // the sums of the groups start from zero again
      for (ProjectionTable *p : {&m.projections, &m.projections_up, &m.projections_dw})
        std::fill(p->begin(), p->end(), 0.0);
    fault = read_pieces(f, head, blocks, t, 1, magnetisation, second_spin_block);
  }
  if (!fault.empty() && second_spin_block) refuse_spin_channels(run, path, 2, fault);
  if (!fault.empty()) fatal(fault);
  *this = std::move(m);
  if (magnetisation)
    warn("Warning: " + path + " holds four blocks per band (total, mx, my, mz) of a noncollinear run: only the total "
         "block is used.\n");
}

const std::vector<double> &BAND::energy_of(int ispin, int spin) const {
  return ispin == 1 ? energies : spin == 0 ? energies_up : energies_dw;
}

const ProjectionTable &BAND::projection_of(int ispin, int spin) const {
  return ispin == 1 ? projections : spin == 0 ? projections_up : projections_dw;
}

// ============================================================================
// k-path axis and KLABELS
// ============================================================================

namespace {

// Path distances of the k-points first .. first + ends.back() - 1 of the list;
// ends[s] is the index (from first) just after segment s. No distance is added
// across a segment joint.
std::vector<double> path_distances(const std::vector<Vec3> &kpoints, std::size_t first,
                                   const std::vector<long> &ends, const double latt[3][3]) {
  double rec[3][3];
  RecMat(latt, rec);
  std::size_t total = static_cast<std::size_t>(ends.back());
  std::vector<double> d(total, 0.0);
  std::size_t s = 0;
  for (std::size_t m = 0; m + 1 < total; ++m) {
    while (m + 1 > static_cast<std::size_t>(ends[s])) ++s;
    const bool joint = m + 1 == static_cast<std::size_t>(ends[s]);
    const Vec3 a = frac_to_cart(rec, kpoints[first + m]), b = frac_to_cart(rec, kpoints[first + m + 1]);
    d[m + 1] = d[m] + (joint ? 0.0 : norm3(Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}.data()));
  }
  return d;
}

// KLABELS: the start of the path, each joint (the labels of both sides joined
// by '|' when the path jumps there) and the end; ends as in path_distances.
std::string klabels_text(const std::vector<Symmpoint> &pts, const std::vector<long> &ends, const std::vector<double> &d) {
  std::string t = "K-Label    Coordinate of high-symmetry k-point in band-structure plots\n";
  auto row = [&](const std::string &label, double x) {
    t += "\t" + label + "\t";
    append_fixed(t, x, 0, 6);
    t += "\n";
  };
  row(pts.front().label, d.front());
  for (std::size_t j = 1; j < ends.size(); ++j) {
    const Symmpoint &a = pts[2 * j - 1], &b = pts[2 * j];
    const bool same = a.x == b.x && a.y == b.y && a.z == b.z;
    row(same ? b.label : a.label + "|" + b.label, d[static_cast<std::size_t>(ends[j - 1])]);
  }
  row(pts.back().label, d.back());
  t += "\n\n*Tips: Tip: Please label each high symmetry point in NEWKPATH file. Otherwise, they will be identified "
       "as 'XX' in KLABELS file\n";
  return t;
}

void check_path_points(const std::vector<Symmpoint> &pts, std::size_t segments, const char *file = "NEWKPATH") {
  if (pts.size() != 2 * segments)
    fatal(strprintf("Error: %s lists %zu path points, but the path has %zu segments (%zu end points).\n", file,
                    pts.size(), segments, 2 * segments));
}

// A path point of a path file and a k-point of the run are the same point to
// the precision the files print (six decimals of a path file as --kpt3d
// writes it, eight of PROCAR).
bool same_kpoint(const Symmpoint &q, const Vec3 &k) {
  constexpr double kTolerance = 1e-6;
  return std::fabs(q.x - k[0]) <= kTolerance && std::fabs(q.y - k[1]) <= kTolerance &&
         std::fabs(q.z - k[2]) <= kTolerance;
}

// The segment ends of a path file are the k-points of the list (named
// `source`) at the ends of its segments (from `first`, ends as in
// path_distances); else the two belong to different runs.
void check_segment_ends(const char *file, const std::vector<Symmpoint> &pts, const std::vector<long> &ends,
                        const std::vector<Vec3> &list, std::size_t first, const char *source) {
  for (std::size_t s = 0; s < ends.size(); ++s)
    for (int side = 0; side < 2; ++side) {
      const Symmpoint &q = pts[2 * s + side];
      const std::size_t at = first + static_cast<std::size_t>(side == 0 ? (s == 0 ? 0 : ends[s - 1]) : ends[s] - 1);
      const Vec3 &k = list[at];
      if (!same_kpoint(q, k))
        fatal(strprintf("Error: segment %zu of %s %s at %s (%lf %lf %lf), but k-point %zu of %s, the %s of that "
                        "segment, is %.8f %.8f %.8f: %s and %s belong to different runs.\n",
                        s + 1, file, side == 0 ? "starts" : "ends", q.label.c_str(), q.x, q.y, q.z, at + 1, source,
                        side == 0 ? "first" : "last", k[0], k[1], k[2], file, source));
    }
}

// The ends of segments of npts points over nkpts k-points (from path_distances' first).
std::vector<long> equal_segments(const char *file, long npts, int nkpts) {
  if (nkpts % npts != 0)
    fatal(strprintf("Error: %s gives %ld points per segment, but the %d k-points of PROCAR are no whole number of "
                    "segments.\n",
                    file, npts, nkpts));
  std::vector<long> ends;
  for (long e = npts; e <= nkpts; e += npts) ends.push_back(e);
  return ends;
}

// The layouts of KPOINTS the h forms read.
const char *const kHybridLayouts =
    "the h forms need the KPOINTS of a hybrid-functional band run: line 1 as --kahse writes it, or an explicit "
    "list (line 2 the number of k-points, line 3 \"Reciprocal\", then a point and its weight a line: the weighted "
    "mesh points, then the zero-weight path points, segment after segment as NEWKPATH lists them)";

// The weighted k-points and the segment ends (counted from the first path
// point) of a hybrid-functional run over nkpts k-points.
struct HybridPath {
  int nweighted = 0;
  std::vector<long> ends;
};

// Line 1 as --kahse writes it: the mesh, the weighted and path point counts,
// the number of segments and the points of each.
bool kahse_line(std::string_view line) {
  const std::vector<std::string_view> words = split_words(line);
  if (words.size() < 6) return false;
  for (int i = 0; i < 6; ++i)
    if (!all_digits(words[i])) return false;
  return true;
}

HybridPath kahse_path(const std::string &first, int nkpts) {
  std::vector<int> c = ExtractNumbersFromString(first.c_str(), 6);
  // Every segment length is a run of digits of its own.
  if (c[5] < 1 || static_cast<std::size_t>(c[5]) > first.size())
    fatal(std::string("Error: line 1 of KPOINTS gives no path segments: ") + kHybridLayouts + ".\n");
  std::vector<int> all = ExtractNumbersFromString(first.c_str(), 6 + c[5]);
  if (c[3] >= nkpts)
    fatal(strprintf("Error: line 1 of KPOINTS gives %d weighted k-points, but there are %d k-points in all.\n", c[3],
                    nkpts));
  const long path = nkpts - c[3];
  HybridPath h;
  long sum = 0;
  for (int s = 0; s < c[5]; ++s) {
    if (all[6 + s] < 1)
      fatal(strprintf("Error: line 1 of KPOINTS gives %d points to segment %d: every segment needs at least 1.\n",
                      all[6 + s], s + 1));
    sum += all[6 + s];
    h.ends.push_back(sum);
  }
  if (sum != path)
    fatal(strprintf("Error: the segments of line 1 of KPOINTS hold %ld points, but %ld k-points follow the %d "
                    "weighted ones.\n",
                    sum, path, c[3]));
  h.nweighted = c[3];
  return h;
}

// An explicit list: its leading weighted points, then the zero-weight path
// points, whose segments are found by the NEWKPATH points they start and end at.
HybridPath explicit_path(TextReader &in, const std::vector<Symmpoint> &pts, const std::vector<Vec3> &list, int nkpts) {
  auto refuse_layout = [](const std::string &why) { fatal("Error: " + why + ": " + kHybridLayouts + ".\n"); };
  std::string_view line;
  long count = 0;
  const char *p = nullptr;
  if (!in.getline(line) || (p = line.data(), !parse_long(p, line.data() + line.size(), count)) || count < 1)
    refuse_layout("line 2 of KPOINTS gives no number of k-points");
  if (count != nkpts)
    refuse_layout(strprintf("KPOINTS lists %ld k-points, but the run has %d", count, nkpts));
  // Line 3 of an explicit list names its coordinates; a line-mode or automatic
  // file has Line-mode, Gamma, Monkhorst-Pack or Auto there.
  if (!in.getline(line) || trim_blanks(line).empty() ||
      std::string_view("LlGgMmAa").find(trim_blanks(line)[0]) != std::string_view::npos)
    refuse_layout("line 3 of KPOINTS does not open an explicit list");
  HybridPath h;
  bool path_started = false;
  for (long i = 0; i < count; ++i) {
    double v[4];
    if (!in.getline(line) || parse_doubles(line, v, 4) != 4 || !all_finite(v, 4))
      refuse_layout(strprintf("line %ld of KPOINTS holds no k-point and weight", i + 4));
    if (v[3] != 0 && path_started)
      refuse_layout(strprintf("k-point %ld of KPOINTS carries weight after the zero-weight path points", i + 1));
    if (v[3] == 0) path_started = true;
    if (!path_started) ++h.nweighted;
  }
  const long total = nkpts - h.nweighted;
  if (total < 1) refuse_layout("KPOINTS lists no zero-weight path point");
  // Each segment starts where the one before it ended and ends at the first
  // later point that is its end point.
  long m = 0;
  for (std::size_t s = 0; s + 1 < pts.size(); s += 2) {
    const Symmpoint &a = pts[s], &b = pts[s + 1];
    if (m >= total || !same_kpoint(a, list[h.nweighted + m]))
      refuse_layout(strprintf("segment %zu of NEWKPATH (%s-%s) does not start at path point %ld of KPOINTS",
                              s / 2 + 1, a.label.c_str(), b.label.c_str(), m + 1));
    long j = m + 1;
    while (j < total && !same_kpoint(b, list[h.nweighted + j])) ++j;
    if (j == total)
      refuse_layout(strprintf("segment %zu of NEWKPATH (%s-%s) does not end at a path point of KPOINTS",
                              s / 2 + 1, a.label.c_str(), b.label.c_str()));
    h.ends.push_back(j + 1);
    m = j + 1;
  }
  if (m != total)
    refuse_layout(strprintf("KPOINTS lists %ld path points after the last segment of NEWKPATH", total - m));
  return h;
}

}  // namespace

std::vector<double> BAND::getkpointsline(const double latt[3][3], const POSCAR *cell) {
  nweighted = 0;
  long npts = 0;
  std::vector<Symmpoint> pts = read_kpath_points("NEWKPATH", &npts, cell);
  if (NKPTS < 1 || static_cast<std::size_t>(NKPTS) > kpoints.size()) internal_error("k-path of an unread PROCAR");
  std::vector<long> ends = equal_segments("NEWKPATH", npts, NKPTS);
  check_path_points(pts, ends.size());
  check_segment_ends("NEWKPATH", pts, ends, kpoints, 0, "PROCAR");
  std::vector<double> d = path_distances(kpoints, 0, ends, latt);
  klabels = klabels_text(pts, ends, d);
  return d;
}

void BAND::write_klabels() const {
  if (klabels.empty()) internal_error("KLABELS of no path");
  if (!write_file("KLABELS", klabels)) fatal(strprintf("KLABELS cannot be written (%s)!\n", system_reason()));
  std::puts("Written KLABELS file!");
}

std::vector<double> BAND::hse_getkpointsline(int nkpts, const std::vector<Vec3> &list, const double latt[3][3],
                                             const POSCAR *cell, const char *source) {
  std::vector<Symmpoint> pts = read_kpath_points("NEWKPATH", nullptr, cell);
  TextReader in;
  if (!in.open_lines("KPOINTS", kMaxLine)) missing_input("KPOINTS");
  if (nkpts < 1 || static_cast<std::size_t>(nkpts) > list.size()) internal_error("k-path of an unread k-point list");
  std::string_view view;
  std::string first = in.getline(view) ? std::string(view) : std::string();
  HybridPath h;
  if (kahse_line(first)) {
    h = kahse_path(first, nkpts);
    check_path_points(pts, h.ends.size());
    if (source) check_segment_ends("NEWKPATH", pts, h.ends, list, static_cast<std::size_t>(h.nweighted), source);
  } else {
    if (pts.size() % 2 != 0)
      fatal(strprintf("Error: NEWKPATH lists %zu path points, which is no whole number of segments (two end points "
                      "each).\n",
                      pts.size()));
    h = explicit_path(in, pts, list, nkpts);
  }
  nweighted = h.nweighted;
  std::vector<double> d = path_distances(list, static_cast<std::size_t>(nweighted), h.ends, latt);
  klabels = klabels_text(pts, h.ends, d);
  return d;
}

// ============================================================================
// Band tables
// ============================================================================

namespace {

// Title lines of the projected tables by the numbers of an ion row.
const char *projected_title(int ncols) {
  switch (ncols) {
    case 4: return "#K-Path          Energy     s     p     d     tot\n";
    case 5: return "#K-Path          Energy     s     p     d     f     tot\n";
    case 10:
      return "#K-Path          Energy     s     py     pz     px    dxy    dyz    dz2    dxz    dx2    tot\n";
    default:
      return "#K-Path          Energy     s     py     pz     px    dxy    dyz    dz2    dxz    dx2    f1    f2    "
             "f3    f4    f5    f6    f7    tot\n";
  }
}

// A band table in the layout the band chart converters read: the title line,
// the count line, then per band its marker line, one row per path k-point
// (odd-numbered bands forwards, even-numbered ones backwards, so the rows
// trace one line) and an empty line. row(text, band, position) appends one row.
template <class Row>
std::string write_band_table(const std::string &path, const char *title, const char *marker, int npath, int nbands,
                      Row row) {
  std::string t = title;
  t += strprintf(kBandCountLine, npath, nbands);
  for (int b = 0; b < nbands; ++b) {
    t += strprintf(marker, b + 1);
    for (int i = 0; i < npath; ++i) row(t, b, b % 2 == 0 ? i : npath - 1 - i);
    t += '\n';
  }
  if (!write_file(path, t)) fatal(path + " cannot be written (" + system_reason() + ")!\n");
  return t;
}

// "%lf" of a table value.
void append_lf(std::string &t, double v) { append_fixed(t, v, 0, 6); }

void check_path(const BAND &band, const std::vector<double> &D) {
  if (D.size() != static_cast<std::size_t>(band.NKPTS - band.nweighted))
    internal_error("a distance list that does not fit the path k-points");
}

}  // namespace

void BAND::basicband(int ispin, const std::vector<double> &D, double efermi) {
  check_path(*this, D);
  const int npath = NKPTS - nweighted;
  auto e = [&](const std::vector<double> &en, int b, int p) {
    return en[static_cast<std::size_t>(nweighted + p) * NBANDS + b] - efermi;
  };
  const char *title = ispin == 1 ? "#K-Path(1/A) Energy-Level(eV)\n"
                                 : "#K-Path(1/A)         Spin-up(eV)   Spin-down(eV)\n";
  std::string table = write_band_table("BAND.dat", title, kBandIndexLine, npath, NBANDS, [&](std::string &t, int b, int p) {
    t += ' ';
    append_lf(t, D[p]);
    for (int s = 0; s < ispin; ++s) {
      t += '\t';
      append_lf(t, e(energy_of(ispin, s), b, p));
    }
    t += '\n';
  });
  std::puts("Written BAND.dat file!");
  // All bands side by side, one row per path k-point.
  auto reformatted = [&](const std::string &path, const std::vector<double> &en) {
    TextWriter w;
    if (!w.open(path)) fatal(path + " cannot be written (" + system_reason() + ")!\n");
    std::string &t = w.buffer();
    t += "#K-Path     Band-1    Band-2    Band-3    Band-4      ...     Band-n\n";
    for (int p = 0; p < npath; ++p) {
      t += "  ";
      append_lf(t, D[p]);
      t += "  ";
      for (int b = 0; b < NBANDS; ++b) {
        append_lf(t, e(en, b, p));
        t += "  ";
      }
      t += '\n';
      w.maybe_flush();
    }
    if (!w.commit()) fatal(path + " cannot be written (" + system_reason() + ")!\n");
  };
  if (ispin == 1) {
    reformatted("REFORMATTED_BAND.dat", energies);
    std::puts("Written REFORMATTED_BAND.dat file!");
  } else {
    reformatted("REFORMATTED_BAND_UP.dat", energies_up);
    std::puts("Written REFORMATTED_BAND_UP.dat file!");
    reformatted("REFORMATTED_BAND_DW.dat", energies_dw);
    std::puts("Written REFORMATTED_BAND_DW.dat file!");
  }
  convert_basic_band("BAND.dat", ispin, std::move(table), klabels);
  std::puts("Written BAND.pzt file!");
}

namespace {

// The projected tables of one selection: per spin a table whose rows carry the
// ncols weights that weights(spin, k, band, out) gives; then their charts. The
// spins' tables, then their charts, are made on all threads; the messages go
// to report, as one spin after the other would give them.
template <class Weights>
void write_projected(const BAND &band, const std::vector<std::string> &names, int ispin,
                     const std::vector<double> &D, double efermi, Weights weights, std::string &report) {
  check_path(band, D);
  const int npath = band.NKPTS - band.nweighted, C = band.ncols;
  std::vector<std::string> tables(static_cast<std::size_t>(ispin));
  parallel_for(static_cast<std::size_t>(ispin), [&](std::size_t spin) {
    const int s = static_cast<int>(spin);
    const std::vector<double> &en = band.energy_of(ispin, s);
    std::vector<double> w(static_cast<std::size_t>(C));
    tables[spin] = write_band_table(names[s], projected_title(C), kBandIndexLine, npath, band.NBANDS,
                     [&](std::string &t, int b, int p) {
                       int k = band.nweighted + p;
                       weights(s, k, b, w.data());
                       t += ' ';
                       append_lf(t, D[p]);
                       t += '\t';
                       append_lf(t, en[static_cast<std::size_t>(k) * band.NBANDS + b] - efermi);
                       for (double x : w) {
                         t += '\t';
                         append_lf(t, x);
                       }
                       t += '\n';
                     });
  });
  for (int s = 0; s < ispin; ++s) report += strprintf("Written %s file!\n", names[s].c_str());
  std::vector<std::string> charts(static_cast<std::size_t>(ispin));
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(ispin));
  parallel_for(static_cast<std::size_t>(ispin), [&](std::size_t s) {
    try {
      charts[s] = convert_fat_band(names[s], std::move(tables[s]), band.klabels);
    } catch (...) {
      failed[s] = std::current_exception();
    }
  });
  for (int s = 0; s < ispin; ++s) {
    if (failed[s]) std::rethrow_exception(failed[s]);
    announce_chart(charts[s], report);
  }
}

// The same with the messages printed (those before a failure too).
template <class Weights>
void write_projected(const BAND &band, const std::vector<std::string> &names, int ispin,
                     const std::vector<double> &D, double efermi, Weights weights) {
  run_reported(1, [&](std::size_t, std::string &report) {
    write_projected(band, names, ispin, D, efermi, weights, report);
  });
}

// Table names: stem + ".dat", or the _UP and _DW forms.
std::vector<std::string> spin_names(const std::string &stem, int ispin) {
  if (ispin == 1) return {stem + ".dat"};
  return {stem + "_UP.dat", stem + "_DW.dat"};
}

// Weights summed over atoms (1-based; each occurrence counts).
auto summed_rows(const BAND &band, int ispin, const std::vector<int> &atoms) {
  return [&band, ispin, &atoms](int s, int k, int b, double *out) {
    const ProjectionTable &proj = band.projection_of(ispin, s);
    std::fill(out, out + band.ncols, 0.0);
    for (int a : atoms) {
      const double *r = band.row(proj, k, b, a - 1);
      for (int c = 0; c < band.ncols; ++c) out[c] += r[c];
    }
  };
}

void check_atoms(const BAND &band, const std::vector<int> &atoms) {
  for (int a : atoms)
    if (a < 1 || a > band.NIONS) internal_error("an atom outside the PROCAR ions");
}

}  // namespace

void BAND::Aband(int atom, const char *symbol, int offset, int ispin, const std::vector<double> &D, double efermi) {
  if (atom < 1 || atom > NIONS)
    refuse(strprintf("THE ATOM_INDEX IS ERROR! Please input atom_index in 1 <= & <= %d\n", NIONS));
  std::string stem = symbol ? strprintf("PBAND_%s%d", symbol, atom - offset) : strprintf("PBAND_A%d", atom);
  std::vector<int> atoms = {atom};
  write_projected(*this, spin_names(stem, ispin), ispin, D, efermi, summed_rows(*this, ispin, atoms));
}

void BAND::Eband(const std::vector<std::string> &words, const POSCAR &pos, int ispin, const std::vector<double> &D,
                 double efermi) {
  const ElementTables e = element_tables(pos, words);
  if (!ion_group.empty() && ion_group != e.table_of_atom)
    internal_error("PROCAR read in other groups than the element tables");
  // The elements' tables on all threads, their messages in element order.
  run_reported(e.symbols.size(), [&](std::size_t g, std::string &report) {
    const std::string &sym = e.symbols[g];
    std::vector<int> atoms = atoms_of_symbol(pos, sym);
    check_atoms(*this, atoms);
    const std::vector<std::string> names = spin_names("PBAND_" + sym, ispin);
    if (ion_group.empty()) {
      write_projected(*this, names, ispin, D, efermi, summed_rows(*this, ispin, atoms), report);
    } else {
      // The group's row is the sum of the element's rows.
      write_projected(*this, names, ispin, D, efermi, [&](int s, int k, int b, double *out) {
        const double *r = row(projection_of(ispin, s), k, b, static_cast<int>(g));
        std::copy(r, r + ncols, out);
      }, report);
    }
  });
}

void BAND::Sband(const std::vector<int> &atoms, const std::string &name, int ispin, const std::vector<double> &D,
                 double efermi) {
  check_atoms(*this, atoms);
  std::vector<std::string> names = {"PBAND_SUM_" + name + ".dat"};
  if (ispin != 1) names = {"PBAND_SUM_UP_" + name + ".dat", "PBAND_SUM_DW_" + name + ".dat"};
  write_projected(*this, names, ispin, D, efermi, summed_rows(*this, ispin, atoms));
}

void BAND::Oband(const std::vector<int> &atoms, const std::vector<int> &columns, const std::vector<double> &D,
                 int ispin, double efermi) {
  check_path(*this, D);
  check_atoms(*this, atoms);
  const int npath = NKPTS - nweighted;
  std::vector<std::string> names = ispin == 1 ? std::vector<std::string>{"PBAND_SUM.dat"}
                                              : std::vector<std::string>{"PBAND_SUM_UP.dat", "PBAND_SUM_DW.dat"};
  for (int s = 0; s < ispin; ++s) {
    const std::vector<double> &en = energy_of(ispin, s);
    const ProjectionTable &proj = projection_of(ispin, s);
    std::string table = write_band_table(names[s], "#K-Path          Energy      Orbital-Weight\n", kOrbitalBandIndexLine, npath, NBANDS,
                     [&](std::string &t, int b, int p) {
                       int k = nweighted + p;
                       double weight = 0;
                       for (int a : atoms) {
                         const double *r = row(proj, k, b, a - 1);
                         for (int c : columns) weight += slot(r, c);
                       }
                       t += "   ";
                       append_lf(t, D[p]);
                       t += "    ";
                       append_lf(t, en[static_cast<std::size_t>(k) * NBANDS + b] - efermi);
                       t += "     ";
                       append_fixed(t, weight, 0, 3);
                       t += '\n';
                     });
    std::printf("Written %s file!\n", names[s].c_str());
    announce_chart(convert_fat_band(names[s], std::move(table), klabels));
  }
}

void write_select_orbits_list(const std::vector<std::string> &orbitals, const std::vector<std::string> &chosen) {
  std::string t = "ORBITALS_ID  ORBITAL_LABEL  SELECTED?\n";
  for (std::size_t i = 0; i < orbitals.size(); ++i) {
    bool on = std::find(chosen.begin(), chosen.end(), orbitals[i]) != chosen.end();
    t += strprintf("   %2zu            %3s            %s\n", i + 1, orbitals[i].c_str(), on ? "T" : "F");
  }
  if (!write_file("SELECT_ORBITS_LIST", t)) fatal(strprintf("SELECT_ORBITS_LIST cannot be written (%s)!\n", system_reason()));
  std::printf("Written %s file!\n", "SELECT_ORBITS_LIST");
}

// ============================================================================
// Band gap
// ============================================================================

int Ifconduction_band(const std::vector<double> &e, double efermi) {
  bool above = true, below = true;
  for (double x : e) {
    if (x > efermi)
      below = false;
    else
      above = false;
  }
  return above ? 1 : below ? -1 : 0;
}

namespace {

// Band edges of one spin channel along the path.
struct Edges {
  bool metallic = false;         // a band crosses E_F
  int homo = 0, lumo = 0;        // highest valence and lowest conduction band, 1-based; 0 none
  double vbm = -100000, cbm = 100000;  // eV, absolute
  std::vector<int> vbm_at, cbm_at;     // path positions of the extrema, band by band
  bool direct = false;
  int vbm_loc = 0, cbm_loc = 0;  // path positions whose k-points locate VBM and CBM
};

// Direct when the two extrema share a path position (the last such VBM entry
// locates both); else the first position of each locates it.
void locate(Edges &g) {
  for (int p : g.vbm_at)
    if (std::find(g.cbm_at.begin(), g.cbm_at.end(), p) != g.cbm_at.end()) {
      g.direct = true;
      g.vbm_loc = g.cbm_loc = p;
    }
  if (!g.direct && !g.vbm_at.empty() && !g.cbm_at.empty()) {
    g.vbm_loc = g.vbm_at.front();
    g.cbm_loc = g.cbm_at.front();
  }
}

Edges band_edges(const BAND &band, const std::vector<double> &en, double efermi) {
  Edges g;
  const int npath = band.NKPTS - band.nweighted;
  std::vector<double> e(static_cast<std::size_t>(npath));
  for (int b = 0; b < band.NBANDS; ++b) {
    for (int p = 0; p < npath; ++p) e[p] = en[static_cast<std::size_t>(band.nweighted + p) * band.NBANDS + b];
    int kind = Ifconduction_band(e, efermi);
    if (kind == 0) {
      g.metallic = true;
      continue;
    }
    if (kind < 0) g.homo = b + 1;
    if (kind > 0 && !g.lumo) g.lumo = b + 1;
    double &edge = kind < 0 ? g.vbm : g.cbm;
    std::vector<int> &at = kind < 0 ? g.vbm_at : g.cbm_at;
    for (int p = 0; p < npath; ++p) {
      if (kind < 0 ? e[p] > edge : e[p] < edge) {
        edge = e[p];
        at.assign(1, p);
      } else if (e[p] == edge) {
        at.push_back(p);
      }
    }
  }
  locate(g);
  return g;
}

// The edges of both spins together: each from the spin that holds it (spin
// up on a tie), located as one channel's.
Edges total_edges(const Edges &u, const Edges &d) {
  const Edges &c = d.cbm < u.cbm ? d : u, &v = d.vbm > u.vbm ? d : u;
  Edges t;
  t.metallic = u.metallic || d.metallic;
  t.homo = v.homo;
  t.vbm = v.vbm;
  t.vbm_at = v.vbm_at;
  t.lumo = c.lumo;
  t.cbm = c.cbm;
  t.cbm_at = c.cbm_at;
  locate(t);
  return t;
}

void require_edges(const Edges &g, double efermi, const char *channel) {
  if (g.vbm_at.empty() || g.cbm_at.empty())
    fatal(strprintf("Error: every band of %s lies %s the Fermi energy (%lf eV): there is no %s, so BAND_GAP is not "
                    "written.\n",
                    channel, g.vbm_at.empty() ? "above" : "at or below", efermi,
                    g.vbm_at.empty() ? "valence band" : "conduction band"));
}

std::string location(const BAND &band, int p) {
  const Vec3 &k = band.kpoints[static_cast<std::size_t>(band.nweighted + p)];
  return strprintf("%lf  %lf  %lf", k[0], k[1], k[2]);
}

const char *character(const Edges &g) { return g.direct ? "Direct" : "Indirect"; }

}  // namespace

std::vector<std::vector<int>> BAND::BandGap(int ispin, const std::vector<double> &D, double efermi, bool report) {
  check_path(*this, D);
  std::vector<Edges> spins;
  for (int s = 0; s < ispin; ++s) spins.push_back(band_edges(*this, energy_of(ispin, s), efermi));
  const bool metallic = std::any_of(spins.begin(), spins.end(), [](const Edges &g) { return g.metallic; });
  const char *open = " ------------------------ Band Information -------------------------\n";
  std::string t = open;
  if (report && metallic) {
    t += "          Band Character:    Metallic\n";
    t += " -------------------------------------------------------------------\n";
  } else if (report && ispin == 1) {
    const Edges &g = spins[0];
    require_edges(g, efermi, "the band structure");
    t += strprintf("          Band Gap (eV):  %lf\n", g.cbm - g.vbm);
    t += strprintf("         Band Character:  %s\n", character(g));
    t += strprintf("      Fermi Energy (eV):  %lf\n", efermi);
    t += strprintf("     VBM Eigenvalue(eV): % lf\n", g.vbm);
    t += strprintf("     CBM Eigenvalue(eV):  %lf\n", g.cbm);
    t += strprintf("  Highest-Occupied Band:         %d\n", g.homo);
    t += strprintf("  Lowest-Unoccupied Band:         %d\n", g.lumo);
    t += "        Location of VBM:  " + location(*this, g.vbm_loc) + "\n";
    t += "        Location of CBM:  " + location(*this, g.cbm_loc) + "\n";
    t += " -------------------------------------------------------------------\n";
  } else if (report) {
    const Edges &u = spins[0], &d = spins[1];
    require_edges(u, efermi, "the spin-up channel");
    require_edges(d, efermi, "the spin-down channel");
    const Edges o = total_edges(u, d);
    t += "            Spin Channel:     <UP>       <DOWN>      <TOTAL>\n";
    t += strprintf("           Band Gap (eV):  %lf       %lf       %lf\n", u.cbm - u.vbm, d.cbm - d.vbm,
                   o.cbm - o.vbm);
    t += strprintf("          Band Character:  %s       %s       %s\n", character(u), character(d), character(o));
    t += strprintf("       Fermi Energy (eV):  %lf       %lf       %lf\n", efermi, efermi, efermi);
    t += strprintf("     VBM Eigenvalue (eV):  %lf       %lf       %lf\n", u.vbm, d.vbm, o.vbm);
    t += strprintf("     CBM Eigenvalue (eV):  %lf       %lf       %lf\n", u.cbm, d.cbm, o.cbm);
    t += strprintf("   Highest-Occupied Band:        %d        %d          %d\n", u.homo, d.homo, o.homo);
    t += strprintf("  Lowest-Unoccupied Band:        %d        %d          %d\n", u.lumo, d.lumo, o.lumo);
    t += "    Location of VBM (UP):  " + location(*this, u.vbm_loc) + "\n";
    t += "    Location of CBM (UP):  " + location(*this, u.cbm_loc) + "\n";
    t += "    Location of VBM (DW):  " + location(*this, d.vbm_loc) + "\n";
    t += "    Location of CBM (DW):  " + location(*this, d.cbm_loc) + "\n";
    t += "    Location of VBM (TO):  " + location(*this, o.vbm_loc) + "\n";
    t += "    Location of CBM (TO):  " + location(*this, o.cbm_loc) + "\n";
    t += " ------------------------------------- -----------------------------\n";
  }
  if (report) {
    if (!write_file("BAND_GAP", t)) fatal(strprintf("BAND_GAP cannot be written (%s)!\n", system_reason()));
    std::puts("Written BAND_GAP file!");
  }
  if (ispin == 1) {
    if (metallic) return {};
    const Edges &g = spins[0];
    return {{g.homo, g.lumo}, g.cbm_at, g.vbm_at};
  }
  const Edges &u = spins[0], &d = spins[1];
  return {{u.homo, d.homo, u.lumo, d.lumo}, u.vbm_at, d.vbm_at, u.cbm_at, d.cbm_at};
}

// ============================================================================
// Effective masses at the band edges
// ============================================================================

std::vector<int> BAND::fit_window(int n, int c, bool forward, const std::vector<double> &D) const {
  check_path(*this, D);
  const int npath = NKPTS - nweighted;
  if (c < 0 || c >= npath) internal_error("a fit window outside the path");
  std::vector<int> w = {c};
  const int step = forward ? 1 : -1;
  for (int q = c + step; q >= 0 && q < npath && static_cast<int>(w.size()) < n; q += step) {
    const int p = q - step;
    if (D[q] == D[p]) {  // a segment joint: the line turns or jumps here
      const bool copy_of_start = p == c && w.size() == 1 && kpoints[nweighted + q] == kpoints[nweighted + p];
      if (copy_of_start) continue;
      break;
    }
    w.push_back(q);
  }
  return w;
}

double BAND::Effective_Mass(int n, int c, int band, bool forward, const std::vector<double> &D, double efermi) {
  if (band < 0 || band >= NBANDS || energies.size() != static_cast<std::size_t>(NKPTS) * NBANDS)
    internal_error("an effective mass of a band the model does not hold");
  if (n < 3) internal_error("a parabola asked of fewer than 3 points");
  const std::vector<int> w = fit_window(n, c, forward, D);
  const int m = static_cast<int>(w.size());
  if (m < 3)
    fatal(strprintf("Error: band %d has %d path point%s from path point %d towards the %s of the path before the "
                    "path or its segment ends; a parabola needs at least 3.\n",
                    band + 1, m, m == 1 ? "" : "s", c + 1, forward ? "end" : "start"));
  std::vector<double> x(w.size()), E(w.size()), coefficients;
  for (int i = 0; i < m; ++i) {
    E[i] = (energies[static_cast<std::size_t>(nweighted + w[i]) * NBANDS + band] - efermi) * kHartreePerEV;
    x[i] = D[w[i]] * kBohrPerAngstrom;
  }
  if (!EMatrix(x, E, m, 3, coefficients))
    fatal(strprintf("Error: the %d path points of band %d from path point %d do not determine a parabola.\n", m,
                    band + 1, c + 1));
  return mass_of_parabola(x, E, m, coefficients);
}

// ============================================================================
// The --band command
// ============================================================================

namespace {

// The words of -em and -hem in pairs: -np n, -nb n, or a point label and a
// direction.
struct MassWords {
  int np = 6, nb = 0;
  bool given_nb = false;
  std::vector<std::pair<std::string, std::string>> requests;  // label, direction
};

// State of one --band run, handed to the sub-option rows.
struct BandRun {
  explicit BandRun(BAND &b) : band(b) {}
  BAND &band;
  POSCAR pos;
  int ispin = 1;             // spin channels of the run (SpinSettings)
  double efermi = 0;         // eV
  std::vector<double> D;     // path distances, 1/Å
  std::vector<std::string> words;  // argv[3..]
  MassWords mass;                  // -em, -hem: their words, read before any input
  bool common_written = false;
};

// Fermi_Energy and KLABELS, which every row writes before its tables: written
// once the row has read and checked its words, so that a refused word (or a
// missing input) leaves no file behind.
void write_common(BandRun &r) {
  if (r.common_written) return;
  write_fermi_energy(r.efermi);
  r.band.write_klabels();
  r.common_written = true;
}

void all_atoms(BandRun &r, const Args &) {
  write_common(r);
  for (int a = 1; a <= r.pos.nant[0]; ++a) r.band.Aband(a, nullptr, 0, r.ispin, r.D, r.efermi);
}

// -s, -sa, -se: per-atom tables of the atoms named, then per-element-atom tables.
void selection(BandRun &r, SelectionKind kind) {
  std::vector<int> atoms;
  std::vector<INPUT> records;
  read_selection(r.words, r.pos, kind, atoms, records);
  write_common(r);
  for (int a : atoms) r.band.Aband(a, nullptr, 0, r.ispin, r.D, r.efermi);
  // Atoms of an element are numbered through all types with its symbol.
  for (const INPUT &e : records)
    for (std::size_t k = 0; k < e.atoms.size(); ++k)
      r.band.Aband(e.atoms[k], e.symbol.c_str(), e.atoms[k] - static_cast<int>(k) - 1, r.ispin, r.D, r.efermi);
}

void sum_table(BandRun &r, const Args &a) {
  std::vector<int> atoms;
  TranArgvToAtomIndex(a.argc, a.argv, r.pos, nullptr, atoms);
  write_common(r);
  r.band.Sband(atoms, join_words(r.words, "_"), r.ispin, r.D, r.efermi);
}

// -o: orbital words (and "all") and atom words in any order; atoms keep the
// order and repeats of the words. Orbital words alone are summed over every
// atom (as --fs sums them).
void orbital_table(BandRun &r, const Args &) {
  refuse_words_with_slash(r.words);
  const OrbitalColumns layout = r.band.orbitals();
  std::vector<std::string> chosen;
  std::vector<int> atoms;
  for (const std::string &w : r.words) {
    if (w == "all" || IsRightOrbit(w, layout, "PROCAR")) {
      expand_orbital(w, layout.lorbit, chosen);
    } else if (is_index_word(w)) {
      add_index_word(w, r.pos.nant[0], atoms);
    } else {
      std::vector<int> of = atoms_of_symbol(r.pos, w);
      if (of.empty()) refuse(w + " are not in element types!\n");
      atoms.insert(atoms.end(), of.begin(), of.end());
    }
  }
  orbitals_alone_on_every_atom(r.pos, chosen, atoms);
  const std::vector<std::string> orbitals = layout.names();
  if (std::find(chosen.begin(), chosen.end(), "all") != chosen.end()) chosen = orbitals;
  std::vector<int> columns;
  for (std::size_t i = 0; i < orbitals.size(); ++i)
    if (std::find(chosen.begin(), chosen.end(), orbitals[i]) != chosen.end()) columns.push_back(static_cast<int>(i));
  write_common(r);
  write_select_atoms_list(r.pos, atoms, "SELECT_ATOMS_LIST");
  write_select_orbits_list(orbitals, chosen);
  r.band.Oband(atoms, columns, r.D, r.ispin, r.efermi);
}

// The words of -em or -hem (sub, the word before them) in pairs.
MassWords mass_words(const std::vector<std::string> &words, const char *sub) {
  if (words.size() % 2 != 0)
    fatal(strprintf("Error: the word %s has no partner: the words after %s go in pairs (-np n, -nb n, or a point "
                    "label and l or r).\n",
                    words.back().c_str(), sub));
  MassWords m;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    const std::string &w = words[i], &v = words[i + 1];
    if (w == "-np") {
      m.np = static_cast<int>(integer_word(v, INT_MIN, INT_MAX));
    } else if (w == "-nb") {
      m.nb = static_cast<int>(integer_word(v, INT_MIN, INT_MAX));
      m.given_nb = true;
    } else {
      m.requests.emplace_back(w, v);
    }
  }
  return m;
}

// -em, -hem: the masses of the band edges at the labelled points named, each
// towards the start ("l") or the end ("r") of the path, appended to
// Effective_Mass as one block. Every request is checked and every mass
// computed before the block is appended, so a failed run adds nothing.
void effective_masses(BandRun &r, const Args &a) {
  BAND &band = r.band;
  if (r.ispin != 1)
    fatal("LATTIVOX Currently only supported effective mass calculation for Non-Charged & Non-Magnetic "
          "Semiconductor!\n");
  const std::vector<std::vector<int>> gap = band.BandGap(r.ispin, r.D, r.efermi, false);
  if (gap.empty()) fatal("The Band Character is Metallic,Band_Gap < 0\n");
  const int np = r.mass.np, nb = r.mass.nb;
  const bool given_nb = r.mass.given_nb;
  const std::vector<std::pair<std::string, std::string>> &requests = r.mass.requests;
  if (np < 3) fatal(strprintf("Error: -np %d: a parabola needs at least 3 points.\n", np));
  if (given_nb && (nb < 1 || nb >= band.NBANDS))
    fatal(strprintf("Error: -nb %d: the highest occupied band must lie in 1 .. %d (PROCAR has %d bands).\n", nb,
                    band.NBANDS - 1, band.NBANDS));
  const bool hybrid = a.s(1) == "-hem";
  // The labelled points: NEWKPATH for the hybrid path (checked against the run
  // with the path), else the run's line-mode KPOINTS, checked here.
  long per_segment = 0;
  const char *point_file = hybrid ? "NEWKPATH" : "KPOINTS";
  const std::vector<Symmpoint> points = read_kpath_points(point_file, hybrid ? nullptr : &per_segment, &r.pos);
  if (!hybrid) {
    const std::vector<long> ends = equal_segments(point_file, per_segment, band.NKPTS);
    check_path_points(points, ends.size(), point_file);
    check_segment_ends(point_file, points, ends, band.kpoints, 0, "PROCAR");
  }
  // The path positions that carry each request's label, in path order.
  std::vector<std::vector<int>> carriers;
  const int npath = band.NKPTS - band.nweighted;
  for (const auto &q : requests) {
    if (q.second != "l" && q.second != "r") fatal("The second parameter must be ``l`` or ``r``!\n");
    std::vector<const Symmpoint *> named;
    for (const Symmpoint &p : points)
      if (same_label(p.label, q.first)) named.push_back(&p);
    if (named.empty()) fatal(strprintf("The first parameter %s is not High-Symm-Point!\n", q.first.c_str()));
    std::vector<int> at;
    for (int p = 0; p < npath; ++p) {
      const Vec3 &k = band.kpoints[static_cast<std::size_t>(band.nweighted + p)];
      for (const Symmpoint *n : named)
        if (std::fabs(k[0] - n->x) < 1e-4 && std::fabs(k[1] - n->y) < 1e-4 && std::fabs(k[2] - n->z) < 1e-4) {
          at.push_back(p);
          break;
        }
    }
    carriers.push_back(std::move(at));
  }
  const int homo = given_nb ? nb : gap[0][0], lumo = given_nb ? nb + 1 : gap[0][1];
  if (homo < 1 || lumo < 1)
    fatal(strprintf("Error: every band lies %s the Fermi energy (%lf eV): there is no %s band.\n",
                    homo < 1 ? "above" : "at or below", r.efermi, homo < 1 ? "valence" : "conduction"));
  std::string t = mass_block_head(np, lumo, homo);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string &label = requests[i].first;
    const bool right = requests[i].second == "r";
    // Of the positions carrying the label that are a band edge, the first with
    // path points on the side asked.
    bool edge = false;
    auto first_fit = [&](const std::vector<int> &edges) {
      for (int p : carriers[i]) {
        if (std::find(edges.begin(), edges.end(), p) == edges.end()) continue;
        edge = true;
        if (band.fit_window(np, p, right, r.D).size() > 1) return p;
      }
      return -1;
    };
    const int cbm = first_fit(gap[1]), vbm = first_fit(gap[2]);
    if (!edge) fatal(strprintf("The %s is not VBM or CBM, please select again!\n", label.c_str()));
    if (cbm < 0 && vbm < 0)
      fatal(strprintf("Error: no point labelled %s that is a band edge has path points to its %s (towards the %s of "
                      "the path): no mass is fitted and Effective_Mass is not changed.\n",
                      label.c_str(), right ? "right" : "left", right ? "end" : "start"));
    t += strprintf("LABEL: %s Direct: %s ", label.c_str(), right ? "Right" : "Left");
    // The electron's fit first: a window too short for a parabola is named in that order.
    const double electron = cbm >= 0 ? band.Effective_Mass(np, cbm, lumo - 1, right, r.D, r.efermi) : 0.0;
    const double hole = vbm >= 0 ? band.Effective_Mass(np, vbm, homo - 1, right, r.D, r.efermi) : 0.0;
    if (cbm >= 0 && vbm >= 0)
      t += strprintf("Electron: %lf\tHole: %lf\n", electron, hole);
    else if (cbm >= 0)
      t += strprintf("Electron: %lf\n", electron);
    else
      t += strprintf("Hole: %lf\n", hole);
  }
  t += mass_block_end();
  write_common(r);
  TextWriter out;
  if (!out.open("Effective_Mass", true)) fatal(strprintf("Effective_Mass cannot be written (%s)!\n", system_reason()));
  out.put(t);
  if (!out.commit()) fatal(strprintf("Effective_Mass cannot be written (%s)!\n", system_reason()));
  std::puts("Written Effective_Mass file!");
}

constexpr int kAnyCount = std::numeric_limits<int>::max();

// The sub-option words; the second character 'h' or 'H' takes the path of a
// hybrid-functional KPOINTS.
const std::vector<SubOption<BandRun>> &band_rows() {
  static const std::vector<SubOption<BandRun>> rows = {
      {{"-b", "-B", "-hb", "-HB"}, 1, kAnyCount,
       [](BandRun &r, const Args &) {
         write_common(r);
         r.band.basicband(r.ispin, r.D, r.efermi);
       }},
      {{"-a", "-A", "-ha", "-HA"}, 1, kAnyCount, all_atoms},
      {{"-e", "-E", "-he", "-HE"}, 1, kAnyCount,
       [](BandRun &r, const Args &) {
         write_common(r);
         r.band.Eband(r.pos.elemsym, r.pos, r.ispin, r.D, r.efermi);
       }},
      {{"-s", "-S", "-hs", "-HS"}, 1, kAnyCount, [](BandRun &r, const Args &) { selection(r, SelectionKind::Mixed); }},
      {{"-sa", "-SA", "-hsa", "-HSA"}, 1, kAnyCount,
       [](BandRun &r, const Args &) { selection(r, SelectionKind::Atoms); }},
      {{"-se", "-SE"}, 1, kAnyCount, [](BandRun &r, const Args &) { selection(r, SelectionKind::Elements); }},
      {{"-m", "-M", "-ma", "-me", "-hm", "-HM", "-hma", "-hme"}, 1, kAnyCount, sum_table},
      {{"-o", "-O", "-oa", "-oe", "-ho", "-HO", "-hoa", "-hoe"}, 1, kAnyCount, orbital_table},
      {{"-bg", "-BG", "-hbg", "-HBG"}, 1, kAnyCount,
       [](BandRun &r, const Args &) {
         write_common(r);
         r.band.BandGap(r.ispin, r.D, r.efermi, true);
       }},
      {{"-em", "-hem"}, 1, kAnyCount, effective_masses},
  };
  return rows;
}

}  // namespace

void BAND::getband(int argc, char **argv) {
  const Args args{argc, argv};
  TextReader in;
  if (!in.open_lines("POSCAR", kMaxLine)) fatal_perror(missing_text("POSCAR").c_str());
  BandRun r(*this);
  readposcar(in, r.pos);
  if (std::strcmp(args.option(), "--band") != 0) return;
  const SubOption<BandRun> *row = find_suboption(band_rows(), args);
  const std::string_view first = row ? row->spellings.front() : "";
  if (first == "-em") r.mass = mass_words(args.words_from(2), args.w(1));
  const SpinSettings settings = incar_spin_settings();
  r.ispin = settings.ispin;
  // The tables of the energies alone do not keep the ion rows.
  // The element tables keep the sums of the elements' rows alone.
  readPROCAR(settings, first != "-b" && first != "-bg" && first != "-em",
             first == "-e" ? element_tables(r.pos, r.pos.elemsym).table_of_atom : std::vector<int>());
  if (NIONS != r.pos.nant[0])
    fatal(strprintf("Error: PROCAR lists %d ions but POSCAR has %d atoms: they belong to different runs.\n", NIONS,
                    r.pos.nant[0]));
  r.efermi = fermi_setup(settings, &r.pos).efermi;
  const std::string sub = args.s(1);
  const bool hybrid = sub.size() > 1 && (sub[1] == 'h' || sub[1] == 'H');
  r.D = hybrid ? hse_getkpointsline(NKPTS, kpoints, r.pos.vec, &r.pos, "PROCAR") : getkpointsline(r.pos.vec, &r.pos);
  r.words = args.words_from(2);
  // A word of no row writes the common files alone.
  if (row) row->call(r, args);
  write_common(r);
}
