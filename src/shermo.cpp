// Thermochemistry of an isolated molecule: molecule record, inertia, the
// ideal-gas terms and the --thermo command.
#include "shermo.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "outcar.h"
#include "textio.h"
#include "thermo_constants.h"

namespace {

// Physical constants, as used by every term below.
constexpr double kLight = 29979245800.0;             // speed of light, cm/s
constexpr double kAmu = 1.66053878e-27;              // atomic mass unit, kg
constexpr double kBoltzmann = 1.3806503e-23;         // J/K
constexpr double kPlanck = 6.62606896e-34;           // J s
constexpr double kGas = 8.3144648;                   // J/mol/K
constexpr double kGas15 = 12.4716972;                // 1.5 R
constexpr double kAvogadro = 6.02214179e23;          // 1/mol
constexpr double kAtm = 101325.0;                    // Pa per atm
// Used with kAmu to turn the moments, held in amu Bohr^2, into kg m^2. It has to stay the square
// of kBohr in metres, because InertiaValue divides by kBohr twice and the rotation multiplies this
// back in.
constexpr double kBohr2 = 2.8002851809110432e-21;    // Bohr radius squared, m^2
constexpr double kBohr = 0.52917720859;              // Å per Bohr
constexpr double kHartreeKJ = 2625.5;                // kJ/mol per hartree
constexpr double kHartreeWavenumber = 219474.6363;   // cm^-1 per hartree
constexpr double kHartreeEV = 27.2113838;            // eV per hartree
constexpr double kCalorie = 4.184;                   // J per cal
constexpr double kTwoPi = 6.283185307179586;
constexpr double kEightPi2 = 78.95683520871486;      // 8 pi^2
constexpr double kEightPi3 = 248.05021344239853;     // 8 pi^3
constexpr double kTwoPiK = 8.674881679313088e-23;    // 2 pi k
constexpr double kTwoK = 2.7613006e-23;              // 2 k
constexpr double kGrimmeInertia = 1e-44;             // kg m^2, limit of the free-rotor moment
constexpr double kGrimmeReference = 100.0;           // cm^-1, centre of the interpolation

constexpr const char *kReport = "Thermol_Info.dat";

// One contribution to the thermodynamic functions.
struct Terms {
  // Energies are in kJ/mol but S, CV and CP in J/mol/K, which is why RT and TS are divided by 1000
  // before they join an energy.
  double U = 0;   // internal energy, kJ/mol
  double S = 0;   // entropy, J/mol/K
  double q = 0;   // partition function
  double H = 0;   // enthalpy, kJ/mol
  double CV = 0;  // heat capacity at constant volume, J/mol/K
  double CP = 0;  // heat capacity at constant pressure, J/mol/K
};

double to_cal(double value) { return value / kCalorie; }  // kJ to kcal, J to cal
// Takes s in J/mol/K and gives kcal/mol: s = 100 at t = 298.15 K is 29815 J/mol, so the result is
// about -7.126.
double minus_ts_kcal(double s, double t) { return -s / kCalorie / 1000 * t; }

// Terms of the translation (molar volume of the ideal gas at T and P).
Terms translational_terms(const thermol &th) {
  Terms t;
  const double T = th.temperature;
  // (2 pi m k T / h^2)^1.5 times the molar volume RT/P in m^3. The result thus counts a whole
  // mole's volume, and the entropy below divides it by kAvogadro before taking the logarithm.
  t.q = std::pow(kAmu * th.total_mass * kTwoPi * kBoltzmann * T / kPlanck / kPlanck, 1.5) * kGas * T /
        (th.pressure * kAtm);
  // 1.5 RT, about 3.718 kJ/mol at 298.15 K. H on the next line is 2.5 RT, about 6.197; the gap is
  // the RT of the ideal gas's pV term, which rotation and vibration do not have.
  t.U = kGas15 * T / 1000;
  t.H = 2.5 * kGas * T / 1000;
  t.S = kGas * (std::log(t.q / kAvogadro) + 2.5);
  t.CV = kGas15;
  t.CP = 2.5 * kGas;
  return t;
}

// Terms of the rigid rotation.
Terms rotational_terms(const thermol &th) {
  Terms r;
  const double T = th.temperature;
  const Eigen::Vector3d &I = th.moments;
  // With no extent there is no rotation: q = 1 leaves the product of partition functions unchanged
  // and the other terms stay 0. The exit must come first, since zero moments also count as linear
  // and would lead to the logarithm of 0 below.
  if (I[0] + I[1] + I[2] < 1e-10) {  // a single atom
    r.q = 1;
    return r;
  }
  // The moments arrive in ascending order, so j3 is the largest. A linear molecule has j1 near 0
  // and j2 equal to j3, hence the branch below that uses j3 alone; the product j1 * j2 * j3 would
  // vanish there and drive the entropy towards minus infinity.
  const double j1 = kAmu * I[0] * kBohr2, j2 = kAmu * I[1] * kBohr2, j3 = kAmu * I[2] * kBohr2;
  if (th.linear) {
    r.q = kEightPi2 * j3 * kBoltzmann * T / th.rotsym / kPlanck / kPlanck;
    r.U = kGas * T / 1000;
    // The 1 added to ln q is U/RT for two rotational degrees of freedom; the non-linear branch has
    // three and adds 1.5.
    r.S = kGas * (std::log(r.q) + 1);
    r.CV = kGas;
  } else {
    r.q = (kEightPi2 / th.rotsym / kPlanck / kPlanck / kPlanck) * std::pow(kTwoPiK * T, 1.5) *
          std::sqrt(j1 * j2 * j3);
    r.U = T * 3 * kGas * 0.5 / 1000;
    r.S = kGas * (std::log(r.q) + 1.5);
    r.CV = kGas15;
  }
  // Rotation adds no pV work, so H equals U and CP equals CV.
  r.H = r.U;
  r.CP = r.CV;
  return r;
}

// Sums of the harmonic vibrations.
struct Vibration {
  // Both are running products over the modes and so start at 1, which is also the result when no
  // mode enters.
  double q0 = 1, qbot = 1;  // partition functions from the lowest level and from the bottom
  double zpe = 0;           // zero-point energy, kJ/mol
  double dU = 0;            // U(T) - U(0), kJ/mol
  double S = 0;             // entropy, J/mol/K
  double CV = 0;            // heat capacity, J/mol/K
};

// The modes that enter: imode 0 drops the last 5 (linear) or 6 entries.
std::vector<double> modes_used(const thermol &th, const std::vector<double> &freqs) {
  // With imode 1 translation and rotation are left out of the totals, so the whole list counts as
  // vibration.
  if (th.imode != 0) return freqs;
  // Entries are dropped by position, not by value, so the translations and rotations must stand at
  // the end of the list. Three atoms give 9 entries: 4 remain for a linear molecule, 3 for a bent
  // one.
  const std::size_t drop = th.linear ? 5 : 6;
  // A single atom has 3 entries and counts as linear, so fewer exist than are to be dropped.
  // Without this exit the end iterator below would land before the beginning.
  if (freqs.size() <= drop) return {};
  return std::vector<double>(freqs.begin(), freqs.end() - static_cast<long>(drop));
}

Vibration vibrational_terms(const thermol &th, const std::vector<double> &modes) {
  Vibration v;
  const double T = th.temperature;
  const double kT = kBoltzmann * T;
  // Each mode adds to the sums and multiplies the partition functions. q0 and qbot take the
  // frequency unscaled, while ZPE, U, CV and S each apply a scale factor of their own.
  for (double w : modes) {
    const double nu = w * kLight;
    // The negated comparison also skips a NaN, which would otherwise spread into every sum.
    if (!(nu > 0)) continue;  // imaginary and zero modes do not vibrate
    // Raising treats a low mode as one at the threshold, except in the ZPE.
    const double nu_t = th.lowfreq == 1 && w < th.threshold ? th.threshold * kLight : nu;
    // Level spacing over kT, without unit. For 100 cm^-1 at 298.15 K x is about 0.4826, which
    // gives a factor of about 2.612 in q0 and, after the extra exp(-x/2), about 2.052 in qbot.
    const double x = kPlanck * nu_t / kT;
    v.q0 *= 1 / (1 - std::exp(-x));
    v.qbot *= std::exp(-kPlanck * nu_t / (kTwoK * T)) / (1 - std::exp(-x));
    // Half a quantum per mode, from the mode's own w even when raising is on. With a scale of 1,
    // 1000 cm^-1 gives 500 / 219474.6363 hartree, about 5.981 kJ/mol.
    v.zpe += th.scale_zpe * w * 0.5 / kHartreeWavenumber * kHartreeKJ;

    // y is the scaled spacing over kT and e its Boltzmann factor; both are computed anew for U, CV
    // and S because the scale factors may differ.
    double y = kPlanck * nu_t * th.scale_u / kT, e = std::exp(-y);
    // At T = 0 y is infinite, and its product with T would be NaN; the test leaves dU at 0.
    if (T > 0) v.dU += y * (T * kGas) * e / (1 - e) / 1000;

    y = kPlanck * nu_t * th.scale_cv / kT;
    e = std::exp(-y);
    // The heat capacity of one harmonic mode, R y^2 e / (1 - e)^2. It tends to R for a soft mode
    // and to 0 for a stiff one.
    v.CV += y * (kGas * y) * e / (1 - e) / (1 - e);

    y = kPlanck * nu_t * th.scale_s / kT;
    e = std::exp(-y);
    // The harmonic entropy grows without limit as y goes to 0, since 1 - e goes to 0 inside the
    // logarithm. That is the growth the interpolation below holds back.
    double s = (e * y / (1 - e) - std::log(1 - e)) * kGas;
    if (th.lowfreq == 2) {  // interpolation towards the free rotor below ~100 cm^-1
      // The moment of inertia of a free rotor with this frequency: 100 cm^-1 gives about 2.8e-48
      // kg m^2. It grows as the frequency falls.
      const double mu = kPlanck / (kEightPi2 * nu);
      // Combined like a reduced mass, so the effective moment stays below kGrimmeInertia however
      // low the frequency, and the rotor's entropy stays bounded with it.
      const double mu_eff = mu * kGrimmeInertia / (mu + kGrimmeInertia);
      const double s_free =
          kGas * (0.5 + std::log(std::sqrt(kEightPi3 * mu_eff * kBoltzmann * T / kPlanck / kPlanck)));
      // Share of the harmonic entropy: 0.5 at 100 cm^-1, about 0.94 at 200 and about 0.06 at 50.
      // Only S is blended; U, CV and the partition functions remain harmonic.
      const double weight = 1 / (std::pow(kGrimmeReference / w, 4) + 1);
      s = s * weight + s_free * (1 - weight);
    }
    v.S += s;
  }
  return v;
}

void put_energy_line(std::string &out, const char *label, double kj) {
  const double au = kj / kHartreeKJ;
  out += strprintf("  %s:\t%lf kJ/mol\t%lf kcal/mol\t%lf a.u.\t%lf ev\n", label, kj, to_cal(kj), au,
                   au * kHartreeEV);
}

// The two amounts come in different units: e in hartree, kj in kJ/mol. Only the second is
// converted before they are added.
void put_sum_line(std::string &out, const char *label, double e, double kj) {
  const double au = e + kj / kHartreeKJ;
  out += strprintf("  Sum of electronic energy and %s:\t%lf a.u.\t%lf ev\n", label, au, au * kHartreeEV);
}

// The Cartesian directions a frequency run displaces: every direction of
// every atom, or those a selective POSCAR leaves free.
std::size_t degrees_of_freedom(const POSCAR &cell) {
  // A nonzero ifix means no selective dynamics, so all three directions of each atom count. The
  // flags in cell.fix are read only when it is 0.
  if (cell.ifix != 0) return 3 * static_cast<std::size_t>(cell.nant[0]);
  std::size_t n = 0;
  // Counts single flags, not atoms: an atom marked T T F adds 2.
  for (int i = 0; i < cell.nant[0]; ++i)
    for (char f : cell.fix[i]) n += f == 'T' || f == 't';
  return n;
}

}  // namespace

