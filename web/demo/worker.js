// The demo's worker: opens the picture and keeps it at full resolution,
// shrinks a copy to the size the page shows it at and computes each
// preview on that copy; the full-resolution result is made only for the
// download, in bands, and written as PNG here. The page's thread only draws.
import { adjustHueSaturation, applyTable, createMappingTable, simd } from "../src/index.js";
import { decodePicture } from "./decode.js";
import { downscale, previewSize } from "./downscale.js";
import { pngEncoder } from "./png.js";
import { makeSample } from "./sample.js";

// The picture as opened (`pixels` RGBA, unpremultiplied) and its shrunk copy.
let source = null;
let view = null;
let viewCount = 0;
let viewWidth = 1;
// Opening and reshrinking run one at a time, in the order asked.
let chain = Promise.resolve();

function errorText(error) {
  return String(error?.message ?? error);
}

// Tone, then hue and saturation, on RGBA `pixels` in place (alpha kept), as
// `corvel tone` then `corvel hue` on the file.
function adjust(pixels, width, height, settings, table) {
  applyTable(pixels, table, { channels: 4 });
  adjustHueSaturation(pixels, {
    width, height, channels: 4, order: "rgb", hue: settings.hue, saturation: settings.saturation,
  });
}

function toneTable(settings) {
  return createMappingTable(settings.tone, { inLevels: 256, outLevels: 256 });
}

function makeView() {
  const size = previewSize(source.width, source.height, viewWidth);
  if (view && view.token === source.token && view.width === size.width && view.height === size.height) return;
  const started = performance.now();
  const pixels = downscale(source.pixels, source.width, source.height, size.width, size.height, !source.hasAlpha);
  const shrinkMs = performance.now() - started;
  view = { id: ++viewCount, token: source.token, ...size, pixels };
  const before = pixels.slice();
  self.postMessage({
    type: "picture", token: source.token, viewId: view.id, name: source.name, width: source.width,
    height: source.height, hasAlpha: source.hasAlpha, note: source.note, decodeMs: source.decodeMs, shrinkMs,
    view: { width: view.width, height: view.height, pixels: before.buffer },
  }, [before.buffer]);
}

async function open({ token, file, sample }) {
  source = null;
  view = null;
  try {
    let picture;
    const started = performance.now();
    if (sample) {
      const { width, height, data } = makeSample();
      picture = { width, height, pixels: new Uint8Array(data.buffer), hasAlpha: false, note: "" };
    } else {
      picture = await decodePicture(file);
    }
    source = { ...picture, token, name: sample ? "sample" : file.name, decodeMs: performance.now() - started };
    makeView();
  } catch (error) {
    self.postMessage({ type: "error", during: "open", token, message: errorText(error) });
  }
}

function preview({ generation, viewId, settings }) {
  if (!view || view.id !== viewId) {
    // The picture changed since the page asked: it asks again on its reply.
    self.postMessage({ type: "stale", generation });
    return;
  }
  try {
    const started = performance.now();
    const table = toneTable(settings);
    const pixels = view.pixels.slice();
    adjust(pixels, view.width, view.height, settings, table);
    const milliseconds = performance.now() - started;
    // The curve stage alone, for the plot of its control points.
    const curveTable = settings.tone.curve ? createMappingTable({ curve: settings.tone.curve }) : null;
    self.postMessage({
      type: "preview", generation, viewId, width: view.width, height: view.height, pixels: pixels.buffer,
      table, curveTable, milliseconds, simd,
    }, [pixels.buffer]);
  } catch (error) {
    self.postMessage({ type: "error", during: "preview", generation, message: errorText(error) });
  }
}

// The whole picture with `settings`, in bands of about 2 megapixels, each
// band adjusted, then filtered and compressed before the next is made.
async function download({ token, settings }) {
  const picture = source;
  try {
    if (!picture || picture.token !== token) throw new Error("no picture to save");
    const { width, height } = picture;
    const table = toneTable(settings);
    const encoder = pngEncoder(width, height, picture.hasAlpha);
    const bandRows = Math.max(1, Math.floor((1 << 21) / width));
    const band = new Uint8Array(4 * width * bandRows);
    for (let y = 0; y < height; y += bandRows) {
      const rows = Math.min(bandRows, height - y);
      const part = band.subarray(0, 4 * width * rows);
      part.set(picture.pixels.subarray(4 * width * y, 4 * width * (y + rows)));
      adjust(part, width, rows, settings, table);
      await encoder.addRows(part, rows);
      self.postMessage({ type: "progress", token, done: y + rows, total: height });
    }
    const blob = await encoder.finish();
    self.postMessage({ type: "saved", token, blob, name: picture.name });
  } catch (error) {
    self.postMessage({ type: "error", during: "download", token, message: errorText(error) });
  }
}

self.onmessage = ({ data }) => {
  if (data.type === "open") {
    if (data.viewWidth) viewWidth = data.viewWidth;
    chain = chain.then(() => open(data));
  } else if (data.type === "view") {
    viewWidth = data.width;
    chain = chain.then(() => {
      if (!source) return;
      try {
        makeView();
      } catch (error) {
        self.postMessage({ type: "error", during: "preview", message: errorText(error) });
      }
    });
  } else if (data.type === "settings") {
    preview(data);
  } else if (data.type === "download") {
    download(data);
  }
};
self.postMessage({ type: "ready", simd });
