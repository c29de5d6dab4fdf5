// The demo page's latency in headless Chromium on a 6000 x 4000 JPEG made
// from a photograph: the time to open it (file input to the first preview
// on the canvas), then for each of CHANGES slider changes made one after
// another the time from the slider's input event to its preview on the
// canvas (the page's own performance.now() figures), and the longest task
// of the page's thread throughout (PerformanceObserver "longtask"); then the
// time to make and save the full-size PNG.
//   node bench/web/page.mjs [--changes N] [--photo FILE]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";

import {
  allowDownloads, downloadedFile, guardedPage, startChromium,
} from "../../web/test-browser/support/chromium.mjs";

const { values: args } = parseArgs({
  options: {
    changes: { type: "string", default: "10" },
    photo: { type: "string", default: "/usr/lib/python3/dist-packages/skimage/data/coffee.png" },
  },
});
const changes = Number(args.changes);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const scratch = mkdtempSync(join(tmpdir(), "corvel-page-bench-"));
const file = join(scratch, "photo-6000x4000.jpg");
execFileSync("convert", [args.photo, "-resize", "6000x4000!", "-quality", "90", file]);

const { browser, url, origin, close } = await startChromium();
try {
  const { page, errors } = await guardedPage(browser, origin);
  await page.evaluateOnNewDocument(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({ type: "longtask", buffered: true });
  });
  await page.goto(url, { waitUntil: "load" });
  const generation = () => page.$eval("#status", (s) => Number(s.dataset.generation ?? 0));
  const previewAfter = (after) => page.waitForFunction((g) => {
    const status = document.getElementById("status");
    return status.dataset.state === "ready" && Number(status.dataset.generation) > g;
  }, { timeout: 120000, polling: "mutation" }, after);
  await previewAfter(0);

  let last = await generation();
  await (await page.$("#file")).uploadFile(file);
  await previewAfter(last);
  const { open, decode, shrink } = await page.evaluate(() => window.corvelTimings);
  const shown = await page.$eval("#status", (s) => s.textContent);
  await page.evaluate(() => { window.corvelTimings.previews.length = 0; });

  for (let i = 0; i < changes; i++) {
    last = await generation();
    await page.$eval("#brightness", (input, v) => {
      input.value = String(v);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }, 5 + 7 * i);
    await previewAfter(last);
  }
  const { previews, longestTask } = await page.evaluate(() => ({
    previews: window.corvelTimings.previews, longestTask: window.longestTask,
  }));
  const downloads = join(scratch, "downloads");
  await allowDownloads(page, downloads);
  const saving = Date.now();
  await page.click("#download");
  await downloadedFile(downloads, ".png", 300000);
  const saved = Date.now() - saving;
  const longestOverall = await page.evaluate(() => window.longestTask);
  if (errors.length > 0) throw new Error(`the page logged errors: ${errors.join("; ")}`);
  console.log(`page: ${shown}`);
  console.log(`page: open ${open.toFixed(0)} ms (decode ${decode.toFixed(0)}, shrink ${shrink.toFixed(0)}); ` +
    `${previews.length} slider changes, median ` +
    `${median(previews).toFixed(1)} ms from input to preview (min ${Math.min(...previews).toFixed(1)}, ` +
    `max ${Math.max(...previews).toFixed(1)}); longest main-thread task ${longestTask.toFixed(0)} ms ` +
    "(0: none over the 50 ms of a long task)");
  console.log(`page: full-size PNG saved in ${saved} ms; ` +
    `longest main-thread task with it ${longestOverall.toFixed(0)} ms`);
} finally {
  await close();
  rmSync(scratch, { recursive: true, force: true });
}
