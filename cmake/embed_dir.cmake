# Runs the embed tool on every file under DIR, found when the build runs (the page's files exist
# only once the front end is built). cmake -DTOOL= -DOUT= -DNAMESPACE= -DFUNCTION= -DDIR= -P this
file(GLOB_RECURSE files ${DIR}/*)
list(SORT files)
execute_process(COMMAND ${TOOL} ${OUT} ${NAMESPACE} ${FUNCTION} ${DIR} ${files} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "embedding ${DIR} failed")
endif()
