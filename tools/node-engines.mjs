// usage: node tools/node-engines.mjs [--as VERSION] [LOCKFILE]
// Checks the Node.js running this against the `engines.node` range that each package pinned in
// the lock file (package-lock.json by default) declares. npm only warns about a package whose
// range the running Node.js is outside, and its engine-strict mode also refuses a package for
// its `engines.npm`, which the assembler declares as a range no npm meets. A tool run on a
// Node.js older than it asks for fails later in ways that do not name the cause, so this says
// which tool needs which Node.js and ends with status 1. Silent when every range is met.
// --as VERSION checks that version instead of the running one.
// Written for Node.js as old as 12, so that an old one hears which tools it is too old for.
import { readFileSync } from "fs";

// A version as three numbers; missing parts, "x" and "*" are left out (null), as in a partial
// version that stands for a range.
function parse(text) {
  const match = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:[-+].*)?$/.exec(text);
  if (!match) return undefined;
  return match.slice(1).map((part) => (part === undefined || /[xX*]/.test(part) ? null : +part));
}

function compare(a, b) {
  for (let i = 0; i < 3; ++i) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// The lowest version a partial version stands for (1.2 is 1.2.0), and the lowest above all
// those that share its parts up to `part` (1.2 and part 0 give 2.0.0).
const floor = (v) => v.map((part) => (part === null ? 0 : part));
function above(v, part) {
  const end = floor(v);
  end[part] += 1;
  end.fill(0, part + 1);
  return end;
}

// One comparator of a range (">=18", "^2.1", "~1.2.3", "1.x", "<20.0.0") as a test of a
// version, or undefined when it is not one.
function comparator(text) {
  const match = /^(>=|<=|>|<|=|\^|~)?(\S*)$/.exec(text);
  if (!match) return undefined;
  const [, op = "", version] = match;
  if (version === "*" || /^[xX]$/.test(version)) return () => true;
  const v = parse(version);
  if (!v || v[0] === null) return undefined;
  const low = floor(v);
  const last = v[1] === null ? 0 : v[2] === null ? 1 : 2;  // its last part given
  let end;  // the lowest version past the range, for the kinds that are a span
  switch (op) {
    case ">=": return (n) => compare(n, low) >= 0;
    case "<": return (n) => compare(n, low) < 0;
    case ">": return (n) => compare(n, above(v, last)) >= 0;
    case "<=": return (n) => compare(n, above(v, last)) < 0;
    case "^":  // up to the next change of its first part that is not zero
      end = above(v, low[0] !== 0 || last === 0 ? 0 : low[1] !== 0 || last === 1 ? 1 : 2);
      break;
    case "~":  // up to the next minor version when one is given, else the next major
      end = above(v, last === 0 ? 0 : 1);
      break;
    default:  // "1.2" and "=1.2": every version it leaves open
      end = above(v, last);
  }
  return (n) => compare(n, low) >= 0 && compare(n, end) < 0;
}

// A whole range: alternatives joined by "||", each comparators separated by blanks, or a
// hyphen range "A - B". Undefined when it cannot be read.
function satisfies(version, range) {
  const n = parse(version);
  let readable = true;
  const met = range.split("||").some((alternative) => {
    let text = alternative.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, "$1");
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
    if (hyphen) text = `>=${hyphen[1]} <=${hyphen[2]}`;
    const tests = (text === "" ? ["*"] : text.split(/\s+/)).map(comparator);
    if (tests.some((test) => !test)) {
      readable = false;
      return false;
    }
    return tests.every((test) => test(n));
  });
  return met ? true : readable ? false : undefined;
}

const args = process.argv.slice(2);
const as = args[0] === "--as";
const here = as ? args.splice(0, 2)[1] : process.versions.node;
const lockFile = args[0] || "package-lock.json";
if (args.length > 1 || !parse(here || "")) {
  console.error("usage: node tools/node-engines.mjs [--as VERSION] [LOCKFILE]");
  process.exit(2);
}
const lock = JSON.parse(readFileSync(lockFile, "utf8"));
const faults = [];
for (const [path, entry] of Object.entries(lock.packages || {})) {
  const range = entry.engines && entry.engines.node;
  if (path === "" || typeof range !== "string") continue;
  const name = path.replace(/^.*node_modules\//, "");
  const met = satisfies(here, range);
  if (met === undefined) {
    faults.push(`${name} ${entry.version} declares engines.node "${range}", which this check cannot read`);
  } else if (!met) {
    faults.push(`${name} ${entry.version} needs Node.js ${range}`);
  }
}
if (faults.length > 0) {
  const which = as ? "Node.js" : `the Node.js here (${process.execPath})`;
  console.error(`node-engines: ${which} is ${here}, and in ${lockFile}:`);
  for (const fault of faults) console.error(`  ${fault}`);
  console.error("node-engines: install a Node.js those tools accept, or pin versions of them that accept this one");
  process.exit(1);
}
