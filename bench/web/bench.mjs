// Corvel's wasm module under Node, in one process: the SIMD128 and plain
// kernels on a 4096 x 4096 image in the module's memory, the package's
// adjustHueSaturation on the same picture as RGBA against photon's
// hue_rotate_hsl followed by saturate_hsl, and createMappingTable for 65536
// levels with a gamma of 2.2. With --native PROGRAM (the corvel_bench of a
// native Release build) the native AVX2 kernel and table are measured too,
// and the ratios printed.
//   node bench/web/bench.mjs [--native PROGRAM] [--repetitions N]
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { parseArgs } from "node:util";

import { randomBytes, time as timeRuns } from "./timing.mjs";

import { bindCorvel, instantiate } from "../../web/src/corvel.js";

const loadModule = async (name) => instantiate(await readFile(new URL(`../../web/dist/${name}`, import.meta.url)));

const { values: args } = parseArgs({
  options: { native: { type: "string" }, repetitions: { type: "string", default: "7" } },
});
const repetitions = Number(args.repetitions);
const SIDE = 4096;
const PIXELS = SIDE * SIDE;
const HUE = 30;
const SATURATION = 20;

const time = (work, prepare) => timeRuns(repetitions, work, prepare);

const rgba = randomBytes(4 * PIXELS, 1);
for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
const rgb = new Uint8Array(3 * PIXELS);
for (let i = 0; i < PIXELS; i++) rgb.set(rgba.subarray(4 * i, 4 * i + 3), 3 * i);

const results = {};
const rate = (ms, count = PIXELS) => count / ms / 1e3;  // millions a second

// The kernels themselves: the exported function on the image in the module.
for (const [name, file] of [["simd128", "corvel-simd.wasm"], ["plain", "corvel.wasm"]]) {
  const instance = await loadModule(file);
  const wasm = instance.exports;
  const address = wasm.malloc(rgb.length);
  const memory = () => new Uint8Array(wasm.memory.buffer, address, rgb.length);
  const ms = time(() => wasm.HueSaturationAdjustment(address, 0, SIDE, SIDE, HUE, SATURATION),
    () => memory().set(rgb));
  results[`wasm ${name} kernel`] = rate(ms);
  wasm.free(address);
}

// The package, RGBA in a JavaScript array (packing included), and photon.
const corvel = bindCorvel(await loadModule("corvel-simd.wasm"));
const picture = new Uint8Array(rgba.length);
results["package adjustHueSaturation RGBA"] = rate(time(
  () => corvel.adjustHueSaturation(picture, { width: SIDE, height: SIDE, hue: HUE, saturation: SATURATION }),
  () => picture.set(rgba)));

const require = createRequire(new URL("../../web/package.json", import.meta.url));
const photon = require("@silvia-odwyer/photon-node");
let image = null;
results["photon hue_rotate_hsl + saturate_hsl RGBA"] = rate(time(() => {
  photon.hue_rotate_hsl(image, HUE);
  photon.saturate_hsl(image, SATURATION / 200);
}, () => {
  image?.free();
  image = new photon.PhotonImage(rgba, SIDE, SIDE);
}));
image.free();

const tableMs = time(() => corvel.createMappingTable({ gamma: 2.2 }, { inLevels: 65536, outLevels: 65536 }));
results["createMappingTable 65536 gamma 2.2 (us)"] = tableMs * 1e3;

if (args.native) {
  const json = JSON.parse(execFileSync(args.native, [
    "--benchmark_filter=^(HueSaturationAdjustment/avx2/4096/random|CreateMappingTable/65536/gamma2.2)$",
    "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true", "--benchmark_format=json",
  ], { encoding: "utf8", maxBuffer: 1 << 26 }));
  const medianOf = (name) => json.benchmarks.find((b) => b.run_name === name && b.aggregate_name === "median");
  const avx2 = medianOf("HueSaturationAdjustment/avx2/4096/random");
  const table = medianOf("CreateMappingTable/65536/gamma2.2");
  results["native avx2 kernel"] = avx2.items_per_second / 1e6;
  const unit = { ns: 1e-3, us: 1, ms: 1e3 }[table.time_unit];
  results["native createMappingTable 65536 gamma 2.2 (us)"] = table.real_time * unit;
}

console.log(`4096 x 4096 pixels, hue ${HUE}, saturation ${SATURATION}; Mpix/s unless marked, medians of ${repetitions}\n`);
console.log("| what | value |");
console.log("|---|---|");
for (const [name, value] of Object.entries(results)) console.log(`| ${name} | ${value.toFixed(1)} |`);
const ratio = (a, b) => (results[a] / results[b]).toFixed(2);
console.log(`| package RGBA ÷ photon | ${ratio("package adjustHueSaturation RGBA", "photon hue_rotate_hsl + saturate_hsl RGBA")}× |`);
console.log(`| wasm simd128 ÷ wasm plain | ${ratio("wasm simd128 kernel", "wasm plain kernel")}× |`);
if (args.native) {
  console.log(`| wasm simd128 ÷ native avx2 | ${ratio("wasm simd128 kernel", "native avx2 kernel")}× |`);
  console.log(`| createMappingTable time, wasm ÷ native | ${ratio("createMappingTable 65536 gamma 2.2 (us)",
    "native createMappingTable 65536 gamma 2.2 (us)")}× |`);
}
