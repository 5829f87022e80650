// The mask file module: addressing, mdmas1, file names, and mask files on disk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sans/formats/mask_file.h"

namespace fs = std::filesystem;
using namespace sans::formats;

namespace {

class MaskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sans-mask-XXXXXX";
    root_ = mkdtemp(templ);
    setenv("SANS_DRIVES", root_.c_str(), 1);
    fs::create_directories(root_ / "C" / "DATA");
    fs::create_directories(root_ / "A" / "DATA");
  }
  void TearDown() override {
    unsetenv("SANS_DRIVES");
    fs::remove_all(root_);
  }
  std::vector<std::uint8_t> bytes(const fs::path& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::string s(std::istreambuf_iterator<char>(in), {});
    return {s.begin(), s.end()};
  }
  void put(const fs::path& rel, const std::vector<std::uint8_t>& data) {
    std::ofstream out(root_ / rel, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  fs::path root_;
};

// The record-file image of a mask file, built by hand: the marker, each 512-byte record as
// three full blocks and one last block of 128 bytes, the end marker.
std::vector<std::uint8_t> mask_image(const std::vector<std::uint16_t>& words) {
  std::vector<std::uint8_t> out{0x4B};
  for (std::size_t r = 0; r < words.size() / 256; ++r) {
    std::vector<std::uint8_t> rec;
    for (std::size_t i = 0; i < 256; ++i) {
      rec.push_back(static_cast<std::uint8_t>(words[r * 256 + i] & 0xFF));
      rec.push_back(static_cast<std::uint8_t>(words[r * 256 + i] >> 8));
    }
    for (int b = 0; b < 4; ++b) {
      const std::uint8_t len = b < 3 ? 0x81 : 0x80;
      out.push_back(len);
      out.insert(out.end(), rec.begin() + b * 128, rec.begin() + (b + 1) * 128);
      out.push_back(len);
    }
  }
  out.push_back(0x82);
  return out;
}

TEST_F(MaskFileTest, NewMaskFileIsTheEmptyRecordImageByteForByte) {
  for (int n : {128, 64}) {
    SCOPED_TRACE(n);
    const std::string name = mask_file_name(' ', n == 128 ? "VIDE128" : "VIDE64");
    ASSERT_TRUE(write_mask_file(name, Mask(n), MaskWriteMode::create_new));
    const auto got = bytes(fs::path("C/DATA") / (n == 128 ? "VIDE128" : "VIDE64"));
    EXPECT_EQ(got.size(), n == 128 ? 4162u : 1042u);
    EXPECT_EQ(got, mask_image(std::vector<std::uint16_t>(static_cast<std::size_t>(n * n / 8), 0)));
  }
}

TEST(MaskAddressing, EliminatingOneCellSetsItsWordAndBit) {
  struct Case {
    int n, x, y, word, value;
  };
  const Case cases[] = {
      {128, 0, 0, 1, 1},          {128, 7, 0, 1, 128}, {128, 8, 0, 2, 1},      {128, 0, 1, 17, 1},
      {128, 127, 127, 2048, 128}, {64, 0, 1, 9, 1},    {64, 63, 63, 512, 128}, {64, 13, 2, 18, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " (" << c.x << "," << c.y << ")");
    Mask mask(c.n);
    EXPECT_TRUE(mask.is_good(c.x, c.y));
    EXPECT_EQ(mask.eliminate(c.x, c.y), 0);
    EXPECT_EQ(mask.word(c.word), c.value);
    EXPECT_TRUE(mask.is_bad(c.x, c.y));
    int bad = 0;
    for (int y = 0; y < c.n; ++y)
      for (int x = 0; x < c.n; ++x) bad += mask.is_bad(x, y);
    EXPECT_EQ(bad, 1);
    const CellAddress a = cell_address(mask.words_per_row(), c.x, c.y);
    EXPECT_EQ(a.word, c.word);
    EXPECT_EQ(1 << a.bit, c.value);
  }
}

TEST_F(MaskFileTest, EliminatedCellZeroZeroIsTheSecondByteOfTheFile) {
  Mask mask(128);
  mask.eliminate(0, 0);
  mask.eliminate(127, 127);
  ASSERT_TRUE(write_mask_file(mask_file_name('C', "UN"), mask, MaskWriteMode::create_new));
  const auto got = bytes("C/DATA/UN");
  ASSERT_EQ(got.size(), 4162u);
  EXPECT_EQ(got[1], 0x81);
  EXPECT_EQ(got[2], 0x01);
  EXPECT_EQ(got[3], 0x00);
  // word 2048 is the last word of the last record: its low byte is the 127th data byte of the
  // last block, just before its high byte, the trailing length byte and the end marker.
  EXPECT_EQ(got[4162 - 4], 128);
  EXPECT_EQ(got[4162 - 3], 0);
}

TEST(MaskAddressing, EliminationIsABitwiseOrOnEveryWordValue) {
  for (int w = 0; w < 256; ++w) {
    for (int b = 0; b < 8; ++b) {
      std::int16_t words[16] = {};
      words[3] = static_cast<std::int16_t>(w);
      // word 4 of row 0 holds the columns 24 ... 31
      ASSERT_EQ(eliminate_cell_bit(words, 16, 24 + b, 0), 0);
      ASSERT_EQ(words[3], w | (1 << b)) << w << " bit " << b;
      for (int i = 0; i < 16; ++i) {
        if (i != 3) {
          ASSERT_EQ(words[i], 0);
        }
      }
    }
  }
}

TEST(MaskAddressing, AlreadyEliminatedCellLeavesTheWordAlone) {
  Mask mask(64);
  mask.set_word(5, 0xFF);
  for (int x = 32; x < 40; ++x) {
    EXPECT_EQ(mask.eliminate(x, 0), 0);
    EXPECT_EQ(mask.word(5), 0xFF);
  }
  EXPECT_EQ(mask.eliminate(3, 2), 0);
  EXPECT_EQ(mask.eliminate(3, 2), 0);
  EXPECT_EQ(mask.word(17), 8);
}

TEST(MaskAddressing, UnaddressableCellsFailAndChangeNothing) {
  for (auto [x, y] : {std::pair{-1, 0}, {-8, 1}, {-3, 5}, {0, 64}, {63, 64}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    Mask mask(64);
    EXPECT_EQ(mask.eliminate(x, y), 1);
    for (std::int16_t w : mask.words()) ASSERT_EQ(w, 0);
  }
}

TEST(MaskFileName, VolumeAndEightCharacters) {
  EXPECT_EQ(mask_file_name(' ', "MAUVAI"), "C:\\DATA\\MAUVAI  ");
  EXPECT_EQ(mask_file_name('A', "MAUVAI"), "A:\\DATA\\MAUVAI  ");
  EXPECT_EQ(mask_file_name('D', "ABCDEFGHIJ"), "D:\\DATA\\ABCDEFGH");
  EXPECT_EQ(mask_file_name(' ', ""), "C:\\DATA\\        ");
  EXPECT_EQ(mask_file_name(' ', "MAUVAI").size(), 16u);
}

TEST_F(MaskFileTest, WrittenMaskReadsBackAndWalksInDetectorOrder) {
  Mask mask(128);
  for (int i = 0; i < 128; ++i) mask.eliminate(i, (i * 37) % 128);
  mask.eliminate(5, 0);
  mask.eliminate(127, 15);  // last cell of record 1
  mask.eliminate(0, 16);    // first cell of record 2
  ASSERT_TRUE(write_mask_file(mask_file_name('A', "MAUVAI"), mask, MaskWriteMode::create_new));
  ASSERT_TRUE(fs::exists(root_ / "A/DATA/MAUVAI"));

  Mask back(128);
  ASSERT_EQ(read_mask_file(mask_file_name('A', "MAUVAI"), back), MaskFileStatus::ok);
  for (int k = 1; k <= 2048; ++k) ASSERT_EQ(back.word(k), mask.word(k)) << k;

  auto walker = MaskWalker::open(mask_file_name('A', "MAUVAI"), 128);
  ASSERT_TRUE(walker.has_value());
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      bool bad = false;
      ASSERT_TRUE(walker->next_bit(bad)) << x << "," << y;
      ASSERT_EQ(bad, mask.is_bad(x, y)) << x << "," << y;
    }
    EXPECT_EQ(walker->records_read(), y / 16 + 1);
  }
  EXPECT_EQ(walker->records_read(), 8);
  bool bad = false;
  EXPECT_FALSE(walker->next_bit(bad));  // the walk is over; no ninth record is read
  EXPECT_EQ(walker->records_read(), 8);
  EXPECT_FALSE(walker->failed());
  walker->close();
}

