// DOSCAR with its INCAR and FERMI_LEVEL, as --dos reads them: the input holds
// DOSCAR, then INCAR, then FERMI_LEVEL (parts; an empty part is no file).
// After a read the total and projected tables are written; their charts are
// made by reading the tables back, and the charts must read back themselves.
#include <algorithm>

#include "chart_check.h"
#include "dos.h"
#include "harness.h"
#include "tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 3);
    fuzz::put_file("DOSCAR", parts[0]);
    fuzz::put_file("INCAR", parts[1]);
    if (!parts[2].empty()) fuzz::put_file("FERMI_LEVEL", parts[2]);

    const std::string ispin_text = GetInfoINCAR("ISPIN"), lorbit_text = GetInfoINCAR("LORBIT");
    const int ispin = word_to_int(ispin_text.empty() ? "1" : ispin_text.c_str());
    const int lorbit = word_to_int(lorbit_text.empty() ? "0" : lorbit_text.c_str());
    DOS d;
    d.readDoscar(ispin, lorbit);
    d.TDos();
    if (d.has_projections()) {
      const int zmax = parts[1].size() % 2 ? 90 : 8;  // with and without f channels
      d.ADos(1, nullptr, 0, ispin, lorbit, zmax);
      d.ADos(d.nions, "X", d.nions - 1, ispin, lorbit, zmax);
      std::vector<int> atoms;
      for (int a = 1; a <= std::min(d.nions, 3); ++a) atoms.push_back(a);
      d.SDos(atoms, "S", zmax, ispin, lorbit);
      d.BandCenter(atoms, "B", zmax, ispin, lorbit);
    }
    fuzz::check_every_chart();
  });
  return 0;
}