// --- the molecule -----------------------------------------------------------------------------

int TranposcarTomsym_element_t(POSCAR &cell, std::vector<msym_element> &out) {
  // Changes the cell it is given: on return cell.xyz holds Cartesian coordinates of a molecule
  // made whole, and the caller goes on to use them.
  const int n = cell.nant[0];
  // Moves each atom to the periodic image nearest to the first atom, axis by axis, so that a
  // molecule cut by the cell boundary becomes whole. With the first atom at 0.05, one at 0.95
  // differs by 0.90, which rounds to 1, and it moves to -0.05. This needs fractional coordinates
  // and so comes before direct_to_carts; an atom more than half a cell from the first would be
  // moved wrongly.
  for (int i = 1; i < n; ++i)
    for (int a = 0; a < 3; ++a) cell.xyz[i][a] -= std::round(cell.xyz[i][a] - cell.xyz[0][a]);
  direct_to_carts(cell);
  out.assign(static_cast<std::size_t>(n), msym_element{});
  // k runs on across the species, so elements keep the order of the POSCAR. The species counts
  // must not add up to more than n, the size of out.
  int k = 0;
  for (int s = 0; s < cell.nant[1]; ++s)
    for (int j = 0; j < cell.typenum[s]; ++j, ++k) {
      // Copies at most one byte less than the field holds; the last byte stays zero from the
      // assign above, so a long symbol is cut but still terminated.
      std::strncpy(out[k].name, cell.elemsym[s].c_str(), sizeof out[k].name - 1);
      for (int a = 0; a < 3; ++a) out[k].v[a] = cell.xyz[k][a];
    }
  return n;
}

