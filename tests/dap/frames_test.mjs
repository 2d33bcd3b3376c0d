// Broken frames, unknown commands and wrong arguments, written straight to the adapter's
// standard input past the test client: each gets its error response (or, where no request can
// be made out, an output event saying why), and the session goes on: a request after each is
// still answered, and the board still steps at the end.
import assert from "node:assert/strict";
import { test } from "node:test";

import { here, Session, testSets, walkSource } from "./session.mjs";

const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;

// How a row is answered: "said" an output event or an error response, whichever the adapter
// gives for bytes it cannot take as a request; "error" an error response to the row's own
// request; a function, a test of the response to it (and of the messages that came with it).
const said = "said";
const error = "error";
// A breakpoint the adapter refuses, by an error response or as unverified with its reason.
const refused = (response) =>
  !response.success || (response.body.breakpoints.length === 1 && response.body.breakpoints[0].verified === false && !!response.body.breakpoints[0].message);

// Before the launch: launches that cannot be made. The good launch after them is the proof that
// the session went on.
const kBeforeLaunch = [
  ["a launch with no set", { command: "launch", arguments: { cwd: testSets() } }, error],
  [
    "a launch of a set that is not in roms/, the loader's own line on stderr",
    { command: "launch", arguments: { set: "nowhere", cwd: testSets() } },
    (r, after) =>
      !r.success &&
      after.some((m) => m.event === "output" && m.body.category === "stderr" && m.body.output === "Cannot load ROM file: No such file or directory\n"),
  ],
  ["a launch in a folder that is not there", { command: "launch", arguments: { set: "walk", cwd: `${testSets()}/nowhere` } }, error],
  ["a launch at a speed the monitor does not run", { command: "launch", arguments: { set: "walk", cwd: testSets(), speed: 5000 } }, error],
  ["a launch at a speed that is no speed", { command: "launch", arguments: { set: "walk", cwd: testSets(), speed: "fast" } }, error],
  ["a set that is not a string", { command: "launch", arguments: { set: 7, cwd: testSets() } }, error],
];

// Stopped on entry.
const kStopped = [
  ["a header without Content-Length", { raw: "Content-Type: application/json\r\n\r\n" }, said],
  // After a good frame: bytes that are no frame are said again, not taken for the body of the
  // broken header before.
  ["a header line that is no field", { raw: "hello\r\n\r\n" }, said],
  ["a Content-Length that is no number", { raw: "Content-Length: twelve\r\n\r\n" }, said],
  ["a negative Content-Length", { raw: "Content-Length: -4\r\n\r\n" }, said],
  ["a Content-Length past any message", { raw: "Content-Length: 99999999999999999999\r\n\r\n" }, said],
  ["a body larger than any request, sent whole", { raw: frame(`"${"x".repeat(17 << 20)}"`) }, said],
  ["a body that is not JSON", { raw: frame("{not json") }, said],
  ["a body whose JSON is cut short", { raw: frame('{"seq":1000,"type":"req') }, said],
  ["JSON that is an array", { raw: frame("[1,2,3]") }, said],
  ["JSON that is a string", { raw: frame('"threads"') }, said],
  ["an event where a request goes", { raw: frame('{"seq":1001,"type":"event","event":"stopped"}') }, said],
  ["a response where a request goes", { raw: frame('{"seq":1002,"type":"response","request_seq":1,"success":true,"command":"threads"}') }, said],
  ["a seq that is not a number", { raw: frame('{"seq":"one","type":"request","command":"threads"}') }, said],
  ["a request without a command", { request: {} }, error],
  ["a command that is not a string", { request: { command: 7 } }, error],
  ["an unknown command", { command: "fly" }, error],
  ["arguments that are not an object", { command: "setBreakpoints", arguments: 5 }, error],
  ["setBreakpoints without a source", { command: "setBreakpoints", arguments: { breakpoints: [{ line: 20 }] } }, error],
  ["setBreakpoints with a line that is no number", { command: "setBreakpoints", arguments: { source: { path: walkSource }, breakpoints: [{ line: "twenty" }] } }, error],
  ["a condition the monitor cannot read", { command: "setBreakpoints", arguments: { source: { path: walkSource }, breakpoints: [{ line: 20, condition: "A ==" }] } }, refused],
  ["a hit count of no form", { command: "setBreakpoints", arguments: { source: { path: walkSource }, breakpoints: [{ line: 20, hitCondition: "now and then" }] } }, refused],
  ["a function breakpoint on a name there is none of", { command: "setFunctionBreakpoints", arguments: { breakpoints: [{ name: "NOWHERE" }] } }, refused],
  ["an instruction breakpoint on no address", { command: "setInstructionBreakpoints", arguments: { breakpoints: [{ instructionReference: "here" }] } }, refused],
  ["a data breakpoint on an id never given", { command: "setDataBreakpoints", arguments: { breakpoints: [{ dataId: "nonsense", accessType: "write" }] } }, refused],
  [
    "data breakpoint info on a name there is none of",
    { command: "dataBreakpointInfo", arguments: { name: "NOWHERE" } },
    (r) => !r.success || (r.body.dataId === null && !!r.body.description),
  ],
  ["readMemory of a reference that is no address", { command: "readMemory", arguments: { memoryReference: "here", count: 4 } }, error],
  ["readMemory without a count", { command: "readMemory", arguments: { memoryReference: "0x2000" } }, error],
  ["disassemble without a memory reference", { command: "disassemble", arguments: { instructionCount: 4 } }, error],
  ["evaluate with no expression", { command: "evaluate", arguments: { context: "watch" } }, error],
  ["evaluate an expression the monitor cannot read", { command: "evaluate", arguments: { expression: "[COUNT", context: "watch" } }, error],
  ["setVariable in no scope", { command: "setVariable", arguments: { variablesReference: 987654, name: "A", value: "1" } }, error],
  ["q at the debug console", { command: "evaluate", arguments: { expression: "q", context: "repl" } }, (r) => !r.success || !!r.body?.result],
  [
    "a command the monitor does not know at the debug console",
    { command: "evaluate", arguments: { expression: "frobnicate", context: "repl" } },
    (r) => /Unknown command/.test(r.success ? r.body.result : r.message + JSON.stringify(r.body ?? {})),
  ],
];

