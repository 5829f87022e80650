// The centre of a scattering run: the point about which the counts are most symmetric.
#include "sans/companion/beam_centre.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include "beam_centre_common.h"

namespace sans::companion {

namespace {

using centre::is_bad;
using centre::kLargestSigma;
using centre::median_of;

// ---- scattering run --------------------------------------------------------------------

// The counts as reals and the cells that may take part: unmasked, counting (a cell without
// counts is dead or under the beam stop) and not saturated.
struct SymmetryData {
  int nx = 0, ny = 0;  // columns and rows, cells index y * nx + x
  std::vector<double> v;
  std::vector<double> var;  // the variance of each cell's count (filled by symmetry_centre)
  std::vector<std::uint8_t> ok;
};

// A pair whose difference is beyond five standard deviations counts as five: such a pair
// holds a cell that does not belong to the pattern (the edge of a beam stop's shadow that the
// mask does not cover, a hot or a weak cell), and it must not pull the centre.
constexpr double kOutlier = 25.0;

// Below this median count per cell of the search, its cells are doubled (down to 32 x 32).
constexpr double kFewCounts = 100.0;

struct Mismatch {
  double chi2 = 0;  // sum of the weighted squared differences
  std::size_t terms = 0;
  double mean() const {
    return terms == 0 ? std::numeric_limits<double>::infinity() : chi2 / static_cast<double>(terms);
  }
};

// The counts bilinearly interpolated at the points (x + a, y + b) of one sub-cell offset (a, b)
// for every base cell (x, y), with their variance and their derivatives by a and b; usable
// when all four neighbours are.
struct Interpolation {
  std::vector<double> value, variance, da, db;
  std::vector<std::uint8_t> ok;
  double a = -1, b = -1;  // the offset they hold
};

void interpolate_all(const SymmetryData& d, double a, double b, Interpolation& out) {
  if (a == out.a && b == out.b) return;
  out.a = a;
  out.b = b;
  const int nx = d.nx, ny = d.ny;
  const std::size_t cells = d.v.size();
  out.value.assign(cells, 0);
  out.variance.assign(cells, 0);
  out.da.assign(cells, 0);
  out.db.assign(cells, 0);
  out.ok.assign(cells, 0);
  const double w00 = (1 - a) * (1 - b), w10 = a * (1 - b), w01 = (1 - a) * b, w11 = a * b;
  for (int y = 0; y + 1 < ny; ++y) {
    for (int x = 0; x + 1 < nx; ++x) {
      const std::size_t k = static_cast<std::size_t>(y * nx + x);
      const std::size_t up = k + static_cast<std::size_t>(nx);
      if (!(d.ok[k] & d.ok[k + 1] & d.ok[up] & d.ok[up + 1])) continue;
      const double c00 = d.v[k], c10 = d.v[k + 1], c01 = d.v[up], c11 = d.v[up + 1];
      out.value[k] = w00 * c00 + w10 * c10 + w01 * c01 + w11 * c11;
      out.variance[k] = w00 * w00 * d.var[k] + w10 * w10 * d.var[k + 1] + w01 * w01 * d.var[up] +
                        w11 * w11 * d.var[up + 1];
      out.da[k] = (1 - b) * (c10 - c00) + b * (c11 - c01);
      out.db[k] = (1 - a) * (c01 - c00) + a * (c11 - c10);
      out.ok[k] = 1;
    }
  }
}

// The pairs of points c + k and c - k, k a whole number of cells, over which the symmetry
// about the trial centre c is measured. Both points of a pair have the same sub-cell offset,
// so both are interpolated with the same weights: their interpolation errors, which depend on
// the local curvature of the counts, are the same for a point-symmetric pattern and cancel in
// the difference, and both carry the same smoothing of the noise. Comparing a cell with the
// interpolated value at its reflection instead would favour centres on the half-cell grid,
// where no interpolation happens. Each pair is taken once (k in a half plane), on every
// `stride`-th k in both directions.
template <typename Visit>
void for_each_pair(const SymmetryData& d, const Interpolation& in, int bx, int by, int stride,
                   Visit&& visit) {
  const int nx = d.nx, ny = d.ny;
  for (int ky = 0; ky < ny; ky += stride) {
    const int yp = by + ky, ym = by - ky;
    if (yp + 1 >= ny || ym < 0) break;
    for (int kx = (ky == 0 ? stride : -(nx / stride) * stride); kx < nx; kx += stride) {
      const int xp = bx + kx, xm = bx - kx;
      if (xp < 0 || xm < 0 || xp + 1 >= nx || xm + 1 >= nx) continue;
      const std::size_t p = static_cast<std::size_t>(yp * nx + xp);
      const std::size_t m = static_cast<std::size_t>(ym * nx + xm);
      if (!(in.ok[p] & in.ok[m])) continue;
      visit(p, m);
    }
  }
}

// The base cell and the sub-cell offset of a trial centre coordinate.
inline int base_of(double c, double& offset) {
  const double f = std::floor(c);
  offset = c - f;
  return static_cast<int>(f);
}

// The mismatch of the counts with their point reflection through (cx, cy).
// How a pair's squared difference (in standard deviations) counts: capped at kOutlier near
// the centre; far from it, where most pairs are beyond the cap and a cap would make every
// trial centre alike, growing as a logarithm beyond it (Cauchy's loss), which still tells a
// near centre from a far one.
enum class Loss { capped, far };

Mismatch mismatch(const SymmetryData& d, double cx, double cy, int stride, Interpolation& in,
                  Loss loss = Loss::capped) {
  double a = 0, b = 0;
  const int bx = base_of(cx, a), by = base_of(cy, b);
  interpolate_all(d, a, b, in);
  Mismatch m;
  for_each_pair(d, in, bx, by, stride, [&](std::size_t p, std::size_t q) {
    const double diff = in.value[p] - in.value[q];
    const double chi2 = diff * diff / (in.variance[p] + in.variance[q] + 1.0);
    m.chi2 +=
        loss == Loss::capped ? std::min(kOutlier, chi2) : kOutlier * std::log1p(chi2 / kOutlier);
    ++m.terms;
  });
  return m;
}

struct SearchPoint {
  double x, y, score;
};

// The best trial centre on a square grid of (2 steps + 1)^2 points around (cx, cy).
SearchPoint grid_search(const SymmetryData& d, double cx, double cy, int steps, double step,
                        int stride, std::size_t min_terms, std::vector<double>* scores,
                        Interpolation& in, Loss loss) {
  SearchPoint best{cx, cy, std::numeric_limits<double>::infinity()};
  // Points of one sub-cell offset share their interpolated values: taken together.
  std::vector<std::pair<double, double>> points;
  for (int j = -steps; j <= steps; ++j) {
    for (int i = -steps; i <= steps; ++i) {
      const double x = cx + i * step, y = cy + j * step;
      if (x < 0 || y < 0 || x > d.nx - 1 || y > d.ny - 1) continue;
      points.emplace_back(x, y);
    }
  }
  auto offset = [](const std::pair<double, double>& p) {
    return std::make_pair(p.first - std::floor(p.first), p.second - std::floor(p.second));
  };
  std::stable_sort(points.begin(), points.end(),
                   [&](const auto& a, const auto& b) { return offset(a) < offset(b); });
  for (const auto& [x, y] : points) {
    const Mismatch m = mismatch(d, x, y, stride, in, loss);
    if (m.terms < min_terms) continue;
    const double score = m.mean();
    if (scores) scores->push_back(score);
    if (score < best.score) best = {x, y, score};
  }
  return best;
}

// The vertex of the quadratic surface fitted to the mean mismatch on a grid of side x side
// points of spacing h around (cx, cy); nothing when the surface is not a bowl or its vertex
// lies more than two spacings outside the grid.
std::optional<std::pair<double, double>> quadratic_vertex(const SymmetryData& d, double cx,
                                                          double cy, double h,
                                                          std::size_t min_terms,
                                                          Interpolation& in, int side) {
  gsl_matrix* x = gsl_matrix_alloc(side * side, 6);
  gsl_vector* y = gsl_vector_alloc(side * side);
  gsl_vector* c = gsl_vector_alloc(6);
  gsl_matrix* cov = gsl_matrix_alloc(6, 6);
  gsl_multifit_linear_workspace* work = gsl_multifit_linear_alloc(side * side, 6);
  bool complete = true;
  std::size_t row = 0;
  for (int j = 0; j < side && complete; ++j) {
    for (int i = 0; i < side; ++i) {
      const double u = (i - side / 2) * h, v = (j - side / 2) * h;
      const Mismatch m = mismatch(d, cx + u, cy + v, 1, in);
      if (m.terms < min_terms) {
        complete = false;
        break;
      }
      const double basis[6] = {1, u, v, u * u, u * v, v * v};
      for (std::size_t k = 0; k < 6; ++k) gsl_matrix_set(x, row, k, basis[k]);
      gsl_vector_set(y, row, m.mean());
      ++row;
    }
  }
  std::optional<std::pair<double, double>> out;
  double chisq = 0;
  if (complete && gsl_multifit_linear(x, y, c, cov, &chisq, work) == GSL_SUCCESS) {
    const double bx = gsl_vector_get(c, 1), by = gsl_vector_get(c, 2);
    const double axx = gsl_vector_get(c, 3), axy = gsl_vector_get(c, 4);
    const double ayy = gsl_vector_get(c, 5);
    // Gradient zero: [2 axx, axy; axy, 2 ayy] (u, v) = -(bx, by).
    const double det = 4 * axx * ayy - axy * axy;
    if (axx > 0 && det > 0) {
      const double u = (-2 * ayy * bx + axy * by) / det;
      const double v = (-2 * axx * by + axy * bx) / det;
      const double reach = (side / 2 + 2) * h;
      if (std::fabs(u) <= reach && std::fabs(v) <= reach) out = std::make_pair(cx + u, cy + v);
    }
  }
  gsl_multifit_linear_free(work);
  gsl_matrix_free(cov);
  gsl_vector_free(c);
  gsl_vector_free(y);
  gsl_matrix_free(x);
  return out;
}


// How much worse than at the centre found the mismatch must be at a typical trial centre of
// the coarse search, for the counts to hold a pattern.
constexpr double kContrast = 2.0;
// The centre must leave at least one pair of cells facing each other through it for this many
// usable cells.
constexpr std::size_t kFewPairs = 25;
// The most that the typical pair's squared difference may exceed what counting noise gives.
constexpr double kPoorFit = 2.0;

// What the counts say about a centre found: its standard uncertainties and how well the
// counts match their reflection through it.
struct Spread {
  bool ok = false;
  double sx = 0, sy = 0;  // cells
  double quality = 0;     // the median pair's squared difference over what noise gives
  std::size_t terms = 0;
};

// The uncertainty: the centre is the solution of the weighted normal equations
// H delta = -sum w j d, a linear function of the counts' noise. Neighbouring interpolated
// values share cells, so the terms are not independent: each cell's weight in that sum is
// gathered (the sandwich estimate H^-1 M H^-1, M = sum over cells of g g^T times the cell's
// variance), then scaled by the reduced chi-square when the counts are less symmetric than
// counting statistics allow. The slopes j of the interpolated counts carry the counts' noise,
// which steepens the mismatch within one cell but not over several, where the centre is
// found: H is the curvature of the pattern itself, the noise's share of j j^T taken out.
Spread spread_at(const SymmetryData& d, double cx, double cy, Interpolation& in) {
  const int n = d.nx;
  double a = 0, b = 0;
  const int bx = base_of(cx, a), by = base_of(cy, b);
  interpolate_all(d, a, b, in);
  std::vector<double> gx(d.v.size(), 0.0), gy(d.v.size(), 0.0);
  const double w4[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
  const std::size_t step[4] = {0, 1, static_cast<std::size_t>(n), static_cast<std::size_t>(n) + 1};
  double hxx = 0, hxy = 0, hyy = 0, chi2 = 0;
  std::size_t terms = 0;
  std::vector<double> pair_chi2;
  for_each_pair(d, in, bx, by, 1, [&](std::size_t p, std::size_t q) {
    const double w = 1.0 / (in.variance[p] + in.variance[q] + 1.0);
    const double diff = in.value[p] - in.value[q];
    pair_chi2.push_back(w * diff * diff);
    if (w * diff * diff >= kOutlier) return;  // an outlier: it does not move the centre
    const double jx = in.da[p] - in.da[q], jy = in.db[p] - in.db[q];
    // The noise's variance of jx and jy and their covariance, from the four cells of each point.
    double vx = 0, vy = 0, cxy = 0;
    for (const std::size_t base : {p, q}) {
      const double v00 = d.var[base], v10 = d.var[base + step[1]],
                   v01 = d.var[base + step[2]], v11 = d.var[base + step[3]];
      vx += (1 - b) * (1 - b) * (v00 + v10) + b * b * (v01 + v11);
      vy += (1 - a) * (1 - a) * (v00 + v01) + a * a * (v10 + v11);
      cxy += w4[0] * v00 - w4[1] * v10 - w4[2] * v01 + w4[3] * v11;
    }
    hxx += w * (jx * jx - vx), hxy += w * (jx * jy - cxy), hyy += w * (jy * jy - vy);
    chi2 += w * diff * diff;
    ++terms;
    for (int k = 0; k < 4; ++k) {
      gx[p + step[k]] += w * jx * w4[k];
      gy[p + step[k]] += w * jy * w4[k];
      gx[q + step[k]] -= w * jx * w4[k];
      gy[q + step[k]] -= w * jy * w4[k];
    }
  });
  Spread out;
  out.terms = terms;
  const double det = hxx * hyy - hxy * hxy;
  if (terms == 0 || !(det > 0) || !(hxx > 0)) return out;
  double mxx = 0, mxy = 0, myy = 0;
  for (std::size_t k = 0; k < d.v.size(); ++k) {
    mxx += gx[k] * gx[k] * d.var[k];
    mxy += gx[k] * gy[k] * d.var[k];
    myy += gy[k] * gy[k] * d.var[k];
  }
  // H^-1 = [hyy, -hxy; -hxy, hxx] / det.
  const double ixx = hyy / det, ixy = -hxy / det, iyy = hxx / det;
  const double vxx = ixx * (ixx * mxx + ixy * mxy) + ixy * (ixx * mxy + ixy * myy);
  const double vyy = ixy * (ixy * mxx + iyy * mxy) + iyy * (ixy * mxy + iyy * myy);
  const double reduced = std::max(1.0, chi2 / static_cast<double>(terms > 2 ? terms - 2 : 1));
  out.ok = true;
  out.sx = std::sqrt(std::max(0.0, reduced * vxx));
  out.sy = std::sqrt(std::max(0.0, reduced * vyy));
  // The median of chi-square with one degree of freedom is 0.455.
  out.quality = median_of(pair_chi2) / 0.455;
  return out;
}

// The variance of the counts beyond counting statistics, as a share of the squared count: the
// cells of a real detector differ in efficiency by a few per cent, which at high counts
// exceeds their counting noise, and no centre makes such differences vanish. Estimated from
// each cell's difference with the mean of its four neighbours (the pattern varies little
// over a cell), leaving out the largest tenth of them (edges of a shadow, hot cells).
double excess_variance(const SymmetryData& d) {
  const int nx = d.nx, ny = d.ny;
  struct Term {
    double ratio, excess, weight;
  };
  std::vector<Term> terms;
  for (int y = 1; y + 1 < ny; ++y) {
    for (int x = 1; x + 1 < nx; ++x) {
      const std::size_t k = static_cast<std::size_t>(y * nx + x);
      const std::size_t m = static_cast<std::size_t>(nx);
      if (!(d.ok[k] & d.ok[k - 1] & d.ok[k + 1] & d.ok[k - m] & d.ok[k + m])) continue;
      const double around = d.v[k - 1] + d.v[k + 1] + d.v[k - m] + d.v[k + m];
      const double r = d.v[k] - around / 4;
      const double poisson = d.v[k] + around / 16;
      const double square = d.v[k] * d.v[k] + (d.v[k - 1] * d.v[k - 1] + d.v[k + 1] * d.v[k + 1] +
                                               d.v[k - m] * d.v[k - m] + d.v[k + m] * d.v[k + m]) /
                                                  16;
      terms.push_back({r * r / (poisson + 1), r * r / 0.623 - poisson, square});
    }
  }
  if (terms.size() < 64) return 0;
  const auto cut = terms.begin() + static_cast<std::ptrdiff_t>(terms.size() * 9 / 10);
  std::nth_element(terms.begin(), cut, terms.end(),
                   [](const Term& a, const Term& b) { return a.ratio < b.ratio; });
  double excess = 0, weight = 0;
  // The mean square of a normal variable without its largest tenth is 0.623 of its variance.
  for (auto t = terms.begin(); t != cut; ++t) excess += t->excess, weight += t->weight;
  return weight > 0 ? std::max(0.0, excess / weight) : 0.0;
}

// The centre of symmetry of the usable cells of `d`, in its cells.
BeamCentre symmetry_centre(SymmetryData d, std::size_t usable) {
  const int nx = d.nx, ny = d.ny;
  const double excess = excess_variance(d);
  d.var.resize(d.v.size());
  for (std::size_t k = 0; k < d.v.size(); ++k) d.var[k] = d.v[k] + excess * d.v[k] * d.v[k];
  // Where to look: the centroid of the brightest 2 % of the detector, the counts averaged over
  // 5 x 5 cells. A pattern that falls off with the distance from the beam (or a ring of it)
  // is brightest around the beam stop, so that its centroid lies near the centre; the search
  // below covers 12 cells around it.
  std::vector<double> smooth(d.v.size(), -1.0);
  std::vector<double> levels;
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      double s = 0;
      int cells = 0;
      for (int j = std::max(0, y - 2); j <= std::min(ny - 1, y + 2); ++j) {
        for (int i = std::max(0, x - 2); i <= std::min(nx - 1, x + 2); ++i) {
          const std::size_t k = static_cast<std::size_t>(j * nx + i);
          if (d.ok[k]) s += d.v[k], ++cells;
        }
      }
      if (cells >= 13) {
        smooth[static_cast<std::size_t>(y * nx + x)] = s / cells;
        levels.push_back(s / cells);
      }
    }
  }
  if (levels.empty()) {
    throw NoBeam("no beam: too few counting cells to find a centre of symmetry");
  }
  const std::size_t top = std::max<std::size_t>(1, levels.size() / 50);
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(top - 1),
                   levels.end(), std::greater<>());
  const double threshold = levels[top - 1];
  double sx = 0, sy = 0, gn = 0;
  for (std::size_t k = 0; k < smooth.size(); ++k) {
    if (smooth[k] < threshold) continue;
    sx += static_cast<double>(k % static_cast<std::size_t>(nx));
    sy += static_cast<double>(k / static_cast<std::size_t>(nx));
    ++gn;
  }
  // Coarse: trial centres every 1.5 cells (1 cell on 64 x 64 cells or fewer) up to 12 (8)
  // cells away, every other cell compared; a trial centre must leave some pairs of cells.
  const double coarse_step = std::max(1.0, std::max(nx, ny) / 85.0);
  const std::size_t min_coarse = std::max<std::size_t>(16, usable / 400);
  std::vector<double> scores;
  Interpolation in;
  SearchPoint best =
      grid_search(d, sx / gn, sy / gn, 8, coarse_step, 2, min_coarse, &scores, in, Loss::far);
  if (!std::isfinite(best.score)) {
    throw NoBeam("no beam: too few cells face each other through any centre");
  }
  const double typical = median_of(scores);
  // Finer grids around the best point.
  const std::size_t min_fine = std::max<std::size_t>(16, usable / 100);
  best = grid_search(d, best.x, best.y, 4, coarse_step / 4, 1, min_fine, nullptr, in, Loss::far);
  best =
      grid_search(d, best.x, best.y, 4, coarse_step / 16, 1, min_fine, nullptr, in, Loss::capped);
  // Refinement: the mismatch is a smooth bowl around its minimum, with small kinks where a
  // trial coordinate crosses a whole cell (the interpolation switches neighbours) that can
  // stop a Gauss-Newton step. A quadratic surface fitted by least squares to the mismatch on
  // 5 x 5 points around the current centre averages over them; its vertex is the next centre,
  // on grids of shrinking spacing.
  double cx = best.x, cy = best.y;
  auto refine = [&](double h) {
    const auto vertex = quadratic_vertex(d, cx, cy, h, min_fine, in, h > 0.3 ? 7 : 5);
    if (!vertex) return;
    cx = vertex->first;
    cy = vertex->second;
  };
  // On grids that shrink down to the scale of the uncertainty, from grids over 3 cells where it
  // is of a cell or more (the noise's kinks then hide the bowl within one cell), from grids
  // over one cell where it is small (over 3 cells the bowl of a sharp pattern is no longer a
  // quadratic surface).
  Spread spread = spread_at(d, cx, cy, in);
  const double finest =
      spread.ok ? std::clamp(1.5 * std::max(spread.sx, spread.sy), 0.02, 0.5) : 0.5;
  for (const double h : {0.5, 0.25, 0.12, 0.05, 0.02}) {
    if (h > 0.25 && h > 2 * finest) continue;
    refine(std::max(h, finest));
  }
  spread = spread_at(d, cx, cy, in);
  // A centre is given only where the counts hold one. Each refusal says why, and that a run
  // of the direct beam gives the centre where a scattering run does not.
  constexpr const char* kUseDirect = "; measure the centre on a run of the direct beam (--direct)";
  // Without a pattern (a flat run of water or of noise), every trial centre of the coarse
  // search matches about as well as the centre found.
  if (!(typical > kContrast * mismatch(d, cx, cy, 2, in, Loss::far).mean())) {
    throw NoBeam(std::string("no beam: the counts are about as symmetric about any point as "
                             "about the best one, so no scattering pattern stands out of their "
                             "noise (a flat run, such as water?)") +
                 kUseDirect);
  }
  // A pattern centred near the edge of the detector or beyond it leaves few cells facing
  // each other through its centre, and the best of them is no centre of the pattern.
  if (spread.terms * kFewPairs < usable) {
    throw NoBeam(std::string("no beam: the centre of symmetry found lies at the edge of the "
                             "detector (or the pattern's centre lies beyond it): too few cells "
                             "face each other through it") +
                 kUseDirect);
  }
  if (!spread.ok) {
    throw NoBeam(std::string("no beam: no centre of symmetry could be refined on the counts") +
                 kUseDirect);
  }
  // The counts about the centre found differ far more than their noise allows: the pattern
  // is not point-symmetric (or is not a scattering pattern at all).
  if (spread.quality > kPoorFit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", spread.quality);
    throw NoBeam(std::string("no beam: the counts are not point-symmetric about any centre (the "
                             "typical pair of cells facing each other through the best one "
                             "differs ") +
                 text + " times more than counting noise allows)" + kUseDirect);
  }
  BeamCentre centre;
  centre.x = cx;
  centre.y = cy;
  centre.sigma_x = spread.sx;
  centre.sigma_y = spread.sy;
  centre.method = CentreMethod::scattering;
  centre.fit_quality = spread.quality;
  return centre;
}

}  // namespace

