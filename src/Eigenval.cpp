// The EIGENVAL model and the commands on it: 3-D band grids, the full k-mesh
// of a Fermi-surface run with its XCrySDen and FermiSurfer files, and band
// unfolding from WAVECAR.
#include "Eigenval.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "band.h"
#include "dos.h"
#include "parallel.h"
#include "spg_bridge.h"
#include "textio.h"
#include "tools.h"
#include "wavehigh.h"

// ============================================================================
// The EIGENVAL file
// ============================================================================

namespace {

// A body this large is read in parts on all threads.
constexpr std::ptrdiff_t kPartsFrom = 1 << 20;

const char *skip_row_blanks(const char *p, const char *e) {
  while (p < e && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  return p;
}

// The next line of the header; a file that ends before it is refused.
std::string_view header_line(TextReader &in, const char *what) {
  std::string_view line;
  if (!in.getline(line)) fatal_at(in, std::string("the file ends before ") + what);
  return line;
}

// n leading integers of a line; false when fewer.
bool leading_longs(std::string_view line, long *v, int n) {
  const char *p = line.data(), *e = p + line.size();
  for (int i = 0; i < n; ++i)
    if (!parse_long(p, e, v[i])) return false;
  return true;
}

// Where the reading of EIGENVAL's body stands after a line: the k-point
// block (blank lines read, the one before the first block being line 7), the
// k-point lines read, the line number, and the first band missing from a
// block already closed.
struct BodyState {
  long block = 0;
  long kpoint_lines = 0;
  long line = 7;
  long missing_block = -1;  // -1: no band missing so far
  int missing_band = 0;
};

// Reads the lines of [p, end) into the model from state s, ending the run at
// the first damaged line; the values of blocks outside [lo, hi) are checked
// but not stored. The checks depend on the state alone: a range read from the
// state that reading from the start reaches there gives the same result.
void read_body(EIGENVAL &ev, const std::string &path, const char *p, const char *end, BodyState &s, long lo,
               long hi) {
  const int nbands = ev.NBANDS, ispin = ev.ISPIN;
  std::vector<char> seen(static_cast<std::size_t>(nbands), 0);  // bands of the open block
  // A block closes at the blank line after it (or at the end): the first band
  // it lacks is kept.
  auto close_block = [&] {
    if (s.kpoint_lines == s.block + 1 && s.missing_block < 0) {
      const auto gap = std::find(seen.begin(), seen.end(), 0);
      if (gap != seen.end()) {
        s.missing_block = s.block;
        s.missing_band = static_cast<int>(gap - seen.begin()) + 1;
      }
    }
    std::fill(seen.begin(), seen.end(), 0);
  };
  auto fail = [&](const std::string &what) { fatal_at(path, s.line, what); };
  while (p < end) {
    // A line end is looked for no further than the longest line (and its
    // carriage return): a file that is no text of lines ends the run there.
    const std::size_t look = std::min<std::size_t>(static_cast<std::size_t>(end - p), kMaxLine + 2);
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', look));
    if (!nl && look < static_cast<std::size_t>(end - p)) {
      ++s.line;
      fail(strprintf("line longer than %zu characters", kMaxLine));
    }
    const char *line = p, *e = nl ? nl : end;
    p = nl ? nl + 1 : end;
    if (e > line && e[-1] == '\r') --e;
    ++s.line;
    if (static_cast<std::size_t>(e - line) > kMaxLine) fail(strprintf("line longer than %zu characters", kMaxLine));
    // The numbers of the line (at most six); a line of numbers alone has as
    // many words as numbers, any other line has its words counted.
    const char *q = line;
    double v[6];
    int count = 0;
    for (; count < 6; ++count) {
      q = skip_row_blanks(q, e);
      if (q == e || !parse_double_fast(q, e, v[count])) break;
    }
    q = skip_row_blanks(q, e);
    const std::string_view text(line, static_cast<std::size_t>(e - line));
    // A line of numbers alone holds no control byte; in any other, one is
    // binary data, not the end of a number or a word ("94  1\0002.57").
    if (q != e)
      if (const char *c = find_control_byte(text)) fail(control_byte_text(static_cast<unsigned char>(*c)));
    const int words = q == e ? count : static_cast<int>(split_words(text).size());
    const long k = s.block;
    if (words == 0) {
      close_block();
      ++s.block;
      continue;
    }
    if (words == 4) {
      if (k >= ev.NKPTS) fail(strprintf("k-point block %ld beyond the %d of line 6 (NKPTS)", k + 1, ev.NKPTS));
      if (s.kpoint_lines != k)
        fail(strprintf("k-point line of block %ld after %ld k-point lines: each block needs one blank line before it",
                       k + 1, s.kpoint_lines));
      if (count != 4) fail("a k-point line needs three coordinates and a weight");
      if (!all_finite(v, 4)) fail("a k-point line holds a number that is not finite");
      if (k >= lo && k < hi) {
        std::copy(v, v + 3, ev.kpoints[k].begin());
        ev.weights[k] = v[3];
      }
      ++s.kpoint_lines;
      continue;
    }
    if (count < (ispin == 2 ? 3 : 2) || v[0] != std::floor(v[0]))
      fail(ispin == 2 ? "a band line needs the band number and two energies"
                      : "a band line needs the band number and its energy");
    if (s.kpoint_lines != k + 1) fail(strprintf("band line in k-point block %ld, which has no k-point line", k + 1));
    if (!(v[0] >= 1 && v[0] <= nbands)) fail(strprintf("band %g is outside 1..%d (NBANDS)", v[0], nbands));
    if (!all_finite(v + 1, ispin)) fail("a band line holds an energy that is not finite");
    const int n = static_cast<int>(v[0]);
    if (seen[n - 1]) fail(strprintf("band %d is listed twice in k-point block %ld", n, k + 1));
    seen[n - 1] = 1;
    if (k >= lo && k < hi)
      for (int sp = 0; sp < ispin; ++sp) ev.energies[sp][k][n - 1] = v[1 + sp];
  }
  close_block();
}

// Reads the body [p, end) from state s on `threads` threads. It is cut into
// parts of whole blocks, found by counting lines as a file of complete blocks
// (a blank line, the k-point line and NBANDS band lines) has them, and each
// part is read from the state such a file reaches at its start, storing only
// its own blocks. Parts are then taken in order: the first one that failed
// reports its error (it was read from the true state, all before it having
// ended where their successor began); from the first one that did not end
// where its successor began (a damaged file), the rest is read on this thread.
void read_body_in_parts(EIGENVAL &ev, const std::string &path, const char *p, const char *end, BodyState &s,
                        int threads) {
  const long nkpts = ev.NKPTS;
  const std::size_t block_lines = static_cast<std::size_t>(ev.NBANDS) + 2;
  const std::size_t parts =
      threads > 1 && end - p >= kPartsFrom ? std::min<std::size_t>(nkpts, 4 * static_cast<std::size_t>(threads)) : 1;
  if (parts == 1) {
    read_body(ev, path, p, end, s, 0, nkpts);
    return;
  }
  const std::vector<const char *> starts =
      line_starts(p, end, block_lines, static_cast<std::size_t>(nkpts), threads, kMaxLine + 1);
  struct Part {
    const char *begin = nullptr;
    long first = 0;    // first block
    BodyState start;   // the state a file of complete blocks has at begin
    BodyState state;   // the state after the part
    std::exception_ptr error;
  };
  std::vector<Part> part(parts + 1);
  for (std::size_t i = 0; i <= parts; ++i) {
    Part &r = part[i];
    r.first = static_cast<long>(nkpts * i / parts);
    r.begin = i == 0 ? p : i == parts || !starts[r.first] ? end : starts[r.first];
    r.start = s;
    if (i > 0) {
      r.start.block = r.start.kpoint_lines = r.first;
      r.start.line = s.line + r.first * static_cast<long>(block_lines);
    }
  }
  parallel_for(parts, [&](std::size_t i) {
    Part &r = part[i];
    r.state = r.start;
    try {
      read_body(ev, path, r.begin, part[i + 1].begin, r.state, r.first, part[i + 1].first);
    } catch (...) {
      r.error = std::current_exception();
    }
  }, threads);
  for (std::size_t i = 0; i < parts; ++i) {
    Part &r = part[i];
    if (r.error) std::rethrow_exception(r.error);
    const BodyState &next = part[i + 1].start;
    const bool joined = i + 1 < parts && r.state.block == next.block &&
                        r.state.kpoint_lines == next.kpoint_lines && r.state.line == next.line;
    if (!joined && i + 1 < parts) {
      r.state = r.start;
      read_body(ev, path, r.begin, end, r.state, r.first, nkpts);
    }
    if (s.missing_block < 0) {
      s.missing_block = r.state.missing_block;
      s.missing_band = r.state.missing_band;
    }
    if (!joined) {
      s.block = r.state.block;
      s.kpoint_lines = r.state.kpoint_lines;
      s.line = r.state.line;
      return;
    }
  }
}

}  // namespace

EIGENVAL::EIGENVAL(const char *path, double efermi, int threads) {
  TextReader in;
  if (!in.open(path)) missing_input(path);
  in.set_max_line(kMaxLine);  // a file that is no text of lines is refused at its first line
  long head[4];
  if (!leading_longs(header_line(in, "line 1"), head, 4) || (head[3] != 1 && head[3] != 2))
    fatal_at(in, "line 1 must hold four integers, the fourth ISPIN (1 or 2)");
  ISPIN = static_cast<int>(head[3]);
  for (int i = 2; i <= 5; ++i) header_line(in, "line 6");
  long counts[3];
  if (!leading_longs(header_line(in, "line 6"), counts, 3) || counts[1] < 1 || counts[2] < 1)
    fatal_at(in, "line 6 must hold NELECT, NKPTS and NBANDS, the last two at least 1");
  if (counts[1] > INT_MAX || counts[2] > INT_MAX)
    fatal_at(in, strprintf("%ld k-points of %ld bands are more than the program can hold", counts[1], counts[2]));
  // Every band of every k-point takes a line of its own.
  if (static_cast<double>(counts[1]) * static_cast<double>(counts[2]) > static_cast<double>(in.size()))
    fatal_at(in, strprintf("%ld k-points of %ld bands cannot fit in a file of %zu bytes", counts[1], counts[2],
                           in.size()));
  NELECT = static_cast<int>(counts[0]);
  NKPTS = static_cast<int>(counts[1]);
  NBANDS = static_cast<int>(counts[2]);
  header_line(in, "line 7");
  if (threads <= 0) threads = thread_count();

  // The model, its rows made (and first written) on all threads.
  kpoints.resize(NKPTS);
  weights.assign(NKPTS, 0.0);
  energies.assign(ISPIN, std::vector<std::vector<double>>(NKPTS));
  const std::size_t rows = std::min<std::size_t>(NKPTS, 4 * static_cast<std::size_t>(threads));
  parallel_for(rows, [&](std::size_t i) {
    const std::size_t first = NKPTS * i / rows, last = NKPTS * (i + 1) / rows;
    for (std::size_t k = first; k < last; ++k) kpoints[k].assign(3, 0.0);  // together, as they are read in turn
    for (auto &spin : energies)
      for (std::size_t k = first; k < last; ++k) spin[k].assign(NBANDS, 0.0);
  }, threads);

  BodyState s;
  s.line = in.line_number();
  read_body_in_parts(*this, in.name(), in.cursor(), in.end(), s, threads);
  if (s.kpoint_lines != NKPTS)
    fatal(strprintf("Error: %s holds %ld of its %d k-points; the file is truncated or damaged.\n", path,
                    s.kpoint_lines, NKPTS));
  if (s.missing_block >= 0)
    fatal(strprintf("Error: %s has no energy of band %d at k-point %ld; the file is truncated or damaged.\n", path,
                    s.missing_band, s.missing_block + 1));
  classify_bands(efermi);
}

void EIGENVAL::classify_bands(double efermi) {
  for (int s = 0; s < ISPIN; ++s) {
    double best_below = -1e10, best_above = 1e10;
    std::set<int> &cross = s == 0 ? cross_bands_up : cross_bands_dw;
    // Each band's range, the k-points taken in order.
    std::vector<double> highest(NBANDS, -1e10), lowest(NBANDS, 1e10);
    for (const std::vector<double> &e : energies[s])
      for (int b = 0; b < NBANDS; ++b) {
        highest[b] = std::max(highest[b], e[b]);
        lowest[b] = std::min(lowest[b], e[b]);
      }
    for (int b = 1; b <= NBANDS; ++b) {
      const double hi = highest[b - 1], lo = lowest[b - 1];
      if (lo <= efermi && efermi <= hi) {
        cross.insert(b);
      } else if (lo > efermi) {  // wholly above; ties go to the higher band
        if (lo <= best_above) {
          lumo_band = lumo_spin_[s] = b;
          best_above = lo;
        }
      } else if (hi >= best_below) {  // wholly below
        homo_band = homo_spin_[s] = b;
        best_below = hi;
      }
    }
  }
}

std::vector<double> EIGENVAL::getkpointsline(const double latt[3][3]) const {
  double B[3][3];
  RecMat(latt, B);
  std::vector<double> d(kpoints.size(), 0.0);
  for (std::size_t i = 1; i < kpoints.size(); ++i) {
    const std::vector<double> &a = kpoints[i - 1], &b = kpoints[i];
    d[i] = d[i - 1] + norm3(frac_to_cart(B, {b[0] - a[0], b[1] - a[1], b[2] - a[2]}).data());
  }
  return d;
}

// ============================================================================
// Shared pieces of the commands
// ============================================================================

namespace {

// POSCAR of a command: a missing file, a structure without a cell and one of
// another atom count than the run's DOSCAR end the run.
POSCAR command_structure(const EIGENVAL &ev) {
  POSCAR pos;
  if (!read_poscar_file("POSCAR", pos)) missing_input("POSCAR");
  const std::string why = structure_defect(pos);
  if (!why.empty()) fatal("Error: in POSCAR, " + why + "; nothing written.\n");
  require_doscar_atoms(ev.run_atoms, pos);
  return pos;
}

void create_output(TextWriter &w, const std::string &name) {
  if (!w.open(name)) fatal("Error: cannot create " + name + " (" + system_reason() + "); nothing written.\n");
}

// Commits an output and announces it with "Written %s file!".
void commit_announced(TextWriter &w, const std::string &name) {
  if (!w.commit()) fatal("Error: cannot write " + name + " (" + system_reason() + ").\n");
  std::printf("Written %s file!\n", name.c_str());
}

// Refuses band numbers outside 1..nbands.
template <class Bands>
void check_bands(const Bands &bands, int nbands) {
  for (int b : bands)
    if (b < 1 || b > nbands)
      fatal(strprintf("Error: band %d is outside 1..%d (the bands of EIGENVAL); nothing written.\n", b, nbands));
}

// The file name of one spin: stem + ext for one spin, stem_UP / stem_DW + ext for two.
std::string spin_file(const std::string &stem, int ispin, int s, const char *ext) {
  if (ispin == 1) return stem + ext;
  return stem + (s == 0 ? "_UP" : "_DW") + ext;
}

bool same_point(const std::vector<double> &a, const double *b, double tol) {
  for (int j = 0; j < 3; ++j)
    if (!(std::fabs(a[j] - b[j]) <= tol)) return false;
  return true;
}

// Three reals "   %lf  %lf  %f" of a reciprocal row.
void append_reciprocal_row(std::string &t, const double r[3]) {
  t += "   ";
  append_fixed(t, r[0], 0, 6);
  t += "  ";
  append_fixed(t, r[1], 0, 6);
  t += "  ";
  append_fixed(t, r[2], 0, 6);
  t += '\n';
}

}  // namespace

// ============================================================================
// --3dbs: 3-D band grids
// ============================================================================

namespace {

// The k-points of the planar grid file (3DbandKPT as KPOINTS): line 2 the
// count, from line 4 on one point per line (three fractions and a weight).
std::vector<Vec3> read_grid_kpoints() {
  TextReader in;
  if (!in.open_lines("KPOINTS", kMaxLine)) missing_input("KPOINTS");
  std::string_view line;
  long count = -1;
  std::vector<Vec3> points;
  while (in.getline(line)) {
    const int n = in.line_number();
    if (n == 2) {
      const char *p = line.data();
      if (!parse_long(p, line.data() + line.size(), count) || count < 1)
        fatal_at(in, "line 2 of the 3-D band grid gives no number of k-points");
    }
    if (n < 4 || trim_blanks(line).empty()) continue;
    Vec3 k;
    if (parse_doubles(line, k.data(), 3) != 3 || !all_finite(k.data(), 3))
      fatal_at(in, "a k-point line needs three coordinates");
    if (static_cast<long>(points.size()) == count)
      fatal_at(in, strprintf("more k-points than the %ld of line 2", count));
    points.push_back(k);
  }
  if (count < 1) fatal("Error: KPOINTS gives no number of k-points on line 2.\n");
  if (static_cast<long>(points.size()) != count)
    fatal(strprintf("Error: KPOINTS lists %zu of the %ld k-points of its line 2; the file is truncated.\n",
                    points.size(), count));
  return points;
}

// One value per line, "    %5lf".
void write_band_grid(const std::string &name, const std::vector<std::vector<double>> &e, int band, std::size_t n,
                     double efermi) {
  TextWriter w;
  create_output(w, name);
  for (std::size_t k = 0; k < n; ++k) {
    std::string &t = w.buffer();
    t += "    ";
    append_fixed(t, e[k][band - 1] - efermi, 5, 6);
    t += '\n';
    w.maybe_flush();
  }
  commit_announced(w, name);
}

}  // namespace

void EIGENVAL::get3dband(const std::vector<int> &bands, double efermi) const {
  const POSCAR pos = command_structure(*this);
  const std::vector<Vec3> grid = read_grid_kpoints();
  if (grid.size() > static_cast<std::size_t>(NKPTS))
    fatal(strprintf("Error: KPOINTS lists %zu k-points but EIGENVAL only %d: they belong to different runs.\n",
                    grid.size(), NKPTS));
  for (std::size_t k = 0; k < grid.size(); ++k)
    if (!same_point(kpoints[k], grid[k].data(), 1e-4))
      fatal(strprintf("Error: k-point %zu of KPOINTS (%f %f %f) is not k-point %zu of EIGENVAL (%f %f %f): they "
                      "belong to different runs.\n",
                      k + 1, grid[k][0], grid[k][1], grid[k][2], k + 1, kpoints[k][0], kpoints[k][1], kpoints[k][2]));
  // The bands of every file, checked before anything is written.
  struct Grid {
    std::string name;
    int spin, band;
  };
  std::vector<Grid> files;
  if (bands.empty()) {
    for (int s = 0; s < ISPIN; ++s) {
      const std::set<int> &cross = s == 0 ? cross_bands_up : cross_bands_dw;
      // A spin with no band at E_F (a gap) takes the bands on either side of it.
      const int lower = cross.empty() ? homo_spin_[s] : *cross.begin();
      const int upper = cross.empty() ? lumo_spin_[s] : lower + 1;
      if (lower < 1 || upper < 1 || upper > NBANDS)
        fatal(strprintf("Error: EIGENVAL has no band %s E_F%s; give the bands with -b.\n",
                        lower < 1 ? "at or below" : "above", ISPIN == 1 ? "" : s == 0 ? " (spin up)" : " (spin down)"));
      files.push_back({spin_file("BAND_HOMO", ISPIN, s, ".grd"), s, lower});
      files.push_back({spin_file("BAND_LUMO", ISPIN, s, ".grd"), s, upper});
    }
  } else {
    check_bands(bands, NBANDS);
    for (int b : bands)
      for (int s = 0; s < ISPIN; ++s)
        files.push_back({spin_file("BAND_B" + std::to_string(b), ISPIN, s, ".grd"), s, b});
  }

  double B[3][3];
  RecMat(pos.vec, B);
  write_fermi_energy(efermi);
  TextWriter kx, ky;
  create_output(kx, "KX.grd");
  create_output(ky, "KY.grd");
  for (const Vec3 &k : grid) {
    const Vec3 c = frac_to_cart(B, k);
    for (int j = 0; j < 2; ++j) {
      std::string &t = (j == 0 ? kx : ky).buffer();
      t += ' ';
      append_fixed(t, c[j], 0, 6);
      t += '\n';
    }
    kx.maybe_flush();
    ky.maybe_flush();
  }
  commit_announced(kx, "KX.grd");
  commit_announced(ky, "KY.grd");
  for (const Grid &f : files) write_band_grid(f.name, energies[f.spin], f.band, grid.size(), efermi);
}

// ============================================================================
// The full mesh of a Fermi-surface run
// ============================================================================

bool read_mesh_line(const std::string &kpoints, char &letter, KMesh &mesh) {
  TextReader in;
  if (!in.open_lines(kpoints, kMaxLine)) return false;
  std::string_view line;
  long n[3] = {0, 0, 0};
  bool ok = in.getline(line) && !line.empty();
  if (ok) {
    letter = line[0];
    const char *p = line.data() + 1, *e = line.data() + line.size();
    for (long &x : n) ok = ok && parse_long(p, e, x) && x >= 1 && x <= kMaxMeshPoints;
  }
  if (!ok || static_cast<double>(n[0]) * n[1] * n[2] > static_cast<double>(kMaxMeshPoints))
    fatal("Error: line 1 of " + kpoints +
          " must give the mesh letter and three divisions of at least 1 (the first line of FERMIKPT); nothing "
          "written.\n");
  for (int j = 0; j < 3; ++j) mesh[j] = static_cast<int>(n[j]);
  return true;
}

namespace {

int wrap(long a, int n) {
  const long r = a % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

}  // namespace

FullMesh full_mesh(const POSCAR &pos, char letter, const KMesh &mesh, const EIGENVAL &ev) {
  FullMesh m;
  m.mesh = mesh;
  m.shift = mesh_shift(letter, mesh);
  std::vector<std::array<int, 3>> address;
  std::vector<int> map;
  if (spgb_ir_reciprocal_mesh(spgb_cell_of(pos), mesh, m.shift, address, map) <= 0)
    fatal("Error: no irreducible k-points of the mesh found (" + spgb_error_message() + "); nothing written.\n");
  check_mesh_mapping(pos, mesh, m.shift, address, map);
  const int n1 = mesh[0], n2 = mesh[1], n3 = mesh[2];
  const std::size_t N = map.size();
  // Grid point of each mesh position (i1, i2, i3), i3 fastest.
  std::vector<int> point_at(N, -1);
  for (std::size_t g = 0; g < N; ++g) {
    const std::array<int, 3> &a = address[g];
    point_at[(static_cast<std::size_t>(wrap(a[0], n1)) * n2 + wrap(a[1], n2)) * n3 + wrap(a[2], n3)] =
        static_cast<int>(g);
  }
  // The irreducible points in increasing grid number are the k-points of EIGENVAL.
  std::vector<int> irreducible(N, -1);
  int count = 0;
  for (std::size_t g = 0; g < N; ++g)
    if (map[g] == static_cast<int>(g)) {
      if (count == ev.NKPTS)
        fatal(strprintf("Error: the %d x %d x %d mesh of KPOINTS has more irreducible points than the %d k-points of "
                        "EIGENVAL: they belong to different runs.\n",
                        n1, n2, n3, ev.NKPTS));
      irreducible[g] = count++;
    }
  // Each k-point of EIGENVAL must be its irreducible point or an image of it.
  for (std::size_t g = 0; g < N; ++g) {
    if (irreducible[g] < 0) continue;
    const int p = irreducible[g];
    const std::vector<double> &k = ev.kpoints[p];
    long idx[3];
    bool on_mesh = true;
    for (int j = 0; j < 3; ++j) {
      // FERMIKPT carries six decimals: on a fine mesh that is a part of a step.
      const double x = k[j] * mesh[j] - m.shift[j] / 2.0, tolerance = std::min(0.25, 1e-3 + 1e-6 * mesh[j]);
      on_mesh = on_mesh && std::fabs(x - std::round(x)) <= tolerance && std::fabs(x) < 1e9;
      idx[j] = on_mesh ? wrap(std::lround(x), mesh[j]) : 0;
    }
    const int h = on_mesh ? point_at[(static_cast<std::size_t>(idx[0]) * n2 + idx[1]) * n3 + idx[2]] : -1;
    if (h < 0 || map[h] != static_cast<int>(g)) {
      double at[3];
      for (int j = 0; j < 3; ++j) at[j] = (address[g][j] + m.shift[j] / 2.0) / mesh[j];
      fatal(strprintf("Error: k-point %d of EIGENVAL (%f %f %f) is not irreducible point %d (%f %f %f) of the %d x "
                      "%d x %d mesh of KPOINTS nor an image of it: they belong to different runs.\n",
                      p + 1, k[0], k[1], k[2], p + 1, at[0], at[1], at[2], n1, n2, n3));
    }
  }
  m.kpoint.resize(N);
  for (std::size_t i = 0; i < N; ++i) {
    const int g = point_at[i];
    if (g < 0 || map[g] < 0 || static_cast<std::size_t>(map[g]) >= N || irreducible[map[g]] < 0)
      internal_error("a mesh point without an irreducible point in spglib's mapping");
    m.kpoint[i] = irreducible[map[g]];
  }
  return m;
}

namespace {

// Mesh, structure and the EIGENVAL k-point of every mesh point, from KPOINTS and POSCAR.
struct MeshRun {
  POSCAR pos;
  FullMesh mesh;
  double B[3][3];  // reciprocal rows, 1/Å with 2π
};

MeshRun mesh_run_of_files(const EIGENVAL &ev) {
  char letter = 'G';
  KMesh mesh{};
  if (!read_mesh_line("KPOINTS", letter, mesh)) missing_input("KPOINTS");
  MeshRun r;
  r.pos = command_structure(ev);
  r.mesh = full_mesh(r.pos, letter, mesh, ev);
  RecMat(r.pos.vec, r.B);
  return r;
}

// The bands of the file of spin s: the given set, else the bands crossing E_F.
const std::set<int> &bands_of_spin(const EIGENVAL &ev, const std::set<int> &given, int s) {
  if (!given.empty()) return given;
  return s == 0 ? ev.cross_bands_up : ev.cross_bands_dw;
}

// Without band words every spin needs a band crossing E_F: a surface file of
// no band draws nothing. E_F in a gap ends the run naming the bands on either
// side of it, as the words of `option` would choose them.
void require_crossing_bands(const EIGENVAL &ev, const std::set<int> &given, double efermi, const char *option) {
  if (!given.empty()) return;
  for (int s = 0; s < ev.ISPIN; ++s) {
    if (!bands_of_spin(ev, given, s).empty()) continue;
    // The bands next to the gap: the highest-numbered band wholly below E_F
    // and the lowest-numbered band wholly above it.
    int below = 0, above = 0;
    for (int b = 1; b <= ev.NBANDS; ++b) {
      double lo = 1e300, hi = -1e300;
      for (const std::vector<double> &e : ev.energies[s]) {
        lo = std::min(lo, e[b - 1]);
        hi = std::max(hi, e[b - 1]);
      }
      if (hi < efermi) below = b;
      if (lo > efermi && above == 0) above = b;
    }
    std::string sides, example;
    if (below > 0 && above > 0)
      sides = strprintf("band %d lies below it, band %d above", below, above);
    else if (below > 0)
      sides = strprintf("every band lies below it, the highest is band %d", below);
    else
      sides = strprintf("every band lies above it, the lowest is band %d", above);
    for (int b : {below, above})
      if (b > 0) example += strprintf(" %d", b);
    fatal(strprintf("Error: no band of EIGENVAL crosses E_F = %f eV%s (%s); choose the bands with -b, as in "
                    "%s -b%s; nothing written.\n",
                    efermi, ev.ISPIN == 1 ? "" : s == 0 ? " in spin up" : " in spin down", sides.c_str(), option,
                    example.c_str()));
  }
}

// One value "    %5lf  ", ten to a line.
void put_grid_value(std::string &t, double v, std::size_t &on_line) {
  t += "    ";
  append_fixed(t, v, 5, 6);
  t += "  ";
  if (++on_line == 10) {
    t += '\n';
    on_line = 0;
  }
}

}  // namespace

// ============================================================================
// --fsxd: the XCrySDen band grid
// ============================================================================

void EIGENVAL::TranEigenToXcrysden(const std::set<int> &bands, double efermi) const {
  const MeshRun r = mesh_run_of_files(*this);
  check_bands(bands, NBANDS);
  require_crossing_bands(*this, bands, efermi, "--fsxd");
  const FullMesh &m = r.mesh;
  const int n1 = m.mesh[0], n2 = m.mesh[1], n3 = m.mesh[2];
  // XCrySDen's band grid is a general grid: n + 1 points along each vector,
  // the last equal to the first; the origin is the first mesh point.
  double origin[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) origin[j] += m.shift[i] / (2.0 * m.mesh[i]) * r.B[i][j];
  const bool shifted = m.shift[0] || m.shift[1] || m.shift[2];
  write_fermi_energy(efermi);
  for (int s = 0; s < ISPIN; ++s) {
    const std::set<int> &set = bands_of_spin(*this, bands, s);
    const std::string name = spin_file("FERMISURFACE", ISPIN, s, ".bxsf");
    TextWriter w;
    create_output(w, name);
    std::string &t = w.buffer();
    t += " BEGIN_INFO\n   Fermi Energy:\t";
    append_fixed(t, efermi, 0, 6);
    t += "\n END_INFO\n\n BEGIN_BLOCK_BANDGRID_3D\n   THIS_FILE_WAS_GENERATED_BY_LATTIVOX\n   BEGIN_BANDGRID_3D\n";
    t += strprintf("   %zu\n   %d  %d  %d\n", set.size(), n1 + 1, n2 + 1, n3 + 1);
    if (shifted)
      t += strprintf("   %f %f %f\n", origin[0], origin[1], origin[2]);
    else
      t += "   0.0 0.0 0.0\n";
    for (const auto &row : r.B) append_reciprocal_row(t, row);
    // Values run with the third index fastest (for i1: for i2: for i3), as
    // XCrySDen reads a band grid. Each band's values in blocks of one plane
    // i1, formatted on all threads; a plane's place on the lines of ten
    // follows from the values before it. The values of a band are taken from
    // a table of the bands written, one band after the other, where they lie
    // close together.
    const std::vector<int> list(set.begin(), set.end());
    const std::size_t nk = static_cast<std::size_t>(NKPTS);
    std::vector<double> table(list.size() * nk);
    const std::size_t parts = std::min<std::size_t>(nk, 4 * static_cast<std::size_t>(thread_count()));
    parallel_for(parts, [&](std::size_t i) {
      for (std::size_t k = nk * i / parts; k < nk * (i + 1) / parts; ++k)
        for (std::size_t j = 0; j < list.size(); ++j) table[j * nk + k] = energies[s][k][list[j] - 1];
    });
    const std::size_t planes = static_cast<std::size_t>(n1) + 1;
    const std::size_t plane = (static_cast<std::size_t>(n2) + 1) * (static_cast<std::size_t>(n3) + 1);
    write_blocks(w, list.size() * planes, [&](std::size_t i, std::string &out) {
      const std::size_t j = i / planes;
      const int i1 = static_cast<int>(i % planes);
      const double *band = &table[j * nk];
      if (i1 == 0) out += strprintf("   band:  %d\n", list[j]);
      std::size_t on_line = i1 * plane % 10;
      for (int i2 = 0; i2 <= n2; ++i2)
        for (int i3 = 0; i3 <= n3; ++i3) put_grid_value(out, band[m.at(i1 % n1, i2 % n2, i3 % n3)], on_line);
      if (i1 == n1 && on_line) out += '\n';
    });
    w.buffer() += "   END_BANDGRID_3D\n END_BLOCK_BANDGRID_3D\n";
    commit_announced(w, name);
  }
}

// ============================================================================
// --fs: the FermiSurfer file with projection weights
// ============================================================================

namespace {

// The selection of --fs: atoms (1-based, word order, repeats kept) and the
// orbital words; the columns summed follow from them.
struct FsWords {
  std::set<int> bands;                  // after "-b"
  bool selection = false;               // words after "-o": the weights are written
  std::vector<int> atoms;               // atom words; every atom for orbital words alone
  std::vector<std::string> orbitals;    // orbital words, expanded
};

// Atom words to atom numbers, and orbital words: a word naming orbital
// columns of PROCAR is an orbital (the lm layout spells p, d, f out); any
// other word is a number, a range a-b or an element symbol. A word that names
// no atom, or an orbital PROCAR does not hold, is refused.
void read_selection_word(const std::string &w, const POSCAR &pos, const OrbitalColumns &columns, FsWords &out) {
  if (IsRightOrbit(w, columns, "PROCAR")) {
    expand_orbital(w, columns.lorbit, out.orbitals);
  } else if (is_index_word(w)) {
    add_index_word(w, pos.nant[0], out.atoms);
  } else {
    const std::vector<int> of = atoms_of_symbol(pos, w);
    if (of.empty()) refuse(w + " are not in element types!\n");
    out.atoms.insert(out.atoms.end(), of.begin(), of.end());
  }
}

// The command words of --fs (w(1) = argv[2]): w(1) "-b" opens the band
// numbers, up to a word "-o"; after that "-o", or after w(1) "-o", come the
// selection words. The index of the first selection word, 0 when there is none.
int fs_selection_start(const Args &a) {
  int k = 1;
  if (a.s(1) == "-b") {
    while (k <= a.n() && a.s(k) != "-o") ++k;
  } else if (a.s(1) != "-o") {
    return 0;
  }
  return k < a.n() ? k + 1 : 0;
}

FsWords read_fs_words(const Args &a, const POSCAR &pos, const OrbitalColumns &columns) {
  FsWords f;
  if (a.s(1) == "-b")
    for (int k = 2; k <= a.n() && a.s(k) != "-o"; ++k)
      f.bands.insert(static_cast<int>(integer_word(a.w(k), INT_MIN, INT_MAX)));
  const int first = fs_selection_start(a);
  if (first == 0) return f;
  for (int k = first; k <= a.n(); ++k) read_selection_word(a.s(k), pos, columns, f);
  f.selection = true;
  orbitals_alone_on_every_atom(pos, f.orbitals, f.atoms);
  return f;
}

}  // namespace

bool fs_needs_procar(const Args &a) { return fs_selection_start(a) > 0; }

void EIGENVAL::TranEigenToFermiSurface(double efermi, const BAND &procar, int argc, char **argv) const {
  const Args args{argc, argv};
  char letter = 'G';
  KMesh divisions{};
  if (!read_mesh_line("KPOINTS", letter, divisions)) missing_input("KPOINTS");
  const POSCAR pos = command_structure(*this);
  // The orbital columns of PROCAR; without selection words PROCAR is not read
  // and SELECT_ORBITS_LIST shows the columns of its head, when there is one.
  const OrbitalColumns layout = fs_needs_procar(args) ? procar.orbitals() : procar_columns_if_readable("PROCAR");
  const FsWords words = read_fs_words(args, pos, layout);
  check_bands(words.bands, NBANDS);

  // The weights come from PROCAR, which must be the projections of this run.
  if (words.selection) {
    if (procar.NKPTS != NKPTS || procar.NBANDS != NBANDS)
      fatal(strprintf("Error: PROCAR has %d k-points of %d bands, EIGENVAL %d of %d: they belong to different "
                      "runs.\n",
                      procar.NKPTS, procar.NBANDS, NKPTS, NBANDS));
    if (procar.NIONS != pos.nant[0])
      fatal(strprintf("Error: PROCAR lists %d ions but POSCAR has %d atoms: they belong to different runs.\n",
                      procar.NIONS, pos.nant[0]));
    for (int k = 0; k < NKPTS; ++k)
      if (!same_point(kpoints[k], procar.kpoints[k].data(), 1e-4))
        fatal(strprintf("Error: k-point %d of PROCAR is not k-point %d of EIGENVAL: they belong to different "
                        "runs.\n",
                        k + 1, k + 1));
    for (int s = 0; s < ISPIN; ++s)
      if (procar.energy_of(ISPIN, s).size() != static_cast<std::size_t>(NKPTS) * NBANDS)
        fatal(strprintf("Error: PROCAR was read for another spin count than the %d of EIGENVAL.\n", ISPIN));
  }
  require_crossing_bands(*this, words.bands, efermi, "--fs");

  // The projection columns summed: the orbitals named, or all of them for atoms alone.
  const std::vector<std::string> orbitals = layout.names();
  std::vector<int> columns;
  for (std::size_t c = 0; c < orbitals.size(); ++c)
    if (words.orbitals.empty() ||
        std::find(words.orbitals.begin(), words.orbitals.end(), orbitals[c]) != words.orbitals.end())
      columns.push_back(static_cast<int>(c));
  if (words.atoms.empty()) columns.clear();

  const FullMesh m = full_mesh(pos, letter, divisions, *this);
  double B[3][3];
  RecMat(pos.vec, B);
  write_fermi_energy(efermi);
  write_select_atoms_list(pos, words.atoms, "SELECT_ATOMS_LIST");
  write_select_orbits_list(orbitals, words.orbitals);

  // FermiSurfer's grid switch: 1 for points at i/n, 2 for points at (i + 1/2)/n
  // on every axis, 0 (Monkhorst-Pack: shifted along the even divisions only)
  // for a mesh shifted on some axes.
  const int shifted = m.shift[0] + m.shift[1] + m.shift[2];
  const int grid_switch = shifted == 0 ? 1 : shifted == 3 ? 2 : 0;
  const std::size_t N = m.kpoint.size();
  for (int s = 0; s < ISPIN; ++s) {
    const std::set<int> &set = bands_of_spin(*this, words.bands, s);
    const std::string name = spin_file("FERMISURFACE", ISPIN, s, ".frmsf");
    TextWriter w;
    create_output(w, name);
    w.buffer() += strprintf("%d  %d  %d\n%d\n%zu\n", m.mesh[0], m.mesh[1], m.mesh[2], grid_switch, set.size());
    for (const auto &row : B) append_reciprocal_row(w.buffer(), row);
    // Values run over the mesh with the third index fastest, as FermiSurfer reads them.
    for (int b : set)
      for (std::size_t i = 0; i < N; ++i) {
        append_fixed(w.buffer(), energies[s][m.kpoint[i]][b - 1] - efermi, 5, 6);
        w.buffer() += '\n';
        w.maybe_flush();
      }
    if (words.selection) {
      const ProjectionTable &proj = procar.projection_of(ISPIN, s);
      std::vector<double> weight(static_cast<std::size_t>(NKPTS));
      for (int b : set) {
        for (int k = 0; k < NKPTS; ++k) {
          double sum = 0;
          for (int a : words.atoms) {
            const double *row = procar.row(proj, k, b - 1, a - 1);
            for (int c : columns) sum += row[c];
          }
          weight[k] = sum;
        }
        for (std::size_t i = 0; i < N; ++i) {
          append_fixed(w.buffer(), weight[m.kpoint[i]], 5, 6);
          w.buffer() += '\n';
          w.maybe_flush();
        }
      }
    }
    commit_announced(w, name);
  }
}

// ============================================================================
// --unfold: band unfolding
// ============================================================================

std::vector<MappingRow> read_kpts_mapping_table() {
  TextReader in;
  if (!in.open_lines("KPOINTS_MAPPING_TABLE", kMaxLine)) missing_input("KPOINTS_MAPPING_TABLE");
  std::vector<MappingRow> rows;
  std::string_view line;
  while (in.getline(line)) {
    if (in.line_number() == 1 || trim_blanks(line).empty()) continue;
    MappingRow r;
    const char *p = line.data(), *e = p + line.size();
    bool ok = true;
    for (double &x : r.kprim) ok = ok && parse_double(p, e, x);
    for (double &x : r.ksuper) ok = ok && parse_double(p, e, x);
    for (int &g : r.gshift) {
      long v = 0;
      ok = ok && parse_long(p, e, v) && std::labs(v) < 1000000;
      g = static_cast<int>(v);
    }
    if (!ok) fatal_at(in, "a row needs the primitive k, the folded K (three reals each) and three integers G");
    rows.push_back(r);
  }
  return rows;
}

std::vector<int> get_overlap_G_single_kpt(const ondaris::GVectors &g, const SupercellMap &map,
                                          const std::array<int, 3> &G0) {
  std::vector<int> idx;
  for (Eigen::Index i = 0; i < g.rows(); ++i) {
    const double d[3] = {static_cast<double>(g(i, 0) - G0[0]), static_cast<double>(g(i, 1) - G0[1]),
                         static_cast<double>(g(i, 2) - G0[2])};
    bool lattice = true;
    for (int j = 0; j < 3 && lattice; ++j) {
      const double t = map.Minv[j][0] * d[0] + map.Minv[j][1] * d[1] + map.Minv[j][2] * d[2];
      lattice = std::fabs(t - std::round(t)) <= 1e-6;
    }
    if (lattice) idx.push_back(static_cast<int>(i));
  }
  return idx;
}

std::vector<double> spectral_weights(const ondaris::WAVECAR &wav, int spin, int ik, const std::vector<int> &selected) {
  const int nb = wav.getHeader()._nBands;
  std::vector<double> w(static_cast<std::size_t>(nb), 0.0);
  for (int b = 0; b < nb; ++b) {
    const Eigen::VectorXcd c = wav.getBandCoeff(spin, ik, b, false);
    const double total = c.squaredNorm();
    double part = 0;
    for (int u : selected) part += std::norm(c(u));
    w[b] = total > 0 ? part / total : 0.0;
  }
  return w;
}

void EIGENVAL::getunfold(double efermi) const {
  const ondaris::WAVEHIGH wav("WAVECAR");
  const int nk = wav.getHeader()._nKpoints;
  if (wav.getInfo()._nSpin != ISPIN)
    fatal(strprintf("Error: WAVECAR holds %d spin(s) but EIGENVAL %d (ISPIN): they belong to different runs.\n",
                    wav.getInfo()._nSpin, ISPIN));
  if (nk != NKPTS || wav.getHeader()._nBands != NBANDS)
    fatal(strprintf("Error: WAVECAR has %d k-points of %d bands, EIGENVAL %d of %d: they belong to different runs.\n",
                    nk, wav.getHeader()._nBands, NKPTS, NBANDS));
  for (int k = 0; k < nk; ++k) {
    const double K[3] = {wav.getKVectors()(k, 0), wav.getKVectors()(k, 1), wav.getKVectors()(k, 2)};
    if (!same_point(kpoints[k], K, 1e-4))
      fatal(strprintf("Error: k-point %d of WAVECAR is not k-point %d of EIGENVAL: they belong to different runs.\n",
                      k + 1, k + 1));
  }
  const SupercellMap map = read_supercell_map("redef.in");
  const POSCAR pos = command_structure(*this);
  ondaris::require_same_lattice(wav, pos, "POSCAR");
  double Lp[3][3];
  map.primitive_rows(pos.vec, Lp);
  const std::vector<MappingRow> table = read_kpts_mapping_table();

  // Path distances along the primitive k-points of the table, with the
  // primitive cell's reciprocal vectors. The path list holds the table's rows
  // as its last entries; that they are exactly the path points is checked below.
  const long rows = static_cast<long>(table.size());
  std::vector<Vec3> list(static_cast<std::size_t>(nk), Vec3{0, 0, 0});
  for (long i = std::max(0L, nk - rows); i < nk; ++i) list[i] = table[static_cast<std::size_t>(i - (nk - rows))].kprim;
  BAND path;
  const std::vector<double> D = path.hse_getkpointsline(nk, list, Lp);
  const int first = path.nweighted, npath = nk - first;
  if (rows != npath)
    fatal(strprintf("Error: KPOINTS_MAPPING_TABLE has %ld rows but KPOINTS %d path points: they belong to different "
                    "runs.\n",
                    rows, npath));
  double mmax = 0;
  for (const auto &row : map.M) mmax = std::max(mmax, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]));
  for (int j = 0; j < npath; ++j) {
    const MappingRow &r = table[j];
    const Vec3 K = map.to_supercell(r.kprim);
    for (int i = 0; i < 3; ++i) {
      const double run = wav.getKVectors()(first + j, i) - r.ksuper[i];
      if (!(std::fabs(K[i] - r.ksuper[i] - r.gshift[i]) <= 1e-4 * (1 + mmax)) ||
          !(std::fabs(run - std::round(run)) <= 1e-4))
        fatal(strprintf("Error: row %d of KPOINTS_MAPPING_TABLE does not fold k-point %d of the path with the matrix "
                        "of redef.in: the files belong to different runs.\n",
                        j + 1, first + j + 1));
    }
  }

