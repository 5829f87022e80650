# What the two picture stand-ins (tek, pcgraphics) share about cairo and its fonts.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_library(sans_cairo_support STATIC ${CMAKE_CURRENT_LIST_DIR}/cairo/src/cairo_support.cpp)
target_include_directories(sans_cairo_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/cairo/include)
target_link_libraries(sans_cairo_support PUBLIC PkgConfig::CAIRO PRIVATE PkgConfig::FONTCONFIG PkgConfig::FREETYPE)
