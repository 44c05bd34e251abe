// The hull data file of --hull (composition and formation enthalpy per line):
// any text reads or is refused cleanly, and the chart convex_hull.txt made
// from the points reads back.
#include "chart_check.h"
#include "harness.h"
#include "pzt_plot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("data", std::string_view(reinterpret_cast<const char *>(data), size));
    hull_point().pzt_convexhull("data");
    fuzz::check(fuzz::has_file("convex_hull.txt"), "--hull read its data but wrote no chart");
    fuzz::check_chart_reads_back("convex_hull.txt");
  });
  return 0;
}
