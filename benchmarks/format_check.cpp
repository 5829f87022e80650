// format_check: proves that the record template writer prints F and E fields exactly as the
// reference formatter below, which rounds the full decimal expansion of the float (printed
// with 150 fraction digits) halves away from zero. Every float of interest is tried: random
// bit patterns over the whole range, exact decimal ties (k / 2^n), neighbours of powers of ten
// and of the rounding points of every field the programs write.
//
// Usage: format_check [count]   (count random floats per pass, default 2000000; a count below
// 100000 also shortens the systematic passes, for a quick check)
// Exit status 0 when every field is the same, 1 at the first difference (printed).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sans/runtime/fortran/record_templates.h"

namespace {

struct Decimal {
  std::string integer;
  std::string fraction;
};

Decimal exact_decimal(float value) {
  char buffer[256];
  int n = std::snprintf(buffer, sizeof buffer, "%.150f", std::fabs(static_cast<double>(value)));
  std::string all(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  std::size_t point = all.find('.');
  return {all.substr(0, point), all.substr(point + 1)};
}

bool increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return false;
    }
  }
  digits.insert(digits.begin(), '1');
  return true;
}

std::string right_justify(const std::string& field, int width) {
  if (field.size() > static_cast<std::size_t>(width))
    return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - field.size(), ' ') + field;
}

std::string reference_fixed(float value, int width, int decimals) {
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  Decimal exact = exact_decimal(value);
  std::string digits = exact.integer + exact.fraction.substr(0, static_cast<std::size_t>(decimals));
  std::size_t integer_length = exact.integer.size();
  if (exact.fraction[static_cast<std::size_t>(decimals)] >= '5') {
    if (increment(digits)) ++integer_length;
  }
  std::string integer = digits.substr(0, integer_length);
  std::string fraction = digits.substr(integer_length);
  std::size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? std::string() : integer.substr(first);
  if (integer.empty() && decimals == 0) integer = "0";
  return right_justify((value < 0 ? "-" : "") + integer + "." + fraction, width);
}

std::string reference_exponent(float value, int width, int decimals) {
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  std::string mantissa(static_cast<std::size_t>(decimals), '0');
  int exponent = 0;
  if (value != 0.0f) {
    Decimal exact = exact_decimal(value);
    std::string all = exact.integer + exact.fraction;
    std::size_t first = all.find_first_not_of('0');
    exponent = static_cast<int>(exact.integer.size()) - static_cast<int>(first);
    all.append(static_cast<std::size_t>(decimals) + 1, '0');
    mantissa = all.substr(first, static_cast<std::size_t>(decimals));
    if (all[first + static_cast<std::size_t>(decimals)] >= '5') {
      if (increment(mantissa)) {
        mantissa.pop_back();
        ++exponent;
      }
    }
  }
  int magnitude = exponent < 0 ? -exponent : exponent;
  char sign = exponent < 0 ? '-' : '+';
  char digits[16];
  std::string tail;
  if (magnitude <= 99) {
    std::snprintf(digits, sizeof digits, "%02d", magnitude);
    tail = std::string("E") + sign + digits;
  } else if (magnitude <= 999) {
    std::snprintf(digits, sizeof digits, "%03d", magnitude);
    tail = std::string(1, sign) + digits;
  } else {
    return std::string(static_cast<std::size_t>(width), '*');
  }
  return right_justify((value < 0 ? "-" : "") + std::string(".") + mantissa + tail, width);
}

struct Field {
  const char* tmpl;
  bool exponent;
  int width;
  int decimals;
};

