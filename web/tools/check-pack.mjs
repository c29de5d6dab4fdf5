// npm's prepack step: a tarball without the wasm modules would install and
// then fail at import, so packing (and publishing) stops here without them.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const dist = new URL("../dist/", import.meta.url);
const wasmMagic = [0x00, 0x61, 0x73, 0x6d];
const problems = [];
for (const name of ["corvel.wasm", "corvel-simd.wasm"]) {
  let bytes;
  try {
    bytes = readFileSync(new URL(name, dist));
  } catch {
    problems.push(`${name} is missing`);
    continue;
  }
  if (bytes.length < 1024 || wasmMagic.some((byte, i) => bytes[i] !== byte)) {
    problems.push(`${name} is not a wasm module`);
  }
}
if (problems.length > 0) {
  console.error(
    `corvel: cannot pack without the wasm modules (${problems.join(", ")} in ` +
      `${fileURLToPath(dist)}): build them first with bash web/build-wasm.sh`,
  );
  process.exit(1);
}
