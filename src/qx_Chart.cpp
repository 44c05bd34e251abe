/*
 * Holds a chart in memory and moves it to and from a text file of keyword lines. The add functions
 * append series, and the setters change bounds, titles and flags. Two tables tie keywords to
 * members; write and read both walk them, so one entry serves both directions. A series is written
 * as its style keywords followed by a counted block of points, and reading collects the style
 * first and turns it into a series when the block arrives. Labels come last in a written file,
 * each on one line.
 */
#include "qx_Chart.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <variant>

#include "textio.h"

namespace {

constexpr std::size_t kTextMax = 1023;  // characters a title, name or label text keeps

// A null pointer becomes an empty text, so titles, names and labels may be passed as null. Longer
// texts are cut without notice.
std::string cut_text(const char *s) {
  if (!s) return std::string();
  std::string t(s);
  if (t.size() > kTextMax) t.resize(kTextMax);
  return t;
}

template <class Get>
void add_points(ChartSeries &s, int n, Get get) {
  // A negative or zero n gives a series without points, and get is then not called, so the
  // coordinate arrays are not touched.
  s.points.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  for (int i = 0; i < n; ++i) s.points[i] = get(i);
}

void set_style(ChartSeries &s, const char *name, unsigned color, int linestyle, int linewidth,
               int symbol, int symbolsize) {
  s.NAME = cut_text(name);
  // The legend depends on the pointer, not on the text: a null name hides it, while an empty text
  // leaves it on. Callers that want a named series without a legend entry clear the flag after
  // add().
  s.LEGEND = name != nullptr;
  s.COLOR = color;
  s.LINESTYLE = linestyle;
  s.LINEWIDTH = linewidth;
  s.SYMBOL = symbol;
  s.SYMBOLSIZE = symbolsize;
  s.LINE = true;
}

}  // namespace

void Fl_Chart_QXMOD::add(int n, const double *x, const double *y, const char *name, unsigned color,
                         int linestyle, int linewidth, int symbol, int symbolsize) {
  ChartSeries s;
  add_points(s, n, [&](int i) {
    // Points are stored as float, which keeps about seven significant digits. The third value is a
    // filler of 1 here; three_column = 0 keeps it out of the file.
    return std::array<float, 4>{static_cast<float>(x[i]), static_cast<float>(y[i]), 1.0f, 0.0f};
  });
  set_style(s, name, color, linestyle, linewidth, symbol, symbolsize);
  s.three_column = 0;
  series.push_back(std::move(s));
}

void Fl_Chart_QXMOD::add(int n, const std::vector<double> &x, const std::vector<double> &y,
                         const char *name, unsigned color, int linestyle, int linewidth, int symbol,
                         int symbolsize) {
  // Only n is passed on, not the vector lengths, so n must not exceed the shorter of the two
  // vectors.
  add(n, x.data(), y.data(), name, color, linestyle, linewidth, symbol, symbolsize);
}

void Fl_Chart_QXMOD::add(int n, const double *x, const double *y, const double *z, const char *name,
                         unsigned color, int linestyle, int linewidth, int symbol, int symbolsize) {
  ChartSeries s;
  add_points(s, n, [&](int i) {
    return std::array<float, 4>{static_cast<float>(x[i]), static_cast<float>(y[i]),
                                static_cast<float>(z[i]), 0.0f};
  });
  set_style(s, name, color, linestyle, linewidth, symbol, symbolsize);
  // Makes write() use a "DATA_R:" block with all three columns, so that the third value survives a
  // round trip through the file.
  s.three_column = 1;
  series.push_back(std::move(s));
}

void Fl_Chart_QXMOD::add(int n, const std::vector<double> &x, const std::vector<double> &y,
                         const std::vector<double> &z, const char *name, unsigned color,
                         int linestyle, int linewidth, int symbol, int symbolsize) {
  add(n, x.data(), y.data(), z.data(), name, color, linestyle, linewidth, symbol, symbolsize);
}

