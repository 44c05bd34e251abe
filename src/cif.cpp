#include "cif.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

#include "spg_bridge.h"
#include "tools.h"

namespace {

constexpr double kPi = 3.14159265358979;   // degrees <-> radians of the cell angles
constexpr double kSameSite = 1e-3;         // images of different sites closer than this (fractional) coincide
// Longest line read: CIF 1.1 allows 2048 characters; longer lines of other
// writers are taken up to this many.
constexpr std::size_t kMaxCifLine = 1 << 16;

// --- tokens of a CIF text -------------------------------------------------------------

struct Token {
  std::string text;   // value without its quotes
  int line;           // file line where the token starts
  bool first;         // first token of its line
  bool quoted;        // quoted string or ';' text field (never a tag or keyword)
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bare words, quoted strings and ';' text fields; '#' comments are dropped.
std::vector<Token> tokenize(TextReader &in) {
  std::vector<Token> toks;
  std::string_view line;
  bool in_text = false;
  while (in.getline(line)) {
    int ln = in.line_number();
    if (!line.empty() && line[0] == ';') {
      if (!in_text) toks.push_back(Token{std::string(), ln, true, true});
      in_text = !in_text;
      continue;
    }
    if (in_text) continue;  // text fields carry nothing this reader uses
    bool first = true;
    std::size_t k = 0;
    while (k < line.size()) {
      char c = line[k];
      if (blank(c)) {
        ++k;
        continue;
      }
      if (c == '#') break;
      std::size_t e = k + 1;
      if (c == '\'' || c == '"') {
        while (e < line.size() && !(line[e] == c && (e + 1 == line.size() || blank(line[e + 1])))) ++e;
        toks.push_back(Token{std::string(line.substr(k + 1, e - k - 1)), ln, first, true});
        k = e + 1;
      } else {
        while (e < line.size() && !blank(line[e])) ++e;
        toks.push_back(Token{std::string(line.substr(k, e - k)), ln, first, false});
        k = e;
      }
      first = false;
    }
  }
  return toks;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "a, b, c" of at most ten names, then the count of the rest.
std::string name_list(const std::vector<std::string> &names) {
  constexpr std::size_t kShown = 10;
  std::string s;
  for (std::size_t k = 0; k < names.size() && k < kShown; ++k) s += (k ? ", " : "") + names[k];
  if (names.size() > kShown) s += strprintf(" and %zu more", names.size() - kShown);
  return s;
}

bool is_tag(const Token &t) { return !t.quoted && !t.text.empty() && t.text[0] == '_'; }
// A bare word that starts with prefix (lower case) whatever its case.
bool is_keyword(const Token &t, const char *prefix) {
  if (t.quoted) return false;
  std::size_t k = 0;
  for (; prefix[k]; ++k)
    if (k >= t.text.size() || std::tolower(static_cast<unsigned char>(t.text[k])) != prefix[k]) return false;
  return true;
}
bool ends_values(const Token &t) {
  return is_tag(t) || is_keyword(t, "loop_") || is_keyword(t, "data_") ||
         is_keyword(t, "global_") || is_keyword(t, "save_") || is_keyword(t, "stop_");
}

struct Loop {
  std::vector<std::string> tags;  // lower-case tag names, column order
  std::vector<Token> values;      // every value of the loop, row after row
  int column(const std::string &tag) const {
    for (std::size_t k = 0; k < tags.size(); ++k)
      if (tags[k] == tag) return static_cast<int>(k);
    return -1;
  }
};

// Items and loops of one data block.
struct Block {
  std::string name;                    // the block's "data_..." word as written
  std::map<std::string, Token> items;  // tag -> value of the single-valued items
  // tag -> the value with the bare words after it on its line ("P 21/c" written
  // without quotes), for the symbols that hold blanks
  std::map<std::string, std::string> item_words;
  std::vector<Loop> loops;
  bool has_cell() const { return items.count("_cell_length_a") != 0; }
  bool has_sites() const {
    for (const Loop &loop : loops)
      if (loop.column("_atom_site_fract_x") >= 0) return true;
    return false;
  }
};

// Every data block of the file, in file order (what comes before the first
// "data_" belongs to the first block). The blocks after the first that holds
// a structure are only outlined: their loops keep their tags, not their values.
std::vector<Block> parse_blocks(const std::vector<Token> &toks) {
  std::vector<Block> blocks(1);
  bool outline = false;  // a structure is complete before the current block
  for (std::size_t k = 0; k < toks.size();) {
    const Token &t = toks[k];
    Block &b = blocks.back();
    if (is_keyword(t, "data_")) {
      if (!b.name.empty()) {
        outline = outline || (b.has_cell() && b.has_sites());
        blocks.emplace_back();
      }
      blocks.back().name = t.text;
      ++k;
    } else if (is_keyword(t, "loop_")) {
      Loop loop;
      for (++k; k < toks.size() && is_tag(toks[k]); ++k) loop.tags.push_back(lower(toks[k].text));
      for (; k < toks.size() && !ends_values(toks[k]); ++k)
        if (!outline) loop.values.push_back(toks[k]);
      b.loops.push_back(std::move(loop));
    } else if (is_tag(t)) {
      std::string tag = lower(t.text);
      ++k;
      if (k < toks.size() && !ends_values(toks[k])) {
        const Token &value = toks[k];
        std::string words = value.text;
        for (++k; !value.quoted && k < toks.size() && toks[k].line == value.line && !toks[k].quoted &&
                  !ends_values(toks[k]);
             ++k)
          words += " " + toks[k].text;
        b.items.emplace(tag, value);
        b.item_words.emplace(tag, words);
      }
    } else {
      ++k;
    }
  }
  return blocks;
}

// The block to convert: the first that holds a structure (a cell and atom
// sites), else the first with a cell, else the first. When several blocks
// hold structures (a file of a whole series), a warning names the one taken.
Block pick_block(const TextReader &in, std::vector<Block> blocks) {
  std::vector<std::size_t> structures;
  for (std::size_t k = 0; k < blocks.size(); ++k)
    if (blocks[k].has_cell() && blocks[k].has_sites()) structures.push_back(k);
  std::size_t pick = 0;
  if (!structures.empty()) {
    pick = structures[0];
  } else {
    while (pick < blocks.size() && !blocks[pick].has_cell()) ++pick;
    if (pick == blocks.size()) pick = 0;
  }
  if (structures.size() > 1) {
    std::vector<std::string> names;
    for (std::size_t k : structures) names.push_back(blocks[k].name);
    warn(strprintf("Warning: %s holds %zu structures (blocks %s); only the first, %s, is converted.\n",
                   in.name().c_str(), structures.size(), name_list(names).c_str(), blocks[pick].name.c_str()));
  }
  return std::move(blocks[pick]);
}

// A CIF number: "5.4307", "5.4307(2)" (standard uncertainty dropped).
bool cif_number(const std::string &text, double &value) {
  std::string s = text.substr(0, text.find('('));
  const char *p = s.data();
  const char *end = s.data() + s.size();
  if (s.empty() || !parse_double(p, end, value) || p != end) return false;
  return std::isfinite(value);
}

// The element symbol that the first n characters of word spell whatever their
// case ("CA" -> Ca), or empty.
std::string element_symbol(const std::string &word, std::size_t n) {
  if (n == 0 || n > 2 || n > word.size()) return std::string();
  std::string symbol = word.substr(0, n);
  for (char c : symbol)
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::string();
  symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
  if (n == 2) symbol[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(symbol[1])));
  int z = 0;
  return getAtomNum(symbol, z) && z >= 1 ? symbol : std::string();
}

std::size_t leading_letters(const std::string &word) {
  std::size_t n = 0;
  while (n < word.size() && std::isalpha(static_cast<unsigned char>(word[n]))) ++n;
  return n;
}

// Element of a type symbol: its letters before the first other character,
// read as an element symbol whatever their case ("O2-" -> O, "FE" -> Fe);
// empty when they spell no element ("Wat").
std::string type_element(const std::string &word) { return element_symbol(word, leading_letters(word)); }

// Element of a site label: its first two letters when they spell an element
// ("CA1" -> Ca, "NaI" -> Na), else its first letter when that is one ("O2",
// "Wat1" -> W); empty when neither is ("Q1", "1x"). more_letters tells that
// letters follow the symbol ("NaI", "Wat1"), so the reading is a guess.
std::string label_element(const std::string &label, bool &more_letters) {
  std::string symbol = element_symbol(label, 2);
  if (symbol.empty()) symbol = element_symbol(label, 1);
  more_letters = !symbol.empty() && leading_letters(label) > symbol.size();
  return symbol;
}

// CIF's marks of an unknown ('?') or inapplicable ('.') value.
bool unknown_value(const Token &t) { return !t.quoted && (t.text == "?" || t.text == "."); }

std::string where(const TextReader &in, int line) {
  return strprintf("%s, line %d", in.name().c_str(), line);
}

// How precisely a CIF number is printed: its standard uncertainty
// ("8.2691(3)": 0.0003), else half a unit of its last digit ("8.2691":
// 0.00005, "120": 0.5).
double printed_precision(const std::string &text) {
  const std::size_t open = text.find('(');
  const std::string number = text.substr(0, open);
  const std::size_t e = number.find_first_of("eE");
  const std::string mantissa = number.substr(0, e);
  long exponent = 0;
  if (e != std::string::npos && !is_integer_word(number.substr(e + 1), exponent)) exponent = 0;
  const std::size_t point = mantissa.find('.');
  const long decimals = point == std::string::npos ? 0 : static_cast<long>(mantissa.size() - point - 1);
  // In double: an exponent word beyond long saturates, and long arithmetic on it would overflow.
  const double unit = std::pow(10.0, static_cast<double>(exponent) - static_cast<double>(decimals));
  long su = 0;
  if (open != std::string::npos) {
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos || !is_integer_word(text.substr(open + 1, close - open - 1), su) || su < 0) su = 0;
  }
  return std::max(0.5 * unit, static_cast<double>(su) * unit);
}

void read_cell(const TextReader &in, const Block &b, CIF &cif) {
  static const char *const tags[6] = {"_cell_length_a", "_cell_length_b", "_cell_length_c",
                                      "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  double *fields[6] = {&cif.a, &cif.b, &cif.c, &cif.alpha, &cif.beta, &cif.gamma};
  for (int k = 0; k < 6; ++k) {
    auto it = b.items.find(tags[k]);
    if (it == b.items.end()) fatal(strprintf("Error: %s has no %s.\n", in.name().c_str(), tags[k]));
    if (!cif_number(it->second.text, *fields[k]))
      fatal(strprintf("Error: %s is not a number (%s).\n", tags[k], where(in, it->second.line).c_str()));
    cif.cell_precision[k] = printed_precision(it->second.text);
  }
}

constexpr int kTranslationDenominator = 24;  // every translation of a space group is a multiple of 1/24

// n/24 reduced: "1/2", "2/3", "0/1".
std::string fraction_text(long n) {
  long g = std::gcd(n, static_cast<long>(kTranslationDenominator));
  if (n == 0) g = kTranslationDenominator;
  return std::to_string(n / g) + "/" + std::to_string(kTranslationDenominator / g);
}

// Which printed decimals are read as the multiple of 1/24 they round: those
// with min_decimals to max_decimals decimals that lie within `units` units of
// their last digit of such a multiple.
struct FractionRule {
  int min_decimals;  // fewer decimals: the number as printed
  int max_decimals;  // more decimals: the number as printed
  double units;      // largest distance from the multiple, in units of the last digit
};
// Translations of operations ("x+0.6667"): units of 0.01 and finer tell the
// multiples apart, and a translation is always such a multiple.
constexpr FractionRule kTranslationRule = {2, 1 << 30, 1.0};
// Site coordinates ("0.33333", "0.1667"): the multiple that the printed digits
// round, for three to five decimals; six or more are a writer's own numbers
// and stay as printed. Kept as printed, 0.33333 leaves the structure off its
// symmetry by 1e-5 of the cell, enough for symmetry searches to find a
// subgroup.
constexpr FractionRule kCoordinateRule = {3, 5, 0.5};

// The n of n/24 that a decimal number ("0.6667", "-0.33333", "0.3333(2)": an
// uncertainty is not part of the digits) stands for under the rule; false
// when it stands for none.
bool printed_fraction(const std::string &text, const FractionRule &rule, long &n) {
  const std::string number = text.substr(0, text.find('('));
  const std::size_t point = number.find('.');
  if (point == std::string::npos) return false;
  const std::size_t sign = number[0] == '-' || number[0] == '+' ? 1 : 0;
  auto digits = [](const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  const long decimals = static_cast<long>(number.size() - point - 1);
  double value;
  if (decimals < rule.min_decimals || decimals > rule.max_decimals || !digits(number.substr(sign, point - sign)) ||
      !digits(number.substr(point + 1)) || !cif_number(number, value))
    return false;
  const double unit = std::pow(10.0, -static_cast<double>(decimals));
  n = std::lround(value * kTranslationDenominator);
  return std::fabs(value - static_cast<double>(n) / kTranslationDenominator) <= rule.units * unit * (1 + 1e-9);
}

// Decimal translations as the fractions they stand for: "x+0.6667" ->
// "x+2/3". Kept as printed, 0.6667 would move the images by 3e-5 of the cell,
// enough for later symmetry searches to miss the centring; other decimals are
// left to the evaluator as they are.
std::string exact_translations(const std::string &expr) {
  std::string out;
  for (std::size_t k = 0; k < expr.size();) {
    std::size_t e = k;
    while (e < expr.size() && (std::isdigit(static_cast<unsigned char>(expr[e])) || expr[e] == '.')) ++e;
    if (e == k) {
      out += expr[k++];
      continue;
    }
    std::string number = expr.substr(k, e - k);
    long n;
    if (printed_fraction(number, kTranslationRule, n))
      number = "(" + fraction_text(n) + ")";
    out += number;
    k = e;
  }
  return out;
}

// One operation text ("-x+1/2, y, 'z'") as three lower-case expressions.
bool split_operation(const std::string &text, std::array<std::string, 3> &op) {
  std::string s;
  for (char c : text) {
    if (blank(c) || c == '\'' || c == '"') continue;
    s += (c == 'X' || c == 'Y' || c == 'Z') ? static_cast<char>(c - 'X' + 'x') : c;
  }
  std::size_t c1 = s.find(','), c2 = c1 == std::string::npos ? c1 : s.find(',', c1 + 1);
  if (c2 == std::string::npos || s.find(',', c2 + 1) != std::string::npos) return false;
  op = {exact_translations(s.substr(0, c1)), exact_translations(s.substr(c1 + 1, c2 - c1 - 1)),
        exact_translations(s.substr(c2 + 1))};
  // Every expression must evaluate to a finite number.
  std::vector<std::string> origin(3, "0.000000");
  for (const std::string &e : op)
    if (e.empty() || !std::isfinite(TranEquivToCal(origin, e))) return false;
  return true;
}

// The operations of the file's operation loop; false when it has none.
bool read_operation_loop(const TextReader &in, const Block &b, CIF &cif) {
  for (const Loop &loop : b.loops) {
    int col = loop.column("_symmetry_equiv_pos_as_xyz");
    if (col < 0) col = loop.column("_space_group_symop_operation_xyz");
    if (col < 0) continue;
    int ncols = static_cast<int>(loop.tags.size());
    // One operation per line; blanks inside an unquoted operation split it into
    // several words, which are joined again when it is the last column.
    for (std::size_t k = 0; k < loop.values.size();) {
      std::size_t e = k + 1;
      while (e < loop.values.size() && !loop.values[e].first) ++e;
      int n = static_cast<int>(e - k), line = loop.values[k].line;
      if (n < ncols || (n > ncols && col != ncols - 1))
        fatal(strprintf("Error: symmetry-operation row with %d values for %d columns (%s).\n", n, ncols,
                        where(in, line).c_str()));
      std::string text;
      for (std::size_t j = k + col; j < (col == ncols - 1 ? e : k + col + 1); ++j) text += loop.values[j].text;
      std::array<std::string, 3> op;
      if (!split_operation(text, op))
        fatal(strprintf("Error: cannot read the symmetry operation '%s' (%s).\n", text.c_str(),
                        where(in, line).c_str()));
      cif.symm_ops.push_back(op);
      cif.symm_lines.push_back(line);
      k = e;
    }
    break;  // the first operation loop of the block is used
  }
  return !cif.symm_ops.empty();
}

// The value of the first of the tags the block holds, with the words of its
// line; empty when none holds a known value.
std::string item_value(const Block &b, std::initializer_list<const char *> tags) {
  for (const char *tag : tags) {
    auto it = b.items.find(tag);
    if (it != b.items.end() && !unknown_value(it->second)) return b.item_words.at(tag);
  }
  return std::string();
}

std::string lower_no_blanks(const std::string &s) {
  std::string out;
  for (char c : s)
    if (!blank(c)) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits a Hermann-Mauguin symbol from its setting suffix: "F d -3 m :2",
// "R -3 m :H", and the forms "R -3 m H", "F d -3 m S" (origin choice 1) and
// "F d -3 m Z" (origin choice 2). The choice comes back in lower case.
void split_setting(const std::string &text, std::string &symbol, std::string &choice) {
  std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    symbol = text.substr(0, colon);
    choice = lower_no_blanks(text.substr(colon + 1));
  } else {
    symbol = text;
    choice.clear();
    std::vector<std::string_view> words = split_words(text);
    if (words.size() >= 2 && words.back().size() == 1) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(words.back()[0])));
      if (c == 'h' || c == 'r' || c == 's' || c == 'z') {
        choice = std::string(1, c);
        symbol = text.substr(0, text.rfind(words.back()[0]));
      }
    }
  }
  if (choice == "s") choice = "1";
  if (choice == "z") choice = "2";
}

