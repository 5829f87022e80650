// The ring computation of the isotropic regrouping: single-precision values, each formula
// evaluated in double precision (see rings.h).
#include "sans/isotropic/rings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sans::isotropic {

namespace {

constexpr float kMetresToCm = 100.0f;
constexpr float kTwoPi = 6.283185f;
constexpr float kFourPi = 12.56637f;
constexpr float kDiscRadius2 = 1296.0f;

bool finite(float v) {
  return std::isfinite(v);
}

}  // namespace

RingGeometry ring_geometry(const ParameterRecord& p, const Detector& detector) {
  RingGeometry g;
  g.detector = detector;
  g.x0 = param(p, kX0);
  g.y0 = param(p, kY0);
  g.wavelength = param(p, kWavelength);
  g.d = kMetresToCm * param(p, kDistance);
  g.dq = kTwoPi * (param(p, kRingWidth) / g.d) / g.wavelength;
  g.k = kFourPi / g.wavelength;
  g.q0 = 0.0f;
  g.centre = static_cast<float>(detector.n - 1) * detector.pitch / 2.0f;
  g.tilt = regrouping::detector_tilt(param(p, kAngle), g.d);
  if (g.tilt.tilted) {
    const float beta = std::atan((regrouping::cell_cm(detector, detector.n - 1) - g.x0) / g.d);
    if (beta < g.tilt.alpha) {
      g.q0 = static_cast<float>(g.k * std::sin((static_cast<double>(g.tilt.alpha) - beta) * 0.5));
    }
  }
  return g;
}

CellRing cell_ring(const RingGeometry& g, int row, int col) {
  CellRing out;
  const float x = regrouping::cell_cm(g.detector, col - 1);
  const float y = regrouping::cell_cm(g.detector, row - 1);
  const float ex = x - g.centre;
  const float ey = y - g.centre;
  if (ex * ex + ey * ey > kDiscRadius2) return out;
  out.in_disc = true;
  // Each formula is evaluated wider than single precision and its result kept in single
  // precision.
  const double dx = static_cast<double>(x) - g.x0;
  const double dy = static_cast<double>(y) - g.y0;
  const float q = regrouping::q_of_angle(g.k, regrouping::scattering_angle(g.tilt, g.d, dx, dy));
  out.q = q;
  const double t = (static_cast<double>(q) - g.q0) / g.dq + 1.5;
  // t is tested before the truncation so that no value outside 1 ... 180 (or not a number)
  // is ever converted.
  if (q < 0.0f || !(t >= 1.0) || !(t < kRings + 1.0)) return out;
  out.ring = static_cast<int>(t);
  return out;
}

std::string_view fault_template(ParameterFault fault) {
  switch (fault) {
    case ParameterFault::out_of_range:
      break;
    case ParameterFault::zero_distance:
      return "(' PARAMETRES INCORRECTS : DISTANCE E-D NULLE')";
    case ParameterFault::zero_wavelength:
      return "(' PARAMETRES INCORRECTS : LONGUEUR D ONDE NULLE')";
    case ParameterFault::zero_ring_width:
      return "(' PARAMETRES INCORRECTS : LARGEUR DR NULLE')";
    case ParameterFault::rings_beyond_largest_angle:
      return "(' PARAMETRES INCORRECTS : ANNEAUX AU-DELA DE L ANGLE MAXIMAL')";
  }
  return "(' PARAMETRES INCORRECTS : VALEUR HORS LIMITES')";
}

std::optional<ParameterFault> parameter_fault(const ParameterRecord& p,
                                              const Detector& detector) {
  for (int i = kAngle; i <= kWavelength; ++i) {
    if (!finite(param(p, i))) return ParameterFault::out_of_range;
  }
  if (param(p, kDistance) == 0.0f) return ParameterFault::zero_distance;
  if (param(p, kWavelength) == 0.0f) return ParameterFault::zero_wavelength;
  if (param(p, kRingWidth) == 0.0f) return ParameterFault::zero_ring_width;
  const RingGeometry g = ring_geometry(p, detector);
  if (!finite(g.d) || g.d == 0.0f || !finite(g.dq) || g.dq == 0.0f || !finite(g.k) ||
      !finite(g.q0) || !std::isfinite(g.tilt.d2)) {
    return ParameterFault::out_of_range;
  }
  // The centre Q of every ring up to the highest one must be a Q that can be seen
  // (asin of at most 1); only the highest ring can go beyond the largest Q of a cell.
  int highest = 0;
  for (int row = 1; row <= detector.n; ++row) {
    for (int col = 1; col <= detector.n; ++col)
      highest = std::max(highest, ring_of_cell(g, row, col));
  }
  if (highest > 0) {
    const float centre_q = g.q0 + static_cast<float>(highest - 1) * g.dq;
    if (!(std::fabs(centre_q * g.wavelength / kFourPi) <= 1.0f)) {
      return ParameterFault::rings_beyond_largest_angle;
    }
  }
  return std::nullopt;
}

