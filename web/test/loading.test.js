// Which build of the module each entry point instantiates, seen from outside
// the package: every instantiation is recorded before the entry points load.
// The engine's own word decides which build the default entry must take:
// where it compiles the SIMD build, that build; Node 18 and later always can
// (V8 has run wasm SIMD128 since 9.1).
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { test } from "node:test";

const instantiated = [];
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function recordingInstantiate(source, ...rest) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    instantiated.push(Buffer.from(ArrayBuffer.isView(source) ? source : new Uint8Array(source)));
  }
  return instantiate.call(this, source, ...rest);
};

const build = (name) => readFile(new URL(`../dist/${name}`, import.meta.url));

test("the default entry instantiates the SIMD build where the engine compiles it", async () => {
  const simdBuild = await build("corvel-simd.wasm");
  const engineRunsSimd = WebAssembly.validate(simdBuild);
  assert.ok(engineRunsSimd, `Node ${process.versions.node} compiles the SIMD build`);
  const entry = await import("../src/index.js");
  assert.equal(instantiated.length, 1);
  assert.ok(instantiated[0].equals(simdBuild), "the module instantiated is dist/corvel-simd.wasm");
  assert.equal(entry.simd, true);
});

test("the no-simd entry instantiates the plain build", async () => {
  const plainBuild = await build("corvel.wasm");
  const before = instantiated.length;
  const entry = await import("../src/no-simd.js");
  assert.equal(instantiated.length, before + 1);
  assert.ok(instantiated[before].equals(plainBuild), "the module instantiated is dist/corvel.wasm");
  assert.equal(entry.simd, false);
});
