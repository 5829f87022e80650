// Sector regrouping arithmetic, in single precision.
#include "sans/anisotropic/sectors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "sans/formats/block_reader.h"
#include "sans/formats/mask_file.h"

namespace sans::anisotropic {

namespace {

using formats::float_of_chars;

// K read from a file or computed, held to the tables' range.
int sector_count(const SectorTables& tables) {
  return std::clamp(tables.k, 0, kMaxSectors);
}

}  // namespace

Geometry derive_geometry(const Parameters& p) {
  Geometry g;
  g.detector = regrouping::detector_for_mode(P(p, kMode));
  g.half_records = g.detector.n / 2;
  g.distance = 100.0f * P(p, kDistance);
  g.g = kFourPi / P(p, kWavelength);
  g.r_min = P(p, kMeanRadius) - P(p, kRadiusWidth) / 2.0f;
  g.r_max = P(p, kRadiusWidth) / 2.0f + P(p, kMeanRadius);
  g.mean_q = g.g * std::sin(std::fabs(std::atan(P(p, kMeanRadius) / g.distance)) / 2.0f);
  g.delta_q = g.g * std::sin(std::atan(P(p, kRadiusWidth) / g.distance / 2.0f) / 2.0f);
  g.pi = 180.0f * kDegree;
  return g;
}

int cell_sector(const Parameters& p, const Geometry& g, int x, int y, float* phi_cell) {
  const float h = static_cast<float>(g.detector.n) * g.detector.pitch * 0.5f;
  const float cx = regrouping::cell_cm(g.detector, x);
  const float cy = regrouping::cell_cm(g.detector, y);
  if ((cx - h) * (cx - h) + (cy - h) * (cy - h) > kDiscRadiusSquared) return 0;

  const float dx = cx - P(p, kX0);
  const float dy = cy - P(p, kY0);
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r < g.r_min || r > g.r_max) return 0;

  float a = 0;
  if (dx == 0.0f) {
    if (dy == 0.0f) return 0;
    a = dy > 0.0f ? g.pi / 2.0f : 1.5f * g.pi;
  } else {
    a = std::atan(dy / dx);
    if (dx < 0.0f) {
      a += g.pi;
    } else if (dy < 0.0f) {
      a += 2.0f * g.pi;
    }
  }
  const float phi = a / kDegree;
  if (phi_cell != nullptr) *phi_cell = phi;
  if (phi < P(p, kPhi1) || phi > P(p, kPhi2)) return 0;

  // Sector number, truncated toward zero. Anything outside 1 ... 260 (including a quotient
  // that is not a number) leaves the cell unused.
  const float q = std::trunc((phi - P(p, kPhi1)) / P(p, kDeltaPhi));
  if (!(q >= 0.0f && q < static_cast<float>(kMaxSectors))) return 0;
  return static_cast<int>(q) + 1;
}

SectorMapStatus compute_sector_map(
    const Parameters& p, const Geometry& g, formats::MaskWalker& mask,
    const std::function<void(std::span<const std::int16_t>)>& write_record, SectorTables& tables) {
  tables.clear();
  std::array<std::int16_t, kMapRecordEntries> record{};
  int filled = 0;
  for (int y = 0; y < g.detector.n; ++y) {
    for (int x = 0; x < g.detector.n; ++x) {
      bool masked = false;
      if (!mask.next_bit(masked)) return SectorMapStatus::mask_read_error;
      std::int16_t entry = 0;
      float phi = 0;
      const int k = cell_sector(p, g, x, y, &phi);
      if (k > 0) {
        const auto i = static_cast<std::size_t>(k - 1);
        tables.k = std::max(tables.k, k);
        ++tables.n_all[i];
        if (!masked) {
          ++tables.n_good[i];
          tables.phi[i] += phi;
          entry = static_cast<std::int16_t>(k);
        }
      }
      record[static_cast<std::size_t>(filled++)] = entry;
      if (filled == kMapRecordEntries) {
        write_record(record);
        filled = 0;
      }
    }
  }
  for (int k = 1; k <= sector_count(tables); ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    if (tables.n_good[i] > 0) {
      tables.phi[i] /= static_cast<float>(tables.n_good[i]);
    } else {
      tables.phi[i] = static_cast<float>(k - 1) * P(p, kDeltaPhi) + P(p, kPhi1);
    }
    tables.kf[i] = static_cast<float>(k);
  }
  return SectorMapStatus::ok;
}

