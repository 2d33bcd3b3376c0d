// The page itself: the program's start-up lines in its panel, its picture against the
// desktop's in every colour mode, and the requests it makes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import {
  browserForTests,
  chooseSet,
  desktopPicture,
  kBanner,
  kPatience,
  kVideo,
  openPage,
  panel,
  portReport,
  setFiles,
  site,
  testSets,
  waitForPanel,
  waitForCanvas,
  waitForRun,
} from "./browser.mjs";

const session = browserForTests();

test("the page runs hornets and shows the program's start-up lines, in order", async () => {
  const { page, errors } = await openPage(session);
  await waitForRun(page);
  await waitForPanel(page, kVideo);
  assert.equal(await panel(page), kBanner + kVideo);
  assert.equal(await page.title(), "8080 Arcade Cabinet");
  assert.equal(await page.textContent("h1"), "8080 Arcade Cabinet, playing hornets");
  assert.deepEqual(errors, []);
});

test("a test ROM's picture is the desktop's, pixel for pixel, in all four colour modes", async () => {
  const folder = mkdtempSync(join(tmpdir(), "cabinet-picture-"));
  try {
    execFileSync(desktopPicture(), [testSets(), "board", folder]);
    const desktop = (mode) => readFileSync(join(folder, `mode-${mode}.rgb`));

    const { page } = await openPage(session);
    await waitForRun(page);
    await chooseSet(page, setFiles("board"));
    // The pattern stands once the ROM reports its ports.
    let seen = await waitForPanel(page, [portReport(9, 90), portReport(7, 0x89), portReport(8, 0)]);

    const expectPicture = (mode) => waitForCanvas(page, desktop(mode), `mode ${mode}`);
    await expectPicture(2); // the mode at start
    for (const mode of [3, 0, 1, 2]) {
      await page.keyboard.down("c");
      seen = await waitForPanel(page, `Color simulation [${mode}] toggled.\n`, seen);
      await page.keyboard.up("c");
      await expectPicture(mode);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the page asks for its own files only, and a restart needs none of them", async () => {
  // The site's files, by their names in this build (less the compressed copies, which a browser
  // never asks for by name), and the folder's own address.
  const own = ["", ...readdirSync(site()).filter((file) => !/\.(br|gz)$/.test(file))];
  const requested = [];
  const { page, context } = await openPage(session, { requests: requested });
  await waitForRun(page);
  await chooseSet(page, setFiles("board"));
  await waitForPanel(page, portReport(9, 90));

  // Offline, a restart of the player's set and then of hornets still runs.
  await context.setOffline(true);
  await page.keyboard.down("Escape");
  await page.waitForFunction(() => cabinetPage.stopped());
  await page.keyboard.up("Escape");
  await page.click("#restart");
  await waitForPanel(page, portReport(9, 90));
  await page.keyboard.down("Escape");
  await page.waitForFunction(() => cabinetPage.stopped());
  await page.keyboard.up("Escape");
  await page.click("#hornets");
  await waitForRun(page);
  await waitForPanel(page, kVideo);

  const strangers = requested.filter((url) => !own.some((file) => url === session.url + file));
  assert.deepEqual(strangers, []);
  assert.ok(requested.some((url) => /\/cabinet\.[0-9a-f]{16}\.wasm$/.test(url)), requested.join(", "));
});

// The viewports, whether the on-screen controls show there (phones have touch screens), the
// device pixels to a CSS pixel (1 unless given), and full screen.
const kViewports = [
  { width: 390, height: 844, touch: true },
  { width: 844, height: 390, touch: true },
  { width: 320, height: 480, touch: true },
  { width: 360, height: 640, touch: true, ratio: 2 },
  { width: 412, height: 915, touch: true, ratio: 2.625 },
  { width: 915, height: 412, touch: true, ratio: 2.625 },
  { width: 390, height: 844, touch: true, ratio: 3 },
  { width: 844, height: 390, touch: true, ratio: 3 },
  { width: 390, height: 844, touch: true, ratio: 3, full: true, name: "390x844 at 3x in full screen" },
  { width: 844, height: 390, touch: true, ratio: 3, full: true, name: "844x390 at 3x in full screen" },
  { width: 1280, height: 800, touch: false, ratio: 2 },
  { width: 1000, height: 800, touch: false },
  { width: 1280, height: 800, touch: false },
  { width: 1000, height: 1060, touch: false },
  { width: 1920, height: 1080, touch: false },
  { width: 1280, height: 800, touch: true, name: "a touch screen of a laptop's size" },
];

// Where the picture and the controls showing lie, with the scroll at the top.
function layout() {
  const rect = (element) => element.getBoundingClientRect();
  const canvas = rect(document.querySelector("#screen canvas"));
  const boxes = [canvas];
  for (const side of document.querySelectorAll("#stage.touch .side")) boxes.push(rect(side));
  const all = {
    left: Math.min(...boxes.map((b) => b.left)),
    top: Math.min(...boxes.map((b) => b.top)),
    right: Math.max(...boxes.map((b) => b.right)),
    bottom: Math.max(...boxes.map((b) => b.bottom)),
  };
  const view = document.documentElement;
  return {
    canvas: { left: canvas.left, top: canvas.top, right: canvas.right, bottom: canvas.bottom, width: canvas.width, height: canvas.height },
    all,
    viewWidth: view.clientWidth,
    viewHeight: view.clientHeight,
    landscape: document.getElementById("stage").dataset.layout === "landscape",
    shown: cabinetPage.controlsShown(),
  };
}

test("the whole picture and the controls fit every viewport, at the largest whole factor of device pixels that fits", async () => {
  for (const row of kViewports) {
    const ratio = row.ratio || 1;
    const name = row.name || `${row.width}x${row.height}${row.touch ? " with touch" : ""} at ${ratio}x`;
    const context = await session.browser.newContext({
      viewport: { width: row.width, height: row.height },
      deviceScaleFactor: ratio,
      hasTouch: row.touch,
      isMobile: row.touch && row.width < 1000,
    });
    const page = await context.newPage();
    await page.goto(session.url);
    await waitForRun(page);
    if (row.full) {
      await page.keyboard.press("f");
      await page.waitForFunction(() => document.fullscreenElement !== null);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    }
    const at = await page.evaluate(layout);
    assert.equal(at.shown, row.touch, `${name}: the controls`);
    const { canvas, all } = at;
    // Each of the board's pixels a whole number of the screen's, the same in both directions.
    const factor = (canvas.width * ratio) / 224;
    assert.ok(factor >= 1 && Math.abs(factor - Math.round(factor)) < 0.01, `${name}: the factor is ${factor}`);
    assert.ok(Math.abs(canvas.height - (256 * Math.round(factor)) / ratio) < 0.05, `${name}: ${canvas.height} high`);
    // Every part inside the viewport, none of it under the edge.
    assert.ok(all.left >= 0 && all.top >= 0, `${name}: ${JSON.stringify(all)}`);
    assert.ok(all.right <= at.viewWidth && all.bottom <= at.viewHeight, `${name}: ${JSON.stringify(at)}`);
    // One factor more would not: the picture 256 device pixels taller pushes the bottom out (in
    // full screen, where it is centred, the whole is taller than the screen), or 224 wider the
    // row of picture and controls (in landscape) or the picture (in portrait).
    const [rows, columns] = [256 / ratio, 224 / ratio];
    const taller = (row.full ? all.bottom - all.top : all.bottom) + rows > at.viewHeight;
    const wider = at.landscape && at.shown ? all.right - all.left + columns > at.viewWidth : canvas.width + columns > at.viewWidth;
    assert.ok(taller || wider, `${name}: the factor ${factor + 1} fits too: ${JSON.stringify(at)}`);
    await context.close();
  }
});

test("a window too small for the picture at 1x shows it smaller, whole, its pixels sharp", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  for (const [width, height] of [
    [200, 300],
    [300, 200],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForFunction((width) => window.innerWidth === width, width);
    // The page has answered the resize once two frames have been laid out since.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.ok((await page.evaluate(() => cabinetPage.scale())) < 1);
    const at = await page.evaluate(layout);
    const { canvas } = at;
    assert.ok(canvas.width < 224 && Math.abs(canvas.width / canvas.height - 224 / 256) < 0.01, JSON.stringify(canvas));
    assert.ok(canvas.left >= 0 && canvas.top >= 0, JSON.stringify(at));
    assert.ok(canvas.right <= at.viewWidth + 0.5 && canvas.bottom <= at.viewHeight + 0.5, JSON.stringify(at));
  }
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector("#screen canvas")).imageRendering),
    "pixelated",
  );
});

