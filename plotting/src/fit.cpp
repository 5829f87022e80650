#include "sans/plotting/fit.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace sans::plotting {

FitData select_fit_points(const std::vector<Spectrum>& spectra, double lower, double upper,
                          int points_to_suppress) {
  FitData data;
  for (const Spectrum& s : spectra) {
    for (int i = first_point(points_to_suppress); i < s.size(); ++i) {
      const double xt = s.xt[i];
      if (xt == kMarked || xt < lower || xt > upper) continue;
      if (static_cast<int>(data.x.size()) == kMaxFitPoints) {
        data.truncated = true;
        return data;
      }
      data.x.push_back(xt);
      data.y.push_back(s.yt[i]);
    }
  }
  return data;
}

template <std::size_t N>
bool gauss_jordan(std::array<std::array<double, N>, N>& a, std::array<double, N>& b) {
  std::array<int, N> index_row{}, index_col{};
  std::array<bool, N> used{};
  for (std::size_t step = 0; step < N; ++step) {
    // Full pivoting: the largest element among the rows and columns not used yet.
    double largest = -1;
    std::size_t prow = 0, pcol = 0;
    for (std::size_t r = 0; r < N; ++r) {
      if (used[r]) continue;
      for (std::size_t c = 0; c < N; ++c) {
        if (used[c]) continue;
        if (std::abs(a[r][c]) > largest) {
          largest = std::abs(a[r][c]);
          prow = r;
          pcol = c;
        }
      }
    }
    used[pcol] = true;
    if (prow != pcol) {
      std::swap(a[prow], a[pcol]);
      std::swap(b[prow], b[pcol]);
    }
    index_row[step] = static_cast<int>(prow);
    index_col[step] = static_cast<int>(pcol);
    const double pivot = a[pcol][pcol];
    if (pivot == 0) return false;
    const double inverse = 1.0 / pivot;
    a[pcol][pcol] = 1.0;
    for (double& v : a[pcol]) v *= inverse;
    b[pcol] *= inverse;
    for (std::size_t r = 0; r < N; ++r) {
      if (r == pcol) continue;
      const double factor = a[r][pcol];
      a[r][pcol] = 0;
      for (std::size_t c = 0; c < N; ++c) a[r][c] -= a[pcol][c] * factor;
      b[r] -= b[pcol] * factor;
    }
  }
  // Undo the column interchanges on the inverse, in reverse order.
  for (std::size_t step = N; step-- > 0;) {
    if (index_row[step] == index_col[step]) continue;
    for (std::size_t r = 0; r < N; ++r) {
      std::swap(a[r][static_cast<std::size_t>(index_row[step])],
                a[r][static_cast<std::size_t>(index_col[step])]);
    }
  }
  return true;
}

template bool gauss_jordan<2>(std::array<std::array<double, 2>, 2>&, std::array<double, 2>&);
template bool gauss_jordan<3>(std::array<std::array<double, 3>, 3>&, std::array<double, 3>&);

FitResult fit_line(const std::vector<double>& x, const std::vector<double>& y) {
  FitResult result;
  const std::size_t n = x.size() < y.size() ? x.size() : y.size();
  bool distinct = false;
  for (std::size_t i = 1; i < n && !distinct; ++i) distinct = x[i] != x[0];
  if (!distinct) {
    result.status = FitStatus::singular;
    return result;
  }
  // Normal equations for the coefficients (b, a) of the basis (1, X).
  std::array<std::array<double, 2>, 2> normal{};
  std::array<double, 2> rhs{};
  for (std::size_t i = 0; i < n; ++i) {
    normal[0][0] += 1;
    normal[0][1] += x[i];
    normal[1][1] += x[i] * x[i];
    rhs[0] += y[i];
    rhs[1] += x[i] * y[i];
  }
  normal[1][0] = normal[0][1];
  if (!gauss_jordan(normal, rhs)) {
    result.status = FitStatus::singular;
    return result;
  }
  result.b = rhs[0];
  result.a = rhs[1];
  if (n < 3) {
    result.status = FitStatus::no_residual_freedom;
    return result;
  }
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = y[i] - result.a * x[i] - result.b;
    sum += r * r;
  }
  const double s2 = sum / static_cast<double>(n - 2);
  result.sigma_b = std::sqrt(s2 * normal[0][0]);
  result.sigma_a = std::sqrt(s2 * normal[1][1]);
  return result;
}

std::optional<double> radius_of_gyration(char key, double a, double b) {
  if ((key != '3' && key != '5') || !(a > 0) || !(b > 0)) return std::nullopt;
  return std::sqrt(3 * a / b);
}

}  // namespace sans::plotting
