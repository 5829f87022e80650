#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sans/formats/settings.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"

namespace sans::formats {
namespace {

TEST(SettingsLine, WritesTextsQuotedAndNumbersBare) {
  EXPECT_EQ(SettingsLine().text("TOZI").text("C").text("N").text("").str(),
            "\"TOZI\",\"C\",\"N\",\"\"\r\n");
  EXPECT_EQ(SettingsLine()
                .number(12)
                .number(15)
                .text("VGA, Paradise")
                .text("TOLA")
                .text("C")
                .number(1)
                .number(0)
                .text("S")
                .str(),
            "12,15,\"VGA, Paradise\",\"TOLA\",\"C\",1,0,\"S\"\r\n");
  EXPECT_EQ(SettingsLine().number(0.5f).number(-2.5).number(1e7f).number(-3).str(),
            ".5,-2.5,1E+07,-3\r\n");
  EXPECT_EQ(SettingsLine().text("a\"b").str(), "\"ab\"\r\n");
}

TEST(SettingsLine, SplitDropsQuotesAndKeepsQuotedCommas) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_settings_line("\"TOZI\",\"C\",\"N\",\"\""), (V{"TOZI", "C", "N", ""}));
  EXPECT_EQ(split_settings_line("12,15,\"VGA, Paradise\",\"TOLA\", \"C\",1,0,\"S\""),
            (V{"12", "15", "VGA, Paradise", "TOLA", "C", "1", "0", "S"}));
  EXPECT_EQ(split_settings_line("a,,b"), (V{"a", "", "b"}));
  EXPECT_EQ(split_settings_line(""), V{});
  EXPECT_EQ(split_settings_line("\"unclosed"), V{"unclosed"});
}

TEST(SettingsFile, RoundTripThroughTheDrives) {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("settings_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "C" / "DATA");
  ::setenv("SANS_DRIVES", root.c_str(), 1);
  EXPECT_THROW(
      {
        try {
          read_settings("c:\\data\\corrix.asc");
        } catch (const platform::IoError& e) {
          EXPECT_EQ(e.number(), platform::err::file_not_found);
          throw;
        }
      },
      platform::IoError);
  write_settings("c:\\data\\corrix.asc", SettingsLine().text("TOZI").text("C").text("O").text("x"));
  EXPECT_EQ(platform::read_file("C:\\DATA\\CORRIX.ASC"), "\"TOZI\",\"C\",\"O\",\"x\"\r\n");
  EXPECT_EQ(read_settings("C:\\DATA\\CORRIX.ASC"),
            (std::vector<std::string>{"TOZI", "C", "O", "x"}));
  // Rewriting replaces the whole line.
  write_settings("c:\\data\\corrix.asc", SettingsLine().text("TOLA").text("D").text("N").text(""));
  EXPECT_EQ(read_settings("c:\\data\\corrix.asc"),
            (std::vector<std::string>{"TOLA", "D", "N", ""}));
  std::filesystem::remove_all(root);
  ::unsetenv("SANS_DRIVES");
}

}  // namespace
}  // namespace sans::formats
