// One synthetic run regrouped from its raw file to its spectrum file, checked against sums,
// means, intensities and errors computed here from the definitions, in double precision and
// with atan2, independently of the program's single-precision geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "sans/anisotropic/sectors.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/platform/console.h"

namespace sans::anisotropic {
namespace {

// The fixture supplies the temporary drive: write_raw puts the run there and data() gives the real
// path of a stored file.
class RegroupRun : public testing::DriveTest {};

// Tallies of one sector. The member all counts masked cells too, while good, sum and phi_sum take
// only unmasked ones, so both means divide by good.
struct Expected {
  double sum = 0;
  int good = 0;
  int all = 0;
  double phi_sum = 0;
};

// A number written with E10.4, ".dddd E+ee": its value and half a unit of its last digit.
void parse_e(const std::string& field, double& value, double& half_unit) {
  // The mantissa has four decimals, so half a unit of the last digit is 0.5e-4 times the power of
  // ten. For .1234E+02 the value is 12.34 and the half unit 0.005.
  value = std::stod(field);
  const std::size_t e = field.find('E');
  const int exponent = std::stoi(field.substr(e + 1));
  half_unit = 0.5e-4 * std::pow(10.0, exponent);
}

// The sector map is kept in memory and replayed to the regrouping record by record. The spectrum
// file is then read back as text, so the check also covers the layout of its lines.
TEST_F(RegroupRun, SpectrumMatchesTheDefinitions) {
  constexpr int n = 128;
  constexpr double cell = 0.5;
  // The ring runs from 9 to 15 cm, and 20 to 200 degrees in steps of 30 makes six sectors. Both
  // centre coordinates are exact in binary, so float and double work from the same point.
  constexpr double phi1 = 20, phi2 = 200, dphi = 30, rmoy = 12, dr = 6, x0 = 31.875, y0 = 32.3125;
  constexpr int monitor = 1500;
  constexpr float prefactor = 2.0f;
  constexpr int masked_column = 70;

  Parameters p{};
  // These repeat the constants above in the order of the parameter table and must be changed
  // together with them. The eighth value, 16, selects the detector of 128 cells with a pitch of
  // 0.5 cm.
  const float values[12] = {20, 200, 30, 12, 6, 31.875f, 32.3125f, 16, 5, 6, 2, 0.25f};
  for (int i = 0; i < 12; ++i) p[static_cast<std::size_t>(i)] = values[i];

  // Counts with high values so that the unsigned reading and the 32-bit sums matter.
  std::vector<std::uint16_t> counts(n * n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // The first term stays below 5000 and every third column adds 60000. The largest count is
      // thus at most 64999, which fits 16 unsigned bits but would turn negative if read as signed.
      counts[static_cast<std::size_t>(y * n + x)] =
          static_cast<std::uint16_t>((x * 37 + y * 101) % 5000 + (x % 3 == 0 ? 60000 : 0));
    }
  }
  // The 1500 at the end equals the constant monitor and is looked for again in the header line of
  // the spectrum file.
  std::string header_text = "  0700TOZI  ECHANTILLON1   600    1500";
  header_text += "12-22-2026ABCDEFGH";
  header_text.resize(127, ' ');
  write_raw("ZI0700.DAT", header_text, counts);

  formats::Mask m(n);
  // Column 70 lies at 35 cm, 3.125 cm right of the centre. Within the ring and the angular range
  // it crosses only about 70 to 78 degrees, so sector 2 is the one where good and all differ.
  for (int y = 0; y < n; ++y) m.eliminate(masked_column, y);
  ASSERT_TRUE(
      formats::write_mask_file("C:\\DATA\\COL70   ", m, formats::MaskWriteMode::create_new));

  // The program's way: sector map, sums through the block reader, intensities, spectrum file.
  const Geometry g = derive_geometry(p);
  auto walker = formats::MaskWalker::open("C:\\DATA\\COL70   ", n);
  ASSERT_TRUE(walker.has_value());
  std::vector<std::vector<std::int16_t>> records;
  SectorTables tables;
  ASSERT_EQ(compute_sector_map(
                p, g, *walker,
                [&](std::span<const std::int16_t> r) { records.emplace_back(r.begin(), r.end()); },
                tables),
            SectorMapStatus::ok);
  std::size_t next_record = 0;
  const std::string raw_name = formats::FINAM(700, 'C', "ZI");
  const float m_value = monitor_value(monitor, prefactor);
  const RegroupedRun run = regroup_raw_run(
      g, raw_name, m_value,
      [&](std::span<std::int16_t> record) {
        // Returning false tells the regrouping that the map has ended. A run asking for more
        // records than were produced would therefore not come back as ok.
        if (next_record >= records.size()) return false;
        std::copy(records[next_record].begin(), records[next_record].end(), record.begin());
        ++next_record;
        return true;
      },
      [&]() -> const SectorTables* { return &tables; });
  ASSERT_EQ(run.status, RunStatus::ok);
  EXPECT_EQ(next_record, records.size());  // the whole map was read
  const SectorSpectrum& spectrum = run.spectrum;
  formats::RawHeader header;
  std::copy(header_text.begin(), header_text.end(), header.chars.begin());
  const auto w = writer_parameters(p, "SERI", m_value);
  const formats::SpectrumWriteResult written = formats::write_run_spectrum(
      raw_name, static_cast<std::int32_t>(spectrum.phi.size()), w, spectrum.phi,
      spectrum.intensity, spectrum.error, 'C', header);
  ASSERT_EQ(written.status, formats::SpectrumWriteStatus::written);
  EXPECT_EQ(written.spectrum_name, "ZI0700");
  // No spectrum of this run exists yet, so the first extension is taken.
  EXPECT_EQ(written.extension, 0);

