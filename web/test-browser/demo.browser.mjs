// The demo page in headless Chromium, with no network but the page's own
// loopback server: sets every kind of control (sliders, a curve point dragged
// on its plot, hue and saturation), then checks that the preview holds
// exactly the bytes of the native library for the same settings and the
// picture it previews, that a picture dropped or opened from a file is
// processed the same way, and that its worker loads the SIMD build of the
// module; that the download is the full-size picture with the bytes the
// corvel tool gives for the same file and the page's own commands, alpha
// included (an RGBA PNG with an alpha ramp and colour under transparent
// pixels, grey and alpha, a 6000 x 4000 JPEG made from a photograph; a
// 16-bit PNG is worked at its high bytes, as the page says), that a burst
// of changes makes few previews, and that a file that fails to open leaves
// nothing to download. Keeps a screenshot.
//   node test-browser/demo.browser.mjs --native PROGRAM --tool CORVEL --artifacts DIR
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { parseArgs } from "node:util";

import { downscale } from "../demo/downscale.js";
import { makeSample } from "../demo/sample.js";
import { decodePng, encodePng } from "../test/support/png.js";
import { allowDownloads, downloadedFile, guardedPage, startChromium, stepRunner } from "./support/chromium.mjs";

const { values: args } = parseArgs({
  options: { native: { type: "string" }, tool: { type: "string" }, artifacts: { type: "string" } },
});
assert.ok(args.native && args.tool && args.artifacts,
  "usage: demo.browser.mjs --native PROGRAM --tool CORVEL --artifacts DIR");
const artifacts = resolve(args.artifacts);
mkdirSync(artifacts, { recursive: true });
const downloads = join(artifacts, "downloads");

// RGBA bytes of a decoded PNG of any channel count (8 bits): grey made RGB,
// alpha 255 where the file has none.
function rgbaOf({ width, height, channels, depth, samples }) {
  assert.equal(depth, 8);
  const out = Buffer.alloc(4 * width * height);
  for (let i = 0, p = 0; p < out.length; i += channels, p += 4) {
    const grey = channels < 3;
    out[p] = samples[i];
    out[p + 1] = samples[grey ? i : i + 1];
    out[p + 2] = samples[grey ? i : i + 2];
    out[p + 3] = channels === 2 || channels === 4 ? samples[i + channels - 1] : 255;
  }
  return { width, height, bytes: out };
}

// The fixtures the page opens, made here: an alpha ramp across the width
// with colour under the fully transparent columns, and the same as grey and
// alpha.
function alphaRamp(width, height, channels) {
  const samples = new Uint8Array(width * height * channels);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const alpha = x < 24 ? 0 : Math.min(255, Math.round(((x - 24) * 255) / (width - 48)));
      const colour = [(x * 7 + y * 3) & 255, (y * 5 + x) & 255, (x * y) & 255];
      const pixel = channels === 4 ? [...colour, alpha] : [(colour[0] + colour[1]) >> 1, alpha];
      samples.set(pixel, (y * width + x) * channels);
    }
  }
  return encodePng({ width, height, channels, depth: 8, samples });
}

const { browser, url, origin, served, close } = await startChromium();
const { step, summary } = stepRunner();

