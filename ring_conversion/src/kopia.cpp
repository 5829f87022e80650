#include "sans/ring_conversion/kopia.h"

#include <cmath>

#include "sans/platform/console.h"
#include "sans/platform/file.h"
#include "sans/ring_conversion/ring_run.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::ring_conversion {

using platform::File;
using platform::IoError;
using platform::err::disk_full;
using platform::err::disk_not_ready;
using platform::err::file_already_exists;
using platform::err::file_not_found;
using platform::err::too_many_files;
using runtime::basic::number_form;

namespace {
constexpr int kLargestRun = 32767;  // run numbers are 16-bit integers
constexpr int kMaxExtension = 99;
constexpr double kMaxRunsAfterFirst = 50;

bool starts_with_digit_1_to_9(const std::string& answer) {
  return !answer.empty() && answer[0] >= '1' && answer[0] <= '9';
}
}  // namespace

void Kopia::run() {
  ask_volumes();
  while (std::optional<RunRange> range = ask_run_range()) {
    int run = range->first;
    while (convert_run(run) == After::next_run) {
      if (run >= kLargestRun) fatal(runtime::basic::basic_err::overflow);
      ++run;
      if (run > range->last) break;
    }
  }
}

// ---- Start: the two volumes ----------------------------------------------------------------

std::string Kopia::ask_volume(const std::string& prompt, const std::string& current) {
  std::string answer;
  do {
    answer = screen_.input(prompt);
  } while (answer.size() > 1);
  return answer.empty() ? current : answer;
}

void Kopia::ask_volumes() {
  input_volume_ = ask_volume("Volume ou les fichiers doivent etre lus (E par defaut)", "E");
  output_volume_ = ask_volume("Volume ou les fichiers doivent etre ecrits (A par defaut)", "A");
}

// ---- Run range -----------------------------------------------------------------------------

std::optional<Kopia::RunRange> Kopia::ask_run_range() {
  while (true) {
    screen_.print_line();
    std::string first = screen_.input("PREMIER FICHIER (-1 POUR FINIR)");
    if (!first.empty() && first[0] == '-') return std::nullopt;
    if (!starts_with_digit_1_to_9(first)) continue;
    double n1 = runtime::basic::numeric_value(first);
    std::string last;
    do {
      last = screen_.input("DERNIER FICHIER");
    } while (!starts_with_digit_1_to_9(last));
    double n2 = runtime::basic::numeric_value(last);
    if (n2 - n1 > kMaxRunsAfterFirst) {
      screen_.print_line("TROP DE FICHIERS A TRAITER!");
      continue;
    }
    screen_.print_line();
    double rounded = std::nearbyint(n1);
    if (rounded > kLargestRun) fatal(runtime::basic::basic_err::overflow);
    return RunRange{static_cast<int>(rounded), n2};
  }
}

// ---- One run -------------------------------------------------------------------------------

bool Kopia::name_taken(const std::string& dos_name) {
  searching_ = true;
  try {
    File::open_read(dos_name).close();
  } catch (const IoError& error) {
    if (error.number() != file_not_found) throw;
    searching_ = false;
    return false;  // the name is free
  }
  return true;
}

Kopia::After Kopia::convert_run(int run) {
  searching_ = false;
  const std::string raw_name = raw_file_name(input_volume_, run);
  try {
    runtime::basic::ItemReader in = runtime::basic::ItemReader::open(raw_name);
    RawRun raw = read_raw_run(in);
    RunValues values = interpret_header(raw);
    RingSpectrum spectrum = compute_rings(values, raw.counts);

    for (int extension = 0; extension <= kMaxExtension; ++extension) {
      std::string name = spectrum_name(values.run_text, extension);
      std::string dos_name = output_volume_ + ":\\DATA\\" + name;
      if (name_taken(dos_name)) continue;
      searching_ = false;
      std::string contents = spectrum_file_text(name, raw, values, spectrum);
      try {
        // Exclusive creation: a spectrum is never written over an existing file, even one
        // that appeared since the search.
        File file = File::create_new(dos_name);
        file.write(contents);
        file.commit();
      } catch (const IoError& error) {
        if (error.number() == file_already_exists) continue;
        throw;
      }
      screen_.print_line("      SPECTRE  " + values.run_text + "." + name.substr(7) +
                         "  CREE:   " + raw.header[1]);
      return After::next_run;
    }
    screen_.print_line("PLUS D'EXTENSION LIBRE POUR LA" + values.run_text +
                       " (.00 A .99 EXISTENT) : SPECTRE NON CREE");
    return After::next_run;
  } catch (const RunRejected& rejected) {
    screen_.print_line("FICHIER " + raw_name + " IGNORE : " + rejected.what());
    return After::next_run;
  } catch (const IoError& error) {
    return recover(error, run);
  }
}

// ---- Error recovery ------------------------------------------------------------------------

Kopia::After Kopia::recover(const IoError& error, int run) {
  switch (error.number()) {
    case runtime::basic::basic_err::illegal_function_call:
      return After::back_to_range;
    case file_not_found:
      screen_.print_line("LE SPECTRE " + number_form(run) + " N'EST PAS ENREGISTRE");
      return After::next_run;
    default:
      fatal(error.number());
  }
}

void Kopia::fatal(int error_number) {
  switch (error_number) {
    case disk_full:
      screen_.print_line("PAS DE PLACE DANS LA DISQUETTE");
      break;
    case too_many_files:
      screen_.print_line("APPELER DISKPREP POUR INITIALISER LA DISQUETTE");
      break;
    case disk_not_ready:
      screen_.print("PLACER UNE DISQUETTE FORMATEE DANS LE DRIVER ");
      screen_.print_line("ET RAPPELER KOPIA");
      break;
    default:
      screen_.print_line("ERREUR = " + number_form(error_number));
      break;
  }
  throw platform::StopProgram(1, "");
}

}  // namespace sans::ring_conversion
