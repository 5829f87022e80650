// The picture of the mask, checked by what it shows: the Tek code stream decoded here as a
// terminal would, and the PNG picture read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "png_pixels.h"
#include "sans/formats/mask_file.h"
#include "sans/mask_editor/operations.h"
#include "sans/mask_editor/picture.h"
#include "sans/platform/console.h"
#include "sans/platform/tek.h"
#include "tek_decode.h"

namespace sans::mask_editor {
namespace {

using platform::GraphicsMode;

using testing_tek::decode;
using testing_tek::Shown;

// The screen output of the picture of a mask in tek mode, and the batches drawn.
std::pair<std::string, std::vector<int>> tek_stream(const formats::Mask& m, std::string_view name) {
  std::istringstream in;
  std::ostringstream out;
  platform::Console console(in, out, false);
  platform::TekScreen screen(console, GraphicsMode::tek);
  platform::TekKit kit(screen);
  Plotter plotter(kit, screen);
  std::vector<int> batches = draw_mask_picture(plotter, screen, m, m.size(), name);
  console.end_record();
  return {out.str(), batches};
}

bool in_frame(const Shown::Char& c) {
  return c.x >= 90 && c.x <= 740 && c.y >= 40 && c.y <= 690;
}

std::set<std::pair<int, int>> marker_positions(const Shown& shown) {
  std::set<std::pair<int, int>> at;
  for (const auto& c : shown.chars) {
    if (c.c == '+' && in_frame(c)) at.insert({c.x, c.y});
  }
  return at;
}

TEST(TesselTekPicture, EmptyMaskOf64ShowsEveryCellInTwoBatches) {
  const formats::Mask m(64);
  const auto [stream, batches] = tek_stream(m, "C:\\DATA\\00000000");
  EXPECT_EQ(batches, (std::vector<int>{3091, 1005}));
  const Shown shown = decode(stream);
  EXPECT_EQ(shown.erases, 1);
  EXPECT_EQ(shown.homes, 2);
  std::vector<int> per_batch(2, 0);
  for (const auto& c : shown.chars) {
    if (c.c == '+' && in_frame(c) && c.batch < 2) ++per_batch[static_cast<std::size_t>(c.batch)];
  }
  EXPECT_EQ(per_batch, (std::vector<int>{3091, 1005}));
  // A "+" is written with the lower left of its cell 2 units left of and 5 units below its
  // point: cell (0, 0) at the frame's lower-left corner (100, 50), cell (63, 63) at the
  // upper-right corner (730, 680).
  const auto at = marker_positions(shown);
  ASSERT_EQ(at.size(), 4096u);
  EXPECT_EQ(*at.begin(), std::make_pair(98, 45));
  EXPECT_EQ(*at.rbegin(), std::make_pair(728, 675));
  // The frame: its four sides are vectors between the corners.
  const std::set<std::pair<std::pair<int, int>, std::pair<int, int>>> vectors(shown.vectors.begin(),
                                                                              shown.vectors.end());
  EXPECT_TRUE(vectors.count({{100, 50}, {730, 50}}));
  EXPECT_TRUE(vectors.count({{730, 50}, {730, 680}}));
  EXPECT_TRUE(vectors.count({{730, 680}, {100, 680}}));
  EXPECT_TRUE(vectors.count({{100, 680}, {100, 50}}));
}

TEST(TesselTekPicture, MarkersAreExactlyTheGoodCells) {
  formats::Mask m(64);
  eliminate_disc(m, 20, 30, 4.5f);
  eliminate_row(m, 0);
  eliminate_cell(m, 63, 63);
  const auto [stream, batches] = tek_stream(m, "C:\\DATA\\BEAM    ");
  std::set<std::pair<int, int>> expected;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (m.is_good(x, y)) expected.insert({100 + 10 * x - 2, 50 + 10 * y - 5});
    }
  }
  EXPECT_EQ(marker_positions(decode(stream)), expected);
  int total = 0;
  for (int b : batches) total += b;
  EXPECT_EQ(total, static_cast<int>(expected.size()));
}