// Cell parameter i: a, b, c (Å), alpha, beta, gamma (degrees).
double cell_parameter(const CIF &c, int i) {
  const double values[6] = {c.a, c.b, c.c, c.alpha, c.beta, c.gamma};
  return values[i];
}

// Cell parameters equal as far as the file prints them: within their printed
// precision, and at least 1e-3 relative on lengths and 0.01 degree on angles.
bool same_length(const CIF &c, int i, int j) {
  const double p = c.cell_precision[i] + c.cell_precision[j], x = cell_parameter(c, i), y = cell_parameter(c, j);
  return std::fabs(x - y) <= std::max(1e-3 * std::max(x, y), p);
}
bool same_angle(const CIF &c, int i, double degrees) {
  return std::fabs(cell_parameter(c, i) - degrees) <= std::max(0.01, c.cell_precision[i]);
}
bool same_angles(const CIF &c, int i, int j) {
  return std::fabs(cell_parameter(c, i) - cell_parameter(c, j)) <=
         std::max(0.01, c.cell_precision[i] + c.cell_precision[j]);
}

// A cell on hexagonal axes: a = b, gamma = 120.
bool hexagonal_axes(const CIF &c) { return same_length(c, 0, 1) && same_angle(c, 5, 120); }
// A cell on rhombohedral axes: a = b = c, alpha = beta = gamma.
bool rhombohedral_axes(const CIF &c) {
  return same_length(c, 0, 1) && same_length(c, 1, 2) && same_angles(c, 3, 4) && same_angles(c, 4, 5);
}

