// The page itself: the program's start-up lines in its panel, its picture against the
// desktop's in every colour mode, and the requests it makes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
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
  testSets,
  waitForPanel,
  waitForRun,
} from "./browser.mjs";

const session = browserForTests();

test("the page runs hornets and shows the program's start-up lines, in order", async () => {
  const { page, errors } = await openPage(session);
  await waitForRun(page);
  await waitForPanel(page, kVideo);
  assert.equal(await panel(page), kBanner + kVideo);
  assert.equal(await page.title(), "Space Invaders Emulator");
  assert.deepEqual(errors, []);
});

// The canvas as RGB triples, row by row from the top.
async function canvasPicture(page) {
  const rgba = await page.evaluate(() => {
    const canvas = document.querySelector("#screen canvas");
    return Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data);
  });
  return Buffer.from(rgba.filter((_, i) => i % 4 !== 3));
}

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

    const expectPicture = async (mode) => {
      const wanted = desktop(mode);
      const deadline = Date.now() + kPatience;
      let report;
      do {
        report = describeMismatches(await canvasPicture(page), wanted);
        if (!report) return;
      } while (Date.now() < deadline);
      assert.fail(`mode ${mode}: ${report}`);
    };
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
  const own = ["", "cabinet.js", "page.js", "cabinet.wasm", "cabinet.data", "icon.png", "icon-192.png",
    "icon-512.png", "manifest.webmanifest", "sw.js", "index.html"];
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
  assert.ok(requested.includes(session.url + "cabinet.wasm"), requested.join(", "));
});

test("the picture is scaled by the largest whole factor that fits the window, pixels kept sharp", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  // Windows (width, height) and the factor that fits: the page's margins take 24 pixels of the
  // width and 16 of the height.
  for (const [width, height, factor] of [
    [1000, 800, 3],
    [1000, 500, 1],
    [500, 900, 2],
    [200, 200, 1],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForFunction(
      (size) => {
        const box = document.querySelector("#screen canvas").getBoundingClientRect();
        return box.width === size[0] && box.height === size[1];
      },
      [224 * factor, 256 * factor],
    ).catch(() => assert.fail(`a ${width}x${height} window does not show the picture at ${factor}x`));
  }
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector("#screen canvas")).imageRendering),
    "pixelated",
  );
});
