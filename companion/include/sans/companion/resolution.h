// The Q resolution of a pinhole SANS instrument, per point of an I(Q) spectrum.
//
// The instrument is described by a small TOML file (instrument.toml):
//   wavelength_spread   = 0.10   # delta lambda / lambda, FWHM of a triangular band
//   source_aperture     = 30.0   # mm, diameter of the source (first) aperture
//   sample_aperture     = 10.0   # mm, diameter of the sample (second) aperture
//   collimation_length  = 5.0    # m, from the source aperture to the sample aperture
//   detector_resolution = 5.0    # mm, FWHM of the detector's own blur (optional, 0 if absent)
// Every key but detector_resolution is required; any other key is refused.
//
// One standard deviation of Q (Mildner and Carpenter, J. Appl. Cryst. 17, 249, 1984, small
// angles), with R1, R2 the aperture radii, L1 the collimation length, L2 the sample-to-detector
// distance, dR the ring width on the detector, sd the detector blur as a standard deviation
// (FWHM / 2.3548) and k = 2 pi / lambda:
//   sigma_Q^2 = k^2 [R1^2/(4 L1^2) + R2^2 (L1+L2)^2/(4 L1^2 L2^2) + dR^2/(12 L2^2) + sd^2/L2^2]
//               + Q^2 (dlambda/lambda)^2 / 6
// The geometric terms are one radial variance (not the sum of an x and a y variance); the
// last term is the variance of a triangular wavelength band of the given FWHM.
#pragma once

#include <toml++/toml.h>

#include <filesystem>
#include <string_view>

namespace sans::companion {

struct Instrument {
  double wavelength_spread = 0;    // delta lambda / lambda, FWHM of a triangular band
  double source_aperture = 0;      // mm, diameter
  double sample_aperture = 0;      // mm, diameter
  double collimation_length = 0;   // m
  double detector_resolution = 0;  // mm, FWHM
};

// The instrument described by `table`, parsed from the file `file` (named in messages). Throws
// Refused (cli.h) naming the file, the line and the key: a required key missing, a value that
// is not a number or is out of range (apertures and length > 0, spreads >= 0), a key that is
// not one of the five.
Instrument instrument_from_table(const toml::table& table, std::string_view file);

// Reads and checks the instrument file `path` (a Linux path or a DOS name): Refused as above,
// and when the file cannot be read or is not TOML (with the line of the fault).
Instrument read_instrument(std::string_view path);

// One standard deviation of Q, in 1/angstrom, at the point `q` (1/angstrom) of a spectrum
// measured with `wavelength` (angstrom) at the sample-to-detector `distance` (m) in rings of
// `ring_width` (cm).
double sigma_q(const Instrument& instrument, double wavelength, double distance, double ring_width,
               double q);

}  // namespace sans::companion
