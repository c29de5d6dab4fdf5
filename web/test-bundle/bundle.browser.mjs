// The package as an application bundles it for browsers, from a project
// where its tarball is installed: app/ built by esbuild (the default entry,
// and corvel/load with --loader:.wasm=file) and by `vite build`, and run by
// Vite's development server, each opened in headless Chromium, where the
// tables and pixels must be the known bytes, the module must come from the
// build's own files and nothing may be logged as an error; and CommonJS
// code loading it with import().
//   node test-bundle/bundle.browser.mjs --project DIR
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, cpSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { parseArgs } from "node:util";

import { guardedPage, startChromium, stepRunner } from "../test-browser/support/chromium.mjs";

const { values: args } = parseArgs({ options: { project: { type: "string" } } });
assert.ok(args.project, "usage: bundle.browser.mjs --project DIR (a project with corvel installed)");

const bin = (name) => fileURLToPath(new URL(`../node_modules/.bin/${name}`, import.meta.url));
const project = resolve(args.project);
const work = join(project, "bundle-test");
const out = join(work, "out");
rmSync(work, { recursive: true, force: true });
cpSync(fileURLToPath(new URL("app", import.meta.url)), join(work, "app"), { recursive: true });
const page = (folder, script) => writeFileSync(join(out, folder, "index.html"),
  `<!doctype html><meta charset="utf-8"><title>corvel</title><link rel="icon" href="data:,"><script type="module" src="./${script}"></script>\n`);
const run = (command, argv) => execFileSync(command, argv, { cwd: work, stdio: ["ignore", "pipe", "pipe"] });

// The builds, as the README gives the commands. esbuild leaves the
// default entry's new URL("../dist/...", import.meta.url) as it is: the
// modules go into dist/ beside the bundle's folder.
run(bin("esbuild"), ["app/default.js", "--bundle", "--platform=browser", "--format=esm",
  "--outfile=out/esbuild/default.js", "--log-level=warning"]);
page("esbuild", "default.js");
const installed = join(project, "node_modules", "corvel");
mkdirSync(join(out, "dist"));
for (const name of ["corvel.wasm", "corvel-simd.wasm"]) copyFileSync(join(installed, "dist", name), join(out, "dist", name));
run(bin("esbuild"), ["app/load.js", "--bundle", "--platform=browser", "--format=esm", "--loader:.wasm=file",
  "--outdir=out/esbuild-load", "--log-level=warning"]);
page("esbuild-load", "load.js");
// Vite builds from an index.html, here served from /vite/: relative links.
writeFileSync(join(work, "app", "index.html"),
  `<!doctype html><meta charset="utf-8"><title>corvel</title><link rel="icon" href="data:,"><script type="module" src="./default.js"></script>\n`);
run(bin("vite"), ["build", "app", "--outDir", "../out/vite", "--base", "./", "--logLevel", "warn"]);

// Known bytes: the neutral table is the identity; gamma 2.2's entries, the
// README's two pixels and a single pixel's hue turn are worked by hand.
const identity = Array.from({ length: 256 }, (_, i) => i);
const gammaEntries = [[1, 20], [2, 28], [8, 52], [16, 72], [32, 99], [64, 136], [128, 186], [192, 224], [254, 254],
  [255, 255]];
// The whole gamma table as the installed package gives it under Node.
const nodeEntry = createRequire(join(project, "package.json")).resolve("corvel");
const nodeGamma = Array.from((await import(pathToFileURL(nodeEntry))).createMappingTable({ gamma: 2.2 }));

