# The graphics kit of tessel: a Tektronix 4010 terminal control stand-in. Its code stream goes
# to standard output (SANS_GRAPHICS=tek) or is drawn into a PNG picture.
set(SANS_TEK_SOURCES
    tek/src/tek_kit.cpp
    tek/src/tek_picture.cpp)
add_library(sans_tek STATIC ${SANS_TEK_SOURCES})
target_include_directories(sans_tek PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tek/include)
target_link_libraries(sans_tek PUBLIC sans_platform PRIVATE sans_raster)
