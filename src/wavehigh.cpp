#include "wavehigh.h"

#include <cmath>
#include <vector>

#include "textio.h"

namespace ondaris {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRydberg = 13.605693009;       // eV
constexpr double kBohrGrid = 0.529177249;       // Å
constexpr double kHbar2Over2m = 3.809982632802457;  // eV Å^2

// Frequency of grid index i on an axis of n points: 0, 1, ..., n/2, then negative.
inline int frequency(int i, int n) { return i <= n / 2 ? i : i - n; }

}  // namespace

WAVEHIGH::WAVEHIGH(const char *path) : WAVECAR(path) {
  _calcKPath();
  _nGrid = get_ngrid(getLatticeVectors());
  // The G-vectors within the cut-off fill a sphere: a file whose first
  // k-point holds far fewer coefficients than the sphere's volume gives (even
  // as half a sphere) is damaged, and is refused before the grid is scanned.
  const double q = std::sqrt(getHeader()._encut / kHbar2Over2m);  // largest |k + G|, 1/Å with 2π
  const double sphere = 4.0 / 3.0 * 3.141592653589793 * q * q * q * std::fabs(getHeader()._volume) /
                        (kTwoPi * kTwoPi * kTwoPi);
  const long nplw = getNPlaneWaves()(0);
  if (sphere > 8.0 * static_cast<double>(nplw) + 1000.0)
    fatal(strprintf("Error: %s: k-point 1 holds %ld coefficients, far fewer than the about %.0f "
                    "G-vectors within ENCUT %g eV of its cell; the file is damaged.\n",
                    path, nplw, sphere, getHeader()._encut));
  // The grid box holds the sphere a few times over (more in a slanted cell);
  // a thousand times is a cell flat or needle-thin beyond any run's, whose
  // scan would take seconds and its G-vectors memory far beyond the file's.
  const double box = static_cast<double>(_nGrid(0)) * _nGrid(1) * _nGrid(2);
  if (box > 1000.0 * (sphere + 1000.0))
    fatal(strprintf("Error: %s: the grid %d x %d x %d of ENCUT %g eV is far larger than its "
                    "cut-off sphere (about %.0f G-vectors): the cell is degenerate; the file is "
                    "damaged.\n",
                    path, _nGrid(0), _nGrid(1), _nGrid(2), getHeader()._encut, sphere));
  // The kind of file shows in the count of the first k-point.
  gen_gvectors(_nGrid, 0, false, true);
}

Eigen::Vector3i WAVEHIGH::get_ngrid(const Matrix3dR &lattice) const {
  const double x = std::sqrt(getHeader()._encut / kRydberg);  // cut-off wave number, 1/bohr
  Eigen::Vector3i n;
  for (int i = 0; i < 3; ++i) {
    const double t = x / (kTwoPi / (lattice.row(i).norm() / kBohrGrid));
    const double half = std::ceil(t);
    if (!(half < 1e6))
      fatal(strprintf("Error: the FFT grid of ENCUT %g eV along lattice vector %d is beyond reach.\n",
                      getHeader()._encut, i + 1));
    n(i) = 2 * static_cast<int>(half) + 1;
  }
  // Far beyond any VASP grid (2^28 points, 645^3): a cell or cut-off no run has.
  constexpr double kMaxGridPoints = 268435456.0;
  if (static_cast<double>(n(0)) * n(1) * n(2) > kMaxGridPoints)
    fatal(strprintf("Error: the FFT grid %d x %d x %d of ENCUT %g eV is beyond reach.\n", n(0), n(1), n(2),
                    getHeader()._encut));
  return n;
}

void WAVEHIGH::_calcKPath() {
  const int nk = getHeader()._nKpoints;
  _kPath.setZero(nk);
  for (int i = 1; i < nk; ++i) {
    const Eigen::RowVector3d d = getKVectors().row(i) - getKVectors().row(i - 1);
    _kPath(i) = _kPath(i - 1) + (d * getReciprocalVectors()).norm();
  }
}

