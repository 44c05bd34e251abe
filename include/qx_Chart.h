// The chart model: one two-dimensional line chart (axis ranges and ticks,
// titles, fonts, plot area, series of points with their drawing attributes and
// labels at x positions) and its chart file, a keyword text ("TITLEX:" ...
// "LEGEND_MODE:", series blocks "DATA:"/"DATA_R:", "LABEL:" lines) read by an
// outside plotting viewer. `write` produces the file, `read` parses one back.
#ifndef LATTIVOX_QX_CHART_H
#define LATTIVOX_QX_CHART_H

#include <array>
#include <string>
#include <vector>

// One series of a chart.
struct ChartSeries {
  std::vector<std::array<float, 4>> points;  // (x, y, third value, 0); third is 1.0 in a two-column series
  unsigned COLOR = 0;        // viewer colour number
  int LINEWIDTH = 0;         // line width (viewer units)
  int LINESTYLE = 0;         // viewer line style number
  int SYMBOL = 0;            // viewer symbol number
  int SYMBOLSIZE = 0;        // symbol size (viewer units)
  std::string NAME;          // series name, at most 1023 characters are written
  bool LEGEND = false;       // listed in the legend
  bool LINE = true;          // drawn
  int three_column = 0;      // 0: written under "DATA:", 1: under "DATA_R:" with the third value
};

// One label placed at an x position (k-point labels of band charts).
struct ChartLabel {
  float position = 0;        // x position, single precision
  bool text_flag = false;
  unsigned line_color = 56;
  int line_width = 1;
  int line_style = 1;
  std::string text;          // one word
  bool shown = true;
  bool line_flag = true;
  unsigned text_color = 56;
  int text_font = 8;
  int text_size = 22;
};

class Fl_Chart_QXMOD {
public:
  std::vector<ChartSeries> series;     // in the order added
  std::vector<ChartLabel> labels;      // in the order added
  double MINX = 0, MAXX = 0, MINY = 0, MAXY = 0;  // axis ranges
  double TICKX = 0, TICKY = 0;                     // tick spacings
  double area_x0 = 0.14, area_y0 = 0.01, area_h = 0.86, area_w = 0.85;  // plot area, window fractions
  bool SHOW_TITLEX = true, SHOW_TITLEY = true;
  std::string TITLEX, TITLEY;          // axis titles
  unsigned AXIS_COLOR[2] = {56, 56};
  int AXIS_WIDTH = 1;
  int LEGEND_POS = 0;
  bool LEGEND_ALL = true;
  int LEGEND_MODE = 1;
  int TICKMODE = 1;
  int TITLE_FONT = 8, TITLE_SIZE = 22;
  int AXIS_FONT = 8, AXIS_SIZE = 22;
  int LEGEND_FONT = 8, LEGEND_SIZE = 15;

  Fl_Chart_QXMOD() = default;
  Fl_Chart_QXMOD(const Fl_Chart_QXMOD &) = delete;
  Fl_Chart_QXMOD &operator=(const Fl_Chart_QXMOD &) = delete;
  Fl_Chart_QXMOD(Fl_Chart_QXMOD &&) = default;
  Fl_Chart_QXMOD &operator=(Fl_Chart_QXMOD &&) = default;

  // Two-column series of n points (x[i], y[i]); a null name leaves the series
  // out of the legend.
  void add(int n, const std::vector<double> &x, const std::vector<double> &y, const char *name,
           unsigned color, int linestyle, int linewidth, int symbol, int symbolsize);
  void add(int n, const double *x, const double *y, const char *name, unsigned color,
           int linestyle, int linewidth, int symbol, int symbolsize);
  // Three-column series (x[i], y[i], z[i]).
  void add(int n, const std::vector<double> &x, const std::vector<double> &y,
           const std::vector<double> &z, const char *name, unsigned color, int linestyle,
           int linewidth, int symbol, int symbolsize);
  void add(int n, const double *x, const double *y, const double *z, const char *name,
           unsigned color, int linestyle, int linewidth, int symbol, int symbolsize);
  void add_label(double position, const char *text, bool text_flag, unsigned text_color,
                 int text_font, int text_size, bool line_flag, unsigned line_color,
                 int line_style, int line_width);

  void bound(double x0, double y0, double x1, double y1);
  void auto_bound(double f);
  // No command calls set_scale, set_axis_width, set_axis_color,
  // show_titles, set_show_flag, set_label_show_flag, clear or clear_label:
  // the converters keep the defaults; the members can be set directly.
  void set_scale(double x0, double y0, double x1, double y1);
  void set_axis_width(int w) { AXIS_WIDTH = w; }
  void set_axis_color(unsigned a, unsigned b) { AXIS_COLOR[0] = a; AXIS_COLOR[1] = b; }
  void space(double tickx, double ticky) { TICKX = tickx; TICKY = ticky; }
  void titles(const char *x, const char *y);
  void show_titles(bool x, bool y) { SHOW_TITLEX = x; SHOW_TITLEY = y; }
  void set_show_flag(int i, bool on);
  void set_name_flag(int i, bool on);
  void set_label_show_flag(int i, bool on);
  void clear() { series.clear(); }
  void clear_label() { labels.clear(); }

  // Writes the chart file (through a temporary name); a path that cannot be
  // created writes nothing and prints nothing: the result is false then.
  bool write(const char *path) const;
  // Replaces the content by that of a chart file. No command calls it; the
  // chart harnesses of fuzz/ and the tests read written charts back with it.
  void read(const char *path);
};

#endif
