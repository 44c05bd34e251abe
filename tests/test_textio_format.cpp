// The number formatters against the C library's printf, value by value:
// random bit patterns over the whole double range, ordinary magnitudes,
// decimal values one half away from a rounding step and their neighbours,
// exact binary ties, and the powers of ten where the exponent carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "textio.h"

namespace {

struct Format {
  bool sci;        // "%E" family, else "%f"
  int width;       // "%f" only
  int precision;
  bool upper;      // "%E" rather than "%e"
  bool blank;      // "% E": a blank before positive values
};

std::string ours(const Format &f, double v) {
  std::string s;
  if (f.sci)
    append_sci(s, v, f.precision, f.upper, f.blank);
  else
    append_fixed(s, v, f.width, f.precision);
  return s;
}

// The same through the raw cursor, after text already in the string.
std::string ours_at_cursor(const Format &f, double v) {
  std::string s = "ab";
  char *p = open_room(s, f.sci ? sci_room(f.precision) : fixed_room(f.width, f.precision));
  close_room(s, f.sci ? put_sci(p, v, f.precision, f.upper, f.blank) : put_fixed(p, v, f.width, f.precision));
  return s.compare(0, 2, "ab") == 0 ? s.substr(2) : "clobbered " + s;
}

std::string printf_text(const Format &f, double v) {
  char buf[512];
  if (f.sci)
    std::snprintf(buf, sizeof buf, f.upper ? (f.blank ? "% .*E" : "%.*E") : (f.blank ? "% .*e" : "%.*e"),
                  f.precision, v);
  else
    std::snprintf(buf, sizeof buf, "%*.*f", f.width, f.precision, v);
  return buf;
}

std::string describe(const Format &f) {
  if (f.sci) return strprintf("%%%s.%d%c", f.blank ? " " : "", f.precision, f.upper ? 'E' : 'e');
  return strprintf("%%%d.%df", f.width, f.precision);
}

// Compares the formatters on every value a generator gives; reports the
// first few differences.
class Checker {
public:
  explicit Checker(const Format &f) : f_(f) {}
  void operator()(double v) {
    ++count_;
    const std::string a = ours(f_, v), b = printf_text(f_, v), c = ours_at_cursor(f_, v);
    if ((a != b || c != b) && ++failures_ <= 10)
      ADD_FAILURE() << describe(f_) << " of " << strprintf("%a (%.17g)", v, v) << ": \"" << a
                    << "\" (at a cursor \"" << c << "\"), printf gives \"" << b << "\"";
  }
  long count() const { return count_; }

private:
  Format f_;
  long count_ = 0;
  int failures_ = 0;
};

double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// A value and its two neighbours.
template <class Check>
void with_neighbours(Check &check, double v) {
  check(v);
  check(std::nextafter(v, HUGE_VAL));
  check(std::nextafter(v, -HUGE_VAL));
}

// Checks one format on every kind of value: per_kind of most kinds,
// bit_patterns random bit patterns.
void check_format(const Format &f, long per_kind, long bit_patterns) {
  std::mt19937_64 rng(12345 + f.precision * 7 + f.sci);
  Checker check(f);
  std::uniform_int_distribution<int> digit(0, 9);
  auto random_digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + digit(rng));
    return s;
  };
  const int low = f.sci ? -40 : -f.precision - 2, high = f.sci ? 40 : 12;
  std::uniform_int_distribution<int> exponent(low, high);

  // Any bit pattern: every magnitude, subnormals, zeros, infinities, NaNs.
  for (long i = 0; i < bit_patterns; ++i) check(from_bits(rng()));
  // Ordinary magnitudes, uniform in the logarithm.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (long i = 0; i < per_kind; ++i) {
    double v = std::pow(10.0, low + (high - low) * unit(rng)) * (rng() & 1 ? -1 : 1);
    check(v);
  }
  // One half of the last printed digit away from a rounding step: the
  // nearest double and its neighbours fall on both sides of the half.
  for (long i = 0; i < per_kind / 3; ++i) {
    std::string text;
    if (f.sci) {
      text = random_digits(1);
      if (text == "0") text = "1";
      text += "." + random_digits(f.precision) + "5";
      if (rng() & 1) text += random_digits(1 + rng() % 3);  // just above the half
      text += "e" + std::to_string(exponent(rng));
    } else {
      text = random_digits(static_cast<int>(rng() % 9)) + "0." + random_digits(f.precision) + "5";
    }
    with_neighbours(check, std::strtod(text.c_str(), nullptr) * (rng() & 1 ? -1 : 1));
  }
  // Short binary fractions j / 2^k: many are exact ties, rounded to even.
  for (long i = 0; i < per_kind / 3; ++i) {
    const double j = static_cast<double>(rng() >> (11 + rng() % 40));
    with_neighbours(check, std::ldexp(j, -static_cast<int>(rng() % 70)));
  }
  // Powers of ten and the values just below them whose rounding carries into
  // the next exponent or integer digit.
  for (int e = -30; e <= 30; ++e) {
    with_neighbours(check, std::pow(10.0, e));
    const std::string nines = "9." + std::string(f.precision + 2, '9') + "e" + std::to_string(e);
    with_neighbours(check, std::strtod(nines.c_str(), nullptr));
  }
  for (double v : {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, 1e-320, -4.9e-324, 1.7976931348623157e308, 1e22, 1e23,
                   9007199254740993.0, 18446744073709551616.0})
    check(v);
  EXPECT_GT(check.count(), per_kind * 2);
}

}  // namespace

