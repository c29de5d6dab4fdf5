# Disassembles the library's objects and fails on any x87 arithmetic: on
# 32-bit x86 every double operation must run in SSE2 registers, rounded to
# double after each step. x87 loads and stores remain, for the return value
# and for 64-bit integer conversions; both are exact.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -d failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL
  "\t(f(add|sub|subr|mul|div|divr)[spl]?|fi(add|sub|subr|mul|div|divr|com|comp)[sl]?|f(sqrt|scale|prem|prem1|rndint|xtract|abs|chs|sin|cos|sincos|ptan|patan|2xm1|yl2x|yl2xp1|tst|xam)|fu?com(p|pp|i|ip)?[sl]?) "
  x87 "${listing}")
string(REGEX MATCHALL "\t(addsd|mulsd|cvtsi2sd|cvttsd2si|movsd) " sse2 "${listing}")
list(LENGTH x87 x87_count)
list(LENGTH sse2 sse2_count)
if(x87_count GREATER 0)
  list(REMOVE_DUPLICATES x87)
  message(FATAL_ERROR "x87 arithmetic in ${LIBRARY}: ${x87}")
endif()
if(sse2_count EQUAL 0)
  message(FATAL_ERROR "no SSE2 double arithmetic found in ${LIBRARY}: wrong file?")
endif()
message(STATUS "no x87 arithmetic; ${sse2_count} SSE2 double instructions")
