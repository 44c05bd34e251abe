#include "outcar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unordered_set>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "parallel.h"
#include "textio.h"
#include "tools.h"

namespace {

bool holds(std::string_view line, std::string_view key) {
  return line.find(key) != std::string_view::npos;
}

// The line without its line feed and a carriage return before it.
std::string_view bare(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The number after "key =" in line (blanks allowed around '='); false when
// the line has no key, no '=' after it, or no number after that.
bool number_after_equals(std::string_view line, std::string_view key, double &value) {
  std::size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  const char *p = line.data() + at + key.size(), *end = line.data() + line.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || *p != '=') return false;
  ++p;
  return parse_double(p, end, value);
}

constexpr std::string_view kEnergyKey = "energy(sigma->0)";
constexpr std::string_view kStressKey = "in kB";
constexpr std::string_view kStepEndKey = "FREE ENERGIE OF THE ION-ELECTRON SYSTEM";
constexpr std::string_view kWavenumberKey = "cm-1";

// A mode line, "<n> f  = <THz> THz <2PiTHz> 2PiTHz <w> cm-1 <meV> meV" or the
// same with "f/i=" for an imaginary mode: its number and signed wave number.
// False for any other line; a mode line of `path` whose wave number is no
// finite number ends the run (a mode left out would shift the modes that count).
bool mode_line(std::string_view line, const std::string &path, long &mode, double &w) {
  const auto words = split_words(line);
  if (words.size() < 4 || !IsNum(std::string(words[0])) || words[1].substr(0, 1) != "f") return false;
  for (std::size_t k = 2; k < words.size(); ++k) {
    if (words[k] != kWavenumberKey) continue;
    const char *q = words[0].data();
    if (!parse_long(q, q + words[0].size(), mode)) return false;
    const char *p = words[k - 1].data(), *end = p + words[k - 1].size();
    if (!parse_double(p, end, w) || p != end || !std::isfinite(w))
      fatal(strprintf("Error: %s: mode %ld has no finite wave number before \"cm-1\" (%.*s); nothing "
                      "written.\n", path.c_str(), mode, static_cast<int>(words[k - 1].size()),
                      words[k - 1].data()));
    if (words[1] == "f/i=") w = -w;
    return true;
  }
  return false;
}

}  // namespace

bool outcar_energy(const std::string &path, double &energy, bool *found) {
  energy = 0.0;
  if (found) *found = false;
  TextReader in;
  if (!in.open_scan(path)) return false;
  // The energy of the last line that holds the key with a number after it:
  // the text is searched from its end back, a part of whole lines at a time,
  // so that a long run's OUTCAR is read only near its end. A part's start is
  // looked for no further back than the longest line a line stream takes.
  constexpr std::size_t kPart = 1 << 20, kLongest = LineStream::kMaxStreamLine;
  const char *const begin = in.cursor(), *const end = in.end();
  for (const char *stop = end; stop > begin;) {
    const char *from = begin;
    if (static_cast<std::size_t>(stop - begin) > kPart) {
      const char *limit = stop - kPart;
      const char *low = static_cast<std::size_t>(limit - begin) > kLongest + 1 ? limit - (kLongest + 1) : begin;
      const void *nl = memrchr(low, '\n', static_cast<std::size_t>(limit - low));
      if (!nl && low > begin) LineStream::refuse_long_line(path);
      from = nl ? static_cast<const char *>(nl) + 1 : begin;
    }
    const char *taken = nullptr;  // the line whose energy is taken
    for (const char *p = from; (p = find_text(p, stop, kEnergyKey));) {
      const void *head = memrchr(from, '\n', static_cast<std::size_t>(p - from));
      const char *line = head ? static_cast<const char *>(head) + 1 : from;
      const void *nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      p = nl ? static_cast<const char *>(nl) + 1 : end;  // with its line feed, as a line of the file
      double e;
      if (number_after_equals(std::string_view(line, static_cast<std::size_t>(p - line)), kEnergyKey, e)) {
        energy = e;
        taken = line;
      }
    }
    // The text from the line taken on is text: binary data there (in that
    // line, or in a later one whose key it hides) ends the run rather than
    // an earlier line's energy being taken.
    const char *after = taken ? taken : from;
    in.check_text(std::string_view(after, static_cast<std::size_t>(stop - after)));
    if (taken) {
      if (found) *found = true;
      return true;
    }
    stop = from;
  }
  return true;
}

