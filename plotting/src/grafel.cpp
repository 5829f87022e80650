#include "sans/plotting/grafel.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "sans/file_dialogue/file_dialogue.h"
#include "sans/formats/settings.h"
#include "sans/platform/clock.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/platform/pc_graphics.h"
#include "sans/platform/picture_display.h"
#include "sans/plotting/drawing.h"
#include "sans/plotting/fit.h"
#include "sans/plotting/grafel_settings.h"
#include "sans/plotting/limits.h"
#include "sans/plotting/spectra.h"
#include "sans/plotting/stored_file.h"
#include "sans/plotting/transform.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::plotting {

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;
namespace fm = sans::formats;
using basic::Screen;
namespace box = basic::box;

namespace {

// The steps of the program, named after what they do.
enum class Step {
  start,             // read the settings file
  parameter_menu,    // the parameter menu until "0" or "-1"
  read_spectra,      // the identifiers and files of the spectra
  choose_variables,  // the representation and the transform
  choose_scales,     // natural or logarithmic axes
  find_range,        // the data range and its rounded limits
  ask_questions,     // error bars, fit or not
  fit,               // the linear fit dialogue
  limits,            // the limits of the trace, with the "ok" question
  limits_straight,   // the limits of the trace, straight to the new values
  picture,           // the drawing and its key
  storing_question,  // store the transformed data or not
  options_menu,      // what next
  end
};

// What the error recovery tells the statement that failed.
enum class Recovery {
  done,       // the operation succeeded
  not_found,  // 53 or 76: the caller decides by its step
  skip        // 64, or C after "disque non pret": go on after the statement
};

struct Attempt {
  Recovery recovery = Recovery::done;
  int number = 0;
};

class Grafel {
 public:
  explicit Grafel(Screen& screen) : screen_(screen), display_("grafel") {}

  void run() {
    Step step = Step::start;
    while (step != Step::end) step = perform(step);
  }

 private:
  Screen& screen_;
  pf::PictureDisplay display_;

  GrafelSettings settings_;
  bool settings_changed_ = false;
  std::vector<Spectrum> spectra_;
  std::string previous_identifier_;

  Representation representation_;
  Coefficients coefficients_;
  std::string formula_;
  char scale_option_ = '1';
  LogBase base_ = LogBase::decimal;
  Range found_;
  Range rounded_;
  PlotLimits limits_;
  bool error_bars_ = true;
  FitLine fit_;
  bool pass_ready_ = false;  // the spectra are transformed and have a range

  Step perform(Step step) {
    switch (step) {
      case Step::start:
        return start();
      case Step::parameter_menu:
        return parameter_menu();
      case Step::read_spectra:
        return read_spectra();
      case Step::choose_variables:
        return choose_variables();
      case Step::choose_scales:
        return choose_scales();
      case Step::find_range:
        return find_data_range();
      case Step::ask_questions:
        return ask_questions();
      case Step::fit:
        return fit_dialogue();
      case Step::limits:
        return limits_dialogue(false);
      case Step::limits_straight:
        return limits_dialogue(true);
      case Step::picture:
        return draw_picture();
      case Step::storing_question:
        return storing_question();
      case Step::options_menu:
        return options_menu();
      case Step::end:
        break;
    }
    return Step::end;
  }

  // ---- Screen helpers --------------------------------------------------------------------

  // The cursor to a row and column; in a transcript, where a move to another row is
  // ignored, the column is still reached with blanks.
  void at(int row, int column) {
    screen_.locate(row, column);
    if (screen_.column() < column) screen_.tab(column);
  }

  void box_top(int width) {
    screen_.print_line(box::top_left + basic::repeat(box::horizontal, width) + box::top_right);
  }
  void box_line(std::string_view text, int right_column) {
    screen_.print(box::vertical).print(text).tab(right_column).print_line(box::vertical);
  }
  void box_centred(int column, std::string_view text, int right_column) {
    screen_.print(box::vertical).tab(column).print(text).tab(right_column);
    screen_.print_line(box::vertical);
  }
  void box_bottom(int width, int right_column) {
    screen_.print(box::bottom_left + basic::repeat(box::horizontal, width)).tab(right_column);
    screen_.print_line(box::bottom_right);
  }

