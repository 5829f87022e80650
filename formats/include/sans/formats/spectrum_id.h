// The spectrum identifier entry of corrix and grafel: a spectrum is named by its run number
// and its extension number, typed as "500.3" and completed to "0500.03".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sans::formats {

// Completes a typed answer to the identifier nnnn.ee: the text before the last "." is the
// number part, kept as its last 4 characters after padding with zeros on the left; the text
// after it is the extension, kept as its last 2 characters after the same padding.
//   "500" -> "0500.00", "500.3" -> "0500.03", "12345.1" -> "2345.01", "-1" -> "00-1.00".
// An empty answer gives no identifier.
std::optional<std::string> make_spectrum_identifier(std::string_view answer);

}  // namespace sans::formats
