#include "sans/normalisation/corrix.h"

#include <array>
#include <optional>
#include <string>

#include "sans/file_dialogue/file_dialogue.h"
#include "sans/normalisation/computation.h"
#include "sans/normalisation/output.h"
#include "sans/platform/clock.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/platform/printer.h"
#include "sans/runtime/basic/basic_format.h"

namespace sans::normalisation {

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;
namespace fm = sans::formats;
using basic::Screen;
namespace box = basic::box;

namespace {

// The steps of the program, named after what they do; the numbered ones (1 ... 6) are the
// values of current_step_ while they run.
enum class Step {
  start,                 // read the settings file, everything back to its start values
  parameter_menu,        // the menu until "0"
  cadmium,               // step 1
  water,                 // step 2
  empty_cell,            // step 3
  normalisation_factor,  // the FN question that ends step 3
  background,            // step 4
  sample,                // step 5, then the result and its output (step 6)
  end
};

// What the error recovery tells the statement that failed (the fatal rows end the program).
enum class Recovery {
  restart_step,  // 53 in steps 1 to 5: the current step starts again
  name_found,    // 53 in step 6: the result name tried is free
  resume         // 72 after a key: go on after the failed statement
};

constexpr std::string_view kTitleCadmium = "               CADMIUM";
constexpr std::string_view kTitleWater = "               EAU OU VANADIUM";
constexpr std::string_view kTitleEmptyCell = "               CELLULE VIDE OU FAISCEAU VIDE";
constexpr std::string_view kTitleBackground = "               BRUIT DE FOND ECHANTILLON";
constexpr std::string_view kTitleSample = "               ECHANTILLON";

// The special identifiers of the sample step.
constexpr std::string_view kFinish = "00-1.00";
constexpr std::string_view kChangeBackground = "0000.00";
constexpr std::string_view kChangeFactor = "0001.00";
constexpr std::string_view kChangeEverything = "0002.00";

bool is_blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

class Corrix {
 public:
  explicit Corrix(Screen& screen) : screen_(screen) {}

  void run() {
    Step step = Step::start;
    while (step != Step::end) step = perform(step);
  }

 private:
  Screen& screen_;
  CorrixSettings settings_;
  std::string data_directory_;
  int current_step_ = 0;  // 1 ... 6 while a step runs, 0 before step 1

  Factors factors_;
  Category cadmium_, water_, empty_cell_, background_, sample_;
  std::array<float, kMaxPoints> q_{};
  SampleHeader sample_header_;  // of the last sample file read
  std::string sample_number_;   // number part of the last sample identifier
  std::string title_;           // title of the result
  Result result_;

  Step perform(Step step) {
    switch (step) {
      case Step::start:
        return start_up();
      case Step::parameter_menu:
        return parameter_menu();
      case Step::cadmium:
        return guarded(1, &Corrix::cadmium_step);
      case Step::water:
        return guarded(2, &Corrix::water_step);
      case Step::empty_cell:
        return guarded(3, &Corrix::empty_cell_step);
      case Step::normalisation_factor:
        ask_normalisation_factor();
        return Step::background;
      case Step::background:
        return guarded(4, &Corrix::background_step);
      case Step::sample:
        return guarded(5, &Corrix::sample_step);
      case Step::end:
        break;
    }
    return Step::end;
  }

  // ---- Error recovery ----------------------------------------------------------------------

  // Runs one step under the error recovery: a spectrum that does not exist starts the step
  // again; the fatal errors end the program inside recover().
  Step guarded(int number, Step (Corrix::*body)()) {
    for (;;) {
      current_step_ = number;
      try {
        return (this->*body)();
      } catch (const pf::IoError& error) {
        recover(error);  // whatever it decides short of ending, the step starts again
      }
    }
  }

  [[noreturn]] void fatal(std::string_view message) {
    screen_.print_line(message);
    throw pf::StopProgram(1, "");
  }

