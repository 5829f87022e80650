// The dialogues of the cell operations: prompts, refusals and the loops of options 2 ... 8.
#include <cmath>

#include "sans/file_dialogue/file_dialogue.h"
#include "sans/mask_editor/editor.h"
#include "sans/mask_editor/operations.h"
#include "sans/platform/console.h"
#include "sans/runtime/fortran/number_entry.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::mask_editor {

namespace {

using runtime::fortran::Template;
using runtime::fortran::ValueArray;
using runtime::fortran::write_console;

constexpr Template kBackToMenu = "('  TAPEZ -1 POUR REVENIR AU MENU .')";

ValueArray read_numbers(platform::Console& console) {
  ValueArray x{};
  runtime::fortran::ENCLA(console, x);
  return x;
}

// A cell that cannot be eliminated ends the program at once, without saving.
void check(platform::Console& console, int status) {
  if (status == 0) return;
  file_dialogue::report_mask_value_error(console);
  throw platform::StopProgram(10, "10");
}

bool in_detector(const EditorState& state, int x, int y) {
  return x >= 0 && y >= 0 && x <= state.nm1 && y <= state.nm1;
}

}  // namespace

void eliminate_cells(platform::Console& console, EditorState& state) {
  write_console(console, "(' COORDONNEES DE LA CELLULE A ELIMINER .')");
  write_console(console, "(1X,'  DE 0 A ',I3,'  ex: 0,10 . ')", {state.nm1});
  write_console(console, "(' TAPEZ -1 POUR REVENIR AU MENU .')");
  for (;;) {
    write_console(console, "(1X,' X ,Y ? '/)");
    const ValueArray u = read_numbers(console);
    const int x = truncate_to_int(u[0]);
    const int y = truncate_to_int(u[1]);
    if (x == -1) return;
    if (!in_detector(state, x, y)) continue;
    state.modified = true;
    check(console, eliminate_cell(state.mask, x, y));
  }
}

void eliminate_rows(platform::Console& console, EditorState& state) {
  for (;;) {
    write_console(console, "(1X,' No DE LA LIGNE A ELIMINER ( 0 A ',I3,' )  ex: 31 ')",
                  {state.nm1});
    write_console(console, kBackToMenu);
    for (;;) {
      write_console(console, "(1X,'LIGNE NUMERO ? ')");
      const int y = truncate_to_int(read_numbers(console)[0]);
      if (y == -1) return;
      if (y < 0 || y > state.nm1) break;  // the full prompt again
      state.modified = true;
      check(console, eliminate_row(state.mask, y));
    }
  }
}

void eliminate_columns(platform::Console& console, EditorState& state) {
  write_console(console, "(1X,' No DE LA COLONNE A ELIMINER ( 0 A ',I3,' )  ex:31 ')", {state.nm1});
  write_console(console, kBackToMenu);
  for (;;) {
    write_console(console, "(1X,'COLONNE NUMERO ? ')");
    const int x = truncate_to_int(read_numbers(console)[0]);
    if (x == -1) return;
    if (x < 0 || x > state.nm1) continue;  // only the short question again
    state.modified = true;
    check(console, eliminate_column(state.mask, x));
  }
}

void eliminate_rectangles(platform::Console& console, EditorState& state) {
  for (;;) {
    write_console(
        console,
        "(' 0 <= X <= ',I3,'   0 <= Y <= ',I3/ ' DONNEZ XMIN , XMAX , YMIN , YMAX A ELIMINER '/"
        " ' TAPEZ -1 POUR REVENIR AU MENU '/)",
        {state.nm1, state.nm1});
    const ValueArray u = read_numbers(console);
    const int xmin = truncate_to_int16(u[0]);
    const int xmax = truncate_to_int16(u[1]);
    const int ymin = truncate_to_int16(u[2]);
    const int ymax = truncate_to_int16(u[3]);
    if (xmin == -1) return;
    const bool outside = xmin < 0 || xmax < 0 || ymin < 0 || ymax < 0 || xmin > state.nm1 ||
                         xmax > state.nm1 || ymin > state.nm1 || ymax > state.nm1;
    if (outside || xmin > xmax || ymin > ymax) {
      write_console(console, "(' ERREUR ENTREE')");
      continue;
    }
    state.modified = true;
    check(console, eliminate_rectangle(state.mask, xmin, xmax, ymin, ymax));
  }
}

