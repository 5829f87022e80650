// The regrouping file C:\DATA\SREGV.P of rondelb: its records, packed and unpacked byte by byte
// (little-endian integers, IEEE 754 single-precision reals).
//
// Record 1: the parameter record (80 bytes). Records 2 ... 1 + N*N/512: the ring map, 512
// signed 16-bit entries per record (1024 bytes). Then the four ring tables: good cells (360
// bytes), mean Q (720), equivalent radius (720), cells in the disc followed by the highest ring
// as a signed 32-bit integer (364).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sans/formats/regrouping_file.h"

namespace sans::formats {

inline constexpr char kRingRegroupingFile[] = "C:\\DATA\\SREGV.P";
inline constexpr int kRings = 180;  // capacity of every per-ring table
inline constexpr std::array<std::size_t, 4> kRingTableRecordBytes = {360, 720, 720, 364};

// The ring tables (index L - 1 for ring L).
struct RingTables {
  std::array<std::int16_t, kRings> good{};     // good cells per ring
  std::array<std::int16_t, kRings> in_disc{};  // cells in the disc per ring, masked or not
  std::array<float, kRings> mean_q{};          // Angstrom^-1
  std::array<float, kRings> radius{};          // equivalent radius, cm
  std::int32_t highest = 0;                    // highest ring number met in the disc
};

// Records of a complete file for an N x N detector: 13 for N = 64, 37 for N = 128.
constexpr int ring_regrouping_record_count(int n) {
  return 1 + n * n / kMapRecordEntries + 4;
}

std::vector<std::uint8_t> pack_map_slice(std::span<const std::int16_t, kMapRecordEntries> entries);
// The entries of one ring-map record; false when the record is not 1024 bytes.
bool unpack_map_slice(std::span<const std::uint8_t> bytes,
                      std::span<std::int16_t, kMapRecordEntries> entries);

std::array<std::vector<std::uint8_t>, 4> pack_ring_tables(const RingTables& t);
// The tables from their four records, or nullopt when a record has the wrong length or a
// value is impossible (a negative count, more good cells than cells in the disc, a highest
// ring outside 0 ... 180, a mean Q or radius that is not a finite number).
std::optional<RingTables> unpack_ring_tables(
    const std::array<std::vector<std::uint8_t>, 4>& records);

}  // namespace sans::formats
