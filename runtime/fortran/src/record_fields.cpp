// The fields of the record templates: number output and number input (see record_fields.h).
#include "record_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

namespace sans::runtime::fortran::fields {

using Kind = detail::ItemKind;
using Item = detail::TemplateItem;

// ---------------------------------------------------------------------------------------------
// Number output

std::string stars(int width) {
  return std::string(static_cast<std::size_t>(width), '*');
}

// The exact decimal expansion of |value|: integer digits and fraction digits. A float needs
// at most 149 fraction digits, so the expansion below is exact.
struct Decimal {
  std::string integer;
  std::string fraction;
};

Decimal exact_decimal(float value) {
  char buffer[256];
  int n = std::snprintf(buffer, sizeof buffer, "%.150f", std::fabs(static_cast<double>(value)));
  std::string_view all(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  std::size_t point = all.find('.');
  return {std::string(all.substr(0, point)), std::string(all.substr(point + 1))};
}

// Adds one to the decimal digit string; returns true when it grew a digit (999 -> 1000).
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
  if (field.size() > static_cast<std::size_t>(width)) return stars(width);
  return std::string(static_cast<std::size_t>(width) - field.size(), ' ') + field;
}

// The Ew.d field from the d mantissa digits and the decimal exponent: "-.dddE+ee", or
// "-.ddd+eee" for a three-digit exponent.
std::string exponent_field(float value, int width, const std::string& mantissa, int exponent) {
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude > 999) return stars(width);
  std::string field;
  field.reserve(mantissa.size() + 7);
  if (value < 0) field += '-';
  field += '.';
  field += mantissa;
  if (magnitude <= 99) field += 'E';
  field += exponent < 0 ? '-' : '+';
  if (magnitude > 99) field += static_cast<char>('0' + magnitude / 100);
  field += static_cast<char>('0' + magnitude / 10 % 10);
  field += static_cast<char>('0' + magnitude % 10);
  return right_justify(field, width);
}

// Appends `field` right-justified in `width` characters, or `width` asterisks when it does not
// fit: the same characters as right_justify, without building a string for them.
void append_justified(std::string& out, std::string_view field, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (field.size() > w) {
    out.append(w, '*');
    return;
  }
  out.append(w - field.size(), ' ');
  out.append(field);
}

void append_integer(std::string& out, std::int32_t value, int width) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append_justified(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

// |value| = m * 2^e exactly, with m odd (or 0).
struct Binary {
  std::uint64_t m = 0;
  int e = 0;
};

Binary binary_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  Binary b;
  b.m = bits & 0x7FFFFF;
  b.e = -149;
  if (biased != 0) {
    b.m |= 0x800000;
    b.e = biased - 150;
  }
  if (b.m == 0) return b;
  while ((b.m & 1) == 0) {
    b.m >>= 1;
    ++b.e;
  }
  return b;
}

constexpr std::uint64_t kPow10[20] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL,
                                      10000000000000000000ULL};
constexpr int kMaxScaleUp = 11;  // m * 10^11 < 2^61 for m < 2^24

// |value| * 10^k rounded to the nearest integer, halves away from zero, computed exactly in
// 64-bit integers; nullopt when the operands leave that range (the caller then takes the
// exact decimal expansion).
std::optional<std::uint64_t> scaled_round(const Binary& b, int k) {
  if (b.m == 0) return 0;
  if (k >= 0) {
    if (k > kMaxScaleUp) return std::nullopt;
    const std::uint64_t n = b.m * kPow10[k];
    if (b.e >= 0) {
      if (b.e >= 63 || (n >> (63 - b.e)) != 0) return std::nullopt;
      return n << b.e;
    }
    const int s = -b.e;
    if (s >= 63) return 0;  // n < 2^61 is below half of 2^s
    std::uint64_t q = n >> s;
    if ((n & ((std::uint64_t{1} << s) - 1)) >= (std::uint64_t{1} << (s - 1))) ++q;
    return q;
  }
  const int j = -k;
  if (j > 19) return std::nullopt;
  const std::uint64_t d = kPow10[j];
  if (b.e >= 0) {
    if (b.e > 39) return std::nullopt;
    const std::uint64_t v = b.m << b.e;
    std::uint64_t q = v / d;
    const std::uint64_t rem = v % d;
    if (rem >= d - rem) ++q;
    return q;
  }
  const int s = -b.e;
  if (s >= 64 || d > (~std::uint64_t{0} >> s)) return 0;  // the divisor exceeds 2 m
  const std::uint64_t t = d << s;
  std::uint64_t q = b.m / t;
  const std::uint64_t rem = b.m % t;
  if (rem >= t - rem) ++q;
  return q;
}

