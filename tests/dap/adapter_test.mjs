// `cabinet-monitor --dap` driven by the editor makers' own test client on walk.a80 (a loop, a
// call into an included file, a variable written each round): each answer held against the
// source's lines and against what the command line prints for the same commands on the same set.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import {
  assertPlace,
  commandLine,
  dapAddress,
  here,
  lineTable,
  Session,
  standsAt,
  testSets,
  walkSource,
  walkSums,
} from "./session.mjs";

// The first line of a source after line `after` whose code holds `text`.
function lineOf(path, text, after = 0) {
  const lines = readFileSync(path, "utf8").split("\n");
  const found = lines.findIndex((line, index) => index >= after && line.replace(/;.*$/, "").includes(text));
  assert.ok(found >= 0, `"${text}" in ${path}`);
  return found + 1;
}

const main = lineOf(walkSource, "MAIN:");
const L = {
  start: lineOf(walkSource, "JMP START"),
  roundComment: main - 1,  // the comment above MAIN
  main,
  storeCount: lineOf(walkSource, "STA COUNT", main),
  call: lineOf(walkSource, "CALL ADDUP"),
  afterCall: lineOf(walkSource, "MVI B,3"),
  spin: lineOf(walkSource, "DCR B"),
  include: lineOf(walkSource, ".INCLUDE"),
  addup: lineOf(walkSums, "MOV B,A"),
  loadTotal: lineOf(walkSums, "LDA TOTAL"),
  storeTotal: lineOf(walkSums, "STA TOTAL"),
};
const files = { "walk.a80": walkSource, "walk_sums.a80": walkSums };
const kLaunch = { set: "walk", cwd: testSets(), stopOnEntry: true, speed: "max", sourceDir: here };

// A session on walk, stopped on entry, with the breakpoints `configure` sets.
async function walk(t, configure, launch = kLaunch) {
  const session = await new Session(testSets()).start();
  t.after(() => session.stop());
  session.capabilities = await session.launch(launch, configure);
  if (launch.stopOnEntry) session.entry = await session.stopped(0);
  return session;
}

const lines = (session, path, numbers) =>
  session.client.setBreakpointsRequest({ source: { path }, breakpoints: numbers.map((line) => ({ line })) });
const scope = (scopes, name) => Object.entries(scopes).find(([key]) => key.toLowerCase().startsWith(name))?.[1] ?? {};
const go = (s) => s.runs(() => s.client.continueRequest({ threadId: 1 }));
const value = (s, expression, context = "watch") =>
  s.client.evaluateRequest({ expression, context }).then((r) => r.body.result);
// The first word of a value as the adapter shows it ("0003" of "0003 (3)", "010A" of "010A MAIN").
const word = (text) => String(text).split(/\s/)[0].toUpperCase();

test("launch: stopped on entry at the first instruction, the program's lines as output, nothing but frames on stdout", async (t) => {
  const s = await walk(t);
  for (const capability of [
    "supportsConfigurationDoneRequest",
    "supportsConditionalBreakpoints",
    "supportsHitConditionalBreakpoints",
    "supportsLogPoints",
    "supportsDataBreakpoints",
    "supportsDataBreakpointBytes",
    "supportsStepBack",
    "supportsReadMemoryRequest",
    "supportsDisassembleRequest",
    "supportsTerminateRequest",
  ]) {
    assert.equal(s.capabilities[capability], true, capability);
  }
  const { event, top } = s.entry;
  assert.equal(event.body.reason, "entry");
  assertPlace(top, walkSource, L.start, "the entry's frame");
  assert.equal(top.instructionPointerReference, "0x0000");
  const threads = (await s.client.threadsRequest()).body.threads;
  assert.equal(threads.length, 1);
  const output = s.messages.filter((m) => m.event === "output" && m.body.category === "stdout").map((m) => m.body.output).join("");
  assert.match(output, /^=== 8080a Simulator version /m);
  assert.match(output, /^Read 6 labels from roms\/walk\/walk\.sym$/m);
  assert.equal(s.stray, "", "bytes outside a frame on the adapter's standard output");
});

