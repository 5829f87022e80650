// The dialogue steps that rondelb and arcuat share: the opening questions (experiment,
// volumes, printer mode), the mask question and the mask dialogue, the parameter table, the
// range of runs and its title, the end of a series, and around each run: the spectrum stored
// by PCRSV, the screen lines and the head of the printer listing. Each program's own steps
// (its parameters and their checks, the map, the regrouping of a run) stay in its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/regrouping_file.h"
#include "sans/platform/console.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::regrouping {

// The answer to "RESULTATS SUR IMPRIMANTE ?": O the full listing (with the table of each
// run), o its summary (the head only), anything else no listing.
enum class PrintMode { none, full, summary };

struct Opening {
  std::string prefix = "ZI";  // letters 3 and 4 of the experiment name, ZI by default
  char input_volume = 'C';
  char output_volume = 'C';
  PrintMode print_mode = PrintMode::none;
};

// Shows the program's introduction lines and asks the experiment, the two volumes and the
// printer mode (the program's own question).
Opening ask_opening(platform::Console& console,
                    std::span<const runtime::fortran::Template> introduction,
                    const runtime::fortran::Template& print_question);

// A volume answered with RETURN is C.
char volume_letter(char answer);

// Shows the mask name in memory (the two halves as the program keeps them) and asks whether
// to change the mask; true for O or o.
bool ask_change_mask(platform::Console& console, const runtime::fortran::FormatValue& first_half,
                     const runtime::fortran::FormatValue& second_half);

// The table of the parameters in memory: number, label and value of each.
void show_parameter_table(platform::Console& console, std::span<const std::string_view> labels,
                          std::span<const float> values);

// The help text after the parameter table, shown the first four times only.
class ParameterHelp {
 public:
  explicit ParameterHelp(const runtime::fortran::Template& text) : text_(&text) {}
  void show(platform::Console& console);
  void reset() { shown_ = 0; }

 private:
  const runtime::fortran::Template* text_;
  int shown_ = 0;
};

// The mask dialogue: asks the name of the mask file (RETURN for none) and its volume, until
// a mask can be opened for an n x n detector or none is wanted. `mask_name` is the name typed
// (kNoMask for none) and is stored in the parameters once the file is open. Returns the walk
// over the mask (over no file for none), or nullopt when the operator does not confirm it.
std::optional<formats::MaskWalker> ask_mask(platform::Console& console, int n,
                                            std::string& mask_name,
                                            formats::RegroupingParameters& params);

// The range of runs of a series: the first and the last run, the last no lower than the first
// and not followed beyond 9999 (a run number has four digits).
struct RunRange {
  std::int32_t first = 0;
  std::int32_t last = 0;
};
// Asks the range; nullopt when the first number is 0 or negative (the end of the program).
std::optional<RunRange> ask_run_range(platform::Console& console);
// Asks the general title of the series (30 characters).
std::string ask_title(platform::Console& console);

// Regroups every run of the range with `regroup(run)`, which returns false to stop the
// series. False when a run stopped it. The runs are counted in 64 bits, so that a last run at
// the top of the 32-bit range ends the loop too.
template <typename RegroupRun>
bool for_each_run(const RunRange& range, RegroupRun&& regroup) {
  for (std::int64_t run = range.first; run <= range.last; ++run) {
    if (!regroup(static_cast<std::int32_t>(run))) return false;
  }
  return true;
}

// After a series: "REGROUPER UNE AUTRE SERIE" and "CHANGER LES PARAMETRES OU LE MASQUE".
enum class AfterSeries { end, another_series, change_parameters };
AfterSeries ask_after_series(platform::Console& console);

// The regrouping file opened as an existing record file; one that cannot be opened ends the
// program with the I/O layer's report (`not_a_record_file` explains a wrong marker byte).
formats::RecordFile open_regrouping_file(std::string_view dos_name,
                                         std::string_view not_a_record_file);

// Whether the raw file of a run holds its header and the `count_records` count records of the
// detector; otherwise writes that it is incomplete (naming it) and the run is not regrouped:
// its missing counts would be taken from the last record read.
bool raw_run_whole(platform::Console& console, std::string_view raw_name, int count_records);

// Whether the concentration fits the F8.4 field of a spectrum's header; otherwise writes the
// refusal and the parameter is to be typed again.
bool concentration_accepted(platform::Console& console, float concentration);

// "ON A TROUVE LE FICHIER": the raw file of a run was found and regrouped.
void report_found(platform::Console& console, std::string_view raw_name);

// A spectrum stored by PCRSV.
struct StoredSpectrum {
  std::string name;  // characters 9 ... 14 of the file name, e.g. "ZI0500"
  std::int32_t extension = 0;
};
// Stores the spectrum of a run (see PCRSV). nullopt when it was not created: PCRSV has said
// why, or a value of its first `points` points is not finite (an infinite intensity from a
// tiny prefactor, say), which is written instead of storing it; the series goes on. When the
// 100 extensions are all taken the program ends with status 2.
std::optional<StoredSpectrum> store_spectrum(platform::Console& console, std::string_view raw_name,
                                             std::int32_t points, std::span<const float> parameters,
                                             std::span<const float> x, std::span<const float> y,
                                             std::span<const float> error, char volume,
                                             const formats::RawHeader& header);
// "FICHIER ... CREE".
void report_created(platform::Console& console, const StoredSpectrum& spectrum);

// The first values of the head of a run's listing: the spectrum's name and extension, then
// the six fields of the raw header (run, title, sample, time, monitor, date).
std::vector<runtime::fortran::FormatValue> listing_head(const StoredSpectrum& spectrum,
                                                        const formats::RawHeader& header);

}  // namespace sans::regrouping
