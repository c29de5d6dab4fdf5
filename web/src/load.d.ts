// Types of "corvel/load".
import type * as entry from "./index.js";

/** What the "corvel" entry exports, from a module of the caller's choosing. */
export type Corvel = typeof entry;

/** A module: its URL (fetched; under Node a file: URL is read) or its bytes. */
export type WasmSource = string | URL | ArrayBuffer | ArrayBufferView;

export interface WasmModules {
  /** dist/corvel-simd.wasm ("corvel/corvel-simd.wasm"), taken where the engine runs wasm SIMD128. */
  simd?: WasmSource;
  /** dist/corvel.wasm ("corvel/corvel.wasm"), taken elsewhere; needed where the engine lacks SIMD128. */
  plain?: WasmSource;
}

/**
 * Instantiates one of the two modules, fetching only that one, and binds the
 * functions to it. Throws a TypeError, naming the field, when neither is
 * given, when the engine needs `plain` and it is missing, or for an unknown
 * field; rejects when the module cannot be loaded.
 */
export function loadCorvel(modules: WasmModules): Promise<Corvel>;
