// The on-screen controls of a phone: where they show, what they are called, and fingers on
// them as the board's ports and hornets' own memory see them. Several fingers at once go
// through CDP's Input.dispatchTouchEvent, each event listing every finger still down.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  boardByte,
  browserForTests,
  chooseSet,
  findBoardMemory,
  hornetsNames,
  kPatience,
  panel,
  portReport,
  setFiles,
  waitForPanel,
  waitForRun,
} from "./browser.mjs";

const session = browserForTests();

const kControls = ["Left", "Right", "Fire", "Coin", "1P start", "2P start", "Pause"];

// The page on a phone: a touch screen, portrait unless told otherwise.
async function openPhone({ width = 390, height = 844, hasTouch = true, beforeLoad } = {}) {
  const context = await session.browser.newContext({ viewport: { width, height }, hasTouch, isMobile: hasTouch });
  const page = await context.newPage();
  page.setDefaultTimeout(kPatience);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (beforeLoad) await page.addInitScript(beforeLoad);
  await page.goto(session.url);
  await waitForRun(page);
  return { page, context, errors };
}

const control = (page, name) => page.getByRole("button", { name, exact: true });

// The middle of a control, where a finger goes.
async function middle(page, name) {
  const box = await control(page, name).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Fingers on the touch screen, by number; every event names all the fingers still down.
async function fingers(page) {
  const cdp = await page.context().newCDPSession(page);
  const down = new Map();
  const send = (type) =>
    cdp.send("Input.dispatchTouchEvent", {
      type,
      touchPoints: type === "touchEnd" ? [] : [...down].map(([id, at]) => ({ id, x: at.x, y: at.y })),
    });
  return {
    async press(id, at) {
      down.set(id, at);
      await send("touchStart");
    },
    async move(id, at) {
      down.set(id, at);
      await send("touchMove");
    },
    async lift(id) {
      down.delete(id);
      await send(down.size ? "touchStart" : "touchEnd");
    },
  };
}

test("the controls show with touch and hide without; the link shows or hides them either way", async () => {
  for (const row of [
    { name: "a touch screen", hasTouch: true, shown: true },
    { name: "a mouse and keyboard", hasTouch: false, shown: false },
  ]) {
    const { page, context } = await openPhone({ hasTouch: row.hasTouch });
    const visible = async () => (await Promise.all(kControls.map((name) => control(page, name).isVisible())));
    assert.deepEqual(await visible(), kControls.map(() => row.shown), row.name);
    await page.click("#touch-toggle");
    assert.deepEqual(await visible(), kControls.map(() => !row.shown), `${row.name}, toggled`);
    await page.click("#touch-toggle");
    assert.deepEqual(await visible(), kControls.map(() => row.shown), `${row.name}, toggled back`);
    await context.close();
  }
});

test("a device that says it has no touch screen shows the controls at its first touch", async () => {
  const { page, context } = await openPhone({
    beforeLoad: () => {
      const matchMedia = window.matchMedia.bind(window);
      window.matchMedia = (query) => (/coarse/.test(query) ? { ...matchMedia("not all"), matches: false } : matchMedia(query));
    },
  });
  assert.equal(await page.evaluate(() => cabinetPage.controlsShown()), false);
  await page.touchscreen.tap(100, 100);
  await page.waitForFunction(() => cabinetPage.controlsShown());
  await context.close();
});

test("each control is a button named by its action and its text, at least 48 x 48, in portrait below the picture and in landscape at the screen's sides", async () => {
  for (const [width, height, layout] of [
    [390, 844, "portrait"],
    [844, 390, "landscape"],
    [320, 480, "portrait"],
  ]) {
    const { page, context } = await openPhone({ width, height });
    const picture = await page.locator("#screen canvas").boundingBox();
    const boxes = {};
    for (const name of kControls) {
      boxes[name] = await control(page, name).boundingBox();
      const where = `${name} at ${width}x${height}`;
      assert.ok(boxes[name].width >= 48 && boxes[name].height >= 48, `${where}: ${JSON.stringify(boxes[name])}`);
      assert.equal(await control(page, name).getAttribute("aria-label"), name, where);
      // A name that a speaking user can say: the text shown, where it is words, is in it.
      const shown = (await control(page, name).textContent()).trim();
      if (/\w/.test(shown)) assert.ok(name.startsWith(shown), `${where}: shows "${shown}"`);
      if (layout === "portrait") {
        assert.ok(boxes[name].y >= picture.y + picture.height, `${where} is not below the picture`);
      }
    }
    if (layout === "landscape") {
      const right = (box) => box.x + box.width;
      assert.ok(right(boxes.Left) <= picture.x && right(boxes.Right) <= picture.x, "Left and Right on the left");
      assert.ok(boxes.Fire.x >= right(picture), "Fire on the right");
      // Where the thumbs rest: at the screen's edges, 8 pixels in (no safe area here).
      for (const name of ["Coin", "Left"]) assert.equal(boxes[name].x, 8, `${name} at the left edge`);
      for (const name of ["2P start", "Fire"]) assert.equal(right(boxes[name]), width - 8, `${name} at the right edge`);
      for (const small of ["Coin", "1P start", "2P start", "Pause"]) {
        assert.ok(boxes[small].y + boxes[small].height <= Math.min(boxes.Left.y, boxes.Fire.y), `${small} above`);
        assert.ok(boxes[small].width < boxes.Fire.width, `${small} small`);
      }
    }
    await context.close();
  }
});

test("taps and drags on the picture and the controls neither scroll, zoom, select nor open a menu", async () => {
  const { page, context } = await openPhone();
  assert.equal(await page.evaluate(() => cabinetPage.controlsShown()), true);
  for (const selector of ["#stage", "#screen", "#screen canvas", ...kControls.map((name) => `[aria-label="${name}"]`)]) {
    assert.equal(await page.$eval(selector, (element) => getComputedStyle(element).touchAction), "none", selector);
  }
  // A long press asks for a menu, a double tap to zoom: the page declines both.
  for (const name of ["Fire", "Left"]) {
    const declined = await control(page, name).evaluate((element) =>
      ["contextmenu", "dblclick", "selectstart"].map(
        (type) => !element.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true })),
      ),
    );
    assert.deepEqual(declined, [true, true, true], name);
  }
  // A finger dragged up across the picture leaves the page where it was (it is longer than the
  // screen, so it could scroll).
  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight));
  const touch = await fingers(page);
  const box = await page.locator("#screen canvas").boundingBox();
  const x = box.x + box.width / 2;
  await touch.press(1, { x, y: box.y + box.height - 10 });
  for (let y = box.y + box.height - 10; y > box.y + 10; y -= 20) await touch.move(1, { x, y });
  await touch.lift(1);
  await page.waitForTimeout(300); // a scroll would have started by now
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await context.close();
});

