// The static server of the page (web/serve.mjs), on a folder of its own with the traps a site
// could hold, and the site folder the web build makes: the page's files and nothing else.
import assert from "node:assert/strict";
import {
  cpSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  unlinkSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { execFileSync } from "node:child_process";
import { request as httpRequest } from "node:http";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, brotliDecompressSync, gunzipSync, gzipSync } from "node:zlib";

import { serve } from "../../web/serve.mjs";
import { site, webBuild } from "./browser.mjs";

// A request with its path sent exactly as written (no client tidies "..").
function send(url, path, { method = "GET", headers = {} } = {}) {
  return new Promise((done, failed) => {
    const { hostname, port } = new URL(url);
    const request = httpRequest({ hostname, port, path, method, headers, agent: false }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => done({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
      response.on("error", failed);
    });
    request.on("error", failed);
    request.end();
  });
}

const kPage = "<!doctype html><title>page</title>\n";
const kScript = "console.log('script');\n";
const kSecret = "outside the folder\n";
// A script long enough to compress well: brotli makes it smaller than gzip does.
const kLongScript = Array.from({ length: 300 }, (_, n) => `console.log("line ${n}");\n`).join("");

let top;
let folder;
let served;
let etag;
let lastModified;

before(async () => {
  top = mkdtempSync(join(tmpdir(), "cabinet-serve-"));
  folder = join(top, "site");
  mkdirSync(join(folder, "sub"), { recursive: true });
  writeFileSync(join(folder, "index.html"), kPage);
  writeFileSync(join(folder, "sw.js"), kScript);
  writeFileSync(join(folder, "page.js"), kScript);
  writeFileSync(join(top, "secret.txt"), kSecret);
  symlinkSync(join(top, "secret.txt"), join(folder, "leak"));
  symlinkSync("../secret.txt", join(folder, "sub", "relative-leak"));
  symlinkSync("/", join(folder, "root"));
  symlinkSync("page.js", join(folder, "inside.js"));
  // Compressed copies: of a long script; of the short page.js (larger than it); of a script
  // whose copies are older than it (left from a build before it, so stale); only a gzip copy;
  // and a copy that is a symlink out of the folder.
  const copies = (name, text) => {
    writeFileSync(join(folder, name), text);
    writeFileSync(join(folder, `${name}.gz`), gzipSync(text, { level: 9 }));
    writeFileSync(join(folder, `${name}.br`), brotliCompressSync(text));
  };
  copies("long.js", kLongScript);
  copies("page.js", kScript);
  copies("stale.js", kLongScript);
  const past = new Date(Date.now() - 3600_000);
  utimesSync(join(folder, "stale.js.gz"), past, past);
  utimesSync(join(folder, "stale.js.br"), past, past);
  writeFileSync(join(folder, "gzip-only.js"), kLongScript);
  writeFileSync(join(folder, "gzip-only.js.gz"), gzipSync(kLongScript));
  writeFileSync(join(folder, "leaky.js"), kLongScript);
  writeFileSync(join(top, "secret.br"), kSecret);
  symlinkSync(join(top, "secret.br"), join(folder, "leaky.js.br"));
  served = await serve(folder, 0);
  const first = await send(served.url, "/page.js");
  etag = first.headers.etag;
  lastModified = first.headers["last-modified"];
});

after(() => {
  served.server.close();
  rmSync(top, { recursive: true, force: true });
});

// Each request, and what the server answers: the status, and the body where it matters.
const kRequests = () => [
  { name: "the folder's address gives its index.html", path: "/", status: 200, body: kPage },
  { name: "a file by name", path: "/page.js", status: 200, body: kScript },
  { name: "a symlink to a file inside the folder is followed", path: "/inside.js", status: 200, body: kScript },
  { name: "a file that is not there", path: "/nothing.js", status: 404 },
  { name: "a folder without index.html has no listing", path: "/sub/", status: 404 },
  { name: "a folder named without its slash", path: "/sub", status: 404 },
  { name: "traversal up and out", path: "/../secret.txt", status: 404 },
  { name: "traversal to a system file", path: "/../../../../../etc/passwd", status: 404 },
  { name: "encoded dots", path: "/%2e%2e/secret.txt", status: 404 },
  { name: "encoded slashes", path: "/..%2fsecret.txt", status: 404 },
  { name: "encoded backslashes", path: "/..%5csecret.txt", status: 404 },
  { name: "a symlink that leads out of the folder", path: "/leak", status: 404 },
  { name: "a relative symlink that leads out", path: "/sub/relative-leak", status: 404 },
  { name: "a file through a symlinked folder that leads out", path: "/root/etc/passwd", status: 404 },
  { name: "a NUL in the path", path: "/page.js%00.html", status: 404 },
  { name: "an encoding that does not decode", path: "/%zz", status: 400 },
  { name: "HEAD gives the headers alone", path: "/page.js", method: "HEAD", status: 200, body: "" },
  { name: "POST is refused", path: "/page.js", method: "POST", status: 405 },
  { name: "PUT is refused", path: "/new.js", method: "PUT", status: 405 },
  { name: "DELETE is refused", path: "/page.js", method: "DELETE", status: 405 },
  { name: "a GET with the file's ETag", path: "/page.js", headers: { "If-None-Match": etag }, status: 304, body: "" },
  { name: "a GET with one of several ETags", path: "/page.js", headers: { "If-None-Match": `"old", ${etag}` }, status: 304 },
  { name: "a GET with another ETag", path: "/page.js", headers: { "If-None-Match": '"0-0"' }, status: 200, body: kScript },
  { name: "a GET with the file's date", path: "/page.js", headers: { "If-Modified-Since": lastModified }, status: 304 },
  { name: "a GET with an older date", path: "/page.js", headers: { "If-Modified-Since": "Thu, 01 Jan 1970 00:00:00 GMT" }, status: 200 },
  { name: "a GET with a date later than the server's clock (no valid date)", path: "/page.js", headers: { "If-Modified-Since": new Date(Date.now() + 86400_000).toUTCString() }, status: 200, body: kScript },
  { name: "a stale ETag wins over a fresh date", path: "/page.js", headers: { "If-None-Match": '"0-0"', "If-Modified-Since": lastModified }, status: 200 },
];

test("each request gets its status, and the server is up after them all", async () => {
  for (const row of kRequests()) {
    const { status, body } = await send(served.url, row.path, row);
    assert.equal(status, row.status, row.name);
    if (row.body !== undefined) assert.equal(body.toString(), row.body, row.name);
    assert.ok(!body.toString().includes(kSecret.trim()), `${row.name}: the secret came out`);
  }
  assert.equal((await send(served.url, "/")).status, 200);
});

test("every file carries its validators; the page and the worker are revalidated each time", async () => {
  const kinds = [
    { path: "/", type: "text/html; charset=utf-8" },
    { path: "/sw.js", type: "text/javascript; charset=utf-8" },
    { path: "/page.js", type: "text/javascript; charset=utf-8" },
  ];
  for (const { path, type } of kinds) {
    const { headers } = await send(served.url, path);
    assert.equal(headers["content-type"], type, path);
    assert.equal(headers["cache-control"], "no-cache", path);
    assert.match(headers.etag, /^"[0-9a-f]+-[0-9a-f]+"$/, path);
    assert.ok(Number.isFinite(Date.parse(headers["last-modified"])), path);
  }
  // A changed file has another ETag, and the old one no longer matches.
  writeFileSync(join(folder, "page.js"), kScript + "// changed, and longer\n");
  const changed = await send(served.url, "/page.js", { headers: { "If-None-Match": etag } });
  assert.equal(changed.status, 200);
  assert.notEqual(changed.headers.etag, etag);
  writeFileSync(join(folder, "page.js"), kScript);
});

// Each Accept-Encoding, and the coding of the answer (null: the file itself, uncompressed).
const kEncodingCases = [
  { name: "no Accept-Encoding", path: "/long.js", coding: null },
  { name: "gzip alone", path: "/long.js", accept: "gzip", coding: "gzip" },
  { name: "brotli alone", path: "/long.js", accept: "br", coding: "br" },
  { name: "a browser's list: the smallest, brotli", path: "/long.js", accept: "gzip, deflate, br, zstd", coding: "br" },
  { name: "brotli refused by q=0", path: "/long.js", accept: "br;q=0, gzip", coding: "gzip" },
  { name: "brotli refused by q=0.000", path: "/long.js", accept: "gzip;q=0.5, br; q=0.000", coding: "gzip" },
  { name: "brotli at q=0.001 is still allowed", path: "/long.js", accept: "br;q=0.001", coding: "br" },
  { name: "a q that is no number allows nothing", path: "/long.js", accept: "br;q=high", coding: null },
  { name: "* allows both", path: "/long.js", accept: "*", coding: "br" },
  { name: "* with brotli refused", path: "/long.js", accept: "br;q=0, *", coding: "gzip" },
  { name: "*;q=0 refuses both", path: "/long.js", accept: "*;q=0", coding: null },
  { name: "*;q=0 but gzip named", path: "/long.js", accept: "gzip, *;q=0", coding: "gzip" },
  { name: "codings in capitals", path: "/long.js", accept: "GZIP", coding: "gzip" },
  { name: "x-gzip, gzip's old name", path: "/long.js", accept: "x-gzip", coding: "gzip" },
  { name: "neither taken: identity, deflate", path: "/long.js", accept: "identity, deflate", coding: null },
  { name: "copies larger than the file: the file", path: "/page.js", accept: "gzip, br", coding: null },
  { name: "copies older than the file are stale: the file", path: "/stale.js", accept: "gzip, br", coding: null },
  { name: "only a gzip copy, brotli preferred", path: "/gzip-only.js", accept: "br, gzip", coding: "gzip" },
  { name: "a copy that is a symlink out of the folder is never sent", path: "/leaky.js", accept: "br", coding: null },
  { name: "the folder's address", path: "/", accept: "br", coding: null },
];

test("each file goes as the smallest encoding the client allows, decoding to the file", async () => {
  const plainText = { "/long.js": kLongScript, "/page.js": kScript, "/stale.js": kLongScript, "/gzip-only.js": kLongScript, "/leaky.js": kLongScript, "/": kPage };
  const decode = { br: brotliDecompressSync, gzip: gunzipSync };
  for (const row of kEncodingCases) {
    const headers = row.accept === undefined ? {} : { "Accept-Encoding": row.accept };
    const { status, headers: answer, body } = await send(served.url, row.path, { headers });
    assert.equal(status, 200, row.name);
    assert.equal(answer["content-encoding"], row.coding ?? undefined, row.name);
    assert.equal(answer.vary, "Accept-Encoding", row.name);
    assert.equal(Number(answer["content-length"]), body.length, row.name);
    const text = row.coding ? decode[row.coding](body).toString() : body.toString();
    assert.equal(text, plainText[row.path], row.name);
    if (row.coding) assert.ok(body.length < Buffer.byteLength(text), `${row.name}: not smaller`);
  }
});

test("each encoding of a file has its own ETag, and HEAD and 304 answer as GET does", async () => {
  const get = (accept, extra = {}) => send(served.url, "/long.js", { headers: { "Accept-Encoding": accept, ...extra } });
  const tags = {};
  for (const accept of ["identity", "gzip", "br"]) tags[accept] = (await get(accept)).headers.etag;
  assert.equal(new Set(Object.values(tags)).size, 3, JSON.stringify(tags));

  const head = await send(served.url, "/long.js", { method: "HEAD", headers: { "Accept-Encoding": "br" } });
  assert.equal(head.headers["content-encoding"], "br");
  assert.equal(head.headers.etag, tags.br);
  assert.equal(Number(head.headers["content-length"]), statSync(join(folder, "long.js.br")).size);
  assert.equal(head.body.length, 0);

  // The brotli copy's tag revalidates the brotli copy, and not what a client of gzip gets.
  const again = await get("br", { "If-None-Match": tags.br });
  assert.equal(again.status, 304);
  assert.equal(again.headers["content-encoding"], "br");
  assert.equal(again.headers.vary, "Accept-Encoding");
  const other = await get("gzip", { "If-None-Match": tags.br });
  assert.equal(other.status, 200);
  assert.equal(gunzipSync(other.body).toString(), kLongScript);
});

test("a file removed and written again during the requests is served whole or not found, and the server goes on", async () => {
  const file = join(folder, "vanishing.bin");
  const bytes = Buffer.alloc(256 * 1024, 7);
  let churning = true;
  // The file comes and goes for as long as the requests run (at most a few seconds).
  const churn = (async () => {
    for (let round = 0; churning && round < 20_000; ++round) {
      writeFileSync(file, bytes);
      await new Promise((next) => setImmediate(next));
      try {
        unlinkSync(file);
      } catch {}
      await new Promise((next) => setImmediate(next));
    }
  })();
  const seen = { 200: 0, 404: 0 };
  try {
    for (let round = 0; round < 300; ++round) {
      const { status, body } = await send(served.url, "/vanishing.bin");
      assert.ok(status === 200 || status === 404, `status ${status}`);
      if (status === 200) assert.equal(body.length, bytes.length, "a partial file");
      seen[status] += 1;
    }
  } finally {
    churning = false;
    await churn;
  }
  // Both ends of the race came up, so the requests did meet the file half-way.
  assert.ok(seen[200] > 0 && seen[404] > 0, JSON.stringify(seen));
  assert.equal((await send(served.url, "/page.js")).status, 200);
});

// The descriptors this process holds open now, the server's among them.
const openDescriptors = () => readdirSync("/proc/self/fd").length;

// A request for `path` whose client resets the connection at `moment`: as it sends the request,
// some turns of the event loop later, or when the first bytes of the answer come. Resolves once
// the client's socket has closed.
function hangUp(url, path, moment) {
  return new Promise((done) => {
    const socket = connect(Number(new URL(url).port), "127.0.0.1", () => {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
      if (moment === "at once") socket.resetAndDestroy();
      else if (typeof moment === "number") {
        let turns = moment;
        const wait = () => (turns-- > 0 ? setImmediate(wait) : socket.resetAndDestroy());
        wait();
      }
    });
    socket.once("data", () => socket.resetAndDestroy());
    socket.on("error", () => {});
    socket.once("close", done);
  });
}

// Waits until `ready` holds, for at most a few seconds; returns whether it did.
async function settles(ready) {
  for (const deadline = Date.now() + 5000; Date.now() < deadline; ) {
    if (await ready()) return true;
    await new Promise((next) => setTimeout(next, 20));
  }
  return ready();
}

test("a client that hangs up at any moment leaves no descriptor open", async (t) => {
  writeFileSync(join(folder, "big.bin"), Buffer.alloc(1 << 20, 3));
  const idle = () => new Promise((done) => served.server.getConnections((_, n) => done(n === 0)));
  // One of each first, so that whatever the server opens once and keeps is open already.
  for (const moment of ["at once", 2, "answered"]) await hangUp(served.url, "/big.bin", moment);
  assert.ok(await settles(idle), "the server still holds a connection");
  const before = openDescriptors();
  const moments = ["at once", 0, 1, 2, 3, 5, 8, "answered"];
  for (let round = 0; round < 500; ++round) {
    await hangUp(served.url, round % 2 ? "/big.bin" : "/page.js", moments[round % moments.length]);
  }
  assert.ok(await settles(idle), "the server still holds a connection");
  await settles(() => openDescriptors() === before);
  t.diagnostic(`descriptors open before ${before}, after 500 early hang-ups ${openDescriptors()}`);
  assert.equal(openDescriptors(), before, "descriptors open after 500 early hang-ups");
  assert.equal((await send(served.url, "/page.js")).status, 200);
});

// What the web build puts in its site folder, and so all that is ever served: the files of a
// visit under names that carry the build's hash (BUILD), and a gzip and a brotli copy of each.
const kSiteFiles = [
  "cabinet.BUILD.data",
  "cabinet.BUILD.js",
  "cabinet.BUILD.wasm",
  "icon-192.png",
  "icon-512.png",
  "icon-maskable-512.png",
  "icon.png",
  "index.html",
  "manifest.webmanifest",
  "page.BUILD.js",
  "sw.js",
];

test("the site folder holds the page's files, each with its copies, and nothing else", () => {
  const worker = readFileSync(join(site(), "sw.js"), "utf8");
  const build = /const kBuild = "([0-9a-f]{16})";/.exec(worker)[1];
  const files = kSiteFiles.map((file) => file.replace("BUILD", build));
  // The manifest's screenshots are a folder of their own, for the install dialog alone.
  const entries = readdirSync(site()).filter((entry) => entry !== "screenshots").sort();
  assert.deepEqual(entries, files.flatMap((file) => [file, `${file}.br`, `${file}.gz`]).sort());
  for (const file of files) {
    const bytes = readFileSync(join(site(), file));
    assert.ok(statSync(join(site(), file)).isFile(), file);
    assert.deepEqual(gunzipSync(readFileSync(join(site(), `${file}.gz`))), bytes, `${file}.gz`);
    assert.deepEqual(brotliDecompressSync(readFileSync(join(site(), `${file}.br`))), bytes, `${file}.br`);
  }
  // The worker keeps the files of a visit, not its own file nor the copies.
  const kept = JSON.parse(/const kFiles = (\[.*\]);/.exec(worker)[1]).sort();
  // Nor what the install dialog alone fetches: the maskable icon and the screenshots.
  assert.deepEqual(kept, files.filter((file) => file !== "sw.js" && file !== "icon-maskable-512.png").sort());
  const shots = ["landscape.png", "portrait.png"];
  assert.deepEqual(
    readdirSync(join(site(), "screenshots")).sort(),
    shots.flatMap((file) => [file, `${file}.br`, `${file}.gz`]),
  );
  // The page names its build, and its scripts by their names in this build.
  const page = readFileSync(join(site(), "index.html"), "utf8");
  assert.ok(page.includes(`<meta name="cabinet-build" content="${build}">`));
  assert.ok(page.includes(`<script src="cabinet.${build}.js">`) && page.includes(`<script src="page.${build}.js">`));
});

test("the server sends each file of the site as its smallest copy to a browser that takes both", async () => {
  const { server, url } = await serve(site(), 0);
  try {
    for (const entry of readdirSync(site()).filter((name) => !/\.(gz|br)$/.test(name) && statSync(join(site(), name)).isFile())) {
      const size = (suffix) => statSync(join(site(), entry + suffix)).size;
      const [smallest] = [["br", ".br"], ["gzip", ".gz"], [undefined, ""]].sort((a, b) => size(a[1]) - size(b[1]));
      const { headers, body } = await send(url, `/${entry}`, { headers: { "Accept-Encoding": "gzip, deflate, br" } });
      assert.equal(headers["content-encoding"], smallest[0], entry);
      assert.equal(body.length, size(smallest[1]), entry);
    }
  } finally {
    server.close();
  }
});

test("a build stamped into the site replaces the one before, and leaves a folder of screenshots out of the worker and the hash", () => {
  const scratch = mkdtempSync(join(tmpdir(), "cabinet-stamp-"));
  try {
    const parts = join(scratch, "parts");
    const stampedSite = join(scratch, "site");
    cpSync(join(webBuild(), "site-parts"), parts, { recursive: true });
    cpSync(site(), stampedSite, { recursive: true });
    // (The real site has the manifest's screenshots already: this folder stands in for them.)
    rmSync(join(stampedSite, "screenshots"), { recursive: true, force: true });
    mkdirSync(join(stampedSite, "screenshots"));
    const shot = Buffer.from(kLongScript); // any bytes: the stamp does not read them as a picture
    writeFileSync(join(stampedSite, "screenshots", "portrait.png"), shot);
    const web = (file) => fileURLToPath(new URL(`../../web/${file}`, import.meta.url));
    const stamp = () => {
      execFileSync(process.execPath, [web("stamp-site.mjs"), web("sw.js"), parts, stampedSite, ...readdirSync(parts)]);
      return /const kBuild = "([0-9a-f]{16})";/.exec(readFileSync(join(stampedSite, "sw.js"), "utf8"))[1];
    };
    const first = /const kBuild = "([0-9a-f]{16})";/.exec(readFileSync(join(site(), "sw.js"), "utf8"))[1];
    // The same files, with screenshots beside them: the same build.
    assert.equal(stamp(), first);
    assert.deepEqual(readdirSync(join(stampedSite, "screenshots")).sort(), ["portrait.png", "portrait.png.br", "portrait.png.gz"]);
    assert.deepEqual(gunzipSync(readFileSync(join(stampedSite, "screenshots", "portrait.png.gz"))), shot);
    assert.ok(!readFileSync(join(stampedSite, "sw.js"), "utf8").includes("screenshots"));

    // A page changed: a new build, whose files replace the old build's, copies and all.
    writeFileSync(join(parts, "page.js"), readFileSync(join(parts, "page.js"), "utf8") + "// the next build\n");
    const next = stamp();
    assert.notEqual(next, first);
    const entries = readdirSync(stampedSite);
    assert.deepEqual(entries.filter((entry) => entry.includes(first)), []);
    assert.equal(entries.filter((entry) => entry.includes(next)).length, 12, entries.join(", "));
    assert.ok(entries.includes("screenshots"));
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