TEST(TesselTekPicture, LineEndsBetweenCodeLinesDoNotDisturbThePicture) {
  // Every code line starts by putting the terminal back in its mode at the beam, so a
  // terminal that leaves graph mode at a line end shows the same picture.
  formats::Mask m(128);
  eliminate_disc(m, 64, 64, 10.0f);
  const auto [stream, batches] = tek_stream(m, "C:\\DATA\\DISC    ");
  const Shown plain = decode(stream);
  const Shown with_cr = decode(stream, true);
  EXPECT_EQ(marker_positions(with_cr), marker_positions(plain));
  EXPECT_EQ(with_cr.vectors, plain.vectors);
  int good = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) good += m.is_good(x, y);
  EXPECT_EQ(marker_positions(plain).size(), static_cast<std::size_t>(good));
}

TEST(TesselTekKit, PolylinesAndTextCutIntoLinesKeepTheirPlace) {
  std::istringstream in;
  std::ostringstream out;
  platform::Console console(in, out, false);
  {
    platform::TekScreen screen(console, GraphicsMode::tek);
    platform::TekKit kit(screen);
    kit.initt(0);
    kit.dwindo(0, 100, 0, 100);
    kit.twindo(0, 1000, 0, 700);
    kit.movea(0, 0);
    for (int i = 1; i <= 60; ++i) kit.drawa(static_cast<float>(i), (i % 2) * 50.0f);
    const std::vector<std::int32_t> text(50, 'A');
    kit.movabs(10, 300);
    kit.a1out(50, text);
    kit.movabs(10, 200);
    kit.a1out(50, text);
    kit.anmode();
  }
  console.end_record();
  const Shown plain = decode(out.str());
  const Shown with_cr = decode(out.str(), true);
  ASSERT_EQ(plain.vectors.size(), 60u);
  EXPECT_EQ(plain.vectors.back().second, std::make_pair(600, 0));
  EXPECT_EQ(with_cr.vectors, plain.vectors);
  ASSERT_EQ(plain.chars.size(), 100u);
  ASSERT_EQ(with_cr.chars.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(plain.chars[i].x, 10 + 14 * static_cast<int>(i % 50));
    EXPECT_EQ(plain.chars[i].y, i < 50 ? 300 : 200);
    EXPECT_EQ(with_cr.chars[i].x, plain.chars[i].x);
    EXPECT_EQ(with_cr.chars[i].y, plain.chars[i].y);
  }
}

TEST(TesselTekPicture, AllEliminatedMaskShowsNoMarkerButFrameAndLegend) {
  formats::Mask m(64);
  eliminate_rectangle(m, 0, 63, 0, 63);
  const auto [stream, batches] = tek_stream(m, "C:\\DATA\\ALL     ");
  EXPECT_EQ(batches, (std::vector<int>{0}));
  const Shown shown = decode(stream);
  EXPECT_TRUE(marker_positions(shown).empty());
  EXPECT_EQ(shown.homes, 1);
  std::string text;
  for (const auto& c : shown.chars) text += c.c;
  EXPECT_NE(text.find("MULTIDETECTEUR"), std::string::npos);
  EXPECT_NE(text.find(" 64* 64"), std::string::npos);
  EXPECT_NE(text.find("C:\\DATA\\ALL"), std::string::npos);
  EXPECT_NE(text.find("BONNES CELLULES"), std::string::npos);
}

TEST(TesselTekPicture, CodeLinesHoldAtMost72CharactersAndTheLabels) {
  const formats::Mask m(128);
  const auto [stream, batches] = tek_stream(m, "C:\\DATA\\00000000");
  EXPECT_EQ(batches, (std::vector<int>{3091, 3091, 3091, 3091, 3091, 929}));
  std::istringstream lines(stream);
  std::string line;
  int code_lines = 0;
  while (std::getline(lines, line)) {
    if (line.find_first_of("\x1d\x1f\x1b") == std::string::npos) continue;
    ++code_lines;
    EXPECT_LE(line.size(), 72u);
  }
  EXPECT_GT(code_lines, 100);
  // The labels of the horizontal axis of 0, 12.7, 25.4 ... 114.3 are rounded to whole numbers;
  // added up step by step in single precision, the sixth is just below 63.5.
  EXPECT_NE(stream.find("    0.   13.   25.   38.   51.   63.   76.   89.  102.  114."),
            std::string::npos);
  EXPECT_NE(stream.find("128*128"), std::string::npos);
}

