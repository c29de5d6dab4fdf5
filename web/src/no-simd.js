// Corvel with the plain build of the module, for engines without wasm
// SIMD128 (and to compare the two builds).
import { loadCorvel } from "./corvel.js";

const corvel = await loadCorvel({ plain: new URL("../dist/corvel.wasm", import.meta.url) });

export const { simd, createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage } = corvel;
