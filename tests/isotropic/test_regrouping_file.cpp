// The regrouping file SREGV.P: its records and sizes, the streamed computation of the ring map,
// the summing of a run through it, and damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/ring_regrouping_file.h"
#include "sans/isotropic/regrouping.h"
#include "sans/platform/console.h"

namespace fs = std::filesystem;
using namespace sans::isotropic;
using namespace sans::formats;
using sans::formats::RecordFile;
using sans::formats::RecordStatus;

namespace {

// Checks the regrouping file as it is written, as a run is summed through it, and when it or its
// mask is bad. compute() writes it through write_ring_map; the tests reopen it and read on from
// record to record: the parameters, then the ring map, then the tables. A reader starts where the
// one before it stopped, so these steps cannot change places. SANS_DRIVES points the file names at
// a temporary directory made for each test. The last test needs no file and works on parameter
// records in memory.
ParameterRecord example(float mode) {
  ParameterRecord p{};
  p[1] = 31;
  p[2] = 31;
  p[3] = 0.7f;
  p[4] = 5;
  p[5] = 10;
  p[6] = 1;
  p[8] = mode;
  set_mask_name(p, kNoMask);
  return p;
}

class RegroupingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sans-sregv-XXXXXX";
    root_ = mkdtemp(templ);
    // The final 1 overwrites a value inherited from the shell, so the tests cannot write to the
    // drives set there. TearDown removes the variable and does not bring the inherited value back.
    setenv("SANS_DRIVES", root_.c_str(), 1);
    fs::create_directories(root_ / "C" / "DATA");
  }
  void TearDown() override {
    unsetenv("SANS_DRIVES");
    fs::remove_all(root_);
  }
  // Computes the ring map of `p` into SREGV.P and closes it.
  RingTables compute(const ParameterRecord& p, sans::formats::MaskWalker walker) {
    RecordFile out = RecordFile::create(kRingRegroupingFile);
    RingTables tables;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
    // returns tables cannot do.
    EXPECT_EQ(write_ring_map(p, detector_for_mode(param(p, kMode)), walker, out, tables),
              MapResult::done);
    // The new file takes the place of an older SREGV.P only here.
    // MaskFailureLeavesTheTablesAndTheOldFile relies on this when it drops its file unclosed.
    out.close();
    return tables;
  }
  // A raw run of n x n cells whose cell K (from 0) counts count(K).
  template <typename F>
  void write_raw(const std::string& name, int n, F count) {
    std::string header(256, ' ');
    const std::string monitor = "   10000";
    header.replace(30, 8, monitor);
    std::ofstream out(root_ / "C" / "DATA" / name, std::ios::binary);
    out << header;
    for (int k = 0; k < n * n; ++k) {
      // Counts must fit 16 bits, since only the two low bytes are written, the high one first.
      const unsigned v = count(k);
      out.put(static_cast<char>(v >> 8));
      out.put(static_cast<char>(v & 0xFF));
    }
  }
  std::uintmax_t size(const char* rel) { return fs::file_size(root_ / rel); }

  fs::path root_;
  std::istringstream in_;
  std::ostringstream out_;
  sans::platform::Console console_{in_, out_, false};
};

