#include "sans/plotting/program.h"

#include "sans/plotting/grafel.h"
#include "sans/runtime/basic/screen.h"

namespace sans::plotting {

namespace {
using platform::Console;
using runtime::basic::Screen;

constexpr std::string_view kHelp =
    "grafel : trace des spectres (Guinier, Zimm, Kratky ...), ajuste une droite.\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse (les menus d'une seule touche).\n"
    "Lit    : C:\\DATA\\grafelea.asc, jusqu'a dix spectres X:\\DATA\\ZInnnn.ee.\n"
    "Ecrit  : les images grafel-<n>.png, les points transformes ZI9000.kk,\n"
    "         C:\\DATA\\grafelea.asc.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "  SANS_GRAPHICS  png (defaut) ou window (l'image aussi dans une fenetre)\n"
    "  SANS_PICTURES  repertoire des images (defaut : le repertoire courant)\n";
}  // namespace

void run(Console& console) {
  Screen screen(console);
  run_grafel(screen);
}

const platform::Program kProgram = {kName, kHelp, run};

}  // namespace sans::plotting