// The manifest's images, each as the browser decodes it: its size, and for the maskable icon
// how many pixels outside the circle that every mask keeps (two fifths of the width in radius)
// are not the theme colour, and how many inside are.
async function manifestImage(src) {
  const bitmap = await createImageBitmap(await (await fetch(src)).blob());
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
  let outside = 0;
  let inside = 0;
  for (let y = 0; y < bitmap.height; ++y) {
    for (let x = 0; x < bitmap.width; ++x) {
      const i = 4 * (y * bitmap.width + x);
      const ground = data[i] === 0x11 && data[i + 1] === 0x11 && data[i + 2] === 0x11;
      const r = Math.hypot(x + 0.5 - bitmap.width / 2, y + 0.5 - bitmap.height / 2);
      if (r > 0.4 * bitmap.width && !ground) ++outside;
      if (r <= 0.4 * bitmap.width && !ground) ++inside;
    }
  }
  return { size: `${bitmap.width}x${bitmap.height}`, outside, inside };
}

test("the site installs: an id, a maskable hornet and a phone's screenshots, and nothing the browser finds amiss", async () => {
  // In the browser's own context: in a fresh one, as in incognito, nothing installs.
  const page = await session.browser.contexts()[0].newPage();
  page.setDefaultTimeout(kPatience);
  await page.goto(session.url);
  await waitForRun(page);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const cdp = await page.context().newCDPSession(page);
  const manifest = await cdp.send("Page.getAppManifest");
  assert.deepEqual(manifest.errors, [], "the manifest's errors and warnings");
  assert.deepEqual((await cdp.send("Page.getInstallabilityErrors")).installabilityErrors, []);
  const data = JSON.parse(manifest.data);
  assert.equal(data.id, "./");
  const images = [...data.icons, ...data.screenshots];
  for (const image of images) {
    const shown = await page.evaluate(manifestImage, new URL(image.src, manifest.url).href);
    assert.equal(shown.size, image.sizes, image.src);
    if (image.purpose === "maskable") {
      assert.equal(shown.outside, 0, `${image.src}: drawn outside the safe circle`);
      assert.ok(shown.inside > 1000, `${image.src}: ${shown.inside} pixels of hornet`);
    }
  }
  assert.equal(data.icons.filter((icon) => icon.purpose === "maskable").length, 1);
  // One picture of the phone upright, one held sideways; each under screenshots/.
  const shots = data.screenshots.map((shot) => {
    const [width, height] = shot.sizes.split("x").map(Number);
    return `${shot.src} ${shot.form_factor} ${width > height ? "wide" : "tall"}`;
  });
  assert.deepEqual(shots, ["screenshots/portrait.png narrow tall", "screenshots/landscape.png wide wide"]);
  await page.close();
});
