/*
 * Helpers shared by a program that prepares and reads VASP runs: INCAR lookup, small text and
 * number utilities, 3x3 lattice algebra, vector arithmetic, an evaluator for symmetry expressions
 * and periodic grid refinement. INCAR lookups split the text into lines and statements, take the
 * first statement that sets the tag, and then convert its value; a value outside the accepted set
 * ends the program. Expressions go through midToBack, which yields a postfix list, and then
 * getValue, which reduces that list on a stack. Grid refinement runs one axis after another, each
 * pass reading the grid the previous one produced. The functions keep no mutable state between
 * calls.
 */
#include "tools.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>

#include "parallel.h"
#include "textio.h"

// --- INCAR and text -----------------------------------------------------------------

std::string IncarLine::text() const {
  // Puts the pieces back in the order incar_split_line cut them, so an edited statement can be
  // written out with its neighbours, comment and line end kept.
  return join_words(statements, ";") + comment + end;
}

// Expects one line, with or without its newline. Blanks stay inside the statements, and a carriage
// return before the newline stays in the comment or the last statement.
IncarLine incar_split_line(std::string_view line) {
  IncarLine l;
  if (!line.empty() && line.back() == '\n') {
    l.end = "\n";
    line.remove_suffix(1);
  }
  // The comment is cut off before the split at ';', so a semicolon inside a comment starts no new
  // statement.
  const std::size_t comment = line.find_first_of("#!");
  if (comment != std::string_view::npos) {
    l.comment = std::string(line.substr(comment));
    line = line.substr(0, comment);
  }
  // Empty pieces are kept: "A=1;" gives "A=1" and "", and an empty line gives one empty statement.
  // Dropping them would lose semicolons when text() joins the statements again.
  for (std::size_t start = 0;;) {
    const std::size_t semi = line.find(';', start);
    l.statements.emplace_back(line.substr(start, semi == std::string_view::npos ? semi : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return l;
}

// The result is a view into the statement and must not outlive its storage. It is empty when there
// is no '=' or nothing stands before it.
std::string_view incar_statement_tag(std::string_view statement) {
  const std::size_t eq = statement.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view tag = trim_blanks(statement.substr(0, eq));
  // A left side of several words is no tag, so "old ISPIN = 2" does not count as setting ISPIN.
  if (tag.find_first_of(" \t") != std::string_view::npos) return {};
  return tag;
}

// The comparison ignores case but needs equal length, so a tag never matches a longer one that
// begins with it. A statement without a tag matches nothing, not even an empty tag.
bool incar_statement_sets(std::string_view statement, std::string_view tag) {
  const std::string_view t = incar_statement_tag(statement);
  if (t.empty() || t.size() != tag.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t[i])) != std::toupper(static_cast<unsigned char>(tag[i])))
      return false;
  return true;
}

namespace {

// The text after the first '=' of the first statement that sets the tag;
// false when no statement sets it.
bool incar_statement_value(const std::string &text, const std::string &key, std::string &value) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const IncarLine line = incar_split_line(std::string_view(text).substr(pos, nl - pos));
    // When the last line has no newline, nl is the text size, so this moves pos past the end and
    // stops the loop.
    pos = nl + 1;
    for (const std::string &s : line.statements)
      if (incar_statement_sets(s, key)) {
        // The '=' is sure to exist here, because incar_statement_sets found a tag in front of it.
        value = s.substr(s.find('=') + 1);
        return true;
      }
  }
  return false;
}

}  // namespace

// Squeezes the value into one string: blanks, carriage returns and further '=' signs are dropped,
// so "1 2" comes back as "12". An absent tag and an empty value both give an empty string.
std::string incar_value(const std::string &text, const std::string &key) {
  std::string s, value;
  if (!incar_statement_value(text, key, s)) return value;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '=') value += c;
  return value;
}

