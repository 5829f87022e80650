// A raw detector run as one image in memory, and the mask of its bad cells, for the
// companion's centre finding and pictures.
//
// Cells are numbered by column x and row y from 0, in detector order (row after row); cell
// (x, y) sits at X = x * pitch, Y = y * pitch in cm, the coordinates in which rondelb and arcuat
// take the beam centre: the regrouping's detector geometry (pitch 0.5 cm for 128 x 128 cells,
// 1 cm for 64 x 64).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sans/regrouping/detector.h"

namespace sans::companion {

struct DetectorImage {
  int n = 0;                          // cells per side: 128 or 64
  std::vector<std::uint32_t> counts;  // n * n counts, index y * n + x
  std::string header;                 // the header record's 127 characters

  regrouping::Detector detector() const { return regrouping::detector_of_size(n); }
  double pitch() const { return detector().pitch; }
  // The position in cm of column (or row) `index` from 0.
  double cell_cm(int index) const { return regrouping::cell_cm(detector(), index); }
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x);
  }
  std::uint32_t at(int x, int y) const { return counts[index(x, y)]; }
  // Header characters first ... last, counted from 1, blanks trimmed at both ends.
  std::string field(std::size_t first, std::size_t last) const;
  std::string run_number() const { return field(1, 6); }
  std::string title() const { return field(7, 12); }
  std::string sample() const { return field(13, 24); }
};

// The detector size of a raw file of `bytes` bytes: 128 for a header and 128 count records,
// 64 for a header and 32; 0 for any other size.
int detector_size_of_file(std::uint64_t bytes);

// Reads a raw detector run (a Linux path or a DOS name). Throws Refused when it cannot be
// opened or is not a whole raw file of a 128 x 128 or 64 x 64 detector.
DetectorImage read_detector_image(std::string_view name);

// Reads a mask file for an n x n detector: one flag per cell in detector order, true for a
// bad cell. Throws Refused when it cannot be opened or does not hold a whole mask.
std::vector<bool> read_cell_mask(std::string_view name, int n);

}  // namespace sans::companion
