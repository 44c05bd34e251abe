// Gaussian cube files: any text reads or is refused cleanly; the CHGCAR-layout
// file written from a cube (its density or a listed orbital) reads back with
// the same grid and atoms.
#include "chgcar.h"
#include "harness.h"

namespace {

void convert_and_read_back(const Cube &cube, int orbital) {
  std::remove("CHG.vasp");
  cube.CubeToChgcar("CHG.vasp", orbital);
  if (!fuzz::has_file("CHG.vasp")) return;
  CHGCAR c;
  fuzz::must("reading back a CHGCAR-layout file written from a cube", [&] {
    c.readchgcar("CHG.vasp");
    return 0;
  });
  for (int i = 0; i < 3; ++i)
    fuzz::check(c.ngrid[i] == cube.npoints[i], "a cube converted to the CHGCAR layout reads back with another grid");
  fuzz::check(c.pos.nant[0] == cube.natoms, "a cube converted to the CHGCAR layout reads back with other atoms");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("in.cube", std::string_view(reinterpret_cast<const char *>(data), size));
    Cube cube("in.cube");
    if (!cube.read) fuzz::check_failed("the cube written by the harness is not found");
    convert_and_read_back(cube, 0);
    if (cube.norbitals > 0) convert_and_read_back(cube, cube.orbitals.back());
  });
  return 0;
}
