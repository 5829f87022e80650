#include "sans/platform/pc_graphics.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "sans/platform/errors.h"
#include "sans/platform/glyphs.h"
#include "sans/platform/line_pixels.h"
#include "sans/platform/png_file.h"

namespace sans::platform {

namespace {

// The 16 colours of the standard VGA palette.
constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
      out.push_back(U'?');
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto cb = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((cb & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out.push_back(U'?');
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

PcScreen::PcScreen(PcMode mode)
    : mode_(mode),
      width_(mode == PcMode::vga ? 640 : 720),
      height_(mode == PcMode::vga ? 480 : 348),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {}

void PcScreen::set_window(double x1, double y1, double x2, double y2) {
  window_ = x2 != x1 && y2 != y1;
  wx1_ = x1;
  wy1_ = y1;
  wx2_ = x2;
  wy2_ = y2;
}

int PcScreen::map_x(double x) const {
  const double p = window_ ? (x - wx1_) * (width_ - 1) / (wx2_ - wx1_) : x;
  return static_cast<int>(std::lround(std::isnan(p) ? -1e6 : std::clamp(p, -1e6, 1e6)));
}

int PcScreen::map_y(double y) const {
  const double p = window_ ? (y - wy1_) * (height_ - 1) / (wy2_ - wy1_) : y;
  return static_cast<int>(std::lround(std::isnan(p) ? -1e6 : std::clamp(p, -1e6, 1e6)));
}

int PcScreen::colour_of(int colour) const {
  if (mode_ == PcMode::hercules) return colour != 0 ? 1 : 0;
  return colour & 15;
}

void PcScreen::clear() {
  std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
}

void PcScreen::set_pixel(int px, int py, int colour) {
  if (px < 0 || py < 0 || px >= width_ || py >= height_) return;
  pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
          static_cast<std::size_t>(px)] = static_cast<std::uint8_t>(colour_of(colour));
}

int PcScreen::pixel(int px, int py) const {
  if (px < 0 || py < 0 || px >= width_ || py >= height_) return 0;
  return pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(px)];
}

std::uint32_t PcScreen::palette_rgb(int colour) const {
  if (mode_ == PcMode::hercules) return colour_of(colour) != 0 ? 0xFFFFFF : 0x000000;
  return kVgaPalette[static_cast<std::size_t>(colour & 15)];
}

std::uint32_t PcScreen::rgb(int px, int py) const {
  return palette_rgb(pixel(px, py));
}

void PcScreen::pset(double x, double y, int colour) {
  set_pixel(map_x(x), map_y(y), colour);
}

void PcScreen::draw_line_px(int x0, int y0, int x1, int y1, int colour) {
  line_pixels(x0, y0, x1, y1, [&](int x, int y) { set_pixel(x, y, colour); });
}

void PcScreen::line(double x1, double y1, double x2, double y2, int colour) {
  // The ends are limited so that a far-off end cannot take long.
  auto limit = [](int v) { return std::clamp(v, -4096, 4096); };
  draw_line_px(limit(map_x(x1)), limit(map_y(y1)), limit(map_x(x2)), limit(map_y(y2)), colour);
}

void PcScreen::rectangle(double x1, double y1, double x2, double y2, int colour, bool filled) {
  int px1 = std::clamp(map_x(x1), -1, width_), px2 = std::clamp(map_x(x2), -1, width_);
  int py1 = std::clamp(map_y(y1), -1, height_), py2 = std::clamp(map_y(y2), -1, height_);
  if (px1 > px2) std::swap(px1, px2);
  if (py1 > py2) std::swap(py1, py2);
  if (filled) {
    for (int y = py1; y <= py2; ++y)
      for (int x = px1; x <= px2; ++x) set_pixel(x, y, colour);
    return;
  }
  draw_line_px(px1, py1, px2, py1, colour);
  draw_line_px(px1, py2, px2, py2, colour);
  draw_line_px(px1, py1, px1, py2, colour);
  draw_line_px(px2, py1, px2, py2, colour);
}

void PcScreen::circle(double x, double y, double r, int colour) {
  const int cx = map_x(x), cy = map_y(y);
  const double sx = window_ ? (width_ - 1) / std::abs(wx2_ - wx1_) : 1.0;
  // A 4:3 screen: the vertical radius in pixels makes the circle look round.
  const double pixel_aspect = (4.0 / 3.0) * height_ / width_;
  const int rx = static_cast<int>(std::lround(std::min(std::abs(r) * sx, 2048.0)));
  const int ry = static_cast<int>(std::lround(std::min(std::abs(r) * sx * pixel_aspect, 2048.0)));
  if (rx == 0 || ry == 0) {
    draw_line_px(cx - rx, cy - ry, cx + rx, cy + ry, colour);
    return;
  }
  // The outline: for each column the rows of the ellipse, joined so that it has no gaps.
  const double a2 = static_cast<double>(rx) * rx, b2 = static_cast<double>(ry) * ry;
  int previous = ry;
  for (int dx = 0; dx <= rx; ++dx) {
    const int dy = static_cast<int>(std::lround(std::sqrt(std::max(0.0, b2 * (1 - dx * dx / a2)))));
    for (int yy = dy; yy <= std::max(dy, previous - 1); ++yy) {
      set_pixel(cx + dx, cy + yy, colour);
      set_pixel(cx - dx, cy + yy, colour);
      set_pixel(cx + dx, cy - yy, colour);
      set_pixel(cx - dx, cy - yy, colour);
    }
    previous = dy;
  }
}

void PcScreen::paint(double x, double y, int fill_colour, int border_colour) {
  const int border = colour_of(border_colour);
  const int fill = colour_of(fill_colour);
  const int sx = map_x(x), sy = map_y(y);
  if (sx < 0 || sy < 0 || sx >= width_ || sy >= height_) return;
  std::vector<bool> seen(pixels_.size(), false);
  std::vector<std::pair<int, int>> stack{{sx, sy}};
  while (!stack.empty()) {
    auto [px, py] = stack.back();
    stack.pop_back();
    if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
    const std::size_t at = static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(px);
    if (seen[at] || pixels_[at] == border) continue;
    seen[at] = true;
    pixels_[at] = static_cast<std::uint8_t>(fill);
    stack.push_back({px + 1, py});
    stack.push_back({px - 1, py});
    stack.push_back({px, py + 1});
    stack.push_back({px, py - 1});
  }
}

void PcScreen::text(int row, int column, std::string_view utf8, int colour) {
  const std::vector<char32_t> chars = decode_utf8(utf8);
  if (chars.empty() || row < 1 || row > text_rows()) return;
  const int cw = cell_width(), ch = cell_height();
  // The monospaced face at a size whose advance fits the cell, one bit per pixel so that
  // every pixel is either lit or not; the pen on the cell's baseline, the glyph cut at the
  // cell's edges.
  const double size = mode_ == PcMode::vga ? 13.0 : 12.0;
  const int baseline = mode_ == PcMode::vga ? 12 : 11;
  const int y0 = (row - 1) * ch;
  Glyph glyph;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const int x0 = (column - 1 + static_cast<int>(i)) * cw;
    if (x0 >= width_) break;
    const bool drawn = chars[i] != U' ' && render_glyph(chars[i], size, GlyphStyle::crisp, glyph);
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const int gx = x - glyph.left, gy = y - (baseline - glyph.top);
        const bool lit = drawn && gx >= 0 && gy >= 0 && gx < glyph.width && gy < glyph.height &&
                         glyph.at(gx, gy) >= 128;
        set_pixel(x0 + x, y0 + y, lit ? colour : 0);
      }
    }
  }
}

std::vector<std::uint32_t> PcScreen::rgb_pixels() const {
  std::vector<std::uint32_t> out(pixels_.size());
  for (std::size_t i = 0; i < pixels_.size(); ++i) out[i] = palette_rgb(pixels_[i]);
  return out;
}

std::string PcScreen::png() const {
  std::array<std::uint32_t, 16> palette{};
  for (int c = 0; c < 16; ++c) palette[static_cast<std::size_t>(c)] = palette_rgb(c);
  return encode_palette_png(width_, height_, pixels_, palette);
}

void PcScreen::write_png(const std::filesystem::path& path) const {
  write_png_file(path, png());
}

}  // namespace sans::platform
