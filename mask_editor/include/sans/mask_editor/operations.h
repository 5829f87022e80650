// The cell elimination operations of the mask editor, as plain functions over the mask.
//
// A cell stands for the point (x, y) of its column and row numbers. Angles and distances are
// computed in single precision with pi taken as 3.14159, as the stored masks were made, so
// that the same figures eliminate the same cells. Every operation only adds eliminated cells.
// Each returns the status of the cell elimination: 0, or 1 when mdmas1 refused a cell (the
// operation stops there).
#pragma once

#include <cstdint>

#include "sans/formats/mask_file.h"
#include "sans/runtime/fortran/conversions.h"

namespace sans::mask_editor {

inline constexpr float kPi = 3.14159f;

// A typed number truncated toward zero (the runtime's REAL to INTEGER conversion).
using runtime::fortran::truncate_to_int;
// The same, held to the 16-bit limits of the rectangle.
std::int16_t truncate_to_int16(float v);

// Degrees to radians: pi * degrees / 180.
float to_radians(float degrees);

// Row y: its N/8 words set to 255 whatever they held.
int eliminate_row(formats::Mask& mask, int y);
// Column x: its N cells.
int eliminate_column(formats::Mask& mask, int x);
int eliminate_cell(formats::Mask& mask, int x, int y);
// The cells xmin ... xmax by ymin ... ymax, both limits inclusive.
int eliminate_rectangle(formats::Mask& mask, int xmin, int xmax, int ymin, int ymax);

// The angle of cell (x, y) seen from the origin cell (x0, y0), taken modulo 180 degrees: pi/2
// on the column of the origin (the origin included), else the arc tangent of
// (y - y0) / (x - x0).
float cell_angle(int x, int y, int x0, int y0);
// The double sector through (x0, y0): the cells whose angle lies in phi1 ... phi2 (radians,
// both limits inclusive).
int eliminate_sector(formats::Mask& mask, int x0, int y0, float phi1, float phi2);

// The tilted strip to keep: lower edge y = x*t + b through the given cell, upper edge
// y = x*t + b2 at perpendicular distance `width` (cells) from it.
struct Strip {
  float t = 0;
  float b = 0;
  float b2 = 0;
};
// alpha in radians, |alpha| < pi/2.
Strip strip_through(float alpha, int x1, int y1, float width);
// True when cell (x, y) lies outside the strip and is eliminated.
bool outside_strip(const Strip& strip, int x, int y);
// Eliminates every cell outside the strip.
int keep_strip(formats::Mask& mask, const Strip& strip);

// The disc of radius r around (x0, y0): the cells at a distance strictly below r.
int eliminate_disc(formats::Mask& mask, int x0, int y0, float r);

}  // namespace sans::mask_editor
