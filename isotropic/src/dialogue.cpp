// The dialogue of rondelb, a state machine over the parameter pass, the series of runs and
// the end. The regrouping arithmetic is in rings.cpp, the streamed operations over the files
// in regrouping.cpp and the layout of SREGV.P in sregv.cpp.
#include "sans/isotropic/dialogue.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/isotropic/regrouping.h"
#include "sans/isotropic/rings.h"
#include "sans/isotropic/sregv.h"
#include "sans/platform/console.h"
#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/printer.h"
#include "sans/runtime/fortran/cmdlpr.h"
#include "sans/runtime/fortran/number_entry.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::isotropic {

namespace {

using common::FormatValue;
using common::is_yes;
using common::read_chars;
using common::read_letter;
using common::RecordFile;
using common::RecordStatus;
using common::write_console;
using common::write_printer;

constexpr std::array<std::string_view, 9> kLabels = {"ANG0 DEG", "X0  CMS.", "Y0  CMS.",
                                                     "DR  CMS.", "E-D   M.", "LAMBDA A",
                                                     "PREFACTR", "CONCENTR", "4 OU 16K"};

constexpr std::string_view kParameterTable =
    "(' LES PARAMETRES DE REGROUPEMENT EN MEMOIRE SONT :'/       (2(I3,2X,A8,' = ',F8.4,8X)))";
constexpr std::string_view kHelp =
    "('  VOULEZ VOUS MODIFIER CES PARAMETRES ?'/                 "
    "' PARAMETRE N°7: PREFACTEUR DU MONITEUR.'/                        "
    "' PARAMETRE N 9: 64*64 cellules  --- 4K '/                        "
    "'                128*128 cellules --- 16K'/                       "
    "' S ILS SONT TOUS CORRECTS OU '/                                  "
    "' POUR SORTIR DE CETTE PARTIE, TAPEZ  0')";
constexpr std::string_view kRunHeader =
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
constexpr std::string_view kRingTableHead =
    "(/' \"RAY\" *    Q    *  SOMME / UTIL. *',                    ' INT./MONIT.    ERREUR *'/)";
constexpr std::string_view kRingTableLine =
    "(1X,F5.1,' *',F8.6,' *  ',I4,' / ',I4,' *',                 E10.4,E10.4,' *')";

// A number typed for a run or parameter number, truncated toward zero; values beyond the
// range of an integer are held at its ends.
int truncate_to_int(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}

[[noreturn]] void damaged_regrouping_file() {
  throw platform::IoError(platform::err::disk_media_error, kRegroupingFile,
                          "fichier de regroupement endommage ou incomplet");
}

enum class State { parameter_pass, series, end };

class Rondelb {
 public:
  void run() {
    start();
    State state = State::parameter_pass;
    while (state != State::end) {
      state = state == State::parameter_pass ? parameter_pass() : series();
    }
    throw platform::StopProgram{0, "Stop - Program terminated."};
  }

 private:
  // Set once at the start.
  std::string prefix_ = "ZI";
  char input_volume_ = 'C';
  char output_volume_ = 'C';
  int print_mode_ = 0;

  // Parameters and regrouping.
  ParameterRecord params_{};
  ParameterRecord header_copy_{};
  ParameterRecord check_copy_{};
  Detector detector_ = detector_for_mode(0.0f);
  std::string mask_name_ = kNoMask;
  bool recompute_ = false;
  // A computation of the ring map was refused or did not complete: the ring map in SREGV.P
  // does not belong to the parameters, and must be computed before any series.
  bool map_stale_ = false;
  int help_counter_ = 0;
  std::optional<RecordFile> regrouping_;  // open during a series (the file open flag)
  bool tables_loaded_ = false;
  RingTables tables_;

  // The series.
  std::string title_ = std::string(30, ' ');
  common::RawFile raw_;
  common::RawHeader header_;
  common::CountArea counts_;

  // ---- Start ----

  void start() {
    common::cmdlpr("CLS" + std::string(117, ' '));
    write_console("(' CE PROGRAMME PERMET DE REGROUPER DE MANIERE')");
    write_console("(' ISOTROPE LES DONNEES BRUTES DU MULTIDETECTEUR. ')");
    write_console("(' NOM DE LA MANIP ? TOZI TOVA (RETURN:TOZI) ')");
    const std::string manip = read_chars(4);
    prefix_ = manip[0] == ' ' ? "ZI" : manip.substr(2, 2);

    write_console("(' NOM DU VOLUME OU LES SPECTRES A TRAITER  ')");
    write_console("(' SONT STOCKES ex:A B C  ou D (RETURN :C\\DATA\\)')");
    input_volume_ = volume_letter(read_letter());

    write_console("(' NOM DU VOLUME SUR LEQUEL VOUS VOULEZ STOCKER ')");
    write_console("(' LES FICHIERS REGROUPES ?.')");
    write_console("(' ex:A B ou C (RETURN:C:\\DATA) .')");
    output_volume_ = volume_letter(read_letter());

    write_console("(' RESULTATS SUR IMPRIMANTE ? (O:OUI ,o :RESUME) ')");
    const char print = read_letter();
    print_mode_ = print == 'O' ? 1 : print == 'o' ? 2 : 0;

    mask_name_ = kNoMask;
    help_counter_ = 0;
    load_parameter_record();
  }

