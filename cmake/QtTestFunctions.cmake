# Run by the build after a split Qt Test executable is linked (see ravset_add_test SPLIT):
# lists its test functions (the executable's own -functions) and writes OUT, a CTest file
# with one test per function, NAME/function, each with the executable's properties.
# Variables: EXE, OUT, NAME, TIMEOUT, COST, LABELS and ENVIRONMENT (lists with "|" for ";").
string(REPLACE "|" ";" LABELS "${LABELS}")
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0) # a sanitizer build lists its functions too
execute_process(COMMAND "${EXE}" -functions
  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} -functions failed (${result}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "# Written by QtTestFunctions.cmake from ${EXE} -functions; do not edit.\n")
set(count 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    continue()
  endif()
  set(function "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  string(APPEND text "add_test([=[${NAME}/${function}]=] [=[${EXE}]=] [=[${function}]=])\n")
  string(APPEND text "set_tests_properties([=[${NAME}/${function}]=] PROPERTIES TIMEOUT ${TIMEOUT} COST ${COST}"
                     " ENVIRONMENT [=[${ENVIRONMENT}]=]")
  if(LABELS)
    string(APPEND text " LABELS [=[${LABELS}]=]")
  endif()
  string(APPEND text ")\n")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXE} -functions listed no test function")
endif()
file(WRITE "${OUT}" "${text}")