void Fl_Chart_QXMOD::add_label(double position, const char *text, bool text_flag,
                               unsigned text_color, int text_font, int text_size, bool line_flag,
                               unsigned line_color, int line_style, int line_width) {
  ChartLabel l;
  l.position = static_cast<float>(position);
  l.text = cut_text(text);
  l.text_flag = text_flag;
  l.text_color = text_color;
  l.text_font = text_font;
  l.text_size = text_size;
  l.line_flag = line_flag;
  l.line_color = line_color;
  l.line_style = line_style;
  l.line_width = line_width;
  l.shown = true;
  labels.push_back(std::move(l));
}

// The arguments are two corners, lower left then upper right, not a pair per axis: bound(0, -5, 1,
// 5) sets x to 0 .. 1 and y to -5 .. 5.
void Fl_Chart_QXMOD::bound(double x0, double y0, double x1, double y1) {
  MINX = x0;
  MINY = y0;
  MAXX = x1;
  MAXY = y1;
}

void Fl_Chart_QXMOD::auto_bound(double f) {
  bool any = false;
  float lox = 0, hix = 0, loy = 0, hiy = 0;
  for (const ChartSeries &s : series)
    for (const auto &p : s.points) {
      // The first point sets all four limits. Starting from the zeros instead would pull the
      // origin into the bounds of data lying far from it.
      if (!any) {
        lox = hix = p[0];
        loy = hiy = p[1];
        any = true;
      }
      lox = std::min(lox, p[0]);
      hix = std::max(hix, p[0]);
      loy = std::min(loy, p[1]);
      hiy = std::max(hiy, p[1]);
    }
  // Without a point the bounds stay as they are, which read() relies on when a file holds neither
  // bounds nor data.
  if (!any) return;
  double sx = static_cast<double>(hix) - lox, sy = static_cast<double>(hiy) - loy;
  // f is the margin as a share of the span on each side: x from 0 to 10 with f = 0.05 gives -0.5
  // .. 10.5.
  MINX = lox - f * sx;
  MAXX = hix + f * sx;
  MINY = loy - f * sy;
  MAXY = hiy + f * sy;
}

void Fl_Chart_QXMOD::set_scale(double x0, double y0, double x1, double y1) {
  area_x0 = x0;
  area_w = x1 - x0;
  // The y axis is turned over: what is stored is the distance of the upper edge from 1. For y0 =
  // 0.2 and y1 = 0.9 the area starts at 0.1 and has height 0.7.
  area_y0 = 1 - y1;
  area_h = y1 - y0;
}

void Fl_Chart_QXMOD::titles(const char *x, const char *y) {
  TITLEX = cut_text(x);
  TITLEY = cut_text(y);
}

void Fl_Chart_QXMOD::set_show_flag(int i, bool on) {
  // An index outside the list is ignored, so size() - 1 may be passed even for an empty chart. The
  // two setters below behave the same way.
  if (i >= 0 && i < static_cast<int>(series.size())) series[i].LINE = on;
}

void Fl_Chart_QXMOD::set_name_flag(int i, bool on) {
  if (i >= 0 && i < static_cast<int>(series.size())) series[i].LEGEND = on;
}

void Fl_Chart_QXMOD::set_label_show_flag(int i, bool on) {
  if (i >= 0 && i < static_cast<int>(labels.size())) labels[i].shown = on;
}

// --- chart file ------------------------------------------------------------------------

