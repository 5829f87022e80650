// The geometry of the cell elimination operations.
#include "sans/mask_editor/operations.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sans::mask_editor {

std::int16_t truncate_to_int16(float v) {
  const std::int32_t i = truncate_to_int(v);
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(i, INT16_MIN, INT16_MAX));
}

float to_radians(float degrees) {
  return kPi * degrees / 180.0f;
}

int eliminate_row(formats::Mask& mask, int y) {
  const int nw = mask.words_per_row();
  for (int k = y * nw + 1; k <= y * nw + nw; ++k) mask.set_word(k, 255);
  return 0;
}

int eliminate_column(formats::Mask& mask, int x) {
  for (int y = 0; y < mask.size(); ++y) {
    if (mask.eliminate(x, y) != 0) return 1;
  }
  return 0;
}

int eliminate_cell(formats::Mask& mask, int x, int y) {
  return mask.eliminate(x, y) != 0 ? 1 : 0;
}

int eliminate_rectangle(formats::Mask& mask, int xmin, int xmax, int ymin, int ymax) {
  for (int x = xmin; x <= xmax; ++x) {
    for (int y = ymin; y <= ymax; ++y) {
      if (mask.eliminate(x, y) != 0) return 1;
    }
  }
  return 0;
}

float cell_angle(int x, int y, int x0, int y0) {
  if (x == x0) return kPi / 2.0f;
  const float q = static_cast<float>(y - y0) / static_cast<float>(x - x0);
  return std::atan(q);
}

int eliminate_sector(formats::Mask& mask, int x0, int y0, float phi1, float phi2) {
  for (int y = 0; y < mask.size(); ++y) {
    for (int x = 0; x < mask.size(); ++x) {
      const float phi = cell_angle(x, y, x0, y0);
      if (phi1 <= phi && phi <= phi2 && mask.eliminate(x, y) != 0) return 1;
    }
  }
  return 0;
}

Strip strip_through(float alpha, int x1, int y1, float width) {
  Strip s;
  s.t = std::tan(alpha);
  const float c = kPi / 2.0f - alpha;
  s.b = static_cast<float>(y1) - static_cast<float>(x1) * s.t;
  s.b2 = width / std::sin(c) + s.b;
  return s;
}

bool outside_strip(const Strip& strip, int x, int y) {
  const float fy = static_cast<float>(y);
  const float s = static_cast<float>(x) * strip.t;
  const float lo = s + strip.b;
  const float hi = strip.b2 + s;
  if (lo <= fy && fy <= hi) return false;
  const float d1 = fy - strip.b;
  const float d2 = fy - strip.b2;
  // A negative width puts the upper edge below the lower one; the cells between the two lines
  // are then kept whatever the angle (for an angle of 0 or more the second test would
  // eliminate every cell).
  if (strip.t < 0 || strip.b2 < strip.b) return d1 > s || s > d2;
  return d2 > s || s > d1;
}

int keep_strip(formats::Mask& mask, const Strip& strip) {
  for (int x = 0; x < mask.size(); ++x) {
    for (int y = 0; y < mask.size(); ++y) {
      if (outside_strip(strip, x, y) && mask.eliminate(x, y) != 0) return 1;
    }
  }
  return 0;
}

int eliminate_disc(formats::Mask& mask, int x0, int y0, float r) {
  const int nm1 = mask.size() - 1;
  // Only the rows within the radius (and two more) can hold a cell of the disc; the radius is
  // held within the detector's reach so that the row limits cannot overflow.
  const std::int64_t ir =
      std::clamp<std::int64_t>(truncate_to_int(r), -4 * mask.size(), 4 * mask.size());
  const std::int64_t ymin = std::max<std::int64_t>(0, y0 - ir - 2);
  const std::int64_t ymax = std::min<std::int64_t>(nm1, y0 + ir + 2);
  for (std::int64_t yy = ymin; yy <= ymax; ++yy) {
    const int y = static_cast<int>(yy);
    for (int x = 0; x <= nm1; ++x) {
      const std::int32_t sum = (x - x0) * (x - x0) + (y - y0) * (y - y0);
      const float d = std::sqrt(static_cast<float>(sum));
      if (d < r && mask.eliminate(x, y) != 0) return 1;
    }
  }
  return 0;
}

}  // namespace sans::mask_editor
