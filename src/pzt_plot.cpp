/*
 * Turns band tables, densities of states and formation enthalpies into chart files. A converter
 * gathers the ranges of its columns, frames a chart with them, adds the curves as series, then a
 * zero line, and writes the file. The order matters because the zero lines span the bounds that
 * framing has set. A converter hands back the name of the chart, an empty text meaning that its
 * table could not be read, and announce_chart reports it. The hull part keeps the lowest point per
 * composition, reduces these to their lower envelope and draws it over the points themselves.
 */
#include "pzt_plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "dos_table.h"
#include "outcar.h"
#include "read_write.h"
#include "textio.h"

const std::vector<unsigned> qx_color = {88, 216, 63, 95, 248, 72, 136, 60, 76, 152};

// The palette is used cyclically, so a chart may hold more series than there are colours: k = 12
// with ten entries takes index 2, which is 63.
unsigned qx_color_at(std::size_t k) { return qx_color[k % qx_color.size()]; }

namespace {

constexpr unsigned kAxisColor = 56;  // axes, zero lines and k-point labels

bool blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool has_hash(std::string_view line) { return line.find('#') != std::string_view::npos; }

// Leading numbers of a line, as "%lf%lf..." would read them; missing ones stay 0.
void row_values(std::string_view line, double *v, int n) {
  for (int i = 0; i < n; ++i) v[i] = 0;
  parse_doubles(line, v, n);
}

// Starts inverted, with lo above hi, so that the first value taken becomes both ends (take(5)
// gives 5 .. 5) and a range that never took a value is still recognised by empty().
struct Range {
  double lo = 1000000, hi = -1000000;
  void take(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  bool empty() const { return lo > hi; }
};

// Widens the ranges by a tenth of their span on each side, sets the tick
// spacings (an eighth of the x span, a fifth of the y span, whole numbers) and
// the bounds; an empty range becomes 0 .. 0.
void frame_chart(Fl_Chart_QXMOD &chart, Range x, Range y) {
  if (x.empty()) x.lo = x.hi = 0;
  if (y.empty()) y.lo = y.hi = 0;
  // Both margins come from the unwidened ranges. For x from 0 to 80 the margin is 8, the bounds
  // are -8 and 88, and the tick is trunc(0.125 * 96) = 12.
  double dx = 0.1 * (x.hi - x.lo), dy = 0.1 * (y.hi - y.lo);
  double minx = x.lo - dx, maxx = x.hi + dx, miny = y.lo - dy, maxy = y.hi + dy;
  chart.space(std::trunc(0.125 * (maxx - minx)), std::trunc((maxy - miny) / 5));
  chart.bound(minx, miny, maxx, maxy);
}

// Band table as the converters read it: nb bands of nk points, each point a
// distance and `values` further numbers.
struct BandTable {
  // values must be set before read_band_rows runs, because it fixes the size of a point and
  // thereby the size of data.
  int nk = 0, nb = 0, values = 0;
  std::vector<double> data;  // [band][point][1 + values]
  // All numbers lie in one flat array, band after band. With nk = 50 and values = 2, point(1, 3)
  // starts at (50 + 3) * 3 = 159. The pointer is good for 1 + values numbers, and b and k are not
  // checked here.
  double *point(int b, int k) { return &data[(static_cast<std::size_t>(b) * nk + k) * (1 + values)]; }
};

// Reads line 2 counts and the band rows after it. parse_row fills one point.
template <class ParseRow>
void read_band_rows(TextReader &in, BandTable &t, ParseRow parse_row) {
  std::string_view line;
  long nk = 0, nb = 0;
  if (in.getline(line)) {
    // The counts stand after the first run of colons, points before bands. If the colon or the
    // first number is missing, both stay 0 and the table ends up empty.
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      while (colon < line.size() && line[colon] == ':') ++colon;
      const char *p = line.data() + colon, *e = line.data() + line.size();
      if (parse_long(p, e, nk)) parse_long(p, e, nb);
    }
  }
  // No table holds more bands than band lines, more points than lines, or
  // more points in all than lines; the counts are capped so that a damaged
  // line 2 cannot make the table larger than the file.
  long lines = 0, hashes = 0;
  for (const char *p = in.cursor(); p < in.end(); ++p)
    if (*p == '\n') ++lines;
    else if (*p == '#') ++hashes;
  t.nk = static_cast<int>(std::clamp(nk, 0L, lines + 1));
  long most_bands = t.nk > 0 ? std::min(hashes, (lines + 1) / t.nk + 1) : hashes;
  t.nb = static_cast<int>(std::clamp(nb, 0L, most_bands));
  t.data.assign(static_cast<std::size_t>(t.nk) * t.nb * (1 + t.values), 0.0);
  int band = -1, count = 0;
  while (in.getline(line)) {
    if (blank_line(line)) continue;
    // A line with a hash opens the next band and restarts its point count. Rows before the first
    // such line belong to no band, which is why band starts at -1.
    if (has_hash(line)) {
      ++band;
      count = 0;
      continue;
    }
    // Rows beyond the announced counts are passed over instead of stored, and points whose rows
    // are absent keep the zeros from assign. This test is what keeps point() inside the array.
    if (band >= 0 && band < t.nb && count < t.nk) parse_row(line, t.point(band, count));
    ++count;
  }
}

// The x range is taken from the first band alone, on the ground that the bands share one k-path.
// It needs at least one band, hence the test on nb.
void band_ranges(BandTable &t, Range &x, Range &y) {
  if (t.nb > 0)
    for (int k = 0; k < t.nk; ++k) x.take(t.point(0, k)[0]);
  for (int b = 0; b < t.nb; ++b)
    for (int k = 0; k < t.nk; ++k) y.take(t.point(b, k)[1]);
}

std::vector<double> band_column(BandTable &t, int b, int column) {
  std::vector<double> v(t.nk);
  for (int k = 0; k < t.nk; ++k) v[k] = t.point(b, k)[column];
  return v;
}

// Writes the chart and gives its name to announce; a chart that cannot be
// written ends the run (it is never announced as written).
std::string write_chart(const Fl_Chart_QXMOD &chart, const std::string &name) {
  if (!chart.write(name.c_str())) fatal(name + " cannot be written (" + system_reason() + ")!\n");
  return name;
}

void add_dos_series(Fl_Chart_QXMOD &chart, const std::vector<double> &energy,
                    const std::vector<double> &column, const std::string &name, unsigned color) {
  // The chart reads n entries from both vectors, so n is the shorter length. This lets the down
  // columns of one table be drawn on the energies of another.
  int n = static_cast<int>(std::min(energy.size(), column.size()));
  chart.add(n, energy, column, name.c_str(), color, 0, 2, 0, 3);
}

}  // namespace

