// Tests of raw detector file names, opening and record reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sans/formats/raw_file.h"
#include "sans/platform/errors.h"

namespace sans::formats {
namespace {

namespace fs = std::filesystem;

TEST(Finam, BuildsTheThirtyCharacterName) {
  struct Case {
    int n;
    char volume;
    const char* prefix;
    const char* name;
  };
  const Case cases[] = {
      {7, 'C', "ZI", "C:\\DATA\\ZI0007.DAT            "},
      {45, 'C', "ZI", "C:\\DATA\\ZI0045.DAT            "},
      {500, 'C', "ZI", "C:\\DATA\\ZI0500.DAT            "},
      {1234, 'D', "LA", "D:\\DATA\\LA1234.DAT            "},
      {0, 'C', "ZI", "C:\\DATA\\ZI0000.DAT            "},
      {9999, 'C', "ZI", "C:\\DATA\\ZI9999.DAT            "},
      {12345, 'C', "ZI", "C:\\DATA\\ZI****.DAT            "},
      // The sign would be lost to the leading zeros and name run 5: it does not fit either.
      {-5, 'C', "ZI", "C:\\DATA\\ZI****.DAT            "},
      {500, 'e', "mu", "e:\\DATA\\mu0500.DAT            "},
  };
  for (const Case& c : cases) {
    const std::string name = FINAM(c.n, c.volume, c.prefix);
    EXPECT_EQ(name.size(), 30u);
    EXPECT_EQ(name, c.name) << "n = " << c.n;
  }
}

TEST(MonitorCount, ReadsCharacters31To38AsAnInteger) {
  struct Case {
    const char* field;  // characters 31 ... 38
    std::optional<std::int32_t> monitor;
  };
  const Case cases[] = {
      {"  100000", 100000},       {"12345678", 12345678},     {"      -5", -5},
      {"  1E+05 ", std::nullopt}, {"  abcdef", std::nullopt},
  };
  for (const Case& c : cases) {
    RawHeader header;
    header.chars.fill('9');  // neighbours must not leak into the field
    std::copy_n(c.field, 8, header.chars.begin() + 30);
    EXPECT_EQ(monitor_count(header), c.monitor) << c.field;
  }
}

TEST(SharedAreas, GiveUnsignedCountsAndCheckedFields) {
  CountArea area;
  area.words[0] = -1;
  area.words[1] = 258;
  area.words[2] = -32768;
  EXPECT_EQ(area.count(0), 65535);
  EXPECT_EQ(area.count(1), 258);
  EXPECT_EQ(area.count(2), 32768);
  EXPECT_THROW(area.count(128), std::out_of_range);
  RawHeader header;
  EXPECT_EQ(header.field(128, 128), " ");
  EXPECT_THROW(header.field(0, 6), std::out_of_range);
  EXPECT_THROW(header.field(120, 129), std::out_of_range);
}

// A drives directory with C/DATA.
class RawFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("sans-raw-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "C" / "DATA");
    ::setenv("SANS_DRIVES", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a raw file: the header text (padded with 'x' to 256 bytes, so that only the first
  // 127 characters are seen to be read) and the counts high byte first.
  void write_raw(const std::string& leaf, const std::string& header,
                 const std::vector<std::uint16_t>& counts, std::size_t header_bytes = 256) {
    std::string bytes = header;
    bytes.resize(header_bytes, 'x');
    for (std::uint16_t c : counts) {
      bytes.push_back(static_cast<char>(c >> 8));
      bytes.push_back(static_cast<char>(c & 0xFF));
    }
    std::ofstream(root_ / "C" / "DATA" / leaf, std::ios::binary) << bytes;
  }

  fs::path root_;
};

TEST_F(RawFileTest, MissingFileLeavesTheOpenOneOpen) {
  write_raw("ZI0001.DAT", "  0001", std::vector<std::uint16_t>(128, 1));
  RawFile raw;
  RawHeader header;
  EXPECT_EQ(raw.open(FINAM(500, 'C', "ZI"), header), RawOpenStatus::missing);
  EXPECT_FALSE(raw.is_open());
  ASSERT_EQ(raw.open(FINAM(1, 'C', "ZI"), header), RawOpenStatus::opened);
  EXPECT_EQ(raw.open(FINAM(500, 'C', "ZI"), header), RawOpenStatus::missing);
  EXPECT_TRUE(raw.is_open());
  EXPECT_EQ(header.field(1, 6), "  0001");
}

TEST_F(RawFileTest, OpensReadsHeaderAndCountRecords) {
  // Three count records: a 64 x 64 run cut short after rows 1 ... 6.
  std::vector<std::uint16_t> counts(3 * 128);
  for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = static_cast<std::uint16_t>(k + 1);
  counts[0] = 0x0102;
  counts[1] = 0xFFFF;
  const std::string text = "  0500TOZI  eau            600  10000012-22-2026ABCDEFGH";
  write_raw("zi0500.dat", text + std::string(127 - text.size(), ' '), counts);

  RawFile raw;
  RawHeader header;
  ASSERT_EQ(raw.open(FINAM(500, 'C', "ZI"), header), RawOpenStatus::opened);
  EXPECT_EQ(header.field(1, 56), text);
  EXPECT_EQ(header.field(57, 127), std::string(71, ' '));
  EXPECT_EQ(header.chars[127], ' ');  // the 128th byte ('x') is not read
  EXPECT_EQ(monitor_count(header), 100000);

  CountArea area;
  raw.ziread(1, header, area);
  EXPECT_EQ(area.words[0], 258);  // bytes 0x01 0x02
  EXPECT_EQ(area.words[1], -1);   // bytes 0xFF 0xFF
  EXPECT_EQ(area.count(1), 65535);
  EXPECT_EQ(area.words[127], 128);

  raw.ziread(2, header, area);  // record 3: row 3 of a 64 x 64 detector
  EXPECT_EQ(area.words[0], 129);
  EXPECT_EQ(area.words[127], 256);

  // Past the end of the file, and past record 128: the area keeps the previous counts.
  raw.ziread(3, header, area);
  raw.ziread(4, header, area);
  EXPECT_EQ(area.words[0], 257);
  raw.ziread(129, header, area);
  raw.ziread(-1, header, area);
  EXPECT_EQ(area.words[0], 257);
  EXPECT_EQ(area.words[127], 384);

  // irec 0 reads the header again.
  header.chars.fill('?');
  raw.ziread(0, header, area);
  EXPECT_EQ(header.field(1, 56), text);
  EXPECT_EQ(header.chars[127], '?');

  raw.close();
  EXPECT_FALSE(raw.is_open());
  EXPECT_THROW(raw.ziread(1, header, area), std::logic_error);
}

TEST_F(RawFileTest, PartialCountRecordLeavesTheAreaUnchanged) {
  std::vector<std::uint16_t> counts(128 + 10, 7);
  write_raw("ZI0001.DAT", "", counts);
  RawFile raw;
  RawHeader header;
  ASSERT_EQ(raw.open(FINAM(1, 'C', "ZI"), header), RawOpenStatus::opened);
  CountArea area;
  raw.ziread(1, header, area);
  area.words[0] = 99;
  raw.ziread(2, header, area);
  EXPECT_EQ(area.words[0], 99);
}

TEST_F(RawFileTest, ReadingAnotherRunClosesThePreviousOne) {
  write_raw("ZI0001.DAT", "  0001", std::vector<std::uint16_t>(128, 1));
  write_raw("ZI0002.DAT", "  0002", std::vector<std::uint16_t>(128, 2));
  RawFile raw;
  RawHeader header;
  CountArea area;
  ASSERT_EQ(raw.open(FINAM(1, 'C', "ZI"), header), RawOpenStatus::opened);
  ASSERT_EQ(raw.open(FINAM(2, 'C', "ZI"), header), RawOpenStatus::opened);
  raw.ziread(1, header, area);
  EXPECT_EQ(header.field(1, 6), "  0002");
  EXPECT_EQ(area.words[5], 2);
}

TEST_F(RawFileTest, FileWithoutHeaderRecordIsAnIoError) {
  write_raw("ZI0003.DAT", "  0003", {}, 200);
  RawFile raw;
  RawHeader header;
  try {
    raw.open(FINAM(3, 'C', "ZI"), header);
    FAIL() << "no error";
  } catch (const sans::platform::IoError& e) {
    EXPECT_EQ(e.number(), sans::platform::err::input_past_end);
  }
}

}  // namespace
}  // namespace sans::formats
