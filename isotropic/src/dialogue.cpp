// The dialogue of rondelb, a state machine over the parameter pass, the series of runs and
// the end. The regrouping arithmetic is in rings.cpp, the streamed operations over the files
// in regrouping.cpp and the layout of SREGV.P in formats/; the steps rondelb shares with
// arcuat are those of regrouping/dialogue_steps.h.
#include "sans/isotropic/dialogue.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sans/file_dialogue/file_dialogue.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/ring_regrouping_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/isotropic/regrouping.h"
#include "sans/isotropic/rings.h"
#include "sans/platform/console.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/printer.h"
#include "sans/regrouping/dialogue_steps.h"
#include "sans/runtime/fortran/cmdlpr.h"
#include "sans/runtime/fortran/conversions.h"
#include "sans/runtime/fortran/number_entry.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::isotropic {

namespace {

using formats::kNoMask;
using formats::kRingRegroupingFile;
using formats::mask_name;
using formats::RecordFile;
using formats::RecordStatus;
using formats::set_mask_name;
using regrouping::PrintMode;
using runtime::fortran::FormatValue;
using runtime::fortran::is_yes;
using runtime::fortran::read_letter;
using runtime::fortran::Template;
using runtime::fortran::truncate_to_int;
using runtime::fortran::write_console;
using runtime::fortran::write_printer;

constexpr std::array<Template, 2> kIntroduction = {
    "(' CE PROGRAMME PERMET DE REGROUPER DE MANIERE')",
    "(' ISOTROPE LES DONNEES BRUTES DU MULTIDETECTEUR. ')"};
constexpr Template kPrintQuestion = "(' RESULTATS SUR IMPRIMANTE ? (O:OUI ,o :RESUME) ')";

constexpr std::array<std::string_view, 9> kLabels = {"ANG0 DEG", "X0  CMS.", "Y0  CMS.",
                                                     "DR  CMS.", "E-D   M.", "LAMBDA A",
                                                     "PREFACTR", "CONCENTR", "4 OU 16K"};

constexpr Template kHelp =
    "('  VOULEZ VOUS MODIFIER CES PARAMETRES ?'/                 "
    "' PARAMETRE N°7: PREFACTEUR DU MONITEUR.'/                        "
    "' PARAMETRE N 9: 64*64 cellules  --- 4K '/                        "
    "'                128*128 cellules --- 16K'/                       "
    "' S ILS SONT TOUS CORRECTS OU '/                                  "
    "' POUR SORTIR DE CETTE PARTIE, TAPEZ  0')";
constexpr Template kRunHeader =
    "(' ***NOM DU FICHIER REGROUPE ',A6,'EXT.= ',I2,             '      ***'//"
    "                                                     "
    "' No SPECTRE =',A6,' TITRE MANIP :',A6,' NOM ECHANTILLON:',A12,/,  "
    "' TEMPS COMPTAGE =',A6,' MONITEUR (N) =',A8,' DATE :',A10         ,/,"
    "                                                               "
    "' VALEUR DU MONITEUR : ',E10.4/                                  "
    "' X0 = ',F5.2,'    Y0 = ',F5.2,'    ANGLE ZERO = ',F5.2,          "
    "/' REGROUPEMENT DELTA-R = ',F5.2,' CMS.'/                         "
    "' LONGEUR E-D =',F6.3,' M.  LONG. D-ONDE = ',F6.3,'A'//           "
    "' TITRE COUR : ',A30,' FICHIER :',F8.4 ,'K ')";
constexpr Template kRingTableHead =
    "(/' \"RAY\" *    Q    *  SOMME / UTIL. *',                    ' INT./MONIT.    ERREUR *'/)";
constexpr Template kRingTableLine =
    "(1X,F5.1,' *',F8.6,' *  ',I4,' / ',I4,' *',                 E10.4,E10.4,' *')";

constexpr std::string_view kDamagedFile = "fichier de regroupement endommage ou incomplet";

[[noreturn]] void damaged_regrouping_file() {
  throw platform::IoError(platform::err::disk_media_error, kRingRegroupingFile, kDamagedFile);
}

enum class Stage { parameter_pass, series, end };

class Rondelb {
 public:
  explicit Rondelb(platform::Console& console) : console_(console) {}

