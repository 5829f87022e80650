#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sans/plotting/limits.h"
#include "sans/plotting/transform.h"

namespace sans::plotting {
namespace {

Spectrum spectrum_of(std::vector<std::array<double, 3>> points, double concentration = 1) {
  Spectrum s;
  s.id = "0500.00";
  s.concentration = concentration;
  for (auto [q, i, e] : points) s.add_point(q, i, e);
  return s;
}

struct KeyCase {
  char key;
  const char* exponent;
  double q, i;
  double x, y;  // expected XT, YT
  const char* title;
};

TEST(Transform, EachKeyGivesItsRepresentationAndTitle) {
  const std::vector<KeyCase> cases = {
      {'1', "", 0.1, 8, 0.1, 8, " I en fonction de Q"},
      // The default AL is 2 although "Autres" announces 1.
      {'2', "", 0.1, 8, 0.01, 8, " I en fonction de Q2"},
      {'3', "", 0.1, 8, 0.01, 0.125, " 1/I en fonction de Q2"},
      {'4', "", 0.1, 8, 0.01, 0.08, " IQ2 en fonction de Q2"},
      {'6', "", 0.1, 8, 0.1, 0.08, " IQ2 en fonction de Q"},
      {'7', "", 0.1, 8, 1e-4, 8e-4, " IQ4 en fonction de Q4"},
      {'8', "", 0.1, 8, 0.1, 0.8, " IQ en fonction de Q"},
      {'9', "1.5", 0.04, 8, 0.008, 0.064, " IQ^a en fonction de Q^a : a=1.5"},
      {'x', "", 0.1, 8, 0.1, 8, " I en fonction de Q"},
      {'0', "", 0.1, 8, 0.1, 8, ""},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string("key ") + c.key);
    Representation r = representation_for_key(c.key, c.exponent);
    EXPECT_EQ(r.title, c.title);
    std::vector<Spectrum> spectra = {spectrum_of({{c.q, c.i, 1}})};
    EXPECT_EQ(transform_spectra(spectra, r.coefficients, r.concentration_as_c3, 0), 1);
    EXPECT_NEAR(spectra[0].xt[0], c.x, 1e-12);
    EXPECT_NEAR(spectra[0].yt[0], c.y, 1e-12);
  }
}

TEST(Transform, KeyFiveDividesEachSpectrumsConcentration) {
  Representation r = representation_for_key('5');
  std::vector<Spectrum> spectra = {spectrum_of({{0.1, 4, 1}}, 2.0),
                                   spectrum_of({{0.1, 4, 1}}, 6.0)};
  transform_spectra(spectra, r.coefficients, r.concentration_as_c3, 0);
  EXPECT_DOUBLE_EQ(spectra[0].yt[0], 0.5);
  EXPECT_DOUBLE_EQ(spectra[1].yt[0], 1.5);
  // The formula line shows the last spectrum's concentration as C3.
  EXPECT_EQ(r.coefficients.c3, 6.0);
  EXPECT_EQ(formula_line(r.coefficients),
            " X=  1*(Q** 2) * (I** 0) + 0      Y=  6*(Q** 0) * (I**-1) + 0");
}

TEST(Transform, ZeroIntensityWithNegativeExponentIsMarkedAndLeftOut) {
  Representation r = representation_for_key('3');
  std::vector<Spectrum> spectra = {spectrum_of({{0.1, 0, 1}, {0.2, 4, 1}, {0.3, -2, 1}})};
  EXPECT_EQ(transform_spectra(spectra, r.coefficients, false, 0), 1);
  EXPECT_EQ(spectra[0].xt[0], kMarked);
  EXPECT_EQ(spectra[0].xt[2], kMarked);
  std::optional<Range> range = find_range(spectra, 0);
  ASSERT_TRUE(range);
  EXPECT_DOUBLE_EQ(range->xmin, 0.04);
  EXPECT_DOUBLE_EQ(range->xmax, 0.04);
}

TEST(Transform, ZeroQReplacesTheRawIntensityForLaterPasses) {
  std::vector<Spectrum> spectra = {spectrum_of({{0, 5, 1}, {0.1, 5, 1}})};
  Representation r = representation_for_key('1');
  transform_spectra(spectra, r.coefficients, false, 0);
  EXPECT_EQ(spectra[0].y[0], 0);
  EXPECT_EQ(spectra[0].yt[0], 0);
  // A later pass with 1/I finds the zero and marks the point.
  r = representation_for_key('3');
  transform_spectra(spectra, r.coefficients, false, 0);
  EXPECT_EQ(spectra[0].xt[0], kMarked);
  EXPECT_EQ(spectra[0].y[0], 0);
}

TEST(Transform, SuppressedPointsAreNotTransformedNorCounted) {
  std::vector<Spectrum> spectra = {spectrum_of({{0.1, 1, 1}, {0.2, 2, 1}, {0.3, 3, 1}}),
                                   spectrum_of({{0.1, 1, 1}, {0.2, 2, 1}})};
  Representation r = representation_for_key('1');
  EXPECT_EQ(transform_spectra(spectra, r.coefficients, false, 2), 1);
  EXPECT_EQ(spectra[0].xt[1], 0);
  EXPECT_DOUBLE_EQ(spectra[0].xt[2], 0.3);
}

TEST(Transform, ErrorBarEndsFollowTheTransformAndCollapseWhenUncomputable) {
  Representation r = representation_for_key('3');
  // I - E = 0 with 1/I: that bar end cannot be computed and collapses onto the point.
  std::vector<Spectrum> spectra = {spectrum_of({{0.1, 4, 1}, {0.1, 2, 2}})};
  transform_spectra(spectra, r.coefficients, false, 0);
  EXPECT_DOUBLE_EQ(spectra[0].yh[0], 0.2);
  EXPECT_DOUBLE_EQ(spectra[0].yl[0], 1.0 / 3);
  EXPECT_DOUBLE_EQ(spectra[0].yh[1], 0.25);
  EXPECT_DOUBLE_EQ(spectra[0].yl[1], 0.5);
}

TEST(Transform, UncomputablePowerOfAPointIsReported) {
  Representation r = representation_for_key('9', "1.5");
  std::vector<Spectrum> spectra = {spectrum_of({{-0.1, 4, 1}})};
  EXPECT_THROW(transform_spectra(spectra, r.coefficients, false, 0), PowerError);
  EXPECT_EQ(checked_power(0, 0), 1.0);
  EXPECT_FALSE(checked_power(0, -1));
  EXPECT_FALSE(checked_power(-2, 0.5));
  EXPECT_EQ(checked_power(-2, 3), -8.0);
}

TEST(Scales, LogarithmsMarkAndCollapse) {
  // Natural X, logarithmic Y (option 2): a lower bar end at or below 0 sits on the point.
  Representation r = representation_for_key('1');
  std::vector<Spectrum> spectra = {spectrum_of({{0.1, 100, 10}, {0.2, 10, 20}})};
  transform_spectra(spectra, r.coefficients, false, 0);
  apply_scales(spectra, '2', LogBase::decimal, 0);
  EXPECT_DOUBLE_EQ(spectra[0].xt[0], 0.1);
  EXPECT_DOUBLE_EQ(spectra[0].yt[0], 2.0);
  EXPECT_DOUBLE_EQ(spectra[0].yl[0], static_cast<float>(std::log(90.0) / std::log(10.0)));
  EXPECT_DOUBLE_EQ(spectra[0].yt[1], 1.0);
  EXPECT_EQ(spectra[0].yl[1], spectra[0].yt[1]);

  // Log-log: a negative transformed Y marks the point although its X is valid.
  r = representation_for_key('0');
  r.coefficients.c4 = -50;
  transform_spectra(spectra, r.coefficients, false, 0);
  apply_scales(spectra, '4', LogBase::natural, 0);
  EXPECT_DOUBLE_EQ(spectra[0].xt[0], std::log(0.1));
  EXPECT_DOUBLE_EQ(spectra[0].yt[0], std::log(50.0));
  EXPECT_EQ(spectra[0].xt[1], kMarked);

  // Logarithmic X (option 3): X <= 0 marks.
  r = representation_for_key('0');
  r.coefficients.c2 = -0.15;
  transform_spectra(spectra, r.coefficients, false, 0);
  apply_scales(spectra, '3', LogBase::decimal, 0);
  EXPECT_EQ(spectra[0].xt[0], kMarked);
  EXPECT_DOUBLE_EQ(spectra[0].xt[1], static_cast<float>(std::log(0.05) / std::log(10.0)));
}

TEST(Formula, LineUsesTheNumberToTextForm) {
  Coefficients c;
  c.c1 = 2.5;
  c.al = 1.5;
  c.c4 = -0.25;
  EXPECT_EQ(formula_line(c), " X=  2.5*(Q** 1.5) * (I** 0) + 0      Y=  1*(Q** 0) * (I** 1) +-.25");
}

}  // namespace
}  // namespace sans::plotting