// A mask of the other detector size is told by its length and refused before anything is
// read: a 128 x 128 mask read in 64 x 64 mode would otherwise give its top quarter, and a
// 64 x 64 mask in 128 x 128 mode a mask cut after two records.
TEST_F(MaskFileTest, AMaskOfTheOtherSizeIsRefusedByItsLength) {
  EXPECT_EQ(mask_file_length(128), 4162u);
  EXPECT_EQ(mask_file_length(64), 1042u);
  for (const int stored_size : {64, 128}) {
    const int read_size = stored_size == 64 ? 128 : 64;
    const std::string name = mask_file_name(' ', "M" + std::to_string(stored_size));
    Mask stored(stored_size);
    stored.set_word(1, 3);
    ASSERT_TRUE(write_mask_file(name, stored, MaskWriteMode::create_new));
    const fs::path file = root_ / "C" / "DATA" / ("M" + std::to_string(stored_size));
    EXPECT_EQ(fs::file_size(file), mask_file_length(stored_size));
    const std::vector<std::uint8_t> before = bytes(file.lexically_relative(root_));

    Mask other(read_size);
    EXPECT_EQ(read_mask_file(name, other), MaskFileStatus::read_error) << stored_size;
    EXPECT_EQ(other.word(1), 0) << "nothing is read";
    auto walker = MaskWalker::open(name, read_size);
    ASSERT_TRUE(walker.has_value());
    bool bad = false;
    EXPECT_FALSE(walker->next_bit(bad)) << stored_size;
    EXPECT_TRUE(walker->failed());
    EXPECT_EQ(walker->records_read(), 0);
    walker->close();
    // Its own size reads it whole.
    Mask same(stored_size);
    EXPECT_EQ(read_mask_file(name, same), MaskFileStatus::ok);
    EXPECT_EQ(same.word(1), 3);
    EXPECT_EQ(bytes(file.lexically_relative(root_)), before);
  }
}

