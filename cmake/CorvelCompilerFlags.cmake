# Flags every target shares: results are defined to the last bit, so the
# compiler may neither fuse multiplies into adds nor keep doubles in x87
# registers, on any target and at any optimisation level.

add_library(corvel_build_flags INTERFACE)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(corvel_build_flags INTERFACE
    -ffp-contract=off -fno-fast-math
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("
    #if !defined(__i386__)
    #error not 32-bit x86
    #endif
    int main() { return 0; }" corvel_target_is_i386)
  if(corvel_target_is_i386)
    target_compile_options(corvel_build_flags INTERFACE -msse2 -mfpmath=sse)
  endif()

  # Every wasm engine with SIMD128 has the saturating float-to-integer
  # conversions as well. Without them each conversion is a guarded trapping
  # one, which V8 checks once more by converting back; the conversions the
  # library makes are all in range, where both give the same integer.
  if(EMSCRIPTEN AND CORVEL_WASM_SIMD)
    target_compile_options(corvel_build_flags INTERFACE -mnontrapping-fptoint)
  endif()
endif()

if(CORVEL_SANITIZE)
  target_compile_options(corvel_build_flags INTERFACE
    -fsanitize=${CORVEL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(corvel_build_flags INTERFACE -fsanitize=${CORVEL_SANITIZE})
endif()
