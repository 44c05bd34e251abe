// .potpath and the POTCAR library files: the input holds .potpath, then the
// library file given to every element, '@' standing for the element's symbol.
// --pot assembles POTCAR from the library the PBE line names (a relative
// directory), which must be the library files one after the other (without
// carriage returns) unless it refuses one; --check then reads POTCAR's
// element lines against POSCAR.
#include "harness.h"
#include "potcar.h"

namespace {

const char *kPoscar = "t\n1.0\n 4 0 0\n 0 4 0\n 0 0 4\n O Fe\n 1 1\nDirect\n 0 0 0\n 0.5 0.5 0.5\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    fuzz::put_file("home/.potpath", parts[0]);
    auto library_file = [&](const char *symbol) {
      std::string text = parts[1];
      for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
        text.replace(at, 1, symbol);
      return text;
    };
    const std::string oxygen = library_file("O"), iron = library_file("Fe");
    fuzz::put_file("lib/POT_8", oxygen);
    fuzz::put_file("lib/POT_26", iron);
    fuzz::put_file("lib/POT_26_sv", iron);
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
    try {
      pot_merge("POSCAR", "-PBE", variant ? std::vector<std::string>{"sv"} : std::vector<std::string>{}, "home");
      std::string o = oxygen, fe = iron;
      strip_carriage_returns(o);  // as a library file written on Windows is copied
      strip_carriage_returns(fe);
      fuzz::check(fuzz::get_file("POTCAR") == o + fe, "POTCAR is not the library files in order");
    } catch (const Failure &) {
      fuzz::check(!fuzz::has_file("POTCAR"), "a refused POTCAR was written");
    }
    check();
  });
  return 0;
}