  void run() {
    start();
    Stage stage = Stage::parameter_pass;
    while (stage != Stage::end) {
      stage = stage == Stage::parameter_pass ? parameter_pass() : series();
    }
    throw platform::StopProgram{0, "Stop - Program terminated."};
  }

 private:
  platform::Console& console_;

  // Set once at the start.
  std::string prefix_ = "ZI";
  char input_volume_ = 'C';
  char output_volume_ = 'C';
  PrintMode print_mode_ = PrintMode::none;

  // Parameters and regrouping.
  ParameterRecord params_{};
  ParameterRecord header_copy_{};
  ParameterRecord check_copy_{};
  Detector detector_ = detector_for_mode(0.0f);
  std::string mask_name_ = std::string(kNoMask);
  bool recompute_ = false;
  // A computation of the ring map was refused or did not complete: the ring map in SREGV.P
  // does not belong to the parameters, and must be computed before any series.
  bool map_stale_ = false;
  regrouping::ParameterHelp help_{kHelp};
  std::optional<RecordFile> regrouping_;  // open during a series (the file open flag)
  bool tables_loaded_ = false;
  RingTables tables_;

  // The series.
  std::string title_ = std::string(30, ' ');
  formats::RawFile raw_;
  formats::RawHeader header_;
  formats::CountArea counts_;

  // ---- Start ----

  void start() {
    runtime::fortran::clear_screen(console_);
    const regrouping::Opening opening =
        regrouping::ask_opening(console_, kIntroduction, kPrintQuestion);
    prefix_ = opening.prefix;
    input_volume_ = opening.input_volume;
    output_volume_ = opening.output_volume;
    print_mode_ = opening.print_mode;

    mask_name_ = std::string(kNoMask);
    help_.reset();
    load_parameter_record();
  }

  // The characters kept in values 19 and 20; the zero bytes of a record never written show as
  // blanks, as they did on the screen of the original machine.
  std::string stored_mask_name() const {
    std::string name = mask_name(params_);
    std::replace(name.begin(), name.end(), '\0', ' ');
    return name;
  }

  // The parameter record from SREGV.P, which is created (holding only its marker byte) when
  // it does not exist. A file that is there but is no record file ends the program.
  void load_parameter_record() {
    std::optional<RecordFile> file;
    if (platform::file_exists(kRingRegroupingFile)) {
      file = regrouping::open_regrouping_file(kRingRegroupingFile, kDamagedFile);
    } else {
      file = RecordFile::create(kRingRegroupingFile);
    }
    std::vector<std::uint8_t> bytes;
    if (file->read_record(bytes, formats::kParameterRecordBytes) == RecordStatus::ok) {
      params_ = formats::unpack_parameters(bytes);
    }
    file->close();
  }

  // ---- Parameter pass ----

  Stage parameter_pass() {
    for (;;) {
      const std::string stored = stored_mask_name();
      recompute_ = map_stale_;
      if (regrouping::ask_change_mask(console_, std::string_view(stored).substr(0, 4),
                                      std::string_view(stored).substr(4, 4))) {
        recompute_ = true;
      }

      write_parameter_table();
      help_.show(console_);

      if (!edit_parameters()) continue;  // a parameter number above 9

      write_parameter_table();
      write_console(console_, "(' CONTINUEZ ? (O:OUI)')");
      if (!is_yes(read_letter(console_))) continue;

      confirm_parameters();
      if (recompute_ && !compute_ring_map()) continue;
      return Stage::series;
    }
  }

