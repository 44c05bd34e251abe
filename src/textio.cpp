#include "textio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Temporary files of the TextWriters still open; a fatal error removes them so
// that no hidden half-written file is left behind.
static std::vector<std::string> &open_temporaries() {
  static std::vector<std::string> names;
  return names;
}

static void forget_temporary(const std::string &name) {
  auto &names = open_temporaries();
  for (auto it = names.begin(); it != names.end(); ++it)
    if (*it == name) {
      names.erase(it);
      return;
    }
}

static void remove_temporaries() {
  for (const auto &name : open_temporaries()) ::unlink(name.c_str());
  open_temporaries().clear();
}

void fatal(const std::string &message) { throw Failure(message, 1, Failure::Channel::out); }

void fatal_status(const std::string &message, int status) {
  throw Failure(message, status, Failure::Channel::out);
}

void fatal_stderr(const std::string &message) { throw Failure(message, 1, Failure::Channel::err); }

std::string perror_text(const char *what) {
  const char *reason = std::strerror(errno);
  return what && *what ? std::string(what) + ": " + reason + "\n" : std::string(reason) + "\n";
}

void fatal_perror(const char *what) { throw Failure(perror_text(what), 1, Failure::Channel::err); }

void fatal_at(const TextReader &in, const std::string &what) {
  fatal(strprintf("Error: %s (%s, line %d).\n", what.c_str(), in.name().c_str(), in.line_number()));
}

void internal_error(const std::string &what) {
  throw Failure("Internal error: " + what + "\n", 70, Failure::Channel::err);
}

void warn(const std::string &message) {
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
}

void refuse(const std::string &message) { refuse(std::string(), message, message); }

void refuse(const std::string &record, const std::string &message) { refuse(record, message, message); }

void refuse(const std::string &record, const std::string &message, const std::string &shown) {
  const std::string &text = shown.empty() ? message : shown;
  if (record.empty()) throw Failure(text, 1, Failure::Channel::out);
  // The record is a log: one that cannot be written does not change the refusal.
  TextWriter log;
  if (log.open(record, true)) {
    log.put(message);
    log.put(std::string(52, '*') + "\n");
    log.commit();
  }
  throw Failure(text, 1, Failure::Channel::err);
}

void stop_after_message() { throw Failure(std::string(), 1, Failure::Channel::out); }

int report_failure(const Failure &f) {
  remove_temporaries();
  std::FILE *to = f.channel == Failure::Channel::out ? stdout : stderr;
  std::fflush(stdout);
  std::fwrite(f.message.data(), 1, f.message.size(), to);
  std::fflush(to);
  return f.status;
}

static std::string vstrprintf(const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), fmt, ap);
  out.resize(n);
  return out;
}

std::string strprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vstrprintf(fmt, ap);
  va_end(ap);
  return s;
}

// --- reading ---------------------------------------------------------------

bool read_file(const std::string &path, std::string &out) {
  out.clear();
  struct stat st;
  // Checked before opening: opening a FIFO without a writer would wait forever.
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) fatal("Error: " + path + " is not a regular file.\n");
  std::FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  bool ok = true;
  try {
    // Sized once from the length; a file that grows meanwhile is read to its end.
    if (fstat(fileno(fp), &st) == 0 && st.st_size > 0) out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = out.empty() ? 0 : std::fread(&out[0], 1, out.size(), fp);
    out.resize(got);
    char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) out.append(chunk, n);
    ok = !std::ferror(fp);
  } catch (const std::bad_alloc &) {
    std::fclose(fp);
    std::string().swap(out);
    fatal("Error: not enough memory to read " + path + ".\n");
  }
  std::fclose(fp);
  return ok;
}

bool read_file(const std::string &path, std::string &out, std::size_t max_line) {
  out.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) fatal("Error: " + path + " is not a regular file.\n");
  std::FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  char block[1 << 16];
  std::size_t got, length = 0;  // characters of the line being read so far
  int line = 1;
  while ((got = std::fread(block, 1, sizeof block, fp)) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        ++line;
        length = 0;
      } else if (++length > max_line + 1 || (length == max_line + 1 && block[i] != '\r')) {
        // A carriage return may follow the longest line (before its line feed).
        std::fclose(fp);
        fatal(strprintf("Error: line longer than %zu characters (%s, line %d).\n", max_line, path.c_str(), line));
      }
    }
    try {
      out.append(block, got);
    } catch (const std::bad_alloc &) {
      std::fclose(fp);
      std::string().swap(out);
      fatal("Error: not enough memory to read " + path + ".\n");
    }
  }
  const bool ok = !std::ferror(fp);
  std::fclose(fp);
  return ok;
}

