// The plane-wave basis (minimal grid, G-vectors in the file's order, k-path)
// and the orbitals built on it, on real runs and on cells whose sphere is
// known by hand; the refusal of gamma-only and noncollinear files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <unistd.h>

#include "plotWave.h"
#include "testutil.h"
#include "textio.h"
#include "wavecar_synth.h"

using namespace ondaris;

namespace {

const char *kRuns[] = {"wavecar/fe", "wavecar/h", "wavecar/ga4", "wavecar/mos2", "wavecar/si"};

std::string path_of(const char *run) { return data_path(std::string(run) + "/WAVECAR"); }

}  // namespace

// --- basis --------------------------------------------------------------------------------------

TEST(Wavehigh, BasisOfEveryKPointMatchesTheFile) {
  for (const char *run : kRuns) {
    SCOPED_TRACE(run);
    WAVEHIGH w(path_of(run).c_str());
    const Eigen::Vector3i n = w.getNGrid();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(n(i) % 2, 1);
    for (int k = 0; k < w.getHeader()._nKpoints; ++k) {
      const GVectors g = w.getGVectors(k, true);  // stops on a count that differs
      ASSERT_EQ(g.rows(), w.getNPlaneWaves()(k));
      // The sphere lies inside the minimal grid, and a larger grid lists the
      // same vectors in the same order.
      for (int i = 0; i < 3; ++i) EXPECT_LE(g.col(i).cwiseAbs().maxCoeff(), (n(i) - 1) / 2);
      EXPECT_EQ(w.gen_gvectors(n + Eigen::Vector3i(2, 4, 6), k, false, true), g);
      if (w.getKVectors().row(k).isZero(0.0)) {
        EXPECT_EQ(g.row(0), Eigen::RowVector3i(0, 0, 0));
      }
      // Every vector lies inside the cut-off, each once.
      for (Eigen::Index r = 0; r < g.rows(); ++r) {
        const Eigen::RowVector3d v = g.row(r).cast<double>() + w.getKVectors().row(k);
        const double q = kSynthTwoPi * (v * w.getReciprocalVectors()).norm();
        EXPECT_LT(kSynthHbar2m * q * q, w.getHeader()._encut);
      }
    }
  }
}

TEST(Wavehigh, MinimalGridOfACubicCell) {
  // H in a 5 Å box, ENCUT 300: sqrt(300/13.605693009) * 5/0.529177249 / 2π =
  // 7.06 (OUTCAR: "7.06*2*pi/ulx"), so 2*8 + 1 points.
  WAVEHIGH h(path_of("wavecar/h").c_str());
  EXPECT_EQ(h.getNGrid(), Eigen::Vector3i(17, 17, 17));
  // MoS2: 4.68, 4.68 and 29.32 in its OUTCAR.
  WAVEHIGH m(path_of("wavecar/mos2").c_str());
  EXPECT_EQ(m.getNGrid(), Eigen::Vector3i(11, 11, 61));
}

TEST(Wavehigh, CutOffIsStrictAndHalfSpaceIsKept) {
  TempDir dir;
  // Edge 1 Å and ENCUT exactly the energy of the first shell: only G = 0.
  SynthWavecar s;
  s.encut = kSynthHbar2m * kSynthTwoPi * kSynthTwoPi;
  dir.write("WAVECAR", s.bytes());
  WAVEHIGH one(dir.file("WAVECAR").c_str());
  EXPECT_EQ(one.getGVectors(0, true).rows(), 1);
  // Between the first and second shell: 0, then +-x, +-y, +-z in the file's
  // order (third index outermost, frequencies 0, 1, -1).
  dir.write("WAVECAR", seven_vector_cell(7).bytes());
  WAVEHIGH seven(dir.file("WAVECAR").c_str());
  GVectors want(7, 3);
  want << 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1;
  EXPECT_EQ(seven.getGVectors(0, true), want);
  // The half space of a gamma-only basis: g3 > 0, or g3 = 0 and g2 > 0, or
  // g3 = g2 = 0 and g1 >= 0.
  GVectors half(4, 3);
  half << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
  EXPECT_EQ(seven.gen_gvectors(seven.getNGrid(), 0, true, false), half);
}

