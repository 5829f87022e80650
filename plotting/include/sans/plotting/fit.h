// The straight-line fit Y = aX + b by unweighted least squares.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "sans/plotting/spectra.h"

namespace sans::plotting {

// The fit takes at most this many points (the first ones in spectrum order).
inline constexpr int kMaxFitPoints = 150;

struct FitData {
  std::vector<double> x, y;
  bool truncated = false;  // more points were in range than the fit takes
};

// The valid points (XT != kMarked) of all spectra with lower <= XT <= upper, from the first
// point after the suppressed ones, in spectrum order, at most kMaxFitPoints.
FitData select_fit_points(const std::vector<Spectrum>& spectra, double lower, double upper,
                          int points_to_suppress);

enum class FitStatus {
  ok,
  singular,            // fewer than two distinct X: the normal matrix has no inverse
  no_residual_freedom  // exactly two points: the errors cannot be estimated
};

struct FitResult {
  FitStatus status = FitStatus::ok;
  double a = 0, b = 0;              // slope and intercept
  double sigma_a = 0, sigma_b = 0;  // their standard errors
};

// Solves A x = B in place by Gauss-Jordan elimination with full pivoting: A becomes its
// inverse and B the solution. False when a pivot is 0 (singular matrix).
template <std::size_t N>
bool gauss_jordan(std::array<std::array<double, N>, N>& a, std::array<double, N>& b);

// Fits the points: the normal equations of the basis (1, X) solved by gauss_jordan, the
// residual variance s^2 = sum of squared residuals / (n - 2), sigma^2 = s^2 times the
// diagonal of the inverse normal matrix.
FitResult fit_line(const std::vector<double>& x, const std::vector<double>& y);

// The radius of gyration sqrt(3a/b) of the 1/I and C/I representations (keys '3' and '5')
// when a > 0 and b > 0.
std::optional<double> radius_of_gyration(char key, double a, double b);

}  // namespace sans::plotting
