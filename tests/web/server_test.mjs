// The static server of the page (web/serve.mjs), on a folder of its own with the traps a site
// could hold, and the site folder the web build makes: the page's files and nothing else.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, symlinkSync, unlinkSync, writeFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { serve } from "../../web/serve.mjs";
import { site } from "./browser.mjs";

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

// What the web build puts in its site folder, and so all that is ever served.
const kSiteFiles = [
  "cabinet.data",
  "cabinet.js",
  "cabinet.wasm",
  "icon-192.png",
  "icon-512.png",
  "icon-maskable-512.png",
  "icon.png",
  "index.html",
  "manifest.webmanifest",
  "page.js",
  "screenshots",
  "sw.js",
];

test("the site folder holds the page's files and nothing else", () => {
  const entries = readdirSync(site()).sort();
  assert.deepEqual(entries, kSiteFiles);
  for (const entry of entries) {
    if (entry !== "screenshots") assert.ok(statSync(join(site(), entry)).isFile(), entry);
  }
  // The manifest's screenshots, for the install dialog alone.
  assert.deepEqual(readdirSync(join(site(), "screenshots")).sort(), ["landscape.png", "portrait.png"]);
});
