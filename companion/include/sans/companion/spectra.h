// Spectrum files as the companion sees them: the regrouped spectra of rondelb, arcuat and
// kopia, the results of corrix and the stored files of grafel share one header of 13 items and
// one line of x, y and error per point. The values are read by corrix's own reader; the header
// items are also kept as the text the suite's item reader gives, for showing them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sans::companion {

inline constexpr int kHeaderItems = 13;

// Which program wrote a spectrum file, as far as its content tells.
enum class SpectrumOrigin {
  regrouped,  // rondelb, arcuat (points "x y e" separated by blanks) or kopia
  result,     // corrix: points "+x,+y,+e", monitor and time as 8-digit sums
  stored,     // grafel: monitor and time "00000001", an empty title
};
std::string_view origin_name(SpectrumOrigin origin);  // "regrouped", "result", "stored"

// What the abscissa of a spectrum is.
enum class Abscissa {
  q,    // Q in 1/angstrom
  phi,  // an angle in degrees (arcuat), or at least not a Q
};

struct Spectrum {
  std::array<std::string, kHeaderItems> items;  // the header items as text
  SpectrumOrigin origin = SpectrumOrigin::regrouped;
  int points = 0;
  std::vector<float> x, y, error;  // the file's own single-precision values
  // Header numbers, when their text is a number (a field of asterisks is not).
  std::optional<float> monitor, time, item5, distance, wavelength, x0, y0, ring_width,
      concentration;
  // Why the x values cannot be Q (empty when they can): a negative x, or an x above the
  // largest Q the wavelength allows (4 pi / lambda).
  std::string not_q_reason;
  // A spectrum of the ring detector (kopia, or a result computed from kopia's spectra): its
  // header holds the centre 64, 64 and the ring width 1 that kopia writes in place of a
  // regrouping's, the centre being no measured value.
  bool ring_detector = false;
  Abscissa abscissa() const { return not_q_reason.empty() ? Abscissa::q : Abscissa::phi; }
};

// True when the first line of `text` has the 13 comma-separated items of a spectrum header.
bool has_spectrum_header(std::string_view text);

// Reads a spectrum file held in `text` (`name` names it in messages). Throws Refused naming
// what is wrong: a header without its 13 items, a point count beyond what the suite's reader
// holds, fewer point lines than announced, a value that is not a number.
Spectrum read_spectrum_text(std::string_view name, std::string text);

// Text of the suite's files fit for a terminal, JSON, XML and HDF5 strings: the bytes of the
// files' code page (437) as UTF-8, control characters as '?' (cp437_text of files.h).
std::string printable(std::string_view text);

// The name and unit ("" for none) of each of the 13 header items; in an I(phi) spectrum item 5
// is the mean radius of the annulus, in cm.
struct HeaderItemName {
  const char* label;
  const char* unit;
};
std::array<HeaderItemName, kHeaderItems> header_item_names(bool phi);

// Header item k (from 0) as shown: printable, without its leading and trailing blanks.
std::string header_item(const Spectrum& s, std::size_t k);

// The text of a float that reads back as the same float (the shortest such text).
std::string float_text(float value);

// The date of a header as ISO 8601 ("2026-12-24T04:14:00") when it has one of the two forms
// the suite's headers hold: MM-DD-YYYYHH:MM:SS (corrix, grafel and kopia) or
// DD/MM/YYYYHH:MM:SS (the raw run's date and time, which rondelb and arcuat copy); nullopt
// otherwise.
std::optional<std::string> iso_date(std::string_view date);

}  // namespace sans::companion
