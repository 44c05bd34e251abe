// DOSCAR with its INCAR and FERMI_LEVEL, as --dos reads them: the input holds
// DOSCAR, then INCAR, then FERMI_LEVEL (parts; an empty part is no file).
// After a read the total and projected tables are written; their charts are
// made by reading the tables back, and the charts must read back themselves.
// A reading in groups of atoms gives each group the sum of its atoms.
#include <algorithm>
#include <cstring>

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

    const SpinSettings run = incar_spin_settings();
    DOS d;
    d.readDoscar(run);
    d.TDos(run.ispin);
    if (d.has_projections()) {
      // Read in groups (atom a in group a % 2, every third atom in none):
      // each group's channel is the sum of its atoms', added in atom order.
      std::vector<int> groups(static_cast<std::size_t>(d.nions));
      for (int a = 0; a < d.nions; ++a) groups[a] = a % 3 == 2 ? -1 : a % 2;
      DOS g;
      fuzz::must("reading DOSCAR in groups", [&] {
        g.readDoscar(run, DOS::Projections::kept, groups);
        return 0;
      });
      for (int c = 0; c < 60; ++c) {
        if (!d.has_channel(c)) continue;
        fuzz::check(g.has_channel(c), "a channel lost by the reading in groups");
        for (int grp = 0; grp < std::min(d.nions, 2); ++grp) {
          std::vector<double> sum(static_cast<std::size_t>(d.nedos), 0.0);
          for (int a = 0; a < d.nions; ++a)
            if (groups[a] == grp)
              for (int i = 0; i < d.nedos; ++i) sum[i] += d.channel(c, a)[i];
          fuzz::check(std::memcmp(sum.data(), g.group_channel(c, grp), sum.size() * sizeof(double)) == 0,
                      "a group's channel of DOSCAR is not the sum of its atoms' channels");
        }
      }
      // The orbital channels (f or not) are those of the DOSCAR read.
      const int ispin = run.ispin, lorbit = d.orbitals().lorbit;
      d.ADos(1, nullptr, 0, ispin, lorbit);
      d.ADos(d.nions, "X", d.nions - 1, ispin, lorbit);
      std::vector<int> atoms;
      for (int a = 1; a <= std::min(d.nions, 3); ++a) atoms.push_back(a);
      d.SDos(atoms, "S", ispin, lorbit);
      d.BandCenter(atoms, "B", ispin, lorbit);
    }
    fuzz::check_every_chart();
  });
  return 0;
}
