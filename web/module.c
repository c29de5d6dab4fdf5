/* The wasm module holds the library alone: no code of its own. */
typedef int corvel_wasm_module_is_the_library;