// The setting among one group's Hall numbers: the one of the given choice;
// without a choice the rhombohedral or hexagonal axes as the cell has them,
// else the first (standard) setting. 0 when no setting has the choice. An
// origin choice ("S", "Z", ":1") for a group with a single origin names its
// only origin. origin_assumed tells that the group has two origins and none
// was chosen.
int pick_setting(const std::vector<int> &halls, const std::string &choice, const CIF &cif,
                 bool &origin_assumed) {
  origin_assumed = false;
  if (halls.empty()) return 0;
  std::string want = choice;
  if (want == "1" || want == "2") {
    bool two_origins = false;
    for (int h : halls) {
      const std::string c = spacegroup_type_by_hall(h).choice;
      two_origins = two_origins || (!c.empty() && (c[0] == '1' || c[0] == '2'));
    }
    if (!two_origins) want.clear();
  }
  if (want.empty()) {
    bool rhombohedral = false;
    for (int h : halls) rhombohedral = rhombohedral || spacegroup_type_by_hall(h).choice == "H";
    if (!rhombohedral) {
      origin_assumed = spacegroup_type_by_hall(halls[0]).choice.rfind('1', 0) == 0;
      return halls[0];
    }
    // Only a hexagonal cell takes the hexagonal setting: a rhombohedral one
    // whose angles agree only to the file's precision is still rhombohedral.
    want = hexagonal_axes(cif) ? "h" : "r";
    if (want == "r" && !rhombohedral_axes(cif))
      warn(strprintf("Warning: the cell of %s is neither hexagonal (a = b, gamma = 120) nor rhombohedral "
                     "(a = b = c, alpha = beta = gamma); the rhombohedral setting of its space group is used.\n",
                     cif.source.c_str()));
  }
  for (int h : halls)
    if (lower_no_blanks(spacegroup_type_by_hall(h).choice) == want) return h;
  return 0;
}

