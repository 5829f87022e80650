// The dialogue of the plotting program: settings and parameter menu, reading the spectra, the
// passes (variables, scales, range, questions, fit, limits, picture, storing) and the options
// menu that chains them.
#pragma once

#include "sans/runtime/basic/screen.h"

namespace sans::plotting {

// Runs the program on a screen until the operator ends it (or the input ends).
void run_grafel(runtime::basic::Screen& screen);

}  // namespace sans::plotting
