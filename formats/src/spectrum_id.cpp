#include "sans/formats/spectrum_id.h"

#include "sans/runtime/basic/basic_format.h"

namespace sans::formats {

namespace basic = sans::runtime::basic;

std::optional<std::string> make_spectrum_identifier(std::string_view answer) {
  if (answer.empty()) return std::nullopt;
  const std::size_t point = answer.rfind('.');
  std::string_view number = answer.substr(0, point);
  std::string_view extension =
      point == std::string_view::npos ? std::string_view{} : answer.substr(point + 1);
  std::string padded_number = "0000";
  padded_number += number;
  std::string padded_extension = "00";
  padded_extension += extension;
  std::string identifier(basic::right(padded_number, 4));
  identifier += '.';
  identifier += basic::right(padded_extension, 2);
  return identifier;
}

}  // namespace sans::formats
