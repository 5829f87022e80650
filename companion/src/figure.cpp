/*
 * Draws figures in memory as PNG, SVG or PDF through cairo, and supplies the colours, axis ticks,
 * labels and text that plots need. A Canvas opens a surface with a white background, the caller
 * draws on it, and finish() returns the encoded bytes. Cairo hands over those bytes through a
 * callback that appends to the canvas's own string. Drawing errors are held in cairo's status and
 * surface as an exception in finish().
 */
#include "sans/companion/figure.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sans::companion {

namespace {

// The closure must point to a std::string that outlives the surface. Cairo may deliver the output
// in many pieces, hence the append.
cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// viridis at ten evenly spaced points (0, 1/9, ..., 1), interpolated linearly between them.
constexpr std::array<std::array<int, 3>, 10> kViridis = {{{0x44, 0x01, 0x54},
                                                          {0x48, 0x28, 0x78},
                                                          {0x3E, 0x4A, 0x89},
                                                          {0x31, 0x68, 0x8E},
                                                          {0x26, 0x82, 0x8E},
                                                          {0x1F, 0x9E, 0x89},
                                                          {0x35, 0xB7, 0x79},
                                                          {0x6D, 0xCD, 0x59},
                                                          {0xB4, 0xDE, 0x2C},
                                                          {0xFD, 0xE7, 0x25}}};

}  // namespace

// Looks at the last extension only, ignoring case: "plot.PDF" is accepted, "plot.svg.gz" is not.
// On false, format is left untouched.
bool figure_format_of(const std::filesystem::path& path, FigureFormat& format) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") {
    format = FigureFormat::png;
  } else if (ext == ".svg") {
    format = FigureFormat::svg;
  } else if (ext == ".pdf") {
    format = FigureFormat::pdf;
  } else {
    return false;
  }
  return true;
}

// Width and height are pixels for PNG but points for SVG and PDF. The vector surfaces keep the
// address of bytes_, so the canvas must stay in place while its surface lives.
Canvas::Canvas(FigureFormat format, int width, int height) : format_(format) {
  switch (format) {
    case FigureFormat::png:
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      break;
    case FigureFormat::svg:
      surface_ = cairo_svg_surface_create_for_stream(collect, &bytes_, width, height);
      break;
    case FigureFormat::pdf:
      surface_ = cairo_pdf_surface_create_for_stream(collect, &bytes_, width, height);
      break;
  }
  cr_ = cairo_create(surface_);
  // A new RGB24 image is black and a vector page is empty, so both get the same white ground.
  // White remains the current source; set a colour before drawing.
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
}

// Destroying an unfinished vector surface can still write to bytes_, which as a member outlives
// this body.
Canvas::~Canvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

// Call it once, after the last drawing: another call for a PNG would append a second image to
// bytes_.
std::string Canvas::finish() {
  cairo_status_t status = cairo_status(cr_);
  if (status == CAIRO_STATUS_SUCCESS) {
    if (format_ == FigureFormat::png) {
      cairo_surface_flush(surface_);
      status = cairo_surface_write_to_png_stream(surface_, collect, &bytes_);
    } else {
      // The end of an SVG or PDF is written only here, so the status is read afterwards to catch
      // errors from that step too.
      cairo_surface_finish(surface_);
      status = cairo_surface_status(surface_);
    }
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("drawing failed: ") + cairo_status_to_string(status));
  }
  return bytes_;
}

// No canvas or other cairo object may be alive at this point. Cairo goes first because its font
// caches hold fontconfig objects, which must be released before FcFini.
void release_drawing_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

Rgb viridis(double t) {
  // The negated test also sends NaN to the first colour.
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const double s = t * (kViridis.size() - 1);
  // The cap keeps i + 1 inside the table: t = 1 gives s = 9, i = 8 and f = 1, which is exactly the
  // last colour.
  const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(s), kViridis.size() - 2);
  const double f = s - static_cast<double>(i);
  const auto& a = kViridis[i];
  const auto& b = kViridis[i + 1];
  return {((1 - f) * a[0] + f * b[0]) / 255.0, ((1 - f) * a[1] + f * b[1]) / 255.0,
          ((1 - f) * a[2] + f * b[2]) / 255.0};
}

// The step is the first of 1, 2, 5 or 10 times a power of ten that reaches the raw spacing. For 0
// to 7 with count 5, raw is 1.4 and the step 2, giving 0, 2, 4, 6. An empty or reversed range, or
// NaN, gives no ticks.
std::vector<double> linear_ticks(double lo, double hi, int count) {
  std::vector<double> ticks;
  if (!(hi > lo) || count < 1) return ticks;
  const double raw = (hi - lo) / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  // The small tolerance keeps a last tick that repeated addition has pushed just past hi, and
  // turns a rounding remnant near zero into a plain 0.
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
    ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return ticks;
}

// For 0.02 to 0.3 the ticks are 0.02, 0.05, 0.1 and 0.2. A lower limit of zero or less has no
// logarithm and gives an empty list.
std::vector<double> decade_ticks(double lo, double hi) {
  std::vector<double> ticks;
  if (!(lo > 0) || !(hi >= lo)) return ticks;
  const int first = static_cast<int>(std::floor(std::log10(lo)));
  // The added 1e-9 saves the top decade when log10 lands just below a whole number.
  const int last = static_cast<int>(std::floor(std::log10(hi) + 1e-9));
  // Over less than about two decades the powers of ten are too few: 2 and 5 times them too.
  const bool fine = std::log10(hi / lo) < 2.0;
  for (int e = first; e <= last; ++e) {
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m != 1.0 && !fine) continue;
      const double v = m * std::pow(10.0, e);
      if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) ticks.push_back(v);
    }
  }
  return ticks;
}

std::string tick_label(double value) {
  char text[32];
  const double a = std::fabs(value);
  if (value == 0) return "0";
  // Zero has to be handled before this, or it would count as a tiny value. The exponent form keeps
  // one significant digit, enough for the 1, 2 and 5 multiples of decade_ticks.
  if (a >= 1e5 || a < 1e-3) {
    std::snprintf(text, sizeof text, "%.0e", value);
    // "1e-03" -> "1e-3", "2e+05" -> "2e5"
    std::string s = text;
    const auto e = s.find('e');
    std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, 1);
    // Drops leading zeros but keeps at least one digit, even if the exponent is all zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// y is the baseline, and align is the share of the advance width that lies left of x: 0 starts at
// x, 0.5 centres, 1 ends there. With an advance of 40, x = 100 and align 0.5, the text starts at
// 80. It takes the current source colour and leaves its font selected.
void draw_text(cairo_t* cr, double x, double y, std::string_view text, double size, double align) {
  const std::string s(text);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, s.c_str(), &extents);
  cairo_move_to(cr, x - align * extents.x_advance, y);
  cairo_show_text(cr, s.c_str());
}

// Reads from bottom to top, centred on (x, y). Translating before rotating makes that point the
// pivot, and the save and restore keep the turned axes from affecting later drawing.
void draw_vertical_text(cairo_t* cr, double x, double y, std::string_view text, double size) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -M_PI / 2);
  draw_text(cr, 0, 0, text, size, 0.5);
  cairo_restore(cr);
}

}  // namespace sans::companion