TEST_F(MaskFileTest, FilesThatAreNotMasksAreRefusedOrFail) {
  // not a record file, and a missing file: cannot be opened
  put("C/DATA/TEXTE", {'H', 'E', 'L', 'L', 'O'});
  Mask mask(64);
  EXPECT_EQ(read_mask_file(mask_file_name(' ', "TEXTE"), mask), MaskFileStatus::not_opened);
  EXPECT_EQ(read_mask_file(mask_file_name(' ', "ABSENT"), mask), MaskFileStatus::not_opened);
  EXPECT_FALSE(MaskWalker::open(mask_file_name(' ', "TEXTE"), 64).has_value());
  EXPECT_FALSE(MaskWalker::open(mask_file_name(' ', "ABSENT"), 64).has_value());

  // a short first record, a damaged block, a file cut inside a record: read errors
  std::vector<std::uint8_t> short_record{0x4B, 100};
  short_record.insert(short_record.end(), 100, 0);
  short_record.push_back(100);
  short_record.push_back(0x82);
  std::vector<std::uint8_t> damaged = mask_image(std::vector<std::uint16_t>(512, 0));
  damaged[1 + 129] = 0x90;  // trailing length byte of the first block
  std::vector<std::uint8_t> cut = mask_image(std::vector<std::uint16_t>(512, 0));
  cut.resize(700);
  const std::pair<const char*, std::vector<std::uint8_t>> bad_files[] = {
      {"COURT", short_record}, {"ABIME", damaged}, {"COUPE", cut}};
  for (const auto& [name, image] : bad_files) {
    SCOPED_TRACE(name);
    put(fs::path("C/DATA") / name, image);
    EXPECT_EQ(read_mask_file(mask_file_name(' ', name), mask), MaskFileStatus::read_error);
    auto walker = MaskWalker::open(mask_file_name(' ', name), 64);
    ASSERT_TRUE(walker.has_value());
    bool bad = false;
    int walked = 0;
    while (walker->next_bit(bad)) ++walked;
    EXPECT_TRUE(walker->failed());
    EXPECT_LT(walked, 4096);
  }
}

TEST_F(MaskFileTest, NewFileNeverReplacesReplaceModeDoes) {
  Mask first(64);
  first.eliminate(1, 1);
  ASSERT_TRUE(write_mask_file(mask_file_name(' ', "MASQ"), first, MaskWriteMode::create_new));
  const auto before = bytes("C/DATA/MASQ");

  Mask second(64);
  second.eliminate(2, 2);
  EXPECT_FALSE(write_mask_file(mask_file_name(' ', "MASQ"), second, MaskWriteMode::create_new));
  EXPECT_EQ(bytes("C/DATA/MASQ"), before);

  ASSERT_TRUE(write_mask_file(mask_file_name(' ', "masq"), second, MaskWriteMode::replace));
  Mask back(64);
  ASSERT_EQ(read_mask_file(mask_file_name(' ', "MASQ"), back), MaskFileStatus::ok);
  EXPECT_TRUE(back.is_good(1, 1));
  EXPECT_TRUE(back.is_bad(2, 2));
  EXPECT_EQ(bytes("C/DATA/MASQ").size(), 1042u);

  // a drive that does not exist: nothing written, failure reported
  EXPECT_FALSE(write_mask_file(mask_file_name('Q', "MASQ"), second, MaskWriteMode::create_new));
}

TEST(MaskWalkerWithoutFile, EveryCellIsGood) {
  MaskWalker walker(64);
  bool bad = true;
  int walked = 0;
  while (walker.next_bit(bad)) {
    ASSERT_FALSE(bad);
    ++walked;
  }
  EXPECT_EQ(walked, 4096);
  EXPECT_FALSE(walker.failed());
}

}  // namespace
