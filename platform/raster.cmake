# What the two picture stand-ins (tek, pcgraphics) share: the glyphs of their text, rasterised
# by FreeType, and PNG files written by libpng.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
set(SANS_RASTER_SOURCES
    raster/src/glyphs.cpp
    raster/src/png_file.cpp)
add_library(sans_raster STATIC ${SANS_RASTER_SOURCES})
target_include_directories(sans_raster PUBLIC ${CMAKE_CURRENT_LIST_DIR}/raster/include)
target_link_libraries(sans_raster PUBLIC sans_platform PRIVATE PkgConfig::PNG PkgConfig::FREETYPE)
