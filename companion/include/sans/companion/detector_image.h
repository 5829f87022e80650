// A raw detector run, or the frame of any area detector in a NeXus/HDF5 run file, as one image
// in memory, and the mask of its bad cells, for the companion's centre finding and pictures.
//
// Cells are numbered by column x and row y from 0, in detector order (row after row); cell
// (x, y) sits at X = x * pitch, Y = y * pitch in cm, the coordinates in which rondelb and arcuat
// take the beam centre: the regrouping's detector geometry (pitch 0.5 cm for 128 x 128 cells,
// 1 cm for 64 x 64). A frame has n columns (its fast axis) and `rows` rows of pixels of
// pixel_x by pixel_y cm, pixel (x, y) at X = x * pixel_x, Y = y * pixel_y: the coordinates in
// which a plan of `sans reduce` gives the centre of its frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sans/regrouping/detector.h"

namespace sans::companion {

// The count of a cell of a raw run that filled its 16 bits: such a cell says only that it
// counted at least that much.
inline constexpr std::uint32_t kRunSaturated = 65535;
// A frame's counts beyond 32 bits are kept as this one, which no centre finding uses.
inline constexpr std::uint32_t kFrameSaturated = 4294967295u;

struct DetectorImage {
  int n = 0;                          // cells per side: 128 or 64; the columns of a frame
  std::vector<std::uint32_t> counts;  // n * ny() counts, index y * n + x
  std::string header;                 // the header record's 127 characters (empty for a frame)
  // A frame: its rows and pixel size (cm); rows is 0 for a raw run.
  int rows = 0;
  double pixel_x = 0, pixel_y = 0;
  std::uint32_t saturated = kRunSaturated;  // the count of a cell that filled its counter
  std::string source;                       // a frame: "FILE:/DATASET", as its pictures name it

  bool is_frame() const { return rows > 0; }
  int nx() const { return n; }
  int ny() const { return rows > 0 ? rows : n; }
  regrouping::Detector detector() const {
    return is_frame() ? regrouping::area_detector(n, rows, pixel_x, pixel_y)
                      : regrouping::detector_of_size(n);
  }
  // The pitch of a raw run's square cells (the pitch along x of a frame's).
  double pitch() const { return detector().pitch_x(); }
  double pitch_x() const { return detector().pitch_x(); }
  double pitch_y() const { return detector().pitch_y(); }
  // The position in cm of column (or row) `index` from 0, on a raw run.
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

// ---- Frames of any area detector ------------------------------------------------------------

// True when the input is a regular file that begins with the HDF5 signature: a run file of
// frames, not a raw run of the suite.
bool is_frame_file(std::string_view name);

// A frame's values (ny rows of nx, row after row) as an image of pixels of pixel_x by pixel_y
// cm. Counts are whole numbers; a negative or non-finite value marks a bad pixel (detectors
// write such values into their gaps and dead pixels), flagged in `bad` (sized to the frame when
// any is found), and a count beyond 32 bits is kept as kFrameSaturated. Throws Refused, naming
// `source` and the pixel, for a value that is not a whole number.
DetectorImage frame_image(const std::vector<double>& values, int nx, int ny, double pixel_x,
                          double pixel_y, const std::string& source, std::vector<bool>& bad);

// Reads the frame dataset `data` of an HDF5 run file (2D, or 3D summed over its first axis)
// with the one reader of frames, as frame_image takes it. Throws Refused naming the file and
// the dataset.
DetectorImage read_frame_image(std::string_view name, const std::string& data, double pixel_x,
                               double pixel_y, std::vector<bool>& bad);

// Reads the mask of a frame of nx x ny pixels given as "FILE:/DATASET": a boolean (or integer)
// dataset of ny rows of nx, true for a bad pixel. Throws Refused naming the file and the path.
std::vector<bool> read_frame_mask(std::string_view spec, int nx, int ny);

// `more` flagged into `bad` (either may be empty for no bad cell).
void add_bad_cells(std::vector<bool>& bad, const std::vector<bool>& more);

// The run a command names, as its options name it: a raw run (with a mask of tessel), or the
// frame of an HDF5 run file, told by its bytes, named by the dataset `data` (--data) with its
// pixel size (--pixel-size) and a mask "FILE:/DATASET".
struct RunChoice {
  std::string run;
  std::string data;                 // the frame's dataset; empty for a raw run
  double pixel_x = 0, pixel_y = 0;  // the frame's pixel size, mm; 0 when not given
  std::string mask;                 // empty for none
};
struct LoadedRun {
  DetectorImage image;
  std::vector<bool> bad;  // the mask's bad cells and a frame's marked pixels; empty for none
  std::string mask_file;  // the file of the mask, when one was given
};
// Throws Refused, naming the file (and the dataset), for a run, a frame or a mask that cannot
// be used, and for options that do not fit the kind of run: --data or --pixel-size for a raw
// run, a frame without them.
LoadedRun load_run(const RunChoice& choice);

// The value of --pixel-size: "MM" or "MMX,MMY", numbers above 0. Returns "" and sets x and y,
// or says what is wrong.
std::string parse_pixel_size(const std::string& text, double& x, double& y);

}  // namespace sans::companion
