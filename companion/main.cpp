// sans: the suite's files for today's tools.
#include "sans/companion/cli.h"

int main(int argc, char** argv) {
  return sans::companion::main(argc, argv);
}
