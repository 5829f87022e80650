// The 20 regrouping parameters that rondelb (SREGV.P) and arcuat (SREGA.P) keep in the first
// record of their regrouping file: values 1 ... 20 at indices 0 ... 19, the eight characters of
// the mask name held as the bytes of values 19 and 20.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sans::regrouping {

inline constexpr int kParameterCount = 20;
using ParameterValues = std::array<float, kParameterCount>;

// The values that hold the mask name, four characters each.
inline constexpr int kMaskNameFirst = 19;
inline constexpr int kMaskNameSecond = 20;
// The mask name of a regrouping without a mask.
inline constexpr std::string_view kNoMask = "*AUCUN* ";

// The four characters (blank padded) as the bytes of a value, first character lowest.
float float_of_chars(std::string_view four);
// Stores the eight characters of `name8` (blank padded) in values 19 and 20.
void set_mask_name(ParameterValues& p, std::string_view name8);
// The eight bytes of values 19 and 20, as they stand (a record never written holds zeros).
std::string mask_name(const ParameterValues& p);

}  // namespace sans::regrouping
