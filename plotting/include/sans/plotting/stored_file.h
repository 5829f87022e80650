// The stored file of transformed points: a spectrum file header of 13 items and one line of
// XT, YT and |YL - YT| per point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sans/plotting/spectra.h"

namespace sans::plotting {

// "LA9000.01,           ,00000001,00000001,   1.0000,<date><time>,   2.50,  10.00, ...,007"
// with CR LF. The point count is written on three digits (more when it needs them).
std::string stored_header_line(std::string_view file_name, std::string_view date,
                               std::string_view time, int point_count);

// One line per point of every spectrum from the first point after the suppressed ones,
// marked points included: "+.1234E-01,+.5678E+02,+.1000E+01" and CR LF.
std::string stored_point_lines(const std::vector<Spectrum>& spectra, int points_to_suppress);

// The point lines stored_point_lines() writes, which the header's point count announces so
// that the file reads back whole (marked points included).
int stored_line_count(const std::vector<Spectrum>& spectra, int points_to_suppress);

// The extension of the k-th name tried: ".01" ... ".99".
std::string stored_extension(int k);

// The number part of the stored name: the last four characters of "0000" + the answer,
// "9000" for an empty answer.
std::string stored_number(std::string_view answer);

}  // namespace sans::plotting