  void write_parameter_table() {
    regrouping::show_parameter_table(console_, kLabels,
                                     std::span<const float>(params_).first(kLabels.size()));
  }

  // The editing loop; false when the pass must start again (a number above 9).
  bool edit_parameters() {
    for (;;) {
      write_console(console_, "(' NUMERO DU PARAMETRE,VALEUR')");
      runtime::fortran::ValueArray x{};
      runtime::fortran::ENCLA(console_, x);
      const int n = std::max(truncate_to_int(x[0]), 0);
      const float v = x[1];
      if (n == 0) {
        if (!regrouping::concentration_accepted(console_, param(params_, kConcentration))) continue;
        return true;
      }
      if (n > kMode) return false;
      // The angle, the beam centre, the ring width, the distance and the wavelength (1 ... 6)
      // shape the ring map, and so does a detector mode of 4 or 16.
      if (n <= kWavelength || (n == kMode && (v == 4.0f || v == 16.0f))) recompute_ = true;
      params_[static_cast<std::size_t>(n - 1)] = v;
    }
  }

  void confirm_parameters() {
    std::copy_n(params_.begin(), kMode, header_copy_.begin());  // values 1 ... 9
    detector_ = detector_for_mode(param(params_, kMode));
    regrouping_.reset();  // reopened by the next run
  }

  // ---- Computing the ring map ----

  // False when the computation is refused or does not complete: back to the parameter pass,
  // with the ring map marked for recomputation and SREGV.P as it was.
  bool compute_ring_map() {
    map_stale_ = true;
    if (const auto fault = parameter_fault(params_, detector_)) {
      write_console(console_, fault_template(*fault));
      return false;
    }
    write_console(console_, "(' ON CALCULE LE REGROUPEMENT DES CELLULES')");
    std::optional<formats::MaskWalker> walker =
        regrouping::ask_mask(console_, detector_.n, mask_name_, params_);
    if (!walker) return false;
    set_mask_name(params_, mask_name_);

    RecordFile out = RecordFile::create(kRingRegroupingFile);
    RingTables computed;
    if (write_ring_map(params_, detector_, *walker, out, computed) != MapResult::done) {
      write_console(console_,
                    "(' IL Y A UNE ERREUR DANS LES DONEES DU REGROUPEMENT'/      "
                    "' EN MEMOIRE OU LE FICHIER DU MASQUE ')");
      walker->close();
      return false;  // `out` is dropped unclosed: SREGV.P keeps its previous content
    }
    walker->close();
    out.close();
    tables_ = computed;
    tables_loaded_ = true;
    map_stale_ = false;
    return true;
  }

  // ---- Series ----

  Stage series() {
    for (;;) {
      const std::optional<regrouping::RunRange> range = regrouping::ask_run_range(console_);
      if (!range) return Stage::end;
      title_ = regrouping::ask_title(console_);
      if (!regrouping::for_each_run(*range, [this](std::int32_t n) { return regroup_run(n); })) {
        return Stage::parameter_pass;
      }
      switch (regrouping::ask_after_series(console_)) {
        case regrouping::AfterSeries::end:
          return Stage::end;
        case regrouping::AfterSeries::change_parameters:
          regrouping_.reset();
          return Stage::parameter_pass;
        case regrouping::AfterSeries::another_series:
          break;
      }
    }
  }

