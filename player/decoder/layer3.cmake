# Layer III part of the decoder build (included by this folder's CMakeLists.txt):
#  - huffgen, the host program that turns tools/huffgen/huffman_codes.txt into the Huffman lookup
#    tables; the build fails when a code list is not a complete prefix code;
#  - the generated huff_tables.cpp, added to the decoder unit (and in the host build
#    host_huff_tables.cpp, the 10-bit lookups of the host's pair loop);
#  - the Layer III units keep Huffman integers and spectral floats in the same 32-bit words of
#    the shared sample buffer, so they are compiled without type-based alias assumptions.
# host_tool: the target build runs the host build's huffgen (cmake/Modules.cmake).
host_tool(huffgen TOOLS SOURCES ${CMAKE_SOURCE_DIR}/tools/huffgen/huffgen.cpp)
set(huff_codes ${CMAKE_SOURCE_DIR}/tools/huffgen/huffman_codes.txt)
set(huff_tables ${CMAKE_CURRENT_BINARY_DIR}/huff_tables.cpp)
if(CAMERA_TARGET STREQUAL "ppc")
  add_custom_command(OUTPUT ${huff_tables}
    COMMAND huffgen ${huff_codes} ${huff_tables}
    DEPENDS huffgen ${huff_codes}
    COMMENT "Generating the Layer III Huffman tables")
  list(APPEND decoder_extra_sources ${huff_tables})
else()
  # the host build: also the 10-bit lookups of the host's pair loop (host/uph_sse2.cpp)
  set(host_huff_tables ${CMAKE_CURRENT_BINARY_DIR}/host_huff_tables.cpp)
  add_custom_command(OUTPUT ${huff_tables} ${host_huff_tables}
    COMMAND huffgen ${huff_codes} ${huff_tables} ${host_huff_tables}
    DEPENDS huffgen ${huff_codes}
    COMMENT "Generating the Layer III Huffman tables")
  list(APPEND decoder_extra_sources ${huff_tables} ${host_huff_tables})
endif()
# Two targets (the library and the module objects) compile the generated files: one target of its
# own generates them, so that a parallel build never runs huffgen twice into the same file.
add_custom_target(huff_tables_gen DEPENDS ${huff_tables} ${host_huff_tables})
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/cupl3.cpp ${CMAKE_CURRENT_SOURCE_DIR}/uph.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/l3dq.cpp ${CMAKE_CURRENT_SOURCE_DIR}/msis.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hwin.cpp ${CMAKE_CURRENT_SOURCE_DIR}/mdct.cpp
  PROPERTIES COMPILE_OPTIONS -fno-strict-aliasing)