TEST_F(RegroupingFileTest, CompleteFileSizesAndRecordLayout) {
  for (float mode : {4.0f, 16.0f}) {
    SCOPED_TRACE(mode);
    const ParameterRecord p = example(mode);
    const RingTables tables = compute(p, sans::formats::MaskWalker(mode == 16.0f ? 128 : 64));
    // Each block of up to 128 bytes has a length byte at either end. The parameters take 82 bytes,
    // a map record 1040, and the tables 366 + 732 + 732 + 370 = 2200. With one byte at each end of
    // the file, 1 + 82 + 32 * 1040 + 2200 + 1 = 35564, and with 8 map records 10604.
    EXPECT_EQ(size("C/DATA/SREGV.P"), mode == 16.0f ? 35564u : 10604u);

    auto file = RecordFile::open_existing(kRingRegroupingFile);
    ASSERT_TRUE(file.has_value());
    std::vector<std::uint8_t> rec;
    ASSERT_EQ(file->read_record(rec, RecordFile::whole_record), RecordStatus::ok);
    ASSERT_EQ(rec.size(), 80u);
    EXPECT_EQ(unpack_parameters(rec), p);
    float distance;
    std::memcpy(&distance, rec.data() + 16, 4);  // value 5, little-endian on this machine
    EXPECT_EQ(distance, 5.0f);
    EXPECT_EQ(std::string(rec.begin() + 72, rec.end()), "*AUCUN* ");
    // A cell takes two bytes, so a record of 1024 holds 512 cells: 128 * 128 / 512 = 32 records,
    // or 64 * 64 / 512 = 8.
    const int map_records = mode == 16.0f ? 32 : 8;
    for (int r = 0; r < map_records; ++r) {
      ASSERT_EQ(file->read_record(rec, RecordFile::whole_record), RecordStatus::ok);
      EXPECT_EQ(rec.size(), 1024u);
    }
    // The tables have 180 entries of two or four bytes, used or not, so their sizes do not depend
    // on the detector. The last record has four bytes more, the highest ring at offset 360.
    for (std::size_t bytes : {360u, 720u, 720u, 364u}) {
      ASSERT_EQ(file->read_record(rec, RecordFile::whole_record), RecordStatus::ok);
      EXPECT_EQ(rec.size(), bytes);
    }
    std::int32_t highest;
    std::memcpy(&highest, rec.data() + 360, 4);
    EXPECT_EQ(highest, tables.highest);
    EXPECT_EQ(file->read_record(rec, RecordFile::whole_record), RecordStatus::end);
    EXPECT_EQ(ring_regrouping_record_count(mode == 16.0f ? 128 : 64), mode == 16.0f ? 37 : 13);
  }
}

TEST_F(RegroupingFileTest, RunIsSummedThroughTheStoredRingMap) {
  const ParameterRecord p = example(4);
  const RingTables tables = compute(p, sans::formats::MaskWalker(64));
  // every cell counts its own number, the last one 65535
  write_raw("ZI0001.DAT", 64, [](int k) { return k == 4095 ? 65535u : static_cast<unsigned>(k); });

  auto file = RecordFile::open_existing(kRingRegroupingFile);
  ASSERT_TRUE(file.has_value());
  std::vector<std::uint8_t> rec;
  // Reading the parameters first leaves the file at the first ring-map record, where the summing
  // has to begin.
  ASSERT_EQ(file->read_record(rec, 80), RecordStatus::ok);
  sans::formats::RawFile raw;
  sans::formats::RawHeader header;
  sans::formats::CountArea counts;
  ASSERT_EQ(raw.open(sans::formats::FINAM(1, 'C', "ZI"), header),
            sans::formats::RawOpenStatus::opened);
  // rondelb's pipeline of one run: the sums, the tables read after the map, the intensities
  std::optional<RingTables> back;
  const float monitor = monitor_value(1000, 1.0f);
  const RegroupedRun run = regroup_raw_run(
      *file, raw, detector_for_mode(4), header, counts,
      [&]() -> const RingTables* {
        // Runs in the middle of regroup_raw_run, once the map has been read. The result is kept in
        // a variable outside the lambda, so that the returned pointer stays valid after the lambda
        // ends; null reports unreadable tables.
        back = read_tables(*file);
        return back ? &*back : nullptr;
      },
      monitor);
  ASSERT_EQ(run.status, SumResult::ok);
  const RingSums& sums = run.sums;
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(run.spectrum.intensity, normalise(sums, *back, monitor).intensity);
  EXPECT_EQ(back->good, tables.good);
  EXPECT_EQ(back->mean_q, tables.mean_q);
  EXPECT_EQ(back->highest, tables.highest);

  // the same sums cell by cell from the ring of each cell
  const RingGeometry g = ring_geometry(p, detector_for_mode(4));
  RingSums expected{};
  for (int k = 0; k < 4096; ++k) {
    const int l = ring_of_cell(g, k / 64 + 1, k % 64 + 1);
    // Cell 4095 is the corner in row 64, column 64, outside the disc. Its ring is 0, so its 65535
    // must not turn up in any sum.
    if (l > 0) expected[static_cast<std::size_t>(l - 1)] += k == 4095 ? 65535 : k;
  }
  EXPECT_EQ(sums, expected);
  EXPECT_EQ(sums[0], 31 * 64 + 31);  // the centre cell alone
  raw.close();
}

