# The PC graphics stand-in of grafel: VGA and Hercules screens as framebuffers, written as PNG
# through cairo and shown in an SDL2 window where a display exists.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
file(GLOB SANS_PCGRAPHICS_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/pcgraphics/src/*.cpp)
add_library(sans_pcgraphics STATIC ${SANS_PCGRAPHICS_SOURCES})
target_include_directories(sans_pcgraphics PUBLIC ${CMAKE_CURRENT_LIST_DIR}/pcgraphics/include)
target_link_libraries(sans_pcgraphics PUBLIC sans_platform PkgConfig::CAIRO
                      PRIVATE PkgConfig::SDL2 sans_cairo_support)
