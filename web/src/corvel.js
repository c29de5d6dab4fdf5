// The JavaScript face of Corvel's wasm module: checks and converts the
// arguments, moves the samples in and out of the module's memory and calls
// the library's CreateMappingTable and the module's tone and hue jobs (the
// tool's own, so that the bytes are the tool's). It computes nothing of its
// own.

// The record of CreateMappingTable where pointers are 4 bytes wide.
const SETTING_SIZE = 38;
const MAX_CURVE_POINTS = 10;
const MAX_LEVELS = 65536;
const DARK_TABLE_LENGTH = 32;
// Pixels per call of the tone job: few calls, and a few hundred KiB of the
// module's memory whatever the image.
const TONE_RUN_PIXELS = 65536;

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;
const UINT32_MAX = 4294967295;
// The largest finite 32-bit float.
const FLOAT32_MAX = 3.4028234663852886e38;

const TONE_SETTINGS = ["brightness", "contrast", "gain", "gamma", "inputShadow", "inputHighlight",
  "outputShadow", "outputHighlight", "curve"];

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

// One of a few numbers, such as a channel count or a depth.
function oneOf(value, field, allowed) {
  if (typeof value !== "number") throw fail(TypeError, field, `must be a number, not ${typeof value}`);
  if (!allowed.includes(value)) {
    const list = allowed.length === 2 ? allowed.join(" or ") : `${allowed.slice(0, -1).join(", ")} or ${allowed.at(-1)}`;
    throw fail(RangeError, field, `must be ${list}, not ${value}`);
  }
  return value;
}

// An object of named fields, any field not in `known` refused: a misspelt
// option would otherwise be dropped without a word.
function fieldsObject(value, field, known, what, prefix = "") {
  if (value === undefined) return {};
  if (value === null || typeof value !== "object") throw fail(TypeError, field, "must be an object");
  for (const key of Object.keys(value)) {
    if (!known.includes(key)) throw fail(TypeError, `${prefix}${key}`, `is not ${what} (${known.join(", ")})`);
  }
  return value;
}

function isBytes(value) {
  return value instanceof Uint8Array || value instanceof Uint8ClampedArray;
}

// 8 or 16: the bits of the samples of a typed array.
function sampleDepth(pixels) {
  if (isBytes(pixels)) return 8;
  if (pixels instanceof Uint16Array) return 16;
  throw fail(TypeError, "pixels", "must be a Uint8Array, Uint8ClampedArray or Uint16Array");
}

function channelCount(value) {
  return oneOf(value ?? 4, "channels", [1, 2, 3, 4]);
}

// As the tool: the last of 2 or 4 channels is alpha, unless told otherwise.
function alphaOption(value, channels) {
  if (value === undefined) return channels === 2 || channels === 4;
  if (typeof value !== "boolean") throw fail(TypeError, "alpha", `must be true or false, not ${typeof value}`);
  if (value && channels < 2) throw fail(RangeError, "alpha", "needs at least 2 channels, the last being alpha");
  return value;
}

function pixelCount(pixels, channels) {
  if (pixels.length % channels !== 0) {
    throw fail(RangeError, "pixels", `holds ${pixels.length} samples, not a multiple of channels = ${channels}`);
  }
  return pixels.length / channels;
}

function hueShifts(o) {
  const order = o.order ?? "rgb";
  if (typeof order !== "string") throw fail(TypeError, "order", "must be \"rgb\" or \"bgr\"");
  if (order !== "rgb" && order !== "bgr") throw fail(RangeError, "order", `must be "rgb" or "bgr", not "${order}"`);
  return {
    bgr: order === "bgr" ? 1 : 0,
    hue: integerIn(o.hue ?? 0, "hue", INT32_MIN, INT32_MAX),
    saturation: integerIn(o.saturation ?? 0, "saturation", INT32_MIN, INT32_MAX),
  };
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

// The library defines a table for any gain, NaN and the infinities included
// (NaN gives all black); as the tool's --gain, only a finite 32-bit float is
// taken, so that a gain computed from a bad input fails loudly.
function gainFactor(gain) {
  if (typeof gain !== "number") throw fail(TypeError, "settings.gain", `must be a number, not ${typeof gain}`);
  if (!Number.isFinite(gain) || Math.abs(gain) > FLOAT32_MAX) {
    throw fail(RangeError, "settings.gain", `must be a finite number within the 32-bit float range, not ${gain}`);
  }
  return gain;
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
      ({ x, y } = fieldsObject(point, field, ["x", "y"], "a field of a point", `${field}.`));
    } else {
      throw fail(TypeError, field, "must be [x, y] or {x, y}");
    }
    return [integerIn(x, `${field}.x`, INT32_MIN, INT32_MAX), integerIn(y, `${field}.y`, INT32_MIN, INT32_MAX)];
  });
}