bool file_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

LineStream::~LineStream() {
  if (fp_) std::fclose(fp_);
}

bool LineStream::open(const std::string &path) {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  name_ = path;
  pos_ = lines_ = fill_ = 0;
  eof_ = false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) fatal("Error: " + path + " is not a regular file.\n");
  fp_ = std::fopen(path.c_str(), "rb");
  if (!fp_) return false;
  // Blocks of 4 MB; a smaller file is held whole.
  std::size_t block = static_cast<std::size_t>(std::clamp<long long>(st.st_size + 1, 1 << 16, 1 << 22));
  if (buf_.size() < block) buf_.resize(block);
  return true;
}

bool LineStream::refill() {
  if (pos_ < lines_) return true;
  if (eof_ || !fp_) return false;
  // Keeps the unfinished line, reads on until a line feed or the end arrives.
  std::size_t keep = fill_ - pos_;
  std::memmove(&buf_[0], buf_.data() + pos_, keep);
  pos_ = 0;
  fill_ = keep;
  lines_ = 0;
  for (;;) {
    // A line without end (a file that is no text) would grow the block until
    // the memory runs out: a line of kMaxStreamLine characters ends the run.
    if (fill_ > kMaxStreamLine)
      fatal(strprintf("Error: %s holds a line longer than %zu characters: it is no text file of lines.\n",
                      name_.c_str(), kMaxStreamLine));
    if (fill_ == buf_.size()) {
      try {
        buf_.resize(buf_.size() * 2);
      } catch (const std::bad_alloc &) {
        std::string().swap(buf_);
        fatal("Error: not enough memory to read " + name_ + ".\n");
      }
    }
    std::size_t got = std::fread(&buf_[fill_], 1, buf_.size() - fill_, fp_);
    if (got == 0) {
      if (std::ferror(fp_)) fatal("Error: cannot read " + name_ + ".\n");
      eof_ = true;
      lines_ = fill_;
      return fill_ > 0;
    }
    const char *from = buf_.data() + fill_;
    fill_ += got;
    const char *last = static_cast<const char *>(memrchr(from, '\n', got));
    if (last) {
      lines_ = static_cast<std::size_t>(last - buf_.data()) + 1;
      return true;
    }
  }
}

bool LineStream::getline(std::string_view &line) {
  if (!refill()) return false;
  char *start = &buf_[pos_];
  const char *nl = static_cast<const char *>(std::memchr(start, '\n', lines_ - pos_));
  std::size_t len = nl ? static_cast<std::size_t>(nl - start) + 1 : lines_ - pos_;
  pos_ += len;
  // A line end written on Windows ("\r\n") is handed out as "\n": the line
  // feed moves onto the carriage return in the buffer.
  if (nl && len >= 2 && start[len - 2] == '\r') {
    start[len - 2] = '\n';
    --len;
  } else if (!nl && len >= 1 && start[len - 1] == '\r') {
    --len;
  }
  line = std::string_view(start, len);
  return true;
}

bool LineStream::find_line(std::string_view key, std::string_view &line) {
  while (refill()) {
    const char *start = buf_.data() + pos_;
    const char *hit = static_cast<const char *>(memmem(start, lines_ - pos_, key.data(), key.size()));
    if (!hit) {
      pos_ = lines_;
      continue;
    }
    const char *head = static_cast<const char *>(memrchr(start, '\n', static_cast<std::size_t>(hit - start)));
    pos_ = head ? static_cast<std::size_t>(head - buf_.data()) + 1 : pos_;
    return getline(line);
  }
  return false;
}

TextReader::~TextReader() {
  if (fp_) std::fclose(fp_);
}

bool TextReader::open(const std::string &path) {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  max_line_ = 0;
  name_ = path;
  pos_ = 0;
  line_ = 0;
  return read_file(path, data_);
}

bool TextReader::open_lines(const std::string &path, std::size_t max_line) {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  name_ = path;
  pos_ = 0;
  line_ = 0;
  data_.clear();
  max_line_ = max_line;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) fatal("Error: " + path + " is not a regular file.\n");
  fp_ = std::fopen(path.c_str(), "rb");
  return fp_ != nullptr;
}