TEST(Wavehigh, KPath) {
  // bcc Fe cubic cell (a = 2.8 Å): k-points step by 0.25 along x, y, z.
  WAVEHIGH w(path_of("wavecar/fe").c_str());
  const Eigen::VectorXd &p = w.getKPath();
  ASSERT_EQ(p.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p(i), i * 0.25 / 2.8, 1e-12);
  WAVEHIGH h(path_of("wavecar/h").c_str());
  EXPECT_EQ(h.getKPath(), Eigen::VectorXd::Zero(1));
}

TEST(Wavehigh, GammaOnlyAndNoncollinearFilesAreRefused) {
  Failure f = failure_of([] { WAVEHIGH w(path_of("wavecar/co2").c_str()); });
  EXPECT_EQ(f.message,
            "Error: WAVECAR is a gamma-only WAVECAR: k-point 1 holds 9019 coefficients, half of the "
            "18037 G-vectors of its sphere. Gamma-only WAVECARs are not supported; nothing is "
            "written.\n");
  EXPECT_EQ(f.channel, Failure::Channel::err);
  // Seven G-vectors: 14 coefficients are two spinors, 4 the half sphere, 9
  // neither.
  TempDir dir;
  struct Case {
    double nplw;
    const char *start;
  } cases[] = {
      {14, "Error: WAVECAR is a noncollinear (spin-orbit) WAVECAR: k-point 1 holds 14 coefficients, "
           "two spinor components for each of its 7 G-vectors."},
      {4, "Error: WAVECAR is a gamma-only WAVECAR: k-point 1 holds 4 coefficients, half of the 7 "
          "G-vectors"},
      {9, "Number of planewaves not consistent with WAVECAR!!\n              \tikpoint:     0, "
          "gvector_size:     7, _nPlaneWaves(ikpoint):     9, prod of ngrid:   125\n"},
  };
  for (const Case &c : cases) {
    dir.write("WAVECAR", seven_vector_cell(c.nplw).bytes());
    f = failure_of([&] { WAVEHIGH w(dir.file("WAVECAR").c_str()); });
    EXPECT_EQ(f.message.rfind(c.start, 0), 0u) << f.message;
    EXPECT_EQ(f.status, 1);
  }
  // VASP 5.2 writes the Γ point of a gamma-only run as 1.26e-15: still Γ.
  SynthWavecar v52 = seven_vector_cell(4);
  v52.k = {{1.26e-15, 0, 0}};
  dir.write("WAVECAR", v52.bytes());
  f = failure_of([&] { WAVEHIGH w(dir.file("WAVECAR").c_str()); });
  EXPECT_EQ(f.message.rfind("Error: WAVECAR is a gamma-only WAVECAR: k-point 1 holds 4 coefficients", 0), 0u)
      << f.message;
  // Away from Γ half the count is a plain mismatch, not a gamma-only file.
  SynthWavecar s = seven_vector_cell(7);
  s.nk = 2;
  s.nplw = {7, 4};
  s.k = {{0, 0, 0}, {0.01, 0, 0}};
  dir.write("WAVECAR", s.bytes());
  WAVEHIGH two(dir.file("WAVECAR").c_str());
  f = failure_of([&] { two.getGVectors(1, true); });
  EXPECT_EQ(f.message.rfind("Number of planewaves not consistent with WAVECAR!!", 0), 0u) << f.message;
}

// Found by fuzzing: a small file whose header promises a huge cut-off sphere
// had its whole grid scanned (for hours) before the count check.
TEST(Wavehigh, HeadersNoFileCanMatchAreRefusedBeforeTheGridScan) {
  TempDir dir;
  SynthWavecar s;
  s.encut = 400;
  s.lattice = {10, 0, 0, 0, 10, 0, 0, 0, 10};
  dir.write("WAVECAR", s.bytes());
  Failure f = failure_of([&] { WAVEHIGH w(dir.file("WAVECAR").c_str()); });
  EXPECT_NE(f.message.find("k-point 1 holds 1 coefficients, far fewer than the about 18"), std::string::npos)
      << f.message;
  EXPECT_EQ(f.status, 1);
  s.encut = 1e6;
  s.lattice = {100, 0, 0, 0, 100, 0, 0, 0, 100};
  dir.write("WAVECAR", s.bytes());
  f = failure_of([&] { WAVEHIGH w(dir.file("WAVECAR").c_str()); });
  EXPECT_NE(f.message.find("Error: the FFT grid 16309 x 16309 x 16309 of ENCUT 1e+06 eV is beyond reach."),
            std::string::npos)
      << f.message;
  // A needle: rows of 1e-308 and 122880 Angstrom, a volume of 0 after
  // underflow, a grid of 81 million points (the scan took 27 s under the
  // sanitizers and 750 MB).
  s.encut = 4096;
  s.lattice = {1.1125369292536007e-308, 0, 0, 1.248344659875378e-308, -1.861328125, 0, 0, 7.291122019556398e-304, 122880.0};
  dir.write("WAVECAR", s.bytes());
  f = failure_of([&] { WAVEHIGH w(dir.file("WAVECAR").c_str()); });
  EXPECT_NE(f.message.find("is far larger than its cut-off sphere"), std::string::npos) << f.message;
}