  // A message the operator must see before the screen is cleared.
  void pause_with(std::string_view message) {
    screen_.beep();
    screen_.print_line(message);
    screen_.input("pressez une touche pour continuer");
  }

  // ---- Error recovery --------------------------------------------------------------------

  // Runs a file operation under the program's error recovery: 64 and "disque non pret" are
  // answered here; 53 and 76 go back to the caller; any other error ends the program.
  template <typename Operation>
  Attempt recover(Operation&& operation) {
    for (;;) {
      try {
        operation();
        return {};
      } catch (const pf::IoError& error) {
        switch (error.number()) {
          case pf::err::bad_file_name:
            screen_.print_line("** erreur- nom de fichier incorrect");
            return {Recovery::skip, error.number()};
          case pf::err::disk_not_ready:
            if (disk_not_ready()) continue;
            return {Recovery::skip, error.number()};
          case pf::err::file_not_found:
          case pf::err::path_not_found:
            return {Recovery::not_found, error.number()};
          default:
            throw;
        }
      }
    }
  }

  // "disque non pret": true to repeat the statement (R), false to go on (C); Q ends.
  bool disk_not_ready() {
    screen_.print_line("erreur- disque non pret");
    screen_.print_line("appuyez sur C pour continuer, R pour relancer, Q pour quitter");
    for (;;) {
      const std::string key = basic::upper(std::string(1, screen_.key()));
      if (key == "C") return false;
      if (key == "R") return true;
      if (key == "Q") throw pf::StopProgram(0, "");
    }
  }

  void path_not_found() {
    screen_.print_line("Erreur-Fichier ou chemin d' acces introuvable");
    screen_.input_as_is("entrez un nouveau nom ");
  }

  // ---- Start-up and parameter menu -------------------------------------------------------

  Step start() {
    settings_ = GrafelSettings{};
    std::vector<std::string> items;
    const Attempt read = recover([&] { items = fm::read_settings(kSettingsFile); });
    SettingsRead parsed = settings_from_items(items);
    if (read.recovery != Recovery::done || !parsed.complete) {
      screen_.print_line(" Fichier " + std::string(kSettingsFile) +
                         " absent ou incomplet : valeurs par defaut");
    } else if (parsed.spectra_limited) {
      screen_.print_line(" Nombre de spectres limite a" +
                         basic::number_form(parsed.settings.spectra));
    }
    settings_ = parsed.settings;
    settings_changed_ = false;
    return Step::parameter_menu;
  }

  Step parameter_menu() {
    for (;;) {
      screen_.clear();
      box_top(60);
      box_centred(15, "  *** Programme de Traitement (06/04/1998) *** ", 62);
      box_line("", 62);
      box_line("  1 - Carte graphique                      : " + settings_.card_name, 62);
      box_line("  2 - Nom de la manip                      : " + settings_.experiment, 62);
      box_line("  3 - Volume de lecture des fichiers       : " + settings_.volume, 62);
      box_line(
          "  4 - Nombre de spectres à traiter         :" + basic::number_form(settings_.spectra),
          62);
      box_line("  5 - Nombre de points à suppimer au début :" +
                   basic::number_form(settings_.points_to_suppress),
               62);
      box_line("  6 - Tracé de Symbole (S) ou Continu (C)  : " + settings_.trace, 62);
      box_line("  0 - Suite du programme", 62);
      box_line("", 62);
      box_line(" -1 - FIN", 62);
      box_line("", 62);
      box_bottom(60, 62);
      const std::string answer = screen_.input_as_is("Taper le numéro du parametre à changer ");
      if (answer == "-1") return Step::end;
      if (answer == "0") {
        if (settings_changed_) {
          const Attempt written =
              recover([&] { fm::write_settings(kSettingsFile, settings_line(settings_)); });
          if (written.recovery == Recovery::not_found) path_not_found();
        }
        return Step::read_spectra;
      }
      change_parameter(answer);
    }
  }

