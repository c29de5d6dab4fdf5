// Compiled (not run) by `npm run types`: the declarations accept what the
// functions take and refuse what they do not.
import { adjustHueSaturation, applyTable, createMappingTable, hueImage, simd, toneImage } from "corvel";
import * as portable from "corvel/no-simd";
import { loadCorvel, type Corvel } from "corvel/load";

const table: Uint16Array = createMappingTable(
  { gamma: 2.2, curve: [[64, 48], { x: 128, y: 146 }] },
  { inLevels: 256, outLevels: 256, darkTable: new Uint16Array(32) },
);
const image = new Uint8ClampedArray(4 * 2 * 2);
const same: Uint8ClampedArray = adjustHueSaturation(image, { width: 2, height: 2, hue: 120, saturation: -30 });
applyTable(same, table, { channels: 4 });
portable.adjustHueSaturation(new Uint8Array(3), { width: 1, height: 1, channels: 3, order: "bgr" });
const flag: boolean = simd && portable.simd;

// The result's type follows the depth: the input's, or the one asked for.
const deep = new Uint16Array(4);
const toned8: Uint8Array = toneImage(image, { gamma: 2.2 }, { channels: 4 });
const toned16: Uint16Array = toneImage(deep, { contrast: 20 }, { channels: 2, alpha: false });
const up: Uint16Array = toneImage(image, {}, { depth: 16 });
const down: Uint8Array = portable.toneImage(deep, undefined, { channels: 1, depth: 8 });
const wide: Uint16Array = applyTable(image, new Uint16Array(65536), { depth: 16 });
const narrow: Uint8Array = applyTable(deep, new Uint16Array(65536), { channels: 2, depth: 8 });
const inPlace: Uint16Array = applyTable(deep, new Uint16Array(65536), { channels: 1 });
const rgb: Uint8Array = hueImage(new Uint8Array(2), { channels: 1, hue: 40, saturation: 10, order: "bgr" });

// The same functions from a module of one's choosing.
const chosen: Corvel = await loadCorvel({ simd: new URL("https://example.org/corvel-simd.wasm"), plain: "corvel.wasm" });
const fromBytes: Promise<Corvel> = loadCorvel({ plain: new Uint8Array(8) });
const chosenTable: Uint16Array = chosen.createMappingTable({ gamma: 2.2 });
const chosenSimd: boolean = chosen.simd;
// @ts-expect-error: the modules are named simd and plain
loadCorvel({ wasm: "corvel.wasm" });
// @ts-expect-error: a module is a URL or bytes
loadCorvel({ plain: 42 });

// @ts-expect-error: depth is 8 or 16
toneImage(image, {}, { depth: 12 });
// @ts-expect-error: a 16-bit result is no byte array
const notBytes: Uint8Array = toneImage(image, {}, { depth: 16 });
// @ts-expect-error: an unknown setting
toneImage(image, { gama: 2.2 });
// @ts-expect-error: alpha is true or false
applyTable(image, table, { alpha: 1 });
// @ts-expect-error: hue takes 8-bit samples
hueImage(deep, { hue: 1 });
// @ts-expect-error: five channels
hueImage(image, { channels: 5 });

// @ts-expect-error: two channels are not an image of colours
adjustHueSaturation(image, { width: 2, height: 2, channels: 2 });
// @ts-expect-error: the size is required
adjustHueSaturation(image, { hue: 3 });
// @ts-expect-error: only "rgb" or "bgr"
adjustHueSaturation(image, { width: 2, height: 2, order: "grb" });
// @ts-expect-error: a table is a Uint16Array
applyTable(image, [0, 1, 2]);

export { chosenTable, chosenSimd, fromBytes, flag, toned8, toned16, up, down, wide, narrow, inPlace, rgb, notBytes };
