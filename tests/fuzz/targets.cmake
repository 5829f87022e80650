# The fuzz targets of tests/fuzz, declared once. Included by tests/fuzz/CMakeLists.txt in the
# fuzzing build (-DSANS_FUZZ=ON: each target becomes the libFuzzer executable fuzz_<name>)
# and by tests/reliability in every other build (each target becomes replay_<name>, which
# replays the corpus once as the test reliability.fuzz_corpus.<name>). The seed corpus of a
# target is corpus/<name>/ (small valid files).
set(SANS_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

# sans_fuzz_target(<name> LIBRARIES <library>...): the target fuzz_<name>.cpp and what it links.
function(sans_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LIBRARIES")
  set(src ${SANS_FUZZ_DIR}/fuzz_${name}.cpp)
  if(SANS_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_include_directories(fuzz_${name} PRIVATE ${SANS_FUZZ_DIR})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBRARIES})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY SANS_FUZZ_TARGETS fuzz_${name})
  else()
    add_executable(replay_${name} ${src} ${PROJECT_SOURCE_DIR}/tests/reliability/fuzz_replay_main.cpp)
    target_include_directories(replay_${name} PRIVATE ${SANS_FUZZ_DIR})
    target_link_libraries(replay_${name} PRIVATE ${ARG_LIBRARIES})
    add_test(NAME reliability.fuzz_corpus.${name}
             COMMAND replay_${name} ${SANS_FUZZ_DIR}/corpus/${name})
    set_tests_properties(reliability.fuzz_corpus.${name} PROPERTIES TIMEOUT 120
                         LABELS reliability)
  endif()
endfunction()

sans_fuzz_target(drive_names LIBRARIES sans_platform)
sans_fuzz_target(item_reader LIBRARIES sans_runtime_basic)
sans_fuzz_target(mask_file LIBRARIES sans_formats)
sans_fuzz_target(number_entry LIBRARIES sans_runtime_fortran)
sans_fuzz_target(raw_file LIBRARIES sans_formats)
sans_fuzz_target(record_file LIBRARIES sans_formats)
sans_fuzz_target(record_templates LIBRARIES sans_runtime_fortran)
sans_fuzz_target(ring_run LIBRARIES sans_ring_conversion)
sans_fuzz_target(sans_info LIBRARIES sans_companion)
sans_fuzz_target(settings LIBRARIES sans_normalisation sans_plotting)
sans_fuzz_target(spectrum_file LIBRARIES sans_normalisation sans_plotting)
sans_fuzz_target(srega LIBRARIES sans_anisotropic)
sans_fuzz_target(sregv LIBRARIES sans_isotropic)
