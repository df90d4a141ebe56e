# Runs one replay script and compares the result with its expectation.
#   NAME.jsonl      the script, replayed on NAME.snapshot.json when there is one, else on basic.json
#   NAME.expected   the expected standard output (for engine_* scripts: each engine application's
#                   commands beside the final state), or, for a refused script, "exit 2" and the
#                   expected message on standard error
get_filename_component(name ${SCRIPT} NAME_WE)
set(snapshot ${DIR}/basic.json)
if(EXISTS ${DIR}/${name}.snapshot.json)
  set(snapshot ${DIR}/${name}.snapshot.json)
endif()
# Scripts named engine_* run on the recording engine.
set(mode)
if(name MATCHES "^engine_")
  set(mode --engine fake)
endif()
execute_process(COMMAND ${TOOL} ${mode} ${snapshot} ${SCRIPT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${DIR}/${name}.expected expected)
if(expected MATCHES "^exit 2\n(.*)$")
  set(message "${CMAKE_MATCH_1}")
  string(STRIP "${message}" message)
  string(FIND "${err}" "${message}" found)
  if(NOT rc EQUAL 2 OR found EQUAL -1)
    message(FATAL_ERROR "${name}: expected exit 2 with \"${message}\", got ${rc}: ${err}")
  endif()
  return()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name}: exit ${rc}: ${err}")
endif()
if(NOT out STREQUAL expected)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${out}")
  message(FATAL_ERROR "${name}: the output differs from ${name}.expected; it is in ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual")
endif()
