/*
 * Effective masses are found by fitting parabolas to the band edges along short lines of k-points.
 * The constructor reads EMC.in value by value and builds the points of every direction from
 * POSCAR; the mode then picks one half of the work. Mode 1 writes the mesh and those points as
 * EMCKPT. Mode 2 runs after the band calculation: read_level_emc checks EIGENVAL against the same
 * point list and fills levels and distances, fitting turns these into masses and r_squared, and
 * write_emc prints them. These steps share members, so their order is fixed.
 */
#include "emc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Binomial.h"
#include "Eigenval.h"
#include "bskpt.h"
#include "dos.h"
#include "kpta.h"
#include "textio.h"
#include "tools.h"

namespace {

// The next line of EMC.in; a file that ends before it ends the run.
std::string_view next_emc_line(TextReader &in, const char *what) {
  std::string_view line;
  if (!in.getline(line))
    fatal(strprintf("Error: %s ends before line %d, which gives %s.\n", in.name().c_str(), in.line_number() + 1,
                    what));
  return line;
}

// The first word of a value line is the value, whole ("8.7" points or mode
// "2x" are no integer); words after it are a comment.
std::string_view value_word(std::string_view line) {
  const std::vector<std::string_view> words = split_words(line);
  return words.empty() ? std::string_view() : words[0];
}

// A missing line ends the run in next_emc_line; a line that is there but does not begin with an
// integer ends it here. Both messages carry what, so the user learns which value of the fixed
// sequence is wrong.
long read_integer(TextReader &in, const char *what) {
  long v = 0;
  if (!is_integer_word(value_word(next_emc_line(in, what)), v)) fatal_at(in, std::string("no integer for ") + what);
  return v;
}

double read_real(TextReader &in, const char *what) {
  double v = 0;
  if (!is_real_word(value_word(next_emc_line(in, what)), v)) fatal_at(in, std::string("no number for ") + what);
  return v;
}

}  // namespace

EMC::EMC(const char *file) {
  TextReader in;
  if (!in.open_lines(file, kMaxLine)) missing_input(file);
  const long asked = read_integer(in, "the mode (1: write EMCKPT, 2: the masses)");
  if (asked != 1 && asked != 2)
    fatal_at(in, strprintf("the mode %ld is neither 1 (write EMCKPT) nor 2 (the effective masses)", asked));
  mode = static_cast<int>(asked);
  {
    std::string_view line = next_emc_line(in, "the mesh-type letter");
    // Only the first character that is neither blank nor tab counts: "  Gamma" gives 'G', and the
    // rest of the line is ignored.
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) fatal_at(in, "no mesh-type letter");
    mesh_type = line[at];
  }
  kspacing = read_real(in, "the k-spacing");
  const long points = read_integer(in, "the points per direction");
  step = read_real(in, "the step between the points of a direction");
  const long directions = read_integer(in, "the number of directions");
  // Zero directions are allowed: mode 1 then writes the mesh alone.
  if (directions < 0 || directions > kMaxMeshPoints)
    fatal_at(in, strprintf("%ld directions: the number must lie in 0 .. %lld", directions, kMaxMeshPoints));
  // directions > 0 is tested first because the limit divides by it. Dividing the limit, rather
  // than multiplying points by directions, keeps the test itself from overflowing. The lower bound
  // of 4 is the size of the first fit in fitting.
  if (directions > 0 && (points < 4 || points > kMaxMeshPoints / directions))
    fatal(strprintf("Error: %s asks for %ld points per direction; the fits need at least 4 (and at most %lld "
                    "points in all).\n",
                    file, points, kMaxMeshPoints));
  // Written as a negation so that a NaN is refused along with zero and negative steps.
  if (directions > 0 && !(step > 0))
    fatal(strprintf("Error: %s gives the step %g between the points of a direction; it must be a positive "
                    "number.\n",
                    file, step));
  npts = static_cast<int>(points);
  npaths = static_cast<int>(directions);
  for (int d = 0; d < npaths; ++d) {
    std::string_view line = next_emc_line(in, "a direction (start, end, label)");
    path p;
    double v[6];
    std::vector<std::string_view> words = split_words(line);
    // The label is one word, the seventh; words after it are ignored.
    if (parse_doubles(line, v, 6) != 6 || !all_finite(v, 6) || words.size() < 7)
      fatal_at(in, "a direction needs the start (three numbers), the end (three numbers) and a label");
    for (int i = 0; i < 3; ++i) {
      p.start[i] = v[i];
      p.end[i] = v[3 + i];
    }
    p.label = std::string(words[6]);
    paths.push_back(std::move(p));
  }
  // Without directions there is no line to build, so POSCAR is not read here and kpoints stays
  // empty.
  if (npaths == 0) return;
  // Point j of a direction lies j steps from the start along the Cartesian
  // line towards the end: s = step * u / |u| with u = (end - start) B, taken
  // back to fractions with B^-1.
  const POSCAR pos = read_mesh_structure("POSCAR");
  double B[3][3], Binv[3][3];
  RecMat(pos.vec, B);
  if (!inverse3(B, Binv)) internal_error("a reciprocal lattice without an inverse");
  kpoints.assign(npaths, std::vector<Vec3>(npts));
  for (int d = 0; d < npaths; ++d) {
    const path &p = paths[d];
    const Vec3 u = frac_to_cart(B, {p.end[0] - p.start[0], p.end[1] - p.start[1], p.end[2] - p.start[2]});
    const double length = norm3(u.data());
    // The length divides the step below, so a direction without extent must stop here; the negated
    // test also catches a NaN.
    if (!(length > 1e-10))
      fatal(strprintf("Error: direction %d (%s) of %s ends where it starts: it gives no direction.\n", d + 1,
                      p.label.c_str(), file));
    // s is the fractional shift from one point to the next. With u = (0.3, 0, 0.4) the length is
    // 0.5, and a step of 0.01 gives the Cartesian shift (0.006, 0, 0.008) before Binv is applied.
    // The end only sets the direction: six points reach 0.05 from the start, wherever the end
    // lies.
    const Vec3 s = frac_to_cart(Binv, {step * u[0] / length, step * u[1] / length, step * u[2] / length});
    for (int j = 0; j < npts; ++j)
      for (int i = 0; i < 3; ++i) kpoints[d][j][i] = p.start[i] + j * s[i];
  }
}

