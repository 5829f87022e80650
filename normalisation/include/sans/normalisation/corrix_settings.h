// The settings file of corrix, c:\data\corrix.asc: the experiment, its two-letter prefix, the
// volume, the column-file choice and a spare field, one line of five quoted items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sans/formats/settings.h"

namespace sans::normalisation {

inline constexpr std::string_view kSettingsFile = "c:\\data\\corrix.asc";

// The five fields of the settings file, in their order in the file.
struct CorrixSettings {
  std::string experiment = "TOZI";
  std::string prefix = "ZI";  // the last two characters of the experiment name
  std::string volume = "C";
  std::string e_format = "N";  // "O": the column file is written as well
  std::string spare;
};

// The settings from the items of the file; a missing item keeps its default (the prefix
// then follows from the experiment name).
CorrixSettings settings_from_items(const std::vector<std::string>& items);
// The line of the settings file: "TOZI","ZI","C","N",""
sans::formats::SettingsLine settings_line(const CorrixSettings& settings);

}  // namespace sans::normalisation
