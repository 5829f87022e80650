// The beam centre over repeated Poisson draws of synthetic runs: the uncertainty it states is
// honest at every count level, and runs that hold no centre are refused with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sans/companion/beam_centre.h"
#include "synthetic_runs.h"

namespace {

namespace sc = sans::companion;
namespace ts = sans::test_support;

sc::DetectorImage image_of(int n, std::vector<std::uint32_t> counts) {
  sc::DetectorImage image;
  image.n = n;
  image.counts = std::move(counts);
  image.header.assign(127, ' ');
  return image;
}

// The sphere pattern of synthetic_runs.h behind its beam stop, scaled so that the run counts
// about `total` in all.
ts::ScatteringRun run_counting(double total, int n) {
  ts::ScatteringRun r;
  r.n = n;
  r.pitch = n == 64 ? 1.0 : 0.5;
  r.stop_radius = n == 64 ? 2.5 : 4.0;
  r.dead = 0;
  r.seed = 1;
  double sum = 0;
  for (const std::uint32_t c : ts::scattering_counts(r)) sum += c;
  r.scale *= total / sum;
  r.flat *= total / sum;
  r.dead = 10;
  return r;
}

// Over repeated draws, the error over the stated uncertainty has an rms near 1: 0.5 ... 2 at
// every count level, whether the run is weak (its centre found on coarser cells) or strong.
TEST(CentreCalibration, TheStatedUncertaintyMatchesTheErrorAtEveryCountLevel) {
  constexpr int kDraws = 20;
  std::mt19937_64 place(2026);
  for (const int n : {128, 64}) {
    for (const double total : {1e4, 1e5, 1e6}) {
      SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(n) + ", " +
                   std::to_string(total) + " counts");
      std::uniform_real_distribution<double> where(0.42 * n, 0.58 * n);
      double sum = 0;
      int given = 0;
      for (int k = 0; k < kDraws; ++k) {
        ts::ScatteringRun r = run_counting(total, n);
        r.x = where(place);
        r.y = where(place);
        r.seed = 100 + static_cast<std::uint64_t>(k);
        try {
          const sc::BeamCentre c = sc::find_centre(image_of(n, ts::scattering_counts(r)), {},
                                                   sc::CentreMethod::automatic);
          EXPECT_EQ(c.method, sc::CentreMethod::scattering);
          sum += std::pow((c.x - r.x) / c.sigma_x, 2) + std::pow((c.y - r.y) / c.sigma_y, 2);
          ++given;
        } catch (const sc::NoBeam& e) {
          // Only the weakest runs may be too weak to place; the refusal says so.
          EXPECT_EQ(total, 1e4) << e.what();
        }
      }
      ASSERT_GE(given, kDraws / 3);
      const double rms = std::sqrt(sum / (2.0 * given));
      EXPECT_GT(rms, 0.5);
      EXPECT_LT(rms, 2.0);
    }
  }
}

// The same for a ring of scattering (the Bragg ring of a powder, 25 cells from the centre):
// point-symmetric, but darker at the centre than on the ring.
TEST(CentreCalibration, TheStatedUncertaintyMatchesTheErrorOnARing) {
  constexpr int kDraws = 20;
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> where(60, 68);
  for (const double height : {200.0, 2000.0}) {
    SCOPED_TRACE("ring of " + std::to_string(height) + " counts per cell");
    double sum = 0;
    for (int k = 0; k < kDraws; ++k) {
      const double x = where(random), y = where(random);
      std::vector<std::uint32_t> counts(128 * 128);
      for (int j = 0; j < 128; ++j) {
        for (int i = 0; i < 128; ++i) {
          const double r = std::hypot(i - x, j - y);
          counts[static_cast<std::size_t>(j * 128 + i)] = ts::poisson_count(
              random, r < 4 ? 0 : height / 60 + height * std::exp(-(r - 25) * (r - 25) / 32));
        }
      }
      const sc::BeamCentre c =
          sc::find_centre(image_of(128, counts), {}, sc::CentreMethod::automatic);
      sum += std::pow((c.x - x) / c.sigma_x, 2) + std::pow((c.y - y) / c.sigma_y, 2);
    }
    const double rms = std::sqrt(sum / (2.0 * kDraws));
    EXPECT_GT(rms, 0.5);
    EXPECT_LT(rms, 2.0);
  }
}

