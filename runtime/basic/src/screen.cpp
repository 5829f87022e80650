#include "sans/runtime/basic/screen.h"

#include <algorithm>
#include <string>

namespace sans::runtime::basic {

namespace {
bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

Screen::Screen(platform::Console& console) : console_(console) {}

void Screen::down_one() {
  row_ = std::min(row_ + 1, kRows);  // at the bottom the screen scrolls
  col_ = 1;
}

void Screen::line_end() {
  console_.write("\n");
  down_one();
}

void Screen::clear() {
  // A transcript writes nothing and its current line goes on; the screen starts at row 1.
  if (is_terminal()) {
    console_.clear_screen();
    col_ = 1;
  }
  row_ = 1;
}

Screen& Screen::print(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      out += '\n';
      down_one();
      continue;
    }
    if (is_continuation_byte(c)) {
      out += c;
      continue;
    }
    if (col_ > kColumns) {  // the line is full: this character starts the next one
      out += '\n';
      down_one();
    }
    out += c;
    ++col_;
  }
  console_.write(out);
  return *this;
}

Screen& Screen::print_line(std::string_view text) {
  print(text);
  line_end();
  return *this;
}

Screen& Screen::tab(int column) {
  column = std::clamp(column, 1, kColumns);
  if (col_ > column) line_end();
  if (column > col_) print(std::string(static_cast<std::size_t>(column - col_), ' '));
  return *this;
}

Screen& Screen::zone() {
  int next = ((col_ - 1) / kZoneWidth + 1) * kZoneWidth + 1;
  constexpr int kLastZone = ((kColumns - 1) / kZoneWidth) * kZoneWidth + 1;
  if (next > kLastZone) {
    line_end();
  } else {
    print(std::string(static_cast<std::size_t>(next - col_), ' '));
  }
  return *this;
}

void Screen::locate(int row, int column) {
  row = std::clamp(row, 1, kRows);
  column = std::clamp(column, 1, kColumns);
  if (is_terminal()) {
    std::string seq;
    if (row < row_) seq += "\x1b[" + std::to_string(row_ - row) + "A";
    if (row > row_) seq += "\x1b[" + std::to_string(row - row_) + "B";
    seq += "\x1b[" + std::to_string(column) + "G";
    console_.write(seq);
    row_ = row;
    col_ = column;
    return;
  }
  // Transcript: only a move to the right on the current row shows, as blanks.
  if (row == row_ && column > col_) {
    print(std::string(static_cast<std::size_t>(column - col_), ' '));
  }
}

std::string Screen::read_answer() {
  std::string line = console_.read_line();
  // A terminal echoes the Enter key; a transcript shows the line end in its place.
  if (!is_terminal()) console_.write("\n");
  down_one();
  return line;
}

std::string Screen::input(std::string_view prompt) {
  print(prompt);
  print("? ");
  return read_answer();
}

std::string Screen::input_as_is(std::string_view prompt) {
  print(prompt);
  return read_answer();
}

char Screen::key() {
  return console_.read_key();
}

std::optional<char> Screen::inkey() {
  if (!console_.key_waiting()) return std::nullopt;
  return console_.read_key();
}

bool Screen::key_waiting() {
  return console_.key_waiting();
}

void Screen::beep() {
  console_.beep();
}

void Screen::erase_line_end() {
  console_.erase_line_end();
}

}  // namespace sans::runtime::basic