  void change_parameter(const std::string& answer) {
    if (answer == "1") {
      if (settings_.screen_mode == 12) {
        settings_.screen_mode = 3;
        settings_.card_name = "Hercule";
      } else {
        settings_.screen_mode = 12;
        settings_.card_name = "VGA, Paradise";
      }
    } else if (answer == "2") {
      std::string name = screen_.input("Nom de la Manip (TOLA, TOMU, TORI, TOSE, TOVA, TOZI )");
      if (name.empty()) name = "tola";
      settings_.experiment = basic::upper(name);
      settings_.prefix = std::string(basic::right(settings_.experiment, 2));
    } else if (answer == "3") {
      settings_.volume = basic::upper(screen_.input("Nom du Volume de lecture (A, B, C, ...)"));
      if (settings_.volume.empty()) settings_.volume = "C";  // a blank drive letter is C
    } else if (answer == "4") {
      int n = integer_answer(screen_.input("Nombre de spectres à traiter"));
      if (n < 1 || n > kMaxSpectra) {
        screen_.beep();
        n = 1;
      }
      settings_.spectra = n;
    } else if (answer == "5") {
      settings_.points_to_suppress =
          integer_answer(screen_.input("Nombre de points à supprimer en début de fichier"));
    } else if (answer == "6") {
      settings_.trace = settings_.trace == "S" ? "C" : "S";
    } else {
      return;
    }
    settings_changed_ = true;
  }

  static int integer_answer(std::string_view text) {
    const double v = basic::numeric_value(text);
    if (!(std::abs(v) < 32768)) return v < 0 ? -32768 : 32767;
    return static_cast<int>(std::lround(v));
  }

  // ---- Reading the spectra ---------------------------------------------------------------

  Step read_spectra() {
    spectra_.clear();
    pass_ready_ = false;
    for (int k = 1; k <= settings_.spectra; ++k) {
      std::optional<Spectrum> spectrum;
      while (!spectrum) spectrum = read_one_spectrum();
      spectra_.push_back(std::move(*spectrum));
    }
    return Step::choose_variables;
  }

  // One identifier and its file; nullopt when the identifier must be asked again.
  std::optional<Spectrum> read_one_spectrum() {
    std::optional<std::string> typed = file_dialogue::ask_spectrum_identifier(screen_);
    if (typed) previous_identifier_ = *typed;
    Spectrum spectrum;
    spectrum.id = previous_identifier_;
    const std::string name = settings_.volume + ":\\DATA\\" + settings_.prefix + spectrum.id;
    bool too_many = false;
    const Attempt read = recover([&] {
      basic::ItemReader in = basic::ItemReader::open(name);
      formats::SpectrumData data;
      try {
        data = formats::read_spectrum(in, kSpectrumReading);
      } catch (const formats::SpectrumFileError& error) {
        if (error.number() != formats::kSubscriptOutOfRange) throw;
        too_many = true;
        return;
      }
      spectrum.concentration = data.concentration;
      for (int i = 0; i < data.points; ++i) {
        spectrum.add_point(data.x[i], data.y[i], data.error[i]);
      }
    });
    if (read.recovery == Recovery::not_found) {
      path_not_found();
      return std::nullopt;
    }
    if (read.recovery == Recovery::skip) return std::nullopt;
    if (too_many) {
      screen_.beep();
      screen_.print_line(" Spectre refuse : plus de 150 points ou nombre de points incorrect");
      return std::nullopt;
    }
    return spectrum;
  }

  // ---- One pass --------------------------------------------------------------------------

