// sans centre through the command line, on synthetic runs with a known centre off the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "command_line.h"
#include "sans/formats/mask_file.h"
#include "synthetic_runs.h"

namespace {

using sans::test_support::Ran;
using sans::test_support::run_sans;
using sans::test_support::ScratchDir;

double json_number(const std::string& json, const std::string& key) {
  std::smatch m;
  const std::regex pattern("\"" + key + "\":(-?[0-9.eE+-]+)");
  if (!std::regex_search(json, m, pattern)) return NAN;
  return std::stod(m[1]);
}

std::string json_text(const std::string& json, const std::string& key) {
  std::smatch m;
  const std::regex pattern("\"" + key + "\":\"([a-z]*)\"");
  return std::regex_search(json, m, pattern) ? std::string(m[1]) : std::string();
}

class CentreCli : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "C" / "DATA"); }
  void write_run(const std::string& name, int n, const std::vector<std::uint32_t>& counts) {
    ASSERT_TRUE(sans::test_support::write_raw_run(RAWRUN_BIN, dir_ / name, n, counts));
  }
  ScratchDir dir_;
};

struct Case {
  const char* name;
  int n;
  bool direct;
  double x, y;  // true centre, cells
  const char* options;
  double tolerance;     // cells
  double shadow = 0;    // counts per cell under a beam stop 1.5 cells off the beam, not masked
  double scale = 6000;  // counts per cell at Q = 0 of a scattering run
};

// Each case: the run, the options, and how close the centre must come. The expected method is
// the kind of run, recognised by itself unless an option names it.
const Case kCases[] = {
    {"direct beam, recognised", 128, true, 70.37, 55.81, "", 0.02},
    {"direct beam, asked", 128, true, 61.62, 66.18, "--direct", 0.02},
    {"direct beam near the edge, 64 x 64", 64, true, 2.63, 60.28, "", 0.03},
    {"scattering run, recognised", 128, false, 64.31, 63.74, "", 0.05},
    {"scattering run, asked", 128, false, 60.86, 67.42, "--scattering", 0.05},
    {"scattering run near the edge", 128, false, 24.35, 100.62, "", 0.1},
    {"scattering run, 64 x 64", 64, false, 31.7, 33.2, "", 0.05},
    {"scattering run, 64 x 64, few counts", 64, false, 32.35, 30.8, "", 0.1, 0, 300},
    {"scattering run, beam stop's shadow off the beam and not masked", 128, false, 62.45, 65.3, "",
     0.1, 30},
};

TEST_F(CentreCli, FindsTheKnownCentreInTheCoordinatesOfRondelb) {
  std::uint64_t seed = 11;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> counts;
    if (c.direct) {
      sans::test_support::SpotRun r;
      r.n = c.n, r.x = c.x, r.y = c.y, r.sigma = 1.4, r.total = 1e5, r.seed = seed++;
      counts = sans::test_support::spot_counts(r);
    } else {
      sans::test_support::ScatteringRun r;
      r.n = c.n, r.x = c.x, r.y = c.y, r.seed = seed++;
      r.pitch = c.n == 64 ? 1.0 : 0.5;
      r.scale = c.scale, r.flat = c.scale / 20;
      r.stop_radius = c.n == 64 ? 2.5 : 4.0;
      if (c.shadow > 0) r.shadow = c.shadow, r.stop_dx = 1.5, r.stop_dy = -1.0;
      counts = sans::test_support::scattering_counts(r);
    }
    write_run("ZI0600.DAT", c.n, counts);
    const Ran ran =
        run_sans(dir_.path(), std::string("centre --json ") + c.options + " ZI0600.DAT");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const double pitch = c.n == 64 ? 1.0 : 0.5;
    EXPECT_NEAR(json_number(ran.out, "x0"), c.x * pitch, c.tolerance * pitch) << ran.out;
    EXPECT_NEAR(json_number(ran.out, "y0"), c.y * pitch, c.tolerance * pitch) << ran.out;
    for (const char* key : {"sigma_x0", "sigma_y0"}) {
      const double s = json_number(ran.out, key);
      EXPECT_GT(s, 0.0) << key;
      EXPECT_LT(s, c.tolerance * pitch) << key;
    }
    EXPECT_EQ(json_text(ran.out, "method"), c.direct ? "direct" : "scattering");
  }
}

TEST_F(CentreCli, PrintsTheAnswersForRondelbAndArcuat) {
  sans::test_support::SpotRun r;
  r.x = 64.4, r.y = 60.6, r.total = 1e6, r.sigma = 2;
  write_run("ZI0601.DAT", 128, sans::test_support::spot_counts(r));
  const Ran ran = run_sans(dir_.path(), "centre ZI0601.DAT");
  ASSERT_EQ(ran.status, 0) << ran.err;
  // 64.4 and 60.6 cells of 0.5 cm: 32.2 and 30.3 cm, typed as "2,X0" and "3,Y0" into rondelb
  // and as "6,X0" and "7,Y0" into arcuat.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(ran.out, m,
                        std::regex("rondelb answers: 2,([0-9.]+) and 3,([0-9.]+) +\\(arcuat: 6,"
                                   "([0-9.]+) and 7,([0-9.]+)\\)")))
      << ran.out;
  EXPECT_NEAR(std::stod(m[1]), 32.2, 0.005);
  EXPECT_NEAR(std::stod(m[2]), 30.3, 0.005);
  EXPECT_EQ(m[1], m[3]);
  EXPECT_EQ(m[2], m[4]);
  EXPECT_NE(ran.out.find("method: direct"), std::string::npos) << ran.out;
}

