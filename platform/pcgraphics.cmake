# The PC graphics stand-in of grafel: VGA and Hercules screens as framebuffers, written as PNG
# through libpng and shown in an SDL2 window where a display exists. SDL2 is loaded at run time
# (dlopen) only when a window is asked for; its headers give the types and constants.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
set(SANS_PCGRAPHICS_SOURCES
    pcgraphics/src/pc_graphics.cpp
    pcgraphics/src/picture_display.cpp)
add_library(sans_pcgraphics STATIC ${SANS_PCGRAPHICS_SOURCES})
target_include_directories(sans_pcgraphics PUBLIC ${CMAKE_CURRENT_LIST_DIR}/pcgraphics/include)
target_include_directories(sans_pcgraphics PRIVATE ${SDL2_INCLUDE_DIRS})
target_compile_options(sans_pcgraphics PRIVATE ${SDL2_CFLAGS_OTHER})
target_link_libraries(sans_pcgraphics PUBLIC sans_platform
                      PRIVATE ${CMAKE_DL_LIBS} sans_raster)
