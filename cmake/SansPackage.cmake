# What `cmake --install` puts beside the programs, and the Debian package made from it by
# `cpack -G DEB`:
#   <prefix>/bin/                             the programs (sans_install_program)
#   <prefix>/share/man/man{1,5,7}/            every page of man/, compressed with gzip -9n
#   <prefix>/share/doc/sans-reduction/        README.md, copyright, changelog.gz
#   <prefix>/share/doc/sans-reduction/examples/  the answer-file models and strip-answers
#   <prefix>/lib/python3/dist-packages/       the Python module sans_reduction (python/), with
#                                             docs/python.md and its example in the documents
# Nothing of tests/, benchmarks/ or tools/ is installed.
# The list of everything installed is written to <build>/package/manifest.txt for the package
# test.

set(SANS_PACKAGE_NAME sans-reduction)
set(SANS_MAINTAINER
    "The SANS reduction suite developers <sans-reduction@users.noreply.example>")
set(SANS_STAGE ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${SANS_STAGE}/man)
set(SANS_MANIFEST)
get_property(SANS_PROGRAMS GLOBAL PROPERTY SANS_INSTALLED_PROGRAMS)
foreach(program IN LISTS SANS_PROGRAMS)
  list(APPEND SANS_MANIFEST ${CMAKE_INSTALL_BINDIR}/${program})
endforeach()
# Other installed files recorded where they are installed (the Python module).
get_property(SANS_OTHER_FILES GLOBAL PROPERTY SANS_INSTALLED_FILES)
list(APPEND SANS_MANIFEST ${SANS_OTHER_FILES})

# Compressed at build time, as Debian ships them; -n keeps the name and time out of the gzip
# header, so the same page gives the same bytes.
function(sans_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "gzip -9n -c \"$1\" >\"$2.tmp\" && mv \"$2.tmp\" \"$2\"" sh
                             ${source} ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()

# --- Manual pages: man/<name>.<section>, section 1, 5 or 7 -----------------------------------
file(GLOB SANS_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[157])
set(SANS_COMPRESSED)
foreach(page IN LISTS SANS_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  # The version is project()'s: a page whose title line names another one is a mistake.
  file(STRINGS ${page} title REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT title MATCHES "\"sans-reduction ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "man/${name}: its .TH line must name \"sans-reduction ${PROJECT_VERSION}\"")
  endif()
  string(REGEX MATCH "[157]$" section ${name})
  set(compressed ${SANS_STAGE}/man/${name}.gz)
  sans_gzip(${page} ${compressed})
  list(APPEND SANS_COMPRESSED ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND SANS_MANIFEST ${CMAKE_INSTALL_MANDIR}/man${section}/${name}.gz)
endforeach()

# --- Documents -----------------------------------------------------------------------------
# The Debian copyright file, in the machine-readable format, carries the text of LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE SANS_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\n" "" SANS_LICENSE_TEXT "${SANS_LICENSE_TEXT}")
string(REGEX REPLACE "^Copyright[^\n]*\n\n" "" SANS_LICENSE_TEXT "${SANS_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" SANS_LICENSE_TEXT "${SANS_LICENSE_TEXT}")
string(REPLACE "\n\n" "\n.\n" SANS_LICENSE_TEXT "${SANS_LICENSE_TEXT}")
string(REPLACE "\n" "\n " SANS_LICENSE_TEXT "${SANS_LICENSE_TEXT}")
file(WRITE ${SANS_STAGE}/copyright.new
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${SANS_PACKAGE_NAME}\n"
     "Upstream-Contact: ${SANS_MAINTAINER}\n"
     "\n"
     "Files: *\n"
     "Copyright: 2026 The SANS reduction suite developers\n"
     "License: Expat\n"
     " ${SANS_LICENSE_TEXT}\n")
file(COPY_FILE ${SANS_STAGE}/copyright.new ${SANS_STAGE}/copyright ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^${SANS_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: its first entry must be version ${PROJECT_VERSION}")
endif()
sans_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${SANS_STAGE}/changelog.gz)
add_custom_target(sans_package_files ALL DEPENDS ${SANS_COMPRESSED} ${SANS_STAGE}/changelog.gz)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${SANS_STAGE}/copyright ${SANS_STAGE}/changelog.gz
        DESTINATION ${SANS_DOC_DIR})
list(APPEND SANS_MANIFEST ${SANS_DOC_DIR}/README.md ${SANS_DOC_DIR}/copyright
     ${SANS_DOC_DIR}/changelog.gz)

# The answer-file models and the filter that strips their comments: examples for scripting a
# reduction, not programs of the suite (strip-answers is a bash script; run it with bash).
file(GLOB SANS_ANSWER_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/answers/*.txt)
install(FILES ${SANS_ANSWER_FILES} ${PROJECT_SOURCE_DIR}/scripts/strip-answers
        DESTINATION ${SANS_DOC_DIR}/examples)
foreach(file IN LISTS SANS_ANSWER_FILES ITEMS ${PROJECT_SOURCE_DIR}/scripts/strip-answers)
  get_filename_component(name ${file} NAME)
  list(APPEND SANS_MANIFEST ${SANS_DOC_DIR}/examples/${name})
endforeach()

list(JOIN SANS_MANIFEST "\n" SANS_MANIFEST_TEXT)
file(WRITE ${SANS_STAGE}/manifest.new "${SANS_MANIFEST_TEXT}\n")
file(COPY_FILE ${SANS_STAGE}/manifest.new ${SANS_STAGE}/manifest.txt ONLY_IF_DIFFERENT)

# --- The Debian package --------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SANS_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The SANS reduction suite developers")
set(CPACK_PACKAGE_CONTACT ${SANS_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reduction of small-angle neutron scattering measurements")
# The extended description; CPack puts the summary before it and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Six console programs, used one after the other beside the instrument, that
talk French through a line dialogue and meet only through files whose layouts
are fixed to the byte: tessel draws the mask of the bad detector cells,
rondelb and arcuat regroup raw 128 x 128 or 64 x 64 multidetector runs into
I(Q) and I(phi) spectra, kopia converts the runs of a ring detector, corrix
normalises the spectra and subtracts the backgrounds, and grafel plots them
in the classic representations and fits a line.

The companion command sans describes the suite's files and carries them to
today's tools.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SANS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (libpng, FreeType, the C and C++ runtimes) are found
# by dpkg-shlibdeps; the font the pictures are drawn with is read as a file, and SDL2 is
# loaded with dlopen only when grafel is asked for a window, so no scan sees either.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
# What the installed files other than programs need (the Python module: its Python, numpy).
get_property(SANS_OTHER_DEPENDS GLOBAL PROPERTY SANS_PACKAGE_DEPENDS)
foreach(dependency IN LISTS SANS_OTHER_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${dependency}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsdl2-2.0-0)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
