// A fresh drives directory with C/DATA for tests that read or write files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sans::testing {

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "sans-drives-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "C" / "DATA");
    setenv("SANS_DRIVES", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SANS_DRIVES");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path data(const std::string& leaf) const { return root_ / "C" / "DATA" / leaf; }

  void write_bytes(const std::string& leaf, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(data(leaf), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // A raw detector file: a header record of 256 bytes (text, blank padded) and the counts,
  // high byte first, 128 to a record.
  void write_raw(const std::string& leaf, const std::string& header,
                 const std::vector<std::uint16_t>& counts) const {
    std::vector<std::uint8_t> bytes(256, ' ');
    for (std::size_t i = 0; i < header.size() && i < 256; ++i) {
      bytes[i] = static_cast<std::uint8_t>(header[i]);
    }
    for (const std::uint16_t c : counts) {
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    write_bytes(leaf, bytes);
  }

  std::filesystem::path root_;
};

}  // namespace sans::testing