  Step choose_variables() {
    pass_ready_ = false;
    fit_.active = false;
    screen_.clear();
    box_top(60);
    box_centred(17, "*** Choix des variables ***", 62);
    box_line("     I en fonction de Q       --> Taper 1 (par défaut)", 62);
    box_line("     I en fonction de Q2      --> Taper 2", 62);
    box_line("   1/I en fonction de Q2      --> Taper 3", 62);
    box_line("   IQ2 en fonction de Q2      --> Taper 4", 62);
    box_line("   C/I en fonction de Q2      --> Taper 5", 62);
    box_line("   IQ2 en fonction de Q       --> Taper 6", 62);
    box_line("   IQ4 en fonction de Q4      --> Taper 7", 62);
    box_line("    IQ en fonction de Q       --> Taper 8", 62);
    box_line("  IQ^a en fonction de Q^a     --> Taper 9", 62);
    box_line("   Autres                     --> Taper 0", 62);
    box_line("", 62);
    box_bottom(60, 62);
    const char key = screen_.key();
    std::string exponent;
    if (key == '9') exponent = screen_.input("exposant a");
    representation_ = representation_for_key(key, exponent);
    coefficients_ = representation_.coefficients;
    if (key == '0') ask_coefficients();
    try {
      transform_spectra(spectra_, coefficients_, representation_.concentration_as_c3,
                        settings_.points_to_suppress);
    } catch (const PowerError&) {
      screen_.print_line();
      pause_with(" Transformation impossible : une puissance ne peut pas etre calculee");
      return Step::options_menu;
    }
    formula_ = formula_line(coefficients_);
    screen_.clear();
    screen_.print_line(formula_);
    screen_.print_line();
    return Step::choose_scales;
  }

  void ask_coefficients() {
    screen_.print_line("              AL   BE");
    screen_.print_line("       X= C1*Q   *I   +C2");
    screen_.print_line();
    screen_.print_line("              GA   DE");
    screen_.print_line("       Y= C3*Q   *I   +C4");
    screen_.print_line();
    screen_.print_line(" Valeurs par defaut:");
    screen_.print_line("C1=C3=1   AL=DE=1   BE=GA=0   C2=C4=0");
    screen_.print_line();
    coefficients_.al = 1;
    Coefficients& c = coefficients_;
    for (auto [prompt, value] : {std::pair{"C1=", &c.c1},
                                 {"AL=", &c.al},
                                 {"BE=", &c.be},
                                 {"C2=", &c.c2},
                                 {"C3=", &c.c3},
                                 {"GA=", &c.ga},
                                 {"DE=", &c.de},
                                 {"C4=", &c.c4}}) {
      const std::string answer = screen_.input(prompt);
      if (!answer.empty()) *value = basic::numeric_value(answer);
    }
  }

  Step choose_scales() {
    box_top(49);
    box_centred(10, " *** Choix des échelles *** ", 51);
    box_line("", 51);
    box_line("   Ech x     Ech y     Option", 51);
    box_line("", 51);
    box_line("    nat       nat         1  (option par défaut) ", 51);
    box_line("    nat       log         2", 51);
    box_line("    log       nat         3", 51);
    box_line("    log       log         4", 51);
    box_line("", 51);
    box_bottom(49, 51);
    at(screen_.row(), 31);
    screen_.print("1");
    screen_.locate(screen_.row(), 1);
    const std::string option = screen_.input_as_is("Donner le numero de l'option  ");
    scale_option_ = (option == "2" || option == "3" || option == "4") ? option[0] : '1';
    if (scale_option_ != '1') {
      screen_.print_line();
      screen_.print_line("Base des logarithmes:");
      screen_.print_line("Decimal (option par défaut)  >>Taper 1");
      const int base =
          integer_answer(screen_.input_as_is("Neperien                     >>Taper 2   "));
      base_ = base == 2 ? LogBase::natural : LogBase::decimal;
    }
    apply_scales(spectra_, scale_option_, base_, settings_.points_to_suppress);
    return Step::find_range;
  }

  Step find_data_range() {
    std::optional<Range> range = find_range(spectra_, settings_.points_to_suppress);
    if (!range) {
      pause_with(" Aucun point a tracer dans cette representation");
      return Step::options_menu;
    }
    found_ = *range;
    rounded_ = round_limits(found_, !log_x(scale_option_), !log_y(scale_option_));
    fit_.lower = found_.xmin;
    fit_.upper = found_.xmax;
    pass_ready_ = true;
    return Step::ask_questions;
  }