bool TextReader::more() {
  if (!fp_) return false;
  data_.erase(0, pos_);
  pos_ = 0;
  char block[1 << 16];
  const std::size_t got = std::fread(block, 1, sizeof block, fp_);
  if (got == 0) {
    if (std::ferror(fp_)) fatal("Error: cannot read " + name_ + ".\n");
    std::fclose(fp_);
    fp_ = nullptr;
    return false;
  }
  data_.append(block, got);
  return true;
}

void TextReader::assign(std::string text, std::string name) {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  max_line_ = 0;
  data_ = std::move(text);
  name_ = std::move(name);
  pos_ = 0;
  line_ = 0;
}

bool TextReader::getline(std::string_view &line) {
  // Line by line: blocks are read until the line feed (or the end of the file)
  // is held, and no further once a line is longer than the limit (with room
  // for a carriage return before its line feed).
  while (max_line_ > 0 && (fp_ || pos_ < data_.size())) {
    const std::size_t held = data_.size() - pos_;
    const std::size_t look = std::min(held, max_line_ + 2);
    if (std::memchr(data_.data() + pos_, '\n', look)) break;
    if (held > max_line_ + 1)
      fatal(strprintf("Error: line longer than %zu characters (%s, line %d).\n", max_line_, name_.c_str(),
                      line_ + 1));
    if (!more()) break;
  }
  if (pos_ >= data_.size()) return false;
  const char *start = data_.data() + pos_;
  const char *stop = end();
  const char *nl = static_cast<const char *>(std::memchr(start, '\n', stop - start));
  std::size_t len = nl ? static_cast<std::size_t>(nl - start) : static_cast<std::size_t>(stop - start);
  pos_ += len + (nl ? 1 : 0);
  if (len > 0 && start[len - 1] == '\r') --len;
  if (max_line_ > 0 && len > max_line_)
    fatal(strprintf("Error: line longer than %zu characters (%s, line %d).\n", max_line_, name_.c_str(),
                    line_ + 1));
  line = std::string_view(start, len);
  ++line_;
  return true;
}

static inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool parse_double(const char *&p, const char *end, double &value) {
  while (p < end && is_blank(*p)) ++p;
  if (p >= end) return false;
  const char *s = p;
  if (*s == '+' && ++s < end && *s == '-') return false;  // "+-5" is no number
  auto r = std::from_chars(s, end, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Keep strtod's answer for numbers beyond the range (denormals, overflow).
    char *stop = nullptr;
    std::string tmp(s, r.ptr);
    value = std::strtod(tmp.c_str(), &stop);
  } else if (r.ec != std::errc()) {
    return false;
  }
  p = r.ptr;
  return true;
}

bool parse_long(const char *&p, const char *end, long &value) {
  while (p < end && is_blank(*p)) ++p;
  if (p >= end) return false;
  const char *s = p;
  if (*s == '+' && ++s < end && *s == '-') return false;
  auto r = std::from_chars(s, end, value);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  return true;
}

static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

void fortran_exponent(const char *start, const char *&p, const char *end, double &value) {
  const char *e = p;
  if (end - e < 4 || (*e != '-' && *e != '+') || !is_digit(e[1]) || !is_digit(e[2]) ||
      !is_digit(e[3]) || (end - e > 4 && is_digit(e[4])))
    return;
  // Rebuild the number with its 'E' so that it is rounded once, exactly.
  std::string text(start, e);
  text += 'E';
  text.append(e, 4);
  const char *t = text.c_str();
  double v;
  if (parse_double(t, t + text.size(), v) && t == text.c_str() + text.size()) {
    value = v;
    p = e + 4;
  }
}

bool parse_vasp_double(const char *&p, const char *end, double &value) {
  const char *start = p;
  while (start < end && is_blank(*start)) ++start;
  if (!parse_double(p, end, value)) return false;
  fortran_exponent(start, p, end, value);
  return true;
}

