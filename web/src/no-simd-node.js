// Corvel under Node with the plain build of the module (the "node" condition
// of "corvel/no-simd").
import { readFile } from "node:fs/promises";

import { loadCorvel } from "./corvel.js";

const corvel = await loadCorvel({ plain: await readFile(new URL("../dist/corvel.wasm", import.meta.url)) });

export const { simd, createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage } = corvel;
