# SPDX-License-Identifier: AGPL-3.0-or-later
# Records a file of digests anew, for a change of sound that is meant: runs PROGRAM (with ARGS, a
# list) with --record-digests, then writes its lines into DIGESTS sorted by run name, under the
# file's own comment lines. A failing run, or one that names a run twice, leaves DIGESTS unchanged.
#   cmake -DPROGRAM=... -DARGS=... -DDIGESTS=... -P RecordDigests.cmake
set(fresh "${DIGESTS}.recorded")
file(REMOVE "${fresh}")
execute_process(COMMAND "${PROGRAM}" "--record-digests=${fresh}" ${ARGS} RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${fresh}")
    file(REMOVE "${fresh}")
    message(FATAL_ERROR "${PROGRAM} failed (${result}); ${DIGESTS} is unchanged")
endif()

file(STRINGS "${DIGESTS}" header REGEX "^#")
file(STRINGS "${fresh}" lines)
file(REMOVE "${fresh}")
set(keyed "")
foreach(line IN LISTS lines)
    string(SUBSTRING "${line}" 18 -1 name)
    list(APPEND keyed "${name}\t${line}")
    list(APPEND names "${name}")
endforeach()
list(LENGTH names count)
list(REMOVE_DUPLICATES names)
list(LENGTH names distinct)
if(NOT count EQUAL distinct OR count EQUAL 0)
    message(FATAL_ERROR "${count} digests for ${distinct} runs; ${DIGESTS} is unchanged")
endif()
list(SORT keyed COMPARE STRING)

list(JOIN header "\n" text)
foreach(entry IN LISTS keyed)
    string(REGEX REPLACE "^[^\t]*\t" "" line "${entry}")
    string(APPEND text "\n${line}")
endforeach()
file(WRITE "${DIGESTS}" "${text}\n")
message(STATUS "${count} digests recorded in ${DIGESTS}")
