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
// k-point lines, each piece is read in slices with pread and stores into the
// places its k-point numbers give. Every block is checked in full, so the
// model is the same for any number of threads, and a damaged or truncated
// file ends the run instead of leaving zeros.
// ============================================================================

namespace {

constexpr std::size_t kSlice = 4u << 20;          // bytes read at a time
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

// Lines of one byte range of a file, read in slices: every line that starts
// before `end`, whole (also when it runs past `end`).
class SliceReader {
public:
  SliceReader(int fd, std::uint64_t begin, std::uint64_t end, std::uint64_t size)
      : fd_(fd), end_(end), size_(size), base_(begin), next_read_(begin) {}

  // The next line without its line feed (and a CR before it) and its offset.
  bool next(std::string_view &line, std::uint64_t &offset) {
    for (;;) {
      if (base_ + cur_ >= end_ || error_) return false;
      const char *s = buf_.get() + cur_;
      const char *nl = len_ > cur_ ? static_cast<const char *>(std::memchr(s, '\n', len_ - cur_)) : nullptr;
      if (!nl && next_read_ >= size_ && cur_ < len_) nl = buf_.get() + len_;  // last line, no line feed
      if (nl) {
        std::size_t n = static_cast<std::size_t>(nl - s);
        offset = base_ + cur_;
        cur_ += n + (cur_ + n < len_ ? 1 : 0);
        if (n > 0 && s[n - 1] == '\r') --n;
        line = std::string_view(s, n);
        return true;
      }
      if (next_read_ >= size_ || !fill()) return false;
    }
  }
  bool failed() const { return error_; }
  // The failure was a line longer than kMaxProcarLine (a file that is no text).
  bool too_long() const { return too_long_; }
  // File offset just after the last line returned.
  std::uint64_t position() const { return base_ + cur_; }

private:
  // Moves the unread rest to the front and reads the next slice behind it.
  bool fill() {
    std::size_t rest = len_ - cur_;
    if (rest > kMaxProcarLine) {
      error_ = too_long_ = true;
      return false;
    }
    if (rest + kSlice > cap_) {
      std::size_t cap = std::max(cap_ * 2, rest + kSlice);
      std::unique_ptr<char[]> b(new char[cap]);
      if (rest) std::memcpy(b.get(), buf_.get() + cur_, rest);
      buf_ = std::move(b);
      cap_ = cap;
    } else if (rest) {
      std::memmove(buf_.get(), buf_.get() + cur_, rest);
    }
    base_ += cur_;
    cur_ = 0;
    len_ = rest;
    for (;;) {
      ssize_t got = ::pread(fd_, buf_.get() + len_, kSlice, static_cast<off_t>(next_read_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error_ = true;
        return false;
      }
      if (got == 0) size_ = next_read_;  // the file is shorter than it was
      len_ += static_cast<std::size_t>(got);
      next_read_ += static_cast<std::uint64_t>(got);
      return true;
    }
  }

  int fd_;
  std::uint64_t end_, size_;
  std::uint64_t base_;       // file offset of buf_[0]
  std::uint64_t next_read_;  // file offset of the next slice
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0, len_ = 0, cur_ = 0;
  bool error_ = false;
  bool too_long_ = false;
};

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

// Parses the k-point blocks of one piece.
void parse_piece(int fd, std::uint64_t size, const Target &t, const Piece &piece, PieceResult &r) {
  SliceReader in(fd, piece.begin, piece.region_end, size);
  std::string_view line;
  std::uint64_t at = 0;
  bool started = piece.region_start;  // a k-point line of this piece was reached
  int k = -1;          // 0-based k-point of the open block, -1 none
  long band = -1;      // 0-based band of the open block, -1 none
  long row = 0;        // next ion row of the band
  bool rows_open = false, rows_done = false;
  const long rows = t.nions > 1 ? t.nions + 1 : 1;  // ion rows written per band
  auto fail = [&](const std::string &why) {
    r.error_at = at;
    r.error = why;
  };
  // A band is complete when its ion rows are.
  auto band_complete = [&]() {
    if (band < 0 || rows_done) return true;
    fail(strprintf("band %ld of k-point %d ends after %ld of its %ld ion rows", band + 1, k + 1, row, rows));
    return false;
  };
  // The row of ion `row` (its label already checked for "tot"): the label
  // and ncols numbers into the model, or added to the sum of the ion's group.
  auto read_ion_row = [&](const char *p, const char *e) {
    if (row < t.nions) {
      long label = 0;
      if (!parse_long(p, e, label) || label != row + 1) {
        fail(strprintf("the row of ion %ld is missing", row + 1));
        return false;
      }
    }
    // Rows not kept, or summed, are read into the row (and tot row) of scratch.
    double scratch[2 * 17];
    const std::size_t kb = static_cast<std::size_t>(k) * t.nbands + band;
    double *const kept = t.projections[piece.spin];
    double *dst = kept && !t.group ? kept + (kb * (t.nions + 1) + row) * t.ncols : scratch;
    for (int c = 0; c < t.ncols; ++c) {
      p = skip_blanks(p, e);
      if (p == e || !parse_double_fast(p, e, dst[c])) {
        fail(strprintf("an ion row with fewer than its %d numbers", t.ncols));
        return false;
      }
      if (!std::isfinite(dst[c])) {
        fail("an ion row holding a number that is not finite");
        return false;
      }
    }
    if (skip_blanks(p, e) != e) {
      fail(strprintf("an ion row with more than its %d numbers", t.ncols));
      return false;
    }
    if (kept && t.group && row < t.nions && t.group[row] >= 0) {
      double *sum = kept + (kb * t.groups + t.group[row]) * t.ncols;
      for (int c = 0; c < t.ncols; ++c) sum[c] += dst[c];
    }
    if (++row == rows) {
      rows_open = false;
      rows_done = true;
      if (t.nions == 1) std::fill(dst + t.ncols, dst + 2 * t.ncols, 0.0);  // no tot row for one ion
    }
    return true;
  };
  auto block_complete = [&]() {
    if (k < 0) return true;
    if (!band_complete()) return false;
    if (band + 1 == t.nbands) return true;
    fail(strprintf("k-point %d lists %ld of its %ld bands", k + 1, band + 1, t.nbands));
    return false;
  };
  try {
    char before = '\n';
    if (!piece.region_start && ::pread(fd, &before, 1, static_cast<off_t>(piece.begin - 1)) != 1) {
      fail("the file cannot be read");
      return;
    }
    if (before != '\n') in.next(line, at);  // the tail of a line of the previous piece
    while (in.next(line, at)) {
      const char *e = line.data() + line.size();
      const char *p = skip_blanks(line.data(), e);
      if (p == e) continue;
      if (!started && !starts_with_word(p, e, "k-point")) continue;  // the end of the previous piece's block
      // Ion rows first: nearly every line is one.
      if (digit(*p) && rows_open && row < t.nions) {
        if (!read_ion_row(p, e)) return;
        continue;
      }
      if (line[0] == '#') {
        fail(t.ispin == 1 ? "a second count line: PROCAR holds two spin blocks but INCAR gives ISPIN 1"
                          : "a count line inside a spin block");
        return;
      }
      if (starts_with_word(p, e, "k-point")) {
        if (at >= piece.stop) break;  // the next piece's block
        started = true;
        if (!block_complete()) return;
        p += 7;
        long n = 0;
        Vec3 x{};
        double w = 0;
        if (!parse_long(p, e, n) || (p = skip_blanks(p, e)) == e || *p != ':') {
          fail("a k-point line without its number");
          return;
        }
        ++p;
        for (double &v : x)
          if (!parse_double(p, e, v) || !std::isfinite(v)) {
            fail("a k-point line without three coordinates");
            return;
          }
        const char *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<std::size_t>(e - p)));
        if (!eq || !(p = eq + 1, parse_double(p, e, w)) || !std::isfinite(w)) {
          fail("a k-point line without its weight");
          return;
        }
        if (n < 1 || n > t.nkpts) {
          fail(strprintf("k-point %ld beyond the %ld k-points of line 2", n, t.nkpts));
          return;
        }
        if (r.last_k && n != r.last_k + 1) {
          fail(strprintf("k-point %ld follows k-point %d", n, r.last_k));
          return;
        }
        k = static_cast<int>(n - 1);
        if (t.claimed[piece.spin * t.nkpts + k].exchange(1)) {
          fail(strprintf("k-point %ld appears twice", n));
          return;
        }
        if (!r.first_k) r.first_k = k + 1;
        r.last_k = k + 1;
        if (piece.spin == 0) {
          t.kpoints[k] = x;
          t.weights[k] = w;
        }
        band = -1;
        rows_done = true;
        continue;
      }
      if (starts_with_word(p, e, "band")) {
        if (k < 0) {
          fail("a band line before the first k-point line");
          return;
        }
        if (!band_complete()) return;
        p += 4;
        long b = 0;
        double energy = 0, occ = 0;
        if (!parse_long(p, e, b)) {
          fail("a band line without its number");
          return;
        }
        if (b != band + 2 || b > t.nbands) {
          fail(strprintf("band %ld where band %ld of %ld is expected", b, band + 2, t.nbands));
          return;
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
          return;
        }
        band = b - 1;
        std::size_t at_kb = static_cast<std::size_t>(k) * t.nbands + band;
        t.energies[piece.spin][at_kb] = energy;
        t.occupations[piece.spin][at_kb] = occ;
        row = 0;
        rows_open = rows_done = false;
        continue;
      }
      if (starts_with_word(p, e, "ion")) {
        if (band < 0 || rows_open || rows_done) {
          fail(band < 0 ? "a column line outside a band" : "a second column line in one band");
          return;
        }
        int words = static_cast<int>(split_words(std::string_view(p, static_cast<std::size_t>(e - p))).size());
        if (words != t.ncols + 1) {
          fail(strprintf("a column line of %d columns where the first has %d", words - 1, t.ncols));
          return;
        }
        rows_open = true;
        continue;
      }
      bool tot = starts_with_word(p, e, "tot");
      if (!tot && !digit(*p)) {
        fail(strprintf("a line that is no PROCAR line: %.40s", std::string(p, e).c_str()));
        return;
      }
      if (!rows_open) {
        if (rows_done && band >= 0) continue;  // rows of a block already closed
        fail("an ion row before the column line");
        return;
      }
      if (row < t.nions) {
        fail(strprintf("the row of ion %ld is missing", row + 1));
        return;
      }
      if (!tot) {
        fail("the tot row is missing");
        return;
      }
      if (!read_ion_row(p + 3, e)) return;
    }
    if (in.failed()) {
      fail(in.too_long() ? strprintf("a line longer than %zu characters", kMaxProcarLine) : "the file cannot be read");
      return;
    }
    if (!block_complete()) return;
  } catch (const std::bad_alloc &) {
    fail("not enough memory to read a line");
  }
}

