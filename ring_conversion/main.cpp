// kopia: converts the runs of the ring detector into spectrum files of the suite.
#include "sans/platform/console.h"
#include "sans/ring_conversion/kopia.h"
#include "sans/runtime/basic/screen.h"

namespace {
// The text of --help and -h: what the program does, reads and writes, and its environment.
constexpr const char* kHelp =
    "kopia : convertit les mesures du detecteur a anneaux en spectres.\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse.\n"
    "Lit    : les mesures E:\\DATA\\LAnnnn.\n"
    "Ecrit  : les spectres A:\\DATA\\LAnnnn.ee.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "Options : -h, --help cette aide ; --version la version.\n";
}  // namespace

int main(int argc, char** argv) {
  return sans::platform::run_program("kopia", kHelp, argc, argv, [] {
    sans::platform::Screen screen;
    sans::ring_conversion::Kopia(screen).run();
  });
}