// --- the PNG picture ---

class TesselPngPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tessel-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("SANS_PICTURES", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("SANS_PICTURES");
    std::filesystem::remove_all(dir_);
  }

  // The picture of the mask as written, read back: true where a pixel is not white.
  std::vector<std::vector<bool>> picture(const formats::Mask& m) {
    std::istringstream in;
    std::ostringstream out;
    platform::Console console(in, out, false);  // a picture writes nothing on it
    platform::TekScreen screen(console, GraphicsMode::png);
    platform::TekKit kit(screen);
    Plotter plotter(kit, screen);
    draw_mask_picture(plotter, screen, m, m.size(), "C:\\DATA\\PNG     ");
    const auto path = screen.show("tessel");
    EXPECT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), dir_);
    const test_support::PngPixels png = test_support::read_png_pixels(*path);
    EXPECT_TRUE(png.ok);
    EXPECT_EQ(png.width, 1024);
    EXPECT_EQ(png.height, 780);
    std::vector<std::vector<bool>> ink(1024, std::vector<bool>(780, false));
    for (int py = 0; py < png.height && py < 780; ++py) {
      for (int px = 0; px < png.width && px < 1024; ++px) {
        ink[static_cast<std::size_t>(px)][static_cast<std::size_t>(779 - py)] =
            png.at(px, py) != 0xFFFFFF;
      }
    }
    return ink;
  }

  static int ink_count(const std::vector<std::vector<bool>>& ink, int x1, int x2, int y1, int y2) {
    int n = 0;
    for (int x = x1; x <= x2; ++x)
      for (int y = y1; y <= y2; ++y)
        n += ink[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    return n;
  }

  static int differences(const std::vector<std::vector<bool>>& a,
                         const std::vector<std::vector<bool>>& b, int cx, int cy) {
    int n = 0;
    for (int x = cx - 8; x <= cx + 8; ++x)
      for (int y = cy - 8; y <= cy + 8; ++y)
        n += a[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] !=
             b[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    return n;
  }

  std::filesystem::path dir_;
};

TEST_F(TesselPngPicture, MarkersAtTheCornersAndNoneWhenAllEliminated) {
  const formats::Mask empty(64);
  formats::Mask all(64);
  eliminate_rectangle(all, 0, 63, 0, 63);
  const auto with_markers = picture(empty);
  const auto without = picture(all);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tessel-1.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tessel-2.png"));
  // The frame is drawn in both: its bottom edge and left edge.
  EXPECT_TRUE(without[400][50]);
  EXPECT_TRUE(without[100][400]);
  // The markers of cells (0, 0) and (63, 63) at the frame's corners.
  EXPECT_GE(differences(with_markers, without, 100, 50), 4);
  EXPECT_GE(differences(with_markers, without, 730, 680), 4);
  // Inside the frame, away from its edges, ticks and labels: markers everywhere, or nothing.
  EXPECT_EQ(ink_count(without, 110, 700, 60, 665), 0);
  EXPECT_GT(ink_count(with_markers, 110, 700, 60, 665), 10000);
  // The legend is text right of the plot.
  EXPECT_GT(ink_count(without, 760, 1023, 500, 779), 100);
}

TEST_F(TesselPngPicture, OneGoodCellShowsOneMarkerAtItsPlace) {
  formats::Mask m(64);
  eliminate_rectangle(m, 0, 63, 0, 63);
  m.set_word(20 * 8 + 30 / 8 + 1, static_cast<std::int16_t>(255 - (1 << (30 % 8))));  // (30, 20)
  ASSERT_TRUE(m.is_good(30, 20));
  const auto ink = picture(m);
  const int total = ink_count(ink, 110, 700, 60, 665);
  EXPECT_GT(total, 0);
  EXPECT_EQ(ink_count(ink, 400 - 8, 400 + 8, 250 - 8, 250 + 8), total);
}

}  // namespace
}  // namespace sans::mask_editor
