// usage: node bench/web_bench.mjs WEB_BUILD [RUNS] [SECONDS] [EXERCISER.COM [core-only]]
// Figures of the web build in Debian's headless Chromium, on the page as a player opens it:
// the size of every file the site serves and their sum, as they are and as they go on the wire
// (each asked of the page's server with no Accept-Encoding, with gzip alone, and as a browser
// asks, gzip and brotli), and what Chromium received for a first visit; the time from
// loading the page to its first frame (median of RUNS fresh loads, nothing cached), and over
// SECONDS (60 by default) of hornets in the foreground tab, with the on-screen controls
// showing: the emulated frames a second against the desktop's 62.5, and the CPU the browser
// used, all its processes together and the page's main thread alone, as a share of one core.
// The page is 1000 x 800 pixels; the headless browser composites it without a GPU. With
// EXERCISER.COM, last, the processor core's ns per instruction on it inside the browser: the CP/M
// runner built for a page (build-web/bench/), served apart from the site; with core-only after
// it, that figure alone. Prints figures only.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { join } from "node:path";

import { openPage, startBrowser } from "../tests/web/browser.mjs";
import { serve } from "../web/serve.mjs";

const [build, runsText = "5", secondsText = "60", exerciser, mode] = process.argv.slice(2);
if (!build) {
  process.stderr.write("usage: node bench/web_bench.mjs WEB_BUILD [RUNS] [SECONDS] [EXERCISER.COM [core-only]]\n");
  process.exit(2);
}
const folder = join(build, "site");
const runs = Number(runsText);
const seconds = Number(secondsText);
const kDesktopFrameRate = 1000 / 16;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const print = (name, value) => console.log(`${name} ${value}`);

// CPU seconds used so far by a process and all its descendants, from /proc.
function cpuSeconds(root) {
  const parents = new Map();
  const used = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
      used.set(Number(entry), Number(fields[11]) + Number(fields[12])); // utime + stime
    } catch {} // a process that has just ended
  }
  let ticks = 0;
  for (const [pid, time] of used) {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) {
      if (p === root) {
        ticks += time;
        break;
      }
    }
  }
  return ticks / 100; // USER_HZ
}

// The time from the start of loading to the first frame, as the page itself sees it.
function watchFirstFrame() {
  const look = () => {
    if (window.cabinetPage && cabinetPage.running() && cabinetPage.framesDrawn() > 0) {
      window.firstFrameAt = performance.now();
    } else {
      requestAnimationFrame(look);
    }
  };
  requestAnimationFrame(look);
}

// The bytes of the answer's body to a GET of `file` with `accept` as its Accept-Encoding (none
// when null), and the coding it came in.
function wireBytes(file, accept) {
  return new Promise((done, failed) => {
    const { hostname, port } = new URL(session.url);
    const headers = accept === null ? {} : { "Accept-Encoding": accept };
    const request = httpRequest({ hostname, port, path: `/${file}`, headers, agent: false }, (response) => {
      let bytes = 0;
      response.on("data", (chunk) => (bytes += chunk.length));
      response.on("end", () => done({ bytes, coding: response.headers["content-encoding"] ?? "identity" }));
      response.on("error", failed);
    });
    request.on("error", failed);
    request.end();
  });
}

// What Chromium received (headers and bodies as they came, compressed or not) for a first
// visit in a fresh context, up to the first frame: the page's own requests, not the worker's.
async function firstVisitTransfer() {
  const context = await session.browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  let received = 0;
  cdp.on("Network.loadingFinished", (event) => (received += event.encodedDataLength));
  await page.goto(session.url);
  await page.waitForFunction(() => window.cabinetPage && cabinetPage.running() && cabinetPage.framesDrawn() > 0);
  const accept = await page.evaluate(async () => {
    const response = await fetch("manifest.webmanifest", { cache: "no-store" });
    return response.headers.get("content-encoding") ?? "identity";
  });
  await context.close();
  return { received, coding: accept };
}

