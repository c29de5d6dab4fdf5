// The package under Node: hand-worked values through both builds of the
// module, RGBA with alpha untouched, long images across the runs the
// binding cuts them into, and every argument error naming its field.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import * as withSimd from "corvel";
import * as noSimd from "corvel/no-simd";

const builds = [
  ["auto", withSimd],
  ["no-simd", noSimd],
];

// Hand-worked single pixels (red, green, blue in; out), hue and saturation.
const pixels = [
  { bytes: [255, 0, 0], hue: 120, saturation: 0, out: [0, 255, 0] },
  { bytes: [128, 128, 128], hue: 90, saturation: 100, out: [128, 191, 64] },
  { bytes: [200, 100, 50], hue: 0, saturation: -100, out: [137, 120, 112] },
  { bytes: [10, 20, 30], hue: 360, saturation: 0, out: [9, 20, 30] },
  // 105 needs the float constant for 1/60, 67 the one for 0.0005.
  { bytes: [92, 15, 240], hue: -116, saturation: 0, out: [14, 240, 105] },
  { bytes: [68, 236, 235], hue: 29, saturation: 0, out: [67, 157, 236] },
];

// A reproducible image of any size.
function noise(length, seed) {
  const out = new Uint8Array(length);
  let x = seed >>> 0;
  for (let i = 0; i < length; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

for (const [name, corvel] of builds) {
  describe(`${name} build`, () => {
    test("tone tables: gamma 2.2, 1, 0 and -1 on 8 bits, and neutral settings onto 1024 levels", () => {
      const table = corvel.createMappingTable({ gamma: 2.2 });
      assert.ok(table instanceof Uint16Array);
      const samples = [0, 1, 2, 8, 16, 32, 64, 128, 192, 254, 255];
      assert.deepEqual(samples.map((i) => table[i]), [0, 20, 28, 52, 72, 99, 136, 186, 224, 254, 255]);
      // Gamma 0 is no neutral value: every level below the white point goes
      // black; -1 (exponent -1) sends every level but 0 past white.
      const ramp = Array.from({ length: 256 }, (_, i) => i);
      assert.deepEqual(Array.from(corvel.createMappingTable({ gamma: 0 })), ramp.map((i) => (i === 255 ? 255 : 0)));
      assert.deepEqual(Array.from(corvel.createMappingTable({ gamma: -1 })), ramp.map((i) => (i === 0 ? 0 : 255)));
      assert.deepEqual(Array.from(corvel.createMappingTable({ gamma: 1 })), ramp);
      const wide = corvel.createMappingTable({}, { outLevels: 1024 });
      assert.equal(wide.length, 256);
      assert.deepEqual(Array.from(wide), Array.from(wide, (_, i) => 4 * i + 2));
    });

    test("curve points as pairs or objects, and a dark table, reach the record", () => {
      const asPairs = corvel.createMappingTable({ curve: [[64, 48], [128, 146], [192, 222]] });
      const asObjects = corvel.createMappingTable({ curve: [{ x: 64, y: 48 }, { x: 128, y: 146 }, { x: 192, y: 222 }] });
      assert.deepEqual(asObjects, asPairs);
      assert.notDeepEqual(asPairs, corvel.createMappingTable({}));
      // The dark end below 1/8 of the gamma curve comes from the table.
      const dark = Array.from({ length: 32 }, () => 0);
      const withDark = corvel.createMappingTable({ gamma: 2.2 }, { darkTable: dark });
      const plain = corvel.createMappingTable({ gamma: 2.2 });
      assert.equal(withDark[1], 0);
      assert.equal(plain[1], 20);
      assert.deepEqual(withDark.subarray(128), plain.subarray(128));
    });

    test("single pixels, red first, blue first and with alpha", () => {
      for (const { bytes, hue, saturation, out } of pixels) {
        const rgb = new Uint8Array(bytes);
        corvel.adjustHueSaturation(rgb, { width: 1, height: 1, channels: 3, hue, saturation });
        assert.deepEqual(Array.from(rgb), out, `${bytes} hue ${hue} saturation ${saturation}`);

        const bgr = new Uint8Array([...bytes].reverse());
        corvel.adjustHueSaturation(bgr, { width: 1, height: 1, channels: 3, order: "bgr", hue, saturation });
        assert.deepEqual(Array.from(bgr), [...out].reverse());

        const rgba = new Uint8ClampedArray([...bytes, 77]);
        const result = corvel.adjustHueSaturation(rgba, { width: 1, height: 1, hue, saturation });
        assert.equal(result, rgba, "adjusts in place");
        assert.deepEqual(Array.from(rgba), [...out, 77]);
      }
    });

    test("long RGBA images equal the same pixels as RGB, alpha untouched", () => {
      // Several runs of the binding, the last one short; a pixel count that
      // is no multiple of four, and an RGBA view at an odd address.
      for (const { width, height, offset } of [{ width: 200, height: 300, offset: 0 }, { width: 201, height: 299, offset: 1 }]) {
        const rgba = noise(offset + 4 * width * height, 5).subarray(offset);
        const rgb = new Uint8Array(3 * width * height);
        for (let i = 0; i < width * height; i++) rgb.set(rgba.subarray(4 * i, 4 * i + 3), 3 * i);
        const alpha = rgba.filter((_, i) => i % 4 === 3);
        corvel.adjustHueSaturation(rgba, { width, height, hue: -75, saturation: 30 });
        corvel.adjustHueSaturation(rgb, { width, height, channels: 3, hue: -75, saturation: 30 });
        for (let i = 0; i < width * height; i++) {
          assert.deepEqual(rgba.subarray(4 * i, 4 * i + 3), rgb.subarray(3 * i, 3 * i + 3), `pixel ${i}`);
          assert.equal(rgba[4 * i + 3], alpha[i]);
        }
      }
    });

    // Neutral settings, worked by hand: at the same depth every level stays;
    // up, v * 257; down, (v * 255 + 32767) / 65535; alpha likewise, whatever
    // the table.
    test("tone across depths: neutral levels and alpha, by toneImage and applyTable", () => {
      const up = new Uint8Array([0, 1, 128, 255]);
      const down = new Uint16Array([128, 129, 32896, 65535]);
      assert.deepEqual(corvel.toneImage(up, {}, { channels: 1 }), up);
      assert.deepEqual(corvel.toneImage(down, {}, { channels: 1 }), down);
      assert.deepEqual(corvel.toneImage(up, {}, { channels: 1, depth: 16 }), new Uint16Array([0, 257, 32896, 65535]));
      assert.deepEqual(corvel.toneImage(down, {}, { channels: 1, depth: 8 }), new Uint8Array([0, 1, 128, 255]));
      const identity = Uint16Array.from({ length: 65536 }, (_, i) => i);
      const inverse = Uint16Array.from({ length: 65536 }, (_, i) => 65535 - i);
      assert.deepEqual(corvel.applyTable(up, identity, { channels: 1, depth: 16 }), new Uint16Array([0, 257, 32896, 65535]));
      assert.deepEqual(corvel.applyTable(down, identity, { channels: 1, depth: 8 }), new Uint8Array([0, 1, 128, 255]));
      // Grey and alpha (the default for 2 channels): the inverting table
      // turns the grey over and leaves alpha to the change of depth alone.
      const greyAlpha = new Uint8Array([0, 1, 128, 255, 255, 128]);
      assert.deepEqual(corvel.applyTable(greyAlpha, inverse, { channels: 2, depth: 16 }),
        new Uint16Array([65535, 257, 32639, 65535, 0, 32896]));
      assert.deepEqual(corvel.toneImage(greyAlpha, { contrast: -127 }, { channels: 2 }).filter((_, i) => i % 2),
        new Uint8Array([1, 255, 128]));
      assert.deepEqual(corvel.applyTable(new Uint16Array([0, 129, 65535, 32896]), inverse, { channels: 2, depth: 8 }),
        new Uint8Array([255, 1, 0, 128]));
      // RGBA: alpha last; alpha: false tones it as a colour.
      const rgba = new Uint8Array([1, 128, 255, 1]);
      assert.deepEqual(corvel.applyTable(rgba, inverse, { depth: 16 }), new Uint16Array([65278, 32639, 0, 257]));
      assert.deepEqual(corvel.applyTable(rgba, inverse, { depth: 16, alpha: false }), new Uint16Array([65278, 32639, 0, 65278]));
      assert.deepEqual(corvel.applyTable(new Uint8Array([9, 9]), inverse, { channels: 2, alpha: false, depth: 16 }),
        new Uint16Array([63222, 63222]));
      // At the same depth applyTable works in place, across depths not.
      const same = new Uint8Array([3, 4]);
      assert.equal(corvel.applyTable(same, corvel.createMappingTable({}), { channels: 1 }), same);
      assert.notEqual(corvel.applyTable(same, identity, { channels: 1, depth: 16 }), same);
    });

    test("long images through several tone runs equal their pieces toned alone", () => {
      // 150001 pixels: two full runs of the binding and a short one.
      const count = 150001;
      const settings = { gamma: 1.6, contrast: 30 };
      for (const [channels, depth, outDepth] of [[3, 8, 16], [2, 16, 8], [4, 8, 8]]) {
        const bytes = noise(count * channels * depth / 8, channels + depth);
        const samples = depth === 8 ? bytes : new Uint16Array(bytes.buffer);
        const whole = corvel.toneImage(samples, settings, { channels, depth: outDepth });
        const piece = 1000 * channels;
        for (let first = 0; first < samples.length; first += piece) {
          const part = corvel.toneImage(samples.subarray(first, first + piece), settings, { channels, depth: outDepth });
          assert.deepEqual(whole.subarray(first, first + piece), part, `${channels} channels, from sample ${first}`);
        }
        const levels = depth === outDepth ? 256 : 65536;
        const table = corvel.createMappingTable(settings, { inLevels: levels, outLevels: levels });
        assert.deepEqual(corvel.applyTable(samples.slice(), table, { channels, depth: outDepth }), whole);
      }
    });

    test("hueImage: grey made RGB, alpha kept, colour adjusted", () => {
      assert.deepEqual(corvel.hueImage(new Uint8Array([0, 77, 200]), { channels: 1, hue: 90 }),
        new Uint8Array([0, 0, 0, 77, 77, 77, 200, 200, 200]));
      assert.deepEqual(corvel.hueImage(new Uint8Array([77, 9, 200, 250]), { channels: 2, hue: 90 }),
        new Uint8Array([77, 77, 77, 9, 200, 200, 200, 250]));
      for (const { bytes, hue, saturation, out } of pixels) {
        assert.deepEqual(corvel.hueImage(new Uint8Array(bytes), { channels: 3, hue, saturation }), new Uint8Array(out));
        assert.deepEqual(corvel.hueImage(new Uint8ClampedArray([...bytes, 3]), { hue, saturation }),
          new Uint8Array([...out, 3]));
      }
      // The input stays as it was.
      const input = new Uint8Array([255, 0, 0, 9]);
      corvel.hueImage(input, { hue: 120 });
      assert.deepEqual(input, new Uint8Array([255, 0, 0, 9]));
    });

    test("nothing to do leaves the buffer alone", () => {
      const image = noise(12, 9);
      const before = image.slice();
      corvel.adjustHueSaturation(image, { width: 3, height: 1, hue: 0, saturation: 0 });
      corvel.adjustHueSaturation(new Uint8Array(0), { width: 0, height: 5, hue: 40 });
      assert.deepEqual(image, before);
    });
  });
}

test("both builds give the same bytes on a large image", () => {
  const width = 512;
  const height = 512;
  for (const [hue, saturation] of [[120, 0], [-200, -60], [17, 1000]]) {
    const a = noise(4 * width * height, hue & 255);
    const b = a.slice();
    withSimd.adjustHueSaturation(a, { width, height, hue, saturation });
    noSimd.adjustHueSaturation(b, { width, height, hue, saturation });
    assert.ok(Buffer.from(a).equals(Buffer.from(b)), `hue ${hue} saturation ${saturation}`);
  }
});

test("applyTable maps colour samples and leaves alpha", () => {
  const table = withSimd.createMappingTable({ gamma: 2.2 });
  const rgba = new Uint8ClampedArray([0, 1, 2, 1, 8, 16, 32, 16]);
  withSimd.applyTable(rgba, table);
  assert.deepEqual(Array.from(rgba), [0, 20, 28, 1, 52, 72, 99, 16]);
  const grey = new Uint8Array([64, 128, 192]);
  withSimd.applyTable(grey, table, { channels: 1 });
  assert.deepEqual(Array.from(grey), [136, 186, 224]);
  // 16-bit grey and alpha through a table that turns every level over.
  const deep = new Uint16Array([0, 65535, 1000, 7]);
  const inverse = Uint16Array.from({ length: 65536 }, (_, i) => 65535 - i);
  withSimd.applyTable(deep, inverse, { channels: 2 });
  assert.deepEqual(Array.from(deep), [65535, 65535, 64535, 7]);
});

test("bad arguments throw TypeError or RangeError naming the field", () => {
  const { createMappingTable, toneImage, applyTable, adjustHueSaturation, hueImage } = withSimd;
  const image = new Uint8Array(4);
  const size = { width: 1, height: 1 };
  const cases = [
    [() => createMappingTable({ brightness: "3" }), TypeError, "settings.brightness"],
    [() => createMappingTable({ contrast: 1.5 }), RangeError, "settings.contrast"],
    [() => createMappingTable({ gain: "2" }), TypeError, "settings.gain"],
    [() => createMappingTable({ gamma: 2.25 }), RangeError, "settings.gamma"],
    [() => createMappingTable({ gamma: 12.8 }), RangeError, "settings.gamma"],
    [() => createMappingTable({ inputShadow: -1 }), RangeError, "settings.inputShadow"],
    [() => createMappingTable({ outputHighlight: 2 ** 32 }), RangeError, "settings.outputHighlight"],
    [() => createMappingTable({ curve: {} }), TypeError, "settings.curve"],
    [() => createMappingTable({ curve: Array(11).fill([1, 1]) }), RangeError, "settings.curve"],
    [() => createMappingTable({ curve: [[1, 2], [3]] }), TypeError, "settings.curve[1]"],
    [() => createMappingTable({ curve: [{ x: 1, y: 2 ** 31 }] }), RangeError, "settings.curve[0].y"],
    [() => createMappingTable(null), TypeError, "settings"],
    [() => createMappingTable({}, { inLevels: 0 }), RangeError, "inLevels"],
    [() => createMappingTable({}, { outLevels: 65537 }), RangeError, "outLevels"],
    [() => createMappingTable({}, { darkTable: new Uint16Array(31) }), RangeError, "darkTable"],
    [() => createMappingTable({}, { darkTable: "dark" }), TypeError, "darkTable"],
    [() => adjustHueSaturation([0, 0, 0, 0], { ...size, hue: 1 }), TypeError, "pixels"],
    [() => adjustHueSaturation(image, { height: 1, hue: 1 }), TypeError, "width"],
    [() => adjustHueSaturation(image, { width: 1, hue: 1 }), TypeError, "height"],
    [() => adjustHueSaturation(image, { width: -1, height: 1 }), RangeError, "width"],
    [() => adjustHueSaturation(image, { ...size, channels: 2 }), RangeError, "channels"],
    [() => adjustHueSaturation(image, { ...size, order: "grb" }), RangeError, "order"],
    [() => adjustHueSaturation(image, { ...size, order: 1 }), TypeError, "order"],
    [() => adjustHueSaturation(image, { ...size, hue: 2 ** 31 }), RangeError, "hue"],
    [() => adjustHueSaturation(image, { ...size, saturation: 0.5 }), RangeError, "saturation"],
    [() => adjustHueSaturation(image, { width: 2, height: 1, hue: 1 }), RangeError, "pixels"],
    [() => applyTable(image, [0, 1]), TypeError, "table"],
    [() => applyTable(image, new Uint16Array(255)), RangeError, "table"],
    [() => applyTable(image, new Uint16Array(256).fill(256)), RangeError, "table"],
    [() => applyTable(new Uint16Array(4), new Uint16Array(256)), RangeError, "table"],
    [() => applyTable(new Float32Array(4), new Uint16Array(256)), TypeError, "pixels"],
    [() => applyTable(image, new Uint16Array(256), { channels: 3 }), RangeError, "pixels"],
    [() => applyTable(image, new Uint16Array(256), { channels: 5 }), RangeError, "channels"],
    [() => applyTable(image, new Uint16Array(256), { depth: 16 }), RangeError, "table"],
    [() => applyTable(image, new Uint16Array(256), { chanels: 4 }), TypeError, "chanels"],
    [() => applyTable(image, new Uint16Array(256), { channels: "4" }), TypeError, "channels"],
    [() => applyTable(image, new Uint16Array(256), { channels: 1, alpha: true }), RangeError, "alpha"],
    [() => toneImage(image, {}, { depth: 12 }), RangeError, "depth"],
    [() => toneImage(image, {}, { depth: "16" }), TypeError, "depth"],
    [() => toneImage(image, {}, { alpha: 1 }), TypeError, "alpha"],
    [() => toneImage(image, {}, { channels: 3 }), RangeError, "pixels"],
    [() => toneImage(image, { gama: 2.2 }), TypeError, "settings.gama"],
    [() => createMappingTable({ Gamma: 2.2 }), TypeError, "settings.Gamma"],
    [() => createMappingTable({ curve: [{ x: 1, y: 2, z: 3 }] }), TypeError, "settings.curve[0].z"],
    [() => toneImage(image, { gain: NaN }), RangeError, "settings.gain"],
    [() => toneImage(image, { gain: -Infinity }), RangeError, "settings.gain"],
    [() => createMappingTable({ gain: 3.5e38 }), RangeError, "settings.gain"],
    [() => createMappingTable({}, { levels: 256 }), TypeError, "levels"],
    [() => toneImage([1, 2, 3, 4], {}), TypeError, "pixels"],
    [() => hueImage(new Uint16Array(4), { hue: 1 }), TypeError, "pixels"],
    [() => hueImage(image, { channels: 0 }), RangeError, "channels"],
    [() => hueImage(image, { alpha: false }), TypeError, "alpha"],
    [() => hueImage(new Uint8Array(5), { channels: 2 }), RangeError, "pixels"],
    [() => adjustHueSaturation(image, { ...size, channels: "4" }), TypeError, "channels"],
    [() => adjustHueSaturation(image, { ...size, hueShift: 1 }), TypeError, "hueShift"],
  ];
  for (const [call, type, field] of cases) {
    assert.throws(call, (error) => error instanceof type && error.message.startsWith(`corvel: ${field} `),
      `${call} should throw a ${type.name} naming ${field}`);
  }
  assert.throws(() => toneImage(image, {}, { channels: "4" }), { message: "corvel: channels must be a number, not string" });
  assert.throws(() => toneImage(image, {}, { chanels: 4 }),
    { message: "corvel: chanels is not an option (channels, depth, alpha)" });
});

// The ends of every range that index.d.ts and the README give, taken; one
// step past each, refused with the field's name.
test("every documented end is accepted, one past it refused", () => {
  const { createMappingTable, adjustHueSaturation, applyTable } = withSimd;
  const INT32_MIN = -(2 ** 31);
  const INT32_MAX = 2 ** 31 - 1;
  const UINT32_MAX = 2 ** 32 - 1;
  const FLOAT32_MAX = (2 - 2 ** -23) * 2 ** 127;
  const tables = [
    [{ gamma: -12.8 }, {}], [{ gamma: 12.7 }, {}], [{ gamma: -0.1 }, {}], [{ gamma: 0 }, {}],
    [{ brightness: INT32_MIN, contrast: INT32_MAX }, {}],
    [{ brightness: INT32_MAX, contrast: INT32_MIN }, {}],
    [{ inputShadow: 0, inputHighlight: UINT32_MAX, outputShadow: 0, outputHighlight: UINT32_MAX }, {}],
    [{ gain: FLOAT32_MAX }, {}], [{ gain: -FLOAT32_MAX }, {}], [{ gain: 0 }, {}],
    [{ curve: [] }, {}],
    [{ curve: Array.from({ length: 10 }, (_, i) => [25 * i, 25 * i]) }, {}],
    [{ curve: [[INT32_MIN, INT32_MAX], { x: INT32_MAX, y: INT32_MIN }] }, {}],
    [{}, { inLevels: 1, outLevels: 1 }], [{}, { inLevels: 65536, outLevels: 65536 }],
    [{}, { inLevels: 1, outLevels: 65536 }], [{}, { inLevels: 65536, outLevels: 1 }],
    [{}, { darkTable: [...Array(16).fill(0), ...Array(16).fill(65535)] }],
  ];
  for (const [settings, options] of tables) {
    const table = createMappingTable(settings, options);
    assert.equal(table.length, options.inLevels ?? 256, JSON.stringify([settings, options]));
  }
  const pixel = () => new Uint8Array([200, 100, 50, 255]);
  for (const options of [
    { width: 1, height: 1, hue: INT32_MIN, saturation: INT32_MAX },
    { width: 1, height: 1, hue: INT32_MAX, saturation: INT32_MIN },
    { width: 1, height: 1, channels: 4, order: "bgr", hue: 1 },
  ]) {
    adjustHueSaturation(pixel(), options);
  }
  adjustHueSaturation(new Uint8Array(3), { width: 1, height: 1, channels: 3, hue: 1 });
  adjustHueSaturation(new Uint8Array(0), { width: 0, height: 0, hue: 1 });
  const table = createMappingTable({});
  applyTable(new Uint8Array(5), table, { channels: 1 });
  applyTable(new Uint8Array(8), table, { channels: 4 });

  const cases = [
    [() => createMappingTable({ gamma: -12.9 }), "settings.gamma"],
    [() => createMappingTable({ gamma: 12.8 }), "settings.gamma"],
    [() => createMappingTable({ brightness: INT32_MIN - 1 }), "settings.brightness"],
    [() => createMappingTable({ brightness: INT32_MAX + 1 }), "settings.brightness"],
    [() => createMappingTable({ contrast: INT32_MIN - 1 }), "settings.contrast"],
    [() => createMappingTable({ contrast: INT32_MAX + 1 }), "settings.contrast"],
    [() => createMappingTable({ gain: FLOAT32_MAX * (1 + 2 ** -52) }), "settings.gain"],
    [() => createMappingTable({ gain: -FLOAT32_MAX * (1 + 2 ** -52) }), "settings.gain"],
    [() => createMappingTable({ gain: Infinity }), "settings.gain"],
    [() => createMappingTable({ gain: NaN }), "settings.gain"],
    [() => createMappingTable({ inputShadow: -1 }), "settings.inputShadow"],
    [() => createMappingTable({ inputHighlight: UINT32_MAX + 1 }), "settings.inputHighlight"],
    [() => createMappingTable({ outputShadow: -1 }), "settings.outputShadow"],
    [() => createMappingTable({ outputHighlight: UINT32_MAX + 1 }), "settings.outputHighlight"],
    [() => createMappingTable({ curve: Array(11).fill([1, 1]) }), "settings.curve"],
    [() => createMappingTable({ curve: [[INT32_MIN - 1, 0]] }), "settings.curve[0].x"],
    [() => createMappingTable({ curve: [{ x: 0, y: INT32_MAX + 1 }] }), "settings.curve[0].y"],
    [() => createMappingTable({}, { inLevels: 0 }), "inLevels"],
    [() => createMappingTable({}, { inLevels: 65537 }), "inLevels"],
    [() => createMappingTable({}, { outLevels: 0 }), "outLevels"],
    [() => createMappingTable({}, { outLevels: 65537 }), "outLevels"],
    [() => createMappingTable({}, { darkTable: Array(33).fill(0) }), "darkTable"],
    [() => createMappingTable({}, { darkTable: [...Array(31).fill(0), 65536] }), "darkTable[31]"],
    [() => createMappingTable({}, { darkTable: [-1, ...Array(31).fill(0)] }), "darkTable[0]"],
    [() => adjustHueSaturation(pixel(), { width: 1, height: 1, hue: INT32_MIN - 1 }), "hue"],
    [() => adjustHueSaturation(pixel(), { width: 1, height: 1, hue: INT32_MAX + 1 }), "hue"],
    [() => adjustHueSaturation(pixel(), { width: 1, height: 1, saturation: INT32_MIN - 1 }), "saturation"],
    [() => adjustHueSaturation(pixel(), { width: 1, height: 1, saturation: INT32_MAX + 1 }), "saturation"],
    [() => adjustHueSaturation(pixel(), { width: 1, height: 1, channels: 5 }), "channels"],
    [() => applyTable(new Uint8Array(4), table, { channels: 0 }), "channels"],
    [() => applyTable(new Uint8Array(5), table, { channels: 5 }), "channels"],
  ];
  for (const [call, field] of cases) {
    assert.throws(call, (error) => error instanceof RangeError && error.message.startsWith(`corvel: ${field} `),
      `${call} should throw a RangeError naming ${field}`);
  }
});

// The buffer holds exactly width * height * channels bytes: one more or one
// less is refused, and nothing is written.
test("a buffer of any other length is refused untouched", () => {
  for (const channels of [3, 4]) {
    for (const extra of [-1, 1, channels, -channels]) {
      const pixels = noise(2 * 3 * channels + extra, 11);
      const before = pixels.slice();
      assert.throws(() => withSimd.adjustHueSaturation(pixels, { width: 2, height: 3, channels, hue: 90 }),
        (error) => error instanceof RangeError && error.message.startsWith("corvel: pixels "),
        `${pixels.length} bytes for 2 x 3 x ${channels}`);
      assert.deepEqual(pixels, before);
    }
  }
  for (const [pixels, table] of [[new Uint8Array(7), withSimd.createMappingTable({})],
    [new Uint16Array(9), new Uint16Array(65536)]]) {
    assert.throws(() => withSimd.applyTable(pixels, table, { channels: 4 }),
      (error) => error instanceof RangeError && error.message.startsWith("corvel: pixels "));
  }
});

test("the auto build is the SIMD one on this Node", () => {
  assert.equal(withSimd.simd, true);
  assert.equal(noSimd.simd, false);
});

test("each module imports only the memory-growth notice and the runtime's exit, and exports the library and its jobs", async () => {
  const { readFile } = await import("node:fs/promises");
  // Besides the library's two functions and the jobs: the allocator the
  // binding hands buffers through, and emscripten's start-up, errno and
  // stack helpers.
  const allowed = new Set(["CreateMappingTable", "HueSaturationAdjustment", "corvel_tone_table_levels",
    "corvel_tone_samples", "corvel_hue_run_pixels", "corvel_hue_samples", "malloc", "free",
    "_initialize", "__errno_location", "stackSave", "stackRestore", "stackAlloc"]);
  for (const name of ["corvel.wasm", "corvel-simd.wasm"]) {
    const module = new WebAssembly.Module(await readFile(new URL(`../dist/${name}`, import.meta.url)));
    assert.deepEqual(WebAssembly.Module.imports(module).map((i) => `${i.module}.${i.name}`),
      ["env.emscripten_notify_memory_growth", "wasi_snapshot_preview1.proc_exit"], name);
    const functions = WebAssembly.Module.exports(module).filter((e) => e.kind === "function").map((e) => e.name);
    assert.deepEqual(functions.filter((f) => !allowed.has(f)), [], name);
    assert.deepEqual([...allowed].filter((f) => !functions.includes(f)), [], name);
  }
});
