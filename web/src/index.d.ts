// Types of the corvel package (both entry points, "corvel" and "corvel/no-simd";
// "corvel/load" has load.d.ts).

/** One tone-curve control point on the 0..255 scale: [x, y] or {x, y}. */
export type CurvePoint = readonly [x: number, y: number] | { readonly x: number; readonly y: number };

/** The tone settings; every field is optional and defaults to neutral. */
export interface ToneSettings {
  /** Signed offset on the 0..255 scale, a 32-bit integer. Default 0. */
  brightness?: number;
  /** Signed 32-bit integer: below 0 compresses, above 0 stretches. Default 0. */
  contrast?: number;
  /** Factor on every level, taken as a 32-bit float: finite, within its range. Default 1. */
  gain?: number;
  /**
   * Gamma, in steps of 0.1 within -12.8..12.7 (the library holds it in
   * tenths, as a signed byte): each level between the input black and white
   * points becomes t^(1/gamma) of the range. 1 (the default) is neutral, above
   * 1 lightens the mid-tones, below 1 darkens them. 0 is not neutral: it makes
   * every level below the input white point black. Negative values send the
   * levels past white: a 256-level table comes out all white but for its
   * darkest entries, deeper tables wrap around.
   */
  gamma?: number;
  /** Input black point, 0..255 scale (an unsigned 32-bit integer). Default 0. */
  inputShadow?: number;
  /** Input white point. Default 255. */
  inputHighlight?: number;
  /** Output black point. Default 0. */
  outputShadow?: number;
  /** Output white point. Default 255. */
  outputHighlight?: number;
  /** 0 to 10 control points of a tone curve; none for no curve. */
  curve?: readonly CurvePoint[];
}

export interface TableOptions {
  /** Number of input levels and of table entries, 1..65536. Default 256. */
  inLevels?: number;
  /** Number of output levels, 1..65536. Default 256. */
  outLevels?: number;
  /** 32 levels (0..255 scale) for the darkest gamma steps of 256-level tables. */
  darkTable?: ArrayLike<number>;
}

export interface HueSaturationOptions {
  width: number;
  height: number;
  /** 4 for RGBA (a canvas ImageData; alpha is left alone) or 3. Default 4. */
  channels?: 3 | 4;
  /** Byte order of the colour channels. Default "rgb". */
  order?: "rgb" | "bgr";
  /** Degrees added to every hue, a 32-bit integer taken modulo 360. Default 0. */
  hue?: number;
  /** Saturation change in 1/200 of the full range (200: full, -200: grey). Default 0. */
  saturation?: number;
}

/** Samples: 8-bit in bytes, 16-bit in a Uint16Array. */
export type Samples = Uint8Array | Uint8ClampedArray | Uint16Array;

export interface ToneImageOptions {
  /** Samples per pixel. Default 4. */
  channels?: 1 | 2 | 3 | 4;
  /** Bits per sample of the result. Default: the input's (8 for bytes, 16 for a Uint16Array). */
  depth?: 8 | 16;
  /**
   * Whether the last channel is alpha, which is never toned (a change of
   * depth rescales it). Default: true for 2 and 4 channels; true needs 2 or more.
   */
  alpha?: boolean;
}

/** As ToneImageOptions; a `depth` other than the samples' gives a new array. */
export type ApplyTableOptions = ToneImageOptions;

export interface HueImageOptions {
  /** 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA). Default 4. */
  channels?: 1 | 2 | 3 | 4;
  /** Byte order of the colour channels. Default "rgb". */
  order?: "rgb" | "bgr";
  /** Degrees added to every hue, a 32-bit integer taken modulo 360. Default 0. */
  hue?: number;
  /** Saturation change in 1/200 of the full range (200: full, -200: grey). Default 0. */
  saturation?: number;
}

/** Whether this entry point runs the module built with wasm SIMD128. */
export const simd: boolean;

/**
 * The tone table of the settings: entry i is the output level of input level i.
 * Throws TypeError or RangeError, naming the field, for invalid arguments.
 */
export function createMappingTable(settings?: ToneSettings, options?: TableOptions): Uint16Array;

/**
 * Rotates the hue and shifts the saturation of every pixel in place, with the
 * same bytes as the native library; returns `pixels`. Throws TypeError or
 * RangeError, naming the field, for invalid arguments.
 */
export function adjustHueSaturation<T extends Uint8Array | Uint8ClampedArray>(
  pixels: T,
  options: HueSaturationOptions,
): T;

/**
 * The tone settings applied to every colour sample, as `corvel tone` does:
 * a table of 2^depth levels at the same depth, of 65536 levels across depths
 * (8-bit samples read it at v * 257, 16-bit results are rounded to 8 bits as
 * (v * 255 + 32767) / 65535). Alpha is never toned; a change of depth
 * rescales it the same way. Returns a new array, of bytes for depth 8 and a
 * Uint16Array for depth 16.
 */
export function toneImage(pixels: Uint16Array, settings?: ToneSettings,
  options?: ToneImageOptions & { depth?: 16 }): Uint16Array;
export function toneImage(pixels: Uint8Array | Uint8ClampedArray, settings?: ToneSettings,
  options?: ToneImageOptions & { depth?: 8 }): Uint8Array;
export function toneImage(pixels: Samples, settings: ToneSettings | undefined,
  options: ToneImageOptions & { depth: 8 }): Uint8Array;
export function toneImage(pixels: Samples, settings: ToneSettings | undefined,
  options: ToneImageOptions & { depth: 16 }): Uint16Array;
export function toneImage(pixels: Samples, settings?: ToneSettings, options?: ToneImageOptions): Uint8Array | Uint16Array;

/**
 * Replaces every colour sample by its entry of `table`. At the samples' own
 * depth it works in place and returns `pixels`: 8-bit samples need a table
 * of 256 entries within 0..255 (made with outLevels 256), 16-bit samples one
 * of 65536 entries. With another `depth` the table has 65536 entries (made
 * with inLevels and outLevels 65536) and a new array is returned, as
 * toneImage makes it.
 */
export function applyTable<T extends Uint16Array>(pixels: T, table: Uint16Array,
  options?: ApplyTableOptions & { depth?: 16 }): T;
export function applyTable<T extends Uint8Array | Uint8ClampedArray>(pixels: T, table: Uint16Array,
  options?: ApplyTableOptions & { depth?: 8 }): T;
export function applyTable(pixels: Uint8Array | Uint8ClampedArray, table: Uint16Array,
  options: ApplyTableOptions & { depth: 16 }): Uint16Array;
export function applyTable(pixels: Uint16Array, table: Uint16Array,
  options: ApplyTableOptions & { depth: 8 }): Uint8Array;
export function applyTable(pixels: Samples, table: Uint16Array, options?: ApplyTableOptions): Samples;

/**
 * Hue and saturation as `corvel hue` does them, into a new array of 3
 * channels (RGB) or 4 (RGBA, from grey and alpha or RGBA, alpha kept): grey
 * is made RGB. Takes 8-bit samples.
 */
export function hueImage(pixels: Uint8Array | Uint8ClampedArray, options?: HueImageOptions): Uint8Array;