// Gathers all that the thermochemistry needs from the two files: masses, Cartesian coordinates,
// point group, frequencies and energy. pointgroup starts as the text "NULL", which marks a search
// that found no name.
init::init(const char *poscar, const char *outcar) : pointgroup("NULL"), energy(0) {
  const std::vector<double> mean = initmass();
  POSCAR cell;
  if (!read_poscar_file(poscar, cell)) missing_input(poscar);
  const std::string defect = structure_defect(cell);
  if (!defect.empty()) fatal(strprintf("Error: in %s, %s.\n", poscar, defect.c_str()));
  // The element number is tested before it serves as an index, so a species without a valid number
  // does not reach the mass table.
  for (int s = 0; s < cell.nant[1]; ++s)
    if (cell.elemnum[s] <= 0 || mean[cell.elemnum[s]] <= 0)
      fatal(strprintf("Error: no atomic mass for the species '%s' of %s.\n", cell.elemsym[s].c_str(),
                      poscar));

  std::vector<msym_element> elements;
  // Besides filling elements this converts cell itself, so the coords stored further down are
  // Cartesian and in one piece. It has to run before that copy.
  const int n = TranposcarTomsym_element_t(cell, elements);
  // The custom deleter releases the context when the constructor ends, on whichever path.
  std::unique_ptr<_msym_context, msym_error_t (*)(msym_context)> ctx(msymCreateContext(),
                                                                     msymReleaseContext);
  msymSetElements(ctx.get(), n, elements.data());
  msymFindSymmetry(ctx.get());
  // The 6 is the room offered for the name, terminator included, so pointgroup must hold at least
  // that many characters. If nothing is written, "NULL" remains; getrotsym does not know it, warns
  // and returns 1.
  msymGetPointGroupName(ctx.get(), 6, pointgroup);
  std::printf("  Molecular Symmetry:");
  std::printf("%s\n", std::strcmp(pointgroup, "NULL") == 0 ? "can't find molecular pointgroup!" : pointgroup);

  // masses and coords grow together, one entry per atom. InertiaValue relies on this, as it uses
  // one index for both.
  int k = 0;
  for (int s = 0; s < cell.nant[1]; ++s)
    for (int j = 0; j < cell.typenum[s]; ++j, ++k) {
      masses.push_back(mean[cell.elemnum[s]]);
      coords.push_back({cell.xyz[k][0], cell.xyz[k][1], cell.xyz[k][2]});
    }

  FrequencyRun run;
  if (!outcar_frequency_run(outcar, run)) missing_input(outcar);
  // Nothing of a frequency run: an empty file, or no output of VASP.
  if (run.freqs.empty() && !run.has_energy)
    fatal(strprintf("Error: %s lists no vibrational mode and no completed ionic step: it is empty or no output of a "
                    "frequency run; nothing written.\n",
                    outcar));
  // Reached only when an energy was found, so the run can go on: without modes the vibrational
  // sums are 0 and their partition functions 1.
  if (run.freqs.empty()) warn(strprintf("Warning: %s lists no vibrational modes.\n", outcar));
  // One mode per degree of freedom that the run displaced: 3N for the N atoms
  // of the POSCAR, or the free directions ('T') of a selective one. Another
  // count is a list cut short (a killed run) or the run of another structure.
  const std::size_t dof = degrees_of_freedom(cell);
  // An empty list has had its warning and is let through. Otherwise three atoms without selective
  // dynamics need exactly 9 entries; a shorter list would make modes_used drop real vibrations
  // from its end.
  if (!run.freqs.empty() && run.freqs.size() != dof)
    fatal(strprintf("Error: %s lists %zu vibrational modes, but the %d atoms of %s have %zu %s; the mode list "
                    "is cut short or belongs to another structure; nothing written.\n",
                    outcar, run.freqs.size(), cell.nant[0], poscar, dof,
                    cell.ifix == 0 ? "free directions (selective dynamics)" : "degrees of freedom (3N)"));
  if (!run.has_energy)
    warn(strprintf("Warning: %s holds no completed ionic step; the electronic energy is 0.\n", outcar));
  // A NaN or infinite energy would pass into every sum of electronic energy and correction in the
  // report.
  if (!std::isfinite(run.energy))
    fatal(strprintf("Error: %s: the energy of the first ionic step is not a finite number (%g); nothing "
                    "written.\n", outcar, run.energy));
  // The list is moved out only now because the checks above still read run.freqs. The energy is
  // kept in eV; shermo converts it.
  freqs = std::move(run.freqs);
  energy = run.energy;
}

