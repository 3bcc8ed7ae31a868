# kelvane_add_build_stamp(TARGET <lib> HEADER <relative path>)
# Writes, at every build, a header in the build tree with the source-control facts of the checkout
# (commit, commit time, describe text, branch) and the CI facts of the build environment. The header
# is rewritten only when a value changed. Outside a git checkout the facts are absent.
set(_kelvane_stamp_script ${CMAKE_CURRENT_LIST_DIR}/KelvaneBuildStampScript.cmake)

function(kelvane_add_build_stamp)
  cmake_parse_arguments(arg "" "TARGET;HEADER" "" ${ARGN})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/stamp)
  set(_header ${_dir}/${arg_HEADER})
  add_custom_target(${arg_TARGET}_build_stamp
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${_header}
            -DPROGRAM_VERSION=${PROJECT_VERSION} -P ${_kelvane_stamp_script}
    BYPRODUCTS ${_header}
    COMMENT "Stamping the build information"
    VERBATIM)
  add_dependencies(${arg_TARGET} ${arg_TARGET}_build_stamp)
  target_include_directories(${arg_TARGET} PRIVATE ${_dir})
endfunction()
