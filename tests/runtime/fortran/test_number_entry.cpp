// Tests of the keyboard number entry, the one-letter answers and the command runner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sans/platform/console.h"
#include "sans/runtime/fortran/cmdlpr.h"
#include "sans/runtime/fortran/number_entry.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::runtime::fortran {
namespace {

// A console on strings.
class NumberEntry : public ::testing::Test {
 protected:
  void type(const std::string& text) {
    in_.str(text);
    in_.clear();
  }
  std::string screen() {
    console_.end_record();
    return out_.str();
  }

  std::istringstream in_;
  std::ostringstream out_;
  sans::platform::Console console_{in_, out_, false};
};

std::string repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

struct LineCase {
  std::string line;
  std::vector<float> values;  // values 1 ... k; the rest must be 0
  float count;                // value 40
  std::string message;        // the screen, empty when nothing is written
};

const std::string kSign = "\nERREUR SFENRN : SIGNE MAL PLACE DANS LE NOMBRE";
const std::string kInvalid = "\nERREUR SFENRN : CARACTERE INVALIDE DANS LE NOMBRE";
const std::string kLong = "\nERREUR SFENRN : PLUS DE 20 CARACTERES DANS LE NOMBRE";

std::vector<LineCase> line_cases() {
  std::vector<float> ones39(39, 1.0f);
  std::vector<float> ones37(37, 1.0f);
  std::vector<float> ones37_then(ones37);
  ones37_then.push_back(12345.0f);
  return {
      {"500,510", {500.0f, 510.0f}, 2, ""},
      {"500", {500.0f}, 1, ""},
      {"-1.5E-2, 3", {-0.015f, 3.0f}, 2, ""},
      {"7,,9", {7.0f, 0.0f, 9.0f}, 3, ""},
      {"1 000", {1000.0f}, 1, ""},
      {"  --5 , -+5,.5", {-5.0f, 5.0f, 0.5f}, 3, ""},
      {"1.2.3,E5,1E,2.5E+1,-0000000000000000012", {1.23f, 0.0f, 1.0f, 25.0f, -12.0f}, 5, ""},
      {"", {}, 0, ""},
      {repeat(" ", 80), {}, 0, ""},
      {"\t4\t", {}, 0, kInvalid + "   0\n\n"},
      // Forty numbers: the 40th is stored, then replaced by the count.
      {repeat("1,", 39) + "1", ones39, 40, ""},
      // A number ending in column 80 is lost; one whose comma is in column 80 is kept.
      {repeat("1,", 37) + "123456", ones37, 37, ""},
      {repeat("1,", 37) + "12345,", ones37_then, 38, ""},
      {"1-2", {}, 0, kSign + "   0\n\n"},
      {"12a", {}, 0, kInvalid + "   0\n\n"},
      {"1e2", {}, 0, kInvalid + "   0\n\n"},
      {"1,2,3x,4", {1.0f, 2.0f}, 0, kInvalid + "   2\n\n"},
      {"5,E-2+", {5.0f}, 0, kSign + "   1\n\n"},
      {"123456789012345678901", {}, 0, kLong + "   0\n"},
      {"1," + repeat(" ", 21) + "2", {1.0f}, 0, kLong + "   1\n"},
  };
}

TEST_F(NumberEntry, ConvertsTypedLines) {
  for (const LineCase& c : line_cases()) {
    out_.str("");
    type(c.line + "\n");
    ValueArray x;
    x.fill(99.0f);
    EXPECT_TRUE(SFENRN(console_, 0, x));
    ValueArray expected{};
    for (std::size_t i = 0; i < c.values.size() && i < 39; ++i) expected[i] = c.values[i];
    expected[39] = c.count;
    for (std::size_t i = 0; i < 40; ++i) EXPECT_FLOAT_EQ(x[i], expected[i]) << c.line << " #" << i;
    EXPECT_EQ(screen(), c.message) << c.line;
  }
}

// ENCLA never hands a refused line to the program: the question is written again after the
// message and the next line is read; an empty line is an answer (count 0).
TEST_F(NumberEntry, RefusedLineAsksTheQuestionAgain) {
  struct Case {
    std::string typed;
    std::vector<float> values;
    std::string screen;
  };
  const std::string question = " X ,Y ? \n\n";
  const std::string invalid = "\nERREUR SFENRN : CARACTERE INVALIDE DANS LE NOMBRE";
  const std::string sign = "\nERREUR SFENRN : SIGNE MAL PLACE DANS LE NOMBRE";
  const std::vector<Case> cases = {
      {"12a\n3,4\n", {3.0f, 4.0f}, question + invalid + "   0\n\n" + question},
      {"7cm\n1-2\n\n", {},
       question + invalid + "   0\n\n" + question + sign + "   0\n\n" + question},
      {"2,32.15a\n2,32.15\n", {2.0f, 32.15f}, question + invalid + "   1\n\n" + question},
  };
  for (const Case& c : cases) {
    type("\n" + c.typed);
    (void)read_letter(console_);  // the answer before: the question starts after it
    out_.str("");
    write_console(console_, "(1X,' X ,Y ? '/)");
    ValueArray x;
    x.fill(99.0f);
    ENCLA(console_, x);
    for (std::size_t i = 0; i < 39; ++i) {
      EXPECT_FLOAT_EQ(x[i], i < c.values.size() ? c.values[i] : 0.0f) << c.typed << " #" << i;
    }
    EXPECT_FLOAT_EQ(x[39], static_cast<float>(c.values.size())) << c.typed;
    EXPECT_EQ(screen(), c.screen) << c.typed;
  }
}

// The question asked again is the one written on the console the line is read from, whatever
// another console was given meanwhile.
TEST_F(NumberEntry, EachConsoleKeepsItsOwnQuestion) {
  std::istringstream other_in;
  std::ostringstream other_out;
  sans::platform::Console other(other_in, other_out, false);
  type("12a\n3\n");
  write_console(console_, "(' PREMIERE ? ')");
  write_console(other, "(' AUTRE ? ')");
  ValueArray x;
  ENCLA(console_, x);
  EXPECT_EQ(x[0], 3.0f);
  EXPECT_EQ(screen(), "PREMIERE ? \n" + kInvalid + "   0\n\nPREMIERE ? \n");
  EXPECT_EQ(other_out.str(), "AUTRE ? ");
}

TEST_F(NumberEntry, EndOfInputLeavesTheValuesAndEndsTheProgram) {
  type("");
  ValueArray x;
  x.fill(5.0f);
  EXPECT_THROW(ENCLA(console_, x), sans::platform::EndOfInput);
  for (float v : x) EXPECT_EQ(v, 5.0f);
  type("1,2\n");
  EXPECT_FALSE(SFENRN(console_, 3, x));  // only the console is a unit
  for (float v : x) EXPECT_EQ(v, 5.0f);
}

TEST(NumberToken, MoreThanTwentyCharactersWithoutComma) {
  std::array<char, 21> token;
  token.fill('1');
  float v = 7.0f;
  int status = -1;
  SFENTN(2, token, v, status);
  EXPECT_EQ(status, kTooLong);
  EXPECT_EQ(v, 0.0f);
  token.fill('0');
  token[0] = '4';
  token[1] = ',';
  SFENTN(2, token, v, status);
  EXPECT_EQ(status, kConverted);
  EXPECT_EQ(v, 4.0f);
}

TEST_F(NumberEntry, OneLetterAndCharacterAnswers) {
  type("O\n\noui\nMASQM\nABCDEFGHIJ\n");
  char first = read_letter(console_);
  EXPECT_EQ(first, 'O');
  EXPECT_TRUE(is_yes(first));
  char empty = read_letter(console_);
  EXPECT_EQ(empty, ' ');
  EXPECT_FALSE(is_yes(empty));
  EXPECT_TRUE(is_yes(read_letter(console_)));
  EXPECT_FALSE(is_yes('N'));
  EXPECT_EQ(read_chars(console_, 8), "MASQM   ");
  EXPECT_EQ(read_chars(console_, 8), "ABCDEFGH");
  EXPECT_THROW(read_letter(console_), sans::platform::EndOfInput);
}

std::string command120(const std::string& text) {
  return text + std::string(120 - text.size(), ' ');
}

TEST(Cmdlpr, ClearsTheScreenWithoutAShell) {
  std::istringstream in;
  std::ostringstream out;
  sans::platform::Console terminal(in, out, true);
  ::setenv("SHELL", "/nonexistent/shell", 1);
  cmdlpr(terminal, command120("CLS"));
  cmdlpr(terminal, command120("  cls"));
  ::unsetenv("SHELL");
  EXPECT_EQ(out.str(), "\x1b[2J\x1b[H\x1b[2J\x1b[H");
}

TEST(Cmdlpr, RunsOtherCommandsAndWaitsForThem) {
  namespace fs = std::filesystem;
  fs::path mark = fs::temp_directory_path() / ("sans-cmdlpr-" + std::to_string(::getpid()));
  fs::remove(mark);
  std::istringstream in;
  std::ostringstream out;
  sans::platform::Console console(in, out, false);
  ::unsetenv("SHELL");
  cmdlpr(console, command120("echo ran >" + mark.string() + "; exit 4"));
  EXPECT_TRUE(fs::exists(mark));
  fs::remove(mark);
  // An interpreter that cannot be started is not reported.
  ::setenv("SHELL", "/nonexistent/shell", 1);
  EXPECT_NO_THROW(cmdlpr(console, command120("echo ran >" + mark.string())));
  ::unsetenv("SHELL");
  EXPECT_FALSE(fs::exists(mark));
}

}  // namespace
}  // namespace sans::runtime::fortran
