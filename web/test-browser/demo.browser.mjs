// The demo page in headless Chromium, with no network but the page's own
// loopback server: sets every kind of control (sliders, a curve point dragged
// on its plot, hue and saturation), then checks that the "after" canvas holds
// exactly the bytes of the native library for the same settings and picture,
// that a picture dropped or opened from a file is processed the same way,
// that its worker loads the SIMD build of the module, and that the PNG
// download works. Keeps a screenshot.
//   node test-browser/demo.browser.mjs --native PROGRAM --artifacts DIR
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";

import { allowDownloads, downloadedFile, guardedPage, startChromium, stepRunner } from "./support/chromium.mjs";

const { values: args } = parseArgs({
  options: { native: { type: "string" }, artifacts: { type: "string" } },
});
assert.ok(args.native && args.artifacts, "usage: demo.browser.mjs --native PROGRAM --artifacts DIR");
mkdirSync(args.artifacts, { recursive: true });
const downloads = join(args.artifacts, "downloads");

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

function assertSameBytes(actual, expected, width) {
  assert.equal(actual.length, expected.length);
  if (actual.equals(expected)) return;
  const i = [...actual].findIndex((byte, k) => byte !== expected[k]);
  const pixel = Math.floor(i / 4);
  assert.fail(`canvas differs from the native library at pixel (${pixel % width}, ${Math.floor(pixel / width)}): ` +
    `${[...actual.subarray(4 * pixel, 4 * pixel + 4)]} instead of ${[...expected.subarray(4 * pixel, 4 * pixel + 4)]}`);
}

try {
  const { page, offsite, errors: pageErrors } = await guardedPage(browser, origin);

  // Waits until the preview shows the settings of the latest change.
  const settled = () => page.waitForFunction(() => {
    const status = document.getElementById("status");
    return status.dataset.state === "ready" && status.dataset.settings !== undefined;
  }, { timeout: 30000 });
  const canvasBytes = (id) => page.evaluate((canvasId) => {
    const canvas = document.getElementById(canvasId);
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  }, id).then(({ width, height, base64 }) => ({ width, height, bytes: Buffer.from(base64, "base64") }));
  const rendered = () => page.$eval("#status", (status) => JSON.parse(status.dataset.settings));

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

  await step("the sample with neutral settings is shown unchanged", async () => {
    const { before, after } = await checkAgainstNative();
    assert.equal(before.width, 512);
    assert.equal(before.height, 384);
    assert.ok(after.bytes.equals(before.bytes));
  });

  await step("the worker loads the SIMD build, as every Chromium since 91 runs wasm SIMD128", async () => {
    const version = await browser.version();
    assert.ok(Number(/\/(\d+)\./.exec(version)?.[1]) >= 91, version);
    const modules = served.filter((path) => path.endsWith(".wasm"));
    assert.deepEqual(modules, ["/dist/corvel-simd.wasm"]);
  });

  await step("sliders, a dragged curve point, hue and saturation give the native bytes", async () => {
    const set = (id, value) => page.$eval(`#${id}`, (input, v) => {
      input.value = String(v);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }, value);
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
    // Drag the middle point (128, 128) up by 40 levels with the mouse.
    const box = await (await page.$("#curve")).boundingBox();
    const at = (x, y) => [box.x + 4 + x, box.y + 4 + 255 - y];
    await page.mouse.move(...at(128, 128));
    await page.mouse.down();
    for (let dy = 5; dy <= 40; dy += 5) await page.mouse.move(...at(128, 128 + dy));
    await page.mouse.up();
    const { settings, after, before } = await checkAgainstNative();
    assert.deepEqual(settings.tone.curve, [[64, 64], [128, 168], [192, 192]]);
    assert.equal(settings.hue, 40);
    assert.equal(settings.tone.gamma, 1.8);
    assert.ok(!after.bytes.equals(before.bytes), "the settings change the picture");
    await page.screenshot({ path: join(args.artifacts, "demo.png") });
  });

  await step("a picture opened from a file and one dropped on the page are processed alike", async () => {
    // A PNG made by the page itself from the current result.
    const png = await page.evaluate(() => new Promise((resolve) => {
      document.getElementById("after").toBlob(async (blob) => {
        const bytes = new Uint8Array(await blob.arrayBuffer());
        resolve(btoa(String.fromCharCode(...bytes)));
      }, "image/png");
    }));
    const file = join(args.artifacts, "upload.png");
    writeFileSync(file, Buffer.from(png, "base64"));
    const input = await page.$("#file");
    await input.uploadFile(file);
    await page.waitForFunction(() => document.getElementById("status").dataset.generation > 1, { timeout: 30000 });
    const opened = await checkAgainstNative();

    await page.evaluate((data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "dropped.png", { type: "image/png" }));
      document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, png);
    await page.waitForFunction((g) => Number(document.getElementById("status").dataset.generation) > g,
      { timeout: 30000 }, Number(await page.$eval("#status", (s) => s.dataset.generation)) - 1);
    const dropped = await checkAgainstNative();
    assert.ok(dropped.before.bytes.equals(opened.before.bytes));
    assert.ok(dropped.after.bytes.equals(opened.after.bytes));
  });

  await step("the result downloads as a PNG", async () => {
    await allowDownloads(page, downloads);
    await page.click("#download");
    const png = readFileSync(await downloadedFile(downloads, ".png"));
    assert.ok(png.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])), "a PNG signature");
  });

  await step("the page asked nothing beyond its own server and logged no error", async () => {
    assert.deepEqual(offsite, []);
    assert.deepEqual(pageErrors, []);
  });
} finally {
  await close();
}

const { passed, failed } = summary();
console.log(`browser: ${passed} passed, ${failed} failed; screenshot ${join(args.artifacts, "demo.png")}`);
process.exitCode = failed === 0 ? 0 : 1;
