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

# module_object(NAME UNITS ...): links the units' module objects into modules/NAME.o.
function(module_object name)
  cmake_parse_arguments(MO "" "" "UNITS" ${ARGN})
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
  add_custom_command(OUTPUT ${out}
    COMMAND ld -m elf_i386 -r -o ${out} ${objs}
    DEPENDS ${deps} ${objs}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking module object ${name}.o")
  add_custom_target(${name}_module ALL DEPENDS ${out})
  set_property(GLOBAL APPEND PROPERTY MODULE_OBJECTS ${out})
endfunction()