// Aligned to a cache line: the hot loops of the DOSCAR reader run through it,
// and its speed must not depend on where the linker happens to place it.
__attribute__((aligned(64))) bool parse_double_fast(const char *&p, const char *end, double &value) {
  static const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char *s = p;
  bool negative = s < end && *s == '-';
  if (negative) ++s;
  unsigned long long m = 0;
  int digits = 0, exp10 = 0;
  auto digit = [&](char c) { return c >= '0' && c <= '9'; };
  for (; s < end && digit(*s); ++s, ++digits) m = m * 10 + static_cast<unsigned>(*s - '0');
  if (s < end && *s == '.')
    for (++s; s < end && digit(*s); ++s, ++digits, --exp10) m = m * 10 + static_cast<unsigned>(*s - '0');
  bool plain = digits > 0 && digits <= 19;
  if (plain && s < end && (*s == 'E' || *s == 'e')) {
    ++s;
    bool eneg = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+')) ++s;
    int e = 0, ed = 0;
    for (; s < end && digit(*s) && ed < 4; ++s, ++ed) e = e * 10 + (*s - '0');
    plain = ed > 0;
    exp10 += eneg ? -e : e;
  }
  // The number must end at a blank or a line end (anything else, such as a
  // Fortran exponent without E, takes the general parser).
  plain = plain && (s >= end || *s == ' ' || *s == '\t' || *s == '\r' || *s == '\n');
  if (plain && m <= (1ULL << 53) && exp10 >= -22 && exp10 <= 22) {
    double v = static_cast<double>(m);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    value = negative ? -v : v;
    p = s;
    return true;
  }
  return parse_double(p, end, value);
}

static inline bool row_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int parse_row(const char *&p, const char *end, double *v, int cap, double largest) {
  int n = 0, bad = kRowNoNumber;
  for (;;) {
    while (p < end && row_blank(*p)) ++p;
    if (p >= end) return n;
    if (*p == '\n') {
      ++p;
      return n;
    }
    double x;
    const char *start = p;
    if (!parse_double_fast(p, end, x)) break;
    fortran_exponent(start, p, end, x);
    if (p < end && !row_blank(*p) && *p != '\n') break;
    if (!(std::fabs(x) <= largest)) {
      bad = kRowOutOfRange;
      break;
    }
    if (n < cap) v[n] = x;
    ++n;
  }
  while (p < end && *p != '\n') ++p;
  if (p < end) ++p;
  return bad;
}

std::string join_words(const std::vector<std::string> &words, const char *separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += separator;
    out += words[i];
  }
  return out;
}

void strip_carriage_returns(std::string &text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool line_end = i + 1 == text.size() || text[i + 1] == '\n';
    if (text[i] == '\r' && line_end) continue;
    text[out++] = text[i];
  }
  text.resize(out);
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  for (std::size_t b = 0; b < text.size();) {
    std::size_t e = text.find('\n', b);
    e = e == std::string::npos ? text.size() : e + 1;
    lines.emplace_back(text, b, e - b);
    b = e;
  }
  return lines;
}

std::string_view trim_blanks(std::string_view text) {
  const char *blanks = " \t\r\n";
  const std::size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return std::string_view();
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n || line[i] == '\r' || line[i] == '\n') break;
    std::size_t j = i;
    while (j < n && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '\n') ++j;
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

int parse_doubles(std::string_view line, double *values, int n) {
  const char *p = line.data();
  const char *end = p + line.size();
  int k = 0;
  while (k < n && parse_double(p, end, values[k])) ++k;
  return k;
}

long word_to_long(std::string_view word) {
  std::size_t i = 0, n = word.size();
  while (i < n && (word[i] == ' ' || (word[i] >= '\t' && word[i] <= '\r'))) ++i;
  bool negative = i < n && word[i] == '-';
  if (i < n && (word[i] == '-' || word[i] == '+')) ++i;
  // Accumulated as a negative number, whose range holds LONG_MIN.
  long v = 0;
  bool overflow = false;
  for (; i < n && word[i] >= '0' && word[i] <= '9'; ++i) {
    const int d = word[i] - '0';
    if (v < (LONG_MIN + d) / 10) overflow = true;
    else v = v * 10 - d;
  }
  if (overflow) return negative ? LONG_MIN : LONG_MAX;
  if (negative) return v;
  return v == LONG_MIN ? LONG_MAX : -v;
}

int word_to_int(std::string_view word) {
  // Beyond the int range the word saturates: 4294967298 must not wrap to 2.
  return static_cast<int>(std::clamp<long>(word_to_long(word), INT_MIN, INT_MAX));
}

double word_to_real(std::string_view word) {
  const char *p = word.data();
  double v;
  return parse_double(p, p + word.size(), v) ? v : 0.0;
}

