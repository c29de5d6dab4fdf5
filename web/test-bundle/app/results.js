// What the page reports of one instance of Corvel: tables and pixels whose
// bytes the runner knows.
export function results(corvel) {
  const pixels = new Uint8ClampedArray([255, 0, 0, 255, 200, 100, 50, 128]);
  const gamma = corvel.createMappingTable({ gamma: 2.2 });
  corvel.applyTable(pixels, gamma, { channels: 4 });
  corvel.adjustHueSaturation(pixels, { width: 2, height: 1, channels: 4, hue: 120, saturation: -30 });
  const single = new Uint8Array([92, 15, 240]);
  corvel.adjustHueSaturation(single, { width: 1, height: 1, channels: 3, hue: -116 });
  return {
    simd: corvel.simd,
    identity: Array.from(corvel.createMappingTable()),
    gamma: Array.from(gamma),
    pixels: Array.from(pixels),
    single: Array.from(single),
  };
}

// Sets window.corvelResults (or window.corvelFailure) for the runner.
export function report(make) {
  make().then((value) => {
    window.corvelResults = value;
  }, (error) => {
    window.corvelFailure = String(error?.stack ?? error);
  });
}