InertiaValue::InertiaValue(const std::vector<double> &masses,
                           const std::vector<std::vector<double>> &coords)
    : tensor(Eigen::Matrix3d::Zero()), moments(Eigen::Vector3d::Zero()), total_mass(0) {
  // The mass in amu serves twice: for the centre of mass here and for the translational partition
  // function.
  for (double m : masses) total_mass += m;
  // Without atoms the total mass is 0 and the centre would be a division by it; tensor and moments
  // then stay zero.
  if (!masses.empty()) {
    double c[3] = {0, 0, 0};
    for (std::size_t i = 0; i < masses.size(); ++i)
      for (int a = 0; a < 3; ++a) c[a] += coords[i][a] * masses[i] / total_mass;
    const double b = kBohr;
    for (std::size_t i = 0; i < masses.size(); ++i) {
      const double m = masses[i];
      const double dx = coords[i][0] - c[0], dy = coords[i][1] - c[1], dz = coords[i][2] - c[2];
      // Diagonal elements take the squared distance from the axis; the division by b twice turns
      // Å^2 into Bohr^2. Two atoms of 1 amu at 1 Å from each other give 0.5 amu Å^2, about 1.786
      // amu Bohr^2, across the bond.
      tensor(0, 0) += m * (dy * dy + dz * dz) / b / b;
      tensor(1, 1) += m * (dx * dx + dz * dz) / b / b;
      tensor(2, 2) += m * (dx * dx + dy * dy) / b / b;
      tensor(0, 1) -= m * dx * dy / b / b;
      tensor(0, 2) -= m * dx * dz / b / b;
      tensor(1, 2) -= m * dy * dz / b / b;
    }
    // Eigen's self-adjoint solver reads only the lower triangle, while the loop fills the upper
    // one. Without these copies the off-diagonal elements would count as zero and the moments
    // would depend on how the molecule is turned.
    tensor(1, 0) = tensor(0, 1);
    tensor(2, 0) = tensor(0, 2);
    tensor(2, 1) = tensor(1, 2);
  }
  // The eigenvalues come in ascending order, which both is_linear_molecule and rotational_terms
  // rely on.
  moments = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(tensor, Eigen::EigenvaluesOnly).eigenvalues();
}