// Offset of the first line at or after `from` (before `to`) for which `wanted` holds; `to` when none.
template <class Wanted>
std::uint64_t find_line_offset(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t to,
                               Wanted wanted) {
  char before = '\n';
  if (from > 0 && ::pread(fd, &before, 1, static_cast<off_t>(from - 1)) == 1 && before != '\n') {
    SliceReader rest(fd, from, to, size);  // from is inside a line: start with the next one
    std::string_view line;
    std::uint64_t at;
    if (!rest.next(line, at)) return to;
    from = rest.position();
  }
  SliceReader in(fd, from, to, size);
  std::string_view line;
  std::uint64_t at;
  while (in.next(line, at))
    if (wanted(line)) return at;
  return to;
}

// Line number (1-based) of the line starting at offset.
long line_number_at(int fd, std::uint64_t size, std::uint64_t offset) {
  SliceReader in(fd, 0, std::min(offset, size), size);
  std::string_view line;
  std::uint64_t at;
  long before = 0;
  while (in.next(line, at)) ++before;
  return before + 1;
}

}  // namespace

void BAND::readPROCAR(int ispin, int lorbit, bool keep_projections, const std::vector<int> &groups) {
  readPROCAR(ispin, lorbit, "PROCAR", 0, keep_projections, groups);
}

