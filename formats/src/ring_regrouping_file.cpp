// The records of the regrouping file SREGV.P.
#include "sans/formats/ring_regrouping_file.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "sans/formats/record_file.h"

namespace sans::formats {

std::vector<std::uint8_t> pack_map_slice(std::span<const std::int16_t, kMapRecordEntries> entries) {
  std::vector<std::uint8_t> out;
  out.reserve(kMapRecordBytes);
  for (std::int16_t e : entries) put_i16(out, e);
  return out;
}

bool unpack_map_slice(std::span<const std::uint8_t> bytes,
                      std::span<std::int16_t, kMapRecordEntries> entries) {
  if (bytes.size() != kMapRecordBytes) return false;
  // Every entry is two bytes, low byte first: on a little-endian machine that is the memory
  // form of the entries, copied at once.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(entries.data(), bytes.data(), kMapRecordBytes);
  } else {
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = get_i16(bytes, 2 * i);
  }
  return true;
}

std::array<std::vector<std::uint8_t>, 4> pack_ring_tables(const RingTables& t) {
  std::array<std::vector<std::uint8_t>, 4> out;
  for (std::int16_t v : t.good) put_i16(out[0], v);
  for (float v : t.mean_q) put_f32(out[1], v);
  for (float v : t.radius) put_f32(out[2], v);
  for (std::int16_t v : t.in_disc) put_i16(out[3], v);
  put_i32(out[3], t.highest);
  return out;
}

std::optional<RingTables> unpack_ring_tables(
    const std::array<std::vector<std::uint8_t>, 4>& records) {
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records[r].size() != kRingTableRecordBytes[r]) return std::nullopt;
  }
  RingTables t;
  for (std::size_t i = 0; i < kRings; ++i) {
    t.good[i] = get_i16(records[0], 2 * i);
    t.mean_q[i] = get_f32(records[1], 4 * i);
    t.radius[i] = get_f32(records[2], 4 * i);
    t.in_disc[i] = get_i16(records[3], 2 * i);
    if (t.good[i] < 0 || t.in_disc[i] < t.good[i] || !std::isfinite(t.mean_q[i]) ||
        !std::isfinite(t.radius[i])) {
      return std::nullopt;
    }
  }
  t.highest = get_i32(records[3], 2 * kRings);
  if (t.highest < 0 || t.highest > kRings) return std::nullopt;
  return t;
}

}  // namespace sans::formats
