#include "sans/platform/cairo_support.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

namespace sans::platform {

namespace {

// The monospaced face the pictures are drawn with, as installed by the system's font package.
constexpr const char* kMonospaceFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kMonospaceFamily = "DejaVu Sans Mono";

// The face loaded straight from its file, once: going through cairo's font selection would
// read the whole fontconfig configuration and its caches, several megabytes for one face.
struct FileFont {
  FT_Library library = nullptr;
  cairo_font_face_t* face = nullptr;
  bool tried = false;
};

FileFont& file_font() {
  static FileFont font;
  return font;
}

const cairo_user_data_key_t kFaceKey{};

void done_face(void* face) {
  FT_Done_Face(static_cast<FT_Face>(face));
}

cairo_font_face_t* monospace_face() {
  FileFont& font = file_font();
  if (font.tried) return font.face;
  font.tried = true;
  if (FT_Init_FreeType(&font.library) != 0) {
    font.library = nullptr;
    return nullptr;
  }
  FT_Face ft_face = nullptr;
  if (FT_New_Face(font.library, kMonospaceFontFile, 0, &ft_face) != 0) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &kFaceKey, ft_face, done_face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    FT_Done_Face(ft_face);
    return nullptr;
  }
  font.face = face;
  return face;
}

void release_font_caches() {
  FileFont& font = file_font();
  if (font.face != nullptr) cairo_font_face_destroy(font.face);
  font.face = nullptr;
  cairo_debug_reset_static_data();
  if (font.library != nullptr) FT_Done_FreeType(font.library);
  font.library = nullptr;
  FcFini();
}

}  // namespace

void register_font_release() {
  static const bool registered = [] { return std::atexit(release_font_caches) == 0; }();
  (void)registered;
}

void select_monospace_font(cairo_t* cr) {
  register_font_release();
  cairo_font_face_t* face = monospace_face();
  if (face != nullptr) {
    cairo_set_font_face(cr, face);
    // Unless the drawing chose its own, the slight hinting the system's font configuration
    // gives this face by name, so that text looks the same either way.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(cr, options);
    if (cairo_font_options_get_hint_style(options) == CAIRO_HINT_STYLE_DEFAULT) {
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
      cairo_set_font_options(cr, options);
    }
    cairo_font_options_destroy(options);
  } else {
    cairo_select_font_face(cr, kMonospaceFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
}

}  // namespace sans::platform
