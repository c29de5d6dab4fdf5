// A picture file to unpremultiplied 8-bit RGBA, the samples the corvel tool
// reads from the same file, with no 2D canvas on the way (a canvas keeps
// premultiplied alpha, which loses the colour of transparent pixels and
// rounds that of the partly transparent ones).
//
// WebCodecs' ImageDecoder with premultiplyAlpha "none" gives the file's own
// samples for PNG (every colour type, palette and tRNS included) and WebP
// with alpha, as a BGRA or RGBA frame: those are copied in the frame's own
// layout, since Chromium premultiplies when copyTo converts to another one.
// JPEG in colour, and lossy WebP without alpha, come out as YUV frames
// whose conversion to RGB is not the one of libjpeg-turbo or libwebp: those
// opaque pictures are decoded by createImageBitmap instead, whose RGB is
// the codec's own (opaque, so nothing is premultiplied), and copied out
// through a VideoFrame. JPEG goes that way at once.

// The type of the file by its first bytes; the name's or the browser's
// guess is only a fallback.
function sniffType(head, fallback) {
  const starts = (...bytes) => bytes.every((b, i) => head[i] === b);
  if (starts(0x89, 0x50, 0x4e, 0x47)) return "image/png";
  if (starts(0xff, 0xd8, 0xff)) return "image/jpeg";
  const riffType = String.fromCharCode(...head.subarray(8, 12));
  if (starts(0x52, 0x49, 0x46, 0x46) && riffType === "WEBP") return "image/webp";
  if (starts(0x47, 0x49, 0x46, 0x38)) return "image/gif";
  if (starts(0x42, 0x4d)) return "image/bmp";
  return fallback || "";
}

// The frame layouts copied as they are: whether red comes third, and
// whether the fourth byte is alpha ("X" layouts are opaque).
const LAYOUTS = {
  RGBA: { swap: false, alpha: true }, RGBX: { swap: false, alpha: false },
  BGRA: { swap: true, alpha: true }, BGRX: { swap: true, alpha: false },
};

async function copyFrame(frame) {
  const { swap, alpha } = LAYOUTS[frame.format];
  const width = frame.codedWidth;
  const height = frame.codedHeight;
  const pixels = new Uint8Array(4 * width * height);
  await frame.copyTo(pixels, { layout: [{ offset: 0, stride: 4 * width }] });
  if (swap || !alpha) {
    for (let i = 0; i < pixels.length; i += 4) {
      if (swap) {
        const blue = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = blue;
      }
      if (!alpha) pixels[i + 3] = 255;
    }
  }
  return { width, height, pixels, opaque: !alpha || isOpaque(pixels) };
}

function isOpaque(pixels) {
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 255) return false;
  return true;
}

// { width, height, pixels (Uint8Array RGBA), hasAlpha, type, note } where
// `note` names what the page cannot keep of the file (empty when the
// download is what the corvel tool gives).
export async function decodePicture(blob) {
  if (typeof ImageDecoder === "undefined" || typeof VideoFrame === "undefined") {
    throw new Error("this browser lacks WebCodecs' ImageDecoder and VideoFrame, which the page decodes with");
  }
  const head = new Uint8Array(await blob.slice(0, 32).arrayBuffer());
  const type = sniffType(head, blob.type);
  if (!type || !(await ImageDecoder.isTypeSupported(type))) {
    throw new Error("not a picture this browser decodes (PNG, JPEG, WebP, GIF, BMP)");
  }
  let note = "";
  // PNG's bit depth: the browser gives 8 bits of a 16-bit file (the high
  // byte), where the corvel tool works on all 16.
  if (type === "image/png" && head[24] === 16) {
    note = "16-bit PNG: worked at 8 bits, a preview of what the corvel tool gives";
  }
  if (type === "image/gif" || type === "image/bmp") note = "the corvel tool does not read this format";
  let picture;
  if (type !== "image/jpeg") picture = await decodeFrame(blob, type);
  if (!picture) picture = await decodeBitmap(blob);
  const { width, height, pixels, opaque } = picture;
  return { width, height, pixels, hasAlpha: !opaque, type, note };
}

// The first frame through ImageDecoder, or null where it is not RGB.
async function decodeFrame(blob, type) {
  const decoder = new ImageDecoder({
    data: await blob.arrayBuffer(), type, premultiplyAlpha: "none", colorSpaceConversion: "none",
  });
  let picture = null;
  try {
    const { image } = await decoder.decode({ frameIndex: 0 });
    try {
      if (LAYOUTS[image.format]) picture = await copyFrame(image);
    } finally {
      image.close();
    }
  } finally {
    decoder.close();
  }
  return picture;
}

async function decodeBitmap(blob) {
  const bitmap = await createImageBitmap(blob, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  const frame = new VideoFrame(bitmap, { timestamp: 0, alpha: "keep" });
  bitmap.close();
  try {
    if (!LAYOUTS[frame.format]) throw new Error(`a ${frame.format} frame this page cannot read`);
    return await copyFrame(frame);
  } finally {
    frame.close();
  }
}