struct Refusal {
  const char* name;
  int n;
  std::vector<std::uint32_t> counts;
  sc::CentreMethod method;
  const char* reason;  // a part of the message
};

// Runs that hold no centre of symmetry, or none that a beam would give.
TEST(CentreCalibration, RunsWithoutACentreAreRefusedWithTheReason) {
  std::mt19937_64 random(5);
  auto flat = [&](int n, double level) {
    std::vector<std::uint32_t> c(static_cast<std::size_t>(n * n));
    for (auto& v : c) v = ts::poisson_count(random, level);
    return c;
  };
  // Water: flat counts through cells of efficiencies 1 +- 5 %, the beam stop's shadow (the
  // room background only) around the beam; the shadow is point-symmetric, the water is not a
  // pattern.
  auto water = [&](double level) {
    std::vector<std::uint32_t> c(128 * 128);
    std::normal_distribution<double> efficiency(1.0, 0.05);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        c[static_cast<std::size_t>(y * 128 + x)] = ts::poisson_count(
            random, std::hypot(x - 64.3, y - 63.8) < 5 ? 24 : level * efficiency(random));
    return c;
  };
  auto pattern_at = [](double x, double y) {
    ts::ScatteringRun r;
    r.x = x, r.y = y, r.seed = 9;
    return ts::scattering_counts(r);
  };
  // A beam that is no Gaussian spot: a flat disc of radius 3 cells (each cell counting the
  // share of its area inside the disc).
  std::vector<std::uint32_t> disc(128 * 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      int inside = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
          inside += std::hypot(x - 0.4375 + i / 8.0 - 60.2, y - 0.4375 + j / 8.0 - 70.6) < 3;
      disc[static_cast<std::size_t>(y * 128 + x)] = ts::poisson_count(random, 1 + 300.0 * inside);
    }
  }
  std::vector<std::uint32_t> hot(128 * 128, 10);
  hot[5000] = 60000;
  constexpr auto automatic = sc::CentreMethod::automatic;
  constexpr auto scattering = sc::CentreMethod::scattering;
  const Refusal cases[] = {
      {"flat water", 128, water(590), automatic, "no scattering pattern stands out"},
      {"weak flat water", 128, water(100), scattering, "no scattering pattern stands out"},
      {"flat noise, 64 x 64", 64, flat(64, 20), automatic, "no scattering pattern stands out"},
      {"flat noise, under a count per cell", 128, flat(128, 0.6), scattering,
       "no scattering pattern stands out"},
      {"pattern centred 5 cm off the detector", 128, pattern_at(-10, 60), automatic,
       "at the edge of the detector"},
      {"pattern centred beyond the far edge", 128, pattern_at(60, 140), automatic,
       "at the edge of the detector"},
      {"a beam that no Gaussian fits", 128, disc, automatic, "a Gaussian spot fits them poorly"},
      {"a single hot cell", 128, hot, automatic, "a hot cell is no beam"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const sc::BeamCentre centre = sc::find_centre(image_of(c.n, c.counts), {}, c.method);
      ADD_FAILURE() << "a centre was given: " << centre.x << ", " << centre.y;
    } catch (const sc::NoBeam& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      if (what.find("Gaussian") == std::string::npos && what.find("hot") == std::string::npos) {
        EXPECT_NE(what.find("direct beam (--direct)"), std::string::npos) << what;
      }
    }
  }
  // Asked for, the beam that no Gaussian fits has the centre of mass of its counts.
  const sc::BeamCentre asked = sc::find_centre(image_of(128, disc), {}, sc::CentreMethod::direct);
  EXPECT_TRUE(asked.centre_of_mass);
  EXPECT_NEAR(asked.x, 60.2, 4 * asked.sigma_x + 0.01);
  EXPECT_NEAR(asked.y, 70.6, 4 * asked.sigma_y + 0.01);
}

}  // namespace
