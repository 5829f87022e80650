// One spectrum file in the forms today's tools read: NXcanSAS (HDF5), canSAS 1D XML 1.1 and
// CSV. Each writer builds the whole output in memory and returns its bytes; the caller writes
// them whole or not at all. Point values are the file's own single-precision numbers.
//
// What every form shares:
// - the points that carry no measurement (error 0: rings without good cells) are left out,
//   unless kept on request (then NXcanSAS marks them in its `mask`);
// - with an instrument, one standard deviation of Q per point (the pinhole resolution);
// - the intensity unit: 1/cm for a result of corrix (absolute), a unit that no reader takes
//   for an absolute one otherwise;
// - no value that the file holds only as a placeholder (grafel's constant header, kopia's
//   centre).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sans/companion/resolution.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

// What the command line asks of an export.
struct ExportChoices {
  bool keep_masked = false;              // keep the points without a measurement
  std::optional<Instrument> instrument;  // give the Q resolution of every point
};

// What every format writes about one spectrum.
struct ExportModel {
  std::string source;       // the input as the user named it
  Spectrum spectrum;        // header and points as read
  bool phi = false;         // an I(phi) spectrum: x is an angle in degrees
  bool absolute = false;    // a result of corrix: I in 1/cm
  std::string title;        // header item 2, blanks trimmed
  std::string run;          // header item 1, blanks trimmed
  std::string origin_text;  // "result of corrix", ...
  // The points written, as indices into the spectrum's points, in order; `measured[k]` tells
  // whether row k carries a measurement (false only for a point kept with --keep-masked).
  std::vector<std::size_t> rows;
  std::vector<bool> measured;
  std::size_t left_out = 0;  // points without a measurement that were left out
  bool keep_masked = false;
  // With an instrument: sigma Q of every row, 1/angstrom, and the instrument itself.
  std::optional<Instrument> instrument;
  std::vector<double> qdev;
  // The instrument values of the header, left out for a stored file of grafel (whose header
  // holds constants that grafel writes in every stored file, not the measurement's values);
  // the centre is left out for a spectrum of kopia (whose header holds 64, 64 in its place).
  std::optional<float> distance, wavelength, x0, y0, ring_width;
  // Monitor count, counting time (s), monitor prefactor (or the mean radius of the annulus in
  // cm of an I(phi) spectrum) and concentration, as numbers; left out when the header holds
  // no number there or, in a stored file, grafel's constants.
  std::optional<float> monitor, counting_time, prefactor, concentration;
  std::optional<std::string> date_iso;  // the header date, when it reads as a date
  std::string suite;                    // "SANS reduction suite 1.0"
  std::string note;                     // what the export is, in a few sentences
};

// The ring width of the ring detector whose runs kopia converts (ring h at radius h + 2 cm).
inline constexpr float kRingDetectorRingWidth = 1.0f;

// The model of a spectrum read from `source`; `phi` as asked on the command line. Throws
// Refused when an instrument is given and the header lacks the wavelength, the distance or
// the ring width the resolution needs.
ExportModel export_model(std::string_view source, Spectrum spectrum, bool phi,
                         const ExportChoices& choices = {});

// The unit strings of the intensity: for NXcanSAS "1/cm" or "arbitrary"; for canSAS XML
// "1/cm" or "none" (SasView's XML reader turns "arbitrary" into 1/cm, but keeps "none"); for
// CSV and figures "1/cm" or "relative".
std::string nxcansas_intensity_unit(const ExportModel& m);
std::string xml_intensity_unit(const ExportModel& m);
std::string plain_intensity_unit(bool absolute);

// The NXcanSAS file: one SASentry "sasentry01" (an NXentry with an NXdata "data01" whose
// axis is phi, in degrees, for an I(phi) spectrum). Throws std::runtime_error when the HDF5
// library fails.
std::string nxcansas_bytes(const ExportModel& m);

// The canSAS 1D XML 1.1 document (SASroot, one SASentry), in the schema's element order.
// Not for an I(phi) spectrum: canSAS XML holds I(Q) only.
std::string cansas_xml(const ExportModel& m);

// "# " lines naming the header items with their units, then "q,i,di" (or "phi_deg,i,di"),
// with a fourth column "dq" when the resolution is given, and one row per point.
std::string csv_text(const ExportModel& m);

}  // namespace sans::companion