BeamCentre find_scattering_centre(const DetectorImage& image, const std::vector<bool>& bad) {
  SymmetryData d;
  d.nx = image.nx();
  d.ny = image.ny();
  d.v.resize(image.counts.size());
  d.ok.resize(image.counts.size());
  const int nx = d.nx, ny = d.ny;
  std::vector<double> levels;
  for (std::size_t k = 0; k < image.counts.size(); ++k)
    if (!is_bad(bad, k) && image.counts[k] < image.saturated) levels.push_back(image.counts[k]);
  const double level = median_of(levels);
  // A cell without counts is dead or under the beam stop where an empty cell is improbable:
  // beside cells that count 10 or more on average (an empty cell then has odds of 1 in 20000),
  // or, on a run whose typical cell counts that much, beside another empty cell (inside the
  // shadow of a beam stop). Where cells count less, empty cells are what counting statistics
  // give, and a dead one among them is an outlier of the comparison.
  auto empty_is_dead = [&](int x, int y) {
    double around = 0;
    int cells = 0;
    bool empty_neighbour = false;
    for (int j = std::max(0, y - 1); j <= std::min(ny - 1, y + 1); ++j) {
      for (int i = std::max(0, x - 1); i <= std::min(nx - 1, x + 1); ++i) {
        if (i == x && j == y) continue;
        if (image.at(i, j) == 0) empty_neighbour = true;
        around += image.at(i, j);
        ++cells;
      }
    }
    return cells == 0 || around / cells >= 10.0 || (empty_neighbour && level >= 10.0);
  };
  // Cells far below the run's typical level (a quarter of it, and five standard deviations
  // under it) lie in the shadow of the beam stop, which need not be centred on the beam, or
  // are weak: they do not take part either.
  const double shadow = std::min(0.25 * level, level - 5.0 * std::sqrt(level));
  std::size_t usable = 0;
  double sum = 0;
  for (std::size_t k = 0; k < image.counts.size(); ++k) {
    const std::uint32_t c = image.counts[k];
    d.v[k] = c;
    d.ok[k] = !is_bad(bad, k) && c < image.saturated && !(c > 0 && c < shadow);
    if (d.ok[k] && c == 0) {
      d.ok[k] = !empty_is_dead(static_cast<int>(k % static_cast<std::size_t>(nx)),
                               static_cast<int>(k / static_cast<std::size_t>(nx))) &&
                !(0 < shadow);
    }
    if (!d.ok[k]) continue;
    ++usable;
    sum += c;
  }
  if (usable < 64 || sum <= 0) {
    throw NoBeam("no beam: too few counting cells to find a centre of symmetry");
  }
  // The search is made on cells of f x f (usable when all are): the mismatch varies from one
  // trial centre to the next through the noise of the interpolated counts as well as through
  // the pattern; that error falls as the counts per cell grow (faster than the counting
  // error), and the pattern varies slowly enough over 1 or 2 cm for the interpolation. The
  // search is taken on at most 64 x 64 cells (a 128 x 128 run on the 1 cm cells of the
  // 64 x 64 mode, a frame of 1024 x 1024 pixels on blocks of 16 x 16, of 1024 x 512 on 64 x 32
  // blocks), which also keeps its time that of a 64 x 64 run whatever the frame's size; cells
  // are doubled while they count fewer than kFewCounts, down to 32 x 32 cells. The centre is
  // then taken back to the cells of the detector.
  auto blocks = [&](int f) {
    return static_cast<std::size_t>(nx / f) * static_cast<std::size_t>(ny / f);
  };
  int f = 1;
  while (blocks(f) > 64 * 64) f *= 2;
  while (blocks(f) > 32 * 32 && level * f * f < kFewCounts) f *= 2;
  BeamCentre centre;
  for (;;) {
    if (f == 1) {
      centre = symmetry_centre(d, usable);
      break;
    }
    const int mx = nx / f, my = ny / f;  // the cells of a partial block at the far edges are left
    SymmetryData b;
    b.nx = mx;
    b.ny = my;
    b.v.assign(static_cast<std::size_t>(mx) * static_cast<std::size_t>(my), 0.0);
    b.ok.assign(b.v.size(), 0);
    // Blocks of 8 x 8 cells or more, which only the frames of area detectors have (a raw run's
    // are 4 x 4 at most), may lack a sixteenth of their cells (dead pixels here and there):
    // their sum is then taken to the whole block, whose variance it understates by as much.
    const int allowed = f >= 8 ? f * f / 16 : 0;
    std::size_t binned_usable = 0;
    for (int y = 0; y < my; ++y) {
      for (int x = 0; x < mx; ++x) {
        const std::size_t to = static_cast<std::size_t>(y * mx + x);
        int lacking = 0;
        double total = 0, usable_total = 0;
        for (int j = 0; j < f; ++j) {
          const std::size_t row = static_cast<std::size_t>(f * y + j) * static_cast<std::size_t>(nx);
          for (int i = 0; i < f; ++i) {
            const std::size_t k = row + static_cast<std::size_t>(f * x + i);
            lacking += d.ok[k] ? 0 : 1;
            total += d.v[k];
            if (d.ok[k]) usable_total += d.v[k];
          }
        }
        const bool whole = lacking <= allowed;
        b.ok[to] = whole ? 1 : 0;
        b.v[to] = lacking == 0 || !whole ? total : usable_total * (f * f) / (f * f - lacking);
        binned_usable += whole ? 1 : 0;
      }
    }
    if (binned_usable >= 64) {
      centre = symmetry_centre(b, binned_usable);
      centre.x = f * centre.x + 0.5 * (f - 1);
      centre.y = f * centre.y + 0.5 * (f - 1);
      centre.sigma_x *= f;
      centre.sigma_y *= f;
      break;
    }
    // Too few whole blocks of usable cells: the cells of a run of the suite themselves, or
    // smaller blocks of a larger frame, never more than 128 x 128 (the search over many more
    // would take minutes).
    f = blocks(1) <= 128 * 128 ? 1 : f / 2;
    if (blocks(f) > 128 * 128) {
      throw NoBeam("no beam: too few blocks of usable pixels (unmasked, counting) to find a "
                   "centre of symmetry");
    }
  }
  const double sigma_cm =
      std::max(centre.sigma_x * image.pitch_x(), centre.sigma_y * image.pitch_y());
  if (!(sigma_cm <= kLargestSigma)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", sigma_cm);
    throw NoBeam(std::string("no beam: the scattering pattern is too weak above its noise to "
                             "place its centre (to within ") +
                 text + " cm only); measure the centre on a run of the direct beam (--direct)");
  }
  return centre;
}

BeamCentre find_centre(const DetectorImage& image, const std::vector<bool>& bad,
                       CentreMethod method) {
  if (method == CentreMethod::direct) return find_direct_centre(image, bad);
  if (method == CentreMethod::scattering) return find_scattering_centre(image, bad);
  // Recognised from the counts, and taken only when its model fits them: a spot that a
  // Gaussian fits poorly is not taken for a beam (--direct still gives its centre).
  if (!looks_like_direct_beam(image, bad)) return find_scattering_centre(image, bad);
  const BeamCentre centre = find_direct_centre(image, bad);
  if (centre.centre_of_mass) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", centre.fit_quality);
    throw NoBeam(std::string("no beam: the counts are concentrated like a direct beam's, but a "
                             "Gaussian spot fits them poorly (chi-square ") +
                 text + " times what counting noise gives); --direct gives the centre of mass "
                        "of the spot");
  }
  return centre;
}

}  // namespace sans::companion