// Compares the smallest moment with the largest, so the test does not depend on the molecule's
// size or on units. A single atom, with all moments 0, counts as linear too.
bool is_linear_molecule(const Eigen::Vector3d &moments) {
  return moments[0] <= kLinearMomentRatio * moments[2];
}

int thermol::getrotsym(const char *name) {
  // A null name becomes an empty string and ends at the warning below with the value 1.
  const std::string s = name ? name : "";
  if (s == "C1" || s == "Ci" || s == "Cs" || s == "C0v" || s == "Civ" || s == "K" || s == "Kh") return 1;
  if (s == "D0h" || s == "Dih") return 2;
  if (s == "T" || s == "Td" || s == "Th") return 12;
  if (s == "O" || s == "Oh") return 24;
  if (s == "I" || s == "Ih") return 60;
  // C<n>, C<n>v, C<n>h: n; D<n>, D<n>h, D<n>d: 2n; S<2n>: n.
  if (s.size() >= 2 && (s[0] == 'C' || s[0] == 'D' || s[0] == 'S')) {
    // Reads at most three digits after the letter, which keeps n below 1000; what follows them
    // must be a suffix the letter allows.
    std::size_t k = 1;
    int n = 0;
    while (k < s.size() && k < 4 && s[k] >= '0' && s[k] <= '9') n = n * 10 + (s[k++] - '0');
    const std::string suffix = s.substr(k);
    // k > 1 means that at least one digit was read, and n >= 1 rejects an order of 0. So C2v gives
    // 2, D3h gives 6 and S4 gives 2, while S3, being odd, falls through to the warning.
    if (n >= 1 && k > 1) {
      if (s[0] == 'C' && (suffix.empty() || suffix == "v" || suffix == "h")) return n;
      if (s[0] == 'D' && (suffix.empty() || suffix == "h" || suffix == "d")) return 2 * n;
      if (s[0] == 'S' && suffix.empty() && n % 2 == 0) return n / 2;
    }
  }
  std::puts(" Warning: Cannot identify point group! Assume rotational symmetry number to be 1!");
  return 1;
}

