// The centre of a direct beam: a Gaussian spot fitted to the counts around the brightest cells.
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

// The most that the chi-square of a spot fitted on a direct beam may exceed its degrees of
// freedom for the fit to be taken: beyond it the spot is no Gaussian (a flat-topped beam,
// two spots), and its centre is the centre of mass of the counts.
constexpr double kPoorSpot = 4.0;

// ---- direct beam -----------------------------------------------------------------------

// A window of cells [x0, x1] x [y0, y1], inclusive, inside the detector of nx x ny cells.
struct Window {
  int x0, x1, y0, y1;
};

Window window_around(int nx, int ny, double cx, double cy, double half) {
  const int h = static_cast<int>(std::ceil(half));
  const int ix = static_cast<int>(std::lround(cx));
  const int iy = static_cast<int>(std::lround(cy));
  return {std::max(0, ix - h), std::min(nx - 1, ix + h), std::max(0, iy - h),
          std::min(ny - 1, iy + h)};
}

// The cells the direct fit uses: unmasked and not saturated.
std::vector<bool> direct_usable(const DetectorImage& image, const std::vector<bool>& bad) {
  std::vector<bool> ok(image.counts.size());
  for (std::size_t i = 0; i < ok.size(); ++i)
    ok[i] = !is_bad(bad, i) && image.counts[i] < image.saturated;
  return ok;
}

struct FitCell {
  double x, y, count;
};

struct FitData {
  std::vector<FitCell> cells;
};

// The share of a unit Gaussian (centre m, deviation s) that falls in the cell [c - 1/2, c + 1/2],
// with its derivatives by m and by s.
struct CellShare {
  double value, d_centre, d_width;
};

CellShare cell_share(double c, double m, double s) {
  constexpr double kInvSqrt2 = 0.70710678118654752440;
  constexpr double kInvSqrt2Pi = 0.39894228040143267794;
  const double up = (c + 0.5 - m) / s;
  const double lo = (c - 0.5 - m) / s;
  const double value = 0.5 * (std::erf(up * kInvSqrt2) - std::erf(lo * kInvSqrt2));
  const double phi_up = kInvSqrt2Pi * std::exp(-0.5 * up * up);
  const double phi_lo = kInvSqrt2Pi * std::exp(-0.5 * lo * lo);
  return {value, -(phi_up - phi_lo) / s, -(up * phi_up - lo * phi_lo) / s};
}

// Parameters: amount A (counts in the spot), centre x, y, deviations sx, sy, background B.
int gaussian_f(const gsl_vector* p, void* data, gsl_vector* f) {
  const auto& cells = static_cast<FitData*>(data)->cells;
  const double a = gsl_vector_get(p, 0), mx = gsl_vector_get(p, 1), my = gsl_vector_get(p, 2);
  const double sx = std::fabs(gsl_vector_get(p, 3)) + 1e-6;
  const double sy = std::fabs(gsl_vector_get(p, 4)) + 1e-6;
  const double b = gsl_vector_get(p, 5);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const CellShare ex = cell_share(cells[i].x, mx, sx);
    const CellShare ey = cell_share(cells[i].y, my, sy);
    gsl_vector_set(f, i, b + a * ex.value * ey.value - cells[i].count);
  }
  return GSL_SUCCESS;
}

int gaussian_df(const gsl_vector* p, void* data, gsl_matrix* j) {
  const auto& cells = static_cast<FitData*>(data)->cells;
  const double a = gsl_vector_get(p, 0), mx = gsl_vector_get(p, 1), my = gsl_vector_get(p, 2);
  const double sx = std::fabs(gsl_vector_get(p, 3)) + 1e-6;
  const double sy = std::fabs(gsl_vector_get(p, 4)) + 1e-6;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const CellShare ex = cell_share(cells[i].x, mx, sx);
    const CellShare ey = cell_share(cells[i].y, my, sy);
    gsl_matrix_set(j, i, 0, ex.value * ey.value);
    gsl_matrix_set(j, i, 1, a * ex.d_centre * ey.value);
    gsl_matrix_set(j, i, 2, a * ex.value * ey.d_centre);
    gsl_matrix_set(j, i, 3, a * ex.d_width * ey.value);
    gsl_matrix_set(j, i, 4, a * ex.value * ey.d_width);
    gsl_matrix_set(j, i, 5, 1.0);
  }
  return GSL_SUCCESS;
}

struct GaussianFit {
  std::array<double, 6> p{};
  std::array<double, 6> sigma{};
  double reduced = 0;  // chi-square per degree of freedom
  bool ok = false;
};

