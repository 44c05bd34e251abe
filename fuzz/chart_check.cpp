#include "chart_check.h"

#include <filesystem>

#include "harness.h"
#include "qx_Chart.h"

namespace fuzz {

namespace {

// A blank ends a word of the file; the writer ends a text at a NUL byte.
bool has_blank(const std::string &s) {
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') return true;
  return false;
}

// Whether the chart file can hold the model: a name or label text is one
// word of its line, so an empty label text or a name with blanks (the
// default name of a series without one, "LINE 1") reads back otherwise; a
// series without points (its "DATA:" line promised rows the file lacks) is
// written with a count of 0, which the reader skips.
bool expressible(const Fl_Chart_QXMOD &chart) {
  for (const ChartSeries &s : chart.series)
    if (has_blank(s.NAME) || s.points.empty()) return false;
  for (const ChartLabel &l : chart.labels)
    if (l.text.empty() || has_blank(l.text)) return false;
  return true;
}

std::string rewrite(const std::string &from, const std::string &to, bool *fits = nullptr) {
  Fl_Chart_QXMOD chart;
  chart.read(from.c_str());
  if (fits) *fits = expressible(chart);
  chart.write(to.c_str());
  check(has_file(to), "a chart read from " + from + " could not be written");
  return get_file(to);
}

}  // namespace

void check_chart_reads_back(const std::string &path, bool outside_input) {
  const char *out[3] = {"chart_check1.out", "chart_check2.out", "chart_check3.out"};
  bool fits = true;
  // A file from outside may be refused (binary bytes, say); one the program
  // wrote must read.
  const std::string once = outside_input ? rewrite(path, out[0], &fits)
                                         : must("rewriting a chart", [&] { return rewrite(path, out[0], &fits); });
  const std::string twice = must("rewriting a written chart", [&] { return rewrite(out[0], out[1]); });
  if (fits) {
    check(once == twice, "a written chart reads back to another chart (" + path + ")");
  } else {
    // What the format cannot hold is lost once; then the chart stays.
    const std::string thrice = must("rewriting a written chart", [&] { return rewrite(out[1], out[2]); });
    check(twice == thrice, "a written chart reads back to another chart (" + path + ")");
  }
  for (const char *f : out) std::filesystem::remove(f);
}

void check_every_chart() {
  std::vector<std::string> charts;
  for (const auto &e : std::filesystem::directory_iterator("."))
    if (e.path().extension() == ".pzt") charts.push_back(e.path().string());
  for (const std::string &c : charts) check_chart_reads_back(c);
}

}  // namespace fuzz