bool outcar_stress(const std::string &path, std::vector<double> &stress, int *numbers_read) {
  stress.assign(6, 0.0);
  if (numbers_read) *numbers_read = 0;
  LineStream in;
  if (!in.open(path)) {
    stress.clear();
    return false;
  }
  std::string_view line;
  if (!in.find_line(kStressKey, line)) return true;
  line = bare(line);
  const char *p = line.data() + line.find(kStressKey) + kStressKey.size(), *end = line.data() + line.size();
  // OUTCAR prints XX YY ZZ XY YZ ZX; Voigt order is xx yy zz yz zx xy.
  static const int kVoigtSlot[6] = {0, 1, 2, 5, 3, 4};
  for (int k = 0; k < 6; ++k) {
    double v;
    if (!parse_double(p, end, v)) break;
    stress[kVoigtSlot[k]] = v;
    if (numbers_read) ++*numbers_read;
  }
  return true;
}

double get_energy() {
  double e = 0.0;
  if (!outcar_energy("OUTCAR", e)) std::fputs(missing_text("OUTCAR").c_str(), stdout);
  return e;
}

std::vector<double> get_stress() {
  std::vector<double> s;
  if (!outcar_stress("OUTCAR", s)) std::fputs(missing_text("OUTCAR").c_str(), stdout);
  return s;
}

bool outcar_neb_values(const std::string &path, NebImageValues &v) {
  LineStream in;
  if (!in.open(path)) return false;
  std::string_view sv;
  while (in.getline(sv)) {
    sv = bare(sv);
    if (holds(sv, "energy  without entropy")) {
      number_after(sv, "=", 0, v.energy);
    } else if (holds(sv, "projections on to tangent")) {
      number_after(sv, "projections on to tangent", 1, v.force);
    } else if (holds(sv, "NEB: distance to prev, next image")) {
      number_after(sv, "NEB: distance to prev, next image", 0, v.prev);
      number_after(sv, "NEB: distance to prev, next image", 1, v.next);
    } else if (holds(sv, "FORCES: max atom")) {
      number_after(sv, "FORCES: max atom", 0, v.fmax);
    }
  }
  return true;
}

bool outcar_frequency_run(const std::string &path, FrequencyRun &run) {
  run = FrequencyRun();
  LineStream in;
  if (!in.open(path)) return false;
  std::string_view line;
  double e;
  if (in.find_line(kStepEndKey, line)) {
    while (in.find_line(kEnergyKey, line))
      if (number_after_equals(bare(line), kEnergyKey, e)) {
        run.energy = e;
        run.has_energy = true;
        break;
      }
  }
  LineStream again;  // no completed step: the modes are looked for from the start
  LineStream &modes = run.has_energy ? in : again;
  if (!run.has_energy && !again.open(path)) return false;
  // The mode list may lie at the end of a long run's OUTCAR: the lines on
  // the way are not looked at a second time for binary data, as a mode whose
  // key it hid is missed by the count of modes the run must list.
  while (modes.find_line(kWavenumberKey, line, LineStream::Passed::unchecked)) {
    long mode;
    double w;
    if (!mode_line(bare(line), path, mode, w)) continue;
    if (mode == 1 && !run.freqs.empty()) break;  // the list printed a second time
    run.freqs.push_back(w);
  }
  return true;
}

bool number_after(std::string_view line, std::string_view key, int n, double &value) {
  std::size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  const char *p = line.data() + at + key.size();
  const char *end = line.data() + line.size();
  int seen = 0;
  while (p < end) {
    char c = *p;
    bool digit_next = p + 1 < end && (std::isdigit(static_cast<unsigned char>(p[1])) || p[1] == '.');
    if (std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+' || c == '.') && digit_next)) {
      const char *q = p;
      double x;
      if (parse_double(q, end, x) && q > p) {
        if (seen++ == n) {
          value = x;
          return true;
        }
        p = q;
        continue;
      }
    }
    ++p;
  }
  return false;
}

