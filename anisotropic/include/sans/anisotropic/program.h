// The program arcuat as its main.cpp runs it: its name, its help text and its dialogue.
#pragma once

#include "sans/platform/console.h"

namespace sans::anisotropic {

// The whole dialogue of arcuat, the Fortran runtime writes to the installed console.
void run(platform::Console& console);

inline constexpr std::string_view kName = "arcuat";
extern const platform::Program kProgram;

}  // namespace sans::anisotropic
