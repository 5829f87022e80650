// The CSV form: a commented header naming the 13 header items with their units, a row of
// column names, and one row per point.
#include <array>
#include <string>

#include "sans/companion/export_formats.h"

namespace sans::companion {

std::string csv_text(const ExportModel& m) {
  const Spectrum& s = m.spectrum;
  const bool stored = s.origin == SpectrumOrigin::stored;
  const auto names = header_item_names(m.phi);
  std::string out = "# sans export of " + m.source + ": " + m.origin_text + " (" + m.suite + ")\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A stored file's instrument items are grafel's constants: shown as they stand, unit-less.
    const bool constant = stored && i >= 6 && i <= 10;
    const std::string unit = *names[i].unit ? std::string(" ") + names[i].unit : "";
    out += std::string("# ") + names[i].label + ": " + header_item(s, i) +
           (constant ? " (constant of grafel)" : unit) + "\n";
  }
  const std::string x_column = m.phi ? "phi_deg" : "q";
  const std::string x_unit = m.phi ? "degree" : stored ? "as stored by grafel" : "1/A";
  out += "# columns: " + x_column + " (" + x_unit + "), i (" + m.intensity_unit + "), di (" +
         m.intensity_unit + ")\n";
  out += x_column + ",i,di\n";
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    out += float_text(s.x[i]) + "," + float_text(s.y[i]) + "," + float_text(s.error[i]) + "\n";
  }
  return out;
}

}  // namespace sans::companion
