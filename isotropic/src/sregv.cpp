// The records of the regrouping file SREGV.P.
#include "sans/isotropic/sregv.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "sans/formats/record_file.h"

namespace sans::isotropic {

using formats::get_f32;
using formats::get_i16;
using formats::get_i32;
using formats::put_f32;
using formats::put_i16;
using formats::put_i32;

std::vector<std::uint8_t> pack_parameters(const ParameterRecord& p) {
  std::vector<std::uint8_t> out;
  out.reserve(kParameterBytes);
  // The bits of every value are written as they are (values 19 and 20 hold characters).
  for (float v : p) put_i32(out, std::bit_cast<std::int32_t>(v));
  return out;
}

ParameterRecord unpack_parameters(std::span<const std::uint8_t> bytes) {
  ParameterRecord p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::bit_cast<float>(get_i32(bytes, 4 * i));
  return p;
}


bool same_regrouping(const ParameterRecord& a, const ParameterRecord& b) {
  for (int i : {1, 2, 3, 4, 5, 6, 9, 19}) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) return false;
  }
  return true;
}

std::vector<std::uint8_t> pack_map_slice(std::span<const std::int16_t, kMapSlice> entries) {
  std::vector<std::uint8_t> out;
  out.reserve(kMapRecordBytes);
  for (std::int16_t e : entries) put_i16(out, e);
  return out;
}

bool unpack_map_slice(std::span<const std::uint8_t> bytes,
                      std::span<std::int16_t, kMapSlice> entries) {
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

std::array<std::vector<std::uint8_t>, 4> pack_tables(const RingTables& t) {
  std::array<std::vector<std::uint8_t>, 4> out;
  for (std::int16_t v : t.good) put_i16(out[0], v);
  for (float v : t.mean_q) put_f32(out[1], v);
  for (float v : t.radius) put_f32(out[2], v);
  for (std::int16_t v : t.in_disc) put_i16(out[3], v);
  put_i32(out[3], t.highest);
  return out;
}

std::optional<RingTables> unpack_tables(const std::array<std::vector<std::uint8_t>, 4>& records) {
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records[r].size() != kTableRecordBytes[r]) return std::nullopt;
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

}  // namespace sans::isotropic