void getthermol_data(thermol &th, const std::vector<double> &freqs, double energy,
                     std::string &report) {
  // Settings, moments, total mass, linear and rotsym must be set in th before this call. Results
  // go back into th and the text is appended to report, whose earlier content stays.
  const double T = th.temperature;
  std::string &o = report;
  o += " Note: Only for translation, U is different to H, and CV is different to CP\n\n";

  Terms tr, rot;  // zero unless computed or ignored below
  if (th.imode == 0) {
    tr = translational_terms(th);
    rot = rotational_terms(th);
    o += "\t\t\t\t\t\t\t======== Translation ======== \n";
    o += strprintf("  Translational q:\t%E\tq/NA: %E\n", tr.q, tr.q / kAvogadro);
    o += strprintf("  Translational U:\t%lf kJ/mol\t%lf kcal/mol\n", tr.U, to_cal(tr.U));
    o += strprintf("  Translational H:\t%lf kJ/mol\t%lf kcal/mol\n", tr.H, to_cal(tr.H));
    o += strprintf("  Translational S:\t%lf J/mol/K\t%lf cal/mol/K  -TS:%lf kcal/mol\n", tr.S, to_cal(tr.S),
                   minus_ts_kcal(tr.S, T));
    o += strprintf("  Translational CV:\t%lf J/mol/K\t%lf cal/mol/K\n", tr.CV, to_cal(tr.CV));
    o += strprintf("  Translational CP:\t%lf J/mol/K\t%lf cal/mol/K\n\n", tr.CP, to_cal(tr.CP));
    o += "  \t\t\t\t\t\t\t========= Rotation ========\n";
    o += strprintf("  Rotational q:\t%E\n", rot.q);
    o += strprintf("  Rotational U:\t%lf kJ/mol\t%lf kcal/mol\t=H\n", rot.U, to_cal(rot.U));
    o += strprintf("  Rotational S:\t%lf J/mol/K\t%lf cal/mol/K   -TS:\t%lf kcal/mol\n", rot.S, to_cal(rot.S),
                   minus_ts_kcal(rot.S, T));
    o += strprintf("  Rotational CV:\t%lf J/mol/K\t%lf cal/mol/K\t=CP\n", rot.CV, to_cal(rot.CV));
  } else if (th.imode == 1) {
    // A factor of 1 leaves the total partition function to the vibrations, and the zero defaults
    // keep both parts out of the sums.
    tr.q = rot.q = 1;
    o += "  Translation contribution is ignored since imode=1\n\n";
    o += "  Rotation contribution is ignored since imode = 1\n";
  }

  const Vibration vib = vibrational_terms(th, modes_used(th, freqs));
  // The thermal part counts from the lowest level, so the zero-point energy is added to give U
  // from the bottom of the well.
  const double u_vib = vib.dU + vib.zpe;
  o += "\n\t\t\t\t\t\t\t======== Vibration ========\n";
  o += strprintf("  Vibrational q(V=0):\t%lf\n", vib.q0);
  o += strprintf("  Vibrational q(bot):\t%lf\n", vib.qbot);
  o += strprintf("  Vibrational U(T)-U(0):\t%lf kJ/mol\t%lf kcal/mol   =H(T)-H(0)\n", vib.dU, to_cal(vib.dU));
  o += strprintf("  Vibrational U:\t%lf kJ/mol\t%lf kcal/mol    =H\n", u_vib, to_cal(u_vib));
  o += strprintf("  Vibrational S: \t%lf J/mol/K\t%lf cal/mol/K   -TS:\t%lf kcal/mol\n", vib.S, to_cal(vib.S),
                 minus_ts_kcal(vib.S, T));
  o += strprintf("  Vibrational CV:\t%lf J/mol/K\t%lf cal/mol/K   =CP\n", vib.CV, to_cal(vib.CV));
  o += strprintf("  Zero-point energy (ZPE):\t%lf kJ/mol\t%lf kcal/mol\t%lf a.u.\n\n", vib.zpe, to_cal(vib.zpe),
                 vib.zpe / kHartreeKJ);

  // Electronic: the ground level with its spin degeneracy (imode 1: none).
  const double q_e = th.imode == 1 ? 1.0 : static_cast<double>(th.multiplicity);
  // R ln(multiplicity): a singlet gives 0, a triplet about 9.134 J/mol/K. The multiplicity must be
  // at least 1 for the logarithm, which set_multiplicity sees to on the command line.
  const double s_e = th.imode == 1 ? 0.0 : kGas * std::log(q_e);
  o += "\t\t\t\t\t\t\t========= Electron ========\n";
  o += strprintf("  Electronic q:\t%lf\n", q_e);
  o += strprintf("  Electronic U:\t%lf kJ/mol\t%lf kcal/mol    =H\n", 0.0, 0.0);
  o += strprintf("  Electronic S:\t%lf J/mol/K\t%lf cal/mol/K   -TS:\t%lf kcal/mol\n", s_e, to_cal(s_e),
                 minus_ts_kcal(s_e, T));
  o += strprintf("  Electronic CV:\t%lf J/mol/K\t%lf cal/mol/K   =CP\n\n", 0.0, 0.0);

  // Partition functions of independent motions multiply, whereas the energies, entropies and heat
  // capacities below add up.
  const double q0 = tr.q * rot.q * vib.q0 * q_e;
  const double qbot = tr.q * rot.q * vib.qbot * q_e;
  th.CV = tr.CV + rot.CV + vib.CV;
  // Only translation has a CP of its own; for rotation and vibration CV stands in, as the two are
  // equal. H below likewise takes rot.U and u_vib.
  th.CP = tr.CP + rot.CV + vib.CV;
  th.S = tr.S + rot.S + vib.S + s_e;
  th.zpe = vib.zpe;
  // At 0 K only the zero-point energy is left. The general branch would multiply T = 0 by the
  // translational entropy, which is minus infinity there, and make G a NaN.
  if (T == 0) {
    th.U = th.H = th.G = vib.zpe;
  } else {
    th.U = tr.U + rot.U + u_vib;
    th.H = tr.H + rot.U + u_vib;
    th.G = th.H - T * th.S / 1000;
  }
  o += "\t\t\t\t\t\t\t=========== Total =========\n";
  o += strprintf("  Total q(V=0):\t%E\n", q0);
  o += strprintf("  Total q(bot):\t%E\n", qbot);
  o += strprintf("  Total q(V=0)/NA:\t%E\n", q0 / kAvogadro);
  o += strprintf("  Total q(bot)/NA:\t%E\n", qbot / kAvogadro);
  o += strprintf("  Total CV:\t%lf J/mol/K\t%lf cal/mol/K\n", th.CV, to_cal(th.CV));
  o += strprintf("  Total CP:\t%lf J/mol/K\t%lf cal/mol/K\n", th.CP, to_cal(th.CP));
  // Here -TS is in J/mol, so the eV figure carries an extra division by 1000 before it matches the
  // kJ-based factors.
  o += strprintf("  Total S:\t%lf J/mol/K\t%lf cal/mol/K\t-TS:\t%lf J/mol\t%lf ev\n", th.S, to_cal(th.S), -T * th.S,
                 -T * th.S / kHartreeKJ * kHartreeEV / 1000);
  put_energy_line(o, "Zero point energy (ZPE)", th.zpe);
  put_energy_line(o, "Thermal correction to U", th.U);
  put_energy_line(o, "Thermal correction to H", th.H);
  put_energy_line(o, "Thermal correction to G", th.G);
  // energy must arrive in hartree, since the sums below add it directly to corrections converted
  // from kJ/mol.
  o += strprintf("  Electronic energy:\t%lf a.u.\t%lf ev\n", energy, energy * kHartreeEV);
  const double zpe_au = energy + th.zpe / kHartreeKJ;
  o += strprintf("  Sum of electronic energy and ZPE, namely U/H/G at 0 K:\t%lf a.u.\t%lf ev\n", zpe_au,
                 zpe_au * kHartreeEV);
  put_sum_line(o, "thermal correction to U", energy, th.U);
  put_sum_line(o, "thermal correction to H", energy, th.H);
  put_sum_line(o, "thermal correction to G", energy, th.G);
  o += "\n  Thermochemistry by LATTIVOX: ideal gas, rigid rotor and harmonic oscillator.\n";
  o += "  Further reading: D. A. McQuarrie, Statistical Mechanics (2000), chapters 5 to 8; "
       "S. Grimme, Chem. Eur. J. 18, 9955 (2012) for the entropy interpolation.\n";
}

