# kelvane_embed_file(TARGET <lib> FILE <path> FUNCTION <qualified name>)
# Turns a file into a generated source in the build tree that defines
# `std::string_view <qualified name>()` returning the file's bytes; regenerated when the file changes.
# Run with -P, this same file writes one such source (INPUT, OUTPUT, FUNCTION).
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" _hex HEX)
  string(LENGTH "${_hex}" _length)
  math(EXPR _size "${_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  string(REGEX REPLACE "(([^,]*,){24})" "\\1\n    " _bytes "${_bytes}")
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
  set(_namespace "${CMAKE_MATCH_1}")
  set(_name "${CMAKE_MATCH_2}")
  file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${_namespace} {\nnamespace {\nconst char data[${_size} + 1] = {\n    ${_bytes}'\\0'};\n}  // namespace\n\nstd::string_view ${_name}() { return {data, ${_size}}; }\n\n}  // namespace ${_namespace}\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(KELVANE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(kelvane_embed_file)
  cmake_parse_arguments(arg "" "TARGET;FILE;FUNCTION" "" ${ARGN})
  get_filename_component(_stem "${arg_FILE}" NAME_WE)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${_stem}.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${arg_FILE} -DOUTPUT=${_out} -DFUNCTION=${arg_FUNCTION} -P ${KELVANE_EMBED_SCRIPT}
    DEPENDS ${arg_FILE} ${KELVANE_EMBED_SCRIPT}
    COMMENT "Embedding ${arg_FILE}"
    VERBATIM)
  target_sources(${arg_TARGET} PRIVATE ${_out})
endfunction()
