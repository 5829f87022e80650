// The main line of tessel: a state machine over the steps of the dialogue.
#include "sans/mask_editor/editor.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "sans/formats/record_file.h"
#include "sans/mask_editor/operations.h"
#include "sans/mask_editor/picture.h"
#include "sans/platform/console.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/runtime/fortran/cmdlpr.h"
#include "sans/runtime/fortran/number_entry.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::mask_editor {

namespace {

using runtime::fortran::FormatValue;
using runtime::fortran::Template;
using runtime::fortran::write_console;

constexpr Template kBanner =
    "(1X,' CE PROGRAMME PERMET DE CREER UN FICHIER  \"MASQUE\"'/"
    "' UTILISE  DANS LES PROGRAMMES RONDEL ,ARCUAT OU DUSKEN'/"
    "' POUR ELIMINER DES CELLULES LORS DES REGROUPEMENTS '/' DES DONNEES. ')";
constexpr Template kSizeQuestion =
    "(1X,' FICHIER MASQUE :',/ ,1X,' 128*128 :(0)   64*64:(1)  ? (RETURN: (0) )')";
constexpr Template kFirstMenu =
    "(5X,' OPT.=1  FIN ',/,5X,' OPT.=2  CREER UN ' 'NOUVEAU FICHIER MASQUE',/,5X,' OPT.=3 "
    "MODIFIER UN FICHIER' ' MASQUE EXISTANT')";
constexpr Template kEditMenu =
    "(1X,' OPT.=1    FIN'/1X,' OPT.=2     ELIMINER UNE LIGNE Y '/"
    "1X,' OPT.=3    ELIMINER UNE COLONNE X'/1X,' OPT.=4    ELIMINER UN SECTEUR ANGULAIRE '/"
    "1X,' OPT.=5    ELIMINER UNE CELLULE '/1X,' OPT.=6    ELIMINER UN RECTANGLE '/"
    "1X,' OPT.=7    CONSERVER UN RECTANGLE \" DECALE\" '/1X,' OPT.=8    ELIMINER UN ROND '/"
    "1X,' OPT.=9    VISU DES BONNES CELLULES DU MASQUE')";
constexpr Template kLoadName = "(1X,' NOM DU FICHIER MASQUE A MODIFIER ex:MAUVAI ?')";
constexpr Template kLoadVolume =
    "(1X,' NOM DU VOLUME SUR LEQUEL LE FICHIER MASQUE : ',8A1,/ , ' EST STOCKE ?  ex: A B C ou "
    "D (RETURN C:\\DATA)'/)";
constexpr Template kMissing =
    "(1X,' LE FICHIER MASQUE ',A16,' N EXISTE PAS .'/ ,' VOUS ALLEZ CREER UN NOUVEAU "
    "FICHIER.')";
constexpr Template kFound = "(1X,' NOUS AVONS TROUVE LE FICHIER ',A16,'.')";
constexpr Template kReadError = "(' ERREUR LECTURE FICHIER MASQUE')";
constexpr Template kRename =
    "(1X,' VOULEZ VOUS DONNER UN NOUVEAU NOM AU FICHIER ',/ ' MASQUE QUE VOUS VENEZ DE "
    "MODIFIER ? (O:OUI) ')";
constexpr Template kSaveName = "(/,' DONNEZ UN NOM AU FICHIER MASQUE (RETURN :FIN) '/)";
constexpr Template kSaveVolume =
    "(1X,' NOM DU VOLUME SUR LEQUEL VOUS VOULEZ STOCKER' / ' LE FICHIER MASQUE ?  ex: A B C ou "
    "D (RETURN C:\\DATA)'/)";
constexpr Template kExists = "(1X,' LE FICHIER ',A16,' EXISTE DEJA ')";
constexpr Template kWriteError = "(' ERREUR ECRITURE FICHIER MASQUE')";
constexpr Template kSaved = "(' FICHIER MASQUE : ',A16,' ENREGISTRE '/)";
constexpr Template kShowQuestion = "(' VISUALISATION DU MASQUE SUR ECRAN (O:OUI) ')";

enum class Step {
  start,
  banner,
  detector_size,
  first_menu,
  load_stored_mask,
  edit_menu,
  edit_option,
  end_of_editing,
};

[[noreturn]] void normal_end() {
  throw platform::StopProgram(0, "Stop - Program terminated.");
}
[[noreturn]] void stop_10() {
  throw platform::StopProgram(10, "10");
}

int read_option(platform::Console& console) {
  runtime::fortran::ValueArray x{};
  runtime::fortran::ENCLA(console, x);
  return truncate_to_int(x[0]);
}

// Reads the 8 name characters with "(8A1)" into characters 9 ... 16 of the name; false on an
// input error.
bool read_name_characters(platform::Console& console, std::string& name) {
  std::array<char, 8> chars{};
  chars.fill(' ');
  std::vector<runtime::fortran::FormatTarget> targets;
  for (char& c : chars) targets.emplace_back(std::span<char>(&c, 1));
  if (runtime::fortran::read_console(console, "(8A1)", targets) != runtime::fortran::ReadStatus::ok)
    return false;
  name.replace(8, 8, chars.data(), chars.size());
  return true;
}

bool no_name(const std::string& name) {
  return name[8] == ' ' && name[9] == ' ';
}

void read_volume(platform::Console& console, std::string& name) {
  const char volume = runtime::fortran::read_letter(console);
  name[0] = volume == ' ' ? 'C' : volume;
}

// A file that exists but is not a mask file cannot be opened: the program ends with the I/O
// layer's report, saying why.
[[noreturn]] void refuse_mask_file(const std::string& name) {
  int number = 0;
  (void)formats::RecordFile::open_existing(name, &number);
  const std::string_view shown = platform::trim_trailing_blanks(name);
  if (number == formats::RecordFile::wrong_marker || number == 0) {
    throw platform::IoError(platform::err::path_file_access, shown,
                            "ce n'est pas un fichier masque : son premier octet n'est pas 4B");
  }
  throw platform::IoError(number, shown);
}

using runtime::fortran::clear_screen;

// Loading a stored mask. Returns the next step.
Step load_stored_mask(platform::Console& console, EditorState& state) {
  for (;;) {
    write_console(console, kLoadName);
    if (!read_name_characters(console, state.name)) continue;
    if (no_name(state.name)) return Step::banner;
    std::vector<FormatValue> chars;
    runtime::fortran::append_chars(chars, std::string_view(state.name).substr(8, 8));
    write_console(console, kLoadVolume, chars);
    read_volume(console, state.name);
    if (!platform::file_exists(state.name)) {
      write_console(console, kMissing, {std::string_view(state.name)});
      state.name.replace(8, 8, "00000000");
      state.first_option = 2;
      return Step::edit_menu;
    }
    write_console(console, kFound, {std::string_view(state.name)});
    switch (formats::read_mask_file(state.name, state.mask)) {
      case formats::MaskFileStatus::ok:
        return Step::edit_menu;
      case formats::MaskFileStatus::not_opened:
        refuse_mask_file(state.name);
      case formats::MaskFileStatus::read_error:
        write_console(console, kReadError);
        state.file_error = true;
        return Step::start;
    }
    return Step::start;
  }
}

// One option of the edit menu. Returns the next step.
Step edit_option(platform::Console& console, EditorState& state) {
  write_console(console, "(' OPTION   ? ')");
  switch (read_option(console)) {
    case 1:
      return Step::end_of_editing;
    case 2:
      eliminate_rows(console, state);
      break;
    case 3:
      eliminate_columns(console, state);
      break;
    case 4:
      eliminate_angular_sector(console, state);
      break;
    case 5:
      eliminate_cells(console, state);
      break;
    case 6:
      eliminate_rectangles(console, state);
      break;
    case 7:
      keep_tilted_strip(console, state);
      break;
    case 8:
      eliminate_round(console, state);
      break;
    case 9:
      visums(console, state.mask, state.n, state.name);
      break;
    default:
      return Step::edit_option;
  }
  return Step::edit_menu;
}

// The end of editing, saving, and the display of the saved mask.
[[noreturn]] void end_of_editing(platform::Console& console, EditorState& state) {
  if (!state.modified) normal_end();
  auto mode = formats::MaskWriteMode::create_new;
  if (state.first_option == 3) {
    write_console(console, kRename);
    if (!runtime::fortran::is_yes(runtime::fortran::read_letter(console)))
      mode = formats::MaskWriteMode::replace;
  }
  if (mode == formats::MaskWriteMode::replace && !formats::RecordFile::open_existing(state.name)) {
    // The stored mask is opened again as a record file before it is replaced.
    refuse_mask_file(state.name);
  }
  // The file appears, or replaces the stored one, only once every record is written. The
  // edit is never thrown away: a mask that cannot be written, or a new name that another
  // program took meanwhile, asks for a name again (an empty name ends with the stop code).
  for (;;) {
    if (mode == formats::MaskWriteMode::create_new) {
      write_console(console, kSaveName);
      if (!read_name_characters(console, state.name)) continue;
      if (no_name(state.name)) stop_10();
      write_console(console, kSaveVolume);
      read_volume(console, state.name);
      if (platform::file_exists(state.name)) {
        write_console(console, kExists, {std::string_view(state.name)});
        continue;
      }
    }
    state.file_error = false;
    int error = 0;
    if (formats::write_mask_file(state.name, state.mask, mode, &error)) break;
    if (mode == formats::MaskWriteMode::create_new && error == platform::err::file_already_exists) {
      write_console(console, kExists, {std::string_view(state.name)});
      continue;
    }
    write_console(console, kWriteError);
    state.file_error = true;
    mode = formats::MaskWriteMode::create_new;
  }
  write_console(console, kSaved, {std::string_view(state.name)});
  write_console(console, kShowQuestion);
  if (runtime::fortran::read_letter(console) == 'O')
    visums(console, state.mask, state.n, state.name);
  normal_end();
}

}  // namespace