// The sign of |value| - 10^j, exactly; nullopt outside the 64-bit range.
std::optional<int> compare_pow10(const Binary& b, int j) {
  auto sign = [](std::uint64_t a, std::uint64_t c) { return a < c ? -1 : (a > c ? 1 : 0); };
  if (j >= 0) {
    if (j > 19) return std::nullopt;
    const std::uint64_t p = kPow10[j];
    if (b.e >= 0) {
      if (b.e > 39) return std::nullopt;
      return sign(b.m << b.e, p);
    }
    const int s = -b.e;
    if (s >= 64 || p > (~std::uint64_t{0} >> s)) return -1;  // 10^j 2^s exceeds m
    return sign(b.m, p << s);
  }
  if (-j > kMaxScaleUp) return std::nullopt;
  const std::uint64_t n = b.m * kPow10[-j];
  if (b.e >= 0) return 1;
  const int s = -b.e;
  if (s >= 62) return -1;  // n < 2^61
  return sign(n, std::uint64_t{1} << s);
}

std::string format_fixed_exact(float value, int width, int decimals) {
  Decimal exact = exact_decimal(value);
  if (exact.fraction.size() <= static_cast<std::size_t>(decimals)) {
    exact.fraction.resize(static_cast<std::size_t>(decimals) + 1, '0');
  }
  std::string digits = exact.integer + exact.fraction.substr(0, static_cast<std::size_t>(decimals));
  std::size_t integer_length = exact.integer.size();
  if (exact.fraction[static_cast<std::size_t>(decimals)] >= '5') {
    if (increment(digits)) ++integer_length;
  }
  std::string integer = digits.substr(0, integer_length);
  std::string fraction = digits.substr(integer_length);
  std::size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? std::string() : integer.substr(first);
  // No digit before the point when the integer part is 0; a lone point would show nothing.
  if (integer.empty() && decimals == 0) integer = "0";
  std::string field = (value < 0 ? "-" : "") + integer + "." + fraction;
  return right_justify(field, width);
}

