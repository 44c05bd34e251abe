// The WAVECAR reader and its report: headers, band energies and plane-wave
// counts of real runs against their OUTCAR and PROCAR, coefficients read on
// demand against the whole table, and the refusals of malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "testutil.h"
#include "textio.h"
#include "wavecar.h"
#include "wavecar_synth.h"

using ondaris::WAVECAR;

namespace {

// What a run's OUTCAR.excerpt states (tests/data/wavecar/README.md).
struct OutcarFacts {
  // The counts stay 0 until read_excerpt meets the line that states them. nbands has to be known
  // before the first band table, because it sets how many rows are read from that table.
  int nkpts = 0, nbands = 0;
  double encut = 0, efermi = 0;
  // Rows are vectors: lattice[i] is the i-th one. The tests compare the reader's
  // _reciprocalVectors with these rows unscaled, so a cubic cell of edge 5 has 0.2 on this
  // diagonal.
  double lattice[3][3] = {}, reciprocal[3][3] = {};  // reciprocal without 2π
  std::vector<int> plane_waves;                      // per k-point
  // energy[spin][k][band], occupation[spin][k][band]
  std::vector<std::vector<std::vector<double>>> energy, occupation;
};

// Makes one pass over the lines. Headings set the state (spin, k), and the rows below a table
// heading are consumed at once by the inner getline calls, so they are not tested as headings. The
// branches are an else-if chain: a line counts for the first phrase it matches.
OutcarFacts read_excerpt(const std::string &rel) {
  OutcarFacts f;
  std::istringstream in(slurp(data_path(rel)));
  std::string line;
  // Spin 0 serves an excerpt without a "spin component" heading; k starts at -1 so that the first
  // k-point heading moves it to 0.
  int spin = 0, k = -1;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string word;
    // NKPTS and NBANDS must stand on the same line, since both are looked up here. Each label is 7
    // characters long, and sscanf skips the blanks before the number.
    if (line.find("NKPTS =") != std::string::npos) {
      std::sscanf(line.c_str() + line.find("NKPTS =") + 7, "%d", &f.nkpts);
      std::sscanf(line.c_str() + line.find("NBANDS=") + 7, "%d", &f.nbands);
    } else if (line.find("ENCUT  =") != std::string::npos) {
      // Reading starts behind the first equals sign, and %lf stops where the number ends, so a
      // unit or a second value further on is ignored.
      std::sscanf(line.c_str() + line.find('=') + 1, "%lf", &f.encut);
    } else if (line.find("plane waves:") != std::string::npos) {
      // The label is 12 characters long. Counts are appended as they appear, so element 0 belongs
      // to the first k-point listed.
      f.plane_waves.push_back(std::atoi(line.c_str() + line.find("plane waves:") + 12));
    } else if (line.find("direct lattice vectors") != std::string::npos) {
      // The three lines after the heading hold six columns: a direct vector on the left, the
      // reciprocal one with the same index on the right.
      for (int i = 0; i < 3; ++i) {
        std::getline(in, line);
        std::istringstream r(line);
        r >> f.lattice[i][0] >> f.lattice[i][1] >> f.lattice[i][2] >> f.reciprocal[i][0] >>
            f.reciprocal[i][1] >> f.reciprocal[i][2];
      }
    } else if (line.find("E-fermi :") != std::string::npos) {
      std::sscanf(line.c_str() + line.find(':') + 1, "%lf", &f.efermi);
    } else if (line.find("spin component") != std::string::npos) {
      // The excerpt counts spins from 1 and the vectors from 0: "spin component 2" gives 1.
      spin = std::atoi(line.c_str() + line.find("component") + 9) - 1;
      // The k-points are listed afresh under a new spin. Without the reset, the second spin of a
      // run with two k-points would index energy[1][2], past its rows.
      k = -1;
    } else if (line.rfind(" k-point", 0) == 0) {
      // The k-point is counted from its headings, not read from them. A line that also holds
      // "plane waves:" was taken by the earlier branch and does not advance k.
      ++k;
    } else if (line.find("band No.") != std::string::npos) {
      // The outer vectors grow when a spin's first table comes up, so their final size is the
      // highest spin number found, which a test compares with _nSpin.
      if (static_cast<int>(f.energy.size()) <= spin) {
        f.energy.resize(spin + 1);
        f.occupation.resize(spin + 1);
      }
      // A table adds one row, which is then addressed by k. The two stay in step as long as one
      // k-point heading precedes each table.
      f.energy[spin].emplace_back();
      f.occupation[spin].emplace_back();
      for (int b = 0; b < f.nbands; ++b) {
        std::getline(in, line);
        // The band number is read just to step over its column; the rows are taken to be in band
        // order.
        int n;
        double e, o;
        std::istringstream r(line);
        r >> n >> e >> o;
        f.energy[spin][k].push_back(e);
        f.occupation[spin][k].push_back(o);
      }
    }
  }
  return f;
}

