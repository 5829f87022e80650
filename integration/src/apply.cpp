// The matrix applied to a frame: a gather of the pixels of each ring, the rings shared among
// threads by their number of pixels.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "sans/integration/ring_map.h"
#include "thread_split.h"

namespace sans::integration {

namespace {

// The sum of frame[pixels[i]] in four lanes, so that one addition does not wait for the one
// before it; the lanes are added in a fixed order.
template <typename T>
double gather(const T* frame, const std::uint32_t* pixels, std::size_t n) {
  double a = 0, b = 0, c = 0, d = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a += static_cast<double>(frame[pixels[i]]);
    b += static_cast<double>(frame[pixels[i + 1]]);
    c += static_cast<double>(frame[pixels[i + 2]]);
    d += static_cast<double>(frame[pixels[i + 3]]);
  }
  for (; i < n; ++i) a += static_cast<double>(frame[pixels[i]]);
  return (a + b) + (c + d);
}

// The sums of w c and w^2 c, two lanes each.
template <typename T>
void gather_weighted(const T* frame, const std::uint32_t* pixels, const float* weights,
                     std::size_t n, double& sum, double& variance) {
  double s0 = 0, s1 = 0, v0 = 0, v1 = 0;
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const double c0 = static_cast<double>(frame[pixels[i]]);
    const double c1 = static_cast<double>(frame[pixels[i + 1]]);
    const double w0 = weights[i], w1 = weights[i + 1];
    s0 += w0 * c0;
    s1 += w1 * c1;
    v0 += w0 * w0 * c0;
    v1 += w1 * w1 * c1;
  }
  if (i < n) {
    const double c0 = static_cast<double>(frame[pixels[i]]);
    const double w0 = weights[i];
    s0 += w0 * c0;
    v0 += w0 * w0 * c0;
  }
  sum = s0 + s1;
  variance = v0 + v1;
}

template <typename T>
RingSums apply_frame(const RingMap& map, std::span<const T> frame, int threads) {
  if (frame.size() != map.pixels()) {
    throw std::invalid_argument("frame of " + std::to_string(frame.size()) +
                                " values for a detector of " + std::to_string(map.pixels()) +
                                " pixels");
  }
  const auto rings = static_cast<std::size_t>(map.highest());
  RingSums out;
  out.sum.assign(rings, 0.0);
  out.variance.assign(rings, 0.0);
  const std::span<const std::uint32_t> starts = map.row_starts();
  const std::uint32_t total = rings > 0 ? starts[rings] : 0;
  // Cut the rings where the running count of pixels passes an equal share of the total.
  auto cut = [&](std::size_t i, std::size_t parts) {
    const auto share = static_cast<std::uint32_t>(static_cast<std::uint64_t>(total) * i / parts);
    const auto at = std::lower_bound(starts.begin(), starts.begin() + static_cast<long>(rings),
                                     share);
    return static_cast<std::size_t>(at - starts.begin());
  };
  const bool small = total < 65536;  // not worth a thread
  for_each_cut(rings, small ? 1 : threads, cut, [&](std::size_t first, std::size_t last) {
    for (std::size_t l = first; l < last; ++l) {
      const int ring = static_cast<int>(l) + 1;
      const std::span<const std::uint32_t> pixels = map.ring_pixels(ring);
      if (!map.weighted()) {
        out.sum[l] = gather(frame.data(), pixels.data(), pixels.size());
        out.variance[l] = out.sum[l];
      } else {
        gather_weighted(frame.data(), pixels.data(), map.ring_weights(ring).data(), pixels.size(),
                        out.sum[l], out.variance[l]);
      }
    }
  });
  return out;
}

}  // namespace

RingSums apply(const RingMap& map, std::span<const std::uint16_t> frame, int threads) {
  return apply_frame(map, frame, threads);
}
RingSums apply(const RingMap& map, std::span<const float> frame, int threads) {
  return apply_frame(map, frame, threads);
}
RingSums apply(const RingMap& map, std::span<const double> frame, int threads) {
  return apply_frame(map, frame, threads);
}

RingSpectrum normalise(const RingMap& map, const RingSums& sums, float monitor) {
  RingSpectrum out;
  const auto rings = std::min(static_cast<std::size_t>(map.highest()), sums.sum.size());
  out.count.assign(rings, 0);
  out.q.assign(rings, 0.0f);
  out.intensity.assign(rings, 0.0f);
  out.error.assign(rings, 0.0f);
  for (std::size_t i = 0; i < rings; ++i) {
    const int ring = static_cast<int>(i) + 1;
    const std::uint32_t good = map.good(ring);
    out.count[i] = good;
    out.q[i] = map.mean_q(ring);
    if (good == 0) continue;
    const auto s = static_cast<float>(sums.sum[i]);
    const auto g = static_cast<float>(good);
    out.error[i] = sums.sum[i] > 0 ? std::sqrt(static_cast<float>(sums.variance[i])) / (g * monitor)
                                   : 0.0f;
    out.intensity[i] = (s / monitor) / g;
  }
  return out;
}

}  // namespace sans::integration
