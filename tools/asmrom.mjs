// Assembles an 8080 program into a ROM set of the cabinet: four 2 KiB images named
// SET.h (0x0000), SET.g (0x0800), SET.f (0x1000) and SET.e (0x1800).
//
// usage: node tools/asmrom.mjs SOURCE.a80 OUTDIR SET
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

const [source, outdir, set] = process.argv.slice(2);
if (!source || !outdir || !set) fail("usage: node tools/asmrom.mjs SOURCE.a80 OUTDIR SET");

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
function checkNames(file) {
  const defined = new Map();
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
      if (defined.has(name)) {
        problems.push(`${name} defined at lines ${defined.get(name)} and ${index + 1}`);
      } else {
        defined.set(name, index + 1);
      }
    });
  if (problems.length) fail(`${file}:\n  ${problems.join("\n  ")}`);
}

try {
  checkNames(source);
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
  for (const line of readFileSync(listPath, "latin1").split("\n")) {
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

  const image = readFileSync(binPath);
  mkdirSync(outdir, { recursive: true });
  kLetters.forEach((letter, slot) => {
    const part = Buffer.alloc(kImageSize);
    image.copy(part, 0, slot * kImageSize, Math.min(image.length, (slot + 1) * kImageSize));
    writeFileSync(join(outdir, `${set}.${letter}`), part);
  });
} finally {
  rmSync(work, { recursive: true, force: true });
}
