# WebAssembly with Debian's emscripten (3.1.6): the library as a wasm module
# for Node and browsers, and the test programs as Node programs. Emscripten
# rather than bare clang with wasi-libc: it brings libc++, so GoogleTest and
# the suite build as they are, and its runtime runs them under Node.
# CORVEL_WASM_SIMD (default ON) adds the SIMD128 kernel; OFF builds for
# engines without SIMD.
# Emscripten calls the processor x86 unless told otherwise; it is none.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emcc runs JavaScript tools that need Debian's acorn, which Debian's
# emscripten finds only on NODE_PATH (Node itself comes from elsewhere).
set(corvel_emcc_env env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${corvel_emcc_env})
set(CMAKE_CXX_COMPILER_LAUNCHER ${corvel_emcc_env})
set(CMAKE_C_LINKER_LAUNCHER ${corvel_emcc_env})
set(CMAKE_CXX_LINKER_LAUNCHER ${corvel_emcc_env})
set(ENV{NODE_PATH} /usr/share/nodejs)

option(CORVEL_WASM_SIMD "Build the wasm SIMD128 kernel (needs an engine with SIMD)" ON)
if(CORVEL_WASM_SIMD)
  set(CMAKE_C_FLAGS_INIT "-msimd128")
  set(CMAKE_CXX_FLAGS_INIT "-msimd128")
endif()

# Programs are Node programs: emscripten 3.1.6 would fetch() the .wasm by
# its file path, which Node's fetch refuses, unless compiled synchronously.
# The every-colour tests hold several 48 MiB images at once.
# Their environment is Node's (wasm-node-environment.js).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sEXIT_RUNTIME=1 --pre-js ${CMAKE_CURRENT_LIST_DIR}/wasm-node-environment.js")
