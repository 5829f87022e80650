// The program rondelb as its main.cpp runs it: its name, its help text and its dialogue.
#pragma once

#include "sans/platform/console.h"

namespace sans::isotropic {

// The whole dialogue of rondelb, the Fortran runtime writes to the installed console.
void run(platform::Console& console);

inline constexpr std::string_view kName = "rondelb";
extern const platform::Program kProgram;

}  // namespace sans::isotropic