test("breakpoints by source line: a line with no instruction moves to the next, none after it is unverified, each hit with its frame and the call's", async (t) => {
  let main;
  let sums;
  const s = await walk(t, async (s) => {
    main = (await lines(s, walkSource, [L.roundComment, L.storeCount, L.include])).body.breakpoints;
    sums = (await lines(s, walkSums, [L.storeTotal])).body.breakpoints;
  });
  assert.deepEqual(
    main.slice(0, 2).map((b) => [b.verified, b.line]),
    [
      [true, L.main],
      [true, L.storeCount],
    ],
  );
  assert.equal(main[2].verified, false, "no instruction follows the .INCLUDE line in walk.a80");
  assert.ok(main[2].message, "the unverified breakpoint says why");
  assert.equal(main[0].source.path, walkSource);
  assert.deepEqual([sums[0].verified, sums[0].line, sums[0].source.path], [true, L.storeTotal, walkSums]);

  let stop = await go(s);
  assert.equal(stop.event.body.reason, "breakpoint");
  assertPlace(stop.top, walkSource, L.main, "the moved breakpoint's stop");
  assert.equal(stop.top.instructionPointerReference, "0x010A");
  stop = await go(s);
  assertPlace(stop.top, walkSource, L.storeCount, "the second stop");
  stop = await go(s);
  assertPlace(stop.top, walkSums, L.storeTotal, "the stop in the included file");
  assert.equal(stop.frames.length, 2, "ADDUP's frame and its caller's");
  assertPlace(stop.frames[1], walkSource, L.call, "the caller's frame, at its call");

  // restart: the processor reset, stopped on entry as the launch asked, the breakpoints kept.
  stop = await s.runs(() => s.client.restartRequest({}));
  assert.equal(stop.event.body.reason, "entry");
  assert.equal(stop.top.instructionPointerReference, "0x0000");
  stop = await go(s);
  assertPlace(stop.top, walkSource, L.main, "the first stop after the restart");
});

test("next, stepIn and stepOut by lines", async (t) => {
  const s = await walk(t, (s) => lines(s, walkSource, [L.call]));
  const step = (request) => s.runs(() => s.client[request]({ threadId: 1 }));
  let stop = await go(s);
  assertPlace(stop.top, walkSource, L.call, "at the call");
  stop = await step("nextRequest");
  assert.equal(stop.event.body.reason, "step");
  assertPlace(stop.top, walkSource, L.afterCall, "next runs the call through");
  assert.equal(word(await value(s, "[TOTAL]")), "0001", "ADDUP ran");
  stop = await step("nextRequest");
  assertPlace(stop.top, walkSource, L.spin, "next on a line with no call");

  stop = await go(s);
  assertPlace(stop.top, walkSource, L.call, "at the call again");
  stop = await step("stepInRequest");
  assert.equal(stop.event.body.reason, "step");
  assertPlace(stop.top, walkSums, L.addup, "stepIn enters the call");
  assertPlace(stop.frames[1], walkSource, L.call, "the caller's frame");
  stop = await step("stepInRequest");
  assertPlace(stop.top, walkSums, L.loadTotal, "stepIn, one instruction");
  stop = await step("stepOutRequest");
  assert.equal(stop.event.body.reason, "step");
  assertPlace(stop.top, walkSource, L.afterCall, "stepOut: after the return");
  assert.equal(stop.frames.length, 1);
  assert.equal(word(await value(s, "[TOTAL]")), "0003", "ADDUP ran to its end");
});

