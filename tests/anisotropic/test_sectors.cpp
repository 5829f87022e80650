// The sector computation: derived geometry, the sector of single cells, the sector map with
// its tables, the sums of a run and the intensities.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "drive_fixture.h"
#include "sans/anisotropic/sectors.h"
#include "sans/formats/mask_file.h"

namespace sans::anisotropic {
namespace {

// Parameters in the order of the table: PHI1, PHI2, DPHI, Rmoy, DR, X0, Y0, mode, E-D, LAMBDA,
// PREFACTR, CONCENTR.
Parameters params(float phi1, float phi2, float dphi, float rmoy, float dr, float x0, float y0,
                  float mode = 4, float ed = 5, float lambda = 6, float pref = 1, float conc = 0) {
  // Value initialisation zeroes the entries beyond the twelve set here. The default mode 4 gives
  // the detector of 64 cells with a pitch of 1, so cell numbers can be read as centimetres.
  Parameters p{};
  const float v[12] = {phi1, phi2, dphi, rmoy, dr, x0, y0, mode, ed, lambda, pref, conc};
  for (int i = 0; i < 12; ++i) p[static_cast<std::size_t>(i)] = v[i];
  return p;
}

// The map holds the records joined end to end, so cell (x, y) of a detector with n cells a side is
// at y * n + x.
struct MapResult {
  SectorTables tables;
  std::vector<std::int16_t> map;
  int records = 0;
  SectorMapStatus status = SectorMapStatus::ok;
};

// Runs the sector map and collects what it emits. Without a walker it uses one built for the
// detector size alone, with no mask file behind it. Records have 512 entries, so a 64 by 64
// detector gives 8 of them and a 128 by 128 one gives 32.
MapResult compute(const Parameters& p, formats::MaskWalker* walker = nullptr) {
  const Geometry g = derive_geometry(p);
  MapResult r;
  formats::MaskWalker none(g.detector.n);
  r.status = compute_sector_map(
      p, g, walker != nullptr ? *walker : none,
      [&](std::span<const std::int16_t> rec) {
        EXPECT_EQ(rec.size(), 512u);
        r.map.insert(r.map.end(), rec.begin(), rec.end());
        ++r.records;
      },
      r.tables);
  return r;
}

// The distance of 5 m becomes 500 cm, and g is 4 pi over the wavelength, 12.566 / 6 = 2.0944. The
// ring limits are Rmoy plus and minus half of DR. The mean Q follows as g times the sine of half
// of atan(20 / 500), which is 0.041863.
TEST(Geometry, DerivedValues) {
  const Geometry small = derive_geometry(params(0, 90, 10, 20, 2, 32, 32, 4, 5, 6));
  EXPECT_EQ(small.detector.n, 64);
  EXPECT_EQ(small.detector.pitch, 1.0f);
  EXPECT_EQ(small.half_records, 32);
  EXPECT_EQ(small.distance, 500.0f);
  EXPECT_NEAR(small.g, 2.094395, 1e-6);
  EXPECT_EQ(small.r_min, 19.0f);
  EXPECT_EQ(small.r_max, 21.0f);
  EXPECT_NEAR(small.mean_q, 0.041863, 6e-7);
  EXPECT_NEAR(small.delta_q, 0.002094, 6e-7);
  // The value is pinned at 3.1415939, about 1.2e-6 above the usual constant, because the angles of
  // cells depend on it.
  EXPECT_FLOAT_EQ(small.pi, 3.1415939f);

  const Geometry large = derive_geometry(params(0, 90, 10, 20, 2, 32, 32, 16));
  EXPECT_EQ(large.detector.n, 128);
  EXPECT_EQ(large.detector.pitch, 0.5f);
  EXPECT_EQ(large.half_records, 64);
  // A mode of 16.5 gives the small detector, so the mode is not cut to an integer before it is
  // compared with 16.
  EXPECT_EQ(derive_geometry(params(0, 90, 10, 20, 2, 32, 32, 16.5f)).detector.n, 64);
}

// Sector 0 means that the cell belongs to none. With the centre on cell (32, 32) the distances are
// whole numbers along the axes, which puts cells exactly on the limits.
TEST(CellSector, SingleCells) {
  struct Case {
    const char* what;
    Parameters p;
    int x, y;
    int sector;
  };
  // The ring reaches from 9 to 11 with both limits included, split into four sectors of 90
  // degrees.
  const Parameters ring = params(0, 360, 90, 10, 2, 32, 32);
  // Angles run from 0 up to 360 and are not shifted to suit PHI1. Cell (42, 33) lies at 5.7
  // degrees and so misses the range 350 to 370, while (42, 31) at 354.3 is 4.3 past PHI1 and falls
  // in sector 1. PHI2 itself is included: 90 degrees in steps of 10 from 0 is nine whole steps,
  // hence sector 10.
  const Case cases[] = {
      {"beam centre on a cell", params(0, 360, 90, 0, 4, 32, 32), 32, 32, 0},
      {"next to the beam centre", params(0, 360, 90, 0, 4, 32, 32), 33, 32, 1},
      {"exactly at r_min", ring, 41, 32, 1},
      {"exactly at r_max", ring, 32, 43, 2},
      {"inside r_min", ring, 40, 32, 0},
      {"outside r_max", ring, 32, 44, 0},
      {"axis 180 degrees", ring, 22, 32, 3},
      {"axis 270 degrees", ring, 32, 22, 4},
      {"exactly at PHI1", params(90, 180, 10, 10, 2, 32, 32), 32, 42, 1},
      {"exactly at PHI2 = 90: sector NS + 1", params(0, 90, 10, 10, 2, 32, 32), 32, 42, 10},
      {"below 0: no wrap-around", params(-10, 10, 5, 10, 2, 32, 32), 41, 31, 0},
      {"at 0 with PHI1 = -10", params(-10, 10, 5, 10, 2, 32, 32), 42, 32, 3},
      {"350 ... 370 at 5 degrees is not used", params(350, 370, 5, 10, 2, 32, 32), 42, 33, 0},
      {"350 ... 370 at 354.3 degrees", params(350, 370, 5, 10, 2, 32, 32), 42, 31, 1},
      {"negative DPHI: below |DPHI|", params(0, 100, -50, 10, 2, 32, 32), 42, 33, 1},
      {"negative DPHI: above |DPHI|", params(0, 100, -50, 100, 200, 0, 0), 10, 20, 0},
      {"corner cell outside the disc", params(0, 360, 10, 0, 400, 0, 0), 63, 63, 0},
      {"corner cell outside the disc, 128", params(0, 360, 10, 0, 400, 0, 0, 16), 127, 127, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cell_sector(c.p, derive_geometry(c.p), c.x, c.y), c.sector) << c.what;
  }
}

TEST(SectorMap, FourQuadrants) {
  const MapResult r = compute(params(0, 360, 90, 10, 2, 32, 32));
  ASSERT_EQ(r.status, SectorMapStatus::ok);
  EXPECT_EQ(r.records, 8);
  EXPECT_EQ(r.tables.k, 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int dx = x - 32;
      const int dy = y - 32;
      // Squared integers make the expected ring exact: 81 and 121 are the squares of the limits 9
      // and 11.
      const int r2 = dx * dx + dy * dy;
      int expected = 0;
      if (r2 >= 81 && r2 <= 121) {
        // Each half axis belongs to the sector that begins there: dy = 0 with dx > 0 is sector 1,
        // dx = 0 with dy > 0 is sector 2.
        if (dx > 0 && dy >= 0) expected = 1;
        if (dx <= 0 && dy > 0) expected = 2;
        if (dx < 0 && dy <= 0) expected = 3;
        if (dx >= 0 && dy < 0) expected = 4;
      }
      EXPECT_EQ(r.map[static_cast<std::size_t>(y * 64 + x)], expected) << x << "," << y;
    }
  }
  // A quarter turn carries each sector onto the next, so the four cell counts must agree. Nothing
  // is masked, hence good equals all, and the mean angle lies strictly inside its sector.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r.tables.n_all[k], r.tables.n_all[0]);
    EXPECT_EQ(r.tables.n_good[k], r.tables.n_all[k]);
    EXPECT_EQ(r.tables.kf[k], static_cast<float>(k + 1));
    EXPECT_GT(r.tables.phi[k], 90.0f * k);
    EXPECT_LT(r.tables.phi[k], 90.0f * (k + 1));
  }
  // Entries past the last used sector stay zero.
  EXPECT_EQ(r.tables.kf[4], 0.0f);
}