  Step ask_questions() {
    screen_.print_line();
    at(screen_.row(), 37);
    screen_.print("o");
    screen_.locate(screen_.row(), 1);
    error_bars_ = basic::upper(screen_.input("Tracé des barres d' erreurs (-/N) ")) != "N";
    screen_.print_line();
    at(screen_.row(), 37);
    screen_.print("n");
    screen_.locate(screen_.row(), 1);
    const std::string fit = basic::upper(screen_.input("Voulez-vous le fit lineaire (O/_) "));
    screen_.clear();
    return fit == "O" ? Step::fit : Step::limits;
  }

  // ---- Linear fit ------------------------------------------------------------------------

  // A fit limit typed as text: empty keeps `current`, a value outside [low, high] beeps and
  // becomes `fallback`.
  double fit_limit(std::string_view prompt, double current, double low, double high,
                   double fallback) {
    const std::string answer = screen_.input_as_is(prompt);
    if (answer.empty()) return current;
    const double v = basic::numeric_value(answer);
    if (v < low || v > high) {
      screen_.beep();
      return fallback;
    }
    return v;
  }

  Step fit_dialogue() {
    screen_.clear();
    fit_.active = true;
    screen_.tab(20).print_line("******** Fit lineaire (Y=aX+b) ********");
    screen_.print_line();
    screen_.print("X MIN= " + basic::using_format("##.####^^^^", {found_.xmin}));
    screen_.tab(40).print_line("X MAX= " + basic::using_format("##.####^^^^", {found_.xmax}));
    screen_.print_line();
    screen_.print_line("NOUVELLES VALEURS DE X MIN ET X MAX");
    fit_.lower = fit_limit("X MIN= ", fit_.lower, found_.xmin, found_.xmax, found_.xmin);
    // The values used are shown over the answers typed: nothing typed stays beside them.
    const int answer_row = screen_.row() - 1;
    at(answer_row, 7);
    screen_.erase_line_end();
    screen_.print(basic::using_format("##.####^^^^", {fit_.lower}));
    at(answer_row, 40);
    fit_.upper = fit_limit("X MAX= ", fit_.upper, fit_.lower, found_.xmax, found_.xmax);
    at(screen_.row() - 1, 47);
    screen_.erase_line_end();
    screen_.print_line(basic::using_format("##.####^^^^", {fit_.upper}));

    const FitData data =
        select_fit_points(spectra_, fit_.lower, fit_.upper, settings_.points_to_suppress);
    if (data.truncated) {
      screen_.print_line(" Fit limite aux 150 premiers points de l'intervalle");
    }
    const FitResult result = fit_line(data.x, data.y);
    if (result.status != FitStatus::ok) {
      fit_.active = false;
      pause_with(result.status == FitStatus::singular
                     ? " Fit impossible : moins de deux valeurs de X distinctes"
                     : " Fit impossible sur deux points : erreurs non calculables");
      return Step::options_menu;
    }
    fit_.a = result.a;
    fit_.b = result.b;
    fit_.sigma_a = result.sigma_a;
    fit_.sigma_b = result.sigma_b;
    auto form = [](double v) { return basic::number_form(static_cast<float>(v)); };
    screen_.print_line();
    screen_.print("a=" + form(fit_.a)).tab(20).print_line("+/-" + form(fit_.sigma_a));
    screen_.print("b=" + form(fit_.b)).tab(20).print_line("+/-" + form(fit_.sigma_b));
    if (std::optional<double> rg = radius_of_gyration(representation_.key, fit_.a, fit_.b)) {
      screen_.print_line("Rg=" + form(*rg));
    }
    return Step::limits;
  }

  // ---- Limits of the trace ---------------------------------------------------------------

