// Corvel with the plain build of the module, for engines without wasm
// SIMD128 (and to compare the two builds).
import { bindCorvel, loadModule } from "./corvel.js";

export const simd = false;
const corvel = bindCorvel(await loadModule("corvel.wasm"));

export const { createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage } = corvel;
