// Assembles an 8080 program into a ROM set of the cabinet: four 2 KiB images named
// SET.h (0x0000), SET.g (0x0800), SET.f (0x1000) and SET.e (0x1800), and SET.sym, the
// program's names for the monitor, one a line in order of value, a value's labels before its
// constants: "NAME HEX" for a label, "NAME HEX equ" for a constant (EQU, = or .SET), so that
// the monitor shows a label as a place wherever it lies, and a small constant never as one.
//
// usage: node tools/asmrom.mjs SOURCE.a80 OUTDIR SET [LISTING]
// LISTING, when given, receives the assembler's listing: every line with its address and bytes,
// and the symbol table.
//
// The assembler silently lets a later .ORG overwrite bytes placed earlier, so the listing is
// read back and every address that receives code or data twice fails the build, as does any
// byte placed outside the 8 KiB ROM region.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const kRomSize = 0x2000;
const kImageSize = 0x800;
const kLetters = ["h", "g", "f", "e"];

function fail(message) {
  process.stderr.write(`asmrom: ${message}\n`);
  process.exit(1);
}

const [source, outdir, set, listingPath] = process.argv.slice(2);
if (!source || !outdir || !set) fail("usage: node tools/asmrom.mjs SOURCE.a80 OUTDIR SET [LISTING]");

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const asm80 = join(root, "node_modules", "asm80", "asm80.js");
const work = mkdtempSync(join(tmpdir(), "asmrom-"));
// fail() ends the process at once, past the finally below: the work folder goes at the exit.
process.on("exit", () => rmSync(work, { recursive: true, force: true }));
const stem = basename(source).replace(/\.[^.]*$/, "");
const binPath = join(work, `${stem}.bin`);
const listPath = join(work, `${stem}.lst`);

// The assembler's names are case-blind, and a label that shares its name with an EQU constant
// silently takes the constant's value. Every name gets one definition (.SET may be repeated).
// Returns the names that are constants rather than places.
function checkNames(file) {
  const defined = new Map();
  const constants = new Set();
  const problems = [];
  readFileSync(file, "latin1")
    .split("\n")
    .forEach((raw, index) => {
      const line = raw.replace(/;.*$/, "");
      const match =
        /^\s*([A-Za-z_@.][\w.@]*)\s*:/.exec(line) ||
        /^\s*([A-Za-z_][\w]*)\s+(?:EQU|=)(?:\s|$)/i.exec(line);
      if (!match) return;
      const name = match[1].toUpperCase();
      if (/^\s*[A-Za-z_@.][\w.@]*\s*:?\s+(?:EQU|=|\.?SET)(?:\s|$)/i.test(line)) constants.add(name);
      if (defined.has(name)) {
        problems.push(`${name} defined at lines ${defined.get(name)} and ${index + 1}`);
      } else {
        defined.set(name, index + 1);
      }
    });
  if (problems.length) fail(`${file}:\n  ${problems.join("\n  ")}`);
  return constants;
}

// The symbol table at the end of the listing: "NAME:   HHHH DEFINED AT LINE N". Names of values
// beyond 16 bits are no address and are left out.
function symbolFile(listing, constants) {
  const symbols = [];
  for (const line of listing.split("\n")) {
    const match = /^([A-Za-z_@.$][\w.@$]*):\s+([0-9A-F]+) DEFINED AT LINE \d+/.exec(line);
    if (!match || match[2].length > 4) continue;
    const name = match[1];
    symbols.push({ name, value: parseInt(match[2], 16), constant: constants.has(name.toUpperCase()), order: symbols.length });
  }
  symbols.sort((a, b) => a.value - b.value || a.constant - b.constant || a.order - b.order);
  return symbols
    .map((s) => `${s.name} ${s.value.toString(16).toUpperCase().padStart(4, "0")}${s.constant ? " equ" : ""}\n`)
    .join("");
}

try {
  const constants = checkNames(source);
  try {
    // The assembler writes beside its source, so it works on a copy of the source's folder
    // (which also keeps any included files in reach).
    for (const name of readdirSync(dirname(resolve(source)))) {
      if (/\.(a80|asm|inc)$/i.test(name)) copyFileSync(join(dirname(resolve(source)), name), join(work, name));
    }
    execFileSync(process.execPath, [asm80, "-m", "I8080", "-t", "bin", "-o", `${stem}.bin`, basename(source)], {
      cwd: work,
      stdio: ["ignore", "ignore", "pipe"],
    });
  } catch (error) {
    fail(`${source} does not assemble:\n${error.stderr ?? ""}`);
  }

  // Listing lines that place bytes: the address, then each byte as "XX ", padded to column 30,
  // then label, opcode and operands. A two-digit hex word at column 30 or beyond is an opcode
  // (DB, DAA, ...) unless a single space and more text follow it, as they follow every byte.
  const owner = new Map();
  const problems = [];
  const listing = readFileSync(listPath, "latin1");
  for (const line of listing.split("\n")) {
    const head = /^([0-9A-F]{4}) {3}/.exec(line);
    if (!head) continue;
    const start = parseInt(head[1], 16);
    let column = head[0].length;
    let count = 0;
    for (;;) {
      const token = /^[0-9A-F]{2} /.exec(line.slice(column));
      if (!token) break;
      const padded = line[column + 3] === " " || column + 3 >= line.length;
      if (column >= 30 && padded) break;
      ++count;
      column += 3;
    }
    const text = line.slice(column).trim();
    for (let i = 0; i < count; ++i) {
      const address = start + i;
      if (address >= kRomSize) {
        problems.push(`0x${address.toString(16)} is outside the ROM: ${text}`);
        break;
      }
      if (owner.has(address)) {
        problems.push(`0x${address.toString(16)} written twice: "${owner.get(address)}" and "${text}"`);
        break;
      }
      owner.set(address, text);
    }
  }
  if (problems.length) fail(`${source}:\n  ${problems.join("\n  ")}`);

  // Every output is made before the first is written, and a failed write takes back the rest:
  // a build never sees half a set.
  const image = readFileSync(binPath);
  const outputs = kLetters.map((letter, slot) => {
    const part = Buffer.alloc(kImageSize);
    image.copy(part, 0, slot * kImageSize, Math.min(image.length, (slot + 1) * kImageSize));
    return [join(outdir, `${set}.${letter}`), part];
  });
  outputs.push([join(outdir, `${set}.sym`), symbolFile(listing, constants)]);
  if (listingPath) outputs.push([resolve(listingPath), listing]);
  const written = [];
  let made;
  try {
    made = mkdirSync(outdir, { recursive: true });  // the first folder it had to make, if any
    for (const [path, bytes] of outputs) {
      written.push(path);
      writeFileSync(path, bytes);
    }
  } catch (error) {
    for (const path of written) rmSync(path, { force: true });
    if (made) rmSync(made, { recursive: true, force: true });
    fail(`cannot write ${written.at(-1) ?? outdir}: ${error.message}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
