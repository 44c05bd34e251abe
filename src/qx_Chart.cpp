#include "qx_Chart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "textio.h"

namespace {

constexpr std::size_t kTextMax = 1023;  // characters a title, name or label text keeps

std::string cut_text(const char *s) {
  if (!s) return std::string();
  std::string t(s);
  if (t.size() > kTextMax) t.resize(kTextMax);
  return t;
}

template <class Get>
void add_points(ChartSeries &s, int n, Get get) {
  s.points.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  for (int i = 0; i < n; ++i) s.points[i] = get(i);
}

void set_style(ChartSeries &s, const char *name, unsigned color, int linestyle, int linewidth,
               int symbol, int symbolsize) {
  s.NAME = cut_text(name);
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
    return std::array<float, 4>{static_cast<float>(x[i]), static_cast<float>(y[i]), 1.0f, 0.0f};
  });
  set_style(s, name, color, linestyle, linewidth, symbol, symbolsize);
  s.three_column = 0;
  series.push_back(std::move(s));
}

void Fl_Chart_QXMOD::add(int n, const std::vector<double> &x, const std::vector<double> &y,
                         const char *name, unsigned color, int linestyle, int linewidth, int symbol,
                         int symbolsize) {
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
  if (!any) return;
  double sx = static_cast<double>(hix) - lox, sy = static_cast<double>(hiy) - loy;
  MINX = lox - f * sx;
  MAXX = hix + f * sx;
  MINY = loy - f * sy;
  MAXY = hiy + f * sy;
}

void Fl_Chart_QXMOD::set_scale(double x0, double y0, double x1, double y1) {
  area_x0 = x0;
  area_w = x1 - x0;
  area_y0 = 1 - y1;
  area_h = y1 - y0;
}

void Fl_Chart_QXMOD::titles(const char *x, const char *y) {
  TITLEX = cut_text(x);
  TITLEY = cut_text(y);
}

void Fl_Chart_QXMOD::set_show_flag(int i, bool on) {
  if (i >= 0 && i < static_cast<int>(series.size())) series[i].LINE = on;
}

void Fl_Chart_QXMOD::set_name_flag(int i, bool on) {
  if (i >= 0 && i < static_cast<int>(series.size())) series[i].LEGEND = on;
}

void Fl_Chart_QXMOD::set_label_show_flag(int i, bool on) {
  if (i >= 0 && i < static_cast<int>(labels.size())) labels[i].shown = on;
}

// --- chart file ------------------------------------------------------------------------

