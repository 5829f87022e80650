// Regrouped spectrum files: one header line of 13 comma-separated items (115 characters) and
// one line "x y error" per point, each line ended by CR LF. The file is named after the raw
// file, on the output volume, with the first free extension .00 ... .99; no file is ever
// replaced.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sans/common/raw_file.h"

namespace sans::common {

// Writes the spectrum of one run.
//   status         out: 0 written; 1 not created: writing the point lines or putting the
//                  file in place failed (the I/O layer's report is on the console and nothing
//                  is left under the name); -1 no free name (then the program ends, see below)
//   mode           always 1 (write a spectrum file); not examined
//   raw_name       the 30-character raw file name built by FINAM
//   spectrum_name  out: characters 9 ... 14 of the name used (e.g. "ZI0500")
//   extension      out: the extension number used, 0 ... 99
//   points         the number of points written (item 13, and the point lines)
//   parameters     values counted from 1: element [k - 1] is value k; values 2 ... 8 are
//                  written (2 X0, 3 Y0, 4 ring width, 5 distance, 6 wavelength, 7 monitor
//                  prefactor or mean radius, 8 concentration); at least 8 elements
//   x, y, error    the points, at least `points` elements each
//   volume         the output volume letter
//   header         the raw header area of the same run (characters 1 ... 56 are copied)
// When all 100 extensions are taken it writes " FAITES DU MENAGE SUR VOTRE DISQUE !!!" and
// throws sans::platform::StopProgram{0, "Stop - Program terminated."}. Failing to create the
// file or to write its header line throws sans::platform::IoError (nothing is left behind).
// A name taken by another program while the file is written is passed over like an existing
// one: the spectrum goes under the next free extension.
// Spans shorter than stated throw std::out_of_range.
void PCRSV(std::int32_t& status, std::int32_t mode, std::string_view raw_name,
           std::string& spectrum_name, std::int32_t& extension, std::int32_t points,
           std::span<const float> parameters, std::span<const float> x, std::span<const float> y,
           std::span<const float> error, char volume, const RawHeader& header);

}  // namespace sans::common