bool read_incar_text(const std::string &path, std::string &text) {
  return read_file(path, text, kMaxIncarLine);
}

// Reads INCAR from the working directory again at each call, so it sees changes made to the file
// in between. Use incar_value on a text already loaded for several lookups.
std::string GetInfoINCAR(const std::string &key) { return incar_value(read_incar(), key); }

// --- INCAR values the program uses --------------------------------------------------------

namespace {

// The values of LORBIT that VASP takes.
const std::vector<long> kLorbitValues = {0, 1, 2, 5, 10, 11, 12, 13, 14};

// The first word of the tag's value; false when the tag is absent or its value empty.
bool incar_word(const std::string &text, const std::string &key, std::string &word) {
  // The words are views into this local string, so the first one is copied out before the function
  // returns. Later words are ignored: "2 1" gives "2".
  std::string value;
  if (!incar_statement_value(text, key, value)) return false;
  const std::vector<std::string_view> words = split_words(value);
  if (words.empty()) return false;
  word = std::string(words.front());
  return true;
}

// Being noreturn, it lets the typed readers below end on this call without a return value.
[[noreturn]] void refuse_incar_value(const std::string &key, const std::string &word, const std::string &takes) {
  fatal("Error: INCAR gives " + key + " = " + word + ", which VASP does not take: " + key + " is " + takes + ".\n");
}

}  // namespace

// Returns the absent value when the tag is missing or empty; that value is not checked against the
// list. A word that is no integer, or an integer outside the list, is refused.
long incar_choice(const std::string &text, const std::string &key, long absent, const std::vector<long> &values) {
  std::string word;
  if (!incar_word(text, key, word)) return absent;
  long v = 0;
  if (is_integer_word(word, v) && std::find(values.begin(), values.end(), v) != values.end()) return v;
  // Spells the accepted values for the message: {1, 2} becomes "1 or 2" and {0, 1, 2} becomes "0,
  // 1 or 2".
  std::string takes;
  for (std::size_t i = 0; i < values.size(); ++i)
    takes += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
  refuse_incar_value(key, word, takes);
}

// The lower bound lo is inclusive and applies only to a value given in the text, not to the absent
// value.
long incar_whole_number(const std::string &text, const std::string &key, long absent, long lo) {
  std::string word;
  if (!incar_word(text, key, word)) return absent;
  long v = 0;
  if (is_integer_word(word, v) && v >= lo) return v;
  refuse_incar_value(key, word, "a whole number of at least " + std::to_string(lo));
}

bool incar_logical(const std::string &text, const std::string &key, bool absent) {
  std::string word;
  if (!incar_word(text, key, word)) return absent;
  // Fortran's logical words: an optional '.', T or F, then nothing, '.', or
  // the rest of TRUE or FALSE with an optional '.'; any case.
  std::string w;
  for (char c : word) w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // At most one point is removed at each end, so ".T.", "T." and ".true" all pass. The emptiness
  // test before back() matters for the word ".", which is empty by then and ends up refused.
  if (!w.empty() && w.front() == '.') w.erase(0, 1);
  if (!w.empty() && w.back() == '.') w.pop_back();
  if (w == "T" || w == "TRUE") return true;
  if (w == "F" || w == "FALSE") return false;
  refuse_incar_value(key, word, ".TRUE. or .FALSE. (T or F)");
}

int incar_ispin(const std::string &text) { return static_cast<int>(incar_choice(text, "ISPIN", 1, {1, 2})); }

int incar_lorbit(const std::string &text) { return static_cast<int>(incar_choice(text, "LORBIT", 0, kLorbitValues)); }

std::string read_incar() {
  std::string text;
  if (!read_incar_text("INCAR", text)) fatal_perror(missing_text("INCAR").c_str());
  return text;
}