void EditorState::reset() {
  modified = false;
  file_error = false;
  first_option = 0;
  set_size(128);
}

void EditorState::set_size(int size) {
  n = size == 64 ? 64 : 128;
  nn = n * n;
  nm1 = n - 1;
  nw = n / 8;
  mask.reset(n);
}

void run_tessel(platform::Console& console) {
  EditorState state;
  Step step = Step::start;
  for (;;) {
    switch (step) {
      case Step::start:
        state.reset();
        step = Step::banner;
        break;
      case Step::banner:
        write_console(console, kBanner);
        step = Step::detector_size;
        break;
      case Step::detector_size:
        write_console(console, kSizeQuestion);
        state.set_size(read_option(console) == 1 ? 64 : 128);
        step = Step::first_menu;
        break;
      case Step::first_menu:
        write_console(console, kFirstMenu);
        write_console(console, "(' OPTION  ? ')");
        switch (read_option(console)) {
          case 1:
            normal_end();
          case 2:
            state.first_option = 2;
            step = Step::edit_menu;
            break;
          case 3:
            state.first_option = 3;
            step = Step::load_stored_mask;
            break;
          default:
            step = Step::banner;
            break;
        }
        break;
      case Step::load_stored_mask:
        step = load_stored_mask(console, state);
        break;
      case Step::edit_menu:
        clear_screen(console);
        write_console(console, kEditMenu);
        step = Step::edit_option;
        break;
      case Step::edit_option:
        step = edit_option(console, state);
        break;
      case Step::end_of_editing:
        end_of_editing(console, state);
    }
  }
}

}  // namespace sans::mask_editor
