# Helpers that build module code twice from the same sources:
#  - <unit>_mod: an OBJECT library with the freestanding module rules, linked later into one
#    relocatable module object (player.o, loader.o) with `ld -r`; its undefined symbols are
#    platform names, which the camera's module loader resolves.
#  - <unit>: a static library for tests and tools; the run-time library names that clash with
#    the host's C library (open, read, malloc, mq_open, ...) are renamed to the simulator's
#    implementations by platform/hosted_names.h, just as the module loader binds them.
# The sanitizer configuration instruments the static libraries only; module objects are built
# and link-checked in the plain configuration.

set(MODULE_FLAGS -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-asynchronous-unwind-tables
                 -fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector -fno-common
                 -fno-use-cxa-atexit -O2
                 # sin and cos of one angle must stay two calls: sincos is no firmware export
                 -fno-builtin-sin -fno-builtin-cos)
# The target build makes the module objects for the camera's MPC8xx: no floating-point unit,
# so every float and double operation becomes a call of the compiler's software routines
# (-msoft-float, which -mcpu=860 implies); no small-data sections, which would need a base
# register the firmware does not set up for modules; the platform's register accessors inline.
# MODULE_CPU_FLAGS: the processor flags alone, for test modules compiled by hand (fixtures).
if(CAMERA_TARGET STREQUAL "ppc")
  set(MODULE_CPU_FLAGS -mcpu=860 -msoft-float -msdata=none -G 0)
  # -fcallgraph-info=su: call graph and frame sizes beside each object, for the stack depth
  # analysis (bench/target_stack.sh).
  list(APPEND MODULE_FLAGS ${MODULE_CPU_FLAGS} -DPLATFORM_TARGET=1 -U_FILE_OFFSET_BITS
                           -fcallgraph-info=su)
  set(MODULE_LD ${CMAKE_LINKER})
else()
  set(MODULE_CPU_FLAGS -m32)
  set(MODULE_LD ld -m elf_i386)
endif()

# module_unit(NAME SOURCES ...): both forms of one unit of module code.
function(module_unit name)
  cmake_parse_arguments(MU "" "" "SOURCES;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${MU_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${MU_INCLUDES})
  target_compile_definitions(${name} PRIVATE PLATFORM_HOSTED_NAMES=1)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(NOT CAMSIM_SANITIZE)
    add_library(${name}_mod OBJECT ${MU_SOURCES})
    target_include_directories(${name}_mod PRIVATE ${CMAKE_SOURCE_DIR} ${MU_INCLUDES})
    target_compile_options(${name}_mod PRIVATE ${MODULE_FLAGS})
  endif()
endfunction()

# module_object(NAME UNITS ... [LAYOUT SCRIPT]): links the units' module objects into
# modules/NAME.o; with LAYOUT, through that linker script (the order of the code in .text).
function(module_object name)
  cmake_parse_arguments(MO "" "LAYOUT" "UNITS" ${ARGN})
  if(CAMSIM_SANITIZE)
    return()
  endif()
  set(objs)
  set(deps)
  foreach(u ${MO_UNITS})
    list(APPEND objs $<TARGET_OBJECTS:${u}_mod>)
    list(APPEND deps ${u}_mod)
  endforeach()
  set(out ${MODULE_OUTPUT_DIR}/${name}.o)
  set(layout)
  if(MO_LAYOUT)
    set(layout -T ${MO_LAYOUT})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${MODULE_LD} -r ${layout} -o ${out} ${objs}
    DEPENDS ${deps} ${objs} ${MO_LAYOUT}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking module object ${name}.o")
  add_custom_target(${name}_module ALL DEPENDS ${out})
  set_property(GLOBAL APPEND PROPERTY MODULE_OBJECTS ${out})
  if(CAMERA_TARGET STREQUAL "ppc")
    target_module_checks(${name} ${out}) # target/CMakeLists.txt: format and symbol checks
  endif()
endfunction()

# host_tool(NAME [TOOLS] SOURCES ... [LIBS ...]): a program the build runs on the build machine
# (generators of tables and assets; with TOOLS the host build puts it in tools/, not bin/). The host build builds it; the target build cannot run its
# own PowerPC programs at build time and takes the host build's program instead, from bin/ or
# tools/ of HOST_BUILD_DIR (by default build/ of the same checkout: build the host build first).
set(HOST_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "Target build: the host build whose generators (and qdec, for comparison) it uses")
function(host_tool name)
  cmake_parse_arguments(HT "TOOLS" "" "SOURCES;LIBS" ${ARGN})
  if(CAMERA_TARGET STREQUAL "ppc")
    set(found)
    foreach(d bin tools)
      if(NOT found AND EXISTS ${HOST_BUILD_DIR}/${d}/${name})
        set(found ${HOST_BUILD_DIR}/${d}/${name})
        # Also where the host build has it, for tests that run the generator themselves.
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${d})
        file(CREATE_LINK ${found} ${CMAKE_BINARY_DIR}/${d}/${name} SYMBOLIC)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${name} is missing from ${HOST_BUILD_DIR}: the target build uses the "
                          "host build's generators; build the host build first (cmake --build build)")
    endif()
    add_executable(${name} IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${found})
  else()
    add_executable(${name} ${HT_SOURCES})
    if(HT_TOOLS)
      set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
    endif()
    if(HT_LIBS)
      target_link_libraries(${name} PRIVATE ${HT_LIBS})
    endif()
  endif()
endfunction()
