// Settings files: the comma-separated quoted line split into items, read_settings over a
// file of any content, and the settings of corrix and grafel taken from those items; the
// settings written back and read again are the same.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sans/formats/settings.h"
#include "sans/normalisation/corrix.h"
#include "sans/platform/errors.h"
#include "sans/plotting/grafel_settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sans::formats::split_settings_line(text);

  sans::fuzz::put_file("C/DATA/GRAFELEA.ASC", data, size);
  std::vector<std::string> items;
  try {
    items = sans::formats::read_settings(sans::plotting::kSettingsFile);
  } catch (const sans::platform::IoError&) {
    return 0;
  }
  // corrix: its five items.
  const sans::normalisation::CorrixSettings corrix =
      sans::normalisation::settings_from_items(items);
  const std::string corrix_line = sans::normalisation::settings_line(corrix).str();
  const sans::normalisation::CorrixSettings corrix_again =
      sans::normalisation::settings_from_items(sans::formats::split_settings_line(
          std::string_view(corrix_line).substr(0, corrix_line.size() - 2)));
  const bool corrix_quotable =
      (corrix.experiment + corrix.prefix + corrix.volume + corrix.e_format + corrix.spare)
          .find('"') == std::string::npos;
  if (corrix_quotable &&
      (corrix.experiment != corrix_again.experiment || corrix.prefix != corrix_again.prefix ||
       corrix.volume != corrix_again.volume || corrix.e_format != corrix_again.e_format ||
       corrix.spare != corrix_again.spare)) {
    __builtin_trap();
  }

  // grafel: its nine items.
  const sans::plotting::SettingsRead read = sans::plotting::settings_from_items(items);
  if (read.settings.spectra < 1 || read.settings.spectra > 10) __builtin_trap();

  // What the program stores reads back as the same settings.
  const std::string line = sans::plotting::settings_line(read.settings).str();
  const sans::plotting::SettingsRead again = sans::plotting::settings_from_items(
      sans::formats::split_settings_line(std::string_view(line).substr(0, line.size() - 2)));
  const auto& a = read.settings;
  const auto& b = again.settings;
  const bool texts_quotable =
      a.card_name.find('"') == std::string::npos && a.experiment.find('"') == std::string::npos &&
      a.prefix.find('"') == std::string::npos && a.volume.find('"') == std::string::npos &&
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
