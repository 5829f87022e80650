// The records of arcuat's regrouping file SREGA.P: layout on disk and the reads that must refuse missing or
// short records.
#include <gtest/gtest.h>

#include <vector>

#include "drive_fixture.h"
#include "sans/formats/sector_regrouping_file.h"

namespace sans::formats {
namespace {

class ParameterFile : public testing::DriveTest {};

SectorTables sample_tables() {
  SectorTables t;
  t.k = 3;
  t.n_good = {5, 0, 7};
  t.n_all = {6, 2, 7};
  t.phi = {10.5f, 100.0f, 200.25f};
  t.kf = {1, 2, 3};
  return t;
}

TEST_F(ParameterFile, RoundTripAndRecordSizes) {
  RegroupingParameters p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>(i) + 0.5f;
  {
    RecordFile file = RecordFile::create(kSectorRegroupingFile);
    write_parameters(file, p);
    std::vector<std::int16_t> map(512, 0);
    map[0] = 260;
    map[511] = -3;
    write_map_record(file, map);
    write_summary(file, sample_tables());
    file.close();
  }
  auto file = RecordFile::open_existing(kSectorRegroupingFile);
  ASSERT_TRUE(file.has_value());
  std::vector<std::uint8_t> bytes;
  for (const std::size_t size : {kParameterRecordBytes, kMapRecordBytes, kShortTableBytes,
                                 kFloatTableBytes, kFloatTableBytes, kLastTableBytes}) {
    ASSERT_EQ(file->read_record(bytes, RecordFile::whole_record), RecordStatus::ok);
    EXPECT_EQ(bytes.size(), size);
  }
  // Record 1 starts with P(1) = 0.5 little-endian; K ends the last record.
  file->rewind();
  ASSERT_EQ(file->read_record(bytes, RecordFile::whole_record), RecordStatus::ok);
  EXPECT_EQ(bytes[3], 0x3F);
  EXPECT_EQ(bytes[2], 0x00);

  file->rewind();
  RegroupingParameters back{};
  ASSERT_EQ(read_parameters(*file, back), RecordStatus::ok);
  EXPECT_EQ(back, p);
  std::vector<std::int16_t> map(512, 1);
  ASSERT_TRUE(read_map_record(*file, map));
  EXPECT_EQ(map[0], 260);
  EXPECT_EQ(map[1], 0);
  EXPECT_EQ(map[511], -3);
  SectorTables tables;
  ASSERT_TRUE(read_summary(*file, tables));
  EXPECT_EQ(tables.k, 3);
  EXPECT_EQ(tables.n_good, sample_tables().n_good);
  EXPECT_EQ(tables.n_all, sample_tables().n_all);
  EXPECT_EQ(tables.phi, sample_tables().phi);
  EXPECT_EQ(tables.kf, sample_tables().kf);
}

TEST_F(ParameterFile, MissingOrShortRecordsAreRefused) {
  RegroupingParameters p{};
  p[0] = 7;
  {
    RecordFile file = RecordFile::create(kSectorRegroupingFile);
    write_parameters(file, p);
    file.write_record(std::vector<std::uint8_t>(1000, 0));  // a map record cut short
    file.close();
  }
  auto file = RecordFile::open_existing(kSectorRegroupingFile);
  ASSERT_TRUE(file.has_value());
  RegroupingParameters back{};
  ASSERT_EQ(read_parameters(*file, back), RecordStatus::ok);
  std::vector<std::int16_t> map(512);
  EXPECT_FALSE(read_map_record(*file, map));
  EXPECT_FALSE(read_map_record(*file, map));  // and nothing after it

  // A summary whose K lies beyond the tables.
  {
    RecordFile bad = RecordFile::create(kSectorRegroupingFile);
    SectorTables t = sample_tables();
    t.k = 261;
    write_summary(bad, t);
    bad.close();
  }
  auto bad = RecordFile::open_existing(kSectorRegroupingFile);
  SectorTables tables = sample_tables();
  tables.k = 1;
  EXPECT_FALSE(read_summary(*bad, tables));
  EXPECT_EQ(tables.k, 1);  // unchanged

  // An empty file leaves the parameters alone.
  RecordFile::create(kSectorRegroupingFile).close();
  auto empty = RecordFile::open_existing(kSectorRegroupingFile);
  RegroupingParameters kept{};
  kept[1] = 3;
  EXPECT_EQ(read_parameters(*empty, kept), RecordStatus::end);
  EXPECT_EQ(kept[1], 3.0f);
}

}  // namespace
}  // namespace sans::formats
