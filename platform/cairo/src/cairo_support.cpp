#include "sans/platform/cairo_support.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>

namespace sans::platform {

namespace {
void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}
}  // namespace

void register_font_release() {
  static const bool registered = [] { return std::atexit(release_font_caches) == 0; }();
  (void)registered;
}

}  // namespace sans::platform
