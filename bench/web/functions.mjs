// The package's functions under Node on a 4096 x 4096 RGBA picture, as a
// page hands them canvas data: applyTable with a 256-entry table in place,
// adjustHueSaturation in place, and toneImage and hueImage (new arrays).
// Milliseconds, the median of several runs after one to warm up.
//   node bench/web/functions.mjs [--repetitions N] [--no-simd]
import os from "node:os";
import { execFileSync } from "node:child_process";
import { parseArgs } from "node:util";

import { randomBytes, time as timeRuns } from "./timing.mjs";

const { values: args } = parseArgs({
  options: { repetitions: { type: "string", default: "7" }, "no-simd": { type: "boolean", default: false } },
});
const corvel = await import(args["no-simd"] ? "../../web/src/no-simd-node.js" : "../../web/src/node.js");
const repetitions = Number(args.repetitions);
const SIDE = 4096;
const PIXELS = SIDE * SIDE;

const time = (work, prepare) => timeRuns(repetitions, work, prepare);

const rgba = randomBytes(4 * PIXELS, 1);
const picture = new Uint8ClampedArray(rgba.length);
const table = corvel.createMappingTable({ gamma: 2.2 });
const results = [];
results.push(["applyTable RGBA, 256 entries, in place",
  time(() => corvel.applyTable(picture, table, { channels: 4 }), () => picture.set(rgba))]);
results.push(["adjustHueSaturation RGBA, hue 30, saturation 20, in place",
  time(() => corvel.adjustHueSaturation(picture, { width: SIDE, height: SIDE, hue: 30, saturation: 20 }),
    () => picture.set(rgba))]);
if (corvel.toneImage) {
  results.push(["toneImage RGBA gamma 2.2, 8 to 8 bits",
    time(() => corvel.toneImage(rgba, { gamma: 2.2 }, { channels: 4 }))]);
  results.push(["toneImage RGBA gamma 2.2, 8 to 16 bits",
    time(() => corvel.toneImage(rgba, { gamma: 2.2 }, { channels: 4, depth: 16 }))]);
  results.push(["hueImage RGBA, hue 30, saturation 20",
    time(() => corvel.hueImage(rgba, { channels: 4, hue: 30, saturation: 20 }))]);
}

let commit = "unknown";
try {
  commit = execFileSync("git", ["rev-parse", "--short", "HEAD"], { encoding: "utf8" }).trim();
} catch {}
console.log(`${new Date().toISOString()}, commit ${commit}, ${os.cpus()[0].model}, load ${os.loadavg()[0].toFixed(1)}, ` +
  `Node ${process.versions.node}, ${corvel.simd ? "SIMD" : "plain"} module`);
console.log(`4096 x 4096 pixels; milliseconds, medians of ${repetitions}\n`);
console.log("| what | ms |");
console.log("|---|---|");
for (const [name, ms] of results) console.log(`| ${name} | ${ms.toFixed(1)} |`);