namespace _outcar {

std::unordered_map<std::string, std::string> m;

Para_Info::Para_Info(const char *name_, const char *sep_, int count_, const char *label_, Printer print_)
    : count(count_), label(label_), print(print_) {
  std::snprintf(name, sizeof name, "%s", name_);
  std::snprintf(sep, sizeof sep, "%s", sep_);
}

std::vector<std::string> str_split(const std::string &text, const std::vector<char> &delimiters) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    bool cut = false;
    for (char d : delimiters) cut = cut || c == d;
    if (!cut) {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

namespace {

// The whole text as one number.
bool whole_number(const std::string &text, double &v) {
  const char *p = text.data(), *end = p + text.size();
  if (!parse_double(p, end, v)) return false;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p == end;
}

// A logical as VASP reads it: an optional '.', then T or F in any case.
bool logical_value(const std::string &text, bool &v) {
  std::size_t i = !text.empty() && text[0] == '.' ? 1 : 0;
  if (i >= text.size()) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  if (c != 'T' && c != 'F') return false;
  v = c == 'T';
  return true;
}

// True when value is `expected` as tag_is compares them.
bool value_is(const std::string &value, const char *expected) {
  const std::string want = expected;
  double a, b;
  if (whole_number(want, b)) return whole_number(value, a) && a == b;
  bool la, lb;
  if (want == "T" || want == "F") return logical_value(want, lb) && logical_value(value, la) && la == lb;
  return value.size() == want.size() && strcasecmp(value.c_str(), expected) == 0;
}

// The word of the first rule whose tests all hold; null when none. A tag
// without a value takes its entry of defaults, where it has one.
const char *first_word(const std::vector<WordRule> &rules, const std::vector<TagTest> &defaults = {}) {
  auto holds_test = [&](const TagTest &t) {
    if (!t.tag) return true;
    const std::string &value = m[t.tag];
    if (value.empty())
      for (const TagTest &d : defaults)
        if (std::strcmp(d.tag, t.tag) == 0) return value_is(d.value, t.value);
    return value_is(value, t.value);
  };
  for (const WordRule &r : rules)
    if (std::all_of(std::begin(r.tests), std::end(r.tests), holds_test)) return r.word;
  return nullptr;
}

void title(std::string &out, const std::string &name) {
  out += "#data\t";
  out += name;
  out += '\n';
}

void value_line(std::string &out, const std::string &text) {
  out += text;
  out += '\n';
}

// GGA "--" means the functional of the POTCAR (LEXCH); so does a run that
// prints no GGA at all (VASP 4.6 names only LEXCH). A LEXCH printed as
// VASP's internal number takes its word (8 is PE), so that the functional
// tables read it as any other PBE run.
void resolve_gga() {
  std::string &gga = m["GGA"];
  if (gga != "--" && !gga.empty()) return;
  const char *word = first_word(lexch_words);
  gga = word ? word : m["LEXCH"];
}

}  // namespace

bool tag_is(const char *tag, const char *expected) { return value_is(m[tag], expected); }

void print_null(std::string &, const Para_Info *) {}

void print_normal(std::string &out, const Para_Info *row) {
  title(out, row->label);
  value_line(out, m[row->name]);
}

void print_GGA(std::string &out, const Para_Info *row) {
  title(out, row->label);
  resolve_gga();
  value_line(out, m["GGA"]);
}

void print_ISPIN(std::string &out, const Para_Info *row) {
  title(out, row->label);
  if (tag_is(row->name, "1")) out += "F\n";
  else if (tag_is(row->name, "2")) out += "T\n";
}

void print_ISIF(std::string &out, const Para_Info *row) {
  title(out, row->label);
  const char *word = first_word(isif_words);
  value_line(out, word ? word : "");
}

void print_else(std::string &out) {
  bool self_consistent = !(tag_is("ISTART", "1") && tag_is("ICHARG", "11") && tag_is("NSW", "0"));
  title(out, "Self_consistent");
  value_line(out, self_consistent ? "T" : "F");

  resolve_gga();
  const char *hybrid = tag_is("LHFCALC", "T") ? first_word(hybrid_words, hybrid_defaults) : nullptr;
  title(out, "Hybrid_type");
  value_line(out, hybrid ? hybrid : "");

  // VASP 6 echoes the INCAR: an LDAUTYPE there counts only while LDAU is on.
  const char *ldau = tag_is("LDAU", "F") ? nullptr : first_word(ldau_words);
  title(out, "DFT_U_type");
  value_line(out, ldau ? ldau : "");

  const char *vdw = first_word(ivdw_words);
  if (tag_is("LUSE_VDW", "T"))
    if (const char *nonlocal = first_word(nonlocal_vdw_words)) vdw = nonlocal;
  // LVDW is the older switch of DFT-D2; it counts when IVDW was not given.
  if (!vdw && tag_is("LVDW", "T") && m["IVDW"].empty()) vdw = "DFT-D2";
  title(out, "VDW_D_type");
  value_line(out, vdw ? vdw : "");
}

void print_text(std::string &out, const char *name, std::string_view text) {
  if (text.empty()) return;
  title(out, name);
  out += text;
}

namespace {

// Block starts, tested in this order; -1 for a line that starts none.
enum { kEnergy, kStress, kForce, kCharge, kMagX, kMagY, kMagZ, kBlocks };

// Letters that every block key holds one of, and the tag separators: one
// pass over a line tells which tests can hold at all.
// A t is in every table end ("tot", "total drift"). A control byte (see
// is_control_byte) is binary data, in no line of an OUTCAR.
enum : unsigned { kHasG = 1, kHasB = 2, kHasA = 4, kHasColon = 8, kHasEquals = 16, kHasT = 32, kHasControl = 64 };

struct ByteClasses {
  unsigned char of[256] = {};
  ByteClasses() {
    of[static_cast<unsigned char>('g')] = kHasG;
    of[static_cast<unsigned char>('B')] = kHasB;
    of[static_cast<unsigned char>('A')] = kHasA;
    of[static_cast<unsigned char>(':')] = kHasColon;
    of[static_cast<unsigned char>('=')] = kHasEquals;
    of[static_cast<unsigned char>('t')] = kHasT;
    for (int c = 0; c < 256; ++c)
      if (is_control_byte(static_cast<unsigned char>(c))) of[c] = kHasControl;
  }
};

const ByteClasses &byte_classes() {
  static const ByteClasses classes;
  return classes;
}

// "free  energy   TOTEN", "total charge" and "magnetization (" hold a g,
// "in kB" a B, "TOTAL-FORCE" an A.
int block_start(std::string_view line, unsigned f) {
  if (!(f & (kHasG | kHasB | kHasA))) return -1;
  if ((f & kHasG) && holds(line, "free  energy   TOTEN")) return kEnergy;
  if ((f & kHasB) && holds(line, "in kB")) return kStress;
  if ((f & kHasA) && holds(line, "TOTAL-FORCE")) return kForce;
  if (!(f & kHasG)) return -1;
  if (holds(line, "total charge") && !holds(line, "total charge-")) return kCharge;
  if (holds(line, "magnetization (x)")) return kMagX;
  if (holds(line, "magnetization (y)")) return kMagY;
  if (holds(line, "magnetization (z)")) return kMagZ;
  return -1;
}

bool force_end(std::string_view line) { return holds(line, "total drift"); }

// The end of a charge or magnetisation table whose title line ends at p: just
// past its last line. After the title come a blank line, the column header
// ("# of ion ... tot") and dashes, then one row per ion (its number first, or
// the stars of a number too wide for its field); a cell of several ions
// closes the table with dashes and the summary row "tot ...", which is kept. A
// one-ion cell prints no summary row: its table ends with the last ion row (or
// the dashes after it), before the first line that is none of these.
const char *table_stop(const char *p, const char *end) {
  enum { kHead, kRows, kFoot } part = kHead;
  while (p < end) {
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char *next = nl ? nl + 1 : end;
    const std::string_view line = bare(std::string_view(p, static_cast<std::size_t>(next - p)));
    const std::size_t first = line.find_first_not_of(" \t");
    const char c = first == std::string_view::npos ? '\0' : line[first];
    if ((c >= '0' && c <= '9') || c == '*') {  // an ion row
      if (part == kFoot) return p;
      part = kRows;
    } else if (c == '-' && line.find_first_not_of("- \t", first) == std::string_view::npos) {  // dashes
      if (part == kRows) part = kFoot;
      else if (part == kFoot) return p;
    } else if (c != '\0' && holds(line, "tot") && !holds(line, "#")) {
      return next;  // the summary row
    } else if (part != kHead || (c != '\0' && c != '#')) {
      return p;
    }
    p = next;
  }
  return end;
}

// The value of a tag line: the first `count` blank-separated words after the
// last separator, joined without blanks. A separator written "\=" belongs to
// a comment (VASP 6 echoes "ISPIN = 1  (1 \= off, 2 \=on ...)").
std::string tag_value(std::string_view line, char sep, int count) {
  std::size_t at = line.rfind(sep);
  while (at != std::string_view::npos && at > 0 && line[at - 1] == '\\') at = line.rfind(sep, at - 1);
  std::string_view rest = line.substr(at + 1);
  std::string value;
  std::size_t i = 0;
  for (int k = 0; k < count; ++k) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i == rest.size()) break;
    std::size_t j = rest.find(' ', i);
    if (j == std::string_view::npos) j = rest.size();
    value.append(rest.substr(i, j - i));
    i = j;
  }
  return value;
}

// The last word before the first separator (words split at blank, tab, CR, LF).
std::string_view tag_name(std::string_view line, std::size_t sep_at) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t e = sep_at;
  while (e > 0 && blank(line[e - 1])) --e;
  std::size_t b = e;
  while (b > 0 && !blank(line[b - 1])) --b;
  return line.substr(b, e - b);
}

}  // namespace

