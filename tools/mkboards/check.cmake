# Makes the board data afresh in a scratch folder and compares it with the committed data/.
#   cmake -DMKBOARDS=<program> -DQMK=<qmk keyboards folder> -DDATA=<data folder> -DWORK=<scratch> -P check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/zsa)
file(COPY ${DATA}/zsa/maps DESTINATION ${WORK}/zsa)
execute_process(COMMAND ${MKBOARDS} ${QMK} ${WORK} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkboards failed")
endif()
execute_process(COMMAND diff -r ${DATA}/maps ${WORK}/maps RESULT_VARIABLE maps)
execute_process(COMMAND diff -r ${DATA}/zsa ${WORK}/zsa RESULT_VARIABLE zsa)
if(NOT maps EQUAL 0 OR NOT zsa EQUAL 0)
  message(FATAL_ERROR "data/ differs from what mkboards makes: run mkboards ${QMK} data")
endif()
