// "corvel/load": Corvel on modules that the caller names, for bundlers that
// do not copy the modules by themselves (esbuild: import the .wasm files
// with --loader:.wasm=file and pass their URLs).
export { loadCorvel } from "./corvel.js";
