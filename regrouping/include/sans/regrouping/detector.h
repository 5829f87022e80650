// The multidetector's geometry, shared by the ring map, the sector map and the companion's
// centre finder and detector image, and that of any other area detector (the frames of NeXus
// run files) for the centre finder and the detector image.
//
// The detector has N x N square cells: N = 128 with a pitch of 0.5 cm, or N = 64 with 1.0 cm;
// it is 64 cm wide in both modes. A cell is addressed by its column x and its row y, both
// counted from 0, and the cells are taken in detector order (row after row, cell number
// y * N + x). Cell (x, y) sits at X = x * pitch, Y = y * pitch in cm: the coordinates in which
// the beam centre is given. The regrouping programs number rows and columns from 1 in their
// own formulas; they pass column - 1 and row - 1 here.
//
// Any other area detector has `n` columns (the fast axis of its frames, x) and `rows` rows of
// pixels of pixel_x by pixel_y cm; pixel (x, y) sits at X = x * pixel_x, Y = y * pixel_y cm,
// measured from the centre of pixel (0, 0) as for the multidetector. `rows` is 0 for the
// multidetector.
//
// Values are single precision, as the stored parameter files and spectra expect; the angle and
// Q of a cell are evaluated in double precision and kept as floats.
#pragma once

#include "sans/formats/raw_file.h"
#include "sans/formats/regrouping_file.h"

namespace sans::regrouping {

inline constexpr int kMapEntriesPerRecord = formats::kMapRecordEntries;  // per map record

struct Detector {
  int n = 64;          // cells per side; the columns of any other area detector
  float pitch = 1.0f;  // cell size, cm (the multidetector)
  int rows = 0;        // any other area detector: its rows of pixels (0: the multidetector)
  double pixel_x = 0, pixel_y = 0;  // any other area detector: its pixel size, cm

  int columns() const { return n; }
  int row_count() const { return rows > 0 ? rows : n; }
  // The pitch along x (column to column) and along y (row to row), cm.
  double pitch_x() const { return rows > 0 ? pixel_x : static_cast<double>(pitch); }
  double pitch_y() const { return rows > 0 ? pixel_y : static_cast<double>(pitch); }
  int cells() const { return n * row_count(); }
  // Records of a raw run's counts, and of a ring or sector map.
  int count_records() const { return cells() / formats::kCountsPerRecord; }
  int map_records() const { return cells() / kMapEntriesPerRecord; }
};

// The detector of a mode parameter: exactly 16 selects 128 x 128 cells of 0.5 cm, any other
// value 64 x 64 cells of 1.0 cm.
Detector detector_for_mode(float mode);
// The detector of N cells per side: 64 gives 1.0 cm cells, any other N (128) 0.5 cm.
Detector detector_of_size(int n);

// Any other area detector: `columns` x `rows` pixels of pixel_x by pixel_y cm.
Detector area_detector(int columns, int rows, double pixel_x, double pixel_y);

// The position in cm of column (or row) `index` of the multidetector, counted from 0.
inline float cell_cm(const Detector& d, int index) {
  return static_cast<float>(index) * d.pitch;
}

// The tilt of the detector: the angle alpha (degrees) between its normal and the beam, with
// the sample D cm from the detector's nearest point. sin and cos of alpha, D^2 and D cos(alpha)
// are kept wider than single precision: the cosine of the small scattering angles near the
// nearest point is 1 minus a tiny amount.
struct Tilt {
  bool tilted = false;  // alpha != 0
  float alpha = 0;      // radians
  double s_alpha = 0, c_alpha = 0, d2 = 0, d_c_alpha = 0;
};
Tilt detector_tilt(float alpha_degrees, float distance_cm);

// The scattering angle 2 theta of a point (dx, dy) cm from the detector's nearest point to the
// sample: atan(r / D) on an upright detector, from the tilt otherwise.
float scattering_angle(const Tilt& tilt, float distance_cm, double dx, double dy);
// Q = k sin(|2 theta| / 2), k = 4 pi / lambda.
float q_of_angle(float k, float two_theta);

}  // namespace sans::regrouping
