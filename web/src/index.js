// Corvel for browsers and bundlers: the SIMD build of the module where the
// engine runs wasm SIMD128, the plain build elsewhere; both give the same
// bytes. The modules are found with `new URL("...", import.meta.url)`, the
// form that Vite and webpack copy into a build (Node takes node.js instead).
import { loadCorvel } from "./corvel.js";

const corvel = await loadCorvel({
  simd: new URL("../dist/corvel-simd.wasm", import.meta.url),
  plain: new URL("../dist/corvel.wasm", import.meta.url),
});

export const { simd, createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage } = corvel;
