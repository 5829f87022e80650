// The raw count block reader: name marking, statuses and the conversion of the counts.
#include <gtest/gtest.h>

#include <vector>

#include "drive_fixture.h"
#include "sans/formats/block_reader.h"

namespace sans::formats {
namespace {

using testing::DriveTest;

TEST(Numreg, MarksTheEndOfTheNameAfterTheExtension) {
  const std::string with_dir = NUMREG("C:\\DATA\\ZI0500.DAT            ");
  ASSERT_EQ(with_dir.size(), 30u);
  EXPECT_EQ(with_dir.find('$'), 18u);  // position 19
  EXPECT_EQ(with_dir.substr(0, 18), "C:\\DATA\\ZI0500.DAT");

  const std::string bare = NUMREG("ZI0500.DAT");
  EXPECT_EQ(bare.find('$'), 12u);  // position 13
}

TEST(Numreg, FileControlBlockOfARunName) {
  struct Case {
    const char* name;
    int drive;
    const char* base;
    const char* ext;
    const char* dir;
  };
  for (const Case& c : {Case{"C:\\DATA\\ZI0500.DAT", 3, "ZI0500  ", "DAT", "C:\\DATA"},
                        Case{"c:\\DATA\\ZI0500.DAT", 3, "ZI0500  ", "DAT", "c:\\DATA"},
                        Case{"a:\\DATA\\VA0007.DAT", 1, "VA0007  ", "DAT", "a:\\DATA"}}) {
    const FileControlBlock fcb = parse_marked_name(NUMREG(c.name));
    EXPECT_EQ(fcb.drive, c.drive) << c.name;
    EXPECT_EQ(fcb.name, c.base) << c.name;
    EXPECT_EQ(fcb.extension, c.ext) << c.name;
    EXPECT_EQ(fcb.directory, c.dir) << c.name;
    EXPECT_EQ(fcb.file_name, c.name);
  }
}

class Lecblk : public DriveTest {};

TEST_F(Lecblk, CountsAreUnsignedHighByteFirst) {
  std::vector<std::uint16_t> counts(32 * 128, 7);
  counts[0] = 0x0102;
  counts[1] = 0xFFFF;
  counts[128] = 0x8000;
  write_raw("ZI0500.DAT", "header", counts);

  std::vector<std::uint32_t> buffer(8192, 99);
  EXPECT_EQ(LECBLK('C', NUMREG("C:\\DATA\\ZI0500.DAT"), 1, 32, buffer), kBlockRead);
  EXPECT_EQ(buffer[0], 258u);
  EXPECT_EQ(buffer[1], 65535u);
  EXPECT_EQ(buffer[128], 32768u);
  EXPECT_EQ(buffer[4095], 7u);
  EXPECT_EQ(buffer[4096], 99u);  // nothing beyond the records asked for
}

TEST_F(Lecblk, ReadsTheSecondHalfOfALargeDetector) {
  std::vector<std::uint16_t> counts(128 * 128);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint16_t>(i);
  write_raw("ZI0501.DAT", "header", counts);

  std::vector<std::uint32_t> buffer(8192);
  const std::string marked = NUMREG("C:\\DATA\\ZI0501.DAT");
  ASSERT_EQ(LECBLK('C', marked, 1, 64, buffer), kBlockRead);
  EXPECT_EQ(buffer[0], 0u);
  EXPECT_EQ(buffer[8191], 8191u);
  ASSERT_EQ(LECBLK('C', marked, 65, 64, buffer), kBlockRead);
  EXPECT_EQ(buffer[0], 8192u);
  EXPECT_EQ(buffer[8191], 16383u);
}

TEST_F(Lecblk, FailureStatuses) {
  write_raw("ZI0031.DAT", "short", std::vector<std::uint16_t>(31 * 128, 1));
  write_raw("ZI0032.DAT", "partial", std::vector<std::uint16_t>(31 * 128 + 60, 1));
  write_raw("ZI0033.DAT", "only a header", {});
  write_raw("ZI0064.DAT", "full", std::vector<std::uint16_t>(32 * 128, 1));

  struct Case {
    const char* name;
    int first;
    int count;
    std::size_t buffer;
    int status;
  };
  for (const Case& c : {
           Case{"C:\\DATA\\ZI0031.DAT", 1, 32, 8192, kBlockEndOfFile},  // 31 data records
           Case{"C:\\DATA\\ZI0032.DAT", 1, 32, 8192, kBlockEndOfFile},  // partial last record
           Case{"C:\\DATA\\ZI0033.DAT", 1, 32, 8192, kBlockEndOfFile},  // no data at all
           Case{"C:\\DATA\\ZI0064.DAT", 1, 64, 8192, kBlockEndOfFile},  // 64x64 read as 128x128
           Case{"C:\\DATA\\ZI9999.DAT", 1, 32, 8192, kBlockOpenFailed},
           Case{"Q:\\DATA\\ZI0064.DAT", 1, 32, 8192, kBlockOpenFailed},  // drive not ready
           Case{"C:\\DATA\\ZI0064.DAT", 1, 32, 4000, kBlockNoRoom},      // buffer too small
           Case{"C:\\DATA\\ZI0064.DAT", 1, 32, 4096, kBlockRead},
       }) {
    std::vector<std::uint32_t> buffer(c.buffer);
    EXPECT_EQ(LECBLK('C', NUMREG(c.name), c.first, c.count, buffer), c.status) << c.name;
  }
}

}  // namespace
}  // namespace sans::formats