// A rhombohedral group takes the operations of the axes its cell has: those
// of the hexagonal setting on rhombohedral axes (or the reverse) put atoms on
// top of each other. A name that says the other setting ("R -3 H", Hall "-R
// 3" for a rhombohedral cell) gets the cell's, with a warning; a cell on
// neither kind of axes keeps the named setting.
int setting_of_the_axes(int hall_number, const CIF &cif, const std::string &named, const char *file) {
  const SpacegroupType type = spacegroup_type_by_hall(hall_number);
  const std::string named_axes = lower_no_blanks(type.choice);
  if (named_axes != "h" && named_axes != "r") return hall_number;
  const std::string cell_axes = hexagonal_axes(cif) ? "h" : rhombohedral_axes(cif) ? "r" : named_axes;
  if (cell_axes == named_axes) return hall_number;
  for (int h : spgb_halls_of_number(type.number))
    if (lower_no_blanks(spacegroup_type_by_hall(h).choice) == cell_axes) {
      const char *const kinds[2] = {"hexagonal (a = b, gamma = 120)", "rhombohedral (a = b = c, alpha = beta = gamma)"};
      const bool hexagonal = cell_axes == "h";
      warn(strprintf("Warning: '%s' of %s names the %s setting, but its cell is %s; the %s setting is used.\n",
                     named.c_str(), file, hexagonal ? "rhombohedral" : "hexagonal", kinds[hexagonal ? 0 : 1],
                     hexagonal ? "hexagonal" : "rhombohedral"));
      return h;
    }
  return hall_number;
}

// "x", "-x+y", "2*z" ... and a translation n/24 reduced ("+1/2"): one row
// of an operation as the evaluator reads it.
std::string operation_row(const std::array<int, 3> &rotation, double translation) {
  std::string e;
  for (int j = 0; j < 3; ++j) {
    int k = rotation[j];
    if (k == 0) continue;
    if (k < 0) e += '-';
    else if (!e.empty()) e += '+';
    if (std::abs(k) != 1) e += std::to_string(std::abs(k)) + "*";
    e += "xyz"[j];
  }
  double scaled = translation * kTranslationDenominator;
  long n = std::lround(scaled);
  if (std::fabs(scaled - static_cast<double>(n)) > 1e-6)
    internal_error(strprintf("space-group translation %.17g is no multiple of 1/24", translation));
  n = ((n % kTranslationDenominator) + kTranslationDenominator) % kTranslationDenominator;
  if (n != 0) e += (e.empty() ? "" : "+") + fraction_text(n);
  return e.empty() ? "0" : e;
}

