// The 80-column text screen of corrix, grafel and kopia, over the Console.
//
// The screen keeps its own cursor (row 1..25, column 1..80), counting characters, not bytes.
// Its operations are those of the programs' statements:
//
//   clear()               CLS: clears the screen, cursor to row 1, column 1
//   print(t)              PRINT t;     the text at the cursor, the line stays open
//   print_line(t)         PRINT t      the text, then the line ends
//   tab(n)                TAB(n)       blanks up to column n; when the cursor is already
//                                      past n, a new line and blanks up to n
//   zone()                PRINT ,      blanks up to the next 14-column zone (new line after
//                                      the last zone)
//   locate(r, c)          LOCATE r, c
//   row(), column()       CSRLIN, POS(0)
//   input(p)              INPUT "p"; a$   shows p and "? ", reads the line as typed
//   input_as_is(p)        INPUT "p", a$   shows p as it is
//   key()                 one key without Enter (waits)
//   inkey()               the waiting key, if any, without waiting
//   key_waiting()         whether a key waits
//   beep()                BEEP
//   erase_line_end()      erases from the cursor to the end of the line (terminal only), so
//                         that an answer asked again in place shows only what is typed now
//
// A line is 80 characters: a character printed past column 80 goes to the start of the next
// line (a line end is written there, so a transcript looks like the screen).
//
// On a terminal the cursor moves and clearing are ANSI sequences; a move is made relative to
// the row the screen believes it is on, so it stays right on terminals of any height.
//
// When standard output is not a terminal the screen is a plain, deterministic transcript:
//   - clearing writes nothing: the row count starts again at 1, the transcript line goes on;
//   - a move to another row is ignored (the cursor stays where it is);
//   - a move on the current row to a column right of the cursor writes blanks up to it; to
//     a column left of it, it is ignored;
//   - the line typed for an answer is not echoed, but its line end is: every answer ends the
//     transcript line of its prompt;
//   - beep writes nothing; inkey() and key_waiting() find no key; key() takes the first
//     character of the next input line ('\r' for an empty line).
// End of input throws EndOfInput (console.h), never caught here.
//
// Code page 437 boxes: use the `box` constants below (U+250C, U+2500, U+2510, U+2502, U+2514,
// U+2518); each counts as one column.
//
// Usage (a framed menu line, then a question):
//   Screen screen(console);
//   screen.clear();
//   screen.print_line(box::top_left + repeat(box::horizontal, 60) + box::top_right);
//   screen.print(box::vertical).tab(15).print(" ***** MENU ***** ").tab(62);
//   screen.print_line(box::vertical);
//   std::string answer = screen.input_as_is("Tapez le numéro à changer ");
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sans/platform/console.h"

namespace sans::runtime::basic {

namespace box {
inline const std::string top_left = "\u250C";      // 218
inline const std::string horizontal = "\u2500";    // 196
inline const std::string top_right = "\u2510";     // 191
inline const std::string vertical = "\u2502";      // 179
inline const std::string bottom_left = "\u2514";   // 192
inline const std::string bottom_right = "\u2518";  // 217
}  // namespace box

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kZoneWidth = 14;

  explicit Screen(platform::Console& console);

  void clear();
  Screen& print(std::string_view text);
  Screen& print_line(std::string_view text = {});
  Screen& tab(int column);
  Screen& zone();
  // Rows and columns are 1-based; values outside the screen are brought to its edge.
  void locate(int row, int column);

  int row() const { return row_; }
  int column() const { return col_ > kColumns ? kColumns : col_; }

  std::string input(std::string_view prompt);
  std::string input_as_is(std::string_view prompt);

  char key();
  std::optional<char> inkey();
  bool key_waiting();
  void beep();
  void erase_line_end();

  bool is_terminal() const { return console_.is_terminal(); }
  platform::Console& console() { return console_; }

 private:
  platform::Console& console_;
  int row_ = 1;
  int col_ = 1;  // the column of the next character; kColumns + 1 after a full line

  void line_end();  // writes a line end and moves the cursor down
  void down_one();  // cursor to the next row (the screen scrolls at the bottom)
  std::string read_answer();
};

}  // namespace sans::runtime::basic