  static char volume_letter(char c) { return c == ' ' ? 'C' : c; }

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
    if (platform::file_exists(kRegroupingFile)) {
      int error = 0;
      file = RecordFile::open_existing(kRegroupingFile, &error);
      if (!file) {
        if (error == RecordFile::wrong_marker) damaged_regrouping_file();
        throw platform::IoError(error, kRegroupingFile);
      }
    } else {
      file = RecordFile::create(kRegroupingFile);
    }
    std::vector<std::uint8_t> bytes;
    if (file->read_record(bytes, kParameterBytes) == RecordStatus::ok) {
      params_ = unpack_parameters(bytes);
    }
    file->close();
  }

  // ---- Parameter pass ----

  State parameter_pass() {
    for (;;) {
      const std::string stored = stored_mask_name();
      write_console("(' NOM DU FICHIER DE MASQUE EN MEMOIRE : ',2A4/)",
                    {std::string_view(stored).substr(0, 4), std::string_view(stored).substr(4, 4)});
      recompute_ = map_stale_;
      write_console("(' VOULEZ-VOUS CHANGER LE FICHIER DE MASQUE ? (O:OUI) ')");
      if (is_yes(read_letter())) recompute_ = true;

      write_parameter_table();
      if (help_counter_ <= 3) write_console(kHelp);
      ++help_counter_;

      if (!edit_parameters()) continue;  // a parameter number above 9

      write_parameter_table();
      write_console("(' CONTINUEZ ? (O:OUI)')");
      if (!is_yes(read_letter())) continue;

      confirm_parameters();
      if (recompute_ && !compute_ring_map()) continue;
      return State::series;
    }
  }

  void write_parameter_table() {
    std::vector<FormatValue> values;
    for (int i = 1; i <= 9; ++i) {
      values.emplace_back(std::int32_t{i});
      values.emplace_back(kLabels[static_cast<std::size_t>(i - 1)]);
      values.emplace_back(params_[static_cast<std::size_t>(i - 1)]);
    }
    write_console(kParameterTable, values);
  }

  // The editing loop; false when the pass must start again (a number above 9).
  bool edit_parameters() {
    for (;;) {
      write_console("(' NUMERO DU PARAMETRE,VALEUR')");
      common::ValueArray x{};
      common::ENCLA(x);
      const int n = std::max(truncate_to_int(x[0]), 0);
      const float v = x[1];
      if (n == 0) return true;
      if (n > 9) return false;
      if (n <= 6 || (n == 9 && (v == 4.0f || v == 16.0f))) recompute_ = true;
      params_[static_cast<std::size_t>(n - 1)] = v;
    }
  }

  void confirm_parameters() {
    std::copy_n(params_.begin(), 9, header_copy_.begin());
    detector_ = detector_for_mode(param(params_, kMode));
    regrouping_.reset();  // reopened by the next run
  }

  // ---- Computing the ring map ----

