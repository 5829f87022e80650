// The spectrum identifier entry "Numero du spectre . extension" as the plotting program uses
// it: the answer padded to nnnn.ee, or nullopt for an empty answer (the caller keeps the
// identifier of the previous entry).
#pragma once

#include <optional>
#include <string>

#include "sans/platform/screen.h"

namespace sans::plotting {

std::optional<std::string> read_spectrum_identifier(platform::Screen& screen);

}  // namespace sans::plotting
