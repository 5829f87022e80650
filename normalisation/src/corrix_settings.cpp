#include "sans/normalisation/corrix_settings.h"

#include "sans/runtime/basic/basic_format.h"

namespace sans::normalisation {

namespace basic = sans::runtime::basic;
namespace fm = sans::formats;

CorrixSettings settings_from_items(const std::vector<std::string>& items) {
  CorrixSettings settings;
  if (items.size() > 0) settings.experiment = items[0];
  settings.prefix = items.size() > 1 ? items[1] : std::string(basic::right(settings.experiment, 2));
  if (items.size() > 2) settings.volume = items[2];
  if (items.size() > 3) settings.e_format = items[3];
  if (items.size() > 4) settings.spare = items[4];
  return settings;
}

fm::SettingsLine settings_line(const CorrixSettings& settings) {
  fm::SettingsLine line;
  line.text(settings.experiment)
      .text(settings.prefix)
      .text(settings.volume)
      .text(settings.e_format)
      .text(settings.spare);
  return line;
}

}  // namespace sans::normalisation
