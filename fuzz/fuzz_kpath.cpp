// Line-mode k-path files (NEWKPATH, the KPOINTS line mode): any text reads
// or is refused cleanly, the points are sampled as the hybrid and unfolding
// lists sample them, and the path written from the points reads back to
// the same points.
#include <cmath>

#include "bskpt.h"
#include "harness.h"

namespace {

bool same_number(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 6e-7 * std::max(1.0, std::fabs(a));  // six decimals written
}

// Labels the program writes come from its tables; one read from a file with a
// NUL byte (binary damage) is written up to that byte, and one that starts
// with a comment mark (read from "! !x") reads back as the word after the
// mark, so only other labels must read back whole.
bool label_kept(const std::string &label) {
  return label.find('\0') == std::string::npos && label[0] != '!' && label[0] != '#';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("KPATH.in", std::string_view(reinterpret_cast<const char *>(data), size));
    const std::vector<Symmpoint> points = read_kpath_points("KPATH.in");
    try {
      const double B[3][3] = {{1.2, 0, 0}, {0.3, 1.1, 0}, {0, 0.2, 0.9}};
      (void)sample_path(points, B, size % 2 ? 0.05 : 0.5);
    } catch (const Failure &) {
    }
    if (points.empty()) return;
    write_kpt(points, 20, true);
    const std::vector<Symmpoint> back =
        fuzz::must("reading back a written path", [] { return read_kpath_points("NEWKPATH"); });
    fuzz::check(back.size() == points.size(), "a written path reads back with another point count");
    for (std::size_t i = 0; i < back.size(); ++i) {
      fuzz::check(same_number(back[i].x, points[i].x) && same_number(back[i].y, points[i].y) &&
                      same_number(back[i].z, points[i].z),
                  "a written path point reads back with other coordinates");
      if (label_kept(points[i].label))
        fuzz::check(back[i].label == points[i].label, "a written path point reads back with another label");
    }
  });
  return 0;
}