  // The recovery table, by error number and current step.
  Recovery recover(const pf::IoError& error) {
    const int number = error.number();
    if (number == pf::err::file_not_found && current_step_ >= 1 && current_step_ <= 5) {
      screen_.print_line("Ce spectre n'est pas enregistré");
      return Recovery::restart_step;
    }
    if (number == pf::err::file_not_found && current_step_ == 6) return Recovery::name_found;
    // A spectrum of more points than the program holds is refused like a missing one: its
    // explanation, and the step starts again.
    if (const auto* spectrum = dynamic_cast<const SpectrumFileError*>(&error);
        spectrum != nullptr && number == fm::kSubscriptOutOfRange && current_step_ >= 1 &&
        current_step_ <= 5) {
      screen_.print_line(spectrum->explanation());
      return Recovery::restart_step;
    }
    switch (number) {
      case pf::err::disk_full:
        fatal("PAS DE PLACE DANS LA DISQUETTE");
      case pf::err::too_many_files:
        fatal("APPELER DISKPREP POUR INITIALISER LA DISQUETTE");
      case pf::err::disk_not_ready:
        fatal("PLACER UNE DISQUETTE FORMATEE DANS LE DRIVER ET RAPPELER CORRIX");
      case pf::err::disk_media_error:
        screen_.print_line();
        screen_.print_line("ALLUMER L'IMPRIMANTE ET TAPER UNE TOUCHE POUR CONTINUER");
        screen_.key();
        return Recovery::resume;
      default:
        break;
    }
    if (const auto* spectrum = dynamic_cast<const SpectrumFileError*>(&error)) {
      screen_.print_line(spectrum->explanation());
    }
    fatal("ERREUR= " + basic::number_form(number));
  }

  // ---- Start-up and parameter menu ---------------------------------------------------------

  Step start_up() {
    current_step_ = 0;
    factors_ = Factors{};
    for (Category* category : {&cadmium_, &water_, &empty_cell_, &background_, &sample_}) {
      category->clear();
    }
    q_.fill(0.0f);
    // A machine without a settings file starts from the defaults; the file is written when
    // the menu is left.
    settings_ = CorrixSettings{};
    try {
      settings_ = settings_from_items(fm::read_settings(kSettingsFile));
    } catch (const pf::IoError& error) {
      if (error.number() != pf::err::file_not_found) recover(error);
    }
    return Step::parameter_menu;
  }

  void draw_menu() {
    const std::string rule = basic::repeat(box::horizontal, 60);
    screen_.clear();
    screen_.print_line(box::top_left + rule + box::top_right);
    screen_.print(box::vertical).tab(15).print(" ***** CORRIX modifié B4C en temps ***** ");
    screen_.tab(62).print_line(box::vertical);
    screen_.print(box::vertical).tab(62).print_line(box::vertical);
    screen_.print(box::vertical).print(" 1 - Nom de la manip                              : ");
    screen_.print(settings_.experiment).tab(62).print_line(box::vertical);
    screen_.print(box::vertical).print(" 2 - Volume ou les fichiers doivent etre lus      : ");
    screen_.print(settings_.volume).tab(62).print_line(box::vertical);
    screen_.print(box::vertical).print(" 3 - CREATION DE FICHIER DE FORMAT XX1111.E11     : ");
    screen_.print(settings_.e_format).tab(62).print_line(box::vertical);
    screen_.print(box::vertical).tab(62).print_line(box::vertical);
    screen_.print(box::vertical).print(" 0 - SUITE DU PROGRAMME").tab(62).print_line(box::vertical);
    screen_.print(box::bottom_left + rule).tab(62).print_line(box::bottom_right);
  }

  Step parameter_menu() {
    for (;;) {
      draw_menu();
      const std::string answer = screen_.input_as_is("Tapez le numéro à changer ");
      if (answer == "1") {
        std::string name = screen_.input("Nom de la manip ( TOLA, TOVA, TOZI,...)");
        settings_.experiment = name.empty() ? "TOZI" : basic::upper(name);
        settings_.prefix = std::string(basic::right(settings_.experiment, 2));
      } else if (answer == "2") {
        std::string volume = screen_.input("Nom du Volume de lecture ( A, B, C,..)");
        settings_.volume = volume.empty() ? "C" : basic::upper(volume);
      } else if (answer == "3") {
        settings_.e_format = settings_.e_format == "O" ? "N" : "O";
      } else if (answer == "0") {
        break;
      }
    }
    try {
      fm::write_settings(kSettingsFile, settings_line(settings_));
    } catch (const pf::IoError& error) {
      recover(error);  // only a media error comes back: the program goes on without the file
    }
    data_directory_ = settings_.volume + ":\\DATA\\";
    return Step::cadmium;
  }

  // ---- Questions ---------------------------------------------------------------------------

  // A number; an empty (or blank) answer keeps `current`, an answer that is not a number is
  // asked again.
  float ask_number(std::string_view prompt, float current) {
    for (;;) {
      const std::string answer = screen_.input(prompt);
      if (is_blank(answer)) return current;
      std::optional<double> value = basic::parse_number(answer);
      if (value && fits_single(*value)) return static_cast<float>(*value);
    }
  }