// The constructor admits only modes 1 and 2, so exactly one branch runs; band matters to mode 2
// alone.
void EMC::get_emc_option(int band) {
  if (mode == 1) get_emc_kpath("POSCAR");
  if (mode == 2) get_emc(band);
}

// The order written here, mesh points first and then direction after direction, is the order
// read_level_emc relies on when it indexes EIGENVAL.
void EMC::get_emc_kpath(const char *poscar) {
  const IrMesh mesh = ir_reciprocal_mesh(poscar, mesh_by_spacing(kspacing, mesh_type));
  const int nirr = static_cast<int>(mesh.points.size());
  TextWriter w;
  if (!w.open("EMCKPT")) fatal(strprintf("Error: cannot create EMCKPT (%s); nothing written.\n", system_reason()));
  std::string &t = w.buffer();
  t += strprintf("%c\t%d\t%d\t%d\t# Parameters to Generate KPOINTS (Don't Edit This Line)\n", mesh_type, nirr, npts,
                 npaths);
  // The total is formed in long long so that the product cannot overflow int: 29 mesh points and 3
  // directions of 6 points give 47.
  t += strprintf("\t%lld\n", static_cast<long long>(nirr) + static_cast<long long>(npts) * npaths);
  t += "Reciprocal lattice\n";
  auto point = [&t](const Vec3 &k) {
    for (double v : k) {
      t += '\t';
      append_fixed(t, v, 0, 6);
    }
    t += '\t';
  };
  for (int i = 0; i < nirr; ++i) {
    point(mesh.points[i]);
    append_int(t, mesh.weights[i]);
    t += '\n';
  }
  for (const std::vector<Vec3> &direction : kpoints)
    for (const Vec3 &k : direction) {
      point(k);
      // Weight 0 makes VASP compute the bands at these points without letting them contribute to
      // the charge density or the total energy; the mesh points carry the weights.
      t += "0\n";
      w.maybe_flush();
    }
  if (!w.commit()) fatal(strprintf("Error: cannot write EMCKPT (%s); nothing written.\n", system_reason()));
  std::puts("Written EMCKPT file!");
}

void EMC::get_emc(int band) {
  const POSCAR pos = read_mesh_structure("POSCAR");
  const double efermi = fermi_setup(&pos).efermi;
  std::vector<int> lumo, homo;
  read_level_emc(efermi, pos.vec, lumo, homo, band);
  fitting(efermi);
  write_fermi_energy(efermi);  // once every input is read and the fits are made
  write_emc(lumo, homo);
}

