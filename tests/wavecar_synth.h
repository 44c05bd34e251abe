// Small WAVECARs built byte by byte for the reader's error paths and for
// cells whose plane-wave sphere is known by hand: records of rl bytes,
// little-endian doubles, zero-filled.
#ifndef LATTIVOX_TESTS_WAVECAR_SYNTH_H
#define LATTIVOX_TESTS_WAVECAR_SYNTH_H

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct SynthWavecar {
  double rl = 512, nspin = 1, tag = 45200;            // record 0
  double nk = 1, nb = 1, encut = 100;                 // record 1 ...
  std::array<double, 9> lattice = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double efermi = 0;
  std::vector<double> nplw = {1};                     // per k-point (every spin)
  std::vector<std::array<double, 3>> k = {{0, 0, 0}}; // per k-point
  // Coefficient i of band b at k-point k, spin s: (re, im).
  static std::array<double, 2> coeff(int s, int k, int b, int i) {
    return {0.125 * (i + 1) + s + 0.5 * b, 0.1 * k - 0.03125 * i};
  }
  // Coefficients of a test of their own (when set), in place of coeff.
  std::function<std::array<double, 2>(int s, int k, int b, int i)> values;

  std::string bytes() const {
    const std::size_t r = static_cast<std::size_t>(rl);
    const int ns = static_cast<int>(nspin), nkp = static_cast<int>(nk), nbd = static_cast<int>(nb);
    const bool dbl = tag == 45210;
    std::string out;
    auto record = [&](const std::vector<double> &v) {
      std::string rec(r, '\0');
      std::memcpy(&rec[0], v.data(), std::min(r, v.size() * sizeof(double)));
      out += rec;
    };
    record({rl, nspin, tag});
    std::vector<double> h = {nk, nb, encut};
    h.insert(h.end(), lattice.begin(), lattice.end());
    h.push_back(efermi);
    record(h);
    for (int s = 0; s < ns; ++s)
      for (int kk = 0; kk < nkp; ++kk) {
        std::vector<double> kr = {nplw[kk], k[kk][0], k[kk][1], k[kk][2]};
        for (int b = 0; b < nbd; ++b) {
          kr.push_back(-1.0 + b + 0.01 * kk);  // energy
          kr.push_back(0.0);
          kr.push_back(b < 1 ? 1.0 : 0.0);     // occupation
        }
        record(kr);
        for (int b = 0; b < nbd; ++b) {
          std::string rec(r, '\0');
          for (int i = 0; i < static_cast<int>(nplw[kk]); ++i) {
            std::array<double, 2> c = values ? values(s, kk, b, i) : coeff(s, kk, b, i);
            if (dbl) {
              std::memcpy(&rec[16 * i], c.data(), 16);
            } else {
              float f[2] = {static_cast<float>(c[0]), static_cast<float>(c[1])};
              std::memcpy(&rec[8 * i], f, 8);
            }
          }
          out += rec;
        }
      }
    return out;
  }
};

// hbar^2/2m (eV Å^2) and 2π as the plane-wave code uses them.
constexpr double kSynthHbar2m = 3.809982632802457;
constexpr double kSynthTwoPi = 6.283185307179586;

// A cubic cell of edge 1 Å whose cut-off lies between the shells |g|^2 = 1
// and 2 at Γ: exactly the 7 G-vectors 0, ±x, ±y, ±z.
inline SynthWavecar seven_vector_cell(double nplw) {
  SynthWavecar w;
  w.encut = 1.5 * kSynthHbar2m * kSynthTwoPi * kSynthTwoPi;
  w.nplw = {nplw};
  return w;
}

#endif
