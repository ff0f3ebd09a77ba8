# Shared compile options and small helpers for the project's targets.

add_library(ravset_options INTERFACE)
target_compile_options(ravset_options INTERFACE -Wall -Wextra)
target_compile_definitions(ravset_options INTERFACE
  QT_DISABLE_DEPRECATED_UP_TO=0x060000)
if(RAVSET_SANITIZE)
  target_compile_options(ravset_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ravset_options INTERFACE -fsanitize=address,undefined)
endif()

# ravset_layer_library(NAME DIR LIBS...): one static library from every source below DIR.
# Sources are globbed so that a new file in a subsystem folder needs no edit here.
function(ravset_layer_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  # A program's main() is its executable's own, never the library's.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ravset_options ${ARGN})
endfunction()

# ravset_add_test(NAME SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT s] [SPLIT COST c])
# One Qt Test executable registered with CTest, run headless. With SPLIT each of its test
# functions is a CTest test of its own, NAME/function (listed by the executable after every
# link), so the functions of a long file run in parallel; COST makes them start first.
function(ravset_add_test name)
  cmake_parse_arguments(T "SPLIT" "TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ravset_options Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;RAVSET_BIN_DIR=${PROJECT_BINARY_DIR}/bin;ASAN_OPTIONS=detect_leaks=0")
  if(T_SPLIT)
    if(NOT T_COST)
      set(T_COST 0)
    endif()
    set(listing "${CMAKE_CURRENT_BINARY_DIR}/${name}_functions.cmake")
    # Lists pass as one argument each, "|" for ";".
    string(REPLACE ";" "|" labels "${T_LABELS}")
    string(REPLACE ";" "|" environment "${environment}")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} "-DEXE=$<TARGET_FILE:${name}>" "-DOUT=${listing}" "-DNAME=${name}"
              "-DTIMEOUT=${T_TIMEOUT}" "-DCOST=${T_COST}" "-DLABELS=${labels}" "-DENVIRONMENT=${environment}"
              -P ${PROJECT_SOURCE_DIR}/cmake/QtTestFunctions.cmake
      VERBATIM)
    # Until the executable is built its functions are unknown: one test that says so.
    set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(WRITE "${include}"
      "if(EXISTS [=[${listing}]=])\n  include([=[${listing}]=])\nelse()\n"
      "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${environment}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
