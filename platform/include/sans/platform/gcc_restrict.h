// GCC 12 at -O3 reports -Wrestrict inside std::string (char_traits.h: "accessing ... bytes at
// offsets ... may overlap") where a short literal is put before a string or assigned into one:
// a false report of the library's own replace, which never overlaps there (GCC bug 105329,
// mended in later GCCs). SANS_GCC_FALSE_RESTRICT_OFF / _ON turn exactly that warning off
// around the statements it names, for GCC only; clang does not know the warning.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define SANS_GCC_FALSE_RESTRICT_OFF \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define SANS_GCC_FALSE_RESTRICT_ON _Pragma("GCC diagnostic pop")
#else
#define SANS_GCC_FALSE_RESTRICT_OFF
#define SANS_GCC_FALSE_RESTRICT_ON
#endif
