// Spectra, results and stored files drawn as a figure: I against Q with error bars on log-log
// axes, or one of the classic representations, several files overlaid with a legend.
#pragma once

#include <string>
#include <vector>

#include "sans/companion/figure.h"

namespace sans::companion {

enum class Representation {
  loglog,   // I against Q, both axes logarithmic
  guinier,  // ln I against Q^2
  kratky,   // I Q^2 against Q
  porod,    // I Q^4 against Q^4
};

struct Curve {
  std::string label;  // the legend: title and file name
  std::vector<double> q, i, error;
};

// The points of a curve in a representation: x, y and the ends of the error bar. Points
// without intensity (I = 0: a ring without good cells) are left out, and so are those that the
// representation cannot show (I < 0 or Q <= 0 on logarithmic axes or under the logarithm).
struct PlotPoint {
  double x, y, low, high;
};
std::vector<PlotPoint> transform(const Curve& curve, Representation representation);

// The figure's bytes in `format`.
std::string draw_curves(const std::vector<Curve>& curves, Representation representation,
                        FigureFormat format);

// The colour of curve k (a qualitative palette, repeated after ten curves).
Rgb curve_colour(std::size_t k);

}  // namespace sans::companion