// Bright cells on one side break the symmetry; masked, they no longer count.
TEST_F(CentreCli, MaskedCellsNeverCount) {
  sans::test_support::ScatteringRun r;
  r.x = 63.3, r.y = 65.6, r.seed = 5;
  std::vector<std::uint32_t> counts = sans::test_support::scattering_counts(r);
  sans::formats::Mask mask(128);
  for (int y = 55; y < 75; ++y) {
    for (int x = 80; x < 100; ++x) {
      counts[static_cast<std::size_t>(y * 128 + x)] *= 4;
      mask.eliminate(x, y);
    }
  }
  write_run("ZI0602.DAT", 128, counts);
  ASSERT_EQ(setenv("SANS_DRIVES", dir_.path().c_str(), 1), 0);
  ASSERT_TRUE(sans::formats::write_mask_file("C:\\DATA\\HOT", mask,
                                             sans::formats::MaskWriteMode::create_new));
  // The mask by its DOS name, through the drive mapping.
  const Ran ran = run_sans(dir_.path(), "centre --json --mask 'C:\\DATA\\HOT' ZI0602.DAT");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NEAR(json_number(ran.out, "x0"), r.x * 0.5, 0.05 * 0.5) << ran.out;
  EXPECT_NEAR(json_number(ran.out, "y0"), r.y * 0.5, 0.05 * 0.5) << ran.out;
  EXPECT_EQ(json_text(ran.out, "method"), "scattering");
}

TEST_F(CentreCli, ARunWithoutABeamIsRefused) {
  std::vector<std::uint32_t> noise(128 * 128);
  std::mt19937_64 random(3);
  for (auto& c : noise) c = sans::test_support::poisson_count(random, 20);
  write_run("ZI0603.DAT", 128, std::vector<std::uint32_t>(128 * 128, 0));
  write_run("ZI0604.DAT", 128, noise);
  for (const char* run : {"ZI0603.DAT", "ZI0604.DAT"}) {
    for (const char* option : {"", "--direct", "--scattering"}) {
      SCOPED_TRACE(std::string(run) + " " + option);
      const Ran ran = run_sans(dir_.path(), std::string("centre ") + option + " " + run);
      EXPECT_EQ(ran.status, 1);
      EXPECT_TRUE(ran.out.empty()) << ran.out;
      EXPECT_NE(ran.err.find(std::string("sans: ") + run + ": no beam: "), std::string::npos)
          << ran.err;
    }
  }
}

// The method asked for finds nothing, the other one would: the refusal says so.
TEST_F(CentreCli, TheWrongMethodIsRefusedWithTheOtherOneNamed) {
  sans::test_support::SpotRun spot;
  write_run("ZI0610.DAT", 128, sans::test_support::spot_counts(spot));
  sans::test_support::ScatteringRun pattern;
  write_run("ZI0611.DAT", 128, sans::test_support::scattering_counts(pattern));
  const struct {
    const char* args;
    const char* hint;
  } cases[] = {
      {"centre --scattering ZI0610.DAT", "(direct finds one: try --direct)"},
      {"centre --direct ZI0611.DAT", "(scattering finds one: try --scattering)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = run_sans(dir_.path(), c.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(": no beam: "), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find(c.hint), std::string::npos) << ran.err;
  }
}

TEST_F(CentreCli, RefusesFilesAndOptionsItCannotUse) {
  write_run("ZI0605.DAT", 128, std::vector<std::uint32_t>(128 * 128, 5));
  {
    std::ofstream short_file(dir_ / "SHORT.DAT", std::ios::binary);
    short_file << std::string(256 * 40, '\0');
  }
  {
    std::ofstream not_a_mask(dir_ / "NOMASK", std::ios::binary);
    not_a_mask << "hello";
  }
  write_run("ZI0606.DAT", 64, std::vector<std::uint32_t>(64 * 64, 5));
  ASSERT_EQ(setenv("SANS_DRIVES", dir_.path().c_str(), 1), 0);
  ASSERT_TRUE(sans::formats::write_mask_file("C:\\DATA\\M128", sans::formats::Mask(128),
                                             sans::formats::MaskWriteMode::create_new));
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"centre SHORT.DAT", 1, "not a raw detector run"},
      {"centre MISSING.DAT", 1, "no such file"},
      {"centre --mask NOMASK ZI0605.DAT", 1, "not a mask file"},
      {"centre --mask C/DATA/M128 ZI0606.DAT", 1, "a mask of a 128 x 128 detector"},
      {"centre --direct --scattering ZI0605.DAT", 2, "excludes"},
      {"centre", 2, "required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = run_sans(dir_.path(), c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
  }
}

}  // namespace
