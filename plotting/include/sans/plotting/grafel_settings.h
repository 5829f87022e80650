// The settings of the plotting program, kept in c:\data\grafelea.asc as nine items:
//   12,15,"VGA, Paradise","TOZI","ZI","C",1,0,"S"
#pragma once

#include <string>
#include <vector>

#include "sans/formats/settings.h"

namespace sans::plotting {

inline constexpr const char* kSettingsFile = "c:\\data\\grafelea.asc";

struct GrafelSettings {
  int screen_mode = 12;  // 12 VGA, 3 Hercules
  int colour = 15;       // colour of the data, symbols and error bars
  std::string card_name = "VGA, Paradise";
  std::string experiment = "TOZI";
  std::string prefix = "ZI";
  std::string volume = "C";
  int spectra = 1;  // 1 to 10
  int points_to_suppress = 0;
  std::string trace = "S";  // "S" symbols, "C" continuous
};

// The settings of the nine items; nullopt-like `complete` false when fewer than nine items
// were given (the defaults are then kept whole). A number of spectra outside 1 to 10 is
// brought into that range (`spectra_limited` tells it).
struct SettingsRead {
  GrafelSettings settings;
  bool complete = true;
  bool spectra_limited = false;
};
SettingsRead settings_from_items(const std::vector<std::string>& items);

formats::SettingsLine settings_line(const GrafelSettings& settings);

}  // namespace sans::plotting
