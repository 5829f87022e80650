#include "sans/regrouping/dialogue_steps.h"

#include <algorithm>
#include <cmath>

#include "sans/file_dialogue/file_dialogue.h"
#include "sans/formats/spectrum_file.h"
#include "sans/platform/console.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/runtime/fortran/conversions.h"
#include "sans/runtime/fortran/number_entry.h"

namespace sans::regrouping {

using runtime::fortran::FormatValue;
using runtime::fortran::is_yes;
using runtime::fortran::read_chars;
using runtime::fortran::read_letter;
using runtime::fortran::write_console;

Opening ask_opening(platform::Console& console,
                    std::span<const runtime::fortran::Template> introduction,
                    const runtime::fortran::Template& print_question) {
  Opening opening;
  for (const runtime::fortran::Template& line : introduction) write_console(console, line);
  write_console(console, "(' NOM DE LA MANIP ? TOZI TOVA (RETURN:TOZI) ')");
  const std::string experiment = read_chars(console, 4);
  opening.prefix = experiment[0] == ' ' ? std::string("ZI") : experiment.substr(2, 2);

  write_console(console, "(' NOM DU VOLUME OU LES SPECTRES A TRAITER  ')");
  write_console(console, R"T((' SONT STOCKES ex:A B C  ou D (RETURN :C\DATA\)'))T");
  opening.input_volume = volume_letter(read_letter(console));

  write_console(console, "(' NOM DU VOLUME SUR LEQUEL VOUS VOULEZ STOCKER ')");
  write_console(console, "(' LES FICHIERS REGROUPES ?.')");
  write_console(console, R"T((' ex:A B ou C (RETURN:C:\DATA) .'))T");
  opening.output_volume = volume_letter(read_letter(console));

  write_console(console, print_question);
  const char print = read_letter(console);
  opening.print_mode = print == 'O'   ? PrintMode::full
                       : print == 'o' ? PrintMode::summary
                                      : PrintMode::none;
  return opening;
}

char volume_letter(char answer) {
  return answer == ' ' ? 'C' : answer;
}

bool ask_change_mask(platform::Console& console, const FormatValue& first_half,
                     const FormatValue& second_half) {
  write_console(console, "(' NOM DU FICHIER DE MASQUE EN MEMOIRE : ',2A4/)",
                {first_half, second_half});
  write_console(console, "(' VOULEZ-VOUS CHANGER LE FICHIER DE MASQUE ? (O:OUI) ')");
  return is_yes(read_letter(console));
}

void show_parameter_table(platform::Console& console, std::span<const std::string_view> labels,
                          std::span<const float> values) {
  std::vector<FormatValue> items;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    items.emplace_back(static_cast<std::int32_t>(i + 1));
    items.emplace_back(labels[i]);
    items.emplace_back(values[i]);
  }
  write_console(
      console,
      "(' LES PARAMETRES DE REGROUPEMENT EN MEMOIRE SONT :'/       (2(I3,2X,A8,' = ',F8.4,8X)))",
      items);
}

void ParameterHelp::show(platform::Console& console) {
  if (shown_ <= 3) write_console(console, *text_);
  ++shown_;
}

std::optional<formats::MaskWalker> ask_mask(platform::Console& console, int n,
                                            std::string& mask_name,
                                            formats::RegroupingParameters& params) {
  for (;;) {
    write_console(console,
                  "(' DONNEZ LE NOM DU FICHIER DU MASQUE  '/                   "
                  "' ex: MASQM ( RETURN   POUR AUCUN)  ')");
    mask_name = std::string(formats::kNoMask);
    const std::string name = read_chars(console, 8);
    if (name[0] == ' ') return formats::MaskWalker(n);
    mask_name = name;
    write_console(
        console,
        R"T((' NOM DU VOLUME OU EST LE FICHIER MASQUE ?'/                '  ex: A  B  C ou D   (RETURN : C\DATA)'))T");
    const char volume = volume_letter(read_letter(console));
    auto walker = formats::MaskWalker::open(formats::mask_file_name(volume, name), n);
    if (!walker) continue;
    formats::set_mask_name(params, mask_name);
    write_console(console, "(1X,' CONTINUEZ ? (O:OUI) ')");
    if (!is_yes(read_letter(console))) {
      walker->close();
      return std::nullopt;
    }
    return walker;
  }
}

