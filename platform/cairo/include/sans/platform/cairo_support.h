// Shared by the picture stand-ins that draw with cairo.
#pragma once

namespace sans::platform {

// Cairo and fontconfig keep the fonts they loaded for the life of the process; this arranges
// (once) for them to be released at exit, so that a leak checker sees only real leaks.
void register_font_release();

}  // namespace sans::platform
