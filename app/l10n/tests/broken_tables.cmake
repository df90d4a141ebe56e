# Runs the catalogue generator on broken copies of the locale tables and expects each run to
# fail with a message naming the fault's key. Arguments: GENERATOR, TABLES (the real tables'
# folder), WORK (a scratch folder).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${TABLES}/pl_PL.json pl)
file(READ ${TABLES}/en_US.json en)
file(READ ${TABLES}/de_DE.json de)

set(failures 0)

# expect_refused(<case> <text the message must hold>): the tables are ${WORK}/<case>/*.json.
function(expect_refused name needle)
  set(dir ${WORK}/${name})
  if(NOT EXISTS ${dir}/keys.txt)
    file(COPY ${TABLES}/keys.txt DESTINATION ${dir})
  endif()
  execute_process(COMMAND ${GENERATOR} ${dir}/keys.txt ${dir}/out.cpp pl_PL=${dir}/pl_PL.json
                          en_US=${dir}/en_US.json de_DE=${dir}/de_DE.json
                  RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(code EQUAL 0)
    message(SEND_ERROR "${name}: the generator accepted the tables")
  elseif(NOT err MATCHES "${needle}")
    message(SEND_ERROR "${name}: the message does not name ${needle}:\n${err}")
  elseif(EXISTS ${dir}/out.cpp)
    message(SEND_ERROR "${name}: a catalogue was written although the tables were refused")
  else()
    message(STATUS "${name}: refused as expected")
  endif()
endfunction()

function(write_tables name p e d)
  file(WRITE ${WORK}/${name}/pl_PL.json "${p}")
  file(WRITE ${WORK}/${name}/en_US.json "${e}")
  file(WRITE ${WORK}/${name}/de_DE.json "${d}")
endfunction()

# The real tables go through.
write_tables(sound "${pl}" "${en}" "${de}")
file(COPY ${TABLES}/keys.txt DESTINATION ${WORK}/sound)
execute_process(COMMAND ${GENERATOR} ${WORK}/sound/keys.txt ${WORK}/sound/out.cpp pl_PL=${WORK}/sound/pl_PL.json
                        en_US=${WORK}/sound/en_US.json de_DE=${WORK}/sound/de_DE.json RESULT_VARIABLE code
                ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT EXISTS ${WORK}/sound/out.cpp)
  message(SEND_ERROR "sound: the real tables were refused:\n${err}")
endif()

# One key missing from one locale.
string(JSON de_missing REMOVE "${de}" "silence_result")
write_tables(missing_key "${pl}" "${en}" "${de_missing}")
expect_refused(missing_key "de_DE.json: key \"silence_result\" is missing")

# A placeholder dropped in one locale.
string(JSON pl_dropped SET "${pl}" "status_project" "\"Projekt\"")
write_tables(dropped_placeholder "${pl_dropped}" "${en}" "${de}")
expect_refused(dropped_placeholder "pl_PL.json: key \"status_project\" has 0 placeholders")

# An empty text.
string(JSON en_empty SET "${en}" "menu_undo" "\"\"")
write_tables(empty_text "${pl}" "${en_empty}" "${de}")
expect_refused(empty_text "en_US.json: key \"menu_undo\" has an empty text")

# A key given twice in one table.
string(REPLACE "\"menu_redo\": \"Ponów\"," "\"menu_redo\": \"Ponów\",\n  \"menu_redo\": \"Ponów raz jeszcze\"," pl_twice "${pl}")
write_tables(duplicate_key "${pl_twice}" "${en}" "${de}")
expect_refused(duplicate_key "pl_PL.json: key \"menu_redo\" appears twice")

# A key outside ASCII.
string(REPLACE "\"menu_redo\":" "\"menu_redó\": \"x\",\n  \"menu_redo\":" de_wide "${de}")
write_tables(non_ascii_key "${pl}" "${en}" "${de_wide}")
expect_refused(non_ascii_key "de_DE.json: key \"menu_red.+\" is not plain ASCII")

# A byte that is not UTF-8 (a lone Latin-1 letter).
string(ASCII 233 latin1)
string(REPLACE "\"Cofnij\"" "\"Cofn${latin1}j\"" pl_latin1 "${pl}")
write_tables(invalid_utf8 "${pl_latin1}" "${en}" "${de}")
expect_refused(invalid_utf8 "pl_PL.json: invalid UTF-8 at byte")
