// Chart converters: take a band table (BAND.dat, projected PBAND_*.dat with
// KLABELS) as the --band command holds it, or a DOS table (TDOS.dat, ITDOS.dat,
// PDOS_*.dat, PDOS_USER.dat) as the --dos command holds it, and write it
// beside itself as a ".pzt" chart file through the chart model; the series colour list `qx_color`. Also the formation enthalpy
// per atom (OUTCAR, POSCAR) and the convex hull chart "convex_hull.txt".
#ifndef LATTIVOX_PZT_PLOT_H
#define LATTIVOX_PZT_PLOT_H

#include <string>
#include <string_view>
#include <vector>

#include "dos_table.h"
#include "qx_Chart.h"

// Series colours of the viewer, in order; the colour of column or projection k
// is qx_color_at(k), the list taken cyclically.
extern const std::vector<unsigned> qx_color;
unsigned qx_color_at(std::size_t k);

// Band tables as convert_basic_band and convert_fat_band read them (BAND.dat
// and the projected PBAND_*.dat): line 1 the titles ("#K-Path Energy" and the
// projection names for a projected table), line 2 the counts of path k-points
// and of bands after its ':', then per band a marker line (after line 2 the
// only lines that hold '#'), its rows (distance, energy, values) and an
// empty line. The writers use these lines.
constexpr const char *kBandCountLine = "# NKPTS & NBANDS:  %d  %d\n";
constexpr const char *kBandIndexLine = "# Band-Index   %d\n";
constexpr const char *kOrbitalBandIndexLine = "# Band-Index    %d\n";  // tables of orbital weights

// Path up to its first '.', then ".pzt".
std::string convert_name(const std::string &path);
// "Written <chart> File!" for a chart a converter wrote; nothing for the empty
// name a converter gives when it found no table. Printed, or appended to the
// report of a task whose messages are printed later in order.
void announce_chart(const std::string &chart);
void announce_chart(const std::string &chart, std::string &report);

// The band converters draw a table the --band command holds as text (the
// file's bytes) with the path labels of its KLABELS text into the chart named
// after the table's path; they return the chart's name.
std::string convert_basic_band(const std::string &path, int ispin, std::string table,
                               std::string_view klabels);                                    // BAND.dat layout
std::string convert_fat_band(const std::string &path, std::string table, std::string_view klabels);  // projected
// The same for a table and a KLABELS on disk: an empty name, and nothing
// written, when the table cannot be opened.
std::string convert_basic_band(const std::string &path, int ispin);
std::string convert_fat_band(const std::string &path);
// The DOS converters draw a table the --dos command holds, as its file reads
// back (dos_columns_as_read, dos_table_as_read: nothing is read from disk),
// into the chart named after the table's path; they return the chart's name.
// TDOS.dat, ITDOS.dat: the energy and the values of one or two spins.
std::string convert_TDOS(const std::string &path, int ispin, const std::vector<std::vector<double>> &columns);
// One projected-DOS table.
std::string convert_ADOS(const std::string &path, const DosTable &table);
// A spin-up and a spin-down table in one chart (down values drawn negative),
// named after the common leading part of the two paths.
std::string convert_ADOS(const std::string &up, const DosTable &up_table, const std::string &down,
                         const DosTable &down_table);

// One label per row of a KLABELS text (label word, path distance in 1/Å).
void insert_kpath(Fl_Chart_QXMOD &chart, std::string_view klabels);
// Horizontal zero line from MINX to MAXX, and vertical zero line from MINY to MAXY.
void addbenchmarkX(Fl_Chart_QXMOD &chart);
void addbenchmarkY(Fl_Chart_QXMOD &chart);
// Widens both ranges by a tenth of their span on each side. No command calls
// it; the converters widen their ranges themselves.
void bound_fix(double &minx, double &maxx, double &miny, double &maxy);

// --- phase stability ---------------------------------------------------------------
// Formation enthalpy per atom (eV) of "POSCAR" for the total energy `energy`
// (eV) and one chemical potential per species in POSCAR order:
// (E - sum n_i mu_i) / N. The empty text on success, else the message
// ("POOSCAR IS NOT EXIST!", or a count of potentials other than the species).
std::string formation_enthalpy(double energy, const std::vector<double> &mu, double &h);
// The same with the energy of "OUTCAR" (0.0 after its message when OUTCAR is
// missing); prints the message and gives 0.0 on a failure. No command calls
// it; --enth calls formation_enthalpy, which lets it end the run on a failure.
double get_Enthalpy_formation(const std::vector<double> &mu);

// A point of a two-component phase diagram.
class hull_point {
public:
  double x = 0;  // composition fraction, 0 to 1
  double y = 0;  // formation enthalpy, eV/atom
  // Ordering by composition.
  static bool mysort(hull_point a, hull_point b) { return a.x < b.x; }
  // Reads (composition, enthalpy) pairs, one per line, from path and writes
  // the chart "convex_hull.txt": all points, the lower convex hull between the
  // end members at compositions 0 and 1 (lowest enthalpy per composition,
  // points on a hull segment kept) and the zero line. A missing or empty
  // file, a line holding control bytes (binary damage), a number that is not
  // finite, or a chart that cannot be written is a fatal error (nothing written).
  void pzt_convexhull(const char *path);
};

#endif