bool Fl_Chart_QXMOD::write(const char *path) const {
  TextWriter w;
  if (!w.open(path)) return false;
  std::string &b = w.buffer();
  b += strprintf("TITLEX: %s\n", TITLEX.c_str());
  b += strprintf("TITLEY: %s\n", TITLEY.c_str());
  b += strprintf("TITLE_FONT: %d\n", TITLE_FONT);
  b += strprintf("TITLE_SIZE: %d\n", TITLE_SIZE);
  b += strprintf("AERAX: %lf %lf\n", area_x0, area_w);
  b += strprintf("AERAY: %lf %lf\n", area_y0, area_h);
  b += strprintf("SHOW_TITLEX: %d\n", SHOW_TITLEX ? 1 : 0);
  b += strprintf("SHOW_TITLEY: %d\n", SHOW_TITLEY ? 1 : 0);
  b += strprintf("MINX: %lf\nMAXX: %lf\n", MINX, MAXX);
  b += strprintf("MINY: %lf\nMAXY: %lf\n", MINY, MAXY);
  b += strprintf("AXIS_FONT: %d\n", AXIS_FONT);
  b += strprintf("AXIS_SIZE: %d\n", AXIS_SIZE);
  b += strprintf("AXIS_COLOR: %d %d\n", static_cast<int>(AXIS_COLOR[0]), static_cast<int>(AXIS_COLOR[1]));
  b += strprintf("AXIS_WIDTH: %d\n", AXIS_WIDTH);
  b += strprintf("TICKMODE: %d\n", TICKMODE);
  b += strprintf("TICKX: %lf\n", TICKX);
  b += strprintf("TICKY: %lf\n", TICKY);
  b += strprintf("LEGEND_ALL: %d\n", LEGEND_ALL ? 1 : 0);
  b += strprintf("LEGEND_FONT: %d\n", LEGEND_FONT);
  b += strprintf("LEGEND_SIZE: %d\n", LEGEND_SIZE);
  b += strprintf("LEGEND_POS: %d\n", LEGEND_POS);
  b += strprintf("LEGEND_MODE: %d\n", LEGEND_MODE);
  for (const ChartSeries &s : series) {
    b += strprintf("NAME: %s\nCOLOR: %d\nLINESTYLE: %d\nLINEWIDTH: %d\nSYMBOL: %d\nSYMBOLSIZE: %d\n"
                   "LEGEND: %d\nLINE: %d\n",
                   s.NAME.c_str(), static_cast<int>(s.COLOR), s.LINESTYLE, s.LINEWIDTH, s.SYMBOL,
                   s.SYMBOLSIZE, s.LEGEND ? 1 : 0, s.LINE ? 1 : 0);
    int columns = s.three_column ? 3 : 2;
    b += s.three_column ? "DATA_R: " : "DATA: ";
    append_int(b, static_cast<long>(s.points.size()));
    b += '\n';
    for (const auto &p : s.points) {
      for (int c = 0; c < columns; ++c) {
        if (c) b += '\t';
        append_fixed(b, static_cast<double>(p[c]), 0, 6);
      }
      b += '\n';
      w.maybe_flush();
    }
  }
  for (const ChartLabel &l : labels)
    b += strprintf("LABEL: %lf %s %d %d %d %d %d %d %d %d %d\n", static_cast<double>(l.position),
                   l.text.c_str(), l.text_flag ? 1 : 0, l.shown ? 1 : 0, static_cast<int>(l.text_color),
                   l.text_font, l.text_size, l.line_flag ? 1 : 0, static_cast<int>(l.line_color),
                   l.line_style, l.line_width);
  return w.commit();
}

namespace {

// The words of a chart-file line after its keyword, one at a time; a missing
// word is an empty text or the number 0.
struct WordCursor {
  const std::vector<std::string_view> &w;
  std::size_t k = 1;
  std::string next() { return k < w.size() ? std::string(w[k++]) : std::string(); }
  bool has() const { return k < w.size(); }
  double real() { return std::strtod(next().c_str(), nullptr); }
  long integer() { return std::strtol(next().c_str(), nullptr, 10); }
};

struct PendingStyle {
  std::string name;
  unsigned color = 0;
  int linestyle = 0, linewidth = 2, symbol = 0, symbolsize = 3;
  bool legend = true, line = true;
};

}  // namespace