  void show_limits() {
    const auto found = [](double v) { return basic::using_format("##.####^^^^", {v}); };
    const auto form = [](double v) { return basic::number_form(static_cast<float>(v)); };
    screen_.tab(20).print_line("******** Limites du trace ********");
    screen_.print_line();
    screen_.print("X MIN= ").tab(10).print(form(limits_.x1)).tab(20);
    screen_.print("(" + found(found_.xmin) + ")").tab(40).print("X MAX = ").tab(50);
    screen_.print(form(limits_.x2)).tab(60).print_line("(" + found(found_.xmax) + ")");
    screen_.print("Y MIN= ").tab(10).print(form(limits_.y1)).tab(20);
    screen_.print("(" + found(found_.ymin) + ")").tab(40).print("Y MAX = ").tab(50);
    screen_.print(form(limits_.y2)).tab(60).print_line("(" + found(found_.ymax) + ")");
  }

  // One limit of the new values: the rest of the line erased (what an earlier round left
  // there), the question, then the value used shown over the answer typed.
  double new_limit(int prompt_column, std::string_view prompt, int value_column, double rounded) {
    at(screen_.row(), prompt_column);
    screen_.erase_line_end();
    const std::string answer = screen_.input_as_is(prompt);
    const double value = answer.empty() ? rounded : basic::numeric_value(answer);
    const int answer_row = screen_.row() - 1;
    at(answer_row, value_column);
    screen_.erase_line_end();
    screen_.print(basic::number_form(value));
    return value;
  }

  void new_values() {
    screen_.tab(20).print_line(basic::repeat(box::horizontal, 35));
    screen_.tab(20).print_line("NOUVELLES VALEURS DE X MIN ET X MAX");
    limits_.x1 = new_limit(20, "X MIN=    ", 27, rounded_.xmin);
    limits_.x2 = new_limit(40, "X MAX=    ", 47, rounded_.xmax);
    screen_.print_line();
    screen_.tab(20).print_line("NOUVELLES VALEURS DE Y MIN ET Y MAX");
    limits_.y1 = new_limit(20, "Y MIN=    ", 27, rounded_.ymin);
    limits_.y2 = new_limit(40, "Y MAX=    ", 47, rounded_.ymax);
    screen_.print_line();
  }

  Step limits_dialogue(bool straight) {
    limits_ = {rounded_.xmin, rounded_.xmax, rounded_.ymin, rounded_.ymax};
    for (;;) {
      show_limits();
      bool change = straight;
      if (!straight) {
        at(screen_.row(), 20);
        screen_.print("o");
        screen_.locate(screen_.row(), 1);
        change = basic::upper(screen_.input(" ok (o/n) !!     ")) == "N";
      }
      while (change) {
        new_values();
        screen_.tab(20).print_line(basic::repeat(box::horizontal, 35));
        screen_.erase_line_end();  // the answer of an earlier round
        at(screen_.row(), 21);
        screen_.print("o");
        screen_.locate(screen_.row(), 1);
        change = basic::upper(screen_.input(" Satisfait !!     ")) == "N";
        if (change) screen_.locate(screen_.row() - 7, 1);
      }
      // Empty ranges are refused; so are limits too large to be numbers at all.
      const double width = limits_.x2 - limits_.x1, height = limits_.y2 - limits_.y1;
      if (width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height)) {
        return Step::picture;
      }
      screen_.beep();
      straight = false;
    }
  }

  // ---- Picture and storing ---------------------------------------------------------------

  Step draw_picture() {
    pf::PcScreen screen(settings_.screen_mode == 3 ? pf::PcMode::hercules : pf::PcMode::vga);
    PlotRequest request;
    request.spectra = &spectra_;
    request.points_to_suppress = settings_.points_to_suppress;
    request.limits = limits_;
    request.data_colour = settings_.colour;
    request.symbols = settings_.trace != "C";
    request.error_bars = error_bars_;
    request.scale_option = scale_option_;
    request.base = base_;
    request.fit = fit_;
    request.title = representation_.title;
    request.formula = formula_;
    draw_plot(screen, request);
    display_.show(screen);
    display_.wait_key(screen_.console(), [&] { return screen_.key(); });
    return Step::storing_question;
  }

