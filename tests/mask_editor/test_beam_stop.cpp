// The beam-stop mask that a scripted session of the editor stores (the dialogue case
// beam_stop_128: a disc of radius 3.5 around (64, 64), row 10, and the sector of -5 ... +5
// degrees through (64, 64)), as the regrouping programs read it and as the picture shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sans/formats/mask_file.h"
#include "sans/mask_editor/operations.h"
#include "sans/mask_editor/picture.h"
#include "sans/platform/console.h"
#include "tek_decode.h"

namespace sans::mask_editor {
namespace {

class TesselBeamStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SANS_DRIVES", TESSEL_CASES_DIR "/beam_stop_128/expected", 1);
    expected_.reset(128);
    eliminate_disc(expected_, 64, 64, 3.5f);
    eliminate_row(expected_, 10);
    eliminate_sector(expected_, 64, 64, to_radians(-5.0f), to_radians(5.0f));
  }
  void TearDown() override { ::unsetenv("SANS_DRIVES"); }
  formats::Mask expected_{128};
};

TEST_F(TesselBeamStop, StoredMaskIsTheFiguresAndTheRegroupingWalkSeesIt) {
  formats::Mask stored(128);
  ASSERT_EQ(formats::read_mask_file("C:\\DATA\\BEAMSTOP", stored), formats::MaskFileStatus::ok);
  EXPECT_TRUE(std::equal(stored.words().begin(), stored.words().end(), expected_.words().begin()));
  auto walker = formats::MaskWalker::open("C:\\DATA\\BEAMSTOP", 128);
  ASSERT_TRUE(walker.has_value());
  int bad_cells = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      bool bad = false;
      ASSERT_TRUE(walker->next_bit(bad));
      EXPECT_EQ(bad, expected_.is_bad(x, y)) << x << "," << y;
      bad_cells += bad;
    }
  }
  EXPECT_EQ(bad_cells, 880);
  EXPECT_EQ(walker->records_read(), 8);
}

TEST_F(TesselBeamStop, PictureShowsExactlyTheGoodCells) {
  formats::Mask stored(128);
  ASSERT_EQ(formats::read_mask_file("C:\\DATA\\BEAMSTOP", stored), formats::MaskFileStatus::ok);
  std::istringstream in;
  std::ostringstream out;
  platform::Console console(in, out, false);
  platform::TekScreen screen(console, platform::GraphicsMode::tek);
  platform::TekKit kit(screen);
  Plotter plotter(kit, screen);
  const std::vector<int> batches =
      draw_mask_picture(plotter, screen, stored, 128, "C:\\DATA\\BEAMSTOP");
  int drawn = 0;
  for (int b : batches) drawn += b;
  EXPECT_EQ(drawn, 128 * 128 - 880);
  // The "+" markers inside the frame, each 2 units left of and 5 units below the screen point
  // 100 + x * 630 / 127 (and the same for y) of its cell: mapped back to cells.
  const testing_tek::Shown tek = testing_tek::decode(out.str());
  formats::Mask shown(128);
  for (int k = 1; k <= 2048; ++k) shown.set_word(k, 255);
  int markers = 0;
  for (const auto& c : tek.chars) {
    if (c.c != '+' || c.x > 740) continue;
    const int cx = static_cast<int>(std::lround((c.x + 2 - 100) * 127.0 / 630.0));
    const int cy = static_cast<int>(std::lround((c.y + 5 - 50) * 127.0 / 630.0));
    ASSERT_TRUE(cx >= 0 && cx < 128 && cy >= 0 && cy < 128);
    const formats::CellAddress a = formats::cell_address(16, cx, cy);
    shown.set_word(a.word, static_cast<std::int16_t>(shown.word(a.word) & ~(1 << a.bit)));
    ++markers;
  }
  EXPECT_EQ(markers, drawn);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      EXPECT_EQ(shown.is_good(x, y), stored.is_good(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace sans::mask_editor
