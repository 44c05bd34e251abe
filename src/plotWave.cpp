/*
 * Turns one stored orbital into a real-space grid and writes it in the CHGCAR layout, and
 * separately writes the band energies as a text table. plotWave fetches the G-vectors and
 * coefficients, has getKSWave place them on an FFT grid and transform them, then passes the result
 * to saveAsVesta, which reads the structure once and writes one file per part. Spin, k-point and
 * band indices are zero-based throughout; file names and the closing message show k-point and band
 * from 1.
 */
#include "plotWave.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "chgcar.h"
#include "fft.h"
#include "textio.h"
#include "tools.h"

namespace ondaris {
namespace {

// The index test of plotWave and getKSWave; a negative k-point is left to the
// basis, which names it.
void require_orbital_index(const WAVECAR &w, int ispin, int ik, int ib) {
  if (ispin < 0 || ispin >= w.getInfo()._nSpin || ik >= w.getHeader()._nKpoints || ib < 0 ||
      ib >= w.getHeader()._nBands)
    fatal_stderr("******** Invalid ispin, ikpoint, iband index, please check. ********\n");
}

}  // namespace

// The spin word appears only for two spin channels: prefix "W", nspin 2, ispin 1, ib 4, ik 0 give
// "W_DW_B005_K001", while nspin 1 gives "W_B005_K001".
std::string orbital_name(const char *prefix, int nspin, int ispin, int ib, int ik) {
  const char *spin = nspin == 2 ? (ispin == 0 ? "UP_" : "DW_") : "";
  return strprintf("%s_%sB%03d_K%03d", prefix, spin, ib + 1, ik + 1);
}

// Empty gvectors or coeff mean "take them from the file" for this orbital. normalize acts only on
// coefficients read here; those passed in are used as they are.
TensorXcd3 WAVEHIGH::gen_ks_wave(int ispin, int ik, int ib, GVectors gvectors,
                                 Eigen::Vector3i ngrid, const Eigen::VectorXcd &coeff, int scale,
                                 bool normalize) const {
  if (!checkIndex(ispin, ik, ib))
    fatal_stderr("******** CheckIndex failed in gen_ks_wave . Aborting... ********\n");
  // One short axis is enough to refuse the grid: a minimum of 10 10 12 rejects 12 12 10.
  if ((ngrid.array() < _nGrid.array()).any()) {
    std::ostringstream os;
    os << "Minimal FFT grid size: " << _nGrid.transpose() << "\n while the input ngrid is: "
       << ngrid.transpose() << "\n";
    fatal_stderr(os.str());
  }
  if (gvectors.rows() == 0) gvectors = gen_gvectors(ngrid, ik, false, true);

  const Eigen::Index m1 = ngrid(0), m2 = ngrid(1), m3 = ngrid(2);
  // Scale 0 stands for the square root of the number of grid points, so a 4x4x4 grid multiplies by
  // 8; any other value is the factor itself.
  const double s = scale != 0 ? scale : std::sqrt(static_cast<double>(m1 * m2 * m3));
  Eigen::VectorXcd file_coeff;
  if (coeff.size() == 0) file_coeff = getBandCoeff(ispin, ik, ib, normalize);
  const Eigen::VectorXcd &c = coeff.size() == 0 ? file_coeff : coeff;
  // Coefficient i belongs to row i of gvectors, so more coefficients than rows would index past
  // the end. Fewer are accepted, and the rows left over add nothing.
  if (c.size() > gvectors.rows())
    fatal_stderr(strprintf("Error: %ld coefficients for %ld G-vectors; nothing is written.\n",
                           static_cast<long>(c.size()), static_cast<long>(gvectors.rows())));

  TensorXcd3 grid(m1, m2, m3);
  grid.setZero();
  for (Eigen::Index i = 0; i < c.size(); ++i) {
    Eigen::Index j[3];
    for (int a = 0; a < 3; ++a) {
      const Eigen::Index m = ngrid(a);
      // The remainder keeps the sign of the G index, so negative ones are shifted to the upper end
      // of the axis: with m = 10, -3 becomes 7 and 3 stays 3.
      j[a] = gvectors(i, a) % m;
      if (j[a] < 0) j[a] += m;
    }
    grid(j[0], j[1], j[2]) = c(i) * s;
  }
  return ifft_3d(grid);
}

TensorXcd3 WAVEHIGH::getKSWave(int ispin, int ik, int ib, GVectors gvectors, Eigen::Vector3i ngrid,
                               const Eigen::VectorXcd &coeff, int scale, bool normalize) const {
  require_orbital_index(*this, ispin, ik, ib);
  return gen_ks_wave(ispin, ik, ib, std::move(gvectors), ngrid, coeff, scale, normalize);
}

void WAVEHIGH::plotWave(int ispin, int ik, int ib, const char *poscar, const char *prefix,
                        bool realOnly) const {
  require_orbital_index(*this, ispin, ik, ib);
  GVectors g = getGVectors(ik, true);
  const Eigen::VectorXcd c = getBandCoeff(ispin, ik, ib, true);
  // The doubled grid passes the minimum-size test on each axis. g is moved from here and must not
  // be used afterwards.
  const TensorXcd3 psi = getKSWave(ispin, ik, ib, std::move(g), 2 * _nGrid, c, 0, true);
  const std::string name = orbital_name(prefix, getInfo()._nSpin, ispin, ib, ik);
  saveAsVesta(psi, poscar, name.c_str(), realOnly);
  std::printf("plotWave at spin %2d kpoint %2d band %2d finished.\n", ispin, ik + 1, ib + 1);
}

void WAVEHIGH::saveAsVesta(const TensorXcd3 &wave, const char *poscar, const char *prefix,
                           bool realOnly) const {
  const std::string name = poscar && *poscar ? poscar : "POSCAR";
  if (name.size() >= 255) fatal_stderr("POSCAR file name too long.\n");
  POSCAR structure;
  if (!read_poscar_file(name, structure)) fatal_stderr("POSCAR: " + name + " open failed !\n");
  // Checked before either file is written, so a structure with another lattice leaves no output.
  require_same_lattice(*this, structure, name);
  save_as_vesta(wave, structure, prefix, 1);
  if (!realOnly) save_as_vesta(wave, structure, prefix, 0);
}

void WAVEHIGH::save_as_vesta(const TensorXcd3 &wave, const POSCAR &structure, const char *prefix,
                             int real) const {
  if (std::strlen(prefix) > 247) fatal_stderr("Prefix too long.\n");
  const std::string name = std::string(prefix) + (real ? "_REAL.vasp" : "_IMAG.vasp");
  const int dims[3] = {static_cast<int>(wave.dimension(0)), static_cast<int>(wave.dimension(1)),
                       static_cast<int>(wave.dimension(2))};
  const std::size_t n1 = dims[0], n2 = dims[1], n3 = dims[2];
  // The grid is row-major (third index fastest); the CHGCAR layout runs the
  // first index fastest.
  LargeVector<double> part(n1 * n2 * n3);
  const complex *w = wave.data();
  for (std::size_t j1 = 0; j1 < n1; ++j1)
    for (std::size_t j2 = 0; j2 < n2; ++j2)
      for (std::size_t j3 = 0; j3 < n3; ++j3) {
        const complex v = w[(j1 * n2 + j2) * n3 + j3];
        // On a 2x3x4 grid, point (1,0,0) is read from index 12 and stored at index 1.
        part[j1 + n1 * (j2 + n2 * j3)] = real ? v.real() : v.imag();
      }
  int refined_dims[3] = {0, 0, 0};
  LargeVector<double> refined;
  ITP_french(dims, part, refined_dims, refined, 2);
  // Releases the coarse grid before the refined one is written, so the two are not both held
  // during the output.
  LargeVector<double>().swap(part);
  writechgcar(name.c_str(), structure, refined_dims, refined, {}, nullptr, nullptr, {}, {}, false);
}

void WAVEHIGH::plotBand() const {
  const Eigen::VectorXd &path = getKPath();
  const Eigen::MatrixXcd &bands = getBands()[0];
  // One row per point of the path: its coordinate first, then the real part of each band. Only the
  // first entry of getBands() is written.
  Eigen::MatrixXd table(bands.rows(), bands.cols() + 1);
  table.col(0) = path;
  table.rightCols(bands.cols()) = bands.real();
  std::ostringstream os;
  os << table << '\n';
  TextWriter w;
  if (!w.open("plotBand.txt")) fatal_stderr(strprintf("plotBand.txt open failed (%s)!\n", system_reason()));
  w.put(os.str());
  if (!w.commit()) fatal_stderr(strprintf("plotBand.txt open failed (%s)!\n", system_reason()));
}

}  // namespace ondaris
