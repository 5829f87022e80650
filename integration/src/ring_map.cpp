// The ring map of a geometry: the ring, Q and weight of every pixel (computed on several
// threads, each pixel on its own), then the tables gathered in frame order on one thread, so
// that the running sums of Q are those of rondelb.
#include "sans/integration/ring_map.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "thread_split.h"

namespace sans::integration {

namespace {

constexpr float kMetresToCm = 100.0f;
constexpr float kTwoPi = 6.283185f;
constexpr float kFourPi = 12.56637f;

// Standard gravity (m/s^2) and h / m of the neutron (m^2/s): v = kPlanckOverMass / lambda.
constexpr double kGravity = 9.80665;
constexpr double kPlanckOverMass = 3.956034e-7;

void require(bool ok, const std::string& message) {
  if (!ok) throw GeometryError(message);
}

void require_positive(double value, const char* key) {
  require(std::isfinite(value) && value > 0.0,
          std::string(key) + " must be a finite number above 0");
}

}  // namespace

Geometry suite_geometry(float mode, float x0, float y0, float tilt, float ring_width,
                        float distance, float wavelength) {
  Geometry g;
  const bool large = mode == 16.0f;
  g.nx = g.ny = large ? 128 : 64;
  g.pixel_x = g.pixel_y = large ? 5.0 : 10.0;
  g.centre_x = x0;
  g.centre_y = y0;
  g.tilt = tilt;
  g.ring_width = ring_width;
  g.distance = distance;
  g.wavelength = wavelength;
  g.rings = 180;
  g.disc_radius = 36.0;
  return g;
}

double solid_angle_factor(double cos_incidence) {
  return cos_incidence * cos_incidence * cos_incidence;
}

double efficiency(double mu_t, double cos_incidence) {
  return -std::expm1(-mu_t / cos_incidence);
}

double gravity_drop(double wavelength, double collimation, double distance) {
  const double v = kPlanckOverMass / (wavelength * 1e-10);
  return kGravity * distance * (collimation + distance) / (2.0 * v * v) * 100.0;
}

PixelRing RingMap::pixel_ring(int col, int row) const {
  PixelRing out;
  const float x = static_cast<float>(col) * pitch_x_;
  const float y = static_cast<float>(row) * pitch_y_;
  if (geometry_.disc_radius) {
    const float ex = x - middle_x_;
    const float ey = y - middle_y_;
    if (ex * ex + ey * ey > disc2_) return out;
  }
  out.in_disc = true;
  const double dx = static_cast<double>(x) - x0_;
  const double dy = static_cast<double>(y) - y0_;
  const double r2 = dx * dx + dy * dy;
  const float two_theta = regrouping::scattering_angle(tilt_, d_, dx, dy);
  out.cos_incidence = static_cast<double>(d_) / std::sqrt(r2 + static_cast<double>(d_) * d_);
  const float q = regrouping::q_of_angle(k_, two_theta);
  out.q = q;
  const double t = (static_cast<double>(q) - q0_) / dq_ + 1.5;
  // t is tested before the truncation so that no value outside the rings (or not a number) is
  // ever converted.
  if (q < 0.0f || !(t >= 1.0) || !(t < geometry_.rings + 1.0)) return out;
  out.ring = static_cast<int>(t);
  return out;
}

RingMap RingMap::build(const Geometry& g, const Corrections& c, std::span<const std::uint8_t> mask,
                       int threads) {
  require(g.nx > 0 && g.ny > 0, "pixels must be two numbers above 0");
  require(static_cast<double>(g.nx) * g.ny < 4.0e9, "pixels: too many pixels");
  require_positive(g.pixel_x, "pixel_size");
  require_positive(g.pixel_y, "pixel_size");
  require_positive(g.ring_width, "ring_width");
  require_positive(g.distance, "distance");
  require_positive(g.wavelength, "wavelength");
  require(std::isfinite(g.centre_x) && std::isfinite(g.centre_y), "centre must be finite");
  require(std::isfinite(g.tilt) && std::fabs(g.tilt) < 90.0, "tilt must lie within +-90 degrees");
  require(g.rings >= 1 && g.rings <= 65535, "the number of rings must be 1 ... 65535");
  if (c.efficiency_mu_t) require_positive(*c.efficiency_mu_t, "efficiency_mu_t");
  if (c.gravity) {
    require(std::isfinite(c.collimation) && c.collimation >= 0.0,
            "collimation must be a finite number of at least 0");
  }

  RingMap m;
  m.geometry_ = g;
  m.corrections_ = c;
  const std::size_t pixels = m.pixels();
  require(mask.empty() || mask.size() == pixels, "the mask must have one value per pixel");

  m.pitch_x_ = static_cast<float>(g.pixel_x / 10.0);
  m.pitch_y_ = static_cast<float>(g.pixel_y / 10.0);
  m.x0_ = static_cast<float>(g.centre_x);
  m.y0_ = static_cast<float>(g.centre_y);
  if (c.gravity) {
    m.y0_ = static_cast<float>(g.centre_y - gravity_drop(g.wavelength, c.collimation, g.distance));
  }
  const auto wavelength = static_cast<float>(g.wavelength);
  m.d_ = kMetresToCm * static_cast<float>(g.distance);
  m.dq_ = kTwoPi * (static_cast<float>(g.ring_width) / m.d_) / wavelength;
  m.k_ = kFourPi / wavelength;
  m.q0_ = 0.0f;
  m.middle_x_ = static_cast<float>(g.nx - 1) * m.pitch_x_ / 2.0f;
  m.middle_y_ = static_cast<float>(g.ny - 1) * m.pitch_y_ / 2.0f;
  if (g.disc_radius) m.disc2_ = static_cast<float>(*g.disc_radius * *g.disc_radius);
  m.tilt_ = regrouping::detector_tilt(static_cast<float>(g.tilt), m.d_);
  if (m.tilt_.tilted) {
    const float alpha = m.tilt_.alpha;
    const float beta = std::atan((static_cast<float>(g.nx - 1) * m.pitch_x_ - m.x0_) / m.d_);
    if (beta < alpha) {
      m.q0_ = static_cast<float>(m.k_ * std::sin((static_cast<double>(alpha) - beta) * 0.5));
    }
  }
  require(std::isfinite(m.d_) && std::isfinite(m.dq_) && m.dq_ > 0.0f && std::isfinite(m.k_) &&
              std::isfinite(m.q0_),
          "the geometry gives no finite ring width in Q");

  // Every pixel on its own, rows shared among the threads.
  std::vector<std::int32_t> ring(pixels, 0);
  std::vector<float> q(pixels, 0.0f);
  const bool weighted = c.solid_angle || c.efficiency_mu_t.has_value();
  std::vector<float> weight(weighted ? pixels : 0, 1.0f);
  const double mu_t = c.efficiency_mu_t.value_or(0.0);
  for_each_part(static_cast<std::size_t>(g.ny), threads, [&](std::size_t first, std::size_t last) {
    for (std::size_t row = first; row < last; ++row) {
      for (int col = 0; col < g.nx; ++col) {
        const std::size_t p = row * static_cast<std::size_t>(g.nx) + static_cast<std::size_t>(col);
        const PixelRing r = m.pixel_ring(col, static_cast<int>(row));
        ring[p] = r.ring;
        q[p] = r.q;
        if (!weight.empty() && r.ring > 0) {
          double factor = 1.0;
          if (c.solid_angle) factor *= solid_angle_factor(r.cos_incidence);
          if (c.efficiency_mu_t) factor *= efficiency(mu_t, r.cos_incidence);
          weight[p] = static_cast<float>(1.0 / factor);
        }
      }
    }
  });

  // The tables and the rows, in frame order.
  const auto rings = static_cast<std::size_t>(g.rings);
  std::vector<std::uint32_t> good(rings, 0);
  std::vector<float> q_sum(rings, 0.0f);
  m.in_disc_.assign(rings, 0);
  for (std::size_t p = 0; p < pixels; ++p) {
    const int n = ring[p];
    if (n <= 0) continue;
    const auto l = static_cast<std::size_t>(n - 1);
    m.highest_ = std::max(m.highest_, n);
    ++m.in_disc_[l];
    if (!mask.empty() && mask[p] != 0) continue;
    ++good[l];
    q_sum[l] += q[p];
  }
  m.ring_.assign(pixels, 0);
  for (std::size_t p = 0; p < pixels; ++p) {
    if (ring[p] > 0 && (mask.empty() || mask[p] == 0)) {
      m.ring_[p] = static_cast<std::uint16_t>(ring[p]);
    }
  }
  m.weight_ = std::move(weight);
  m.mean_q_.assign(rings, 0.0f);
  m.radius_.assign(rings, 0.0f);
  for (int l = 1; l <= m.highest_; ++l) {
    const auto i = static_cast<std::size_t>(l - 1);
    m.mean_q_[i] = good[i] > 0 ? q_sum[i] / static_cast<float>(good[i])
                               : m.q0_ + static_cast<float>(l - 1) * m.dq_;
    const double sine = static_cast<double>(m.mean_q_[i]) * wavelength / kFourPi;
    require(std::fabs(sine) <= 1.0,
            "ring_width: the rings go beyond the largest angle (fewer or narrower rings)");
    const auto two_theta = static_cast<float>(2.0 * std::asin(sine));
    const double cosine = std::cos(static_cast<double>(two_theta));
    m.radius_[i] =
        cosine == 0.0 ? 0.0f : static_cast<float>(m.d_ * std::sin(two_theta) / cosine);
  }
  m.good_ = std::move(good);
  return m;
}

std::uint32_t RingMap::good(int ring) const { return good_.at(static_cast<std::size_t>(ring - 1)); }
std::uint32_t RingMap::in_disc(int ring) const {
  return in_disc_.at(static_cast<std::size_t>(ring - 1));
}
float RingMap::mean_q(int ring) const { return mean_q_.at(static_cast<std::size_t>(ring - 1)); }
float RingMap::radius(int ring) const { return radius_.at(static_cast<std::size_t>(ring - 1)); }

std::size_t RingMap::memory() const {
  return sizeof(RingMap) + ring_.capacity() * sizeof(std::uint16_t) +
         weight_.capacity() * sizeof(float) +
         (good_.capacity() + in_disc_.capacity()) * sizeof(std::uint32_t) +
         (mean_q_.capacity() + radius_.capacity()) * sizeof(float);
}

}  // namespace sans::integration
