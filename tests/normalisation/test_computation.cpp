/*
 * Checks the normalisation arithmetic from spectrum text to final result against values worked out
 * in the tests. Text goes through read_spectrum into a SpectrumFile; files are added to a
 * Category, which sums monitors and times; normalise divides those sums out; compute_result
 * combines the categories point by point. The order matters: the cadmium category is normalised
 * first, because the other categories subtract its rate. Expected numbers are computed in double
 * precision next to each test, so a change in the formulas shows up as a difference. Refused
 * files, zero divisors and the fixed-width sum texts are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sans/normalisation/computation.h"
#include "sans/platform/errors.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::normalisation {
namespace {

using runtime::basic::ItemReader;

// A spectrum file as corrix gets it from the regrouping programs: the 115-character header of
// 13 items, then one line of three E10.4 numbers per point.
const std::string kRegroupedHeader =
    "  0500. 3,TITLE      ,  123456,    3600,  1.0000,22-DEC-26 12:00:00,  5.00,  6.00, 32.00, "
    "31.50,  1.00,   .5000,  3\r\n";
const std::string kRegroupedPoints =
    " .1000E-01  .2500E+01  .3000E-01\r\n"
    " .2000E-01 -.1250E+01  .1500E-01\r\n"
    " .3000E-01  .0000E+00  .0000E+00\r\n";

// The text is parsed from memory; the path is only a label here, and it is the one the expected
// rejection messages quote.
SpectrumFile read(const std::string& text) {
  ItemReader in(text, "C:\\DATA\\ZI0500.03");
  return read_spectrum(in);
}

TEST(ReadSpectrum, TakesTheHeaderItemsAndThePoints) {
  const SpectrumFile file = read(kRegroupedHeader + kRegroupedPoints);
  // The title keeps its trailing blanks, 11 characters in all, while the numeric header items lose
  // their leading ones: "  1.0000" is expected as "1.0000".
  EXPECT_EQ(file.header.title, "TITLE      ");
  EXPECT_EQ(file.monitor, 123456);
  EXPECT_EQ(file.time, 3600);
  EXPECT_EQ(file.header.prefactor, "1.0000");
  EXPECT_EQ(file.header.distance, "5.00");
  EXPECT_EQ(file.header.wavelength, "6.00");
  EXPECT_EQ(file.header.x0, "32.00");
  EXPECT_EQ(file.header.y0, "31.50");
  EXPECT_EQ(file.header.ring_width, "1.00");
  EXPECT_FLOAT_EQ(file.concentration, 0.5);
  // The header announces the point count, and ASSERT stops the test here if it is wrong, before
  // the vectors are compared.
  ASSERT_EQ(file.points, 3);
  // Exact comparison is deliberate: .1000E-01 has to become the very float that the literal 0.01f
  // gives, so a parser that rounds differently fails.
  EXPECT_EQ(file.q, (std::vector<float>{0.01f, 0.02f, 0.03f}));
  EXPECT_EQ(file.y, (std::vector<float>{2.5f, -1.25f, 0.0f}));
  EXPECT_EQ(file.error, (std::vector<float>{0.03f, 0.015f, 0.0f}));
}

// A result file differs from a regrouped one in form only: sums padded with zeros, commas between
// the point values, explicit plus signs, and date and time run together as one item so that the
// header still has 13. The same reader has to accept both, since a result can serve as input
// again.
TEST(ReadSpectrum, ReadsResultFilesOfCorrixBack) {
  const SpectrumFile file = read(
      "ZI0501.01,Mon titre  ,00200000,00001800,  1.0000,12-22-202612:43:47,  5.00,  6.00, "
      "32.00, 32.00,  1.00,  1.0000,002\r\n"
      "+.1000E-01,+.1818E+01,+.2457E-01\r\n"
      "+.2000E-01,-.8333E+00,+.1806E-01\r\n");
  EXPECT_EQ(file.header.title, "Mon titre  ");
  EXPECT_EQ(file.monitor, 200000);
  EXPECT_EQ(file.time, 1800);
  ASSERT_EQ(file.points, 2);
  EXPECT_EQ(file.y[1], -0.8333f);
}

// The explanation of a rejected file, or "" when it is accepted.
std::string rejection(const std::string& text, int expected_number) {
  try {
    // A file that is accepted gives "", which matches none of the expected messages, so a missing
    // refusal fails in the caller. Exceptions other than SpectrumFileError are not caught and fail
    // the test.
    read(text);
  } catch (const SpectrumFileError& error) {
    EXPECT_EQ(error.number(), expected_number) << error.explanation();
    return error.explanation();
  }
  return "";
}

std::string header_with_points(const std::string& count) {
  std::string header = kRegroupedHeader;
  // The count is the last header item, three characters before CR LF, hence size - 5. Pass exactly
  // three characters, such as "  5", to keep the header at 115.
  header.replace(header.size() - 5, 3, count);
  return header;
}

TEST(ReadSpectrum, RefusesFilesBeyondTheArraysOrShorterThanAnnounced) {
  // Only three point lines follow, yet the expected error is the range one: the announced count is
  // checked against 256 before missing lines can be noticed.
  EXPECT_EQ(rejection(header_with_points("300") + kRegroupedPoints, kSubscriptOutOfRange),
            "Spectre C:\\DATA\\ZI0500.03 : 300 points annonces, 256 au plus");
  EXPECT_EQ(rejection(header_with_points(" -1") + kRegroupedPoints, kSubscriptOutOfRange),
            "Spectre C:\\DATA\\ZI0500.03 : -1 points annonces, 256 au plus");
  EXPECT_EQ(rejection(header_with_points("  5") + kRegroupedPoints, platform::err::input_past_end),
            "Spectre C:\\DATA\\ZI0500.03 incomplet : 5 points annonces, 3 lus");
  // Sixty characters end inside the sixth item, the date, so the header itself is incomplete and
  // the message speaks of items instead of points.
  EXPECT_EQ(rejection(kRegroupedHeader.substr(0, 60), platform::err::input_past_end),
            "Spectre C:\\DATA\\ZI0500.03 incomplet : l'en-tete n'a pas ses 13 articles");

  // 256 is the largest count accepted, which pins the limit from the other side of the 300 case.
  std::string full = header_with_points("256");
  for (int i = 0; i < 256; ++i) full += " .1000E-01  .2500E+01  .3000E-01\r\n";
  EXPECT_EQ(read(full).points, 256);
}

// ---- Arithmetic --------------------------------------------------------------------------

// A file built directly: monitor, time, intensities and their errors (Q = 0.01 i).
SpectrumFile file_of(double monitor, double time, std::vector<float> y, std::vector<float> e) {
  SpectrumFile file;
  file.monitor = monitor;
  file.time = time;
  // The point count and the Q values are taken from y before it is moved into the file; after the
  // move its size could no longer be relied on.
  file.points = static_cast<int>(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) file.q.push_back(0.01f * static_cast<float>(i + 1));
  file.y = std::move(y);
  file.error = std::move(e);
  return file;
}

void expect_close(double actual, double expected, const std::string& what) {
  // The tolerance is absolute, 2e-6, for expected values up to 1 and relative above: an expected
  // 10000 allows 0.02. This leaves room for single-precision rounding in the code under test.
  EXPECT_NEAR(actual, expected, 2e-6 * std::max(1.0, std::abs(expected))) << what;
}

TEST(Normalisation, TwoSampleFilesAreWeightedByTheirMonitors) {
  const std::vector<float> y1{2.0f, 4.0f, 1.0f}, e1{0.1f, 0.2f, 0.05f};
  const std::vector<float> y2{1.0f, 3.0f, 0.5f}, e2{0.2f, 0.1f, 0.05f};
  struct Case {
    float thickness, transmission;
  };
  // Thickness and transmission act on the value through their product only, so {1, 1} and {2, 0.5}
  // must agree: point 0 gives (1e5 * 2 + 3e5 * 1) / 4e5 = 1.25 in both.
  for (const Case c : {Case{1, 1}, Case{2, 0.5f}, Case{1.5f, 0.8f}}) {
    Category cadmium, sample;
    sample.add(file_of(1e5, 600, y1, e1), "0500.00");
    sample.add(file_of(3e5, 900, y2, e2), "0501.00");
    EXPECT_EQ(sample.monitor_sum, 4e5);
    EXPECT_EQ(sample.time_sum, 1500);
    // The argument order is transmission, then thickness. The cadmium category is empty, so
    // nothing is subtracted.
    normalise(sample, cadmium, c.transmission, c.thickness);
    for (int i = 0; i < 3; ++i) {
      const double s = (1e5 * y1[i] + 3e5 * y2[i]) / (4e5 * c.thickness * c.transmission);
      // The errors add in quadrature, weighted by monitor, and are not divided by thickness or
      // transmission: that division belongs to the result formula, and doing it here too would
      // apply it twice.
      const double ds = std::sqrt(1e10 * e1[i] * e1[i] + 9e10 * e2[i] * e2[i]) / 4e5;
      expect_close(sample.value[i], s, "S point " + std::to_string(i));
      expect_close(sample.error[i], ds, "dS point " + std::to_string(i));
    }
  }
}

TEST(Normalisation, CadmiumIsScaledByEachCategorysOwnCountingTime) {
  Category cadmium, water, sample;
  cadmium.add(file_of(5e4, 1000, {2.0f, 1.0f}, {0.1f, 0.1f}), "0400.00");
  // This turns the summed cadmium counts into a rate per unit of time, 5e4 * 2 / 1000 = 100 at
  // point 0, and has to run before the category is passed to normalise. Its error is divided by
  // the monitor sum, not by the time.
  normalise_cadmium(cadmium);
  const double cd0 = 5e4 * 2.0 / 1000, cd1 = 5e4 * 1.0 / 1000;  // counts per unit of time
  expect_close(cadmium.value[0], cd0, "CD");
  expect_close(cadmium.error[0], 5e4 * 0.1 / 5e4, "dCD");

  // The sample is counted twice as long as the cadmium run, the water half as long: they
  // lose 2000 and 500 time units of cadmium counts whatever their monitors.
  sample.add(file_of(1e5, 2000, {3.0f, 2.0f}, {0.1f, 0.1f}), "0501.00");
  water.add(file_of(7e5, 500, {3.0f, 2.0f}, {0.1f, 0.1f}), "0502.00");
  normalise(sample, cadmium, 0.8f, 2.0f);
  normalise(water, cadmium, 0.5f);
  // With numbers: (300000 - 100 * 2000) / (1e5 * 2 * 0.8) = 0.625.
  expect_close(sample.value[0], (1e5 * 3.0 - cd0 * 2000) / (1e5 * 2.0 * 0.8f), "S0");
  expect_close(sample.value[1], (1e5 * 2.0 - cd1 * 2000) / (1e5 * 2.0 * 0.8f), "S1");
  expect_close(water.value[0], (7e5 * 3.0 - cd0 * 500) / (0.5f * 7e5), "W0");
  // The error stays 0.1: neither the cadmium subtraction nor the transmission of 0.5 changes it at
  // this stage.
  expect_close(water.error[1], 0.1, "dW1");
}

// The result formula written out independently, point by point.
struct Expected {
  double i, ech, bfn, err;
};
Expected independent_result(double s, double ds, double bf, double dbf, double w, double dw,
                            double cv, double dcv, double dcd, const Factors& f) {
  const double a = s - f.fb * bf;
  // B and D are protected separately. When w equals cv both become 0.0001, so FW drops out of B
  // instead of scaling the replacement.
  double b = f.fw * (w - cv);
  if (b == 0) b = 0.0001;
  double d = w - cv;
  if (d == 0) d = 0.0001;
  // The category errors arrive without thickness and transmission, so they are divided by e * T
  // here, while s and bf already contain that division.
  const double es = f.e_sample * f.t_sample, eb = f.e_background * f.t_background;
  const double t1 = (std::pow(ds / es, 2) + std::pow(dbf / eb, 2)) / (d * d);
  // One cadmium measurement is subtracted from both sample and background, so its error enters
  // through the difference of the reciprocal factors and vanishes when eb equals es.
  const double t2 = std::pow(dcd * (1 / eb - 1 / es) / d, 2);
  const double t3 =
      (std::pow(dw / f.t_water, 2) + std::pow(dcv / f.t_empty, 2)) * std::pow(a / (d * d), 2);
  const double t4 = std::pow(dcd * (1 / f.t_water - 1 / f.t_empty) * a / (d * d), 2);
  return {f.fn * a / b - f.bi, f.fn * s / b, f.fn * f.fb * bf / b,
          std::sqrt(t1 + t2 + t3 + t4) * f.fn / f.fw};
}

void expect_result(const Result& r, int i, const Expected& e) {
  const std::string at = " at point " + std::to_string(i);
  expect_close(r.intensity[i], e.i, "I" + at);
  expect_close(r.sample[i], e.ech, "ECH" + at);
  expect_close(r.background[i], e.bfn, "BFn" + at);
  expect_close(r.error[i], e.err, "ERR" + at);
}

// None of the factors is left at a neutral value, so one that is dropped or applied in the wrong
// place changes the result.
TEST(Result, AllCategoriesAndFactorsMatchTheFormula) {
  Factors f;
  f.t_water = 0.9f, f.t_empty = 0.95f, f.t_background = 0.7f, f.t_sample = 0.6f;
  f.e_background = 2.0f, f.e_sample = 1.5f;
  f.fn = 2.5f, f.fw = 1.2f, f.fb = 0.9f, f.bi = 0.05f;

  // One file per category: monitor, time, intensities, errors.
  struct Raw {
    double m, t;
    std::vector<float> y, e;
  };
  const Raw cd{2e4, 100, {0.02f, 0.01f, 0.03f}, {0.004f, 0.003f, 0.005f}};
  const Raw w{1e5, 600, {1.1f, 1.2f, 1.0f}, {0.01f, 0.012f, 0.011f}};
  const Raw cv{1e5, 300, {0.3f, 0.25f, 0.2f}, {0.005f, 0.004f, 0.006f}};
  const Raw bf{5e4, 400, {0.4f, 0.3f, 0.35f}, {0.02f, 0.01f, 0.015f}};
  const Raw s{2e5, 800, {0.9f, 0.8f, 0.7f}, {0.01f, 0.02f, 0.03f}};

  Category cadmium, water, empty, background, sample;
  cadmium.add(file_of(cd.m, cd.t, cd.y, cd.e), "0400.00");
  normalise_cadmium(cadmium);
  water.add(file_of(w.m, w.t, w.y, w.e), "0401.00");
  normalise(water, cadmium, f.t_water);
  empty.add(file_of(cv.m, cv.t, cv.y, cv.e), "0402.00");
  normalise(empty, cadmium, f.t_empty);
  background.add(file_of(bf.m, bf.t, bf.y, bf.e), "0403.00");
  normalise(background, cadmium, f.t_background, f.e_background);
  sample.add(file_of(s.m, s.t, s.y, s.e), "0404.00");
  normalise(sample, cadmium, f.t_sample, f.e_sample);

  // The Q axis is supplied by the caller and must come back unchanged in the result; only the
  // first three entries matter here.
  std::array<float, kMaxPoints> q{};
  q[0] = 0.01f, q[1] = 0.02f, q[2] = 0.03f;
  const Result r = compute_result(water, empty, background, sample, cadmium, q, f);
  ASSERT_EQ(r.points, 3);
  for (int i = 0; i < 3; ++i) {
    const double cd_rate = cd.m * cd.y[i] / cd.t;
    // The normalised value is recomputed from the raw file instead of being read from the
    // category, which makes this a check of normalise too. Sample point 0: the cadmium rate is 2e4
    // * 0.02 / 100 = 4, so (180000 - 4 * 800) / (2e5 * 0.9) = 0.9822.
    auto value = [&](const Raw& c, double divisor) {
      return (c.m * c.y[i] - cd_rate * c.t) / (c.m * divisor);
    };
    // One file: sqrt(m^2 e^2) / m is the file's own error.
    auto error = [&](const Raw& c) { return double{c.e[i]}; };
    expect_result(r, i,
                  independent_result(value(s, f.e_sample * f.t_sample), error(s),
                                     value(bf, f.e_background * f.t_background), error(bf),
                                     value(w, f.t_water), error(w), value(cv, f.t_empty), error(cv),
                                     error(cd), f));
    EXPECT_EQ(r.q[i], q[i]);
    // The terms add up: I = ECH - BFn - BI.
    EXPECT_NEAR(r.intensity[i], r.sample[i] - r.background[i] - f.bi, 1e-5);
  }
}

TEST(Result, WithoutBackgroundsIsTheSampleOverThicknessAndTransmission) {
  Factors f;
  f.t_sample = 0.5f, f.e_sample = 2.0f;
  Category cadmium, water, empty, background, sample;
  // Marks the reference as not measured, so that W - CV counts as 1 and the default factors leave
  // the sample value unscaled. An untouched category would instead lead to the 0.0001 denominator.
  set_reference_absent(water);
  sample.add(file_of(1e5, 600, {4.0f, 2.0f}, {0.2f, 0.1f}), "0500.00");
  normalise(sample, cadmium, f.t_sample, f.e_sample);
  const Result r = compute_result(water, empty, background, sample, cadmium, {}, f);
  ASSERT_EQ(r.points, 2);
  for (int i = 0; i < 2; ++i) {
    expect_close(r.intensity[i], sample.value[i], "I = S");
    expect_close(r.error[i], sample.error[i] / (2.0 * 0.5), "ERR = dS / (e T)");
  }
  expect_close(r.intensity[0], 4.0 / (2.0 * 0.5), "I(1)");
}

TEST(Result, EqualReferenceAndEmptyCellAndMissingReferencePointsUseTheProtectedDenominator) {
  Factors f;
  f.fn = 2, f.fw = 3;
  Category cadmium, water, empty, background, sample;
  // Water and empty cell are equal at point 1; the reference has 2 points, the sample 4.
  water.add(file_of(1e5, 100, {1.0f, 0.5f}, {0.01f, 0.01f}), "0401.00");
  normalise(water, cadmium, 1);
  empty.add(file_of(1e5, 100, {1.0f, 0.25f}, {0.01f, 0.01f}), "0402.00");
  normalise(empty, cadmium, 1);
  sample.add(file_of(1e5, 100, {0.5f, 0.5f, 0.2f, 0.1f}, {0.01f, 0.01f, 0.01f, 0.01f}), "0403.00");
  normalise(sample, cadmium, 1);
  const Result r = compute_result(water, empty, background, sample, cadmium, {}, f);
  // The sample sets the number of points. Where the reference is shorter, its values count as 0
  // and the protected denominator applies: 2 * 0.2 / 0.0001 = 4000 at the third point.
  ASSERT_EQ(r.points, 4);
  expect_close(r.intensity[0], 2 * 0.5 / 0.0001, "W = CV: B = 0.0001, not FW * 0.0001");
  expect_close(r.intensity[1], 2 * 0.5 / (3 * 0.25), "ordinary point");
  expect_close(r.intensity[2], 2 * 0.2 / 0.0001, "beyond the reference");
  expect_close(r.intensity[3], 2 * 0.1 / 0.0001, "beyond the reference");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(r.error[i]));
}

int error_number_of(const std::function<void()>& f) {
  try {
    // Returns 0 when nothing is thrown, which differs from the expected error number, so a
    // calculation that silently goes through is caught.
    f();
  } catch (const platform::IoError& error) {
    return error.number();
  }
  return 0;
}

TEST(Normalisation, ZeroSumsAndThicknessesAreDivisionsByZero) {
  const SpectrumFile no_monitor = file_of(0, 600, {1.0f}, {0.1f});
  const SpectrumFile no_time = file_of(1e4, 0, {1.0f}, {0.1f});
  const SpectrumFile ordinary = file_of(1e4, 600, {1.0f}, {0.1f});
  const Category cleared;
  EXPECT_EQ(error_number_of([&] {
              Category c;
              c.add(no_monitor, "0500.00");
              normalise(c, cleared, 1);
            }),
            platform::err::division_by_zero);
  EXPECT_EQ(error_number_of([&] {
              Category c;
              c.add(no_time, "0500.00");
              normalise_cadmium(c);
            }),
            platform::err::division_by_zero);
  EXPECT_EQ(error_number_of([&] {
              Category c;
              c.add(ordinary, "0500.00");
              normalise(c, cleared, 1, 0);
            }),
            platform::err::division_by_zero);
  EXPECT_EQ(error_number_of([&] {
              Category water, sample;
              set_reference_absent(water);
              sample.add(ordinary, "0500.00");
              normalise(sample, cleared, 1);
              Factors f;
              // In the formula, FW = 0 makes B fall back to 0.0001, but the error still divides by
              // FW, so the protected denominator does not prevent the division by zero.
              f.fw = 0;
              compute_result(water, cleared, cleared, sample, cleared, {}, f);
            }),
            platform::err::division_by_zero);
}

TEST(Normalisation, ClearingEmptiesValuesSumsAndList) {
  Category c;
  c.add(file_of(1e4, 600, {1.0f, 2.0f}, {0.1f, 0.1f}), "0500.00");
  ASSERT_EQ(c.files, 1);
  EXPECT_EQ(c.slots[0].identifier, "0500.00");
  EXPECT_EQ(c.slots[0].monitor, 1e4);
  c.clear();
  EXPECT_EQ(c.files, 0);
  EXPECT_EQ(c.value[1], 0);
  EXPECT_EQ(c.error[0], 0);
  EXPECT_EQ(c.monitor_sum, 0);
  EXPECT_EQ(c.time_sum, 0);
  // Slots beyond the file count must be blank too, not merely ignored because files is 0.
  EXPECT_TRUE(c.slots[0].identifier.empty());
}

TEST(ResultTexts, MonitorTimeAndPointCount) {
  // The text has eight characters for each sum here: padded with zeros up to 99999999, in exponent
  // form from nine digits on, at the cost of digits: 123456789 keeps only 1.23E+08.
  EXPECT_EQ(sum_text(123456), "00123456");
  EXPECT_EQ(sum_text(400000), "00400000");
  EXPECT_EQ(sum_text(3600), "00003600");
  // 9 digits and more: 8 characters that read back as the sum, not its last 8 digits.
  EXPECT_EQ(sum_text(99999999), "99999999");
  EXPECT_EQ(sum_text(123456789), "1.23E+08");
  EXPECT_EQ(sum_text(120000000), "1.20E+08");
  EXPECT_EQ(sum_text(4.5e12), "4.50E+12");
  EXPECT_EQ(sum_text(0), "00000000");
  EXPECT_EQ(point_count_text(64), "064");
  EXPECT_EQ(point_count_text(5), "005");
  EXPECT_EQ(point_count_text(256), "256");
}

}  // namespace
}  // namespace sans::normalisation