TEST(Wavehigh, KPointIndexIsChecked) {
  WAVEHIGH w(path_of("wavecar/fe").c_str());
  Failure f = failure_of([&] { w.getGVectors(4, false); });
  EXPECT_EQ(f.message, "******** Invalid ikpoint index, please check. ********\n");
  f = failure_of([&] { w.getGVectors(-1, false); });
  EXPECT_EQ(f.message, "******** ERROR ********\ngen_gvectors: invalid ikpoint: -1\n");
  EXPECT_EQ(f.channel, Failure::Channel::err);
}

// --- orbitals -----------------------------------------------------------------------------------

TEST(Orbitals, NormalisedOnAnyGrid) {
  for (const char *run : kRuns) {
    SCOPED_TRACE(run);
    WAVEHIGH w(path_of(run).c_str());
    const int last_k = w.getHeader()._nKpoints - 1, last_s = w.getInfo()._nSpin - 1;
    for (int b : {0, w.getHeader()._nBands - 1}) {
      const TensorXcd3 psi =
          w.gen_ks_wave(last_s, last_k, b, GVectors(), 2 * w.getNGrid(), Eigen::VectorXcd(), 0, true);
      const Eigen::Vector3i m = 2 * w.getNGrid();
      ASSERT_EQ(psi.dimension(0), m(0));
      ASSERT_EQ(psi.dimension(2), m(2));
      double sum = 0;
      for (Eigen::Index i = 0; i < psi.size(); ++i) sum += std::norm(psi.data()[i]);
      // sum |psi|^2 dV = 1 with psi scaled to sqrt(N/V): the grid sum is 1.
      EXPECT_NEAR(sum, 1.0, 1e-10);
    }
  }
}

TEST(Orbitals, GridHoldsTheFourierSumOfTheCoefficients) {
  // psi(j) = 1/sqrt(N) sum_i c_i exp(2πi g_i·j/M), summed by hand at a few points.
  WAVEHIGH w(path_of("wavecar/mos2").c_str());
  const int k = 1, b = 4;
  const GVectors g = w.getGVectors(k, true);
  const Eigen::VectorXcd c = w.getBandCoeff(0, k, b, true);
  const Eigen::Vector3i m = 2 * w.getNGrid();
  const TensorXcd3 psi = w.getKSWave(0, k, b, g, m, c, 0, true);
  const double n = double(m(0)) * m(1) * m(2);
  for (const Eigen::Vector3i &j : {Eigen::Vector3i(0, 0, 0), Eigen::Vector3i(3, 17, 60),
                                  Eigen::Vector3i(21, 1, 97)}) {
    complex s = 0;
    for (Eigen::Index i = 0; i < g.rows(); ++i) {
      double ph = 0;
      for (int a = 0; a < 3; ++a) ph += double(g(i, a)) * j(a) / m(a);
      s += c(i) * std::polar(1.0, kSynthTwoPi * ph);
    }
    EXPECT_LT(std::abs(psi(j(0), j(1), j(2)) - s / std::sqrt(n)), 1e-12);
  }
  // One coefficient at G = 0 gives the constant c/sqrt(N); a scale replaces sqrt(N).
  GVectors zero = GVectors::Zero(1, 3);
  const TensorXcd3 flat = w.gen_ks_wave(0, 0, 0, zero, Eigen::Vector3i(11, 11, 61),
                                        Eigen::VectorXcd::Constant(1, complex(0.6, 0.8)), 0, false);
  const double root = std::sqrt(11.0 * 11 * 61);
  for (Eigen::Index i = 0; i < flat.size(); ++i)
    EXPECT_LT(std::abs(flat.data()[i] - complex(0.6, 0.8) / root), 1e-15);
  const TensorXcd3 scaled = w.gen_ks_wave(0, 0, 0, zero, Eigen::Vector3i(11, 11, 61),
                                          Eigen::VectorXcd::Constant(1, complex(1, 0)), 7381, false);
  EXPECT_LT(std::abs(scaled(5, 5, 5) - 1.0), 1e-15);
}

