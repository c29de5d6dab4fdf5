// The picture shrunk to the size it is shown at, for the previews: each
// destination pixel is the average of the source area it covers (pixels cut
// by its edges count for the part inside). Colour is weighted by alpha, so
// that the colour of transparent pixels does not bleed into their
// neighbours; an area that is wholly transparent keeps its plain average.

// The preview's size: the picture's, shrunk to at most `maxWidth` pixels
// wide; never enlarged.
export function previewSize(width, height, maxWidth) {
  const limit = Math.max(1, Math.floor(maxWidth));
  if (width <= limit) return { width, height };
  return { width: limit, height: Math.max(1, Math.round((height * limit) / width)) };
}

// For each source index along one axis: the destination index it starts in
// and the part of it (0..1] that falls there; the rest goes to the next one.
function spans(source, destination) {
  const first = new Int32Array(source);
  const part = new Float64Array(source);
  let k = 0;
  for (let i = 0; i < source; i++) {
    let end = ((k + 1) * source) / destination;
    while (end <= i) end = ((++k + 1) * source) / destination;
    first[i] = k;
    part[i] = Math.min(1, end - i);
  }
  return { first, part };
}

// RGBA `pixels` of width × height to a new Uint8ClampedArray RGBA of
// toWidth × toHeight (no larger than the source on either axis); `opaque`
// tells that every alpha is 255, which spares the weighting.
export function downscale(pixels, width, height, toWidth, toHeight, opaque = false) {
  if (toWidth === width && toHeight === height) return new Uint8ClampedArray(pixels);
  const columns = spans(width, toWidth);
  const rows = spans(height, toHeight);
  // Per destination pixel: alpha-weighted R, G, B, alpha, then plain R, G, B
  // (only the plain ones when opaque).
  const K = opaque ? 3 : 7;
  const line = new Float64Array(toWidth * K);
  let current = new Float64Array(toWidth * K);
  let next = new Float64Array(toWidth * K);
  const out = new Uint8ClampedArray(4 * toWidth * toHeight);
  const area = (width / toWidth) * (height / toHeight);
  const finish = (acc, y) => {
    for (let x = 0, o = 4 * toWidth * y; x < toWidth; x++, o += 4) {
      const a = opaque ? 0 : acc[K * x + 3];
      if (a > 0) {
        out[o] = acc[K * x] / a;
        out[o + 1] = acc[K * x + 1] / a;
        out[o + 2] = acc[K * x + 2] / a;
      } else {
        out[o] = acc[K * x + K - 3] / area;
        out[o + 1] = acc[K * x + K - 2] / area;
        out[o + 2] = acc[K * x + K - 1] / area;
      }
      out[o + 3] = opaque ? 255 : a / area;
    }
  };
  const { first, part } = columns;
  for (let y = 0; y < height; y++) {
    line.fill(0);
    if (opaque) addOpaqueRow(line, pixels, 4 * width * y, width, first, part);
    else addRow(line, pixels, 4 * width * y, width, first, part);
    const k = rows.first[y];
    const w = rows.part[y];
    for (let i = 0; i < line.length; i++) current[i] += line[i] * w;
    if (w < 1) for (let i = 0; i < line.length; i++) next[i] += line[i] * (1 - w);
    // The destination row is complete when the next source row starts past it.
    if (y === height - 1 || rows.first[y + 1] !== k) {
      finish(current, k);
      [current, next] = [next, current];
      next.fill(0);
    }
  }
  return out;
}

// One source row into `line`: each pixel into the destination pixel it
// starts in, and what is left of it into the next one.
function addRow(line, pixels, p, width, first, part) {
  for (let x = 0; x < width; x++, p += 4) {
    const r = pixels[p], g = pixels[p + 1], b = pixels[p + 2], a = pixels[p + 3];
    const at = 7 * first[x];
    const w = part[x];
    const wa = w * a;
    line[at] += r * wa;
    line[at + 1] += g * wa;
    line[at + 2] += b * wa;
    line[at + 3] += wa;
    line[at + 4] += r * w;
    line[at + 5] += g * w;
    line[at + 6] += b * w;
    if (w < 1) {
      const rest = 1 - w;
      const ra = rest * a;
      line[at + 7] += r * ra;
      line[at + 8] += g * ra;
      line[at + 9] += b * ra;
      line[at + 10] += ra;
      line[at + 11] += r * rest;
      line[at + 12] += g * rest;
      line[at + 13] += b * rest;
    }
  }
}

function addOpaqueRow(line, pixels, p, width, first, part) {
  for (let x = 0; x < width; x++, p += 4) {
    const r = pixels[p], g = pixels[p + 1], b = pixels[p + 2];
    const at = 3 * first[x];
    const w = part[x];
    if (w === 1) {
      line[at] += r;
      line[at + 1] += g;
      line[at + 2] += b;
    } else {
      line[at] += r * w;
      line[at + 1] += g * w;
      line[at + 2] += b * w;
      line[at + 3] += r * (1 - w);
      line[at + 4] += g * (1 - w);
      line[at + 5] += b * (1 - w);
    }
  }
}
