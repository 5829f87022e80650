#include "sans/formats/regrouping_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "sans/formats/record_file.h"

namespace sans::formats {

float float_of_chars(std::string_view four) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint8_t>(i < four.size() ? four[i] : ' ');
    word |= static_cast<std::uint32_t>(byte) << (8 * i);
  }
  return std::bit_cast<float>(word);
}

void set_mask_name(RegroupingParameters& p, std::string_view name8) {
  const std::string_view first = name8.substr(0, std::min<std::size_t>(4, name8.size()));
  const std::string_view second =
      name8.size() > 4 ? name8.substr(4, std::min<std::size_t>(4, name8.size() - 4))
                       : std::string_view{};
  p[kMaskNameFirst - 1] = float_of_chars(first);
  p[kMaskNameSecond - 1] = float_of_chars(second);
}

std::string mask_name(const RegroupingParameters& p) {
  std::string name;
  for (const int value : {kMaskNameFirst, kMaskNameSecond}) {
    const auto word = std::bit_cast<std::uint32_t>(p[static_cast<std::size_t>(value - 1)]);
    for (int i = 0; i < 4; ++i) name += static_cast<char>((word >> (8 * i)) & 0xFFu);
  }
  return name;
}

std::vector<std::uint8_t> pack_parameters(const RegroupingParameters& p) {
  std::vector<std::uint8_t> out;
  out.reserve(kParameterRecordBytes);
  // The bits of every value are written as they are (values 19 and 20 hold characters).
  for (float v : p) put_i32(out, std::bit_cast<std::int32_t>(v));
  return out;
}

RegroupingParameters unpack_parameters(std::span<const std::uint8_t> bytes) {
  RegroupingParameters p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::bit_cast<float>(get_i32(bytes, 4 * i));
  return p;
}

}  // namespace sans::formats