RunSums sum_run(const Geometry& g, const BlockReader& read_block, const MapRecordReader& read_map) {
  RunSums sums;
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(kBufferCounts), 0u);
  const int half_counts = g.half_records * kCountsPerRecord;
  const std::span<std::uint32_t> half(counts.data(), static_cast<std::size_t>(half_counts));

  int status = read_block(1, g.half_records, half);
  if (status != 1) {
    sums.status = RunStatus::read_failed;
    sums.read_status = status;
    return sums;
  }
  std::array<std::int16_t, kMapRecordEntries> map{};
  const int cells = g.detector.n * g.detector.n;
  // The cells go by map records of 512; half a detector (4096 or 8192 cells) is a whole number
  // of them, so the second half of the counts is read at the start of a map record.
  for (int first = 0; first < cells; first += kMapRecordEntries) {
    if (first > 0 && first % half_counts == 0) {
      status = read_block(1 + first / kCountsPerRecord, g.half_records, half);
      if (status != 1) {
        sums.status = RunStatus::read_failed;
        sums.read_status = status;
        return sums;
      }
    }
    map.fill(0);
    if (!read_map(map)) {
      sums.status = RunStatus::map_damaged;
      return sums;
    }
    for (const std::int16_t entry : map) {
      if (entry < 0 || entry > kMaxSectors) {
        sums.status = RunStatus::map_damaged;
        return sums;
      }
    }
    const std::uint32_t* cell_counts = counts.data() + first % half_counts;
    for (std::size_t j = 0; j < map.size(); ++j) {
      const int k = map[j];
      if (k > 0) {
        auto& s = sums.s[static_cast<std::size_t>(k - 1)];
        s = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) + cell_counts[j]);
      }
    }
  }
  return sums;
}

float monitor_value(std::int32_t monitor, float prefactor) {
  const float m = static_cast<float>(monitor) * prefactor;
  return m == 0.0f ? 1.0f : m;
}

SectorSpectrum sector_intensities(const SectorTables& tables,
                                  const std::array<std::int32_t, kMaxSectors>& sums,
                                  float monitor) {
  SectorSpectrum out;
  const int k_max = sector_count(tables);
  for (int k = 1; k <= k_max; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    float intensity = 0;
    float error = 0;
    if (tables.n_good[i] > 0) {
      const float s = static_cast<float>(sums[i]);
      const float good = static_cast<float>(tables.n_good[i]);
      error = s > 0.0f ? std::sqrt(s) / (good * monitor) : 0.0f;
      intensity = (s / good) / monitor;
    }
    out.phi.push_back(tables.phi[i]);
    out.intensity.push_back(intensity);
    out.error.push_back(error);
  }
  return out;
}

RegroupedRun regroup_raw_run(const Geometry& g, std::string_view raw_name, float monitor,
                             const MapRecordReader& read_map,
                             const std::function<const SectorTables*()>& tables) {
  RegroupedRun run;
  const std::string marked = formats::NUMREG(raw_name);
  const RunSums sums = sum_run(
      g,
      [&marked](int first, int count, std::span<std::uint32_t> buffer) {
        return formats::LECBLK('C', marked, first, count, buffer);
      },
      read_map);
  run.status = sums.status;
  run.read_status = sums.read_status;
  if (sums.status != RunStatus::ok) return run;
  const SectorTables* const sector_tables = tables();
  if (sector_tables == nullptr) {
    run.status = RunStatus::map_damaged;
    return run;
  }
  run.spectrum = sector_intensities(*sector_tables, sums.s, monitor);
  return run;
}

std::array<float, kWriterValues> writer_parameters(const Parameters& p, std::string_view title4,
                                                   float monitor) {
  std::array<float, kWriterValues> w{};
  w[0] = 0.0f;
  w[1] = P(p, kX0);
  w[2] = P(p, kY0);
  w[3] = P(p, kRadiusWidth);
  w[4] = P(p, kDistance);
  w[5] = P(p, kWavelength);
  w[6] = P(p, kMeanRadius);
  w[7] = P(p, kConcentration);
  w[8] = P(p, kDistance);
  w[9] = P(p, kWavelength);
  w[10] = P(p, kPrefactor);
  w[11] = P(p, kConcentration);
  w[kWriterTitle] = float_of_chars(title4.substr(0, std::min<std::size_t>(4, title4.size())));
  w[kWriterMonitor] = monitor;
  return w;
}

}  // namespace sans::anisotropic