// No cell has a negative angle, so the two sectors from -10 to 0 stay empty but keep their
// numbers. The cells just above 0 degrees are in sector 3.
TEST(SectorMap, EmptySectorsBelowZeroDegrees) {
  const MapResult r = compute(params(-10, 10, 5, 10, 2, 32, 32));
  EXPECT_EQ(r.tables.k, 4);  // no lattice cell lies at exactly 10 degrees here
  EXPECT_EQ(r.tables.n_all[0], 0);
  EXPECT_EQ(r.tables.n_all[1], 0);
  EXPECT_EQ(r.tables.phi[0], -10.0f);  // lower edges of the empty sectors
  EXPECT_EQ(r.tables.phi[1], -5.0f);
  EXPECT_GT(r.tables.n_good[2], 0);
  EXPECT_GT(r.tables.n_good[3], 0);
}

// The range holds nine sectors of 10 degrees. Cells at exactly PHI2 are still accepted and open a
// tenth, so tables sized by the nominal number would be one short.
TEST(SectorMap, NinetyDegreesMakesKOneMoreThanNs) {
  const MapResult r = compute(params(0, 90, 10, 10, 2, 32, 32));
  EXPECT_EQ(r.tables.k, 10);
  EXPECT_EQ(r.tables.n_good[9], 3);  // the cells (32, 41 ... 43) at exactly 90 degrees
  EXPECT_FLOAT_EQ(r.tables.phi[9], 90.0f);
}

