// What the companion's pictures share: the output formats, a cairo drawing whose bytes are
// collected in memory (so that they are written whole by write_output), the colour map and
// the axis ticks.
#pragma once

#include <cairo.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sans::companion {

enum class FigureFormat { png, svg, pdf };

// The format named by a path's extension (.png, .svg, .pdf, any case); false when none.
bool figure_format_of(const std::filesystem::path& path, FigureFormat& format);

// A drawing of width x height units (pixels in PNG, points in SVG and PDF).
class Canvas {
 public:
  Canvas(FigureFormat format, int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }
  // Ends the drawing and returns the file's bytes. Throws std::runtime_error when cairo fails.
  std::string finish();

 private:
  FigureFormat format_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::string bytes_;
};

// Gives back what cairo and fontconfig keep for the life of the process (font caches), once
// every drawing is finished, so that a leak checker sees none of it.
void release_drawing_caches();

struct Rgb {
  double r, g, b;
};

// The perceptually uniform viridis colour map at t in [0, 1] (clamped).
Rgb viridis(double t);

// Tick values for an axis from lo to hi: about `count` round values (1, 2 or 5 times a power
// of ten apart) on a linear axis; the powers of ten on a logarithmic one (lo, hi > 0).
std::vector<double> linear_ticks(double lo, double hi, int count);
std::vector<double> decade_ticks(double lo, double hi);

// A tick value as short text ("0.5", "1e+04").
std::string tick_label(double value);

// Text with its left end (align 0), centre (0.5) or right end (1) at x, baseline at y.
void draw_text(cairo_t* cr, double x, double y, std::string_view text, double size,
               double align = 0.0);
// The same turned by a quarter turn counterclockwise (a vertical axis title), centred on y.
void draw_vertical_text(cairo_t* cr, double x, double y, std::string_view text, double size);

}  // namespace sans::companion
