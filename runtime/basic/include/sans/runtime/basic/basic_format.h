// Number forms and output templates of corrix, grafel and kopia.
//
// These programs print numbers in three ways, and this header is the only place that does it:
//
// * The number printing form (`number_form`), used when a number is printed on its own:
//   a leading blank or "-", the digits, a trailing blank. Single values (float) keep up to
//   7 significant digits, double values up to 16, integers all their digits.
// * The number-to-text form (`number_text`): the same without the trailing blank.
// * Output templates (`using_format`): "#" digit positions, "." the decimal point, a leading
//   "+", "^^^^" exponent fields, backslash text fields and literal characters.
//
// The exact forms chosen for the number printing form (both precisions):
//   - No digit before the decimal point when the integer part is 0: ".5", ".01", "-.25".
//   - Trailing zeros of the fraction and a trailing point are dropped: 2.5 -> "2.5", 3 -> "3".
//   - Fixed notation while it needs no more digit positions than the precision P (7 or 16):
//     integer parts of up to P digits ("1234567"), and fractions whose leading zeros plus
//     significant digits stay within P positions (".0001234", ".0000001" for a float).
//   - Otherwise exponent notation: the significant digits with the point after the first,
//     "E", the sign, and at least two exponent digits: "1E+07", "1.234568E+07", "1.5E-08",
//     "-2.5E-12", "1E+100" (the letter is E for both precisions).
//   - Zero (also -0) is "0"; an infinity or a NaN, which checked arithmetic never produces,
//     prints as "INF", "-INF" or "NAN".
//
// Templates follow the rules of the suite's output statements:
//   - A numeric field is an optional leading "+", "#" positions, an optional "." with "#"
//     positions after it, and an optional "^^^^" (E, sign, two digits).
//   - Fixed fields are right-justified; a 0 stands before the point when a position is free
//     ("#.####" prints .85 as 0.8500, ".####" as .8500); without "+" a "-" takes one of the
//     "#" positions; with "+" every number gets its sign just before its digits.
//   - In an exponent field without "+" the first position left of the point holds the blank
//     or the minus sign ("#.####^^^^" prints .01 as " .1000E-01"); with "+" the sign comes
//     first ("+.####^^^^" prints .012345 as +.1235E-01).
//   - A number too wide for its field is printed whole, preceded by "%": "##" prints 123 as
//     "%123"; an exponent of three digits ("%.1000E-120") and a negative number in a field
//     without a sign position (".####^^^^") are too wide as well.
//   - Rounding is to the nearest, halves away from zero (2.5 in "##" is " 3"); a number that
//     rounds to zero in a fixed field loses its minus sign.
//   - "\   \" prints the first n characters of a text padded with blanks to n, n being the
//     field's width including both backslashes ("\ \" is 3). Characters, not bytes, are
//     counted, so a UTF-8 text is never cut inside a character.
//   - Every other character is printed unchanged (the comma after "###.####," for example).
//   - One template serves all values of a statement in turn: after its last field it starts
//     again from the beginning. After the last value the literal characters up to the next
//     field (or the end of the template) are still printed, so "#.####^^^^ " writes its
//     blank after every value.
//
// Division by zero: the later programs divide through `checked_divide` (errors.h), which
// throws DivisionByZero, an IoError with error number 11, so that the recovery table of the
// program sees error 11 instead of an infinity reaching a file or the screen.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sans::runtime::basic {

// Error numbers of the language runtime (the file errors are in errors.h).
namespace basic_err {
inline constexpr int illegal_function_call = 5;  // e.g. the square root of a negative count
inline constexpr int overflow = 6;               // a number too large for an integer variable
inline constexpr int type_mismatch = 13;         // a non-numeric item read as a number
}  // namespace basic_err

// ---- Number printing form (leading blank or "-", trailing blank) -------------------------
std::string number_form(float value);   // up to 7 significant digits: number_form(0.5f) == " .5 "
std::string number_form(double value);  // up to 16 significant digits
std::string integer_number_form(long long value);  // " 53 ", "-7 "
template <std::integral T>
std::string number_form(T value) {
  return integer_number_form(static_cast<long long>(value));
}

