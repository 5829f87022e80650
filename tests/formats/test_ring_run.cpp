#include "sans/formats/ring_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sans::formats::read_ring_run;
using sans::formats::RingRunFault;

const std::string kHeader = "512,A,20000,600,1.5,x,05/12/2026 14:30:00,2.0,10.0,z\r\n";

// Four count lines of eight 8-character counts, one blank apart; `line` replaced by `text`.
std::string run_text(int line = 0, const std::string& text = "") {
  std::string out = kHeader;
  for (int l = 1; l <= 4; ++l) {
    if (l == line) {
      out += text + "\r\n";
      continue;
    }
    for (int j = 0; j < 8; ++j) out += (j ? " " : "") + std::string("     100");
    out += "\r\n";
  }
  return out;
}

TEST(RingRunCodec, TheFaultNamesTheCountLineTheColumnAndTheWindow) {
  struct Case {
    std::string line3;
    RingRunFault::Kind kind;
    std::size_t column;
    std::string window;
  };
  const Case cases[] = {
      // The leading blanks of a count line are skipped, as the item reader skips them.
      {"     100      100", RingRunFault::Kind::count_line_short, 19, ""},
      {"100      1O0", RingRunFault::Kind::count_not_numeric, 10, "1O0"},
  };
  for (const Case& c : cases) {
    sans::runtime::basic::ItemReader in(run_text(3, c.line3));
    const auto reading = read_ring_run(in);
    EXPECT_FALSE(reading.ok()) << c.line3;
    EXPECT_EQ(reading.fault.kind, c.kind) << c.line3;
    EXPECT_EQ(reading.fault.line, 3) << c.line3;
    EXPECT_EQ(reading.fault.column, c.column) << c.line3;
    EXPECT_EQ(reading.fault.window, c.window) << c.line3;
  }
  sans::runtime::basic::ItemReader whole(run_text());
  const auto reading = read_ring_run(whole);
  ASSERT_TRUE(reading.ok());
  EXPECT_EQ(reading.run.header[6], "05/12/2026 14:30:00");
  EXPECT_EQ(reading.run.counts[31], 100.0f);
}

}  // namespace
