// The demo's file server: a directory asked for without its slash is
// redirected to it (else the page's relative files are looked for one level
// up), paths outside web/ are refused, and the command fails with one line
// and status 1 on a busy port or a bad argument.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { after, before, describe, test } from "node:test";

import { serve } from "../tools/serve.mjs";

const script = new URL("../tools/serve.mjs", import.meta.url).pathname;

// The command's status and output; a server that prints its address (or
// is still silent after 20 s) is stopped, its status null then.
function runServe(args) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [script, ...args], { stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    const timer = setTimeout(() => child.kill(), 20000);
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      if (stdout.includes("\n")) child.kill();
    });
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("close", (status) => {
      clearTimeout(timer);
      resolve({ status, stdout, stderr });
    });
  });
}

describe("the server", () => {
  let server;
  let origin;
  before(async () => {
    const started = await serve();
    server = started.server;
    origin = new URL(started.url).origin;
  });
  after(() => server.close());

  const get = (path) => fetch(origin + path, { redirect: "manual" });

  test("a directory without its slash is redirected to it, the query kept", async () => {
    for (const [path, location] of [["/demo", "/demo/"], ["/src", "/src/"], ["/demo?x=1", "/demo/?x=1"],
      ["//elsewhere.example/demo", "/demo/"], ["/demo/../src", "/src/"], ["/%64emo", "/demo/"]]) {
      const response = await get(path);
      assert.equal(response.status, 301, path);
      assert.equal(response.headers.get("location"), location, path);
    }
  });

  test("the page and its files at the address redirected to", async () => {
    const page = await fetch(`${origin}/demo`);
    assert.equal(page.url, `${origin}/demo/`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get("content-type"), /^text\/html/);
    assert.match(await page.text(), /<html/i);
    const wasm = await get("/dist/corvel.wasm");
    assert.equal(wasm.status, 200);
    assert.equal(wasm.headers.get("content-type"), "application/wasm");
  });

  test("missing files, paths outside web/ and bad escapes are refused", async () => {
    for (const [path, status] of [["/demo/none.js", 404], ["/demo/index.html/", 404], ["/%2e%2e%2fREADME.md", 403],
      ["/node_modules/vite/package.json", 403], ["/%E0%A4%A", 400]]) {
      assert.equal((await get(path)).status, status, path);
    }
  });
});

describe("the command", () => {
  test("prints the demo's address and serves it", async () => {
    const { status, stdout, stderr } = await runServe(["0"]);
    assert.equal(status, null, "still serving when stopped");
    assert.match(stdout, /^Corvel demo: http:\/\/127\.0\.0\.1:\d+\/demo\/ {2}\(Ctrl-C stops it\)\n$/);
    assert.equal(stderr, "");
  });

  test("a busy port: one line and status 1", async () => {
    const blocker = createServer();
    await new Promise((resolve) => blocker.listen(0, "127.0.0.1", resolve));
    const { port } = blocker.address();
    try {
      const { status, stdout, stderr } = await runServe([String(port)]);
      assert.equal(status, 1);
      assert.equal(stdout, "");
      assert.equal(stderr, `corvel demo: port ${port} is in use (try another: node tools/serve.mjs PORT)\n`);
    } finally {
      blocker.close();
    }
  });

  test("a bad port argument: one line and status 1", async () => {
    for (const args of [["abc"], ["65536"], ["-1"], ["1.5"], [""], ["80", "81"]]) {
      const { status, stdout, stderr } = await runServe(args);
      assert.equal(status, 1, JSON.stringify(args));
      assert.equal(stdout, "");
      assert.match(stderr, /^corvel demo: [^\n]+\(node tools\/serve\.mjs \[PORT\]\)\n$/, JSON.stringify(args));
    }
  });
});
