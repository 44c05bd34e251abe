// PROCAR as --band and --fs read it: the input holds PROCAR, then INCAR (ISPIN
// and LORBIT). The file is read on one thread and on several (2 to 8, from the
// input's length): both readings must give the same model, or the same
// refusal. A file read makes the band tables (plain, per atom, summed,
// per orbital) and the band edges; every chart they write must read back.
#include <cstring>
#include <string>

#include "band.h"
#include "chart_check.h"
#include "harness.h"
#include "tools.h"

namespace {

// The reading of one thread count: the model, or the refusal's message.
struct Reading {
  BAND band;
  bool refused = false;
  std::string message;
};

Reading read_with(int ispin, int lorbit, int threads, bool keep, const std::vector<int> &groups = {}) {
  Reading r;
  try {
    SpinSettings run;
    run.ispin = ispin;
    run.lorbit = lorbit;
    r.band.readPROCAR(run, "PROCAR", threads, keep, groups);
  } catch (const Failure &f) {
    r.refused = true;
    r.message = f.message;
  }
  return r;
}

// Same bytes (NaN compares equal to itself).
template <class V>
bool same_values(const V &a, const V &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool same_model(const BAND &a, const BAND &b, bool projections) {
  bool same = a.header == b.header && a.NKPTS == b.NKPTS && a.NBANDS == b.NBANDS && a.NIONS == b.NIONS &&
              a.ncols == b.ncols && a.has_f == b.has_f && a.kpoints == b.kpoints && same_values(a.weights, b.weights);
  for (auto m : {&BAND::energies, &BAND::occupations, &BAND::energies_up, &BAND::occupations_up, &BAND::energies_dw,
                 &BAND::occupations_dw})
    same = same && same_values(a.*m, b.*m);
  if (projections)
    for (auto m : {&BAND::projections, &BAND::projections_up, &BAND::projections_dw})
      same = same && same_values(a.*m, b.*m);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    fuzz::put_file("PROCAR", parts[0]);
    fuzz::put_file("INCAR", parts[1]);
    const std::string ispin_text = incar_value(parts[1], "ISPIN"), lorbit_text = incar_value(parts[1], "LORBIT");
    const int ispin = word_to_int(ispin_text.empty() ? "1" : ispin_text.c_str());
    const int lorbit = word_to_int(lorbit_text.empty() ? "11" : lorbit_text.c_str());
    const int threads = 2 + static_cast<int>(size % 7);

    const Reading one = read_with(ispin, lorbit, 1, true);
    const Reading many = read_with(ispin, lorbit, threads, true);
    fuzz::check(one.refused == many.refused && one.message == many.message,
                "PROCAR read on 1 and on " + std::to_string(threads) + " threads: different answers (\"" +
                    one.message + "\", \"" + many.message + "\")");
    if (one.refused) return;
    fuzz::check(same_model(one.band, many.band, true),
                "PROCAR read on 1 and on " + std::to_string(threads) + " threads: different models");
    // Without the projections the rest is the same.
    const Reading bare = read_with(ispin, lorbit, threads, false);
    fuzz::check(!bare.refused && same_model(one.band, bare.band, false),
                "PROCAR read without its projections: a different model or answer");

    // Read in groups (ion i in group i % 3, every fourth ion in none): each
    // group's row is the sum of its ions' rows, added in ion order.
    const BAND &full = one.band;
    std::vector<int> groups(static_cast<std::size_t>(full.NIONS));
    for (int i = 0; i < full.NIONS; ++i) groups[i] = i % 4 == 3 ? -1 : i % 3;
    const Reading grouped = read_with(ispin, lorbit, threads, true, groups);
    const Reading grouped_one = read_with(ispin, lorbit, 1, true, groups);
    fuzz::check(!grouped.refused && !grouped_one.refused &&
                    same_model(grouped.band, grouped_one.band, true),
                "PROCAR read in groups: refused, or otherwise on 1 and on several threads");
    const int ngroups = std::min(full.NIONS, 3);
    fuzz::check(grouped.band.rows_per_band() == static_cast<std::size_t>(ngroups),
                "PROCAR read in groups keeps another number of rows");
    for (int s = 0; s < ispin; ++s)
      for (int k = 0; k < full.NKPTS; ++k)
        for (int b = 0; b < full.NBANDS; ++b)
          for (int g = 0; g < ngroups; ++g) {
            std::vector<double> sum(static_cast<std::size_t>(full.ncols), 0.0);
            for (int i = 0; i < full.NIONS; ++i)
              if (groups[i] == g)
                for (int c = 0; c < full.ncols; ++c) sum[c] += full.row(full.projection_of(ispin, s), k, b, i)[c];
            const double *row = grouped.band.row(grouped.band.projection_of(ispin, s), k, b, g);
            fuzz::check(std::memcmp(row, sum.data(), sum.size() * sizeof(double)) == 0,
                        "a group's row of PROCAR is not the sum of its ions' rows");
          }

    // The tables over a path of one step per k-point.
    BAND band = many.band;
    std::vector<double> D(static_cast<std::size_t>(band.NKPTS));
    for (std::size_t k = 0; k < D.size(); ++k) D[k] = 0.1 * static_cast<double>(k);
    const double efermi = parts[1].size() % 3 ? 0.0 : 5.0;
    band.basicband(ispin, D, efermi);
    band.Aband(1, nullptr, 0, ispin, D, efermi);
    band.Aband(band.NIONS, "X", band.NIONS - 1, ispin, D, efermi);
    std::vector<int> atoms;
    for (int a = 1; a <= std::min(band.NIONS, 3); ++a) atoms.push_back(a);
    band.Sband(atoms, "S", ispin, D, efermi);
    band.Oband(atoms, {0, band.ncols - 1, 16}, D, ispin, efermi);
    (void)band.BandGap(ispin, D, efermi, true);
    if (ispin == 1 && band.NKPTS >= 3) (void)band.Effective_Mass(3, 0, band.NBANDS - 1, true, D, efermi);
    fuzz::check_every_chart();
  });
  return 0;
}