TEST(SectorMap, LargeDetectorHasThirtyTwoRecords) {
  const MapResult r = compute(params(0, 360, 30, 10, 4, 32, 32, 16));
  EXPECT_EQ(r.records, 32);
  EXPECT_EQ(r.tables.k, 12);
  // The last corner is at 63.5 cm in both directions, well outside the disc of radius 36 around
  // (32, 32), although the ring alone might suggest a wider reach.
  EXPECT_EQ(r.map[static_cast<std::size_t>(127 * 128 + 127)], 0);
}

// Masks are read from files, so these tests need the temporary drive of the fixture.
class MaskedMap : public testing::DriveTest {};

TEST_F(MaskedMap, AllMaskedSectorKeepsItsLowerEdge) {
  // Eliminate every cell with y >= 32 (all of sectors 1 and 2 but the cells on the x axis).
  formats::Mask m(64);
  for (int y = 33; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) m.eliminate(x, y);
  }
  // Row 32 is the x axis at 0 and 180 degrees. Masking it empties sector 1 completely and takes
  // three cells from sector 3.
  for (int x = 0; x < 64; ++x) m.eliminate(x, 32);
  ASSERT_TRUE(
      formats::write_mask_file("C:\\DATA\\HALF    ", m, formats::MaskWriteMode::create_new));
  auto walker = formats::MaskWalker::open("C:\\DATA\\HALF    ", 64);
  ASSERT_TRUE(walker.has_value());
  const MapResult r = compute(params(0, 360, 90, 10, 2, 32, 32), &*walker);
  ASSERT_EQ(r.status, SectorMapStatus::ok);
  EXPECT_EQ(walker->records_read(), 2);
  // Masked cells still count in n_all, which tells a masked sector from one that has no cells.
  EXPECT_GT(r.tables.n_all[1], 0);
  EXPECT_EQ(r.tables.n_good[1], 0);
  // With no good cell there is no mean angle, so the lower edge of the sector stands in for it.
  EXPECT_EQ(r.tables.phi[1], 90.0f);
  EXPECT_EQ(r.tables.n_good[0], 0);                      // the x axis at 0 degrees is masked too
  EXPECT_EQ(r.tables.n_good[2], r.tables.n_all[2] - 3);  // (21 ... 23, 32) on the axis
  // This cell is 10 cm from the centre at 0 degrees and would be in sector 1. The mask turns its
  // map entry into 0, so the summing needs no mask of its own.
  EXPECT_EQ(r.map[32 * 64 + 42], 0);

  // A sum is planted in the sector without good cells to show that it is not divided by zero:
  // intensity and error come out as 0 and the sector keeps its place in the spectrum.
  std::array<std::int32_t, kMaxSectors> sums{};
  sums[1] = 500;
  const SectorSpectrum s = sector_intensities(r.tables, sums, 1.0f);
  ASSERT_EQ(s.phi.size(), 4u);
  EXPECT_EQ(s.phi[1], 90.0f);
  EXPECT_EQ(s.intensity[1], 0.0f);
  EXPECT_EQ(s.error[1], 0.0f);
}

