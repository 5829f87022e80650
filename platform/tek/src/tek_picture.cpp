// The picture terminal: a Tektronix 4010 code stream drawn with cairo.
#include "sans/platform/tek_picture.h"

#include <cairo.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sans/platform/cairo_support.h"
#include "sans/platform/errors.h"
#include "sans/platform/tek.h"

namespace sans::platform {

namespace {

constexpr double kFontSize = 14.0;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

class PictureTerminal {
 public:
  PictureTerminal()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTekWidth, kTekHeight)),
        cr_(cairo_create(surface_.get())) {
    select_monospace_font(cr_.get());
    cairo_set_font_size(cr_.get(), kFontSize);
    cairo_set_line_width(cr_.get(), 1.0);
    cairo_set_line_cap(cr_.get(), CAIRO_LINE_CAP_SQUARE);
    erase();
  }

  void feed(std::string_view stream) {
    for (std::size_t i = 0; i < stream.size(); ++i) {
      const char c = stream[i];
      if (c == tek_code::kEsc) {
        if (i + 1 < stream.size()) escape(stream[++i]);
      } else if (c == tek_code::kGraphMode) {
        graph_ = true;
        dark_ = true;
        low_y_seen_ = false;
      } else if (c == tek_code::kAlphaMode) {
        graph_ = false;
      } else if (c == '\n') {
        if (!graph_) line_feed();
      } else if (c == '\r') {
        if (!graph_) x_ = 0;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        // other control characters do nothing
      } else if (graph_) {
        address_byte(static_cast<unsigned char>(c));  // DEL included: it is a LoY byte
      } else if (c != 0x7F) {
        character(c);
      }
    }
  }

  void write_png(const std::filesystem::path& path) {
    cairo_surface_flush(surface_.get());
    if (cairo_surface_write_to_png(surface_.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
      throw IoError(err::disk_media_error, path.string(), "image PNG");
    }
  }

 private:
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
  std::unique_ptr<cairo_t, ContextDeleter> cr_;
  bool graph_ = false;
  bool dark_ = false;
  bool low_y_seen_ = false;
  int hi_x_ = 0, hi_y_ = 0, lo_y_ = 0;
  int x_ = kTekHomeX, y_ = kTekHomeY;
  int size_ = 1;

  static double px(int x) { return x + 0.5; }
  static double py(int y) { return (kTekHeight - 1 - y) + 0.5; }

  void erase() {
    cairo_set_source_rgb(cr_.get(), 1, 1, 1);
    cairo_paint(cr_.get());
    cairo_set_source_rgb(cr_.get(), 0, 0, 0);
    graph_ = false;
    x_ = kTekHomeX;
    y_ = kTekHomeY;
  }

  void escape(char c) {
    if (c == tek_code::kFormFeed) {
      erase();
    } else if (c >= '8' && c <= ';') {
      size_ = c - '8' + 1;
    }
  }

  // A new text line: the console ends its lines with LF, which a terminal behind a tty takes
  // as CR LF.
  void line_feed() {
    x_ = 0;
    y_ -= tek_picture_cell(size_).height;
    if (y_ < 0) y_ = kTekHomeY;
  }

  void address_byte(unsigned char c) {
    const int tag = c & 0x60;
    const int value = c & 0x1F;
    if (tag == 0x20) {
      if (low_y_seen_) {
        hi_x_ = value;
      } else {
        hi_y_ = value;
      }
    } else if (tag == 0x60) {
      lo_y_ = value;
      low_y_seen_ = true;
    } else if (tag == 0x40) {
      const int x = hi_x_ * 32 + value;
      const int y = hi_y_ * 32 + lo_y_;
      if (!dark_) line(x_, y_, x, y);
      dark_ = false;
      low_y_seen_ = false;
      x_ = x;
      y_ = y;
    }
  }

  void line(int x1, int y1, int x2, int y2) {
    cairo_t* cr = cr_.get();
    if (x1 == x2 && y1 == y2) {
      cairo_rectangle(cr, x1, kTekHeight - 1 - y1, 1, 1);
      cairo_fill(cr);
      return;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_move_to(cr, px(x1), py(y1));
    cairo_line_to(cr, px(x2), py(y2));
    cairo_stroke(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  }

  void character(char c) {
    const TekCharCell cell = tek_picture_cell(size_);
    if (x_ + cell.width > kTekWidth) line_feed();
    if (c != ' ') {
      const char text[2] = {c, '\0'};
      cairo_set_font_size(cr_.get(), kFontSize * cell.height / 22.0);
      cairo_move_to(cr_.get(), x_, kTekHeight - 1 - y_);
      cairo_show_text(cr_.get(), text);
      cairo_new_path(cr_.get());
    }
    x_ += cell.width;
  }
};

}  // namespace

void write_tek_picture(std::string_view stream, const std::filesystem::path& png) {
  PictureTerminal terminal;
  terminal.feed(stream);
  terminal.write_png(png);
}

}  // namespace sans::platform
