// EIGENVAL as --3dbs, --fsxd, --fs and --em read it, with KPOINTS as the band
// commands read it back (the planar grid of 3DbandKPT, the mesh line of
// FERMIKPT): the input holds EIGENVAL, then KPOINTS. A file read gives
// consistent counts and band classes; the grid and Fermi-surface files are
// made from it when KPOINTS fits (meshes up to 4096 points: larger ones only
// take longer). A file made large from the input's blocks reads the same on
// one and on several threads.
#include <set>

#include "Eigenval.h"
#include "band.h"
#include "harness.h"

namespace {

// The reading of one thread count: the model, or the refusal's message.
std::string reading_of(const char *path, double efermi, int threads) {
  try {
    const EIGENVAL ev(path, efermi, threads);
    std::string t = strprintf("%d %d %d %d %d %d|", ev.ISPIN, ev.NELECT, ev.NKPTS, ev.NBANDS, ev.homo_band,
                              ev.lumo_band);
    for (const auto &k : ev.kpoints) t.append(reinterpret_cast<const char *>(k.data()), 3 * sizeof(double));
    t.append(reinterpret_cast<const char *>(ev.weights.data()), ev.weights.size() * sizeof(double));
    for (const auto &spin : ev.energies)
      for (const auto &k : spin) t.append(reinterpret_cast<const char *>(k.data()), k.size() * sizeof(double));
    return t;
  } catch (const Failure &f) {
    return "refused: " + f.message;
  }
}

// A body of 1 MB or more is read in parts on several threads: the input's
// k-point blocks repeated that far (line 6 counting them all, when it reads)
// must read as on one thread.
void same_on_threads(const std::string &text, double efermi, int threads) {
  std::size_t ends[6], from = 0;  // the line feeds of lines 1 to 6
  for (std::size_t &nl : ends) {
    nl = text.find('\n', from);
    if (nl == std::string::npos) return;
    from = nl + 1;
  }
  const std::size_t counts_start = ends[4] + 1, at = ends[5];
  std::string body = text.substr(at + 1);
  if (body.empty()) return;
  if (body.back() != '\n') body += '\n';
  const std::size_t copies = (1u << 20) / body.size() + 1;
  long c[3];
  const char *p = text.data() + counts_start, *e = text.data() + at;
  std::string counts(text, counts_start, at - counts_start);
  if (parse_long(p, e, c[0]) && parse_long(p, e, c[1]) && parse_long(p, e, c[2]) && c[1] > 0 &&
      c[1] < (1L << 40))
    counts = strprintf("%ld %ld %ld", c[0], c[1] * static_cast<long>(copies), c[2]);
  std::string big = text.substr(0, counts_start) + counts + "\n";
  big.reserve(big.size() + copies * body.size());
  for (std::size_t k = 0; k < copies; ++k) big += body;
  fuzz::put_file("EIGENVAL_BIG", big);
  fuzz::check(reading_of("EIGENVAL_BIG", efermi, 1) == reading_of("EIGENVAL_BIG", efermi, threads),
              "a large EIGENVAL reads otherwise on 1 and on " + std::to_string(threads) + " threads");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    fuzz::put_file("EIGENVAL", parts[0]);
    fuzz::put_file("POSCAR", fuzz::kSiliconPoscar);
    const double efermi = 3.0 * (static_cast<double>(size % 5) - 2.0);
    const int threads = 2 + static_cast<int>(size % 7);
    if (size % 4 == 0) same_on_threads(parts[0], efermi, threads);
    const EIGENVAL ev("EIGENVAL", efermi);

    fuzz::check(ev.ISPIN >= 1 && ev.ISPIN <= 2 && ev.NKPTS >= 1 && ev.NBANDS >= 1, "EIGENVAL read with bad counts");
    fuzz::check(ev.kpoints.size() == static_cast<std::size_t>(ev.NKPTS) &&
                    ev.weights.size() == static_cast<std::size_t>(ev.NKPTS) &&
                    ev.energies.size() == static_cast<std::size_t>(ev.ISPIN),
                "EIGENVAL read with lists that do not fit its counts");
    for (int s = 0; s < ev.ISPIN; ++s) {
      const std::set<int> &cross = s == 0 ? ev.cross_bands_up : ev.cross_bands_dw;
      for (int b : cross) fuzz::check(b >= 1 && b <= ev.NBANDS, "a band crossing E_F outside the bands");
      for (int b : {ev.homo_of_spin(s), ev.lumo_of_spin(s)})
        fuzz::check(b >= 0 && b <= ev.NBANDS, "a band edge outside the bands");
      fuzz::check(!ev.homo_of_spin(s) || !ev.lumo_of_spin(s) || ev.homo_of_spin(s) != ev.lumo_of_spin(s),
                  "one band both wholly below and wholly above E_F");
    }
    const double latt[3][3] = {{0, 2.7155, 2.7155}, {2.7155, 0, 2.7155}, {2.7155, 2.7155, 0}};
    const std::vector<double> d = ev.getkpointsline(latt);
    fuzz::check(d.size() == static_cast<std::size_t>(ev.NKPTS), "a path axis that does not fit the k-points");

    // KPOINTS read back as the planar grid (--3dbs) and as a mesh line (--fsxd, --fs).
    fuzz::put_file("KPOINTS", parts[1]);
    fuzz::may_refuse([&] { ev.get3dband({}, efermi); });
    fuzz::may_refuse([&] { ev.get3dband({1, ev.NBANDS, 1}, efermi); });
    char letter = 0;
    KMesh mesh{};
    bool small = false;
    fuzz::may_refuse([&] {
      small = read_mesh_line("KPOINTS", letter, mesh) &&
              static_cast<long>(mesh[0]) * mesh[1] * mesh[2] <= 4096;
    });
    if (!small) return;
    fuzz::may_refuse([&] { ev.TranEigenToXcrysden({}, efermi); });
    fuzz::may_refuse([&] { ev.TranEigenToXcrysden({ev.NBANDS}, efermi); });
    std::string words[] = {"lattivox", "--fs", "-b", "1"};
    char *argv[] = {&words[0][0], &words[1][0], &words[2][0], &words[3][0], nullptr};
    const BAND no_procar;
    fuzz::may_refuse([&] { ev.TranEigenToFermiSurface(efermi, no_procar, 2, argv); });
    fuzz::may_refuse([&] { ev.TranEigenToFermiSurface(efermi, no_procar, 4, argv); });
  });
  return 0;
}