// Weighted least squares by GSL's trust-region Levenberg-Marquardt solver; the weights are
// 1 / variance of each cell's count. GSL rather than Eigen or Ceres: its non-linear least
// squares are a maintained, documented part of the library (Eigen's live in its unsupported
// modules), take the weights and the analytic Jacobian as they are, and give the covariance
// matrix the uncertainties come from; Ceres would be a large dependency for six parameters.
// Returns the parameters and their standard uncertainties from the covariance matrix, scaled
// by the reduced chi-square when the model fits worse than counting statistics allow.
GaussianFit fit_gaussian(FitData& data, const std::array<double, 6>& start,
                         const std::vector<double>& weights) {
  GaussianFit out;
  const std::size_t n = data.cells.size();
  constexpr std::size_t kParams = 6;
  if (n <= kParams + 2) return out;
  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = gaussian_f;
  fdf.df = gaussian_df;
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = kParams;
  fdf.params = &data;
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  gsl_multifit_nlinear_workspace* work =
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, kParams);
  if (work == nullptr) return out;
  gsl_vector* x = gsl_vector_alloc(kParams);
  gsl_vector* w = gsl_vector_alloc(n);
  gsl_matrix* covar = gsl_matrix_alloc(kParams, kParams);
  for (std::size_t k = 0; k < kParams; ++k) gsl_vector_set(x, k, start[k]);
  for (std::size_t i = 0; i < n; ++i) gsl_vector_set(w, i, weights[i]);
  int info = 0;
  int status = gsl_multifit_nlinear_winit(x, w, &fdf, work);
  if (status == GSL_SUCCESS)
    status = gsl_multifit_nlinear_driver(200, 1e-10, 1e-10, 0.0, nullptr, nullptr, &info, work);
  if (status == GSL_SUCCESS) {
    gsl_matrix* jac = gsl_multifit_nlinear_jac(work);
    gsl_multifit_nlinear_covar(jac, 0.0, covar);
    double chisq = 0;
    gsl_blas_ddot(gsl_multifit_nlinear_residual(work), gsl_multifit_nlinear_residual(work), &chisq);
    const double reduced = chisq / static_cast<double>(n - kParams);
    const double scale = std::max(1.0, reduced);
    const gsl_vector* best = gsl_multifit_nlinear_position(work);
    out.ok = true;
    out.reduced = reduced;
    for (std::size_t k = 0; k < kParams; ++k) {
      out.p[k] = gsl_vector_get(best, k);
      const double v = gsl_matrix_get(covar, k, k) * scale;
      out.sigma[k] = v > 0 ? std::sqrt(v) : 0.0;
      if (!std::isfinite(out.p[k]) || !std::isfinite(out.sigma[k])) out.ok = false;
    }
    out.p[3] = std::fabs(out.p[3]);
    out.p[4] = std::fabs(out.p[4]);
  }
  gsl_matrix_free(covar);
  gsl_vector_free(w);
  gsl_vector_free(x);
  gsl_multifit_nlinear_free(work);
  return out;
}


}  // namespace

