// arcuat: anisotropic regrouping of raw multidetector runs into I(phi) spectra.
#include "sans/anisotropic/arcuat.h"
#include "sans/platform/console.h"

int main(int argc, char** argv) {
  return sans::platform::run_program("arcuat", argc, argv, [] { sans::anisotropic::run_arcuat(); });
}
