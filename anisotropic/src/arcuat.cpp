// The arcuat dialogue: start, parameter menu, sector map, series of runs. Each stage is a
// member function that returns the stage to go to next; the steps arcuat shares with rondelb
// are those of regrouping/dialogue_steps.h.
#include "sans/anisotropic/arcuat.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sans/anisotropic/sectors.h"
#include "sans/file_dialogue/file_dialogue.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/platform/console.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/printer.h"
#include "sans/regrouping/dialogue_steps.h"
#include "sans/formats/regrouping_file.h"
#include "sans/formats/sector_regrouping_file.h"
#include "sans/runtime/fortran/cmdlpr.h"
#include "sans/runtime/fortran/conversions.h"
#include "sans/runtime/fortran/number_entry.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::anisotropic {

namespace {

using formats::kSectorRegroupingFile;
using runtime::fortran::FormatValue;
using runtime::fortran::Template;
using runtime::fortran::write_console;
using runtime::fortran::write_printer;

// Screen and printer templates of arcuat's own steps.
namespace text {
constexpr std::array<Template, 3> kIntroduction = {
    "(' CE PROGRAMME PERMET DE DETERMINER L INTENSITE ')",
    "(' LE LONG D UN ANNEAU DU MULTIDETECTEUR REPERE ')",
    "(' PAR PHI1,PHI2,DPHI,R MOYEN ET dR .  '/)"};
constexpr Template kPrinting = "(' RESULTATS SUR IMPRIMANTE ? (O:OUI o:RESUME) ')";
constexpr Template kHelp =
    "('  VOULEZ VOUS MODIFIER CES PARAMETRES ?'/                 "
    "' PARAMETRE N°11: PREFACTEUR DU MONITEUR.'/                       "
    "' PARAMETRE N 8: 64*64 cellules  --- 4K '/                        "
    "'                128*128 cellules --- 16K'/                       "
    "' S ILS SONT TOUS CORRECTS OU '/                                  "
    "' POUR SORTIR CETTE PARTIE, TAPEZ  0')";
constexpr Template kParameterNumber = "(' NUMERO DU PARAMETRE,VALEUR')";
constexpr Template kPhiOrder = "(' PHI2 <= PHI1 .Recommencez ')";
constexpr Template kPhiWrong = "(' PHI1,PHI2,dPHI incorrects')";
constexpr Template kZeroDistance = "(' DISTANCE E-D OU LONGUEUR D ONDE NULLE .Recommencez ')";
constexpr Template kContinue = "(' CONTINUEZ ? (O:OUI)')";
constexpr Template kComputing = "(' ON CALCULE LE REGROUPEMENT DES CELLULES')";
constexpr Template kMaskReadError =
    "(' IL Y A UNE ERREUR DANS LES DONEES DU REGROUPEMENT'/      "
    "' EN MEMOIRE OU LE FICHIER DU MASQUE ')";
constexpr Template kWriteFault = "(' IL Y A UNE FAUTE DANS L ECRITURE ')";
constexpr Template kReadError = "(' ERREUR DANS LA LECTURE DE ',A30,' CODE=',I6)";
constexpr Template kDamagedFile =
    R"T((' LE FICHIER C:\DATA\SREGA.P EST INCOMPLET OU ABIME :'/' ON RECALCULERA LE REGROUPEMENT DES CELLULES'))T";
constexpr Template kBadMonitor =
    "(' LE MONITEUR DE ',A30/' N EST PAS UN NOMBRE ENTIER : FICHIER NON TRAITE')";
constexpr Template kRunHeader =
    "('  TRAITEMENT PAR LE PROGRAMME ARCUAT '//                  "
    "' ***NOM DU FICHIER REGROUPE ',A6,'EXT.= ',I2,                    "
    "'      ***'//                                                     "
    "' No SPECTRE =',A6,' TITRE MANIP :',A6,' NOM ECHANTILLON:',A12,/,  "
    "' TEMPS COMPTAGE =',A6,' MONITEUR (N) =',A8,' DATE :',A10         ,/,"
    "                                                               "
    "' VALEUR DU MONITEUR : ',F13.2/                                  "
    "' X0 = ',F5.2,'    Y0 = ',F5.2,/                                  "
    "' R MOYEN    = ',F5.2,' CMS.','   DELTA-R = ',F5.2,' CMS.'/       "
    "' PHI1 =',F5.1,'   PHI2=',F5.1,'   DPHI=',F6.3, ' DEGRES'/        "
    "' LONGEUR E-D =',F6.3,' M.  LONG. D-ONDE = ',F6.3,'A'/            "
    "' Q MOYEN  =',F8.6,' +- DELTA-Q=',F8.6,//                         "
    "' TITRE COUR : ',A30,' FICHIER :',F8.4,' K')";
constexpr Template kMaskLineComputed = "(' FICHIER DU MASQUE: ',A8)";
constexpr Template kMaskLineStored = "(' FICHIER DU MASQUE: ',2A4/)";
constexpr Template kTableTitle =
    R"T((/' " N " *  PHI    *  SOMME / UTIL. *',' INT./MONIT.    ERREUR *'/))T";
constexpr Template kTableLine =
    "(1X,F5.1,' *',F8.2,' *  ',I4,' / ',I4,' *',                 F12.4,F12.4,' *')";
}  // namespace text

constexpr std::array<std::string_view, kParameterTableSize> kLabels = {
    "PHI1 DEG", "PHI2 DEG", "DPHI DEG", "Rmoy CMS", "DR   CMS", "X0   CMS",
    "Y0   CMS", "4K 16K  ", "E-D   M.", "LAMBDA A", "PREFACTR", "CONCENTR"};

// The parameters compared with record 1 of the regrouping file before every run: those that
// shape the sector map. Y0 and the detector mode shape it as much as the others: a change of
// them whose recomputation was dropped (the operator went back to the menu) must not regroup
// with the old map. The distance does not (a cell's sector depends on its angle and radius
// only), so a new E-D alone goes into the spectra and the listing without a recomputation.
constexpr std::array<int, 9> kComparedParameters = {
    kPhi1, kPhi2, kDeltaPhi, kMeanRadius, kRadiusWidth, kX0, kY0, kMode, kMaskNameFirst};

[[noreturn]] void normal_end() {
  throw platform::StopProgram(0, "Stop - Program terminated.");
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

class Arcuat {
 public:
  explicit Arcuat(platform::Console& console) : console_(console) {}

  void run() {
    start();
    Stage stage = Stage::menu;
    for (;;) {
      switch (stage) {
        case Stage::menu:
          stage = menu();
          break;
        case Stage::sector_map:
          stage = sector_map();
          break;
        case Stage::series:
          stage = series();
          break;
      }
    }
  }

 private:
  platform::Console& console_;

  enum class Stage { menu, sector_map, series };
  enum class RunOutcome { next, back_to_menu };

  // The opening questions and the stored parameters.
  void start() {
    runtime::fortran::clear_screen(console_);
    const regrouping::Opening opening =
        regrouping::ask_opening(console_, text::kIntroduction, text::kPrinting);
    prefix_ = opening.prefix;
    input_volume_ = opening.input_volume;
    output_volume_ = opening.output_volume;
    print_mode_ = opening.print_mode;

    runtime::fortran::clear_screen(console_);
    mask_name_ = std::string(formats::kNoMask);
    help_.reset();

    if (!platform::file_exists(kSectorRegroupingFile)) {
      formats::RecordFile::create(kSectorRegroupingFile).close();
    }
    formats::RecordFile file = open_parameter_file_once();
    formats::read_parameters(file, p_);
    file.close();
  }

  // The mask question, the parameter table and its editing, the checks and the confirmation.
  Stage menu() {
    recompute_ = map_stale_;
    if (regrouping::ask_change_mask(console_, P(p_, kMaskNameFirst), P(p_, kMaskNameSecond))) {
      recompute_ = true;
    }

    show_parameters();
    help_.show(console_);

    for (;;) {
      write_console(console_, text::kParameterNumber);
      runtime::fortran::ValueArray x{};
      runtime::fortran::ENCLA(console_, x);
      const std::int32_t n = runtime::fortran::truncate_to_int(x[0]);
      const float v = x[1];
      if (n < 0) throw platform::StopProgram(1, "1");
      if (n > kParameterTableSize) return Stage::menu;
      if (n > 0) {
        if (n <= kMode) recompute_ = true;
        P(p_, n) = v;
        continue;
      }
      if (parameters_accepted()) break;
    }

    show_parameters();
    write_console(console_, text::kContinue);
    if (!runtime::fortran::is_yes(runtime::fortran::read_letter(console_))) return Stage::menu;

    geometry_ = derive_geometry(p_);
    const float title_word = writer_[kWriterTitle];
    writer_ = writer_parameters(p_, "", 0.0f);
    writer_[kWriterTitle] = title_word;
    parameter_file_open_ = false;
    return recompute_ ? Stage::sector_map : Stage::series;
  }

  // The checks of the confirmed parameters: PHI1 below PHI2, a sector count within the
  // tables (a DPHI of 0 is taken as 1). A distance or a wavelength of 0 would make the mean Q
  // meaningless (a division by zero), so they are refused here as well.
  bool parameters_accepted() {
    if (P(p_, kDeltaPhi) == 0.0f) P(p_, kDeltaPhi) = 1.0f;
    const float ns = std::trunc((P(p_, kPhi2) - P(p_, kPhi1)) / P(p_, kDeltaPhi));
    if (!(P(p_, kPhi1) < P(p_, kPhi2))) {
      write_console(console_, text::kPhiOrder);
      return false;
    }
    if (ns > static_cast<float>(kMaxSectors) || ns == 1.0f) {
      write_console(console_, text::kPhiWrong);
      return false;
    }
    if (P(p_, kDistance) == 0.0f || P(p_, kWavelength) == 0.0f) {
      write_console(console_, text::kZeroDistance);
      return false;
    }
    return regrouping::concentration_accepted(console_, P(p_, kConcentration));
  }

  void show_parameters() {
    regrouping::show_parameter_table(console_, kLabels,
                                     std::span<const float>(p_).first(kLabels.size()));
  }

  // The mask, then the sector map and the tables into the regrouping file.
  Stage sector_map() {
    write_console(console_, text::kComputing);
    tables_.clear();

    std::optional<formats::MaskWalker> walker =
        regrouping::ask_mask(console_, geometry_.detector.n, mask_name_, p_);
    if (!walker) {
      // The tables were cleared above and no map was computed: the next confirmation
      // computes it again, as after a failed mask read, rather than regrouping with empty
      // tables.
      tables_in_memory_ = false;
      map_stale_ = true;
      return Stage::menu;
    }
    set_mask_name(p_, mask_name_);

    open_parameter_file();
    formats::RecordFile& file = *parameter_file_;
    formats::write_parameters(file, p_);
    const SectorMapStatus status = compute_sector_map(
        p_, geometry_, *walker,
        [&file](std::span<const std::int16_t> record) { formats::write_map_record(file, record); }, tables_);
    walker->close();
    if (status == SectorMapStatus::mask_read_error) {
      write_console(console_, text::kMaskReadError);
      close_parameter_file();
      tables_in_memory_ = false;
      map_stale_ = true;
      return Stage::menu;
    }
    formats::write_summary(file, tables_);
    close_parameter_file();
    tables_in_memory_ = true;
    map_stale_ = false;
    return Stage::series;
  }

  // Series of runs until the operator leaves.
  Stage series() {
    for (;;) {
      const std::optional<regrouping::RunRange> range = regrouping::ask_run_range(console_);
      if (!range) normal_end();
      title_ = regrouping::ask_title(console_);
      writer_[kWriterTitle] = writer_parameters(p_, title_.substr(0, 4), 0.0f)[kWriterTitle];

      if (!parameter_file_open_) {
        open_parameter_file();
        parameter_file_open_ = true;
      }
      const bool series_done = regrouping::for_each_run(
          *range, [this](std::int32_t run) { return regroup_run(run) == RunOutcome::next; });
      if (!series_done) return Stage::menu;

      switch (regrouping::ask_after_series(console_)) {
        case regrouping::AfterSeries::end:
          normal_end();
        case regrouping::AfterSeries::change_parameters:
          close_parameter_file();
          parameter_file_open_ = false;
          return Stage::menu;
        case regrouping::AfterSeries::another_series:
          break;
      }
    }
  }

  // One run: the stored parameters checked, the run read and regrouped in sectors, its
  // spectrum stored and listed.
  RunOutcome regroup_run(int run) {
    formats::RecordFile& file = *parameter_file_;
    file.rewind();
    const bool stored_read = formats::read_parameters(file, q_) == formats::RecordStatus::ok;
    const std::string name = formats::FINAM(run, input_volume_, prefix_);
    bool differs = !stored_read;
    for (const int i : kComparedParameters) differs = differs || !same_bits(P(p_, i), P(q_, i));
    if (differs) {
      write_console(console_, text::kWriteFault);
      p_ = q_;
      return RunOutcome::back_to_menu;
    }

    if (file_dialogue::viopnd(console_, raw_, name, header_) != 0) return RunOutcome::next;
    raw_.close();
    if (!regrouping::raw_run_whole(console_, name, geometry_.detector.count_records())) {
      return RunOutcome::next;
    }
    // The monitor count is the divisor of every intensity: a run whose monitor field is not an
    // integer is reported and left out rather than stored with a wrong normalisation.
    const std::optional<std::int32_t> monitor = formats::monitor_count(header_);
    if (!monitor) {
      write_console(console_, text::kBadMonitor, {std::string_view(name)});
      return RunOutcome::next;
    }

    const float m = monitor_value(*monitor, P(p_, kPrefactor));
    const RegroupedRun regrouped = regroup_raw_run(
        geometry_, name, m,
        [&file](std::span<std::int16_t> record) { return formats::read_map_record(file, record); },
        [this, &file]() -> const SectorTables* {
          if (!tables_in_memory_) {
            if (!formats::read_summary(file, tables_)) return nullptr;
            tables_in_memory_ = true;
          }
          return &tables_;
        });
    if (regrouped.status == RunStatus::read_failed) {
      write_console(console_, text::kReadError,
                    {std::string_view(name), std::int32_t{regrouped.read_status}});
      throw platform::StopProgram(77, "77");
    }
    if (regrouped.status == RunStatus::map_damaged) return damaged_parameter_file();

    file.rewind();
    regrouping::report_found(console_, name);

    writer_[kWriterMonitor] = m;
    const SectorSpectrum& spectrum = regrouped.spectrum;
    const std::optional<regrouping::StoredSpectrum> stored = regrouping::store_spectrum(
        console_, name, static_cast<std::int32_t>(spectrum.phi.size()), writer_, spectrum.phi,
        spectrum.intensity, spectrum.error, output_volume_, header_);
    if (stored) {
      if (print_mode_ != regrouping::PrintMode::none) print_listing(*stored, m, spectrum);
      regrouping::report_created(console_, *stored);
    }
    return RunOutcome::next;
  }

  // A sector map or summary record of the regrouping file is missing or damaged: the map is
  // computed again at the next confirmation instead of regrouping with it.
  RunOutcome damaged_parameter_file() {
    write_console(console_, text::kDamagedFile);
    close_parameter_file();
    parameter_file_open_ = false;
    tables_in_memory_ = false;
    map_stale_ = true;
    return RunOutcome::back_to_menu;
  }

  void print_listing(const regrouping::StoredSpectrum& stored, float monitor,
                     const SectorSpectrum& spectrum) {
    platform::Printer printer;
    std::vector<FormatValue> head = regrouping::listing_head(stored, header_);
    head.insert(head.end(),
                {monitor, P(p_, kX0), P(p_, kY0), P(p_, kMeanRadius), P(p_, kRadiusWidth),
                 P(p_, kPhi1), P(p_, kPhi2), P(p_, kDeltaPhi), P(p_, kDistance), P(p_, kWavelength),
                 geometry_.mean_q, geometry_.delta_q, std::string_view(title_), P(p_, kMode)});
    write_printer(printer, text::kRunHeader, head);
    if (recompute_) {
      write_printer(printer, text::kMaskLineComputed, {std::string_view(mask_name_)});
    } else {
      write_printer(printer, text::kMaskLineStored,
                    {P(p_, kMaskNameFirst), P(p_, kMaskNameSecond)});
    }
    if (print_mode_ == regrouping::PrintMode::full) {
      write_printer(printer, text::kTableTitle);
      for (std::size_t i = 0; i < spectrum.phi.size(); ++i) {
        write_printer(printer, text::kTableLine,
                      {tables_.kf[i], tables_.phi[i], std::int32_t{tables_.n_all[i]},
                       std::int32_t{tables_.n_good[i]}, spectrum.intensity[i], spectrum.error[i]});
      }
    }
    printer.close();
  }

  // The regrouping file opened as an existing record file; a file that cannot be opened ends
  // the program with the I/O layer's report.
  static formats::RecordFile open_parameter_file_once() {
    return regrouping::open_regrouping_file(kSectorRegroupingFile, "pas un fichier d enregistrements");
  }

  // Every opening closes the file first if it is still open.
  void open_parameter_file() {
    close_parameter_file();
    parameter_file_ = open_parameter_file_once();
  }

  void close_parameter_file() {
    if (parameter_file_ && parameter_file_->is_open()) parameter_file_->close();
    parameter_file_.reset();
  }

  // Volumes, experiment letters and printer mode.
  char input_volume_ = 'C';
  char output_volume_ = 'C';
  std::string prefix_ = "ZI";
  regrouping::PrintMode print_mode_ = regrouping::PrintMode::none;

  // Parameters in memory, the copy read back before every run, and what is derived from them.
  Parameters p_{};
  Parameters q_{};
  Geometry geometry_{};
  std::array<float, kWriterValues> writer_{};
  SectorTables tables_{};

  std::string mask_name_ = std::string(formats::kNoMask);
  bool recompute_ = false;
  // A computation of the sector map was refused or did not complete, or the map in SREGA.P
  // is damaged: it must be computed again before any series.
  bool map_stale_ = false;
  regrouping::ParameterHelp help_{text::kHelp};
  bool parameter_file_open_ = false;
  bool tables_in_memory_ = false;
  std::string title_ = std::string(30, ' ');

  std::optional<formats::RecordFile> parameter_file_;
  formats::RawFile raw_;
  formats::RawHeader header_;
};

}  // namespace

void run_arcuat(platform::Console& console) {
  Arcuat program(console);
  program.run();
}

}  // namespace sans::anisotropic
