// The controls in the page, as the test ROM board.a80 reads them: it reports input port 1 on
// port 7 and port 2 on port 8 whenever one changes, and each shows in the panel.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  boardByte,
  browserForTests,
  chooseSet,
  findBoardMemory,
  hornetsNames,
  openPage,
  panel,
  portReport,
  setFiles,
  waitForPanel,
  waitForRun,
} from "./browser.mjs";

const session = browserForTests();

const kRest1 = 0x89;
const kRest2 = 0x00;

// Opens the page on the board set and waits for its first reports.
async function openBoard(options) {
  const opened = await openPage(session, options);
  await waitForRun(opened.page);
  await chooseSet(opened.page, setFiles("board"));
  opened.seen = await waitForPanel(opened.page, [
    portReport(9, 90),
    portReport(7, kRest1),
    portReport(8, kRest2),
  ]);
  return opened;
}

// Waits for the reports of a held control (port1, port2: -1 where a port stays at rest), each
// after `from`, in either order; returns the position past the later one.
async function waitForPorts(page, { port1, port2 }, from) {
  let end = from;
  if (port1 >= 0) end = Math.max(end, await waitForPanel(page, portReport(7, port1), from));
  if (port2 >= 0) end = Math.max(end, await waitForPanel(page, portReport(8, port2), from));
  return end;
}

// The keys held (Playwright's names), and the ports as the ROM then reads them.
const kHeldKeys = [
  { keys: ["Space"], port1: 0x99, port2: 0x10 },
  { keys: ["ArrowLeft"], port1: 0xa9, port2: 0x20 },
  { keys: ["ArrowRight"], port1: 0xc9, port2: 0x40 },
  { keys: ["ArrowLeft", "ArrowRight"], port1: 0xe9, port2: 0x60 },
  { keys: ["3"], port1: 0x88, port2: -1 },
  { keys: ["2"], port1: 0x8b, port2: -1 },
  { keys: ["1"], port1: 0x8d, port2: -1 },
  { keys: ["PageUp"], port1: -1, port2: 0x04 },
];

test("each player key, held, reaches the ports the game reads", async () => {
  const { page } = await openBoard();
  let seen = (await panel(page)).length;
  for (const held of kHeldKeys) {
    for (const key of held.keys) await page.keyboard.down(key);
    seen = await waitForPorts(page, held, seen);
    for (const key of held.keys) await page.keyboard.up(key);
    seen = await waitForPorts(
      page,
      { port1: held.port1 >= 0 ? kRest1 : -1, port2: held.port2 >= 0 ? kRest2 : -1 },
      seen,
    );
  }
});

test("a held operator key acts once, whatever the browser's key repeat sends", async () => {
  const { page } = await openBoard();
  const seen = (await panel(page)).length;
  await page.keyboard.down("c");
  await page.keyboard.down("c"); // the browser's repeat: a key-down with repeat set
  await page.keyboard.down("c");
  await waitForPanel(page, "Color simulation [3] toggled.\n", seen);
  await page.keyboard.up("c");
  // The next key's press and release shows once the ROM has read the ports twice more.
  await page.keyboard.down("Space");
  const end = await waitForPanel(page, portReport(7, 0x99), seen);
  await page.keyboard.up("Space");
  assert.equal((await panel(page)).slice(seen, end).match(/Color simulation/g).length, 1);
});