void BAND::readPROCAR(int ispin, int lorbit, const std::string &path, int threads, bool keep_projections,
                      const std::vector<int> &groups) {
  if (ispin != 1 && ispin != 2) fatal("ISPIN IS ERROR IN INCAR!\n");
  if (lorbit != 10 && lorbit != 11) fatal("LORBIT IS ERROR IN INCAR!\n");
  *this = BAND();
  std::size_t length = 0;
  FileHandle file;
  file.fd = open_regular_file(path, length);
  if (file.fd < 0) fatal(path + " IS NOT EXIST!\n");
  const int fd = file.fd;
  // A refused file leaves the model empty.
  auto refuse = [&](const std::string &message) {
    *this = BAND();
    fatal(message);
  };
  const std::uint64_t size = length;
  auto message_at_line = [&](std::uint64_t offset, const std::string &what) {
    return strprintf("Error: %s (%s, line %ld).\n", what.c_str(), path.c_str(), line_number_at(fd, size, offset));
  };
  auto error_at_line = [&](std::uint64_t offset, const std::string &what) { refuse(message_at_line(offset, what)); };

  // Lines 1 and 2, and the first column line, which gives the columns.
  SliceReader head(fd, 0, size, size);
  auto unreadable = [&] {
    return head.too_long() ? strprintf("Error: %s holds a line longer than %zu characters: it is no PROCAR.\n",
                                       path.c_str(), kMaxProcarLine)
                           : "Error: " + path + " cannot be read.\n";
  };
  std::string_view line;
  std::uint64_t at = 0;
  if (!head.next(line, at))
    refuse(head.failed() ? unreadable() : "Error: " + path + " is empty: it holds no k-point.\n");
  header = std::string(line) + "\n";
  long counts[3] = {0, 0, 0};
  if (!head.next(line, at) || !parse_counts(line, counts))
    refuse(head.failed() ? unreadable()
                         : strprintf("Error: line 2 of %s gives no counts of k-points, bands and ions.\n", path.c_str()));
  const std::uint64_t body = head.position();
  if (counts[0] == 0) refuse("Error: " + path + " holds no k-point.\n");
  for (long c : counts)
    if (c < 1 || c > std::numeric_limits<int>::max())
      refuse(strprintf("Error: line 2 of %s gives %ld k-points, %ld bands and %ld ions.\n", path.c_str(), counts[0],
                      counts[1], counts[2]));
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
  if (head.failed()) refuse(unreadable());
  if (words == 0) refuse("Error: " + path + " holds no column line (\"ion ... tot\").\n");
  const int cols = words - 1;
  const bool fits = lorbit == 10 ? (cols == 4 || cols == 5) : (cols == 10 || cols == 17);
  if (!fits) {
    if (cols == 4 || cols == 5 || cols == 10 || cols == 17)
      refuse(strprintf("Error: %s rows hold %d numbers (a LORBIT %d layout) but INCAR gives LORBIT %d.\n",
                      path.c_str(), cols, cols <= 5 ? 10 : 11, lorbit));
    error_at_line(at, "a column line that fits no LORBIT 10 or 11 layout (s p d [f] tot, or s py pz px dxy dyz "
                      "dz2 dxz dx2 [f1..f7] tot)");
  }

  NKPTS = static_cast<int>(counts[0]);
  NBANDS = static_cast<int>(counts[1]);
  NIONS = static_cast<int>(counts[2]);
  ncols = cols;
  has_f = cols == 5 || cols == 17;

  // Spin blocks: for ISPIN 2 the second count line, searched outward from the
  // middle of the body, where VASP's two equal blocks meet.
  std::uint64_t spin2_line = size, spin2_body = size;
  if (ispin == 2) {
    const std::uint64_t mid = body + (size - body) / 2;
    auto is_count_line = [](std::string_view l) { return !l.empty() && l[0] == '#'; };
    for (std::uint64_t r = 1u << 20;; r *= 4) {
      std::uint64_t lo = mid > body + r ? mid - r : body, hi = std::min(size, mid + r);
      spin2_line = find_line_offset(fd, size, lo, hi, is_count_line);
      if (spin2_line < hi || (lo == body && hi == size)) break;
    }
    if (spin2_line >= size)
      refuse("Error: " + path + " holds one spin block but INCAR gives ISPIN 2.\n");
    SliceReader second(fd, spin2_line, size, size);
    long again[3] = {0, 0, 0};
    if (!second.next(line, at) || !parse_counts(line, again) || again[0] != counts[0] || again[1] != counts[1] ||
        again[2] != counts[2])
      error_at_line(spin2_line, "a count line of the spin-down block that differs from line 2");
    spin2_body = second.position();
  }

  // Every number takes at least two bytes: a file too short for its counts is
  // truncated, and nothing is allocated for what it lacks.
  const double rows = NIONS > 1 ? NIONS + 1.0 : 1.0;
  const double values = static_cast<double>(ispin) * NKPTS * NBANDS * rows * ncols;
  if (static_cast<double>(size - std::min(size, body)) - (spin2_body - spin2_line) < 2 * values)
    refuse(strprintf("Error: %s is too short for %d k-points, %d bands and %d ions: the file is truncated.\n",
                    path.c_str(), NKPTS, NBANDS, NIONS));

  // The model, zero-filled.
  const std::size_t nkb = static_cast<std::size_t>(NKPTS) * NBANDS;
  // Rows summed by groups start from zero (a list that does not fit the ions
  // keeps every row).
  if (keep_projections && groups.size() == static_cast<std::size_t>(NIONS) &&
      *std::min_element(groups.begin(), groups.end()) >= -1) {
    ion_group = groups;
    group_rows = std::max(0, *std::max_element(groups.begin(), groups.end()) + 1);
  }
  const std::size_t nproj = nkb * rows_per_band() * ncols;
  auto allocate = [&](ProjectionTable &p) {
    if (ion_group.empty())
      p.resize(nproj);
    else
      p.assign(nproj, 0.0);
  };
  kpoints.assign(NKPTS, Vec3{0, 0, 0});
  weights.assign(NKPTS, 0.0);
  Target t;
  t.ispin = ispin;
  t.nkpts = NKPTS;
  t.nbands = NBANDS;
  t.nions = NIONS;
  t.ncols = ncols;
  t.kpoints = kpoints.data();
  t.weights = weights.data();
  if (!ion_group.empty()) {
    t.group = ion_group.data();
    t.groups = group_rows;
  }
  if (ispin == 1) {
    energies.assign(nkb, 0.0);
    occupations.assign(nkb, 0.0);
    if (keep_projections) allocate(projections);
    t.energies[0] = energies.data();
    t.occupations[0] = occupations.data();
    t.projections[0] = keep_projections ? projections.data() : nullptr;
  } else {
    for (auto *v : {&energies_up, &energies_dw, &occupations_up, &occupations_dw}) v->assign(nkb, 0.0);
    if (keep_projections) {
      allocate(projections_up);
      allocate(projections_dw);
    }
    t.energies[0] = energies_up.data();
    t.energies[1] = energies_dw.data();
    t.occupations[0] = occupations_up.data();
    t.occupations[1] = occupations_dw.data();
    t.projections[0] = keep_projections ? projections_up.data() : nullptr;
    t.projections[1] = keep_projections ? projections_dw.data() : nullptr;
  }
  const std::size_t nclaims = static_cast<std::size_t>(ispin) * NKPTS;
  std::unique_ptr<std::atomic<unsigned char>[]> claimed(new std::atomic<unsigned char>[nclaims]);
  t.claimed = claimed.get();

  // Reads the k-point blocks on n threads: each spin block cut into equal
  // shares, each piece finding its first k-point line itself. The message of
  // the first fault in file order; empty when there is none.
  auto read_pieces = [&](unsigned n) -> std::string {
    for (std::size_t i = 0; i < nclaims; ++i) claimed[i] = 0;
    std::vector<Piece> pieces;
    const std::uint64_t region[2][2] = {{body, spin2_line}, {spin2_body, size}};
    for (int s = 0; s < ispin; ++s) {
      std::uint64_t lo = region[s][0], hi = region[s][1];
      for (unsigned i = 0; i < n; ++i)
        pieces.push_back(Piece{lo + (hi - lo) * i / n, lo + (hi - lo) * (i + 1) / n, hi, s, i == 0});
    }
    std::vector<PieceResult> results(pieces.size());
    parallel_for(
        pieces.size(), [&](std::size_t i) { parse_piece(fd, size, t, pieces[i], results[i]); }, static_cast<int>(n));

    // The first error in file order; then the order and count of the k-points.
    const PieceResult *first = nullptr;
    for (const PieceResult &r : results)
      if (r.error_at != kNoError && (!first || r.error_at < first->error_at)) first = &r;
    if (first) return message_at_line(first->error_at, first->error);
    int last = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const PieceResult &r = results[i];
      if (pieces[i].region_start) last = 0;
      if (r.first_k && r.first_k != last + 1)
        return message_at_line(pieces[i].begin, strprintf("k-point %d follows k-point %d", r.first_k, last));
      if (r.last_k) last = r.last_k;
      bool region_end = i + 1 == pieces.size() || pieces[i + 1].region_start;
      if (region_end && last != NKPTS)
        return strprintf("Error: %s holds %d of its %d k-points%s: the file is truncated or damaged.\n",
                         path.c_str(), last, NKPTS,
                         ispin == 1 ? "" : pieces[i].spin == 0 ? " (spin up)" : " (spin down)");
    }
    return "";
  };
  const unsigned n = threads > 0 ? static_cast<unsigned>(threads)
                                 : std::min<std::uint64_t>({static_cast<std::uint64_t>(thread_count()), kMostThreads,
                                                            std::max<std::uint64_t>(1, size / kBytesPerThread)});
  std::string fault = read_pieces(n);
  // Pieces read apart see a damaged file each in part (a k-point number met
  // twice is claimed by whichever comes first): the file is read again on one
  // thread, so that the message is that of its first fault in file order
  // whatever the number of threads.
  if (!fault.empty() && n > 1) {
    if (t.group)  // the sums of the groups start from zero again
      for (ProjectionTable *p : {&projections, &projections_up, &projections_dw}) std::fill(p->begin(), p->end(), 0.0);
    fault = read_pieces(1);
  }
  if (!fault.empty()) refuse(fault);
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