// Opening the shorter file for 128 cells succeeds; the mismatch is reported only when the sector
// map is computed.
TEST_F(MaskedMap, SmallMaskInLargeModeIsAReadError) {
  ASSERT_TRUE(formats::write_mask_file("C:\\DATA\\SMALL   ", formats::Mask(64),
                                       formats::MaskWriteMode::create_new));
  auto walker = formats::MaskWalker::open("C:\\DATA\\SMALL   ", 128);
  ASSERT_TRUE(walker.has_value());
  const MapResult r = compute(params(0, 360, 30, 10, 4, 32, 32, 16), &*walker);
  EXPECT_EQ(r.status, SectorMapStatus::mask_read_error);
  EXPECT_EQ(r.records, 0);  // refused by its length before a cell is placed
}

// The monitor value is the count times the prefactor. If either is zero it becomes 1, so that it
// can be used as a divisor.
TEST(Intensities, MonitorValueAndErrors) {
  EXPECT_EQ(monitor_value(1000, 2.0f), 2000.0f);
  EXPECT_EQ(monitor_value(0, 2.0f), 1.0f);
  EXPECT_EQ(monitor_value(1000, 0.0f), 1.0f);

  SectorTables t;
  t.k = 3;
  t.n_good = {10, 4, 0};
  t.phi = {5, 15, 20};
  std::array<std::int32_t, kMaxSectors> sums{};
  sums[0] = 400;
  sums[1] = 0;
  sums[2] = 77;  // no good cells: ignored
  const SectorSpectrum s = sector_intensities(t, sums, monitor_value(1000, 2.0f));
  ASSERT_EQ(s.intensity.size(), 3u);
  // 400 counts over 10 cells and a monitor value of 2000 give 0.02; the error is 20 / (10 * 2000)
  // = 0.001.
  EXPECT_FLOAT_EQ(s.intensity[0], 0.02f);
  EXPECT_FLOAT_EQ(s.error[0], 0.001f);
  // A sector with good cells but no counts has zero for both, since the error is the square root
  // of the sum.
  EXPECT_EQ(s.intensity[1], 0.0f);
  EXPECT_EQ(s.error[1], 0.0f);
  EXPECT_EQ(s.intensity[2], 0.0f);
  EXPECT_EQ(s.error[2], 0.0f);
  EXPECT_EQ(s.phi[2], 20.0f);
}

