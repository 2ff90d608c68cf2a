# Checks one target module object (cmake -P, run by ctest in the target build):
#  1. it is a 32-bit big-endian PowerPC relocatable object marked for software floating point;
#  2. its code holds no floating-point instruction (the MPC8xx has no floating-point unit);
#  3. its relocations are the plain absolute and relative ones a module loader resolves (no
#     small-data or GOT/PLT forms);
#  4. every undefined symbol is a platform name (declared in platform/*.h, or one of the run-time
#     library routines in platform_runtime.txt), one of the compiler's helper routines that the
#     firmware supplies (firmware_runtime.txt), or listed in EXTRA (names the module leaves to the
#     firmware for a stated reason).
#  5. and each of those names is in the simulated firmware's export list (EXPORTS, when given).
# Every offending name is reported before the check fails.
# Variables: OBJ NM READELF OBJDUMP PLATFORM_DIR LISTS (files of allowed names) [EXTRA] [EXPORTS]
cmake_minimum_required(VERSION 3.20)
foreach(v OBJ NM READELF OBJDUMP PLATFORM_DIR LISTS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_module: ${v} not set")
  endif()
endforeach()
if(NOT EXISTS "${OBJ}")
  message(FATAL_ERROR "check_module: ${OBJ} does not exist")
endif()
set(failures 0)

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE o ERROR_VARIABLE e RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_module: ${ARGN} failed: ${e}")
  endif()
  set(${out} "${o}" PARENT_SCOPE)
endfunction()

# 1. Format.
run(hdr ${READELF} -h ${OBJ})
foreach(want "Class: +ELF32" "Data: +2's complement, big endian" "Type: +REL " "Machine: +PowerPC")
  if(NOT hdr MATCHES "${want}")
    message(SEND_ERROR "${OBJ}: header lacks '${want}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# The compiler marks an object that passes floats with its float convention; code without any
# float carries no mark.
run(attr ${READELF} -A ${OBJ})
if(attr MATCHES "Tag_GNU_Power_ABI_FP" AND NOT attr MATCHES "Tag_GNU_Power_ABI_FP: soft float")
  message(SEND_ERROR "${OBJ}: not marked for software floating point:\n${attr}")
  math(EXPR failures "${failures} + 1")
endif()

# 2. No floating-point instruction: loads and stores of floating-point registers, arithmetic,
# moves, conversions and status register accesses all start with these mnemonics.
run(dis ${OBJDUMP} -d --no-show-raw-insn ${OBJ})
string(REGEX MATCHALL "\n +[0-9a-f]+:\t(lf[sd][ux]*|stf[sdi][wux]*|f[a-z.]+|mffs[.]?|mtfs[a-z0-9.]*|mcrfs)[ \t][^\n]*" fp "${dis}")
list(LENGTH fp nfp)
if(nfp GREATER 0)
  list(SUBLIST fp 0 10 some)
  string(REPLACE ";" "" some "${some}")
  message(SEND_ERROR "${OBJ}: ${nfp} floating-point instructions, for example:${some}")
  math(EXPR failures "${failures} + 1")
endif()

# 3. Relocation forms.
run(rel ${READELF} -rW ${OBJ})
string(REGEX MATCHALL "R_PPC_[A-Z0-9_]+" types "${rel}")
list(REMOVE_DUPLICATES types)
set(plain R_PPC_ADDR32 R_PPC_ADDR16_LO R_PPC_ADDR16_HI R_PPC_ADDR16_HA R_PPC_REL24 R_PPC_REL14
          R_PPC_REL32)
foreach(t ${types})
  if(NOT t IN_LIST plain)
    message(SEND_ERROR "${OBJ}: relocation type ${t} is not one a module loader resolves")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# 4. Undefined symbols.
set(allowed)
foreach(f ${LISTS})
  file(STRINGS ${f} lines REGEX "^[^#]")
  foreach(l ${lines})
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${l}")
    list(APPEND allowed ${names})
  endforeach()
endforeach()
if(DEFINED EXTRA)
  list(APPEND allowed ${EXTRA})
endif()
# What the platform headers declare: functions (a name before an opening parenthesis) and
# variables (extern declarations), outside comments.
file(GLOB headers ${PLATFORM_DIR}/*.h)
foreach(h ${headers})
  file(READ ${h} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" " " text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(" calls "${text}")
  foreach(c ${calls})
    string(REGEX REPLACE "[ \t]*\\($" "" c "${c}")
    list(APPEND allowed ${c})
  endforeach()
  # Service slots: variables that hold a routine's address, "extern int (*NAME)(...);".
  string(REGEX MATCHALL "\\(\\*[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\\)" slots "${text}")
  foreach(c ${slots})
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*" c "${c}")
    list(APPEND allowed ${c})
  endforeach()
  string(REGEX MATCHALL "extern[^;(){}]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*(\\[[^]]*\\])*[ \t]*;" vars "${text}")
  foreach(v ${vars})
    string(REGEX REPLACE "[ \t]*(\\[[^]]*\\])*[ \t]*;$" "" v "${v}")
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*$" v "${v}")
    list(APPEND allowed ${v})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES allowed)

run(und ${NM} -u ${OBJ})
string(REGEX MATCHALL "[Uw] [^\n]+" und "${und}") # w: weak, optional firmware names
set(bad)
set(helpers)
foreach(u ${und})
  string(SUBSTRING "${u}" 2 -1 name)
  if(NOT name IN_LIST allowed)
    list(APPEND bad ${name})
  elseif(name MATCHES "^__")
    list(APPEND helpers ${name})
  endif()
endforeach()
if(bad)
  string(REPLACE ";" " " bad "${bad}")
  message(SEND_ERROR "${OBJ}: undefined symbols that are neither platform names nor firmware "
                     "run-time routines: ${bad}")
  math(EXPR failures "${failures} + 1")
endif()

# 5. The same names against the simulated firmware's export list, which the host build's module
# objects are held to as well: every undefined name must be exported there or be one of the
# compiler's helper routines of firmware_runtime.txt (software floating point is target-only).
if(DEFINED EXPORTS AND EXISTS "${EXPORTS}")
  file(READ ${EXPORTS} table)
  string(REGEX MATCHALL "(FN|DATA|FN_CAST)\\([A-Za-z_][A-Za-z0-9_]*|FN_AS\\(\"[A-Za-z_][A-Za-z0-9_]*" ex "${table}")
  set(exported)
  foreach(e ${ex})
    string(REGEX REPLACE "^[A-Z_]+\\(\"?" "" e "${e}")
    list(APPEND exported ${e})
  endforeach()
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/firmware_runtime.txt lines REGEX "^[^#]")
  foreach(l ${lines})
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${l}")
    list(APPEND exported ${names})
  endforeach()
  set(missing)
  foreach(u ${und})
    string(SUBSTRING "${u}" 2 -1 name)
    if(NOT name IN_LIST exported AND NOT name IN_LIST EXTRA)
      list(APPEND missing ${name})
    endif()
  endforeach()
  list(LENGTH exported nexp)
  if(nexp LESS 50)
    message(SEND_ERROR "${EXPORTS}: only ${nexp} exports found; the list's format has changed")
    math(EXPR failures "${failures} + 1")
  elseif(missing)
    string(REPLACE ";" " " missing "${missing}")
    message(SEND_ERROR "${OBJ}: names the firmware does not export: ${missing}")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${OBJ}: ${failures} check(s) failed")
endif()
list(LENGTH und nund)
string(REPLACE ";" " " helpers "${helpers}")
string(REPLACE ";" " " types "${types}")
message(STATUS "${OBJ}: PowerPC big-endian relocatable, soft float, no floating-point "
               "instruction; relocations ${types}; ${nund} undefined symbols, all platform or "
               "firmware names; compiler helpers used: ${helpers}")
