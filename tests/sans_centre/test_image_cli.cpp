// sans image through the command line: the picture read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "command_line.h"
#include "png_pixels.h"
#include "sans/companion/detector_picture.h"
#include "sans/companion/figure.h"
#include "sans/formats/mask_file.h"
#include "synthetic_runs.h"

namespace {

namespace sc = sans::companion;
using sans::test_support::Ran;
using sans::test_support::read_png_pixels;
using sans::test_support::run_sans;
using sans::test_support::ScratchDir;

std::uint32_t hex(const sc::Rgb& c) {
  auto channel = [](double v) { return static_cast<std::uint32_t>(v * 255.0 + 0.5); };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Equal within one step of every channel (cairo rounds its colours to 8 bits its own way).
::testing::AssertionResult same_colour(std::uint32_t got, std::uint32_t want) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>(got >> shift & 0xFF), b = static_cast<int>(want >> shift & 0xFF);
    if (std::abs(a - b) > 1) {
      char text[64];
      std::snprintf(text, sizeof text, "got #%06X, want #%06X", got, want);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

// The pixel at the middle of cell (x, y).
std::uint32_t cell_pixel(const sans::test_support::PngPixels& png, const sc::PictureLayout& l,
                         int n, int x, int y) {
  return png.at(l.plot_x + x * l.cell + l.cell / 2, l.plot_y + (n - 1 - y) * l.cell + l.cell / 2);
}

class ImageCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "C" / "DATA");
    ASSERT_EQ(setenv("SANS_DRIVES", dir_.path().c_str(), 1), 0);
  }
  ScratchDir dir_;
};

// Every cell counts `base` except three: the brightest, one in the middle of the scale and a
// masked one that would be brighter still.
TEST_F(ImageCli, CellsMaskAndColourBarTakeTheirColours) {
  const struct {
    int n;
    bool linear;
    std::uint32_t base, middle, top;
  } cases[] = {
      {128, false, 1, 100, 10000},  // log: 100 is half way from 1 to 10000
      {64, false, 1, 100, 10000},
      {128, true, 0, 500, 1000},  // linear: 500 is half way from 0 to 1000
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + (c.linear ? ", linear" : ", log"));
    const int n = c.n;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(n * n), c.base);
    counts[static_cast<std::size_t>(5 * n + 7)] = c.top;       // cell (7, 5)
    counts[static_cast<std::size_t>(40 * n + 30)] = c.middle;  // cell (30, 40)
    counts[static_cast<std::size_t>(20 * n + 10)] = 60000;     // cell (10, 20), masked
    const std::string run = "ZI07" + std::to_string(10 + k) + ".DAT";
    const std::string mask_name = "MASK" + std::to_string(k);
    const std::string out = "out" + std::to_string(k) + ".png";
    ++k;
    ASSERT_TRUE(sans::test_support::write_raw_run(RAWRUN_BIN, dir_ / run, n, counts));
    sans::formats::Mask mask(n);
    mask.eliminate(10, 20);
    mask.eliminate(n - 1, 0);
    ASSERT_TRUE(sans::formats::write_mask_file("C:\\DATA\\" + mask_name, mask,
                                               sans::formats::MaskWriteMode::create_new));
    const Ran ran =
        run_sans(dir_.path(), "image " + std::string(c.linear ? "--linear " : "") +
                                  "--mask C/DATA/" + mask_name + " -o " + out + " " + run);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto png = read_png_pixels(dir_ / out);
    ASSERT_TRUE(png.ok);
    const sc::PictureLayout l = sc::detector_picture_layout(n);
    EXPECT_EQ(png.width, l.width);
    EXPECT_EQ(png.height, l.height);
    const std::uint32_t grey = hex(sc::kMaskedGrey), low = hex(sc::viridis(0));
    const std::uint32_t high = hex(sc::viridis(1)), mid = hex(sc::viridis(0.5));
    EXPECT_EQ(grey, 0x808080u);
    EXPECT_EQ(low, 0x440154u);
    EXPECT_EQ(high, 0xFDE725u);
    EXPECT_TRUE(same_colour(cell_pixel(png, l, n, 10, 20), grey));
    EXPECT_TRUE(same_colour(cell_pixel(png, l, n, n - 1, 0), grey));
    EXPECT_TRUE(same_colour(cell_pixel(png, l, n, 7, 5), high));
    EXPECT_TRUE(same_colour(cell_pixel(png, l, n, 30, 40), mid));
    EXPECT_TRUE(same_colour(cell_pixel(png, l, n, 0, 0), low));
    const int bar = l.bar_x + l.bar_width / 2;
    EXPECT_TRUE(same_colour(png.at(bar, l.bar_y + l.bar_height - 1), low));
    EXPECT_TRUE(same_colour(png.at(bar, l.bar_y), high));
    EXPECT_TRUE(same_colour(png.at(bar, l.bar_y + l.bar_height / 2), mid));
  }
}

TEST_F(ImageCli, DrawsTheCentreAsACross) {
  ASSERT_TRUE(sans::test_support::write_raw_run(RAWRUN_BIN, dir_ / "ZI0720.DAT", 128,
                                                std::vector<std::uint32_t>(128 * 128, 1)));
  // 20 cm is cell 40 on both axes.
  const Ran ran = run_sans(dir_.path(), "image --centre 20,20 --rings 3,6 ZI0720.DAT");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "ZI0720.DAT.png\n");  // beside the run
  const auto png = read_png_pixels(dir_ / "ZI0720.DAT.png");
  ASSERT_TRUE(png.ok);
  const sc::PictureLayout l = sc::detector_picture_layout(128);
  const std::uint32_t at_centre = cell_pixel(png, l, 128, 40, 40);
  EXPECT_GT(at_centre & 0xFF, 0xC0u) << std::hex << at_centre;
  EXPECT_GT(at_centre >> 8 & 0xFF, 0xC0u) << std::hex << at_centre;
  EXPECT_TRUE(same_colour(cell_pixel(png, l, 128, 70, 40), hex(sc::viridis(0))));
}

TEST_F(ImageCli, WritesSvgAndNeverReplacesAFileUnasked) {
  ASSERT_TRUE(sans::test_support::write_raw_run(RAWRUN_BIN, dir_ / "ZI0721.DAT", 64,
                                                std::vector<std::uint32_t>(64 * 64, 3)));
  Ran ran = run_sans(dir_.path(), "image -o run.svg ZI0721.DAT");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string svg = sans::test_support::slurp(dir_ / "run.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);

  {
    std::ofstream old(dir_ / "old.png");
    old << "keep me";
  }
  ran = run_sans(dir_.path(), "image -o old.png ZI0721.DAT");
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("already exists"), std::string::npos) << ran.err;
  EXPECT_EQ(sans::test_support::slurp(dir_ / "old.png"), "keep me");
  ran = run_sans(dir_.path(), "image --force -o old.png ZI0721.DAT");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(read_png_pixels(dir_ / "old.png").ok);

  ran = run_sans(dir_.path(), "image -o run.jpg ZI0721.DAT");
  EXPECT_EQ(ran.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "run.jpg"));
  for (const char* wrong :
       {"--rings 3", "--centre 3", "--centre nan,3", "--centre 3,3 --rings 0"}) {
    SCOPED_TRACE(wrong);
    ran = run_sans(dir_.path(), std::string("image -o wrong.png ") + wrong + " ZI0721.DAT");
    EXPECT_EQ(ran.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "wrong.png"));
  }
}

}  // namespace
