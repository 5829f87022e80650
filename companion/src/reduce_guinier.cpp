// The Guinier fit over its automatic range (guinier.h).
#include <algorithm>
#include <cmath>

#include "sans/companion/guinier.h"

namespace sans::companion {

namespace {

struct Line {
  double slope = 0, intercept = 0, slope_var = 0, intercept_var = 0;
};

// The weighted least-squares line through (x, y) with weights w, points first ... last.
bool fit_line(std::span<const float> q, std::span<const float> intensity,
              std::span<const float> error, std::size_t first, std::size_t last, Line& line) {
  double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const double x = double{q[i]} * q[i];
    const double y = std::log(double{intensity[i]});
    const double sigma = double{error[i]} / intensity[i];  // the error of ln I
    const double w = 1.0 / (sigma * sigma);
    s += w;
    sx += w * x;
    sy += w * y;
    sxx += w * x * x;
    sxy += w * x * y;
  }
  const double delta = s * sxx - sx * sx;
  // delta is zero when the x values coincide; the negated test also refuses a NaN.
  if (!(delta > 0)) return false;
  line.slope = (s * sxy - sx * sy) / delta;
  line.intercept = (sxx * sy - sx * sxy) / delta;
  line.slope_var = s / delta;
  line.intercept_var = sxx / delta;
  return std::isfinite(line.slope) && std::isfinite(line.intercept);
}

}  // namespace

GuinierFit guinier_fit(std::span<const float> q, std::span<const float> intensity,
                       std::span<const float> error) {
  GuinierFit fit;
  const std::size_t n = std::min(q.size(), std::min(intensity.size(), error.size()));
  auto usable = [&](std::size_t i) {
    return error[i] > 0 && intensity[i] > 0 && std::isfinite(error[i]) &&
           std::isfinite(intensity[i]) && q[i] > 0;
  };
  std::size_t first = 0;
  while (first < n && !usable(first)) ++first;
  if (first == n) {
    fit.why = "no point carries a measurement";
    return fit;
  }
  // Starting at first + 2 makes three points the least a range can have.
  for (std::size_t last = first + 2; last < n && usable(last); ++last) {
    // Needed for the first pass, where the point between first and last has not been tested yet.
    if (!usable(last - 1)) break;
    Line line;
    if (!fit_line(q, intensity, error, first, last, line) || line.slope >= 0) continue;
    const double rg = std::sqrt(-3.0 * line.slope);
    // A failing range is passed over rather than ending the search, since a longer one may pass
    // and replace the fit. Slope -300 gives Rg 30: q 0.04 gives 1.2 and passes, 0.05 gives 1.5 and
    // does not.
    if (q[last] * rg > kGuinierLimit) continue;
    fit.ok = true;
    fit.first = first;
    fit.last = last;
    fit.points = last - first + 1;
    fit.slope = line.slope;
    fit.intercept = line.intercept;
    fit.rg = rg;
    // Rg = sqrt(-3 a): dRg = 3 da / (2 Rg); I(0) = exp(b): dI0 = I0 db.
    fit.rg_error = 3.0 * std::sqrt(line.slope_var) / (2.0 * rg);
    fit.i0 = std::exp(line.intercept);
    fit.i0_error = fit.i0 * std::sqrt(line.intercept_var);
    fit.q_min = q[first];
    fit.q_max = q[last];
    fit.qrg_max = q[last] * rg;
  }
  if (!fit.ok) {
    fit.why = "no range of three points or more from the first measured point gives a falling "
              "line with Q Rg <= 1.3";
  }
  return fit;
}

}  // namespace sans::companion
