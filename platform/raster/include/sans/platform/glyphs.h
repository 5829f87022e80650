// Glyphs of the monospaced face the pictures write their text with, rasterised by FreeType
// straight from the system's font file.
#pragma once

#include <cstdint>
#include <vector>

namespace sans::platform {

enum class GlyphStyle {
  // Antialiased grey coverage with light (vertical only) hinting: smooth text on the
  // high-resolution terminal picture.
  smooth,
  // One bit per pixel with full hinting: the crisp text of a PC graphics screen, every pixel
  // either lit or not (coverage 0 or 255).
  crisp,
};

// The coverage of one glyph: `width` x `height` values 0 ... 255, row after row. The bitmap's
// top left pixel lies `left` pixels right of the pen and `top` pixels above the baseline.
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;

  std::uint8_t at(int x, int y) const {
    return coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
  }
};

// Rasterises code point `c` at an em size of `pixels` pixels. Returns false (and an empty
// glyph) when no font file could be loaded; a character the face lacks gets its missing-glyph
// box, as text renderers draw it.
bool render_glyph(char32_t c, double pixels, GlyphStyle style, Glyph& out);

}  // namespace sans::platform
