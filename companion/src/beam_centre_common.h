// What the two ways of finding the beam centre share: the largest uncertainty given, the mask
// test and the median.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sans::companion::centre {

// The largest uncertainty of a centre given, cm: a centre known to no better is of no use to
// the regrouping.
inline constexpr double kLargestSigma = 1.0;

inline bool is_bad(const std::vector<bool>& bad, std::size_t i) {
  return !bad.empty() && bad[i];
}

inline double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

}  // namespace sans::companion::centre