  // False when the computation is refused or does not complete: back to the parameter pass,
  // with the ring map marked for recomputation and SREGV.P as it was.
  bool compute_ring_map() {
    map_stale_ = true;
    if (const auto fault = parameter_fault(params_, detector_)) {
      write_console(*fault);
      return false;
    }
    write_console("(' ON CALCULE LE REGROUPEMENT DES CELLULES')");
    std::optional<mask::MaskWalker> walker = mask_dialogue();
    if (!walker) return false;
    set_mask_name(params_, mask_name_);

    RecordFile out = RecordFile::create(kRegroupingFile);
    RingTables computed;
    if (write_ring_map(params_, detector_, *walker, out, computed) != MapResult::done) {
      write_console(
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

  // Asks for the mask file; the walk over it (or over no file), or nullopt when the operator
  // does not confirm.
  std::optional<mask::MaskWalker> mask_dialogue() {
    for (;;) {
      write_console(
          "(' DONNEZ LE NOM DU FICHIER DU MASQUE  '/                   "
          "' ex: MASQM ( RETURN   POUR AUCUN)  ')");
      mask_name_ = kNoMask;
      const std::string name = read_chars(8);
      if (name[0] == ' ') return mask::MaskWalker(detector_.n);
      mask_name_ = name;
      write_console(
          "(' NOM DU VOLUME OU EST LE FICHIER MASQUE ?'/                "
          "'  ex: A  B  C ou D   (RETURN : C\\DATA)')");
      const char volume = volume_letter(read_letter());
      auto walker = mask::MaskWalker::open(mask::mask_file_name(volume, name), detector_.n);
      if (!walker) continue;
      set_mask_name(params_, mask_name_);
      write_console("(1X,' CONTINUEZ ? (O:OUI) ')");
      if (!is_yes(read_letter())) {
        walker->close();
        return std::nullopt;
      }
      return walker;
    }
  }

  // ---- Series ----

  State series() {
    for (;;) {
      write_console(
          "(' DONNEZ LES NUMEROS DE VOS EXPERIENCES '/                 "
          "' PREMIER FICHIER,DERNIER FICHIER ex:500,510 (-1 :FIN)')");
      common::ValueArray x{};
      common::ENCLA(x);
      const int first = truncate_to_int(x[0]);
      if (first <= 0) return State::end;
      // A run number has four digits: a range is not followed beyond 9999.
      const int last = std::min(std::max(truncate_to_int(x[1]), first), std::max(first, 9999));

      write_console("(' TITRE GENERAL'/' (30 CARACTRES) : ')");
      title_ = read_chars(30);

      // Counted in 64 bits: a last run at the top of the 32-bit range ends the loop too.
      for (std::int64_t n = first; n <= last; ++n) {
        if (!regroup_run(static_cast<int>(n))) return State::parameter_pass;
      }

      write_console("(' REGROUPER UNE AUTRE SERIE DE SPECTRES ? (O:OUI) :')");
      if (!is_yes(read_letter())) return State::end;
      write_console("(' CHANGER LES PARAMETRES OU LE MASQUE (O:OUI) : ')");
      if (is_yes(read_letter())) {
        regrouping_.reset();
        return State::parameter_pass;
      }
    }
  }

  // One run; false when SREGV.P does not belong to the parameters (back to the parameter pass).
  bool regroup_run(int n) {
    if (!regrouping_) {
      int error = 0;
      regrouping_ = RecordFile::open_existing(kRegroupingFile, &error);
      if (!regrouping_) {
        if (error == RecordFile::wrong_marker) damaged_regrouping_file();
        throw platform::IoError(error, kRegroupingFile);
      }
    }
    regrouping_->rewind();
    std::vector<std::uint8_t> bytes;
    const bool read = regrouping_->read_record(bytes, kParameterBytes) == RecordStatus::ok;
    if (read) check_copy_ = unpack_parameters(bytes);
    if (!read || !same_regrouping(params_, check_copy_)) {
      write_console("(' IL Y A UNE FAUTE DANS L ECRITURE ')");
      params_ = check_copy_;
      return false;
    }

    RingSums sums{};
    const std::string name = common::FINAM(n, input_volume_, prefix_);
    if (raw_.viopnd(name, header_) != 0) return true;

    if (sum_run(*regrouping_, raw_, detector_, header_, counts_, sums) != SumResult::ok) {
      damaged_regrouping_file();
    }
    if (!tables_loaded_) {
      auto tables = read_tables(*regrouping_);
      if (!tables) damaged_regrouping_file();
      tables_ = *tables;
      tables_loaded_ = true;
    }
    regrouping_->rewind();

    write_console("(' ON A TROUVE LE FICHIER ',A30)", {std::string_view(name)});
    const auto monitor_count = common::monitor_count(header_);
    if (!monitor_count) {
      write_console("(' LE MONITEUR N EST PAS UN NOMBRE ENTIER : ',A8)", {header_.field(31, 38)});
      raw_.close();
      throw platform::StopProgram{2, ""};
    }
    const float monitor = monitor_value(*monitor_count, param(params_, kPrefactor));
    const RunSpectrum spectrum = normalise(sums, tables_, monitor);

    std::copy_n(params_.begin(), 6, header_copy_.begin());
    std::int32_t status = 0;
    std::string spectrum_name;
    std::int32_t extension = 0;
    const std::int32_t points = std::clamp(tables_.highest, 0, kRings);
    common::PCRSV(status, 1, name, spectrum_name, extension, points, header_copy_, tables_.mean_q,
                  spectrum.intensity, spectrum.error, output_volume_, header_);

    // Status 1: the spectrum was not created (PCRSV has said why); the series goes on.
    if (status == 0) {
      if (print_mode_ != 0) print_listing(spectrum_name, extension, monitor, spectrum);
      write_console("(1X,' FICHIER  ',A6,'   EXT.= ',I2,' CREE',/)",
                    {std::string_view(spectrum_name), extension});
    }
    raw_.close();
    return true;
  }

  // ---- Printer listing ----

  void print_listing(const std::string& spectrum_name, std::int32_t extension, float monitor,
                     const RunSpectrum& spectrum) {
    platform::Printer printer;
    std::vector<FormatValue> head = {std::string_view(spectrum_name), extension};
    for (std::string_view field : header_.listing_fields()) head.emplace_back(field);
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
    if (print_mode_ == 1) {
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

void run_rondelb() {
  Rondelb program;
  program.run();
}

}  // namespace sans::isotropic