// A standard-layout pad in place of the browser's own (which shows none here): the tests set
// its buttons and axes through window.testPad. A browser shows a pad only once one of its
// buttons has been pressed, which window.testPadShown stands for.
function fakePad(shown) {
  window.testPadShown = shown;
  const pad = {
    id: "test pad (STANDARD GAMEPAD)",
    index: 0,
    connected: true,
    mapping: "standard",
    timestamp: 1,
    axes: [0, 0, 0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
  };
  window.testPad = pad;
  navigator.getGamepads = () => [window.testPadShown ? pad : null, null, null, null];
}


// Pad controls held (buttons by number, axes by number and value), and the ports then. The
// left stick steers only past a quarter of its travel.
const kHeldPad = [
  { name: "stick left", axes: { 0: -1 }, port1: 0xa9, port2: 0x20 },
  { name: "stick right", axes: { 0: 0.8 }, port1: 0xc9, port2: 0x40 },
  { name: "stick nudged, fire", axes: { 0: -0.2 }, buttons: [0], port1: 0x99, port2: 0x10 },
  { name: "d-pad left", buttons: [14], port1: 0xa9, port2: 0x20 },
  { name: "d-pad right", buttons: [15], port1: 0xc9, port2: 0x40 },
  { name: "B", buttons: [1], port1: 0x99, port2: 0x10 },
  { name: "X", buttons: [2], port1: 0x99, port2: 0x10 },
  { name: "Y", buttons: [3], port1: 0x99, port2: 0x10 },
  { name: "Start", buttons: [9], port1: 0x8d, port2: -1 },
  { name: "left shoulder", buttons: [4], port1: 0x8b, port2: -1 },
  { name: "right shoulder", buttons: [5], port1: 0x8b, port2: -1 },
  { name: "Back", buttons: [8], port1: 0x88, port2: -1 },
];

function setPad(page, { axes = {}, buttons = [] }, held) {
  return page.evaluate(
    ({ axes, buttons, held }) => {
      for (const [axis, value] of Object.entries(axes)) testPad.axes[axis] = held ? value : 0;
      for (const button of buttons) {
        testPad.buttons[button].pressed = held;
        testPad.buttons[button].value = held ? 1 : 0;
      }
      testPad.timestamp += 1;
    },
    { axes, buttons, held },
  );
}

test("each control of the first gamepad, held, reaches the ports as its key does", async () => {
  const { page } = await openBoard({ beforeLoad: [fakePad, true] });
  let seen = (await panel(page)).length;
  for (const held of kHeldPad) {
    await setPad(page, held, true);
    seen = await waitForPorts(page, held, seen).catch((error) => {
      throw new Error(`${held.name}: ${error.message}`);
    });
    await setPad(page, held, false);
    seen = await waitForPorts(
      page,
      { port1: held.port1 >= 0 ? kRest1 : -1, port2: held.port2 >= 0 ? kRest2 : -1 },
      seen,
    );
  }
});

test("a gamepad that the browser shows only once the board runs is taken then", async () => {
  const { page } = await openBoard({ beforeLoad: [fakePad, false] });
  await page.evaluate(() => (testPadShown = true));
  const seen = (await panel(page)).length;
  await setPad(page, { buttons: [0] }, true);
  await waitForPorts(page, { port1: 0x99, port2: 0x10 }, seen);
});

test("f takes the screen full screen and back, as the page's own key", async () => {
  const { page } = await openBoard();
  const fullScreen = () => page.evaluate(() => document.fullscreenElement?.id ?? null);
  await page.keyboard.press("f");
  await page.waitForFunction(() => document.fullscreenElement !== null);
  // The picture goes full screen with its controls, so a phone plays there too.
  assert.equal(await fullScreen(), "stage");
  await page.keyboard.press("f");
  await page.waitForFunction(() => document.fullscreenElement === null);
});

// ---- The keys' focus ----

const focused = (page) => page.evaluate(() => document.activeElement.id);

// The middle of the picture, where a click goes.
async function pictureMiddle(page) {
  const box = await page.locator("#screen").boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

test("the board has the keys while its stage has the focus: Tab leaves it, Shift+Tab and a click come back", async () => {
  const { page } = await openBoard();
  assert.equal(await focused(page), "stage");
  // Away from the stage, a key is the page's: 1 held there reaches no port, and Left held once
  // the focus is back does.
  const seen = (await panel(page)).length;
  await page.keyboard.press("Tab");
  assert.equal(await focused(page), "touch-toggle");
  await page.keyboard.down("1");
  await page.keyboard.up("1");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(page), "stage");
  await page.keyboard.down("ArrowLeft");
  const end = await waitForPanel(page, portReport(7, 0xa9), seen);
  await page.keyboard.up("ArrowLeft");
  assert.ok(!(await panel(page)).slice(seen, end).includes(portReport(7, 0x8d)), "1 reached the board");

  // With the on-screen controls shown, Tab still goes from the stage straight to the page's
  // controls: none of them is a stop.
  await page.click("#touch-toggle");
  assert.equal(await page.evaluate(() => cabinetPage.controlsShown()), true);
  await page.mouse.click(...(await pictureMiddle(page)));
  assert.equal(await focused(page), "stage");
  await page.keyboard.press("Tab");
  assert.equal(await focused(page), "touch-toggle");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(page), "stage");
});

// ---- The pause ----

// The board's 64 KiB as they stand, kept in the page, and whether they still stand so.
const keepMemory = (page, base) =>
  page.evaluate((base) => (window.keptMemory = cabinetPage.run().instance.HEAPU8.slice(base, base + 0x10000)), base);
const memoryKept = (page, base) =>
  page.evaluate((base) => {
    const heap = cabinetPage.run().instance.HEAPU8;
    return window.keptMemory.every((value, at) => heap[base + at] === value);
  }, base);
// As long as the page shows `frames` of its own refreshes, in which a running board would draw
// as many frames.
const refreshes = (page, frames) =>
  page.evaluate(
    (frames) =>
      new Promise((done) => {
        const next = () => (--frames > 0 ? requestAnimationFrame(next) : done());
        requestAnimationFrame(next);
      }),
    frames,
  );
const pausedShown = (page) =>
  page.evaluate(() => !document.getElementById("paused").hidden && document.getElementById("paused").textContent);

