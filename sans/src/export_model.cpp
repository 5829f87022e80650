#include <string>

#include "sans/companion/export_formats.h"
#include "sans/version.h"

namespace sans::companion {

namespace {

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

ExportModel export_model(std::string_view source, Spectrum spectrum, bool phi) {
  ExportModel m;
  m.source = printable(source);
  m.phi = phi;
  m.title = printable(trimmed(spectrum.items[1]));
  m.run = printable(trimmed(spectrum.items[0]));
  m.suite = std::string("SANS reduction suite ") + kSuiteVersion;
  m.date_iso = iso_date(spectrum.items[5]);
  const bool stored = spectrum.origin == SpectrumOrigin::stored;
  switch (spectrum.origin) {
    case SpectrumOrigin::regrouped:
      m.origin_text = phi ? "regrouped I(phi) spectrum (arcuat)" : "regrouped spectrum";
      break;
    case SpectrumOrigin::result:
      m.origin_text = "result of corrix";
      break;
    case SpectrumOrigin::stored:
      m.origin_text = "stored file of grafel";
      break;
  }
  m.intensity_unit = spectrum.origin == SpectrumOrigin::result ? "1/cm" : "arbitrary";
  if (!stored) {
    m.distance = spectrum.distance;
    m.wavelength = spectrum.wavelength;
    m.x0 = spectrum.x0;
    m.y0 = spectrum.y0;
  }
  m.note = "Exported by sans (" + m.suite + ") from " + m.source + ", a " + m.origin_text +
           ". The values are the file's own single-precision numbers.";
  if (phi) {
    m.note +=
        " x is the mean angle phi of each sector in degrees; header item 5 is the mean radius "
        "of the annulus in cm.";
  }
  if (stored) {
    m.note +=
        " A stored file of grafel holds the points of the representation that was plotted, "
        "which the file does not name; its header holds constants (distance 2.5, wavelength "
        "10, X0 and Y0 1), not the instrument's values, and they are left out.";
  }
  m.spectrum = std::move(spectrum);
  return m;
}

}  // namespace sans::companion
