// What the web tests share: the web build served from 127.0.0.1, Debian's Chromium started
// headless on a fresh profile and driven through playwright-core over its debugging port, the
// page opened in a browser context of its own, and the waits the tests make on it. Every wait
// has a deadline; none is a fixed sleep.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join, resolve } from "node:path";

import { after, before } from "node:test";

import { chromium } from "playwright-core";

import { serve } from "../../web/serve.mjs";

// Generous, for a loaded two-core machine: what should happen at once happens well within it.
export const kPatience = 30_000;

// What ctest tells the tests: the web build, the test sets, the desktop picture's program; and
// the site the web build makes in it, the only folder that is served.
export const webBuild = () => resolve(required("CABINET_WEB_BUILD"));
export const site = () => join(webBuild(), "site");
export const testSets = () => resolve(required("WEB_TEST_SETS"));
export const desktopPicture = () => required("DESKTOP_PICTURE");
// The desktop build's folder, holding hornets as the build made it.
export const gameBuild = () => resolve(required("GAME_BUILD"));

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the web tests through ctest`);
  return value;
}

// The browser: CHROMIUM if set, else the first chromium on PATH.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || "").split(delimiter)) {
    const candidate = join(folder, "chromium");
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error("no chromium on PATH (scripts/setup web installs it), nor CHROMIUM set");
}

// Starts the server of `folder` (the web build) and the browser. The browser runs headless with
// everything that would reach the network turned off, on a profile of its own.
export async function startBrowser(folder = site()) {
  const { server, url } = await serve(folder, 0);
  const profile = mkdtempSync(join(tmpdir(), "cabinet-chromium-"));
  const args = [
    "--headless=new",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    `--user-data-dir=${profile}`,
    "--remote-debugging-port=0",
    "about:blank",
  ];
  if (process.getuid() === 0) args.unshift("--no-sandbox"); // root has no sandbox to enter
  const child = spawn(chromiumPath(), args, { stdio: ["ignore", "ignore", "pipe"] });
  const exited = new Promise((done) => child.once("exit", done));
  let log = "";
  const endpoint = await new Promise((found, failed) => {
    const timer = setTimeout(() => failed(new Error(`chromium did not start:\n${log}`)), kPatience);
    child.stderr.on("data", (chunk) => {
      log += chunk;
      const match = /DevTools listening on (ws:\/\/\S+)/.exec(log);
      if (match) {
        clearTimeout(timer);
        found(match[1]);
      }
    });
    exited.then(() => failed(new Error(`chromium ended:\n${log}`)));
  });
  const browser = await chromium.connectOverCDP(endpoint);
  return {
    browser,
    server,
    url,
    pid: child.pid,
    // Closes the browser as its own menu would, so that it is done with its profile when it has
    // ended; a browser that does not end is killed.
    async close() {
      const cdp = await browser.newBrowserCDPSession().catch(() => null);
      if (cdp) await cdp.send("Browser.close").catch(() => {});
      const timer = setTimeout(() => child.kill("SIGKILL"), kPatience);
      await exited;
      clearTimeout(timer);
      server.close();
      rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

// The browser for the tests of one file: started before them and closed after them. The
// session's fields are there once the tests run.
export function browserForTests() {
  const session = {};
  before(async () => Object.assign(session, await startBrowser()));
  after(() => session.close());
  return session;
}

// The page in a fresh context. `beforeLoad`, if given, runs in the page before its scripts
// (a function, or a function and the one argument it takes); `requests`, if given, collects the
// address of every request the page makes.
export async function openPage(session, { beforeLoad, requests } = {}) {
  const context = await session.browser.newContext({ viewport: { width: 1000, height: 800 } });
  if (requests) context.on("request", (request) => requests.push(request.url()));
  const page = await context.newPage();
  page.setDefaultTimeout(kPatience);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (beforeLoad) await page.addInitScript(...[].concat(beforeLoad));
  await page.goto(session.url);
  return { page, context, errors };
}

// ---- The console panel ----

export function panel(page) {
  return page.evaluate(() => document.getElementById("console").textContent);
}

// Waits until the panel holds each of `texts` after position `from`, in that order; returns the
// position just past the last.
export async function waitForPanel(page, texts, from = 0) {
  const handle = await page.waitForFunction(
    ({ texts, from }) => {
      const text = document.getElementById("console").textContent;
      let at = from;
      for (const wanted of texts) {
        const found = text.indexOf(wanted, at);
        if (found < 0) return false;
        at = found + wanted.length;
      }
      return at;
    },
    { texts: [].concat(texts), from },
    { timeout: kPatience },
  ).catch(async (error) => {
    throw new Error(`${error.message}\nwaiting for ${JSON.stringify(texts)}; the panel:\n${await panel(page)}`);
  });
  return handle.jsonValue();
}

// Waits for a run of the page that has drawn at least one frame.
export async function waitForRun(page) {
  await page.waitForFunction(() => cabinetPage.running() && cabinetPage.framesDrawn() > 0);
}

// ---- The picture ----

// The canvas as RGB triples, row by row from the top, and the count of frames the run had drawn
// when it showed them. Both are read in one go: the run draws its frames on the page's own
// thread, so no frame comes between the two.
async function canvasFrame(page) {
  const { rgba, frames } = await page.evaluate(() => {
    const canvas = document.querySelector("#screen canvas");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    return { rgba: Array.from(data), frames: cabinetPage.framesDrawn() };
  });
  return { picture: Buffer.from(rgba.filter((_, i) => i % 4 !== 3)), frames };
}
const canvasPicture = async (page) => (await canvasFrame(page)).picture;

function describeMismatches(shown, wanted) {
  if (shown.length !== wanted.length) return `${shown.length} bytes, not ${wanted.length}`;
  const wrong = [];
  for (let i = 0; i < wanted.length; i += 3) {
    if (shown.compare(wanted, i, i + 3, i, i + 3) !== 0) wrong.push(i / 3);
  }
  if (!wrong.length) return "";
  const at = (p) => `(${p % 224}, ${Math.floor(p / 224)}) shows ${[...shown.subarray(3 * p, 3 * p + 3)]}, not ${[...wanted.subarray(3 * p, 3 * p + 3)]}`;
  return `${wrong.length} pixels differ: ${wrong.slice(0, 4).map(at).join("; ")}`;
}

// Waits until the canvas shows `wanted` (RGB triples, as desktop_picture writes them) pixel for
// pixel; fails with the differences once the time is up.
export async function waitForCanvas(page, wanted, label) {
  const deadline = Date.now() + kPatience;
  let report;
  do {
    report = describeMismatches(await canvasPicture(page), wanted);
    if (!report) return;
  } while (Date.now() < deadline);
  assert.fail(`${label}: ${report}`);
}

// For a picture that changes as the run goes on (a game's screens): waits until the run has
// drawn at least `from` frames, takes the canvas with the count of frames it shows, and holds
// it pixel for pixel against `pictureAt(frames)` (RGB triples, as desktop_picture writes them
// for a run of that many frames). A picture waited for by polling may be there only between two
// polls on a loaded machine; this one is compared at the frame it was taken at. Returns that
// frame count.
export async function expectFrame(page, from, pictureAt, label) {
  await page.waitForFunction((from) => cabinetPage.framesDrawn() >= from, from);
  const { picture, frames } = await canvasFrame(page);
  const report = describeMismatches(picture, pictureAt(frames));
  if (report) assert.fail(`${label} at frame ${frames}: ${report}`);
  return frames;
}

// The program's messages, as it prints them.
export const kBanner = "=== 8080a Simulator version 1.03 ===\n\n";
export const kVideo = "> Video display set to 224x256 at 32 bits-per-pixel mode\n";
export const portReport = (port, value) => `OUTp BAD -> Data = ${port}   A = ${value}\n`;

// ---- The player's own set, through the page's file picker ----

// The files of a test set (roms/NAME/NAME.h ... .e as the build assembled them), less those
// left out, with extra files ({name, buffer}) beside them.
export function setFiles(name, { leaveOut = [], extra = [] } = {}) {
  const files = [];
  for (const letter of ["h", "g", "f", "e"]) {
    if (leaveOut.includes(letter)) continue;
    const file = `${name}.${letter}`;
    files.push({ name: file, mimeType: "application/octet-stream", buffer: readFileSync(join(testSets(), "roms", name, file)) });
  }
  for (const file of extra) files.push({ mimeType: "application/octet-stream", ...file });
  return files;
}

// Hands the files to the page's file picker and waits for the run they start to have started,
// or to have stopped already.
export async function chooseSet(page, files) {
  const before = await page.evaluate(() => cabinetPage.runsStarted());
  await page.setInputFiles("#set-files", files);
  await page.waitForFunction(
    (before) =>
      cabinetPage.runsStarted() > before && (cabinetPage.running() || cabinetPage.stopped()),
    before,
  );
}

// ---- The board's own memory, as the game keeps it ----

// Hornets' names (roms/hornets/hornets.sym of the web build: `NAME HEX` a line), by name.
export function hornetsNames() {
  const names = {};
  for (const line of readFileSync(join(webBuild(), "roms", "hornets", "hornets.sym"), "utf8").split("\n")) {
    const [name, value] = line.trim().split(/\s+/);
    if (name && value) names[name] = parseInt(value, 16);
  }
  return names;
}

// The 8 KiB ROM region as the board holds it once a set is loaded: each image's bytes at the
// start of its 2 KiB slot, zeros after them.
function romRegion(name) {
  const region = Buffer.alloc(0x2000);
  ["h", "g", "f", "e"].forEach((letter, slot) => {
    readFileSync(join(webBuild(), "roms", name, `${name}.${letter}`)).copy(region, slot * 0x800, 0, 0x800);
  });
  return region;
}

// Where the current run keeps the board's 64 KiB in its WebAssembly heap: the one place that
// holds the whole ROM region of hornets. Resolves to the heap offset of address 0x0000.
export async function findBoardMemory(page) {
  const rom = [...romRegion("hornets")];
  const base = await page.evaluate((rom) => {
    const heap = cabinetPage.run().instance.HEAPU8;
    const found = [];
    for (let at = heap.indexOf(rom[0]); at >= 0 && at + rom.length <= heap.length; at = heap.indexOf(rom[0], at + 1)) {
      let i = 1;
      while (i < rom.length && heap[at + i] === rom[i]) ++i;
      if (i === rom.length) found.push(at);
    }
    return found.length === 1 ? found[0] : -found.length;
  }, rom);
  if (base < 0) throw new Error(`the ROM region is in the heap ${-base} times, not once`);
  return base;
}

// One byte of the board's memory in the current run.
export function boardByte(page, base, address) {
  return page.evaluate(({ at }) => cabinetPage.run().instance.HEAPU8[at], { at: base + address });
}