  write_fermi_energy(efermi);
  path.write_klabels();
  TextWriter out[2];
  std::string names[2];
  for (int s = 0; s < ISPIN; ++s) {
    names[s] = spin_file("EBS", ISPIN, s, ".dat");
    create_output(out[s], names[s]);
  }
  for (int j = 0; j < npath; ++j) {
    const int ik = first + j;
    // The basis of the k-point, checked against the file's plane-wave count.
    const std::vector<int> selected = get_overlap_G_single_kpt(wav.getGVectors(ik, true), map, table[j].gshift);
    for (int s = 0; s < ISPIN; ++s) {
      const std::vector<double> w = spectral_weights(wav, s, ik, selected);
      std::string &t = out[s].buffer();
      t += strprintf("#Kpoint-index: %d\n", j + 1);
      for (int b = 0; b < NBANDS; ++b) {
        if (!(w[b] > 0.05)) continue;
        append_fixed(t, D[j], 0, 6);
        t += '\t';
        append_fixed(t, energies[s][ik][b] - efermi, 0, 6);
        t += '\t';
        append_fixed(t, w[b], 0, 6);
        t += '\n';
      }
      out[s].maybe_flush();
    }
  }
  for (int s = 0; s < ISPIN; ++s) commit_announced(out[s], names[s]);
}