// Vite's development server on a free port of the loopback address; its
// address once it says it is ready.
async function startViteDev() {
  const probe = createServer();
  await new Promise((done) => probe.listen(0, "127.0.0.1", done));
  const { port } = probe.address();
  await new Promise((done) => probe.close(done));
  const child = spawn(bin("vite"), ["app", "--host", "127.0.0.1", "--port", String(port), "--strictPort"],
    // Plain text whatever the environment: with CI set, Vite colours its
    // output even into a pipe, escapes inside the address included.
    { cwd: work, stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, NO_COLOR: "1" } });
  let output = "";
  const ready = await new Promise((done) => {
    const timer = setTimeout(() => done(false), 30000);
    const listen = (chunk) => {
      output += chunk;
      if (output.replace(/\x1b\[[0-9;]*m/g, "").includes(`http://127.0.0.1:${port}/`)) {
        clearTimeout(timer);
        done(true);
      }
    };
    child.stdout.on("data", listen);
    child.stderr.on("data", listen);
    child.on("exit", () => done(false));
  });
  return { origin: `http://127.0.0.1:${port}`, ready, output, stop: () => child.kill() };
}

// Opens `address` in a new tab of `origin` alone; the results the page
// reports, checked against the known bytes, and what it fetched.
async function check(address, origin, simd) {
  const { page: tab, offsite, errors } = await guardedPage(browser, origin);
  const requested = [];
  tab.on("request", (request) => requested.push(new URL(request.url()).pathname));
  await tab.goto(address);
  await tab.waitForFunction(() => window.corvelResults || window.corvelFailure, { timeout: 30000 });
  const failure = await tab.evaluate(() => window.corvelFailure);
  assert.equal(failure, undefined, failure);
  const results = await tab.evaluate(() => window.corvelResults);
  assert.deepEqual(results.map((r) => r.simd), simd, "the builds taken");
  for (const r of results) {
    assert.deepEqual(r.identity, identity, "the neutral table");
    assert.deepEqual(gammaEntries.map(([i]) => r.gamma[i]), gammaEntries.map(([, level]) => level), "gamma 2.2");
    assert.deepEqual(r.gamma, nodeGamma, "gamma 2.2 as under Node");
    assert.deepEqual(r.pixels, [19, 235, 19, 255, 133, 215, 167, 128], "the README's pixels");
    assert.deepEqual(r.single, [14, 240, 105], "hue -116");
  }
  assert.deepEqual(offsite, []);
  assert.deepEqual(errors, []);
  await tab.close();
  return requested.filter((path) => path.endsWith(".wasm"));
}

const { browser, origin, close } = await startChromium({ root: out });
const { step, summary } = stepRunner();
try {
  const variants = [
    ["esbuild, the default entry", "esbuild", /^\/dist\/corvel-simd\.wasm$/, [true]],
    ["esbuild, corvel/load and the file loader", "esbuild-load", /^\/esbuild-load\/corvel-simd-\w+\.wasm$/,
      [true, false]],
    ["vite build, the default entry", "vite", /^\/vite\/assets\/corvel-simd-[\w-]+\.wasm$/, [true]],
  ];
  for (const [name, folder, wasmPath, simd] of variants) {
    await step(name, async () => {
      const wasm = await check(`${origin}/${folder}/`, origin, simd);
      assert.ok(wasm.some((path) => wasmPath.test(path)), `the SIMD module from the build: ${wasm}`);
    });
  }
  await step("vite, the development server", async () => {
    const dev = await startViteDev();
    try {
      assert.ok(dev.ready, `vite did not start:\n${dev.output}`);
      const wasm = await check(`${dev.origin}/`, dev.origin, [true]);
      assert.ok(wasm.some((path) => path.endsWith("/corvel/dist/corvel-simd.wasm")), `the SIMD module: ${wasm}`);
    } finally {
      dev.stop();
    }
  });
  // The README's form for CommonJS, in a .cjs file of the project:
  // require() cannot load a module with top-level await.
  await step("CommonJS code loads it with import(), not require()", () => {
    writeFileSync(join(work, "common.cjs"), [
      "let refused = false;",
      "try { require(\"corvel\"); } catch { refused = true; }",
      "(async () => {",
      "  const corvel = await import(\"corvel\");",
      "  console.log(refused, corvel.createMappingTable({ gamma: 2.2 })[64]);",
      "})();",
    ].join("\n"));
    assert.equal(execFileSync(process.execPath, [join(work, "common.cjs")], { encoding: "utf8" }), "true 136\n");
  });
} finally {
  await close();
}

const { passed, failed } = summary();
console.log(`bundles: ${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