const Eigen::VectorXd &WAVEHIGH::getKPath() const {
  if (_kPath.size() == 0) warn(" ERROR: _kPath empty\n");
  return _kPath;
}

GVectors WAVEHIGH::gen_gvectors(const Eigen::Vector3i &ngrid, int ik, bool gammaHalf,
                                bool check) const {
  if (ik < 0 || ik >= getHeader()._nKpoints)
    fatal_stderr(strprintf("******** ERROR ********\ngen_gvectors: invalid ikpoint: %d\n", ik));
  const Eigen::RowVector3d k = getKVectors().row(ik);
  const Matrix3dR &b = getReciprocalVectors();
  const double encut = getHeader()._encut;
  std::vector<int> kept;
  for (int i3 = 0; i3 < ngrid(2); ++i3) {
    const int g3 = frequency(i3, ngrid(2));
    for (int i2 = 0; i2 < ngrid(1); ++i2) {
      const int g2 = frequency(i2, ngrid(1));
      for (int i1 = 0; i1 < ngrid(0); ++i1) {
        const int g1 = frequency(i1, ngrid(0));
        if (gammaHalf) {
          const bool upper = _gammaHalf == 'z'
                                 ? (g3 > 0 || (g3 == 0 && g2 > 0) || (g3 == 0 && g2 == 0 && g1 >= 0))
                                 : (g1 > 0 || (g1 == 0 && g2 > 0) || (g1 == 0 && g2 == 0 && g3 >= 0));
          if (!upper) continue;
        }
        const Eigen::RowVector3d v(g1 + k(0), g2 + k(1), g3 + k(2));
        const double q = kTwoPi * (v * b).norm();
        if (encut > kHbar2Over2m * q * q) {
          kept.push_back(g1);
          kept.push_back(g2);
          kept.push_back(g3);
        }
      }
    }
  }
  const Eigen::Index rows = static_cast<Eigen::Index>(kept.size() / 3);
  GVectors g(rows, 3);
  for (Eigen::Index r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) g(r, c) = kept[3 * r + c];
  if (check) _checkCount(ik, rows, ngrid);
  return g;
}

void WAVEHIGH::_checkCount(int ik, Eigen::Index nbasis, const Eigen::Vector3i &ngrid) const {
  const long nplw = getNPlaneWaves()(ik);
  if (nplw == nbasis) return;
  // VASP 5.2 stores the Γ point of a gamma-only run as about 1e-15.
  const bool gamma = getKVectors().row(ik).norm() < 1e-8;
  if (nplw == 2 * nbasis)
    fatal_stderr(strprintf(
        "Error: WAVECAR is a noncollinear (spin-orbit) WAVECAR: k-point %d holds %ld coefficients, "
        "two spinor components for each of its %ld G-vectors. Noncollinear WAVECARs are not "
        "supported; nothing is written.\n",
        ik + 1, nplw, static_cast<long>(nbasis)));
  if (gamma && nplw == (nbasis + 1) / 2)
    fatal_stderr(strprintf(
        "Error: WAVECAR is a gamma-only WAVECAR: k-point %d holds %ld coefficients, half of the "
        "%ld G-vectors of its sphere. Gamma-only WAVECARs are not supported; nothing is "
        "written.\n",
        ik + 1, nplw, static_cast<long>(nbasis)));
  fatal_stderr(strprintf("Number of planewaves not consistent with WAVECAR!!\n              \tikpoint: "
                         "%5d, gvector_size: %5ld, _nPlaneWaves(ikpoint): %5d, prod of ngrid: %5d\n",
                         ik, static_cast<long>(nbasis), static_cast<int>(nplw),
                         ngrid(0) * ngrid(1) * ngrid(2)));
}

GVectors WAVEHIGH::getGVectors(int ik, bool check) const {
  if (ik >= getHeader()._nKpoints)
    fatal_stderr("******** Invalid ikpoint index, please check. ********\n");
  return gen_gvectors(_nGrid, ik, false, check);
}

}  // namespace ondaris
