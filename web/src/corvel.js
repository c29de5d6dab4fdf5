// The JavaScript face of Corvel's wasm module: checks and converts the
// arguments, moves the bytes in and out of the module's memory and calls the
// library's two functions. It computes nothing of its own.

// The record of CreateMappingTable where pointers are 4 bytes wide.
const SETTING_SIZE = 38;
const MAX_CURVE_POINTS = 10;
const MAX_LEVELS = 65536;
const DARK_TABLE_LENGTH = 32;
// Pixels per call of HueSaturationAdjustment: below its 16-bit width, and
// small enough that the module's scratch stays at 48 KiB whatever the image.
const RUN_PIXELS = 16384;

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;
const UINT32_MAX = 4294967295;

function fail(ErrorType, field, message) {
  return new ErrorType(`corvel: ${field} ${message}`);
}

function integerIn(value, field, min, max) {
  if (typeof value !== "number") throw fail(TypeError, field, `must be a number, not ${typeof value}`);
  if (!Number.isInteger(value) || value < min || value > max) {
    throw fail(RangeError, field, `must be a whole number within ${min}..${max}, not ${value}`);
  }
  return value;
}

function optionsObject(value, field) {
  if (value === undefined) return {};
  if (value === null || typeof value !== "object") throw fail(TypeError, field, "must be an object");
  return value;
}

function isBytes(value) {
  return value instanceof Uint8Array || value instanceof Uint8ClampedArray;
}

// Gamma in the record is a signed byte in tenths: 2.2 is 22.
function gammaTenths(gamma) {
  if (typeof gamma !== "number") throw fail(TypeError, "settings.gamma", `must be a number, not ${typeof gamma}`);
  const tenths = Math.round(gamma * 10);
  if (!Number.isFinite(gamma) || Math.abs(gamma * 10 - tenths) > 1e-9 || tenths < -128 || tenths > 127) {
    throw fail(RangeError, "settings.gamma", `must be a multiple of 0.1 within -12.8..12.7, not ${gamma}`);
  }
  return tenths;
}

function curvePoints(curve) {
  if (curve === undefined) return [];
  if (!Array.isArray(curve)) throw fail(TypeError, "settings.curve", "must be an array of points");
  if (curve.length > MAX_CURVE_POINTS) {
    throw fail(RangeError, "settings.curve", `has ${curve.length} points, at most ${MAX_CURVE_POINTS} are allowed`);
  }
  return curve.map((point, i) => {
    const field = `settings.curve[${i}]`;
    let x, y;
    if (Array.isArray(point) && point.length === 2) {
      [x, y] = point;
    } else if (point !== null && typeof point === "object" && !Array.isArray(point)) {
      ({ x, y } = point);
    } else {
      throw fail(TypeError, field, "must be [x, y] or {x, y}");
    }
    return [integerIn(x, `${field}.x`, INT32_MIN, INT32_MAX), integerIn(y, `${field}.y`, INT32_MIN, INT32_MAX)];
  });
}

function toneSettings(settings) {
  const s = optionsObject(settings, "settings");
  const gain = s.gain ?? 1;
  if (typeof gain !== "number") throw fail(TypeError, "settings.gain", `must be a number, not ${typeof gain}`);
  return {
    brightness: integerIn(s.brightness ?? 0, "settings.brightness", INT32_MIN, INT32_MAX),
    contrast: integerIn(s.contrast ?? 0, "settings.contrast", INT32_MIN, INT32_MAX),
    gain,
    gamma: gammaTenths(s.gamma ?? 1),
    inputShadow: integerIn(s.inputShadow ?? 0, "settings.inputShadow", 0, UINT32_MAX),
    inputHighlight: integerIn(s.inputHighlight ?? 255, "settings.inputHighlight", 0, UINT32_MAX),
    outputShadow: integerIn(s.outputShadow ?? 0, "settings.outputShadow", 0, UINT32_MAX),
    outputHighlight: integerIn(s.outputHighlight ?? 255, "settings.outputHighlight", 0, UINT32_MAX),
    curve: curvePoints(s.curve),
  };
}

function darkLevels(darkTable) {
  if (darkTable === undefined || darkTable === null) return null;
  if (!Array.isArray(darkTable) && !ArrayBuffer.isView(darkTable)) {
    throw fail(TypeError, "darkTable", "must be an array or a typed array of 32 levels");
  }
  if (darkTable.length !== DARK_TABLE_LENGTH) {
    throw fail(RangeError, "darkTable", `must hold ${DARK_TABLE_LENGTH} levels, not ${darkTable.length}`);
  }
  return Array.from(darkTable, (level, i) => integerIn(level, `darkTable[${i}]`, 0, 65535));
}

