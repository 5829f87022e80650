#include "sans/formats/ring_run.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "sans/runtime/basic/basic_format.h"

namespace sans::formats {

float to_single(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

RingRunReading read_ring_run(runtime::basic::ItemReader& in) {
  RingRunReading reading;
  for (std::string& field : reading.run.header) field = in.read_text();
  for (int line = 0; line < kRingCountLines; ++line) {
    const std::string text = in.read_text();
    for (int j = 0; j < kRingCountsPerLine; ++j) {
      const std::size_t column = static_cast<std::size_t>(9 * j + 1);
      const std::string_view window = runtime::basic::mid(text, column, 8);
      RingRunFault& fault = reading.fault;
      if (window.find_first_not_of(' ') == std::string_view::npos) {
        fault = {RingRunFault::Kind::count_line_short, line + 1, column, std::string(window)};
        return reading;
      }
      const std::optional<double> count = runtime::basic::parse_number(window);
      if (!count) {
        fault = {RingRunFault::Kind::count_not_numeric, line + 1, column, std::string(window)};
        return reading;
      }
      reading.run.counts[static_cast<std::size_t>(kRingCountsPerLine * line + j)] =
          to_single(*count);
    }
  }
  return reading;
}

}  // namespace sans::formats
