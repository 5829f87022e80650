// The integration engine of any area detector: the ring of constant Q width of every pixel,
// computed once per geometry as a sparse pixel -> ring matrix (a row per pixel in frame order,
// with its one entry, the ring and the weight, or none), then applied to each frame by one pass
// over the frame in its own order.
//
// The geometry is the one rondelb regroups by, opened to any detector: nx x ny pixels of
// pixel_x x pixel_y mm, pixel (col, row) at x = col * pitch_x, y = row * pitch_y cm (from the
// centre of pixel (0, 0), x along the columns, the fast axis of a frame); the centre (x0, y0)
// in cm; a tilt about the vertical axis, for which (x0, y0) is the point of the detector
// nearest to the sample and the distance the distance to that point; rings of ring_width cm
// at small angles, ring L collecting the Q of [Q0 + (L - 1.5) dQ, Q0 + (L - 0.5) dQ). The
// arithmetic is rondelb's own (single-precision values, each formula evaluated in double
// precision), so that a geometry of the suite's 128 x 128 or 64 x 64 detector, with its disc
// of 36 cm and its 180 rings, gives rondelb's ring map, tables and numbers exactly.
//
// The per-pixel corrections are folded into the matrix as the weight of each pixel (all off
// unless asked, the weight then being 1 and not stored):
//   - the solid angle of a flat detector: a pixel seen at the incidence angle a on the detector
//     (a = 2 theta without tilt) covers cos^3 a of the solid angle of the same pixel at the
//     nearest point, so its counts are divided by cos^3 a;
//   - the detector efficiency eta = 1 - exp(-mu t / cos a), mu t the absorption of the
//     detector's thickness at normal incidence: the counts are divided by eta;
//   - gravity: the centre given is that of the undeflected beam (the line through the
//     collimation); neutrons of the wavelength fall by g L2 (L1 + L2) / (2 v^2) below it at the
//     detector (L1 the collimation, L2 the detector distance, v = h / (m lambda)), so every
//     pixel is placed that much higher, rows counted upward.
// A ring's sum is then the sum of w c over its pixels, its variance the sum of w^2 c, and its
// intensity the mean corrected count per good pixel per monitor count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "sans/regrouping/detector.h"

namespace sans::integration {

struct Geometry {
  int nx = 0, ny = 0;                 // pixels: columns (the fast axis, x), rows (y)
  double pixel_x = 0, pixel_y = 0;    // mm
  double centre_x = 0, centre_y = 0;  // cm, from the centre of pixel (0, 0)
  double tilt = 0;                    // degrees
  double ring_width = 0;              // cm
  double distance = 0;                // m
  double wavelength = 0;              // angstrom
  int rings = 1000;                   // capacity: rings 1 ... rings (at most 65535)
  // When set, only the pixels within this radius (cm) of the middle of the detector are ever
  // used, as on the suite's multidetectors (36 cm).
  std::optional<double> disc_radius;
};

struct Corrections {
  bool solid_angle = false;
  std::optional<double> efficiency_mu_t;
  bool gravity = false;
  double collimation = 0;  // m, the L1 of the gravity drop
  bool any() const { return solid_angle || efficiency_mu_t.has_value() || gravity; }
};

// A geometry or a correction that cannot be computed (a zero distance, wavelength, ring width
// or pixel size, a value that is not a finite number, rings beyond the largest angle): the
// message names the key.
class GeometryError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The suite's multidetector: 128 x 128 cells of 0.5 cm for a mode of exactly 16, else 64 x 64
// of 1 cm, its disc of 36 cm and 180 rings; the rest of the geometry from rondelb's values.
Geometry suite_geometry(float mode, float x0, float y0, float tilt, float ring_width,
                        float distance, float wavelength);

// The per-pixel factors, as functions of the cosine of the incidence angle.
double solid_angle_factor(double cos_incidence);  // cos^3
double efficiency(double mu_t, double cos_incidence);  // 1 - exp(-mu t / cos)
// The fall of neutrons of `wavelength` (angstrom) over the collimation and detector distances
// (m), in cm.
double gravity_drop(double wavelength, double collimation, double distance);

// Where one pixel falls: its ring (0 when none: outside the disc, or Q beyond the rings), its Q,
// the cosine of its incidence angle on the detector.
struct PixelRing {
  bool in_disc = false;
  int ring = 0;
  float q = 0;
  double cos_incidence = 1;
};

class RingMap {
 public:
  // The ring map of a geometry, with a mask of nx * ny bytes in frame order (nonzero = bad
  // pixel; empty = no mask). Throws GeometryError. Uses up to `threads` threads (0: the cores).
  static RingMap build(const Geometry& g, const Corrections& c = {},
                       std::span<const std::uint8_t> mask = {}, int threads = 1);