namespace {

// One entry of a pair of colours.
template <class Owner>
struct ColorOf {
  // A pointer to member can name the whole array but not one of its elements, so the index is
  // carried beside it.
  unsigned (Owner::*pair)[2];
  int index;
};

// Where one value of a chart-file keyword lives: a member of the chart or of
// one of its series.
template <class Owner>
using Field = std::variant<std::string Owner::*, int Owner::*, unsigned Owner::*, bool Owner::*,
                           double Owner::*, ColorOf<Owner>>;

// Hands the value a field names in owner (const or not) to fn.
template <class Owner, class O, class F>
void with_field(const Field<Owner> &f, O &owner, F fn) {
  // The owner's constness is deduced, so the same table entry yields a readable member for
  // put_keyword and a writable one for get_keyword.
  std::visit(
      [&](auto member) {
        if constexpr (std::is_same_v<decltype(member), ColorOf<Owner>>)
          fn((owner.*member.pair)[member.index]);
        else
          fn(owner.*member);
      },
      f);
}

// One keyword line: "KEY:" and its values, in order, separated by blanks.
template <class Owner>
struct Keyword {
  const char *key;
  std::vector<Field<Owner>> fields;
};

// The header keywords of the chart file, in the order written.
const std::vector<Keyword<Fl_Chart_QXMOD>> &chart_keywords() {
  using C = Fl_Chart_QXMOD;
  // Built once, at the first call. A new row is enough to have a setting both written and read.
  // The keys, with their colon and exact spelling, are the file format itself: changing one makes
  // read() pass over that line in existing files.
  static const std::vector<Keyword<C>> table = {
      {"TITLEX:", {&C::TITLEX}},
      {"TITLEY:", {&C::TITLEY}},
      {"TITLE_FONT:", {&C::TITLE_FONT}},
      {"TITLE_SIZE:", {&C::TITLE_SIZE}},
      {"AERAX:", {&C::area_x0, &C::area_w}},
      {"AERAY:", {&C::area_y0, &C::area_h}},
      {"SHOW_TITLEX:", {&C::SHOW_TITLEX}},
      {"SHOW_TITLEY:", {&C::SHOW_TITLEY}},
      {"MINX:", {&C::MINX}},
      {"MAXX:", {&C::MAXX}},
      {"MINY:", {&C::MINY}},
      {"MAXY:", {&C::MAXY}},
      {"AXIS_FONT:", {&C::AXIS_FONT}},
      {"AXIS_SIZE:", {&C::AXIS_SIZE}},
      {"AXIS_COLOR:", {ColorOf<C>{&C::AXIS_COLOR, 0}, ColorOf<C>{&C::AXIS_COLOR, 1}}},
      {"AXIS_WIDTH:", {&C::AXIS_WIDTH}},
      {"TICKMODE:", {&C::TICKMODE}},
      {"TICKX:", {&C::TICKX}},
      {"TICKY:", {&C::TICKY}},
      {"LEGEND_ALL:", {&C::LEGEND_ALL}},
      {"LEGEND_FONT:", {&C::LEGEND_FONT}},
      {"LEGEND_SIZE:", {&C::LEGEND_SIZE}},
      {"LEGEND_POS:", {&C::LEGEND_POS}},
      {"LEGEND_MODE:", {&C::LEGEND_MODE}},
  };
  return table;
}

// The keywords that open every series, before its "DATA:" or "DATA_R:" block.
const std::vector<Keyword<ChartSeries>> &series_keywords() {
  using S = ChartSeries;
  static const std::vector<Keyword<S>> table = {
      {"NAME:", {&S::NAME}},           {"COLOR:", {&S::COLOR}},   {"LINESTYLE:", {&S::LINESTYLE}},
      {"LINEWIDTH:", {&S::LINEWIDTH}}, {"SYMBOL:", {&S::SYMBOL}}, {"SYMBOLSIZE:", {&S::SYMBOLSIZE}},
      {"LEGEND:", {&S::LEGEND}},       {"LINE:", {&S::LINE}},
  };
  return table;
}

// One keyword line of `owner`: texts as they are, numbers as "%d" and "%lf".
template <class Owner>
void put_keyword(std::string &out, const Keyword<Owner> &k, const Owner &owner) {
  out += k.key;
  for (const Field<Owner> &f : k.fields) {
    out += ' ';
    with_field(f, owner, [&](const auto &v) {
      using T = std::decay_t<decltype(v)>;
      // The type decides the form: a double gets six decimals, as in "MINX: -0.500000", while
      // flags and colours go out as whole numbers, a flag as 0 or 1.
      if constexpr (std::is_same_v<T, std::string>) out += v.c_str();
      else if constexpr (std::is_same_v<T, double>) out += strprintf("%lf", v);
      else out += strprintf("%d", static_cast<int>(v));
    });
  }
  out += '\n';
}

// The words of a chart-file line after its keyword, one at a time; a missing
// word is an empty text or the number 0.
struct WordCursor {
  const std::vector<std::string_view> &w;
  std::size_t k = 1;
  std::string word() { return k < w.size() ? std::string(w[k++]) : std::string(); }
  bool has() const { return k < w.size(); }
  double real() { return word_to_real(word()); }
  long integer() { return word_to_long(word()); }
};

// Reads the values of a keyword line into `owner` (a text takes one word).
template <class Owner>
void get_keyword(WordCursor &c, const Keyword<Owner> &k, Owner &owner) {
  for (const Field<Owner> &f : k.fields)
    with_field(f, owner, [&](auto &v) {
      using T = std::decay_t<decltype(v)>;
      if constexpr (std::is_same_v<T, std::string>) v = c.word();
      else if constexpr (std::is_same_v<T, double>) v = c.real();
      else if constexpr (std::is_same_v<T, bool>) v = c.integer() != 0;
      else v = static_cast<T>(c.integer());
    });
}

template <class Owner>
const Keyword<Owner> *find_keyword(const std::vector<Keyword<Owner>> &table, std::string_view key) {
  // The whole word has to match, colon included, so "MINX" without its colon is not found.
  for (const Keyword<Owner> &k : table)
    if (key == k.key) return &k;
  return nullptr;
}

}  // namespace

