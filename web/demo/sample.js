// The built-in sample, 512 x 384 RGBA: a smooth and a stepped grey ramp, a
// band of every hue fading to grey, and three colour wheels on a mid grey.
export const SAMPLE_WIDTH = 512;
export const SAMPLE_HEIGHT = 384;

// Hue in degrees, saturation and lightness in 0..1, to 8-bit channels.
function hslToRgb(hue, saturation, lightness) {
  const c = (1 - Math.abs(2 * lightness - 1)) * saturation;
  const h = (((hue % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((h % 2) - 1));
  const [r, g, b] = h < 1 ? [c, x, 0] : h < 2 ? [x, c, 0] : h < 3 ? [0, c, x]
    : h < 4 ? [0, x, c] : h < 5 ? [x, 0, c] : [c, 0, x];
  const m = lightness - c / 2;
  return [r, g, b].map((v) => Math.round((v + m) * 255));
}

export function makeSample() {
  const width = SAMPLE_WIDTH;
  const height = SAMPLE_HEIGHT;
  const data = new Uint8ClampedArray(4 * width * height);
  const put = (x, y, [r, g, b]) => {
    const i = 4 * (y * width + x);
    data[i] = r;
    data[i + 1] = g;
    data[i + 2] = b;
    data[i + 3] = 255;
  };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (y < 48) {
        const v = Math.floor((x * 256) / width);
        put(x, y, [v, v, v]);
      } else if (y < 96) {
        const v = Math.min(255, Math.floor(x / 32) * 17);
        put(x, y, [v, v, v]);
      } else if (y < 192) {
        const fade = 1 - (y - 96) / 96;
        put(x, y, hslToRgb((x * 360) / width, fade, 0.5));
      } else {
        put(x, y, [128, 128, 128]);
      }
    }
  }
  // Three wheels: hue around the centre, saturation outwards, one lightness each.
  const radius = 76;
  [0.3, 0.5, 0.7].forEach((lightness, k) => {
    const cx = 88 + k * 168;
    const cy = 288;
    for (let y = cy - radius; y <= cy + radius; y++) {
      for (let x = cx - radius; x <= cx + radius; x++) {
        const dx = x - cx;
        const dy = y - cy;
        const r = Math.hypot(dx, dy);
        if (r > radius) continue;
        const hue = (Math.atan2(dy, dx) * 180) / Math.PI + 180;
        put(x, y, hslToRgb(hue, r / radius, lightness));
      }
    }
  });
  return { width, height, data };
}
