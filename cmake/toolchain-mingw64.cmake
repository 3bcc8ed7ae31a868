# Cross build for Windows x64 with mingw-w64 (posix thread model); tests run under wine.
# KELVANE_WINDOWS_PREFIXES (cache or environment, ";"- or ":"-separated) lists the folders that hold
# the dependencies built for the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_kelvane_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_kelvane_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kelvane_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_kelvane_triple}-windres)

if(NOT KELVANE_WINDOWS_PREFIXES AND DEFINED ENV{KELVANE_WINDOWS_PREFIXES})
  string(REPLACE ":" ";" KELVANE_WINDOWS_PREFIXES "$ENV{KELVANE_WINDOWS_PREFIXES}")
endif()
# try_compile projects read this file again; hand the prefixes on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVANE_WINDOWS_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${_kelvane_triple} ${KELVANE_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # protoc and other build tools come from the host
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# As /usr/include on Linux, the dependencies' headers are found without being named.
set(_kelvane_includes "")
foreach(p IN LISTS KELVANE_WINDOWS_PREFIXES)
  string(APPEND _kelvane_includes " -isystem ${p}/include")
endforeach()
set(CMAKE_C_FLAGS_INIT "${_kelvane_includes}")
set(CMAKE_CXX_FLAGS_INIT "${_kelvane_includes}")

# pkg-config must see the target's .pc files only.
set(_kelvane_pc_dirs /usr/${_kelvane_triple}/lib/pkgconfig)
foreach(p IN LISTS KELVANE_WINDOWS_PREFIXES)
  list(APPEND _kelvane_pc_dirs ${p}/lib/pkgconfig ${p}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" _kelvane_pc_dirs "${_kelvane_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_kelvane_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Every executable imports system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KELVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(KELVANE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVANE_WINE64})
endif()