bool Fl_Chart_QXMOD::write(const char *path) const {
  TextWriter w;
  if (!w.open(path)) return false;
  std::string &b = w.buffer();
  for (const auto &k : chart_keywords()) put_keyword(b, k, *this);
  for (const ChartSeries &s : series) {
    for (const auto &k : series_keywords()) put_keyword(b, k, s);
    int columns = s.three_column ? 3 : 2;
    b += s.three_column ? "DATA_R: " : "DATA: ";
    // read() takes exactly this many lines as points, so the count must agree with the lines that
    // follow.
    append_int(b, static_cast<long>(s.points.size()));
    b += '\n';
    for (const auto &p : s.points) {
      // A point's line built with room for its longest text, then appended.
      char line[3 * (fixed_room(0, 6) + 1)];
      char *q = line;
      for (int c = 0; c < columns; ++c) {
        if (c) *q++ = '\t';
        q = put_fixed(q, static_cast<double>(p[c]), 0, 6);
      }
      *q++ = '\n';
      b.append(line, static_cast<std::size_t>(q - line));
      // Called after each point so that a long series need not gather in the buffer as a whole.
      w.maybe_flush();
    }
  }
  for (const ChartLabel &l : labels)
    b += strprintf("LABEL: %lf %s %d %d %d %d %d %d %d %d %d\n", static_cast<double>(l.position),
                   l.text.c_str(), l.text_flag ? 1 : 0, l.shown ? 1 : 0, static_cast<int>(l.text_color),
                   l.text_font, l.text_size, l.line_flag ? 1 : 0, static_cast<int>(l.line_color),
                   l.line_style, l.line_width);
  // The outcome of the commit is the outcome of the whole write, so callers learn of a failure
  // only here or from open.
  return w.commit();
}

namespace {

// The style a series block starts with before its keywords are read.
ChartSeries pending_style(const std::string &name) {
  // Sets what a block gets if it omits a keyword. read() takes a fresh one after every data block,
  // so no style carries over from one series to the next.
  ChartSeries st;
  st.NAME = name;
  st.LINEWIDTH = 2;
  st.SYMBOLSIZE = 3;
  st.LEGEND = true;
  return st;
}

}  // namespace

