// tessel: creates or modifies the mask of the bad cells of the multidetector.
#include "sans/mask_editor/program.h"

int main(int argc, char** argv) {
  return sans::platform::run_program(sans::mask_editor::kProgram, argc, argv);
}
