// The density-of-states tables (TDOS.dat, ITDOS.dat, PDOS_*.dat, IPDOS_*.dat,
// PDOS_USER.dat): their one layout, the writer the --dos command uses and the
// readers the chart converters use to draw them.
//
// A table is text: header lines holding '#' (the first word, '#' removed,
// titles the energy column and the further words name the value columns),
// then one row per energy point: E - E_F and the values, each as "%lf", with
// the separators of the table's style.
#ifndef LATTIVOX_DOS_TABLE_H
#define LATTIVOX_DOS_TABLE_H

#include <string>
#include <vector>

constexpr char kDosTableMark = '#';  // marks the header lines

// The separators of one kind of table.
struct DosTableStyle {
  const char *energy_before;  // before the energy of a row
  const char *value_before;   // before every value
  const char *after;          // after every number of a row, energy included
  bool total;                 // a last column holds the sum of the values
};
// TDOS.dat, ITDOS.dat: "%lf", then eight blanks before each value.
extern const DosTableStyle kTotalDosTable;
// PDOS_*.dat, IPDOS_*.dat: five blanks after each number, a total column.
extern const DosTableStyle kProjectedDosTable;
// PDOS_USER.dat: a tab before each number.
extern const DosTableStyle kUserDosTable;

// Writes header (its own lines, line ends included) and one row per point of
// energy (written as energy - efermi) with columns[c][i] for every column;
// false when the file cannot be written.
bool write_dos_table(const std::string &path, const DosTableStyle &style, const std::string &header,
                     const std::vector<double> &energy, double efermi,
                     const std::vector<std::vector<double>> &columns);

// A table read back: the energy title (of the last header line), the column
// names of every header line in order, and per row the energy and the values
// of the named columns (a column holds as many values as rows reached it;
// words beyond the names are dropped).
struct DosTable {
  std::string energy_title;
  std::vector<std::string> names;
  std::vector<double> energy;
  std::vector<std::vector<double>> columns;
};
// The readers of the layout: no command reads a table back; the tests check
// the tables written against them.
// Reads a table; blank lines are skipped. False when it cannot be opened.
bool read_dos_table(const std::string &path, DosTable &table);
// The first n numbers of every row that is no header line (a missing number
// reads 0) as n columns; false when the file cannot be opened.
bool read_dos_columns(const std::string &path, int n, std::vector<std::vector<double>> &columns);

// What the two readers give for the table write_dos_table writes from the
// same arguments, made without the file (every number the value its text
// reads back as): the charts of the --dos command draw its tables from these.
DosTable dos_table_as_read(const DosTableStyle &style, const std::string &header,
                           const std::vector<double> &energy, double efermi,
                           const std::vector<std::vector<double>> &columns);
std::vector<std::vector<double>> dos_columns_as_read(int n, const DosTableStyle &style,
                                                     const std::vector<double> &energy, double efermi,
                                                     const std::vector<std::vector<double>> &columns);

#endif