function toneSettings(settings) {
  const s = fieldsObject(settings, "settings", TONE_SETTINGS, "a tone setting", "settings.");
  return {
    brightness: integerIn(s.brightness ?? 0, "settings.brightness", INT32_MIN, INT32_MAX),
    contrast: integerIn(s.contrast ?? 0, "settings.contrast", INT32_MIN, INT32_MAX),
    gain: gainFactor(s.gain ?? 1),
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

// A new array of `count` samples of `depth` bits.
function samplesOf(depth, count) {
  return depth === 8 ? new Uint8Array(count) : new Uint16Array(count);
}

// The exported functions, bound to one instance of the module.
export function bindCorvel(instance) {
  const wasm = instance.exports;
  const noMemory = () => new Error("corvel: the wasm module has no memory left");
  // Views of the module's memory, made afresh after every allocation: the
  // memory's buffer changes when it grows.
  const view = (depth, address, count) => depth === 8
    ? new Uint8Array(wasm.memory.buffer, address, count)
    : new Uint16Array(wasm.memory.buffer, address, count);

  // Addresses of blocks of these sizes in bytes, freed by `release`; none
  // left allocated when one fails.
  function allocate(...sizes) {
    const addresses = [];
    for (const size of sizes) {
      const address = wasm.malloc(size);
      if (address === 0) {
        release(addresses);
        throw noMemory();
      }
      addresses.push(address);
    }
    return addresses;
  }
  function release(addresses) {
    for (const address of addresses) wasm.free(address);
  }

  // CreateMappingTable into the module's memory: the address of the table
  // (inLevels entries) in a block that the caller releases.
  function buildTable(s, inLevels, outLevels, dark) {
    const size = SETTING_SIZE + 8 * s.curve.length + 2 * DARK_TABLE_LENGTH + 2 * inLevels;
    const blocks = allocate(size);
    const record = blocks[0];
    const points = record + SETTING_SIZE;
    const darkAddress = points + 8 * s.curve.length;
    // Table entries are 16-bit: an even address.
    const table = darkAddress + 2 * DARK_TABLE_LENGTH;
    const data = new DataView(wasm.memory.buffer);
    data.setUint32(record, SETTING_SIZE, true);
    data.setInt32(record + 4, s.brightness, true);
    data.setInt32(record + 8, s.contrast, true);
    data.setFloat32(record + 12, s.gain, true);
    data.setInt8(record + 16, s.gamma);
    data.setUint32(record + 17, s.inputShadow, true);
    data.setUint32(record + 21, s.inputHighlight, true);
    data.setUint32(record + 25, s.outputShadow, true);
    data.setUint32(record + 29, s.outputHighlight, true);
    data.setInt8(record + 33, s.curve.length);
    data.setUint32(record + 34, s.curve.length > 0 ? points : 0, true);
    s.curve.forEach(([x, y], i) => {
      data.setInt32(points + 8 * i, x, true);
      data.setInt32(points + 8 * i + 4, y, true);
    });
    if (dark !== null) dark.forEach((level, i) => data.setUint16(darkAddress + 2 * i, level, true));
    if (!wasm.CreateMappingTable(table, inLevels, outLevels, record, dark !== null ? 1 : 0, darkAddress)) {
      release(blocks);
      throw noMemory();
    }
    return { blocks, table };
  }

  // The tone job on `pixels` (inDepth bits) into `out` (outDepth bits; may
  // be pixels at the same depth), in runs through the module's memory, with
  // the table at `table` there.
  function toneRuns(table, pixels, inDepth, out, outDepth, channels, alpha) {
    const count = pixels.length / channels;
    const run = Math.min(TONE_RUN_PIXELS, count) * channels;
    const blocks = allocate(run * inDepth / 8, run * outDepth / 8);
    try {
      const [from, to] = blocks;
      const source = view(inDepth, from, run);
      const target = view(outDepth, to, run);
      for (let first = 0; first < pixels.length; first += run) {
        const length = Math.min(run, pixels.length - first);
        source.set(pixels.subarray(first, first + length));
        wasm.corvel_tone_samples(table, from, inDepth, to, outDepth, length / channels, channels, alpha ? 1 : 0);
        out.set(length === run ? target : target.subarray(0, length), first);
      }
    } finally {
      release(blocks);
    }
    return out;
  }

  // The hue job on 8-bit `pixels` of `channels` (alpha last when `alpha`)
  // into `out` of 3 or 4 channels (may be pixels for RGB and RGBA).
  function hueRuns(pixels, channels, alpha, out, shifts) {
    const outChannels = alpha ? 4 : 3;
    const count = pixels.length / channels;
    if (count === 0) return out;
    const runPixels = Math.min(wasm.corvel_hue_run_pixels(), count);
    const blocks = allocate(runPixels * channels, runPixels * outChannels);
    try {
      const [from, to] = blocks;
      const source = view(8, from, runPixels * channels);
      const target = view(8, to, runPixels * outChannels);
      for (let first = 0; first < count; first += runPixels) {
        const pixelsHere = Math.min(runPixels, count - first);
        source.set(pixels.subarray(first * channels, (first + pixelsHere) * channels));
        if (!wasm.corvel_hue_samples(from, channels, alpha ? 1 : 0, to, pixelsHere, shifts.bgr, shifts.hue,
          shifts.saturation)) {
          throw new Error("corvel: the hue and saturation adjustment failed");
        }
        out.set(target.subarray(0, pixelsHere * outChannels), first * outChannels);
      }
    } finally {
      release(blocks);
    }
    return out;
  }

  function createMappingTable(settings, options) {
    const s = toneSettings(settings);
    const o = fieldsObject(options, "options", ["inLevels", "outLevels", "darkTable"], "an option");
    const inLevels = integerIn(o.inLevels ?? 256, "inLevels", 1, MAX_LEVELS);
    const outLevels = integerIn(o.outLevels ?? 256, "outLevels", 1, MAX_LEVELS);
    const dark = darkLevels(o.darkTable);
    const { blocks, table } = buildTable(s, inLevels, outLevels, dark);
    try {
      return new Uint16Array(wasm.memory.buffer.slice(table, table + 2 * inLevels));
    } finally {
      release(blocks);
    }
  }

  function toneImage(pixels, settings, options) {
    const inDepth = sampleDepth(pixels);
    const s = toneSettings(settings);
    const o = fieldsObject(options, "options", ["channels", "depth", "alpha"], "an option");
    const channels = channelCount(o.channels);
    const outDepth = oneOf(o.depth ?? inDepth, "depth", [8, 16]);
    const alpha = alphaOption(o.alpha, channels);
    pixelCount(pixels, channels);
    const out = samplesOf(outDepth, pixels.length);
    if (pixels.length === 0) return out;
    const levels = wasm.corvel_tone_table_levels(inDepth, outDepth);
    const { blocks, table } = buildTable(s, levels, levels, null);
    try {
      return toneRuns(table, pixels, inDepth, out, outDepth, channels, alpha);
    } finally {
      release(blocks);
    }
  }

  function applyTable(pixels, table, options) {
    if (!(table instanceof Uint16Array)) throw fail(TypeError, "table", "must be a Uint16Array");
    const inDepth = sampleDepth(pixels);
    const o = fieldsObject(options, "options", ["channels", "depth", "alpha"], "an option");
    const channels = channelCount(o.channels);
    const outDepth = oneOf(o.depth ?? inDepth, "depth", [8, 16]);
    const alpha = alphaOption(o.alpha, channels);
    const levels = wasm.corvel_tone_table_levels(inDepth, outDepth);
    if (table.length !== levels) {
      const samples = inDepth === outDepth ? "these samples" : `${inDepth}-bit samples to ${outDepth} bits`;
      throw fail(RangeError, "table", `must have ${levels} entries for ${samples}, not ${table.length}`);
    }
    if (inDepth === 8 && outDepth === 8 && table.some((level) => level > 255)) {
      throw fail(RangeError, "table", "has levels above 255: make it with outLevels 256 for 8-bit samples");
    }
    pixelCount(pixels, channels);
    const out = inDepth === outDepth ? pixels : samplesOf(outDepth, pixels.length);
    if (pixels.length === 0) return out;
    const [address] = allocate(2 * levels);
    try {
      view(16, address, levels).set(table);
      return toneRuns(address, pixels, inDepth, out, outDepth, channels, alpha);
    } finally {
      wasm.free(address);
    }
  }

  function adjustHueSaturation(pixels, options) {
    if (!isBytes(pixels)) throw fail(TypeError, "pixels", "must be a Uint8Array or Uint8ClampedArray");
    const o = fieldsObject(options, "options", ["width", "height", "channels", "order", "hue", "saturation"],
      "an option");
    if (o.width === undefined) throw fail(TypeError, "width", "is required");
    if (o.height === undefined) throw fail(TypeError, "height", "is required");
    const width = integerIn(o.width, "width", 0, Number.MAX_SAFE_INTEGER);
    const height = integerIn(o.height, "height", 0, Number.MAX_SAFE_INTEGER);
    const channels = oneOf(o.channels ?? 4, "channels", [3, 4]);
    const shifts = hueShifts(o);
    const count = width * height;
    if (pixels.length !== count * channels) {
      throw fail(RangeError, "pixels", `holds ${pixels.length} bytes, not width * height * channels = ${count * channels}`);
    }
    // As the library: nothing to do leaves the buffer untouched.
    if (shifts.hue === 0 && shifts.saturation === 0) return pixels;
    return hueRuns(pixels, channels, channels === 4, pixels, shifts);
  }

  function hueImage(pixels, options) {
    if (!isBytes(pixels)) {
      const message = pixels instanceof Uint16Array
        ? "must be 8-bit (a Uint8Array or Uint8ClampedArray): make 16-bit samples 8-bit with toneImage(pixels, {}, { depth: 8 })"
        : "must be a Uint8Array or Uint8ClampedArray";
      throw fail(TypeError, "pixels", message);
    }
    const o = fieldsObject(options, "options", ["channels", "order", "hue", "saturation"], "an option");
    const channels = channelCount(o.channels);
    const shifts = hueShifts(o);
    const alpha = channels === 2 || channels === 4;
    const out = new Uint8Array(pixelCount(pixels, channels) * (alpha ? 4 : 3));
    return hueRuns(pixels, channels, alpha, out, shifts);
  }

  return { createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage };
}

// Whether this engine runs wasm SIMD128: validates the smallest module that
// uses it (i8x16.splat, i8x16.popcnt).
export function engineHasSimd() {
  return WebAssembly.validate(new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
  ]));
}

