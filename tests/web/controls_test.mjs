// The controls in the page, as the test ROM board.a80 reads them: it reports input port 1 on
// port 7 and port 2 on port 8 whenever one changes, and each shows in the panel.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  browserForTests,
  chooseSet,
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
