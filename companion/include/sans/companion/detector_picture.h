// The picture of a detector run or frame: counts through the viridis colour map (logarithmic
// or linear scale), masked cells grey, a colour bar with count values, axes in cells and in cm,
// the run's title and number (a frame's file and dataset), and optionally the beam centre and
// circles around it.
#pragma once

#include <string>
#include <vector>

#include "sans/companion/detector_image.h"
#include "sans/companion/figure.h"

namespace sans::companion {

// Where things are on the picture (units of the drawing: pixels in PNG). Cell (x, y) fills the
// square of side `cell` whose left edge is at plot_x + x * cell and whose top edge is at
// plot_y + (n - 1 - y) * cell: row 0 at the bottom, as the detector plane is seen. A frame of
// more than 512 pixels along a side is drawn in blocks of `block` x `block` pixels (their mean
// count, grey when all are masked), one square of side `cell` each: the plot holds the frame's
// shape, 512 units along its longer side at most.
struct PictureLayout {
  int width = 0, height = 0;
  int plot_x = 0, plot_y = 0, cell = 0, plot_width = 0, plot_height = 0;
  int block = 1;                                            // pixels per side of a square drawn
  int bar_x = 0, bar_y = 0, bar_width = 0, bar_height = 0;  // colour bar, its low end at the bottom
};

// The layout for a detector of n x n cells (a raw run), and of nx columns x ny rows.
PictureLayout detector_picture_layout(int n);
PictureLayout detector_picture_layout(int nx, int ny);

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
