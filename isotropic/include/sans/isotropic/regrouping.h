// The three regrouping operations over the files they stream through: computing the ring map
// into the regrouping file, summing one run, and reading the ring tables back. Each holds one
// mask record, one ring-map record of 512 entries and one count record of 128 counts at a
// time.
#pragma once

#include <functional>
#include <optional>

#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/isotropic/rings.h"

namespace sans::isotropic {

// True when values 1 ... 6, 9 and 19 of the two records are the same bit for bit: the stored
// ring map was computed with the parameters in memory.
bool same_regrouping(const ParameterRecord& a, const ParameterRecord& b);

enum class MapResult {
  done,
  mask_read_error,  // the mask file failed or ended before the last cell
};

// Writes into `out` (positioned at its first record) the parameter record, the ring map of
// every cell in detector order, 512 entries a record, and the four ring-table records. The
// mask bits come from `mask` (a walk without a file for no mask). On success `tables` holds
// the new tables; on a mask failure `tables` is unchanged and `out` holds an incomplete file,
// which the caller must not close.
MapResult write_ring_map(const ParameterRecord& p, const Detector& detector,
                         formats::MaskWalker& mask, formats::RecordFile& out, RingTables& tables);

enum class SumResult {
  ok,
  damaged,  // a ring-map record is missing, of the wrong length, or holds a ring above 180
};

// Adds the counts of the open raw file to the ring sums, reading the ring-map records that
// follow the parameter record of `regrouping` in step with the count records (ziread 1, 2, ...).
SumResult sum_run(formats::RecordFile& regrouping, formats::RawFile& raw, const Detector& detector,
                  formats::RawHeader& header, formats::CountArea& counts, RingSums& sums);

// Reads the four ring-table records at the current position of `regrouping` (just after the
// ring map); nullopt when they are missing or damaged.
std::optional<RingTables> read_tables(formats::RecordFile& regrouping);

// One run regrouped in rings, as rondelb regroups each run of a series: the counts of the open
// raw file summed through the ring map of `regrouping` (positioned after its parameter
// record), then the tables (`tables` is asked for them once the map is read, and gives nullptr
// when they cannot be had: the file is then damaged), and with a monitor value the intensities
// (none without: a run whose monitor field is not a number is not normalised).
struct RegroupedRun {
  SumResult status = SumResult::ok;
  RingSums sums{};
  RunSpectrum spectrum;  // when ok and a monitor value was given
};
RegroupedRun regroup_raw_run(formats::RecordFile& regrouping, formats::RawFile& raw,
                             const Detector& detector, formats::RawHeader& header,
                             formats::CountArea& counts,
                             const std::function<const RingTables*()>& tables,
                             std::optional<float> monitor);

}  // namespace sans::isotropic
