# The packages every module may link; each folder links only what it uses.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)  # the Windows build links everything statically
endif()
find_package(Threads REQUIRED)
find_package(Protobuf REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
if(KELVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(NOT WIN32)
    # The HTTPS server of the tests; its header must see the library's own flags.
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    # The HTTP/2 test server, over the library libcurl itself speaks HTTP/2 with.
    pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
    find_package(OpenSSL REQUIRED)
  endif()
endif()
find_package(ZLIB REQUIRED)
# Debian's libcurl through CMake's FindCURL; on Windows the static Schannel build of
# scripts/test-windows through its own package file, which also defines CURL_STATICLIB for users.
find_package(CURL REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
if(WIN32)
  # libarchive's package file names -lz, which resolves to zlib's import library; a program that also
  # links the static curl or protobuf would then hold two zlibs. Use the one static zlib.
  get_target_property(_archive_libs PkgConfig::LIBARCHIVE INTERFACE_LINK_LIBRARIES)
  list(TRANSFORM _archive_libs REPLACE ".*libz\\.dll\\.a$" "ZLIB::ZLIB")
  set_target_properties(PkgConfig::LIBARCHIVE PROPERTIES INTERFACE_LINK_LIBRARIES "${_archive_libs}")
endif()
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

if(WIN32)
  # Every file that includes <windows.h> gets the same, narrow view of it.
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
  # Without futexes the C++ library's own semaphores, which stop tokens use, can miss a wake-up and
  # hang a thread that removes a stop callback; the thread library's semaphores do not.
  add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
  # The system libraries of the Windows sides, linked like the C library on Linux.
  link_libraries(ws2_32 iphlpapi bcrypt psapi crypt32 secur32)
  # The static protobuf compresses through zlib.
  set_property(TARGET protobuf::libprotobuf APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()
