// The Guinier analysis of an I(Q): ln I against Q^2 fitted by a weighted straight line over an
// automatic range, giving the radius of gyration Rg and the forward intensity I(0).
//
// The range starts at the first point that carries a measurement (error above 0, I above 0)
// and is the longest one from there whose last Q satisfies Q Rg <= 1.3 for the Rg of its own
// fit (at least three points, a falling line). Weights are (I / dI)^2, the inverse variance
// of ln I.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace sans::companion {

inline constexpr double kGuinierLimit = 1.3;  // the largest Q Rg of the range

struct GuinierFit {
  bool ok = false;
  std::string why;  // when not ok
  std::size_t first = 0, last = 0;  // indices of the first and last point of the range
  std::size_t points = 0;
  double slope = 0, intercept = 0;  // ln I = intercept + slope Q^2
  double rg = 0, rg_error = 0;      // angstrom
  double i0 = 0, i0_error = 0;      // the unit of I
  double q_min = 0, q_max = 0;      // 1/angstrom
  double qrg_max = 0;               // q_max Rg
};

GuinierFit guinier_fit(std::span<const float> q, std::span<const float> intensity,
                       std::span<const float> error);

}  // namespace sans::companion