// Cuts at the first dot of the whole path: "band.dat" becomes "band.pzt", and "DOS.up.dat" becomes
// "DOS.pzt". A path without a dot keeps its full text, since substr accepts npos as a length.
std::string convert_name(const std::string &path) { return path.substr(0, path.find('.')) + ".pzt"; }

void announce_chart(const std::string &chart, std::string &report) {
  // The converters return an empty name when their table could not be read, and then nothing is
  // reported as written.
  if (!chart.empty()) report += "Written " + chart + " File!\n";
}

void announce_chart(const std::string &chart) {
  std::string report;
  announce_chart(chart, report);
  std::fputs(report.c_str(), stdout);
}

void insert_kpath(Fl_Chart_QXMOD &chart, std::string_view klabels) {
  TextReader in;
  in.assign(std::string(klabels), "KLABELS");
  std::string_view line;
  // The first line is a heading and is dropped. The labels end at the first blank line, so
  // whatever comes after it is ignored; an empty text gives no labels at all.
  in.getline(line);
  while (in.getline(line) && !blank_line(line)) {
    std::vector<std::string_view> w = split_words(line);
    std::string label = w.empty() ? std::string() : std::string(w[0]);
    double x = w.size() > 1 ? word_to_real(w[1]) : 0.0;
    chart.add_label(x, label.c_str(), false, kAxisColor, 8, 15, true, kAxisColor, 1, 1);
  }
}