OUTCAR::OUTCAR(const std::string &path) {
  for (const Para_Info &row : parameter) m[row.name].clear();
  opened_ = DB_GetInfo(path);
}

namespace {

// What a line is to the data sheet. The sheet reads the file as one line
// after the other; which lines matter is told on all threads, part by part,
// and the reading then goes from one such line to the next.
enum : unsigned char {
  kStartsBlock = 1,  // block_start gives the block
  kMoment = 2,       // the total moment line
  kColonTag = 4,     // the word before its first ':' is the name of a ':' tag
  kEqualsTag = 8,    // the same for '='
  kForceEnd = 16,    // ends a force table
  kPotcar = 32,      // starts the echo of a POTCAR header ("POTCAR: ...")
  kRunStart = 64,    // starts the run's own part, after the echoed POTCAR headers
};

struct SheetLine {
  const char *at;     // the line's first byte
  unsigned char is;   // the flags above
  signed char block;  // the block it starts
  const char *stop;   // a charge or magnetisation table: just past its last line
};

// The tag names of the table, by separator.
struct TagNames {
  std::unordered_set<std::string_view> colon, equals;
  bool holds(const std::unordered_set<std::string_view> &names, std::string_view name) const {
    return names.count(name) != 0;
  }
};

bool is_moment_line(std::string_view line) {
  return line.size() > 20 && line.compare(0, 19, " number of electron") == 0 &&
         line.find("magnetization", 19) != std::string_view::npos;
}

// The lines of [p, end) that matter (p at a line start), in order; longest
// is set to the length of the longest line (line feed not counted). A table
// started there is followed to its end, which may lie beyond `end` (not
// beyond file_end). The first control byte of [p, end) is set in binary (the
// lines after it are not looked at), else binary is null.
void sheet_lines(const char *p, const char *end, const char *file_end, const TagNames &tags,
                 std::vector<SheetLine> &out, std::size_t &longest, const char *&binary) {
  longest = 0;
  binary = nullptr;
  const ByteClasses &classes = byte_classes();
#ifdef __SSE2__
  const __m128i feed = _mm_set1_epi8('\n'), one = _mm_set1_epi8(1), above_blank = _mm_set1_epi8(0x21);
  const __m128i marks[6] = {_mm_set1_epi8('g'), _mm_set1_epi8('B'), _mm_set1_epi8('A'),
                            _mm_set1_epi8(':'), _mm_set1_epi8('='), _mm_set1_epi8('t')};
#endif
  while (p < end) {
    // The line's end, and whether it holds a byte of any class (most lines
    // of numbers hold none), 16 bytes at a time; the classes of a line that
    // holds one are then told byte by byte.
    bool marked = false;
    const char *q = p;
#ifdef __SSE2__
    for (; end - q >= 16; q += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
      __m128i any = _mm_cmpeq_epi8(x, marks[0]);
      for (int k = 1; k < 6; ++k) any = _mm_or_si128(any, _mm_cmpeq_epi8(x, marks[k]));
      // Bytes below the blank, DEL and bytes above 127 (x + 1 below 0x21 as
      // a signed byte) mark the line too, so that a control byte among them
      // is told; the line feed that ends the line is not in it, nor is a
      // carriage return before it (a file written on Windows).
      any = _mm_or_si128(any, _mm_cmplt_epi8(_mm_add_epi8(x, one), above_blank));
      const unsigned in_line = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, feed)));
      const int k = in_line ? __builtin_ctz(in_line) : 16;  // the bytes of the line in the block
      unsigned found = static_cast<unsigned>(_mm_movemask_epi8(any)) & ((1u << k) - 1);
      if (found && k > 0 && q[k - 1] == '\r') found &= ~(1u << (k - 1));
      marked = marked || found != 0;
      if (in_line) {
        q += k;
        break;
      }
    }