  // The definitions, independently.
  std::map<int, Expected> expected;
  int k_max = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double cx = x * cell, cy = y * cell;
      // Cells outside the disc of radius 36 cm are dropped. The disc is centred on the detector at
      // (32, 32), not on the beam centre.
      if ((cx - 32) * (cx - 32) + (cy - 32) * (cy - 32) > 1296) continue;
      const double dx = cx - x0, dy = cy - y0;
      const double r = std::hypot(dx, dy);
      // Near a limit, single and double precision could place a cell on different sides. These
      // margins stop the test if a changed geometry ever brings a cell that close.
      ASSERT_GT(std::fabs(r - (rmoy - dr / 2)), 1e-3) << "cell too close to r_min";
      ASSERT_GT(std::fabs(r - (rmoy + dr / 2)), 1e-3) << "cell too close to r_max";
      if (r < rmoy - dr / 2 || r > rmoy + dr / 2) continue;
      double phi = std::atan2(dy, dx) * 180.0 / M_PI;
      if (phi < 0) phi += 360.0;
      // The remainder takes the sign of phi - phi1, hence the absolute value. The second term of
      // the minimum catches a cell just below the next edge: 49.9995 degrees leaves 29.9995, only
      // 0.0005 short of it.
      const double edge = std::fmod(phi - phi1, dphi);
      ASSERT_GT(std::min(std::fabs(edge), dphi - std::fabs(edge)), 1e-3) << "cell on an edge";
      if (phi < phi1 || phi > phi2) continue;
      // Truncation gives the number of whole steps, and sectors count from one: 50.5 degrees is
      // 30.5 past phi1, one step, so sector 2.
      const int k = static_cast<int>((phi - phi1) / dphi) + 1;
      k_max = std::max(k_max, k);
      Expected& e = expected[k];
      ++e.all;
      if (x == masked_column) continue;
      ++e.good;
      e.sum += counts[static_cast<std::size_t>(y * n + x)];
      e.phi_sum += phi;
    }
  }
  ASSERT_EQ(k_max, 6);
  ASSERT_EQ(tables.k, k_max);

  // Opened in binary so that the carriage return stays visible; getline removes only the line
  // feed.
  std::ifstream in(data("ZI0700.00"), std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  ASSERT_EQ(line.back(), '\r');
  EXPECT_EQ(line.substr(0, 9), "  0700. 0");
  EXPECT_EQ(line.substr(22, 8), "    1500");
  EXPECT_EQ(line.substr(40, 8), " 12.0000");  // the mean radius where rondelb puts the prefactor
  EXPECT_EQ(line.substr(68, 6), "  5.00");
  EXPECT_EQ(line.substr(82, 6), " 31.88");
  EXPECT_EQ(line.substr(103, 8), "   .2500");
  EXPECT_EQ(line.substr(112, 3), "  6");
  const double m_expected = monitor * 2.0;
  for (int k = 1; k <= k_max; ++k) {
    ASSERT_TRUE(std::getline(in, line)) << k;
    // The length covers three fields of ten characters at offsets 0, 11 and 22, with one character
    // after each.
    ASSERT_EQ(line.size(), 33u) << line;
    const Expected& e = expected[k];
    ASSERT_GT(e.good, 0) << k;
    EXPECT_EQ(tables.n_all[static_cast<std::size_t>(k - 1)], e.all) << k;
    EXPECT_EQ(tables.n_good[static_cast<std::size_t>(k - 1)], e.good) << k;
    // The fields are the mean angle of the good cells, the mean count per unit of monitor, and the
    // counting error, the square root of the sum under the same divisor.
    const double want[3] = {e.phi_sum / e.good, e.sum / e.good / m_expected,
                            std::sqrt(e.sum) / (e.good * m_expected)};
    for (int f = 0; f < 3; ++f) {
      double got = 0, half = 0;
      parse_e(line.substr(static_cast<std::size_t>(11 * f), 10), got, half);
      // The first term allows for the rounding of the printed digits, the second for the
      // single-precision arithmetic behind them.
      EXPECT_NEAR(got, want[f], half * 1.01 + std::fabs(want[f]) * 1e-6)
          << "sector " << k << " field " << f + 1 << ": " << line;
    }
  }
  // Nothing may follow the last sector.
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
}  // namespace sans::anisotropic
