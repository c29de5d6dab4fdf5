# The instruction sets this target builds kernels for, and the one recipe
# that compiles a kernel's files for its own instruction set.

include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
  #if !(defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86))
  #error not x86
  #endif
  int main() { return 0; }" corvel_target_is_x86)
check_cxx_source_compiles("
  #if !(defined(__aarch64__) || defined(_M_ARM64))
  #error not 64-bit ARM
  #endif
  int main() { return 0; }" corvel_target_is_aarch64)
# An engine without SIMD128 cannot load a module built for it at all, so the
# build, not the run, decides (CORVEL_WASM_SIMD in the emscripten toolchain).
check_cxx_source_compiles("
  #if !defined(__wasm_simd128__)
  #error not wasm with SIMD128
  #endif
  int main() { return 0; }" corvel_target_is_wasm_simd128)

# The instruction sets whose kernels this target builds: the x86 ones are
# chosen at run time by cpuid; NEON is part of every aarch64 processor.
set(corvel_target_isas "")
if(corvel_target_is_x86)
  list(APPEND corvel_target_isas sse2 avx2 avx2fma)
endif()
if(corvel_target_is_aarch64)
  list(APPEND corvel_target_isas neon)
endif()
if(corvel_target_is_wasm_simd128)
  list(APPEND corvel_target_isas simd128)
endif()

# Each instruction set's compiler options. SSE2 is the baseline of x86-64
# and of every 32-bit build (CorvelCompilerFlags.cmake); AVX2 and FMA are
# enabled for their own files alone, which still keep -ffp-contract=off, so
# that the only fused operations are the explicit ones.
set(corvel_all_isas sse2 avx2 avx2fma neon simd128)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(corvel_isa_options_sse2 -msse2)
  set(corvel_isa_options_avx2 -mavx2)
  set(corvel_isa_options_avx2fma -mavx2 -mfma)
  set(corvel_isa_options_neon "")
  set(corvel_isa_options_simd128 -msimd128)
elseif(MSVC)
  set(corvel_isa_options_avx2 /arch:AVX2)
  set(corvel_isa_options_avx2fma /arch:AVX2)
endif()

# corvel_isa_sources(TARGET target ISA isa [KERNELS family] FILES file...):
# where this target builds that instruction set, adds the files to the
# target, each compiled with the set's options; elsewhere adds nothing. With
# KERNELS, the files are the family's kernel of that name: the target gets
# the names of those built in its CORVEL_<FAMILY>_KERNELS property (for the
# tests, which run once per kernel: see corvel_add_test) and, for every
# instruction set, CORVEL_<FAMILY>_KERNEL_<ISA> defined as 1 where the
# family's kernel is built and 0 where not (for the family's table:
# CORVEL_DEFINE_KERNEL_TABLE in runtime/kernel_dispatch.h).
function(corvel_isa_sources)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;ISA;KERNELS" "FILES")
  if(NOT arg_ISA IN_LIST corvel_all_isas)
    message(FATAL_ERROR "corvel_isa_sources: no instruction set is called '${arg_ISA}'")
  endif()
  set(built 0)
  if(arg_ISA IN_LIST corvel_target_isas)
    set(built 1)
    target_sources(${arg_TARGET} PRIVATE ${arg_FILES})
    if(corvel_isa_options_${arg_ISA})
      set_property(SOURCE ${arg_FILES} TARGET_DIRECTORY ${arg_TARGET} APPEND PROPERTY
        COMPILE_OPTIONS ${corvel_isa_options_${arg_ISA}})
    endif()
  endif()
  if(NOT arg_KERNELS)
    return()
  endif()
  string(TOUPPER "${arg_KERNELS}" family)
  # The first kernel of a family defines the family's macros, each 1 or 0 as
  # the property lists the instruction set once every kernel is in.
  get_property(families TARGET ${arg_TARGET} PROPERTY CORVEL_KERNEL_FAMILIES)
  if(NOT family IN_LIST families)
    set_property(TARGET ${arg_TARGET} APPEND PROPERTY CORVEL_KERNEL_FAMILIES ${family})
    set_property(TARGET ${arg_TARGET} PROPERTY CORVEL_${family}_KERNELS "")
    foreach(isa IN LISTS corvel_all_isas)
      string(TOUPPER "${isa}" upper)
      target_compile_definitions(${arg_TARGET} PRIVATE
        "CORVEL_${family}_KERNEL_${upper}=$<IN_LIST:${isa},$<TARGET_PROPERTY:CORVEL_${family}_KERNELS>>")
    endforeach()
  endif()
  get_property(kernels TARGET ${arg_TARGET} PROPERTY CORVEL_${family}_KERNELS)
  if(built AND NOT arg_ISA IN_LIST kernels)
    set_property(TARGET ${arg_TARGET} APPEND PROPERTY CORVEL_${family}_KERNELS ${arg_ISA})
  endif()
endfunction()

# The kernels of a family that the target builds, plain first: the names of
# its table's entries.
function(corvel_kernels_of target family result)
  string(TOUPPER "${family}" family)
  get_property(kernels TARGET ${target} PROPERTY CORVEL_${family}_KERNELS)
  set(${result} plain ${kernels} PARENT_SCOPE)
endfunction()