// Operations of the space group the file names when it has no operation loop:
// the Hall symbol, else the Hermann-Mauguin symbol, else the number; P 1 with
// a warning when it names none.
void read_space_group(const TextReader &in, const Block &b, CIF &cif) {
  const std::string hall = item_value(b, {"_symmetry_space_group_name_hall", "_space_group_name_hall"});
  const std::string hm = item_value(b, {"_symmetry_space_group_name_h-m", "_space_group_name_h-m_alt"});
  const std::string number = item_value(b, {"_symmetry_int_tables_number", "_space_group_it_number"});
  // The origin choice a coordinate-system code names ('1', '2'); its other
  // codes (cell choices, axes) are the symbol's to tell.
  std::string origin = lower_no_blanks(
      item_value(b, {"_space_group.it_coordinate_system_code", "_space_group_it_coordinate_system_code"}));
  if (origin != "1" && origin != "2") origin.clear();
  const char *file = in.name().c_str();
  int hall_number = 0;
  bool origin_assumed = false;
  std::string named;  // the symbol or number the setting comes from, for the messages
  if (!hall.empty()) {
    hall_number = spgb_hall_of_hall_symbol(hall);
    named = hall;
  }
  if (hall_number == 0 && !hm.empty()) {
    std::string symbol, choice;
    split_setting(hm, symbol, choice);
    if (choice.empty()) choice = origin;
    hall_number = pick_setting(spgb_halls_of_hm_symbol(symbol), choice, cif, origin_assumed);
    named = hm;
  }
  if (hall_number == 0 && (!hall.empty() || !hm.empty())) {
    if (!hall.empty() && !hm.empty())
      fatal(strprintf("Error: neither the Hall symbol '%s' nor the space group '%s' of %s names a space group.\n",
                      hall.c_str(), hm.c_str(), file));
    fatal(strprintf("Error: the space group '%s' of %s matches no space group.\n", named.c_str(), file));
  }
  int given = 0;
  if (!number.empty()) {
    double v = 0;
    if (!cif_number(number, v) || v != std::floor(v) || v < 1 || v > 230)
      fatal(strprintf("Error: the space-group number '%s' of %s is not one of 1 to 230.\n", number.c_str(), file));
    given = static_cast<int>(v);
  }
  if (hall_number == 0 && given != 0) {
    hall_number = pick_setting(spgb_halls_of_number(given), origin, cif, origin_assumed);
    named = "number " + number;
  }
  if (hall_number == 0) {
    warn(strprintf("Warning: %s gives no symmetry operations and no space group; its atom sites are taken "
                   "as the whole cell (P 1).\n",
                   file));
    cif.symm_ops.push_back({"x", "y", "z"});
    cif.symm_lines.push_back(0);
    return;
  }
  hall_number = setting_of_the_axes(hall_number, cif, named, file);
  SpacegroupType type = spacegroup_type_by_hall(hall_number);
  if (given != 0 && given != type.number)
    fatal(strprintf("Error: %s names the space group '%s' (number %d) but gives the number %d.\n", file,
                    named.c_str(), type.number, given));
  if (origin_assumed)
    warn(strprintf("Warning: the space group '%s' of %s names no origin choice; origin choice 1 is assumed.\n",
                   named.c_str(), file));
  std::vector<Rotation> rotations;
  std::vector<Vec3> translations;
  if (!spgb_operations_of_hall(hall_number, rotations, translations))
    internal_error(strprintf("no operations for Hall number %d", hall_number));
  for (std::size_t k = 0; k < rotations.size(); ++k) {
    std::array<std::string, 3> op;
    for (int i = 0; i < 3; ++i) op[i] = operation_row(rotations[k][i], translations[k][i]);
    cif.symm_ops.push_back(op);
    cif.symm_lines.push_back(0);
  }
}

void add_atom(CIF &cif, const std::string &element, const std::string &label,
              const std::array<std::string, 3> &xyz) {
  for (std::size_t g = 0; g < cif.elements.size(); ++g)
    if (cif.elements[g] == element) {
      cif.asym_xyz[g].push_back(xyz);
      cif.asym_labels[g].push_back(label);
      ++cif.asym_counts[g];
      return;
    }
  cif.elements.push_back(element);
  cif.asym_xyz.push_back({xyz});
  cif.asym_labels.push_back({label});
  cif.asym_counts.push_back(1);
}

void read_atoms(const TextReader &in, const Block &b, CIF &cif) {
  const Loop *atoms = nullptr;
  for (const Loop &loop : b.loops)
    if (loop.column("_atom_site_fract_x") >= 0) {
      atoms = &loop;
      break;
    }
  if (!atoms) fatal(strprintf("Error: %s has no _atom_site_fract_x loop.\n", in.name().c_str()));
  int cx = atoms->column("_atom_site_fract_x"), cy = atoms->column("_atom_site_fract_y"),
      cz = atoms->column("_atom_site_fract_z"), ctype = atoms->column("_atom_site_type_symbol"),
      clabel = atoms->column("_atom_site_label"), cocc = atoms->column("_atom_site_occupancy");
  if (cy < 0 || cz < 0 || (ctype < 0 && clabel < 0))
    fatal(strprintf("Error: the atom-site loop of %s lacks a fract_y, fract_z or label column.\n",
                    in.name().c_str()));
  const std::vector<Token> &v = atoms->values;
  std::size_t ncols = atoms->tags.size();
  std::vector<std::string> partial;  // "label (occupancy)" of the partly occupied sites
  std::vector<std::string> guessed;  // "label as element" of the labels read by their first letters
  for (std::size_t k = 0; k < v.size(); k += ncols) {
    // A row that ends early pulls the next line's words in: the next row then
    // starts inside a line while this one spans two lines.
    bool short_row = k + ncols > v.size() ||
                     (k + ncols < v.size() && !v[k + ncols].first && v[k + ncols - 1].line != v[k].line);
    if (short_row)
      fatal(strprintf("Error: atom row with too few values for its %zu columns (%s).\n", ncols,
                      where(in, v[k].line).c_str()));
    std::array<std::string, 3> xyz;
    int cols[3] = {cx, cy, cz};
    for (int d = 0; d < 3; ++d) {
      double value;
      const Token &t = v[k + cols[d]];
      if (!cif_number(t.text, value) || std::fabs(value) > 1e6)
        fatal(strprintf("Error: coordinate '%s' is not a number (%s).\n", t.text.c_str(), where(in, t.line).c_str()));
      // A multiple of 1/8 that the rule admits is printed exactly already.
      long n;
      const bool short_fraction = printed_fraction(t.text, kCoordinateRule, n) && n % 3 != 0;
      xyz[d] = short_fraction ? fraction_text(n) : strprintf("%f", value);
    }
    // The type symbol names the element; without one (or with '?') the label does.
    const bool typed = ctype >= 0 && !unknown_value(v[k + ctype]);
    const std::string label = v[k + (clabel >= 0 ? clabel : ctype)].text;
    std::string element;
    if (typed) {
      element = type_element(v[k + ctype].text);
      if (element.empty())
        fatal(strprintf("Error: atom '%s' names no element (%s).\n", v[k + ctype].text.c_str(),
                        where(in, v[k].line).c_str()));
    } else {
      bool more_letters = false;
      element = clabel >= 0 ? label_element(label, more_letters) : std::string();
      const std::string guess = label + " as " + element;
      if (more_letters && std::find(guessed.begin(), guessed.end(), guess) == guessed.end())
        guessed.push_back(guess);
      if (element.empty())
        fatal(strprintf("Error: the label '%s' names no element; give the elements in an "
                        "_atom_site_type_symbol column (%s).\n",
                        label.c_str(), where(in, v[k].line).c_str()));
    }
    if (cocc >= 0 && !unknown_value(v[k + cocc])) {
      const Token &t = v[k + cocc];
      double occupancy;
      if (!cif_number(t.text, occupancy))
        fatal(strprintf("Error: occupancy '%s' is not a number (%s).\n", t.text.c_str(), where(in, t.line).c_str()));
      if (occupancy < 1 - 1e-6) partial.push_back(label + " (" + t.text + ")");
    }
    add_atom(cif, element, label, xyz);
  }
  if (cif.elements.empty()) fatal(strprintf("Error: %s lists no atom sites.\n", in.name().c_str()));
  if (!guessed.empty())
    warn(strprintf("Warning: %s gives no type symbol for sites whose labels go on after an element symbol; their "
                   "elements are read from the start of the label: %s.\n",
                   in.name().c_str(), name_list(guessed).c_str()));
  if (!partial.empty())
    warn(strprintf("Warning: %s has partly occupied sites: %s; each is written as a whole atom, so the POSCAR "
                   "holds overlapping or surplus atoms.\n",
                   in.name().c_str(), name_list(partial).c_str()));
}

