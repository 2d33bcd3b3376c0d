// usage: node web/serve.mjs FOLDER [PORT]
// Serves a static folder (the web build's site/) on 127.0.0.1, on PORT (default 8080; 0 takes a
// free one), and prints its address. Files only: no listings, GET and HEAD alone, and nothing
// outside the folder, a symlink that leads out of it included. Every answer carries an ETag and
// a Last-Modified date and is revalidated by the browser each time (a conditional GET, answered
// 304 while the file is unchanged), so a new build is never mixed with parts of the one before.
// A file with a brotli or gzip copy beside it (FILE.br, FILE.gz, as the web build writes them)
// is sent as the smallest of the three that the request's Accept-Encoding allows. The tests
// serve the page through serve() below.
import { constants } from "node:fs";
import { open, realpath } from "node:fs/promises";
import { createServer } from "node:http";
import { pipeline } from "node:stream/promises";
import { extname, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm", // streaming compilation needs this type
  ".data": "application/octet-stream",
  ".png": "image/png",
  ".webmanifest": "application/manifest+json",
};

// A failure to find or open a file that means it is not there to serve, however it came about.
const kNotThere = new Set(["ENOENT", "ENOTDIR", "ELOOP", "EISDIR", "ENAMETOOLONG"]);

function plain(response, status, text, headers = {}) {
  response.writeHead(status, { "Content-Type": "text/plain; charset=utf-8", ...headers }).end(text + "\n");
}

// The compressed copies a file may have beside it, by content coding.
const kEncodings = [
  { coding: "br", suffix: ".br" },
  { coding: "gzip", suffix: ".gz" },
];

// The encodings of kEncodings that an Accept-Encoding header allows: those it names, or
// that its "*" covers, with a weight above 0. (x-gzip is gzip's old name.)
function allowedEncodings(header = "") {
  const weights = new Map();
  for (const item of header.split(",")) {
    const [name, ...parameters] = item.split(";").map((part) => part.trim().toLowerCase());
    if (!name) continue;
    let weight = 1;
    for (const parameter of parameters) {
      const q = /^q\s*=\s*(.*)$/.exec(parameter);
      if (q) weight = /^(0(\.\d{0,3})?|1(\.0{0,3})?)$/.test(q[1]) ? Number(q[1]) : 0;
    }
    weights.set(name === "x-gzip" ? "gzip" : name, weight);
  }
  return kEncodings.filter(({ coding }) => (weights.get(coding) ?? weights.get("*") ?? 0) > 0);
}

// The strong validator of a file as it is now: its size and its modification time, and the
// content coding it is sent in, so that no copy's validator matches another's.
const etagOf = (stat, coding) =>
  `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}${coding ? "-" + coding : ""}"`;

// True when the request's validators show the browser already holds this version. A date
// later than this server's clock is no valid date, and is ignored.
function unchanged(request, stat, etag) {
  const match = request.headers["if-none-match"];
  if (match !== undefined) {
    return match.split(",").some((tag) => tag.trim() === etag || tag.trim() === "*");
  }
  const since = Date.parse(request.headers["if-modified-since"] ?? "");
  return Number.isFinite(since) && since <= Date.now() && Math.floor(stat.mtimeMs / 1000) * 1000 <= since;
}

// Opens a compressed copy of the file `stat` describes, at `path`: a regular file (no symlink,
// so it cannot lead out of the folder) written since the file itself, or null. A copy older
// than its file is stale, left from a build before, and never sent.
async function openCopy(path, stat) {
  let handle;
  try {
    handle = await open(path, constants.O_RDONLY | constants.O_NOFOLLOW);
    const copy = await handle.stat();
    if (copy.isFile() && copy.mtimeMs >= stat.mtimeMs) return { handle, stat: copy };
  } catch {}
  await handle?.close().catch(() => {});
  return null;
}

async function answer(root, request, response) {
  if (request.method !== "GET" && request.method !== "HEAD") {
    plain(response, 405, "method not allowed", { Allow: "GET, HEAD" });
    return;
  }
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
  } catch {
    plain(response, 400, "bad request");
    return;
  }
  if (path.endsWith("/")) path += "index.html";
  if (path.includes("\0")) {
    plain(response, 404, "not found");
    return;
  }
  let file;
  try {
    // The file's true place, every symlink on the way resolved: it must lie in the folder.
    file = await realpath(resolve(root, "." + path));
    if (!file.startsWith(root + sep)) throw Object.assign(new Error("outside"), { code: "ENOENT" });
    // Opened once and read through that handle alone: a file removed or replaced after this is
    // still this one, whole, and one removed before it is not found.
    const handle = await open(file, constants.O_RDONLY | constants.O_NOFOLLOW);
    const opened = [handle];
    try {
      const stat = await handle.stat();
      if (!stat.isFile()) throw Object.assign(new Error("not a file"), { code: "EISDIR" });
      // The smallest of the file and the copies the client takes; the file itself on a tie.
      let sent = { handle, stat, coding: null };
      for (const { coding, suffix } of allowedEncodings(request.headers["accept-encoding"])) {
        const copy = await openCopy(file + suffix, stat);
        if (!copy) continue;
        opened.push(copy.handle);
        if (copy.stat.size < sent.stat.size) sent = { ...copy, coding };
      }
      const etag = etagOf(sent.stat, sent.coding);
      const headers = {
        "Content-Type": kTypes[extname(file)] || "application/octet-stream",
        ETag: etag,
        "Last-Modified": sent.stat.mtime.toUTCString(),
        "Cache-Control": "no-cache",
        Vary: "Accept-Encoding",
        ...(sent.coding && { "Content-Encoding": sent.coding }),
      };
      if (unchanged(request, sent.stat, etag)) {
        response.writeHead(304, headers).end();
        return;
      }
      const size = sent.stat.size;
      response.writeHead(200, { ...headers, "Content-Length": size });
      if (request.method === "HEAD" || size === 0) {
        response.end();
        return;
      }
      // The client may have hung up already, while the file was being found: the response is
      // then destroyed, and a pipe into it would never end. pipeline() ends either way, so the
      // handles are always closed below.
      if (response.destroyed) return;
      const stream = sent.handle.createReadStream({ start: 0, end: size - 1, autoClose: false });
      // A read that fails half-way can no longer change the status: the answer is cut off, and
      // the browser sees it short of its length.
      await pipeline(stream, response).catch(() => response.destroy());
    } finally {
      await Promise.all(opened.map((h) => h.close().catch(() => {})));
    }
  } catch (error) {
    if (response.headersSent) {
      response.destroy();
    } else if (kNotThere.has(error.code) || error.code === "ERR_INVALID_ARG_VALUE") {
      plain(response, 404, "not found");
    } else {
      plain(response, 500, "cannot read the file");
    }
  }
}

// Starts serving `folder`; resolves to the server and its address once it listens.
export async function serve(folder, port = 8080) {
  const root = await realpath(resolve(folder));
  const server = createServer((request, response) => {
    answer(root, request, response).catch(() => response.destroy());
  });
  return new Promise((resolvePromise, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      resolvePromise({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  const [folder, port = "8080"] = process.argv.slice(2);
  if (!folder || !/^\d+$/.test(port)) {
    process.stderr.write("usage: node web/serve.mjs FOLDER [PORT]\n");
    process.exit(2);
  }
  serve(folder, Number(port)).then(
    ({ url }) => console.log(`Serving ${folder} at ${url} (Ctrl+C stops it)`),
    (error) => {
      process.stderr.write(`serve: ${error.message}\n`);
      process.exit(1);
    },
  );
}
