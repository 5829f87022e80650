#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sans/platform/errors.h"
#include "sans/ring_conversion/ring_run.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::ring_conversion {
namespace {

using runtime::basic::ItemReader;

// Four count lines whose counts stand at columns 1, 10, ... 64; line i, count j is
// (8i + j + 1)^2 so that every square root is exact.
std::string count_lines() {
  std::string out;
  for (int i = 0; i < kCountLines; ++i) {
    std::string line;
    for (int j = 0; j < kCountsPerLine; ++j) {
      std::string n = std::to_string((8 * i + j + 1) * (8 * i + j + 1));
      n.resize(9, ' ');
      line += n;
    }
    while (line.back() == ' ') line.pop_back();
    out += line + "\r\n";
  }
  return out;
}

const std::string kHeader = "512,ECHANTILLON A,20000,600,1.5,x,05/12/2026 14:30:00,2.0,10.0,z\r\n";

RawRun read(const std::string& text) {
  ItemReader in(text, "E:\\DATA\\LA0512");
  return read_raw_run(in);
}

std::string rejection(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunRejected& r) {
    return r.what();
  }
  return "";
}

TEST(RingRunNames, RawAndSpectrumNames) {
  EXPECT_EQ(raw_file_name("E", 512), "E:\\DATA\\LA0512");
  EXPECT_EQ(raw_file_name("e", 7), "e:\\DATA\\LA0007");
  EXPECT_EQ(raw_file_name("E", 12345), "E:\\DATA\\LA2345");
  EXPECT_EQ(spectrum_name("0512", 0), "LA0512.00");
  EXPECT_EQ(spectrum_name("0512", 2), "LA0512.02");
  EXPECT_EQ(spectrum_name("0512", 99), "LA0512.99");
  EXPECT_EQ(four_digit_run_text("512"), "0512");
  EXPECT_EQ(four_digit_run_text(""), "0000");
  EXPECT_EQ(four_digit_run_text("12345"), "2345");
}

TEST(RingRunDate, RebuildsTheDateField) {
  struct Case {
    const char* h7;
    const char* field;
  };
  const std::vector<Case> cases = {
      {"05/12/2026 14:30:00", "12-05/202614:30:00"},  // day/month/year becomes month-day
      {"05/12/202614:30:00", "12-05/202614:30:00"},   // exactly 18 characters
      {"05/12/2026 - 14:30:00", "12-05/202614:30:00"},
  };
  for (const auto& c : cases) {
    std::string field = date_field(c.h7);
    EXPECT_EQ(field, c.field) << c.h7;
    EXPECT_EQ(field.size(), 18u);
  }
  EXPECT_NE(rejection([] { date_field("05/12/2026 14:30"); }), "");
  EXPECT_NE(rejection([] { date_field(""); }), "");
}

TEST(RingRunRead, HeaderFieldsAndCounts) {
  RawRun raw = read(kHeader + count_lines());
  EXPECT_EQ(raw.header[0], "512");
  EXPECT_EQ(raw.header[1], "ECHANTILLON A");
  EXPECT_EQ(raw.header[6], "05/12/2026 14:30:00");
  EXPECT_EQ(raw.header[9], "z");
  for (int k = 0; k < kCounts; ++k) EXPECT_EQ(raw.counts[k], static_cast<float>((k + 1) * (k + 1)));

  // One field per line reads the same; leading blanks of the count lines are skipped.
  RawRun same = read(
      "512\r\nECHANTILLON A\r\n20000\r\n600\r\n1.5\r\nx\r\n05/12/2026 14:30:00\r\n"
      "2.0\r\n10.0\r\nz\r\n" +
      count_lines());
  EXPECT_EQ(same.header, raw.header);
  EXPECT_EQ(same.counts, raw.counts);
}

