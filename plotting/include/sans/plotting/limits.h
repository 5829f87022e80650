// The data range of the transformed spectra and its rounding to limits of five intervals.
#pragma once

#include <optional>
#include <vector>

#include "sans/plotting/spectra.h"

namespace sans::plotting {

struct Range {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// The smallest and largest XT and YT over the valid points (XT != kMarked) of all spectra,
// from the first point after the suppressed ones. nullopt when no point is valid.
std::optional<Range> find_range(const std::vector<Spectrum>& spectra, int points_to_suppress);

// Rounds a range to plot limits: the Y maximum gets a tenth of the Y range as headroom, the
// limits fall on multiples of a power of ten that divide into five equal intervals, and on a
// natural axis a positive range starts at 0.
Range round_limits(Range range, bool natural_x, bool natural_y);

}  // namespace sans::plotting
