// The computation of kopia: one run of the ring detector (ten header fields and 32 counts)
// becomes a spectrum of 30 rings (Q, intensity per monitor, error) in the suite's spectrum
// file layout. Plain functions over plain data; the dialogue is in kopia.h.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "sans/formats/ring_run.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::ring_conversion {

inline constexpr int kHeaderFields = formats::kRingHeaderFields;
inline constexpr int kCountLines = formats::kRingCountLines;
inline constexpr int kCountsPerLine = formats::kRingCountsPerLine;
inline constexpr int kCounts = formats::kRingCounts;  // C(1) ... C(32)
inline constexpr int kRings = 30;                             // ring h uses C(h + 1)
inline constexpr int kDateFieldLength = 18;

// A run that cannot be converted for a reason the operator can mend in the raw file (a
// field that is not a number, a short date, a count line too short, a monitor of zero).
// what() is kopia's French message naming the reason (the run is skipped); english() the same
// reason for the companion's messages.
class RunRejected : public std::runtime_error {
 public:
  RunRejected(const std::string& french, std::string english)
      : std::runtime_error(french), english_(std::move(english)) {}
  const std::string& english() const { return english_; }

 private:
  std::string english_;
};

// The raw file as read (formats/ring_run.h).
using RawRun = formats::RingRun;

// The numbers taken from the header.
struct RunValues {
  std::string run_text;    // H1 as 4 digits: the last 4 characters of "0000" + H1
  float monitor = 0;       // M = value of H3 / 10000
  float h5_value = 0;      // V6 = value of H5
  float distance = 0;      // D = value of H8, metres
  float wavelength = 0;    // lambda = value of H9, angstroms
  std::string date_field;  // the 18-character date field rebuilt from H7
};

struct RingSpectrum {
  std::array<float, kRings> q{};
  std::array<float, kRings> intensity{};
  std::array<float, kRings> error{};
};

// "E:\DATA\LA0512" for volume "E" and run 512: the last 4 digits of the run number.
std::string raw_file_name(std::string_view volume, int run);
// "LA0512.03": the 4-digit run text and the extension as two digits.
std::string spectrum_name(std::string_view run_text, int extension);
// The last 4 characters of "0000" + text.
std::string four_digit_run_text(std::string_view h1);

// The date field: H7 becomes its first 10 characters followed by its last 8, then
// characters 4-5, "-", characters 1-2 and characters 6 on ("05/12/2026 14:30:00" gives
// "12-05/202614:30:00"). A text shorter than 18 characters is rejected.
std::string date_field(std::string_view h7);

// Reads the ten header fields and the four count lines (formats::read_ring_run). A line too
// short for its eight windows or a window that is not a number is rejected (RunRejected, in
// French, naming the line and the column); a file that ends early throws IoError 62.
RawRun read_raw_run(runtime::basic::ItemReader& in);

// The header numbers; non-numeric fields, a monitor, distance or wavelength of zero and a
// short date are rejected.
RunValues interpret_header(const RawRun& raw);

// Q, I and E of the 30 rings, ring h at the radius r = h + 2 cm:
//   Q = 4 pi sin(0.5 atan(r / (100 D))) / lambda  (the last division and the 4 pi in double)
//   I = C(h + 1) / (r M),  E = sqrt(C(h + 1)) / (r M)
// A negative count has no square root: IoError with basic_err::illegal_function_call (5).
RingSpectrum compute_rings(const RunValues& values, const std::array<float, kCounts>& counts);

// The whole spectrum file: one header line of 115 characters (the 13 items of the suite's
// spectrum header) and 30 point lines of 32 characters, each ended by CR LF.
std::string spectrum_file_text(std::string_view name, const RawRun& raw, const RunValues& values,
                               const RingSpectrum& spectrum);

}  // namespace sans::ring_conversion
