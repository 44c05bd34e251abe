// The OUTCAR scan of --neb -out: the input holds the OUTCAR files of images
// 00, 01 and 02. The text of neb.dat gets one row per image and that of
// movie.xyz one frame.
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
    std::string table, movie;
    fuzz::check(neb_data(2, table), "neb.dat misses an image");
    fuzz::check(std::count(table.begin(), table.end(), '\n') == 4, "neb.dat does not have a row per image");
    fuzz::check(neb_movie(2, movie), "movie.xyz misses an image");
    fuzz::check(std::count(movie.begin(), movie.end(), '\n') == 9, "movie.xyz does not have a frame per image");
  });
  return 0;
}
