// arcuat: anisotropic regrouping of raw multidetector runs into I(phi) spectra.
#include "sans/anisotropic/arcuat.h"
#include "sans/platform/console.h"

namespace {
// The text of --help and -h: what the program does, reads and writes, and its environment.
constexpr const char* kHelp =
    "arcuat : regroupe des mesures brutes en secteurs angulaires : spectres I(phi).\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse (les nombres separes par des virgules).\n"
    "Lit    : les mesures X:\\DATA\\ZInnnn.DAT, un masque, C:\\DATA\\SREGA.P.\n"
    "Ecrit  : les spectres Y:\\DATA\\ZInnnn.ee, C:\\DATA\\SREGA.P, les listes imprimees.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "  SANS_PRINTER   fichier de l'imprimante (defaut : $SANS_DRIVES/PRN.TXT)\n"
    "Options : -h, --help cette aide ; --version la version.\n";
}  // namespace

int main(int argc, char** argv) {
  return sans::platform::run_program("arcuat", kHelp, argc, argv,
                                     [] { sans::anisotropic::run_arcuat(); });
}