RingMapBuilder::RingMapBuilder(const RingGeometry& g) : g_(g) {}

std::int16_t RingMapBuilder::add_cell(bool masked) {
  const int n = g_.detector.n;
  if (cell_ >= g_.detector.cells()) return 0;
  const int row = cell_ / n + 1;
  const int col = cell_ % n + 1;
  const CellRing c = cell_ring(g_, row, col);
  std::int16_t entry = 0;
  if (c.ring > 0) {
    const auto l = static_cast<std::size_t>(c.ring - 1);
    tables_.highest = std::max(tables_.highest, static_cast<std::int32_t>(c.ring));
    ++tables_.in_disc[l];
    if (!masked) {
      ++tables_.good[l];
      q_sum_[l] += c.q;
      entry = static_cast<std::int16_t>(c.ring);
    }
  }
  slice_[static_cast<std::size_t>(cell_ % kMapSlice)] = entry;
  ++cell_;
  return entry;
}

RingTables RingMapBuilder::finish() const {
  RingTables t = tables_;
  for (int l = 1; l <= t.highest; ++l) {
    const auto i = static_cast<std::size_t>(l - 1);
    if (t.good[i] > 0) {
      t.mean_q[i] = q_sum_[i] / static_cast<float>(t.good[i]);
    } else {
      t.mean_q[i] = g_.q0 + static_cast<float>(l - 1) * g_.dq;
    }
    const auto two_theta = static_cast<float>(
        2.0 * std::asin(std::clamp(static_cast<double>(t.mean_q[i]) * g_.wavelength / kFourPi, -1.0,
                                   1.0)));
    const double c = std::cos(static_cast<double>(two_theta));
    t.radius[i] = c == 0.0 ? 0.0f : static_cast<float>(g_.d * std::sin(two_theta) / c);
  }
  return t;
}

bool add_counts(std::span<const std::int16_t> entries, std::span<const std::uint16_t> counts,
                RingSums& sums) {
  const std::size_t cells = std::min(entries.size(), counts.size());
  bool sound = true;
  SlotSums slot_sums{};
  std::array<std::int16_t, kMapSlice> slots{};
  for (std::size_t start = 0; start < cells; start += kMapSlice) {
    const std::size_t n = std::min<std::size_t>(kMapSlice, cells - start);
    std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(start), n, slots.begin());
    std::fill(slots.begin() + static_cast<std::ptrdiff_t>(n), slots.end(), std::int16_t{0});
    sound &= entries_to_slots(slots);
    add_slot_counts(std::span<const std::int16_t>(slots).first(n), counts.subspan(start, n),
                    slot_sums);
  }
  for (int l = 1; l <= kRings; ++l) sums[static_cast<std::size_t>(l - 1)] += slot_sums.ring(l);
  return sound;
}

bool entries_to_slots(std::span<std::int16_t, kMapSlice> entries) {
  // Two plain passes over a record of known length, which the compiler turns into vector
  // instructions: the highest entry, then the entries below 1 set to 0.
  std::int16_t highest = 0;
  for (const std::int16_t e : entries) highest = std::max(highest, e);
  for (std::int16_t& e : entries) e = std::max(e, std::int16_t{0});
  if (highest <= kRings) return true;
  for (std::int16_t& e : entries) {
    if (e > kRings) e = 0;
  }
  return false;
}

void add_slot_counts(std::span<const std::int16_t> slots, std::span<const std::uint16_t> counts,
                     SlotSums& sums) {
  const std::size_t cells = std::min(slots.size(), counts.size());
  auto& [a, b, c, d] = sums.lanes;
  std::size_t i = 0;
  for (; i + 4 <= cells; i += 4) {
    a[static_cast<std::size_t>(slots[i])] += counts[i];
    b[static_cast<std::size_t>(slots[i + 1])] += counts[i + 1];
    c[static_cast<std::size_t>(slots[i + 2])] += counts[i + 2];
    d[static_cast<std::size_t>(slots[i + 3])] += counts[i + 3];
  }
  for (; i < cells; ++i) a[static_cast<std::size_t>(slots[i])] += counts[i];
}

float monitor_value(std::int32_t monitor_count, float prefactor) {
  const float m = static_cast<float>(monitor_count) * prefactor;
  return m == 0.0f ? 1.0E-4f : m;
}

RunSpectrum normalise(const RingSums& sums, const RingTables& tables, float monitor) {
  RunSpectrum out;
  const int highest = std::clamp(tables.highest, 0, kRings);
  for (int l = 1; l <= highest; ++l) {
    const auto i = static_cast<std::size_t>(l - 1);
    const int good = tables.good[i];
    if (good > 0) {
      const float s = static_cast<float>(sums[i]);
      const float g = static_cast<float>(good);
      out.error[i] = sums[i] > 0 ? std::sqrt(s) / (g * monitor) : 0.0f;
      out.intensity[i] = (s / monitor) / g;
    }
  }
  return out;
}

}  // namespace sans::isotropic