TEST_F(RegroupingFileTest, MaskBitsLeaveTheirCellsOutOfTheMap) {
  sans::formats::Mask mask(64);
  // eliminate() counts from 0, so 31 is row 32 of the ring functions.
  for (int x = 0; x < 64; ++x) mask.eliminate(x, 31);  // the row of the centre
  ASSERT_TRUE(sans::formats::write_mask_file(sans::formats::mask_file_name(' ', "LIGNE"), mask,
                                             sans::formats::MaskWriteMode::create_new));
  auto walker = sans::formats::MaskWalker::open(sans::formats::mask_file_name(' ', "LIGNE"), 64);
  ASSERT_TRUE(walker.has_value());
  const RingTables tables = compute(example(4), std::move(*walker));
  EXPECT_EQ(tables.good[0], 0);  // the centre cell is masked
  EXPECT_EQ(tables.in_disc[0], 1);
  // The neighbours lie 1 cm from the centre: 1 / 0.7 + 1.5 = 2.93, which truncates to ring 2. The
  // ones to the left and right are masked, those above and below remain.
  EXPECT_EQ(tables.good[1], 2);  // two of the four neighbours are on the masked row
  EXPECT_EQ(tables.in_disc[1], 4);
}

TEST_F(RegroupingFileTest, MaskFailureLeavesTheTablesAndTheOldFile) {
  const RingTables before = compute(example(4), sans::formats::MaskWalker(64));
  const auto old_size = size("C/DATA/SREGV.P");
  // a mask of 64 x 64 cells walked for a 128 x 128 detector is refused by its length
  ASSERT_TRUE(sans::formats::write_mask_file(sans::formats::mask_file_name(' ', "PETIT"),
                                             sans::formats::Mask(64),
                                             sans::formats::MaskWriteMode::create_new));
  // Opening succeeds although the size is wrong; the refusal comes later, from write_ring_map.
  auto walker = sans::formats::MaskWalker::open(sans::formats::mask_file_name(' ', "PETIT"), 128);
  ASSERT_TRUE(walker.has_value());
  // Starts as a copy of the good tables, so that a partial write before the failure would show in
  // the comparison below.
  RingTables tables = before;
  {
    RecordFile out = RecordFile::create(kRingRegroupingFile);
    EXPECT_EQ(write_ring_map(example(16), detector_for_mode(16), *walker, out, tables),
              MapResult::mask_read_error);
  }  // dropped without close()
  // The length is checked before the first record is read, so not one has been walked.
  EXPECT_EQ(walker->records_read(), 0);
  EXPECT_EQ(tables.good, before.good);
  EXPECT_EQ(size("C/DATA/SREGV.P"), old_size);
}

