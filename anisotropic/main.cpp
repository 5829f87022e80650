// arcuat: anisotropic regrouping of raw multidetector runs into I(phi) spectra.
#include "sans/anisotropic/program.h"

int main(int argc, char** argv) {
  return sans::platform::run_program(sans::anisotropic::kProgram, argc, argv);
}