// Images s and t of different sites coincide modulo lattice translations.
bool same_site(const Vec3 &s, const Vec3 &t) {
  double d2 = 0;
  for (int k = 0; k < 3; ++k) {
    double d = t[k] - s[k];
    d -= std::nearbyint(d);
    d2 += d * d;
  }
  return d2 <= kSameSite * kSameSite;
}

// An earlier candidate s that coincides with candidate t and that accept(s)
// admits, or -1 (called for t = 0, 1, ... in order). The candidates are
// binned on a periodic grid coarser than the tolerance, so only the 27 bins
// around a candidate are searched.
class SiteGrid {
public:
  explicit SiteGrid(const std::vector<Vec3> &cand) : cand_(cand) {}
  template <class Accept>
  long earlier_copy(std::size_t t, Accept accept) {
    int b[3];
    for (int k = 0; k < 3; ++k) b[k] = std::min(static_cast<int>(cand_[t][k] * kBins), kBins - 1);
    long found = -1;
    for (int i = -1; i <= 1 && found < 0; ++i)
      for (int j = -1; j <= 1 && found < 0; ++j)
        for (int k = -1; k <= 1 && found < 0; ++k) {
          auto it = bins_.find(key(b[0] + i, b[1] + j, b[2] + k));
          if (it == bins_.end()) continue;
          for (std::size_t s : it->second)
            if (accept(s) && same_site(cand_[s], cand_[t])) {
              found = static_cast<long>(s);
              break;
            }
        }
    bins_[key(b[0], b[1], b[2])].push_back(t);
    return found;
  }

private:
  static constexpr int kBins = 100;  // per axis; 1/kBins > kSameSite
  static long key(int i, int j, int k) {
    auto wrap = [](int v) { return static_cast<long>((v + kBins) % kBins); };
    return (wrap(i) * kBins + wrap(j)) * kBins + wrap(k);
  }
  const std::vector<Vec3> &cand_;
  std::unordered_map<long, std::vector<std::size_t>> bins_;
};

// Lengths of the images of one site (Angstrom): closer than kOneAtom they are
// one atom, since no two atoms come so close (H2's bond is 0.74); within
// kRoundingOnly they differ only by the rounding of printed coordinates.
constexpr double kOneAtom = 0.5;
constexpr double kRoundingOnly = 0.01;

// The cell the images lie in, for distances over the lattice translations.
struct ImageCell {
  double vec[3][3];  // lattice vectors as rows, Angstrom
  double height[3];  // spacing of the lattice planes across each vector, Angstrom
  explicit ImageCell(const double rows[3][3]) {
    copy_vec3d(rows, vec);
    const double v = volume(vec);
    for (int k = 0; k < 3; ++k) {
      double c[3];
      cross(vec[(k + 1) % 3], vec[(k + 2) % 3], c);
      height[k] = v / norm3(c);
    }
  }
  // Distance (Angstrom) between fractional positions s and t at their
  // nearest images, when it is below `within`; infinity otherwise.
  double distance(const Vec3 &s, const Vec3 &t, double within) const {
    Vec3 d;
    for (int k = 0; k < 3; ++k) {
      d[k] = t[k] - s[k];
      d[k] -= std::nearbyint(d[k]);
      // Every image lies at least |d_k| plane spacings away.
      if (std::fabs(d[k]) * height[k] >= within) return HUGE_VAL;
    }
    double nearest = HUGE_VAL;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          const Vec3 r = frac_to_cart(vec, {d[0] + i, d[1] + j, d[2] + k});
          nearest = std::min(nearest, norm3(r));
        }
    return nearest < within ? nearest : HUGE_VAL;
  }
};

// Images merged beyond rounding over a whole expansion.
struct MergedImages {
  int count = 0;         // images merged farther than kRoundingOnly from the nearest earlier image
  double largest = 0.0;  // their largest such distance, Angstrom
};

// The images of one site as atoms: every candidate closer than kOneAtom to an
// earlier one is dropped; a dropped value removes its first exact copy still
// unscanned, so for exact copies the later image is the one kept. The atom
// next to the site's own position (the identity's image, own) is put there.
std::vector<Vec3> merge_images(const std::vector<Vec3> &cand, const Vec3 &own, const ImageCell &cell,
                               MergedImages &merged) {
  std::vector<Vec3> marked;
  for (std::size_t t = 0; t < cand.size(); ++t) {
    double nearest = HUGE_VAL;
    for (std::size_t s = 0; s < t; ++s) nearest = std::min(nearest, cell.distance(cand[s], cand[t], kOneAtom));
    if (nearest == HUGE_VAL) continue;
    marked.push_back(cand[t]);
    if (nearest > kRoundingOnly) {
      ++merged.count;
      merged.largest = std::max(merged.largest, nearest);
    }
  }
  std::vector<Vec3> kept;
  std::size_t m = 0;
  for (const Vec3 &c : cand) {
    if (m < marked.size() && c == marked[m])
      ++m;
    else
      kept.push_back(c);
  }
  if (std::find(cand.begin(), cand.end(), own) != cand.end()) {
    std::size_t next = kept.size();
    double nearest = kOneAtom;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const double d = cell.distance(kept[k], own, nearest);
      if (d < nearest) nearest = d, next = k;
    }
    if (next < kept.size()) kept[next] = own;
  }
  return kept;
}

// Warns when images of different sites coincide (site[i]: the label of atom i).
void warn_coincident_sites(const std::vector<Vec3> &atoms, const std::vector<const std::string *> &site) {
  SiteGrid grid(atoms);
  std::vector<std::string> pairs;
  std::set<std::pair<const std::string *, const std::string *>> seen;
  for (std::size_t t = 0; t < atoms.size(); ++t) {
    long s = grid.earlier_copy(t, [&](std::size_t e) { return site[e] != site[t]; });
    if (s >= 0 && seen.insert({site[s], site[t]}).second) pairs.push_back(*site[s] + " and " + *site[t]);
  }
  if (!pairs.empty())
    warn("Warning: atoms of different sites coincide after the expansion (" + name_list(pairs) +
         "); all are kept, so the POSCAR holds overlapping atoms.\n");
}

}  // namespace

