// fuzz-libraries: sans_plotting sans_platform
//
// Settings files: the comma-separated quoted line split into items, read_settings over a
// file of any content, and the plotting program's settings taken from those items; the
// items written back and read again give the same settings.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sans/platform/errors.h"
#include "sans/platform/settings.h"
#include "sans/plotting/grafel_settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sans::platform::split_settings_line(text);

  sans::fuzz::put_file("C/DATA/GRAFELEA.ASC", data, size);
  std::vector<std::string> items;
  try {
    items = sans::platform::read_settings(sans::plotting::kSettingsFile);
  } catch (const sans::platform::IoError&) {
    return 0;
  }
  const sans::plotting::SettingsRead read = sans::plotting::settings_from_items(items);
  if (read.settings.spectra < 1 || read.settings.spectra > 10) __builtin_trap();

  // What the program stores reads back as the same settings.
  const std::string line = sans::plotting::settings_line(read.settings).str();
  const sans::plotting::SettingsRead again = sans::plotting::settings_from_items(
      sans::platform::split_settings_line(std::string_view(line).substr(0, line.size() - 2)));
  const auto& a = read.settings;
  const auto& b = again.settings;
  const bool texts_quotable = a.card_name.find('"') == std::string::npos &&
                              a.experiment.find('"') == std::string::npos &&
                              a.prefix.find('"') == std::string::npos &&
                              a.volume.find('"') == std::string::npos &&
                              a.trace.find('"') == std::string::npos;
  if (texts_quotable &&
      (!again.complete || a.screen_mode != b.screen_mode || a.colour != b.colour ||
       a.card_name != b.card_name || a.experiment != b.experiment || a.prefix != b.prefix ||
       a.volume != b.volume || a.spectra != b.spectra ||
       a.points_to_suppress != b.points_to_suppress || a.trace != b.trace)) {
    __builtin_trap();
  }
  return 0;
}
