// usage: node web/stamp-site.mjs WORKER PARTS SITE FILE...
// Makes the site folder SITE of one build from its FILEs as the build made them in PARTS, and
// the service worker's template WORKER:
// - the build's name: the first 16 hex digits of a SHA-256 of the FILEs' names and contents
//   and the worker's template, taken before anything is stamped;
// - the files a visit runs (the page's script, the program's loader, its WebAssembly and its
//   packed files) under names that carry the build's name (page.HASH.js, cabinet.HASH.wasm),
//   so that a page can only ever load the files of its own build, whatever a cache still holds;
// - @BUILD@ in index.html and the scripts replaced by the build's name (the page names the
//   files it loads, and each script carries the name of the build it belongs to);
// - sw.js, keeping every file of the build (less its own and the compressed copies);
// - beside each file of SITE, a gzip copy FILE.gz and a brotli copy FILE.br at the strongest
//   settings of node's own zlib, for a server that sends them to the browsers that take them;
// - and the files of earlier builds (other names carrying a build, their copies, copies whose
//   file has gone) removed. Everything else in SITE (a folder of screenshots, say) stays, and
//   gets its copies too where it lacks them.
// Each file is written beside its place and renamed into it, index.html last, so a page asked
// for while the build runs is the old build or the new one, whole.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, renameSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { basename, dirname, extname, join, relative } from "node:path";
import { constants, brotliCompressSync, gzipSync } from "node:zlib";

const [worker, parts, site, ...files] = process.argv.slice(2);
if (!worker || !parts || !site || !files.length) {
  process.stderr.write("usage: node web/stamp-site.mjs WORKER PARTS SITE FILE...\n");
  process.exit(2);
}

// The files a visit runs, by the names they are built under.
const kVersioned = ["page.js", "cabinet.js", "cabinet.wasm", "cabinet.data"];
// Where the build's name goes, in index.html and in every script.
const kPlaceholder = "@BUILD@";
const kStamped = new Set([".html", ".js"]);
// A name that carries a build's, and the copies of a file.
const kBuildName = /^(page|cabinet)\.[0-9a-f]{16}\.(js|wasm|data)$/;
const kCopy = /\.(gz|br)$/;

const hash = createHash("sha256");
// (In the order of their names, so that the order they are given in makes no difference.)
const hashed = [...files.map((file) => [file, join(parts, file)]), ["sw.js", worker]];
for (const [name, path] of hashed.sort(([a], [b]) => (a < b ? -1 : 1))) {
  const bytes = readFileSync(path);
  hash.update(`${name}\0${bytes.length}\0`);
  hash.update(bytes);
}
const build = hash.digest("hex").slice(0, 16);
const siteName = (file) => (kVersioned.includes(file) ? file.replace(/(\.[a-z]+)$/, `.${build}$1`) : file);

// `name` is a path inside SITE.
function writeWhole(name, bytes) {
  const temporary = join(site, dirname(name), `.${basename(name)}.${process.pid}`);
  writeFileSync(temporary, bytes);
  renameSync(temporary, join(site, name));
}

// The copies of a file just written: a copy is never older than its file (a server takes a
// copy older than its file for a stale one).
function writeCopies(name, bytes) {
  writeWhole(`${name}.gz`, gzipSync(bytes, { level: 9 }));
  const text = kStamped.has(extname(name)) || name.endsWith(".webmanifest");
  writeWhole(
    `${name}.br`,
    brotliCompressSync(bytes, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_MODE]: text ? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC,
        [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
      },
    }),
  );
}

function writeWithCopies(name, bytes) {
  writeWhole(name, bytes);
  writeCopies(name, bytes);
}

function stamped(file) {
  const bytes = readFileSync(join(parts, file));
  if (!kStamped.has(extname(file))) return bytes;
  const text = bytes.toString("utf8");
  // The page and every file of a visit must name the build; one that does not would load
  // another build's files, or report none.
  if ((file === "index.html" || kVersioned.includes(file)) && !text.includes(kPlaceholder)) {
    throw new Error(`${file} holds no ${kPlaceholder} to stamp`);
  }
  return Buffer.from(text.replaceAll(kPlaceholder, build));
}

const kept = files.map(siteName);
const written = new Set(["sw.js", ...kept]);
// The files a visit runs first, then the others, the worker, and the page that names them.
const others = files.filter((file) => file !== "index.html" && !kVersioned.includes(file));
for (const file of [...files.filter((f) => kVersioned.includes(f)), ...others]) {
  writeWithCopies(siteName(file), stamped(file));
}
const workerText = readFileSync(worker, "utf8");
if (!workerText.includes(kPlaceholder)) throw new Error(`${worker} holds no ${kPlaceholder} to stamp`);
writeWithCopies("sw.js", Buffer.from(workerText.replace(kPlaceholder, build).replace("@FILES@", JSON.stringify(kept))));
if (files.includes("index.html")) writeWithCopies("index.html", stamped("index.html"));

// What earlier builds left: files under another build's name, the names a visit's files had
// before they carried one, and copies whose file is no longer there. The site's other files
// (in its folders too) get copies where theirs are missing or older than they are.
const isFile = (path) => statSync(path, { throwIfNoEntry: false })?.isFile() ?? false;
const mtime = (path) => statSync(path, { throwIfNoEntry: false })?.mtimeMs ?? -1;
function tidy(folder, top) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      tidy(path, false);
      continue;
    }
    const plain = entry.name.replace(kCopy, "");
    if (top && written.has(plain)) continue;
    const earlier = top && (kBuildName.test(plain) || kVersioned.includes(plain));
    const stale = earlier || (kCopy.test(entry.name) && !isFile(join(folder, plain)));
    if (stale) {
      unlinkSync(path);
    } else if (!kCopy.test(entry.name) && entry.isFile() && !entry.name.startsWith(".")) {
      const made = mtime(path);
      if (mtime(`${path}.gz`) < made || mtime(`${path}.br`) < made) writeCopies(relative(site, path), readFileSync(path));
    }
  }
}
tidy(site, true);
console.log(`stamp-site: build ${build}, ${kept.length + 1} files and their copies in ${site}`);
