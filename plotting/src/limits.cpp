#include "sans/plotting/limits.h"

#include <algorithm>
#include <cmath>

namespace sans::plotting {

std::optional<Range> find_range(const std::vector<Spectrum>& spectra, int points_to_suppress) {
  std::optional<Range> range;
  for (const Spectrum& s : spectra) {
    for (int i = first_point(points_to_suppress); i < s.size(); ++i) {
      if (s.xt[i] == kMarked) continue;
      if (!range) {
        range = Range{s.xt[i], s.xt[i], s.yt[i], s.yt[i]};
        continue;
      }
      range->xmin = std::min(range->xmin, s.xt[i]);
      range->xmax = std::max(range->xmax, s.xt[i]);
      range->ymin = std::min(range->ymin, s.yt[i]);
      range->ymax = std::max(range->ymax, s.yt[i]);
    }
  }
  return range;
}

namespace {

double sgn(double v) {
  return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}

// The decade of a value, the logarithm rounded to a 32-bit float first.
double decade(double v) {
  return std::floor(static_cast<float>(std::log10(std::abs(v))));
}

bool is_odd(double v) {
  return std::fmod(std::abs(v), 2.0) == 1.0;
}

// One axis: the limits as multiples of 10^e, t the upper and u the lower multiple (their
// magnitudes), so that t - u is a multiple of five.
void round_axis(double& lo, double& hi, bool natural) {
  if (lo == 0) lo = 1E-38;
  const double e = std::max(decade(hi), decade(lo)) - 1;
  const double unit = std::pow(10.0, e);
  const double shi = sgn(hi), slo = sgn(lo);
  double t = std::floor(std::abs(hi) / unit) + shi;
  if (is_odd(t)) t += shi;
  double u = std::floor(std::abs(lo) / unit);
  if (is_odd(u)) u -= slo;
  // A handful of steps always suffices; the bounds only guard against values that are not
  // finite.
  for (int guard = 0; guard < 1000 && lo < slo * unit * u; ++guard) u -= slo;
  for (int guard = 0; guard < 1000 && hi > shi * unit * t; ++guard) t += shi;
  if (natural && slo * u > 0) u = 0;
  // Five steps reach a multiple of five; with a zero maximum the step is 0 and nothing moves.
  for (int guard = 0; guard < 5 && std::fmod(std::round(t - u), 5.0) != 0; ++guard) t += shi;
  if (shi * (t - 5 * shi) * unit > hi) t -= 5 * shi;
  hi = shi * unit * t;
  lo = slo * unit * u;
}

}  // namespace

Range round_limits(Range r, bool natural_x, bool natural_y) {
  r.ymax = r.ymax + (r.ymax - r.ymin) / 10;
  round_axis(r.xmin, r.xmax, natural_x);
  round_axis(r.ymin, r.ymax, natural_y);
  return r;
}

}  // namespace sans::plotting
