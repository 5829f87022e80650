/*
 * Builds the complete description of one export from a spectrum and the export choices: texts,
 * header values, row list, optional Q resolution and an explanatory note. The spectrum's origin is
 * settled first, because it decides the units and which header values are carried over. The rows
 * are chosen next, the resolution is computed for those rows, and the note is put together from
 * what was actually set. A request for a resolution that the header can't support throws Refused,
 * so no partial model gets out.
 */
#include <string>

#include "sans/companion/cli.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/measured_points.h"
#include "sans/version.h"

namespace sans::companion {

namespace {

// Strips blanks only, so tabs stay. Empty or all-blank text gives an empty string; for " ab "
// first is 1 and last is 2, which gives length 2.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// The three unit functions agree on "1/cm" but differ in the word for intensities that aren't
// absolute, so one can't stand in for another.
std::string nxcansas_intensity_unit(const ExportModel& m) {
  return m.absolute ? "1/cm" : "arbitrary";
}
std::string xml_intensity_unit(const ExportModel& m) {
  return m.absolute ? "1/cm" : "none";
}
std::string plain_intensity_unit(bool absolute) {
  return absolute ? "1/cm" : "relative";
}

// Items 0, 1 and 5 of the spectrum are indexed without a check here, so they must exist. The
// spectrum is taken by value because it ends up inside the model.
ExportModel export_model(std::string_view source, Spectrum spectrum, bool phi,
                         const ExportChoices& choices) {
  ExportModel m;
  m.source = printable(source);
  m.phi = phi;
  m.title = printable(trimmed(spectrum.items[1]));
  m.run = printable(trimmed(spectrum.items[0]));
  m.suite = std::string("SANS reduction suite ") + kSuiteVersion;
  m.date_iso = iso_date(spectrum.items[5]);
  const bool stored = spectrum.origin == SpectrumOrigin::stored;
  const bool ring = spectrum.ring_detector;
  switch (spectrum.origin) {
    case SpectrumOrigin::regrouped:
      m.origin_text = phi    ? "regrouped I(phi) spectrum (arcuat)"
                      : ring ? "spectrum of the ring detector (kopia)"
                             : "regrouped spectrum";
      break;
    case SpectrumOrigin::result:
      m.origin_text = "result of corrix";
      break;
    case SpectrumOrigin::stored:
      m.origin_text = "stored file of grafel";
      break;
  }
  m.absolute = spectrum.origin == SpectrumOrigin::result;
  // For a stored spectrum these fields stay unset, so its header constants can't pass for
  // measurements.
  if (!stored) {
    m.distance = spectrum.distance;
    m.wavelength = spectrum.wavelength;
    // The ring detector's width comes from a constant, whatever ring width the spectrum itself
    // carries.
    m.ring_width = ring ? std::optional<float>(kRingDetectorRingWidth) : spectrum.ring_width;
    if (!ring) {
      m.x0 = spectrum.x0;
      m.y0 = spectrum.y0;
    }
    m.monitor = spectrum.monitor;
    m.counting_time = spectrum.time;
    m.prefactor = spectrum.item5;
    // kopia writes 1 where a regrouping writes the concentration; a result of corrix holds
    // the concentration it was given.
    if (!ring || spectrum.origin == SpectrumOrigin::result) {
      m.concentration = spectrum.concentration;
    }
  }

  // The rows: the measured points, or all of them on request.
  const std::vector<std::size_t> measured = measured_points(spectrum.y, spectrum.error);
  m.keep_masked = choices.keep_masked;
  // m.rows holds indices into the spectrum's arrays, and m.measured runs parallel to m.rows, not
  // to the spectrum. With five points of which 1 and 3 are measured, keeping the masked ones gives
  // rows 0 to 4 with flags at 1 and 3; otherwise the rows are 1 and 3, both flagged, and left_out
  // is 3.
  if (choices.keep_masked) {
    m.rows.resize(spectrum.y.size());
    m.measured.assign(spectrum.y.size(), false);
    for (std::size_t i = 0; i < m.rows.size(); ++i) m.rows[i] = i;
    for (std::size_t i : measured) m.measured[i] = true;
  } else {
    m.rows = measured;
    m.measured.assign(measured.size(), true);
    m.left_out = spectrum.y.size() - measured.size();
  }

  // With phi the x values are angles, not Q, so the request is passed over without an error.
  if (choices.instrument && !phi) {
    auto need = [&](const std::optional<float>& value, const char* what) {
      // Written as a negated comparison so that NaN is refused along with zero and negative
      // values.
      if (!value || !(*value > 0)) {
        throw Refused(m.source + ": the header holds no " + what +
                      ", which the Q resolution needs (export it without --instrument)");
      }
      return static_cast<double>(*value);
    };
    // Tested before the single values: they are unset for a stored file, and need() would
    // otherwise report a missing wavelength instead of the real reason.
    if (stored) {
      throw Refused(m.source +
                    ": a stored file of grafel holds no instrument values (its header holds "
                    "grafel's constants), so no Q resolution can be computed for it; export it "
                    "without --instrument");
    }
    const double lambda = need(m.wavelength, "wavelength (item 8)");
    const double distance = need(m.distance, "sample-to-detector distance (item 7)");
    const double width = need(m.ring_width, "ring width (item 11)");
    m.instrument = choices.instrument;
    // qdev gets one entry per row in the order of m.rows, masked rows included when they are kept;
    // entry k belongs to point m.rows[k].
    for (std::size_t i : m.rows) {
      m.qdev.push_back(sigma_q(*choices.instrument, lambda, distance, width, spectrum.x[i]));
    }
  }

  // Each later piece of the note starts with its own blank, so any of them can drop out without
  // spoiling the spacing.
  m.note = "Exported by sans (" + m.suite + ") from " + m.source + ", a " + m.origin_text +
           ". The values are the file's own single-precision numbers.";
  m.note += m.absolute ? " I is in absolute units, 1/cm."
                       : " I is relative (per monitor count, not in absolute units).";
  if (m.left_out > 0) m.note += " " + left_out_note(m.left_out);
  if (m.keep_masked && measured.size() < spectrum.y.size()) {
    m.note += " " + std::to_string(spectrum.y.size() - measured.size()) +
              " points carry no measurement (error 0: rings without good cells); they are kept "
              "on request and marked in the mask.";
  }
  // Tests the model's instrument, not the one in choices, so a phi export doesn't describe a Qdev
  // it lacks.
  if (m.instrument) {
    m.note +=
        " Qdev is one standard deviation of Q from the pinhole geometry (Mildner and "
        "Carpenter 1984): apertures, collimation length, ring width, detector blur and a "
        "triangular wavelength band of the given FWHM.";
  }
  if (phi) {
    m.note +=
        " x is the mean angle phi of each sector in degrees; header item 5 is the mean radius "
        "of the annulus in cm.";
  }
  if (ring) {
    m.note +=
        " The header's centre (64, 64) and concentration (1) are what kopia writes in place of a "
        "regrouping's, not measured values, and are left out; the rings of the ring detector "
        "are 1 cm wide.";
  }
  if (stored) {
    m.note +=
        " A stored file of grafel holds the points of the representation that was plotted, "
        "which the file does not name; its header holds constants (monitor and time 1, "
        "distance 2.5, wavelength 10, X0 and Y0 1, ring width 1), not the instrument's values, "
        "and they are left out.";
  }
  // Must stay last, since the steps above read the spectrum; the row indices remain valid after
  // the move.
  m.spectrum = std::move(spectrum);
  return m;
}

}  // namespace sans::companion