#endif
    if (q == end || *q != '\n')
      for (; q < end && *q != '\n'; ++q) marked = marked || classes.of[static_cast<unsigned char>(*q)] != 0;
    const char *next = q < end ? q + 1 : end;
    longest = std::max(longest, static_cast<std::size_t>(q - p));
    unsigned f = 0;
    if (marked)
      for (const char *c = p; c < q; ++c) f |= classes.of[static_cast<unsigned char>(*c)];
    if (f & kHasControl) {
      binary = find_control_byte(std::string_view(p, static_cast<std::size_t>(q - p)));
      return;
    }
    const std::string_view line = bare(std::string_view(p, static_cast<std::size_t>(next - p)));
    if (f) {
      SheetLine l{p, 0, static_cast<signed char>(block_start(line, f)), nullptr};
      if (l.block >= 0) l.is |= kStartsBlock;
      // A table's end is found here, on all threads: tables are a good part of a long run's OUTCAR.
      if (l.block >= kCharge) l.stop = table_stop(next, file_end);
      if ((f & kHasG) && is_moment_line(line)) l.is |= kMoment;
      for (char sep : {':', '='}) {
        if (!(f & (sep == ':' ? kHasColon : kHasEquals))) continue;
        const char *at = static_cast<const char *>(std::memchr(line.data(), sep, line.size()));
        const std::string_view name = tag_name(line, static_cast<std::size_t>(at - line.data()));
        if (tags.holds(sep == ':' ? tags.colon : tags.equals, name)) l.is |= sep == ':' ? kColonTag : kEqualsTag;
      }
      if ((f & kHasT) && force_end(line)) l.is |= kForceEnd;
      if (f & kHasColon) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line.compare(first, 7, "POTCAR:") == 0) l.is |= kPotcar;
        if (holds(line, "Dimension of arrays:") || holds(line, "Startparameter for this run:")) l.is |= kRunStart;
      }
      if (l.is) out.push_back(l);
    }
    p = next;
  }
}

