#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sans/plotting/fit.h"
#include "sans/plotting/limits.h"

namespace sans::plotting {
namespace {

// The textbook closed form of the straight-line least squares, for comparison.
struct Reference {
  double a, b, sa, sb;
};
Reference closed_form(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / n;
    my += y[i] / n;
  }
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  const double a = sxy / sxx, b = my - a * mx;
  double rss = 0;
  for (std::size_t i = 0; i < x.size(); ++i) rss += std::pow(y[i] - a * x[i] - b, 2);
  const double s2 = rss / (n - 2);
  return {a, b, std::sqrt(s2 / sxx), std::sqrt(s2 * (1 / n + mx * mx / sxx))};
}

TEST(Fit, AgreesWithAnIndependentLeastSquares) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 0.02);
  // A Zimm-like line with noise, abscissae far from 0 so that full pivoting matters.
  std::vector<double> x, y;
  for (int i = 0; i < 40; ++i) {
    x.push_back(1e-4 * (i + 1));
    y.push_back(0.01 + 250 * x.back() + noise(random) * 1e-3);
  }
  const FitResult fit = fit_line(x, y);
  const Reference ref = closed_form(x, y);
  ASSERT_EQ(fit.status, FitStatus::ok);
  EXPECT_NEAR(fit.a, ref.a, 1e-9 * std::abs(ref.a));
  EXPECT_NEAR(fit.b, ref.b, 1e-9 * std::abs(ref.b));
  EXPECT_NEAR(fit.sigma_a, ref.sa, 1e-6 * ref.sa);
  EXPECT_NEAR(fit.sigma_b, ref.sb, 1e-6 * ref.sb);
  const std::optional<double> rg = radius_of_gyration('3', fit.a, fit.b);
  ASSERT_TRUE(rg);
  EXPECT_NEAR(*rg, std::sqrt(3 * ref.a / ref.b), 1e-9 * *rg);
}

TEST(Fit, ExactLineHasNoErrors) {
  const FitResult fit = fit_line({1, 2, 3, 4}, {3, 5, 7, 9});
  ASSERT_EQ(fit.status, FitStatus::ok);
  EXPECT_NEAR(fit.a, 2, 1e-12);
  EXPECT_NEAR(fit.b, 1, 1e-12);
  EXPECT_NEAR(fit.sigma_a, 0, 1e-7);
}

TEST(Fit, DegenerateSelectionsAreReported) {
  EXPECT_EQ(fit_line({}, {}).status, FitStatus::singular);
  EXPECT_EQ(fit_line({2, 2, 2}, {1, 2, 3}).status, FitStatus::singular);
  const FitResult two = fit_line({1, 2}, {1, 3});
  EXPECT_EQ(two.status, FitStatus::no_residual_freedom);
  EXPECT_NEAR(two.a, 2, 1e-12);
}

TEST(Fit, GaussJordanInvertsWithFullPivoting) {
  // A matrix whose first pivot is 0: only pivoting solves it.
  std::array<std::array<double, 3>, 3> a = {{{0, 2, 1}, {1, 1, 0}, {3, 0, 1}}};
  const auto original = a;
  const std::array<double, 3> rhs = {5, 3, 6};
  std::array<double, 3> b = rhs;
  ASSERT_TRUE(gauss_jordan(a, b));
  for (int r = 0; r < 3; ++r) {
    double lhs = 0;
    for (int c = 0; c < 3; ++c) lhs += original[r][c] * b[c];
    EXPECT_NEAR(lhs, rhs[r], 1e-12);
    for (int c = 0; c < 3; ++c) {
      double product = 0;
      for (int k = 0; k < 3; ++k) product += original[r][k] * a[k][c];
      EXPECT_NEAR(product, r == c ? 1 : 0, 1e-12);
    }
  }
  std::array<std::array<double, 2>, 2> singular = {{{1, 2}, {2, 4}}};
  std::array<double, 2> singular_rhs = {1, 2};
  EXPECT_FALSE(gauss_jordan(singular, singular_rhs));
}

TEST(Fit, RadiusOfGyrationOnlyForZimmPlotsWithPositiveCoefficients) {
  EXPECT_NEAR(*radius_of_gyration('5', 300, 0.01), 300, 1e-9);
  EXPECT_FALSE(radius_of_gyration('4', 300, 0.01));
  EXPECT_FALSE(radius_of_gyration('3', -300, 0.01));
  EXPECT_FALSE(radius_of_gyration('3', 300, 0));
}

TEST(Fit, SelectionSkipsMarkedAndSuppressedPointsAndStopsAt150) {
  Spectrum s;
  for (int i = 0; i < 150; ++i) s.add_point(0, 0, 0);
  for (int i = 0; i < 150; ++i) {
    s.xt[i] = i;
    s.yt[i] = 2.0 * i;
  }
  s.xt[10] = kMarked;
  std::vector<Spectrum> spectra = {s, s};
  FitData one = select_fit_points({s}, 5, 20, 8);
  EXPECT_EQ(one.x.size(), 12u);  // 8 .. 20 without 10
  EXPECT_FALSE(one.truncated);
  FitData all = select_fit_points(spectra, -1000, 1000, 0);
  EXPECT_EQ(all.x.size(), 150u);
  EXPECT_TRUE(all.truncated);
}

struct LimitCase {
  const char* what;
  Range found;
  bool natural_x, natural_y;
  Range expected;
};

TEST(Limits, RoundToFiveIntervals) {
  const std::vector<LimitCase> cases = {
      {"Q 0.012..0.18 natural", {0.012, 0.18, 1, 2}, true, true, {0, 0.2, 0, 2.5}},
      {"1..20 natural", {1, 20, 1, 2}, true, true, {0, 25, 0, 2.5}},
      {"Y 0..100 with headroom", {1, 20, 0, 100}, true, true, {0, 25, 0, 150}},
      {"logarithmic axes keep positive minima", {1, 20, 1, 2}, false, false, {0, 25, 1, 2.5}},
      {"negative range", {-20, -1, -3, -1}, true, true, {-20, 0, -3, -0.5}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Range r = round_limits(c.found, c.natural_x, c.natural_y);
    EXPECT_NEAR(r.xmin, c.expected.xmin, 1e-9);
    EXPECT_NEAR(r.xmax, c.expected.xmax, 1e-9);
    EXPECT_NEAR(r.ymin, c.expected.ymin, 1e-9);
    EXPECT_NEAR(r.ymax, c.expected.ymax, 1e-9);
  }
}

TEST(Limits, ZeroMaximumDoesNotHang) {
  const Range r = round_limits({-7, 0, -7, 0}, true, true);
  EXPECT_EQ(r.xmax, 0);
  EXPECT_LT(r.xmin, -7 + 1e-9);
}

TEST(Range, SkipsMarkedPointsAcrossSpectra) {
  Spectrum all_marked, valid;
  for (int i = 0; i < 3; ++i) {
    all_marked.add_point(0, 0, 0);
    all_marked.xt[i] = kMarked;
    valid.add_point(0, 0, 0);
    valid.xt[i] = i + 1;
    valid.yt[i] = 10.0 * (i + 1);
  }
  // Every point of spectrum 1 marked: the search goes on in spectrum 2.
  std::optional<Range> r = find_range({all_marked, valid}, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->xmin, 2);
  EXPECT_EQ(r->xmax, 3);
  EXPECT_EQ(r->ymin, 20);
  EXPECT_EQ(r->ymax, 30);
  EXPECT_FALSE(find_range({all_marked}, 0));
}

}  // namespace
}  // namespace sans::plotting
