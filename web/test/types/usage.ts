// Compiled (not run) by `npm run types`: the declarations accept what the
// functions take and refuse what they do not.
import { adjustHueSaturation, applyTable, createMappingTable, simd } from "corvel";
import * as portable from "corvel/no-simd";

const table: Uint16Array = createMappingTable(
  { gamma: 2.2, curve: [[64, 48], { x: 128, y: 146 }] },
  { inLevels: 256, outLevels: 256, darkTable: new Uint16Array(32) },
);
const image = new Uint8ClampedArray(4 * 2 * 2);
const same: Uint8ClampedArray = adjustHueSaturation(image, { width: 2, height: 2, hue: 120, saturation: -30 });
applyTable(same, table, { channels: 4 });
portable.adjustHueSaturation(new Uint8Array(3), { width: 1, height: 1, channels: 3, order: "bgr" });
const flag: boolean = simd && portable.simd;

// @ts-expect-error: two channels are not an image of colours
adjustHueSaturation(image, { width: 2, height: 2, channels: 2 });
// @ts-expect-error: the size is required
adjustHueSaturation(image, { hue: 3 });
// @ts-expect-error: only "rgb" or "bgr"
adjustHueSaturation(image, { width: 2, height: 2, order: "grb" });
// @ts-expect-error: a table is a Uint16Array
applyTable(image, [0, 1, 2]);

export { flag };
