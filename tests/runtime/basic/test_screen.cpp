#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/screen.h"

namespace sans::runtime::basic {
namespace {

// Characters (code points) of a UTF-8 text.
int characters(std::string_view text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A screen over an in-memory console, as when the output is piped.
struct Transcript {
  std::istringstream in;
  std::ostringstream out;
  platform::Console console;
  Screen screen;
  explicit Transcript(std::string answers = {}, bool terminal = false)
      : in(std::move(answers)), console(in, out, terminal), screen(console) {}
};

TEST(ScreenTranscript, FramedMenuCountsCharactersNotBytes) {
  Transcript t;
  Screen& s = t.screen;
  s.clear();
  s.print_line(box::top_left + repeat(box::horizontal, 60) + box::top_right);
  s.print(box::vertical).tab(15).print(" ***** CORRIX modifié B4C en temps ***** ").tab(62);
  s.print_line(box::vertical);
  s.print(box::vertical)
      .print(" 1 - Nom de la manip                              : ")
      .print("TOZI");
  s.tab(62).print_line(box::vertical);
  s.print(box::bottom_left + repeat(box::horizontal, 60)).tab(62).print_line(box::bottom_right);
  std::istringstream lines(t.out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(characters(line), 62) << line;
  }
  EXPECT_EQ(count, 4);
  EXPECT_EQ(t.out.str().substr(0, 3), "\u250C");
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.column(), 1);
}

TEST(ScreenTranscript, TabsZonesAndLineWrap) {
  Transcript t;
  Screen& s = t.screen;
  s.print("abc").tab(6).print("d");
  EXPECT_EQ(s.column(), 7);
  s.tab(3).print("e");  // already past column 3: next line
  s.print_line();
  s.print("x").zone().print("y").zone().print("z");
  EXPECT_EQ(s.column(), 30);
  s.print_line();
  s.tab(75).zone().print("w");  // in the last zone: next line
  s.print_line();
  s.print(std::string(85, '-'));  // a line is 80 characters
  EXPECT_EQ(s.row(), 7);
  EXPECT_EQ(s.column(), 6);
  s.print_line();
  EXPECT_EQ(t.out.str(),
            "abc  d\n  e\n"
            "x             y             z\n" +
                std::string(74, ' ') + "\nw\n" + std::string(80, '-') + "\n-----\n");
}

TEST(ScreenTranscript, CursorMovesAndClearing) {
  Transcript t("0.5\n");
  Screen& s = t.screen;
  s.print_line("Numero du spectre . extension? ");
  EXPECT_EQ(s.row(), 2);
  s.locate(s.row() - 1, 36);  // another row: ignored
  std::string answer = s.input("Transmission");
  EXPECT_EQ(answer, "0.5");
  s.print("ab");
  s.locate(s.row(), 10);  // same row, to the right: blanks
  s.print("o");
  s.locate(s.row(), 1);  // same row, to the left: ignored
  s.print("Q");
  s.clear();  // writes nothing
  EXPECT_EQ(s.row(), 1);
  s.print_line("!");
  EXPECT_EQ(t.out.str(), "Numero du spectre . extension? \nTransmission? \nab       oQ!\n");
}

TEST(ScreenTranscript, PromptsKeysAndEndOfInput) {
  Transcript t("1\n 1\n\nxyz\n");
  Screen& s = t.screen;
  EXPECT_EQ(s.input_as_is("Tapez le numéro à changer "), "1");
  EXPECT_EQ(s.input("Nom"), " 1");  // the answer as typed
  EXPECT_EQ(s.key(), '\r');         // an empty line is the Enter key
  EXPECT_FALSE(s.key_waiting());
  EXPECT_EQ(s.inkey(), std::nullopt);
  s.beep();
  EXPECT_EQ(s.key(), 'x');
  EXPECT_EQ(t.out.str(), "Tapez le numéro à changer \nNom? \n");
  EXPECT_EQ(s.row(), 3);
  EXPECT_THROW(s.input("Encore"), platform::EndOfInput);
}

TEST(ScreenTranscript, RowStopsAtTheBottomOfTheScreen) {
  Transcript t;
  for (int i = 0; i < 30; ++i) t.screen.print_line("line");
  EXPECT_EQ(t.screen.row(), Screen::kRows);
  t.screen.clear();
  EXPECT_EQ(t.screen.row(), 1);
}

TEST(ScreenTerminal, AnsiSequencesForClearAndRelativeMoves) {
  Transcript t("", true);
  Screen& s = t.screen;
  s.clear();
  s.print_line("a");
  s.print_line("b");
  s.locate(s.row() - 1, 36);
  s.print("T");
  s.locate(5, 1);
  s.locate(30, 99);  // brought to the edge of the screen
  EXPECT_EQ(s.row(), Screen::kRows);
  EXPECT_EQ(s.column(), Screen::kColumns);
  s.beep();
  EXPECT_EQ(t.out.str(), "\x1b[2J\x1b[Ha\nb\n\x1b[1A\x1b[36GT\x1b[3B\x1b[1G\x1b[20B\x1b[80G\a");
}

}  // namespace
}  // namespace sans::runtime::basic
