# Run at build time (cmake -P): writes the header of the build values, and rewrites it only
# when a value changed, so nothing recompiles on a build without a new commit.
#   -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=...
set(build_number 0)
set(commit_id "")
set(commit_date "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
                  OUTPUT_VARIABLE count RESULT_VARIABLE count_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Outside a checkout (an unpacked source tree) git fails: the build number stays 0.
  if(count_rc EQUAL 0 AND count MATCHES "^[0-9]+$")
    set(build_number ${count})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1 --format=%h%n%cd "--date=format:%Y-%m-%d %H:%M"
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" head "${head}")
    list(LENGTH head head_length)
    if(head_length EQUAL 2)
      list(GET head 0 commit_id)
      list(GET head 1 commit_date)
    endif()
  endif()
endif()
string(REGEX REPLACE "[^0-9A-Za-z:. -]" "" commit_id "${commit_id}")
string(REGEX REPLACE "[^0-9A-Za-z:. -]" "" commit_date "${commit_date}")

set(text "#pragma once
// Generated at build time from the checkout; rewritten only when a value changes.

namespace ravset::build {

inline constexpr char Version[] = \"${VERSION}\";
// Number of commits of the checkout the program was built from; 0 outside a checkout.
inline constexpr int Number = ${build_number};
// Short id and date of that commit; empty outside a checkout.
inline constexpr char CommitId[] = \"${commit_id}\";
inline constexpr char CommitDate[] = \"${commit_date}\";

} // namespace ravset::build
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
