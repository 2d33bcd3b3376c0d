// hornets through the adapter with its own source, game/hornets.a80, as a ROM developer debugs
// it in an editor: a breakpoint in the margin at LOSTSHIP's first instruction, a coin and the
// start through the debug console's `key`, and the blaster left standing until a hornet gets it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname } from "node:path";
import { test } from "node:test";

import { assertPlace, dapAddress, gameBuild, hornetsSource, lineTable, Session } from "./session.mjs";

test("a breakpoint at the line of LOSTSHIP's first instruction stops there", async (t) => {
  const source = readFileSync(hornetsSource, "utf8").split("\n");
  const label = source.findIndex((line) => /^LOSTSHIP:/.test(line)) + 1;
  assert.ok(label > 0, "LOSTSHIP in hornets.a80");
  const symbol = /^LOSTSHIP ([0-9A-F]{4})$/m.exec(readFileSync(`${gameBuild()}/roms/hornets/hornets.sym`, "utf8"));
  const address = parseInt(symbol[1], 16);
  const line = lineTable(gameBuild(), "hornets").byAddress.get(address).line;
  assert.ok(line > label && /^\s+\w/.test(source[line - 1]), `LOSTSHIP's first instruction on line ${line}`);

  const s = await new Session(gameBuild()).start();
  t.after(() => s.stop());
  let placed;
  await s.launch({ set: "hornets", cwd: gameBuild(), stopOnEntry: true, speed: "max", sourceDir: dirname(hornetsSource) }, async (s) => {
    placed = (await s.client.setBreakpointsRequest({ source: { path: hornetsSource }, breakpoints: [{ line }] })).body.breakpoints;
  });
  assert.deepEqual([placed[0].verified, placed[0].line, placed[0].source?.path], [true, line, hornetsSource]);
  await s.stopped(0);

  // The attract screen up, a coin, the start, each key held for a few frames; then the run.
  const repl = (expression) => s.client.evaluateRequest({ expression, context: "repl" });
  for (const command of ["frame 30", "key 3 down", "frame 5", "key 3 up", "key 1 down", "frame 5", "key 1 up"]) {
    if (!command.startsWith("frame")) {
      await repl(command);
      continue;
    }
    const stop = await s.runs(() => repl(command));
    assert.equal(stop.event.body.reason, "goto", command);
    assert.match(stop.event.body.description ?? "", /^Stopped at [0-9A-F]{4}: frame \d+ drawn, \d+ cycles$/, command);
  }
  const stop = await s.runs(() => s.client.continueRequest({ threadId: 1 }));
  assert.equal(stop.event.body.reason, "breakpoint");
  assertPlace(stop.top, hornetsSource, line, "the stop");
  assert.equal(stop.top.instructionPointerReference, dapAddress(address));
});
