// Runs the npm package's image jobs for the job tests: reads a list of jobs
// (JSON) whose inputs and outputs are raw samples in files, in the
// machine's order, so that one Node process serves the whole test.
//   node web_driver.mjs WEB_PACKAGE_DIR JOBS.json
// A job: { module: "simd" | "plain", op: "tone" | "table" | "hue", input,
// inDepth, channels, depth, settings, hue, saturation, output }. A job that
// throws writes no output and is reported on stderr; the exit status is then 1.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [webDir, jobsFile] = process.argv.slice(2);
const modules = {
  simd: await import(pathToFileURL(join(webDir, "src/node.js"))),
  plain: await import(pathToFileURL(join(webDir, "src/no-simd-node.js"))),
};
if (!modules.simd.simd) {
  console.error("web driver: this Node runs no wasm SIMD128; both jobs use the plain module");
}

const inputs = new Map();
function samples(file, depth) {
  const key = `${file}:${depth}`;
  if (!inputs.has(key)) {
    const bytes = readFileSync(file);
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
    inputs.set(key, depth === 16 ? new Uint16Array(buffer) : new Uint8Array(buffer));
  }
  // A copy each time: applyTable at one depth works in place.
  return inputs.get(key).slice();
}

let failed = 0;
for (const job of JSON.parse(readFileSync(jobsFile, "utf8"))) {
  const corvel = modules[job.module];
  try {
    const pixels = samples(job.input, job.inDepth);
    let out;
    if (job.op === "tone") {
      out = corvel.toneImage(pixels, job.settings, { channels: job.channels, depth: job.depth });
    } else if (job.op === "table") {
      // The table that toneImage builds: 2^depth levels at one depth,
      // 65536 across depths.
      const levels = job.inDepth === job.depth ? 2 ** job.depth : 65536;
      const table = corvel.createMappingTable(job.settings, { inLevels: levels, outLevels: levels });
      out = corvel.applyTable(pixels, table, { channels: job.channels, depth: job.depth });
    } else {
      out = corvel.hueImage(pixels, { channels: job.channels, hue: job.hue, saturation: job.saturation });
    }
    writeFileSync(job.output, new Uint8Array(out.buffer, out.byteOffset, out.byteLength));
  } catch (error) {
    failed += 1;
    console.error(`${job.output}: ${error.message}`);
  }
}
process.exitCode = failed > 0 ? 1 : 0;