// Accepts digits only, so a sign or a decimal point fails. An empty string passes, since no
// character contradicts it.
bool IsNum(const std::string &s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Counts the blank-separated words up to the first carriage return, newline or terminating zero:
// "0.5  0.5 T\n" gives 3. A word is counted at its first character, so runs of blanks add nothing.
int len(const char *line) {
  int n = 0;
  bool in_word = false;
  for (const char *p = line; *p && *p != '\r' && *p != '\n'; ++p) {
    bool blank = (*p == ' ' || *p == '\t');
    if (!blank && !in_word) ++n;
    in_word = !blank;
  }
  return n;
}

// The source is read completely before the destination is opened, so a refused or unreadable
// source leaves an existing destination untouched.
bool copy_file(const char *destination, const char *source) {
  std::string data;
  // The inputs copied (INCAR, KPOINTS, POTCAR) are text of short lines: a
  // file that is none (a sparse one, a binary one) is refused at its first
  // long line rather than read whole and copied into every directory. The
  // bytes are not read as text: they arrive as they are.
  if (!read_file(source, data, kMaxIncarLine, ControlBytes::kept)) {
    std::fputs(missing_text(source).c_str(), stdout);
    return false;
  }
  // The copy therefore differs from the source when that has carriage returns; the other bytes are
  // passed on.
  strip_carriage_returns(data);
  if (write_file(destination, data)) return true;
  const int error = errno;  // the caller may word its own message with it
  std::printf("%s cannot open (%s) \n", destination, system_reason());
  errno = error;
  return false;
}

// The result has n entries, with 0 for numbers not found, and is empty for n of 0 or less.
// Anything but a digit separates numbers, signs and points included: "a12b3" with n = 3 gives 12,
// 3, 0, and "-1.5" with n = 2 gives 1, 5.
std::vector<int> ExtractNumbersFromString(const char *text, int n) {
  std::vector<int> out(n > 0 ? n : 0, 0);
  int k = 0;
  bool in_run = false;
  double value = 0;
  for (std::size_t i = 0; k < n; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      // Runs beyond the int range saturate (the conversion would be undefined).
      value = in_run ? std::min(value * 10 + (c - '0'), static_cast<double>(INT_MAX)) : (c - '0');
      in_run = true;
    } else {
      if (in_run && k < n) out[k++] = static_cast<int>(value);
      in_run = false;
    }
    // The terminating zero is tested after the branch above, so that it first closes a run of
    // digits at the end of the text.
    if (c == '\0') break;
  }
  return out;
}

// Cuts at the first digit, wherever it stands: "Fe2" gives "Fe", and a text that starts with a
// digit gives an empty string.
std::string RemovePostfixNum(const std::string &s) {
  std::size_t d = s.find_first_of("0123456789");
  return d == std::string::npos ? s : s.substr(0, d);
}

// The bound is inclusive. Because the test is negated, a NaN difference counts as equal.
bool Isequal(double a, double b, double tolerance) { return !(std::fabs(a - b) > tolerance); }

// Greatest common divisor, found by trying candidates from the larger number downwards: 12 and 18
// stop at 6. With one zero the positive other number is returned, and two zeros give 1.
int zdgys(int a, int b) {
  for (int c = a > b ? a : b; c > 1; --c)
    if (a % c == 0 && b % c == 0) return c;
  return 1;
}

// The vector must not be empty, since front() is read first. The matrix overloads below return 0
// when there are no elements.
double maxvalue(const std::vector<double> &v) {
  double m = v.front();
  for (double x : v)
    if (x > m) m = x;
  return m;
}

double minvalue(const std::vector<double> &v) {
  double m = v.front();
  for (double x : v)
    if (x < m) m = x;
  return m;
}

template <class Better>
static double extreme(const std::vector<std::vector<double>> &m, Better better) {
  // The flag makes the first element the starting value, wherever the first non-empty row is.
  // Starting from 0 would give a wrong maximum for a matrix of negative numbers.
  bool started = false;
  double best = 0;
  for (const auto &row : m)
    for (double x : row) {
      if (!started) {
        best = x;
        started = true;
      } else if (better(x, best)) {
        best = x;
      }
    }
  return best;
}

