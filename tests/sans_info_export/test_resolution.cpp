// The Q resolution of the exports: the instrument file (TOML) and its faults, the pinhole
// resolution per point against a computation written out term by term, and the filter of the
// points that carry no measurement.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/measured_points.h"
#include "sans/companion/resolution.h"

namespace sans::companion {
namespace {

namespace fs = std::filesystem;

class InstrumentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sans-resolution-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& text) {
    const fs::path path = dir_ / "instrument.toml";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // The refusal's message after "PATH", or "" when the file is accepted.
  std::string refusal(const std::string& text) {
    const std::string path = write(text);
    try {
      read_instrument(path);
      return "";
    } catch (const Refused& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(path, 0), 0u) << what;
      return what.substr(path.size());
    }
  }
  fs::path dir_;
};

const std::string kComplete =
    "# the synthetic instrument\n"
    "wavelength_spread = 0.10\n"
    "source_aperture = 30.0\n"
    "sample_aperture = 10\n"
    "collimation_length = 5.0\n"
    "detector_resolution = 5.0\n";

TEST_F(InstrumentFile, ReadsEveryKeyIntegersIncluded) {
  const Instrument in = read_instrument(write(kComplete));
  EXPECT_EQ(in.wavelength_spread, 0.10);
  EXPECT_EQ(in.source_aperture, 30.0);
  EXPECT_EQ(in.sample_aperture, 10.0);
  EXPECT_EQ(in.collimation_length, 5.0);
  EXPECT_EQ(in.detector_resolution, 5.0);
  // The detector blur may be left out.
  const std::string without = kComplete.substr(0, kComplete.find("detector_resolution"));
  EXPECT_EQ(read_instrument(write(without)).detector_resolution, 0.0);
}

TEST_F(InstrumentFile, FaultsNameTheLineAndTheKey) {
  struct Case {
    std::string text;
    std::string expected;  // the start of the message after the path
  };
  const std::string base = "wavelength_spread = 0.1\nsource_aperture = 30\nsample_aperture = 10\n";
  const std::vector<Case> cases = {
      {base, ": no key 'collimation_length'"},
      {base + "collimation_length = 5\ncolimation = 2\n", ":5: unknown key 'colimation'"},
      {base + "collimation_length = \"5 m\"\n", ":4: collimation_length must be a number"},
      {base + "collimation_length = 0\n", ":4: collimation_length = 0"},
      {base + "collimation_length = -5\n", ":4: collimation_length = -5"},
      {base + "collimation_length = nan\n", ":4: collimation_length = nan"},
      {"wavelength_spread = 10\nsource_aperture = 30\nsample_aperture = 10\n"
       "collimation_length = 5\n",
       ":1: wavelength_spread = 10"},
      {base + "collimation_length = 5\n[detector]\nresolution = 5\n", ":5: unknown key 'detector'"},
      {base + "collimation_length = 5\ndetector_resolution = -1\n", ":5: detector_resolution = -1"},
      {base + "collimation_length 5\n", ":4: not TOML"},
  };
  for (const Case& c : cases) {
    const std::string message = refusal(c.text);
    EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message << "\nfor\n" << c.text;
  }
  EXPECT_EQ(refusal(base + "collimation_length = 5\ndetector_resolution = 0\n"), "");
  // A file that cannot be read is refused naming it.
  EXPECT_THROW(read_instrument((dir_ / "missing.toml").string()), Refused);
}

// The variance written out term by term in the units of the instrument file, with Q in
// 1/angstrom: the angular variances in rad^2, then sigma_Q^2 = k^2 sigma_theta^2 + Q^2 s^2 / 6.
double expected_sigma(double spread, double d1_mm, double d2_mm, double l1_m, double blur_fwhm_mm,
                      double lambda_a, double l2_m, double dr_cm, double q) {
  const double mm = 1e-3;
  const double source = std::pow(d1_mm * mm / 2 / l1_m, 2) / 4;
  const double sample = std::pow(d2_mm * mm / 2 * (1 / l1_m + 1 / l2_m), 2) / 4;
  const double ring = std::pow(dr_cm * 1e-2 / l2_m, 2) / 12;
  const double blur = std::pow(blur_fwhm_mm * mm / 2.3548200450309493 / l2_m, 2);
  const double k = 2 * std::numbers::pi / lambda_a;
  return std::sqrt(k * k * (source + sample + ring + blur) + q * q * spread * spread / 6);
}

TEST(Resolution, PinholeFormulaAgainstItsTerms) {
  struct Case {
    Instrument in;
    double lambda, l2, dr, q;
  };
  const std::vector<Case> cases = {
      {{0.10, 30, 10, 5, 5}, 6, 5, 0.5, 0.001},
      {{0.10, 30, 10, 5, 5}, 6, 5, 0.5, 0.1},
      {{0.05, 20, 8, 10, 0}, 10, 2, 1.0, 0.02},  // no detector blur (a ring detector)
      {{0.20, 50, 16, 2.5, 8}, 4.5, 20, 0.25, 0.3},
  };
  for (const Case& c : cases) {
    const double expected = expected_sigma(c.in.wavelength_spread, c.in.source_aperture,
                                           c.in.sample_aperture, c.in.collimation_length,
                                           c.in.detector_resolution, c.lambda, c.l2, c.dr, c.q);
    EXPECT_NEAR(sigma_q(c.in, c.lambda, c.l2, c.dr, c.q), expected, 1e-12 * expected)
        << "lambda " << c.lambda << " Q " << c.q;
  }
  // The order of magnitude of a real pinhole instrument: at the lowest Q of the demo
  // (Q = 0.01 1/A), dQ/Q is some tens of per cent; at high Q it tends to the wavelength term.
  const Instrument demo{0.10, 30, 10, 5, 5};
  const double low = sigma_q(demo, 6, 5, 0.5, 0.01) / 0.01;
  EXPECT_GT(low, 0.15);
  EXPECT_LT(low, 0.5);
  EXPECT_NEAR(sigma_q(demo, 6, 5, 0.5, 10.0) / 10.0, 0.10 / std::sqrt(6.0), 1e-4);
}

TEST(MeasuredPoints, RowsWithoutAnErrorAreLeftOut) {
  const std::vector<float> y = {0, 0, 2.5f, 0, 1.25f, -0.5f, 1, NAN};
  const std::vector<float> e = {0, 0, 0.03f, 0.01f, 0, 0.02f, NAN, 0.1f};
  // Kept: a measured value, a measured zero (its error is not 0), a negative value after a
  // subtraction; left out: the rings without good cells, an error of 0, values not numbers.
  EXPECT_EQ(measured_points(y, e), (std::vector<std::size_t>{2, 3, 5}));
  EXPECT_EQ(left_out_note(0), "");
  EXPECT_NE(left_out_note(7).find("7 points carry no measurement"), std::string::npos);
  EXPECT_NE(left_out_note(1).find("1 point carries no measurement"), std::string::npos);
}

}  // namespace
}  // namespace sans::companion
