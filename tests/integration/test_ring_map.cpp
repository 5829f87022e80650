// The integration engine: the suite's geometries give rondelb's ring map, tables and spectra
// exactly; the corrections are the exact solid angle, absorption and fall of a pixel; the
// results do not depend on the number of threads; bad geometries are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "sans/integration/ring_map.h"
#include "sans/isotropic/rings.h"

namespace si = sans::integration;
namespace iso = sans::isotropic;

namespace {

struct SuiteCase {
  const char* name;
  float mode, x0, y0, tilt, ring_width, distance, wavelength;
  bool mask;
};

const SuiteCase kSuiteCases[] = {
    {"128 perpendicular", 16, 32.15f, 31.90f, 0, 0.5f, 5, 6, true},
    {"128 off-centre, narrow rings", 16, 12.3f, 40.7f, 0, 0.21f, 2.5f, 8, true},
    {"64 perpendicular", 4, 31, 31, 0, 0.7f, 5, 10, false},
    {"128 tilted", 16, 20.0f, 31.75f, 12.5f, 0.5f, 3, 6, true},
    {"64 tilted, Q0 above 0", 4, 10.0f, 30.0f, 30.0f, 1.0f, 1, 5, true},
};

bool masked_cell(int cell) { return cell % 37 == 0 || (cell / 64) % 9 == 4; }

std::uint16_t count_of(int cell) {
  return static_cast<std::uint16_t>((cell * 7919) % 3001 + (cell % 501 == 0 ? 60000 : 0));
}

class SuiteGeometry : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SuiteGeometry, GivesRondelbRingMapTablesAndSpectrum) {
  const SuiteCase& c = GetParam();
  iso::ParameterRecord p{};
  p[0] = c.tilt;
  p[1] = c.x0;
  p[2] = c.y0;
  p[3] = c.ring_width;
  p[4] = c.distance;
  p[5] = c.wavelength;
  p[6] = 1.0f;
  p[8] = c.mode;
  const iso::Detector detector = iso::detector_for_mode(c.mode);
  ASSERT_FALSE(iso::parameter_fault(p, detector).has_value());