// Loads a WAVECAR file in memory as the reader sees it; the two estimate
// lines go to standard output.
std::string write_temp(const TempDir &dir, const std::string &bytes) {
  // The bytes go to disk unparsed; loading happens in the WAVECAR constructor that gets the
  // returned path. The name is fixed, so a later call with the same directory stands for a new
  // version of the file.
  dir.write("WAVECAR", bytes);
  return dir.file("WAVECAR");
}

// The Failure a load throws.
Failure load_failure(const std::string &path) {
  // Construction alone has to throw, so the object is not used further.
  return failure_of([&] { WAVECAR w(path.c_str()); });
}

// These runs have an OUTCAR.excerpt to compare with; the si run is checked against its PROCAR
// instead.
const char *kOutcarRuns[] = {"wavecar/fe", "wavecar/h", "wavecar/ga4", "wavecar/mos2"};

}  // namespace

// --- real runs -----------------------------------------------------------------------------

TEST(Wavecar, HeaderMatchesOutcar) {
  for (const char *run : kOutcarRuns) {
    SCOPED_TRACE(run);
    const OutcarFacts f = read_excerpt(std::string(run) + "/OUTCAR.excerpt");
    WAVECAR w(data_path(std::string(run) + "/WAVECAR").c_str());
    const auto &h = w.getHeader();
    EXPECT_EQ(h._nKpoints, f.nkpts);
    EXPECT_EQ(h._nBands, f.nbands);
    EXPECT_NEAR(h._encut, f.encut, 0.05);  // OUTCAR prints one decimal
    // Half a unit of the fourth decimal, the largest error that rounding to four decimals can
    // cause.
    EXPECT_NEAR(h._eFermi, f.efermi, 5e-5);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(h._latticeVectors(i, j), f.lattice[i][j], 5e-9);
        EXPECT_NEAR(h._reciprocalVectors(i, j), f.reciprocal[i][j], 5e-9);
      }
    // The determinant is negative for a left-handed set of vectors, so sizes are compared and
    // either sign of the stored volume passes.
    EXPECT_NEAR(std::fabs(h._volume), std::fabs(h._latticeVectors.determinant()), 1e-12);
    // A fatal check, because plane_waves[k] is indexed up to nkpts below.
    ASSERT_EQ(static_cast<int>(f.plane_waves.size()), f.nkpts);
    // The reader keeps its counts in one flat array, spin by spin: with 2 k-points, spin 1 and k 0
    // give index 2. The excerpt has one list, which both spins must match.
    for (int s = 0; s < w.getInfo()._nSpin; ++s)
      for (int k = 0; k < f.nkpts; ++k)
        EXPECT_EQ(w.getNPlaneWaves()(s * f.nkpts + k), f.plane_waves[k]) << "k-point " << k + 1;
  }
}

TEST(Wavecar, BandEnergiesAndOccupationsMatchOutcar) {
  for (const char *run : kOutcarRuns) {
    SCOPED_TRACE(run);
    const OutcarFacts f = read_excerpt(std::string(run) + "/OUTCAR.excerpt");
    WAVECAR w(data_path(std::string(run) + "/WAVECAR").c_str());
    // The sizes are asserted before the loops index by them; a missing table then ends the test
    // instead of reading out of range.
    ASSERT_EQ(static_cast<int>(f.energy.size()), w.getInfo()._nSpin);
    for (int s = 0; s < w.getInfo()._nSpin; ++s) {
      ASSERT_EQ(static_cast<int>(f.energy[s].size()), f.nkpts);
      for (int k = 0; k < f.nkpts; ++k)
        for (int b = 0; b < f.nbands; ++b) {
          // OUTCAR rounds energies to 4 and occupations to 5 decimals.
          EXPECT_NEAR(w.getBands()[s](k, b).real(), f.energy[s][k][b], 5.001e-5);
          // The reader holds band energies as complex numbers, and a real energy leaves nothing
          // but noise in the imaginary part.
          EXPECT_NEAR(w.getBands()[s](k, b).imag(), 0.0, 1e-6);
          // With one spin, the OUTCAR occupation counts both electrons of a band while the file's
          // weight counts one: a full band is 1 in the file and 2.00000 in OUTCAR. The tolerance
          // is doubled along with the weight.
          EXPECT_NEAR(w.getFermiWeights()[s](k, b) * (w.getInfo()._nSpin == 1 ? 2 : 1),
                      f.occupation[s][k][b], 5.001e-6 * 2);
        }
    }
  }
}