void check_path_points(const std::vector<Symmpoint> &pts, std::size_t segments) {
  if (pts.size() != 2 * segments)
    fatal(strprintf("Error: NEWKPATH lists %zu path points, but the path has %zu segments (%zu end points).\n",
                    pts.size(), segments, 2 * segments));
}

}  // namespace

std::vector<double> BAND::getkpointsline(const double latt[3][3]) {
  nweighted = 0;
  long npts = 0;
  std::vector<Symmpoint> pts = read_kpath_points("NEWKPATH", &npts);
  if (NKPTS < 1 || static_cast<std::size_t>(NKPTS) > kpoints.size()) internal_error("k-path of an unread PROCAR");
  if (NKPTS % npts != 0)
    fatal(strprintf("Error: NEWKPATH gives %ld points per segment, but the %d k-points of PROCAR are no whole "
                    "number of segments.\n",
                    npts, NKPTS));
  std::vector<long> ends;
  for (long e = npts; e <= NKPTS; e += npts) ends.push_back(e);
  check_path_points(pts, ends.size());
  std::vector<double> d = path_distances(kpoints, 0, ends, latt);
  klabels = klabels_text(pts, ends, d);
  return d;
}

void BAND::write_klabels() const {
  if (klabels.empty()) internal_error("KLABELS of no path");
  if (!write_file("KLABELS", klabels)) fatal("KLABELS cannot be written!\n");
  std::puts("Written KLABELS file!");
}

