// Sector regrouping: the geometry derived from the twelve regrouping parameters, the sector map
// that names for every detector cell the angular sector of the annulus it is added to, the
// per-sector tables, and the sums, intensities and errors of one run.
//
// All arithmetic is single precision, as the stored parameter files and spectra expect. Cells
// are taken in detector order (row y, then column x, cell number y*N + x); the sector map goes
// out and comes back in records of 512 entries so that it never has to be held whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "sans/formats/raw_file.h"
#include "sans/formats/regrouping_file.h"
#include "sans/formats/sector_regrouping_file.h"
#include "sans/regrouping/detector.h"

namespace sans::formats {
class MaskWalker;
}

namespace sans::anisotropic {

using formats::kMaxSectors;
using formats::kParameterCount;
inline constexpr int kMapRecordEntries = regrouping::kMapEntriesPerRecord;
using formats::kCountsPerRecord;            // counts per record of a raw run
inline constexpr int kBufferCounts = 8192;  // half a 128 x 128 detector
inline constexpr int kWriterValues = 14;

// Radians per degree, as the programs store it.
inline constexpr float kDegree = 0.0174533f;
// 4 pi as stored.
inline constexpr float kFourPi = 12.56637f;
// Square of the radius (cm) of the disc around (32 cm, 32 cm) outside which no cell is used.
inline constexpr float kDiscRadiusSquared = 1296.0f;

// The regrouping parameters P(1) ... P(20); P(i) is at index i - 1. Words 19 and 20 hold the
// eight bytes of the mask name.
using Parameters = formats::RegroupingParameters;

// Parameter numbers (from 1), as the parameter table shows them.
inline constexpr int kPhi1 = 1;         // PHI1 DEG, first angle of the sectors
inline constexpr int kPhi2 = 2;         // PHI2 DEG, last angle
inline constexpr int kDeltaPhi = 3;     // DPHI DEG, width of a sector
inline constexpr int kMeanRadius = 4;   // Rmoy CMS, mean radius of the annulus
inline constexpr int kRadiusWidth = 5;  // DR   CMS, its width
inline constexpr int kX0 = 6;           // X0   CMS, beam centre
inline constexpr int kY0 = 7;           // Y0   CMS
inline constexpr int kMode = 8;         // 4K 16K, the detector size
inline constexpr int kDistance = 9;     // E-D   M.
inline constexpr int kWavelength = 10;  // LAMBDA A
inline constexpr int kPrefactor = 11;   // PREFACTR, of the monitor
inline constexpr int kConcentration = 12;
inline constexpr int kParameterTableSize = 12;  // the parameters the operator edits
using formats::kMaskNameFirst;
using formats::kMaskNameSecond;

inline float& P(Parameters& p, int i) {
  return p[static_cast<std::size_t>(i - 1)];
}
inline float P(const Parameters& p, int i) {
  return p[static_cast<std::size_t>(i - 1)];
}

// The eight characters of a mask name stored in words 19 and 20, and back.
using formats::mask_name;
using formats::set_mask_name;

struct Geometry {
  regrouping::Detector detector;  // cells per side and cell size
  int half_records = 32;          // count records per block read (N/2)
  float distance = 0;     // D, cm
  float g = 0;            // 4 pi / lambda
  float r_min = 0;
  float r_max = 0;
  float mean_q = 0;
  float delta_q = 0;
  float pi = 0;  // 180 * 0.0174533 in single precision
};

// The derived geometry of the parameters (recomputed at every confirmation).
Geometry derive_geometry(const Parameters& p);

// The sector 1 ... 260 of cell (x, y), or 0 when the cell is not used (outside the disc, the
// annulus or the angle range, or at the beam centre). Both annulus limits and both angle
// limits belong to the range; angles run from 0 up to 360 degrees with no wrap-around.
// `phi_cell` receives the cell's angle in degrees when the cell has one.
int cell_sector(const Parameters& p, const Geometry& g, int x, int y, float* phi_cell = nullptr);

// The four per-sector tables and K, as the regrouping file stores them.
using formats::SectorTables;

enum class SectorMapStatus { ok, mask_read_error };

// Computes the sector map. `mask` gives the bit of every cell in detector order (a walker
// without a file for no mask); `write_record` receives each full record of 512 map entries.
// On a mask read error the computation stops there and the tables are incomplete.
SectorMapStatus compute_sector_map(
    const Parameters& p, const Geometry& g, formats::MaskWalker& mask,
    const std::function<void(std::span<const std::int16_t>)>& write_record, SectorTables& tables);

// Reads `count` raw count records from record `first` into the buffer; returns the block
// reader's status (1 when every record was read).
using BlockReader = std::function<int(int first, int count, std::span<std::uint32_t> buffer)>;
// Fills the next record of 512 map entries; false when the record is missing or damaged.
using MapRecordReader = std::function<bool(std::span<std::int16_t> record)>;

enum class RunStatus { ok, read_failed, map_damaged };

struct RunSums {
  RunStatus status = RunStatus::ok;
  int read_status = 1;                        // the block reader's status when read_failed
  std::array<std::int32_t, kMaxSectors> s{};  // sum of the counts per sector
};

// Adds the counts of one run sector by sector: the first half of the counts, then (N = 128)
// the second half once the 8192 counts of the buffer are used, each cell into the sector its
// map entry names. A map entry outside 0 ... 260 makes the map damaged.
RunSums sum_run(const Geometry& g, const BlockReader& read_block, const MapRecordReader& read_map);

// The monitor value: monitor count times the prefactor, 1 when that product is 0.
float monitor_value(std::int32_t monitor, float prefactor);

// Intensity per monitor count and its error for sectors 1 ... K.
struct SectorSpectrum {
  std::vector<float> phi;
  std::vector<float> intensity;
  std::vector<float> error;
};
SectorSpectrum sector_intensities(const SectorTables& tables,
                                  const std::array<std::int32_t, kMaxSectors>& sums, float monitor);

// One run regrouped in sectors, as arcuat regroups each run of a series: the counts of the raw
// file `raw_name` (the 30-character name of FINAM, on drive C) read through the block reader
// LECBLK, summed over the map records `read_map` gives; then the tables (`tables` is asked for
// them after the map has been read, and gives nullptr when they cannot be had: the map is then
// damaged), and the intensities per monitor value `monitor`.
struct RegroupedRun {
  RunStatus status = RunStatus::ok;
  int read_status = 1;      // the block reader's status when read_failed
  SectorSpectrum spectrum;  // when ok
};
RegroupedRun regroup_raw_run(const Geometry& g, std::string_view raw_name, float monitor,
                             const MapRecordReader& read_map,
                             const std::function<const SectorTables*()>& tables);

// The fourteen values handed to the spectrum file writer; `title4` is the first four
// characters of the title of the series, stored as the bytes of value 13.
inline constexpr std::size_t kWriterTitle = 12;    // the title's four characters
inline constexpr std::size_t kWriterMonitor = 13;  // the monitor value of the run
std::array<float, kWriterValues> writer_parameters(const Parameters& p, std::string_view title4,
                                                   float monitor);

}  // namespace sans::anisotropic
