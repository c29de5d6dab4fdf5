// A static file server for the demo page (web/ is its root): files only, on
// the loopback address, no code of the page runs here.
//   node tools/serve.mjs [PORT]      prints the demo's address (PORT: default 8080, 0 for any free one)
import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

const webRoot = fileURLToPath(new URL("..", import.meta.url));
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

// Serves the files under `root` (web/ by default) on host:port (0: any free
// port); resolves once listening, rejects when it cannot listen (the error's
// code says why, EADDRINUSE for a busy port).
export function serve(port = 0, host = "127.0.0.1", root = webRoot) {
  const top = root.endsWith(sep) ? root : root + sep;
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://localhost");
    let path;
    try {
      path = decodeURIComponent(url.pathname);
    } catch {
      response.writeHead(400, { "content-type": "text/plain" }).end("bad request\n");
      return;
    }
    let file = normalize(join(top, path));
    if (!(file + sep).startsWith(top) || file.split(sep).includes("node_modules")) {
      response.writeHead(403).end();
      return;
    }
    try {
      if ((await stat(file)).isDirectory()) {
        // A directory's page loads its files relative to the address: without
        // the slash they would be looked for one level up.
        if (!url.pathname.endsWith("/")) {
          const inside = relative(top, file).split(sep).filter(Boolean).map(encodeURIComponent);
          const location = `/${inside.join("/")}${inside.length > 0 ? "/" : ""}${url.search}`;
          response.writeHead(301, { location, "content-type": "text/plain" }).end(`moved to ${location}\n`);
          return;
        }
        file = join(file, "index.html");
      }
      await stat(file);
    } catch {
      response.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
      return;
    }
    response.writeHead(200, {
      "content-type": types[extname(file)] ?? "application/octet-stream",
      "cache-control": "no-store",
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      const { port: actual } = server.address();
      resolve({ server, url: `http://${host}:${actual}/demo/` });
    });
  });
}

// The port argument: a whole number within 0..65535, or null.
function portOf(text) {
  return /^\d{1,5}$/.test(text) && Number(text) <= 65535 ? Number(text) : null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const usage = "node tools/serve.mjs [PORT]";
  const fail = (message) => {
    console.error(`corvel demo: ${message}`);
    process.exit(1);
  };
  const args = process.argv.slice(2);
  if (args.length > 1) fail(`one argument at most, the port (${usage})`);
  const port = portOf(args[0] ?? "8080");
  if (port === null) fail(`"${args[0]}" is not a port: a whole number within 0..65535 (${usage})`);
  try {
    const { url } = await serve(port);
    console.log(`Corvel demo: ${url}  (Ctrl-C stops it)`);
  } catch (error) {
    if (error.code === "EADDRINUSE") fail(`port ${port} is in use (try another: node tools/serve.mjs PORT)`);
    if (error.code === "EACCES") fail(`port ${port} needs privileges this user lacks (try one above 1023: ${usage})`);
    fail(`cannot listen on port ${port}: ${error.message}`);
  }
}
