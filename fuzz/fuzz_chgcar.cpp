// CHGCAR layout (structure, grid, values, augmentation lists, magnetisation
// block): any text reads or is refused cleanly; a file read is written again
// in full and in part, and the writings read back to the same data; its cube
// conversion reads back as a cube of the same grid.
#include "chgcar.h"
#include "harness.h"

namespace {

// A written file without its title line (the writer appends a blank to the title).
std::string body(const char *path) {
  const std::string text = fuzz::get_file(path);
  return text.substr(text.find('\n') + 1);
}

CHGCAR read_written(const char *path) {
  CHGCAR c;
  fuzz::must("reading back a written CHGCAR-layout file", [&] {
    c.readchgcar(path);
    return 0;
  });
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("CHGCAR", std::string_view(reinterpret_cast<const char *>(data), size));
    CHGCAR c;
    c.readchgcar("CHGCAR");

    // Write then read: the full file with every block and list.
    c.writechgcar("FULL.vasp", true);
    const CHGCAR full = read_written("FULL.vasp");
    full.writechgcar("FULL2.vasp", true);
    fuzz::check(body("FULL.vasp") == body("FULL2.vasp"),
                "a written CHGCAR-layout file reads back to other data");
    for (int i = 0; i < 3; ++i)
      fuzz::check(full.ngrid[i] == c.ngrid[i] && full.ngrid2[i] == c.ngrid2[i],
                  "a written CHGCAR-layout file reads back with another grid");
    fuzz::check(full.augmentation.size() == c.augmentation.size() &&
                    full.augmentation2.size() == c.augmentation2.size(),
                "a written CHGCAR-layout file reads back with other augmentation lists");

    // The first block alone.
    c.writechgcar("PART.vasp", false);
    const CHGCAR part = read_written("PART.vasp");
    fuzz::check(part.data.size() == c.data.size() && part.data2.empty(),
                "the first block written alone reads back with other blocks");

    // Cube conversion: the grid survives.
    CHGCAR conv;
    conv.ChgcarToCube("CHGCAR", "out.cube");
    if (fuzz::has_file("out.cube")) {
      Cube cube = fuzz::must("reading back a written cube file", [] { return Cube("out.cube"); });
      fuzz::check(cube.read, "a written cube file cannot be read");
      for (int i = 0; i < 3; ++i)
        fuzz::check(cube.npoints[i] == c.ngrid[i], "a written cube file reads back with another grid");
    }
  });
  return 0;
}
