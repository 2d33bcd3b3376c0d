// The page kept by its service worker: after one visit it loads and plays with its server gone,
// and a new build is taken up at the next visit, each visit running one build whole.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  boardByte,
  findBoardMemory,
  hornetsNames,
  kPatience,
  openPage,
  site,
  startBrowser,
  waitForRun,
  webBuild,
} from "./browser.mjs";

// Every request the server takes from now on, and whether it came after the server was closed.
function watchRequests(server) {
  const watched = { closed: false, all: [], afterClose: [] };
  server.on("request", (request) => {
    watched.all.push(request.url);
    if (watched.closed) watched.afterClose.push(request.url);
  });
  return watched;
}

// Waits until the page's service worker is active and has taken the page over.
async function waitForWorker(page) {
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => undefined));
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}

// Waits until `check` (run in the page, and awaited there) holds. (waitForFunction takes the
// promise of an async function for a truthy value at once.)
async function waitInPage(page, check, arg) {
  const deadline = Date.now() + kPatience;
  while (!(await page.evaluate(check, arg))) {
    if (Date.now() > deadline) assert.fail(`still not so after ${kPatience} ms: ${check}`);
    await new Promise((next) => setTimeout(next, 50));
  }
}

// A coin shows in the game's credit count: the board plays.
async function insertCoin(page) {
  const names = hornetsNames();
  const base = await findBoardMemory(page);
  const credits = await boardByte(page, base, names.CREDITS);
  await page.keyboard.down("3");
  await page
    .waitForFunction(
      ({ at, before }) => cabinetPage.run().instance.HEAPU8[at] !== before,
      { at: base + names.CREDITS, before: credits },
    )
    .finally(() => page.keyboard.up("3"));
}

test("after one visit, the page loads and plays with its server closed", async () => {
  const session = await startBrowser();
  try {
    const watched = watchRequests(session.server);
    const { page } = await openPage(session);
    await waitForRun(page);
    await waitForWorker(page);
    assert.ok(watched.all.includes("/sw.js"), watched.all.join(", "));

    // The server goes, every connection to it with it.
    watched.closed = true;
    await new Promise((closed) => {
      session.server.close(closed);
      session.server.closeAllConnections();
    });
    await page.reload();
    await waitForRun(page);
    const frames = await page.evaluate(() => cabinetPage.framesDrawn());
    await page.waitForFunction((frames) => cabinetPage.framesDrawn() > frames + 30, frames);
    await insertCoin(page);
    assert.deepEqual(watched.afterClose, []);
  } finally {
    await session.close();
  }
});

// The build the site in `folder` is, as its worker names it.
const buildOf = (folder) => /const kBuild = "([0-9a-f]{16})";/.exec(readFileSync(join(folder, "sw.js"), "utf8"))[1];

// Stamps the next build into `folder`, as the build would: the same files but for a paragraph
// more in the page. Resolves to its hash.
function stampNextBuild(folder) {
  const parts = mkdtempSync(join(tmpdir(), "cabinet-parts-"));
  try {
    cpSync(join(webBuild(), "site-parts"), parts, { recursive: true });
    const html = readFileSync(join(parts, "index.html"), "utf8").replace("<main>", "<main><p id=next-build>next</p>");
    writeFileSync(join(parts, "index.html"), html);
    const web = (file) => fileURLToPath(new URL(`../../web/${file}`, import.meta.url));
    execFileSync(process.execPath, [web("stamp-site.mjs"), web("sw.js"), parts, folder, ...readdirSync(parts)]);
  } finally {
    rmSync(parts, { recursive: true, force: true });
  }
  return buildOf(folder);
}

// The build each part of the visit names: the page, its script, and the program's loader.
const buildsOf = (page) => page.evaluate(() => cabinetPage.builds());
const whole = (build) => ({ page: build, script: build, program: build });

test("a visit runs one build whole: with the network off the build before, then the new build in every file", async () => {
  const folder = mkdtempSync(join(tmpdir(), "cabinet-site-"));
  cpSync(site(), folder, { recursive: true });
  const session = await startBrowser(folder);
  try {
    const watched = watchRequests(session.server);
    const { page, context } = await openPage(session);
    await waitForRun(page);
    await waitForWorker(page);
    const before = buildOf(folder);
    assert.deepEqual(await buildsOf(page), whole(before));
    const caches = () => page.evaluate(() => caches.keys());
    assert.deepEqual(await caches(), [`cabinet-${before}`]);

    const next = stampNextBuild(folder);
    assert.notEqual(next, before);

    // With the network off, the visit is the build before, whole, and it plays.
    await context.setOffline(true);
    const asked = watched.all.length;
    await page.reload();
    await waitForRun(page);
    assert.deepEqual(await buildsOf(page), whole(before));
    await insertCoin(page);
    assert.deepEqual(watched.all.slice(asked), [], "requests that reached the server while offline");

    // With the network back, the first visit is the new build in every file, though the
    // worker of the build before still holds the page when it starts.
    await context.setOffline(false);
    const requested = [];
    page.on("request", (request) => requested.push(request.url()));
    await page.reload();
    await page.waitForSelector("#next-build");
    await waitForRun(page);
    assert.deepEqual(await buildsOf(page), whole(next));
    const ofABuild = requested.filter((url) => /\.[0-9a-f]{16}\./.test(url));
    assert.ok(ofABuild.length >= 4, requested.join(", "));
    assert.deepEqual(ofABuild.filter((url) => !url.includes(`.${next}.`)), []);
    await insertCoin(page);

    // The new build's worker takes over and drops the cache of the build before; offline, the
    // new build plays whole.
    await waitInPage(
      page,
      async (name) => {
        const names = await caches.keys();
        const worker = await navigator.serviceWorker.ready;
        return names.length === 1 && names[0] === name && worker.active.state === "activated";
      },
      `cabinet-${next}`,
    );
    await context.setOffline(true);
    await page.reload();
    await page.waitForSelector("#next-build");
    await waitForRun(page);
    assert.deepEqual(await buildsOf(page), whole(next));
    await insertCoin(page);
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
