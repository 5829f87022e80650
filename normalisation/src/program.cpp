#include "sans/normalisation/program.h"

#include "sans/normalisation/corrix.h"
#include "sans/runtime/basic/screen.h"

namespace sans::normalisation {

namespace {
using platform::Console;
using runtime::basic::Screen;

constexpr std::string_view kHelp =
    "corrix : normalise des spectres I(Q) et soustrait les bruits de fond.\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse (certains choix d'une seule touche).\n"
    "Lit    : C:\\DATA\\corrix.asc, les spectres X:\\DATA\\ZInnnn.ee.\n"
    "Ecrit  : le resultat ZInnnn.kk, le fichier ZInnnn.Ekk, C:\\DATA\\corrix.asc,\n"
    "         le rapport sur l'imprimante.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "  SANS_PRINTER   fichier de l'imprimante (defaut : $SANS_DRIVES/PRN.TXT)\n";
}  // namespace

void run(Console& console) {
  Screen screen(console);
  run_corrix(screen);
}

const platform::Program kProgram = {kName, kHelp, run};

}  // namespace sans::normalisation