// lumo and homo receive band numbers counted from 1, one per spin. A band of -1 asks for them to
// be found from the Fermi energy; any other value is taken as the highest occupied band of every
// spin, so 8 gives homo 8 and lumo 9.
void EMC::read_level_emc(double efermi, const double latt[3][3], std::vector<int> &lumo, std::vector<int> &homo,
                         int band) {
  const EIGENVAL ev("EIGENVAL", efermi);
  ispin = ev.ISPIN;
  lumo.assign(ispin, band + 1);
  homo.assign(ispin, band);
  if (band == -1) {
    // Each spin's own bands next to E_F.
    for (int s = 0; s < ispin; ++s) {
      lumo[s] = ev.lumo_of_spin(s);
      homo[s] = ev.homo_of_spin(s);
      // A number below 1 means that this spin has no such band, and it must not reach the index
      // lumo[s] - 1 or homo[s] - 1 further down.
      if (homo[s] < 1 || lumo[s] < 1)
        fatal(strprintf("Error: no band of %sEIGENVAL lies wholly %s the Fermi energy (%lf eV); name the highest "
                        "occupied band with -b n.\n",
                        ispin == 1 ? "" : s == 0 ? "the spin-up channel of " : "the spin-down channel of ",
                        homo[s] < 1 ? "below" : "above", efermi));
    }
  } else if (band < 1 || band >= ev.NBANDS) {
    // The last band is refused too, because band + 1 must exist as the lowest empty one: with 16
    // bands the highest value accepted is 15.
    fatal(strprintf("Error: -b %d: the highest occupied band must lie in 1 .. %d (EIGENVAL has %d bands).\n", band,
                    ev.NBANDS - 1, ev.NBANDS));
  }
  // The run must be the one EMC.in asks for (the k-points of EMCKPT): the
  // mesh points, then the points of every direction in order, made again
  // from EMC.in and POSCAR as mode 1 made them (not read back from EMCKPT,
  // which the user may have moved to KPOINTS).
  const long long nirr =
      static_cast<long long>(ir_reciprocal_mesh("POSCAR", mesh_by_spacing(kspacing, mesh_type)).points.size());
  const long long wanted = nirr + static_cast<long long>(npts) * npaths;
  // The count is compared before any point is looked up, so the indices below stay inside
  // ev.kpoints.
  if (ev.NKPTS != wanted)
    fatal(strprintf("Error: EIGENVAL holds %d k-points, but EMC.in asks for %lld (%lld mesh points, then %d "
                    "directions of %d points): EIGENVAL does not belong to this EMC.in.\n",
                    ev.NKPTS, wanted, nirr, npaths, npts));
  for (int d = 0; d < npaths; ++d)
    for (int j = 0; j < npts; ++j) {
      // With 29 mesh points and 6 points per direction, point j = 2 of direction d = 1 has index
      // 29 + 6 + 2 = 37; the message counts from 1 and calls it 38.
      const std::vector<double> &k = ev.kpoints[nirr + static_cast<long long>(d) * npts + j];
      const Vec3 &q = kpoints[d][j];
      // EMCKPT carries six decimals, EIGENVAL eight digits.
      bool same = true;
      // The tolerance is 1e-5 up to a coordinate of 1 and grows with it beyond: 2.5 allows 2.5e-5.
      // Rounding to six decimals shifts a value by at most 5e-7, well within it.
      for (int i = 0; i < 3; ++i) same = same && std::fabs(k[i] - q[i]) <= 1e-5 * std::max(1.0, std::fabs(q[i]));
      if (!same)
        fatal(strprintf("Error: k-point %lld of EIGENVAL (%lf %lf %lf) is not point %d of direction %d (%lf %lf "
                        "%lf): EIGENVAL does not belong to this EMC.in.\n",
                        nirr + static_cast<long long>(d) * npts + j + 1, k[0], k[1], k[2], j + 1, d + 1, q[0], q[1],
                        q[2]));
    }
  const std::vector<double> L = ev.getkpointsline(latt);
  // The first index of levels is 0 for the lowest empty band (electrons) and 1 for the highest
  // occupied one (holes), then come spin, direction and point. masses and r_squared keep the same
  // 0 and 1 as their last index.
  levels.assign(2, std::vector<std::vector<std::vector<double>>>(
                       ispin, std::vector<std::vector<double>>(npaths, std::vector<double>(npts))));
  distances.assign(npaths, std::vector<double>(npts));
  for (int s = 0; s < ispin; ++s)
    for (int d = 0; d < npaths; ++d)
      for (int j = 0; j < npts; ++j) {
        const std::size_t k = static_cast<std::size_t>(nirr + static_cast<long long>(d) * npts + j);
        levels[0][s][d][j] = ev.energies[s][k][lumo[s] - 1];
        levels[1][s][d][j] = ev.energies[s][k][homo[s] - 1];
        // Subtracting the value at the direction's first point makes each direction start at
        // distance 0, whatever comes before it in the list. The distances do not depend on spin,
        // so a second spin writes the same numbers again.
        distances[d][j] = L[k] - L[static_cast<std::size_t>(nirr + static_cast<long long>(d) * npts)];
      }
}

