// The density-of-states table layout: writer and readers.
#include "dos_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "textio.h"

const DosTableStyle kTotalDosTable = {"", "        ", "", false};
const DosTableStyle kProjectedDosTable = {"", "", "     ", true};
const DosTableStyle kUserDosTable = {"\t", "\t", "", false};

bool write_dos_table(const std::string &path, const DosTableStyle &style, const std::string &header,
                     const std::vector<double> &energy, double efermi,
                     const std::vector<std::vector<double>> &columns) {
  TextWriter w;
  if (!w.open(path)) return false;
  std::string &b = w.buffer();
  b += header;
  const std::string_view energy_before(style.energy_before), value_before(style.value_before), after(style.after);
  // A row is built in a buffer with room for its longest text, then appended.
  const std::size_t numbers = columns.size() + 2;
  // The two extra numbers are the energy and a possible total, and the last 1 is the newline. Each
  // number is counted with both leading texts though it gets just one, so the row never needs
  // more.
  std::vector<char> row(numbers * (fixed_room(0, 6) + value_before.size() + energy_before.size() + after.size()) + 1);
  auto put = [](char *p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  };
  for (std::size_t i = 0; i < energy.size(); ++i) {
    char *p = put(row.data(), energy_before);
    p = put(put_fixed(p, energy[i] - efermi, 0, 6), after);
    double total = 0;
    for (const auto &c : columns) {
      p = put(put_fixed(put(p, value_before), c[i], 0, 6), after);
      // The sum takes the unrounded values, so the printed total can differ from the sum of the
      // printed columns: two values of 0.0000004 print as 0.000000 each, but their total prints as
      // 0.000001.
      total += c[i];
    }
    if (style.total) p = put(put_fixed(put(p, value_before), total, 0, 6), after);
    *p++ = '\n';
    b.append(row.data(), static_cast<std::size_t>(p - row.data()));
    w.maybe_flush();
  }
  return w.commit();
}

namespace {

bool is_header(std::string_view line) { return line.find(kDosTableMark) != std::string_view::npos; }

// A header line: the energy title and the names of its columns.
void take_header(const std::vector<std::string_view> &w, DosTable &t) {
  if (w.empty()) return;
  // The first character of the first word is dropped from the title. A second marked line replaces
  // the title but adds its names to those already there.
  t.energy_title = std::string(w[0].substr(1));
  for (std::size_t i = 1; i < w.size(); ++i) t.names.emplace_back(w[i]);
  t.columns.resize(t.names.size());
}

// The numbers of row i as the file holds them: E - E_F, the values and, in a
// table with a total column, their sum.
template <class Take>
void row_numbers(const DosTableStyle &style, const std::vector<double> &energy, double efermi,
                 const std::vector<std::vector<double>> &columns, std::size_t i, Take take) {
  // Order, rounding and the sum of unrounded values repeat write_dos_table. A change to one must
  // be made in the other, or the two as_read functions no longer match the file.
  take(printed_value(energy[i] - efermi, 6));
  double total = 0;
  for (const auto &c : columns) {
    take(printed_value(c[i], 6));
    total += c[i];
  }
  if (style.total) take(printed_value(total, 6));
}

}  // namespace

bool read_dos_table(const std::string &path, DosTable &t) {
  TextReader in;
  if (!in.open(path)) return false;
  std::string_view line;
  while (in.getline(line)) {
    std::vector<std::string_view> w = split_words(line);
    if (is_header(line)) {
      take_header(w, t);
      continue;
    }
    if (w.empty()) continue;
    t.energy.push_back(word_to_real(w[0]));
    // Word 0 is the energy, so word i belongs to column i - 1. Words beyond the named columns are
    // dropped, and a short row leaves the later columns shorter than t.energy.
    for (std::size_t i = 1; i < w.size() && i - 1 < t.columns.size(); ++i)
      t.columns[i - 1].push_back(word_to_real(w[i]));
  }
  return true;
}

// Columns are taken by position, with the energy as column 0 and no use of names. Every line
// without the mark adds one entry to each column, even a blank one, so the columns stay equally
// long.
bool read_dos_columns(const std::string &path, int n, std::vector<std::vector<double>> &columns) {
  TextReader in;
  if (!in.open(path)) return false;
  columns.assign(n, {});
  std::vector<double> v(n);
  std::string_view line;
  while (in.getline(line)) {
    if (is_header(line)) continue;
    // Without this reset, a line with fewer than n numbers would repeat values of the row before
    // it.
    std::fill(v.begin(), v.end(), 0.0);
    parse_doubles(line, v.data(), n);
    for (int c = 0; c < n; ++c) columns[c].push_back(v[c]);
  }
  return true;
}

// Gives the table that reading the written file back would give, by rounding each number as
// printed instead of going through the disk.
DosTable dos_table_as_read(const DosTableStyle &style, const std::string &header,
                           const std::vector<double> &energy, double efermi,
                           const std::vector<std::vector<double>> &columns) {
  DosTable t;
  for (std::size_t at = 0; at < header.size();) {
    std::size_t nl = std::min(header.find('\n', at), header.size());
    std::string_view line(header.data() + at, nl - at);
    if (is_header(line)) take_header(split_words(line), t);
    at = nl + 1;
  }
  t.energy.reserve(energy.size());
  for (auto &c : t.columns) c.reserve(energy.size());
  for (std::size_t i = 0; i < energy.size(); ++i) {
    std::size_t k = 0;
    row_numbers(style, energy, efermi, columns, i, [&](double x) {
      if (k == 0)
        t.energy.push_back(x);
      else if (k - 1 < t.columns.size())
        t.columns[k - 1].push_back(x);
      ++k;
    });
  }
  return t;
}

std::vector<std::vector<double>> dos_columns_as_read(int n, const DosTableStyle &style,
                                                     const std::vector<double> &energy, double efermi,
                                                     const std::vector<std::vector<double>> &columns) {
  // The zeros stand for numbers a row does not have, as in read_dos_columns: with n = 4 and three
  // numbers per row, out[3] stays 0.
  std::vector<std::vector<double>> out(static_cast<std::size_t>(n), std::vector<double>(energy.size(), 0.0));
  for (std::size_t i = 0; i < energy.size(); ++i) {
    int k = 0;
    row_numbers(style, energy, efermi, columns, i, [&](double x) {
      if (k < n) out[k][i] = x;
      ++k;
    });
  }
  return out;
}