TEST(Wavecar, SiSupercellEnergiesMatchProcar) {
  // The first two k-points of the run (tests/data/wavecar/README.md).
  WAVECAR w(data_path("wavecar/si/WAVECAR").c_str());
  EXPECT_EQ(w.getHeader()._nBands, 14);
  EXPECT_EQ(w.getHeader()._encut, 250.0);
  EXPECT_EQ(w.getInfo()._precisionTag, 45200);
  // Compared exactly: the literal and the stored number have to be the same double.
  EXPECT_EQ(w.getLatticeVectors()(0, 1), 5.468728);
  std::istringstream in(slurp(data_path("wavecar/si/PROCAR.excerpt")));
  std::string line;
  // checked counts the band lines compared, so that an excerpt without any cannot pass unnoticed.
  int k = -1, checked = 0;
  while (std::getline(in, line)) {
    if (line.rfind(" k-point", 0) == 0) {
      ++k;
      double kx, ky, kz;
      std::sscanf(line.c_str() + line.find(':') + 1, "%lf %lf %lf", &kx, &ky, &kz);
      // Exact equality again: the decimals printed in PROCAR must parse to the very doubles of the
      // file.
      EXPECT_EQ(w.getKVectors().row(k), Eigen::RowVector3d(kx, ky, kz));
      continue;
    }
    int b;
    double e;
    // A line that is not a k-point heading has to be a band line; a blank line or other text ends
    // the test here and is shown in the message.
    ASSERT_EQ(std::sscanf(line.c_str(), "band %d # energy %lf", &b, &e), 2) << line;
    // PROCAR numbers bands from 1, hence b - 1. The tolerance is half a unit of the eighth decimal
    // plus a little slack.
    EXPECT_NEAR(w.getBands()[0](k, b - 1).real(), e, 5.001e-9);
    ++checked;
  }
  // Two k-points of 14 bands each.
  EXPECT_EQ(checked, 28);
}

TEST(Wavecar, BandsAreNormalised) {
  // PAW pseudo-orbitals are normalised with the overlap operator, not with
  // the plain sum of |c|^2: for the H 1s-like states the plain norm is within
  // 1.5% of 1; for the Fe 3d bands, whose weight lies largely inside the
  // augmentation spheres, it drops to about 0.24.
  struct Case {
    const char *run;
    double lo, hi;  // range of the plain sum of |c|^2
  } cases[] = {{"wavecar/h", 0.985, 1.0002}, {"wavecar/fe", 0.23, 1.09}, {"wavecar/ga4", 0.96, 1.33},
               {"wavecar/mos2", 0.72, 1.29}, {"wavecar/si", 1.01, 1.23}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.run);
    WAVECAR w(data_path(std::string(c.run) + "/WAVECAR").c_str());
    for (int s = 0; s < w.getInfo()._nSpin; ++s)
      for (int k = 0; k < w.getHeader()._nKpoints; ++k)
        for (int b = 0; b < w.getHeader()._nBands; ++b) {
          const Eigen::VectorXcd raw = w.getBandCoeff(s, k, b, false);
          // The index is k without a spin offset, which fits both spins because the reader refuses
          // a file whose spins differ in basis.
          ASSERT_EQ(raw.size(), w.getNPlaneWaves()(k));
          EXPECT_GT(raw.squaredNorm(), c.lo) << s << " " << k << " " << b;
          EXPECT_LT(raw.squaredNorm(), c.hi) << s << " " << k << " " << b;
          // With the last argument true, the sum is 1 whatever the raw one was: a band with a
          // plain sum of 0.25 has its coefficients doubled.
          EXPECT_NEAR(w.getBandCoeff(s, k, b, true).squaredNorm(), 1.0, 1e-5);
        }
  }
}

