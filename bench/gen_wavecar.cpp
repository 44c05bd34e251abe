// Writes a single-precision WAVECAR to standard output: a cubic 10 Å cell,
// ENCUT 400 eV (about 18,000 plane waves per k-point), nk k-points of nb
// bands, one spin; deterministic coefficients. The defaults give about 2 GB.
// Usage: gen_wavecar [nk [nb]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static const double kA = 10.0, kEncut = 400.0;

// The G-vectors of k inside the cut-off, counted over a box that holds the sphere.
static int count_plane_waves(const double k[3]) {
  const double b = 1.0 / kA, tau = 6.283185307179586;
  int n = 0;
  for (int g3 = -20; g3 <= 20; ++g3)
    for (int g2 = -20; g2 <= 20; ++g2)
      for (int g1 = -20; g1 <= 20; ++g1) {
        const double v[3] = {(g1 + k[0]) * b, (g2 + k[1]) * b, (g3 + k[2]) * b};
        const double q = tau * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (kEncut > 3.809982632802457 * q * q) ++n;
      }
  return n;
}

static void put_record(const std::vector<double> &v, std::size_t rl) {
  std::vector<char> rec(rl, 0);
  std::memcpy(rec.data(), v.data(), v.size() * sizeof(double));
  std::fwrite(rec.data(), 1, rl, stdout);
}

int main(int argc, char **argv) {
  const int nk = argc > 1 ? std::atoi(argv[1]) : 40;
  const int nb = argc > 2 ? std::atoi(argv[2]) : 340;
  std::vector<std::vector<double>> kpts(nk);
  std::vector<int> nplw(nk);
  int most = 0;
  for (int i = 0; i < nk; ++i) {
    kpts[i] = {(i % 4) * 0.125, ((i / 4) % 4) * 0.125, ((i / 16) % 4) * 0.125};
    nplw[i] = count_plane_waves(kpts[i].data());
    if (nplw[i] > most) most = nplw[i];
  }
  const std::size_t rl = std::max<std::size_t>(8 * (4 + 3 * nb), 8 * static_cast<std::size_t>(most));
  put_record({double(rl), 1.0, 45200.0}, rl);
  put_record({double(nk), double(nb), kEncut, kA, 0, 0, 0, kA, 0, 0, 0, kA, 0.0}, rl);
  std::vector<float> coeff(2 * static_cast<std::size_t>(most));
  std::vector<char> rec(rl, 0);
  unsigned long long seed = 12345;
  for (int k = 0; k < nk; ++k) {
    std::vector<double> head = {double(nplw[k]), kpts[k][0], kpts[k][1], kpts[k][2]};
    for (int b = 0; b < nb; ++b) {
      head.push_back(-10.0 + 0.1 * b);
      head.push_back(0.0);
      head.push_back(b < nb / 2 ? 1.0 : 0.0);
    }
    put_record(head, rl);
    for (int b = 0; b < nb; ++b) {
      for (int i = 0; i < 2 * nplw[k]; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        coeff[i] = static_cast<float>((double(seed >> 11) / 9007199254740992.0 - 0.5) / (1 + i / 200));
      }
      std::memcpy(rec.data(), coeff.data(), 8 * static_cast<std::size_t>(nplw[k]));
      std::fwrite(rec.data(), 1, rl, stdout);
    }
  }
  return 0;
}
