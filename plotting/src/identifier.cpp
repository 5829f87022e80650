#include "sans/plotting/identifier.h"

#include "sans/platform/basic_format.h"

namespace sans::plotting {

namespace pf = sans::platform;

std::optional<std::string> read_spectrum_identifier(pf::Screen& screen) {
  const std::string answer = screen.input("Numero du spectre . extension");
  if (answer.empty()) return std::nullopt;
  const std::size_t point = answer.rfind('.');
  const std::string number = answer.substr(0, point);
  const std::string extension = point == std::string::npos ? "" : answer.substr(point + 1);
  return std::string(pf::right("0000" + number, 4)) + "." +
         std::string(pf::right("00" + extension, 2));
}

}  // namespace sans::plotting
