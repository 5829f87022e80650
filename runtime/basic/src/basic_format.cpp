#include "sans/runtime/basic/basic_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace sans::runtime::basic {

namespace {

// Digits beyond the rounding position that std::to_chars is asked for, so that the rounding
// below sees the binary value's own decimal expansion, not a rounded one.
constexpr int kGuardDigits = 25;

// Adds one unit in the last place of a string of decimal digits; returns true when the
// carry runs out of the front (the string then reads 1000...0 with the same length).
bool increment_digits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  if (!digits.empty()) digits.front() = '1';
  return true;
}

// `n` significant digits of a positive finite value, rounded to the nearest with halves
// away from zero, and the decimal exponent of the first digit: value ~ d1.d2...dn x 10^exp.
struct Significant {
  std::string digits;
  int exponent = 0;
};

Significant round_significant(double value, int n) {
  char buffer[128];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                              n - 1 + kGuardDigits);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t e_pos = text.find('e');
  std::string all;
  all.reserve(static_cast<std::size_t>(n + kGuardDigits));
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') all.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  Significant s;
  s.digits = all.substr(0, static_cast<std::size_t>(n));
  s.exponent = exponent;
  if (all[static_cast<std::size_t>(n)] >= '5' && increment_digits(s.digits)) ++s.exponent;
  return s;
}

// A positive finite value rounded to `frac` decimals (halves away from zero): the digits of
// the integer part ("0" below 1) and exactly `frac` digits of the fraction.
struct Fixed {
  std::string integer;
  std::string fraction;
};

Fixed round_fixed(double value, int frac) {
  // Doubles reach 309 integer digits; the guard digits and the point come on top.
  char buffer[400 + kGuardDigits];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                              frac + kGuardDigits);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t point = text.find('.');
  Fixed f;
  f.integer = std::string(text.substr(0, point));
  std::string_view rest = text.substr(point + 1);
  std::string digits = f.integer + std::string(rest.substr(0, static_cast<std::size_t>(frac)));
  if (rest[static_cast<std::size_t>(frac)] >= '5' && increment_digits(digits)) {
    digits.insert(digits.begin(), '1');
    digits[1] = '0';
  }
  std::size_t int_len = digits.size() - static_cast<std::size_t>(frac);
  f.integer = digits.substr(0, int_len);
  f.fraction = digits.substr(int_len);
  return f;
}

bool all_zero(std::string_view digits) {
  return digits.find_first_not_of('0') == std::string_view::npos;
}

// The digits of a number in the printing form, without sign or blanks; `precision` is the
// number of significant digits (7 single, 16 double).
std::string general_digits(double magnitude, int precision) {
  if (std::isnan(magnitude)) return "NAN";
  if (std::isinf(magnitude)) return "INF";
  if (magnitude == 0) return "0";
  Significant s = round_significant(magnitude, precision);
  std::string& d = s.digits;
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  int nd = static_cast<int>(d.size());
  int e = s.exponent;
  std::string out;
  if (e >= 0 && e < precision) {
    if (nd <= e + 1) {
      out = d + std::string(static_cast<std::size_t>(e + 1 - nd), '0');
    } else {
      out = d.substr(0, static_cast<std::size_t>(e + 1)) + "." +
            d.substr(static_cast<std::size_t>(e + 1));
    }
  } else if (e < 0 && (-e - 1) + nd <= precision) {
    out = "." + std::string(static_cast<std::size_t>(-e - 1), '0') + d;
  } else {
    out = d.substr(0, 1);
    if (nd > 1) out += "." + d.substr(1);
    out += e < 0 ? "E-" : "E+";
    int ae = std::abs(e);
    if (ae < 10) out += '0';
    out += std::to_string(ae);
  }
  return out;
}

std::string text_form(double value, int precision) {
  bool negative = std::signbit(value) && value != 0 && !std::isnan(value);
  return (negative ? "-" : " ") + general_digits(std::fabs(value), precision);
}

// Appends `count` characters (code points) of a UTF-8 text at most; returns how many.
int append_characters(std::string& out, std::string_view text, int count) {
  int taken = 0;
  std::size_t i = 0;
  while (i < text.size() && taken < count) {
    std::size_t j = i + 1;
    while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
    out.append(text.substr(i, j - i));
    i = j;
    ++taken;
  }
  return taken;
}