// Every F and E field the regrouping programs and the mask editor write, and a few more.
constexpr Field kFields[] = {
    {"(F8.4)", false, 8, 4},     {"(F6.2)", false, 6, 2},   {"(F5.2)", false, 5, 2},
    {"(F6.3)", false, 6, 3},     {"(F5.1)", false, 5, 1},   {"(F8.2)", false, 8, 2},
    {"(F8.6)", false, 8, 6},     {"(F12.4)", false, 12, 4}, {"(F13.2)", false, 13, 2},
    {"(F20.9)", false, 20, 9},   {"(F40.0)", false, 40, 0}, {"(F30.11)", false, 30, 11},
    {"(F40.14)", false, 40, 14}, {"(E10.4)", true, 10, 4},  {"(E12.5)", true, 12, 5},
    {"(E8.1)", true, 8, 1},      {"(E15.8)", true, 15, 8},  {"(E30.19)", true, 30, 19},
    {"(E8.0)", true, 8, 0},
};

long checked = 0;

bool check(float value) {
  for (const Field& f : kFields) {
    const std::vector<sans::runtime::fortran::FormatValue> values = {value};
    const std::string got =
        sans::runtime::fortran::format_records(std::string_view(f.tmpl), values).front();
    const std::string want = f.exponent ? reference_exponent(value, f.width, f.decimals)
                                        : reference_fixed(value, f.width, f.decimals);
    ++checked;
    if (got != want) {
      std::printf(
          "difference for %.9g (bits %08x) with %s: got '%s', want '%s'\n",
          static_cast<double>(value),
          [&] {
            std::uint32_t b;
            std::memcpy(&b, &value, 4);
            return b;
          }(),
          f.tmpl, got.c_str(), want.c_str());
      return false;
    }
  }
  return true;
}

bool check_both_signs(float v) {
  return check(v) && check(-v) && check(std::nextafter(v, 0.0f)) &&
         check(std::nextafter(v, INFINITY));
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 2000000;
  const bool quick = count < 100000;
  const int ties = quick ? 32 : 4096;
  const int points = quick ? 60 : 20000;
  const int carries = quick ? 6 : 12;
  std::mt19937 random(20261222);
  // Random bit patterns: every exponent, subnormals, infinities and NaNs included.
  for (long i = 0; i < count; ++i) {
    std::uint32_t bits = random();
    float v;
    std::memcpy(&v, &bits, 4);
    if (!check(v)) return 1;
  }
  // Random values in the ranges the spectra and tables hold.
  std::uniform_real_distribution<double> exponent(-12.0, 12.0);
  for (long i = 0; i < count; ++i) {
    if (!check(static_cast<float>(std::pow(10.0, exponent(random))))) return 1;
  }
  // Exact ties of the decimal rounding: k / 2^n for small n, and the decimal rounding points
  // k * 10^-d + 5 * 10^-(d+1) with their float neighbours.
  for (int n = 0; n <= 20; ++n) {
    for (int k = 0; k < ties; ++k) {
      if (!check_both_signs(std::ldexp(static_cast<float>(k), -n))) return 1;
    }
  }
  for (int d = 0; d <= 8; ++d) {
    for (int k = 0; k < points; ++k) {
      if (!check_both_signs(static_cast<float>((k + 0.5) * std::pow(10.0, -d)))) return 1;
    }
  }
  // Powers of ten and their neighbours, and values just below a carry (9.99995 ...).
  for (int p = -45; p <= 39; ++p) {
    const float ten = static_cast<float>(std::pow(10.0, p));
    if (!check_both_signs(ten)) return 1;
    for (int d = 0; d <= carries; ++d) {
      if (!check_both_signs(
              static_cast<float>(std::pow(10.0, p) * (1.0 - 0.5 * std::pow(10.0, -d)))))
        return 1;
    }
  }
  for (float v : {0.0f, -0.0f, 1.0f, 0.5f, 12.5f, -0.0025f, 31.5f, 1000.0f, 1.0e-4f, 65535.0f,
                  3.4028235e38f, 1.17549435e-38f, 1.4e-45f}) {
    if (!check_both_signs(v)) return 1;
  }
  std::printf("format_check: %ld fields identical\n", checked);
  return 0;
}
