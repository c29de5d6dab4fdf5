// Which build of the module each entry point instantiates, seen from outside
// the package: every instantiation is recorded before the entry points load.
// The engine's own word decides which build the default entry must take:
// where it compiles the SIMD build, that build; Node 18 and later always can
// (V8 has run wasm SIMD128 since 9.1). "corvel" under Node resolves to the
// Node entry; the browser entries (src/index.js, src/no-simd.js), which
// fetch their module, read a file: URL under Node too.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";

const instantiated = [];
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function recordingInstantiate(source, ...rest) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    instantiated.push(Buffer.from(ArrayBuffer.isView(source) ? source : new Uint8Array(source)));
  }
  return instantiate.call(this, source, ...rest);
};

const wasmUrl = (name) => new URL(`../dist/${name}`, import.meta.url);
const build = (name) => readFile(wasmUrl(name));

// Imports an entry and checks the one module it instantiated, and that it
// works: the default table is the identity.
async function loadsBuild(load, name, simd) {
  const before = instantiated.length;
  const entry = await load();
  assert.equal(instantiated.length, before + 1, "one module instantiated");
  assert.ok(instantiated[before].equals(await build(name)), `the module instantiated is dist/${name}`);
  assert.equal(entry.simd, simd);
  assert.deepEqual(Array.from(entry.createMappingTable()), Array.from({ length: 256 }, (_, i) => i));
  return entry;
}

test("Node's SIMD", async () => {
  assert.ok(WebAssembly.validate(await build("corvel-simd.wasm")), `Node ${process.versions.node} compiles the SIMD build`);
});

describe("each entry instantiates its build", () => {
  const entries = [
    ["corvel", () => import("corvel"), "corvel-simd.wasm", true],
    ["corvel/no-simd", () => import("corvel/no-simd"), "corvel.wasm", false],
    ["src/index.js", () => import("../src/index.js"), "corvel-simd.wasm", true],
    ["src/no-simd.js", () => import("../src/no-simd.js"), "corvel.wasm", false],
  ];
  for (const [name, load, module, simd] of entries) {
    test(name, () => loadsBuild(load, module, simd));
  }
  test("corvel resolves to the Node entry, reading the file system", () => {
    assert.equal(import.meta.resolve("corvel"), new URL("../src/node.js", import.meta.url).href);
    assert.equal(import.meta.resolve("corvel/no-simd"), new URL("../src/no-simd-node.js", import.meta.url).href);
  });
});

describe("loadCorvel", async () => {
  const { loadCorvel } = await import("corvel/load");
  const simdBytes = await build("corvel-simd.wasm");
  const plainBytes = await build("corvel.wasm");

  test("takes the SIMD module where the engine runs it, the plain one where given alone", async () => {
    await loadsBuild(() => loadCorvel({ simd: wasmUrl("corvel-simd.wasm"), plain: wasmUrl("corvel.wasm") }),
      "corvel-simd.wasm", true);
    await loadsBuild(() => loadCorvel({ plain: wasmUrl("corvel.wasm").href }), "corvel.wasm", false);
    await loadsBuild(() => loadCorvel({ simd: simdBytes }), "corvel-simd.wasm", true);
    await loadsBuild(() => loadCorvel({ plain: plainBytes.buffer.slice(plainBytes.byteOffset,
      plainBytes.byteOffset + plainBytes.length) }), "corvel.wasm", false);
  });

  test("where the engine lacks SIMD128, the plain module, and without it an error", async () => {
    const validate = WebAssembly.validate;
    WebAssembly.validate = () => false;
    try {
      await loadsBuild(() => loadCorvel({ simd: simdBytes, plain: plainBytes }), "corvel.wasm", false);
      await assert.rejects(loadCorvel({ simd: simdBytes }),
        { name: "TypeError", message: "corvel: modules.plain is needed: this engine does not run wasm SIMD128" });
    } finally {
      WebAssembly.validate = validate;
    }
  });

  test("refuses what is not a module, naming the field", async () => {
    const cases = [
      [undefined, TypeError, "modules"],
      [{}, TypeError, "modules"],
      [null, TypeError, "modules"],
      [{ simd: simdBytes, wasm: plainBytes }, TypeError, "modules.wasm"],
      [{ plain: 42 }, TypeError, "modules.plain"],
      [{ plain: "corvel.wasm" }, TypeError, "modules.plain"],
    ];
    for (const [modules, type, field] of cases) {
      await assert.rejects(loadCorvel(modules),
        (error) => error instanceof type && error.message.startsWith(`corvel: ${field} `), `${field} refused`);
    }
    await assert.rejects(loadCorvel({ plain: new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 99]) }),
      WebAssembly.CompileError);
    await assert.rejects(loadCorvel({ plain: wasmUrl("missing.wasm") }), { code: "ENOENT" });
  });
});