// ---- Number-to-text form (as above, without the trailing blank) -------------------------
std::string number_text(float value);              // number_text(12.5f) == " 12.5"
std::string number_text(double value);             // number_text(-0.25) == "-.25"
std::string integer_number_text(long long value);  // " 30"
template <std::integral T>
std::string number_text(T value) {
  return integer_number_text(static_cast<long long>(value));
}

// ---- Output templates --------------------------------------------------------------------

// One value of an output statement: a number (any arithmetic type, kept as a double; a
// float converts exactly) or a text (viewed, not copied: it must outlive the call).
class UsingValue {
 public:
  template <typename T>
  requires std::is_arithmetic_v<T> UsingValue(T number) : number_(static_cast<double>(number)) {}
  UsingValue(std::string_view text) : text_(text), is_text_(true) {}
  UsingValue(const char* text) : text_(text), is_text_(true) {}
  UsingValue(const std::string& text) : text_(text), is_text_(true) {}

  bool is_text() const { return is_text_; }
  double number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  double number_ = 0;
  std::string_view text_;
  bool is_text_ = false;
};

// A template parsed once, for writing many lines with it. A number given to a text field or
// a text to a numeric field, and values given to a template without any field, are faults
// of the calling program: they throw std::invalid_argument.
class UsingTemplate {
 public:
  explicit UsingTemplate(std::string_view tmpl);

  // Appends the values formatted through the template to `out`.
  void append(std::string& out, std::span<const UsingValue> values) const;
  void append(std::string& out, std::initializer_list<UsingValue> values) const {
    append(out, std::span<const UsingValue>(values.begin(), values.size()));
  }
  std::string format(std::initializer_list<UsingValue> values) const {
    std::string out;
    append(out, values);
    return out;
  }

  struct Piece {
    enum class Kind { literal, number, text } kind = Kind::literal;
    std::string literal;  // Kind::literal
    int width = 0;        // Kind::text: the field width
    bool plus = false;    // Kind::number: a leading "+"
    int int_digits = 0;   // "#" before the point
    bool point = false;
    int frac_digits = 0;  // "#" after the point
    bool exponent = false;
  };

 private:
  std::vector<Piece> pieces_;
  bool has_field_ = false;
};

// The output statement: the values in turn through the template.
//   using_format("+.####^^^^,", {q}) == "+.1235E-01,"  for q = 0.012345f
//   using_format("\\       \\", {"LA0512.02"}) == "LA0512.02"
std::string using_format(std::string_view tmpl, std::initializer_list<UsingValue> values);
std::string using_format(std::string_view tmpl, std::span<const UsingValue> values);
// The same, appended to `out` (no temporary string).
void append_using(std::string& out, std::string_view tmpl,
                  std::initializer_list<UsingValue> values);

// ---- Numbers read from texts -------------------------------------------------------------

// The numeric value of a text as the language's VAL gives it: leading blanks skipped, then
// the longest prefix that reads as a number (sign, digits, point, exponent with E or D);
// 0 when there is none. numeric_value("  12abc") == 12, numeric_value("A") == 0.
double numeric_value(std::string_view text);

// A strict reading: the whole text, blanks around it aside, must be one number (same
// syntax as above). Empty or anything else: no value. parse_number(" 2.5 ") == 2.5.
std::optional<double> parse_number(std::string_view text);

// ---- Text helpers in the style of the programs (characters are bytes here) ---------------

// The last n characters of a text (all of it when shorter): right("0000" + s, 4).
std::string_view right(std::string_view text, std::size_t n);
// The first n characters (all of it when shorter).
std::string_view left(std::string_view text, std::size_t n);
// From the 1-based position `start`, at most `length` characters; empty past the end.
std::string_view mid(std::string_view text, std::size_t start,
                     std::size_t length = std::string_view::npos);
// ASCII letters upper-cased, everything else unchanged.
std::string upper(std::string_view text);
// The text without its leading blanks.
std::string_view trim_leading_blanks(std::string_view text);
// n copies of a text (for rules of box characters).
std::string repeat(std::string_view text, int n);

}  // namespace sans::runtime::basic