// Appends text (whole lines of the file) as the line stream hands its lines
// out: a carriage return before a line feed, or at the very end, left out.
void append_lines(std::string &out, std::string_view text) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::size_t len = nl == std::string_view::npos ? text.size() : nl;
    out.append(text.data(), len > 0 && text[len - 1] == '\r' ? len - 1 : len);
    if (nl == std::string_view::npos) return;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

bool OUTCAR::holds_nothing() const {
  for (const auto &tag : m)
    if (!tag.second.empty()) return false;
  for (const std::string *b : {&energy_block, &stress_block, &force_block, &charge_block, &magx_block, &magy_block,
                               &magz_block, &moment_line})
    if (!b->empty()) return false;
  return true;
}

bool OUTCAR::DB_GetInfo(const std::string &path) {
  TextReader in;
  if (!in.open_scan(path)) return false;
  // Tags not met yet; the first line of a tag gives its value.
  struct Pending {
    char sep;
    std::string_view name;
    const Para_Info *row;
  };
  std::vector<Pending> pending;
  TagNames names;
  for (const Para_Info &row : parameter) {
    pending.push_back({row.sep[0], row.name, &row});
    (row.sep[0] == ':' ? names.colon : names.equals).insert(row.name);
  }
  // The last occurrence of each block and of the moment line, copied at the end.
  std::string *const text[kBlocks] = {&energy_block, &stress_block, &force_block, &charge_block,
                                      &magx_block,   &magy_block,   &magz_block};
  std::string_view last[kBlocks], moment;

  const char *const begin = in.cursor(), *const end = in.end();
  auto next_line = [end](const char *q) {
    const char *nl = static_cast<const char *>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
    return nl ? nl + 1 : end;
  };
  const char *cur = begin;  // the next line read as a line of its own
  int open = -1;            // a force block whose end is still to come
  const char *open_at = nullptr;
  // Inside the echoed POTCAR headers only the POTCAR's own tags count: a
  // header's "GGA = -.5221 ..." is no setting of the run.
  bool in_potcars = false, run_started = false;
  // The run's own "LDA+U is selected, type is set to LDAUTYPE = 2": VASP
  // prints it when DFT+U is on (VASP 5 prints no LDAU tag beside it).
  bool ldau_selected = false;
  // Windows of the file in turn, each cut into parts told on all threads.
  constexpr std::size_t kWindow = 64 << 20;
  const std::size_t pieces = 4 * static_cast<std::size_t>(thread_count());
  std::vector<SheetLine> lines;
  constexpr std::size_t kLongest = LineStream::kMaxStreamLine;
  for (const char *w = begin; w < end;) {
    // A window ends at a line feed (a line longer than kLongest ends the run,
    // as in the line stream).
    const char *w_end = end;
    if (end - w > static_cast<std::ptrdiff_t>(kWindow)) {
      const char *from = w + kWindow;
      const std::size_t look = std::min(static_cast<std::size_t>(end - from), kLongest + 1);
      const char *nl = static_cast<const char *>(std::memchr(from, '\n', look));
      if (!nl && look == kLongest + 1) LineStream::refuse_long_line(path);
      w_end = nl ? nl + 1 : end;
    }
    const std::vector<std::string_view> parts = split_at_lines(w, w_end, pieces);
    std::vector<std::vector<SheetLine>> found(parts.size());
    std::vector<std::size_t> longest(parts.size(), 0);
    // Every line is text: binary data anywhere (also where it hides a tag or
    // a block's first line from the scan) ends the run at its first byte.
    std::vector<const char *> binary(parts.size(), nullptr);
    parallel_for(parts.size(), [&](std::size_t k) {
      sheet_lines(parts[k].data(), parts[k].data() + parts[k].size(), end, names, found[k], longest[k], binary[k]);
    });
    for (std::size_t k = 0; k < parts.size(); ++k) {  // the first fault in the file's order
      if (longest[k] > kLongest) LineStream::refuse_long_line(path);
      if (binary[k]) in.check_text(std::string_view(binary[k], 1));
    }
    lines.clear();
    for (const auto &f : found) lines.insert(lines.end(), f.begin(), f.end());
    for (const SheetLine &l : lines) {
      if (l.at < cur) continue;  // inside a block read already
      // The lines of a force block up to the first that ends it.
      if (open >= 0 && !(l.is & kForceEnd)) continue;
      const char *after = next_line(l.at);
      if (open >= 0) {
        last[open] = std::string_view(open_at, static_cast<std::size_t>(after - open_at));
        open = -1;
        cur = after;
        continue;
      }
      if (l.is & kStartsBlock) {
        if (l.block == kEnergy || l.block == kStress) {
          // The report and its next one or two lines; the line after it is passed over.
          const char *q = after;
          for (int k = l.block == kEnergy ? 2 : 1; k > 0 && q < end; --k) q = next_line(q);
          last[l.block] = std::string_view(l.at, static_cast<std::size_t>(q - l.at));
          cur = q < end ? next_line(q) : end;
        } else if (l.block != kForce) {
          cur = l.stop;
          last[l.block] = std::string_view(l.at, static_cast<std::size_t>(cur - l.at));
        } else {
          open = l.block;
          open_at = l.at;
          cur = after;
        }
        continue;
      }
      cur = after;
      if (l.is & kRunStart) {
        run_started = true;
        in_potcars = false;
      }
      if ((l.is & kPotcar) && !run_started) in_potcars = true;
      if (l.is & kMoment) {
        moment = std::string_view(l.at, static_cast<std::size_t>(after - l.at));
        continue;
      }
      if (!(l.is & (kColonTag | kEqualsTag))) continue;
      const std::string_view line = bare(std::string_view(l.at, static_cast<std::size_t>(after - l.at)));
      if (!ldau_selected && (l.is & kEqualsTag) && holds(line, "LDA+U is selected")) ldau_selected = true;
      if (pending.empty()) continue;
      for (char sep : {':', '='}) {
        if (!(l.is & (sep == ':' ? kColonTag : kEqualsTag))) continue;
        const char *at = static_cast<const char *>(std::memchr(line.data(), sep, line.size()));
        std::string_view name = tag_name(line, static_cast<std::size_t>(at - line.data()));
        if (in_potcars && std::find(potcar_tags.begin(), potcar_tags.end(), name) == potcar_tags.end()) continue;
        for (auto it = pending.begin(); it != pending.end(); ++it)
          if (it->sep == sep && it->name == name) {
            m[it->row->name] = tag_value(line, sep, it->row->count);
            pending.erase(it);
            break;
          }
      }
    }
    w = w_end;
    in.release(std::min({cur, w_end, open >= 0 ? open_at : cur}));
  }
  if (open >= 0) last[open] = std::string_view(open_at, static_cast<std::size_t>(end - open_at));
  for (int b = 0; b < kBlocks; ++b) {
    text[b]->clear();
    append_lines(*text[b], last[b]);
  }
  moment_line.clear();
  append_lines(moment_line, moment);
  // An LDAUTYPE without LDAU (an INCAR's, echoed by VASP 6) while the run
  // never says "LDA+U is selected": LDAU keeps VASP's default, off.
  if (!ldau_selected && !m["LDAUTYPE"].empty() && m["LDAU"].empty()) m["LDAU"] = "F";
  return true;
}