bool all_digits(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

bool range_word(std::string_view word, long &first, long &second) {
  auto number = [](std::string_view w, std::size_t &i, long &value) {
    std::size_t start = i;
    while (i < w.size() && (w[i] == ' ' || (w[i] >= '\t' && w[i] <= '\r'))) ++i;
    std::size_t sign = i < w.size() && (w[i] == '-' || w[i] == '+') ? 1 : 0;
    std::size_t digits = i + sign;
    while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') ++digits;
    if (digits == i + sign) {
      i = start;
      return false;
    }
    value = word_to_long(w.substr(i, digits - i));
    i = digits;
    return true;
  };
  std::size_t i = 0;
  if (!number(word, i, first) || i >= word.size()) return false;
  ++i;  // the one character between the numbers
  return number(word, i, second);
}

// --- formatting --------------------------------------------------------------

void append_fixed(std::string &out, double value, int width, int precision) {
  char buf[400];
  char *b = buf;
  char *e = buf + sizeof buf;
  if (!std::isfinite(value)) {
    std::string s = strprintf("%*.*f", width, precision, value);
    out += s;
    return;
  }
  auto r = std::to_chars(b, e, value, std::chars_format::fixed, precision);
  int len = static_cast<int>(r.ptr - b);
  if (len < width) out.append(static_cast<std::size_t>(width - len), ' ');
  out.append(b, static_cast<std::size_t>(len));
}

void append_sci(std::string &out, double value, int precision, bool upper, bool blank_sign) {
  if (!std::isfinite(value)) {
    out += strprintf(upper ? (blank_sign ? "% .*E" : "%.*E") : (blank_sign ? "% .*e" : "%.*e"),
                     precision, value);
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  if (blank_sign && !std::signbit(value)) out.push_back(' ');
  for (char *q = buf; q < r.ptr; ++q) {
    char c = *q;
    if (c == 'e' && upper) c = 'E';
    out.push_back(c);
  }
}

void append_int(std::string &out, long value, int width) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  int len = static_cast<int>(r.ptr - buf);
  if (len < width) out.append(static_cast<std::size_t>(width - len), ' ');
  out.append(buf, static_cast<std::size_t>(len));
}

// --- fast "% .6E" formatting of large volumetric files --------------------------

namespace {

// Correctly rounded powers of ten 1e-340 .. 1e340 (index + kPow10Bias).
constexpr int kPow10Bias = 340;
struct Pow10Table {
  double v[2 * kPow10Bias + 1];
  Pow10Table() {
    for (int k = -kPow10Bias; k <= kPow10Bias; ++k) {
      char text[16];
      std::snprintf(text, sizeof text, "1e%d", k);
      v[k + kPow10Bias] = std::strtod(text, nullptr);
    }
  }
};
const Pow10Table &pow10_table() {
  static const Pow10Table table;
  return table;
}

// Scales |value| to y in [1e6, 1e7) with decimal exponent e; false when the
// magnitude is outside the range where the scaling is accurate enough.
inline bool scale_to_seven_digits(double a, double &y, int &e) {
  if (!(a >= 1e-280 && a <= 1e280)) return false;
  int bexp;
  std::frexp(a, &bexp);
  e = static_cast<int>(std::floor((bexp - 1) * 0.30102999566398120));
  const double *p10 = pow10_table().v + kPow10Bias;
  for (int tries = 0; tries < 3; ++tries) {
    int k = 6 - e;
    y = k >= 0 ? a * p10[k] : a / p10[-k];
    if (y < 1e6)
      --e;
    else if (y >= 1e7)
      ++e;
    else
      return true;
  }
  return false;
}

}  // namespace

void append_sci6(std::string &out, double value, bool blank_sign) {
  const bool negative = std::signbit(value);
  const double a = std::fabs(value);
  char buf[24];
  char *q = buf;
  if (negative)
    *q++ = '-';
  else if (blank_sign)
    *q++ = ' ';
  long m;
  int e = 0;
  if (a == 0.0) {
    m = 1000000;  // digits "0.000000", exponent 0; fixed below
  } else {
    double y;
    if (!scale_to_seven_digits(a, y, e)) {
      append_sci(out, value, 6, true, blank_sign);
      return;
    }
    double fl = std::floor(y);
    double frac = y - fl;
    // The scaled value carries a relative error of a few 1e-16 (absolute < 1e-8):
    // a fraction that close to one half cannot be rounded safely here.
    if (std::fabs(frac - 0.5) < 1e-7) {
      append_sci(out, value, 6, true, blank_sign);
      return;
    }
    m = static_cast<long>(fl) + (frac > 0.5 ? 1 : 0);
    if (m == 10000000) {
      m = 1000000;
      ++e;
    }
  }
  char digits[8];
  for (int i = 6; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  if (a == 0.0) digits[0] = '0';
  *q++ = digits[0];
  *q++ = '.';
  for (int i = 1; i < 7; ++i) *q++ = digits[i];
  *q++ = 'E';
  int ae = e;
  if (ae < 0) {
    *q++ = '-';
    ae = -ae;
  } else {
    *q++ = '+';
  }
  if (ae >= 100) *q++ = static_cast<char>('0' + ae / 100);
  *q++ = static_cast<char>('0' + (ae / 10) % 10);
  *q++ = static_cast<char>('0' + ae % 10);
  out.append(buf, static_cast<std::size_t>(q - buf));
}

// --- writing ---------------------------------------------------------------------

TextWriter::~TextWriter() { discard(); }

// The file a path finally names: symbolic links followed one by one, a
// relative target taken against the link's directory; also when the last
// target does not exist yet. The path itself when a link cannot be read or the
// chain does not end.
static std::string final_link_target(const std::string &path) {
  std::string p = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return path;
    std::string target(buf.data(), static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target = p.substr(0, slash + 1) + target;
    p = target;
  }
  return path;
}

bool TextWriter::open(const std::string &path, bool append, bool keep_file) {
  discard();
  path_ = keep_file ? final_link_target(path) : path;
  // A file edited in place that its owner made read-only stays as it is.
  if (keep_file && !append && file_exists(path_) && ::access(path_.c_str(), W_OK) != 0) return false;
  append_ = append;
  failed_ = false;
  if (append) {
    struct stat st;
    existed_ = ::stat(path_.c_str(), &st) == 0;
    start_size_ = existed_ ? static_cast<long>(st.st_size) : 0;
    fp_ = std::fopen(path_.c_str(), "ab");
    tmp_.clear();
  } else {
    std::string dir = ".";
    std::string base = path_;
    auto slash = path_.rfind('/');
    if (slash != std::string::npos) {
      dir = path_.substr(0, slash == 0 ? 1 : slash);
      base = path_.substr(slash + 1);
    }
    std::string templ = dir + "/." + base + ".XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    mode_t mode = 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }();
    struct stat old;
    if (keep_file && ::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      // Another owner is kept only where the system allows it (root); the
      // mode is set afterwards, since a change of owner clears set-id bits.
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      }
      mode = old.st_mode & 07777;
    }
    fchmod(fd, mode);
    fp_ = fdopen(fd, "wb");
    if (!fp_) {
      ::close(fd);
      ::unlink(name.data());
      return false;
    }
    tmp_ = name.data();
    open_temporaries().push_back(tmp_);
  }
  return fp_ != nullptr;
}

void TextWriter::printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  buf_ += vstrprintf(fmt, ap);
  va_end(ap);
  maybe_flush();
}

void TextWriter::flush() {
  if (!fp_) return;
  if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), fp_) != buf_.size()) failed_ = true;
  buf_.clear();
}

bool TextWriter::commit() {
  if (!fp_) return false;
  flush();
  if (std::fclose(fp_) != 0) failed_ = true;
  fp_ = nullptr;
  if (append_) {
    if (failed_) take_back_append();
    return !failed_;
  }
  forget_temporary(tmp_);
  if (failed_ || std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return false;
  }
  tmp_.clear();
  return true;
}

void TextWriter::take_back_append() {
  if (existed_) {
    if (::truncate(path_.c_str(), static_cast<off_t>(start_size_)) != 0) return;
  } else {
    ::unlink(path_.c_str());
  }
}

void TextWriter::discard() {
  buf_.clear();
  if (fp_) {
    std::fclose(fp_);
    fp_ = nullptr;
    if (append_) take_back_append();
  }
  if (!tmp_.empty()) {
    forget_temporary(tmp_);
    ::unlink(tmp_.c_str());
    tmp_.clear();
  }
}

bool write_file(const std::string &path, std::string_view text, bool keep_file) {
  TextWriter w;
  if (!w.open(path, false, keep_file)) return false;
  w.put(text);
  return w.commit();
}

