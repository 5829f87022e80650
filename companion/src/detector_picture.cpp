#include "sans/companion/detector_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sans/companion/files.h"

namespace sans::companion {

namespace {

constexpr int kBarSteps = 256;

void set(cairo_t* cr, const Rgb& c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

}  // namespace

PictureLayout detector_picture_layout(int n) {
  PictureLayout l;
  l.cell = n == 64 ? 8 : 4;
  l.plot_size = l.cell * n;  // 512
  l.plot_x = 80;
  l.plot_y = 70;
  l.bar_x = l.plot_x + l.plot_size + 80;
  l.bar_y = l.plot_y;
  l.bar_width = 20;
  l.bar_height = l.plot_size;
  l.width = l.bar_x + l.bar_width + 90;
  l.height = l.plot_y + l.plot_size + 60;
  return l;
}

namespace {

// The colour scale: from the smallest to the largest count of the unmasked cells; on a
// logarithmic scale from 1 (or the smallest count above 0), empty cells taking the lowest
// colour.
struct ColourScale {
  bool linear = false;
  double lo = 0, hi = 0;

  double position(double c) const {  // 0 ... 1 along the colour map
    if (linear) return (c - lo) / (hi - lo);
    return c <= lo ? 0.0 : (std::log10(c) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
  }
};

ColourScale colour_scale(const DetectorImage& image, const std::vector<bool>& bad, bool linear) {
  ColourScale s;
  s.linear = linear;
  double& lo = s.lo;
  double& hi = s.hi;
  bool any = false;
  for (std::size_t k = 0; k < image.counts.size(); ++k) {
    if (!bad.empty() && bad[k]) continue;
    const double c = image.counts[k];
    if (linear || c > 0) {
      lo = any ? std::min(lo, c) : c;
      hi = any ? std::max(hi, c) : c;
      any = true;
    }
  }
  if (!any) lo = hi = linear ? 0 : 1;
  if (!linear) lo = std::max(lo, 1.0);
  if (hi <= lo) hi = lo + 1;
  return s;
}

// The page position of the centre of column (px) or row (py) `cells`, rows upwards.
double px(const PictureLayout& l, double cells) {
  return l.plot_x + (cells + 0.5) * l.cell;
}
double py(const PictureLayout& l, int n, double cells) {
  return l.plot_y + (n - 1 - cells + 0.5) * l.cell;
}

// The cells, edge to edge without smoothing, so that each is one flat colour (smoothing stays
// off for the colour bar).
void draw_cells(cairo_t* cr, const PictureLayout& l, const DetectorImage& image,
                const std::vector<bool>& bad, const ColourScale& scale) {
  const int n = image.n;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const std::size_t k = image.index(x, y);
      set(cr, !bad.empty() && bad[k] ? kMaskedGrey : viridis(scale.position(image.counts[k])));
      cairo_rectangle(cr, l.plot_x + x * l.cell, l.plot_y + (n - 1 - y) * l.cell, l.cell, l.cell);
      cairo_fill(cr);
    }
  }
}

// The colour bar, its lowest colour at the bottom; smoothing back on after it.
void draw_colour_bar(cairo_t* cr, const PictureLayout& l) {
  const double step = static_cast<double>(l.bar_height) / kBarSteps;
  for (int i = 0; i < kBarSteps; ++i) {
    set(cr, viridis(static_cast<double>(i) / (kBarSteps - 1)));
    const double top = l.bar_y + l.bar_height - (i + 1) * step;
    cairo_rectangle(cr, l.bar_x, std::floor(top), l.bar_width,
                    std::floor(top + step) - std::floor(top));
    cairo_fill(cr);
  }
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

// Frames and ticks: cells from 0 at the bottom and left, cm at the top and right.
void draw_axes(cairo_t* cr, const PictureLayout& l, int n, double pitch) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, l.plot_x - 0.5, l.plot_y - 0.5, l.plot_size + 1, l.plot_size + 1);
  cairo_rectangle(cr, l.bar_x - 0.5, l.bar_y - 0.5, l.bar_width + 1, l.bar_height + 1);
  cairo_stroke(cr);
  const double right = l.plot_x + l.plot_size, bottom = l.plot_y + l.plot_size;
  for (int c = 0; c < n; c += n / 8) {  // cells: bottom and left
    cairo_move_to(cr, px(l, c), bottom);
    cairo_line_to(cr, px(l, c), bottom + 5);
    cairo_move_to(cr, l.plot_x, py(l, n, c));
    cairo_line_to(cr, l.plot_x - 5, py(l, n, c));
    cairo_stroke(cr);
    draw_text(cr, px(l, c), bottom + 17, std::to_string(c), 11, 0.5);
    draw_text(cr, l.plot_x - 8, py(l, n, c) + 4, std::to_string(c), 11, 1.0);
  }
  for (int cm = 0; cm * 1.0 <= (n - 1) * pitch; cm += 8) {  // cm: top and right
    const double cells = cm / pitch;
    cairo_move_to(cr, px(l, cells), l.plot_y);
    cairo_line_to(cr, px(l, cells), l.plot_y - 5);
    cairo_move_to(cr, right, py(l, n, cells));
    cairo_line_to(cr, right + 5, py(l, n, cells));
    cairo_stroke(cr);
    draw_text(cr, px(l, cells), l.plot_y - 9, std::to_string(cm), 11, 0.5);
    draw_text(cr, right + 8, py(l, n, cells) + 4, std::to_string(cm), 11, 0.0);
  }
  draw_text(cr, l.plot_x + l.plot_size / 2.0, bottom + 36, "column x (cells from 0)", 12, 0.5);
  draw_vertical_text(cr, l.plot_x - 45, l.plot_y + l.plot_size / 2.0, "row y (cells from 0)", 12);
  draw_text(cr, l.plot_x + l.plot_size / 2.0, l.plot_y - 26, "X (cm)", 12, 0.5);
  draw_vertical_text(cr, right + 52, l.plot_y + l.plot_size / 2.0, "Y (cm)", 12);
}

// The colour bar's values.
void label_colour_bar(cairo_t* cr, const PictureLayout& l, const ColourScale& scale) {
  std::vector<double> ticks =
      scale.linear ? linear_ticks(scale.lo, scale.hi, 6) : decade_ticks(scale.lo, scale.hi);
  if (ticks.empty()) ticks = {scale.lo, scale.hi};
  for (const double t : ticks) {
    const double y = l.bar_y + l.bar_height - scale.position(t) * l.bar_height;
    cairo_move_to(cr, l.bar_x + l.bar_width, y);
    cairo_line_to(cr, l.bar_x + l.bar_width + 5, y);
    cairo_stroke(cr);
    draw_text(cr, l.bar_x + l.bar_width + 8, y + 4, tick_label(t), 11, 0.0);
  }
  draw_text(cr, l.bar_x + l.bar_width / 2.0, l.bar_y - 9,
            scale.linear ? "counts" : "counts (log)", 11, 0.5);
}

// Title: run number, title and sample of the header, from its code page to UTF-8.
void draw_title(cairo_t* cr, const PictureLayout& l, const DetectorImage& image) {
  const int n = image.n;
  std::string title = "Run " + cp437_text(image.run_number());
  if (!image.title().empty()) title += "   " + cp437_text(image.title());
  if (!image.sample().empty()) title += "   " + cp437_text(image.sample());
  title += "   (" + std::to_string(n) + " x " + std::to_string(n) + ")";
  draw_text(cr, l.plot_x, 28, title, 15, 0.0);
}

// The centre and the circles around it, clipped to the detector.
void draw_overlay(cairo_t* cr, const PictureLayout& l, int n, double pitch,
                  const PictureOptions& options) {
  cairo_save(cr);
  cairo_rectangle(cr, l.plot_x, l.plot_y, l.plot_size, l.plot_size);
  cairo_clip(cr);
  const double cx = px(l, options.x0 / pitch), cy = py(l, n, options.y0 / pitch);
  for (int pass = 0; pass < 2; ++pass) {  // a dark edge under a white line
    if (pass == 0) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 3);
    } else {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 1.2);
    }
    cairo_move_to(cr, cx - 10, cy);
    cairo_line_to(cr, cx + 10, cy);
    cairo_move_to(cr, cx, cy - 10);
    cairo_line_to(cr, cx, cy + 10);
    cairo_stroke(cr);
    for (const double r : options.rings) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, cx, cy, r / pitch * l.cell, 0, 2 * M_PI);
    }
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace

std::string draw_detector_picture(const DetectorImage& image, const std::vector<bool>& bad,
                                  const PictureOptions& options, FigureFormat format) {
  const int n = image.n;
  const double pitch = image.pitch();
  const PictureLayout l = detector_picture_layout(n);
  Canvas canvas(format, l.width, l.height);
  cairo_t* cr = canvas.cr();
  const ColourScale scale = colour_scale(image, bad, options.linear);
  draw_cells(cr, l, image, bad, scale);
  draw_colour_bar(cr, l);
  draw_axes(cr, l, n, pitch);
  label_colour_bar(cr, l, scale);
  draw_title(cr, l, image);
  if (options.centre) draw_overlay(cr, l, n, pitch, options);
  return canvas.finish();
}

}  // namespace sans::companion
