// The picture of a detector run: counts through the viridis colour map (logarithmic or linear
// scale), masked cells grey, a colour bar with count values, axes in cells and in cm, the
// run's title and number, and optionally the beam centre and circles around it.
#pragma once

#include <string>
#include <vector>

#include "sans/companion/detector_image.h"
#include "sans/companion/figure.h"

namespace sans::companion {

// Where things are on the picture (units of the drawing: pixels in PNG). Cell (x, y) fills the
// square of side `cell` whose left edge is at plot_x + x * cell and whose top edge is at
// plot_y + (n - 1 - y) * cell: row 0 at the bottom, as the detector plane is seen.
struct PictureLayout {
  int width = 0, height = 0;
  int plot_x = 0, plot_y = 0, cell = 0, plot_size = 0;
  int bar_x = 0, bar_y = 0, bar_width = 0, bar_height = 0;  // colour bar, its low end at the bottom
};

PictureLayout detector_picture_layout(int n);

// The grey of masked cells.
inline constexpr Rgb kMaskedGrey = {0.5, 0.5, 0.5};

struct PictureOptions {
  bool linear = false;
  bool centre = false;        // draw a cross at (x0, y0)
  double x0 = 0, y0 = 0;      // cm
  std::vector<double> rings;  // radii in cm, around the centre
};

// The picture's bytes in `format`. `bad` holds one flag per cell or is empty.
std::string draw_detector_picture(const DetectorImage& image, const std::vector<bool>& bad,
                                  const PictureOptions& options, FigureFormat format);

}  // namespace sans::companion