std::optional<RunRange> ask_run_range(platform::Console& console) {
  write_console(console,
                "(' DONNEZ LES NUMEROS DE VOS EXPERIENCES '/                 "
                "' PREMIER FICHIER,DERNIER FICHIER ex:500,510 (-1 :FIN)')");
  runtime::fortran::ValueArray x{};
  runtime::fortran::ENCLA(console, x);
  RunRange range;
  range.first = runtime::fortran::truncate_to_int(x[0]);
  if (range.first <= 0) return std::nullopt;
  range.last = std::max(runtime::fortran::truncate_to_int(x[1]), range.first);
  range.last = std::min(range.last, std::max(range.first, std::int32_t{9999}));
  return range;
}

std::string ask_title(platform::Console& console) {
  write_console(console, "(' TITRE GENERAL'/' (30 CARACTRES) : ')");
  return read_chars(console, 30);
}

AfterSeries ask_after_series(platform::Console& console) {
  write_console(console, "(' REGROUPER UNE AUTRE SERIE DE SPECTRES ? (O:OUI) :')");
  if (!is_yes(read_letter(console))) return AfterSeries::end;
  write_console(console, "(' CHANGER LES PARAMETRES OU LE MASQUE (O:OUI) : ')");
  return is_yes(read_letter(console)) ? AfterSeries::change_parameters
                                      : AfterSeries::another_series;
}

formats::RecordFile open_regrouping_file(std::string_view dos_name,
                                         std::string_view not_a_record_file) {
  int error = 0;
  std::optional<formats::RecordFile> file = formats::RecordFile::open_existing(dos_name, &error);
  if (!file) {
    if (error == formats::RecordFile::wrong_marker) {
      throw platform::IoError(platform::err::disk_media_error, dos_name, not_a_record_file);
    }
    throw platform::IoError(error, dos_name);
  }
  return std::move(*file);
}

bool raw_run_whole(platform::Console& console, std::string_view raw_name, int count_records) {
  const std::uint64_t needed =
      static_cast<std::uint64_t>(count_records + 1) * formats::kRawRecordBytes;
  std::uint64_t length = 0;
  try {
    length = platform::File::open_read(platform::trim_trailing_blanks(raw_name)).size();
  } catch (const platform::IoError&) {
    length = 0;
  }
  if (length >= needed) return true;
  write_console(console, "(' LE FICHIER ',A30/' EST INCOMPLET : FICHIER NON TRAITE')", {raw_name});
  return false;
}

bool concentration_accepted(platform::Console& console, float concentration) {
  if (runtime::fortran::write_internal(8, "(F8.4)", {concentration}).find('*') ==
      std::string::npos) {
    return true;
  }
  write_console(console, "(' CONCENTRATION TROP GRANDE POUR LE FICHIER (F8.4) .Recommencez ')");
  return false;
}

void report_found(platform::Console& console, std::string_view raw_name) {
  write_console(console, "(' ON A TROUVE LE FICHIER ',A30)", {raw_name});
}

std::optional<StoredSpectrum> store_spectrum(platform::Console& console, std::string_view raw_name,
                                             std::int32_t points, std::span<const float> parameters,
                                             std::span<const float> x, std::span<const float> y,
                                             std::span<const float> error, char volume,
                                             const formats::RawHeader& header) {
  const auto count = static_cast<std::size_t>(std::max(points, std::int32_t{0}));
  for (std::span<const float> values : {x, y, error}) {
    const std::span<const float> used = values.first(std::min(count, values.size()));
    if (!std::all_of(used.begin(), used.end(), [](float v) { return std::isfinite(v); })) {
      write_console(console, "(' VALEURS NON FINIES POUR ',A30/' SPECTRE NON CREE')", {raw_name});
      return std::nullopt;
    }
  }
  std::int32_t status = 0;
  StoredSpectrum stored;
  try {
    file_dialogue::PCRSV(console, status, 1, raw_name, stored.name, stored.extension, points,
                         parameters, x, y, error, volume, header);
  } catch (const platform::StopProgram& stop) {
    // No free extension: the series could not be finished, which the status tells.
    throw platform::StopProgram(2, stop.line());
  }
  if (status != 0) return std::nullopt;
  return stored;
}

void report_created(platform::Console& console, const StoredSpectrum& spectrum) {
  write_console(console, "(1X,' FICHIER  ',A6,'   EXT.= ',I2,' CREE',/)",
                {std::string_view(spectrum.name), spectrum.extension});
}

std::vector<FormatValue> listing_head(const StoredSpectrum& spectrum,
                                      const formats::RawHeader& header) {
  std::vector<FormatValue> head = {std::string_view(spectrum.name), spectrum.extension};
  for (std::string_view field : header.listing_fields()) head.emplace_back(field);
  return head;
}

}  // namespace sans::regrouping