void addbenchmarkX(Fl_Chart_QXMOD &chart) {
  // Takes its ends from the chart's present bounds, so it has to follow frame_chart; called
  // earlier it would span whatever bounds the chart held before.
  double x[2] = {chart.MINX, chart.MAXX}, y[2] = {0, 0};
  chart.add(2, x, y, "NULL", kAxisColor, 1, 2, 0, 3);
  // "NULL" is an ordinary text, not a null pointer, so add() switches the legend on for this line.
  // It is switched off again here, for the series just appended.
  chart.set_name_flag(static_cast<int>(chart.series.size()) - 1, false);
}

void addbenchmarkY(Fl_Chart_QXMOD &chart) {
  double x[2] = {0, 0}, y[2] = {chart.MINY, chart.MAXY};
  chart.add(2, x, y, "NULL", kAxisColor, 1, 2, 0, 3);
  chart.set_name_flag(static_cast<int>(chart.series.size()) - 1, false);
}

void bound_fix(double &minx, double &maxx, double &miny, double &maxy) {
  double dx = 0.1 * (maxx - minx), dy = 0.1 * (maxy - miny);
  minx -= dx;
  maxx += dx;
  miny -= dy;
  maxy += dy;
}

namespace {

// The text of a file, false when it cannot be read.
bool file_text(const std::string &path, std::string &text) {
  TextReader in;
  if (!in.open(path)) return false;
  text.assign(in.cursor(), in.size());
  return true;
}

}  // namespace

std::string convert_basic_band(const std::string &path, int ispin) {
  std::string table, klabels;
  if (!file_text(path, table)) return std::string();
  // The result is ignored on purpose of the flow: without a KLABELS file the text stays empty and
  // the chart is drawn without k-point labels, whereas a missing band table stops the conversion.
  file_text("KLABELS", klabels);
  return convert_basic_band(path, ispin, std::move(table), klabels);
}

std::string convert_fat_band(const std::string &path) {
  std::string table, klabels;
  if (!file_text(path, table)) return std::string();
  file_text("KLABELS", klabels);
  return convert_fat_band(path, std::move(table), klabels);
}

std::string convert_basic_band(const std::string &path, int ispin, std::string table, std::string_view klabels) {
  TextReader in;
  in.assign(std::move(table), path);
  std::string_view line;
  in.getline(line);
  BandTable t;
  t.values = 2;
  // With ispin 1 a row gives distance and one energy, and the third slot of the point stays 0.
  // Otherwise the third number is read as well and becomes the "dw" curve.
  int wanted = ispin == 1 ? 2 : 3;
  read_band_rows(in, t, [&](std::string_view row, double *p) { row_values(row, p, wanted); });
  Range x, y;
  band_ranges(t, x, y);
  Fl_Chart_QXMOD chart;
  frame_chart(chart, x, y);
  chart.titles("K-Path", "Energy(ev)");
  for (int b = 0; b < t.nb; ++b) {
    std::vector<double> d = band_column(t, b, 0);
    if (ispin == 1) {
      chart.add(t.nk, d, band_column(t, b, 1), strprintf("%d", b).c_str(), qx_color_at(0), 0, 2, 0, 3);
    } else if (ispin == 2) {
      chart.add(t.nk, d, band_column(t, b, 1), strprintf("up_%d", b).c_str(), qx_color_at(0), 0, 2, 0, 3);
      chart.add(t.nk, d, band_column(t, b, 2), strprintf("dw_%d", b).c_str(), qx_color_at(1), 1, 2, 0, 3);
    }
  }
  // Has to come after the curves are added, because add() turns the legend on for a named series.
  // The zero line added later clears its own.
  for (ChartSeries &s : chart.series) s.LEGEND = false;
  insert_kpath(chart, klabels);
  addbenchmarkX(chart);
  return write_chart(chart, convert_name(path));
}

