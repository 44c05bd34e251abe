// OUTCAR as --en, --enth, --db, --elas, --neb and --thermo read it: the
// energy, stress, NEB-image and frequency scanners, the data sheet of --db
// (read on one thread and on several, 2 to 8 from the input's length: the
// sheets must be the same) and the thermochemistry of a water molecule with
// the modes and energy read.
#include <cmath>

#include "harness.h"
#include "outcar.h"
#include "parallel.h"
#include "pzt_plot.h"
#include "shermo.h"

namespace {

const char *const kWater =
    "H2O\n1.0\n20 0 0\n0 20 0\n0 0 20\nH O\n2 1\nDirect\n0.46188719 0.49567599 0.5\n"
    "0.53815258 0.48186943 0.5\n0.50529023 0.51788207 0.5\n";

// The data sheet of OUTCAR read on `threads` threads.
std::string sheet_with(int threads, const std::string &name) {
  set_thread_count(threads);
  std::string said;
  try {
    _outcar::OUTCAR o("OUTCAR");
    o.output(name.c_str());
  } catch (const Failure &f) {
    said = "refused: " + f.message;
  }
  set_thread_count(0);
  return fuzz::has_file(name) ? fuzz::get_file(name) : said;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("OUTCAR", std::string_view(reinterpret_cast<const char *>(data), size));
    fuzz::put_file("POSCAR", kWater);

    double e = 0;
    bool found = false;
    fuzz::check(outcar_energy("OUTCAR", e, &found), "outcar_energy cannot open OUTCAR");
    fuzz::check(found || e == 0.0, "an energy without its line");
    std::vector<double> stress;
    int numbers = -1;
    fuzz::check(outcar_stress("OUTCAR", stress, &numbers), "outcar_stress cannot open OUTCAR");
    fuzz::check(stress.size() == 6 && numbers >= 0 && numbers <= 6, "a stress report of other than six numbers");
    NebImageValues v;
    fuzz::check(outcar_neb_values("OUTCAR", v), "outcar_neb_values cannot open OUTCAR");
    FrequencyRun run;
    fuzz::check(outcar_frequency_run("OUTCAR", run), "outcar_frequency_run cannot open OUTCAR");
    if (found && std::isfinite(e)) {
      double h = 0;
      fuzz::check(formation_enthalpy(e, {-3.0, -7.0}, h).empty(), "no formation enthalpy of a water molecule");
    }

    const int threads = 2 + static_cast<int>(size % 7);
    const std::string one = sheet_with(1, "log1.sdata"), many = sheet_with(threads, "log2.sdata");
    fuzz::check(one == many, "the data sheet of OUTCAR differs on 1 and on " + std::to_string(threads) + " threads");

    std::string words[] = {"lattivox", "--thermo"};
    char *argv[] = {&words[0][0], &words[1][0], nullptr};
    shermo(2, argv);
  });
  return 0;
}