test("registers, flags and the board in the variables; evaluate as p works it out", async (t) => {
  const reference = (await commandLine(testSets(), "walk", ["b MAIN", "c", "c", "regs", "p [COUNT]", "p HL+2"])).text;
  const s = await walk(t, (s) => lines(s, walkSource, [L.main]));
  await go(s);
  const stop = await go(s);
  const scopes = await s.variables(stop.top.id);
  const registers = scope(scopes, "registers");
  assert.ok(registers.PC, `a Registers scope among ${Object.keys(scopes)}`);
  const regs = Object.fromEntries([...reference.matchAll(/\b(A|BC|DE|HL|SP|PC)=([0-9A-F]+)/g)].map((m) => [m[1], m[2]]));
  assert.equal(Object.keys(regs).length, 6, reference);
  for (const [name, shown] of Object.entries(regs)) assert.equal(word(registers[name]), shown, `register ${name}`);
  const flags = scope(scopes, "flags");
  for (const [, name, bit] of reference.match(/^F: .*$/m)[0].matchAll(/(\w+)=([01])/g)) {
    assert.equal(word(flags[name]), bit, `flag ${name}`);
  }
  const board = scope(scopes, "board");
  const cycles = /Cycles run since power-on: (\d+)/.exec(reference)[1];
  assert.ok(Object.values(board).some((v) => word(v) === cycles), `the cycles since power-on, ${cycles}, on the Board: ${JSON.stringify(board)}`);

  const printed = [...reference.matchAll(/^= ([0-9A-F]{4}) /gm)].map((m) => m[1]);
  assert.equal(word(await value(s, "[COUNT]")), printed[0]);
  assert.equal(word(await value(s, "[COUNT]", "hover")), printed[0]);
  assert.equal(word(await value(s, "HL+2")), printed[1]);
  assert.match(await value(s, "p [COUNT]", "repl"), new RegExp(`^= ${printed[0]} \\(`));

  // setVariable: a register, a pair and a flag, as `set` and the flags' bits take them.
  const scopeOf = (name) => s.client.scopesRequest({ frameId: stop.top.id }).then((r) => r.body.scopes.find((c) => c.name.toLowerCase().startsWith(name)).variablesReference);
  for (const [group, name, given, shown, expression, worked] of [
    ["registers", "A", "7F", "7F", "A", "007F"],
    ["registers", "HL", "2001", "2001", "[HL]", "0001"],
    ["flags", "Z", "0", "0", "Z", "0000"],
  ]) {
    const set = (await s.client.setVariableRequest({ variablesReference: await scopeOf(group), name, value: given })).body;
    assert.equal(word(set.value), shown, `set ${name}`);
    assert.equal(word(await value(s, expression)), worked, `${expression} after set ${name}`);
  }
});

test("a condition, hit counts and a logpoint", async (t) => {
  const s = await walk(t, async (s) => {
    await s.client.setBreakpointsRequest({
      source: { path: walkSource },
      breakpoints: [
        { line: L.storeCount, condition: "A == 3" },
        { line: L.call, logMessage: "count {[COUNT]} total {[TOTAL]}" },
      ],
    });
  });
  const from = s.messages.length;
  let stop = await go(s);
  assertPlace(stop.top, walkSource, L.storeCount, "the condition's stop");
  assert.equal(parseInt(word(await value(s, "A")), 16), 3, "A");
  const during = s.messages.slice(from);
  assert.equal(during.filter((m) => m.event === "stopped").length, 1, "the logpoint stopped nothing");
  const logged = during.filter((m) => m.event === "output").map((m) => m.body.output).join("");
  assert.match(logged, /^count 0001 total 0000$/m);
  assert.match(logged, /^count 0002 total 0001$/m);
  assert.doesNotMatch(logged, /count 0003/);

  // The round's count stored: from here on every round starts at MAIN with its count so far.
  stop = await s.runs(() => s.client.nextRequest({ threadId: 1 }));
  assertPlace(stop.top, walkSource, L.call, "after the store");
  // Each row: the hits of MAIN that stop (counted from the breakpoint's setting), a breakpoint
  // six rounds on ending the row.
  for (const [hitCondition, stops] of [
    ["3", [3, 4, 5, 6]],
    [">= 5", [5, 6]],
    ["== 2", [2]],
    ["% 2", [2, 4, 6]],
  ]) {
    const round = parseInt(word(await value(s, "[COUNT]")), 16);
    await s.client.setBreakpointsRequest({
      source: { path: walkSource },
      breakpoints: [
        { line: L.main, hitCondition },
        { line: L.call, condition: `[COUNT] == ${dapAddress(round + 6)}` },
      ],
    });
    const seen = [];
    for (;;) {
      stop = await go(s);
      if (stop.top.line !== L.main) break;
      seen.push(parseInt(word(await value(s, "[COUNT]")), 16) - round + 1);
    }
    assertPlace(stop.top, walkSource, L.call, `hitCondition "${hitCondition}": the row's end`);
    assert.deepEqual(seen, stops, `hitCondition "${hitCondition}"`);
  }
});

