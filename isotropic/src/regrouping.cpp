// The ring map computation and the summing of one run, streamed record by record.
#include "sans/isotropic/regrouping.h"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "sans/formats/ring_regrouping_file.h"

namespace sans::isotropic {

bool same_regrouping(const ParameterRecord& a, const ParameterRecord& b) {
  for (int i : {1, 2, 3, 4, 5, 6, 9, 19}) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) return false;
  }
  return true;
}

MapResult write_ring_map(const ParameterRecord& p, const Detector& detector,
                         formats::MaskWalker& mask, formats::RecordFile& out, RingTables& tables) {
  out.write_record(formats::pack_parameters(p));
  RingMapBuilder builder(ring_geometry(p, detector));
  for (int cell = 0; cell < detector.cells(); ++cell) {
    bool bad = false;
    if (!mask.next_bit(bad)) return MapResult::mask_read_error;
    builder.add_cell(bad);
    if (builder.slice_full()) out.write_record(formats::pack_map_slice(builder.slice()));
  }
  const RingTables computed = builder.finish();
  for (const auto& record : formats::pack_ring_tables(computed)) out.write_record(record);
  tables = computed;
  return MapResult::done;
}

SumResult sum_run(formats::RecordFile& regrouping, formats::RawFile& raw, const Detector& detector,
                  formats::RawHeader& header, formats::CountArea& counts, RingSums& sums) {
  constexpr int kCountRecordsPerSlice = kMapSlice / kCountsPerRecord;
  std::vector<std::uint8_t> bytes;
  std::array<std::int16_t, kMapSlice> slots{};
  SlotSums slot_sums{};
  for (int irec = 1; irec <= detector.count_records(); ++irec) {
    const int part = (irec - 1) % kCountRecordsPerSlice;
    if (part == 0) {
      if (regrouping.read_record(bytes, formats::RecordFile::whole_record) !=
              formats::RecordStatus::ok ||
          !formats::unpack_map_slice(bytes, slots) || !entries_to_slots(slots)) {
        return SumResult::damaged;
      }
    }
    raw.ziread(irec, header, counts);
    // The count area holds the 16-bit counts as signed words; they are read back as the
    // unsigned values the file holds.
    const std::span<const std::uint16_t> cell_counts(
        reinterpret_cast<const std::uint16_t*>(counts.words.data()), counts.words.size());
    add_slot_counts(std::span<const std::int16_t>(slots).subspan(
                        static_cast<std::size_t>(part * kCountsPerRecord), kCountsPerRecord),
                    cell_counts, slot_sums);
  }
  for (int l = 1; l <= kRings; ++l) sums[static_cast<std::size_t>(l - 1)] += slot_sums.ring(l);
  return SumResult::ok;
}

std::optional<RingTables> read_tables(formats::RecordFile& regrouping) {
  std::array<std::vector<std::uint8_t>, 4> records;
  for (auto& record : records) {
    if (regrouping.read_record(record, formats::RecordFile::whole_record) !=
        formats::RecordStatus::ok) {
      return std::nullopt;
    }
  }
  return formats::unpack_ring_tables(records);
}

RegroupedRun regroup_raw_run(formats::RecordFile& regrouping, formats::RawFile& raw,
                             const Detector& detector, formats::RawHeader& header,
                             formats::CountArea& counts,
                             const std::function<const RingTables*()>& tables,
                             std::optional<float> monitor) {
  RegroupedRun run;
  run.status = sum_run(regrouping, raw, detector, header, counts, run.sums);
  if (run.status != SumResult::ok) return run;
  const RingTables* const ring_tables = tables();
  if (ring_tables == nullptr) {
    run.status = SumResult::damaged;
    return run;
  }
  if (monitor) run.spectrum = normalise(run.sums, *ring_tables, *monitor);
  return run;
}

}  // namespace sans::isotropic