void Fl_Chart_QXMOD::read(const char *path) {
  series.clear();
  labels.clear();
  TextReader in;
  if (!in.open(path)) return;
  bool bounds_seen = false;
  double minx = 0, miny = 0, maxx = 1, maxy = 1;
  std::string tx, ty;
  unsigned axis_color[2] = {56, 56};
  double tickx = 0, ticky = 0;
  int axis_width = 0;
  PendingStyle st;
  int label_lines = 0;
  std::string_view line;
  while (in.getline(line)) {
    std::vector<std::string_view> words = split_blank_words(line);
    if (words.empty()) continue;
    std::string_view key = words[0];
    WordCursor c{words};
    if (key == "AERAX:") {
      area_x0 = c.real();
      area_w = c.real();
    } else if (key == "AERAY:") {
      area_y0 = c.real();
      area_h = c.real();
    } else if (key == "TITLEX:") {
      tx = c.next();
    } else if (key == "TITLEY:") {
      ty = c.next();
    } else if (key == "TITLE_FONT:") { TITLE_FONT = c.integer();
    } else if (key == "TITLE_SIZE:") { TITLE_SIZE = c.integer();
    } else if (key == "AXIS_FONT:") { AXIS_FONT = c.integer();
    } else if (key == "AXIS_SIZE:") { AXIS_SIZE = c.integer();
    } else if (key == "TICKMODE:") { TICKMODE = c.integer();
    } else if (key == "LEGEND_FONT:") { LEGEND_FONT = c.integer();
    } else if (key == "LEGEND_SIZE:") { LEGEND_SIZE = c.integer();
    } else if (key == "LEGEND_POS:") { LEGEND_POS = c.integer();
    } else if (key == "LEGEND_MODE:") { LEGEND_MODE = c.integer();
    } else if (key == "SHOW_TITLEX:") { SHOW_TITLEX = c.integer() != 0;
    } else if (key == "SHOW_TITLEY:") { SHOW_TITLEY = c.integer() != 0;
    } else if (key == "LEGEND_ALL:") { LEGEND_ALL = c.integer() != 0;
    } else if (key == "MINX:") { minx = c.real(); bounds_seen = true;
    } else if (key == "MAXX:") { maxx = c.real(); bounds_seen = true;
    } else if (key == "MINY:") { miny = c.real(); bounds_seen = true;
    } else if (key == "MAXY:") { maxy = c.real(); bounds_seen = true;
    } else if (key == "AXIS_COLOR:") {
      axis_color[0] = static_cast<unsigned>(c.integer());
      axis_color[1] = static_cast<unsigned>(c.integer());
    } else if (key == "AXIS_WIDTH:") { axis_width = c.integer();
    } else if (key == "TICKX:") { tickx = c.real();
    } else if (key == "TICKY:") { ticky = c.real();
    } else if (key == "NAME:") { st.name = c.next();
    } else if (key == "COLOR:") { st.color = static_cast<unsigned>(c.integer());
    } else if (key == "LINESTYLE:") { st.linestyle = c.integer();
    } else if (key == "LINEWIDTH:") { st.linewidth = c.integer();
    } else if (key == "SYMBOL:") { st.symbol = static_cast<int>(c.integer() % 15);
    } else if (key == "SYMBOLSIZE:") { st.symbolsize = c.integer();
    } else if (key == "LEGEND:") { st.legend = c.integer() != 0;
    } else if (key == "LINE:") { st.line = c.integer() != 0;
    } else if (key == "DATA:" || key == "DATA_R:") {
      bool three = key == "DATA_R:";
      long n = c.integer();
      if (n > 0) {
        std::vector<double> x, y, z;
        std::string_view row;
        for (long i = 0; i < n && in.getline(row); ++i) {
          std::vector<std::string_view> v = split_blank_words(row);
          WordCursor r{v, 0};
          x.push_back(r.real());
          y.push_back(r.real());
          z.push_back(three ? r.real() : 1.0);
        }
        int m = static_cast<int>(x.size());
        if (three)
          add(m, x.data(), y.data(), z.data(), st.name.c_str(), st.color, st.linestyle, st.linewidth,
              st.symbol, st.symbolsize);
        else
          add(m, x.data(), y.data(), st.name.c_str(), st.color, st.linestyle, st.linewidth,
              st.symbol, st.symbolsize);
        series.back().LEGEND = st.legend;
        series.back().LINE = st.line;
      }
      st = PendingStyle();
      st.name = strprintf("LINE %d", static_cast<int>(series.size()));
    } else if (key == "LABEL:") {
      ChartLabel l;
      l.position = static_cast<float>(c.real());
      l.text = c.next();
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
  if (bounds_seen)
    bound(minx, miny, maxx, maxy);
  else
    auto_bound(0.05);
  TITLEX = tx;
  TITLEY = ty;
  AXIS_COLOR[0] = axis_color[0];
  AXIS_COLOR[1] = axis_color[1];
  TICKX = tickx;
  TICKY = ticky;
  AXIS_WIDTH = axis_width;
}