test("Pause, tapped, holds the board under its notice, in view in landscape and full screen; Pause or a tap of the picture goes on", async () => {
  for (const [width, height, full] of [
    [390, 844, false],
    [844, 390, false],
    [844, 390, true],
  ]) {
    const where = `${width}x${height}${full ? " in full screen" : ""}`;
    const { page, context } = await openPhone({ width, height });
    if (full) {
      await page.tap("#full-screen");
      await page.waitForFunction(() => document.fullscreenElement !== null);
    }
    const box = await control(page, "Pause").boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, `${where}: ${JSON.stringify(box)}`);
    for (const goOn of ["Pause", "the picture"]) {
      await page.touchscreen.tap(...Object.values(await middle(page, "Pause")));
      await page.waitForFunction(() => cabinetPage.paused());
      assert.equal(await page.locator("#paused").textContent(), "Paused, tap to go on");
      assert.ok(await page.locator("#paused").isVisible(), where);
      const frames = await page.evaluate(() => cabinetPage.framesDrawn());
      const picture = await page.locator("#screen").boundingBox();
      await page.touchscreen.tap(...(goOn === "Pause" ? Object.values(await middle(page, "Pause")) : [picture.x + picture.width / 2, picture.y + picture.height / 2]));
      await page.waitForFunction(() => !cabinetPage.paused());
      assert.equal(await page.locator("#paused").isVisible(), false, `${where}, ${goOn}`);
      await page.waitForFunction((frames) => cabinetPage.framesDrawn() > frames, frames);
    }
    await context.close();
  }
});

// ---- Fingers as the ports see them (the test ROM board.a80 reports ports 1 and 2) ----

const kRest1 = 0x89;
const kRest2 = 0x00;

// Each row: what the fingers do, in steps, and the ports the ROM then reports.
const kTouches = [
  { name: "Fire held", steps: [["press", 1, "Fire"]], port1: 0x99, port2: 0x10 },
  { name: "Left held", steps: [["press", 1, "Left"]], port1: 0xa9, port2: 0x20 },
  { name: "Right held", steps: [["press", 1, "Right"]], port1: 0xc9, port2: 0x40 },
  { name: "Coin held", steps: [["press", 1, "Coin"]], port1: 0x88, port2: -1 },
  { name: "2P start held", steps: [["press", 1, "2P start"]], port1: 0x8b, port2: -1 },
  { name: "1P start held", steps: [["press", 1, "1P start"]], port1: 0x8d, port2: -1 },
  { name: "Left and Fire, two fingers", steps: [["press", 1, "Left"], ["press", 2, "Fire"]], port1: 0xb9, port2: 0x30 },
  { name: "Left and Right, two fingers", steps: [["press", 1, "Left"], ["press", 2, "Right"]], port1: 0xe9, port2: 0x60 },
  { name: "a finger slid from Left to Right holds Right alone", steps: [["press", 1, "Left"], ["move", 1, "Right"]], port1: 0xc9, port2: 0x40 },
  { name: "of two fingers on Left, one lifted", steps: [["press", 1, "Left"], ["press", 2, "Left"], ["lift", 2]], port1: 0xa9, port2: 0x20 },
];