BeamCentre find_direct_centre(const DetectorImage& image, const std::vector<bool>& bad) {
  gsl_set_error_handler_off();
  const int nx = image.nx(), ny = image.ny();
  const std::vector<bool> ok = direct_usable(image, bad);
  double total = 0;
  std::vector<double> level_cells;
  for (std::size_t i = 0; i < ok.size(); ++i) {
    if (!ok[i]) continue;
    total += image.counts[i];
    level_cells.push_back(image.counts[i]);
  }
  if (total <= 0) throw NoBeam("no beam: the run holds no counts in its usable cells");
  if (concentration(image, bad) < 0.3) {
    throw NoBeam("no beam: the counts are not concentrated in a spot, as a direct beam's are");
  }
  const double level = median_of(level_cells);

  // The brightest region: the largest sum over 3 x 3 cells.
  double best_sum = -1;
  int bx = 0, by = 0;
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      double sum = 0;
      for (int j = std::max(0, y - 1); j <= std::min(ny - 1, y + 1); ++j)
        for (int i = std::max(0, x - 1); i <= std::min(nx - 1, x + 1); ++i)
          if (ok[image.index(i, j)]) sum += image.at(i, j);
      if (sum > best_sum) best_sum = sum, bx = x, by = y;
    }
  }

  // Iterated centre of mass of the counts above the level, in a window that shrinks to three
  // standard deviations of the spot around the current centre.
  double cx = bx, cy = by, half = std::max(nx, ny) / 8.0, spread = 1.0;
  for (int iteration = 0; iteration < 30; ++iteration) {
    const Window w = window_around(nx, ny, cx, cy, half);
    double s = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int y = w.y0; y <= w.y1; ++y) {
      for (int x = w.x0; x <= w.x1; ++x) {
        if (!ok[image.index(x, y)]) continue;
        const double c = std::max(0.0, image.at(x, y) - level);
        s += c, sx += c * x, sy += c * y, sxx += c * x * x, syy += c * y * y;
      }
    }
    if (s <= 0) break;
    const double nx = sx / s, ny = sy / s;
    spread = std::sqrt(std::max(0.25, 0.5 * (sxx / s - nx * nx + syy / s - ny * ny)));
    const double shift = std::hypot(nx - cx, ny - cy);
    cx = nx, cy = ny;
    const double next = std::min(half, std::max(3.0, 3.0 * spread + 1.0));
    if (shift < 1e-3 && next == half) break;
    half = next;
  }

  // The Gaussian fit over a window of four standard deviations (at least 5 cells) around it,
  // first weighted by the counts, then by the first fit's model, so that the weights follow
  // the expected variance rather than the noise of each cell.
  FitData data;
  const Window w = window_around(nx, ny, cx, cy, std::max(5.0, 4.0 * spread));
  double peak = 0, window_total = 0;
  for (int y = w.y0; y <= w.y1; ++y) {
    for (int x = w.x0; x <= w.x1; ++x) {
      if (!ok[image.index(x, y)]) continue;
      data.cells.push_back(
          {static_cast<double>(x), static_cast<double>(y), static_cast<double>(image.at(x, y))});
      peak = std::max(peak, static_cast<double>(image.at(x, y)));
      window_total += image.at(x, y);
    }
  }
  const double amount = std::max(1.0, window_total - level * data.cells.size());
  std::array<double, 6> start = {amount, cx, cy, spread, spread, level};
  std::vector<double> weights(data.cells.size());
  for (std::size_t i = 0; i < weights.size(); ++i)
    weights[i] = 1.0 / std::max(1.0, data.cells[i].count);
  GaussianFit fit = fit_gaussian(data, start, weights);
  if (fit.ok) {
    for (std::size_t i = 0; i < weights.size(); ++i) {
      const CellShare ex = cell_share(data.cells[i].x, fit.p[1], fit.p[3]);
      const CellShare ey = cell_share(data.cells[i].y, fit.p[2], fit.p[4]);
      weights[i] = 1.0 / std::max(1.0, fit.p[5] + fit.p[0] * ex.value * ey.value);
    }
    GaussianFit again = fit_gaussian(data, fit.p, weights);
    if (again.ok) fit = again;
  }
  const bool inside = fit.ok && fit.p[1] >= -0.5 && fit.p[2] >= -0.5 && fit.p[1] <= nx - 0.5 &&
                      fit.p[2] <= ny - 0.5;
  if (!inside || fit.p[0] <= 0 || fit.p[0] < 5 * fit.sigma[0] || fit.p[3] > nx / 4.0 ||
      fit.p[4] > ny / 4.0 || fit.p[3] < 0.05 || fit.p[4] < 0.05) {
    throw NoBeam("no beam: no spot could be fitted to the counts");
  }
  BeamCentre centre;
  centre.x = fit.p[1];
  centre.y = fit.p[2];
  centre.sigma_x = fit.sigma[1];
  centre.sigma_y = fit.sigma[2];
  centre.width_x = fit.p[3];
  centre.width_y = fit.p[4];
  centre.method = CentreMethod::direct;
  centre.fit_quality = fit.reduced;
  if (fit.reduced > kPoorSpot) {
    // The centre of mass of the counts above the level, over the window of three standard
    // deviations found above; its variance is that of a weighted mean of Poisson counts.
    const Window m = window_around(nx, ny, cx, cy, half);
    double s = 0, sx = 0, sy = 0;
    for (int y = m.y0; y <= m.y1; ++y) {
      for (int x = m.x0; x <= m.x1; ++x) {
        if (!ok[image.index(x, y)]) continue;
        const double c = image.at(x, y) - level;
        s += c, sx += c * x, sy += c * y;
      }
    }
    if (!(s > 0)) throw NoBeam("no beam: no spot could be fitted to the counts");
    const double mx = sx / s, my = sy / s;
    double vx = 0, vy = 0;
    for (int y = m.y0; y <= m.y1; ++y) {
      for (int x = m.x0; x <= m.x1; ++x) {
        if (!ok[image.index(x, y)]) continue;
        const double variance = std::max(1.0, static_cast<double>(image.at(x, y)));
        vx += (x - mx) * (x - mx) * variance;
        vy += (y - my) * (y - my) * variance;
      }
    }
    centre.x = mx;
    centre.y = my;
    centre.sigma_x = std::sqrt(vx) / s;
    centre.sigma_y = std::sqrt(vy) / s;
    centre.centre_of_mass = true;
  }
  // A spot whose centre the counts do not place (a single hot cell, two cells alike) is no
  // beam either.
  const double sigma_cm =
      std::max(centre.sigma_x * image.pitch_x(), centre.sigma_y * image.pitch_y());
  if (!(sigma_cm <= kLargestSigma)) {
    throw NoBeam("no beam: no spot's centre can be placed on the counts (a hot cell is no beam)");
  }
  return centre;
}


}  // namespace sans::companion
