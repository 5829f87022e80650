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
    // A stored file's header items are grafel's constants, and kopia's centre and
    // concentration are placeholders: shown as they stand, unit-less, and said to be so.
    const bool constant = stored && i >= 2 && i <= 11 && i != 5;
    const bool placeholder =
        s.ring_detector && (i == 8 || i == 9 || (i == 11 && s.origin != SpectrumOrigin::result));
    const std::string unit = *names[i].unit ? std::string(" ") + names[i].unit : "";
    out += std::string("# ") + names[i].label + ": " + header_item(s, i) +
           (constant      ? " (constant of grafel)"
            : placeholder ? " (placeholder of kopia)"
                          : unit) +
           "\n";
  }
  if (m.instrument) {
    const Instrument& in = *m.instrument;
    out += "# instrument: wavelength spread " +
           float_text(static_cast<float>(in.wavelength_spread)) +
           " (FWHM, relative), source aperture " +
           float_text(static_cast<float>(in.source_aperture)) + " mm, sample aperture " +
           float_text(static_cast<float>(in.sample_aperture)) + " mm, collimation length " +
           float_text(static_cast<float>(in.collimation_length)) + " m, detector resolution " +
           float_text(static_cast<float>(in.detector_resolution)) + " mm (FWHM)\n";
  }
  out += "# note: " + m.note + "\n";
  const std::string x_column = m.phi ? "phi_deg" : "q";
  const std::string x_unit = m.phi ? "degree" : stored ? "as stored by grafel" : "1/A";
  const std::string unit = plain_intensity_unit(m.absolute);
  const bool dq = !m.qdev.empty();
  out += "# columns: " + x_column + " (" + x_unit + "), i (" + unit + "), di (" + unit + ")" +
         (dq ? ", dq (1/A, one standard deviation)" : "") + "\n";
  out += x_column + ",i,di" + (dq ? ",dq" : "") + "\n";
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const std::size_t i = m.rows[k];
    out += float_text(s.x[i]) + "," + float_text(s.y[i]) + "," + float_text(s.error[i]);
    if (dq) out += "," + float_text(static_cast<float>(m.qdev[k]));
    out += "\n";
  }
  return out;
}

}  // namespace sans::companion
