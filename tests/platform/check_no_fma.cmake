# Disassembles the library and fails on any fused multiply-add: each one
# rounds a product and a sum once instead of twice, which changes last bits.
# aarch64 compilers fuse a * b + c by default; -ffp-contract=off forbids it.
# Scalar (fmadd, fmsub, fnmadd, fnmsub), Advanced SIMD (fmla, fmls and their
# widening forms) and SVE (fmad, fmsb, fnmad, fnmsb, fnmla, fnmls) alike.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -d failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL
  "\t(fn?madd|fn?msub|fn?ml[as]|fml[as]l2?|bfmlal[bt]?|fn?mad|fn?msb)\t"
  fused "${listing}")
string(REGEX MATCHALL "\tfmul\t" products "${listing}")
list(LENGTH fused fused_count)
list(LENGTH products product_count)
if(fused_count GREATER 0)
  list(REMOVE_DUPLICATES fused)
  string(REPLACE "\t" "" fused "${fused}")
  message(FATAL_ERROR "${fused_count} fused multiply-adds in ${LIBRARY}: ${fused}")
endif()
if(product_count EQUAL 0)
  message(FATAL_ERROR "no floating-point multiplication found in ${LIBRARY}: wrong file?")
endif()
message(STATUS "no fused multiply-add; ${product_count} separate multiplications")
