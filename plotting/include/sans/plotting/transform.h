// The representations X(Q, I), Y(Q, I) of the plotting program and the logarithmic scales.
//
//   X = C1 * Q^AL * I^BE + C2
//   Y = C3 * Q^GA * I^DE + C4
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sans/plotting/spectra.h"

namespace sans::plotting {

struct Coefficients {
  double c1 = 1, c2 = 0, c3 = 1, c4 = 0;
  double al = 2, be = 0, ga = 0, de = 1;
};

// What a key of the variables menu chooses.
struct Representation {
  char key = '1';
  Coefficients coefficients;
  std::string title;                 // empty for "Autres": the formula line is shown instead
  bool concentration_as_c3 = false;  // key 5: C3 is each spectrum's concentration
};

// The representation of a key of the variables menu. Key '9' takes the exponent typed for
// "exposant a" (its numeric value, the text itself in the title). Key '0' gives the defaults
// with AL = 1: its coefficients are then asked one by one. Any other key is I versus Q.
Representation representation_for_key(char key, std::string_view exponent_text = {});

// A power that cannot be computed as a finite number (negative base with a fractional
// exponent, zero with a negative exponent, overflow).
class PowerError : public std::runtime_error {
 public:
  PowerError() : std::runtime_error("puissance incalculable") {}
};

// Transforms every spectrum from its raw points, from the first point after the suppressed
// ones. Where Q = 0 the raw intensity is replaced by 0. A point whose intensity is <= 0 with a
// negative exponent of I is marked (XT = kMarked). For key 5 `coefficients.c3` ends up as the
// concentration of the last spectrum, as the formula line shows it. Returns the count of
// points whose Y values were transformed. Throws PowerError where the point itself cannot be
// computed; an error-bar end that cannot be computed collapses onto the point.
int transform_spectra(std::vector<Spectrum>& spectra, Coefficients& coefficients,
                      bool concentration_as_c3, int points_to_suppress);

// " X= 1*(Q** 2) * (I** 0) + 0      Y= ..." built with the number-to-text form.
std::string formula_line(const Coefficients& c);

// Scale options: '1' nat/nat, '2' nat/log, '3' log/nat, '4' log/log.
inline bool log_x(char option) {
  return option == '3' || option == '4';
}
inline bool log_y(char option) {
  return option == '2' || option == '4';
}

enum class LogBase { decimal = 1, natural = 2 };

// Applies the logarithms of a scale option to the transformed values: non-positive X or Y
// marks the point; a non-positive bar end collapses onto the point.
void apply_scales(std::vector<Spectrum>& spectra, char option, LogBase base,
                  int points_to_suppress);

// A power as the transform takes it: 0^0 = 1; nullopt when the result is not finite.
std::optional<double> checked_power(double base, double exponent);

}  // namespace sans::plotting
