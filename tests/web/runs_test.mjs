// Runs of the board in the page: sound once the player's gesture allows it, a set of the
// player's own with a file missing (the fallback to hornets), and the end of a run with the
// restart after it.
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
  expectFrame,
  gameBuild,
  kBanner,
  kVideo,
  openPage,
  panel,
  portReport,
  setFiles,
  waitForPanel,
  waitForRun,
} from "./browser.mjs";

const session = browserForTests();

// A 16-bit mono WAV file of `frames` frames of a tone at `rate` frames a second.
function wavFile(frames, rate) {
  const wav = Buffer.alloc(44 + 2 * frames);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + 2 * frames, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(2 * rate, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(2 * frames, 40);
  for (let i = 0; i < frames; ++i) {
    wav.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  }
  return wav;
}

const counts = (page) =>
  page.evaluate(() => ({ all: cabinetPage.soundCallbacks(), playing: cabinetPage.playingCallbacks() }));

// Keeps the last buffers of sound handed to the browser, as SDL fills them: window.soundOut.
function recordSound() {
  window.soundOut = [];
  const createBuffer = BaseAudioContext.prototype.createBuffer;
  BaseAudioContext.prototype.createBuffer = function (...args) {
    const buffer = createBuffer.apply(this, args);
    window.soundOut.push(buffer);
    if (window.soundOut.length > 200) window.soundOut.shift();
    return buffer;
  };
}
// The loudest sample of the last `count` buffers handed over.
const loudest = (page, count) =>
  page.evaluate(
    (count) => Math.max(0, ...soundOut.slice(-count).flatMap((b) => [...b.getChannelData(0)].map(Math.abs))),
    count,
  );

test("sound waits for the player's gesture, then plays each sample for its whole length", async () => {
  const { page } = await openPage(session, { beforeLoad: recordSound });
  await waitForRun(page);
  assert.equal(await page.evaluate(() => cabinetPage.audioState()), "suspended");
  await page.click("#start");
  await page.waitForFunction(() => cabinetPage.audioState() === "running");

  // 5,120 frames at 11,025 Hz last as long as 10,240 at the device's 22,050 Hz: 20 buffers of
  // 512 samples, whichever rate the file has.
  await chooseSet(page, setFiles("sound", { extra: [{ name: "0.wav", buffer: wavFile(5120, 11025) }] }));
  await waitForRun(page);
  // Nothing plays before the game writes to a sound port, though the callbacks run.
  const quiet = await counts(page);
  await page.waitForFunction((n) => cabinetPage.soundCallbacks() >= n + 10, quiet.all);
  assert.equal((await counts(page)).playing, 0);

  await page.keyboard.down("Space");
  await waitForPanel(page, portReport(9, 1));
  await page.keyboard.up("Space");
  const started = await counts(page);
  await page.waitForFunction((n) => cabinetPage.soundCallbacks() >= n + 40, started.all);
  assert.equal((await counts(page)).playing, 20);
  assert.equal(await page.evaluate(() => document.querySelector("#console .err")), null);
  // The tone (peaks of 12,000 in 32,768, about 0.37, a little more after resampling) was heard,
  // and after it there is silence: not the last buffer's mix again, nor unsigned silence taken
  // for a signed value.
  const tone = await loudest(page, 40);
  assert.ok(tone > 0.3 && tone < 0.5, `the tone's peak came out at ${tone}`);
  assert.equal(await loudest(page, 10), 0);
});

test("a sample the browser cannot decode gets the program's own message when it is played", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  await chooseSet(page, setFiles("sound", { extra: [{ name: "0.wav", buffer: Buffer.from("not a sound\n") }] }));
  await waitForRun(page);
  await page.keyboard.down("Space");
  await waitForPanel(page, [portReport(9, 1)]);
  await page.keyboard.up("Space");
  await waitForPanel(page, "Couldn't load sound samp/0.wav: Unable to decode audio data\n");
  assert.equal(await page.evaluate(() => document.querySelector("#console .err").textContent),
    "Couldn't load sound samp/0.wav: Unable to decode audio data\n");
  assert.equal(await page.evaluate(() => cabinetPage.running()), true);
});

