# kelvane_add_module(<target> [DEPS <targets/libs>...])
# One static library from the .cpp files of the calling folder. Files ending in _linux.cpp or
# _windows.cpp are built only for that system, so per-system code stays out of shared files.
function(kelvane_add_module target)
  cmake_parse_arguments(arg "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER _sources EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER _sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${arg_DEPS})
endfunction()

# kelvane_add_modules(<folder>...)
# Adds each listed folder of the calling directory. A folder without a CMakeLists.txt stops the
# configure, so that a mistyped name cannot make a module vanish from the build.
function(kelvane_add_modules)
  foreach(module IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/CMakeLists.txt)
      message(FATAL_ERROR "Module folder '${module}' has no CMakeLists.txt")
    endif()
    add_subdirectory(${module})
  endforeach()
endfunction()
