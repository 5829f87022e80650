// kopia: converts the runs of the ring detector into spectrum files of the suite.
#include "sans/ring_conversion/program.h"

int main(int argc, char** argv) {
  return sans::platform::run_program(sans::ring_conversion::kProgram, argc, argv);
}
