// The PC graphics screen of grafel: the VGA mode 12 (640 x 480, 16 colours, 30 text rows of
// 8 x 16 cells) and the Hercules mode 3 (720 x 348, two colours, 25 text rows of 9 x 14
// cells), kept as a framebuffer of colour numbers.
//
// Drawing goes through a logical window (WINDOW SCREEN): logical coordinates are mapped
// linearly onto the whole screen, the window's corners on the corner pixels, and rounded to
// whole pixels. Every primitive sets exact pixels (no antialiasing): points, Bresenham lines,
// rectangles, ellipses that look round on the screen, a 4-connected flood fill up to a
// border colour, and text in the character cells of the mode's text grid (cells are opaque:
// the character's background is colour 0, as the BIOS prints in graphics modes).
//
// On the Hercules screen every colour but 0 is the one lit colour.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sans::platform {

enum class PcMode { hercules = 3, vga = 12 };

class PcScreen {
 public:
  explicit PcScreen(PcMode mode);

  PcMode mode() const { return mode_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int text_rows() const { return mode_ == PcMode::vga ? 30 : 25; }
  int text_columns() const { return 80; }
  int cell_width() const { return mode_ == PcMode::vga ? 8 : 9; }
  int cell_height() const { return mode_ == PcMode::vga ? 16 : 14; }

  // Sets the logical window: (x1, y1) maps onto the top left pixel, (x2, y2) onto the
  // bottom right one. Without a window, logical coordinates are pixels.
  void set_window(double x1, double y1, double x2, double y2);
  int map_x(double x) const;
  int map_y(double y) const;

  // Every pixel to colour 0.
  void clear();
  void pset(double x, double y, int colour);
  void line(double x1, double y1, double x2, double y2, int colour);
  void rectangle(double x1, double y1, double x2, double y2, int colour, bool filled = false);
  // A circle of radius r in logical x units, round on the screen.
  void circle(double x, double y, double r, int colour);
  // Fills from (x, y) over every pixel reachable without crossing the border colour.
  void paint(double x, double y, int fill_colour, int border_colour);
  // Text at a 1-based (row, column) of the text grid; characters past the screen are cut.
  void text(int row, int column, std::string_view utf8, int colour);

  // The colour number of a pixel (0 outside the screen).
  int pixel(int px, int py) const;
  // 0xRRGGBB of a pixel as shown.
  std::uint32_t rgb(int px, int py) const;
  std::uint32_t palette_rgb(int colour) const;

  // The screen encoded as PNG.
  std::string png() const;
  // Writes the screen as a PNG file (replacing what the path held). Throws IoError.
  void write_png(const std::filesystem::path& path) const;
  // The screen as 32-bit 0x00RRGGBB pixels, row after row.
  std::vector<std::uint32_t> rgb_pixels() const;

 private:
  PcMode mode_;
  int width_, height_;
  std::vector<std::uint8_t> pixels_;
  double wx1_ = 0, wy1_ = 0, wx2_ = 0, wy2_ = 0;
  bool window_ = false;

  int colour_of(int colour) const;
  void set_pixel(int px, int py, int colour);
  void draw_line_px(int x0, int y0, int x1, int y1, int colour);
};

// Code points of a UTF-8 text (invalid bytes become '?').
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace sans::platform