  Step storing_question() {
    screen_.clear();
    const std::string answer =
        basic::upper(screen_.input("Voulez vous sauvegarder les données transformées ( /N)"));
    if (answer == "O") store_transformed();
    return Step::options_menu;
  }

  void store_transformed() {
    for (;;) {
      screen_.print_line("Volume de sauvegarde par défaut " + settings_.volume);
      std::string volume = screen_.input("Volume de sauvegarde ");
      if (volume.empty()) volume = settings_.volume;
      const std::string directory = volume + ":\\data\\";
      screen_.print_line("Numero de spectre (9000 par def.)");
      const std::string number = stored_number(screen_.input("Numero de spectre"));
      for (int k = 1;; ++k) {
        if (k == 100) {
          screen_.print_line(" Trop d' extensions");
          break;
        }
        const std::string name = settings_.prefix + number + stored_extension(k);
        const Attempt probe = recover([&] { pf::File::open_read(directory + name).close(); });
        if (probe.recovery == Recovery::done) continue;
        if (probe.recovery == Recovery::skip) return;
        if (probe.number != pf::err::file_not_found) {
          // A missing directory on the save volume while the name is searched.
          throw pf::IoError(probe.number, directory + name);
        }
        bool taken = false;
        const Attempt write = recover([&] {
          try {
            pf::File file = pf::File::create_new(directory + name);
            file.write(
                stored_header_line(name, pf::date_text(), pf::time_text(),
                                   stored_line_count(spectra_, settings_.points_to_suppress)));
            file.write(stored_point_lines(spectra_, settings_.points_to_suppress));
            file.commit();
          } catch (const pf::IoError& error) {
            if (error.number() != pf::err::file_already_exists) throw;
            taken = true;  // another program took the name meanwhile: try the next one
          }
        });
        if (write.recovery == Recovery::not_found) {
          throw pf::IoError(write.number, directory + name);
        }
        if (write.recovery == Recovery::skip) return;
        if (taken) continue;
        screen_.print_line("   SPECTRE  " + directory + name + "   ENREGISTRE");
        screen_.input("pressez une touche pour continuer");
        return;
      }
    }
  }

  // ---- Options menu ----------------------------------------------------------------------

  Step options_menu() {
    for (;;) {
      screen_.clear();
      box_top(60);
      box_centred(15, "  *** Choix des options *** ", 62);
      box_line("", 62);
      box_line(" Mêmes spectres, mêmes variables, nouveau tracé  >> Taper 1", 62);
      box_line(" Mêmes spectres, mêmes variables, nouveau fit    >> Taper 2", 62);
      box_line(" Mêmes spectres, autres variables                >> Taper 3", 62);
      box_line(" Mêmes spectres, mêmes variables, même fit,  ", 62);
      box_line("                                nouveau tracé    >> Taper 4", 62);
      box_line(std::string(" Même tracé ") + (error_bars_ ? "sans" : "avec") +
                   " les barres d' erreurs           >> Taper 5",
               62);
      box_line(" Autres spectres                                 >> Taper 6", 62);
      box_line("", 62);
      box_line(" Fin                                             >> Taper 0", 62);
      box_line("", 62);
      box_bottom(60, 62);
      const char key = screen_.key();
      switch (key) {
        case '3':
          fit_.active = false;
          return Step::choose_variables;
        case '6':
          return Step::start;
        case '0':
          return Step::end;
        default:
          break;
      }
      // The other choices work on the pass that is shown; without one they are refused.
      if (pass_ready_) {
        switch (key) {
          case '1':
            fit_.active = false;
            screen_.clear();
            return Step::limits_straight;
          case '2':
            fit_.active = false;
            return Step::fit;
          case '4':
            screen_.clear();
            return Step::limits_straight;
          case '5':
            error_bars_ = !error_bars_;
            return Step::picture;
          default:
            break;
        }
      }
      screen_.beep();
    }
  }
};

}  // namespace

void run_grafel(Screen& screen) {
  Grafel(screen).run();
}

}  // namespace sans::plotting
