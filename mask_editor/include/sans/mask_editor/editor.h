// The dialogue of tessel, the mask editor: detector size, first menu, loading a stored mask,
// the edit menu with the cell operations and the display, and saving.
#pragma once

#include <string>

#include "sans/formats/mask_file.h"
#include "sans/platform/console.h"

namespace sans::mask_editor {

// The state of one run of the editor.
struct EditorState {
  formats::Mask mask{128};
  int n = 128;           // detector size
  int nn = 16384;        // n * n
  int nm1 = 127;         // n - 1, shown in the prompts
  int nw = 16;           // mask words per row
  int first_option = 0;  // 3 when a stored mask was loaded
  bool modified = false;
  bool file_error = false;
  std::string name = "C:\\DATA\\00000000";  // the 16-character mask file name

  // Everything back to the start (the name excepted), an empty 128 x 128 mask.
  void reset();
  // The detector size 128 or 64 and the numbers that follow from it; an empty mask.
  void set_size(int size);
};

// The operations of the edit menu (options 2 ... 8), each with its prompts and refusals on
// `console`. Each
// returns to the edit menu, or ends the program with the stop code 10 when a cell cannot be
// eliminated.
void eliminate_rows(platform::Console& console, EditorState& state);            // 2
void eliminate_columns(platform::Console& console, EditorState& state);         // 3
void eliminate_angular_sector(platform::Console& console, EditorState& state);  // 4
void eliminate_cells(platform::Console& console, EditorState& state);           // 5
void eliminate_rectangles(platform::Console& console, EditorState& state);      // 6
void keep_tilted_strip(platform::Console& console, EditorState& state);         // 7
void eliminate_round(platform::Console& console, EditorState& state);           // 8

// The whole program; ends by throwing sans::platform::StopProgram (status 0 with "Stop -
// Program terminated.", or 10 with "10").
[[noreturn]] void run_tessel(platform::Console& console);

}  // namespace sans::mask_editor
