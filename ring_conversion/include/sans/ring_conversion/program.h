// The program kopia as its main.cpp runs it: its name, its help text and its dialogue.
#pragma once

#include "sans/platform/console.h"

namespace sans::ring_conversion {

// The whole dialogue of kopia, on the 80-column screen of the console.
void run(platform::Console& console);

inline constexpr std::string_view kName = "kopia";
extern const platform::Program kProgram;

}  // namespace sans::ring_conversion
