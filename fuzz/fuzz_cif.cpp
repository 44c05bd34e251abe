// CIF as --cif2pos reads it (cell, operation loop or space-group symbol,
// atom sites, expansion by the operations), then the structure it gives
// written as a POSCAR and as --pos2cif's CIF: both read back, the CIF to
// the same atoms.
#include <algorithm>

#include "cif.h"
#include "harness.h"

namespace {

// Expanded atoms per element of a CIF text, in file order of the elements.
std::vector<std::pair<std::string, int>> atoms_of(const CIF &cif) {
  std::vector<std::pair<std::string, int>> out;
  for (std::size_t g = 0; g < cif.elements.size(); ++g) out.push_back({cif.elements[g], cif.full_counts[g]});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    TextReader in;
    in.assign(std::string(reinterpret_cast<const char *>(data), size), "in.cif");
    CIF cif;
    readcif(in, cif);
    if (!TranCellToVec(cif)) return;
    getpos_xyz(cif);
    POSCAR pos;
    TranCifToPOS(cif, pos);

    // The POSCAR text reads back.
    std::string text;
    savposcar(text, pos);
    TextReader back;
    back.assign(text, "written POSCAR");
    POSCAR again;
    fuzz::must("reading back a POSCAR written from a CIF", [&] { return readposcar(back, again); });

    // --pos2cif of that structure, read as --cif2pos reads it, gives the same atoms.
    if (!structure_defect(again).empty() || again.iflg != 0) return;
    TextReader cif_in;
    cif_in.assign(cif_text(again), "written CIF");
    CIF written;
    fuzz::must("reading back a written CIF", [&] {
      readcif(cif_in, written);
      return 0;
    });
    fuzz::check(TranCellToVec(written), "a written CIF has no cell");
    fuzz::must("expanding a written CIF", [&] {
      getpos_xyz(written);
      return 0;
    });
    fuzz::check(atoms_of(written) == atoms_of(cif), "a written CIF reads back with other atoms");
  });
  return 0;
}
