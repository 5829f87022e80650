// kopia: converts the runs of the ring detector into spectrum files of the suite.
#include "sans/platform/console.h"
#include "sans/platform/screen.h"
#include "sans/ring_conversion/kopia.h"

int main(int argc, char** argv) {
  return sans::platform::run_program("kopia", argc, argv, [] {
    sans::platform::Screen screen;
    sans::ring_conversion::Kopia(screen).run();
  });
}
