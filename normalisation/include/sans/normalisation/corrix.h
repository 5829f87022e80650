// The corrix program: the settings file, the parameter menu, the five categories of spectra
// (cadmium, water or vanadium, empty cell, sample background, sample), the result files and
// the printed report, under one error recovery decided by error number and current step.
#pragma once

#include "sans/normalisation/corrix_settings.h"
#include "sans/runtime/basic/screen.h"

namespace sans::normalisation {

// Runs the program until its end: "-1" or an empty first sample identifier end it normally
// (StopProgram 0), a fatal error after its message (StopProgram 1).
void run_corrix(sans::runtime::basic::Screen& screen);

}  // namespace sans::normalisation