test("p pauses the board and its sound just where they stand; p or a key of the board goes on, that key playing no part", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  const names = hornetsNames();
  const base = await findBoardMemory(page);
  await page.mouse.click(...(await pictureMiddle(page))); // the gesture that lets sound play
  await page.waitForFunction(() => cabinetPage.audioState() === "running");

  for (const goOn of ["p", "3"]) {
    await page.keyboard.press("p");
    assert.equal(await pausedShown(page), "Paused, tap to go on");
    await page.waitForFunction(() => cabinetPage.audioState() === "suspended");
    const frames = await page.evaluate(() => cabinetPage.framesDrawn());
    await keepMemory(page, base);
    // The device still fills the few buffers it queues ahead, and then asks for no more.
    await refreshes(page, 10);
    const callbacks = await page.evaluate(() => cabinetPage.soundCallbacks());
    await refreshes(page, 30);
    assert.equal(await page.evaluate(() => cabinetPage.framesDrawn()), frames, "frames drawn while paused");
    assert.equal(await page.evaluate(() => cabinetPage.soundCallbacks()), callbacks, "sound mixed while paused");
    assert.ok(await memoryKept(page, base), "the board's memory changed while paused");

    // The coin key held goes on, and counts no coin; once let go, the next press does.
    await page.keyboard.down(goOn);
    assert.equal(await pausedShown(page), false, goOn);
    await page.waitForFunction((frames) => cabinetPage.framesDrawn() > frames + 10, frames);
    await page.waitForFunction(() => cabinetPage.audioState() === "running");
    await page.keyboard.up(goOn);
    assert.equal(await boardByte(page, base, names.CREDITS), 0, `${goOn} went on and played a part`);
  }
  await page.keyboard.down("3");
  await page.waitForFunction(({ at }) => cabinetPage.run().instance.HEAPU8[at] === 1, { at: base + names.CREDITS });
  await page.keyboard.up("3");
  // The sound goes on too.
  const callbacks = await page.evaluate(() => cabinetPage.soundCallbacks());
  await page.waitForFunction((callbacks) => cabinetPage.soundCallbacks() > callbacks, callbacks);
});

// In place of the browser's wake lock (headless, it holds none) and of the tab's visibility: a
// recorder of the page's requests and releases, and window.setVisibility(state).
function recordWakeLock() {
  window.wakeLockCalls = [];
  const sentinel = () => {
    const lock = new EventTarget();
    lock.type = "screen";
    lock.released = false;
    lock.release = async () => {
      window.wakeLockCalls.push("release");
      lock.released = true;
      lock.dispatchEvent(new Event("release"));
    };
    return lock;
  };
  const wakeLock = {
    request: async (type) => {
      window.wakeLockCalls.push(`request ${type}`);
      return sentinel();
    },
  };
  Object.defineProperty(navigator, "wakeLock", { configurable: true, get: () => wakeLock });
  let state = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  Object.defineProperty(document, "hidden", { configurable: true, get: () => state !== "visible" });
  window.setVisibility = (next) => {
    state = next;
    document.dispatchEvent(new Event("visibilitychange"));
  };
}

test("a hidden tab pauses the board until the picture is tapped, and the screen is kept on only while it plays", async () => {
  const { page } = await openPage(session, { beforeLoad: recordWakeLock });
  await waitForRun(page);
  const calls = () => page.evaluate(() => window.wakeLockCalls);
  const waitForCalls = (wanted) =>
    page
      .waitForFunction((wanted) => JSON.stringify(window.wakeLockCalls) === JSON.stringify(wanted), wanted)
      .catch(async () => assert.deepEqual(await calls(), wanted));
  await waitForCalls(["request screen"]);
  await page.mouse.click(...(await pictureMiddle(page)));
  await page.waitForFunction(() => cabinetPage.audioState() === "running");

  await page.evaluate(() => setVisibility("hidden"));
  assert.equal(await page.evaluate(() => cabinetPage.paused()), true);
  await waitForCalls(["request screen", "release"]);
  await page.waitForFunction(() => cabinetPage.audioState() === "suspended");
  // Back in view it stays paused, silent, the screen free to go dark, until the player goes on.
  await page.evaluate(() => setVisibility("visible"));
  const frames = await page.evaluate(() => cabinetPage.framesDrawn());
  await refreshes(page, 30);
  assert.equal(await page.evaluate(() => cabinetPage.framesDrawn()), frames);
  assert.equal(await pausedShown(page), "Paused, tap to go on");
  assert.equal(await page.evaluate(() => cabinetPage.audioState()), "suspended");
  assert.deepEqual(await calls(), ["request screen", "release"]);

  await page.mouse.click(...(await pictureMiddle(page)));
  assert.equal(await page.evaluate(() => cabinetPage.paused()), false);
  await waitForCalls(["request screen", "release", "request screen"]);
  await page.waitForFunction((frames) => cabinetPage.framesDrawn() > frames, frames);
  await page.waitForFunction(() => cabinetPage.audioState() === "running");

  // A board that stops lets the screen go dark.
  await page.keyboard.down("Escape");
  await page.waitForFunction(() => cabinetPage.stopped());
  await page.keyboard.up("Escape");
  await waitForCalls(["request screen", "release", "request screen", "release"]);
});
