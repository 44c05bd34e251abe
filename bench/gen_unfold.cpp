// Writes the single-precision WAVECAR of a cubic supercell (edge a Å, ENCUT
// encut eV, nb bands, one spin) for the k-points of the explicit list KPOINTS
// in the working directory (line 2 the count, from line 4 on three fractions
// per line): the plane waves of each k-point in VASP's order and count,
// deterministic coefficients. Usage: gen_unfold a encut nb > WAVECAR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

static void put_record(const std::vector<double> &v, std::size_t rl) {
  std::vector<char> rec(rl, 0);
  std::memcpy(rec.data(), v.data(), std::min(rl, v.size() * sizeof(double)));
  std::fwrite(rec.data(), 1, rl, stdout);
}

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  const double a = std::atof(argv[1]), encut = std::atof(argv[2]);
  const int nb = std::atoi(argv[3]);
  std::ifstream in("KPOINTS");
  std::string line;
  std::vector<std::vector<double>> k;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream s(line);
    double x, y, z;
    if (n >= 4 && s >> x >> y >> z) k.push_back({x, y, z});
  }
  const int nk = static_cast<int>(k.size());
  // The sphere |k + g| < cut-off, counted over a box that holds it.
  const double tau = 6.283185307179586, hb = 3.809982632802457;
  const int r = static_cast<int>(std::sqrt(encut / hb) / tau * a) + 2;
  std::vector<int> nplw(nk, 0);
  for (int i = 0; i < nk; ++i)
    for (int g3 = -r; g3 <= r; ++g3)
      for (int g2 = -r; g2 <= r; ++g2)
        for (int g1 = -r; g1 <= r; ++g1) {
          const double v[3] = {(g1 + k[i][0]) / a, (g2 + k[i][1]) / a, (g3 + k[i][2]) / a};
          const double q = tau * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
          if (encut > hb * q * q) ++nplw[i];
        }
  const int most = *std::max_element(nplw.begin(), nplw.end());
  const std::size_t rl = std::max<std::size_t>(8 * (4 + 3 * nb), 8 * static_cast<std::size_t>(most));
  put_record({double(rl), 1.0, 45200.0}, rl);
  put_record({double(nk), double(nb), encut, a, 0, 0, 0, a, 0, 0, 0, a, 0.0}, rl);
  std::vector<float> coeff(2 * static_cast<std::size_t>(most));
  std::vector<char> rec(rl, 0);
  unsigned long long seed = 2024;
  for (int i = 0; i < nk; ++i) {
    std::vector<double> head = {double(nplw[i]), k[i][0], k[i][1], k[i][2]};
    for (int b = 0; b < nb; ++b) head.insert(head.end(), {-5.0 + 0.05 * b, 0.0, b < nb / 2 ? 1.0 : 0.0});
    put_record(head, rl);
    for (int b = 0; b < nb; ++b) {
      for (int j = 0; j < 2 * nplw[i]; ++j) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        coeff[j] = static_cast<float>((double(seed >> 11) / 9007199254740992.0 - 0.5) / (1 + j / 400));
      }
      std::memcpy(rec.data(), coeff.data(), 8 * static_cast<std::size_t>(nplw[i]));
      std::fwrite(rec.data(), 1, rl, stdout);
    }
  }
  return 0;
}
