// A spectrum file cut inside the last line it is read to: refused as incomplete (62), with the
// file and the line named, by the checked reading (corrix) and the unchecked one (grafel).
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

}  // namespace
