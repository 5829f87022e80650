// rondelb: isotropic regrouping of raw multidetector runs into I(Q) spectra.
#include "sans/isotropic/program.h"

int main(int argc, char** argv) {
  return sans::platform::run_program(sans::isotropic::kProgram, argc, argv);
}
