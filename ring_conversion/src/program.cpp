#include "sans/ring_conversion/program.h"

#include "sans/ring_conversion/kopia.h"
#include "sans/runtime/basic/screen.h"

namespace sans::ring_conversion {

namespace {
using platform::Console;
using runtime::basic::Screen;

constexpr std::string_view kHelp =
    "kopia : convertit les mesures du detecteur a anneaux en spectres.\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse.\n"
    "Lit    : les mesures E:\\DATA\\LAnnnn.\n"
    "Ecrit  : les spectres A:\\DATA\\LAnnnn.ee.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n";
}  // namespace

void run(Console& console) {
  Screen screen(console);
  Kopia(screen).run();
}

const platform::Program kProgram = {kName, kHelp, run};

}  // namespace sans::ring_conversion
