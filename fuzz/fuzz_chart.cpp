// Chart files: any text reads without a fault, and the chart written from
// what was read reads back to the same chart.
#include "chart_check.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("in.pzt", std::string_view(reinterpret_cast<const char *>(data), size));
    fuzz::check_chart_reads_back("in.pzt", true);
  });
  return 0;
}
