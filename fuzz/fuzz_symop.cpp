// The evaluator of symmetry-operation texts: an expression and three
// coordinate texts (parts of the input). Any text evaluates or is refused
// (NaN) without a fault; a coordinate that becomes a fraction evaluates
// back to its decimal value.
#include <cmath>

#include "cif.h"
#include "harness.h"
#include "tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    std::vector<std::string> parts = fuzz::split_parts(data, size, 4);
    const std::string expr = parts[0];
    std::vector<std::string> coords(parts.begin() + 1, parts.end());
    (void)TranEquivToCal(coords, expr);
    std::vector<Node> list;
    if (midToBack(expr, list)) (void)getValue(list);
    for (const std::string &c : coords) {
      const std::string f = TranDecimalTofraction(c);
      if (f.empty()) continue;
      const double v = getValue(midToBack(f));
      const char *p = c.c_str();
      double d = 0;
      fuzz::check(parse_double(p, p + c.size(), d), "a coordinate made a fraction is no number");
      fuzz::check(std::fabs(v - d) <= 1e-12 * std::max(1.0, std::fabs(d)),
                  "a coordinate made a fraction has another value");
    }
  });
  return 0;
}