TEST_F(RegroupingFileTest, DamagedFilesAreNeverTakenForGoodOnes) {
  const ParameterRecord p = example(4);
  compute(p, sans::formats::MaskWalker(64));
  write_raw("ZI0002.DAT", 64, [](int) { return 1u; });
  const std::vector<std::uint8_t> good = [&] {
    std::ifstream in(root_ / "C/DATA/SREGV.P", std::ios::binary);
    std::string s(std::istreambuf_iterator<char>(in), {});
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }();
  auto put = [&](const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(root_ / "C/DATA/SREGV.P", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  // offset of ring-map record r (from 0): marker, the 82-byte parameter record, 1040 per record
  auto map_record = [](int r) { return static_cast<std::size_t>(1 + 82 + 1040 * r); };

  struct Damage {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // True when sum_run itself must report the damage; false when the map is intact, the sum
    // succeeds and read_tables must refuse.
    bool sum_fails;
  };
  std::vector<Damage> damages;
  {
    auto cut = good;
    // The cut falls exactly between two records, at byte 5283, so the five records left are whole
    // and only the missing sixth gives the damage away.
    cut.resize(map_record(5));
    damages.push_back({"cut in the ring map", cut, true});
  }
  {
    auto big = good;
    // The 1 skips the length byte of the block and 2 * 10 the ten entries before. Only the low
    // byte changes; the high byte is 0 in a map whose rings end at 180, so the entry reads 200.
    big[map_record(3) + 1 + 2 * 10] = 200;  // entry 11 of record 4 becomes ring 200
    damages.push_back({"ring above 180", big, true});
  }
  {
    auto framing = good;
    // Overwrites the length byte that opens the third map record.
    framing[map_record(2)] = 0x90;
    damages.push_back({"broken framing", framing, true});
  }
  {
    auto tables = good;
    // All eight map records stay whole; the cut lies 100 bytes into the first table.
    tables.resize(map_record(8) + 100);
    damages.push_back({"tables cut", tables, false});
  }
  {
    auto highest = good;
    // From the end come the closing byte, the last length byte, then the four bytes of the highest
    // ring, low byte first. The sixth byte from the end is therefore its low byte, and 0xB5 is
    // 181, one above the limit.
    highest[good.size() - 6] = 0xB5;  // highest ring = 181 or more
    damages.push_back({"highest ring out of range", highest, false});
  }
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    put(d.bytes);
    auto file = RecordFile::open_existing(kRingRegroupingFile);
    ASSERT_TRUE(file.has_value());
    std::vector<std::uint8_t> rec;
    // None of the damages reaches the first 83 bytes, so the parameters still read correctly and
    // the fault has to be found further on.
    ASSERT_EQ(file->read_record(rec, 80), RecordStatus::ok);
    sans::formats::RawFile raw;
    sans::formats::RawHeader header;
    sans::formats::CountArea counts;
    ASSERT_EQ(raw.open(sans::formats::FINAM(2, 'C', "ZI"), header),
              sans::formats::RawOpenStatus::opened);
    RingSums sums{};
    const SumResult summed = sum_run(*file, raw, detector_for_mode(4), header, counts, sums);
    if (d.sum_fails) {
      EXPECT_EQ(summed, SumResult::damaged);
    } else {
      EXPECT_EQ(summed, SumResult::ok);
      EXPECT_FALSE(read_tables(*file).has_value());
    }
    raw.close();
  }
}

TEST(ParameterRecord, MaskNameBytesAndTheRegroupingCheck) {
  ParameterRecord p = example(16);
  set_mask_name(p, "MAUVAI");
  EXPECT_EQ(mask_name(p), "MAUVAI  ");
  const auto bytes = pack_parameters(p);
  ASSERT_EQ(bytes.size(), 80u);
  EXPECT_EQ(std::string(bytes.begin() + 72, bytes.end()), "MAUVAI  ");
  EXPECT_EQ(bytes[16 + 3], 0x40);  // 5.0f = 0x40A00000, low byte first
  EXPECT_EQ(bytes[16 + 2], 0xA0);
  EXPECT_EQ(unpack_parameters(bytes), p);

  struct Change {
    int value;
    float to;
    bool same;
  };
  // Values are numbered from 1. A change to 7, 8 or 12 lets the stored map be used again; one to
  // 1, 4, 6 or 9 does not. -0.0f equals 0.0f as a number and still counts as a change, so the
  // check cannot be a plain float comparison.
  const Change changes[] = {{7, 3.0f, true},  {8, 0.25f, true}, {12, 1.0f, true},
                            {1, 1.0f, false}, {4, 0.5f, false}, {6, 6.0f, false},
                            {9, 4.0f, false}, {1, -0.0f, false}};
  for (const Change& c : changes) {
    ParameterRecord q = p;
    q[static_cast<std::size_t>(c.value - 1)] = c.to;
    EXPECT_EQ(same_regrouping(p, q), c.same) << c.value;
  }
  ParameterRecord other_mask = p;
  // The mask decides which cells are good, so another mask name alone calls for a new map.
  set_mask_name(other_mask, "MASQM");
  EXPECT_FALSE(same_regrouping(p, other_mask));
}

}  // namespace