void append_fixed(std::string& out, float value, int width, int decimals) {
  if (!std::isfinite(value)) {
    out.append(static_cast<std::size_t>(width), '*');
    return;
  }
  // The rounded value |value| * 10^d in integers when it fits (every field of the suite);
  // the exact decimal expansion otherwise. Both round the exact binary value, halves away
  // from zero, and give the same characters.
  const std::optional<std::uint64_t> scaled =
      decimals <= kMaxScaleUp ? scaled_round(binary_of(value), decimals) : std::nullopt;
  if (!scaled) {
    out += format_fixed_exact(value, width, decimals);
    return;
  }
  const std::uint64_t integer = *scaled / kPow10[decimals];
  std::uint64_t fraction = *scaled % kPow10[decimals];
  char field[48];
  std::size_t n = 0;
  if (value < 0) field[n++] = '-';
  if (integer != 0) {
    const char* end = std::to_chars(field + n, field + sizeof field, integer).ptr;
    n = static_cast<std::size_t>(end - field);
  } else if (decimals == 0) {
    field[n++] = '0';
  }
  field[n++] = '.';
  for (int i = decimals - 1; i >= 0; --i) {
    field[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  n += static_cast<std::size_t>(decimals);
  append_justified(out, std::string_view(field, n), width);
}

std::string format_exponent_exact(float value, int width, int decimals) {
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
  return exponent_field(value, width, mantissa, exponent);
}

void append_exponent(std::string& out, float value, int width, int decimals) {
  if (!std::isfinite(value)) {
    out.append(static_cast<std::size_t>(width), '*');
    return;
  }
  if (value == 0.0f || decimals > 19) {
    out += format_exponent_exact(value, width, decimals);
    return;
  }
  // The decimal exponent p with 10^(p-1) <= |value| < 10^p, found exactly, then the d
  // significant digits round(|value| * 10^(d-p)); the exact expansion outside 64 bits.
  const Binary b = binary_of(value);
  // |value| lies in [2^(e + L - 1), 2^(e + L)), L the bit length of m: a first guess of p
  // within one of the true value, settled by the exact comparisons below.
  const int bits = 64 - __builtin_clzll(b.m);
  int p = static_cast<int>(std::floor((b.e + bits - 1) * 0.30102999566398120)) + 1;
  for (int step = 0; step < 4; ++step) {
    const std::optional<int> above = compare_pow10(b, p);
    const std::optional<int> below = compare_pow10(b, p - 1);
    if (!above || !below) break;
    if (*above >= 0) {
      ++p;
    } else if (*below < 0) {
      --p;
    } else {
      const std::optional<std::uint64_t> scaled = scaled_round(b, decimals - p);
      if (!scaled) break;
      int exponent = p;
      std::uint64_t digits = *scaled;
      if (digits == kPow10[decimals]) {  // 9999.5 rounds up to 10000: one digit more
        digits = kPow10[decimals] / 10;
        ++exponent;
      }
      // "-.dddE+ee", or "-.ddd+eee" for a three-digit exponent (a float has at most 45).
      const int magnitude = exponent < 0 ? -exponent : exponent;
      char field[40];
      std::size_t n = 0;
      if (value < 0) field[n++] = '-';
      field[n++] = '.';
      for (int i = decimals - 1; i >= 0; --i) {
        field[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + digits % 10);
        digits /= 10;
      }
      n += static_cast<std::size_t>(decimals);
      if (magnitude <= 99) field[n++] = 'E';
      field[n++] = exponent < 0 ? '-' : '+';
      if (magnitude > 99) field[n++] = static_cast<char>('0' + magnitude / 100);
      field[n++] = static_cast<char>('0' + magnitude / 10 % 10);
      field[n++] = static_cast<char>('0' + magnitude % 10);
      append_justified(out, std::string_view(field, n), width);
      return;
    }
  }
  out += format_exponent_exact(value, width, decimals);
}

// The bytes of a 4-byte item in memory order (little-endian), as characters.
std::string four_bytes(std::uint32_t bits) {
  std::string out(4, ' ');
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

std::string format_chars(const FormatValue& value, const Item& item) {
  std::string text;
  if (const auto* s = std::get_if<std::string_view>(&value)) {
    text = std::string(*s);
  } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
    text = four_bytes(static_cast<std::uint32_t>(*i));
  } else {
    std::uint32_t bits;
    float f = std::get<float>(value);
    std::memcpy(&bits, &f, sizeof bits);
    text = four_bytes(bits);
  }
  if (!item.has_width) return text;
  std::size_t w = static_cast<std::size_t>(item.width);
  if (w >= text.size()) return std::string(w - text.size(), ' ') + text;
  return text.substr(0, w);
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::integer:
      return "I";
    case Kind::fixed:
      return "F";
    case Kind::exponent:
      return "E";
    default:
      return "A";
  }
}

// ---------------------------------------------------------------------------------------------
// Number input

std::string trim_blanks(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c != ' ') out += c;
  }
  return out;
}

// An integer field: blanks are ignored, an all-blank field is 0.
std::optional<std::int32_t> parse_integer(std::string_view field) {
  std::string s = trim_blanks(field);
  if (s.empty()) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// A real field: blanks ignored, an all-blank field is 0; without a point the last `decimals`
// digits are the fraction.
std::optional<float> parse_real(std::string_view field, int decimals) {
  std::string s = trim_blanks(field);
  if (s.empty()) return 0.0f;
  std::size_t i = 0;
  std::string mantissa;
  if (s[i] == '+' || s[i] == '-') mantissa += s[i++];
  bool point = false;
  bool digits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      mantissa += c;
      digits = true;
    } else if (c == '.' && !point) {
      mantissa += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  long exponent = 0;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd')
      ++i;
    else if (c != '+' && c != '-')
      return std::nullopt;
    auto e = parse_integer(s.substr(i));
    if (!e || i >= s.size()) return std::nullopt;
    exponent = *e;
  }
  if (!point) exponent -= decimals;
  std::string text = mantissa + "e" + std::to_string(exponent);
  double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

}  // namespace sans::runtime::fortran::fields