void eliminate_angular_sector(platform::Console& console, EditorState& state) {
  int x0 = 0;
  int y0 = 0;
  do {  // no upper limit: the origin may lie beyond the detector
    write_console(console, "(' X0,Y0 CELLULE ORIGINE  (  ex: 10,20 ) ')");
    const ValueArray u = read_numbers(console);
    x0 = truncate_to_int(u[0]);
    y0 = truncate_to_int(u[1]);
  } while (y0 < 0 || x0 < 0);
  state.modified = true;
  float phi1 = 0;
  float phi2 = 0;
  for (;;) {
    write_console(console, "('  ENTREZ LES LIMITES DU SECTEUR EN DEGRES ')");
    write_console(console, "('  DANS LEQUEL  LES CELLULES SONT MAUVAISES.')");
    write_console(console, "(' PHI1 ,PHI2 COMPRIS ENTRE -90° ET +90 °. ')");
    const ValueArray u = read_numbers(console);
    phi1 = u[0];
    phi2 = u[1];
    if (phi1 > phi2) {
      write_console(console, "('  PH1 > PH2 ')");
      continue;
    }
    phi1 = to_radians(phi1);
    phi2 = to_radians(phi2);
    if (std::fabs(phi2 - phi1) > kPi) {
      write_console(console, "('  DELPHI > 180 ° ')");
      continue;
    }
    break;
  }
  check(console, eliminate_sector(state.mask, x0, y0, phi1, phi2));
}

void keep_tilted_strip(platform::Console& console, EditorState& state) {
  state.modified = true;
  float alpha = 0;
  do {  // -90 and +90 are asked again
    write_console(console,
                  "(1X,' ANGLE D INCLINAISON ( -90 < <90 )PAR RAPPORT '/ ' A 0 Degrés? ')");
    alpha = to_radians(read_numbers(console)[0]);
  } while (std::fabs(alpha) >= kPi / 2.0f);
  int x1 = 0;
  int y1 = 0;
  do {
    write_console(console,
                  "(1X,' COORDONNEES X,Y (DE 0 à ',I3,' ) D UNE CELLULE'/ ' QUELCONQUE SUR LE BORD "
                  "INFERIEUR DU RECTANGLE '/ ' A CONSERVER ?  ex: 10,20 ')",
                  {state.nm1});
    const ValueArray u = read_numbers(console);
    x1 = truncate_to_int(u[0]);
    y1 = truncate_to_int(u[1]);
  } while (!in_detector(state, x1, y1));
  write_console(
      console,
      "(1X,' LARGEUR DU SECTEUR RECTANGULAIRE A CONSERVER?',/ ' (EN NOMBRE DE CELLULES ).')");
  const float width = read_numbers(console)[0];
  check(console, keep_strip(state.mask, strip_through(alpha, x1, y1, width)));
}

void eliminate_round(platform::Console& console, EditorState& state) {
  int x0 = 0;
  int y0 = 0;
  do {
    write_console(console, "(' COORDONNEES X0,Y0 DE LA CELLULE ORIGINE ')");
    write_console(console, "('   (  ex: 10,20 ) ')");
    const ValueArray u = read_numbers(console);
    x0 = truncate_to_int(u[0]);
    y0 = truncate_to_int(u[1]);
  } while (!in_detector(state, x0, y0));
  state.modified = true;
  write_console(console, "('  RAYON (EN NOMBRE DE CELLULES) DU SECTEUR ')");
  write_console(console, "('  CIRCULAIRE A ELIMINER.')");
  const float r = read_numbers(console)[0];
  check(console, eliminate_disc(state.mask, x0, y0, r));
}

}  // namespace sans::mask_editor
