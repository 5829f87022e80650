// One spectrum file in the forms today's tools read: NXcanSAS (HDF5), canSAS 1D XML 1.1 and
// CSV. Each writer builds the whole output in memory and returns its bytes; the caller writes
// them whole or not at all. Point values are the file's own single-precision numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sans/companion/spectra.h"

namespace sans::companion {

// What every format writes about one spectrum.
struct ExportModel {
  std::string source;          // the input as the user named it
  Spectrum spectrum;           // header and points as read
  bool phi = false;            // an I(phi) spectrum: x is an angle in degrees
  std::string title;           // header item 2, blanks trimmed
  std::string run;             // header item 1, blanks trimmed
  std::string origin_text;     // "result of corrix", ...
  std::string intensity_unit;  // "1/cm" for a result of corrix, "arbitrary" otherwise
  // The instrument values of the header, left out for a stored file of grafel (whose header
  // holds constants that grafel writes in every stored file, not the measurement's values).
  std::optional<float> distance, wavelength, x0, y0;
  std::optional<std::string> date_iso;  // the header date, when it reads as a date
  std::string suite;                    // "SANS reduction suite 1.0"
  std::string note;                     // what the export is, in a sentence or two
};

// The model of a spectrum read from `source`; `phi` as asked on the command line.
ExportModel export_model(std::string_view source, Spectrum spectrum, bool phi);

// The NXcanSAS file: one SASentry "sasentry01" (an NXentry with an NXdata "data01" whose
// axis is phi, in degrees, for an I(phi) spectrum). Throws std::runtime_error when the HDF5
// library fails.
std::string nxcansas_bytes(const ExportModel& m);

// The canSAS 1D XML 1.1 document (SASroot, one SASentry), in the schema's element order.
// Not for an I(phi) spectrum: canSAS XML holds I(Q) only.
std::string cansas_xml(const ExportModel& m);

// "# " lines naming the header items with their units, then "q,i,di" (or "phi_deg,i,di")
// and one row per point.
std::string csv_text(const ExportModel& m);

}  // namespace sans::companion