  // One run; false when SREGV.P does not belong to the parameters (back to the parameter pass).
  bool regroup_run(int n) {
    if (!regrouping_) regrouping_ = regrouping::open_regrouping_file(kRingRegroupingFile, kDamagedFile);
    regrouping_->rewind();
    std::vector<std::uint8_t> bytes;
    const bool read = regrouping_->read_record(bytes, formats::kParameterRecordBytes) == RecordStatus::ok;
    if (read) check_copy_ = formats::unpack_parameters(bytes);
    if (!read || !same_regrouping(params_, check_copy_)) {
      write_console(console_, "(' IL Y A UNE FAUTE DANS L ECRITURE ')");
      params_ = check_copy_;
      return false;
    }

    const std::string name = formats::FINAM(n, input_volume_, prefix_);
    if (file_dialogue::viopnd(console_, raw_, name, header_) != 0) return true;
    if (!regrouping::raw_run_whole(console_, name, detector_.count_records())) {
      raw_.close();
      return true;
    }

    // The monitor field is in the header just read; a run whose field is not a number ends the
    // program once the run has been found.
    const auto monitor_count = formats::monitor_count(header_);
    std::optional<float> monitor;
    if (monitor_count) monitor = monitor_value(*monitor_count, param(params_, kPrefactor));
    const RegroupedRun regrouped = regroup_raw_run(
        *regrouping_, raw_, detector_, header_, counts_,
        [this]() -> const RingTables* {
          if (!tables_loaded_) {
            auto tables = read_tables(*regrouping_);
            if (!tables) return nullptr;
            tables_ = *tables;
            tables_loaded_ = true;
          }
          return &tables_;
        },
        monitor);
    if (regrouped.status != SumResult::ok) damaged_regrouping_file();
    regrouping_->rewind();

    regrouping::report_found(console_, name);
    if (!monitor) {
      write_console(console_, "(' LE MONITEUR N EST PAS UN NOMBRE ENTIER : ',A8)",
                    {header_.field(31, 38)});
      raw_.close();
      throw platform::StopProgram{2, ""};
    }
    const RunSpectrum& spectrum = regrouped.spectrum;

    // Values 1 ... 6 of the spectrum's header as they stand now (7 ... 9 as confirmed).
    std::copy_n(params_.begin(), kWavelength, header_copy_.begin());
    const std::int32_t points = std::clamp(tables_.highest, 0, kRings);
    const std::optional<regrouping::StoredSpectrum> stored =
        regrouping::store_spectrum(console_, name, points, header_copy_, tables_.mean_q,
                                   spectrum.intensity, spectrum.error, output_volume_, header_);
    if (stored) {
      if (print_mode_ != PrintMode::none) print_listing(*stored, *monitor, spectrum);
      regrouping::report_created(console_, *stored);
    }
    raw_.close();
    return true;
  }

  // ---- Printer listing ----

  void print_listing(const regrouping::StoredSpectrum& stored, float monitor,
                     const RunSpectrum& spectrum) {
    platform::Printer printer;
    std::vector<FormatValue> head = regrouping::listing_head(stored, header_);
    head.insert(head.end(),
                {monitor, param(params_, kX0), param(params_, kY0), param(params_, kAngle),
                 param(params_, kRingWidth), param(params_, kDistance), param(params_, kWavelength),
                 std::string_view(title_), param(params_, kMode)});
    write_printer(printer, kRunHeader, head);
    if (!recompute_) {
      const std::string stored = stored_mask_name();
      write_printer(printer, "(' FICHIER DU MASQUE: ',2A4/)",
                    {std::string_view(stored).substr(0, 4), std::string_view(stored).substr(4, 4)});
    } else {
      write_printer(printer, "(' FICHIER DU MASQUE: ',A8)", {std::string_view(mask_name_)});
    }
    if (print_mode_ == PrintMode::full) {
      write_printer(printer, kRingTableHead);
      const int highest = std::clamp(tables_.highest, 0, kRings);
      for (int l = 1; l <= highest; ++l) {
        const auto i = static_cast<std::size_t>(l - 1);
        write_printer(printer, kRingTableLine,
                      {tables_.radius[i], tables_.mean_q[i], std::int32_t{tables_.in_disc[i]},
                       std::int32_t{tables_.good[i]}, spectrum.intensity[i], spectrum.error[i]});
      }
    }
    printer.close();
  }
};

}  // namespace

void run_rondelb(platform::Console& console) {
  Rondelb program(console);
  program.run();
}

}  // namespace sans::isotropic
