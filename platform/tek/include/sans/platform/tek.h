// The graphics kit of the mask editor: a Tektronix 4010 terminal control stand-in.
//
// The kit (TekKit) keeps a data window and a screen window, a beam position and a character
// size, and turns each drawing operation into the terminal's code stream: GS enters graph mode
// (the next address is a dark move), every address is the 4-byte form HiY LoY HiX LoX of the
// 1024 x 1024 address space (of which y = 0 ... 779 is visible), an address in graph mode draws
// a vector from the beam, US enters alpha mode (characters are written at the beam), ESC FF
// erases the screen. Codes are gathered in a buffer of 72 entries and sent with out() as text
// lines " " + at most 72 characters. A command never straddles two lines, and the first command
// of a line re-establishes the mode and the beam, so that the line ends between the lines do
// not disturb the picture whatever the terminal does with them.
//
// The kit and the program write to a TekScreen: with SANS_GRAPHICS=tek that is the console
// itself (a Tek-capable terminal, such as xterm's Tek window, shows the picture); otherwise the
// screen gathers the bytes and show() draws them as a 1024 x 780 PNG picture (tek_picture.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "sans/platform/console.h"
#include "sans/platform/pictures.h"

namespace sans::platform {

// The terminal's screen in its own units: x = 0 ... 1023 from the left, y = 0 ... 779 from the
// bottom.
inline constexpr int kTekWidth = 1024;
inline constexpr int kTekHeight = 780;
// Where the beam goes with home(): the first text line at the top left.
inline constexpr int kTekHomeX = 0;
inline constexpr int kTekHomeY = 767;

namespace tek_code {
inline constexpr char kEtx = 0x03;
inline constexpr char kFormFeed = 0x0C;
inline constexpr char kEsc = 0x1B;
inline constexpr char kGraphMode = 0x1D;  // GS
inline constexpr char kAlphaMode = 0x1F;  // US
}  // namespace tek_code

// The character cell of a terminal for character size 1 ... 4, in screen units.
struct TekCharCell {
  int width = 14;
  int height = 22;
};
// The Tektronix terminal (74 columns at size 1).
TekCharCell tek_terminal_cell(int size);
// The terminal drawn into the PNG picture: 85 columns of 12 units at size 1, so that a text
// line of 85 characters (the legend right of the plot) fits on the screen.
TekCharCell tek_picture_cell(int size);

// The screen the kit and the program write to: records whose first character is carriage
// control, exactly as on the console.
class TekScreen {
 public:
  // tek: `console`; png or window: a picture.
  TekScreen(Console& console, GraphicsMode mode);
  TekScreen(const TekScreen&) = delete;
  TekScreen& operator=(const TekScreen&) = delete;

  ~TekScreen();

  bool is_picture() const { return picture_; }

  // Before a picture on a terminal: CSI ? 38 h, which brings xterm's Tek window to the front
  // (the picture ends with ESC ETX, which brings the text window back). Until ESC ETX is
  // written, an ending signal sends it itself, and so does the end of this screen, so that
  // the terminal is always left in its text window.
  void begin_picture();
  TekCharCell char_cell(int size) const;

  void write_record(std::string_view record);

  // Shows the screen as it stands. A picture is drawn and written as <program>-<n>.png in the
  // pictures directory (reported on standard error) and its path returned; on the console the
  // output is flushed and nothing is returned. Throws IoError when the picture cannot be
  // written (no file is left).
  std::optional<std::filesystem::path> show(std::string_view program);

  // The bytes sent to a picture screen so far.
  std::string stream() const { return bytes_.str(); }

 private:
  Console& console_;
  bool picture_;
  bool tek_window_ = false;
  std::istringstream no_input_;
  std::ostringstream bytes_;
  Console capture_;
};

class TekKit {
 public:
  static constexpr int kBufferSize = 72;

  explicit TekKit(TekScreen& screen);

  // Resets the kit: both windows the whole screen, character size 1, empty buffer, beam and
  // terminal mode unknown. The argument (the line speed) is not used.
  void initt(int baud);
  // The data window mapped onto the screen window.
  void dwindo(float xmin, float xmax, float ymin, float ymax);
  // The screen window, in screen units.
  void twindo(int ixmin, int ixmax, int iymin, int iymax);
  // Erases the screen (ESC FF); the beam goes home.
  void newpag();

  // Moves, or draws a vector clipped to the screen window, to a data point.
  void movea(float x, float y);
  void drawa(float x, float y);
  // A dashed vector to a data point: dashes of 8 units and gaps of 8 units; the pattern code
  // is accepted but all patterns look alike.
  void dasha(float x, float y, int pattern);
  // A dot at a data point inside the windows.
  void pointa(float x, float y);

  // Moves to a screen point; relative move and vector in screen units (not window-clipped).
  void movabs(int ix, int iy);
  void movrel(int dx, int dy);
  void drwrel(int dx, int dy);

  // Alpha mode at the beam: text written to the screen afterwards appears there. The buffer is
  // sent first.
  void anmode();
  // The beam to the top-left text position.
  void home();
  // Character size 1 ... 4 (1 the largest); other values give 1.
  void chrsiz(int size);
  // The character cell of the current size.
  void csize(int& width, int& height) const;
  // Writes the first n character codes at the beam; the beam advances one cell per character.
  void a1out(int n, std::span<const std::int32_t> codes);
  // Checks the kit state before a marker: the windows must be set (they always are after
  // initt); nothing is sent.
  void lvlcht();
  // The screen point of the data point (x, y), clipped to the screen window (mode 0).
  void v2st(int mode, float x, float y, int& ix, int& iy) const;
  // Enters graph mode: the next address is a dark move.
  void vecmod();
  // Sends the address of a screen point: with graph mode just entered, the beam moves there.
  void xycnvt(int ix, int iy);

  // The output routine: writes the first n entries of the buffer through "(' ',72A1)" and
  // drops them from the buffer.
  void out(int n);

  // The beam in screen units (tests).
  int beam_x() const { return beam_x_; }
  int beam_y() const { return beam_y_; }

 private:
  enum class Mode { unknown, alpha, graph };

  TekScreen& screen_;
  std::array<std::int32_t, kBufferSize> buffer_{};
  int count_ = 0;

  float dx1_ = 0, dx2_ = kTekWidth - 1, dy1_ = 0, dy2_ = kTekHeight - 1;
  int tx1_ = 0, tx2_ = kTekWidth - 1, ty1_ = 0, ty2_ = kTekHeight - 1;
  int size_ = 1;

  int beam_x_ = 0, beam_y_ = 0;    // where the next operation starts (may lie off the screen)
  Mode mode_ = Mode::unknown;      // the terminal's mode as last set by the kit
  bool dark_ = false;              // graph mode just entered: the next address moves
  int term_x_ = -1, term_y_ = -1;  // where the terminal's beam is, -1 when unknown

  void screen_point(float x, float y, double& sx, double& sy) const;
  bool inside_window(int ix, int iy) const;
  // Sends one command (never split over two lines).
  void put(std::string command);
  std::string line_start_prefix(char first) const;
  static std::string address(int ix, int iy);
  // A visible vector between two screen points (clamped to the address space).
  void vector(int x1, int y1, int x2, int y2);
  // The vector from the beam to a screen point, clipped to the screen window.
  void clipped_vector(double x1, double y1, double x2, double y2);
  void flush() { out(count_); }
};

}  // namespace sans::platform
