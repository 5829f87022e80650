// grafel: plots spectra in ten representations, fits a straight line and stores the
// transformed points.
#include "sans/plotting/program.h"

int main(int argc, char** argv) {
  return sans::platform::run_program(sans::plotting::kProgram, argc, argv);
}
