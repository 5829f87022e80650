// corrix: normalises regrouped spectra and subtracts their backgrounds.
#include "sans/normalisation/corrix.h"
#include "sans/platform/console.h"
#include "sans/platform/screen.h"

int main(int argc, char** argv) {
  return sans::platform::run_program("corrix", argc, argv, [] {
    sans::platform::Screen screen;
    sans::normalisation::run_corrix(screen);
  });
}
