/*
 * Turns measured curves into one figure: the values are converted to the chosen representation,
 * the axis ranges are taken from the converted points and their error bars, and the result is
 * drawn with cairo. draw_curves drives it all. It calls transform once per curve, widens both
 * axes, and then paints grid, frame, ticks and titles, next the clipped bars and discs, and last
 * the legend. Both axes map data to drawing coordinates through Axis::to, so ticks, points and the
 * legend's overlap test agree. A curve's index ties together its point set, its colour and its
 * legend row.
 */
#include "sans/companion/curve_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "sans/companion/measured_points.h"

namespace sans::companion {

namespace {

// The canvas size, in the same coordinates as the frame below. The margins between frame and
// canvas hold the tick labels and titles, so these numbers are to be changed together.
constexpr int kWidth = 860, kHeight = 560;
// The frame; the legend stands inside it, in the corner where it hides the fewest points.
constexpr double kLeft = 90, kTop = 50, kRight = 830, kBottom = 490;
// The x that grafel writes for the points it was told to leave out.
constexpr double kGrafelMark = -100;

// A palette of ten colours that stay apart for most colour vision.
constexpr Rgb kPalette[] = {{0.122, 0.467, 0.706}, {1.000, 0.498, 0.055}, {0.173, 0.627, 0.173},
                            {0.839, 0.153, 0.157}, {0.580, 0.404, 0.741}, {0.549, 0.337, 0.294},
                            {0.890, 0.467, 0.761}, {0.498, 0.498, 0.498}, {0.737, 0.741, 0.133},
                            {0.090, 0.745, 0.812}};

// One axis's range in data values. With log set, lo and hi must be above 0, since to() takes their
// logarithms; hi must differ from lo or to() divides by zero, which widen() sees to.
struct Axis {
  double lo = 0, hi = 1;
  bool log = false;
  // The coordinate b may be smaller than a: the y axis passes kBottom as a and kTop as b because
  // cairo's y grows downwards. For a linear range 0 to 10, v = 2.5 gives t = 0.25 and y = 490 +
  // 0.25 * (50 - 490) = 380.
  double to(double v, double a, double b) const {  // data value to drawing coordinate
    const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                         : (v - lo) / (hi - lo);
    return a + t * (b - a);
  }
};

// Adds a margin of 4 % at both ends so that extreme points do not sit on the frame, after opening
// up a range that is a single value.
void widen(Axis& axis) {
  // On a log axis the margin is a factor, which keeps lo above 0. A single value 2 first becomes 1
  // to 4, then f = 4^0.04 = 1.057 gives about 0.946 to 4.23.
  if (axis.log) {
    if (!(axis.hi > axis.lo)) axis.lo /= 2, axis.hi *= 2;
    const double f = std::pow(axis.hi / axis.lo, 0.04);
    axis.lo /= f, axis.hi *= f;
  } else {
    // A single value 10 becomes 8.5 to 11.5, and the margin of 0.12 then gives 8.38 to 11.62. The
    // constant 0.5 keeps the range open when the value is 0.
    if (!(axis.hi > axis.lo))
      axis.lo -= 0.5 + std::fabs(axis.lo) * 0.1, axis.hi += 0.5 + std::fabs(axis.hi) * 0.1;
    const double m = 0.04 * (axis.hi - axis.lo);
    axis.lo -= m, axis.hi += m;
  }
}

const char* representation_title(Representation r) {
  switch (r) {
    case Representation::loglog:
      return "I against Q";
    case Representation::guinier:
      return "Guinier: ln I against Q\u00b2";
    case Representation::kratky:
      return "Kratky: I Q\u00b2 against Q";
    case Representation::porod:
      return "Porod: I Q\u2074 against Q\u2074";
    case Representation::phi:
      return "I against the angle \u03c6";
    case Representation::as_stored:
      return "Stored by grafel: y against x as stored";
  }
  return "";
}

// Ticks of a logarithmic axis: its powers of ten (and 2 and 5 times them over less than two
// decades); over less than a decade, where those may be too few, round values on a linear
// scale.
std::vector<double> log_ticks(double lo, double hi) {
  // Fewer than two ticks would leave the reader unable to judge the scale, hence the fallback to
  // linear ticks.
  std::vector<double> ticks = decade_ticks(lo, hi);
  if (ticks.size() >= 2) return ticks;
  ticks = linear_ticks(lo, hi, 4);
  // Axis::to takes the logarithm of each tick, so values at or below 0 must go; the negated test
  // drops a NaN as well.
  ticks.erase(std::remove_if(ticks.begin(), ticks.end(), [](double t) { return !(t > 0); }),
              ticks.end());
  return ticks;
}

}  // namespace

// The palette repeats after its ten entries: curve 10 has the colour of curve 0. The bars, discs
// and legend all ask here with the curve's index, so they match.
Rgb curve_colour(std::size_t k) {
  return kPalette[k % (sizeof kPalette / sizeof kPalette[0])];
}

std::string axis_title(Representation r, bool x, const std::vector<Curve>& curves) {
  // The unit speaks for all curves at once: a mixture of absolute and relative curves is labelled
  // as both. The emptiness test is needed because all_of is true for no curves, which would claim
  // 1/cm for an empty figure.
  const bool any_absolute =
      std::any_of(curves.begin(), curves.end(), [](const Curve& c) { return c.absolute; });
  const bool all_absolute =
      !curves.empty() &&
      std::all_of(curves.begin(), curves.end(), [](const Curve& c) { return c.absolute; });
  const std::string unit = all_absolute ? "1/cm" : any_absolute ? "1/cm and relative" : "relative";
  switch (r) {
    case Representation::loglog:
      return x ? "Q (1/\u00c5)" : "I (" + unit + ")";
    case Representation::guinier:
      return x ? "Q\u00b2 (1/\u00c5\u00b2)" : "ln I (I in " + unit + ")";
    case Representation::kratky:
      return x ? "Q (1/\u00c5)" : "I \u00b7 Q\u00b2 (" + unit + " \u00d7 1/\u00c5\u00b2)";
    case Representation::porod:
      return x ? "Q\u2074 (1/\u00c5\u2074)"
               : "I \u00b7 Q\u2074 (" + unit + " \u00d7 1/\u00c5\u2074)";
    case Representation::phi:
      return x ? "\u03c6 (degrees)" : "I (" + unit + ")";
    case Representation::as_stored:
      return x ? "x as stored (the representation grafel plotted)" : "y as stored";
  }
  return "";
}

// Points that cannot be shown are left out, so the result may be shorter than the curve and its
// indices need not match the curve's. Each continue inside the switch moves on to the next point.
std::vector<PlotPoint> transform(const Curve& curve, Representation representation) {
  std::vector<PlotPoint> points;
  const std::size_t n = std::min({curve.q.size(), curve.i.size(), curve.error.size()});
  for (std::size_t k = 0; k < n; ++k) {
    const double q = curve.q[k], i = curve.i[k], e = std::fabs(curve.error[k]);
    if (!std::isfinite(q) || !std::isfinite(i) || !std::isfinite(e)) continue;
    if (representation == Representation::as_stored) {
      // grafel's error is |YL - YT|, which may be 0; its marked points are not drawn.
      if (q == kGrafelMark) continue;
      points.push_back({q, i, i - e, i + e});
      continue;
    }
    if (!carries_measurement(static_cast<float>(i), static_cast<float>(e))) continue;
    switch (representation) {
      // A point whose lower bar end is at or below 0 is kept here; draw_curves takes such a bar
      // down to the frame.
      case Representation::loglog:
        if (q <= 0 || i <= 0) continue;
        points.push_back({q, i, i - e, i + e});
        break;
      // With Q = 0.02, I = 100 and e = 10, x is 0.0004, y is ln 100 = 4.605 and the bar runs from
      // 4.500 to 4.700, unequal on its two sides.
      case Representation::guinier:
        if (i <= 0) continue;
        // ln(I +- e); a lower end at or below 0 has no logarithm and is drawn to the frame.
        points.push_back({q * q, std::log(i),
                          i - e > 0 ? std::log(i - e) : -std::numeric_limits<double>::infinity(),
                          std::log(i + e)});
        break;
      // The factor Q squared is not negative, so the bar's ends keep their order. Q = 0.1, I = 50
      // and e = 5 give y = 0.5 with a bar from 0.45 to 0.55.
      case Representation::kratky:
        points.push_back({q, i * q * q, (i - e) * q * q, (i + e) * q * q});
        break;
      case Representation::porod: {
        const double q4 = q * q * q * q;
        points.push_back({q4, i * q4, (i - e) * q4, (i + e) * q4});
        break;
      }
      case Representation::phi:
        points.push_back({q, i, i - e, i + e});
        break;
      case Representation::as_stored:
        break;
    }
  }
  return points;
}

std::string draw_curves(const std::vector<Curve>& curves, Representation representation,
                        FigureFormat format) {
  // Holds one set per curve, even an empty one, so that sets[k] belongs to curves[k].
  std::vector<std::vector<PlotPoint>> sets;
  Axis ax, ay;
  // Guinier values are already logarithms when they come from transform, so that plot has linear
  // axes.
  ax.log = ay.log = representation == Representation::loglog;
  bool any = false;
  for (const Curve& c : curves) {
    sets.push_back(transform(c, representation));
    for (const PlotPoint& p : sets.back()) {
      ax.lo = any ? std::min(ax.lo, p.x) : p.x;
      ax.hi = any ? std::max(ax.hi, p.x) : p.x;
      ay.lo = any ? std::min(ay.lo, p.y) : p.y;
      ay.hi = any ? std::max(ay.hi, p.y) : p.y;
      any = true;
      // Bar ends widen the y range only where they can be drawn: an infinite end, or one at or
      // below 0 on a log axis, would ruin the range.
      if (std::isfinite(p.high)) ay.hi = std::max(ay.hi, p.high);
      if (std::isfinite(p.low) && (!ay.log || p.low > 0)) ay.lo = std::min(ay.lo, p.low);
    }
  }
  // Without a drawable point the figure still gets its frame and ticks, over 1 to 10 on log axes
  // and 0 to 1 on linear ones.
  if (!any) {
    ax.lo = ay.lo = ax.log ? 1 : 0;
    ax.hi = ay.hi = ax.log ? 10 : 1;
  }
  // Must come before the ticks and the drawing, which both use the widened limits.
  widen(ax);
  widen(ay);

  Canvas canvas(format, kWidth, kHeight);
  cairo_t* cr = canvas.cr();
  // Frame, ticks and grid.
  cairo_set_line_width(cr, 1);
  const std::vector<double> xt = ax.log ? log_ticks(ax.lo, ax.hi) : linear_ticks(ax.lo, ax.hi, 6);
  const std::vector<double> yt = ay.log ? log_ticks(ay.lo, ay.hi) : linear_ticks(ay.lo, ay.hi, 6);
  cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
  for (const double t : xt) {
    const double x = ax.to(t, kLeft, kRight);
    cairo_move_to(cr, x, kTop);
    cairo_line_to(cr, x, kBottom);
  }
  for (const double t : yt) {
    const double y = ay.to(t, kBottom, kTop);
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kRight, y);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, kLeft, kTop, kRight - kLeft, kBottom - kTop);
  cairo_stroke(cr);
  for (const double t : xt) {
    const double x = ax.to(t, kLeft, kRight);
    cairo_move_to(cr, x, kBottom);
    cairo_line_to(cr, x, kBottom + 5);
    cairo_stroke(cr);
    draw_text(cr, x, kBottom + 18, tick_label(t), 11, 0.5);
  }
  for (const double t : yt) {
    const double y = ay.to(t, kBottom, kTop);
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kLeft - 5, y);
    cairo_stroke(cr);
    draw_text(cr, kLeft - 8, y + 4, tick_label(t), 11, 1.0);
  }
  draw_text(cr, (kLeft + kRight) / 2, kBottom + 42, axis_title(representation, true, curves), 13,
            0.5);
  draw_vertical_text(cr, kLeft - 62, (kTop + kBottom) / 2,
                     axis_title(representation, false, curves), 13);
  draw_text(cr, kLeft, kTop - 18, representation_title(representation), 15, 0.0);

  // The curves: error bars, then one filled disc per point, clipped to the frame.
  cairo_save(cr);
  // Clipping is undone by cairo_restore alone, so this save and restore pair must enclose the
  // curves and leave the legend outside.
  cairo_rectangle(cr, kLeft, kTop, kRight - kLeft, kBottom - kTop);
  cairo_clip(cr);
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const Rgb c = curve_colour(k);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_set_line_width(cr, 1);
    for (const PlotPoint& p : sets[k]) {
      const double x = ax.to(p.x, kLeft, kRight);
      // An end that has no place on the axis is drawn to the edge of the frame: kTop for the
      // upper, kBottom for the lower.
      const double top = std::isfinite(p.high) ? ay.to(p.high, kBottom, kTop) : kTop;
      const double bottom =
          std::isfinite(p.low) && (!ay.log || p.low > 0) ? ay.to(p.low, kBottom, kTop) : kBottom;
      cairo_move_to(cr, x, bottom);
      cairo_line_to(cr, x, top);
    }
    cairo_stroke(cr);
    // Discs come after the bars of their curve and so lie on top of them. Filling each at once
    // clears the path; otherwise cairo would join the next arc to it with a line.
    for (const PlotPoint& p : sets[k]) {
      cairo_arc(cr, ax.to(p.x, kLeft, kRight), ay.to(p.y, kBottom, kTop), 2.5, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);

  // The legend: a disc in the curve's colour, its title and file name, in a box as wide as
  // its longest label, inside the frame in the corner where it hides the fewest points.
  if (!curves.empty()) {
    // Labels are measured at size 11, the size they are drawn with below.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    double widest = 0;
    for (const Curve& c : curves) {
      cairo_text_extents_t extents;
      cairo_text_extents(cr, c.label.c_str(), &extents);
      widest = std::max(widest, extents.x_advance);
    }
    // The 34 is the text's offset of 22 from the box's left edge plus 12 to its right.
    const double width = std::min(widest + 34, (kRight - kLeft) / 2);
    // Three curves give a height of 62; their baselines lie 20, 38 and 56 below the box's top.
    const double height = 8 + 18.0 * static_cast<double>(curves.size());
    const std::array<std::array<double, 2>, 4> corners = {
        {{kRight - 8 - width, kTop + 8},
         {kLeft + 8, kTop + 8},
         {kRight - 8 - width, kBottom - 8 - height},
         {kLeft + 8, kBottom - 8 - height}}};
    std::size_t best = 0, fewest = std::numeric_limits<std::size_t>::max();
    for (std::size_t c = 0; c < corners.size(); ++c) {
      std::size_t hidden = 0;
      for (const auto& set : sets) {
        for (const PlotPoint& p : set) {
          const double x = ax.to(p.x, kLeft, kRight), y = ay.to(p.y, kBottom, kTop);
          if (x >= corners[c][0] && x <= corners[c][0] + width && y >= corners[c][1] &&
              y <= corners[c][1] + height) {
            ++hidden;
          }
        }
      }
      // The strict comparison lets the earlier corner win a tie, in the order top right, top left,
      // bottom right, bottom left.
      if (hidden < fewest) fewest = hidden, best = c;
    }
    const double bx = corners[best][0], by = corners[best][1];
    cairo_rectangle(cr, bx, by, width, height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Keeps the rectangle's path so that the stroke below can outline it.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (std::size_t k = 0; k < curves.size(); ++k) {
      const Rgb c = curve_colour(k);
      const double y = by + 20 + 18.0 * static_cast<double>(k);
      cairo_set_source_rgb(cr, c.r, c.g, c.b);
      cairo_arc(cr, bx + 12, y - 4, 4, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      draw_text(cr, bx + 22, y, curves[k].label, 11, 0.0);
    }
  }
  return canvas.finish();
}

}  // namespace sans::companion
