// Assembles an 8080 program into a ROM set of the cabinet: four 2 KiB images named
// SET.h (0x0000), SET.g (0x0800), SET.f (0x1000) and SET.e (0x1800); SET.sym, the
// program's names for the monitor, one a line in order of value, a value's labels before its
// constants: "NAME HEX" for a label, "NAME HEX equ" for a constant (EQU, = or .SET), so that
// the monitor shows a label as a place wherever it lies, and a small constant never as one;
// and SET.lines, the source line of every byte placed, for a debugger that shows the source:
// one line for each source line that places bytes, sorted by address, of five tab-separated
// fields: the address (4 hex digits), the byte count (decimal), "code" for an instruction or
// "data" for bytes a directive places (DB, DW, DS with a value, ...), the line number (from
// 1), and the file as a path relative to the main source's folder (the main source by its own
// name), last, since a path may hold blanks. A macro's expansion is the line that calls it.
//
// usage: node tools/asmrom.mjs SOURCE.a80 OUTDIR SET [LISTING]
// LISTING, when given, receives the assembler's listing: every line with its address and bytes,
// and the symbol table.
//
// The assembler silently lets a later .ORG overwrite bytes placed earlier, so the listing is
// read back and every address that receives code or data twice fails the build, as does any
// byte placed outside the 8 KiB ROM region.
import { readFileSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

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
const asm80 = join(root, "node_modules", "asm80");

// The assembler, driven as a library, so that its parsed lines (each with its line number and
// the file it was included from) are at hand. Three of its steps lose what the line table
// needs, and are mended as the module is loaded: a macro's expanded lines keep the line that
// called the macro (calledAt, through nested macros to the outermost call); a line of a file
// included from an included file keeps the file it is in rather than taking the outer one's;
// and each pass of a .REPT keeps its body's own line numbers (the assembler numbered them from
// the lines at the top of the file).
// Each mend must find its text exactly once: another version of the assembler fails here
// rather than giving wrong lines.
function loadAssembler() {
  const path = join(asm80, "asm.js");
  let text = readFileSync(path, "utf8");
  const mends = [
    ["p.bytes=0;", "p.bytes=0;p.calledAt=t.calledAt||t;"],
    [
      'U[0][R].includedFile=p[0].replace(/\\"/g,"")',
      'U[0][R].includedFile=U[0][R].includedFile||p[0].replace(/\\"/g,"")',
    ],
    ["v.push({numline:e[D].numline,line:N,", "v.push({numline:d[m][P].numline,line:N,"],
  ];
  for (const [from, to] of mends) {
    if (text.split(from).length !== 2) {
      fail(`${path} is not the assembler this script knows (package-lock.json pins it)`);
    }
    text = text.replace(from, () => to);
  }
  const module = { exports: {} };
  vm.runInThisContext(`(function (require, module, exports) {${text}\n})`, { filename: path })(
    createRequire(path),
    module,
    module.exports,
  );
  const requireAsm = createRequire(path);
  return { ASM: module.exports, Monolith: requireAsm("./monolith.js"), hextools: requireAsm("./hextools.js") };
}

// Assembles the main source, its includes read relative to its folder (as the assembler's own
// command line reads them). Returns the parsed lines, the listing and the 64 KiB image, or the
// assembler's error as its command line words it.
function assemble(file) {
  const { ASM, Monolith, hextools } = loadAssembler();
  const folder = dirname(resolve(file));
  ASM.fileGet((name, binary) => {
    try {
      const bytes = readFileSync(resolve(folder, name));
      return binary ? bytes : bytes.toString();
    } catch {
      return null;
    }
  });
  // The assembler logs its own exceptions to standard output on the way to returning them.
  const log = console.log;
  console.log = () => {};
  let result;
  try {
    result = ASM.compile(readFileSync(file).toString(), Monolith.I8080);
  } finally {
    console.log = log;
  }
  const [error, compiled] = result;
  if (error) {
    const where = error.s ? `at line  ${error.s.numline}\n>>>  ${error.s.line}\n` : "";
    return { error: error.msg ? `ERROR  ${error.msg}\n${where}` : `${error}\n` };
  }
  const [lines, symbols] = compiled;
  const image = hextools.hex2bin(ASM.hex(lines), ASM.BINFROM || 0, ASM.BINTO || 65535);
  return { lines, listing: ASM.lst(lines, symbols), image };
}

// The directives that place bytes; every other line that places bytes is an instruction.
const kData = new Set(["DB", "DW", "DD", "DF", "DFF", "DFZXS", "DS", "FILL", "FCB", "FCC", "FDB", "BSZ", "RMB", "ZMB"]);

// SET.lines from the parsed lines: a macro call's expansion pieces of one kind that follow one
// another are one line, as the call is one line of the source.
function linesFile(lines, file) {
  const mainName = basename(file);
  const folder = dirname(resolve(file));
  const entries = [];
  for (const line of lines) {
    if (line.ifskip || !line.lens || !line.lens.length) continue;
    const from = line.calledAt ?? line;
    const kind = kData.has(line.opcode) || line.opcode?.startsWith(".") ? "data" : "code";
    const path = from.includedFile ? relative(folder, resolve(folder, from.includedFile)) : mainName;
    const last = entries.at(-1);
    const follows = last && last.from === from && last.kind === kind && last.address + last.count === line.addr;
    if (line.calledAt && follows) {
      last.count += line.lens.length;
      continue;
    }
    entries.push({ address: line.addr, count: line.lens.length, kind, number: from.numline, path, from });
  }
  entries.sort((a, b) => a.address - b.address);
  return entries
    .map((e) => {
      const address = e.address.toString(16).toUpperCase().padStart(4, "0");
      return `${address}\t${e.count}\t${e.kind}\t${e.number}\t${e.path}\n`;
    })
    .join("");
}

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

const constants = checkNames(source);
const assembled = assemble(source);
if (assembled.error) fail(`${source} does not assemble:\n${assembled.error}`);
// Listing lines that place bytes: the address, then each byte as "XX ", padded to column 30,
// then label, opcode and operands. A two-digit hex word at column 30 or beyond is an opcode
// (DB, DAA, ...) unless a single space and more text follow it, as they follow every byte.
const owner = new Map();
const problems = [];
const { listing, image } = assembled;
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
const outputs = kLetters.map((letter, slot) => {
  const part = Buffer.alloc(kImageSize);
  image.copy(part, 0, slot * kImageSize, Math.min(image.length, (slot + 1) * kImageSize));
  return [join(outdir, `${set}.${letter}`), part];
});
outputs.push([join(outdir, `${set}.sym`), symbolFile(listing, constants)]);
outputs.push([join(outdir, `${set}.lines`), linesFile(assembled.lines, source)]);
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