std::string convert_fat_band(const std::string &path, std::string table, std::string_view klabels) {
  TextReader in;
  in.assign(std::move(table), path);
  std::string_view line;
  in.getline(line);
  std::vector<std::string_view> head = split_words(line);
  // The heading supplies the titles: its first word loses its first character ("#K" gives "K"),
  // the second names the y axis, and the words from the third on each name one weight column.
  std::string xtitle = head.size() > 0 ? std::string(head[0].substr(1)) : std::string();
  std::string ytitle = head.size() > 1 ? std::string(head[1]) : std::string();
  std::vector<std::string> names;
  for (std::size_t i = 2; i < head.size(); ++i) names.emplace_back(head[i]);
  int P = static_cast<int>(names.size());
  BandTable t;
  t.values = 1 + P;
  read_band_rows(in, t, [&](std::string_view row, double *p) {
    std::vector<std::string_view> w = split_words(row);
    // A point has room for distance, energy and P weights, which is P + 2 numbers. Further words
    // are dropped, and missing ones keep the 0 the table was filled with.
    for (std::size_t i = 0; i < w.size() && i < static_cast<std::size_t>(P) + 2; ++i)
      p[i] = word_to_real(w[i]);
  });
  Range x, y;
  band_ranges(t, x, y);
  Fl_Chart_QXMOD chart;
  frame_chart(chart, x, y);
  chart.titles(xtitle.c_str(), ytitle.c_str());
  for (int b = 0; b < t.nb; ++b) {
    // The P series of a band share the same distances and energies and differ only in their third
    // column, the weight.
    std::vector<double> d = band_column(t, b, 0), e = band_column(t, b, 1);
    for (int p = 0; p < P; ++p)
      chart.add(t.nk, d, e, band_column(t, b, 2 + p), names[p].c_str(), qx_color_at(p), 0, 2, 1, 3);
  }
  insert_kpath(chart, klabels);
  for (std::size_t l = 0; l < chart.series.size(); ++l) {
    chart.series[l].LEGEND = false;
    // The P series of a band lie on the same curve, so only the last one draws its line: with P =
    // 3 these are indices 2, 5, 8. The loop must run before addbenchmarkX, or the zero line would
    // be counted too; after two such bands it has index 6 and would lose its line.
    if ((l + 1) % P != 0) chart.series[l].LINE = false;
  }
  addbenchmarkX(chart);
  return write_chart(chart, convert_name(path));
}

std::string convert_TDOS(const std::string &path, int ispin, const std::vector<std::vector<double>> &columns) {
  // columns must hold energy and one value column, and a third one unless ispin is 1. The value
  // columns must be at least as long as the energies, because the energy count decides how many
  // entries are read.
  int wanted = ispin == 1 ? 2 : 3;
  const std::vector<double> &energy = columns[0], &value = columns[1];
  std::vector<double> down(energy.size(), -0.0);
  if (wanted == 3)
    for (std::size_t i = 0; i < down.size(); ++i) down[i] = -columns[2][i];
  Range x, y;
  for (double e : energy) x.take(e);
  if (ispin == 2) {
    Range up, dw;
    for (double v : value) up.take(v);
    for (double v : down) dw.take(v);
    if (!energy.empty()) {
      // Makes the y range symmetric so that zero sits in the middle. An up peak of 4 and a down
      // peak of 6, stored as -6, give -6 .. 6, which framing widens to -7.2 .. 7.2.
      double m = std::max(up.hi, std::fabs(dw.lo));
      y.lo = -m;
      y.hi = m;
    }
  } else {
    for (double v : value) y.take(v);
  }
  Fl_Chart_QXMOD chart;
  frame_chart(chart, x, y);
  chart.titles("Energy(ev)", "TDOS");
  int n = static_cast<int>(energy.size());
  if (ispin == 1) {
    chart.add(n, energy, value, "TDOS", qx_color_at(0), 0, 2, 0, 3);
  } else if (ispin == 2) {
    chart.add(n, energy, value, "TDOS_up", qx_color_at(0), 0, 2, 0, 3);
    chart.add(n, energy, down, "TDOS_dw", qx_color_at(1), 0, 2, 0, 3);
  }
  addbenchmarkY(chart);
  return write_chart(chart, convert_name(path));
}

std::string convert_ADOS(const std::string &path, const DosTable &t) {
  Range x, y;
  for (double e : t.energy) x.take(e);
  for (const auto &c : t.columns)
    for (double v : c) y.take(v);
  Fl_Chart_QXMOD chart;
  frame_chart(chart, x, y);
  chart.titles(t.energy_title.c_str(), "PDOS");
  for (std::size_t c = 0; c < t.columns.size(); ++c)
    add_dos_series(chart, t.energy, t.columns[c], t.names[c], qx_color_at(c));
  addbenchmarkY(chart);
  return write_chart(chart, convert_name(path));
}