async function waitForPorts(page, { port1, port2 }, from) {
  let end = from;
  if (port1 >= 0) end = Math.max(end, await waitForPanel(page, portReport(7, port1), from));
  if (port2 >= 0) end = Math.max(end, await waitForPanel(page, portReport(8, port2), from));
  return end;
}

test("fingers on the controls reach the ports as the keys do, several at once, and slide", async () => {
  const { page, context } = await openPhone();
  await chooseSet(page, setFiles("board"));
  await waitForPanel(page, [portReport(9, 90), portReport(7, kRest1), portReport(8, kRest2)]);
  const touch = await fingers(page);
  let seen = (await panel(page)).length;
  for (const row of kTouches) {
    const held = new Set();
    for (const [action, id, name] of row.steps) {
      if (action === "lift") {
        held.delete(id);
        await touch.lift(id);
      } else {
        held.add(id);
        await touch[action](id, await middle(page, name));
      }
    }
    seen = await waitForPorts(page, row, seen).catch((error) => assert.fail(`${row.name}: ${error.message}`));
    for (const id of held) await touch.lift(id);
    seen = await waitForPorts(page, { port1: kRest1, port2: row.port2 >= 0 ? kRest2 : -1 }, seen);
  }
  // A finger that slides off every control lets go of the one it was on.
  await touch.press(1, await middle(page, "Fire"));
  seen = await waitForPorts(page, { port1: 0x99, port2: 0x10 }, seen);
  await touch.move(1, { x: 5, y: 5 });
  seen = await waitForPorts(page, { port1: kRest1, port2: kRest2 }, seen);
  await touch.lift(1);
  await context.close();
});

// ---- Fingers playing hornets, as its own memory shows ----

test("on hornets a coin is counted, a start starts, Left held with a Fire tap both act, and a slide moves back", async () => {
  const { page, context } = await openPhone();
  const names = hornetsNames();
  const base = await findBoardMemory(page);
  const byte = (name) => boardByte(page, base, names[name]);
  const waitFor = (name, test, what) =>
    page
      .waitForFunction(
        ({ at, test }) => new Function("v", `return ${test}`)(cabinetPage.run().instance.HEAPU8[at]),
        { at: base + names[name], test },
      )
      .catch(async () => assert.fail(`${what}: ${name} is ${await byte(name)}`));
  const touch = await fingers(page);
  const tap = async (name) => {
    await touch.press(1, await middle(page, name));
    await page.waitForTimeout(100); // held over several of the game's reads of its ports
    await touch.lift(1);
  };

  assert.equal(await byte("CREDITS"), 0);
  await tap("Coin");
  await waitFor("CREDITS", "v === 1", "the coin is counted");
  // The credit screen forgets every start pressed before it stands, so that a start pressed
  // with no credit never starts a game. The coin may come while the title is still being drawn
  // (some 20 frames after the page opens), well before the credit screen: a player presses 1
  // once it asks for it, "PRESS 1 ..." at its place, and so does the test.
  await page
    .waitForFunction(
      ({ mode, text, attract }) => {
        const heap = cabinetPage.run().instance.HEAPU8;
        return heap[mode] === attract && [0, 32, 64, 96, 128].some((column) => heap[text + column] !== 0);
      },
      { mode: base + names.MODE, text: base + names.TXSTART1, attract: names.M_ATTRACT },
    )
    .catch(async () => assert.fail(`the credit screen asks for a start: MODE is ${await byte("MODE")}`));
  await tap("1P start");
  await waitFor("CREDITS", "v === 0", "the start takes the credit");
  await waitFor("DEMO", "v === 0", "a game, not the demo");

  // Left held: the blaster goes left; a second finger taps Fire meanwhile, and a shot flies.
  await waitFor("PX", `v === ${names.PXSTART}`, "the blaster stands at its start");
  const start = await byte("PX");
  await touch.press(1, await middle(page, "Left"));
  await waitFor("PX", `v < ${start} - 4`, "held Left moves the blaster left");
  await touch.press(2, await middle(page, "Fire"));
  await waitFor("SHOTST", "v === 1", "Fire tapped while Left is held fires");
  await touch.lift(2);
  const left = await byte("PX");
  await waitFor("PX", `v < ${left}`, "Left still held after the Fire tap");

  // The same finger slides to Right: the blaster turns back.
  await touch.move(1, await middle(page, "Right"));
  const turned = await byte("PX");
  await waitFor("PX", `v > ${turned} + 4`, "the slide to Right moves the blaster right");
  await touch.lift(1);
  await context.close();
});