// The run is read in two halves of 64 rows, rows counted from one, each with 64 * 128 = 8192
// cells. The fakes give the halves different counts and different sectors, so a map out of step
// with the blocks would show in the sums.
TEST(SumRun, CountsGoToTheSectorsOfTheMap) {
  Geometry g = derive_geometry(params(0, 360, 90, 10, 2, 32, 32, 16));
  std::vector<std::pair<int, int>> reads;
  const BlockReader reader = [&](int first, int count, std::span<std::uint32_t> buffer) {
    reads.emplace_back(first, count);
    EXPECT_EQ(buffer.size(), 8192u);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      buffer[i] = first == 1 ? 1u : 65535u;
    }
    return 1;
  };
  int map_records = 0;
  const MapRecordReader map = [&](std::span<std::int16_t> rec) {
    ++map_records;
    // Sixteen records of 512 entries cover one block, so the sector changes exactly where the
    // second block begins.
    for (auto& e : rec) e = static_cast<std::int16_t>(map_records <= 16 ? 1 : 260);
    return true;
  };
  const RunSums sums = sum_run(g, reader, map);
  ASSERT_EQ(sums.status, RunStatus::ok);
  EXPECT_EQ(reads, (std::vector<std::pair<int, int>>{{1, 64}, {65, 64}}));
  EXPECT_EQ(map_records, 32);
  EXPECT_EQ(sums.s[0], 8192);
  // Sector 260 is stored at index 259. Its sum, 536862720, still fits a signed 32-bit integer,
  // though the counts do not fit signed 16-bit ones.
  EXPECT_EQ(sums.s[259], 8192 * 65535);
}

// A reader status other than 1 ends the run and is handed on in read_status, here the 5 of the
// second block.
TEST(SumRun, ReadFailureAndDamagedMap) {
  const Geometry g = derive_geometry(params(0, 360, 90, 10, 2, 32, 32, 16));
  const MapRecordReader zero_map = [](std::span<std::int16_t>) { return true; };
  const RunSums second_half_fails = sum_run(
      g, [](int first, int, std::span<std::uint32_t>) { return first == 1 ? 1 : 5; }, zero_map);
  EXPECT_EQ(second_half_fails.status, RunStatus::read_failed);
  EXPECT_EQ(second_half_fails.read_status, 5);

  const BlockReader ok = [](int, int, std::span<std::uint32_t>) { return 1; };
  int calls = 0;
  // The reader delivers 19 records and then fails, in the middle of the second block; 32 would be
  // needed.
  const RunSums missing = sum_run(g, ok, [&](std::span<std::int16_t>) { return ++calls < 20; });
  EXPECT_EQ(missing.status, RunStatus::map_damaged);
  const RunSums garbage = sum_run(g, ok, [](std::span<std::int16_t> rec) {
    // One entry above 260 is enough to reject the map, since it would index past the sums.
    rec[3] = 261;
    return true;
  });
  EXPECT_EQ(garbage.status, RunStatus::map_damaged);
}

TEST(WriterParameters, RmoyWhereThePrefactorWouldBe) {
  // Each parameter equals its position in the table, so every expected number names its source:
  // the 4 in seventh place is Rmoy.
  const Parameters p = params(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
  const auto w = writer_parameters(p, "ABCD", 2000.0f);
  const float expected[] = {0, 6, 7, 5, 9, 10, 4, 12, 9, 10, 11, 12};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(w[static_cast<std::size_t>(i)], expected[i]) << i + 1;
  // The four letters are stored as raw bytes in a float, with the first letter lowest on a
  // little-endian machine. The comparison is made on the bits because the float value has no
  // meaning.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(w[12]), 0x44434241u);
  EXPECT_EQ(w[13], 2000.0f);
}

TEST(MaskName, EightBytesInTwoWords) {
  Parameters p{};
  // The closing blank is part of the eight bytes and must come back with the name.
  set_mask_name(p, "*AUCUN* ");
  EXPECT_EQ(mask_name(p), "*AUCUN* ");
  // The word holds the first four characters, "*AUC", with the asterisk in the lowest byte.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(P(p, 19)), 0x4355412Au);
}

}  // namespace
}  // namespace sans::anisotropic
