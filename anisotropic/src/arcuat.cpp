// The arcuat dialogue: start, parameter menu, sector map, series of runs. Each stage is a
// member function that returns the stage to go to next.
#include "sans/anisotropic/arcuat.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sans/anisotropic/parameter_file.h"
#include "sans/anisotropic/sectors.h"
#include "sans/formats/block_reader.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/platform/console.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/printer.h"
#include "sans/runtime/fortran/cmdlpr.h"
#include "sans/runtime/fortran/number_entry.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::anisotropic {

namespace {

using common::FormatValue;
using common::write_console;
using common::write_printer;

// Screen and printer templates.
namespace text {
constexpr std::string_view kIntro1 = "(' CE PROGRAMME PERMET DE DETERMINER L INTENSITE ')";
constexpr std::string_view kIntro2 = "(' LE LONG D UN ANNEAU DU MULTIDETECTEUR REPERE ')";
constexpr std::string_view kIntro3 = "(' PAR PHI1,PHI2,DPHI,R MOYEN ET dR .  '/)";
constexpr std::string_view kExperiment = "(' NOM DE LA MANIP ? TOZI TOVA (RETURN:TOZI) ')";
constexpr std::string_view kInputVolume1 = "(' NOM DU VOLUME OU LES SPECTRES A TRAITER  ')";
constexpr std::string_view kInputVolume2 =
    R"T((' SONT STOCKES ex:A B C  ou D (RETURN :C\DATA\)'))T";
constexpr std::string_view kOutputVolume1 = "(' NOM DU VOLUME SUR LEQUEL VOUS VOULEZ STOCKER ')";
constexpr std::string_view kOutputVolume2 = "(' LES FICHIERS REGROUPES ?.')";
constexpr std::string_view kOutputVolume3 = R"T((' ex:A B ou C (RETURN:C:\DATA) .'))T";
constexpr std::string_view kPrinting = "(' RESULTATS SUR IMPRIMANTE ? (O:OUI o:RESUME) ')";
constexpr std::string_view kMaskInMemory = "(' NOM DU FICHIER DE MASQUE EN MEMOIRE : ',2A4/)";
constexpr std::string_view kChangeMask = "(' VOULEZ-VOUS CHANGER LE FICHIER DE MASQUE ? (O:OUI) ')";
constexpr std::string_view kParameterTable =
    "(' LES PARAMETRES DE REGROUPEMENT EN MEMOIRE SONT :'/       (2(I3,2X,A8,' = ',F8.4,8X)))";
constexpr std::string_view kHelp =
    "('  VOULEZ VOUS MODIFIER CES PARAMETRES ?'/                 "
    "' PARAMETRE N°11: PREFACTEUR DU MONITEUR.'/                       "
    "' PARAMETRE N 8: 64*64 cellules  --- 4K '/                        "
    "'                128*128 cellules --- 16K'/                       "
    "' S ILS SONT TOUS CORRECTS OU '/                                  "
    "' POUR SORTIR CETTE PARTIE, TAPEZ  0')";
constexpr std::string_view kParameterNumber = "(' NUMERO DU PARAMETRE,VALEUR')";
constexpr std::string_view kPhiOrder = "(' PHI2 <= PHI1 .Recommencez ')";
constexpr std::string_view kPhiWrong = "(' PHI1,PHI2,dPHI incorrects')";
constexpr std::string_view kZeroDistance =
    "(' DISTANCE E-D OU LONGUEUR D ONDE NULLE .Recommencez ')";
constexpr std::string_view kContinue = "(' CONTINUEZ ? (O:OUI)')";
constexpr std::string_view kComputing = "(' ON CALCULE LE REGROUPEMENT DES CELLULES')";
constexpr std::string_view kMaskName =
    "(' DONNEZ LE NOM DU FICHIER DU MASQUE  '/                   "
    "' ex: MASQM ( RETURN   POUR AUCUN)  ')";
constexpr std::string_view kMaskVolume =
    R"T((' NOM DU VOLUME OU EST LE FICHIER MASQUE ?'/                '  ex: A  B  C ou D   (RETURN : C\DATA)'))T";
constexpr std::string_view kMaskContinue = "(1X,' CONTINUEZ ? (O:OUI) ')";
constexpr std::string_view kMaskReadError =
    "(' IL Y A UNE ERREUR DANS LES DONEES DU REGROUPEMENT'/      "
    "' EN MEMOIRE OU LE FICHIER DU MASQUE ')";
constexpr std::string_view kRunNumbers =
    "(' DONNEZ LES NUMEROS DE VOS EXPERIENCES '/                 "
    "' PREMIER FICHIER,DERNIER FICHIER ex:500,510 (-1 :FIN)')";
constexpr std::string_view kTitle = "(' TITRE GENERAL'/' (30 CARACTRES) : ')";
constexpr std::string_view kWriteFault = "(' IL Y A UNE FAUTE DANS L ECRITURE ')";
constexpr std::string_view kReadError = "(' ERREUR DANS LA LECTURE DE ',A30,' CODE=',I6)";
constexpr std::string_view kFound = "(' ON A TROUVE LE FICHIER ',A30)";
constexpr std::string_view kCreated = "(1X,' FICHIER  ',A6,'   EXT.= ',I2,' CREE',/)";
constexpr std::string_view kAnotherSeries =
    "(' REGROUPER UNE AUTRE SERIE DE SPECTRES ? (O:OUI) :')";
constexpr std::string_view kChangeParameters =
    "(' CHANGER LES PARAMETRES OU LE MASQUE (O:OUI) : ')";
constexpr std::string_view kDamagedFile =
    R"T((' LE FICHIER C:\DATA\SREGA.P EST INCOMPLET OU ABIME :'/' ON RECALCULERA LE REGROUPEMENT DES CELLULES'))T";
constexpr std::string_view kBadMonitor =
    "(' LE MONITEUR DE ',A30/' N EST PAS UN NOMBRE ENTIER : FICHIER NON TRAITE')";

constexpr std::string_view kRunHeader =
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
constexpr std::string_view kMaskLineComputed = "(' FICHIER DU MASQUE: ',A8)";
constexpr std::string_view kMaskLineStored = "(' FICHIER DU MASQUE: ',2A4/)";
constexpr std::string_view kTableTitle =
    R"T((/' " N " *  PHI    *  SOMME / UTIL. *',' INT./MONIT.    ERREUR *'/))T";
constexpr std::string_view kTableLine =
    "(1X,F5.1,' *',F8.2,' *  ',I4,' / ',I4,' *',                 F12.4,F12.4,' *')";
}  // namespace text

constexpr std::array<std::string_view, 12> kLabels = {
    "PHI1 DEG", "PHI2 DEG", "DPHI DEG", "Rmoy CMS", "DR   CMS", "X0   CMS",
    "Y0   CMS", "4K 16K  ", "E-D   M.", "LAMBDA A", "PREFACTR", "CONCENTR"};

// The parameters compared with record 1 of the regrouping file before every run. Y0 (7) and
// the detector mode (8) shape the sector map as much as the others: a change of them whose
// recomputation was dropped (the operator went back to the menu) must not regroup with the
// old map.
constexpr std::array<int, 10> kComparedParameters = {1, 2, 3, 4, 5, 6, 7, 8, 9, 19};

constexpr std::string_view kNoMask = "*AUCUN* ";

void clear_screen() {
  common::cmdlpr(std::string("CLS") + std::string(117, ' '));
}

char volume_letter(char answer) {
  return answer == ' ' ? 'C' : answer;
}

[[noreturn]] void normal_end() {
  throw platform::StopProgram(0, "Stop - Program terminated.");
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

class Arcuat {
 public:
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
  enum class Stage { menu, sector_map, series };
  enum class RunOutcome { next, back_to_menu };

  // Steps 1 to 9: the volumes, the printing mode and the stored parameters.
  void start() {
    clear_screen();
    write_console(text::kIntro1);
    write_console(text::kIntro2);
    write_console(text::kIntro3);

    write_console(text::kExperiment);
    const std::string experiment = common::read_chars(4);
    letters_ = experiment[0] == ' ' ? std::string("ZI") : experiment.substr(2, 2);

    write_console(text::kInputVolume1);
    write_console(text::kInputVolume2);
    input_volume_ = volume_letter(common::read_letter());

    write_console(text::kOutputVolume1);
    write_console(text::kOutputVolume2);
    write_console(text::kOutputVolume3);
    output_volume_ = volume_letter(common::read_letter());

    write_console(text::kPrinting);
    const char printing = common::read_letter();
    printing_ = printing == 'O' ? 1 : printing == 'o' ? 2 : 0;

    clear_screen();
    mask_name_ = std::string(kNoMask);
    help_count_ = 0;

    if (!platform::file_exists(kParameterFileName)) {
      common::RecordFile::create(kParameterFileName).close();
    }
    common::RecordFile file = open_parameter_file_once();
    read_parameters(file, p_);
    file.close();
  }

  // Steps 10 to 18: the mask question, the parameter table and its editing, the checks.
  Stage menu() {
    write_console(text::kMaskInMemory, {P(p_, 19), P(p_, 20)});
    recompute_ = pending_;
    write_console(text::kChangeMask);
    if (common::is_yes(common::read_letter())) recompute_ = true;

    show_parameters();
    if (help_count_ <= 3) write_console(text::kHelp);
    ++help_count_;

    for (;;) {
      write_console(text::kParameterNumber);
      common::ValueArray x{};
      common::ENCLA(x);
      const std::int32_t n = truncate_to_int(x[0]);
      const float v = x[1];
      if (n < 0) throw platform::StopProgram(1, "1");
      if (n > 12) return Stage::menu;
      if (n > 0) {
        if (n <= 8) recompute_ = true;
        P(p_, n) = v;
        continue;
      }
      if (parameters_accepted()) break;
    }

    show_parameters();
    write_console(text::kContinue);
    if (!common::is_yes(common::read_letter())) return Stage::menu;

    geometry_ = derive_geometry(p_);
    const float title_word = writer_[12];
    writer_ = writer_parameters(p_, "", 0.0f);
    writer_[12] = title_word;
    parameter_file_open_ = false;
    return recompute_ ? Stage::sector_map : Stage::series;
  }

  // Step 15. A distance or a wavelength of 0 would make the mean Q meaningless (a division by
  // zero), so they are refused here as well.
  bool parameters_accepted() {
    if (P(p_, 3) == 0.0f) P(p_, 3) = 1.0f;
    const float ns = std::trunc((P(p_, 2) - P(p_, 1)) / P(p_, 3));
    if (!(P(p_, 1) < P(p_, 2))) {
      write_console(text::kPhiOrder);
      return false;
    }
    if (ns > static_cast<float>(kMaxSectors) || ns == 1.0f) {
      write_console(text::kPhiWrong);
      return false;
    }
    if (P(p_, 9) == 0.0f || P(p_, 10) == 0.0f) {
      write_console(text::kZeroDistance);
      return false;
    }
    return true;
  }

  void show_parameters() {
    std::vector<FormatValue> values;
    for (int i = 1; i <= 12; ++i) {
      values.emplace_back(std::int32_t{i});
      values.emplace_back(kLabels[static_cast<std::size_t>(i - 1)]);
      values.emplace_back(P(p_, i));
    }
    write_console(text::kParameterTable, values);
  }

  // Steps 19 to 24 and 31: the mask, then the sector map into the regrouping file.
  Stage sector_map() {
    write_console(text::kComputing);
    tables_.clear();

    std::optional<mask::MaskWalker> mask_file;
    for (;;) {
      mask_in_use_ = false;
      write_console(text::kMaskName);
      mask_name_ = std::string(kNoMask);
      const std::string name = common::read_chars(8);
      if (name[0] == ' ') break;

      mask_name_ = name;
      write_console(text::kMaskVolume);
      const char volume = volume_letter(common::read_letter());
      mask_file = mask::MaskWalker::open(mask::mask_file_name(volume, name), geometry_.n);
      if (!mask_file) continue;

      set_mask_name(p_, mask_name_);
      write_console(text::kMaskContinue);
      if (!common::is_yes(common::read_letter())) {
        mask_file->close();
        // The tables were cleared above and no map was computed: the next confirmation
        // computes it again, as after a failed mask read, rather than regrouping with empty
        // tables.
        tables_in_memory_ = false;
        pending_ = true;
        return Stage::menu;
      }
      mask_in_use_ = true;
      break;
    }
    set_mask_name(p_, mask_name_);

    open_parameter_file();
    common::RecordFile& file = *parameter_file_;
    write_parameters(file, p_);
    mask::MaskWalker walker = mask_in_use_ ? std::move(*mask_file) : mask::MaskWalker(geometry_.n);
    const SectorMapStatus status = compute_sector_map(
        p_, geometry_, walker,
        [&file](std::span<const std::int16_t> record) { write_map_record(file, record); }, tables_);
    walker.close();
    if (status == SectorMapStatus::mask_read_error) {
      write_console(text::kMaskReadError);
      close_parameter_file();
      mask_in_use_ = false;
      tables_in_memory_ = false;
      pending_ = true;
      return Stage::menu;
    }
    write_summary(file, tables_);
    close_parameter_file();
    tables_in_memory_ = true;
    pending_ = false;
    return Stage::series;
  }

  // Steps 25 to 30: series of runs until the operator leaves.
  Stage series() {
    for (;;) {
      write_console(text::kRunNumbers);
      common::ValueArray x{};
      common::ENCLA(x);
      const std::int32_t first = truncate_to_int(x[0]);
      std::int32_t last = truncate_to_int(x[1]);
      if (first <= 0) normal_end();
      if (last < first) last = first;
      // A run number has four digits: a range is not followed beyond 9999.
      last = std::min(last, std::max(first, std::int32_t{9999}));

      write_console(text::kTitle);
      title_ = common::read_chars(30);
      writer_[12] = writer_parameters(p_, title_.substr(0, 4), 0.0f)[12];

      if (!parameter_file_open_) {
        open_parameter_file();
        parameter_file_open_ = true;
      }
      for (std::int64_t run = first; run <= last; ++run) {
        if (regroup_run(static_cast<int>(run)) == RunOutcome::back_to_menu) return Stage::menu;
      }

      write_console(text::kAnotherSeries);
      if (!common::is_yes(common::read_letter())) normal_end();
      write_console(text::kChangeParameters);
      if (common::is_yes(common::read_letter())) {
        close_parameter_file();
        parameter_file_open_ = false;
        return Stage::menu;
      }
    }
  }

  // Steps 28.1 to 28.10 for one run.
  RunOutcome regroup_run(int run) {
    common::RecordFile& file = *parameter_file_;
    file.rewind();
    const bool stored_read = read_parameters(file, q_) == common::RecordStatus::ok;
    const std::string name = common::FINAM(run, input_volume_, letters_);
    bool differs = !stored_read;
    for (const int i : kComparedParameters) differs = differs || !same_bits(P(p_, i), P(q_, i));
    if (differs) {
      write_console(text::kWriteFault);
      p_ = q_;
      return RunOutcome::back_to_menu;
    }

    if (raw_.viopnd(name, header_) != 0) return RunOutcome::next;
    raw_.close();
    // The monitor count is the divisor of every intensity: a run whose monitor field is not an
    // integer is reported and left out rather than stored with a wrong normalisation.
    const std::optional<std::int32_t> monitor = common::monitor_count(header_);
    if (!monitor) {
      write_console(text::kBadMonitor, {std::string_view(name)});
      return RunOutcome::next;
    }

    const std::string marked = common::NUMREG(name);
    const RunSums sums = sum_run(
        geometry_,
        [&marked](int first, int count, std::span<std::uint32_t> buffer) {
          return common::LECBLK('C', marked, first, count, buffer);
        },
        [&file](std::span<std::int16_t> record) { return read_map_record(file, record); });
    if (sums.status == RunStatus::read_failed) {
      write_console(text::kReadError, {std::string_view(name), std::int32_t{sums.read_status}});
      throw platform::StopProgram(77, "77");
    }
    if (sums.status == RunStatus::map_damaged) return damaged_parameter_file();
    if (!tables_in_memory_) {
      if (!read_summary(file, tables_)) return damaged_parameter_file();
      tables_in_memory_ = true;
    }

    file.rewind();
    write_console(text::kFound, {std::string_view(name)});

    const float m = monitor_value(*monitor, P(p_, 11));
    writer_[13] = m;
    const SectorSpectrum spectrum = sector_intensities(tables_, sums.s, m);
    std::int32_t status = 0;
    std::string spectrum_name;
    std::int32_t extension = 0;
    common::PCRSV(status, 1, name, spectrum_name, extension,
                  static_cast<std::int32_t>(spectrum.phi.size()), writer_, spectrum.phi,
                  spectrum.intensity, spectrum.error, output_volume_, header_);

    // Status 1: the spectrum was not created (PCRSV has said why); the series goes on.
    if (status == 0) {
      if (printing_ != 0) print_run(spectrum_name, extension, m, spectrum);
      write_console(text::kCreated, {std::string_view(spectrum_name), extension});
    }
    return RunOutcome::next;
  }

  // A sector map or summary record of the regrouping file is missing or damaged: the map is
  // computed again at the next confirmation instead of regrouping with it.
  RunOutcome damaged_parameter_file() {
    write_console(text::kDamagedFile);
    close_parameter_file();
    parameter_file_open_ = false;
    tables_in_memory_ = false;
    pending_ = true;
    return RunOutcome::back_to_menu;
  }

  void print_run(const std::string& spectrum_name, std::int32_t extension, float monitor,
                 const SectorSpectrum& spectrum) {
    platform::Printer printer;
    std::vector<FormatValue> head = {std::string_view(spectrum_name), extension};
    for (std::string_view field : header_.listing_fields()) head.emplace_back(field);
    head.insert(head.end(), {monitor, P(p_, 6), P(p_, 7), P(p_, 4), P(p_, 5), P(p_, 1), P(p_, 2),
                             P(p_, 3), P(p_, 9), P(p_, 10), geometry_.mean_q, geometry_.delta_q,
                             std::string_view(title_), P(p_, 8)});
    write_printer(printer, text::kRunHeader, head);
    if (recompute_) {
      write_printer(printer, text::kMaskLineComputed, {std::string_view(mask_name_)});
    } else {
      write_printer(printer, text::kMaskLineStored, {P(p_, 19), P(p_, 20)});
    }
    if (printing_ == 1) {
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
  static common::RecordFile open_parameter_file_once() {
    int error = 0;
    std::optional<common::RecordFile> file =
        common::RecordFile::open_existing(kParameterFileName, &error);
    if (!file) {
      if (error == common::RecordFile::wrong_marker) {
        throw platform::IoError(platform::err::disk_media_error, kParameterFileName,
                                "pas un fichier d enregistrements");
      }
      throw platform::IoError(error, kParameterFileName);
    }
    return std::move(*file);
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

  // Volumes, experiment letters and printing mode.
  char input_volume_ = 'C';
  char output_volume_ = 'C';
  std::string letters_ = "ZI";
  int printing_ = 0;

  // Parameters in memory, the copy read back before every run, and what is derived from them.
  Parameters p_{};
  Parameters q_{};
  Geometry geometry_{};
  std::array<float, kWriterValues> writer_{};
  SectorTables tables_{};

  std::string mask_name_ = std::string(kNoMask);
  bool mask_in_use_ = false;
  bool recompute_ = false;
  bool pending_ = false;
  int help_count_ = 0;
  bool parameter_file_open_ = false;
  bool tables_in_memory_ = false;
  std::string title_ = std::string(30, ' ');

  std::optional<common::RecordFile> parameter_file_;
  common::RawFile raw_;
  common::RawHeader header_;
};

}  // namespace

void run_arcuat() {
  Arcuat program;
  program.run();
}

}  // namespace sans::anisotropic
