#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sans/plotting/grafel_settings.h"
#include "sans/plotting/stored_file.h"

namespace sans::plotting {
namespace {

TEST(StoredFile, HeaderPiecesInTheirTemplates) {
  EXPECT_EQ(stored_header_line("LA9000.01", "12-22-2026", "12:34:56", 7),
            "LA9000.01,           ,00000001,00000001,  1.0000,12-22-202612:34:56,  2.50,"
            " 10.00,  1.00,  1.00,  1.00,  1.0000,007\r\n");
  // A count of more than three digits keeps all of them.
  const std::string big = stored_header_line("LA9000.01", "12-22-2026", "12:34:56", 1350);
  EXPECT_EQ(big.substr(big.size() - 7), ",1350\r\n");
}

TEST(StoredFile, OneLinePerPointAfterTheSuppressedOnesMarkedIncluded) {
  std::vector<Spectrum> spectra(3);
  for (Spectrum& s : spectra) {
    for (int i = 0; i < 50; ++i) s.add_point(0, 0, 0);
    for (int i = 0; i < 50; ++i) {
      s.xt[i] = 0.012345;
      s.yt[i] = 2;
      s.yl[i] = 2.5;
    }
  }
  spectra[1].xt[20] = kMarked;
  const std::string text = stored_point_lines(spectra, 5);
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 135u);
  EXPECT_EQ(text.substr(0, 34), "+.1235E-01,+.2000E+01,+.5000E+00\r\n");
  EXPECT_NE(text.find("-.1000E+03,+.2000E+01,+.5000E+00\r\n"), std::string::npos);
}

TEST(StoredFile, NameParts) {
  EXPECT_EQ(stored_extension(1), ".01");
  EXPECT_EQ(stored_extension(42), ".42");
  EXPECT_EQ(stored_number(""), "9000");
  EXPECT_EQ(stored_number("12"), "0012");
  EXPECT_EQ(stored_number("123456"), "3456");
}

TEST(Settings, NineItemsBothWays) {
  GrafelSettings s;
  s.screen_mode = 3;
  s.card_name = "Hercule";
  s.experiment = "TOLA";
  s.prefix = "LA";
  s.volume = "D";
  s.spectra = 4;
  s.points_to_suppress = 5;
  s.trace = "C";
  const std::string line = settings_line(s).str();
  EXPECT_EQ(line, "3,15,\"Hercule\",\"TOLA\",\"LA\",\"D\",4,5,\"C\"\r\n");
  const SettingsRead back =
      settings_from_items(formats::split_settings_line(line.substr(0, line.size() - 2)));
  EXPECT_TRUE(back.complete);
  EXPECT_EQ(back.settings.screen_mode, 3);
  EXPECT_EQ(back.settings.card_name, "Hercule");
  EXPECT_EQ(back.settings.volume, "D");
  EXPECT_EQ(back.settings.spectra, 4);
  EXPECT_EQ(back.settings.points_to_suppress, 5);
  EXPECT_EQ(back.settings.trace, "C");
}

TEST(Settings, ShortOrOutOfRangeFilesAreMended) {
  const SettingsRead short_file = settings_from_items({"12", "15", "VGA, Paradise"});
  EXPECT_FALSE(short_file.complete);
  EXPECT_EQ(short_file.settings.experiment, "TOZI");
  EXPECT_EQ(short_file.settings.prefix, "ZI");
  EXPECT_EQ(short_file.settings.spectra, 1);
  const SettingsRead many =
      settings_from_items({"12", "15", "VGA, Paradise", "TOLA", "LA", "C", "25", "0", "S"});
  EXPECT_TRUE(many.spectra_limited);
  EXPECT_EQ(many.settings.spectra, 10);
}

}  // namespace
}  // namespace sans::plotting
