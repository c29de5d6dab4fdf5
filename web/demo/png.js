// PNG files from 8-bit RGBA samples, written in bands: RGB when the picture
// has no transparency, RGBA otherwise, each row with the Sub filter, the
// rows compressed by the browser's zlib stream (CompressionStream
// "deflate") and each piece of its output one IDAT chunk. The samples go
// into the file as they are, unlike a canvas's toBlob, which stores
// premultiplied colour.

const SIGNATURE = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(parts) {
  let c = 0xffffffff;
  for (const bytes of parts) {
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  }
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const name = new TextEncoder().encode(type);
  const head = new Uint8Array(8);
  const view = new DataView(head.buffer);
  view.setUint32(0, data.length);
  head.set(name, 4);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, crc32([name, data]));
  return [head, data, tail];
}

// An encoder for a width × height picture: `addRows(rgba, rows)` takes the
// next rows (RGBA, 4 bytes a pixel) and `finish()` gives the file as a Blob.
export function pngEncoder(width, height, hasAlpha) {
  const channels = hasAlpha ? 4 : 3;
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;
  header[9] = hasAlpha ? 6 : 2;
  const parts = [SIGNATURE, ...chunk("IHDR", header)];
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const collected = (async () => {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      parts.push(...chunk("IDAT", value));
    }
  })();
  const rowBytes = width * channels + 1;
  let rowsLeft = height;

  async function addRows(rgba, rows) {
    if (rows > rowsLeft) throw new Error("more rows than the picture has");
    rowsLeft -= rows;
    const out = new Uint8Array(rows * rowBytes);
    for (let y = 0; y < rows; y++) {
      let o = y * rowBytes;
      out[o++] = 1;  // Sub: each sample less the one a pixel to its left
      let p = 4 * width * y;
      let r = 0, g = 0, b = 0, a = 0;
      for (let x = 0; x < width; x++, p += 4) {
        out[o++] = rgba[p] - r;
        out[o++] = rgba[p + 1] - g;
        out[o++] = rgba[p + 2] - b;
        r = rgba[p];
        g = rgba[p + 1];
        b = rgba[p + 2];
        if (hasAlpha) {
          out[o++] = rgba[p + 3] - a;
          a = rgba[p + 3];
        }
      }
    }
    await writer.ready;
    await writer.write(out);
  }

  async function finish() {
    if (rowsLeft !== 0) throw new Error(`${rowsLeft} rows missing`);
    await writer.close();
    await collected;
    parts.push(...chunk("IEND", new Uint8Array(0)));
    return new Blob(parts, { type: "image/png" });
  }

  return { addRows, finish };
}
