// The page kept by its service worker: after one visit it loads and plays with its server gone,
// and a new build is taken up at the next visit.
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import {
  boardByte,
  findBoardMemory,
  hornetsNames,
  kPatience,
  openPage,
  site,
  startBrowser,
  waitForRun,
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

test("a new build is taken up at the next visit, and the old build's cache is dropped", async () => {
  const folder = mkdtempSync(join(tmpdir(), "cabinet-site-"));
  cpSync(site(), folder, { recursive: true });
  const session = await startBrowser(folder);
  try {
    const { page } = await openPage(session);
    await waitForRun(page);
    await waitForWorker(page);
    const caches = () => page.evaluate(() => caches.keys());
    const [first] = await caches();
    assert.match(first, /^cabinet-[0-9a-f]{16}$/);

    // The next build: another page, and the worker stamped for it.
    const html = readFileSync(join(folder, "index.html"), "utf8").replace("<main>", "<main><p id=next-build>next</p>");
    writeFileSync(join(folder, "index.html"), html);
    const worker = readFileSync(join(folder, "sw.js"), "utf8").replace(/const kBuild = "[0-9a-f]+"/, 'const kBuild = "0123456789abcdef"');
    writeFileSync(join(folder, "sw.js"), worker);

    await page.reload();
    await page.waitForSelector("#next-build");
    await page.waitForFunction(async () => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === "cabinet-0123456789abcdef";
    }, null, { timeout: kPatience });
    await waitForRun(page);
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