TEST(Wavecar, OnDemandBandsEqualTheWholeTable) {
  WAVECAR w(data_path("wavecar/ga4/WAVECAR").c_str());
  const auto &all = w.getComplexWaves();
  const int nk = w.getHeader()._nKpoints, nb = w.getHeader()._nBands;
  // The loops below use the literal 2 for the spins, so the table must have exactly that many.
  ASSERT_EQ(all.size(), 2u);
  // Within a spin the table runs over bands first, then k-points: with 24 bands, k 1 and band 3
  // are element 27. Both ways read the same stored numbers, so they must agree exactly.
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < nk; ++k)
      for (int b = 0; b < nb; ++b) EXPECT_EQ(all[s][k * nb + b], w.getBandCoeff(s, k, b, false));
  // The two spins are distinct orbitals of the same basis.
  EXPECT_NE(all[0][0], all[1][0]);
  EXPECT_EQ(all[0][0].size(), all[1][0].size());
}

// --- precision, indices, short last record --------------------------------------------------------

TEST(Wavecar, SingleAndDoublePrecisionCoefficients) {
  TempDir dir;
  for (double tag : {45200.0, 45210.0}) {
    SynthWavecar s;
    s.tag = tag;
    s.nb = 2;
    s.nplw = {5};
    WAVECAR w(write_temp(dir, s.bytes()).c_str());
    EXPECT_EQ(w.getPrecisionType(), tag == 45210 ? 1 : 0);
    EXPECT_EQ(w.getInfo()._isDouble, tag == 45210);
    // The second band is asked for, so the reader must also step over the first band's record.
    const Eigen::VectorXcd c = w.getBandCoeff(0, 0, 1, false);
    ASSERT_EQ(c.size(), 5);
    for (int i = 0; i < 5; ++i) {
      const auto v = SynthWavecar::coeff(0, 0, 1, i);
      // Single precision is widened exactly from the stored floats.
      const double re = tag == 45210 ? v[0] : static_cast<double>(static_cast<float>(v[0]));
      // The round trip through float drops the digits that single precision cannot hold: 0.1 comes
      // back as 0.100000001490116. Comparing with the plain double would fail.
      const double im = tag == 45210 ? v[1] : static_cast<double>(static_cast<float>(v[1]));
      EXPECT_EQ(c(i), ondaris::complex(re, im));
    }
    EXPECT_NEAR(w.getBandCoeff(0, 0, 1, true).norm(), 1.0, 1e-15);
  }
}

