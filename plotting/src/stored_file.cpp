#include "sans/plotting/stored_file.h"

#include <algorithm>
#include <cmath>

#include "sans/formats/spectrum_header.h"
#include "sans/runtime/basic/basic_format.h"

namespace sans::plotting {

namespace basic = sans::runtime::basic;

namespace {

// The digits of a count without its sign blank: 7 -> "7".
std::string digits(long long value) {
  return std::string(basic::trim_leading_blanks(basic::integer_number_text(value)));
}

}  // namespace

std::string stored_header_line(std::string_view file_name, std::string_view date,
                               std::string_view time, int point_count) {
  formats::SpectrumHeader header;
  header.name = file_name;
  header.monitor = std::string(basic::right("00000000" + digits(1), 8));
  header.time = header.monitor;
  header.prefactor = 1;
  header.date_time = std::string(date) + std::string(time);
  header.distance = 2.5;
  header.wavelength = 10;
  header.x0 = 1;
  header.y0 = 1;
  header.ring_width = 1;
  header.concentration = 1;
  header.points = point_count;
  return formats::spectrum_header_line(header, formats::NumberEdit::picture);
}

std::string stored_point_lines(const std::vector<Spectrum>& spectra, int points_to_suppress) {
  std::string out;
  for (const Spectrum& s : spectra) {
    for (int i = first_point(points_to_suppress); i < s.size(); ++i) {
      out += formats::spectrum_point_line(s.xt[i], s.yt[i], std::abs(s.yl[i] - s.yt[i]),
                                          formats::NumberEdit::picture);
    }
  }
  return out;
}

int stored_line_count(const std::vector<Spectrum>& spectra, int points_to_suppress) {
  int count = 0;
  for (const Spectrum& s : spectra) {
    count += std::max(s.size() - first_point(points_to_suppress), 0);
  }
  return count;
}

std::string stored_extension(int k) {
  return "." + std::string(basic::right("0" + digits(k), 2));
}

std::string stored_number(std::string_view answer) {
  if (answer.empty()) return "9000";
  return std::string(basic::right("0000" + std::string(answer), 4));
}

}  // namespace sans::plotting