void Fl_Chart_QXMOD::read(const char *path) {
  // The old series and labels go before the file is opened, so a failed open leaves an empty
  // chart, with titles, bounds and other settings unchanged.
  series.clear();
  labels.clear();
  TextReader in;
  if (!in.open(path)) return;
  // Values a file without their keywords leaves at these; bounds only when given.
  const double bounds[4] = {MINX, MINY, MAXX, MAXY};
  bound(0, 0, 1, 1);
  bool bounds_seen = false;
  TITLEX.clear();
  TITLEY.clear();
  AXIS_COLOR[0] = AXIS_COLOR[1] = 56;
  TICKX = TICKY = 0;
  AXIS_WIDTH = 0;
  ChartSeries st = pending_style("");
  int label_lines = 0;
  std::string_view line;
  while (in.getline(line)) {
    std::vector<std::string_view> words = split_words(line);
    if (words.empty()) continue;
    std::string_view key = words[0];
    WordCursor c{words};
    if (const auto *k = find_keyword(chart_keywords(), key)) {
      get_keyword(c, *k, *this);
      bounds_seen = bounds_seen || key == "MINX:" || key == "MAXX:" || key == "MINY:" || key == "MAXY:";
    } else if (key == "SYMBOL:") {
      st.SYMBOL = static_cast<int>(c.integer() % 15);  // the viewer draws 15 symbols
    } else if (const auto *series_key = find_keyword(series_keywords(), key)) {
      get_keyword(c, *series_key, st);
    } else if (key == "DATA:" || key == "DATA_R:") {
      bool three = key == "DATA_R:";
      long n = c.integer();
      if (n > 0) {
        std::vector<double> x, y, z;
        std::string_view row;
        // Ends at the announced count or at the end of the file, whichever comes first; the series
        // then has as many points as rows were read. A blank row counts as a point at (0, 0).
        for (long i = 0; i < n && in.getline(row); ++i) {
          std::vector<std::string_view> v = split_words(row);
          WordCursor r{v, 0};
          x.push_back(r.real());
          y.push_back(r.real());
          z.push_back(three ? r.real() : 1.0);
        }
        int m = static_cast<int>(x.size());
        if (three)
          add(m, x.data(), y.data(), z.data(), st.NAME.c_str(), st.COLOR, st.LINESTYLE, st.LINEWIDTH,
              st.SYMBOL, st.SYMBOLSIZE);
        else
          add(m, x.data(), y.data(), st.NAME.c_str(), st.COLOR, st.LINESTYLE, st.LINEWIDTH, st.SYMBOL,
              st.SYMBOLSIZE);
        // add() has just set both flags to true for a named series, so the values read from the
        // file are put back afterwards.
        series.back().LEGEND = st.LEGEND;
        series.back().LINE = st.LINE;
      }
      st = pending_style(strprintf("LINE %d", static_cast<int>(series.size())));
    } else if (key == "LABEL:") {
      ChartLabel l;
      l.position = static_cast<float>(c.real());
      l.text = c.word();
      // These stand in for values absent from the end of a short line: text flag off, shown, line
      // flag on. The first label line gets width 2 and later ones 1.
      const int defaults[9] = {0, 1, 56, 8, 22, 1, 56, 1, label_lines == 0 ? 2 : 1};
      int v[9];
      for (int i = 0; i < 9; ++i) v[i] = c.has() ? static_cast<int>(c.integer()) : defaults[i];
      l.text_flag = v[0] != 0;
      l.shown = v[1] != 0;
      l.text_color = static_cast<unsigned>(v[2]);
      l.text_font = v[3];
      l.text_size = v[4];
      l.line_flag = v[5] != 0;
      l.line_color = static_cast<unsigned>(v[6]);
      l.line_style = v[7];
      l.line_width = v[8];
      labels.push_back(std::move(l));
      ++label_lines;
    }
  }
  if (!bounds_seen) {
    // The order matters: auto_bound replaces the restored bounds when there are points, and leaves
    // them in force when there are none.
    bound(bounds[0], bounds[1], bounds[2], bounds[3]);
    auto_bound(0.05);
  }
}
