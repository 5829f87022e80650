/*
 * Turns the text of a spectrum file into a Spectrum and judges where it came from and whether its
 * x can be Q. read_spectrum_text counts the header's commas, lets formats::read_spectrum do the
 * parsing, and translates its errors into Refused with a readable reason. The header items are
 * kept as text, and the optional numbers are derived from them. The origin, the ring detector flag
 * and the Q check come last, because they use those items, numbers and points. The other functions
 * format header items, dates and numbers for display.
 */
#include "sans/companion/spectra.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>

#include "sans/companion/cli.h"
#include "sans/companion/files.h"
#include "sans/formats/spectrum_file.h"
#include "sans/normalisation/computation.h"
#include "sans/platform/errors.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/item_reader.h"

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;
namespace nm = sans::normalisation;

namespace sans::companion {

namespace {

// Being noreturn, it ends the catch blocks below: control cannot run on to the code that fills the
// Spectrum.
[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw Refused(shown_name(name) + ": " + reason);
}

// Empty when the text is no number or fits_single rejects it; the test comes before the cast
// because narrowing an out-of-range double is undefined.
std::optional<float> number_of(std::string_view text) {
  std::optional<double> value = basic::parse_number(text);
  if (!value || !nm::fits_single(*value)) return std::nullopt;
  return static_cast<float>(*value);
}

// The length must match exactly, so a substr clipped at the end of a text fails. The cast is
// needed because isdigit is undefined for negative char values.
bool all_digits(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// The first line of the text, without its line end.
std::string_view first_line(std::string_view text, std::size_t skip_lines = 0) {
  // CR, LF and CR LF each end one line: with "a\r\nb" and one line skipped, start moves from 0 to
  // 2, then past the LF to 3. The view returned points into the caller's text.
  std::size_t start = 0;
  for (std::size_t i = 0; i < skip_lines; ++i) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  std::size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The order of the tests matters: "00000001" is also eight digits, so the stored case must be
// tried before the result case. With a title present, the same two items give result. Points
// without commas mean regrouped whatever the header says.
SpectrumOrigin origin_of(const Spectrum& s, std::string_view first_point_line) {
  const bool comma_points = first_point_line.find(',') != std::string_view::npos;
  if (!comma_points && s.points > 0) return SpectrumOrigin::regrouped;
  if (s.items[2] == "00000001" && s.items[3] == "00000001" && s.items[1].empty()) {
    return SpectrumOrigin::stored;
  }
  if (all_digits(s.items[2], 8) && all_digits(s.items[3], 8)) return SpectrumOrigin::result;
  return SpectrumOrigin::regrouped;
}

// An empty string means no objection was found. Points are numbered from 1 in the message.
std::string why_not_q(const Spectrum& s) {
  for (int i = 0; i < s.points; ++i) {
    if (s.x[static_cast<std::size_t>(i)] < 0) {
      return "point " + std::to_string(i + 1) +
             " has x = " + float_text(s.x[static_cast<std::size_t>(i)]) +
             " (a Q is never negative)";
    }
  }
  // Without a positive wavelength there is no upper limit to test, and max_element needs at least
  // one point.
  if (!s.wavelength || *s.wavelength <= 0 || s.points == 0) return {};
  // Q = 4 pi sin(theta) / lambda and the sine is at most 1: at 6 A the limit is 2.094 1/A. The
  // margin of one in a million below leaves room for single-precision rounding.
  const double largest = 4 * std::numbers::pi / *s.wavelength;
  const float highest = *std::max_element(s.x.begin(), s.x.end());
  if (highest > largest * (1 + 1e-6)) {
    return "x reaches " + float_text(highest) + ", beyond the largest Q of a " +
           float_text(*s.wavelength) +
           " A wavelength (4 pi / lambda = " + float_text(static_cast<float>(largest)) + " 1/A)";
  }
  return {};
}

// The ring width kopia writes (its rings are 1 cm apart).
constexpr float kRingWidthOfKopia = 1.0f;

}  // namespace

std::string_view origin_name(SpectrumOrigin origin) {
  switch (origin) {
    case SpectrumOrigin::regrouped:
      return "regrouped";
    case SpectrumOrigin::result:
      return "result";
    case SpectrumOrigin::stored:
      return "stored";
  }
  return "regrouped";
}

// Thirteen items need twelve commas; what the items hold is left to the reader.
bool has_spectrum_header(std::string_view text) {
  const std::string_view line = first_line(text);
  return std::count(line.begin(), line.end(), ',') == kHeaderItems - 1;
}

std::string printable(std::string_view text) {
  return cp437_text(text);
}

// The order is that of Spectrum::items, so an index serves both. Only the fifth entry depends on
// phi.
std::array<HeaderItemName, kHeaderItems> header_item_names(bool phi) {
  return {{{"run and extension", ""},
           {"title", ""},
           {"monitor", ""},
           {"counting time", ""},
           {phi ? "mean radius of the annulus" : "prefactor", phi ? "cm" : ""},
           {"date", ""},
           {"distance", "m"},
           {"wavelength", "A"},
           {"X0", "cm"},
           {"Y0", "cm"},
           {"ring width", "cm"},
           {"concentration", ""},
           {"number of points", ""}}};
}

// Strips spaces at both ends and keeps inner ones; an item of spaces alone gives an empty string.
// An index out of range throws from at().
std::string header_item(const Spectrum& s, std::size_t k) {
  const std::string& item = s.items.at(k);
  const std::size_t first = item.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = item.find_last_not_of(' ');
  return printable(std::string_view(item).substr(first, last - first + 1));
}

std::string float_text(float value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

// Takes MM-DD-YYYYhh:mm:ss or DD/MM/YYYYhh:mm:ss, with nothing between year and hour, and gives
// YYYY-MM-DDThh:mm:ss. The separator alone decides which of the first two numbers is the month.
std::optional<std::string> iso_date(std::string_view d) {
  auto digits = [&](std::size_t at, std::size_t n) { return all_digits(d.substr(at, n), n); };
  // The size is tested first, so the substr calls and indexes after it stay in range; the digit
  // tests ensure that stoi below cannot throw.
  if (d.size() != 18 || !digits(0, 2) || !digits(3, 2) || !digits(6, 4) || !digits(10, 2) ||
      d[12] != ':' || !digits(13, 2) || d[15] != ':' || !digits(16, 2)) {
    return std::nullopt;
  }
  const bool month_first = d[2] == '-' && d[5] == '-';
  const bool day_first = d[2] == '/' && d[5] == '/';
  if (!month_first && !day_first) return std::nullopt;
  const std::string_view month_text = d.substr(month_first ? 0 : 3, 2);
  const std::string_view day_text = d.substr(month_first ? 3 : 0, 2);
  const int month = std::stoi(std::string(month_text));
  const int day = std::stoi(std::string(day_text));
  const int hour = std::stoi(std::string(d.substr(10, 2)));
  const int minute = std::stoi(std::string(d.substr(13, 2)));
  const int second = std::stoi(std::string(d.substr(16, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return std::string(d.substr(6, 4)) + "-" + std::string(month_text) + "-" + std::string(day_text) +
         "T" + std::string(d.substr(10, 8));
}

Spectrum read_spectrum_text(std::string_view name, std::string text) {
  Spectrum s;
  if (!has_spectrum_header(text)) {
    refuse(name, "the header line does not hold the 13 comma-separated items of a spectrum file");
  }
  // Copied, not viewed, because the text is moved into the reader below.
  const std::string point_line(first_line(text, 1));
  // One reading of the file: corrix's reading, which also keeps the header items as text.
  formats::SpectrumReading reading = nm::kSpectrumReading;
  reading.header_text = true;
  // Declared outside the try, like the reader, so that the handlers can still quote the header
  // items and the rejected item.
  formats::SpectrumData file;
  basic::ItemReader in(std::move(text), std::string(name));
  try {
    formats::read_spectrum(in, reading, file);
  } catch (const formats::SpectrumFileError& error) {
    // The messages below quote item 12, the announced number of points. The tests run from the
    // specific causes to the general one: what is left at the end is a file with too few points.
    s.items = file.header_text;
    if (error.number() == basic::basic_err::type_mismatch) {
      refuse(name, "\"" + error.rejected_item() + "\" should be a number");
    }
    if (error.in_header()) {
      refuse(name, "the header line does not hold the 13 items of a spectrum file");
    }
    if (error.cut_line() > 0) {
      refuse(name, "damaged: the file ends inside line " + std::to_string(error.cut_line()) +
                       ", whose last field is cut short");
    }
    if (error.number() == nm::kSubscriptOutOfRange) {
      refuse(name, "its header announces " + s.items[12] + " points; the suite's spectrum reader " +
                       "holds 0 to " + std::to_string(nm::kMaxPoints));
    }
    refuse(name, "the file ends before the " + s.items[12] + " points its header announces");
  } catch (const pf::IoError& error) {
    if (error.number() == basic::basic_err::type_mismatch) {
      refuse(name, in.rejected_item().empty()
                       ? "a value that should be a number is not one"
                       : "\"" + in.rejected_item() + "\" should be a number");
    }
    refuse(name, "cannot be read as a spectrum file (" + std::string(error.what()) + ")");
  }
  s.items = std::move(file.header_text);
  s.points = file.points;
  s.x.assign(file.x.begin(), file.x.end());
  s.y.assign(file.y.begin(), file.y.end());
  s.error.assign(file.error.begin(), file.error.end());
  // An item that is not a number leaves its field empty and does not refuse the file.
  s.monitor = number_of(s.items[2]);
  s.time = number_of(s.items[3]);
  s.item5 = number_of(s.items[4]);
  s.distance = number_of(s.items[6]);
  s.wavelength = number_of(s.items[7]);
  s.x0 = number_of(s.items[8]);
  s.y0 = number_of(s.items[9]);
  s.ring_width = number_of(s.items[10]);
  s.concentration = number_of(s.items[11]);
  s.origin = origin_of(s, point_line);
  // An empty optional never equals a number, so a missing centre or ring width makes this false.
  s.ring_detector = s.origin != SpectrumOrigin::stored && s.x0 == 64.0f && s.y0 == 64.0f &&
                    s.ring_width == kRingWidthOfKopia;
  // Needs x and the wavelength, both set above.
  s.not_q_reason = why_not_q(s);
  return s;
}

}  // namespace sans::companion
