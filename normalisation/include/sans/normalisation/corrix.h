// The corrix program: the settings file, the parameter menu, the five categories of spectra
// (cadmium, water or vanadium, empty cell, sample background, sample), the result files and
// the printed report, under one error recovery decided by error number and current step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sans/formats/settings.h"
#include "sans/runtime/basic/screen.h"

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

// Runs the program until its end: "-1" or an empty first sample identifier end it normally
// (StopProgram 0), a fatal error after its message (StopProgram 1).
void run_corrix(sans::runtime::basic::Screen& screen);

}  // namespace sans::normalisation
