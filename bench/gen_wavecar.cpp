// Writes a single-precision WAVECAR of a cubic cell to standard output, one
// spin, deterministic coefficients, the plane waves of each k-point in VASP's
// count. Two forms:
//   gen_wavecar [nk [nb]]            edge 10 Å, ENCUT 400 eV (about 18,000 plane
//                                    waves per k-point), nk k-points on a 1/8
//                                    grid of nb bands; the defaults give about 2 GB
//   gen_wavecar -list file a encut nb  edge a Å, the k-points of an explicit list
//                                    (KPOINTS layout: from line 4 on three fractions a line)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The G-vectors of k inside the cut-off, counted over a box that holds the sphere.
static int count_plane_waves(const double k[3], double a, double encut) {
  const double tau = 6.283185307179586, hb = 3.809982632802457;
  const int r = static_cast<int>(std::sqrt(encut / hb) / tau * a) + 2;
  int n = 0;
  for (int g3 = -r; g3 <= r; ++g3)
    for (int g2 = -r; g2 <= r; ++g2)
      for (int g1 = -r; g1 <= r; ++g1) {
        const double v[3] = {(g1 + k[0]) / a, (g2 + k[1]) / a, (g3 + k[2]) / a};
        const double q = tau * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (encut > hb * q * q) ++n;
      }
  return n;
}

static void put_record(const std::vector<double> &v, std::size_t rl) {
  std::vector<char> rec(rl, 0);
  std::memcpy(rec.data(), v.data(), std::min(rl, v.size() * sizeof(double)));
  std::fwrite(rec.data(), 1, rl, stdout);
}

// The k-points of an explicit list file.
static std::vector<std::vector<double>> read_list(const char *path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::vector<double>> k;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream s(line);
    double x, y, z;
    if (n >= 4 && s >> x >> y >> z) k.push_back({x, y, z});
  }
  return k;
}

int main(int argc, char **argv) {
  double a = 10.0, encut = 400.0;
  int nb = 340;
  std::vector<std::vector<double>> kpts;
  if (argc > 1 && std::strcmp(argv[1], "-list") == 0) {
    if (argc < 6) return 2;
    kpts = read_list(argv[2]);
    a = std::atof(argv[3]);
    encut = std::atof(argv[4]);
    nb = std::atoi(argv[5]);
  } else {
    const int nk = argc > 1 ? std::atoi(argv[1]) : 40;
    nb = argc > 2 ? std::atoi(argv[2]) : 340;
    for (int i = 0; i < nk; ++i) kpts.push_back({(i % 4) * 0.125, ((i / 4) % 4) * 0.125, ((i / 16) % 4) * 0.125});
  }
  const int nk = static_cast<int>(kpts.size());
  std::vector<int> nplw(nk);
  int most = 0;
  for (int i = 0; i < nk; ++i) {
    nplw[i] = count_plane_waves(kpts[i].data(), a, encut);
    most = std::max(most, nplw[i]);
  }
  const std::size_t rl = std::max<std::size_t>(8 * (4 + 3 * nb), 8 * static_cast<std::size_t>(most));
  put_record({double(rl), 1.0, 45200.0}, rl);
  put_record({double(nk), double(nb), encut, a, 0, 0, 0, a, 0, 0, 0, a, 0.0}, rl);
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
