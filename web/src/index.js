// Corvel for Node and browsers: the SIMD build of the module where the engine
// runs wasm SIMD128, the plain build elsewhere. Both give the same bytes.
import { bindCorvel, engineHasSimd, loadModule } from "./corvel.js";

export const simd = engineHasSimd();
const corvel = bindCorvel(await loadModule(simd ? "corvel-simd.wasm" : "corvel.wasm"));

export const { createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage } = corvel;