// Needs levels and distances from read_level_emc. For each spin, direction and band edge it fits
// growing runs of points from the start and keeps the mass of the run with the highest R2.
std::vector<std::vector<std::array<double, 2>>> EMC::fitting(double efermi) {
  masses.assign(ispin, std::vector<std::array<double, 2>>(npaths, {0.0, 0.0}));
  // Every fit is a candidate, so each direction gets the mass of its best one.
  const double none = -std::numeric_limits<double>::infinity();
  r_squared.assign(ispin, std::vector<std::array<double, 2>>(npaths, {none, none}));
  std::vector<double> x(npts), y(npts), c;
  for (int s = 0; s < ispin; ++s)
    for (int d = 0; d < npaths; ++d)
      for (int e = 0; e < 2; ++e) {
        for (int j = 0; j < npts; ++j) {
          // Measuring from the Fermi energy shifts only the constant term of the parabola; the
          // curvature, and so the mass, is unaffected.
          y[j] = (levels[e][s][d][j] - efermi) * kHartreePerEV;
          x[j] = distances[d][j] * kBohrPerAngstrom;
        }
        // With 6 points the fits take the first 4, 5 and 6. Three points would always lie exactly
        // on a parabola, so their R2 would say nothing about the band's shape.
        for (int m = 4; m <= npts; ++m) {
          if (!EMatrix(x, y, m, 3, c))
            fatal(strprintf("Error: the first %d points of direction %d (%s) do not determine a parabola.\n", m,
                            d + 1, paths[d].label.c_str()));
          // The copies cut x and y to the m points just fitted, so R2 is not judged on points the
          // fit did not see.
          const double r2 = cal_R2(std::vector<double>(x.begin(), x.begin() + m),
                                   std::vector<double>(y.begin(), y.begin() + m), c);
          // On a tie the shorter run stays, since only a strictly larger R2 replaces it.
          if (r2 > r_squared[s][d][e]) {
            r_squared[s][d][e] = r2;
            masses[s][d][e] = mass_of_parabola(x, y, m, c);
          }
        }
      }
  return masses;
}

void EMC::write_emc(const std::vector<int> &lumo, const std::vector<int> &homo) {
  TextWriter w;
  if (!w.open("Effective_Mass")) fatal(strprintf("Effective_Mass cannot be written (%s)!\n", system_reason()));
  std::string &t = w.buffer();
  // Each mass is followed by its R2 in parentheses, electron before hole, matching the heading
  // that both branches write first.
  auto directions = [&](int s) {
    for (int d = 0; d < npaths; ++d)
      t += strprintf("K-Path Index %d: %s\t%lf (%lf)\t%lf (%lf)\n", d + 1, paths[d].label.c_str(), masses[s][d][0],
                     r_squared[s][d][0], masses[s][d][1], r_squared[s][d][1]);
  };
  if (ispin == 1) {
    t += mass_block_head(npts, lumo[0], homo[0]);
    t += "Effective-Mass (in m0)\tElectron (R2)\tHole (R2)\n";
    directions(0);
  } else {
    // One block per spin, labelled as the band tables label them.
    t += mass_block_head(npts);
    for (int s = 0; s < ispin; ++s) {
      const char *tag = s == 0 ? "_UP" : "_DW";
      t += band_index_line(lumo[s], homo[s], tag);
      t += strprintf("Effective-Mass%s (in m0)\tElectron (R2)\tHole (R2)\n", tag);
      directions(s);
    }
  }
  t += mass_block_end();
  if (!w.commit()) fatal(strprintf("Effective_Mass cannot be written (%s)!\n", system_reason()));
  std::puts("Written Effective_Mass file!");
}
