// The demo's worker: holds the picture and computes each preview with Corvel,
// so that the page stays responsive whatever the picture's size.
import { adjustHueSaturation, applyTable, createMappingTable, simd } from "../src/index.js";

let source = null;

self.onmessage = ({ data }) => {
  if (data.type === "image") {
    source = { width: data.width, height: data.height, pixels: new Uint8ClampedArray(data.pixels) };
    return;
  }
  const { generation, settings } = data;
  try {
    const started = performance.now();
    const table = createMappingTable(settings.tone, { inLevels: 256, outLevels: 256 });
    const pixels = source.pixels.slice();
    applyTable(pixels, table, { channels: 4 });
    adjustHueSaturation(pixels, {
      width: source.width, height: source.height, channels: 4, order: "rgb",
      hue: settings.hue, saturation: settings.saturation,
    });
    const milliseconds = performance.now() - started;
    // The curve stage alone, for the plot of its control points.
    const curveTable = settings.tone.curve ? createMappingTable({ curve: settings.tone.curve }) : null;
    self.postMessage({ type: "result", generation, pixels: pixels.buffer, table, curveTable, milliseconds, simd },
      [pixels.buffer]);
  } catch (error) {
    self.postMessage({ type: "error", generation, message: String(error.message ?? error) });
  }
};
self.postMessage({ type: "ready", simd });