std::vector<double> BAND::hse_getkpointsline(int nkpts, const std::vector<Vec3> &list, const double latt[3][3]) {
  std::vector<Symmpoint> pts = read_kpath_points("NEWKPATH");
  TextReader in;
  if (!in.open("KPOINTS")) fatal("KPOINTS IS NOT EXIST!\n");
  std::string_view view;
  std::string first = in.getline(view) ? std::string(view) : std::string();
  std::vector<int> c = ExtractNumbersFromString(first.c_str(), 6);
  // Every segment length is a run of digits of its own.
  if (c[5] < 1 || static_cast<std::size_t>(c[5]) > first.size())
    fatal("Error: line 1 of KPOINTS gives no path segments: the h forms need the KPOINTS of a hybrid-functional "
          "band run.\n");
  std::vector<int> all = ExtractNumbersFromString(first.c_str(), 6 + c[5]);
  if (nkpts < 1 || static_cast<std::size_t>(nkpts) > list.size()) internal_error("k-path of an unread k-point list");
  if (c[3] >= nkpts)
    fatal(strprintf("Error: line 1 of KPOINTS gives %d weighted k-points, but there are %d k-points in all.\n", c[3],
                    nkpts));
  const long path = nkpts - c[3];
  std::vector<long> ends;
  long sum = 0;
  for (int s = 0; s < c[5]; ++s) {
    if (all[6 + s] < 1)
      fatal(strprintf("Error: line 1 of KPOINTS gives %d points to segment %d: every segment needs at least 1.\n",
                      all[6 + s], s + 1));
    sum += all[6 + s];
    ends.push_back(sum);
  }
  if (sum != path)
    fatal(strprintf("Error: the segments of line 1 of KPOINTS hold %ld points, but %ld k-points follow the %d "
                    "weighted ones.\n",
                    sum, path, c[3]));
  check_path_points(pts, ends.size());
  nweighted = c[3];
  std::vector<double> d = path_distances(list, static_cast<std::size_t>(nweighted), ends, latt);
  klabels = klabels_text(pts, ends, d);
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
  if (!write_file(path, t)) fatal(path + " cannot be written!\n");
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
    if (!w.open(path)) fatal(path + " cannot be written!\n");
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
    if (!w.commit()) fatal(path + " cannot be written!\n");
  };
  if (ispin == 1) {
    reformatted("REFORMATTED_BAND.dat", energies);
    std::puts("Written REFORMATTED_BAND.dat file!");
  } else {
    reformatted("REFORMATTED_BAND_UP.dat", energies_up);
    std::puts("Written REFORMATTED_BAND_UP.dat file!");
    reformatted("REFORMATTED_BAND_DW.dat", energies_dw);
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

std::vector<std::string> procar_orbitals(int lorbit, bool f) {
  std::vector<std::string> o;
  if (lorbit == 10) o = {"s", "p", "d"};
  if (lorbit == 11) o = {"s", "py", "pz", "px", "dxy", "dyz", "dz2", "dxz", "dx2"};
  if (f && lorbit == 10) o.push_back("f");
  if (f && lorbit == 11)
    for (int i = 1; i <= 7; ++i) o.push_back("f" + std::to_string(i));
  return o;
}

void write_select_orbits_list(const std::vector<std::string> &orbitals, const std::vector<std::string> &chosen) {
  std::string t = "ORBITALS_ID  ORBITAL_LABEL  SELECTED?\n";
  for (std::size_t i = 0; i < orbitals.size(); ++i) {
    bool on = std::find(chosen.begin(), chosen.end(), orbitals[i]) != chosen.end();
    t += strprintf("   %2zu            %3s            %s\n", i + 1, orbitals[i].c_str(), on ? "T" : "F");
  }
  if (!write_file("SELECT_ORBITS_LIST", t)) fatal("SELECT_ORBITS_LIST cannot be written!\n");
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
  // Direct when the two extrema share a path position (the last such VBM entry locates both).
  for (int p : g.vbm_at)
    if (std::find(g.cbm_at.begin(), g.cbm_at.end(), p) != g.cbm_at.end()) {
      g.direct = true;
      g.vbm_loc = g.cbm_loc = p;
    }
  if (!g.direct && !g.vbm_at.empty() && !g.cbm_at.empty()) {
    g.vbm_loc = g.vbm_at.front();
    g.cbm_loc = g.cbm_at.front();
  }
  return g;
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
    t += strprintf("   Lowest-Occupied Band:         %d\n", g.lumo);
    t += "        Location of VBM:  " + location(*this, g.vbm_loc) + "\n";
    t += "        Location of CBM:  " + location(*this, g.cbm_loc) + "\n";
    t += " -------------------------------------------------------------------\n";
  } else if (report) {
    const Edges &u = spins[0], &d = spins[1];
    require_edges(u, efermi, "the spin-up channel");
    require_edges(d, efermi, "the spin-down channel");
    // The total channel takes each edge from the spin that holds it (spin up on a tie).
    const Edges &c = d.cbm < u.cbm ? d : u, &v = d.vbm > u.vbm ? d : u;
    t += "            Spin Channel:     <UP>       <DOWN>      <TOTAL>\n";
    t += strprintf("           Band Gap (eV):  %lf       %lf       %lf\n", u.cbm - u.vbm, d.cbm - d.vbm,
                   c.cbm - v.vbm);
    t += strprintf("          Band Character:  %s       %s\n", character(u), character(d));
    t += strprintf("       Fermi Energy (eV):  %lf       %lf       %lf\n", efermi, efermi, efermi);
    t += strprintf("     VBM Eigenvalue (eV):  %lf       %lf       %lf\n", u.vbm, d.vbm, v.vbm);
    t += strprintf("     CBM Eigenvalue (eV):  %lf       %lf       %lf\n", u.cbm, d.cbm, c.cbm);
    t += strprintf("   Highest-Occupied Band:        %d        %d          %d\n", u.homo, d.homo, v.homo);
    t += strprintf("  Lowest-Unoccupied Band:        %d        %d          %d\n", u.lumo, d.lumo, c.lumo);
    t += "    Location of VBM (UP):  " + location(*this, u.vbm_loc) + "\n";
    t += "    Location of CBM (UP):  " + location(*this, u.cbm_loc) + "\n";
    t += "    Location of VBM (DW):  " + location(*this, d.vbm_loc) + "\n";
    t += "    Location of CBM (DW):  " + location(*this, d.cbm_loc) + "\n";
    t += "    Location of VBM (TO):  " + location(*this, v.vbm_loc) + "\n";
    t += "    Location of CBM (TO):  " + location(*this, c.cbm_loc) + "\n";
    t += " ------------------------------------- -----------------------------\n";
  }
  if (report) {
    if (!write_file("BAND_GAP", t)) fatal("BAND_GAP cannot be written!\n");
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
  int zmax = 0;              // largest atomic number of the structure
  int ispin = 1, lorbit = 0;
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

// The projected tables take the orbital columns of PROCAR; they must be the
// columns the structure's elements have.
void check_columns(const BandRun &r) {
  if (r.band.has_f != (r.zmax > 57))
    fatal(strprintf("Error: PROCAR %s f columns, but the largest atomic number in POSCAR is %d: the orbital "
                    "columns do not fit the structure.\n",
                    r.band.has_f ? "has" : "has no", r.zmax));
}

void all_atoms(BandRun &r, const Args &) {
  check_columns(r);
  write_common(r);
  for (int a = 1; a <= r.pos.nant[0]; ++a) r.band.Aband(a, nullptr, 0, r.ispin, r.D, r.efermi);
}

// -s, -sa, -se: per-atom tables of the atoms named, then per-element-atom tables.
void selection(BandRun &r, SelectionKind kind) {
  check_columns(r);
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
  check_columns(r);
  std::vector<int> atoms;
  TranArgvToAtomIndex(a.argc, a.argv, r.pos, nullptr, atoms);
  write_common(r);
  r.band.Sband(atoms, join_words(r.words, "_"), r.ispin, r.D, r.efermi);
}

// -o: orbital words (and "all") and atom words in any order; atoms keep the
// order and repeats of the words.
void orbital_table(BandRun &r, const Args &) {
  check_columns(r);
  refuse_words_with_slash(r.words);
  std::vector<std::string> chosen;
  std::vector<int> atoms;
  for (const std::string &w : r.words) {
    if (w == "all" || IsRightOrbit(w, r.lorbit, r.zmax)) {
      expand_orbital(w, r.lorbit, chosen);
    } else if (is_index_word(w)) {
      add_index_word(w, r.pos.nant[0], atoms);
    } else {
      std::vector<int> of = atoms_of_symbol(r.pos, w);
      if (of.empty()) refuse(w + " are not in element types!\n");
      atoms.insert(atoms.end(), of.begin(), of.end());
    }
  }
  const std::vector<std::string> orbitals = procar_orbitals(r.lorbit, r.zmax > 57);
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
  const std::vector<Symmpoint> points = read_kpath_points(hybrid ? "NEWKPATH" : "KPOINTS");
  std::vector<const Symmpoint *> at;  // the point of each request
  for (const auto &q : requests) {
    if (q.second != "l" && q.second != "r") fatal("The second parameter must be ``l`` or ``r``!\n");
    auto it = std::find_if(points.begin(), points.end(), [&](const Symmpoint &p) { return p.label == q.first; });
    if (it == points.end()) fatal(strprintf("The first parameter %s is not High-Symm-Point!\n", q.first.c_str()));
    at.push_back(&*it);
  }
  const int homo = given_nb ? nb : gap[0][0], lumo = given_nb ? nb + 1 : gap[0][1];
  if (homo < 1 || lumo < 1)
    fatal(strprintf("Error: every band lies %s the Fermi energy (%lf eV): there is no %s band.\n",
                    homo < 1 ? "above" : "at or below", r.efermi, homo < 1 ? "valence" : "conduction"));
  std::string t = mass_block_head(np, lumo, homo);
  // The first position of a list whose k-point is the point's.
  auto find = [&](const std::vector<int> &list, const Symmpoint &q) {
    for (int p : list) {
      const Vec3 &k = band.kpoints[static_cast<std::size_t>(band.nweighted + p)];
      if (std::fabs(k[0] - q.x) < 1e-4 && std::fabs(k[1] - q.y) < 1e-4 && std::fabs(k[2] - q.z) < 1e-4) return p;
    }
    return -1;
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string &label = requests[i].first;
    const bool right = requests[i].second == "r";
    const int cbm = find(gap[1], *at[i]), vbm = find(gap[2], *at[i]);
    if (cbm < 0 && vbm < 0) fatal(strprintf("The %s is not VBM or CBM, please select again!\n", label.c_str()));
    const int p1 = cbm >= 0 ? cbm : vbm, b1 = cbm >= 0 ? lumo : homo;
    if (band.fit_window(np, p1, right, r.D).size() == 1) {
      t += "Please check your direct.There is no data in this direct!\n";
      continue;
    }
    t += strprintf("LABEL: %s Direct: %s ", label.c_str(), right ? "Right" : "Left");
    const double m1 = band.Effective_Mass(np, p1, b1 - 1, right, r.D, r.efermi);
    if (cbm >= 0 && vbm >= 0)
      t += strprintf("Electron: %lf\tHole: %lf\n", m1, band.Effective_Mass(np, vbm, homo - 1, right, r.D, r.efermi));
    else
      t += strprintf(cbm >= 0 ? "Electron: %lf\n" : "Hole: %lf\n", m1);
  }
  t += mass_block_end();
  write_common(r);
  TextWriter out;
  if (!out.open("Effective_Mass", true)) fatal("Effective_Mass cannot be written!\n");
  out.put(t);
  if (!out.commit()) fatal("Effective_Mass cannot be written!\n");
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
         check_columns(r);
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
  TextReader in;
  if (!in.open_lines("POSCAR", kMaxLine)) fatal_perror("POSCAR IS NOT EXIST!\n");
  BandRun r(*this);
  readposcar(in, r.pos);
  for (int t = 0; t < r.pos.nant[1]; ++t) r.zmax = std::max(r.zmax, r.pos.elemnum[t]);
  if (argc < 2 || std::strcmp(argv[1], "--band") != 0) return;
  const Args args{argc, argv};
  const SubOption<BandRun> *row = find_suboption(band_rows(), args);
  const std::string_view first = row ? row->spellings.front() : "";
  if (first == "-em") r.mass = mass_words(args.words_from(2), args.w(1));
  const SpinSettings settings = incar_spin_settings();
  r.ispin = settings.ispin;
  r.lorbit = settings.lorbit;
  // The tables of the energies alone do not keep the ion rows.
  // The element tables keep the sums of the elements' rows alone.
  readPROCAR(r.ispin, r.lorbit, first != "-b" && first != "-bg" && first != "-em",
             first == "-e" ? element_tables(r.pos, r.pos.elemsym).table_of_atom : std::vector<int>());
  if (NIONS != r.pos.nant[0])
    fatal(strprintf("Error: PROCAR lists %d ions but POSCAR has %d atoms: they belong to different runs.\n", NIONS,
                    r.pos.nant[0]));
  r.efermi = doscar_fermi_energy(settings);
  const std::string sub = args.s(1);
  const bool hybrid = sub.size() > 1 && (sub[1] == 'h' || sub[1] == 'H');
  r.D = hybrid ? hse_getkpointsline(NKPTS, kpoints, r.pos.vec) : getkpointsline(r.pos.vec);
  r.words = args.words_from(2);
  // A word of no row writes the common files alone.
  if (row) row->call(r, args);
  write_common(r);
}
