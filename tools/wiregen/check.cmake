# Fails when the committed bridge types differ from those the build just wrote, saying how to
# remake them: cmake -DMADE=<written> -DCOMMITTED=<frontend/src/lib/wire.ts> -P check.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${MADE} ${COMMITTED} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${COMMITTED} is not what the service's records, methods and events give "
                      "(${MADE}); remake it with: cmake --build <build folder> --target wire_ts_update")
endif()
