// corvel/load on the modules that esbuild's file loader copies beside the
// bundle (--loader:.wasm=file): their URLs are imported.
import { loadCorvel } from "corvel/load";
import simdUrl from "corvel/corvel-simd.wasm";
import plainUrl from "corvel/corvel.wasm";

import { report, results } from "./results.js";

report(async () => [
  results(await loadCorvel({ simd: simdUrl, plain: plainUrl })),
  results(await loadCorvel({ plain: plainUrl })),
]);
