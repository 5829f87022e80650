// The cell operations: exactly which cells each figure eliminates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "sans/formats/mask_file.h"
#include "sans/mask_editor/operations.h"

namespace sans::mask_editor {
namespace {

// The table drives one parameterised test: it applies each operation to a fresh mask of n by n
// cells, where nothing is eliminated yet, then asks the predicate about every cell. A case
// therefore fails on cells missed as well as on cells wrongly hit. The plain tests after it check
// what the table leaves out: word values, repeated operations on one mask, strip edges and single
// precision rounding.
struct OperationCase {
  std::string name;
  int n;
  std::function<int(formats::Mask&)> operation;
  // Called only with x and y in 0 ... n-1, so a case may leave out bounds that the mask edge
  // already sets: rows 60 ... 63 of 64 are just y >= 60.
  std::function<bool(int x, int y)> eliminated;  // the cells expected bad afterwards
};

float deg(float d) {
  return to_radians(d);
}

// Built on the first call, so the suite instantiation below gets a complete table without
// depending on the initialisation order of static objects.
const std::vector<OperationCase>& operation_cases() {
  static const std::vector<OperationCase> cases = {
      {"cell_127_127", 128, [](formats::Mask& m) { return eliminate_cell(m, 127, 127); },
       [](int x, int y) { return x == 127 && y == 127; }},
      {"cell_0_0", 64, [](formats::Mask& m) { return eliminate_cell(m, 0, 0); },
       [](int x, int y) { return x == 0 && y == 0; }},
      {"row_5_of_64", 64, [](formats::Mask& m) { return eliminate_row(m, 5); },
       [](int, int y) { return y == 5; }},
      {"column_9_of_128", 128, [](formats::Mask& m) { return eliminate_column(m, 9); },
       [](int x, int) { return x == 9; }},
      {"rectangle_whole_128", 128,
       [](formats::Mask& m) { return eliminate_rectangle(m, 0, 127, 0, 127); },
       [](int, int) { return true; }},
      {"rectangle_3_5_by_60_63", 64,
       [](formats::Mask& m) { return eliminate_rectangle(m, 3, 5, 60, 63); },
       [](int x, int y) { return x >= 3 && x <= 5 && y >= 60; }},
      {"sector_0_0_at_64_64", 128,
       [](formats::Mask& m) { return eliminate_sector(m, 64, 64, deg(0), deg(0)); },
       [](int x, int y) { return y == 64 && x != 64; }},
      {"sector_minus90_90_at_64_64", 128,
       [](formats::Mask& m) { return eliminate_sector(m, 64, 64, deg(-90), deg(90)); },
       [](int, int) { return true; }},
      {"sector_45_90_at_64_64", 128,
       [](formats::Mask& m) { return eliminate_sector(m, 64, 64, deg(45), deg(90)); },
       // the column of the origin, and the cells at 45 degrees or steeper on both sides
       [](int x, int y) {
         // A positive product means the same sign on both axes, so the sector covers opposite
         // quadrants: (70, 70) and (58, 57) are bad, while (70, 69) is too flat and stays good.
         const int dx = x - 64, dy = y - 64;
         return dx == 0 || (dx * dy > 0 && std::abs(dy) >= std::abs(dx));
       }},
      {"sector_89_90_origin_beyond", 64,
       [](formats::Mask& m) { return eliminate_sector(m, 100, 100, deg(89), deg(90)); },
       [](int x, int) { return x == 100; }},  // no cell lies that steeply: nothing
      {"disc_radius_1", 128, [](formats::Mask& m) { return eliminate_disc(m, 64, 64, 1.0f); },
       [](int x, int y) { return x == 64 && y == 64; }},
      {"disc_radius_1_5", 128, [](formats::Mask& m) { return eliminate_disc(m, 64, 64, 1.5f); },
       [](int x, int y) { return std::abs(x - 64) <= 1 && std::abs(y - 64) <= 1; }},
      {"disc_radius_0", 128, [](formats::Mask& m) { return eliminate_disc(m, 64, 64, 0.0f); },
       [](int, int) { return false; }},
      {"disc_negative_radius", 128,
       [](formats::Mask& m) { return eliminate_disc(m, 64, 64, -3.0f); },
       [](int, int) { return false; }},
      {"disc_radius_3_at_corner", 64,
       [](formats::Mask& m) { return eliminate_disc(m, 0, 63, 3.0f); },
       [](int x, int y) { return x * x + (y - 63) * (y - 63) < 9; }},
      {"disc_huge_radius", 64, [](formats::Mask& m) { return eliminate_disc(m, 10, 10, 1e30f); },
       [](int, int) { return true; }},
      {"strip_angle_0_from_0_10_width_5", 128,
       [](formats::Mask& m) { return keep_strip(m, strip_through(deg(0), 0, 10, 5.0f)); },
       [](int, int y) { return y < 10 || y > 15; }},
      // A negative width keeps the cells between the two lines, the upper edge lying below the
      // given cell, whatever the sign of the angle.
      {"strip_negative_width_angle_0", 64,
       [](formats::Mask& m) { return keep_strip(m, strip_through(deg(0), 0, 10, -2.0f)); },
       [](int, int y) { return y < 8 || y > 10; }},
      // Through (0, 40) at +30 and -30 degrees, width -2.5: kept between y = 40 + x tan(a) and
      // the line 2.5 / cos(30) = 2.89 cells below it.
      {"strip_negative_width_angle_30", 64,
       [](formats::Mask& m) { return keep_strip(m, strip_through(deg(30), 0, 40, -2.5f)); },
       [](int x, int y) {
         // Signed vertical distance from the upper edge. At x = 0 the kept range is 37.11 ... 40,
         // so rows 38, 39 and 40 stay good.
         const double above = y - (40.0 + x * std::tan(std::numbers::pi / 6.0));
         return above > 0.0 || above < -2.5 / std::cos(std::numbers::pi / 6.0);
       }},
      {"strip_negative_width_angle_minus_30", 64,
       [](formats::Mask& m) { return keep_strip(m, strip_through(deg(-30), 0, 40, -2.5f)); },
       [](int x, int y) {
         // The upper edge now falls with x: at x = 30 it is at 22.68 and the lower one at 19.79,
         // which keeps rows 20, 21 and 22.
         const double above = y - (40.0 - x * std::tan(std::numbers::pi / 6.0));
         return above > 0.0 || above < -2.5 / std::cos(std::numbers::pi / 6.0);
       }},
  };
  return cases;
}

// Its tests register under Table/TesselOperations, so the plain tests below can share the name
// without sharing this fixture.
class TesselOperations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(TesselOperations, EliminateExactlyTheirCells) {
  const OperationCase& c = GetParam();
  formats::Mask m(c.n);
  // Figures that eliminate nothing, such as a disc of radius 0, must return 0 too.
  ASSERT_EQ(c.operation(m), 0);
  std::vector<std::string> wrong;
  for (int y = 0; y < c.n; ++y) {
    for (int x = 0; x < c.n; ++x) {
      // Keeps the first ten mismatches only, so that a badly wrong figure still gives a readable
      // message.
      if (m.is_bad(x, y) != c.eliminated(x, y) && wrong.size() < 10) {
        wrong.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ")");
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << "cells wrongly set or left: " << ::testing::PrintToString(wrong);
  // A word carries eight cells in its low byte. A negative word is sign-extended before the test,
  // so a set top bit shows up as well.
  for (std::int16_t w : m.words()) EXPECT_EQ(w & ~0xFF, 0) << "high byte touched";
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TesselOperations, ::testing::ValuesIn(operation_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(TesselOperations, WordsOfTheFirstCases) {
  formats::Mask m128(128);
  eliminate_cell(m128, 127, 127);
  // Words count from 1, with 16 to a row of 128 cells: 127 * 16 + 127 / 8 + 1 = 2048, and 127 % 8
  // = 7 gives bit value 128.
  EXPECT_EQ(m128.word(2048), 128);
  formats::Mask m64(64);
  eliminate_row(m64, 5);
  // With 8 words to a row of 64 cells, row 5 starts at 5 * 8 + 1 = 41.
  for (int k = 1; k <= 512; ++k) EXPECT_EQ(m64.word(k), k >= 41 && k <= 48 ? 255 : 0) << k;
}

TEST(TesselOperations, RowOverwritesWhateverTheWordsHeld) {
  formats::Mask m(64);
  eliminate_cell(m, 3, 2);
  eliminate_row(m, 2);
  // Word 17 already held 8 from cell (3, 2); adding 255 to it would give 263 and spill into the
  // high byte.
  for (int k = 17; k <= 24; ++k) EXPECT_EQ(m.word(k), 255);
}

TEST(TesselOperations, OperationsOnlyAddEliminatedCells) {
  formats::Mask m(64);
  eliminate_cell(m, 40, 40);
  eliminate_disc(m, 10, 10, 2.0f);
  keep_strip(m, strip_through(deg(0), 0, 30, 20.0f));  // keeps rows 30 ... 50
  // This cell lies in the kept rows, so it stays bad only if keep_strip leaves earlier
  // eliminations alone.
  EXPECT_TRUE(m.is_bad(40, 40));
  EXPECT_TRUE(m.is_bad(10, 10));
  EXPECT_TRUE(m.is_good(41, 40));
}

TEST(TesselOperations, StripEdgesStayGoodAndTiltedStripKeepsItsBand) {
  // 45 degrees through (10, 0), width 2 cells: kept when x*t + b <= y <= x*t + b2.
  const Strip s = strip_through(deg(45), 10, 0, 2.0f);
  EXPECT_FALSE(outside_strip(s, 10, 0));   // the given cell lies on the lower edge
  // At x = 20 the edges are at about 10 and 12.83.
  EXPECT_FALSE(outside_strip(s, 20, 11));  // inside
  EXPECT_TRUE(outside_strip(s, 20, 9));    // below
  EXPECT_TRUE(outside_strip(s, 20, 13));   // above: b2 - b = 2 / sin(45°) = 2.83
  // A falling strip: -30 degrees through (0, 40), width 4.
  const Strip f = strip_through(deg(-30), 0, 40, 4.0f);
  // At x = 0 the lower edge is the given row 40.
  EXPECT_FALSE(outside_strip(f, 0, 42));
  EXPECT_TRUE(outside_strip(f, 0, 39));
  EXPECT_TRUE(outside_strip(f, 30, 40));  // the lower edge is at 40 - 17.3 there; upper 27.9
  // Row 25 is under the given cell's row, but the lower edge has fallen to 22.68 here.
  EXPECT_FALSE(outside_strip(f, 30, 25));
}

TEST(TesselOperations, SinglePrecisionAngles) {
  // Compared exactly: a more precise pi or another order of the operations could change the last
  // bit.
  EXPECT_EQ(to_radians(90.0f), 3.14159f * 90.0f / 180.0f);
  EXPECT_EQ(cell_angle(64, 0, 64, 64), 3.14159f / 2.0f);  // the column of the origin
  // The steepest cell of a 128 detector stays below the limit of 90 degrees.
  EXPECT_LT(cell_angle(65, 127, 64, 0), to_radians(90.0f));
}

TEST(TesselOperations, TruncationTo16BitsHeldAtTheEnds) {
  EXPECT_EQ(truncate_to_int16(2.9f), 2);
  // Converting an out-of-range float to an integer is undefined in C++, so the limits have to be
  // applied before the conversion.
  EXPECT_EQ(truncate_to_int16(40000.0f), 32767);
  EXPECT_EQ(truncate_to_int16(-40000.0f), -32768);
}

}  // namespace
}  // namespace sans::mask_editor
