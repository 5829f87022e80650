// The picture terminal: a Tektronix 4010 code stream drawn into a grey framebuffer.
#include "sans/platform/tek_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sans/platform/glyphs.h"
#include "sans/platform/line_pixels.h"
#include "sans/platform/png_file.h"
#include "sans/platform/tek.h"

namespace sans::platform {

namespace {

constexpr double kFontSize = 14.0;

constexpr std::uint8_t kPaper = 255;

class PictureTerminal {
 public:
  PictureTerminal()
      : pixels_(static_cast<std::size_t>(kTekWidth) * static_cast<std::size_t>(kTekHeight),
                kPaper) {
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

  std::string png() const { return encode_grey_png(kTekWidth, kTekHeight, pixels_); }

  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  // Grey levels of the screen, top row first: 255 paper, 0 ink.
  std::vector<std::uint8_t> pixels_;
  bool graph_ = false;
  bool dark_ = false;
  bool low_y_seen_ = false;
  int hi_x_ = 0, hi_y_ = 0, lo_y_ = 0;
  int x_ = kTekHomeX, y_ = kTekHomeY;
  int size_ = 1;

  // Lays ink of coverage `a` (0 ... 255) over screen point (x, y), which is pixel (x, 779 - y).
  void ink(int x, int y, int a = 255) {
    if (x < 0 || y < 0 || x >= kTekWidth || y >= kTekHeight || a <= 0) return;
    std::uint8_t& p =
        pixels_[static_cast<std::size_t>(kTekHeight - 1 - y) * static_cast<std::size_t>(kTekWidth) +
                static_cast<std::size_t>(x)];
    p = static_cast<std::uint8_t>((p * (255 - std::min(a, 255)) + 127) / 255);
  }

  void erase() {
    std::fill(pixels_.begin(), pixels_.end(), kPaper);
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

  // A vector as the terminal's vector generator draws it: every point of the Bresenham line
  // from one end to the other, both ends included (a vector to where the beam is, a dot).
  void line(int x1, int y1, int x2, int y2) {
    line_pixels(x1, y1, x2, y2, [this](int x, int y) { ink(x, y); });
  }

  // A character in its cell, the beam at the cell's lower left on the baseline; the beam
  // advances one cell.
  void character(char c) {
    const TekCharCell cell = tek_picture_cell(size_);
    if (x_ + cell.width > kTekWidth) line_feed();
    if (c != ' ' && render_glyph(static_cast<unsigned char>(c), kFontSize * cell.height / 22.0,
                                 GlyphStyle::smooth, glyph_)) {
      for (int gy = 0; gy < glyph_.height; ++gy) {
        for (int gx = 0; gx < glyph_.width; ++gx) {
          ink(x_ + glyph_.left + gx, y_ + glyph_.top - gy, glyph_.at(gx, gy));
        }
      }
    }
    x_ += cell.width;
  }

  Glyph glyph_;
};

}  // namespace

std::vector<std::uint8_t> render_tek_picture(std::string_view stream) {
  PictureTerminal terminal;
  terminal.feed(stream);
  return terminal.pixels();
}

std::string tek_picture_png(std::string_view stream) {
  PictureTerminal terminal;
  terminal.feed(stream);
  return terminal.png();
}

void write_tek_picture(std::string_view stream, const std::filesystem::path& png) {
  write_png_file(png, tek_picture_png(stream));
}

}  // namespace sans::platform