void OUTCAR::output(const char *path) const {
  std::string sheet;
  static const char *const kCopied[4][2] = {
      {"STRUCT", "CONTCAR"}, {"POSCAR", "POSCAR"}, {"INCAR", "INCAR"}, {"KPOINTS", "KPOINTS"}};
  for (const auto &c : kCopied) {
    title(sheet, c[0]);
    std::string text;
    if (!read_incar_text(c[1], text)) continue;  // files of short lines
    strip_carriage_returns(text);
    sheet += text;
    // The next title must start a line of its own.
    if (!text.empty() && text.back() != '\n') sheet += '\n';
  }
  for (const Para_Info &row : parameter) row.print(sheet, &row);
  print_else(sheet);
  print_text(sheet, "Energy_in_OUTCAR", energy_block);
  print_text(sheet, "Stress_in_OUTCAR", stress_block);
  print_text(sheet, "Force_in_OUTCAR", force_block);
  print_text(sheet, "Charge_in_OUTCAR", charge_block);
  // The total moment of the cell first: the tables' "tot" rows only sum the
  // moments inside the atomic spheres.
  print_text(sheet, "Magnitization_in_OUTCAR", moment_line + magx_block + magy_block + magz_block);

  TextWriter w;
  if (!w.open(path, true)) fatal(strprintf("Error: cannot write %s (%s).\n", path, system_reason()));
  w.put(sheet);
  if (!w.commit()) fatal(strprintf("Error: cannot write %s (%s).\n", path, system_reason()));
}

}  // namespace _outcar
