// The regrouping file C:\DATA\SREGV.P: its records, packed and unpacked byte by byte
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
#include <string>
#include <string_view>
#include <vector>

#include "sans/isotropic/rings.h"
#include "sans/regrouping/parameters.h"

namespace sans::isotropic {

inline constexpr char kRegroupingFile[] = "C:\\DATA\\SREGV.P";
inline constexpr std::size_t kParameterBytes = 80;
inline constexpr std::size_t kMapRecordBytes = 1024;
inline constexpr std::array<std::size_t, 4> kTableRecordBytes = {360, 720, 720, 364};

// Records of a complete file for an N x N detector: 13 for N = 64, 37 for N = 128.
constexpr int regrouping_record_count(int n) {
  return 1 + n * n / kMapSlice + 4;
}

std::vector<std::uint8_t> pack_parameters(const ParameterRecord& p);
// The first 80 bytes of `bytes` (which must hold them).
ParameterRecord unpack_parameters(std::span<const std::uint8_t> bytes);

// The mask name kept in the bytes of values 19 and 20 ("*AUCUN* " when there is none).
using regrouping::kNoMask;
using regrouping::mask_name;
using regrouping::set_mask_name;

// True when values 1 ... 6, 9 and 19 of the two records are the same bit for bit.
bool same_regrouping(const ParameterRecord& a, const ParameterRecord& b);

std::vector<std::uint8_t> pack_map_slice(std::span<const std::int16_t, kMapSlice> entries);
// The entries of one ring-map record; false when the record is not 1024 bytes.
bool unpack_map_slice(std::span<const std::uint8_t> bytes,
                      std::span<std::int16_t, kMapSlice> entries);

std::array<std::vector<std::uint8_t>, 4> pack_tables(const RingTables& t);
// The tables from their four records, or nullopt when a record has the wrong length or a
// value is impossible (a negative count, more good cells than cells in the disc, a highest
// ring outside 0 ... 180, a mean Q or radius that is not a finite number).
std::optional<RingTables> unpack_tables(const std::array<std::vector<std::uint8_t>, 4>& records);

}  // namespace sans::isotropic