test("data breakpoints stop after the access, naming the instruction as the command line does", async (t) => {
  // Each row replaces the one before, as `del` and the row's command do at the command line.
  const rows = [
    ["a variable written", { name: "COUNT" }, "write", "watch COUNT"],
    ["an address and length", { name: "0x2001", asAddress: true, bytes: 1 }, "write", "watch 2001 1"],
    ["a variable read", { name: "COUNT" }, "read", "rwatch COUNT"],
    ["a variable read or written", { name: "TOTAL" }, "readWrite", "awatch TOTAL"],
  ];
  const reference = (await commandLine(testSets(), "walk", rows.flatMap(([, , , command]) => ["del", command, "c"]))).text;
  const places = standsAt(reference).slice(1);
  const whys = [...reference.matchAll(/^Stopped at [0-9A-F]{4}: watch \d+, .*?((?:written|read) by [^,]+), \d+ cycles$/gm)].map((m) => m[1]);
  assert.equal(places.length, rows.length, reference);
  assert.equal(whys.length, rows.length, reference);
  const table = lineTable(testSets(), "walk");

  const s = await walk(t);
  for (const [index, [name, info, accessType]] of rows.entries()) {
    const found = (await s.client.dataBreakpointInfoRequest(info)).body;
    assert.ok(found.dataId, `${name}: a data id (${found.description})`);
    assert.ok(found.accessTypes?.includes(accessType), `${name}: ${accessType} among ${found.accessTypes}`);
    const set = (await s.client.setDataBreakpointsRequest({ breakpoints: [{ dataId: found.dataId, accessType }] })).body;
    assert.equal(set.breakpoints[0].verified, true, name);
    const stop = await go(s);
    assert.equal(stop.event.body.reason, "data breakpoint", name);
    assert.ok(stop.event.body.description?.includes(whys[index]), `${name}: "${stop.event.body.description}" names "${whys[index]}"`);
    assert.equal(stop.top.instructionPointerReference, dapAddress(places[index]), name);
    const entry = table.byAddress.get(places[index]);
    assertPlace(stop.top, files[entry.file], entry.line, name);
  }
});

test("stepBack and reverseContinue land where rs and rc land", async (t) => {
  const steps = [
    ["c", "continueRequest"],
    ["c", "continueRequest"],
    ["c", "continueRequest"],
    ["s", "stepInRequest"],
    ["s", "stepInRequest"],
    ["s", "stepInRequest"],
    ["rs", "stepBackRequest"],
    ["rs", "stepBackRequest"],
    ["rc", "reverseContinueRequest"],
    ["rc", "reverseContinueRequest"],
    ["c", "continueRequest"],
  ];
  const reference = await commandLine(testSets(), "walk", ["watch COUNT", ...steps.flatMap(([command]) => [command, "regs"])]);
  const expected = standsAt(reference.text);
  const boards = reference.of("regs");
  assert.equal(expected.length, steps.length + 1, reference.text);
  assert.equal(boards.length, steps.length, reference.text);
  const table = lineTable(testSets(), "walk");

  const s = await walk(t);
  const found = (await s.client.dataBreakpointInfoRequest({ name: "COUNT" })).body;
  await s.client.setDataBreakpointsRequest({ breakpoints: [{ dataId: found.dataId, accessType: "write" }] });
  for (const [index, [command, request]] of steps.entries()) {
    const stop = await s.runs(() => s.client[request]({ threadId: 1 }));
    const what = `${request} #${index + 1}, as ${command}`;
    const at = expected[index + 1];
    assert.equal(stop.top.instructionPointerReference, dapAddress(at), what);
    const entry = table.byAddress.get(at);
    assertPlace(stop.top, files[entry.file], entry.line, what);
    if (command === "rc") assert.equal(stop.event.body.reason, "data breakpoint", `${what} lands on the watch`);
    // The board as the command line has it after the same commands: its registers, and the
    // cycles since power-on, which tell one round's pass from another's.
    const scopes = await s.variables(stop.top.id);
    const registers = scope(scopes, "registers");
    for (const [, name, shown] of boards[index].matchAll(/\b(A|BC|DE|HL|SP|PC)=([0-9A-F]+)/g)) {
      assert.equal(word(registers[name]), shown, `${what}: register ${name}`);
    }
    const cycles = /Cycles run since power-on: (\d+)/.exec(boards[index])[1];
    assert.ok(Object.values(scope(scopes, "board")).some((v) => word(v) === cycles), `${what}: ${cycles} cycles since power-on`);
  }
});