TEST(Wavecar, CheckIndexNeedsTheSpinOfTheFile) {
  WAVECAR w(data_path("wavecar/fe/WAVECAR").c_str());
  EXPECT_TRUE(w.checkIndex(0, 3, 11));
  // Stderr is captured from here on, so the three refusals below are checked for their exact text
  // and order as well.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(w.checkIndex(1, 0, 0));  // one spin only
  EXPECT_FALSE(w.checkIndex(0, 4, 0));
  EXPECT_FALSE(w.checkIndex(0, 0, -1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Invalid spin index: 1\nInvalid kpoint index: 4\nInvalid band index: -1\n");
  WAVECAR two(data_path("wavecar/ga4/WAVECAR").c_str());
  EXPECT_TRUE(two.checkIndex(1, 1, 23));
}

TEST(Wavecar, ShortLastRecordIsRead) {
  // VASP may leave the last record shorter than the record length; a file
  // that ends inside the coefficients is refused.
  TempDir dir;
  SynthWavecar s;
  s.nb = 2;
  s.nplw = {6};
  std::string bytes = s.bytes();
  // The file has 2 header records, 1 k-point record and 2 band records of 512 bytes, 2560 in all.
  // The last one shrinks to its 6 coefficients of 8 bytes (two floats), which leaves 2096.
  bytes.resize(bytes.size() - static_cast<std::size_t>(s.rl) + 6 * 8);
  WAVECAR w(write_temp(dir, bytes).c_str());
  EXPECT_EQ(w.getBandCoeff(0, 0, 1, false).size(), 6);
  // One byte less cuts into the last coefficient, the smallest loss that must be noticed.
  bytes.pop_back();
  Failure f = load_failure(write_temp(dir, bytes));
  EXPECT_NE(f.message.find("ends inside the coefficients of spin 1 k-point 1"), std::string::npos)
      << f.message;
}

// --- refusals -----------------------------------------------------------------------------------

TEST(Wavecar, MalformedFilesAreRefused) {
  TempDir dir;
  // A case edits one field of a valid file and names the expected message and output stream. With
  // 512-byte records and 8-byte coefficients, 64 plane waves fit; the case with 65 needs 520
  // bytes.
  struct Case {
    const char *what;
    void (*edit)(SynthWavecar &);
    Failure::Channel channel;
    const char *message;  // whole message, or its start when it ends with '~'
  } cases[] = {
      {"record length 0", [](SynthWavecar &s) { s.rl = 0; }, Failure::Channel::out,
       "****ERROR**** WAVECAR _recordLength wrong: 0 !\n"},
      {"three spins", [](SynthWavecar &s) { s.nspin = 3; }, Failure::Channel::out,
       "****ERROR**** WAVECAR _nSpin wrong: 3 !\n"},
      {"tag 0", [](SynthWavecar &s) { s.tag = 0; }, Failure::Channel::out,
       "****ERROR**** WAVECAR _precisionTag wrong: 0 !\n"},
      {"VASP5 single", [](SynthWavecar &s) { s.tag = 53300; }, Failure::Channel::err,
       "This is a VASP5 WAVECAR, not implemented yet\n"},
      {"VASP5 double", [](SynthWavecar &s) { s.tag = 53310; }, Failure::Channel::err,
       "This is a VASP5 WAVECAR, not implemented yet\n"},
      {"other tag", [](SynthWavecar &s) { s.tag = 45201; }, Failure::Channel::err,
       "Invalid WAVECAR precision tag: 45201 !\n"},
      {"no k-points", [](SynthWavecar &s) { s.nk = 0; }, Failure::Channel::out,
       "****ERROR**** _nKpoints or nBands error: 0\t1 !\n"},
      {"NaN bands", [](SynthWavecar &s) { s.nb = std::nan(""); }, Failure::Channel::out,
       "****ERROR**** _nKpoints or nBands error: 1\t-1 !\n"},
      {"flat cell", [](SynthWavecar &s) { s.lattice = {1, 0, 0, 0, 1, 0, 1, 1, 0}; },
       Failure::Channel::out, "Error: ~"},
      {"no cut-off", [](SynthWavecar &s) { s.encut = 0; }, Failure::Channel::out, "Error: ~"},
      {"bands beyond the record", [](SynthWavecar &s) { s.nb = 30; }, Failure::Channel::out,
       "Error: ~"},
      {"more plane waves than a record holds", [](SynthWavecar &s) { s.nplw = {65}; },
       Failure::Channel::out, "Error: ~"},
      {"header claims more k-points than stored", [](SynthWavecar &s) { s.nk = 1e9; },
       Failure::Channel::out, "Error: ~"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SynthWavecar s;
    c.edit(s);
    // The file is written with one k-point whatever its header says.
    SynthWavecar body = s;
    // Writing out the claimed 1e9 k-points is impossible, so the body keeps one and the claim is
    // patched in afterwards.
    body.nk = 1;
    // The range test is negated so that NaN is caught too: comparisons with NaN are false, which
    // makes the whole condition true. 30 stays, as one case needs it.
    if (!(body.nb >= 1 && body.nb <= 30)) body.nb = 1;
    // Record 0 starts with three doubles, 24 bytes, so a shorter record could not hold them.
    if (body.rl < 24) body.rl = 512;
    if (body.nspin > 2) body.nspin = 1;
    std::string bytes = body.bytes();
    // The edited values go back over the ones made writable above. The tag, lattice and cut-off
    // need no patch, since body was copied from s with them.
    std::memcpy(&bytes[0], &s.rl, 8);
    std::memcpy(&bytes[8], &s.nspin, 8);
    // Record 1 begins at body.rl, the length used for writing. s.rl may be 0, and the patch would
    // then land in record 0.
    std::memcpy(&bytes[static_cast<std::size_t>(body.rl)], &s.nk, 8);
    std::memcpy(&bytes[static_cast<std::size_t>(body.rl) + 8], &s.nb, 8);
    Failure f = load_failure(write_temp(dir, bytes));
    std::string want = c.message;
    // The marker is stripped and rfind at position 0 tests for a prefix; messages without it must
    // match in full.
    if (want.back() == '~')
      EXPECT_EQ(f.message.rfind(want.substr(0, want.size() - 1), 0), 0u) << f.message;
    else
      EXPECT_EQ(f.message, want);
    EXPECT_EQ(f.channel, c.channel);
    EXPECT_EQ(f.status, 1);
  }
}

TEST(Wavecar, MissingAndTruncatedFiles) {
  TempDir dir;
  Failure f = load_failure(dir.file("none"));
  EXPECT_EQ(f.message, "********** Binary File \"" + dir.file("none") +
                           "\" open failed **********\n");
  EXPECT_EQ(f.channel, Failure::Channel::err);
  f = load_failure(dir.path());  // a directory
  EXPECT_EQ(f.message, "Error: " + dir.path() + " is not a regular file.\n");
  // An empty file (VASP run with LWAVE = .FALSE.) is named as such, not as a bad seek.
  f = load_failure(write_temp(dir, ""));
  EXPECT_NE(f.message.find("is empty (0 bytes)"), std::string::npos) << f.message;
  EXPECT_EQ(f.status, 1);
  // Ten bytes are fewer than the three doubles at the start of record 0.
  f = load_failure(write_temp(dir, std::string(10, '\0')));
  EXPECT_NE(f.message.find("truncated"), std::string::npos) << f.message;
  // Record 1 beyond the end of the file: the file is cut short.
  SynthWavecar s;
  // Exactly record 0 is kept, so the record length is readable but the counts in record 1 are not.
  f = load_failure(write_temp(dir, s.bytes().substr(0, 512)));
  EXPECT_EQ(f.message, "Error: " + dir.file("WAVECAR") +
                           " is cut short: it has 512 bytes, but its header needs at least 1024 (records 0 and 1 of "
                           "512 bytes each); the file is truncated.\n");
  // Spin 2 with another basis than spin 1.
  s.nspin = 2;
  std::string two = s.bytes();
  const double other = 2;
  // Records 0 and 1 are the header, 2 and 3 the k-point and the single band of spin 1, so spin 2
  // starts at record 4. Counts are stored as doubles, hence the type of other.
  std::memcpy(&two[4 * 512], &other, 8);  // nplw of spin 2, k-point 1
  f = load_failure(write_temp(dir, two));
  EXPECT_NE(f.message.find("k-point 1 of spin 2 differs from spin 1"), std::string::npos);
}

// --- report -------------------------------------------------------------------------------------

TEST(Wavecar, Report) {
  WAVECAR w(data_path("wavecar/h/WAVECAR").c_str());
  std::ostringstream os;
  // An unusual precision is set first so that the end of the test can tell whether printInfo
  // restores it.
  os << std::setprecision(3);
  w.printInfo(os);
  const std::string stars(77, '*');
  // The figures agree with each other: 2 + 1 x (20 + 1) = 23 records of 11360 bytes make 261280.
  // The reciprocal vectors are printed with 2π, 2π/5 = 1.2566, unlike the header values compared
  // with OUTCAR.
  EXPECT_EQ(os.str(),
            "\n" + stars + "\n*********************** WAVECAR INFO FOR CURRENT FILE ***********************\n" +
                stars +
                "\n"
                "    Record Length =               +11360\n"
                "            NSpin =                   +1\n"
                "    Precision Tag =               +45200\n"
                "   Is Double Type =                false\n"
                "        File Size =              +261280\n"
                "        N KPoints =                   +1\n"
                "          N Bands =                  +20\n"
                "    Energy Cutoff =    +3.0000000000e+02\n"
                "          E-Fermi =    -6.6208457071e+00\n"
                "   Lattice Vector = \n"
                "[[+5.000000000000000e+00, +0.000000000000000e+00, +0.000000000000000e+00];\n"
                " [+0.000000000000000e+00, +5.000000000000000e+00, +0.000000000000000e+00];\n"
                " [+0.000000000000000e+00, +0.000000000000000e+00, +5.000000000000000e+00]]\n"
                "Lattice ReciprocalVectors = \n"
                "[[+1.256637061435917e+00, +0.000000000000000e+00, +0.000000000000000e+00];\n"
                " [+0.000000000000000e+00, +1.256637061435917e+00, +0.000000000000000e+00];\n"
                " [+0.000000000000000e+00, +0.000000000000000e+00, +1.256637061435917e+00]]\n" +
                stars + "\n**************************** END OF WAVECAR INFO ****************************\n" +
                stars + "\n\n");
  // The stream's own format comes back.
  os.str("");
  // Clearing the text leaves the format flags alone. A leftover sign or scientific flag would show
  // up in this number.
  os << 1.23456;
  EXPECT_EQ(os.str(), "1.23");
}
