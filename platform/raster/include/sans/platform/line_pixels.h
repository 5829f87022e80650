// The pixels of a straight line, as a raster display's vector generator sets them.
#pragma once

#include <cstdlib>

namespace sans::platform {

// Calls plot(x, y) for every pixel of the Bresenham line from (x0, y0) to (x1, y1), both ends
// included (a line to its own start is one pixel), one pixel in every column or row along the
// longer axis. The caller keeps the ends within a sensible range: the line takes as many steps
// as its longer axis is long.
template <class Plot>
void line_pixels(int x0, int y0, int x1, int y1, Plot&& plot) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

}  // namespace sans::platform
