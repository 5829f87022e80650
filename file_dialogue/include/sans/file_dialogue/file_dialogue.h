// The programs' words around the stored files, under the names of the old routines. Each
// wrapper calls the silent reader or writer of formats/ and says on the console what the old
// routine said: the messages, the questions and the ends of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sans/formats/raw_file.h"
#include "sans/platform/console.h"
#include "sans/runtime/basic/screen.h"

namespace sans::file_dialogue {

// Writes " FICHIER A OUVRIR " and the 30-character name on `console`, then opens the raw file and reads its
// header into `header` (RawFile::open). Returns 0 when the file is open and the header read,
// -1 after " CE FICHIER N EXISTE PAS " (no such file) or " ERREUR OUVERTURE FICHIER " (it
// cannot be opened). A file too short for its header record throws sans::platform::IoError.
int viopnd(platform::Console& console, formats::RawFile& raw, std::string_view name,
           formats::RawHeader& header);

// Writes the spectrum of one run (formats::write_run_spectrum, which gives the meaning of the
// arguments); what it tells goes to `console`.
//   status         out: 0 written; 1 not created (the I/O layer's report is then on the
//                  console); -1 no free name
//   mode           always 1 (write a spectrum file); not examined
//   spectrum_name  out: characters 9 ... 14 of the name used (e.g. "ZI0500")
//   extension      out: the extension number used, 0 ... 99
// When all 100 extensions are taken it writes " FAITES DU MENAGE SUR VOTRE DISQUE !!!" and
// throws sans::platform::StopProgram{0, "Stop - Program terminated."}.
void PCRSV(platform::Console& console, std::int32_t& status, std::int32_t mode,
           std::string_view raw_name, std::string& spectrum_name, std::int32_t& extension,
           std::int32_t points, std::span<const float> parameters, std::span<const float> x,
           std::span<const float> y, std::span<const float> error, char volume,
           const formats::RawHeader& header);

// Eliminates cell (x, y) of the mask words (formats::eliminate_cell_bit); a cell that cannot
// be eliminated gets " ERREUR VALEUR MASQUE" and status 1.
int mdmas1(platform::Console& console, std::span<std::int16_t> mask, int nw, int x, int y);
// mdmas1's message, for a caller that eliminated the cell itself and got status 1.
void report_mask_value_error(platform::Console& console);

// The prompt of the spectrum identifier; the screen adds "? " after it.
inline constexpr std::string_view kSpectrumIdentifierPrompt = "Numero du spectre . extension";
// Asks "Numero du spectre . extension? " and completes the answer
// (formats::make_spectrum_identifier).
std::optional<std::string> ask_spectrum_identifier(runtime::basic::Screen& screen);

}  // namespace sans::file_dialogue
