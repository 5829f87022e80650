/*
 * Tells a direct beam from scattering by how far the counts gather in a few cells, and gives the
 * text of each centre method. The share is taken over the cells not masked as bad, after their
 * median is subtracted as background.
 */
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

using centre::is_bad;
using centre::median_of;

// run_centre also puts this word after -- in its hint, so it must match the option names.
const char* method_name(CentreMethod method) {
  switch (method) {
    case CentreMethod::direct:
      return "direct";
    case CentreMethod::scattering:
      return "scattering";
    default:
      return "automatic";
  }
}

double concentration(const DetectorImage& image, const std::vector<bool>& bad) {
  std::vector<double> values;
  values.reserve(image.counts.size());
  for (std::size_t i = 0; i < image.counts.size(); ++i)
    if (!is_bad(bad, i)) values.push_back(image.counts[i]);
  if (values.empty()) return 0;
  const double level = median_of(values);
  double total = 0;
  for (double& v : values) {
    v = std::max(0.0, v - level);
    total += v;
  }
  if (total <= 0) return 0;
  // At least 16 cells, or one in a hundred if that is more, capped at the number there are: 10000
  // values give 100, 1000 give 16, 10 give 10.
  const std::size_t top = std::min(values.size(), std::max<std::size_t>(16, values.size() / 100));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(top - 1),
                   values.end(), std::greater<>());
  const double held =
      std::accumulate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(top), 0.0);
  return held / total;
}

bool looks_like_direct_beam(const DetectorImage& image, const std::vector<bool>& bad) {
  return concentration(image, bad) >= 0.5;
}

}  // namespace sans::companion
