// Headless Chromium on the demo page for the browser tests and benchmarks:
// Debian's chromium with a throwaway profile, the page's own loopback
// server and no other network, downloads into a given folder, and a record
// of every error the page logs.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import puppeteer from "puppeteer-core";

import { serve } from "../../tools/serve.mjs";

// The browser and the demo's server (or a server of the files under
// `root`); `close` ends both.
export async function startChromium({ width = 1400, height = 1000, root } = {}) {
  const chromium = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  const profile = mkdtempSync(join(tmpdir(), "corvel-chromium-"));
  const { server, url } = await serve(0, undefined, root);
  const origin = new URL(url).origin;
  // Every path the page and its workers ask the server for.
  const served = [];
  server.on("request", (request) => served.push(new URL(request.url, origin).pathname));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    ignoreDefaultArgs: true,
    args: [
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      // No host name resolves but the loopback address: the network is out
      // of reach without intercepting requests (see guardedPage).
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      `--user-data-dir=${profile}`, `--window-size=${width},${height}`,
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    ],
  });
  const close = async () => {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, server, url, origin, served, close };
}

// A new page of the browser that may reach only `origin`; `offsite` lists
// what it (or its workers) tried beyond it and `errors` what it logged as
// errors. Requests are watched, not intercepted: an intercepted request of a
// worker's module import now and then never resumes when several browsers
// run at once, and the browser resolves no other host anyway.
export async function guardedPage(browser, origin, viewport = { width: 1400, height: 1000 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const offsite = [];
  const errors = [];
  // Requests are watched, not intercepted: Chromium 156 with interception on
  // at times left a module worker's imports waiting for good. The resolver
  // rules of the browser keep every other host out.
  page.on("request", (request) => {
    const target = request.url();
    if (!target.startsWith(origin) && !target.startsWith("blob:") && !target.startsWith("data:")) {
      offsite.push(target);
    }
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  return { page, offsite, errors };
}

// Lets the page save downloads into `folder` (emptied first).
export async function allowDownloads(page, folder) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
}

// The one file of `folder` ending in `suffix`, once it has fully arrived.
export async function downloadedFile(folder, suffix, timeout = 60000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const files = readdirSync(folder).filter((name) => name.endsWith(suffix));
    if (files.length > 0) return join(folder, files[0]);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`no ${suffix} file arrived in ${folder}`);
}

// Named steps, each reported as "ok" or "not ok" with its error; `summary`
// tells whether all passed.
export function stepRunner() {
  let passed = 0;
  let failed = 0;
  async function step(name, body) {
    try {
      await body();
      passed++;
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name}\n${error.stack ?? error}`);
    }
  }
  return { step, summary: () => ({ passed, failed }) };
}
