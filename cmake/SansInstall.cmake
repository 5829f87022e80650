# The one way of declaring an installed program: sans_install_program(<target>) installs it
# into <prefix>/bin and records it in the global property SANS_INSTALLED_PROGRAMS, from which
# the package test learns what the package must hold.
include(GNUInstallDirs)

set(SANS_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/sans-reduction)

function(sans_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY SANS_INSTALLED_PROGRAMS ${target})
endfunction()
