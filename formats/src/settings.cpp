#include "sans/formats/settings.h"

#include "sans/platform/file.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::formats {

using platform::File;
using runtime::basic::ItemReader;
using runtime::basic::number_text;
using runtime::basic::trim_leading_blanks;

void SettingsLine::separator() {
  if (!first_) line_ += ',';
  first_ = false;
}

SettingsLine& SettingsLine::text(std::string_view value) {
  separator();
  line_ += '"';
  for (char c : value) {
    if (c != '"') line_ += c;
  }
  line_ += '"';
  return *this;
}

SettingsLine& SettingsLine::number(int value) {
  separator();
  line_ += std::to_string(value);
  return *this;
}

SettingsLine& SettingsLine::number(float value) {
  separator();
  line_ += trim_leading_blanks(number_text(value));
  return *this;
}

SettingsLine& SettingsLine::number(double value) {
  separator();
  line_ += trim_leading_blanks(number_text(value));
  return *this;
}

std::vector<std::string> split_settings_line(std::string_view line) {
  std::vector<std::string> items;
  std::size_t i = 0;
  if (line.empty()) return items;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string item;
    if (i < line.size() && line[i] == '"') {
      std::size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) close = line.size();
      item = std::string(line.substr(i + 1, close - i - 1));
      i = close;
      std::size_t comma = line.find(',', i);
      i = comma == std::string_view::npos ? line.size() : comma;
    } else {
      std::size_t comma = line.find(',', i);
      if (comma == std::string_view::npos) comma = line.size();
      item = std::string(line.substr(i, comma - i));
      i = comma;
    }
    items.push_back(std::move(item));
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return items;
}

void write_settings(std::string_view dos_name, const SettingsLine& line) {
  File file = File::replace(dos_name);
  file.write(line.str());
  file.commit();
}

std::vector<std::string> read_settings(std::string_view dos_name) {
  ItemReader reader = ItemReader::open(dos_name);
  if (reader.at_end()) return {};
  return split_settings_line(reader.read_line());
}

}  // namespace sans::formats
