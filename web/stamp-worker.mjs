// usage: node web/stamp-worker.mjs TEMPLATE SITE FILE...
// Writes SITE/sw.js from the service worker's TEMPLATE, with the site's FILEs (paths inside
// SITE) as the list it keeps and, as the build's name, the first 16 hex digits of a SHA-256 of
// their names and contents together.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [template, site, ...files] = process.argv.slice(2);
if (!template || !site || !files.length) {
  process.stderr.write("usage: node web/stamp-worker.mjs TEMPLATE SITE FILE...\n");
  process.exit(2);
}
const hash = createHash("sha256");
for (const file of files) {
  const bytes = readFileSync(join(site, file));
  hash.update(`${file}\0${bytes.length}\0`);
  hash.update(bytes);
}
const build = hash.digest("hex").slice(0, 16);
const worker = readFileSync(template, "utf8")
  .replace("@BUILD@", build)
  .replace("@FILES@", JSON.stringify(files));
writeFileSync(join(site, "sw.js"), worker);