// Moving RGBA pixels to packed RGB and back, four pixels (three words of
// RGB) at a time where both sides allow 32-bit views, bytes elsewhere. Words
// are little-endian: typed arrays are on every engine that runs wasm.
function packRgb(pixels, first, count, memory, to) {
  let i = 0;
  if (pixels.byteOffset % 4 === 0 && to % 4 === 0) {
    const from = new Uint32Array(pixels.buffer, pixels.byteOffset + 4 * first, count);
    const words = new Uint32Array(memory.buffer, to, (3 * count) >> 2);
    for (let w = 0; i + 4 <= count; i += 4, w += 3) {
      const p0 = from[i], p1 = from[i + 1], p2 = from[i + 2], p3 = from[i + 3];
      words[w] = (p0 & 0xffffff) | (p1 << 24);
      words[w + 1] = ((p1 >>> 8) & 0xffff) | (p2 << 16);
      words[w + 2] = ((p2 >>> 16) & 0xff) | (p3 << 8);
    }
  }
  for (let from = 4 * (first + i), at = to + 3 * i; i < count; i++, from += 4, at += 3) {
    memory[at] = pixels[from];
    memory[at + 1] = pixels[from + 1];
    memory[at + 2] = pixels[from + 2];
  }
}

function unpackRgb(memory, from, pixels, first, count) {
  let i = 0;
  if (pixels.byteOffset % 4 === 0 && from % 4 === 0) {
    const to = new Uint32Array(pixels.buffer, pixels.byteOffset + 4 * first, count);
    const words = new Uint32Array(memory.buffer, from, (3 * count) >> 2);
    for (let w = 0; i + 4 <= count; i += 4, w += 3) {
      const w0 = words[w], w1 = words[w + 1], w2 = words[w + 2];
      to[i] = (to[i] & 0xff000000) | (w0 & 0xffffff);
      to[i + 1] = (to[i + 1] & 0xff000000) | (w0 >>> 24) | ((w1 & 0xffff) << 8);
      to[i + 2] = (to[i + 2] & 0xff000000) | (w1 >>> 16) | ((w2 & 0xff) << 16);
      to[i + 3] = (to[i + 3] & 0xff000000) | (w2 >>> 8);
    }
  }
  for (let to = 4 * (first + i), at = from + 3 * i; i < count; i++, to += 4, at += 3) {
    pixels[to] = memory[at];
    pixels[to + 1] = memory[at + 1];
    pixels[to + 2] = memory[at + 2];
  }
}

// The exported functions, bound to one instance of the module.
export function bindCorvel(instance) {
  const wasm = instance.exports;
  const bytes = () => new Uint8Array(wasm.memory.buffer);

  function allocate(size) {
    const address = wasm.malloc(size);
    if (address === 0) throw new Error("corvel: the wasm module has no memory left");
    return address;
  }

  let runBuffer = 0;
  function runScratch() {
    if (runBuffer === 0) runBuffer = allocate(3 * RUN_PIXELS);
    return runBuffer;
  }

  function createMappingTable(settings, options) {
    const s = toneSettings(settings);
    const o = optionsObject(options, "options");
    const inLevels = integerIn(o.inLevels ?? 256, "inLevels", 1, MAX_LEVELS);
    const outLevels = integerIn(o.outLevels ?? 256, "outLevels", 1, MAX_LEVELS);
    const dark = darkLevels(o.darkTable);

    const size = SETTING_SIZE + 8 * s.curve.length + 2 * DARK_TABLE_LENGTH + 2 * inLevels;
    const record = allocate(size);
    try {
      const points = record + SETTING_SIZE;
      const darkAddress = points + 8 * s.curve.length;
      const table = darkAddress + 2 * DARK_TABLE_LENGTH;
      const view = new DataView(wasm.memory.buffer);
      view.setUint32(record, SETTING_SIZE, true);
      view.setInt32(record + 4, s.brightness, true);
      view.setInt32(record + 8, s.contrast, true);
      view.setFloat32(record + 12, s.gain, true);
      view.setInt8(record + 16, s.gamma);
      view.setUint32(record + 17, s.inputShadow, true);
      view.setUint32(record + 21, s.inputHighlight, true);
      view.setUint32(record + 25, s.outputShadow, true);
      view.setUint32(record + 29, s.outputHighlight, true);
      view.setInt8(record + 33, s.curve.length);
      view.setUint32(record + 34, s.curve.length > 0 ? points : 0, true);
      s.curve.forEach(([x, y], i) => {
        view.setInt32(points + 8 * i, x, true);
        view.setInt32(points + 8 * i + 4, y, true);
      });
      if (dark !== null) dark.forEach((level, i) => view.setUint16(darkAddress + 2 * i, level, true));
      if (!wasm.CreateMappingTable(table, inLevels, outLevels, record, dark !== null ? 1 : 0, darkAddress)) {
        throw new Error("corvel: the wasm module has no memory left");
      }
      // The module's memory is little-endian, as typed arrays are on every
      // engine that runs wasm.
      return new Uint16Array(wasm.memory.buffer.slice(table, table + 2 * inLevels));
    } finally {
      wasm.free(record);
    }
  }

  function adjustHueSaturation(pixels, options) {
    if (!isBytes(pixels)) throw fail(TypeError, "pixels", "must be a Uint8Array or Uint8ClampedArray");
    const o = optionsObject(options, "options");
    if (o.width === undefined) throw fail(TypeError, "width", "is required");
    if (o.height === undefined) throw fail(TypeError, "height", "is required");
    const width = integerIn(o.width, "width", 0, Number.MAX_SAFE_INTEGER);
    const height = integerIn(o.height, "height", 0, Number.MAX_SAFE_INTEGER);
    const channels = o.channels ?? 4;
    if (channels !== 3 && channels !== 4) throw fail(RangeError, "channels", `must be 3 or 4, not ${channels}`);
    const order = o.order ?? "rgb";
    if (typeof order !== "string") throw fail(TypeError, "order", "must be \"rgb\" or \"bgr\"");
    if (order !== "rgb" && order !== "bgr") throw fail(RangeError, "order", `must be "rgb" or "bgr", not "${order}"`);
    const hue = integerIn(o.hue ?? 0, "hue", INT32_MIN, INT32_MAX);
    const saturation = integerIn(o.saturation ?? 0, "saturation", INT32_MIN, INT32_MAX);
    const pixelCount = width * height;
    if (pixels.length !== pixelCount * channels) {
      throw fail(RangeError, "pixels", `holds ${pixels.length} bytes, not width * height * channels = ${pixelCount * channels}`);
    }
    // As the library: nothing to do leaves the buffer untouched.
    if ((hue === 0 && saturation === 0) || pixelCount === 0) return pixels;

    const bgrOrder = order === "bgr" ? 1 : 0;
    const scratch = runScratch();
    // The library's pixels have no gaps, so the image is one run of pixels,
    // taken in runs of at most RUN_PIXELS; an RGBA run is packed to RGB and
    // back, its alpha left where it is.
    for (let first = 0; first < pixelCount; first += RUN_PIXELS) {
      const count = Math.min(RUN_PIXELS, pixelCount - first);
      const memory = bytes();
      if (channels === 3) {
        memory.set(pixels.subarray(3 * first, 3 * (first + count)), scratch);
      } else {
        packRgb(pixels, first, count, memory, scratch);
      }
      wasm.HueSaturationAdjustment(scratch, bgrOrder, count, 1, hue, saturation);
      if (channels === 3) {
        pixels.set(memory.subarray(scratch, scratch + 3 * count), 3 * first);
      } else {
        unpackRgb(memory, scratch, pixels, first, count);
      }
    }
    return pixels;
  }

  return { createMappingTable, adjustHueSaturation };
}