std::string convert_ADOS(const std::string &up, const DosTable &u, const std::string &down, const DosTable &d) {
  // The down values are drawn negative, on the energies of the up table.
  std::string xtitle = d.energy_title.empty() ? u.energy_title : d.energy_title;
  Range x, y;
  for (double e : u.energy) x.take(e);
  for (const auto &c : u.columns)
    for (double v : c) y.take(v);
  for (const auto &c : d.columns)
    for (double v : c) y.take(-v);
  if (!y.empty()) {
    // The larger of the two extents serves both sides, as for the total density, so up and down
    // curves can be compared by height.
    double o = std::max(std::fabs(y.lo), y.hi);
    y.lo = -o;
    y.hi = o;
  }
  Fl_Chart_QXMOD chart;
  frame_chart(chart, x, y);
  chart.titles(xtitle.c_str(), "PDOS");
  std::size_t pu = u.columns.size(), pd = d.columns.size();
  for (std::size_t c = 0; c < pu; ++c)
    add_dos_series(chart, u.energy, u.columns[c], u.names[c] + "_up", qx_color_at(c));
  std::vector<double> negative;
  for (std::size_t c = 0; c < pd; ++c) {
    // One buffer serves all down columns, since add() copies the values into the series before the
    // next column overwrites them.
    negative.resize(d.columns[c].size());
    for (std::size_t i = 0; i < negative.size(); ++i) negative[i] = -d.columns[c][i];
    // When both tables have the same number of columns the shift by pu cancels, (3 + 1) % 3 = 1,
    // so a down curve has the colour of its up partner.
    add_dos_series(chart, u.energy, negative, d.names[c] + "_dw", qx_color_at((pu + c) % pd));
  }
  addbenchmarkY(chart);
  std::size_t common = 0;
  while (common < up.size() && common < down.size() && up[common] == down[common]) ++common;
  // The name is the common start of both paths without its last character: "PDOS_A_up.dat" and
  // "PDOS_A_dw.dat" share "PDOS_A_" and give "PDOS_A.pzt". With at most one character in common,
  // the up path alone names the chart.
  std::string name = common > 1 ? up.substr(0, common - 1) + ".pzt" : convert_name(up);
  return write_chart(chart, name);
}

// --- phase stability ---------------------------------------------------------------

std::string formation_enthalpy(double energy, const std::vector<double> &mu, double &h) {
  POSCAR pos;
  if (!read_poscar_file("POSCAR", pos)) return missing_text("POOSCAR");  // the name misspelt, as callers know it
  if (static_cast<std::size_t>(pos.nant[1]) != mu.size())
    return "Element type does not match the number of input parameters!\n";
  // The result is (energy - sum of count * mu) / atoms. An energy of -20 with two atoms at mu -3
  // and two at -5 gives (-20 + 6 + 10) / 4 = -1. Both error returns come before this line, so h is
  // untouched on failure.
  h = energy;
  for (int i = 0; i < pos.nant[1]; ++i) h -= pos.typenum[i] * mu[i];
  h /= pos.nant[0];
  return std::string();
}

double get_Enthalpy_formation(const std::vector<double> &mu) {
  double h = 0.0;
  std::string why = formation_enthalpy(get_energy(), mu, h);
  if (why.empty()) return h;
  std::fputs(why.c_str(), stdout);
  return 0.0;
}

namespace {

// The lower convex hull of points sorted by composition, with distinct
// compositions: a point stays when the slope to its right neighbour is at
// least the slope from its left one, so points on a hull segment stay; the
// first and the last point always stay.
std::vector<hull_point> lower_hull(const std::vector<hull_point> &sorted) {
  std::vector<hull_point> h;
  for (const hull_point &r : sorted) {
    // Dropping a point changes the left slope of the next test, so the check repeats. For (0, 0),
    // (0.5, -1), (0.75, -0.2), (1, 0) the last point finds slope 0.8 against 3.2 and removes the
    // third; then 2 against -2 ends the loop. Distinct compositions keep the divisors from being
    // zero.
    while (h.size() >= 2) {
      const hull_point &l = h[h.size() - 2], &p = h.back();
      if ((r.y - p.y) / (r.x - p.x) >= (p.y - l.y) / (p.x - l.x)) break;
      h.pop_back();
    }
    h.push_back(r);
  }
  return h;
}

void add_hull_series(Fl_Chart_QXMOD &chart, const std::vector<hull_point> &pts, unsigned color, int linestyle,
                int symbol) {
  std::vector<double> x, y;
  for (const hull_point &p : pts) {
    x.push_back(p.x);
    y.push_back(p.y);
  }
  chart.add(static_cast<int>(pts.size()), x, y, "NULL", color, linestyle, 2, symbol, 3);
}

}  // namespace