TEST(RingRunRead, BadCountLinesAreRejectedAndShortFilesAreError62) {
  std::string lines = count_lines();
  // Line 2 cut after its seventh count.
  std::size_t start2 = lines.find("\r\n") + 2;
  std::string short_line = lines;
  short_line.erase(start2 + 63, lines.find("\r\n", start2) - start2 - 63);
  EXPECT_EQ(rejection([&] { read(kHeader + short_line); }),
            "LIGNE DE COMPTAGES 2 TROP COURTE (COLONNE 64)");
  std::string letters = lines;
  letters.replace(start2 + 18, 3, "1O0");
  EXPECT_EQ(rejection([&] { read(kHeader + letters); }),
            "COMPTAGE NON NUMERIQUE LIGNE 2 COLONNE 19 : \"1O0     \"");
  // A count line holding a comma ends at it, and is then too short.
  std::string comma = lines;
  comma[start2 + 30] = ',';
  EXPECT_NE(rejection([&] { read(kHeader + comma); }), "");
  try {
    read(kHeader + lines.substr(0, lines.find("\r\n", start2) + 2));
    FAIL() << "no error for a file without its last count lines";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.number(), platform::err::input_past_end);
  }
}

TEST(RingRunHeader, NumbersAndTheirFaults) {
  RawRun raw = read(kHeader + count_lines());
  RunValues v = interpret_header(raw);
  EXPECT_EQ(v.run_text, "0512");
  EXPECT_FLOAT_EQ(v.monitor, 2.0f);
  EXPECT_FLOAT_EQ(v.h5_value, 1.5f);
  EXPECT_FLOAT_EQ(v.distance, 2.0f);
  EXPECT_FLOAT_EQ(v.wavelength, 10.0f);
  EXPECT_EQ(v.date_field, "12-05/202614:30:00");

  struct Fault {
    int field;  // 1-based
    const char* text;
    const char* message;
  };
  const std::vector<Fault> faults = {
      {3, "ABC", "CHAMP H3 NON NUMERIQUE : \"ABC\""},
      {3, "0", "MONITEUR NUL (H3)"},
      {5, "1.5x", "CHAMP H5 NON NUMERIQUE : \"1.5x\""},
      {8, "", "CHAMP H8 NON NUMERIQUE : \"\""},
      {8, "0.0", "DISTANCE NULLE (H8)"},
      {9, "0", "LONGUEUR D'ONDE NULLE (H9)"},
      {7, "05/12/26 14:30", "DATE (H7) TROP COURTE : \"05/12/26 14:30\""},
      // The run text names the spectrum file: it must be four digits.
      {1, "1\\23", "NUMERO DE SPECTRE INCORRECT (H1)"},
      {1, "12/4", "NUMERO DE SPECTRE INCORRECT (H1)"},
      {1, "5 12", "NUMERO DE SPECTRE INCORRECT (H1)"},
      // Texts copied into the header line must not break it.
      {2, "TITRE\r\nSUITE", "CARACTERE DE CONTROLE DANS LE CHAMP H2"},
      {4, "6\t00", "CARACTERE DE CONTROLE DANS LE CHAMP H4"},
      // Numbers beyond the single-precision range would be written as INF.
      {3, "1e45", "CHAMP H3 HORS LIMITES : \"1e45\""},
      {5, "-1e39", "CHAMP H5 HORS LIMITES : \"-1e39\""},
      {8, "1e39", "CHAMP H8 HORS LIMITES : \"1e39\""},
  };
  for (const auto& f : faults) {
    RawRun bad = raw;
    bad.header[static_cast<std::size_t>(f.field - 1)] = f.text;
    EXPECT_EQ(rejection([&] { interpret_header(bad); }), f.message) << f.field;
  }
}

