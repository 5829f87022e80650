// Spectrum files: one header line of 13 comma-separated items and one line "x y error" per
// point, each line ended by CR LF. write_run_spectrum writes the regrouped spectra of rondelb
// and arcuat (header line of 115 characters; the file is named after the raw file, on the
// output volume, with the first free extension .00 ... .99; no file is ever replaced);
// read_spectrum is the one reader of every spectrum file (regrouped, result of corrix, stored file of grafel).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sans/formats/raw_file.h"
#include "sans/platform/errors.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::formats {

// ---- Reading -------------------------------------------------------------------------------

// Error number of an index beyond an array (a spectrum of more points than a program holds).
inline constexpr int kSubscriptOutOfRange = 9;

// The number of items of a spectrum header.
inline constexpr int kSpectrumHeaderItems = 13;

// A spectrum file that cannot be used as it stands: more points than the program holds (9),
// fewer lines than its header announces (62, checked reading), cut inside the last line it
// is read to (62, either reading), or, in a reading that keeps the header text, a numeric
// header item that is not a number (13). `explanation()` is a French line naming the file and
// what is wrong; `cut_line()` the line cut short (counted from 1), 0 for the other faults;
// `in_header()` whether the fault lies in the header line (it ends before its 13 items, or
// holds a bad number); `rejected_item()` the item that is not a number, as it stands.
class SpectrumFileError : public sans::platform::IoError {
 public:
  SpectrumFileError(int number, std::string_view dos_name, std::string explanation,
                    std::size_t cut_line = 0, bool in_header = false,
                    std::string rejected_item = {})
      : IoError(number, dos_name, explanation),
        explanation_(std::move(explanation)),
        cut_line_(cut_line),
        in_header_(in_header),
        rejected_item_(std::move(rejected_item)) {}
  const std::string& explanation() const { return explanation_; }
  std::size_t cut_line() const { return cut_line_; }
  bool in_header() const { return in_header_; }
  const std::string& rejected_item() const { return rejected_item_; }

 private:
  std::string explanation_;
  std::size_t cut_line_ = 0;
  bool in_header_ = false;
  std::string rejected_item_;
};

// The width of a point line as every writer of the suite writes it: three fields of 10
// characters and their two separators.
inline constexpr std::size_t kPointLineWidth = 32;

// True when a number can be stored as a single-precision value (finite and within range).
bool fits_single(double value);

// How a program reads its spectra.
struct SpectrumReading {
  int max_points = 0;  // the most points the program holds (corrix 256, grafel 150)
  // A checked reading (corrix) takes header items 3 and 4 (monitor, time) as numbers, holds
  // every point value to single precision (a larger one is an overflow, error 6), rounds the
  // point count before it checks it, and explains a file that ends early (error 62 as a
  // SpectrumFileError). An unchecked reading (grafel) skips items 1 ... 11 as text, keeps the
  // values as read, checks the count before it rounds it, and lets the item reader's own end
  // of input (62) through.
  bool checked = true;
  // A checked reading may also keep every header item as the text it is written as
  // (SpectrumData::header_text), for a reader that shows the header: the numeric items 3, 4,
  // 12 and 13 are then read as text and taken as numbers from it, in the same pass.
  bool header_text = false;
};

// One spectrum file as read.
struct SpectrumData {
  // Header items 1 ... 11 as text; in a checked reading items 3 and 4 are the numbers below
  // and their text is left empty.
  std::array<std::string, 11> items;
  double monitor = 0;        // item 3 (checked reading)
  double time = 0;           // item 4 (checked reading)
  double concentration = 0;  // item 12
  int points = 0;            // item 13
  std::vector<double> x, y, error;
  // Items 1 ... 13 as text, in a reading with header_text; empty otherwise.
  std::array<std::string, kSpectrumHeaderItems> header_text;
};

// Reads a spectrum file: 13 header items, then `points` lines of x, y, error. Throws
// SpectrumFileError (9) for a point count outside 0 ... reading.max_points, and (62) for a file
// that ends inside the last line read without its line end: a point line shorter than
// kPointLineWidth, or the header line of a spectrum without points; other faults as the item
// reader reports them (see SpectrumReading for the rest).
SpectrumData read_spectrum(sans::runtime::basic::ItemReader& in, const SpectrumReading& reading);
// The same into `file` (from its default state), which holds what was read when it throws:
// the header items read so far, for the reader that shows them beside the fault.
void read_spectrum(sans::runtime::basic::ItemReader& in, const SpectrumReading& reading,
                   SpectrumData& file);

// ---- Writing -------------------------------------------------------------------------------

// How writing the spectrum of a run went.
enum class SpectrumWriteStatus {
  written,
  not_created,   // writing the point lines or putting the file in place failed: nothing is
                 // left under the name, `error` holds the I/O layer's report
  no_free_name,  // all 100 extensions are taken
};

struct SpectrumWriteResult {
  SpectrumWriteStatus status = SpectrumWriteStatus::written;
  // Characters 9 ... 14 of the name used (e.g. "ZI0500") and its extension 0 ... 99; empty
  // and 0 when no name was taken.
  std::string spectrum_name;
  std::int32_t extension = 0;
  std::optional<sans::platform::IoError> error;  // not_created
};

// Writes the spectrum of one run under the first free name.
//   raw_name       the 30-character raw file name built by FINAM
//   points         the number of points written (item 13, and the point lines)
//   parameters     values counted from 1: element [k - 1] is value k; values 2 ... 8 are
//                  written (2 X0, 3 Y0, 4 ring width, 5 distance, 6 wavelength, 7 monitor
//                  prefactor or mean radius, 8 concentration); at least 8 elements
//   x, y, error    the points, at least `points` elements each
//   volume         the output volume letter
//   header         the raw header area of the same run (characters 1 ... 56 are copied)
// Failing to create the file or to write its header line throws sans::platform::IoError
// (nothing is left behind). A name taken by another program while the file is written is
// passed over like an existing one: the spectrum goes under the next free extension.
// Spans shorter than stated throw std::out_of_range.
SpectrumWriteResult write_run_spectrum(std::string_view raw_name, std::int32_t points,
                                       std::span<const float> parameters,
                                       std::span<const float> x, std::span<const float> y,
                                       std::span<const float> error, char volume,
                                       const RawHeader& header);

}  // namespace sans::formats
