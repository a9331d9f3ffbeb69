# One file of the fuzz harnesses' seed corpus through the built quillmote-render: it must end rendered (0) or refused
# with its reason (5), never crash, hang or trip a sanitizer. cmake -DRENDER=... -DINPUT=... -DOUTPUT=... -P this
execute_process(COMMAND "${RENDER}" "${INPUT}" "${OUTPUT}" --force
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${OUTPUT}")
if(NOT code STREQUAL "0" AND NOT code STREQUAL "5")
    message(FATAL_ERROR "quillmote-render ${INPUT}: exit ${code}\n${out}\n${err}")
endif()
if(code STREQUAL "5" AND NOT err MATCHES "INPUT .+")
    message(FATAL_ERROR "quillmote-render ${INPUT}: refused without a reason\n${err}")
endif()
