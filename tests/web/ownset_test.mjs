// Sets of the player's own that are not quite sets: each gets its note on the page, plays as the
// program would play it, and hornets plays after it.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  browserForTests,
  chooseSet,
  kVideo,
  openPage,
  panel,
  portReport,
  setFiles,
  waitForPanel,
  waitForRun,
} from "./browser.mjs";

const session = browserForTests();

const kMiB = 1 << 20;

// Every file the page reads, by size: so a refused file is seen to stay unread.
function watchReads() {
  window.readSizes = [];
  const arrayBuffer = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () {
    window.readSizes.push(this.size);
    return arrayBuffer.call(this);
  };
  for (const name of ["text", "stream", "slice"]) {
    const original = Blob.prototype[name];
    Blob.prototype[name] = function (...args) {
      window.readSizes.push(this.size);
      return original.apply(this, args);
    };
  }
}

// The board set's files under another name, or with one of them swapped for other bytes.
function renamed(stem) {
  return setFiles("board").map((file) => ({ ...file, name: file.name.replace(/^board/, stem) }));
}
function withImage(letter, buffer) {
  return setFiles("board", { leaveOut: [letter], extra: [{ name: `board.${letter}`, buffer }] });
}

const kBoardRuns = [portReport(9, 90)];

// Each row: the files chosen, the note the page shows (each line), what the run shows in the
// panel, and the size of a file that must stay unread.
const kBadSets = [
  {
    name: "an image of the wrong size",
    files: () => withImage("e", Buffer.alloc(1000)),
    note: ["board.e is 1000 bytes, not 2048: loaded as the board loads it, the rest of its 2 KiB filled with zeros."],
    panel: kBoardRuns,
  },
  {
    name: "an image longer than 2 KiB",
    files: () => withImage("e", Buffer.alloc(4096)),
    note: ["board.e is 4096 bytes, not 2048: loaded as the board loads it, its first 2 KiB only."],
    panel: kBoardRuns,
  },
  {
    name: "an empty image",
    files: () => withImage("e", Buffer.alloc(0)),
    note: ["board.e is 0 bytes, not 2048: loaded as the board loads it, the rest of its 2 KiB filled with zeros."],
    panel: kBoardRuns,
  },
  {
    name: "an image over the limit",
    files: () => withImage("e", Buffer.alloc(kMiB + 1)),
    note: [`Refused board.e: ${kMiB + 1} bytes, over the 1 MiB an image may have; not read.`],
    refused: kMiB + 1,
    panel: ["ROM 'roms/board/board.e' could not be read.\n"],
  },
  {
    name: "a 12-character name",
    files: () => renamed("checkerboard"),
    note: ["The set's name is cut to its first 8 characters, as the board reads it: checkerb."],
    panel: kBoardRuns,
  },
  {
    name: "a name in capitals with a space",
    files: () => renamed("My Board"),
    note: [],
    panel: kBoardRuns,
  },
  {
    name: "a mix of two sets' files",
    files: () => [...setFiles("board"), ...setFiles("sound").slice(0, 2)],
    note: ["Set aside sound.h: another set's name (this set is board).", "Set aside sound.g: another set's name (this set is board)."],
    panel: kBoardRuns,
  },
  {
    name: "files that are no part of a set",
    files: () => setFiles("board", { extra: [{ name: "notes.txt", buffer: Buffer.from("hello\n") }, { name: "12.wav", buffer: Buffer.alloc(44) }] }),
    note: [
      "Set aside notes.txt: not a set file (NAME.h, NAME.g, NAME.f, NAME.e, 0.wav to 9.wav).",
      "Set aside 12.wav: a sample number above 9 (the board plays 0.wav to 9.wav).",
    ],
    panel: kBoardRuns,
  },
  {
    name: "a sample that will not decode",
    files: () => setFiles("board", { extra: [{ name: "3.wav", buffer: Buffer.from("not a sound\n") }] }),
    note: ["3.wav: the browser cannot decode it (Unable to decode audio data); no sound plays from it."],
    panel: kBoardRuns,
  },
  {
    name: "a sample over the limit",
    files: () => setFiles("board", { extra: [{ name: "4.wav", buffer: Buffer.alloc(16 * kMiB + 1) }] }),
    note: [`Refused 4.wav: ${16 * kMiB + 1} bytes, over the 16 MiB a sample may have; not read.`],
    refused: 16 * kMiB + 1,
    panel: kBoardRuns,
  },
];

test("each bad set gets its note, runs as the program runs it, and hornets plays after it", async () => {
  const { page, errors } = await openPage(session, { beforeLoad: watchReads });
  await waitForRun(page);
  for (const row of kBadSets) {
    await page.evaluate(() => (window.readSizes = []));
    await chooseSet(page, row.files());
    await waitForPanel(page, row.panel).catch((error) => assert.fail(`${row.name}: ${error.message}`));
    const note = await page.textContent("#set-note");
    assert.deepEqual(note === "" ? [] : note.split("\n"), row.note, row.name);
    const read = await page.evaluate(() => window.readSizes);
    assert.ok(read.length > 0, `${row.name}: no file was read`);
    if (row.refused) assert.ok(!read.includes(row.refused), `${row.name}: the refused file was read`);

    // Hornets again, from the page's own button or the stopped screen's.
    await page.waitForFunction(() => !document.getElementById("play-hornets").hidden || cabinetPage.stopped());
    await page.click((await page.isVisible("#play-hornets")) ? "#play-hornets" : "#hornets");
    await waitForRun(page);
    await waitForPanel(page, kVideo);
    assert.equal(await page.textContent("#set-name"), "hornets", row.name);
    assert.equal(await page.textContent("#set-note"), "", `${row.name}: the note is cleared once hornets plays`);
  }
  assert.deepEqual(errors, []);
});

test("a choice with no ROM file at all says so and leaves hornets playing", async () => {
  const { page } = await openPage(session);
  await waitForRun(page);
  const runs = await page.evaluate(() => cabinetPage.runsStarted());
  await page.setInputFiles("#set-files", [{ name: "0.wav", mimeType: "audio/wav", buffer: Buffer.alloc(44) }, { name: "readme", mimeType: "text/plain", buffer: Buffer.from("x") }]);
  await page.waitForFunction(() => document.getElementById("set-note").textContent !== "");
  assert.deepEqual((await page.textContent("#set-note")).split("\n"), [
    "No ROM files (NAME.h, NAME.g, NAME.f, NAME.e) among those chosen.",
    "Set aside readme: not a set file (NAME.h, NAME.g, NAME.f, NAME.e, 0.wav to 9.wav).",
  ]);
  assert.equal(await page.evaluate(() => cabinetPage.runsStarted()), runs);
  assert.equal(await page.evaluate(() => cabinetPage.running()), true);
  assert.match(await panel(page), /Video display/);
});
