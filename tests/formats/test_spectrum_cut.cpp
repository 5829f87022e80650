// A spectrum file cut inside the last line it is read to: refused as incomplete (62), with the
// file and the line named, by the checked reading (corrix) and the unchecked one (grafel); and
// the checked reading that keeps the header text, in one pass.
#include <gtest/gtest.h>

#include <string>

#include "sans/formats/spectrum_file.h"
#include "sans/platform/errors.h"

namespace {

namespace fm = sans::formats;
namespace basic = sans::runtime::basic;

const std::string kHeader =
    "  0500. 1,TOZI  eau  ,  100000,     600,  1.0000,12-22-2026ABCDEFGH,  5.00,  6.00, 32.15, "
    "31.90,  1.00,   .5000,";
const std::string kPoints =
    " .1000E-01  .2500E+01  .3000E-01\r\n"
    " .2000E-01  .1250E+01  .2236E-01\r\n";

struct Case {
  const char* name;
  std::string text;
  std::size_t cut_line;     // 0: read whole
  float last_error = 0;      // read whole: the last error read
  const char* explanation = "";
};

TEST(SpectrumCut, ALastLineShorterThanItsFieldsIsDamaged) {
  const std::string whole = kHeader + "  2\r\n" + kPoints;
  const std::string grafel = kHeader + "  1\r\n" + kPoints;  // a count below the lines
  const Case cases[] = {
      {"whole", whole, 0, 0.02236f},
      {"cut inside the last error", whole.substr(0, whole.size() - 6), 3, 0,
       "Spectre C:\\DATA\\ZI0500.01 incomplet : ligne 3 coupee (28 caracteres sur 32)"},
      {"cut inside the exponent", whole.substr(0, whole.size() - 3), 3},
      {"the last line without its line end", whole.substr(0, whole.size() - 2), 0, 0.02236f},
      {"the last line without its LF", whole.substr(0, whole.size() - 1), 0, 0.02236f},
      {"a line not read is cut", grafel.substr(0, grafel.size() - 6), 0, 0.03f},
      {"no points, whole", kHeader + "  0\r\n", 0},
      // corrix writes the count on three digits: 064 cut to 0.
      {"no points, the count cut", kHeader + "0", 1, 0,
       "Spectre C:\\DATA\\ZI0500.01 incomplet : ligne 1 coupee (113 caracteres)"},
  };
  for (const bool checked : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (checked ? ", checked" : ", unchecked"));
      basic::ItemReader in(c.text, "C:\\DATA\\ZI0500.01");
      try {
        const fm::SpectrumData data = fm::read_spectrum(in, {.max_points = 256, .checked = checked});
        EXPECT_EQ(c.cut_line, 0u) << "read whole";
        if (data.points > 0) {
          EXPECT_FLOAT_EQ(static_cast<float>(data.error.back()), c.last_error);
        }
      } catch (const fm::SpectrumFileError& error) {
        EXPECT_EQ(error.cut_line(), c.cut_line) << error.explanation();
        EXPECT_EQ(error.number(), sans::platform::err::input_past_end);
        if (*c.explanation) {
          EXPECT_EQ(error.explanation(), c.explanation);
        }
      }
    }
  }
}

TEST(SpectrumHeaderText, KeepsEveryItemAndReadsTheNumbersFromIt) {
  const std::string text = kHeader + "  2\r\n" + kPoints;
  const fm::SpectrumReading plain{.max_points = 256, .checked = true};
  fm::SpectrumReading with_text = plain;
  with_text.header_text = true;
  basic::ItemReader a(text, "C:\\DATA\\ZI0500.01");
  basic::ItemReader b(text, "C:\\DATA\\ZI0500.01");
  const fm::SpectrumData read = fm::read_spectrum(a, plain);
  const fm::SpectrumData kept = fm::read_spectrum(b, with_text);
  EXPECT_EQ(kept.header_text[0], "0500. 1");
  EXPECT_EQ(kept.header_text[2], "100000");
  EXPECT_EQ(kept.header_text[3], "600");
  EXPECT_EQ(kept.header_text[12], "2");
  EXPECT_EQ(kept.monitor, read.monitor);
  EXPECT_EQ(kept.time, read.time);
  EXPECT_EQ(kept.concentration, read.concentration);
  EXPECT_EQ(kept.points, read.points);
  EXPECT_EQ(kept.error, read.error);
  for (std::size_t k = 0; k < read.items.size(); ++k) {
    if (k != 2 && k != 3) {
      EXPECT_EQ(kept.header_text[k], read.items[k]) << k;
    }
  }
}

TEST(SpectrumHeaderText, FaultsOfTheHeaderAreToldApart) {
  struct Case {
    const char* name;
    std::string text;
    int number;
    bool in_header;
    const char* rejected;
    const char* item13;  // the point count as read before the fault
  };
  const Case cases[] = {
      {"a monitor that is not a number",
       "  0500. 1,TOZI,  1OOOOO,     600,  1.0,d,  5.00,  6.00, 32, 31,  1,  .5,  2\r\n" + kPoints,
       13, true, "1OOOOO", ""},
      {"twelve items", kHeader + "\r\n", 62, true, "", ""},
      {"more points than held", kHeader + "  999\r\n" + kPoints, 9, false, "", "999"},
      {"fewer points than announced", kHeader + "  3\r\n" + kPoints, 62, false, "", "3"},
  };
  fm::SpectrumReading reading{.max_points = 256, .checked = true};
  reading.header_text = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    basic::ItemReader in(c.text, "C:\\DATA\\ZI0500.01");
    fm::SpectrumData data;
    try {
      fm::read_spectrum(in, reading, data);
      ADD_FAILURE() << "read whole";
    } catch (const fm::SpectrumFileError& error) {
      EXPECT_EQ(error.number(), c.number);
      EXPECT_EQ(error.in_header(), c.in_header);
      EXPECT_EQ(error.rejected_item(), c.rejected);
      EXPECT_EQ(data.header_text[12], c.item13);
    }
  }
}

}  // namespace