TEST(Orbitals, HydrogenOneSIsRealPositiveAndPeaksAtTheNucleus) {
  // The H atom sits at the centre of the box, fractional (1/2, 1/2, 1/2).
  WAVEHIGH w(path_of("wavecar/h").c_str());
  const Eigen::Vector3i m = 2 * w.getNGrid();  // 34 points per axis
  const TensorXcd3 psi = w.gen_ks_wave(0, 0, 0, GVectors(), m, Eigen::VectorXcd(), 0, true);
  Eigen::Index top = 0;
  for (Eigen::Index i = 0; i < psi.size(); ++i)
    if (std::abs(psi.data()[i]) > std::abs(psi.data()[top])) top = i;
  EXPECT_EQ(top, (17 * 34 + 17) * 34 + 17);
  const complex phase = std::conj(psi.data()[top]) / std::abs(psi.data()[top]);
  const double peak = std::abs(psi.data()[top]);
  for (Eigen::Index i = 0; i < psi.size(); ++i) {
    const complex v = psi.data()[i] * phase;
    EXPECT_GT(v.real(), 0.0) << i;
    EXPECT_LT(std::abs(v.imag()), 1e-3 * peak) << i;
  }
  // It falls off away from the nucleus: the box corner is far below the peak.
  EXPECT_LT(std::abs(psi(0, 0, 0)), 0.1 * peak);
}

TEST(Orbitals, PreconditionsEndTheRunWithTheirMessages) {
  WAVEHIGH w(path_of("wavecar/fe").c_str());
  struct Case {
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {[&] { w.gen_ks_wave(1, 0, 0, GVectors(), 2 * w.getNGrid(), Eigen::VectorXcd(), 0, true); },
       "******** CheckIndex failed in gen_ks_wave . Aborting... ********\n"},
      {[&] { w.gen_ks_wave(0, 0, 0, GVectors(), Eigen::Vector3i(9, 9, 8), Eigen::VectorXcd(), 0, true); },
       "Minimal FFT grid size: 9 9 9\n while the input ngrid is: 9 9 8\n"},
      {[&] { w.getKSWave(0, 0, 12, GVectors(), 2 * w.getNGrid(), Eigen::VectorXcd(), 0, true); },
       "******** Invalid ispin, ikpoint, iband index, please check. ********\n"},
      {[&] { w.plotWave(0, 0, -1, "POSCAR", "wfn", false); },
       "******** Invalid ispin, ikpoint, iband index, please check. ********\n"},
      {[&] { w.plotWave(0, -1, 0, "POSCAR", "wfn", false); },
       "******** ERROR ********\ngen_gvectors: invalid ikpoint: -1\n"},
  };
  testing::internal::CaptureStderr();
  for (const Case &c : cases) {
    Failure f = failure_of(c.call);
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.channel, Failure::Channel::err);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid spin index: 1\n");
}

TEST(Orbitals, FileNamesAndPlotBand) {
  EXPECT_EQ(orbital_name("wfn", 1, 0, 4, 0), "wfn_B005_K001");
  EXPECT_EQ(orbital_name("wfn", 2, 0, 11, 2), "wfn_UP_B012_K003");
  EXPECT_EQ(orbital_name("wfn", 2, 1, 1233, 0), "wfn_DW_B1234_K001");
  // plotBand: per k-point the path and the spin-1 energies.
  TempDir dir;
  WAVEHIGH w(path_of("wavecar/fe").c_str());
  {
    ScopedChdir in(dir.path());
    w.plotBand();
  }
  std::istringstream in(dir.read("plotBand.txt"));
  for (int k = 0; k < 4; ++k) {
    double path, e;
    in >> path;
    EXPECT_NEAR(path, k * 0.25 / 2.8, 1e-5);
    for (int b = 0; b < 12; ++b) {
      in >> e;
      EXPECT_NEAR(e, w.getBands()[0](k, b).real(), 1e-4);
    }
  }
  EXPECT_TRUE(in.good());
}
