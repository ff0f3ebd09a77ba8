# The build values (project version, build number, commit id and date) as a generated header,
# BuildValues.h. The target runs on every build; the header changes only with the values.
set(RAVSET_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
add_custom_target(ravset_build_values
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${RAVSET_GENERATED_DIR}/BuildValues.h
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildValues.cmake
  BYPRODUCTS ${RAVSET_GENERATED_DIR}/BuildValues.h
  COMMENT "Build values"
  VERBATIM)

# ravset_use_build_values(TARGET): TARGET may include "BuildValues.h".
function(ravset_use_build_values target)
  add_dependencies(${target} ravset_build_values)
  target_include_directories(${target} PRIVATE ${RAVSET_GENERATED_DIR})
endfunction()
