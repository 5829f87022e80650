// Draws a Tektronix 4010 code stream into a picture of the 1024 x 780 screen.
//
// The picture terminal interprets the stream as the terminal would: GS graph mode (the next
// address moves the beam dark, the following ones draw vectors; an address repeated draws a
// dot), US alpha mode, ESC FF erase, ESC 8 ... ESC ; character sizes, ESC ETX back to text,
// LF a new text line in alpha mode (back to the left margin and one line down, as the console's
// line ends reach a terminal behind a tty; ignored in graph mode), CR to the left margin in
// alpha mode. In alpha mode each printable character is drawn in its cell (tek_picture_cell) with
// the beam at the cell's lower left, and the beam advances one cell; a line that reaches the
// right edge goes on at the left margin one line down.
//
// Theme: a clean light picture, black vectors and characters on white. Screen point (x, y) is
// the pixel (x, 779 - y).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sans::platform {

// The picture of `stream`: kTekWidth x kTekHeight grey levels (255 paper, 0 ink), top row
// first.
std::vector<std::uint8_t> render_tek_picture(std::string_view stream);

// The picture of `stream`, encoded as PNG.
std::string tek_picture_png(std::string_view stream);
// Writes the picture of `stream` as a PNG file; throws IoError when it cannot be written.
void write_tek_picture(std::string_view stream, const std::filesystem::path& png);

}  // namespace sans::platform