test("reverseContinue lands only where a forward run stops: never on a logpoint, on a hit count's hits that stop", async (t) => {
  const s = await walk(t, async (s) => {
    await s.client.setBreakpointsRequest({ source: { path: walkSource }, breakpoints: [{ line: L.spin, logMessage: "B {B}" }] });
    const found = (await s.client.dataBreakpointInfoRequest({ name: "COUNT" })).body;
    await s.client.setDataBreakpointsRequest({ breakpoints: [{ dataId: found.dataId, accessType: "write" }] });
  });
  const logs = (from) => s.messages.slice(from).filter((m) => m.event === "output" && /^B /.test(m.body.output)).length;
  const places = [];
  for (let i = 0; i < 3; ++i) places.push((await go(s)).top.instructionPointerReference);
  assert.deepEqual(places, ["0x0107", "0x0111", "0x0111"], "the writes of COUNT");
  let from = s.messages.length;
  let stop = await s.runs(() => s.client.reverseContinueRequest({ threadId: 1 }));
  assert.equal(stop.event.body.reason, "data breakpoint", stop.event.body.description);
  assert.equal(stop.top.instructionPointerReference, "0x0111", "the write before");
  assert.equal(parseInt(word(await value(s, "[COUNT]")), 16), 1, "round 1's write");
  // The round run again prints none of the logpoint's lines it printed the first time.
  stop = await go(s);
  assert.equal(parseInt(word(await value(s, "[COUNT]")), 16), 2, "round 2's write again");
  assert.equal(logs(from), 0, "no logpoint line going back or running the round again");
  from = s.messages.length;
  await go(s);
  assert.equal(logs(from), 3, "a new round's spins logged");

  // MAIN on every second hit: going back from hit 4 lands on hit 2, over hit 3; and the count
  // taken back with it, the next hit that stops is hit 4 again.
  await s.client.setDataBreakpointsRequest({ breakpoints: [] });
  await s.client.setBreakpointsRequest({ source: { path: walkSource }, breakpoints: [{ line: L.main, hitCondition: "% 2" }] });
  const rounds = [];
  for (const request of ["continueRequest", "continueRequest", "reverseContinueRequest", "continueRequest"]) {
    stop = await s.runs(() => s.client[request]({ threadId: 1 }));
    assertPlace(stop.top, walkSource, L.main, `${request}: ${stop.event.body.description}`);
    rounds.push(parseInt(word(await value(s, "[COUNT]")), 16));
  }
  const [second, fourth, back, again] = rounds;
  assert.deepEqual([fourth - second, back, again], [2, second, fourth], `the rounds at MAIN: ${rounds}`);

  // A hit count set after the passes it would have counted: their numbers are not known, and
  // the landing says how it was taken.
  await s.client.setBreakpointsRequest({ source: { path: walkSource }, breakpoints: [{ line: L.afterCall, hitCondition: "== 5" }] });
  stop = await s.runs(() => s.client.reverseContinueRequest({ threadId: 1 }));
  assertPlace(stop.top, walkSource, L.afterCall, "the last pass there");
  assert.equal(parseInt(word(await value(s, "[COUNT]")), 16), again, "the round before MAIN's, after its call");
  assert.match(stop.event.body.description, /which hit of its hit count this is is not known .*: taken as one that stops$/);
});

test("the debug console's displays are shown at the stops of continue, next, stepIn, stepOut, stepBack and reverseContinue, before the stop, as at the command line", async (t) => {
  const displays = ["display [COUNT]", "display 1/[TOTAL]"];
  const steps = [
    ["c", "continueRequest"],
    ["n", "nextRequest"],
    ["s", "stepInRequest"],
    ["finish", "stepOutRequest"],
    ["rs", "stepBackRequest"],
    ["rc", "reverseContinueRequest"],
  ];
  const reference = await commandLine(testSets(), "walk", [...displays, "b ADDUP", ...steps.map(([command]) => command)]);
  const s = await walk(t);
  await lines(s, walkSums, [L.addup]);
  for (const expression of displays) await s.client.evaluateRequest({ expression, context: "repl" });
  for (const [command, request] of steps) {
    const from = s.messages.length;
    const stop = await s.runs(() => s.client[request]({ threadId: 1 }));
    const before = s.messages.slice(from, s.messages.indexOf(stop.event));
    const shown = before.filter((m) => m.event === "output" && m.body.category === "console").map((m) => m.body.output).join("");
    const expected = reference.of(command)[0].match(/^\d+: .*\n/gm).join("");
    assert.match(expected, /^2: 1\/\[TOTAL\] /m, reference.text);
    assert.equal(shown, expected, `${request}, as ${command}`);
  }
});

