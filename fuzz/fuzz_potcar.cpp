// .potpath and the POTCAR library files: the input holds .potpath, then the
// library file given to every element. --pot assembles POTCAR from the
// library the PBE line names (a relative directory), which must be the
// library files one after the other (without carriage returns); --check then reads POTCAR's element
// lines against POSCAR.
#include "harness.h"
#include "potcar.h"

namespace {

const char *kPoscar = "t\n1.0\n 4 0 0\n 0 4 0\n 0 0 4\n O Fe\n 1 1\nDirect\n 0 0 0\n 0.5 0.5 0.5\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    fuzz::put_file("home/.potpath", parts[0]);
    for (const char *f : {"lib/POT_8", "lib/POT_26", "lib/POT_26_sv"}) fuzz::put_file(f, parts[1]);
    fuzz::put_file("POSCAR", kPoscar);
    fuzz::put_file("INCAR", "ISTART = 1\nICHARG = 11\n");
    fuzz::put_file("KPOINTS", "k\n0\nG\n1 1 1\n");

    for (const char *key : {"PBE", "LDA", "GGA"}) {
      try {
        (void)getpath("home/.potpath", key);
      } catch (const Failure &) {
      }
    }
    const bool variant = size % 2 == 1;
    pot_merge("POSCAR", "-PBE", variant ? std::vector<std::string>{"sv"} : std::vector<std::string>{}, "home");
    std::string library = parts[1];
    strip_carriage_returns(library);  // as a library file written on Windows is copied
    fuzz::check(fuzz::get_file("POTCAR") == library + library, "POTCAR is not the library files in order");
    check();
  });
  return 0;
}
