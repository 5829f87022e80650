#include "sans/plotting/stored_file.h"

#include <algorithm>
#include <cmath>

#include "sans/platform/gcc_restrict.h"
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
  std::string line;
  basic::append_using(line, "\\       \\", {file_name});
  line += ",";
  basic::append_using(line, "\\         \\", {""});
  line += ",";
  const std::string one(basic::right("00000000" + digits(1), 8));
  basic::append_using(line, "\\      \\", {one});
  line += ",";
  basic::append_using(line, "\\      \\", {one});
  line += ",";
  basic::append_using(line, "###.####,", {1});
  line += std::string(date) + std::string(time);
  line += ",";
  basic::append_using(line, "###.##,", {2.5, 10, 1, 1, 1});
  basic::append_using(line, "###.####,", {1});
  // Three digits as the layout has them; a larger count keeps all its digits rather than
  // losing its leading ones.
  const std::string count = digits(point_count);
  line += count.size() > 3 ? count : std::string(basic::right("000" + count, 3));
  line += "\r\n";
  return line;
}

std::string stored_point_lines(const std::vector<Spectrum>& spectra, int points_to_suppress) {
  std::string out;
  const basic::UsingTemplate field("+.####^^^^,");
  const basic::UsingTemplate last("+.####^^^^");
  for (const Spectrum& s : spectra) {
    for (int i = first_point(points_to_suppress); i < s.size(); ++i) {
      field.append(out, {s.xt[i], s.yt[i]});
      last.append(out, {std::abs(s.yl[i] - s.yt[i])});
      out += "\r\n";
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
  SANS_GCC_FALSE_RESTRICT_OFF  // see gcc_restrict.h
  return "." + std::string(basic::right("0" + digits(k), 2));
  SANS_GCC_FALSE_RESTRICT_ON
}

std::string stored_number(std::string_view answer) {
  if (answer.empty()) return "9000";
  return std::string(basic::right("0000" + std::string(answer), 4));
}

}  // namespace sans::plotting
