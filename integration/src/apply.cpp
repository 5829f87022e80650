// The matrix applied to a frame: one pass over the frame in its own order, every value added to
// the sum of its pixel's ring, block by block.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "sans/integration/ring_map.h"
#include "thread_split.h"

namespace sans::integration {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;  // pixels of a block
constexpr std::size_t kLanes = 4;

// The partial sums of one block: neighbouring pixels mostly lie in the same ring, so pixel i
// goes to lane i mod 4 and one addition does not wait for the one before it. Slot 0 collects
// the pixels of no ring. The lanes are added in a fixed order into sum and variance (slots
// 1 ... rings at 0 ... rings - 1).
template <typename T>
void block_sums(const RingMap& map, const T* frame, std::size_t first, std::size_t last,
                std::size_t slots, std::vector<double>& lanes, double* sum, double* variance) {
  const std::uint16_t* ring = map.rings().data();
  lanes.assign(kLanes * slots * 2, 0.0);
  double* s = lanes.data();
  double* v = lanes.data() + kLanes * slots;
  std::size_t p = first;
  if (!map.weighted()) {
    for (; p + kLanes <= last; p += kLanes) {
      for (std::size_t k = 0; k < kLanes; ++k) {
        s[k * slots + ring[p + k]] += static_cast<double>(frame[p + k]);
      }
    }
    for (; p < last; ++p) s[ring[p]] += static_cast<double>(frame[p]);
  } else {
    const float* weight = map.weights().data();
    for (; p + kLanes <= last; p += kLanes) {
      for (std::size_t k = 0; k < kLanes; ++k) {
        const double c = static_cast<double>(frame[p + k]);
        const double w = weight[p + k];
        s[k * slots + ring[p + k]] += w * c;
        v[k * slots + ring[p + k]] += w * w * c;
      }
    }
    for (; p < last; ++p) {
      const double c = static_cast<double>(frame[p]);
      const double w = weight[p];
      s[ring[p]] += w * c;
      v[ring[p]] += w * w * c;
    }
  }
  for (std::size_t l = 1; l < slots; ++l) {
    sum[l - 1] = (s[l] + s[slots + l]) + (s[2 * slots + l] + s[3 * slots + l]);
    variance[l - 1] = (v[l] + v[slots + l]) + (v[2 * slots + l] + v[3 * slots + l]);
  }
}

template <typename T>
RingSums apply_frame(const RingMap& map, std::span<const T> frame, int threads) {
  if (frame.size() != map.pixels()) {
    throw std::invalid_argument("frame of " + std::to_string(frame.size()) +
                                " values for a detector of " + std::to_string(map.pixels()) +
                                " pixels");
  }
  const auto rings = static_cast<std::size_t>(map.highest());
  const std::size_t slots = rings + 1;
  const std::size_t blocks = (frame.size() + kBlock - 1) / kBlock;
  // The sums of every block, then added in block order.
  std::vector<double> partial(blocks * rings * 2, 0.0);
  for_each_part(blocks, threads, [&](std::size_t first, std::size_t last) {
    std::vector<double> lanes;
    for (std::size_t b = first; b < last; ++b) {
      double* sum = partial.data() + b * rings * 2;
      block_sums(map, frame.data(), b * kBlock, std::min(frame.size(), (b + 1) * kBlock), slots,
                 lanes, sum, sum + rings);
    }
  });
  RingSums out;
  out.sum.assign(rings, 0.0);
  out.variance.assign(rings, 0.0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const double* sum = partial.data() + b * rings * 2;
    for (std::size_t l = 0; l < rings; ++l) {
      out.sum[l] += sum[l];
      out.variance[l] += sum[rings + l];
    }
  }
  if (!map.weighted()) out.variance = out.sum;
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