TEST(RingRunCompute, RingsQIntensityAndError) {
  RawRun raw = read(kHeader + count_lines());
  RunValues v = interpret_header(raw);  // D = 2 m, lambda = 10 A, M = 2
  RingSpectrum s = compute_rings(v, raw.counts);
  // Ring 1: r = 3 cm, Q = 4 pi sin(0.5 atan(0.015)) / 10.
  EXPECT_NEAR(s.q[0], 0.009424, 5e-7);
  double q30 = 4 * M_PI * std::sin(0.5 * std::atan(32.0 / 200.0)) / 10.0;
  EXPECT_NEAR(s.q[29], q30, 1e-7);
  // Ring h uses C(h + 1) = (h + 1)^2: I = (h + 1)^2 / ((h + 2) M), E = (h + 1) / ((h + 2) M).
  for (int h = 1; h <= kRings; ++h) {
    float r = static_cast<float>(h + 2);
    EXPECT_FLOAT_EQ(s.intensity[h - 1], static_cast<float>((h + 1) * (h + 1)) / (r * 2.0f)) << h;
    EXPECT_FLOAT_EQ(s.error[h - 1], static_cast<float>(h + 1) / (r * 2.0f)) << h;
  }
  // C(1) and C(32) take no part.
  RawRun other = raw;
  other.counts[0] = -5;
  other.counts[31] = 1e9f;
  RingSpectrum same = compute_rings(v, other.counts);
  EXPECT_EQ(same.intensity, s.intensity);
  // A negative count used by a ring has no square root: the run is refused, naming the ring.
  other.counts[5] = -1;
  try {
    compute_rings(v, other.counts);
    FAIL() << "no refusal for a negative count";
  } catch (const RunRejected& e) {
    EXPECT_STREQ(e.what(), "COMPTAGE NEGATIF (ANNEAU 5)");
  }
}

TEST(RingRunCompute, ARunWhoseQIOrEWouldNotBeFiniteIsRefused) {
  // Extreme but numeric fields: no spectrum of such a run may hold INF or NAN.
  struct Extreme {
    int field;  // 1-based header field, or 0 for the count of ring 1
    const char* text;
  };
  const std::vector<Extreme> extremes = {
      {9, "1e-45"},  // a wavelength that divides Q into an infinity
      {3, "1e-40"},  // a monitor that divides I and E into infinities
      {0, "1e39"},   // a count beyond the single-precision range
  };
  for (const auto& e : extremes) {
    RawRun raw = read(kHeader + count_lines());
    if (e.field > 0) {
      raw.header[static_cast<std::size_t>(e.field - 1)] = e.text;
    } else {
      raw.counts[1] = std::numeric_limits<float>::infinity();
    }
    const std::string message =
        rejection([&] { compute_rings(interpret_header(raw), raw.counts); });
    EXPECT_EQ(message.rfind("Q, I OU E NON FINI (ANNEAU ", 0), 0u) << e.text << ": " << message;
  }
}

TEST(RingRunFile, SpectrumFileByteForByte) {
  RawRun raw = read(kHeader + count_lines());
  RunValues v = interpret_header(raw);
  RingSpectrum s = compute_rings(v, raw.counts);
  std::string text = spectrum_file_text("LA0512.02", raw, v, s);
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < text.size();) {
    std::size_t e = text.find("\r\n", p);
    ASSERT_NE(e, std::string::npos);
    lines.push_back(text.substr(p, e - p));
    p = e + 2;
  }
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0],
            "LA0512.02,ECHANTILLON,20000   ,600     ,  1.5000,12-05/202614:30:00,  2.00, 10.00,"
            " 64.00, 64.00,  1.00,  1.0000,030");
  EXPECT_EQ(lines[0].size(), 115u);
  for (std::size_t column : {10, 22, 31, 40, 49, 68, 75, 82, 89, 96, 103, 112}) {
    EXPECT_EQ(lines[0][column - 1], ',') << column;
  }
  // Ring 1: Q = .009424, I = 4 / 6, E = 2 / 6.
  EXPECT_EQ(lines[1], "+.9424E-02,+.6667E+00,+.3333E+00");
  // Ring 30: C(31) = 961, r = 32: I = 961 / 64 = 15.015625, E = 31 / 64 = .484375.
  EXPECT_EQ(lines[30].substr(10), ",+.1502E+02,+.4844E+00");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 32u) << lines[i];
}

}  // namespace
}  // namespace sans::ring_conversion
