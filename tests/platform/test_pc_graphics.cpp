#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "png_pixels.h"
#include "sans/platform/pc_graphics.h"

namespace sans::platform {
namespace {

TEST(PcScreen, LogicalWindowCoversTheWholeScreen) {
  for (PcMode mode : {PcMode::vga, PcMode::hercules}) {
    PcScreen s(mode);
    s.set_window(1, 1, 760, 348);
    EXPECT_EQ(s.map_x(1), 0);
    EXPECT_EQ(s.map_y(1), 0);
    EXPECT_EQ(s.map_x(760), s.width() - 1);
    EXPECT_EQ(s.map_y(348), s.height() - 1);
  }
  PcScreen vga(PcMode::vga);
  EXPECT_EQ(vga.width(), 640);
  EXPECT_EQ(vga.height(), 480);
  EXPECT_EQ(vga.text_rows(), 30);
  PcScreen herc(PcMode::hercules);
  EXPECT_EQ(herc.width(), 720);
  EXPECT_EQ(herc.height(), 348);
  EXPECT_EQ(herc.text_rows(), 25);
  EXPECT_EQ(herc.cell_height(), 14);
}

TEST(PcScreen, ColoursOfEachMode) {
  PcScreen vga(PcMode::vga), herc(PcMode::hercules);
  vga.pset(3, 4, 5);
  vga.pset(5, 4, 21);  // colour numbers wrap at 16
  herc.pset(3, 4, 5);
  EXPECT_EQ(vga.pixel(3, 4), 5);
  EXPECT_EQ(vga.rgb(3, 4), 0xAA00AAu);
  EXPECT_EQ(vga.pixel(5, 4), 5);
  EXPECT_EQ(herc.pixel(3, 4), 1);
  EXPECT_EQ(herc.rgb(3, 4), 0xFFFFFFu);
  EXPECT_EQ(vga.pixel(-1, 4), 0);
  EXPECT_EQ(vga.pixel(640, 4), 0);
}

TEST(PcScreen, LinesRectanglesAndCircleSetExactPixels) {
  PcScreen s(PcMode::vga);
  s.line(10, 10, 20, 15, 15);
  EXPECT_EQ(s.pixel(10, 10), 15);
  EXPECT_EQ(s.pixel(20, 15), 15);
  for (int x = 10; x <= 20; ++x) {  // one pixel in every column: no gap, no doubling
    int lit = 0;
    for (int y = 9; y <= 16; ++y) lit += s.pixel(x, y) == 15;
    EXPECT_EQ(lit, 1) << x;
  }
  s.rectangle(30, 30, 40, 36, 4);
  EXPECT_EQ(s.pixel(30, 30), 4);
  EXPECT_EQ(s.pixel(40, 36), 4);
  EXPECT_EQ(s.pixel(35, 33), 0);
  s.rectangle(50, 50, 52, 52, 2, true);
  EXPECT_EQ(s.pixel(51, 51), 2);
  s.circle(100, 100, 3, 9);
  EXPECT_EQ(s.pixel(103, 100), 9);
  EXPECT_EQ(s.pixel(97, 100), 9);
  EXPECT_EQ(s.pixel(100, 103), 9);
  EXPECT_EQ(s.pixel(100, 97), 9);
  EXPECT_EQ(s.pixel(100, 100), 0);
  EXPECT_EQ(s.pixel(104, 100), 0);
}

TEST(PcScreen, PaintFillsUpToTheBorderWithoutLeakingThroughDiagonals) {
  PcScreen s(PcMode::vga);
  // A diamond of diagonal lines: only 8-connected, yet a closed border for the fill.
  s.line(50, 40, 60, 50, 7);
  s.line(60, 50, 50, 60, 7);
  s.line(50, 60, 40, 50, 7);
  s.line(40, 50, 50, 40, 7);
  s.paint(50, 50, 3, 7);
  EXPECT_EQ(s.pixel(50, 50), 3);
  EXPECT_EQ(s.pixel(55, 50), 3);
  EXPECT_EQ(s.pixel(50, 40), 7);
  EXPECT_EQ(s.pixel(60, 40), 0);
  EXPECT_EQ(s.pixel(40, 60), 0);
  EXPECT_EQ(s.pixel(0, 0), 0);
  // Painting on the border colour itself changes nothing.
  s.paint(50, 40, 3, 7);
  EXPECT_EQ(s.pixel(50, 40), 7);
}

TEST(PcScreen, TextLightsOnlyItsOpaqueCells) {
  for (PcMode mode : {PcMode::vga, PcMode::hercules}) {
    PcScreen s(mode);
    s.rectangle(0, 0, s.width() - 1, s.height() - 1, 2, true);
    const int fill = s.pixel(0, 0);
    s.text(2, 3, "A", 15);
    const int lit_colour = mode == PcMode::vga ? 15 : 1;
    const int cw = s.cell_width(), ch = s.cell_height();
    int lit = 0;
    for (int y = 0; y < s.height(); ++y) {
      for (int x = 0; x < s.width(); ++x) {
        const bool inside = x >= 2 * cw && x < 3 * cw && y >= ch && y < 2 * ch;
        if (!inside) {
          ASSERT_EQ(s.pixel(x, y), fill) << x << "," << y;
        } else if (s.pixel(x, y) == lit_colour) {
          ++lit;
        } else {
          ASSERT_EQ(s.pixel(x, y), 0);  // the cell's background
        }
      }
    }
    EXPECT_GT(lit, 10);
    // Rows outside the grid are not drawn.
    PcScreen t(mode);
    t.text(t.text_rows() + 1, 1, "A", 15);
    t.text(0, 1, "A", 15);
    EXPECT_EQ(t.rgb_pixels(), PcScreen(mode).rgb_pixels());
  }
}

TEST(PcScreen, PngHoldsTheScreenPixelForPixel) {
  PcScreen s(PcMode::vga);
  s.rectangle(10, 10, 200, 100, 12, true);
  s.text(10, 10, "Q2", 14);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pcscreen-" + std::to_string(::getpid()) + ".png");
  s.write_png(path);
  const test_support::PngPixels png = test_support::read_png_pixels(path);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 480);
  int differences = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) differences += png.at(x, y) != s.rgb(x, y);
  }
  std::filesystem::remove(path);
  EXPECT_EQ(differences, 0);
}

TEST(PcScreen, Utf8IsDecodedByCharacter) {
  EXPECT_EQ(decode_utf8("a\u00e9\u2500"), (std::vector<char32_t>{U'a', U'\u00e9', U'\u2500'}));
  EXPECT_EQ(decode_utf8("\xff"
                        "b"),
            (std::vector<char32_t>{U'?', U'b'}));
  EXPECT_EQ(decode_utf8("\xc3"), (std::vector<char32_t>{U'?'}));
}

}  // namespace
}  // namespace sans::platform
