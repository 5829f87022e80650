// Tests of the record files: block framing byte for byte, reading back, damage, rewriting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "sans/formats/record_file.h"
#include "sans/platform/errors.h"

namespace sans::formats {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh drives directory with C:\DATA for each test.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("sans-record-file-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "C" / "DATA");
    ::setenv("SANS_DRIVES", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("SANS_DRIVES");
    fs::remove_all(root_);
  }

  Bytes disk(const std::string& name) const {
    std::ifstream in(root_ / "C" / "DATA" / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void put_on_disk(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(root_ / "C" / "DATA" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  fs::path root_;
};

Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

// The expected framing: a list of (length byte, data bytes) blocks.
Bytes framed(const Bytes& data, const std::vector<std::pair<std::uint8_t, std::size_t>>& blocks) {
  Bytes out;
  std::size_t offset = 0;
  for (auto [length, count] : blocks) {
    out.push_back(length);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + count));
    out.push_back(length);
    offset += count;
  }
  return out;
}

struct FramingCase {
  std::size_t size;
  std::vector<std::pair<std::uint8_t, std::size_t>> blocks;
};

TEST_F(RecordFileTest, FramesRecordsByteForByte) {
  const FramingCase cases[] = {
      {0, {{0x00, 0}}},
      {80, {{0x50, 80}}},
      {128, {{0x80, 128}}},
      {129, {{0x81, 128}, {0x01, 1}}},
      {512, {{0x81, 128}, {0x81, 128}, {0x81, 128}, {0x80, 128}}},
  };
  for (const FramingCase& c : cases) {
    Bytes data = counting(c.size);
    RecordFile file = RecordFile::create("C:\\DATA\\FRAMES.P");
    file.write_record(data);
    file.close();
    Bytes expected = {0x4B};
    Bytes record = framed(data, c.blocks);
    expected.insert(expected.end(), record.begin(), record.end());
    expected.push_back(0x82);
    EXPECT_EQ(disk("FRAMES.P"), expected) << c.size;
    if (c.size == 512) {
      EXPECT_EQ(record.size(), 520u);
    }

    auto back = RecordFile::open_existing("c:\\data\\frames.p");
    ASSERT_TRUE(back.has_value());
    Bytes out;
    EXPECT_EQ(back->read_record(out, RecordFile::whole_record), RecordStatus::ok);
    EXPECT_EQ(out, data) << c.size;
    EXPECT_EQ(back->read_record(out, 0), RecordStatus::end);
    back->close();
  }
}

TEST_F(RecordFileTest, EmptyFileAndNothingBeforeClose) {
  RecordFile file = RecordFile::create("C:\\DATA\\EMPTY.P");
  EXPECT_FALSE(fs::exists(root_ / "C" / "DATA" / "EMPTY.P"));
  file.close();
  EXPECT_EQ(disk("EMPTY.P"), (Bytes{0x4B, 0x82}));
  auto back = RecordFile::open_existing("C:\\DATA\\EMPTY.P");
  ASSERT_TRUE(back);
  Bytes out;
  EXPECT_EQ(back->read_record(out, 4), RecordStatus::end);
}

TEST_F(RecordFileTest, DestroyedWithoutCloseKeepsTheOldFile) {
  put_on_disk("KEEP.P", {0x4B, 0x01, 0x07, 0x01, 0x82});
  {
    RecordFile file = RecordFile::create("C:\\DATA\\KEEP.P");
    file.write_record(counting(10));
  }
  EXPECT_EQ(disk("KEEP.P"), (Bytes{0x4B, 0x01, 0x07, 0x01, 0x82}));
}

TEST_F(RecordFileTest, OpenFailures) {
  int error = 0;
  EXPECT_FALSE(RecordFile::open_existing("C:\\DATA\\MISSING.P", &error));
  EXPECT_EQ(error, sans::platform::err::file_not_found);
  put_on_disk("WRONG.P", {0x4C, 0x82});
  EXPECT_FALSE(RecordFile::open_existing("C:\\DATA\\WRONG.P", &error));
  EXPECT_EQ(error, RecordFile::wrong_marker);
  put_on_disk("ZERO.P", {});
  EXPECT_FALSE(RecordFile::open_existing("C:\\DATA\\ZERO.P", &error));
  EXPECT_EQ(error, RecordFile::wrong_marker);
  EXPECT_THROW(RecordFile::create("Q:\\DATA\\NEW.P"), sans::platform::IoError);
}

TEST_F(RecordFileTest, ReadsTheNeededBytesAndSkipsTheRest) {
  RecordFile file = RecordFile::create("C:\\DATA\\PARTS.P");
  Bytes first;
  put_i16(first, -2);
  put_i32(first, 123456789);
  put_f32(first, 0.5f);
  Bytes second = counting(300);
  file.write_record(first);
  file.write_record(second);
  file.write_record(counting(3));
  file.close();

  auto back = RecordFile::open_existing("C:\\DATA\\PARTS.P");
  ASSERT_TRUE(back);
  Bytes out;
  ASSERT_EQ(back->read_record(out, 10), RecordStatus::ok);
  EXPECT_EQ(get_i16(out, 0), -2);
  EXPECT_EQ(get_i32(out, 2), 123456789);
  EXPECT_EQ(get_f32(out, 6), 0.5f);
  EXPECT_THROW(get_i32(out, 8), std::out_of_range);
  ASSERT_EQ(back->read_record(out, 2), RecordStatus::ok);  // 298 bytes skipped
  EXPECT_EQ(out, (Bytes{second[0], second[1]}));
  // A record shorter than needed is an error; the next read goes on after it.
  EXPECT_EQ(back->read_record(out, 4), RecordStatus::error);
  EXPECT_EQ(back->read_record(out, 1), RecordStatus::end);
  back->rewind();
  ASSERT_EQ(back->read_record(out, 10), RecordStatus::ok);
  EXPECT_EQ(out, first);
}

TEST_F(RecordFileTest, DamagedFramingIsAnErrorNeverACrash) {
  const Bytes cases[] = {
      {0x4B, 0x83, 0x00},           // length byte above the end marker
      {0x4B, 0x05, 1, 2, 3},        // physical end inside a block
      {0x4B, 0x02, 1, 2, 0x03},     // trailing length byte differs
      {0x4B, 0x81},                 // a continued block cut short
      {0x4B, 0x01, 9, 0x01, 0x81},  // fine record, then a cut one
  };
  for (const Bytes& bytes : cases) {
    put_on_disk("BAD.P", bytes);
    auto file = RecordFile::open_existing("C:\\DATA\\BAD.P");
    ASSERT_TRUE(file);
    Bytes out;
    RecordStatus status = file->read_record(out, 1);
    if (status == RecordStatus::ok) status = file->read_record(out, 1);
    EXPECT_EQ(status, RecordStatus::error) << bytes.size();
    EXPECT_EQ(file->read_record(out, 1), RecordStatus::end);
  }
  // A full block followed by the end marker, and by nothing.
  Bytes continued = {0x4B, 0x81};
  Bytes block = counting(128);
  continued.insert(continued.end(), block.begin(), block.end());
  continued.push_back(0x81);
  for (bool with_marker : {true, false}) {
    Bytes bytes = continued;
    if (with_marker) bytes.push_back(0x82);
    put_on_disk("BAD.P", bytes);
    auto file = RecordFile::open_existing("C:\\DATA\\BAD.P");
    ASSERT_TRUE(file);
    Bytes out;
    EXPECT_EQ(file->read_record(out, 1), RecordStatus::error);
  }
  // Every prefix of a valid file, and every single-byte change of it, reads without crashing.
  RecordFile good = RecordFile::create("C:\\DATA\\GOOD.P");
  good.write_record(counting(130));
  good.write_record(counting(5));
  good.close();
  Bytes valid = disk("GOOD.P");
  for (std::size_t cut = 1; cut <= valid.size(); ++cut) {
    for (int change : {-1, 0x00, 0x80, 0x81, 0x82, 0xFF}) {
      Bytes bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut));
      if (change >= 0 && cut > 1) bytes[cut - 1] = static_cast<std::uint8_t>(change);
      put_on_disk("FUZZ.P", bytes);
      auto file = RecordFile::open_existing("C:\\DATA\\FUZZ.P");
      ASSERT_TRUE(file);
      Bytes out;
      int reads = 0;
      while (file->read_record(out, 0) != RecordStatus::end) ASSERT_LT(++reads, 10);
    }
  }
}

TEST_F(RecordFileTest, WritingReplacesTheRecordsFromThePositionOn) {
  RecordFile file = RecordFile::create("C:\\DATA\\SREGV.P");
  file.write_record(Bytes{1});
  file.write_record(Bytes{2});
  file.write_record(Bytes{3});
  file.close();

  // Read one record, then write: the first is kept, the later ones are dropped.
  auto again = RecordFile::open_existing("C:\\DATA\\SREGV.P");
  ASSERT_TRUE(again);
  Bytes out;
  ASSERT_EQ(again->read_record(out, 1), RecordStatus::ok);
  again->write_record(Bytes{9, 9});
  again->close();
  EXPECT_EQ(disk("SREGV.P"), (Bytes{0x4B, 1, 1, 1, 2, 9, 9, 2, 0x82}));

  // Rewind after a write ends the file there; reading the record back leaves it as it is.
  auto third = RecordFile::open_existing("C:\\DATA\\SREGV.P");
  ASSERT_TRUE(third);
  third->write_record(Bytes{7});
  third->rewind();
  ASSERT_EQ(third->read_record(out, 1), RecordStatus::ok);
  EXPECT_EQ(out, Bytes{7});
  EXPECT_EQ(third->read_record(out, 1), RecordStatus::end);
  third->close();
  EXPECT_EQ(disk("SREGV.P"), (Bytes{0x4B, 1, 7, 1, 0x82}));

  // Opening and reading only never rewrites the file: a change made behind its back stays.
  auto reader = RecordFile::open_existing("C:\\DATA\\SREGV.P");
  ASSERT_TRUE(reader);
  put_on_disk("SREGV.P", {0x4B, 0x82});
  ASSERT_EQ(reader->read_record(out, 1), RecordStatus::ok);
  reader->close();
  EXPECT_EQ(disk("SREGV.P"), (Bytes{0x4B, 0x82}));
}

TEST(RecordPacking, LittleEndian) {
  Bytes b;
  put_i16(b, 0x1234);
  put_i32(b, -2);
  put_f32(b, 1.0f);
  EXPECT_EQ(b, (Bytes{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(get_i16(b, 0), 0x1234);
  EXPECT_EQ(get_i32(b, 2), -2);
  EXPECT_EQ(get_f32(b, 6), 1.0f);
  EXPECT_THROW(get_i16(b, 9), std::out_of_range);
  EXPECT_THROW(get_i16(b, std::size_t(-1)), std::out_of_range);
}

}  // namespace
}  // namespace sans::formats
