// The picture of a pass: frame, ticks, labels, the spectra as symbols with error bars or as
// continuous traces, the fit line, the legend and the titles, on the VGA or Hercules screen.
#pragma once

#include <string>
#include <vector>

#include "sans/platform/pc_graphics.h"
#include "sans/plotting/spectra.h"
#include "sans/plotting/transform.h"

namespace sans::plotting {

struct PlotLimits {
  double x1 = 0, x2 = 1, y1 = 0, y2 = 1;
};

struct FitLine {
  bool active = false;
  double a = 0, b = 0, sigma_a = 0, sigma_b = 0;
  double lower = 0, upper = 0;  // the fit range
};

struct PlotRequest {
  const std::vector<Spectrum>* spectra = nullptr;
  int points_to_suppress = 0;
  PlotLimits limits;
  int data_colour = 15;
  bool symbols = true;  // trace "S"; false for the continuous trace "C"
  bool error_bars = true;
  char scale_option = '1';
  LogBase base = LogBase::decimal;
  FitLine fit;
  std::string title;  // empty: the formula line is shown instead
  std::string formula;
};

// The frame rectangle in logical units.
inline constexpr double kFrameLeft = 100, kFrameTop = 20, kFrameRight = 660, kFrameBottom = 280;

// Logical position of a transformed value inside the frame (rounded to whole units).
int plot_x(const PlotLimits& limits, double xt);
int plot_y(const PlotLimits& limits, double yt);

// The decade used for the labels of an axis: the larger decade of its two limits (a zero
// limit takes the other's value).
int label_exponent(double lower, double upper);

// The fit line's ends cut to the plot limits, in data units; false when nothing of it lies in
// the limits. A line of slope 0 is the horizontal line it is.
struct Segment {
  double x1, y1, x2, y2;
};
bool fit_segment(const FitLine& fit, const PlotLimits& limits, Segment& out);

// Draws the whole picture on a screen of the chosen mode.
void draw_plot(platform::PcScreen& screen, const PlotRequest& request);

}  // namespace sans::plotting
