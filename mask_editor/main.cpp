// tessel: creates or modifies the mask of the bad cells of the multidetector.
#include "sans/mask_editor/editor.h"
#include "sans/platform/console.h"

int main(int argc, char** argv) {
  return sans::platform::run_program("tessel", argc, argv, [] { sans::tessel::run_tessel(); });
}
