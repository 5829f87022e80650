// The comma-separated quoted form of the settings files (c:\data\corrix.asc,
// c:\data\grafelea.asc).
//
// One line of items in a fixed order, separated by commas: texts between double quotes,
// numbers in the number-to-text form without any blank, the line ended by CR LF:
//   "TOZI","ZI","C","N",""                          (corrix: 5 items)
//   12,15,"VGA, Paradise","TOZI","ZI","C",1,0,"S"   (grafel: 9 items; numbers as number() writes)
// Reading splits the line at the commas that stand outside quotes and drops the quotes, so a
// quoted text may itself hold a comma. A double quote cannot be written inside a text: it is
// dropped when the line is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sans::formats {

class SettingsLine {
 public:
  SettingsLine& text(std::string_view value);  // "value"
  SettingsLine& number(int value);             // 12
  SettingsLine& number(float value);           // up to 7 digits: .5, 1E+07
  SettingsLine& number(double value);          // up to 16 digits

  // The whole line, ended by CR LF.
  std::string str() const { return line_ + "\r\n"; }

 private:
  std::string line_;
  bool first_ = true;
  void separator();
};

// The items of one line (without its line end), quotes removed, blanks outside quotes
// before an item skipped. An empty line has no item.
std::vector<std::string> split_settings_line(std::string_view line);

// Writes the settings file: the line replaces the old file atomically (File::replace, then
// commit), so an interrupted write leaves the old settings intact. Throws IoError.
void write_settings(std::string_view dos_name, const SettingsLine& line);

// Reads the first line of a settings file and splits it. A missing file throws IoError with
// err::file_not_found (53): each program decides what that means at its start.
std::vector<std::string> read_settings(std::string_view dos_name);

}  // namespace sans::formats