// The formats the program writes: volumetric values, DOSCAR-style values,
// tables and charts, structure files; and the neighbouring precisions.
TEST(Formatter, SciMatchesPrintf) {
  const Format formats[] = {
      {true, 0, 6, true, true},   // "% E" of CHGCAR and cube values
      {true, 0, 6, true, false},  // "%E"
      {true, 0, 4, true, false},  // "%.4E"
      {true, 0, 10, false, false},
      {true, 0, 0, true, true},
      {true, 0, 1, false, true},
      {true, 0, 15, true, false},
      {true, 0, 17, true, false},
      {true, 0, 20, true, false},  // beyond the 64-bit digits: the exact fallback
  };
  for (const Format &f : formats) check_format(f, 150000, 150000);
}

TEST(Formatter, FixedMatchesPrintf) {
  const Format formats[] = {
      {false, 0, 6, false, false},   // "%lf" of tables and charts
      {false, 16, 9, false, false},  // "%16.9lf" of structure files
      {false, 11, 3, false, false},
      {false, 0, 0, false, false},
      {false, 0, 1, false, false},
      {false, 0, 12, false, false},
      {false, 0, 17, false, false},
      {false, 5, 25, false, false},  // beyond the 64-bit digits: the exact fallback
  };
  // (printf takes microseconds for the hundreds of digits of a large
  // random double: fewer of those.)
  for (const Format &f : formats) check_format(f, 150000, 20000);
}

// The shortest texts, one by one, as a reader of the code would expect them.
TEST(Formatter, Examples) {
  struct Case { double v; int precision; const char *sci, *fixed; } cases[] = {
      {0.0, 6, " 0.000000E+00", "0.000000"},
      {-0.0, 6, "-0.000000E+00", "-0.000000"},
      {1.0, 6, " 1.000000E+00", "1.000000"},
      {9.9999995, 6, " 9.999999E+00", "9.999999"},      // just below the half in binary
      {9.99999951, 6, " 1.000000E+01", "10.000000"},   // carries into the exponent
      {0.0078125, 6, " 7.812500E-03", "0.007812"},     // exact tie: to even
      {0.0234375, 6, " 2.343750E-02", "0.023438"},     // exact tie: up to even
      {-1e-9, 6, "-1.000000E-09", "-0.000000"},
      {1.5e300, 2, " 1.50E+300", nullptr},
      {123456789.0, 0, " 1E+08", "123456789"},
  };
  for (const Case &c : cases) {
    std::string s, f;
    append_sci(s, c.v, c.precision);
    EXPECT_EQ(s, c.sci) << c.v;
    if (c.precision == 6) {
      std::string s6;
      append_sci6(s6, c.v);
      EXPECT_EQ(s6, c.sci) << c.v;
    }
    if (!c.fixed) continue;
    append_fixed(f, c.v, 0, c.precision);
    EXPECT_EQ(f, c.fixed) << c.v;
  }
}
