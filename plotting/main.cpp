// grafel: plots spectra in ten representations, fits a straight line and stores the
// transformed points.
#include "sans/platform/console.h"
#include "sans/platform/screen.h"
#include "sans/plotting/grafel.h"

int main(int argc, char** argv) {
  return sans::platform::run_program("grafel", argc, argv, [] {
    sans::platform::Screen screen;
    sans::plotting::run_grafel(screen);
  });
}