void format_fixed(std::string& out, const UsingTemplate::Piece& field, double value) {
  bool negative = value < 0;
  Fixed f = round_fixed(std::fabs(value), field.point ? field.frac_digits : 0);
  if (all_zero(f.integer) && all_zero(f.fraction)) negative = false;
  std::string body = field.plus ? (negative ? "-" : "+") : (negative ? "-" : "");
  std::size_t available = static_cast<std::size_t>(field.int_digits + (field.plus ? 1 : 0));
  if (f.integer != "0") {
    body += f.integer;
  } else if (body.size() < available) {
    body += '0';  // a position is free before the point
  }
  if (body.size() > available) {
    out += '%';
  } else {
    out.append(available - body.size(), ' ');
  }
  out += body;
  if (field.point) {
    out += '.';
    out += f.fraction;
  }
}

void format_exponent(std::string& out, const UsingTemplate::Piece& field, double value) {
  bool negative = value < 0;
  // Without "+", the first position left of the point is kept for the sign.
  bool sign_position = field.plus || field.int_digits >= 1;
  int lead = field.plus ? field.int_digits : std::max(field.int_digits - 1, 0);
  int n = lead + field.frac_digits;
  if (n == 0) {
    lead = 1;
    n = 1;
  }
  std::string digits;
  int shown_exponent = 0;
  if (value == 0) {
    digits.assign(static_cast<std::size_t>(n), '0');
  } else {
    Significant s = round_significant(std::fabs(value), n);
    digits = std::move(s.digits);
    shown_exponent = s.exponent - (lead - 1);
  }
  int ae = std::abs(shown_exponent);
  bool too_wide = (negative && !sign_position) || ae >= 100;
  if (too_wide) out += '%';
  if (field.plus) {
    out += negative ? '-' : '+';
  } else if (negative) {
    out += '-';
  } else if (sign_position) {
    out += ' ';
  }
  out.append(digits, 0, static_cast<std::size_t>(lead));
  if (field.point) {
    out += '.';
    out.append(digits, static_cast<std::size_t>(lead), std::string::npos);
  }
  out += shown_exponent < 0 ? "E-" : "E+";
  if (ae < 10) out += '0';
  out += std::to_string(ae);
}

void format_number(std::string& out, const UsingTemplate::Piece& field, double value) {
  if (!std::isfinite(value)) {
    out += '%';
    out += text_form(value, 16).substr(value < 0 ? 0 : 1);
    return;
  }
  if (field.exponent) {
    format_exponent(out, field, value);
  } else {
    format_fixed(out, field, value);
  }
}

// Grammar shared by numeric_value and parse_number: [sign] digits [. digits] [E|D [sign]
// digits]. Returns the number of characters read (0 when no mantissa digit) and the value.
std::size_t scan_number(std::string_view text, double& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string normal;
  std::size_t mantissa_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    normal.push_back(text[i++]);
    ++mantissa_digits;
  }
  if (i < text.size() && text[i] == '.') {
    normal.push_back(text[i++]);
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      normal.push_back(text[i++]);
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
    std::size_t exp_digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      exponent.push_back(text[j++]);
      ++exp_digits;
    }
    if (exp_digits > 0) {
      normal += exponent;
      i = j;
    }
  }
  if (normal.front() == '.') normal.insert(normal.begin(), '0');
  double v = 0;
  auto result = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small underflows to 0; too large has no value in the programs' numbers.
    v = std::strtod(normal.c_str(), nullptr);
    if (std::isinf(v)) return std::string_view::npos;
  }
  value = negative ? -v : v;
  return i;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// ---- Number forms ------------------------------------------------------------------------

std::string number_text(float value) {
  return text_form(value, 7);
}
std::string number_text(double value) {
  return text_form(value, 16);
}
std::string integer_number_text(long long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}
std::string number_form(float value) {
  return number_text(value) + " ";
}
std::string number_form(double value) {
  return number_text(value) + " ";
}
std::string integer_number_form(long long value) {
  return integer_number_text(value) + " ";
}

// ---- Templates ---------------------------------------------------------------------------

