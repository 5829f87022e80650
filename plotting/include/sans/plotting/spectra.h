// The spectra a plotting session holds: raw points as read and their transformed values.
#pragma once

#include <string>
#include <vector>

#include "sans/formats/spectrum_file.h"

namespace sans::plotting {

inline constexpr int kMaxSpectra = 10;
inline constexpr int kMaxPoints = 150;
// grafel reads its spectra through the suite's reader, unchecked (see SpectrumReading).
inline constexpr formats::SpectrumReading kSpectrumReading{.max_points = kMaxPoints,
                                                           .checked = false};
// XT of a point that cannot be shown: the range search, the fit and the symbols skip it.
inline constexpr double kMarked = -100.0;

struct Spectrum {
  std::string id;               // nnnn.ee, also the legend of the picture
  double concentration = 0;     // header item 12
  std::vector<double> x, y, e;  // raw Q, I and error (y is set to 0 where Q = 0)
  std::vector<double> xt, yt;   // transformed coordinates
  std::vector<double> yh, yl;   // transformed ends of the error bar, I + E and I - E

  int size() const { return static_cast<int>(x.size()); }
  // Adds one raw point; the transformed values start at 0.
  void add_point(double q, double i, double error);
};

// Index of the first point a pass looks at: the points to suppress are skipped (a negative
// number suppresses nothing).
inline int first_point(int points_to_suppress) {
  return points_to_suppress > 0 ? points_to_suppress : 0;
}

}  // namespace sans::plotting
