// Corvel under Node (the "node" condition of "corvel"): as index.js, with
// the module read from the file system, which every Node release can do.
import { readFile } from "node:fs/promises";

import { engineHasSimd, loadCorvel } from "./corvel.js";

const withSimd = engineHasSimd();
const corvel = await loadCorvel(withSimd
  ? { simd: await readFile(new URL("../dist/corvel-simd.wasm", import.meta.url)) }
  : { plain: await readFile(new URL("../dist/corvel.wasm", import.meta.url)) });

export const { simd, createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage } = corvel;
