// The program tessel as its main.cpp runs it: its name, its help text and its dialogue.
#pragma once

#include "sans/platform/console.h"

namespace sans::mask_editor {

// The whole dialogue of tessel, the Fortran runtime writes to the installed console.
void run(platform::Console& console);

inline constexpr std::string_view kName = "tessel";
extern const platform::Program kProgram;

}  // namespace sans::mask_editor
