// corrix: normalises regrouped spectra and subtracts their backgrounds.
#include "sans/normalisation/program.h"

int main(int argc, char** argv) {
  return sans::platform::run_program(sans::normalisation::kProgram, argc, argv);
}
