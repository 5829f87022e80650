#include "sans/mask_editor/program.h"

#include "sans/mask_editor/editor.h"

namespace sans::mask_editor {

namespace {
using platform::Console;

constexpr std::string_view kHelp =
    "tessel : cree ou modifie le masque des mauvaises cellules du multidetecteur.\n"
    "Programme a dialogue, sans argument : les reponses sont lues sur l'entree\n"
    "standard, une ligne par reponse (les nombres separes par des virgules).\n"
    "Lit    : un masque a modifier, X:\\DATA\\<nom>.\n"
    "Ecrit  : le masque X:\\DATA\\<nom> ; les images tessel-<n>.png.\n"
    "Environnement :\n"
    "  SANS_DRIVES    repertoire des lecteurs (defaut : le repertoire courant)\n"
    "  SANS_GRAPHICS  png (defaut), tek (codes Tektronix sur la sortie standard,\n"
    "                 pour xterm -t) ou window (l'image aussi dans une fenetre)\n"
    "  SANS_PICTURES  repertoire des images (defaut : le repertoire courant)\n";
}  // namespace

void run(Console& console) {
  run_tessel(console);
}

const platform::Program kProgram = {kName, kHelp, run};

}  // namespace sans::mask_editor
