// What the two regrouping files share, rondelb's SREGV.P and arcuat's SREGA.P: the parameter
// record of the 20 regrouping parameters (values 1 ... 20 at indices 0 ... 19, the eight
// characters of the mask name held as the bytes of values 19 and 20), and the map records of
// 512 signed 16-bit entries. Both are record files, every value little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sans::formats {

inline constexpr int kParameterCount = 20;
using RegroupingParameters = std::array<float, kParameterCount>;

// The parameter record: the 20 values, 4 bytes each.
inline constexpr std::size_t kParameterRecordBytes = 80;
// A map record: 512 entries of 2 bytes.
inline constexpr int kMapRecordEntries = 512;
inline constexpr std::size_t kMapRecordBytes = 1024;

// The values that hold the mask name, four characters each.
inline constexpr int kMaskNameFirst = 19;
inline constexpr int kMaskNameSecond = 20;
// The mask name of a regrouping without a mask.
inline constexpr std::string_view kNoMask = "*AUCUN* ";

// The four characters (blank padded) as the bytes of a value, first character lowest.
float float_of_chars(std::string_view four);
// Stores the eight characters of `name8` (blank padded) in values 19 and 20.
void set_mask_name(RegroupingParameters& p, std::string_view name8);
// The eight bytes of values 19 and 20, as they stand (a record never written holds zeros).
std::string mask_name(const RegroupingParameters& p);

// The parameter record: every value's 4 bytes as they stand, low byte first.
std::vector<std::uint8_t> pack_parameters(const RegroupingParameters& p);
// The first 80 bytes of `bytes` (which must hold them).
RegroupingParameters unpack_parameters(std::span<const std::uint8_t> bytes);

}  // namespace sans::formats
