#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "sans/runtime/basic/basic_format.h"

namespace sans::runtime::basic {
namespace {

struct FloatCase {
  float value;
  const char* printed;
};

TEST(NumberForm, SinglePrecisionTable) {
  const std::vector<FloatCase> cases = {
      {0.5f, " .5 "},
      {0.01f, " .01 "},
      {-0.25f, "-.25 "},
      {3.0f, " 3 "},
      {12.5f, " 12.5 "},
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {100.0f, " 100 "},
      {1234567.0f, " 1234567 "},
      {1e7f, " 1E+07 "},
      {12345678.0f, " 1.234568E+07 "},
      {-12345678.0f, "-1.234568E+07 "},
      {1.0f / 3.0f, " .3333333 "},
      {2.0f / 3.0f, " .6666667 "},
      {9999999.5f, " 1E+07 "},
      {1e-7f, " .0000001 "},
      {1.234567e-5f, " 1.234567E-05 "},
      {1.5e-8f, " 1.5E-08 "},
      {-2.5e-12f, "-2.5E-12 "},
      {0.1f, " .1 "},  // the float's binary value rounds back to one digit
      {123456.0f, " 123456 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_form(c.value), c.printed) << c.value;
    std::string text = c.printed;
    text.pop_back();
    EXPECT_EQ(number_text(c.value), text) << c.value;
  }
}

TEST(NumberForm, DoublePrecisionAndIntegers) {
  EXPECT_EQ(number_form(1.0 / 3.0), " .3333333333333333 ");
  EXPECT_EQ(number_form(0.1), " .1 ");
  EXPECT_EQ(number_form(1e15), " 1000000000000000 ");
  EXPECT_EQ(number_form(1e16), " 1E+16 ");
  EXPECT_EQ(number_form(2.5e-300), " 2.5E-300 ");
  EXPECT_EQ(number_form(1e100), " 1E+100 ");
  EXPECT_EQ(number_text(-1.5), "-1.5");
  // Integers keep every digit.
  EXPECT_EQ(number_form(53), " 53 ");
  EXPECT_EQ(number_form(-7), "-7 ");
  EXPECT_EQ(number_text(30), " 30");
  EXPECT_EQ(number_text(123456789LL), " 123456789");
  // Never produced by checked arithmetic, but printed deterministically.
  EXPECT_EQ(number_text(std::numeric_limits<double>::infinity()), " INF");
  EXPECT_EQ(number_text(-std::numeric_limits<double>::infinity()), "-INF");
}

struct TemplateCase {
  const char* tmpl;
  double value;
  const char* expected;
};

TEST(OutputTemplate, NumericFieldsTable) {
  const std::vector<TemplateCase> cases = {
      // exponent fields with a leading "+"
      {"+.####^^^^", 0.012345f, "+.1235E-01"},
      {"+.####^^^^", 0.01f, "+.1000E-01"},
      {"+.####^^^^", -2.5f, "-.2500E+01"},
      {"+.####^^^^", 0.0, "+.0000E+00"},
      {"+.####^^^^", 0.99996, "+.1000E+01"},  // rounding carries into the exponent
      {"+.####^^^^", 12345.0, "+.1235E+05"},
      {"+.####^^^^", 1e-120, "%+.1000E-119"},
      // exponent fields without "+": one position left of the point holds the sign
      {"#.####^^^^ ", 0.01, " .1000E-01 "},
      {"#.####^^^^ ", -2.5, "-.2500E+01 "},
      {"##.####^^^^", 0.012345f, " 1.2345E-02"},
      {"##.####^^^^", -0.012345f, "-1.2345E-02"},
      {"##.####^^^^", 0.0, " 0.0000E+00"},
      {".####^^^^", 0.012345f, ".1235E-01"},
      {".####^^^^", 0.0, ".0000E+00"},
      {".####^^^^", -1.0, "%-.1000E+01"},  // no position for the sign
      // fixed fields
      {"###.####,", 1.0, "  1.0000,"},
      {"###.####,", 0.5, "  0.5000,"},
      {"###.####,", -12.25, "-12.2500,"},
      {"###.####,", 1234.5, "%1234.5000,"},
      {"###.##,", 2.0, "  2.00,"},
      {"###.##,", 10.0, " 10.00,"},
      {"###.##,", 1000.0, "%1000.00,"},
      {"##", 5.0, " 5"},
      {"##", 2.5, " 3"},  // halves away from zero
      {"##", -3.0, "-3"},
      {"##", -10.0, "%-10"},
      {"##", 123.0, "%123"},
      {"##.###", 12.3456, "12.346"},
      {"##.###", 0.0, " 0.000"},
      {"##.###", 1234.5, "%1234.500"},
      {"#.####", 0.85, "0.8500"},
      {"#.####", 1.0, "1.0000"},
      {"#.####", 0.99999, "1.0000"},
      {"#.####", -0.5, "-.5000"},  // the sign takes the position of the 0
      {"##.##", -1.5, "-1.50"},
      {"##.##", 0.5, " 0.50"},
      {"##.##", -0.001, " 0.00"},  // rounds to zero: no minus sign
      {"##.##", 99.999, "%100.00"},
      {".##", 0.999, "%1.00"},
      {"+##.#", 5.25, " +5.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(using_format(c.tmpl, {c.value}), c.expected) << c.tmpl << " " << c.value;
  }
}

TEST(OutputTemplate, TextFieldsCountCharacters) {
  EXPECT_EQ(using_format("\\       \\", {"LA0512.02"}), "LA0512.02");
  EXPECT_EQ(using_format("\\       \\", {"LA0512.0234"}), "LA0512.02");
  EXPECT_EQ(using_format("\\         \\", {"ab"}), "ab         ");
  EXPECT_EQ(using_format("\\ \\", {"030"}), "030");
  EXPECT_EQ(using_format("\\ \\", {""}), "   ");
  EXPECT_EQ(using_format("\\      \\", {"00012345"}), "00012345");
  // Accented letters are one character each and are never cut in half.
  EXPECT_EQ(using_format("\\  \\", {"éàèù!"}), "éàèù");
  EXPECT_EQ(using_format("\\  \\", {"é"}), "é   ");
}

TEST(OutputTemplate, OneTemplateServesTheValuesInTurn) {
  // The three values of a result line, each through its own statement.
  std::string line = using_format("+.####^^^^,", {0.01f}) + using_format("+.####^^^^,", {-2.5f}) +
                     using_format("+.####^^^^", {0.03f});
  EXPECT_EQ(line, "+.1000E-01,-.2500E+01,+.3000E-01");
  EXPECT_EQ(line.size(), 32u);
  // One statement, one template for all values: the literal blank follows every value.
  EXPECT_EQ(using_format("#.####^^^^ ", {0.01, -2.5, 0.03}), " .1000E-01 -.2500E+01  .3000E-01 ");
  EXPECT_EQ(using_format("###.##,", {2.0, 10.0, 64, 64, 1}), "  2.00, 10.00, 64.00, 64.00,  1.00,");
  // Mixed fields and literals, template restarted, literals up to the next field at the end.
  EXPECT_EQ(using_format("X=##.# Y=##.#;", {1, 2, 3}), "X= 1.0 Y= 2.0;X= 3.0 Y=");
  EXPECT_EQ(using_format("N=\\  \\:##", {"ab", 7}), "N=ab  : 7");
  // Without values only the literals before the first field.
  EXPECT_EQ(using_format("abc##", {}), "abc");
  // Characters that start no field are literal.
  EXPECT_EQ(using_format("(+)##%", {4}), "(+) 4%");

  std::string out = "pre:";
  UsingTemplate point("+.####^^^^,");
  point.append(out, {0.012345f});
  point.append(out, {1.5});
  EXPECT_EQ(out, "pre:+.1235E-01,+.1500E+01,");
}

TEST(OutputTemplate, CallerFaultsAreRefused) {
  EXPECT_THROW(using_format("##", {"text"}), std::invalid_argument);
  EXPECT_THROW(using_format("\\ \\", {3}), std::invalid_argument);
  EXPECT_THROW(using_format("no field", {3}), std::invalid_argument);
}

TEST(NumbersFromText, ValueAndStrictParse) {
  struct Case {
    const char* text;
    double val;
    std::optional<double> strict;
  };
  const std::vector<Case> cases = {
      {"12", 12, 12.0},
      {"  2.5 ", 2.5, 2.5},
      {"-.25", -0.25, -0.25},
      {"+3", 3, 3.0},
      {"1E+07", 1e7, 1e7},
      {"1.5d-3", 1.5e-3, 1.5e-3},
      {"12abc", 12, std::nullopt},
      {"1e", 1, std::nullopt},
      {"A", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"   ", 0, std::nullopt},
      {".", 0, std::nullopt},
      {"-", 0, std::nullopt},
      {"1 2", 1, std::nullopt},
      {"1e999", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(numeric_value(c.text), c.val) << c.text;
    EXPECT_EQ(parse_number(c.text), c.strict) << c.text;
  }
}

TEST(TextHelpers, RightLeftMidUpper) {
  EXPECT_EQ(right("0000512", 4), "0512");
  EXPECT_EQ(right("12", 4), "12");
  EXPECT_EQ(left("abc", 10), "abc");
  EXPECT_EQ(mid("05/12/2026", 4, 2), "12");
  EXPECT_EQ(mid("05/12/2026", 6), "/2026");
  EXPECT_EQ(mid("abc", 4), "");
  EXPECT_EQ(mid("abc", 0, 2), "");
  EXPECT_EQ(upper("tozi é"), "TOZI é");
  EXPECT_EQ(trim_leading_blanks("  30"), "30");
  EXPECT_EQ(repeat("\u2500", 3), "\u2500\u2500\u2500");
  EXPECT_EQ(repeat("x", 0), "");
}

}  // namespace
}  // namespace sans::runtime::basic
