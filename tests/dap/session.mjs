// What the debug adapter's tests share: `cabinet-monitor --dap` under the editor makers' own
// test client, on SDL's dummy drivers, with every message both ways kept (for a failing test's
// account, and for raw frames written past the client); the same set run through the command
// line, for the words a DAP answer must match; and the set's line table.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import testsupport from "@vscode/debugadapter-testsupport";

const { DebugClient } = testsupport;

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through ctest`);
  return value;
}

export const monitor = () => resolve(required("MONITOR"));
export const testSets = () => resolve(required("DAP_TEST_SETS"));  // holds roms/walk
export const gameBuild = () => resolve(required("GAME_BUILD"));  // holds roms/hornets and samp/
export const here = dirname(fileURLToPath(import.meta.url));
export const walkSource = join(here, "walk.a80");
export const walkSums = join(here, "walk_sums.a80");
export const hornetsSource = resolve(here, "..", "..", "game", "hornets.a80");

const kQuiet = { SDL_VIDEODRIVER: "dummy", SDL_AUDIODRIVER: "dummy" };
// A machine shared by many builds answers slowly at times; a wait this long only ends a test
// that would never have passed.
export const kPatience = 30_000;

// A string as DAP writes an address: "0x010A".
export const dapAddress = (address) => `0x${address.toString(16).toUpperCase().padStart(4, "0")}`;

// SET.lines: address -> { count, kind, line, file }, and file -> line -> address.
export function lineTable(folder, set) {
  const byAddress = new Map();
  const byLine = new Map();
  for (const text of readFileSync(join(folder, "roms", set, `${set}.lines`), "utf8").split("\n")) {
    if (!text) continue;
    const [address, count, kind, line, file] = text.split("\t");
    const entry = { address: parseInt(address, 16), count: +count, kind, line: +line, file };
    byAddress.set(entry.address, entry);
    if (!byLine.has(file)) byLine.set(file, new Map());
    byLine.get(file).set(entry.line, entry.address);
  }
  return { byAddress, byLine };
}

// The command line on the same set, each command echoed before its output: its whole standard
// output, and each command's output in order (`outputs`, [command, output] pairs).
export function commandLine(folder, set, commands) {
  return new Promise((done, failed) => {
    const child = spawn(monitor(), [set], { cwd: folder, env: { ...process.env, ...kQuiet } });
    let text = "";
    child.stdout.on("data", (chunk) => (text += chunk));
    child.stderr.resume();
    child.on("error", failed);
    child.on("close", () => {
      const outputs = text
        .split(/^> /m)
        .slice(1)
        .map((part) => {
          const end = part.indexOf("\n");
          return [part.slice(0, end), part.slice(end + 1)];
        })
        .filter(([command]) => commands.includes(command));
      done({ text, outputs, of: (command) => outputs.filter(([c]) => c === command).map(([, out]) => out) });
    });
    child.stdin.end(`echo on\n${commands.join("\n")}\nq\n`);
  });
}

// The addresses of the " > 0111  CD 1D 01  CALL ADDUP" lines, one for each command that stopped
// or went back, in order.
export const standsAt = (out) => [...out.matchAll(/^[ *]> ([0-9A-F]{4}) /gm)].map((m) => parseInt(m[1], 16));

// Whether bytes could still become a frame's header as more of them come.
function couldBeHead(text) {
  const start = "Content-Length: ";
  if (text.length <= start.length) return start.startsWith(text);
  return /^Content-Length: \d*(\r(\n(\r)?)?)?$/.test(text);
}

// An adapter under the test client. `messages` holds every message it sent, in order, and
// `sent` every frame written to it; `stray` any bytes it wrote outside a frame.
export class Session {
  constructor(cwd) {
    this.client = new DebugClient(monitor(), "--dap", "cabinet", { cwd, env: { ...process.env, ...kQuiet } });
    this.client.defaultTimeout = kPatience;
    this.messages = [];
    this.sent = [];
    this.stray = "";
    this.exited = null;
  }

  async start() {
    await this.client.start();
    const adapter = this.client._adapterProcess;
    this.process = adapter;
    this.exit = new Promise((done) => adapter.on("exit", (code, signal) => done((this.exited = { code, signal }))));
    const write = adapter.stdin.write.bind(adapter.stdin);
    adapter.stdin.write = (data, ...rest) => {
      this.sent.push(Buffer.from(data).toString());
      return write(data, ...rest);
    };
    // Frames read strictly, apart from the client's reader, which passes over what is not one.
    let pending = Buffer.alloc(0);
    adapter.stdout.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      for (;;) {
        const text = pending.toString("latin1");
        const head = /^Content-Length: (\d+)\r\n\r\n/.exec(text);
        if (!head) {
          if (!couldBeHead(text)) {
            this.stray += text;
            pending = Buffer.alloc(0);
          }
          return;
        }
        const end = head[0].length + +head[1];
        if (pending.length < end) return;
        this.messages.push(JSON.parse(pending.subarray(head[0].length, end).toString("utf8")));
        pending = pending.subarray(end);
      }
    });
    return this;
  }

  // Writes bytes straight to the adapter's standard input.
  raw(bytes) {
    this.process.stdin.write(bytes);
  }

  // A request of our own numbering, past the client's, as a frame.
  rawRequest(message) {
    const body = JSON.stringify(message);
    this.raw(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  }

  // Waits until a message that `match` accepts has come after the first `from` messages.
  async until(match, from = 0, what = "a message") {
    const deadline = Date.now() + kPatience;
    for (;;) {
      const found = this.messages.slice(from).find(match);
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`no ${what} came; the adapter sent:\n${this.account(from)}`);
      await new Promise((wake) => setTimeout(wake, 10));
    }
  }

  // The messages since `from`, one a line, shortened, for a failing test's account.
  account(from = 0) {
    return this.messages
      .slice(from)
      .map((m) => JSON.stringify(m).slice(0, 300))
      .join("\n");
  }

  // initialize, then launch, the breakpoints `configure` sets once `initialized` has come,
  // configurationDone; the launch's answer whenever it comes. Returns initialize's capabilities.
  async launch(args, configure = async () => {}) {
    const initialized = this.client.waitForEvent("initialized");
    const capabilities = (await this.client.initializeRequest()).body;
    const launched = this.client.launchRequest(args);
    await initialized;
    await configure(this);
    await this.client.configurationDoneRequest();
    await launched;
    return capabilities;
  }

  // The next stopped event after `from`; its thread's top frame.
  async stopped(from) {
    const event = await this.until((m) => m.type === "event" && m.event === "stopped", from, "stopped event");
    const frames = (await this.client.stackTraceRequest({ threadId: event.body.threadId })).body.stackFrames;
    return { event, frames, top: frames[0] };
  }

  // Sends a request that makes the board run, and returns where it stops.
  async runs(request) {
    const from = this.messages.length;
    await request();
    return this.stopped(from);
  }

  async variables(frameId) {
    const scopes = (await this.client.scopesRequest({ frameId })).body.scopes;
    const result = {};
    for (const scope of scopes) {
      const list = (await this.client.variablesRequest({ variablesReference: scope.variablesReference })).body.variables;
      result[scope.name] = Object.fromEntries(list.map((v) => [v.name, v.value]));
    }
    return result;
  }

  // Ends the adapter: through the protocol when it still answers, else by its process id.
  async stop() {
    if (this.exited) return;
    await Promise.race([this.client.stop(), new Promise((wake) => setTimeout(wake, 5000))]);
    if (!this.exited) this.process.kill("SIGKILL");
    await this.exit;
  }
}

// The path a frame or breakpoint gives back for a file, and its line.
export function assertPlace(place, path, line, what) {
  assert.equal(place.source?.path, path, `${what}: the file`);
  assert.equal(place.line, line, `${what}: the line`);
}