void hull_point::pzt_convexhull(const char *path) {
  TextReader in;
  if (!in.open(path)) missing_input(path);
  in.set_max_line(kMaxLine);  // lines of two numbers: a file that is no text is refused at its first line
  // Every line is a point (a blank line is (0, 0)); the candidates keep the
  // lowest enthalpy per composition, end members seeded at 0.
  std::vector<hull_point> all, candidates = {{0, 0}, {1, 0}};
  std::string_view line;
  while (in.getline(line)) {
    // A point is two numbers, composition then enthalpy (words after them
    // are notes); a blank line stays the point (0, 0).
    double v[2] = {0, 0};
    const std::vector<std::string_view> words = split_words(line);
    if (!words.empty()) {
      const int shown = static_cast<int>(std::min<std::size_t>(line.size(), 80));
      for (int k = 0; k < 2; ++k) {
        const char *p = k < static_cast<int>(words.size()) ? words[k].data() : nullptr;
        const char *e = p ? p + words[k].size() : nullptr;
        // The number must fill the whole word, so "0.5x" is refused and not read as 0.5. The same
        // message covers a line with only one word.
        if (!p || !parse_double(p, e, v[k]) || p != e)
          fatal_at(in, strprintf("the line \"%.*s\" is not two numbers (composition, enthalpy)", shown,
                                 line.data()));
        if (!std::isfinite(v[k])) fatal_at(in, "a composition or enthalpy that is not a finite number");
      }
      if (!(v[0] >= 0 && v[0] <= 1))
        fatal_at(in, strprintf("the composition of the line \"%.*s\" is outside [0, 1]", shown, line.data()));
    }
    hull_point p;
    p.x = v[0];
    p.y = v[1];
    all.push_back(p);
    // Merging equal compositions here is what gives lower_hull its distinct x values. A positive
    // enthalpy at composition 0 or 1 does not replace the seeded 0, but a negative one does.
    auto same = std::find_if(candidates.begin(), candidates.end(), [&](const hull_point &c) { return c.x == p.x; });
    if (same == candidates.end()) candidates.push_back(p);
    else if (same->y > p.y) same->y = p.y;
  }
  if (all.empty()) fatal(strprintf("Error: %s holds no point (composition, enthalpy); nothing written.\n", path));
  // lower_hull relies on ascending composition, while the seeds stand first and the file may list
  // its points in any order.
  std::stable_sort(candidates.begin(), candidates.end(), mysort);
  std::vector<hull_point> hull = lower_hull(candidates);

  // Starting from 0 keeps the zero line inside the frame even if all enthalpies are negative. With
  // lo = -1.2 and hi = 0.3 the span is 1.5 and the bounds are -1.35 and 0.45.
  double lo = 0, hi = 0;
  for (const hull_point &p : all) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  double span = hi - lo;
  Fl_Chart_QXMOD chart;
  chart.titles("Compositon: N fraction", "Formation Enthalpy (eV/atom)");
  chart.space(0.2, 0.5);
  chart.bound(0, lo - 0.1 * span, 1, hi + 0.1 * span);
  add_hull_series(chart, all, qx_color_at(0), 5, 8);
  add_hull_series(chart, hull, qx_color_at(0), 1, 0);
  hull_point zero[2];
  zero[1].x = 1;
  add_hull_series(chart, {zero[0], zero[1]}, kAxisColor, 1, 0);
  for (std::size_t i = 0; i < chart.series.size(); ++i) chart.set_name_flag(static_cast<int>(i), false);
  if (!chart.write("convex_hull.txt")) fatal(strprintf("Error: cannot write convex_hull.txt (%s).\n", system_reason()));
}