// The native library's bytes for the settings the page rendered.
function nativeBytes(width, height, source, settings) {
  const t = settings.tone;
  const gainBits = new Uint32Array(new Float32Array([t.gain]).buffer)[0];
  const argv = [width, height, t.brightness, t.contrast, gainBits, Math.round(t.gamma * 10),
    t.inputShadow, t.inputHighlight, t.outputShadow, t.outputHighlight, settings.hue, settings.saturation];
  if (t.curve) argv.push(t.curve.map(([x, y]) => `${x}:${y}`).join(","));
  const run = spawnSync(args.native, argv.map(String), { input: source, maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, `native_reference failed: ${run.stderr}`);
  return run.stdout;
}

// The corvel tool's result for `file` through the page's own commands
// (`corvel tone in.png tone.png ...`, then perhaps `corvel hue tone.png
// out.png ...`), as RGBA.
function toolResult(commands, file, folder) {
  const names = { "in.png": file, "tone.png": join(folder, "tone.png"), "out.png": join(folder, "out.png") };
  let output = null;
  for (const line of commands.split("\n")) {
    const [program, ...argv] = line.split(" ");
    assert.equal(program, "corvel");
    const mapped = argv.map((word) => names[word] ?? word);
    execFileSync(args.tool, mapped, { stdio: ["ignore", "ignore", "inherit"] });
    output = mapped[2];
  }
  return rgbaOf(decodePng(readFileSync(output)));
}

function assertSameBytes(actual, expected, width, what = "canvas", reference = "native library") {
  assert.equal(actual.length, expected.length);
  if (actual.equals(expected)) return;
  let i = 0;
  while (actual[i] === expected[i]) i++;
  const pixel = Math.floor(i / 4);
  assert.fail(`${what} differs from the native library at pixel (${pixel % width}, ${Math.floor(pixel / width)}): ` +
    `${[...actual.subarray(4 * pixel, 4 * pixel + 4)]} instead of ${[...expected.subarray(4 * pixel, 4 * pixel + 4)]}`);
}

try {
  const { page, offsite, errors: pageErrors } = await guardedPage(browser, origin);

  // Waits until the preview shows the settings of the latest change.
  const settled = () => page.waitForFunction(() => {
    const status = document.getElementById("status");
    return status.dataset.state === "ready" && status.dataset.settings !== undefined;
  }, { timeout: 60000 });
  const generation = () => page.$eval("#status", (s) => Number(s.dataset.generation ?? 0));
  // Waits for the first preview after the generation `after`.
  const previewAfter = (after) => page.waitForFunction((g) => {
    const status = document.getElementById("status");
    return status.dataset.state === "ready" && Number(status.dataset.generation) > g;
  }, { timeout: 60000 }, after);
  const canvasBytes = (id) => page.evaluate((canvasId) => {
    const canvas = document.getElementById(canvasId);
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  }, id).then(({ width, height, base64 }) => ({ width, height, bytes: Buffer.from(base64, "base64") }));
  const rendered = () => page.$eval("#status", (status) => JSON.parse(status.dataset.settings));
  // The canvases' shown width in device pixels: what a preview is made at.
  const shownWidth = () => page.$eval("#before", (c) => Math.round(c.getBoundingClientRect().width * devicePixelRatio));
  const set = (id, value) => page.$eval(`#${id}`, (input, v) => {
    input.value = String(v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
  // Drags the curve point at (x, y) to (x, y + dy) with the mouse.
  async function dragCurvePoint(x, y, dy) {
    const box = await (await page.$("#curve")).boundingBox();
    const at = (px, py) => [box.x + 4 + px, box.y + 4 + 255 - py];
    await page.mouse.move(...at(x, y));
    await page.mouse.down();
    for (let k = 1; k <= 8; k++) await page.mouse.move(...at(x, y + Math.round((dy * k) / 8)));
    await page.mouse.up();
  }
  async function openFile(file) {
    const last = await generation();
    await (await page.$("#file")).uploadFile(file);
    await previewAfter(last);
  }
  // Downloads the result and reads it back as RGBA.
  async function download() {
    await allowDownloads(page, downloads);
    await page.click("#download");
    const png = readFileSync(await downloadedFile(downloads, ".png", 120000));
    assert.ok(png.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])), "a PNG signature");
    return { file: decodePng(png), ...rgbaOf(decodePng(png)) };
  }

  async function checkAgainstNative() {
    await settled();
    const before = await canvasBytes("before");
    const after = await canvasBytes("after");
    const settings = await rendered();
    assertSameBytes(after.bytes, nativeBytes(before.width, before.height, before.bytes, settings), before.width);
    return { before, after, settings };
  }

  await page.goto(url, { waitUntil: "load" });
  await settled();

  // The layout may show the sample whole (its shrinking is seen with the
  // big photo and a narrower window below).
  await step("the sample with neutral settings is shown unchanged, at most at the canvases' shown width", async () => {
    const { before, after } = await checkAgainstNative();
    const width = Math.min(512, await shownWidth());
    assert.equal(before.width, width);
    assert.equal(before.height, Math.round((384 * width) / 512));
    assert.ok(after.bytes.equals(before.bytes));
  });

  await step("the preview is the picture shrunk by area averaging, alpha-weighted", async () => {
    // 4 x 2 to 2 x 1: three opaque red pixels and a transparent green one
    // give red at 3/4 alpha; a wholly transparent area keeps its plain mean.
    const source = new Uint8Array([
      255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 51, 0,
      255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 51, 0,
    ]);
    assert.deepEqual([...downscale(source, 4, 2, 2, 1)], [255, 0, 0, 191, 0, 0, 153, 0]);
    // 3 to 2 wide: the middle pixel counts half in each.
    const grey = new Uint8Array([0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255]);
    assert.deepEqual([...downscale(grey, 3, 1, 2, 1)], [30, 30, 30, 255, 150, 150, 150, 255]);
  });

  await step("the worker loads the SIMD build, as every Chromium since 91 runs wasm SIMD128", async () => {
    const version = await browser.version();
    assert.ok(Number(/\/(\d+)\./.exec(version)?.[1]) >= 91, version);
    const modules = served.filter((path) => path.endsWith(".wasm"));
    assert.deepEqual(modules, ["/dist/corvel-simd.wasm"]);
  });

  await step("sliders, a dragged curve point, hue and saturation give the native bytes", async () => {
    await set("brightness", 12);
    await set("contrast", 20);
    await set("gain", 110);
    await set("gamma", 18);
    await set("inputShadow", 8);
    await set("inputHighlight", 245);
    await set("outputShadow", 4);
    await set("outputHighlight", 250);
    await set("hue", 40);
    await set("saturation", -25);
    await dragCurvePoint(128, 128, 40);
    const { settings, after, before } = await checkAgainstNative();
    assert.deepEqual(settings.tone.curve, [[64, 64], [128, 168], [192, 192]]);
    assert.equal(settings.hue, 40);
    assert.equal(settings.tone.gamma, 1.8);
    assert.ok(!after.bytes.equals(before.bytes), "the settings change the picture");
    await page.screenshot({ path: join(artifacts, "demo.png") });
  });

  await step("a burst of changes makes few previews, the last one with the newest value", async () => {
    const last = await generation();
    // Thirty input events at once: one preview may be in flight and one
    // waits, replaced by each newer value.
    await page.$eval("#outputShadow", (input) => {
      for (let v = 1; v <= 30; v++) {
        input.value = String(v);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
    });
    await previewAfter(last);
    await page.waitForFunction(() => JSON.parse(document.getElementById("status").dataset.settings)
      .tone.outputShadow === 30, { timeout: 30000 });
    const previews = (await generation()) - last;
    assert.ok(previews <= 2, `${previews} previews for a burst of 30 changes`);
    await checkAgainstNative();
    await set("outputShadow", 4);
    await settled();
  });

  await step("the sample downloads at full size with the native bytes", async () => {
    const settings = await rendered();
    const { file, width, height, bytes } = await download();
    assert.deepEqual([file.width, file.height, file.channels], [512, 384, 3], "an opaque picture saves as RGB");
    const sample = makeSample();
    const expected = nativeBytes(width, height, Buffer.from(sample.data.buffer), settings);
    assertSameBytes(bytes, expected, width, "the download");
  });

  await step("a picture opened from a file and one dropped on the page are processed alike", async () => {
    // A PNG made by the page itself from the current result.
    const png = await page.evaluate(() => new Promise((resolve) => {
      document.getElementById("after").toBlob(async (blob) => {
        const bytes = new Uint8Array(await blob.arrayBuffer());
        resolve(btoa(String.fromCharCode(...bytes)));
      }, "image/png");
    }));
    const file = join(artifacts, "upload.png");
    writeFileSync(file, Buffer.from(png, "base64"));
    await openFile(file);
    const opened = await checkAgainstNative();

    const last = await generation();
    await page.evaluate((data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "dropped.png", { type: "image/png" }));
      document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, png);
    await previewAfter(last);
    const dropped = await checkAgainstNative();
    assert.ok(dropped.before.bytes.equals(opened.before.bytes));
    assert.ok(dropped.after.bytes.equals(opened.after.bytes));
  });

  // Transparency: the download holds the corvel tool's bytes, the colour of
  // transparent pixels and the alpha included. The palette and WebP files
  // are the RGBA ramp converted by ImageMagick.
  const rgbaRamp = join(artifacts, "ramp-4.png");
  const convertRamp = (...rest) => execFileSync("convert", [rgbaRamp, ...rest]);
  const transparent = [
    { name: "an RGBA PNG", file: "ramp-4.png", make: (file) => writeFileSync(file, alphaRamp(400, 300, 4)),
      hue: -70, saturation: 60, point: [64, 64, 20] },
    { name: "a grey and alpha PNG", file: "ramp-2.png", make: (file) => writeFileSync(file, alphaRamp(400, 300, 2)),
      hue: 25, saturation: 0, point: [192, 192, 30] },
    { name: "a palette PNG with tRNS", file: "ramp-palette.png",
      make: (file) => convertRamp("-colors", "200", `PNG8:${file}`),
      hue: 120, saturation: -40, point: [128, 128, -20] },
    { name: "a lossless WebP", file: "ramp.webp", make: (file) => convertRamp("-define", "webp:lossless=true", file),
      hue: -10, saturation: 90, point: [64, 64, 10] },
  ];
  for (const { name, file: fileName, make, hue, saturation, point } of transparent) {
    await step(`${name} with an alpha ramp downloads with the corvel tool's bytes`, async () => {
      const file = join(artifacts, fileName);
      make(file);
      await openFile(file);
      await page.click("#reset-curve");
      await set("brightness", -15);
      await set("contrast", 35);
      await set("gain", 95);
      await set("gamma", 12);
      await set("inputShadow", 3);
      await set("inputHighlight", 250);
      await set("outputShadow", 10);
      await set("outputHighlight", 240);
      await dragCurvePoint(...point);
      await set("hue", hue);
      await set("saturation", saturation);
      await settled();
      const settings = await rendered();
      assert.ok(settings.tone.curve, "a curve point was moved");
      const commands = await page.$eval("#command", (c) => c.textContent);
      const saved = await download();
      assert.deepEqual([saved.file.width, saved.file.height, saved.file.channels], [400, 300, 4]);
      const expected = toolResult(commands, file, artifacts);
      assertSameBytes(saved.bytes, expected.bytes, 400, "the download", "corvel tool");
      assert.equal(saved.bytes[3], 0, "the first column is transparent");
    });
  }

  await step("a 16-bit PNG is worked at 8 bits (its high bytes), and the page says so", async () => {
    const width = 120, height = 80;
    const samples = new Uint16Array(width * height * 4);
    for (let i = 0; i < samples.length; i++) samples[i] = (i * 40503 + (i >> 2) * 977) & 0xffff;
    const file = join(artifacts, "deep.png");
    writeFileSync(file, encodePng({ width, height, channels: 4, depth: 16, samples }));
    const highBytes = join(artifacts, "deep-8.png");
    writeFileSync(highBytes, encodePng({ width, height, channels: 4, depth: 8, samples: samples.map((v) => v >> 8) }));
    await openFile(file);
    assert.match(await page.$eval("#status", (s) => s.textContent), /16-bit PNG: worked at 8 bits/);
    const commands = await page.$eval("#command", (c) => c.textContent);
    const saved = await download();
    assert.equal(saved.file.depth, 8);
    const expected = toolResult(commands, highBytes, artifacts);
    assertSameBytes(saved.bytes, expected.bytes, width, "the download", "corvel tool");
  });

  await step("a file that fails to open shows the error and leaves nothing to download", async () => {
    const file = join(artifacts, "broken.png");
    writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), Buffer.alloc(40, 7)]));
    await (await page.$("#file")).uploadFile(file);
    await page.waitForFunction(() => document.getElementById("status").dataset.state === "error", { timeout: 30000 });
    assert.match(await page.$eval("#status", (s) => s.textContent), /broken\.png/);
    assert.ok(await page.$eval("#download", (b) => b.disabled), "Download is disabled");
  });

  await step("a 6000 x 4000 JPEG previews at the shown size, downloads whole with the tool's bytes", async () => {
    const file = join(artifacts, "photo-6000x4000.jpg");
    const photo = "/usr/lib/python3/dist-packages/skimage/data/coffee.png";
    execFileSync("convert", [photo, "-resize", "6000x4000!", "-quality", "90", file]);
    await openFile(file);
    await set("brightness", 20);
    await set("gamma", 8);
    await set("hue", 15);
    await set("saturation", 30);
    const { before } = await checkAgainstNative();
    assert.equal(before.width, await shownWidth());
    const commands = await page.$eval("#command", (c) => c.textContent);
    // Every value the progress bar takes while the download is made.
    await page.evaluate(() => {
      window.progressValues = [];
      const bar = document.getElementById("progress");
      new MutationObserver(() => window.progressValues.push(bar.value)).observe(bar, { attributes: true });
    });
    const saved = await download();
    assert.deepEqual([saved.file.width, saved.file.height, saved.file.channels], [6000, 4000, 3]);
    const progress = await page.evaluate(() => [...new Set(window.progressValues)]);
    assert.ok(progress.length > 3 && progress.includes(4000), `the progress bar went ${progress}`);
    const expected = toolResult(commands, file, artifacts);
    assertSameBytes(saved.bytes, expected.bytes, 6000, "the download", "corvel tool");
  });

  await step("a narrower window remakes the preview at the canvases' new width", async () => {
    const wide = await shownWidth();
    await page.setViewport({ width: 700, height: 1000 });
    await page.waitForFunction((old) => {
      const canvas = document.getElementById("before");
      const shown = Math.round(canvas.getBoundingClientRect().width * devicePixelRatio);
      return shown !== old && canvas.width === shown && document.getElementById("after").width === shown;
    }, { timeout: 30000 }, wide).catch(async (error) => {
      const state = await page.evaluate(() => ({
        before: document.getElementById("before").width, after: document.getElementById("after").width,
        shown: document.getElementById("before").getBoundingClientRect().width, ratio: devicePixelRatio,
        status: document.getElementById("status").textContent,
      }));
      throw new Error(`${error.message}: ${JSON.stringify({ wide, ...state })}`);
    });
    const { before } = await checkAgainstNative();
    assert.equal(before.width, await shownWidth());
    assert.equal(before.height, Math.round((4000 * before.width) / 6000));
    await page.setViewport({ width: 1400, height: 1000 });
  });

  await step("the page asked nothing beyond its own server and logged no error", async () => {
    assert.deepEqual(offsite, []);
    assert.deepEqual(pageErrors, []);
  });
} finally {
  await close();
}

const { passed, failed } = summary();
console.log(`browser: ${passed} passed, ${failed} failed; screenshot ${join(artifacts, "demo.png")}`);
process.exitCode = failed === 0 ? 0 : 1;
