// Spectra, results and stored files drawn as a figure: I against Q with error bars on log-log
// axes, or one of the classic representations, several files overlaid with a legend. What is
// not Q is never drawn as Q: an I(phi) spectrum is drawn against phi in degrees, and a stored
// file of grafel (whose points are those of a representation the file does not name) as its x
// and y stand.
#pragma once

#include <string>
#include <vector>

#include "sans/companion/figure.h"

namespace sans::companion {

enum class Representation {
  loglog,     // I against Q, both axes logarithmic
  guinier,    // ln I against Q^2
  kratky,     // I Q^2 against Q
  porod,      // I Q^4 against Q^4
  phi,        // I against the angle phi in degrees, linear axes (arcuat)
  as_stored,  // y against x as a stored file of grafel holds them, linear axes
};

struct Curve {
  std::string label;      // the legend: title and file name
  bool absolute = false;  // I in 1/cm (a result of corrix); relative otherwise
  std::vector<double> q, i, error;
};

// The points of a curve in a representation: x, y and the ends of the error bar. Points that
// carry no measurement (error 0: a ring without good cells) are left out, and so are those
// that the representation cannot show (I <= 0 or Q <= 0 on logarithmic axes or under the
// logarithm; the points grafel marks with x = -100 in a stored file).
struct PlotPoint {
  double x, y, low, high;
};
std::vector<PlotPoint> transform(const Curve& curve, Representation representation);

// The title of an axis: the unit of I named from the curves ("1/cm" when all are results,
// "relative" when none is).
std::string axis_title(Representation representation, bool x, const std::vector<Curve>& curves);

// The figure's bytes in `format`.
std::string draw_curves(const std::vector<Curve>& curves, Representation representation,
                        FigureFormat format);

// The colour of curve k (a qualitative palette, repeated after ten curves).
Rgb curve_colour(std::size_t k);

}  // namespace sans::companion
