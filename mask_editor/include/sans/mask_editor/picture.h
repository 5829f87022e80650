// The picture of the mask: a square frame with ticks and numbered axes over the cell numbers
// 0 ... N-1, a "+" at every good cell and a legend on the right, drawn through the graphics
// kit on the Tektronix screen.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sans/formats/mask_file.h"
#include "sans/platform/tek.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::mask_editor {

// The screen window of the plot: left, right, bottom and top limits in screen units.
inline constexpr std::array<int, 4> kScreenWindow = {100, 730, 50, 680};
inline constexpr runtime::fortran::Template kXLabelTemplate = "(5X,10F6.0)";
inline constexpr runtime::fortran::Template kYLabelTemplate = "(1X,F4.0)";
inline constexpr int kBatchLimit = 3091;  // points drawn in one batch
inline constexpr int kBatchCapacity = 3100;
inline constexpr int kMarkerPlus = 43;  // "+"

// The drawing routines of the program over the kit. Text goes to the kit's screen.
class Plotter {
 public:
  Plotter(platform::TekKit& kit, platform::TekScreen& screen) : kit_(kit), screen_(screen) {}

  // Starts a picture: windows, erased screen, frame, ticks and labels.
  void TRAXE(float xmin, float xmax, float ymin, float ymax);
  // Draws the first np points of xs, ys with the symbol.
  void TRAXY(int np, std::span<const float> xs, std::span<const float> ys, int symbol);
  // One point: 67 a line from the previous point, 80 a dashed line, 46 a dot, any other code
  // a marker.
  void plot(float x, float y, int symbol);
  // A marker near the data point: 128 a square, 129 a triangle, 130 a cross, any other code
  // that character.
  void ABKAR(float x, float y, int symbol);
  // Gives the terminal back to text mode (ESC ETX).
  void AN();

 private:
  platform::TekKit& kit_;
  platform::TekScreen& screen_;
};

// The display of a mask: its picture with the legend. Returns the number of
// points of each batch drawn.
std::vector<int> draw_mask_picture(Plotter& plotter, platform::TekScreen& screen,
                                   const formats::Mask& mask, int n, std::string_view name);

// Shows the mask (the edit menu's option 9 and the question after saving): the picture, on the
// terminal of `console` (SANS_GRAPHICS=tek) or as a PNG picture; then waits for a line, gives the
// terminal back to text mode and clears the screen.
void visums(platform::Console& console, const formats::Mask& mask, int n, std::string_view name);

}  // namespace sans::mask_editor