  // The transmission, shown on the line of the last (empty) identifier answer and asked until
  // 0 < T <= 1.
  float ask_transmission(std::string_view prompt) {
    for (;;) {
      screen_.locate(screen_.row() - 1, 36);
      screen_.erase_line_end();  // a refused answer does not stay beside the new one
      std::optional<double> value = basic::parse_number(screen_.input(prompt));
      if (value && fits_single(*value)) {
        const float t = static_cast<float>(*value);
        if (t > 0 && t <= 1) return t;
      }
    }
  }

  // A number that divides the result: 0 is asked again on the same line, as a refused
  // transmission is.
  float ask_nonzero(std::string_view prompt, float current) {
    for (;;) {
      const float value = ask_number(prompt, current);
      if (value != 0) return value;
      screen_.locate(screen_.row() - 1, 1);
      screen_.erase_line_end();
    }
  }

  float ask_thickness() { return ask_nonzero("Epaisseur (mm)", 1.0f); }

  void ask_normalisation_factor() {
    screen_.print_line();
    factors_.fn = ask_number("FACTEUR DE NORMALISATION (1.00 par défaut )", factors_.fn);
  }

  // ---- The categories ----------------------------------------------------------------------

  void begin_category(std::string_view title, Category& category) {
    screen_.print_line();
    screen_.print_line(title);
    screen_.print_line();
    category.clear();
  }

  // How a list of identifiers ended.
  struct ListEnd {
    bool absent = false;               // the first identifier was left empty
    std::optional<Step> special = {};  // a special identifier of the sample step
  };

  // The slot loop: up to 10 identifiers, each file read at once and added to the category.
  ListEnd read_list(Category& category, bool sample_step) {
    for (int slot = 0; slot < kSlots; ++slot) {
      const std::optional<std::string> identifier = file_dialogue::ask_spectrum_identifier(screen_);
      if (!identifier) return ListEnd{slot == 0};
      if (sample_step) {
        if (*identifier == kFinish) throw pf::StopProgram(0, "");
        if (*identifier == kChangeBackground) return ListEnd{false, Step::background};
        if (*identifier == kChangeFactor) return ListEnd{false, Step::normalisation_factor};
        if (*identifier == kChangeEverything) return ListEnd{false, Step::start};
      }
      SpectrumFile file;
      try {
        file = read_spectrum_file(data_directory_ + settings_.prefix + *identifier);
      } catch (const pf::IoError& error) {
        // A media error lets the operator retry the slot; the others go to the step's recovery.
        if (error.number() != pf::err::disk_media_error) throw;
        recover(error);
        --slot;
        continue;
      }
      category.add(file, *identifier);
      if (sample_step) {
        std::copy(file.q.begin(), file.q.end(), q_.begin());
        sample_header_ = file.header;
        sample_number_ = identifier->substr(0, 4);
      }
    }
    return ListEnd{};
  }

  Step cadmium_step() {
    begin_category(kTitleCadmium, cadmium_);
    if (read_list(cadmium_, false).absent) return Step::water;
    normalise_cadmium(cadmium_);
    return Step::water;
  }

  Step water_step() {
    factors_.fn = 1;
    begin_category(kTitleWater, water_);
    if (read_list(water_, false).absent) {
      set_reference_absent(water_);
      return Step::background;
    }
    factors_.t_water = ask_transmission("Transmission");
    normalise(water_, cadmium_, factors_.t_water);
    return Step::empty_cell;
  }

  Step empty_cell_step() {
    begin_category(kTitleEmptyCell, empty_cell_);
    if (read_list(empty_cell_, false).absent) return Step::background;
    factors_.t_empty = ask_transmission("Transmission");
    normalise(empty_cell_, cadmium_, factors_.t_empty);
    return Step::normalisation_factor;
  }

  Step background_step() {
    begin_category(kTitleBackground, background_);
    if (read_list(background_, false).absent) return Step::sample;
    factors_.t_background = ask_transmission("Transmission");
    factors_.e_background = ask_thickness();
    normalise(background_, cadmium_, factors_.t_background, factors_.e_background);
    return Step::sample;
  }

