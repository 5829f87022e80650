// The drives directory: DOS names, case-blind lookup, refused names, exclusive and atomic writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"

namespace fs = std::filesystem;
using namespace sans::platform;

namespace {

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sans-drives-XXXXXX";
    root_ = mkdtemp(templ);
    setenv("SANS_DRIVES", root_.c_str(), 1);
    fs::create_directories(root_ / "C" / "DATA");
  }
  void TearDown() override {
    unsetenv("SANS_DRIVES");
    fs::remove_all(root_);
  }
  void put(const fs::path& rel, const std::string& text) {
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  std::string get(const fs::path& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST_F(DrivesTest, ResolvesNamesAsDosDoes) {
  put("C/DATA/GRAFELEA.ASC", "x");
  const std::string too_long = "C:\\DATA\\" + std::string(256, 'Z');  // Linux allows 255
  struct Case {
    const char* name;
    int error;
    const char* path;  // relative to the root, for successful lookups
  } cases[] = {
      {"c:\\data\\grafelea.asc", 0, "C/DATA/GRAFELEA.ASC"},
      {"C:\\DATA\\GRAFELEA.ASC      ", 0, "C/DATA/GRAFELEA.ASC"},  // trailing blanks dropped
      {"\\DATA\\GrafeleA.asc", 0, "C/DATA/GRAFELEA.ASC"},          // no drive letter: drive C
      {"C:\\DATA\\ZI0500.00", err::file_not_found, "C/DATA/ZI0500.00"},
      {"C:\\NODIR\\ZI0500.00", err::path_not_found, nullptr},
      {"A:\\DATA\\ZI0500.00", err::disk_not_ready, nullptr},
      {"C:\\DATA\\..\\..\\etc", err::bad_file_name, nullptr},
      {"C:\\DATA\\a/b", err::bad_file_name, nullptr},
      {"C:\\DATA\\\\X", err::bad_file_name, nullptr},
      {"C:\\DATA\\A\tB", err::bad_file_name, nullptr},
      {"1:\\DATA\\X", err::bad_file_name, nullptr},
      {too_long.c_str(), err::bad_file_name, nullptr},
  };
  for (const Case& c : cases) {
    Resolved r = resolve(c.name);
    EXPECT_EQ(r.error, c.error) << c.name;
    if (c.path != nullptr) {
      EXPECT_EQ(r.path, root_ / c.path) << c.name;
    }
  }
  EXPECT_TRUE(file_exists("C:\\DATA\\grafelea.asc"));
  EXPECT_FALSE(file_exists("C:\\DATA"));
}

TEST_F(DrivesTest, NewFilesKeepTheProgramsSpellingAndAppearOnlyAtCommit) {
  File f = File::create_new("C:\\DATA\\ZI0500.00");
  f.write("abc");
  // Nothing under the name, not even an empty file, until the content is whole; and no
  // temporary name beside it either.
  EXPECT_FALSE(fs::exists(root_ / "C/DATA/ZI0500.00"));
  EXPECT_TRUE(fs::is_empty(root_ / "C" / "DATA"));
  f.commit();
  EXPECT_EQ(get("C/DATA/ZI0500.00"), "abc");
  // Only the final name remains: no temporary file is left beside it.
  int entries = 0;
  for (auto& e : fs::directory_iterator(root_ / "C" / "DATA")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(DrivesTest, CreateNewNeverReplacesAndLosersOfARaceAreTold) {
  put("C/DATA/ZI0500.00", "old");
  try {
    File::create_new("c:\\data\\zi0500.00");
    FAIL() << "an existing file was taken";
  } catch (const IoError& e) {
    EXPECT_EQ(e.number(), err::file_already_exists);
  }
  EXPECT_EQ(get("C/DATA/ZI0500.00"), "old");
  // Two writers of the same new name: the first to commit has it, the other is told at its
  // commit and leaves the winner's content alone.
  File first = File::create_new("C:\\DATA\\ZI0500.01");
  File second = File::create_new("C:\\DATA\\ZI0500.01");
  first.write("first");
  second.write("second");
  second.commit();
  try {
    first.commit();
    FAIL() << "the name was taken twice";
  } catch (const IoError& e) {
    EXPECT_EQ(e.number(), err::file_already_exists);
  }
  EXPECT_EQ(get("C/DATA/ZI0500.01"), "second");
  // A spelling in other letter case taken meanwhile counts as the name too.
  File third = File::create_new("C:\\DATA\\ZI0500.02");
  put("C/DATA/zi0500.02", "other");
  third.write("third");
  EXPECT_THROW(third.commit(), IoError);
  EXPECT_EQ(get("C/DATA/zi0500.02"), "other");
  EXPECT_FALSE(fs::exists(root_ / "C/DATA/ZI0500.02"));
}

TEST_F(DrivesTest, AbandonedWritesLeaveNothingBehind) {
  put("C/DATA/MASK", "old mask");
  {
    File f = File::replace("C:\\DATA\\MASK");
    f.write("half");
  }
  {
    File f = File::create_new("C:\\DATA\\ZI0500.00");
    f.write("half");
  }
  EXPECT_EQ(get("C/DATA/MASK"), "old mask");
  EXPECT_FALSE(fs::exists(root_ / "C/DATA/ZI0500.00"));
  int entries = 0;
  for (auto& e : fs::directory_iterator(root_ / "C" / "DATA")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);

  File f = File::replace("C:\\DATA\\MASK");
  f.write("new mask");
  f.commit();
  EXPECT_EQ(get("C/DATA/MASK"), "new mask");
}

TEST_F(DrivesTest, ReadingReportsDosErrorNumbers) {
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"C:\\DATA\\NONE", err::file_not_found},
               {"C:\\NONE\\X", err::path_not_found},
               {"B:\\DATA\\X", err::disk_not_ready},
               {"C:\\..\\X", err::bad_file_name}};
  for (const Case& c : cases) {
    try {
      File::open_read(c.name);
      ADD_FAILURE() << c.name;
    } catch (const IoError& e) {
      EXPECT_EQ(e.number(), c.error) << c.name;
    }
  }
  put("C/DATA/Z", "0123456789");
  File f = File::open_read("c:\\data\\z");
  char buf[4];
  ASSERT_EQ(f.read_at(6, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.read_at(8, buf, 4), 2u);
  EXPECT_EQ(read_file("C:\\DATA\\Z"), "0123456789");
}

TEST(ErrorNumbers, MapTheSystemsFailures) {
  EXPECT_EQ(error_number_for_errno(ENOENT), err::file_not_found);
  EXPECT_EQ(error_number_for_errno(ENOSPC), err::disk_full);
  EXPECT_EQ(error_number_for_errno(EDQUOT), err::disk_full);
  EXPECT_EQ(error_number_for_errno(EMFILE), err::too_many_files);
  EXPECT_EQ(error_number_for_errno(ENFILE), err::too_many_files);
  EXPECT_EQ(error_number_for_errno(EIO), err::disk_media_error);
  EXPECT_EQ(error_number_for_errno(ENOTDIR), err::path_not_found);
  EXPECT_THROW(checked_divide(1.0, 0.0), DivisionByZero);
  EXPECT_EQ(checked_divide(6.0f, 3.0f), 2.0f);
}

}  // namespace