// hornets' screen `frames` frames after power-on, as the desktop's renderer draws it.
function hornetsPicture(frames) {
  const folder = mkdtempSync(join(tmpdir(), "cabinet-title-"));
  try {
    execFileSync(desktopPicture(), [gameBuild(), "hornets", folder, String(frames)]);
    return readFileSync(join(folder, "mode-2.rgb"));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test("a set with a file missing gives the program's failure message, then plays the packed hornets", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  const before = await page.evaluate(() => cabinetPage.runsStarted());
  await chooseSet(page, setFiles("board", { leaveOut: ["f"] }));
  const noSuchFile = "Cannot load ROM file: No such file or directory\n";
  await waitForPanel(page, [
    kBanner +
      kVideo +
      "ROM 'roms/board/board.f' could not be read.\n" +
      noSuchFile +
      "*** Failed loading ROM set!  Defaulting to 'hornets'\n" +
      "*** Make sure that the set is in a directory called\n*** 'roms' (all lower case).\n*** \n" +
      "*** The following sets are known to work:\n*** hornets\n\n",
  ]);
  // Its title screen, a second after power-on or later. The hornets there flap their wings and
  // the prompt blinks, so a second's picture comes back for 32 frames in every 64, and not at all
  // once the demo has started, 8 s after power-on: the canvas is held against the desktop's
  // picture of the very frame it shows.
  await expectFrame(page, 62, hornetsPicture, "hornets' title screen");
  assert.equal(await page.textContent("h1"), "8080 Arcade Cabinet, playing hornets");
  assert.deepEqual(
    await page.evaluate(() => ({
      run: cabinetPage.runsStarted(),
      running: cabinetPage.running(),
      stopped: cabinetPage.stopped(),
    })),
    { run: before + 1, running: true, stopped: false },
  );
});

test("Escape stops the board, a restart brings it back, and the ended run falls silent and is let go", async () => {
  const { page, context } = await openPage(session);
  await waitForRun(page);
  await page.click("#start");
  await chooseSet(page, setFiles("board"));
  await waitForPanel(page, portReport(9, 90));

  const ended = await page.evaluateHandle(() => cabinetPage.run());
  await page.keyboard.down("Escape");
  await page.waitForFunction(() => cabinetPage.stopped());
  await page.keyboard.up("Escape");
  assert.ok(await page.isVisible("#restart"));
  await page.click("#restart");
  await waitForPanel(page, portReport(9, 90));
  assert.equal(await page.evaluate(() => cabinetPage.stopped()), false);

  // The new run's sound and frames go on; the ended run's have stopped.
  const endedCounts = (run) => [cabinetPage.soundCallbacks(run), cabinetPage.framesDrawn(run)];
  const before = await page.evaluate(endedCounts, ended);
  const now = await page.evaluate(() => cabinetPage.soundCallbacks());
  await page.waitForFunction((n) => cabinetPage.soundCallbacks() >= n + 10, now);
  assert.deepEqual(await page.evaluate(endedCounts, ended), before);

  // Nothing keeps the ended run, its module instance and its memory alive.
  // (Its last timers may still be due, so collect until the deadline.)
  await ended.dispose();
  const cdp = await context.newCDPSession(page);
  const alive = () => page.evaluate(() => cabinetPage.endedRunsAlive());
  const deadline = Date.now() + 10_000;
  while ((await alive()) > 0 && Date.now() < deadline) {
    await cdp.send("HeapProfiler.collectGarbage");
    await page.waitForTimeout(100);
  }
  assert.equal(await alive(), 0);
});

test("an opcode the processor lacks stops the board with the program's message, and it restarts", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  await chooseSet(page, setFiles("opcode"));
  await page.waitForFunction(() => cabinetPage.stopped());
  const stopped = kBanner + kVideo + [103, 102, 101, 1].map((v) => portReport(7, v)).join("") + "Unknown OPCODE 0xCB\n";
  assert.equal(await panel(page), stopped);
  assert.match(await page.textContent("#stopped-text"), /exit status 1/);
  // The stopped screen says why: the program's last three lines.
  assert.equal(
    await page.textContent("#stopped-lines"),
    [portReport(7, 101), portReport(7, 1), "Unknown OPCODE 0xCB\n"].join("").trimEnd(),
  );
  const runs = await page.evaluate(() => cabinetPage.runsStarted());
  await page.click("#restart");
  await page.waitForFunction((runs) => cabinetPage.runsStarted() > runs && cabinetPage.stopped(), runs);
  assert.equal(await panel(page), stopped);
});

test("a program that never ends a frame leaves the page working, and another set replaces it", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  await chooseSet(page, setFiles("stuck"));
  // Well past its first frame's time, the page still answers, and the run has drawn nothing.
  const started = await page.evaluate(() => performance.now());
  await page.waitForFunction((t) => performance.now() > t + 500, started);
  assert.equal(await page.evaluate(() => cabinetPage.framesDrawn()), 0);
  await chooseSet(page, setFiles("board"));
  await waitForPanel(page, portReport(9, 90));
});
