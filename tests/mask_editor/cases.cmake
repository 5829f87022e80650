# Dialogue cases of tessel: one CTest test tessel.<case> per folder of cases/.
if(TARGET tessel AND COMMAND sans_add_dialogue_cases)
  sans_add_dialogue_cases(PROGRAM tessel DIR ${CMAKE_CURRENT_LIST_DIR}/cases)
endif()
