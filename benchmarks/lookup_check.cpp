// lookup_check: the case-blind lookup of DOS names finds a missing spelling by testing the few
// spellings of a short name instead of reading the directory. This proves that it finds what
// reading the directory finds: for names of every letter count, with entries spelled in other
// cases (several at once), directories, dangling links and nothing at all, the resolved path
// equals the one a listing of the directory gives (the first match in sorted order).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sans/platform/drives.h"
#include "sans/platform/errors.h"

namespace fs = std::filesystem;
using sans::platform::resolve;

namespace {

class LookupCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sans-lookup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "C" / "DATA");
    ::setenv("SANS_DRIVES", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
    ::unsetenv("SANS_DRIVES");
  }
  fs::path data() const { return root_ / "C" / "DATA"; }

  // What reading the directory gives for `leaf`: the exact spelling when it exists, else the
  // first entry equal to it ignoring case, in sorted order.
  std::string by_listing(const std::string& leaf) const {
    std::error_code ec;
    if (fs::symlink_status(data() / leaf, ec).type() != fs::file_type::not_found && !ec) {
      return leaf;
    }
    std::vector<std::string> matches;
    for (const auto& entry : fs::directory_iterator(data())) {
      const std::string name = entry.path().filename().string();
      if (name.size() == leaf.size() &&
          std::equal(name.begin(), name.end(), leaf.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
          })) {
        matches.push_back(name);
      }
    }
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return matches.front();
  }

  fs::path root_;
};

TEST_F(LookupCheck, FindsWhatTheDirectoryListingFinds) {
  // Entries spelled in other cases; several spellings of one name; a directory; a dangling
  // link; names of 2 to 11 letters (the longer ones are looked up by listing).
  for (const char* name : {"zi0500.00", "Zi0501.00", "zI0501.00", "zi0501.00", "sregv.p", "Masq64",
                           "grafelea.asc", "Corrix.Asc", "tola0512"}) {
    std::ofstream(data() / name) << "x";
  }
  fs::create_directory(data() / "zi0502.00");
  fs::create_symlink(data() / "nowhere", data() / "zi0503.00");
  struct Case {
    const char* leaf;
  } cases[] = {{"ZI0500.00"},    {"ZI0501.00"},  {"zi0501.00"}, {"ZI0502.00"}, {"ZI0503.00"},
               {"ZI0504.00"},    {"SREGV.P"},    {"SREGA.P"},   {"MASQ64"},    {"masq64"},
               {"GRAFELEA.ASC"}, {"CORRIX.ASC"}, {"TOLA0512"},  {"LA0512"},    {"12"}};
  for (const Case& c : cases) {
    const std::string expected = by_listing(c.leaf);
    const sans::platform::Resolved r = resolve(std::string("C:\\DATA\\") + c.leaf);
    if (expected.empty()) {
      EXPECT_EQ(r.error, sans::platform::err::file_not_found) << c.leaf;
      EXPECT_EQ(r.path, data() / c.leaf) << c.leaf;
    } else {
      EXPECT_EQ(r.error, 0) << c.leaf;
      EXPECT_EQ(r.path, data() / expected) << c.leaf;
    }
  }
}

TEST_F(LookupCheck, DirectoriesAreFoundInAnyCase) {
  fs::create_directories(root_ / "C" / "Data2" / "sub");
  std::ofstream(root_ / "C" / "Data2" / "sub" / "ZI0500.DAT") << "x";
  const sans::platform::Resolved r = resolve("C:\\DATA2\\SUB\\ZI0500.DAT");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.path, root_ / "C" / "Data2" / "sub" / "ZI0500.DAT");
  // A file where a directory is named is no directory.
  std::ofstream(data() / "FILE") << "x";
  EXPECT_EQ(resolve("C:\\DATA\\FILE\\X").error, sans::platform::err::path_not_found);
}

}  // namespace