let nextSeq = 1000;

// Writes the row, then asks for the threads: every message the adapter sent from the row up to
// that answer, and the answer.
async function send(s, [name, row, expect], { mustAnswer }) {
  const from = s.messages.length;
  const seq = ++nextSeq;
  if (row.raw) s.raw(row.raw);
  else if (row.request) s.rawRequest({ seq, type: "request", ...row.request });
  else s.rawRequest({ seq, type: "request", command: row.command, ...(row.arguments === undefined ? {} : { arguments: row.arguments }) });
  let answered = true;
  await s.client.threadsRequest().catch(() => (answered = false));
  const after = s.messages.slice(from);
  const account = `${name}; the adapter sent:\n${s.account(from)}`;
  assert.ok(after.some((m) => m.type === "response" && m.command === "threads"), `no answer to the request after ${account}`);
  if (mustAnswer) assert.ok(answered, `threads failed after ${account}`);
  if (expect === said) {
    const told = after.some(
      (m) =>
        (m.type === "event" && m.event === "output" && m.body?.output?.trim()) ||
        (m.type === "response" && m.success === false && m.message),
    );
    assert.ok(told, `nothing said of ${account}`);
    return;
  }
  const response = after.find((m) => m.type === "response" && m.request_seq === seq);
  assert.ok(response, `no response to ${account}`);
  if (expect === error) {
    assert.equal(response.success, false, account);
    assert.ok(response.message, `an error response says why: ${account}`);
    if (typeof row.command === "string") assert.equal(response.command, row.command, account);
  } else {
    assert.ok(expect(response, after), account);
  }
}

test("launches that cannot be made are refused, and the launch after them is made", async (t) => {
  const s = await new Session(testSets()).start();
  t.after(() => s.stop());
  await s.client.initializeRequest();
  for (const row of kBeforeLaunch) {
    await t.test(row[0], () => send(s, row, { mustAnswer: false }));
  }
  const initialized = s.client.waitForEvent("initialized");
  const launched = s.client.launchRequest({ set: "walk", cwd: testSets(), stopOnEntry: true, sourceDir: here });
  await initialized;
  await s.client.configurationDoneRequest();
  await launched;
  const stop = await s.stopped(0);
  assert.equal(stop.event.body.reason, "entry");
});

test("broken frames, unknown commands and wrong arguments: each answered, the session going on", async (t) => {
  const s = await new Session(testSets()).start();
  t.after(() => s.stop());
  await s.launch({ set: "walk", cwd: testSets(), stopOnEntry: true, speed: "max", sourceDir: here });
  await s.stopped(0);
  for (const row of kStopped) {
    await t.test(row[0], () => send(s, row, { mustAnswer: true }));
  }
  const stop = await s.runs(() => s.client.nextRequest({ threadId: 1 }));
  assert.equal(stop.event.body.reason, "step");
  assert.equal(stop.top.instructionPointerReference, "0x0100", "the entry's JMP START taken");
  assert.equal(s.stray, "", "bytes outside a frame on the adapter's standard output");
});
