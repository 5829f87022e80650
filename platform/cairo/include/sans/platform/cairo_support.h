// Shared by the picture stand-ins that draw with cairo.
#pragma once

#include <cairo.h>

namespace sans::platform {

// Cairo and fontconfig keep the fonts they loaded for the life of the process; this arranges
// (once) for them to be released at exit, so that a leak checker sees only real leaks.
void register_font_release();

// Selects the monospaced face the pictures are drawn with into `cr`: read straight from its
// font file where that is installed, else chosen by family name through cairo.
void select_monospace_font(cairo_t* cr);

}  // namespace sans::platform
