// The OUTCAR scan of --neb -out: the input holds the OUTCAR files of images
// 00, 01 and 02. neb.dat gets one row per image and movie.xyz one frame.
#include <algorithm>

#include "acneb.h"
#include "harness.h"

namespace {

const char *kCell = "t\n1.0\n 4 0 0\n 0 4 0\n 0 0 4\n H\n 1\nCartesian\n 0 0 0\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 3);
    for (int i = 0; i < 3; ++i) fuzz::put_file("0" + std::to_string(i) + "/OUTCAR", parts[i]);
    for (const char *f : {"00/POSCAR", "01/CONTCAR", "02/POSCAR"}) fuzz::put_file(f, kCell);
    fuzz::check(neb_data(2) == 0, "neb.dat misses an image");
    const std::string table = fuzz::get_file("neb.dat");
    fuzz::check(std::count(table.begin(), table.end(), '\n') == 4, "neb.dat does not have a row per image");
    fuzz::check(neb_movie(2) == 0, "movie.xyz misses an image");
    const std::string movie = fuzz::get_file("movie.xyz");
    fuzz::check(std::count(movie.begin(), movie.end(), '\n') == 9, "movie.xyz does not have a frame per image");
  });
  return 0;
}
