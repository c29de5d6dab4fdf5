# Runs table_digests and compares its lines with table_digests.expected, so
# that the sweep's tables are pinned on each target, not only compared
# between targets: a change that is the same everywhere shows here.
# After a deliberate change of results, rewrite the file from a native build:
#   build/tests/platform/table_digests > tests/platform/table_digests.expected
#
# cmake -DPROGRAM=FILE -DEXPECTED=FILE [-DEMULATOR=CMD|ARG|...] -P check_table_digests.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM}
  OUTPUT_VARIABLE actual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "table_digests exited with ${status}")
endif()
# Windows programs end their lines with CR LF.
string(REPLACE "\r" "" actual "${actual}")
file(READ "${EXPECTED}" expected)
if(actual STREQUAL expected)
  return()
endif()

# Keep the output beside the test and show the first lines that differ.
set(actualFile "${CMAKE_CURRENT_BINARY_DIR}/table_digests.actual")
file(WRITE "${actualFile}" "${actual}")
find_program(DIFF diff)
if(DIFF)
  execute_process(COMMAND ${DIFF} "${EXPECTED}" "${actualFile}" OUTPUT_VARIABLE changes)
  string(SUBSTRING "${changes}" 0 4000 changes)
  message("< expected, > this build:\n${changes}")
endif()
message(FATAL_ERROR "the sweep's tables differ from ${EXPECTED}; this build's are in ${actualFile}")
