// The program grafel as its main.cpp runs it: its name, its help text and its dialogue.
#pragma once

#include "sans/platform/console.h"

namespace sans::plotting {

// The whole dialogue of grafel, on the 80-column screen of the console.
void run(platform::Console& console);

inline constexpr std::string_view kName = "grafel";
extern const platform::Program kProgram;

}  // namespace sans::plotting
