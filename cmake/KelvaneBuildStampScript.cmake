# Run with cmake -P: SOURCE_DIR, OUTPUT and PROGRAM_VERSION are given.
find_program(_git git)

function(_stamp_git var)
  set(${var} "" PARENT_SCOPE)
  if(NOT _git OR NOT _in_checkout)
    return()
  endif()
  execute_process(COMMAND ${_git} ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_rc EQUAL 0)
    set(${var} "${_out}" PARENT_SCOPE)
  endif()
endfunction()

# Only a checkout whose top is the source folder itself counts (not an enclosing repository).
set(_in_checkout FALSE)
if(_git)
  execute_process(COMMAND ${_git} rev-parse --show-toplevel WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE _top RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_rc EQUAL 0)
    file(REAL_PATH "${_top}" _top_real)
    file(REAL_PATH "${SOURCE_DIR}" _src_real)
    if(_top_real STREQUAL _src_real)
      set(_in_checkout TRUE)
    endif()
  endif()
endif()

_stamp_git(_commit rev-parse HEAD)
_stamp_git(_date log -1 --format=%cI HEAD)
_stamp_git(_describe describe --always --abbrev=7 HEAD)
_stamp_git(_branch rev-parse --abbrev-ref HEAD)
if(_branch STREQUAL "HEAD")
  set(_branch "")
endif()

set(_ci FALSE)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false" AND NOT "$ENV{CI}" STREQUAL "0")
  set(_ci TRUE)
endif()
set(_ref "$ENV{GITHUB_REF_NAME}")
if(_ref STREQUAL "")
  set(_ref "${_branch}")
endif()
if(_branch STREQUAL "")
  set(_branch "${_ref}")
endif()
set(_sha "$ENV{GITHUB_SHA}")
set(_workflow "$ENV{GITHUB_WORKFLOW}")

function(_stamp_number var value)
  if(value MATCHES "^[0-9]+$")
    set(${var} "${value}" PARENT_SCOPE)
  else()
    set(${var} "0" PARENT_SCOPE)
  endif()
endfunction()
_stamp_number(_run_id "$ENV{GITHUB_RUN_ID}")
_stamp_number(_run_attempt "$ENV{GITHUB_RUN_ATTEMPT}")
_stamp_number(_run_number "$ENV{GITHUB_RUN_NUMBER}")

# A C++ text literal, or nullptr for an absent value.
function(_stamp_text var value)
  if(value STREQUAL "")
    set(${var} "nullptr" PARENT_SCOPE)
  else()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REGEX REPLACE "[\r\n]" " " value "${value}")
    set(${var} "\"${value}\"" PARENT_SCOPE)
  endif()
endfunction()
_stamp_text(_commit "${_commit}")
_stamp_text(_date "${_date}")
_stamp_text(_describe "${_describe}")
_stamp_text(_branch "${_branch}")
_stamp_text(_ref "${_ref}")
_stamp_text(_sha "${_sha}")
_stamp_text(_workflow "${_workflow}")
_stamp_text(_version "${PROGRAM_VERSION}")
if(_ci)
  set(_ci_text "true")
else()
  set(_ci_text "false")
endif()

set(_content "// Generated at build time; do not edit.
#pragma once

namespace kelvane::hosting::stamp {
inline constexpr const char* CommitHash = ${_commit};
inline constexpr const char* CommitDateTime = ${_date};
inline constexpr const char* Describe = ${_describe};
inline constexpr const char* Branch = ${_branch};
inline constexpr const char* RefName = ${_ref};
inline constexpr const char* Sha = ${_sha};
inline constexpr const char* Workflow = ${_workflow};
inline constexpr long long RunId = ${_run_id}LL;
inline constexpr int RunAttempt = ${_run_attempt};
inline constexpr int RunNumber = ${_run_number};
inline constexpr bool CiBuild = ${_ci_text};
inline constexpr const char* ProgramVersion = ${_version};
}  // namespace kelvane::hosting::stamp
")

set(_old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
endif()
if(NOT _old STREQUAL _content)
  file(WRITE "${OUTPUT}" "${_content}")
endif()
