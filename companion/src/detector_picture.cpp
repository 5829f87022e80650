#include "sans/companion/detector_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sans/companion/files.h"

namespace sans::companion {

namespace {

constexpr int kBarSteps = 256;
// The longest side of the plot, drawing units.
constexpr int kPlotSide = 512;
// Beyond these many squares the cells are painted as one image rather than drawn one by one.
constexpr std::size_t kMostRectangles = 128 * 128;

void set(cairo_t* cr, const Rgb& c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

}  // namespace

PictureLayout detector_picture_layout(int n) {
  return detector_picture_layout(n, n);
}

PictureLayout detector_picture_layout(int nx, int ny) {
  PictureLayout l;
  const int side = std::max(1, std::max(nx, ny));
  l.block = (side + kPlotSide - 1) / kPlotSide;
  l.cell = std::max(1, kPlotSide / side);  // 8 for 64 cells, 4 for 128
  l.plot_width = l.cell * ((nx + l.block - 1) / l.block);
  l.plot_height = l.cell * ((ny + l.block - 1) / l.block);
  l.plot_x = 80;
  l.plot_y = 70;
  l.bar_x = l.plot_x + l.plot_width + 80;
  l.bar_y = l.plot_y;
  l.bar_width = 20;
  l.bar_height = std::max(l.plot_height, 200);
  l.width = l.bar_x + l.bar_width + 90;
  l.height = l.plot_y + l.bar_height + 60;
  return l;
}

namespace {

// What is drawn: one value per square of the plot (the count of a cell, the mean count of the
// unmasked pixels of a block), masked where every cell of it is.
struct Squares {
  int mx = 0, my = 0;  // squares along x and y
  std::vector<double> value;
  std::vector<std::uint8_t> masked;
};

Squares squares_of(const DetectorImage& image, const std::vector<bool>& bad, int block) {
  Squares s;
  const int nx = image.nx(), ny = image.ny();
  s.mx = (nx + block - 1) / block;
  s.my = (ny + block - 1) / block;
  const std::size_t count = static_cast<std::size_t>(s.mx) * static_cast<std::size_t>(s.my);
  s.value.assign(count, 0.0);
  s.masked.assign(count, 0);
  std::vector<std::uint32_t> good(count, 0);
  for (int y = 0; y < ny; ++y) {
    const std::size_t row = static_cast<std::size_t>(y / block) * static_cast<std::size_t>(s.mx);
    for (int x = 0; x < nx; ++x) {
      const std::size_t k = image.index(x, y);
      if (!bad.empty() && bad[k]) continue;
      const std::size_t to = row + static_cast<std::size_t>(x / block);
      s.value[to] += image.counts[k];
      ++good[to];
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (good[k] == 0) {
      s.masked[k] = 1;
    } else if (good[k] > 1) {
      s.value[k] /= good[k];
    }
  }
  return s;
}

// The colour scale: from the smallest to the largest value drawn of the unmasked cells; on a
// logarithmic scale from 1 (or the smallest value above 0), empty cells taking the lowest
// colour.
struct ColourScale {
  bool linear = false;
  double lo = 0, hi = 0;

  double position(double c) const {  // 0 ... 1 along the colour map
    if (linear) return (c - lo) / (hi - lo);
    return c <= lo ? 0.0 : (std::log10(c) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
  }
};

ColourScale colour_scale(const Squares& squares, bool linear) {
  ColourScale s;
  s.linear = linear;
  double& lo = s.lo;
  double& hi = s.hi;
  bool any = false;
  for (std::size_t k = 0; k < squares.value.size(); ++k) {
    if (squares.masked[k]) continue;
    const double c = squares.value[k];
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

// Drawing units per cell of the detector.
double units_per_cell(const PictureLayout& l) {
  return static_cast<double>(l.cell) / l.block;
}

// The page position of the centre of column (px) or row (py) `cells`, rows upwards.
double px(const PictureLayout& l, double cells) {
  return l.plot_x + (cells + 0.5) * units_per_cell(l);
}
double py(const PictureLayout& l, double cells) {
  return l.plot_y + l.plot_height - (cells + 0.5) * units_per_cell(l);
}

Rgb colour_of(const Squares& squares, std::size_t k, const ColourScale& scale) {
  return squares.masked[k] ? kMaskedGrey : viridis(scale.position(squares.value[k]));
}

// The cells, edge to edge without smoothing, so that each is one flat colour (smoothing stays
// off for the colour bar): square by square for a few, as one image scaled without
// interpolation for many.
void draw_cells(cairo_t* cr, const PictureLayout& l, const Squares& squares,
                const ColourScale& scale) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (squares.value.size() <= kMostRectangles) {
    for (int y = 0; y < squares.my; ++y) {
      for (int x = 0; x < squares.mx; ++x) {
        const std::size_t k = static_cast<std::size_t>(y * squares.mx + x);
        set(cr, colour_of(squares, k, scale));
        cairo_rectangle(cr, l.plot_x + x * l.cell, l.plot_y + l.plot_height - (y + 1) * l.cell,
                        l.cell, l.cell);
        cairo_fill(cr);
      }
    }
    return;
  }
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, squares.mx, squares.my);
  cairo_surface_flush(picture);
  unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  if (data != nullptr) {
    auto channel = [](double v) {
      return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    for (int y = 0; y < squares.my; ++y) {
      auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(stride) *
                                                               (squares.my - 1 - y));
      for (int x = 0; x < squares.mx; ++x) {
        const Rgb c = colour_of(squares, static_cast<std::size_t>(y * squares.mx + x), scale);
        line[x] = channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
      }
    }
    cairo_surface_mark_dirty(picture);
    cairo_save(cr);
    cairo_translate(cr, l.plot_x, l.plot_y + l.plot_height - squares.my * l.cell);
    cairo_scale(cr, l.cell, l.cell);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, squares.mx, squares.my);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(picture);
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

// The ticks of an axis `length` drawing units long: in cells, every eighth of a raw run's
// side (round numbers on a frame); in cm, every 8 cm on a raw run (round numbers on a frame,
// at least 40 units apart).
std::vector<double> cell_ticks(const DetectorImage& image, int cells, int length) {
  std::vector<double> ticks;
  if (!image.is_frame()) {
    for (int c = 0; c < cells; c += std::max(1, cells / 8)) ticks.push_back(c);
    return ticks;
  }
  for (const double t : linear_ticks(0, cells - 1, std::clamp(length / 40, 1, 8)))
    if (t == std::floor(t)) ticks.push_back(t);
  return ticks;
}
std::vector<double> cm_ticks(const DetectorImage& image, int cells, double pitch, int length) {
  std::vector<double> ticks;
  if (!image.is_frame()) {
    for (int cm = 0; cm * 1.0 <= (cells - 1) * pitch; cm += 8) ticks.push_back(cm);
    return ticks;
  }
  return linear_ticks(0, (cells - 1) * pitch, std::clamp(length / 40, 1, 6));
}

// Frames and ticks: cells from 0 at the bottom and left, cm at the top and right.
void draw_axes(cairo_t* cr, const PictureLayout& l, const DetectorImage& image) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, l.plot_x - 0.5, l.plot_y - 0.5, l.plot_width + 1, l.plot_height + 1);
  cairo_rectangle(cr, l.bar_x - 0.5, l.bar_y - 0.5, l.bar_width + 1, l.bar_height + 1);
  cairo_stroke(cr);
  const double right = l.plot_x + l.plot_width, bottom = l.plot_y + l.plot_height;
  // Each tick of x, then the same tick of y.
  const std::vector<double> cx = cell_ticks(image, image.nx(), l.plot_width);
  const std::vector<double> cy = cell_ticks(image, image.ny(), l.plot_height);
  for (std::size_t i = 0; i < std::max(cx.size(), cy.size()); ++i) {  // cells: bottom and left
    if (i < cx.size()) {
      cairo_move_to(cr, px(l, cx[i]), bottom);
      cairo_line_to(cr, px(l, cx[i]), bottom + 5);
    }
    if (i < cy.size()) {
      cairo_move_to(cr, l.plot_x, py(l, cy[i]));
      cairo_line_to(cr, l.plot_x - 5, py(l, cy[i]));
    }
    cairo_stroke(cr);
    if (i < cx.size()) draw_text(cr, px(l, cx[i]), bottom + 17, tick_label(cx[i]), 11, 0.5);
    if (i < cy.size()) draw_text(cr, l.plot_x - 8, py(l, cy[i]) + 4, tick_label(cy[i]), 11, 1.0);
  }
  const std::vector<double> mx = cm_ticks(image, image.nx(), image.pitch_x(), l.plot_width);
  const std::vector<double> my = cm_ticks(image, image.ny(), image.pitch_y(), l.plot_height);
  for (std::size_t i = 0; i < std::max(mx.size(), my.size()); ++i) {  // cm: top and right
    const double x = i < mx.size() ? mx[i] / image.pitch_x() : 0;
    const double y = i < my.size() ? my[i] / image.pitch_y() : 0;
    if (i < mx.size()) {
      cairo_move_to(cr, px(l, x), l.plot_y);
      cairo_line_to(cr, px(l, x), l.plot_y - 5);
    }
    if (i < my.size()) {
      cairo_move_to(cr, right, py(l, y));
      cairo_line_to(cr, right + 5, py(l, y));
    }
    cairo_stroke(cr);
    if (i < mx.size()) draw_text(cr, px(l, x), l.plot_y - 9, tick_label(mx[i]), 11, 0.5);
    if (i < my.size()) draw_text(cr, right + 8, py(l, y) + 4, tick_label(my[i]), 11, 0.0);
  }
  const char* unit = image.is_frame() ? "pixels" : "cells";
  draw_text(cr, l.plot_x + l.plot_width / 2.0, bottom + 36,
            std::string("column x (") + unit + " from 0)", 12, 0.5);
  draw_vertical_text(cr, l.plot_x - 45, l.plot_y + l.plot_height / 2.0,
                     std::string("row y (") + unit + " from 0)", 12);
  draw_text(cr, l.plot_x + l.plot_width / 2.0, l.plot_y - 26, "X (cm)", 12, 0.5);
  draw_vertical_text(cr, right + 52, l.plot_y + l.plot_height / 2.0, "Y (cm)", 12);
}

// The colour bar's values.
void label_colour_bar(cairo_t* cr, const PictureLayout& l, const ColourScale& scale,
                      bool means) {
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
  const char* what = means ? (scale.linear ? "mean counts" : "mean counts (log)")
                           : (scale.linear ? "counts" : "counts (log)");
  draw_text(cr, l.bar_x + l.bar_width / 2.0, l.bar_y - 9, what, 11, 0.5);
}

// Title: run number, title and sample of the header, from its code page to UTF-8; a frame's
// file and dataset.
void draw_title(cairo_t* cr, const PictureLayout& l, const DetectorImage& image) {
  std::string title;
  if (image.is_frame()) {
    title = image.source;
  } else {
    title = "Run " + cp437_text(image.run_number());
    if (!image.title().empty()) title += "   " + cp437_text(image.title());
    if (!image.sample().empty()) title += "   " + cp437_text(image.sample());
  }
  title += "   (" + std::to_string(image.nx()) + " x " + std::to_string(image.ny()) + ")";
  if (l.block > 1) {
    title += ", blocks of " + std::to_string(l.block) + " x " + std::to_string(l.block);
  }
  draw_text(cr, l.plot_x, 28, title, 15, 0.0);
}

// The centre and the circles around it, clipped to the detector.
void draw_overlay(cairo_t* cr, const PictureLayout& l, const DetectorImage& image,
                  const PictureOptions& options) {
  cairo_save(cr);
  cairo_rectangle(cr, l.plot_x, l.plot_y, l.plot_width, l.plot_height);
  cairo_clip(cr);
  const double pitch_x = image.pitch_x(), pitch_y = image.pitch_y();
  const double cx = px(l, options.x0 / pitch_x), cy = py(l, options.y0 / pitch_y);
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
      if (pitch_x == pitch_y) {
        cairo_arc(cr, cx, cy, r / pitch_x * units_per_cell(l), 0, 2 * M_PI);
      } else {  // a circle in cm on cells that are not square: an ellipse on the plot
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, r / pitch_x * units_per_cell(l), r / pitch_y * units_per_cell(l));
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
      }
    }
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace

std::string draw_detector_picture(const DetectorImage& image, const std::vector<bool>& bad,
                                  const PictureOptions& options, FigureFormat format) {
  const PictureLayout l = detector_picture_layout(image.nx(), image.ny());
  Canvas canvas(format, l.width, l.height);
  cairo_t* cr = canvas.cr();
  const Squares squares = squares_of(image, bad, l.block);
  const ColourScale scale = colour_scale(squares, options.linear);
  draw_cells(cr, l, squares, scale);
  draw_colour_bar(cr, l);
  draw_axes(cr, l, image);
  label_colour_bar(cr, l, scale, l.block > 1);
  draw_title(cr, l, image);
  if (options.centre) draw_overlay(cr, l, image, options);
  return canvas.finish();
}

}  // namespace sans::companion