  const Geometry& geometry() const { return geometry_; }
  const Corrections& corrections() const { return corrections_; }
  float q0() const { return q0_; }
  float dq() const { return dq_; }
  // The largest ring of a pixel in the disc, masked or not; rings 1 ... highest are reported.
  int highest() const { return highest_; }
  std::size_t pixels() const {
    return static_cast<std::size_t>(geometry_.nx) * static_cast<std::size_t>(geometry_.ny);
  }
  // Per ring L, at index L - 1 (rings 1 ... capacity):
  std::uint32_t good(int ring) const;     // good pixels
  std::uint32_t in_disc(int ring) const;  // pixels in the disc, masked or not
  float mean_q(int ring) const;  // mean Q of the good pixels; the ring's centre Q when none
  float radius(int ring) const;  // cm at which the mean Q is seen on a perpendicular detector

  // The matrix, one row per pixel in frame order, holding at most one entry: the ring of a good
  // pixel (0 for a pixel of no ring, or masked) and its weight (1 without corrections).
  int ring_of(std::size_t pixel) const { return ring_.at(pixel); }
  float weight_of(std::size_t pixel) const { return weight_.empty() ? 1.0f : weight_.at(pixel); }
  bool weighted() const { return !weight_.empty(); }
  std::span<const std::uint16_t> rings() const { return ring_; }
  std::span<const float> weights() const { return weight_; }
  // Bytes held by the matrix and its tables.
  std::size_t memory() const;

  // Where pixel (col, row) falls, counted from 0.
  PixelRing pixel_ring(int col, int row) const;

 private:
  Geometry geometry_;
  Corrections corrections_;
  // The constants of the geometry, single precision as rondelb keeps them.
  float pitch_x_ = 0, pitch_y_ = 0, x0_ = 0, y0_ = 0, d_ = 0, dq_ = 0, k_ = 0, q0_ = 0;
  float middle_x_ = 0, middle_y_ = 0, disc2_ = 0;
  regrouping::Tilt tilt_;
  int highest_ = 0;
  std::vector<std::uint16_t> ring_;
  std::vector<float> weight_;  // empty without corrections
  std::vector<std::uint32_t> good_, in_disc_;
  std::vector<float> mean_q_, radius_;
};

// The sums of one frame, rings 1 ... highest at index L - 1.
struct RingSums {
  std::vector<double> sum;       // sum of w c
  std::vector<double> variance;  // sum of w^2 c
};

// Applies the matrix to a frame of nx * ny values in frame order (row after row). The frame is
// cut into fixed blocks of pixels whose partial sums are added in block order, the blocks shared
// among `threads` threads (0: the cores), so the sums do not depend on the number of threads.
// Throws std::invalid_argument when the frame is not of the geometry's size.
RingSums apply(const RingMap& map, std::span<const std::uint16_t> frame, int threads = 1);
RingSums apply(const RingMap& map, std::span<const float> frame, int threads = 1);
RingSums apply(const RingMap& map, std::span<const double> frame, int threads = 1);

// The spectrum of one frame, rings 1 ... highest: the ring's good pixels, mean Q, intensity
// (S / M) / G and error sqrt(V) / (G M), both 0 for a ring without good pixels, the error 0
// when S is not above 0 (rondelb's normalisation, with S and V the weighted sums).
struct RingSpectrum {
  std::vector<std::uint32_t> count;
  std::vector<float> q;
  std::vector<float> intensity;
  std::vector<float> error;
};
RingSpectrum normalise(const RingMap& map, const RingSums& sums, float monitor);

}  // namespace sans::integration
