// rondelb: isotropic regrouping of raw multidetector runs into I(Q) spectra.
#include "sans/isotropic/dialogue.h"
#include "sans/platform/console.h"

int main(int argc, char** argv) {
  return sans::platform::run_program("rondelb", argc, argv, [] { sans::isotropic::run_rondelb(); });
}
