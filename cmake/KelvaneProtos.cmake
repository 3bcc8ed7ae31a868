# kelvane_add_protos(TARGET <lib> ROOT <dir>)
# Generates C++ for every .proto under ROOT with ROOT as the import root, so that each
# descriptor's file name is its path below ROOT ("core/semantic_version.proto").
function(kelvane_add_protos)
  cmake_parse_arguments(arg "" "TARGET;ROOT" "" ${ARGN})
  file(GLOB_RECURSE _protos CONFIGURE_DEPENDS RELATIVE ${arg_ROOT} ${arg_ROOT}/*.proto)
  list(SORT _protos)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/gen)
  file(MAKE_DIRECTORY ${_out})
  set(_abs)
  foreach(p IN LISTS _protos)
    list(APPEND _abs ${arg_ROOT}/${p})
  endforeach()
  target_sources(${arg_TARGET} PRIVATE ${_abs})
  protobuf_generate(TARGET ${arg_TARGET} LANGUAGE cpp
    IMPORT_DIRS ${arg_ROOT} ${Protobuf_INCLUDE_DIRS}
    PROTOC_OUT_DIR ${_out})
  target_include_directories(${arg_TARGET} PUBLIC ${_out})
  target_link_libraries(${arg_TARGET} PUBLIC protobuf::libprotobuf)
endfunction()
