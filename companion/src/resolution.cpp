/*
 * Reads the dimensions of an instrument from TOML and computes from them the standard deviation of
 * Q at a point. read_instrument parses the text and hands the table to instrument_from_table,
 * which checks names and values against kKeys before it fills an Instrument. Faults in the TOML
 * are thrown as Refused, with the line where there is one. sigma_q makes no checks, so it needs
 * non-zero lengths and wavelength.
 */
#include "sans/companion/resolution.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "sans/companion/cli.h"
#include "sans/companion/files.h"

namespace sans::companion {

namespace {

// The member pointer lets one loop check and store all the keys.
struct Key {
  const char* name;
  double Instrument::*field;
  bool required;
  bool zero_allowed;  // 0 is a valid value (no spread, no blur)
  const char* meaning;
};

constexpr std::array<Key, 5> kKeys = {{
    {"wavelength_spread", &Instrument::wavelength_spread, true, true,
     "delta lambda / lambda, FWHM of a triangular band, e.g. 0.10"},
    {"source_aperture", &Instrument::source_aperture, true, false, "diameter in mm"},
    {"sample_aperture", &Instrument::sample_aperture, true, false, "diameter in mm"},
    {"collimation_length", &Instrument::collimation_length, true, false,
     "source aperture to sample aperture, in m"},
    {"detector_resolution", &Instrument::detector_resolution, false, true,
     "FWHM of the detector's blur in mm"},
}};

std::string at(std::string_view file, const toml::source_region& where) {
  return std::string(file) + ":" + std::to_string(where.begin.line);
}

std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Called after is_number() has failed, so what reaches the last return is a date, a time or both.
const char* type_name(const toml::node& node) {
  if (node.is_string()) return "string";
  if (node.is_boolean()) return "boolean";
  if (node.is_table()) return "table";
  if (node.is_array()) return "array";
  return "date or time";
}

}  // namespace

Instrument instrument_from_table(const toml::table& table, std::string_view file) {
  // Unknown names are refused first: a misspelt detector_resolution would otherwise pass as an
  // absent optional key.
  for (auto&& [key, node] : table) {
    bool known = false;
    for (const Key& k : kKeys) known = known || key.str() == k.name;
    if (!known) {
      std::string names;
      for (const Key& k : kKeys) names += std::string(names.empty() ? "" : ", ") + k.name;
      throw Refused(at(file, key.source()) + ": unknown key '" + std::string(key.str()) +
                    "' (an instrument file holds " + names + ")");
    }
  }
  Instrument instrument;
  for (const Key& k : kKeys) {
    const toml::node* node = table.get(k.name);
    if (node == nullptr) {
      if (!k.required) continue;
      throw Refused(std::string(file) + ": no key '" + k.name + "' (" + k.meaning + ")");
    }
    const std::string where = at(file, node->source()) + ": " + k.name;
    if (!node->is_number()) {
      throw Refused(where + " must be a number (" + k.meaning + "), not a " + type_name(*node));
    }
    const double value = *node->value<double>();
    // TOML allows inf and nan, and nan passes both comparisons, hence isfinite. A 0 is accepted
    // for wavelength_spread but refused for source_aperture.
    if (!std::isfinite(value) || value < 0 || (value == 0 && !k.zero_allowed)) {
      throw Refused(where + " = " + number_text(value) + " is out of range (" + k.meaning +
                    (k.zero_allowed ? ", 0 or more)" : ", more than 0)"));
    }
    // Catches a percentage given as a fraction: 10 is refused, 0.10 passes.
    if (k.field == &Instrument::wavelength_spread && value >= 1) {
      throw Refused(where + " = " + number_text(value) +
                    " is out of range: a fraction below 1 (0.10 for 10 %)");
    }
    instrument.*k.field = value;
  }
  return instrument;
}

Instrument read_instrument(std::string_view path) {
  const std::string text = read_input(path);
  toml::table table;
  try {
    table = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    throw Refused(at(path, error.source()) + ": not TOML (" + std::string(error.description()) +
                  ")");
  }
  return instrument_from_table(table, path);
}

double sigma_q(const Instrument& in, double wavelength, double distance, double ring_width,
               double q) {
  // Lengths in m: apertures and blur from mm, the ring width from cm.
  const double r1 = in.source_aperture / 2 * 1e-3;
  const double r2 = in.sample_aperture / 2 * 1e-3;
  const double l1 = in.collimation_length;
  const double l2 = distance;
  const double dr = ring_width * 1e-2;
  // FWHM to standard deviation, a division by 2.355: 5 mm becomes 0.00212 m.
  const double sd = in.detector_resolution * 1e-3 / (2 * std::sqrt(2 * std::log(2.0)));
  const double k = 2 * std::numbers::pi / wavelength;
  // Variances of the angle: a uniform disc of radius r gives r^2/4 along one axis, a uniform ring
  // width dr gives dr^2/12. Lengths at the detector are divided by l2; the source aperture is
  // projected through the sample, so its l2 cancels.
  const double geometric = r1 * r1 / (4 * l1 * l1) +
                           r2 * r2 * (l1 + l2) * (l1 + l2) / (4 * l1 * l1 * l2 * l2) +
                           dr * dr / (12 * l2 * l2) + sd * sd / (l2 * l2);
  const double spread = in.wavelength_spread;
  // A triangular band of FWHM w has variance w^2/6, so 0.10 adds 4.1 % of q in quadrature. The
  // geometric part does not depend on q.
  return std::sqrt(k * k * geometric + q * q * spread * spread / 6);
}

}  // namespace sans::companion