// Each colour sample becomes table[sample]; alpha (the last of 2 or 4
// channels) stays as it is. 8-bit samples take a table of 256 entries within
// 0..255 (256 output levels), 16-bit samples one of 65536 entries.
export function applyTable(pixels, table, options) {
  if (!(table instanceof Uint16Array)) throw fail(TypeError, "table", "must be a Uint16Array");
  const o = optionsObject(options, "options");
  const channels = o.channels ?? 4;
  if (![1, 2, 3, 4].includes(channels)) throw fail(RangeError, "channels", `must be 1, 2, 3 or 4, not ${channels}`);
  let levels;
  if (isBytes(pixels)) {
    levels = 256;
  } else if (pixels instanceof Uint16Array) {
    levels = 65536;
  } else {
    throw fail(TypeError, "pixels", "must be a Uint8Array, Uint8ClampedArray or Uint16Array");
  }
  if (table.length !== levels) {
    throw fail(RangeError, "table", `must have ${levels} entries for these samples, not ${table.length}`);
  }
  if (levels === 256 && table.some((level) => level > 255)) {
    throw fail(RangeError, "table", "has levels above 255: make it with outLevels 256 for 8-bit samples");
  }
  if (pixels.length % channels !== 0) {
    throw fail(RangeError, "pixels", `holds ${pixels.length} samples, not a multiple of channels = ${channels}`);
  }
  const colours = channels === 2 || channels === 4 ? channels - 1 : channels;
  if (colours === channels) {
    for (let i = 0; i < pixels.length; i++) pixels[i] = table[pixels[i]];
  } else {
    for (let i = 0; i < pixels.length; i += channels) {
      for (let c = 0; c < colours; c++) pixels[i + c] = table[pixels[i + c]];
    }
  }
  return pixels;
}

// Whether this engine runs wasm SIMD128: validates the smallest module that
// uses it (i8x16.splat, i8x16.popcnt).
export function engineHasSimd() {
  return WebAssembly.validate(new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
  ]));
}

// Loads dist/NAME beside this package: from the file system under Node, by
// fetch elsewhere (pages and workers).
export async function loadModule(name) {
  const url = new URL(`../dist/${name}`, import.meta.url);
  let source;
  if (url.protocol === "file:") {
    const { readFile } = await import("node:fs/promises");
    source = await readFile(url);
  } else {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`corvel: cannot load ${url}: ${response.status}`);
    source = await response.arrayBuffer();
  }
  const { instance } = await WebAssembly.instantiate(source, {
    // The module tells when its memory grows; views are made afresh anyway.
    env: { emscripten_notify_memory_growth() {} },
  });
  instance.exports._initialize();
  return instance;
}