// The bytes of a module given as a URL (fetched; a file: URL read from the
// file system where the engine is Node) or as the bytes themselves. No
// `import` of Node's modules here: bundlers for browsers would stop on it.
async function moduleBytes(source, field) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  if (typeof source !== "string" && !(source instanceof URL)) {
    throw fail(TypeError, field, "must be a URL, a string or the module's bytes (an ArrayBuffer or a typed array)");
  }
  let url;
  try {
    url = new URL(source, globalThis.location?.href);
  } catch {
    throw fail(TypeError, field, `is not a URL: ${source}`);
  }
  if (url.protocol === "file:") {
    const fs = globalThis.process?.getBuiltinModule?.("node:fs/promises");
    if (fs === undefined) {
      throw new Error(`corvel: cannot read ${source} here: under Node before 20.16, import "corvel" itself`);
    }
    return fs.readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`corvel: cannot load ${url}: ${response.status} ${response.statusText}`.trimEnd());
  return response.arrayBuffer();
}

// An instance of the module's bytes, started (also for the benchmarks, which
// call its exports directly).
export async function instantiate(bytes) {
  const { instance } = await WebAssembly.instantiate(bytes, {
    // The module tells when its memory grows; views are made afresh anyway.
    env: { emscripten_notify_memory_growth() {} },
    // Where the C++ runtime would abort (an allocation the module makes for
    // itself failing, which its exports avoid): an error instead.
    wasi_snapshot_preview1: {
      proc_exit() {
        throw new Error("corvel: the wasm module stopped (out of memory)");
      },
    },
  });
  instance.exports._initialize();
  return instance;
}

// Corvel on a module of the caller's choosing: `simd` (dist/corvel-simd.wasm)
// where the engine runs wasm SIMD128, else `plain` (dist/corvel.wasm). Each
// is a URL or the module's bytes; only the one taken is fetched.
export async function loadCorvel(modules) {
  const m = fieldsObject(modules, "modules", ["simd", "plain"], "a module", "modules.");
  if (m.simd === undefined && m.plain === undefined) {
    throw fail(TypeError, "modules", "must give simd (dist/corvel-simd.wasm), plain (dist/corvel.wasm) or both");
  }
  const simd = m.simd !== undefined && engineHasSimd();
  if (!simd && m.plain === undefined) {
    throw fail(TypeError, "modules.plain", "is needed: this engine does not run wasm SIMD128");
  }
  const field = simd ? "modules.simd" : "modules.plain";
  const instance = await instantiate(await moduleBytes(simd ? m.simd : m.plain, field));
  return { simd, ...bindCorvel(instance) };
}
