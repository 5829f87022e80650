#include "sans/isotropic/program.h"

#include "sans/isotropic/dialogue.h"

namespace sans::isotropic {

namespace {
using platform::Console;

constexpr std::string_view kHelp =
    "rondelb : regroupe des mesures brutes du multidetecteur en spectres I(Q).\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse (les nombres separes par des virgules).\n"
    "Lit    : les mesures X:\\DATA\\ZInnnn.DAT, un masque, C:\\DATA\\SREGV.P.\n"
    "Ecrit  : les spectres Y:\\DATA\\ZInnnn.ee, C:\\DATA\\SREGV.P, les listes imprimees.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "  SANS_PRINTER   fichier de l'imprimante (defaut : $SANS_DRIVES/PRN.TXT)\n";
}  // namespace

void run(Console& console) {
  run_rondelb(console);
}

const platform::Program kProgram = {kName, kHelp, run};

}  // namespace sans::isotropic
