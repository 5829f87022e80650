#include "sans/ring_conversion/ring_run.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "sans/formats/spectrum_header.h"
#include "sans/platform/errors.h"
#include "sans/runtime/basic/basic_format.h"

namespace sans::ring_conversion {

using formats::to_single;
using runtime::basic::parse_number;
using runtime::basic::right;
using runtime::basic::UsingTemplate;

std::string four_digit_run_text(std::string_view h1) {
  return std::string(right("0000" + std::string(h1), 4));
}

std::string raw_file_name(std::string_view volume, int run) {
  return std::string(volume) + ":\\DATA\\LA" + four_digit_run_text(std::to_string(run));
}

std::string spectrum_name(std::string_view run_text, int extension) {
  return "LA" + std::string(run_text) + "." +
         std::string(right("0" + std::to_string(extension), 2));
}

std::string date_field(std::string_view h7) {
  if (h7.size() < static_cast<std::size_t>(kDateFieldLength)) {
    throw RunRejected("DATE (H7) TROP COURTE : \"" + std::string(h7) + "\"",
                      "date (H7) too short: \"" + std::string(h7) + "\"");
  }
  std::string joined = std::string(h7.substr(0, 10)) + std::string(h7.substr(h7.size() - 8));
  return joined.substr(3, 2) + "-" + joined.substr(0, 2) + joined.substr(5);
}

RawRun read_raw_run(runtime::basic::ItemReader& in) {
  formats::RingRunReading reading = formats::read_ring_run(in);
  const formats::RingRunFault& fault = reading.fault;
  const std::string line = std::to_string(fault.line);
  const std::string column = std::to_string(fault.column);
  switch (fault.kind) {
    case formats::RingRunFault::Kind::none:
      break;
    case formats::RingRunFault::Kind::count_line_short:
      throw RunRejected("LIGNE DE COMPTAGES " + line + " TROP COURTE (COLONNE " + column + ")",
                        "count line " + line + " too short (column " + column + ")");
    case formats::RingRunFault::Kind::count_not_numeric:
      throw RunRejected("COMPTAGE NON NUMERIQUE LIGNE " + line + " COLONNE " + column + " : \"" +
                            fault.window + "\"",
                        "count not a number, line " + line + " column " + column + ": \"" +
                            fault.window + "\"");
  }
  return std::move(reading.run);
}

namespace {
float header_number(const RawRun& raw, int field) {
  const std::string& text = raw.header[static_cast<std::size_t>(field - 1)];
  std::optional<double> value = parse_number(text);
  if (!value) {
    throw RunRejected("CHAMP H" + std::to_string(field) + " NON NUMERIQUE : \"" + text + "\"",
                      "field H" + std::to_string(field) + " not a number: \"" + text + "\"");
  }
  // A value beyond the single-precision range would reach the spectrum file as an infinity.
  const float single = to_single(*value);
  if (!std::isfinite(single)) {
    throw RunRejected("CHAMP H" + std::to_string(field) + " HORS LIMITES : \"" + text + "\"",
                      "field H" + std::to_string(field) + " out of range: \"" + text + "\"");
  }
  return single;
}

// The run text becomes part of the spectrum's file name, and the text fields are copied into
// its header line: a run text that is not four digits could name another directory, and a
// line end or another control character would break the header line, so such runs are
// refused.
void check_header_texts(const RawRun& raw, std::string_view run_text) {
  if (run_text.size() != 4 ||
      !std::all_of(run_text.begin(), run_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw RunRejected("NUMERO DE SPECTRE INCORRECT (H1)", "run number (H1) not of four digits");
  }
  for (int field : {2, 3, 4, 7}) {
    const std::string& text = raw.header[static_cast<std::size_t>(field - 1)];
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      throw RunRejected("CARACTERE DE CONTROLE DANS LE CHAMP H" + std::to_string(field),
                        "a control character in field H" + std::to_string(field));
    }
  }
}
}  // namespace

RunValues interpret_header(const RawRun& raw) {
  RunValues v;
  v.run_text = four_digit_run_text(raw.header[0]);
  check_header_texts(raw, v.run_text);
  double monitor_count = header_number(raw, 3);
  v.monitor = static_cast<float>(monitor_count / 10000.0);
  if (v.monitor == 0) throw RunRejected("MONITEUR NUL (H3)", "monitor (H3) of zero");
  v.h5_value = header_number(raw, 5);
  v.distance = header_number(raw, 8);
  if (v.distance == 0) throw RunRejected("DISTANCE NULLE (H8)", "distance (H8) of zero");
  v.wavelength = header_number(raw, 9);
  if (v.wavelength == 0) {
    throw RunRejected("LONGUEUR D'ONDE NULLE (H9)", "wavelength (H9) of zero");
  }
  v.date_field = date_field(raw.header[6]);
  return v;
}

RingSpectrum compute_rings(const RunValues& values, const std::array<float, kCounts>& counts) {
  using platform::checked_divide;
  RingSpectrum s;
  for (int h = 1; h <= kRings; ++h) {
    std::size_t k = static_cast<std::size_t>(h - 1);
    float r = static_cast<float>(h + 2);
    float count = counts[static_cast<std::size_t>(h)];  // C(h + 1)
    // A negative count has no error (no square root): the run is refused, naming the ring.
    if (count < 0) {
      throw RunRejected("COMPTAGE NEGATIF (ANNEAU " + std::to_string(h) + ")",
                        "a negative count (ring " + std::to_string(h) + ")");
    }
    float angle = 0.5f * std::atan(checked_divide(r, 100.0f * values.distance));
    double q = 4.0 * std::numbers::pi * static_cast<double>(std::sin(angle)) /
               static_cast<double>(values.wavelength);
    s.q[k] = static_cast<float>(q);
    float scale = r * values.monitor;
    s.intensity[k] = checked_divide(count, scale);
    s.error[k] = checked_divide(std::sqrt(count), scale);
    // Extreme but numeric fields (a tiny monitor or wavelength, a huge count) can overflow:
    // such a run is refused as a zero monitor is, so that no file ever holds INF or NAN.
    if (!std::isfinite(s.q[k]) || !std::isfinite(s.intensity[k]) || !std::isfinite(s.error[k])) {
      throw RunRejected("Q, I OU E NON FINI (ANNEAU " + std::to_string(h) + ")",
                        "Q, I or E not finite (ring " + std::to_string(h) + ")");
    }
  }
  return s;
}

std::string spectrum_file_text(std::string_view name, const RawRun& raw, const RunValues& values,
                               const RingSpectrum& spectrum) {
  using formats::NumberEdit;
  // Distance and wavelength, then the centre (64, 64), the ring width and the concentration
  // that a regrouping program would write.
  formats::SpectrumHeader header;
  header.name = name;
  header.title = raw.header[1];
  header.monitor = raw.header[2];
  header.time = raw.header[3];
  header.prefactor = values.h5_value;
  header.date_time = values.date_field;
  header.distance = values.distance;
  header.wavelength = values.wavelength;
  header.x0 = 64;
  header.y0 = 64;
  header.ring_width = 1;
  header.concentration = 1;
  header.points = kRings;
  std::string out = formats::spectrum_header_line(header, NumberEdit::picture);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kRings); ++i) {
    out += formats::spectrum_point_line(spectrum.q[i], spectrum.intensity[i], spectrum.error[i],
                                        NumberEdit::picture);
  }
  return out;
}

}  // namespace sans::ring_conversion
