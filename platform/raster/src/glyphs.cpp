#include "sans/platform/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace sans::platform {

namespace {

// The monospaced faces looked for, in order, where the system's font packages install them.
constexpr const char* kMonospaceFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
};

// The face, loaded once and released at exit, so that a leak checker sees only real leaks.
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool tried = false;
};

Face& the_face() {
  static Face face;
  return face;
}

void release_face() {
  Face& f = the_face();
  if (f.face != nullptr) FT_Done_Face(f.face);
  if (f.library != nullptr) FT_Done_FreeType(f.library);
  f.face = nullptr;
  f.library = nullptr;
}

FT_Face monospace_face() {
  Face& f = the_face();
  if (f.tried) return f.face;
  f.tried = true;
  if (FT_Init_FreeType(&f.library) != 0) {
    f.library = nullptr;
    return nullptr;
  }
  std::atexit(release_face);
  for (const char* file : kMonospaceFontFiles) {
    if (FT_New_Face(f.library, file, 0, &f.face) == 0) return f.face;
    f.face = nullptr;
  }
  std::cerr << "police introuvable (" << kMonospaceFontFiles[0]
            << ") : les images sont dessinees sans texte\n";
  return nullptr;
}

}  // namespace

bool render_glyph(char32_t c, double pixels, GlyphStyle style, Glyph& out) {
  out = Glyph{};
  FT_Face face = monospace_face();
  if (face == nullptr) return false;
  const auto size = static_cast<FT_F26Dot6>(std::lround(pixels * 64.0));
  if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return false;
  const FT_Int32 flags =
      FT_LOAD_RENDER | (style == GlyphStyle::crisp ? FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME
                                                   : FT_LOAD_TARGET_LIGHT);
  if (FT_Load_Char(face, c, flags) != 0) return false;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  out.width = static_cast<int>(bitmap.width);
  out.height = static_cast<int>(bitmap.rows);
  out.coverage.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height),
                      0);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < out.width; ++x) {
      std::uint8_t value = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        value = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const int levels = bitmap.num_grays;
        value = static_cast<std::uint8_t>(levels > 1 && levels != 256 ? row[x] * 255 / (levels - 1)
                                                                      : row[x]);
      }
      out.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                   static_cast<std::size_t>(x)] = value;
    }
  }
  return true;
}

}  // namespace sans::platform
