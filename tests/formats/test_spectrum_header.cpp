#include "sans/formats/spectrum_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sans::formats::NumberEdit;
using sans::formats::spectrum_header_line;
using sans::formats::spectrum_point_line;
using sans::formats::SpectrumHeader;

SpectrumHeader sample_header() {
  SpectrumHeader h;
  h.name = "ZI0500.03";
  h.title = "EAU LEGERE";  // one short: blank-filled
  h.monitor = "00012345";
  h.time = "  001200";
  h.prefactor = 0.5;
  h.date_time = "12-05/202614:30:00";
  h.distance = 2.5;
  h.wavelength = 10;
  h.x0 = 64.25;
  h.y0 = 63.5;
  h.ring_width = 1;
  h.concentration = 1;
  h.points = 30;
  return h;
}

TEST(SpectrumHeader, BothEditsKeepTheLayoutAndDifferOnlyInTheirNumbers) {
  const SpectrumHeader h = sample_header();
  EXPECT_EQ(spectrum_header_line(h, NumberEdit::fixed_point),
            "ZI0500.03,EAU LEGERE ,00012345,  001200,   .5000,12-05/202614:30:00,  2.50, 10.00,"
            " 64.25, 63.50,  1.00,  1.0000, 30\r\n");
  EXPECT_EQ(spectrum_header_line(h, NumberEdit::picture),
            "ZI0500.03,EAU LEGERE ,00012345,  001200,  0.5000,12-05/202614:30:00,  2.50, 10.00,"
            " 64.25, 63.50,  1.00,  1.0000,030\r\n");
  EXPECT_EQ(spectrum_header_line(h, NumberEdit::picture).size(), 117u);
}

TEST(SpectrumHeader, TextsAreCutToTheirFieldAndALargeCountKeepsItsDigits) {
  SpectrumHeader h = sample_header();
  h.title = "A TITLE LONGER THAN ELEVEN";
  h.points = 1234;
  const std::string line = spectrum_header_line(h, NumberEdit::picture);
  EXPECT_EQ(line.substr(10, 12), "A TITLE LON,");
  EXPECT_TRUE(line.ends_with(",1234\r\n")) << line;
  const std::string fixed = spectrum_header_line(h, NumberEdit::fixed_point);
  EXPECT_TRUE(fixed.ends_with(",***\r\n")) << fixed;
}

TEST(SpectrumHeader, PointLinesOfBothEdits) {
  EXPECT_EQ(spectrum_point_line(0.012345, 56.78, 1, NumberEdit::picture),
            "+.1235E-01,+.5678E+02,+.1000E+01\r\n");
  EXPECT_EQ(spectrum_point_line(0.012345, 56.78, 1, NumberEdit::fixed_point),
            " .1235E-01  .5678E+02  .1000E+01\r\n");
}

}  // namespace