// Reads the totals that getthermol_data stores in th, so it has to be called after it.
void print_thermol_summary(const thermol &th) {
  auto ev = [](double kj) { return kj / kHartreeKJ * kHartreeEV; };
  std::printf("  Zero point energy (ZPE): %lf kcal/mol %lf ev\n", to_cal(th.zpe), ev(th.zpe));
  std::printf("  Thermal correction to U: %lf kcal/mol %lf ev\n", to_cal(th.U), ev(th.U));
  std::printf("  Thermal correction to H: %lf kcal/mol %lf ev\n", to_cal(th.H), ev(th.H));
  std::printf("  Thermal correction to G: %lf kcal/mol %lf ev\n", to_cal(th.G), ev(th.G));
  // S is in J and ev expects kJ, hence the division by 1000, here and for TS.
  std::printf("  Total S                : %lf J/mol/K %lf ev/K\n", th.S, ev(th.S) / 1000);
  const double ts = th.temperature * th.S;
  std::printf("  TS                    : %lf J/mol %lf ev\n", ts, ev(ts) / 1000);
}

// --- the command ---------------------------------------------------------------------------

namespace {

// A setting word with its value word: here.w(1) is the setting word, here.w(2) its value.
// A value word that is no number ends the run naming it; a number outside the
// values the setting takes ends it naming the setting.
void set_imode(ThermoSettings &s, const Args &here) {
  // The full range of long is accepted at this point so that the test below can refuse an outlying
  // number with a message naming the setting.
  const long v = integer_word(here.w(2), LONG_MIN, LONG_MAX);
  if (v != 0 && v != 1)
    fatal(strprintf("Error: %s takes 0 (isolated molecule) or 1 (translation and rotation left out), not \"%s\".\n",
                    here.w(1), here.w(2)));
  s.imode = static_cast<int>(v);
}
void set_temperature(ThermoSettings &s, const Args &here) {
  s.temperature = real_word(here.w(2));
  // Written as a negated comparison so that NaN is refused along with 0 and negative values; the
  // pressure is tested in the same way.
  if (!(s.temperature > 0))
    fatal(strprintf("Error: the temperature must be a number above 0 K, not \"%s\".\n", here.w(2)));
}
void set_pressure(ThermoSettings &s, const Args &here) {
  s.pressure = real_word(here.w(2));
  if (!(s.pressure > 0))
    fatal(strprintf("Error: the pressure must be a number above 0 atm, not \"%s\".\n", here.w(2)));
}
void set_multiplicity(ThermoSettings &s, const Args &here) {
  const long m = integer_word(here.w(2), LONG_MIN, LONG_MAX);
  if (m < 1) fatal(strprintf("Error: the spin multiplicity must be 1 or more, not \"%s\".\n", here.w(2)));
  // Tested before the cast, which could not hold a larger value in an int.
  if (m > INT_MAX)
    fatal(strprintf("Error: the spin multiplicity \"%s\" is too large; it is a whole number from 1 to %d.\n",
                    here.w(2), INT_MAX));
  s.multiplicity = static_cast<int>(m);
}
void set_lowfreq(ThermoSettings &s, const Args &here) {
  const long v = integer_word(here.w(2), LONG_MIN, LONG_MAX);
  if (v < 0 || v > 2)
    fatal(strprintf("Error: %s takes 0 (harmonic), 1 (raising) or 2 (entropy interpolation), not \"%s\".\n",
                    here.w(1), here.w(2)));
  s.lowfreq = static_cast<int>(v);
}
// The value has an effect only with lowfreq 1, where it replaces lower frequencies.
void set_threshold(ThermoSettings &s, const Args &here) { s.threshold = real_word(here.w(2)); }

const std::vector<SubOption<ThermoSettings>> &thermo_settings() {
  static const std::vector<SubOption<ThermoSettings>> table = {
      {{"-i", "-im"}, 1, INT_MAX, set_imode},
      {{"-t", "-T"}, 1, INT_MAX, set_temperature},
      {{"-p", "-P"}, 1, INT_MAX, set_pressure},
      {{"-s", "-sm"}, 1, INT_MAX, set_multiplicity},
      {{"-l", "-lf"}, 1, INT_MAX, set_lowfreq},
      {{"-v", "-cv"}, 1, INT_MAX, set_threshold},
  };
  return table;
}

// Every word is compared with the setting words; the word after a setting word is its value.
ThermoSettings read_settings(const Args &all) {
  ThermoSettings s;
  // The loop does not jump over the value word, so that word is looked up as well. Words that
  // match no setting are passed over, and a setting given twice keeps its last value.
  for (int k = 1; k <= all.n(); ++k) {
    const Args here = all.from(k);
    const SubOption<ThermoSettings> *opt = find_suboption(thermo_settings(), here);
    if (!opt) continue;
    if (here.n() < 2) fatal(strprintf("Error: %s needs a value word after it.\n", here.w(1)));
    opt->call(s, here);
  }
  return s;
}

// Settings block of the console and of the report (the treatment text differs
// only in the line end after the one-line names).
std::string settings_text(const ThermoSettings &s, bool report) {
  std::string t = strprintf("  Temperature(K): %lf\n", s.temperature);
  t += strprintf("  Pressure(Atm): %g\n", s.pressure);
  t += strprintf("  Spin multiplicity(Number of Unpaired electron + 1): %d\n", s.multiplicity);
  t += "  The treatment of low frequencies: ";
  switch (s.lowfreq) {
  case 0: t += "Harmonic\n"; break;
  case 1:
    t += report ? "  Raising low frequencies.\n" : "Raising low frequencies.\n";
    t += strprintf("  Raising lower frequencies to  %lf (cm^-1)!\n", s.threshold);
    break;
  case 2: t += "Grimme's entropy interpolation\n"; break;
  default: break;
  }
  return t;
}

}  // namespace

