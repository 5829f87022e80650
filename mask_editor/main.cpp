// tessel: creates or modifies the mask of the bad cells of the multidetector.
#include "sans/mask_editor/editor.h"
#include "sans/platform/console.h"

namespace {
// The text of --help and -h: what the program does, reads and writes, and its environment.
constexpr const char* kHelp =
    "tessel : cree ou modifie le masque des mauvaises cellules du multidetecteur.\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse (les nombres separes par des virgules).\n"
    "Lit    : un masque a modifier, X:\\DATA\\<nom>.\n"
    "Ecrit  : le masque X:\\DATA\\<nom> ; les images tessel-<n>.png.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "  SANS_GRAPHICS  png (defaut), tek (codes Tektronix sur la sortie standard,\n"
    "                 pour xterm -t) ou window (l'image aussi dans une fenetre)\n"
    "  SANS_PICTURES  repertoire des images (defaut : le repertoire courant)\n"
    "Options : -h, --help cette aide ; --version la version.\n";
}  // namespace

int main(int argc, char** argv) {
  return sans::platform::run_program("tessel", kHelp, argc, argv,
                                     [] { sans::tessel::run_tessel(); });
}
