// Corvel's wasm module under Node, in one process: the SIMD128 and plain
// kernels on a 4096 x 4096 image in the module's memory, the package's
// adjustHueSaturation on the same picture as RGBA against photon's
// hue_rotate_hsl followed by saturate_hsl, the package's applyTable (a
// 256-entry gamma 2.2 table on 8-bit RGBA in place, alpha kept) against a
// plain JavaScript loop doing the same, and createMappingTable for 65536
// levels with a gamma of 2.2. With --native PROGRAM (the corvel_bench of a
// native Release build) the native SSE2 and AVX2 kernels and table are
// measured too, and the ratios printed; the output then ends with one line
//   RATIOS wasm_hue_vs_native_sse2=X applytable_vs_js_loop=Y wasm_table_vs_native=Z
// X the SIMD128 kernel's speed over the native SSE2 kernel's (the same
// vector width), Y the JavaScript loop's time over applyTable's, Z the wasm
// table's time over the native one's.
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

// What a page would write instead of applyTable: a function putting a
// 256-entry table (gamma 2.2, as createMappingTable makes it) on the colour
// samples of the array it is given, alpha kept, one pixel a turn; on a
// Uint8Array (a canvas's Uint8ClampedArray slows the loop, whose stores
// clamp, and not applyTable). Timed first: once any ArrayBuffer has been
// detached, as a wasm memory's is when it grows, V8 checks every typed array
// access for detachment in the whole process, which a page without the
// module never pays. Timed again after the module's runs to show that.
function tableLoop(pixels, table) {
  for (let i = 0; i < pixels.length; i += 4) {
    pixels[i] = table[pixels[i]];
    pixels[i + 1] = table[pixels[i + 1]];
    pixels[i + 2] = table[pixels[i + 2]];
  }
}
const packageInstance = await loadModule("corvel-simd.wasm");
const firstBuffer = packageInstance.exports.memory.buffer;
const corvel = bindCorvel(packageInstance);
const gamma = corvel.createMappingTable({ gamma: 2.2 });
if (packageInstance.exports.memory.buffer !== firstBuffer) throw new Error("the module's memory grew too soon");
const samples = new Uint8Array(rgba.length);
results["JavaScript loop, the same table in place (ms)"] = time(() => tableLoop(samples, gamma),
  () => samples.set(rgba));
const expected = samples.slice();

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

results["package applyTable RGBA gamma 2.2 in place (ms)"] = time(
  () => corvel.applyTable(samples, gamma, { channels: 4 }), () => samples.set(rgba));
if (samples.some((value, i) => value !== expected[i])) throw new Error("the JavaScript loop differs from applyTable");
results["the same loop once a buffer was detached (ms)"] = time(() => tableLoop(samples, gamma),
  () => samples.set(rgba));

const tableMs = time(() => corvel.createMappingTable({ gamma: 2.2 }, { inLevels: 65536, outLevels: 65536 }));
results["createMappingTable 65536 gamma 2.2 (us)"] = tableMs * 1e3;

if (args.native) {
  const json = JSON.parse(execFileSync(args.native, [
    "--benchmark_filter=^(HueSaturationAdjustment/(sse2|avx2)/4096/random|CreateMappingTable/65536/gamma2.2)$",
    "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true", "--benchmark_format=json",
  ], { encoding: "utf8", maxBuffer: 1 << 26 }));
  const medianOf = (name) => json.benchmarks.find((b) => b.run_name === name && b.aggregate_name === "median");
  const sse2 = medianOf("HueSaturationAdjustment/sse2/4096/random");
  const avx2 = medianOf("HueSaturationAdjustment/avx2/4096/random");
  const table = medianOf("CreateMappingTable/65536/gamma2.2");
  results["native sse2 kernel"] = sse2.items_per_second / 1e6;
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
const applyTableRatio = ratio("JavaScript loop, the same table in place (ms)",
  "package applyTable RGBA gamma 2.2 in place (ms)");
console.log(`| applyTable speed ÷ JavaScript loop's | ${applyTableRatio}× |`);
if (args.native) {
  const hueRatio = ratio("wasm simd128 kernel", "native sse2 kernel");
  const tableRatio = ratio("createMappingTable 65536 gamma 2.2 (us)", "native createMappingTable 65536 gamma 2.2 (us)");
  console.log(`| wasm simd128 ÷ native sse2 | ${hueRatio}× |`);
  console.log(`| wasm simd128 ÷ native avx2 | ${ratio("wasm simd128 kernel", "native avx2 kernel")}× |`);
  console.log(`| createMappingTable time, wasm ÷ native | ${tableRatio}× |`);
  console.log(`RATIOS wasm_hue_vs_native_sse2=${hueRatio} applytable_vs_js_loop=${applyTableRatio} ` +
    `wasm_table_vs_native=${tableRatio}`);
}
