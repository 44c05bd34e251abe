// VASP's binary wavefunction file WAVECAR: its header records, the k-point
// records (plane-wave counts, k, band energies, occupations) and the
// plane-wave coefficients of one band at a time. Reads WAVECAR only.
#ifndef LATTIVOX_WAVECAR_H
#define LATTIVOX_WAVECAR_H

// Layout: record 0 (record length, spins, precision tag), record 1 (k-points,
// bands, ENCUT, lattice, E-fermi), then per spin and k-point one k-point record
// followed by one coefficient record per band. Coefficients are read on
// demand, so a file of any size costs the memory of the bands asked for.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "binio.h"
#include "ondaris.h"

struct POSCAR;

namespace ondaris {

// Record 0.
struct WavecarInfo {
  std::int64_t _recordLength = 0;  // RL, bytes per record
  int _nSpin = 0;                  // 1 or 2
  int _precisionTag = 0;           // 45200 (single-precision coefficients) or 45210 (double)
  bool _isDouble = false;          // true for 45210
  std::int64_t _fileSize = 0;      // bytes
};

// Record 1 and the plane-wave estimate.
struct WavecarHeader {
  int _nKpoints = 0;                // nK
  int _nBands = 0;                  // nB
  double _encut = 0.0;              // plane-wave cut-off, eV
  Matrix3dR _latticeVectors;        // row i = a_(i+1), Å
  Matrix3dR _reciprocalVectors;     // row i = b_(i+1) without 2π, 1/Å (a_i·b_j = δ_ij)
  double _volume = 0.0;             // det of the lattice rows, Å^3 (negative when left-handed)
  double _eFermi = 0.0;             // eV
  Eigen::Vector3i _gMax;            // estimated largest |G index| along b1, b2, b3
  int _nPlaneWavesMax = 0;          // estimated largest plane-wave count of a k-point
};

// Precision tags.
constexpr int kTagSingle = 45200;
constexpr int kTagDouble = 45210;
constexpr int kTagVasp5Single = 53300;
constexpr int kTagVasp5Double = 53310;

class WAVECAR {
public:
  // Reads records 0 and 1 and every k-point record; prints the two estimate
  // lines ("Maximum number of G values: ...", "Estimated maximum number of
  // plane-waves: ..."). A malformed file ends the run with its message.
  explicit WAVECAR(const char *path);

  const WavecarInfo &getInfo() const { return _info; }
  const std::string &path() const { return _reader.path(); }  // as opened, for messages
  const WavecarHeader &getHeader() const { return _header; }
  const Matrix3dR &getLatticeVectors() const { return _header._latticeVectors; }
  const Matrix3dR &getReciprocalVectors() const { return _header._reciprocalVectors; }
  // Row k = (kx, ky, kz) of k-point k, fractions of b1, b2, b3.
  const MatrixXdR &getKVectors() const { return _kVectors; }
  // Plane-wave count per k-point, nK*nSpin entries (spin s at s*nK + k; the
  // spins of a file hold the same counts).
  const Eigen::VectorXi &getNPlaneWaves() const { return _nPlaneWaves; }
  // Per spin, nK x nB: band energy Re + i Im (eV), occupation. No command
  // calls these two (plotBand alone does); the band commands read EIGENVAL.
  const std::vector<Eigen::MatrixXcd> &getBands() const { return _bands; }
  const std::vector<Eigen::MatrixXd> &getFermiWeights() const { return _fermiWeights; }
  // Per spin, the coefficients of band b at k-point k at [k*nB + b], file
  // order, as complex doubles; read from the file at the first call. No
  // command calls it (it holds every band); call getBandCoeff for one band.
  const std::vector<std::vector<Eigen::VectorXcd>> &getComplexWaves() const;

  // 0 for single, 1 for double precision.
  int getPrecisionType() const;
  // True when 0 <= ispin < nSpin, 0 <= ik < nK and 0 <= ib < nB; otherwise
  // writes "Invalid spin index: ", "Invalid kpoint index: " or "Invalid band
  // index: " with the value (the first failing test) to standard error.
  bool checkIndex(int ispin, int ik, int ib) const;
  // The coefficients of one band in file order (read from the file); with
  // normalize divided by their Euclidean norm.
  Eigen::VectorXcd getBandCoeff(int ispin, int ik, int ib, bool normalize) const;
  // The labelled report of records 0 and 1 and the two lattices.
  void printInfo(std::ostream &os) const;

private:
  void _readInfo();
  void _readHeader();
  void _readBands();
  // Byte offset of record r.
  std::int64_t _offset(std::int64_t record) const { return record * _info._recordLength; }
  // Record of the k-point record of spin s, k-point k (its bands follow).
  std::int64_t _kRecord(int ispin, int ik) const;

  mutable BinIO _reader;         // the open file, read again by getBandCoeff
  WavecarInfo _info;
  WavecarHeader _header;
  Eigen::VectorXi _nPlaneWaves;  // see getNPlaneWaves
  MatrixXdR _kVectors;           // nK x 3
  std::vector<Eigen::MatrixXcd> _bands;       // per spin, nK x nB, eV
  std::vector<Eigen::MatrixXd> _fermiWeights; // per spin, nK x nB
  mutable std::vector<std::vector<Eigen::VectorXcd>> _complexWaves;  // filled by getComplexWaves
};

// Ends the run unless the lattice rows of `pos`, read from the structure file
// `structure`, are the WAVECAR's within the precision that file prints them
// (the decimals of each number, counted as at least 4 and at most 6): the
// orbitals and k-points of a WAVECAR belong to its own cell.
void require_same_lattice(const WAVECAR &wavecar, const POSCAR &pos, const std::string &structure);

}  // namespace ondaris

#endif
