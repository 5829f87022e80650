// The console transcript: carriage control, open records, reads, end of input.
#include <gtest/gtest.h>

#include <sstream>

#include "sans/platform/console.h"

using namespace sans::platform;

namespace {

TEST(Console, CarriageControlOfRecords) {
  struct Case {
    std::vector<std::string> records;
    std::string shown;
  } cases[] = {
      {{" A", " B"}, "A\nB"}, {{" A", "0B"}, "A\n\nB"}, {{"0A"}, "\nA"},
      {{" A", "+B"}, "A\rB"}, {{"1A", " B"}, "A\nB"},  // a new page clears nothing in a transcript
      {{" ", " X"}, "\nX"},   {{"", "  Y"}, "\n Y"},
  };
  for (const Case& c : cases) {
    std::istringstream in;
    std::ostringstream out;
    Console console(in, out, false);
    for (const auto& r : c.records) console.write_record(r);
    EXPECT_EQ(out.str(), c.shown);
  }
}

TEST(Console, AReadEndsTheOpenRecordAndTakesOneLine) {
  std::istringstream in("first\r\n\nthird");
  std::ostringstream out;
  Console console(in, out, false);
  console.write_record(" QUESTION ?");
  EXPECT_EQ(console.read_line(), "first");
  EXPECT_EQ(out.str(), "QUESTION ?\n");
  EXPECT_EQ(console.read_key(), '\r');  // an empty line is the Enter key
  EXPECT_EQ(console.read_key(), 't');
  EXPECT_THROW(console.read_line(), EndOfInput);
  EXPECT_FALSE(console.key_waiting());
}

// The keys that are no text typed on an answer line (arrows, function keys, Home, End, Alt
// with a key, Escape) are removed whole; every other byte stays.
TEST(Console, EscapeSequencesAreNotPartOfAnAnswer) {
  const struct {
    std::string typed;
    std::string answer;
  } cases[] = {
      {"\x1b[AC", "C"},                 // up arrow, then C
      {"50\x1b[D\x1b[C0,510", "500,510"},  // left and right arrows inside a number line
      {"\x1b[1;5H\x1b[4~A", "A"},       // Ctrl-Home, End
      {"\x1bOP\x1b[[A1", "1"},          // F1 (SS3), the Linux console's F1
      {"\x1bxO", "O"},                  // Alt-x
      {"12\x1b", "12"},                 // the Escape key last
      {"\x1b[1;2", ""},                 // a sequence cut by the line end
      {"TOZI", "TOZI"},
      {"  a, b\t\xc3\xa9", "  a, b\t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_escape_sequences(c.typed), c.answer) << c.typed.substr(1);
    std::istringstream in(c.typed + "\n");
    std::ostringstream out;
    Console console(in, out, false);
    EXPECT_EQ(console.read_line(), c.answer);
  }
}

TEST(Console, TranscriptHasNoScreenControlAndCountsCharacters) {
  std::istringstream in;
  std::ostringstream out;
  Console console(in, out, false);
  console.clear_screen();
  console.move_cursor(3, 10);
  console.beep();
  console.erase_line_end();
  console.write("┌──┐é");
  EXPECT_EQ(console.column(), 5);
  EXPECT_EQ(out.str(), "┌──┐é");
}

TEST(Console, TerminalUsesAnsiSequences) {
  std::istringstream in;
  std::ostringstream out;
  Console console(in, out, true);
  console.clear_screen();
  console.move_cursor(3, 10);
  console.erase_line_end();
  EXPECT_EQ(out.str(), "\x1b[2J\x1b[H\x1b[3;10H\x1b[K");
  EXPECT_EQ(console.column(), 9);
}

int run_with_input(const std::string& input, std::ostringstream& out,
                   const std::function<void(Console&)>& body) {
  std::istringstream in(input);
  Console console(in, out, false);
  char name[] = "test";
  char* argv[] = {name, nullptr};
  return run_program("test", "", 1, argv, console, body);
}

TEST(Console, ProgramStatusFollowsHowItEnds) {
  std::ostringstream out;
  EXPECT_EQ(run_with_input("", out,
                           [](Console& console) {
                             console.write_record(" Q");
                             console.read_line();
                           }),
            3);
  EXPECT_EQ(out.str(), "Q\n");

  std::ostringstream out2;
  EXPECT_EQ(run_with_input("", out2,
                           [](Console& console) {
                             console.write_record(" FIN");
                             throw StopProgram(0, "Stop - Program terminated.");
                           }),
            0);
  EXPECT_EQ(out2.str(), "FIN\nStop - Program terminated.\n");

  std::ostringstream out3;
  EXPECT_EQ(run_with_input("", out3, [](Console&) { throw StopProgram(77, "77"); }), 77);
  EXPECT_EQ(out3.str(), "77\n");
}

}  // namespace