  Step sample_step() {
    begin_category(kTitleSample, sample_);
    screen_.print_line("Numero du spectre = -1 pour finir");
    screen_.print_line("Numero du spectre =  0 pour changer le bruit de fond ");
    screen_.print_line("Numero de spectre =  1 pour changer F et le bruit de fond ");
    screen_.print_line("Numero de spectre =  2 pour tout changer ");
    screen_.print_line();
    const ListEnd list = read_list(sample_, true);
    if (list.special) return *list.special;
    if (list.absent) throw pf::StopProgram(0, "");

    factors_.t_sample = ask_transmission("Transmission ");
    factors_.e_sample = ask_thickness();
    normalise(sample_, cadmium_, factors_.t_sample, factors_.e_sample);

    screen_.locate(screen_.row() - 1, 36);
    screen_.erase_line_end();
    factors_.concentration = ask_number("Concentration", 1.0f);
    screen_.print_line("I = (FN*(S(i)-FB*BF(i))/(FW*(W(i)-CV(i)) - BI");
    factors_.fw = ask_nonzero("facteur multiplicatif de ( W-CV ) (FW = 1 par défaut)", 1.0f);
    factors_.fb = ask_number("facteur multiplicatif du BDF échantillon ( FB = 1 par défaut)", 1.0f);
    factors_.bi = ask_number("Bruit incoherent", 0.0f);
    const std::string title = screen_.input("Titre");
    title_ = title.empty() ? sample_header_.title : title;

    result_ = compute_result(water_, empty_cell_, background_, sample_, cadmium_, q_, factors_);
    store_and_print();
    return Step::sample;
  }

  // ---- The result files and the report ------------------------------------------------------

  // The first extension from k on whose result name is free; k becomes that extension.
  ResultNames free_result_name(int& k) {
    for (;; ++k) {
      if (k > kMaxResultExtension) fatal("TROP D'EXTENSIONS!");
      ResultNames names = result_names(settings_.prefix, sample_number_, k);
      try {
        pf::File::open_read(data_directory_ + names.result).close();
      } catch (const pf::IoError& error) {
        if (recover(error) == Recovery::name_found) return names;
      }
    }
  }

  enum class Written { yes, name_taken, failed };

  // Writes a file under its final name only when all of it is written: a new file exclusively
  // (name_taken when another program took the name meanwhile), otherwise over the old one.
  Written write_file(const std::string& dos_name, const std::string& content, bool replace) {
    try {
      pf::File file = replace ? pf::File::replace(dos_name) : pf::File::create_new(dos_name);
      file.write(content);
      file.commit();
      return Written::yes;
    } catch (const pf::IoError& error) {
      if (error.number() == pf::err::file_already_exists && !replace) return Written::name_taken;
      recover(error);
      return Written::failed;
    }
  }

  void store_and_print() {
    current_step_ = 6;
    int extension = 1;
    ResultNames names = free_result_name(extension);
    const std::string monitor_text = sum_text(sample_.monitor_sum);
    const std::string time_text = sum_text(sample_.time_sum);

    const std::string save = basic::upper(screen_.input("enregistrement du spectre (O/_)"));
    if (save.empty() || save[0] != 'N') {
      const std::string date = pf::date_text();
      const std::string time = pf::time_text();
      // A result name taken by another program while the result was written: the result
      // goes under the next free kk, so that both programs keep their work.
      Written saved;
      for (;;) {
        const ResultHeader header{
            names.result,           title_, monitor_text, time_text, sample_header_,
            factors_.concentration, date,   time};
        saved =
            write_file(data_directory_ + names.result, result_file_text(header, result_), false);
        if (saved != Written::name_taken) break;
        ++extension;
        names = free_result_name(extension);
      }
      // The result is reported as soon as it is stored, so that a column file that fails
      // afterwards never hides it.
      if (saved == Written::yes) {
        screen_.print_line("       SPECTRE  " + names.short_name + "  CREE:   " + title_);
        screen_.print_line();
      }
      // The column file belongs to the result of its kk: an old one of that kk is replaced.
      if (saved == Written::yes && settings_.e_format == "O") {
        write_file(data_directory_ + names.column, column_file_text(result_), true);
      }
    }

    const std::string print = basic::upper(screen_.input("Impression des resultats (O/N)"));
    if (print.empty() || print[0] != 'O') return;
    const std::string date = pf::date_text();
    const std::string time = pf::time_text();
    const ReportContent report{
        names.result, title_,      sample_header_, factors_, settings_.prefix, cadmium_,
        water_,       empty_cell_, background_,    sample_,  result_,          date,
        time};
    try {
      pf::Printer printer;
      printer.write(report_text(report));
      printer.close();
    } catch (const pf::IoError& error) {
      recover(error);  // a printer that is off: after the key the program goes on
    }
  }
};

}  // namespace

void run_corrix(Screen& screen) {
  Corrix(screen).run();
}

}  // namespace sans::normalisation