double maxvalue(const std::vector<std::vector<double>> &m) {
  return extreme(m, [](double x, double b) { return x > b; });
}
double minvalue(const std::vector<std::vector<double>> &m) {
  return extreme(m, [](double x, double b) { return x < b; });
}

// --- 3x3 lattice algebra ------------------------------------------------------------------

double det3(const double a[3][3]) {
  return a[0][0] * a[1][1] * a[2][2] + a[0][1] * a[1][2] * a[2][0] + a[0][2] * a[1][0] * a[2][1] -
         a[0][2] * a[1][1] * a[2][0] - a[0][1] * a[1][0] * a[2][2] - a[0][0] * a[1][2] * a[2][1];
}

// Each entry is widened before multiplying: a diagonal of 2000s already gives 8000000000, beyond a
// 32-bit int.
long long det3(const int m[3][3]) {
  // Expansion along the third row, in 64-bit integers.
  auto e = [&](int i, int j) { return static_cast<long long>(m[i][j]); };
  return e(2, 0) * (e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1)) +
         e(2, 1) * (e(0, 2) * e(1, 0) - e(0, 0) * e(1, 2)) +
         e(2, 2) * (e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0));
}

// Row i is the cross product of the two rows after it in cyclic order. The cyclic indices carry
// the sign of each cofactor, so no alternating factor is needed.
static void cofactors(const double a[3][3], double c[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
    }
}

// Divides the transposed cofactors by the determinant. Only a determinant of exactly zero is
// refused, and inv is then left unchanged; a nearly singular matrix still goes through.
bool inverse3(const double a[3][3], double inv[3][3]) {
  double d = det3(a);
  if (d == 0.0) return false;
  double c[3][3];
  cofactors(a, c);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = c[j][i] / d;
  return true;
}

double volume(const double a[3][3]) { return std::fabs(det3(a)); }

// The cofactor rows are used without transposing, so row i of the result is perpendicular to the
// other two rows of a. The factor is 2 pi, and the rows of a must span a non-zero volume, as there
// is no check here.
void RecMat(const double a[3][3], double r[3][3]) {
  double c[3][3];
  cofactors(a, c);
  double v = std::fabs(det3(a));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = 6.283185307179586 * c[i][j] / v;
}

// Same layout as RecMat but without the 2 pi, with the same need for a non-zero volume.
void brinv(const double a[3][3], double b[3][3]) {
  double c[3][3];
  cofactors(a, c);
  double v = std::fabs(det3(a));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i][j] = c[i][j] / v;
}