// The page's own figures: the served files, the first frame, the frame rate and the CPU.
async function pageFigures() {
  // The site's files, less the compressed copies beside them and its folders (the manifest's
  // screenshots, fetched by an install dialog only).
  const files = readdirSync(folder, { withFileTypes: true })
    .filter((entry) => entry.isFile() && !/\.(gz|br)$/.test(entry.name))
    .map((entry) => entry.name)
    .sort();
  const totals = { plain: 0, none: 0, gzip: 0, browser: 0 };
  for (const file of files) {
    const bytes = statSync(join(folder, file)).size;
    const none = await wireBytes(file, null);
    const gzip = await wireBytes(file, "gzip");
    const browser = await wireBytes(file, "gzip, deflate, br");
    totals.plain += bytes;
    totals.none += none.bytes;
    totals.gzip += gzip.bytes;
    totals.browser += browser.bytes;
    print(`web_served_bytes ${file}`, bytes);
    print(`web_wire_bytes ${file}`, `${browser.bytes} (${browser.coding})`);
  }
  print("web_served_bytes_total", totals.plain);
  print("web_served_kib_total", (totals.plain / 1024).toFixed(1));
  print("web_wire_bytes_total_uncompressed", totals.none);
  print("web_wire_bytes_total_gzip", totals.gzip);
  print("web_wire_bytes_total_gzip_or_brotli", totals.browser);
  print("web_wire_percent_of_uncompressed", ((100 * totals.browser) / totals.none).toFixed(1));
  const visit = await firstVisitTransfer();
  print("web_first_visit_received_bytes_chromium", visit.received);
  print("web_first_visit_coding_chromium", visit.coding);

  const loads = [];
  for (let run = 0; run < runs; ++run) {
    const { page, context } = await openPage(session, { beforeLoad: watchFirstFrame });
    await page.waitForFunction(() => window.firstFrameAt !== undefined);
    loads.push(await page.evaluate(() => window.firstFrameAt));
    await context.close();
  }
  print("web_load_to_first_frame_ms_median", median(loads).toFixed(0));
  print("web_load_to_first_frame_ms_all", loads.map((ms) => ms.toFixed(0)).join(","));

  const { page } = await openPage(session);
  await page.click("#start");
  if (!(await page.evaluate(() => cabinetPage.controlsShown()))) await page.click("#touch-toggle");
  await page.waitForFunction(() => cabinetPage.controlsShown());
  print("web_controls_showing", await page.evaluate(() => cabinetPage.controlsShown()));
  await page.waitForFunction(() => cabinetPage.running() && cabinetPage.framesDrawn() > 0);
  print("web_picture_scale", await page.evaluate(() => document.getElementById("screen").style.getPropertyValue("--scale")));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const mainThread = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const sample = async () => ({
    ...(await page.evaluate(() => ({ at: performance.now(), frames: cabinetPage.framesDrawn() }))),
    cpu: cpuSeconds(session.pid),
    main: await mainThread(),
  });
  const first = await sample();
  await page.waitForFunction((end) => performance.now() >= end, first.at + seconds * 1000, {
    timeout: (seconds + 30) * 1000,
    polling: 1000,
  });
  const last = await sample();
  const wall = (last.at - first.at) / 1000;
  const rate = (last.frames - first.frames) / wall;
  print("web_emulated_frames_per_second", rate.toFixed(3));
  print("web_frame_rate_off_desktop_percent", ((100 * (rate - kDesktopFrameRate)) / kDesktopFrameRate).toFixed(3));
  print("web_browser_cpu_share_of_a_core_percent", ((100 * (last.cpu - first.cpu)) / wall).toFixed(1));
  print("web_page_main_thread_busy_percent", ((100 * (last.main - first.main)) / wall).toFixed(1));
}

const session = await startBrowser(folder);
try {
  if (mode !== "core-only") await pageFigures();

  if (exerciser) {
    const bench = await serve(join(build, "bench"), 0);
    try {
      const { page: runner } = await openPage({ ...session, url: bench.url });
      const err = await runner.evaluate(async (program) => {
        const lines = [];
        const cpmrun = await createCpmrun({ printErr: (line) => lines.push(line), print: () => {} });
        cpmrun.FS.writeFile("/exerciser.com", new Uint8Array(program));
        cpmrun.callMain(["--time", "--flags=cabinet", "/exerciser.com"]);
        return lines.join("\n");
      }, [...readFileSync(exerciser)]);
      const ns = /ns_per_instruction=([\d.]+)/.exec(err);
      if (!ns) throw new Error(`the runner in the page printed: ${err}`);
      print("core_8080exm_ns_per_instruction_chromium", ns[1]);
    } finally {
      bench.server.close();
    }
  }
} finally {
  await session.close();
}