  iso::RingMapBuilder builder(iso::ring_geometry(p, detector));
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(detector.cells()), 0);
  std::vector<std::int16_t> entries;
  for (int cell = 0; cell < detector.cells(); ++cell) {
    const bool bad = c.mask && masked_cell(cell);
    mask[static_cast<std::size_t>(cell)] = bad ? 1 : 0;
    entries.push_back(builder.add_cell(bad));
  }
  const iso::RingTables tables = builder.finish();

  const si::Geometry g = si::suite_geometry(c.mode, c.x0, c.y0, c.tilt, c.ring_width, c.distance,
                                            c.wavelength);
  const si::RingMap map = si::RingMap::build(g, {}, mask, 3);
  ASSERT_EQ(map.highest(), tables.highest);

  // The ring of every cell, from the matrix's rows.
  std::vector<std::int16_t> from_map(entries.size(), 0);
  for (std::size_t p = 0; p < entries.size(); ++p) {
    from_map[p] = static_cast<std::int16_t>(map.ring_of(p));
  }
  EXPECT_EQ(from_map, entries);
  for (int l = 1; l <= map.highest(); ++l) {
    const auto i = static_cast<std::size_t>(l - 1);
    EXPECT_EQ(map.good(l), static_cast<std::uint32_t>(tables.good[i])) << "ring " << l;
    EXPECT_EQ(map.in_disc(l), static_cast<std::uint32_t>(tables.in_disc[i])) << "ring " << l;
    EXPECT_EQ(map.mean_q(l), tables.mean_q[i]) << "ring " << l;
    EXPECT_EQ(map.radius(l), tables.radius[i]) << "ring " << l;
  }

  std::vector<std::uint16_t> counts(entries.size());
  for (int cell = 0; cell < detector.cells(); ++cell) {
    counts[static_cast<std::size_t>(cell)] = count_of(cell);
  }
  iso::RingSums sums{};
  ASSERT_TRUE(iso::add_counts(entries, counts, sums));
  const float monitor = iso::monitor_value(360000, 1.0f);
  const iso::RunSpectrum expected = iso::normalise(sums, tables, monitor);
  const si::RingSpectrum got = si::normalise(map, si::apply(map, counts, 4), monitor);
  ASSERT_EQ(got.intensity.size(), static_cast<std::size_t>(tables.highest));
  for (int l = 1; l <= map.highest(); ++l) {
    const auto i = static_cast<std::size_t>(l - 1);
    EXPECT_EQ(got.intensity[i], expected.intensity[i]) << "ring " << l;
    EXPECT_EQ(got.error[i], expected.error[i]) << "ring " << l;
    EXPECT_EQ(got.q[i], tables.mean_q[i]) << "ring " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SuiteGeometry, ::testing::ValuesIn(kSuiteCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A 300 x 200 detector of 0.8 x 1.2 mm pixels, tilted, with every correction.
si::Geometry small_detector() {
  si::Geometry g;
  g.nx = 300;
  g.ny = 200;
  g.pixel_x = 0.8;
  g.pixel_y = 1.2;
  g.centre_x = 11.3;
  g.centre_y = 9.7;
  g.tilt = 20.0;
  g.ring_width = 0.1;
  g.distance = 1.5;
  g.wavelength = 5.0;
  g.rings = 400;
  return g;
}

// The exact solid angle of a rectangle [x1, x2] x [y1, y2] in a plane at distance h from the
// point of view, measured from the foot of the perpendicular.
double rectangle_solid_angle(double x1, double x2, double y1, double y2, double h) {
  auto corner = [h](double x, double y) {
    return std::atan(x * y / (h * std::sqrt(x * x + y * y + h * h)));
  };
  return corner(x2, y2) - corner(x1, y2) - corner(x2, y1) + corner(x1, y1);
}

TEST(Corrections, SolidAngleIsThatOfTheFlatDetectorsPixels) {
  // A pixel's exact solid angle over that of the same pixel at the nearest point is cos^3 of
  // its incidence angle, to the pixel's size over the distance squared.
  const double h = 150.0, size = 0.05;
  const double centre = rectangle_solid_angle(-size / 2, size / 2, -size / 2, size / 2, h);
  for (const double r : {0.0, 5.0, 20.0, 45.0, 90.0}) {
    const double x = r * 0.6, y = r * 0.8;
    const double exact =
        rectangle_solid_angle(x - size / 2, x + size / 2, y - size / 2, y + size / 2, h) / centre;
    const double cos_incidence = h / std::sqrt(r * r + h * h);
    EXPECT_NEAR(si::solid_angle_factor(cos_incidence), exact, 1e-6) << "r = " << r;
  }
}

TEST(Corrections, EfficiencyIsTheAbsorptionAlongTheSlantedPath) {
  // The chance of absorption in a layer of thickness t seen at incidence a: the integral of
  // mu exp(-mu s) over the path of length t / cos a, summed here in small steps.
  for (const double mu_t : {0.05, 0.7, 3.0}) {
    for (const double angle : {0.0, 0.3, 1.2}) {
      const double path = 1.0 / std::cos(angle);  // t = 1
      double absorbed = 0;
      const int steps = 200000;
      for (int i = 0; i < steps; ++i) {
        const double s = (i + 0.5) * path / steps;
        absorbed += mu_t * std::exp(-mu_t * s) * path / steps;
      }
      EXPECT_NEAR(si::efficiency(mu_t, std::cos(angle)), absorbed, 1e-9)
          << "mu t " << mu_t << ", angle " << angle;
    }
  }
}

TEST(Corrections, PixelWeightsUseTheIncidenceAngleOfTheTiltedDetector) {
  const si::Geometry g = small_detector();
  si::Corrections c;
  c.solid_angle = true;
  c.efficiency_mu_t = 0.4;
  const si::RingMap map = si::RingMap::build(g, c, {}, 2);
  ASSERT_TRUE(map.weighted());
  // The detector in space: the nearest point (x0, y0) at 150 cm along the normal, the beam at
  // the tilt to the normal in the plane of the rows.
  const double d = 150.0, alpha = 20.0 * std::numbers::pi / 180.0;
  int checked = 0;
  for (std::size_t p = 0; p < map.pixels(); p += 97) {
    if (map.ring_of(p) == 0) continue;
    {
      const int col = static_cast<int>(p % 300), row = static_cast<int>(p / 300);
      const double x = col * 0.08 - 11.3, y = row * 0.12 - 9.7;
      const double length = std::sqrt(x * x + y * y + d * d);
      const double cos_incidence = d / length;
      const double expected =
          1.0 / (std::pow(cos_incidence, 3) * (1.0 - std::exp(-0.4 / cos_incidence)));
      EXPECT_NEAR(map.weight_of(p), expected, 2e-6 * expected);
      // The scattering angle between the beam (sin a, 0, cos a) and the pixel's direction.
      const double cos_scattering = (x * std::sin(alpha) + d * std::cos(alpha)) / length;
      const double q = 4 * std::numbers::pi / 5.0 * std::sin(std::acos(cos_scattering) / 2);
      EXPECT_NEAR(map.pixel_ring(col, row).q, q, 2e-6 * q + 1e-6);
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

TEST(Corrections, GravityLowersTheBeamByItsFall) {
  // The parabola through both ends of the collimation (L1 = 8 m) followed over the detector
  // distance (L2 = 5 m): y(z) = -g z (z - L1) / (2 v^2), at z = L1 + L2.
  const double h = 6.62607015e-34, m = 1.67492750056e-27, gravity = 9.80665;
  const double lambda = 12.0, v = h / (m * lambda * 1e-10);
  const double l1 = 8.0, l2 = 5.0, z = l1 + l2;
  const double fall_cm = gravity * z * (z - l1) / (2 * v * v) * 100.0;
  EXPECT_NEAR(si::gravity_drop(lambda, l1, l2), fall_cm, 1e-5 * fall_cm);
  EXPECT_GT(fall_cm, 0.25);  // a fall of several pixels at 12 angstrom

  // The map with gravity is the map of the centre lowered by the fall.
  si::Geometry g = small_detector();
  g.tilt = 0;
  g.distance = l2;
  g.wavelength = lambda;
  si::Corrections c;
  c.gravity = true;
  c.collimation = l1;
  const si::RingMap fallen = si::RingMap::build(g, c);
  g.centre_y -= si::gravity_drop(lambda, l1, l2);
  const si::RingMap lowered = si::RingMap::build(g);
  ASSERT_EQ(fallen.highest(), lowered.highest());
  EXPECT_TRUE(std::ranges::equal(fallen.rings(), lowered.rings()));
  EXPECT_FALSE(fallen.weighted());
}

TEST(Engine, SumsDoNotDependOnTheNumberOfThreads) {
  si::Geometry g = small_detector();
  g.nx = 700;
  g.ny = 650;
  si::Corrections c;
  c.solid_angle = true;
  c.efficiency_mu_t = 1.1;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(g.nx) * g.ny, 0);
  for (std::size_t p = 0; p < mask.size(); p += 13) mask[p] = 1;
  std::vector<float> frame(mask.size());
  for (std::size_t p = 0; p < frame.size(); ++p) frame[p] = static_cast<float>((p * 31) % 977) * 0.37f;

  const si::RingMap one = si::RingMap::build(g, c, mask, 1);
  const si::RingSums reference = si::apply(one, frame, 1);
  for (const int threads : {2, 5, 16}) {
    const si::RingMap many = si::RingMap::build(g, c, mask, threads);
    const si::RingSums sums = si::apply(many, frame, threads);
    EXPECT_EQ(sums.sum, reference.sum) << threads << " threads";
    EXPECT_EQ(sums.variance, reference.variance) << threads << " threads";
  }
  // Each ring's sums are those of its pixels, the good pixels its count.
  std::vector<double> sum(static_cast<std::size_t>(one.highest()), 0.0), variance = sum;
  std::vector<std::uint32_t> good(sum.size(), 0);
  for (std::size_t p = 0; p < frame.size(); ++p) {
    const int l = one.ring_of(p);
    if (l == 0) continue;
    ASSERT_EQ(mask[p], 0);
    const double w = one.weight_of(p);
    sum[static_cast<std::size_t>(l - 1)] += w * frame[p];
    variance[static_cast<std::size_t>(l - 1)] += w * w * frame[p];
    ++good[static_cast<std::size_t>(l - 1)];
  }
  for (std::size_t i = 0; i < sum.size(); ++i) {
    EXPECT_NEAR(reference.sum[i], sum[i], 1e-12 * sum[i]) << "ring " << i + 1;
    EXPECT_NEAR(reference.variance[i], variance[i], 1e-12 * variance[i]) << "ring " << i + 1;
    EXPECT_EQ(one.good(static_cast<int>(i) + 1), good[i]) << "ring " << i + 1;
  }
}

TEST(Engine, RefusesBadGeometriesAndFrames) {
  struct Case {
    const char* key;
    void (*spoil)(si::Geometry&);
  };
  const Case cases[] = {
      {"distance", [](si::Geometry& g) { g.distance = 0; }},
      {"wavelength", [](si::Geometry& g) { g.wavelength = -1; }},
      {"ring_width", [](si::Geometry& g) { g.ring_width = 0; }},
      {"pixel_size", [](si::Geometry& g) { g.pixel_y = std::nan(""); }},
      {"pixels", [](si::Geometry& g) { g.nx = 0; }},
      {"tilt", [](si::Geometry& g) { g.tilt = 95; }},
  };
  for (const Case& c : cases) {
    si::Geometry g = small_detector();
    c.spoil(g);
    try {
      si::RingMap::build(g, {});
      ADD_FAILURE() << c.key << " accepted";
    } catch (const si::GeometryError& error) {
      EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
    }
  }
  si::Corrections absorbing;
  absorbing.efficiency_mu_t = 0;
  EXPECT_THROW(si::RingMap::build(small_detector(), absorbing), si::GeometryError);
  const std::vector<std::uint8_t> short_mask(300 * 199);
  EXPECT_THROW(si::RingMap::build(small_detector(), {}, short_mask), si::GeometryError);
  const si::RingMap map = si::RingMap::build(small_detector());
  const std::vector<float> short_frame(300 * 199);
  EXPECT_THROW(si::apply(map, short_frame), std::invalid_argument);
}

}  // namespace
