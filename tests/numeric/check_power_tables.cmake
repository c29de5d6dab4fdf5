# Runs GENERATOR into OUTPUT and fails unless OUTPUT equals COMMITTED byte
# for byte, showing the first differences.
execute_process(COMMAND ${GENERATOR} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
  RESULT_VARIABLE different)
if(different)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND ${DIFF} -u ${COMMITTED} ${OUTPUT} OUTPUT_VARIABLE changes)
    string(SUBSTRING "${changes}" 0 4000 changes)
    message("${changes}")
  endif()
  message(FATAL_ERROR "${COMMITTED} is not what the generator writes (${OUTPUT}): "
    "run scripts/generate-power-tables.sh")
endif()
