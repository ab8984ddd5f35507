# Checks the dynamic symbol table of libtamrin.so against exports.map: every
# symbol the library defines for its users must be a name of the map, so
# nothing of the engine's internals (C++ names, runtime helpers) leaks. Names
# of the map the library does not define yet are listed, not failed; names
# in REQUIRED (separated by commas) must be defined.
#
#   cmake -DLIBRARY=libtamrin.so -DMAP=exports.map [-DNM=nm] [-DREQUIRED=a,b] -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT NM)
  set(NM nm)
endif()

file(READ ${MAP} map_text)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map_text "${map_text}")
if(NOT map_text MATCHES "global:(.*)local:")
  message(FATAL_ERROR "${MAP}: no global: ... local: section")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" map_names "${CMAKE_MATCH_1}")

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${nm_rc}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")

set(defined "")
set(leaks "")
foreach(line IN LISTS nm_lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    set(name ${CMAKE_MATCH_1})
    list(APPEND defined ${name})
    if(NOT name IN_LIST map_names)
      list(APPEND leaks ${name})
    endif()
  endif()
endforeach()

set(missing "")
foreach(name IN LISTS map_names)
  if(NOT name IN_LIST defined)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing " " text)
  message(STATUS "not defined yet: ${text}")
endif()

set(failed FALSE)
if(leaks)
  list(JOIN leaks "\n  " text)
  message(SEND_ERROR "symbols exported that exports.map does not name:\n  ${text}")
  set(failed TRUE)
endif()
string(REPLACE "," ";" required "${REQUIRED}")
foreach(name IN LISTS required)
  if(NOT name IN_LIST defined)
    message(SEND_ERROR "${name} is not exported")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "export check failed")
endif()
