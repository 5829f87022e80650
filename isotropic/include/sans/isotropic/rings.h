// The isotropic regrouping: the ring of constant Q width to which every cell of the
// multidetector belongs, the per-ring tables, and the sums and normalisation of one run.
//
// The values are single precision, with the constants of the original program: each formula
// (the radius of a cell, its angle, its Q, the ring number) is evaluated in double precision
// and its result kept as a float, as the original's arithmetic unit did, so that the ring
// numbers and the tables are those of the stored regrouping files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sans/formats/raw_file.h"
#include "sans/formats/regrouping_file.h"
#include "sans/formats/ring_regrouping_file.h"
#include "sans/regrouping/detector.h"

namespace sans::isotropic {

using formats::kRings;                 // capacity of every per-ring table
inline constexpr int kMapSlice = formats::kMapRecordEntries;  // ring-map entries per record
using formats::kCountsPerRecord;       // counts per record of a raw run

// The parameter record: values 1 ... 20 at indices 0 ... 19.
using ParameterRecord = formats::RegroupingParameters;

// Parameter numbers (from 1) of the parameter record.
inline constexpr int kAngle = 1;       // ANG0 DEG
inline constexpr int kX0 = 2;          // X0  CMS.
inline constexpr int kY0 = 3;          // Y0  CMS.
inline constexpr int kRingWidth = 4;   // DR  CMS.
inline constexpr int kDistance = 5;    // E-D   M.
inline constexpr int kWavelength = 6;  // LAMBDA A
inline constexpr int kPrefactor = 7;   // PREFACTR
inline constexpr int kConcentration = 8;
inline constexpr int kMode = 9;  // 4 OU 16K
inline float param(const ParameterRecord& p, int number) {
  return p[static_cast<std::size_t>(number - 1)];
}

// The detector (cells, pitch, records) and its mode parameter: the shared geometry.
using regrouping::Detector;
using regrouping::detector_for_mode;

// The constants of one parameter set.
struct RingGeometry {
  Detector detector;
  float x0 = 0, y0 = 0;  // P2, P3, cm
  float wavelength = 0;  // P6, Angstrom
  float d = 0;           // sample-to-detector distance, cm
  float dq = 0;          // Q width of a ring
  float k = 0;           // 4 pi / lambda
  float q0 = 0;          // centre Q of ring 1
  regrouping::Tilt tilt;  // from P1
  float centre = 0;  // xc = yc, the centre of the detector, cm
};
RingGeometry ring_geometry(const ParameterRecord& p, const Detector& detector);

// Why a parameter set cannot be computed: a value or a derived constant that is not a finite
// number, a distance, wavelength or ring width of zero, or a geometry whose rings would lie
// beyond the largest Q seen (asin out of its domain).
enum class ParameterFault {
  out_of_range,
  zero_distance,
  zero_wavelength,
  zero_ring_width,
  rings_beyond_largest_angle,
};
// The fault of a parameter set, or nullopt when it can be computed. Checked before anything is
// computed or written.
std::optional<ParameterFault> parameter_fault(const ParameterRecord& p, const Detector& detector);
// The console template that tells the fault, as rondelb writes it.
std::string_view fault_template(ParameterFault fault);

// Where one cell falls. ring = 0: the cell is not used (outside the disc of 36 cm, or Q outside
// rings 1 ... 180).
struct CellRing {
  bool in_disc = false;
  int ring = 0;
  float q = 0;
};
// Row and column counted from 1.
CellRing cell_ring(const RingGeometry& g, int row, int col);
inline int ring_of_cell(const RingGeometry& g, int row, int col) {
  return cell_ring(g, row, col).ring;
}

// The ring tables (index L - 1 for ring L), as the regrouping file stores them.
using formats::RingTables;

// Computes the ring map and the tables, fed one cell at a time in detector order; the entries
// of the current slice of 512 cells are kept until the slice is full.
class RingMapBuilder {
 public:
  explicit RingMapBuilder(const RingGeometry& g);

  // Adds the next cell with its mask bit; returns its ring-map entry. Cells beyond the
  // detector are ignored (entry 0).
  std::int16_t add_cell(bool masked);
  int cells_added() const { return cell_; }
  // True when the last cell added completed a slice of 512 entries.
  bool slice_full() const { return cell_ > 0 && cell_ % kMapSlice == 0; }
  std::span<const std::int16_t, kMapSlice> slice() const { return slice_; }

  // The tables from the cells added (means and equivalent radii of rings 1 ... highest).
  RingTables finish() const;

 private:
  RingGeometry g_;
  int cell_ = 0;
  std::array<std::int16_t, kMapSlice> slice_{};
  RingTables tables_;
  std::array<float, kRings> q_sum_{};
};

// Ring sums of one run (index L - 1).
using RingSums = std::array<std::int32_t, kRings>;

// Adds the counts of cells to the sums of their rings: entry L > 0 takes the count of the cell
// in step with it. Returns false when an entry lies above 180 (a damaged ring map); the sums
// are then incomplete.
bool add_counts(std::span<const std::int16_t> entries, std::span<const std::uint16_t> counts,
                RingSums& sums);

// The two steps of add_counts, as the summing of a run takes them: the entries of a ring-map
// record are checked and turned into slots once (slot L for ring L, slot 0 for a cell of no
// ring), then every count is added to its slot with nothing left to test, one addition per
// cell.
//
// The sums of the slots over a run. Neighbouring cells mostly lie in the same ring, so the
// sums are kept in four lanes (cell i of a record goes to lane i mod 4): one addition does not
// wait for the one before it. Integer sums: the total is exact whatever the order.
struct SlotSums {
  std::array<std::array<std::int32_t, kRings + 1>, 4> lanes{};

  std::int32_t ring(int l) const {
    const auto slot = static_cast<std::size_t>(l);
    return lanes[0][slot] + lanes[1][slot] + lanes[2][slot] + lanes[3][slot];
  }
};
// Turns the entries of one ring-map record into slots in place: entries 1 ... 180 stay, the
// others become 0. Returns false when an entry lies above 180 (a damaged ring map).
bool entries_to_slots(std::span<std::int16_t, kMapSlice> entries);
// Adds counts[i] to sums[slots[i]]; the slots must come from entries_to_slots.
void add_slot_counts(std::span<const std::int16_t> slots, std::span<const std::uint16_t> counts,
                     SlotSums& sums);

// The spectrum of one run (index L - 1), rings 1 ... highest.
struct RunSpectrum {
  std::array<float, kRings> intensity{};
  std::array<float, kRings> error{};
};
// The monitor value: the monitor count times the prefactor, 1.0E-4 when that is exactly 0.
float monitor_value(std::int32_t monitor_count, float prefactor);
// Intensity (S / M) / G and error sqrt(S) / (G M) of rings 1 ... highest; 0 for rings without
// good cells, and an error of 0 when S is not above 0.
RunSpectrum normalise(const RingSums& sums, const RingTables& tables, float monitor);

}  // namespace sans::isotropic
