# Fails when a file under DIR includes the console or the screen header, or uses what talks
# to the operator: the console's write and read, the screen, the end of the program.
file(GLOB_RECURSE files "${DIR}/*.h" "${DIR}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "no source file under ${DIR}")
endif()
set(forbidden
    "#include \"sans/platform/console.h\""
    "#include \"sans/runtime/basic/screen.h\""
    "write_console" "read_console" "Console::" "StopProgram" "basic::Screen")
set(faults "")
foreach(file IN LISTS files)
  file(READ "${file}" text)
  foreach(word IN LISTS forbidden)
    string(FIND "${text}" "${word}" at)
    if(NOT at EQUAL -1)
      file(RELATIVE_PATH shown "${DIR}" "${file}")
      string(APPEND faults "\n  ${shown}: ${word}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "files under ${DIR} talk to the operator:${faults}")
endif()
