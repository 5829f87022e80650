#include "sans/anisotropic/program.h"

#include "sans/anisotropic/arcuat.h"

namespace sans::anisotropic {

namespace {
using platform::Console;

constexpr std::string_view kHelp =
    "arcuat : regroupe des mesures brutes en secteurs angulaires : spectres I(phi).\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse (les nombres separes par des virgules).\n"
    "Lit    : les mesures X:\\DATA\\ZInnnn.DAT, un masque, C:\\DATA\\SREGA.P.\n"
    "Ecrit  : les spectres Y:\\DATA\\ZInnnn.ee, C:\\DATA\\SREGA.P, les listes imprimees.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "  SANS_PRINTER   fichier de l'imprimante (defaut : $SANS_DRIVES/PRN.TXT)\n";
}  // namespace

void run(Console& console) {
  run_arcuat(console);
}

const platform::Program kProgram = {kName, kHelp, run};

}  // namespace sans::anisotropic
