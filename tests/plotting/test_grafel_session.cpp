// Whole grafel sessions run in the test process, for what a transcript cannot show: the
// content of a stored file whose header holds the current date and time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "sans/platform/console.h"
#include "sans/plotting/grafel.h"
#include "sans/runtime/basic/screen.h"

namespace sans::plotting {
namespace {

namespace fs = std::filesystem;

class GrafelSession : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_ = fs::temp_directory_path() /
              ("grafel-session-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(drives_);
    fs::create_directories(drives_ / "C" / "DATA");
    ::setenv("SANS_DRIVES", drives_.c_str(), 1);
    ::setenv("SANS_PICTURES", drives_.c_str(), 1);
    ::setenv("SANS_GRAPHICS", "png", 1);
  }
  void TearDown() override { fs::remove_all(drives_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(drives_ / "C" / "DATA" / name, std::ios::binary) << text;
  }

  // A spectrum of n points I = 10 + i, with point `zero` (1-based, 0 for none) at I = 0.
  void write_spectrum(const std::string& name, int n, int zero = 0) {
    char header[160];
    std::snprintf(header, sizeof header,
                  "%s,TITRE      ,00123456,  000600,  1.0000,11-03-199814:20:05,  5.00,  6.00,"
                  " 32.00, 32.00,  1.00,  1.0000,%3d\r\n",
                  name.substr(2).c_str(), n);
    std::string text = header;
    for (int i = 1; i <= n; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, " %.4E  %.4E  %.4E\r\n", 0.002 * i,
                    i == zero ? 0.0 : 10.0 + i, 1.0);
      text += line;
    }
    write(name, text);
  }

  std::string run(const std::string& answers) {
    std::istringstream in(answers);
    std::ostringstream out;
    platform::Console console(in, out, false);
    runtime::basic::Screen screen(console);
    try {
      run_grafel(screen);
    } catch (const platform::EndOfInput&) {
      ADD_FAILURE() << "the answers ended early";
    }
    return out.str();
  }

  std::string stored(const std::string& name) {
    std::ifstream file(drives_ / "C" / "DATA" / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static int line_count(const std::string& text) {
    int n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
      ++n;
    return n;
  }

  fs::path drives_;
};

TEST_F(GrafelSession, ThreeSpectraWithFiveSuppressedStore135Lines) {
  write("GRAFELEA.ASC", "12,15,\"VGA, Paradise\",\"TOLA\",\"LA\",\"C\",3,5,\"S\"\r\n");
  for (const char* name : {"LA0700.00", "LA0701.00", "LA0702.00"}) write_spectrum(name, 50);
  // Menu, three identifiers, I(Q), the defaults up to the picture, store with the defaults.
  const std::string out = run("0\n700\n701\n702\n1\n\n\n\n\n\nO\n\n\n\n0\n");
  EXPECT_NE(out.find("   SPECTRE  C:\\data\\LA9000.01   ENREGISTRE"), std::string::npos);
  const std::string file = stored("LA9000.01");
  EXPECT_EQ(line_count(file), 136);
  const std::regex header(
      R"(LA9000\.01,           ,00000001,00000001,  1\.0000,\d\d-\d\d-\d{4}\d\d:\d\d:\d\d,)"
      R"(  2\.50, 10\.00,  1\.00,  1\.00,  1\.00,  1\.0000,135\r\n)");
  EXPECT_TRUE(std::regex_match(file.substr(0, file.find('\n') + 1), header)) << file.substr(0, 120);
  // The first point stored is point 6 of the first spectrum: Q = 0.012, I = 16.
  EXPECT_EQ(file.substr(file.find('\n') + 1, 34), "+.1200E-01,+.1600E+02,+.1000E+01\r\n");
}

TEST_F(GrafelSession, PointCountOnThreeDigitsCountsTheMarkedLinesToo) {
  write("GRAFELEA.ASC", "12,15,\"VGA, Paradise\",\"TOLA\",\"LA\",\"C\",1,0,\"S\"\r\n");
  write_spectrum("LA0710.00", 7);
  write_spectrum("LA0711.00", 7, 3);
  run("0\n710\n1\n\n\n\n\n\nO\n\n\n\n6\n0\n711\n3\n\n\n\n\n\nO\n\n\n\n0\n");
  const std::string plain = stored("LA9000.01");
  EXPECT_EQ(plain.substr(plain.find('\n') - 5, 5), ",007\r");
  EXPECT_EQ(line_count(plain), 8);
  // With 1/I the point at I = 0 is marked: 6 transformed, 7 lines, and the header announces
  // the 7 lines so that a reader gets them all.
  const std::string marked = stored("LA9000.02");
  EXPECT_EQ(marked.substr(marked.find('\n') - 5, 5), ",007\r");
  EXPECT_EQ(line_count(marked), 8);
  EXPECT_NE(marked.find("-.1000E+03,"), std::string::npos);
}

TEST_F(GrafelSession, StoredFileIsReadBackLikeAnySpectrum) {
  write("GRAFELEA.ASC", "12,15,\"VGA, Paradise\",\"TOLA\",\"LA\",\"C\",1,0,\"S\"\r\n");
  write_spectrum("LA0720.00", 12);
  // Store I(Q2), read the stored file back and plot it as I(Q): the same range.
  const std::string out = run("0\n720\n2\n\n\n\n\n\nO\n\n\n\n6\n0\n9000.01\n1\n\n\n\n\n\n\n0\n");
  const std::string first =
      "X MIN=    0        ( 4.0000E-06)       X MAX =    .0006    ( 5.7600E-04)";
  const std::size_t at = out.find(first);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find(first, at + 1), std::string::npos);
}

TEST_F(GrafelSession, APictureThatCannotBeWrittenIsSaidAndTheDialogueGoesOn) {
  write("GRAFELEA.ASC", "12,15,\"VGA, Paradise\",\"TOLA\",\"LA\",\"C\",1,0,\"S\"\r\n");
  write_spectrum("LA0730.00", 12);
  // The pictures directory is missing: path not found (76), and the transformed points are
  // still stored.
  const fs::path missing = drives_ / "no-pictures";
  ::setenv("SANS_PICTURES", missing.c_str(), 1);
  testing::internal::CaptureStderr();
  const std::string out = run("0\n730\n1\n\n\n\n\n\nO\n\n\n\n0\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("grafel: image non ecrite : ERREUR E/S 76 "), std::string::npos) << err;
  EXPECT_NE(out.find("   SPECTRE  C:\\data\\LA9000.01   ENREGISTRE"), std::string::npos);
  EXPECT_FALSE(fs::exists(missing));
  // A file standing where the directory should be: no picture either, no file left.
  std::ofstream(missing) << "x";
  testing::internal::CaptureStderr();
  run("0\n730\n1\n\n\n\n\n\nO\n\n\n\n0\n");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("image non ecrite"), std::string::npos);
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(drives_)) entries += e.path().extension() == ".png";
  EXPECT_EQ(entries, 0u);
}

}  // namespace
}  // namespace sans::plotting
