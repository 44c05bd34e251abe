/*
 * Loads a plane-wave file built of fixed-length records and hands out its band coefficients. The
 * constructor takes record 0, then record 1, then the k-point records, and this order matters
 * because each step finds the sizes that the next one uses to place and check its reads. Damaged
 * numbers are saturated first, then caught by range tests that end the run before arrays are sized
 * from them. Coefficients stay on disk until getBandCoeff seeks to them with the record arithmetic
 * the constructor used, and getComplexWaves keeps a full copy after its first call. The last
 * function compares the stored lattice with that of a structure file.
 */
#include "wavecar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <string>
#include <string_view>

#include "read_write.h"
#include "textio.h"
#include "tools.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The WAVECAR reader takes the file's little-endian numbers as they are in memory."
#endif

namespace ondaris {
namespace {

// A count or tag stored as a double, truncated toward zero; values that are
// no number or beyond the 64-bit range saturate (NaN gives -1), so that the
// range tests below see them as wrong.
std::int64_t truncate_count(double v) {
  if (std::isnan(v)) return -1;
  // The limit lies just below 2^63 (about 9.223e18), because converting a double outside the
  // 64-bit range to an integer is undefined behaviour.
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// A byte count beyond 64 bits (a damaged header's) in decimal.
std::string decimal_text(unsigned __int128 v) {
  std::string digits;
  // The body runs once even for 0, which therefore prints as "0". Digits come out lowest first, so
  // each goes in front: 120 yields 0, then 2, then 1.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return digits;
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, where a plain narrowing would usually
// turn negative.
int to_int(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

WAVECAR::WAVECAR(const char *path) : _reader(path) {
  // Must be set before any record is read, since the checks for an empty or truncated file all
  // compare against it.
  _info._fileSize = _reader.getFileSize();
  _readInfo();
  _readHeader();
  _readBands();
}

// --- record 0 ---------------------------------------------------------------------------
void WAVECAR::_readInfo() {
  // (A seek to byte 0 of an empty file would report an invalid position.)
  if (_info._fileSize == 0)
    fatal(strprintf("Error: %s is empty (0 bytes); VASP leaves it so when it writes no "
                    "wavefunctions (LWAVE = .FALSE.).\n",
                    _reader.path().c_str()));
  double v[3];
  _reader.seek(0);
  _reader.read_bytes(v, sizeof v, "record 0");
  const std::int64_t rl = truncate_count(v[0]), nspin = truncate_count(v[1]),
                     tag = truncate_count(v[2]);
  if (rl <= 0)
    fatal(strprintf("****ERROR**** WAVECAR _recordLength wrong: %lld !\n", static_cast<long long>(rl)));
  if (nspin != 1 && nspin != 2)
    fatal(strprintf("****ERROR**** WAVECAR _nSpin wrong: %lld !\n", static_cast<long long>(nspin)));
  if (tag <= 0)
    fatal(strprintf("****ERROR**** WAVECAR _precisionTag wrong: %lld !\n", static_cast<long long>(tag)));
  _info._recordLength = rl;
  _info._nSpin = static_cast<int>(nspin);
  _info._precisionTag = to_int(tag);
  // Needs _precisionTag to be set already. The call is also the check of the tag: one that is
  // neither single nor double ends the run here.
  _info._isDouble = getPrecisionType() == 1;
}

// Gives 0 for single and 1 for double precision. The other branches have no return value and rely
// on fatal_stderr not coming back.
int WAVECAR::getPrecisionType() const {
  switch (_info._precisionTag) {
    case kTagSingle: return 0;
    case kTagDouble: return 1;
    case kTagVasp5Single:
    case kTagVasp5Double: fatal_stderr("This is a VASP5 WAVECAR, not implemented yet\n");
    default:
      fatal_stderr(strprintf("Invalid WAVECAR precision tag: %d !\n", _info._precisionTag));
  }
}

// --- record 1 ---------------------------------------------------------------------------
void WAVECAR::_readHeader() {
  // Records 0 and 1 are whole records in any WAVECAR.
  const unsigned __int128 two = 2 * static_cast<unsigned __int128>(_info._recordLength);
  // The record length may be close to the 64-bit maximum, so it is doubled in 128 bits. Once this
  // test passes, two records fit within the file size and the offset of record 1 cannot overflow.
  if (static_cast<unsigned __int128>(_info._fileSize) < two)
    fatal(strprintf("Error: %s is cut short: it has %lld bytes, but its header needs at least %s (records 0 "
                    "and 1 of %lld bytes each); the file is truncated.\n",
                    _reader.path().c_str(), static_cast<long long>(_info._fileSize), decimal_text(two).c_str(),
                    static_cast<long long>(_info._recordLength)));
  double v[13];
  _reader.seek(_offset(1));
  _reader.read_bytes(v, sizeof v, "record 1");
  WavecarHeader &h = _header;
  h._nKpoints = to_int(truncate_count(v[0]));
  h._nBands = to_int(truncate_count(v[1]));
  h._encut = v[2];
  // The nine numbers are stored row by row, one lattice vector per row: i = 5 puts v[8] into row
  // 1, column 2.
  for (int i = 0; i < 9; ++i) h._latticeVectors(i / 3, i % 3) = v[3 + i];
  h._eFermi = v[12];
  if (h._nKpoints < 1 || h._nBands < 1)
    fatal(strprintf("****ERROR**** _nKpoints or nBands error: %d\t%d !\n", h._nKpoints, h._nBands));

  // A header that is no WAVECAR's would give no grid and no basis.
  double a[3][3];
  for (int i = 0; i < 9; ++i) a[i / 3][i % 3] = v[3 + i];
  bool finite = std::isfinite(h._encut) && std::isfinite(h._eFermi);
  for (int i = 0; i < 9; ++i) finite = finite && std::isfinite(v[3 + i]);
  double la[3];
  getlength(a, la);
  const double lengths = la[0] * la[1] * la[2];
  // The comparisons are written negated so that a NaN fails them too. The volume is measured
  // against the product of the edge lengths, which makes the test independent of cell size: a 10 x
  // 10 x 10 cell has to exceed 1e-7. It also guards the inverse and the divisions below against a
  // flat cell.
  if (!finite || !(h._encut > 0.0) || !(std::fabs(det3(a)) > 1e-10 * lengths))
    fatal(strprintf("Error: %s: record 1 holds no usable cut-off and lattice (ENCUT %g, cell volume "
                    "%g); it is no WAVECAR or it is damaged.\n",
                    _reader.path().c_str(), h._encut, det3(a)));
  // The determinant keeps its sign, so a left-handed set of vectors gives a negative volume; code
  // that wants a size must take the absolute value, as WAVEHIGH does.
  h._volume = h._latticeVectors.determinant();
  // Row i of the result has dot product 1 with lattice vector i and 0 with the other two. No
  // factor 2π is included, so users of these vectors multiply by it themselves.
  h._reciprocalVectors = h._latticeVectors.inverse().transpose();

  // Estimate of the G ranges and of the plane-wave count per k-point.
  double b[3][3], lb[3];
  RecMat(a, b);
  getlength(b, lb);
  // Radius of the cut-off sphere; for a cut-off of 400 eV it is about 10.25.
  const double s = std::sqrt(0.262465831 * h._encut);
  const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
  h._gMax = Eigen::Vector3i(0, 0, 0);
  h._nPlaneWavesMax = std::numeric_limits<int>::max();
  // Each pass takes two reciprocal vectors as a plane and the third as the one leaning out of it,
  // and bounds all three axes from that view. The widest range per axis is kept, but the smallest
  // of the three counts.
  for (const auto &pq : pairs) {
    const double *bp = b[pq[0]], *bq = b[pq[1]], *bm = b[pq[2]];
    const double np = lb[pq[0]], nq = lb[pq[1]], nm = lb[pq[2]];
    const double phi = std::acos(dot3(bp, bq) / (np * nq));
    double vpq[3];
    cross(bp, bq, vpq);
    // Sine of the angle between the third vector and the plane of the other two. Its sign depends
    // on the order of the pair, hence the absolute value where it is used. In a rectangular cell
    // this and sin(phi) both have size 1, so a range is just s / length + 1, truncated: 10.25 / 1
    // + 1 gives 11.
    const double sigma = dot3(bm, vpq) / (std::sqrt(dot3(vpq, vpq)) * nm);
    int r[3];
    r[pq[0]] = to_int(truncate_count(s / (np * std::fabs(std::sin(phi))) + 1));
    r[pq[1]] = to_int(truncate_count(s / (nq * std::fabs(std::sin(phi))) + 1));
    r[pq[2]] = to_int(truncate_count(s / (nm * std::fabs(sigma)) + 1));
    // Volume of an ellipsoid with the ranges as half axes, rounded to the nearest integer: 11, 11,
    // 11 gives 5575. The double factor comes second so that the products are formed in floating
    // point and cannot overflow an int.
    const int n = to_int(truncate_count(r[0] * 12.566370614359172 * r[1] * r[2] / 3 + 0.5));
    for (int i = 0; i < 3; ++i) h._gMax(i) = std::max(h._gMax(i), r[i]);
    h._nPlaneWavesMax = std::min(h._nPlaneWavesMax, n);
  }
  std::printf("Maximum number of G values: GX = %d, GY = %d, GZ = %d\n", h._gMax(0), h._gMax(1),
              h._gMax(2));
  std::printf("Estimated maximum number of plane-waves: %d\n", h._nPlaneWavesMax);
}

// --- k-point records ----------------------------------------------------------------------
std::int64_t WAVECAR::_kRecord(int ispin, int ik) const {
  // Two header records come first, then for each spin and k-point one k-point record followed by
  // one record per band. With 4 k-points and 8 bands, spin 1 and k-point 2 (0-based) start at 2 +
  // (4 + 2) * 9 = 56, and their bands fill records 57 to 64.
  return 2 + (static_cast<std::int64_t>(ispin) * _header._nKpoints + ik) *
                 (static_cast<std::int64_t>(_header._nBands) + 1);
}

void WAVECAR::_readBands() {
  const int nspin = _info._nSpin, nk = _header._nKpoints, nb = _header._nBands;
  const std::int64_t rl = _info._recordLength;
  const char *name = _reader.path().c_str();
  // The k-point record must fit in one record.
  const std::int64_t kbytes = 8 * (4 + 3 * static_cast<std::int64_t>(nb));
  if (kbytes > rl)
    fatal(strprintf("Error: %s: a record of %lld bytes cannot hold the k-point record of %d bands "
                    "(%lld bytes); the file is damaged.\n",
                    name, static_cast<long long>(rl), nb, static_cast<long long>(kbytes)));
  // Every record the header promises must start inside the file (checked
  // before anything is sized by nK and nB).
  const unsigned __int128 records = 2 + static_cast<unsigned __int128>(nspin) * nk * (nb + 1);
  // Only the start of the last record is tested, since that record may end early; the loop below
  // checks that its coefficients are complete. With 74 records of 1000 bytes the file must be
  // longer than 73000 bytes.
  if ((records - 1) * static_cast<unsigned __int128>(rl) >=
      static_cast<unsigned __int128>(_info._fileSize)) {
    const unsigned __int128 need = records * static_cast<unsigned __int128>(rl);
    fatal(strprintf("Error: %s is cut short: it has %lld bytes, but its header needs %s (%d spin(s) x %d "
                    "k-points x %d bands in records of %lld bytes); the file is truncated.\n",
                    name, static_cast<long long>(_info._fileSize), decimal_text(need).c_str(), nspin, nk, nb,
                    static_cast<long long>(rl)));
  }

  const std::int64_t coeff_bytes = _info._isDouble ? 16 : 8;
  // Counts are kept per spin and k-point, at index s * nk + k, while the k-vectors are stored once
  // for both spins.
  _nPlaneWaves.setZero(static_cast<Eigen::Index>(nk) * nspin);
  _kVectors.setZero(nk, 3);
  _bands.assign(nspin, Eigen::MatrixXcd::Zero(nk, nb));
  _fermiWeights.assign(nspin, Eigen::MatrixXd::Zero(nk, nb));
  std::vector<double> rec(4 + 3 * static_cast<std::size_t>(nb));
  for (int s = 0; s < nspin; ++s)
    for (int k = 0; k < nk; ++k) {
      const std::int64_t r = _kRecord(s, k);
      _reader.seek(_offset(r));
      _reader.read_bytes(rec.data(), rec.size() * sizeof(double), "a k-point record");
      const std::int64_t nplw = truncate_count(rec[0]);
      // The coefficients of a band must fit in a record and in the file.
      if (nplw < 1 || nplw > rl / coeff_bytes)
        fatal(strprintf("Error: %s: spin %d k-point %d has %lld plane waves, which records of %lld "
                        "bytes cannot hold; the file is damaged.\n",
                        name, s + 1, k + 1, static_cast<long long>(nplw), static_cast<long long>(rl)));
      // Record r + nb holds the last band of this k-point, so if its coefficients end inside the
      // file, those of the earlier bands do too. The limit on nplw above keeps the product within
      // one record length.
      if (_offset(r + nb) + nplw * coeff_bytes > _info._fileSize)
        fatal(strprintf("Error: %s ends inside the coefficients of spin %d k-point %d; the file is "
                        "truncated.\n", name, s + 1, k + 1));
      // The row still holds the values of spin 1 here, because the spin loop is the outer one and
      // the row is written only afterwards. The comparison is exact, and getBandCoeff depends on
      // it when it uses the count of spin 1 for either spin.
      if (s > 0 && (nplw != _nPlaneWaves(k) || _kVectors(k, 0) != rec[1] ||
                    _kVectors(k, 1) != rec[2] || _kVectors(k, 2) != rec[3]))
        fatal(strprintf("Error: %s: k-point %d of spin 2 differs from spin 1 (k-vector or "
                        "plane-wave count); the file is damaged.\n", name, k + 1));
      _nPlaneWaves(static_cast<Eigen::Index>(s) * nk + k) = static_cast<int>(nplw);
      _kVectors.row(k) << rec[1], rec[2], rec[3];
      for (int b = 0; b < nb; ++b) {
        // After four leading numbers each band takes three: the two parts of its complex energy,
        // then its weight. Band 2 uses rec[10], rec[11] and rec[12].
        _bands[s](k, b) = complex(rec[4 + 3 * b], rec[5 + 3 * b]);
        _fermiWeights[s](k, b) = rec[6 + 3 * b];
      }
    }
}

// --- coefficients -------------------------------------------------------------------------
bool WAVECAR::checkIndex(int ispin, int ik, int ib) const {
  const char *what = nullptr;
  int value = 0;
  // Indices are 0-based, and only the first bad one is reported, in the order spin, k-point, band.
  if (ispin < 0 || ispin >= _info._nSpin) what = "spin", value = ispin;
  else if (ik < 0 || ik >= _header._nKpoints) what = "kpoint", value = ik;
  else if (ib < 0 || ib >= _header._nBands) what = "band", value = ib;
  if (!what) return true;
  warn(strprintf("Invalid %s index: %d\n", what, value));
  return false;
}

Eigen::VectorXcd WAVECAR::getBandCoeff(int ispin, int ik, int ib, bool normalize) const {
  if (!checkIndex(ispin, ik, ib))
    fatal_stderr("******** CheckIndex failed in getBandCoeff . Aborting... ********\n");
  const Eigen::Index n = _nPlaneWaves(ik);
  Eigen::VectorXcd c(n);
  // The method is const but moves the reader's position, so threads must not call it on the same
  // object at the same time.
  _reader.seek(_offset(_kRecord(ispin, ik) + 1 + ib));
  if (_info._isDouble) {
    _reader.read_bytes(c.data(), static_cast<std::size_t>(n) * sizeof(complex), "a coefficient record");
  } else {
    // Single-precision files hold two floats per coefficient, which are read into a buffer and
    // widened, so callers get double precision either way.
    std::vector<float> f(2 * static_cast<std::size_t>(n));
    _reader.read_bytes(f.data(), f.size() * sizeof(float), "a coefficient record");
    for (Eigen::Index i = 0; i < n; ++i) c(i) = complex(f[2 * i], f[2 * i + 1]);
  }
  // Scales the vector to unit length: coefficients 3 and 4 become 0.6 and 0.8.
  if (normalize && n > 0) c /= c.norm();
  return c;
}

const std::vector<std::vector<Eigen::VectorXcd>> &WAVECAR::getComplexWaves() const {
  // An empty cache means nothing has been loaded yet; afterwards it has one entry per spin. The
  // list is built aside and swapped in when complete, so an exception on the way leaves no partial
  // cache.
  if (_complexWaves.empty()) {
    const int nk = _header._nKpoints, nb = _header._nBands;
    std::vector<std::vector<Eigen::VectorXcd>> all(_info._nSpin);
    for (int s = 0; s < _info._nSpin; ++s) {
      // Bands of one spin lie in a flat list at k * nb + b, as the loops push them: with 8 bands,
      // k-point 2 and band 3 are at 19. They are not normalized.
      all[s].reserve(static_cast<std::size_t>(nk) * nb);
      for (int k = 0; k < nk; ++k)
        for (int b = 0; b < nb; ++b) all[s].push_back(getBandCoeff(s, k, b, false));
    }
    _complexWaves.swap(all);
  }
  return _complexWaves;
}

// --- report ---------------------------------------------------------------------------------
void WAVECAR::printInfo(std::ostream &os) const {
  // The stream belongs to the caller, so its format is saved here and put back after the last
  // number.
  const std::ios_base::fmtflags flags = os.flags();
  const std::streamsize precision = os.precision();
  const std::string stars(77, '*');
  os << std::endl;
  os << stars << '\n'
     << "*********************** WAVECAR INFO FOR CURRENT FILE ***********************\n"
     << stars << '\n';
  os.precision(10);
  os.setf(std::ios::scientific, std::ios::floatfield);
  os.setf(std::ios::right, std::ios::adjustfield);
  // showpos applies to integers as well, so a spin count of 1 prints as +1; boolalpha prints the
  // precision flag as a word.
  os.setf(std::ios::showpos | std::ios::showpoint | std::ios::boolalpha);
  auto line = [&os](const char *label, const auto &value) {
    os << std::setw(20) << label << std::setw(20) << value << std::endl;
  };
  line(" Record Length = ", _info._recordLength);
  line("         NSpin = ", _info._nSpin);
  line(" Precision Tag = ", _info._precisionTag);
  line("Is Double Type = ", _info._isDouble);
  line("     File Size = ", _info._fileSize);
  line("     N KPoints = ", _header._nKpoints);
  line("       N Bands = ", _header._nBands);
  line(" Energy Cutoff = ", _header._encut);
  line("       E-Fermi = ", _header._eFermi);
  os << std::setw(20) << "Lattice Vector = " << std::endl;
  os << _header._latticeVectors.format(HeavyFmt) << std::endl;
  os << std::setw(20) << "Lattice ReciprocalVectors = " << std::endl;
  os << (_header._reciprocalVectors * 6.283185307179586).format(HeavyFmt) << std::endl;
  os.flags(flags);
  os.precision(precision);
  os << stars << '\n'
     << "**************************** END OF WAVECAR INFO ****************************\n"
     << stars << '\n'
     << std::endl;
}

// --- the cell of the run -----------------------------------------------------------------
namespace {

// The decimals of the shortest text that reads back as v ("2.8" for
// 2.7999999999999998, "5" for 5.0, 8 for 1.5e-07).
int printed_decimals(double v) {
  char buf[64];
  // Without a format argument to_chars picks the shorter of fixed and scientific notation, so an
  // exponent may appear and has to be split off. The shortest form of a double fits easily in 64
  // characters.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  long exponent = 0;
  const std::size_t e = t.find('e');
  if (e != std::string_view::npos) {
    exponent = word_to_long(t.substr(e + 1));
    t = t.substr(0, e);
  }
  const std::size_t dot = t.find('.');
  const long decimals = dot == std::string_view::npos ? 0 : static_cast<long>(t.size() - dot - 1);
  // A positive exponent moves the point to the right: no decimals and an exponent of 22 would give
  // -22, which is raised to 0.
  return static_cast<int>(std::max(0L, decimals - exponent));
}

}  // namespace

void require_same_lattice(const WAVECAR &wavecar, const POSCAR &pos, const std::string &structure) {
  const Matrix3dR &a = wavecar.getLatticeVectors();
  for (int i = 0; i < 3; ++i) {
    bool same = true;
    for (int j = 0; j < 3; ++j) {
      // A double does not keep trailing zeros, so 2.8 may have been written as 2.80000; at least 4
      // decimals are therefore assumed, and at most 6. The tolerance is half a unit of the last
      // one: 0.00005 for 2.8, 0.0000005 for 3.1234567. The small relative term absorbs rounding in
      // the arithmetic.
      const int decimals = std::min(6, std::max(4, printed_decimals(pos.vec[i][j])));
      const double tolerance = 0.5 * std::pow(10.0, -decimals) + 1e-12 * std::fabs(a(i, j));
      same = same && std::fabs(pos.vec[i][j] - a(i, j)) <= tolerance;
    }
    // Components are compared one by one, so the same cell in another orientation or with its
    // vectors in another order is refused as well.
    if (!same)
      fatal(strprintf("Error: lattice vector %d of %s (%.9f %.9f %.9f) is not that of %s (%.9f %.9f %.9f): "
                      "they belong to different runs; nothing written.\n",
                      i + 1, wavecar.path().c_str(), a(i, 0), a(i, 1), a(i, 2), structure.c_str(),
                      pos.vec[i][0], pos.vec[i][1], pos.vec[i][2]));
  }
}

}  // namespace ondaris
