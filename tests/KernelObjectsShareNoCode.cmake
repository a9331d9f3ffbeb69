# Fails if an object file built for AVX2 or AVX-512 defines a weak symbol. The linker keeps one copy of each weak
# symbol for the whole program, so an inline function emitted there could run AVX instructions on any CPU.
# Only the personality routine's reference (DW.ref.*, data the exception tables need) is allowed.
#   OBJECTS: the object files, separated by "|"; NM: the nm to run.
string(REPLACE "|" ";" objects "${OBJECTS}")
list(FILTER objects INCLUDE REGEX "(KernelsAvx2|KernelsAvx512|VectorLanes)\\.cpp\\.o(bj)?$")
list(LENGTH objects count)
if(count EQUAL 0)
    message(FATAL_ERROR "no vector kernel objects among the objects given")
endif()

set(failures "")
foreach(object IN LISTS objects)
    execute_process(COMMAND "${NM}" -C --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REPLACE "\n" ";" lines "${symbols}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]* [WwVvu] (.*)$" AND NOT CMAKE_MATCH_1 MATCHES "^DW\\.ref\\.")
            string(APPEND failures "\n  ${object}: ${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "weak symbols in objects built for AVX:${failures}")
endif()
message(STATUS "${count} vector kernel objects define no weak symbols")