// --- reading --------------------------------------------------------------------------

void readcif(TextReader &in, CIF &cif) {
  cif.source = in.name();
  Block b = pick_block(in, parse_blocks(tokenize(in)));
  read_cell(in, b, cif);
  if (!read_operation_loop(in, b, cif)) read_space_group(in, b, cif);
  read_atoms(in, b, cif);
}

bool TranCellToVec(CIF &cif) {
  double al = cif.alpha * kPi / 180, be = cif.beta * kPi / 180, ga = cif.gamma * kPi / 180;
  double(&v)[3][3] = cif.cell_vec;
  v[0][0] = cif.a;
  v[0][1] = v[0][2] = 0;
  v[1][0] = cif.b * std::cos(ga);
  v[1][1] = std::sqrt(cif.b * cif.b - v[1][0] * v[1][0]);
  v[1][2] = 0;
  v[2][0] = cif.c * std::cos(be);
  v[2][1] = (cif.b * cif.c * std::cos(al) - v[1][0] * v[2][0]) / v[1][1];
  v[2][2] = std::sqrt(cif.c * cif.c - v[2][0] * v[2][0] - v[2][1] * v[2][1]);
  // Angles that close the cell up to rounding (gamma = 180, or alpha + beta +
  // gamma = 360) leave a height of about 1e-7 of the length: no cell.
  constexpr double kFlat = 1e-6;
  return cif.a > 0 && cif.b > 0 && cif.c > 0 && v[1][1] > kFlat * cif.b &&
         v[2][2] > kFlat * cif.c && std::isfinite(v[2][1]);
}

void CIF_init(CIF &cif) {
  cif.a = cif.b = cif.c = 0;
  cif.alpha = cif.beta = cif.gamma = 0;
  cif.natom = 0;
}

void printinfo(CIF cif) {
  std::ostream &o = std::cout;
  o << "a= " << cif.a << "\nb= " << cif.b << "\nc= " << cif.c << "\nalpha= " << cif.alpha
    << "\nbeta= " << cif.beta << "\ngamma= " << cif.gamma << "\n";
  for (auto &row : cif.cell_vec) o << row[0] << " " << row[1] << " " << row[2] << " \n";
  for (auto &e : cif.elements) o << e << " ";
  o << "\n";
  for (auto &group : cif.asym_xyz)
    for (auto &t : group) o << t[0] << " " << t[1] << " " << t[2] << " \n";
  for (int n : cif.asym_counts) o << n << " ";
  o << "\n";
  for (auto &op : cif.symm_ops) o << op[0] << " " << op[1] << " " << op[2] << " \n";
  for (int n : cif.full_counts) o << n << " ";
  o << "\n";
  for (auto &group : cif.full_xyz)
    for (auto &p : group) o << p[0] << " " << p[1] << " " << p[2] << " \n";
  o.flush();
}

// --- expansion and conversion to POSCAR ------------------------------------------------

double TranEquivToCal(std::vector<std::string> coords, std::string expr) {
  // A coordinate the reader already holds as a fraction ("-1/3") is taken as
  // it stands; any other text is a decimal number to be made one.
  auto held_fraction = [](const std::string &c) {
    const std::size_t slash = c.find('/');
    const std::size_t sign = !c.empty() && (c[0] == '-' || c[0] == '+') ? 1 : 0;
    return slash != std::string::npos && slash > sign && slash + 1 < c.size() &&
           all_digits(std::string_view(c).substr(sign, slash - sign)) &&
           all_digits(std::string_view(c).substr(slash + 1));
  };
  for (std::size_t k = 0; k < expr.size(); ++k) {
    const int d = expr[k] == 'x' ? 0 : expr[k] == 'y' ? 1 : expr[k] == 'z' ? 2 : -1;
    if (d < 0) continue;
    const std::string &c = coords[static_cast<std::size_t>(d)];
    const std::string f = held_fraction(c) ? c : TranDecimalTofraction(c);
    if (f.empty()) return std::nan("");
    expr.replace(k, 1, "(" + f + ")");
    k += f.size() + 1;  // past the text put in: it is no operation to expand again
  }
  std::vector<Node> list;
  if (!midToBack(expr, list) || list.empty()) return std::nan("");
  return getValue(list);
}

void getpos_xyz(CIF &cif) {
  cif.full_xyz.assign(cif.elements.size(), {});
  cif.full_counts.clear();
  cif.natom = 0;
  std::vector<Vec3> atoms;                 // every image, for the test of coincident sites
  std::vector<const std::string *> site;   // label of each
  const char *file = cif.source.empty() ? "the CIF" : cif.source.c_str();
  if (static_cast<int>(cif.elements.size()) > kMaxSpecies)
    fatal(strprintf("Error: %s holds %zu elements, more than the %d a POSCAR holds.\n", file,
                    cif.elements.size(), kMaxSpecies));
  if (!(volume(cif.cell_vec) > 0)) internal_error("a CIF expanded before its lattice was built");
  const ImageCell cell(cif.cell_vec);
  MergedImages merged;
  for (std::size_t g = 0; g < cif.elements.size(); ++g) {
    for (std::size_t j = 0; j < cif.asym_xyz[g].size(); ++j) {
      const auto &atom = cif.asym_xyz[g][j];
      std::vector<std::string> coords(atom.begin(), atom.end());
      std::vector<Vec3> cand;
      for (std::size_t k = 0; k < cif.symm_ops.size(); ++k) {
        Vec3 p;
        for (int d = 0; d < 3; ++d) {
          double v = TranEquivToCal(coords, cif.symm_ops[k][d]);
          if (!std::isfinite(v))
            fatal(strprintf("Error: the symmetry operation '%s,%s,%s' (%s, line %d) cannot be evaluated at (%s, %s, %s).\n",
                            cif.symm_ops[k][0].c_str(), cif.symm_ops[k][1].c_str(), cif.symm_ops[k][2].c_str(),
                            file, cif.symm_lines[k], atom[0].c_str(), atom[1].c_str(), atom[2].c_str()));
          p[d] = wrap_unit(v);
        }
        cand.push_back(p);
      }
      Vec3 own;
      for (int d = 0; d < 3; ++d) own[d] = wrap_unit(TranEquivToCal(coords, std::string(1, "xyz"[d])));
      for (const Vec3 &p : merge_images(cand, own, cell, merged)) {
        cif.full_xyz[g].push_back(p);
        atoms.push_back(p);
        site.push_back(&cif.asym_labels[g][j]);
      }
      // Stopped as soon as the count is beyond reach, not after the whole expansion.
      if (atoms.size() > static_cast<std::size_t>(kMaxAtoms))
        fatal(strprintf("Error: the expanded structure of %s has more than %d atoms.\n", file, kMaxAtoms));
    }
    cif.full_counts.push_back(static_cast<int>(cif.full_xyz[g].size()));
    cif.natom += cif.full_counts.back();
  }
  if (merged.count > 0)
    warn(strprintf("Warning: %s: %d %s merged with another image of the same site closer than %g Angstrom "
                   "(largest separation %.3f Angstrom).\n",
                   file, merged.count, merged.count == 1 ? "image was" : "images were", kOneAtom, merged.largest));
  warn_coincident_sites(atoms, site);
}

