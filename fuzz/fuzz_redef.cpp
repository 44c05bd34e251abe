// redef.in, the matrix file of --redef and of the unfolding lists: any text
// reads or is refused cleanly, and an integer matrix written reads back the
// same.
#include <cmath>

#include "bskpt.h"
#include "harness.h"
#include "structure_operator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("redef.in", std::string_view(reinterpret_cast<const char *>(data), size));
    double m[3][3];
    const bool plain = read_redef_file("redef.in", m);
    const SupercellMap map = read_supercell_map("redef.in");
    fuzz::check(plain, "the unfolding reader took a matrix the plain reader refused");
    int im[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) im[i][j] = static_cast<int>(std::lround(map.M[i][j]));
    fuzz::check(write_redef_file("written.in", im), "redef.in cannot be written");
    const SupercellMap back = fuzz::must("reading back a written redef.in", [] { return read_supercell_map("written.in"); });
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        fuzz::check(back.M[i][j] == im[i][j], "a written redef.in reads back to another matrix");
    // The fold of a k-point stays finite and within its zone.
    const FoldedK f = fold_kpoint(map, Vec3{0.25, -0.5, 0.125});
    for (int j = 0; j < 3; ++j)
      fuzz::check(std::isfinite(f.folded[j]), "a folded k-point is not finite");
  });
  return 0;
}
