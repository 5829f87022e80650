#include "sans/plotting/grafel_settings.h"

#include <cmath>

#include "sans/plotting/spectra.h"
#include "sans/runtime/basic/basic_format.h"

namespace sans::plotting {

namespace basic = sans::runtime::basic;
namespace fm = sans::formats;

namespace {

int integer_item(const std::string& item) {
  const double v = basic::numeric_value(item);
  if (!(std::abs(v) < 1e9)) return 0;
  return static_cast<int>(std::lround(v));
}

}  // namespace

SettingsRead settings_from_items(const std::vector<std::string>& items) {
  SettingsRead read;
  if (items.size() < 9) {
    read.complete = false;
    return read;
  }
  GrafelSettings& s = read.settings;
  s.screen_mode = integer_item(items[0]);
  s.colour = integer_item(items[1]);
  s.card_name = items[2];
  s.experiment = items[3];
  s.prefix = items[4];
  s.volume = items[5];
  s.spectra = integer_item(items[6]);
  s.points_to_suppress = integer_item(items[7]);
  s.trace = items[8];
  if (s.spectra < 1 || s.spectra > kMaxSpectra) {
    s.spectra = s.spectra < 1 ? 1 : kMaxSpectra;
    read.spectra_limited = true;
  }
  return read;
}

fm::SettingsLine settings_line(const GrafelSettings& s) {
  fm::SettingsLine line;
  line.number(s.screen_mode)
      .number(s.colour)
      .text(s.card_name)
      .text(s.experiment)
      .text(s.prefix)
      .text(s.volume)
      .number(s.spectra)
      .number(s.points_to_suppress)
      .text(s.trace);
  return line;
}

}  // namespace sans::plotting