void TranCifToPOS(const CIF &cif, POSCAR &poscar) {
  poscar = POSCAR();
  poscar.title = "Generated by LATTIVOX";
  poscar.latt = 1.0;
  poscar.ifix = 1;
  poscar.iflg = 0;
  poscar.resize(cif.natom, static_cast<int>(cif.elements.size()));
  int i = 0;
  for (std::size_t g = 0; g < cif.elements.size(); ++g) {
    poscar.typenum[g] = cif.full_counts[g];
    poscar.elemsym[g] = cif.elements[g];
    int z = 0;
    getAtomNum(cif.elements[g], z);
    poscar.elemnum[g] = z;
    for (const Vec3 &p : cif.full_xyz[g]) poscar.xyz[i++] = p;
  }
  copy_vec3d(cif.cell_vec, poscar.vec);
}

void TranCIFToPOSCAR(const char *cif_path, const char *poscar_path) {
  CIF cif;
  TextReader in;
  // Line by line: a file that is no CIF stops at its first over-long line.
  if (!in.open_lines(cif_path, kMaxCifLine)) missing_input(cif_path, Missing::lower);
  readcif(in, cif);
  if (!TranCellToVec(cif))
    fatal(strprintf("Error: the cell of %s (a=%g b=%g c=%g alpha=%g beta=%g gamma=%g) is no lattice.\n",
                    cif_path, cif.a, cif.b, cif.c, cif.alpha, cif.beta, cif.gamma));
  getpos_xyz(cif);
  POSCAR pos;
  TranCifToPOS(cif, pos);
  if (!write_poscar_file(poscar_path, pos)) fatal(strprintf("Error: cannot write %s (%s).\n", poscar_path, system_reason()));
  std::printf("Written %s file!\n", poscar_path);
}

// --- writer ----------------------------------------------------------------------------

void TranVecToBox(const double vec[3][3], double box[6]) {
  double len[3];
  getlength(vec, len);
  for (int k = 0; k < 3; ++k) box[k] = len[k];
  static const int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int k = 0; k < 3; ++k) {
    int i = pairs[k][0], j = pairs[k][1];
    double dot = vec[i][0] * vec[j][0] + vec[i][1] * vec[j][1] + vec[i][2] * vec[j][2];
    double c = dot / len[i] / len[j];
    if (c > 1) c = 1;     // rounding of parallel rows
    if (c < -1) c = -1;
    box[3 + k] = std::acos(c) * 180 / kPi;
  }
}

// Today's date as CIF writes dates: yyyy-mm-dd, local time.
std::string run_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "";
  if (!localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0)
    internal_error("the date of the run cannot be read");
  return text;
}

std::string cif_text(const POSCAR &pos) {
  double box[6];
  TranVecToBox(pos.vec, box);
  std::string s = "data_created_by_LATTIVOX\n";
  s += "_audit_creation_date          " + run_date() + "\n";
  s += "_pd_phase_name                     'CIF files'\n";
  static const char *const cell_tags[6] = {
      "_cell_length_a                     ", "_cell_length_b                     ",
      "_cell_length_c                     ", "_cell_angle_alpha                  ",
      "_cell_angle_beta                   ", "_cell_angle_gamma                  "};
  for (int k = 0; k < 6; ++k) {
    s += cell_tags[k];
    append_fixed(s, box[k], 0, 6);
    s += "\n";
  }
  s += "_symmetry_space_group_name_H-M       'P 1'\n";
  s += "_symmetry_Int_Tables_number            1\n";
  s += "loop_\n_symmetry_equiv_pos_as_xyz\n    'x, y, z'\n";
  s += "loop_\n   _atom_site_label\n   _atom_site_occupancy\n   _atom_site_fract_x\n"
       "   _atom_site_fract_y\n   _atom_site_fract_z\n   _atom_site_type_symbol\n";
  int i = 0;
  // Labels are numbered per element, on across the blocks of a species that
  // the POSCAR lists twice ("O Fe O"), so that no two are the same.
  std::map<std::string, int> numbered;
  for (int k = 0; k < pos.nant[1]; ++k) {
    const char *sym = pos.elemsym[k].c_str();
    int &j = numbered[pos.elemsym[k]];
    for (int n = 0; n < pos.typenum[k]; ++n, ++i, ++j) {
      s += strprintf("\t%2s%03d  1.0    ", sym, j);
      append_fixed(s, pos.xyz[i][0], 0, 6);
      s += "    ";
      append_fixed(s, pos.xyz[i][1], 0, 6);
      s += "    ";
      append_fixed(s, pos.xyz[i][2], 0, 6);
      s += "    ";
      s += pos.elemsym[k];
      s += "\n";
    }
  }
  return s;
}

void TranPOSCARToCIF(const char *poscar_path, const char *cif_path) {
  POSCAR pos;
  if (!read_poscar_file(poscar_path, pos)) missing_input(poscar_path, Missing::lower);
  if (pos.iflg != 0) fatal(strprintf("Error: the lattice of %s is singular.\n", poscar_path));
  std::string why = structure_defect(pos);
  if (!why.empty()) fatal(strprintf("Error: in %s, %s.\n", poscar_path, why.c_str()));
  if (!write_file(cif_path, cif_text(pos))) fatal(strprintf("Error: cannot write %s (%s).\n", cif_path, system_reason()));
  std::printf("Written %s file!\n", cif_path);
}
