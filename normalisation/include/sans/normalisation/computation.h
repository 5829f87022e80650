// The arithmetic of corrix: reading a regrouped spectrum file, summing the files of one
// category, normalising each category and computing the background-corrected result.
//
// Point values are single-precision like the files they come from; intermediate expressions
// are evaluated in double precision and stored back as floats. Every division whose divisor
// comes from the operator or from a file goes through checked_divide, so a monitor or time
// sum of 0 or a thickness of 0 raises error 11 instead of writing infinities.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sans/formats/spectrum_file.h"
#include "sans/platform/errors.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::normalisation {

// The capacity of every point array and the number of files of one category.
inline constexpr int kMaxPoints = 256;
inline constexpr int kSlots = 10;

// corrix reads its spectra through the suite's reader, checked (see SpectrumReading).
using formats::fits_single;
using formats::kSubscriptOutOfRange;
using formats::SpectrumFileError;
inline constexpr formats::SpectrumReading kSpectrumReading{.max_points = kMaxPoints,
                                                           .checked = true};

// The header items of a spectrum file that the result of a sample keeps, as text.
struct SampleHeader {
  std::string title;       // item 2
  std::string prefactor;   // item 5
  std::string distance;    // item 7, m
  std::string wavelength;  // item 8, A
  std::string x0;          // item 9
  std::string y0;          // item 10
  std::string ring_width;  // item 11
};

// One spectrum file as read.
struct SpectrumFile {
  SampleHeader header;
  double monitor = 0;        // item 3
  double time = 0;           // item 4
  double concentration = 0;  // item 12 (replaced by the operator's concentration)
  int points = 0;            // item 13
  std::vector<float> q, y, error;
};

// Reads a spectrum file: 13 header items, then `points` lines of q, y, error. Throws
// SpectrumFileError (9) for a point count outside 0 ... kMaxPoints and SpectrumFileError (62)
// when the file ends before the items it announces; other faults as the reader reports them.
SpectrumFile read_spectrum(sans::runtime::basic::ItemReader& in);
// Opens the file by its DOS name and reads it (IoError 53, 76, 71, ... when it cannot).
SpectrumFile read_spectrum_file(std::string_view dos_name);

// One file of a category's list, for the report.
struct Slot {
  std::string identifier;  // nnnn.ee
  double monitor = 0;
};

// The sums of one category and, once normalised, its spectrum. Points are indexed from 0.
struct Category {
  std::array<float, kMaxPoints> value{};
  std::array<float, kMaxPoints> error{};
  double monitor_sum = 0;
  double time_sum = 0;
  int points = 0;  // the point count of the last file added
  std::array<Slot, kSlots> slots{};
  int files = 0;  // slots in use

  // Sets the arrays and the sums to 0 and empties the list.
  void clear();
  // Adds a file: value += m * y, error += m^2 * e^2 over the file's points; the sums grow by
  // its monitor and time, and the file takes the next slot.
  void add(const SpectrumFile& file, std::string identifier);
};

// The cadmium run per unit of counting time: CD = V / sum t, dCD = sqrt(A) / sum m.
void normalise_cadmium(Category& cadmium);

// Any other category: (V - CD * sum t) / (sum m * thickness * transmission), and
// sqrt(A) / sum m, over the points of the category's last file. The cadmium is scaled by the
// category's own counting time.
void normalise(Category& category, const Category& cadmium, float transmission,
               float thickness = 1.0f);

// The reference when no water or vanadium file is given: 1 at every point, error 0.
void set_reference_absent(Category& water);

// The operator's numbers.
struct Factors {
  float t_water = 1, t_empty = 1, t_background = 1, t_sample = 1;  // transmissions
  float e_background = 1, e_sample = 1;                            // thicknesses, mm
  float fn = 1;                                                    // normalisation factor F
  float fw = 1;                                                    // factor of (W - CV)
  float fb = 1;                                                    // factor of the background
  float bi = 0;                                                    // incoherent background
  float concentration = 1;
};

// The result over the points of the last sample file.
struct Result {
  int points = 0;
  std::array<float, kMaxPoints> q{};
  std::array<float, kMaxPoints> intensity{};   // I
  std::array<float, kMaxPoints> error{};       // ERR
  std::array<float, kMaxPoints> sample{};      // ECH
  std::array<float, kMaxPoints> background{};  // BFn
};

// I = FN (S - FB BF) / (FW (W - CV)) - BI with its absolute error, the denominators
// FW (W - CV) and (W - CV) replaced by 0.0001 where they are exactly 0. `q` holds the Q values
// of the sample files. A value beyond the range of a float raises error 6 (overflow).
Result compute_result(const Category& water, const Category& empty_cell, const Category& background,
                      const Category& sample, const Category& cadmium,
                      const std::array<float, kMaxPoints>& q, const Factors& factors);

// "00123456": the last 8 characters of "00000000" and the number-to-text form of a sum
// without its leading blank; a sum of 9 digits or more as "1.20E+08", 8 characters that read
// back as the sum to 3 significant digits.
std::string sum_text(double sum);
// "064": the point count on three characters.
std::string point_count_text(int points);

}  // namespace sans::normalisation