test("readMemory is what x shows, disassemble what dis shows, with labels and source lines", async (t) => {
  const memory = [
    [0x2000, 2, "x COUNT 2"],
    [0x010a, 24, "x MAIN 24"],
  ];
  const code = [
    [0x010a, 8, "dis MAIN 8"],
    [0x011d, 5, "dis ADDUP 5"],
  ];
  const reference = await commandLine(testSets(), "walk", ["b MAIN", "c", "c", "c", ...memory.map((m) => m[2]), ...code.map((c) => c[2])]);
  const s = await walk(t, (s) => lines(s, walkSource, [L.main]));
  for (let n = 0; n < 3; ++n) await go(s);

  for (const [address, count, command] of memory) {
    const shown = [...reference.of(command)[0].matchAll(/^[0-9A-F]{4}  ((?:[0-9A-F]{2} )+)/gm)].flatMap((m) =>
      m[1].trim().split(" ").map((byte) => parseInt(byte, 16)),
    );
    assert.equal(shown.length, count, command);
    const read = (await s.client.customRequest("readMemory", { memoryReference: dapAddress(address), count })).body;
    assert.equal(parseInt(read.address, 16), address, command);
    assert.deepEqual([...Buffer.from(read.data, "base64")], shown, command);
  }

  const table = lineTable(testSets(), "walk");
  for (const [address, count, command] of code) {
    // dis's lines: a label line before the instruction it names, each instruction
    // "MM AAAA  BB BB     TEXT" (MM: the breakpoint's star and PC's arrow).
    const listed = [];
    let label;
    for (const line of reference.of(command)[0].split("\n")) {
      const named = /^(\w+):$/.exec(line);
      const instruction = /^[ *][ >] ([0-9A-F]{4})  ((?:[0-9A-F]{2} )+)\s*(.+)$/.exec(line);
      if (named) label = named[1];
      if (!instruction) continue;
      listed.push({ address: parseInt(instruction[1], 16), bytes: instruction[2].replace(/ /g, ""), text: instruction[3], label });
      label = undefined;
    }
    assert.equal(listed.length, count, command);
    const got = (await s.client.customRequest("disassemble", { memoryReference: dapAddress(address), instructionCount: count, resolveSymbols: true })).body.instructions;
    assert.equal(got.length, count, command);
    got.forEach((instruction, i) => {
      const want = listed[i];
      const what = `${command}: ${dapAddress(want.address)} ${want.text}`;
      assert.equal(instruction.address, dapAddress(want.address), what);
      assert.equal(instruction.instruction, want.text, what);
      assert.equal(instruction.instructionBytes?.replace(/ /g, "").toUpperCase(), want.bytes, what);
      if (want.label) assert.equal(instruction.symbol, want.label, what);
      const entry = table.byAddress.get(want.address);
      assert.equal(instruction.line, entry.line, what);
      assert.equal(instruction.location?.path, files[entry.file], what);
    });
  }
});

test("pause stops a run at speed max, and the run goes on after it", async (t) => {
  const s = await walk(t, undefined, { ...kLaunch, stopOnEntry: false });
  const cycles = async () => +/Cycles run since power-on: (\d+)/.exec(await value(s, "regs", "repl"))[1];
  const table = lineTable(testSets(), "walk");
  let before = 0;
  for (let round = 0; round < 2; ++round) {
    await new Promise((wake) => setTimeout(wake, 300));
    const stop = await s.runs(() => s.client.pauseRequest({ threadId: 1 }));
    assert.equal(stop.event.body.reason, "pause");
    assert.ok(table.byAddress.has(parseInt(stop.top.instructionPointerReference, 16)), `stopped on an instruction: ${stop.top.instructionPointerReference}`);
    const now = await cycles();
    assert.ok(now > before, `the board ran: ${before} then ${now} cycles since power-on`);
    before = now;
    if (round === 0) await s.client.continueRequest({ threadId: 1 });
  }
});

test("terminate ends the board and the process", async (t) => {
  const s = await walk(t);
  await s.client.continueRequest({ threadId: 1 });
  const terminated = s.client.waitForEvent("terminated");
  await s.client.terminateRequest();
  await terminated;
  await s.client.disconnectRequest({});
  const ended = await s.exit;
  assert.deepEqual(ended, { code: 0, signal: null });
});