void shermo(int argc, char **argv) {
  std::puts("================Thermo Energy Calculation!================");
  // Settings are read before any file, so a wrong word ends the run before the structure is looked
  // at.
  const ThermoSettings s = read_settings(Args{argc, argv});
  std::fputs(settings_text(s, false).c_str(), stdout);

  std::string report = "\t\t\t ======== Thermo Energy Calculated by LATTIVOX ========\n";
  report += "\t\t\t\t  =========== Calculate Inparameter =========\n";
  report += settings_text(s, true);

  const init mol("POSCAR", "OUTCAR");
  // From eV to hartree, the unit getthermol_data expects: -272.113838 eV becomes -10.
  const double energy = mol.energy / kHartreeEV;

  thermol th(mol.masses, mol.coords);
  // Assigns only the ThermoSettings part of th; the mass and moments computed from the molecule
  // are kept.
  static_cast<ThermoSettings &>(th) = s;
  // Must be set before getthermol_data, where it selects the rotational formula and whether 5 or 6
  // modes are dropped.
  th.linear = is_linear_molecule(th.moments) ? 1 : 0;
  th.rotsym = thermol::getrotsym(mol.pointgroup);

  getthermol_data(th, mol.freqs, energy, report);
  // The report is written in one go after all terms are computed, so a run that ends on bad input
  // leaves an existing report as it was.
  if (!write_file(kReport, report)) fatal(strprintf("Error: cannot write %s (%s).\n", kReport, system_reason()));
  print_thermol_summary(th);
  // Repeats the name held in kReport as plain text; the two have to be changed together.
  std::puts("  More calculate details please read Thermol_Info.dat file!");
  std::puts("===========================================================");
}