// The product is built in a local array, so c may be the same array as a or b. cross and
// transpose_matrix work the same way.
void multi_mat(const double a[3][3], const double b[3][3], double c[3][3]) {
  double t[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  std::memcpy(c, t, sizeof t);
}

void cross(const double a[3], const double b[3], double c[3]) {
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  for (int i = 0; i < 3; ++i) c[i] = r[i];
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm3(const double a[3]) { return std::sqrt(dot3(a, a)); }

void copy_vec3d(const double s[3][3], double d[3][3]) { std::memmove(d, s, sizeof(double) * 9); }

// The lattice vectors are the rows of a, so l[i] is the length of row i.
void getlength(const double a[3][3], double l[3]) {
  for (int i = 0; i < 3; ++i) l[i] = norm3(a[i]);
}

void transpose_matrix(const double in[3][3], double out[3][3]) {
  double t[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = in[j][i];
  std::memcpy(out, t, sizeof t);
}

bool all_finite(const double *v, int n) {
  return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

// --- 3-vectors and fractions of a lattice period -------------------------------------------

double dot3(const Vec3 &a, const Vec3 &b) { return dot3(a.data(), b.data()); }

double norm3(const Vec3 &a) { return norm3(a.data()); }

Vec3 cross(const Vec3 &a, const Vec3 &b) {
  Vec3 c;
  cross(a.data(), b.data(), c.data());
  return c;
}

double wrap_unit(double x) {
  x -= std::floor(x);
  // A tiny negative x such as -1e-20 rounds to exactly 1.0 after the subtraction; returning 0
  // keeps the result in [0, 1).
  return x >= 1.0 ? 0.0 : x;
}

double wrap_unit_snapped(double x) {
  // Brings distant values close at once, so the loops below need few passes. An infinite x turns
  // into NaN here, which fails both loop conditions and so ends them.
  if (x >= 2.0 || x < -1.0) x -= std::floor(x);
  while (x >= 0.9999) x -= 1.0;
  while (x < 0.0) x += 1.0;
  // Only values within 1e-9 of 1 become 0: 0.99995 is lowered by the first loop, raised again by
  // the second and returned as about 0.99995.
  return x > 1.0 - 1e-9 ? 0.0 : x;
}

// --- vectors of doubles -----------------------------------------------------------------------

double SumVec(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

std::vector<double> operator-(const std::vector<double> &v, double x) {
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] - x;
  return out;
}

template <class Op>
static std::vector<double> elementwise(const std::vector<double> &a, const std::vector<double> &b, Op op) {
  // Vectors of different length give an empty result rather than an error, so callers of *, + and
  // AddVec can check the size.
  if (a.size() != b.size()) return {};
  std::vector<double> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = op(a[i], b[i]);
  return out;
}

std::vector<double> operator*(const std::vector<double> &a, const std::vector<double> &b) {
  return elementwise(a, b, [](double x, double y) { return x * y; });
}
std::vector<double> operator+(const std::vector<double> &a, const std::vector<double> &b) {
  return elementwise(a, b, [](double x, double y) { return x + y; });
}
std::vector<double> AddVec(const std::vector<double> &a, const std::vector<double> &b) { return a + b; }

// Running integral by the trapezoid rule, starting at 0. For x = 0, 1, 3 and y = 2, 4, 0 it gives
// 0, 3, 7. Empty input gives a single 0, and unequal sizes give an empty vector.
std::vector<double> Intergral(const std::vector<double> &x, const std::vector<double> &y) {
  if (x.size() != y.size()) return {};
  std::vector<double> out(x.size() ? x.size() : 1, 0.0);
  for (std::size_t i = 1; i < x.size(); ++i)
    out[i] = out[i - 1] + (x[i] - x[i - 1]) * (y[i] + y[i - 1]) * 0.5;
  return out;
}

std::vector<std::vector<double>> mutil(const std::vector<std::vector<double>> &a,
                                       const std::vector<std::vector<double>> &b) {
  // The first rows set the dimensions, so b must have a row, rows must be of equal length, and b
  // needs as many rows as a has columns.
  std::vector<std::vector<double>> out(a.size(), std::vector<double>(b.front().size(), 0.0));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.front().size(); ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < a.front().size(); ++k) s += a[i][k] * b[k][j];
      out[i][j] = s;
    }
  return out;
}

// --- evaluator of symmetry-operation texts ------------------------------------------------

namespace {

// Priorities of an operator arriving from the text and of one waiting on the
// operator stack; '#' marks the bottom of the stack.
const std::map<char, int> kArrivingPriority = {{'#', 0}, {'(', 8}, {'^', 6}, {'*', 4}, {'/', 4},
                                               {'%', 4}, {'+', 2}, {'-', 2}, {')', 1}};
// A waiting operator ranks one above the same operator arriving, so equal operators group from the
// left: 8/4/2 is 1 and 2^3^2 is 64. An opening parenthesis arrives highest but waits at 1, so
// everything stacks on it until ')' arrives with the equal priority 1.
const std::map<char, int> kWaitingPriority = {{'#', 0}, {'(', 1}, {'^', 7}, {'*', 5}, {'/', 5},
                                              {'%', 5}, {'+', 3}, {'-', 3}, {')', 8}};

}  // namespace

// Writes a decimal as a reduced fraction: "-0.25" becomes "-1/4" and "2" becomes "2/1". Text with
// no digit, a second point or any other character, a leading '+' included, gives an empty string.
std::string TranDecimalTofraction(const std::string &text) {
  std::size_t k = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++k;
  long long whole = 0, frac = 0, denom = 1;
  int digits = 0;
  bool point = false;
  for (; k < text.size(); ++k) {
    char c = text[k];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    // With at most 18 digits in all, num and denom stay at or below 10^18 and fit in 64 bits.
    if (c < '0' || c > '9' || ++digits > 18) return std::string();
    if (point) {
      frac = frac * 10 + (c - '0');
      denom *= 10;
    } else {
      whole = whole * 10 + (c - '0');
    }
  }
  if (digits == 0) return std::string();
  long long num = frac + whole * denom;
  // Euclid's algorithm leaves the greatest common divisor in a: 25 and 100 end at 25, so 0.25
  // becomes 1/4.
  long long a = num, b = denom;
  while (b != 0) {
    long long t = a % b;
    a = b;
    b = t;
  }
  long long g = num == 0 ? denom : a;
  return strprintf("%s%lld/%lld", negative ? "-" : "", num / g, denom / g);
}

// The text without blanks, with a '0' before a sign that starts the text or
// follows '(' so that every operator is binary.
static std::string prepare_expression(const std::string &text) {
  std::string s;
  for (char c : text)
    if (c != ' ') s += c;
  // "-1/2" becomes "0-1/2", and below "(-1)" becomes "(0-1)". A sign after another operator, as in
  // "2*-1", gets no zero, and well_formed refuses it.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.insert(s.begin(), '0');
  for (std::size_t r = 0; r + 1 < s.size(); ++r)
    if (s[r] == '(' && (s[r + 1] == '-' || s[r + 1] == '+')) s.insert(r + 1, 1, '0');
  return s;
}

static bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// End of the number that starts at k: a run of digits with at most one
// decimal point ("12", "0.5", ".5", "2."); k itself when the run is no number.
static std::size_t number_end(const std::string &s, std::size_t k) {
  std::size_t e = k;
  int points = 0, digits = 0;
  for (; e < s.size() && is_number_char(s[e]); ++e) (s[e] == '.' ? points : digits) += 1;
  return points <= 1 && digits > 0 ? e : k;
}

// Grammar check of a prepared text: operands and operators alternate,
// parentheses balance.
static bool well_formed(const std::string &s) {
  bool want_operand = true;
  int depth = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (is_number_char(c)) {
      std::size_t e = number_end(s, k);
      // Two numbers in a row or a run such as "1.2.3" fail here.
      if (!want_operand || e == k) return false;
      want_operand = false;
      // Stops on the last character of the number, because the loop's own increment moves to the
      // next one.
      k = e - 1;
    } else if (c == '(') {
      if (!want_operand) return false;
      ++depth;
    } else if (c == ')') {
      // The running depth catches a ')' that comes too early, as in "1)+(2", which a final count
      // alone would miss.
      if (want_operand || --depth < 0) return false;
    } else if (kArrivingPriority.count(c) && c != '#') {
      if (want_operand) return false;
      want_operand = true;
    } else {
      return false;
    }
  }
  return depth == 0 && !want_operand;
}

// Turns infix text into postfix order with an operator stack. Text that is empty or only spaces
// succeeds with an empty list; refused text returns false, also with an empty list.
bool midToBack(const std::string &text, std::vector<Node> &list) {
  list.clear();
  std::string s = prepare_expression(text);
  if (s.empty()) return true;
  // The conversion below relies on this check: the table lookups find each character, and each ')'
  // meets its '(' before the '#' at the bottom.
  if (!well_formed(s)) return false;
  std::vector<char> stack{'#'};
  for (std::size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (is_number_char(c)) {
      std::size_t e = number_end(s, k);
      double value = 0;
      if (s.find('.', k) < e) {
        // A decimal operand ("0.5", ".5"), read as the nearest double.
        const char *p = s.data() + k;
        parse_double(p, s.data() + e, value);
      } else {
        for (std::size_t j = k; j < e; ++j) value = value * 10 + (s[j] - '0');
      }
      list.push_back(Node{value, '\0', false});
      k = e - 1;
      continue;
    }
    for (;;) {
      // Stronger operators are pushed, weaker ones first send the waiting operator to the list,
      // and equal priority means ')' has met '(' and both vanish. For "1-2*3" the '*' arrives with
      // 4 over the waiting 3 and is pushed, giving 1 2 3 * -.
      int p = kArrivingPriority.at(c), q = kWaitingPriority.at(stack.back());
      if (p > q) {
        stack.push_back(c);
        break;
      }
      if (p == q) {
        stack.pop_back();
        break;
      }
      list.push_back(Node{0.0, stack.back(), true});
      stack.pop_back();
    }
  }
  while (stack.back() != '#') {
    list.push_back(Node{0.0, stack.back(), true});
    stack.pop_back();
  }
  return true;
}

// Drops the success flag: refused text gives an empty list, which getValue evaluates to 0. Use the
// other overload where the two must be told apart.
std::vector<Node> midToBack(const std::string &text) {
  std::vector<Node> list;
  midToBack(text, list);
  return list;
}

double getValue(std::vector<Node> list) {
  if (list.empty()) return 0.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> stack;
  for (const Node &n : list) {
    if (!n.is_operator) {
      stack.push_back(n.value);
      continue;
    }
    if (stack.size() < 2) return nan;
    // The right operand was pushed last, so it is on top: for "1/2" a is 2 and b is 1. The left
    // operand's slot then takes the result.
    double a = stack.back();
    stack.pop_back();
    double b = stack.back();
    double r;
    switch (n.op) {
    case '+': r = b + a; break;
    case '-': r = b - a; break;
    case '*': r = b * a; break;
    case '/': r = b / a; break;
    case '^': r = std::pow(b, a); break;
    case '%':
      // Remainder of the truncated operands, sign of the dividend as for
      // integers; NaN for a divisor that truncates to 0. fmod, not an integer
      // cast: operands beyond the integer range (a long digit run) stay defined.
      r = std::fmod(std::trunc(b), std::trunc(a));
      break;
    default: return nan;
    }
    stack.back() = r;
  }
  // A proper postfix list leaves exactly one value; leftover operands give NaN.
  return stack.size() == 1 ? stack.back() : nan;
}

// --- periodic grid refinement ------------------------------------------------------------

namespace {

// The four Catmull-Rom weights (offsets -1, 0, +1, +2) of sub-step s of f.
void catmull_rom_weights(int s, int f, double w[4]) {
  // The weights are for the position s/f between two grid points, and they sum to 1. With f = 2
  // and s = 1 they are -1/16, 9/16, 9/16, -1/16; with s = 0 only the second is non-zero, so the
  // original points are kept.
  const double d = f - s;
  const double u = 1.0 / (static_cast<double>(f) * f * f);
  w[0] = -0.5 * s * d * d * u;
  w[1] = (d * d + 3.0 * s * d + 0.5 * s * s) * d * u;
  w[2] = (0.5 * d * d + 3.0 * s * d + s * s) * s * u;
  w[3] = -0.5 * d * s * s * u;
}

// Refines one axis of a grid with extents n[3] (x fastest) by f, periodically.
LargeVector<double> refine_axis(const LargeVector<double> &in, const long long n[3], int axis, int f) {
  long long m[3] = {n[0], n[1], n[2]};
  m[axis] *= f;
  const long long len = n[axis];
  // Distance in memory between neighbours along the axis, given that x runs fastest.
  const long long stride_in = axis == 0 ? 1 : axis == 1 ? n[0] : n[0] * n[1];
  const long long stride_out = axis == 0 ? 1 : axis == 1 ? m[0] : m[0] * m[1];
  // Lines along the axis are numbered by the other two indices.
  const long long inner = stride_in;                       // extent of the faster axes
  // Divides by the extents, so no extent may be zero; ITP_french returns before this for an empty
  // grid.
  const long long outer = (n[0] * n[1] * n[2]) / (len * inner);  // extent of the slower axes
  std::vector<double> w(4 * static_cast<std::size_t>(f));
  // The weights depend only on the sub-step, so they are computed once and only read by the
  // threads.
  for (int s = 0; s < f; ++s) catmull_rom_weights(s, f, &w[4 * s]);
  LargeVector<double> out(static_cast<std::size_t>(m[0] * m[1] * m[2]));
  // The lines along the axis in runs of kRun on all threads, each line
  // writing values of its own.
  constexpr long long kRun = 64;
  const long long lines = outer * inner;
  // The run count is rounded up: 130 lines make three runs, the last holding two lines.
  parallel_for(static_cast<std::size_t>((lines + kRun - 1) / kRun), [&](std::size_t run) {
    const long long first = static_cast<long long>(run) * kRun, last = std::min(lines, first + kRun);
    for (long long line = first; line < last; ++line) {
      // A line number splits into the slower index o and the faster index i. Output blocks are f
      // times longer than input blocks, hence the extra factor in dst.
      const long long o = line / inner, i = line % inner;
      const double *src = in.data() + o * len * inner + i;
      double *dst = out.data() + o * len * f * inner + i;
      for (long long k = 0; k < len; ++k) {
        double v[4];
        // Adding len before the remainder keeps the index non-negative: for k = 0 the left
        // neighbour is point len - 1. This holds even for an axis with a single point.
        for (int a = -1; a <= 2; ++a) v[a + 1] = src[((k + a + len) % len) * stride_in];
        for (int s = 0; s < f; ++s) {
          const double *ws = &w[4 * s];
          dst[(k * f + s) * stride_out] = ws[0] * v[0] + ws[1] * v[1] + ws[2] * v[2] + ws[3] * v[3];
        }
      }
    }
  });
  return out;
}

}  // namespace

// Negative extents, or a grid size that does not match them, leave newdims and out unchanged. A
// factor below 1 clears both instead.
void ITP_french(const int *dims, const LargeVector<double> &grid, int *newdims,
                LargeVector<double> &out, int f) {
  if (dims[0] < 0 || dims[1] < 0 || dims[2] < 0) return;
  const long long n[3] = {dims[0], dims[1], dims[2]};
  if (static_cast<long long>(grid.size()) != n[0] * n[1] * n[2]) return;
  if (f < 1) {
    newdims[0] = newdims[1] = newdims[2] = 0;
    out.clear();
    return;
  }
  for (int i = 0; i < 3; ++i) newdims[i] = f * dims[i];
  if (grid.empty()) {
    out.clear();
    return;
  }
  // Holds the extents of the grid about to be read. It must be updated after each pass, since
  // refine_axis takes its strides from it.
  long long cur[3] = {n[0], n[1], n[2]};
  LargeVector<double> x = refine_axis(grid, cur, 0, f);
  cur[0] *= f;
  LargeVector<double> xy = refine_axis(x, cur, 1, f);
  // Gives up the first intermediate grid before the last pass makes the largest one: with f = 2
  // the grids hold 2, 4 and 8 times the input points.
  x = LargeVector<double>();
  cur[1] *= f;
  out = refine_axis(xy, cur, 2, f);
}
