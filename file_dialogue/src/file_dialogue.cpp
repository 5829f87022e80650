#include "sans/file_dialogue/file_dialogue.h"

#include "sans/formats/mask_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/formats/spectrum_id.h"
#include "sans/platform/console.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::file_dialogue {

using runtime::fortran::write_console;

int viopnd(platform::Console& console, formats::RawFile& raw, std::string_view name,
           formats::RawHeader& header) {
  const std::string field = formats::raw_name_field(name);
  write_console(console, "(' FICHIER A OUVRIR ',A30)", {std::string_view(field)});
  switch (raw.open(field, header)) {
    case formats::RawOpenStatus::opened:
      return 0;
    case formats::RawOpenStatus::missing:
      write_console(console, "(' CE FICHIER N EXISTE PAS ')");
      return -1;
    case formats::RawOpenStatus::not_opened:
      write_console(console, "(' ERREUR OUVERTURE FICHIER ')");
      return -1;
  }
  return -1;
}

void PCRSV(platform::Console& console, std::int32_t& status, std::int32_t /*mode*/,
           std::string_view raw_name, std::string& spectrum_name, std::int32_t& extension,
           std::int32_t points, std::span<const float> parameters, std::span<const float> x,
           std::span<const float> y, std::span<const float> error, char volume,
           const formats::RawHeader& header) {
  const formats::SpectrumWriteResult result =
      formats::write_run_spectrum(raw_name, points, parameters, x, y, error, volume, header);
  if (!result.spectrum_name.empty()) {
    spectrum_name = result.spectrum_name;
    extension = result.extension;
  }
  switch (result.status) {
    case formats::SpectrumWriteStatus::written:
      status = 0;
      return;
    case formats::SpectrumWriteStatus::not_created: {
      // The I/O layer's report of the file that could not be written.
      console.end_record();
      console.write(std::string(result.error ? result.error->what() : "") + "\n");
      status = 1;
      return;
    }
    case formats::SpectrumWriteStatus::no_free_name:
      break;
  }
  write_console(console, "(' FAITES DU MENAGE SUR VOTRE DISQUE !!!')");
  status = -1;
  throw platform::StopProgram(0, "Stop - Program terminated.");
}

int mdmas1(platform::Console& console, std::span<std::int16_t> mask, int nw, int x, int y) {
  const int status = formats::eliminate_cell_bit(mask, nw, x, y);
  if (status != 0) report_mask_value_error(console);
  return status;
}

void report_mask_value_error(platform::Console& console) {
  write_console(console, "(' ERREUR VALEUR MASQUE')");
}

std::optional<std::string> ask_spectrum_identifier(runtime::basic::Screen& screen) {
  return formats::make_spectrum_identifier(screen.input(kSpectrumIdentifierPrompt));
}

}  // namespace sans::file_dialogue