UsingTemplate::UsingTemplate(std::string_view tmpl) {
  auto add_literal = [this](char c) {
    if (pieces_.empty() || pieces_.back().kind != Piece::Kind::literal) pieces_.emplace_back();
    pieces_.back().literal.push_back(c);
  };
  auto is_digit_at = [&](std::size_t k) { return k < tmpl.size() && tmpl[k] == '#'; };
  std::size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    if (c == '\\') {
      std::size_t close = tmpl.find('\\', i + 1);
      if (close == std::string_view::npos) {
        add_literal(c);
        ++i;
        continue;
      }
      Piece p;
      p.kind = Piece::Kind::text;
      p.width = static_cast<int>(close - i + 1);
      pieces_.push_back(p);
      has_field_ = true;
      i = close + 1;
      continue;
    }
    bool plus = c == '+' && (is_digit_at(i + 1) ||
                             (i + 1 < tmpl.size() && tmpl[i + 1] == '.' && is_digit_at(i + 2)));
    bool starts = c == '#' || (c == '.' && is_digit_at(i + 1)) || plus;
    if (!starts) {
      add_literal(c);
      ++i;
      continue;
    }
    Piece p;
    p.kind = Piece::Kind::number;
    p.plus = plus;
    if (plus) ++i;
    while (is_digit_at(i)) {
      ++p.int_digits;
      ++i;
    }
    if (i < tmpl.size() && tmpl[i] == '.') {
      p.point = true;
      ++i;
      while (is_digit_at(i)) {
        ++p.frac_digits;
        ++i;
      }
    }
    if (tmpl.substr(i, 4) == "^^^^") {
      p.exponent = true;
      i += 4;
    }
    pieces_.push_back(p);
    has_field_ = true;
  }
}

void UsingTemplate::append(std::string& out, std::span<const UsingValue> values) const {
  if (!values.empty() && !has_field_) {
    throw std::invalid_argument("output template without a field");
  }
  std::size_t next = 0;
  std::size_t p = 0;
  while (!pieces_.empty()) {
    const Piece& piece = pieces_[p];
    if (piece.kind == Piece::Kind::literal) {
      out += piece.literal;
    } else {
      if (next == values.size()) break;
      const UsingValue& v = values[next++];
      if (piece.kind == Piece::Kind::text) {
        if (!v.is_text()) throw std::invalid_argument("number given to a text field");
        int taken = append_characters(out, v.text(), piece.width);
        out.append(static_cast<std::size_t>(piece.width - taken), ' ');
      } else {
        if (v.is_text()) throw std::invalid_argument("text given to a numeric field");
        format_number(out, piece, v.number());
      }
    }
    if (++p == pieces_.size()) {
      if (next == values.size()) break;
      p = 0;
    }
  }
}

std::string using_format(std::string_view tmpl, std::initializer_list<UsingValue> values) {
  std::string out;
  UsingTemplate(tmpl).append(out, values);
  return out;
}

std::string using_format(std::string_view tmpl, std::span<const UsingValue> values) {
  std::string out;
  UsingTemplate(tmpl).append(out, values);
  return out;
}

void append_using(std::string& out, std::string_view tmpl,
                  std::initializer_list<UsingValue> values) {
  UsingTemplate(tmpl).append(out, values);
}

// ---- Numbers read from texts -------------------------------------------------------------

double numeric_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (is_blank(text[i]) || text[i] == '\n' || text[i] == '\r')) ++i;
  double v = 0;
  std::size_t n = scan_number(text.substr(i), v);
  if (n == 0 || n == std::string_view::npos) return 0;
  return v;
}

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  double v = 0;
  std::size_t n = scan_number(text, v);
  if (n == 0 || n != text.size()) return std::nullopt;
  return v;
}

// ---- Text helpers ------------------------------------------------------------------------

std::string_view right(std::string_view text, std::size_t n) {
  return n >= text.size() ? text : text.substr(text.size() - n);
}

std::string_view left(std::string_view text, std::size_t n) {
  return text.substr(0, n);
}

std::string_view mid(std::string_view text, std::size_t start, std::size_t length) {
  if (start < 1 || start > text.size()) return {};
  return text.substr(start - 1, length);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trim_leading_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string repeat(std::string_view text, int n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.append(text);
  return out;
}

}  // namespace sans::runtime::basic
