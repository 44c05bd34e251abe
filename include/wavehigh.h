// The plane-wave basis of a WAVECAR: the smallest FFT grid that holds the
// cut-off sphere, the G-vectors of each k-point in the order of the file's
// coefficients, the k-path, and the orbitals built on it (plotWave.cpp).
#ifndef LATTIVOX_WAVEHIGH_H
#define LATTIVOX_WAVEHIGH_H

// Gamma-only (half sphere) and noncollinear (two spinor components) WAVECARs
// are recognised from the plane-wave count and refused.

#include "read_write.h"
#include "wavecar.h"

namespace ondaris {

class WAVEHIGH : public WAVECAR {
public:
  // Loads the file, computes the k-path and the minimal grid, and checks the
  // plane-wave count of the first k-point against the basis (a gamma-only or
  // noncollinear file ends the run with a message saying which it is).
  explicit WAVEHIGH(const char *path);

  // --- basis (wavehigh) ---
  // Minimal grid for ENCUT and the lattice rows: N_i = 2*ceil(t_i) + 1.
  Eigen::Vector3i get_ngrid(const Matrix3dR &lattice) const;
  // No command calls getNGrid or getKPath (nor plotBand, which uses getKPath).
  const Eigen::Vector3i &getNGrid() const { return _nGrid; }
  // Cumulative distance of the k-points, 1/Å without 2π.
  const Eigen::VectorXd &getKPath() const;
  // G-vectors of k-point ik on the grid ngrid (third index outermost, first
  // innermost; frequencies 0, 1, ..., -1) with energy below ENCUT; with
  // gammaHalf only the half space of _gammaHalf. With check the count must
  // equal the file's plane-wave count of the k-point.
  GVectors gen_gvectors(const Eigen::Vector3i &ngrid, int ik, bool gammaHalf, bool check) const;
  GVectors getGVectors(int ik, bool check) const;

  // --- orbitals (plotWave) ---
  // The cell-periodic part of band ib at k-point ik on the grid ngrid:
  // psi(j) = s/(M1 M2 M3) * sum_i c_i exp(2πi g_i·j/M), s = sqrt(M1 M2 M3)
  // when scale is 0. Empty gvectors: the basis of ik on ngrid; empty coeff:
  // the file's coefficients.
  TensorXcd3 gen_ks_wave(int ispin, int ik, int ib, GVectors gvectors, Eigen::Vector3i ngrid,
                         const Eigen::VectorXcd &coeff, int scale, bool normalize) const;
  // gen_ks_wave after the index test of plotWave.
  TensorXcd3 getKSWave(int ispin, int ik, int ib, GVectors gvectors, Eigen::Vector3i ngrid,
                       const Eigen::VectorXcd &coeff, int scale, bool normalize) const;
  // Writes the orbital on twice the minimal grid as prefix_[UP_|DW_]Bbbb_Kkkk
  // _REAL.vasp and _IMAG.vasp, each refined by 2 along every axis.
  void plotWave(int ispin, int ik, int ib, const char *poscar, const char *prefix,
                bool realOnly) const;
  // Reads the structure from poscar ("POSCAR" when empty) and writes the
  // real part file and, unless realOnly, the imaginary part file.
  void saveAsVesta(const TensorXcd3 &wave, const char *poscar, const char *prefix,
                   bool realOnly) const;
  // One part (real when real != 0) as prefix_REAL.vasp / prefix_IMAG.vasp in
  // the CHGCAR layout, on the grid refined by 2.
  void save_as_vesta(const TensorXcd3 &wave, const POSCAR &structure, const char *prefix,
                     int real) const;
  // "plotBand.txt": per k-point the k-path and the spin-1 band energies. No
  // command calls it; --band writes the band tables.
  void plotBand() const;

private:
  void _calcKPath();
  // Ends the run when k-point ik's plane-wave count differs from the basis.
  void _checkCount(int ik, Eigen::Index nbasis, const Eigen::Vector3i &ngrid) const;

  char _gammaHalf = 'z';     // axis of the half space a gamma-only basis keeps
  Eigen::VectorXd _kPath;    // nK entries, 1/Å without 2π
  Eigen::Vector3i _nGrid;    // minimal FFT grid along a1, a2, a3
};

}  // namespace ondaris

#endif
