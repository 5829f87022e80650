// The multidetector's geometry (see detector.h).
#include "sans/regrouping/detector.h"

#include <algorithm>
#include <cmath>

namespace sans::regrouping {

namespace {
constexpr float kDegrees = 0.0174533f;
}

Detector detector_for_mode(float mode) {
  if (mode == 16.0f) return {.n = 128, .pitch = 0.5f};
  return {.n = 64, .pitch = 1.0f};
}

Detector detector_of_size(int n) {
  if (n == 64) return {.n = 64, .pitch = 1.0f};
  return {.n = n, .pitch = 0.5f};
}

Detector area_detector(int columns, int rows, double pixel_x, double pixel_y) {
  Detector d;
  d.n = columns;
  d.rows = rows;
  d.pixel_x = pixel_x;
  d.pixel_y = pixel_y;
  return d;
}

Tilt detector_tilt(float alpha_degrees, float distance_cm) {
  Tilt t;
  if (alpha_degrees == 0.0f) return t;
  t.tilted = true;
  t.alpha = kDegrees * alpha_degrees;
  t.s_alpha = std::sin(static_cast<double>(t.alpha));
  t.c_alpha = std::sqrt(1.0 - t.s_alpha * t.s_alpha);
  t.d2 = static_cast<double>(distance_cm) * distance_cm;
  t.d_c_alpha = distance_cm * t.c_alpha;
  return t;
}

float scattering_angle(const Tilt& tilt, float distance_cm, double dx, double dy) {
  if (!tilt.tilted) {
    const double r = std::sqrt(dx * dx + dy * dy);
    return static_cast<float>(std::atan(r / distance_cm));
  }
  const double s = std::sqrt(dx * dx + dy * dy + tilt.d2);
  return static_cast<float>(
      std::acos(std::clamp((dx * tilt.s_alpha + tilt.d_c_alpha) / s, -1.0, 1.0)));
}

float q_of_angle(float k, float two_theta) {
  return static_cast<float>(k * std::sin(std::fabs(static_cast<double>(two_theta)) / 2.0));
}

}  // namespace sans::regrouping
