# A step of the `regenerate` target (cmake/regenerate.cmake): the list of operations piped
# into a generator, its output written over OUTPUT where it differs.
#
#   cmake -DLIST=<qkimage-operation-list> -DPYTHON=<python3> -DGENERATOR=<script.py>
#         [-DFLAGS=<flags>] -DOUTPUT=<file> [-DIF_PRESENT=ON] -P write_generated.cmake
#
# IF_PRESENT: only a file that is already checked in is remade (one the generator may not
# write yet is left alone).
foreach(name LIST PYTHON GENERATOR OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "write_generated.cmake: ${name} is not set")
  endif()
endforeach()
if(IF_PRESENT AND NOT EXISTS "${OUTPUT}")
  return()
endif()

separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND "${LIST}"
                COMMAND "${PYTHON}" "${GENERATOR}" ${flags}
                OUTPUT_VARIABLE made
                RESULTS_VARIABLE results)
foreach(result IN LISTS results)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${LIST} | ${GENERATOR} ${FLAGS} failed (${results})")
  endif()
endforeach()

set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT made STREQUAL old)
  file(WRITE "${OUTPUT}" "${made}")
  message(STATUS "rewrote ${OUTPUT}")
endif()
