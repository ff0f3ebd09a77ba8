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

# ravset_add_test(NAME SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT s])
# One Qt Test executable registered with CTest, run headless. A program that keeps its
# settings in the user's folders finds them below build/tests/home/, never in the real home.
function(ravset_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ravset_options Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RAVSET_BIN_DIR=${PROJECT_BINARY_DIR}/bin;ASAN_OPTIONS=detect_leaks=0;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/home/config;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/tests/home/data")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
