// The page of the board in a browser tab. It starts each run of the program as a fresh
// instance of the module (createCabinet, from cabinet.js) on a fresh canvas, with hornets or the
// player's own set, shows the program's messages, routes the keys and the first gamepad to the
// run, and offers a restart when a run ends. Everything it needs is fetched once, with the page:
// a restart, or a set of the player's own, makes no request at all.
"use strict";

const kWidth = 224;
const kHeight = 256;
const kBundledSet = "hornets";
// SDL's browser layer plays at 22,050 Hz when the board asks for 11,025 Hz (the lowest rate
// every browser plays), so the samples are decoded straight to that rate.
const kSampleRate = 22050;
const kSamplePaths = Array.from({ length: 10 }, (_, n) => `samp/${n}.wav`);
const kMostConsoleLines = 1000;

const screenBox = document.getElementById("screen");
const startOverlay = document.getElementById("start");
const stoppedOverlay = document.getElementById("stopped");
const stoppedText = document.getElementById("stopped-text");
const restartButton = document.getElementById("restart");
const hornetsButton = document.getElementById("hornets");
const setFiles = document.getElementById("set-files");
const setNote = document.getElementById("set-note");
const consolePanel = document.getElementById("console");
const setNameShown = document.getElementById("set-name");

// One audio context for every run: browsers allow only a few, and each stays suspended until
// a gesture of the player's, which the start overlay asks for.
const audio = new AudioContext();
// The module's code and its packed files, fetched once.
const wasmModule = WebAssembly.compileStreaming(fetch("cabinet.wasm"));
const packedFiles = fetch("cabinet.data").then((response) => {
  if (!response.ok) throw new Error(`cabinet.data: ${response.status}`);
  return response.arrayBuffer();
});

let currentRun = null; // the run shown on the page
let runsStarted = 0;
const endedRuns = []; // weak references to the instances of ended runs, to see them let go

// ---- The console panel: the program's standard output and error, line by line ----

function showLine(text, stream) {
  const line = document.createElement("span");
  line.textContent = text + "\n";
  if (stream === "err") line.className = "err";
  consolePanel.append(line);
  while (consolePanel.childNodes.length > kMostConsoleLines) consolePanel.firstChild.remove();
  consolePanel.scrollTop = consolePanel.scrollHeight;
}

// ---- The screen: whole-number scaling, full screen ----

// The largest whole factor at which the picture fits the window (the screen, in full screen),
// at least 1.
function fitScreen() {
  const full = document.fullscreenElement === screenBox;
  const width = full ? window.innerWidth : screenBox.parentElement.clientWidth;
  const height = full ? window.innerHeight : window.innerHeight - 16;
  const scale = Math.max(1, Math.floor(Math.min(width / kWidth, height / kHeight)));
  screenBox.style.setProperty("--scale", scale);
  screenBox.style.width = full ? "" : `${kWidth * scale}px`;
  screenBox.style.height = full ? "" : `${kHeight * scale}px`;
}
window.addEventListener("resize", fitScreen);
document.addEventListener("fullscreenchange", fitScreen);
fitScreen();

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else screenBox.requestFullscreen().catch(() => {});
}

// ---- Keys: the page's own, then the run's ----

// What SDL listens to for keys, in place of the document: the page hands a run the key events
// it should see, and none once the run has ended.
function makeKeyRouter() {
  const listeners = new Map();
  return {
    addEventListener(type, listener) {
      listeners.set(type, [...(listeners.get(type) || []), listener]);
    },
    removeEventListener(type, listener) {
      listeners.set(type, (listeners.get(type) || []).filter((l) => l !== listener));
    },
    dispatch(event) {
      for (const listener of listeners.get(event.type) || []) listener(event);
    },
  };
}

// The first gesture lets the sound play; browsers hold every audio context until one.
function startSound() {
  startOverlay.hidden = true;
  if (audio.state === "suspended") audio.resume();
}
startOverlay.addEventListener("pointerdown", startSound);

function onKey(event) {
  if (event.type === "keydown") startSound();
  const run = currentRun;
  const running = run && run.started && !run.ended;
  // With the board stopped, keys work the page: its buttons and its file picker.
  if (!running) return;
  // The browser's own shortcuts stay the browser's.
  if (event.ctrlKey || event.altKey || event.metaKey || /^F\d+$/.test(event.key)) return;
  if (event.type === "keydown" && !event.repeat && event.key === "f") toggleFullScreen();
  // The board's keyboard has repeat off: a held key gives one key-down, and a held operator
  // key acts once.
  if (event.repeat) {
    event.preventDefault();
    return;
  }
  run.keys.dispatch(event);
}
for (const type of ["keydown", "keyup", "keypress"]) document.addEventListener(type, onKey);

// ---- Samples: decoded by the browser before a run starts ----

// Each sample file the run's file system holds, decoded and resampled by the browser to the
// device's rate and mixed down to mono: {rate, data}, or {error} for a file it cannot decode.
// A missing file has no entry; the program reports it when the sound is played.
async function decodeSamples(fs) {
  const decoded = {};
  await Promise.all(
    kSamplePaths.map(async (path) => {
      let bytes;
      try {
        bytes = fs.readFile(path);
      } catch {
        return;
      }
      try {
        const context = new OfflineAudioContext(1, 1, kSampleRate);
        const buffer = await context.decodeAudioData(bytes.slice().buffer);
        const data = new Float32Array(buffer.length);
        for (let c = 0; c < buffer.numberOfChannels; ++c) {
          const channel = buffer.getChannelData(c);
          for (let i = 0; i < data.length; ++i) data[i] += channel[i] / buffer.numberOfChannels;
        }
        decoded[path] = { rate: buffer.sampleRate, data };
      } catch (error) {
        decoded[path] = { error: error.message || String(error) };
      }
    }),
  );
  return decoded;
}

// ---- Runs ----

function newCanvas() {
  const canvas = document.createElement("canvas");
  canvas.width = kWidth;
  canvas.height = kHeight;
  canvas.setAttribute("aria-label", "The game's screen");
  const old = screenBox.querySelector("canvas");
  if (old) old.replaceWith(canvas);
  else screenBox.prepend(canvas);
  return canvas;
}

// A run's instance lets go of the page once the run is over, so that nothing keeps it alive.
function release(run) {
  if (!run.instance || run.released) return;
  run.released = true;
  run.instance.releasePage();
  endedRuns.push(new WeakRef(run.instance));
}

// The run has ended: by the program's own end (status), by a crash (error), or because the page
// replaced it.
function runEnded(run, status, error) {
  release(run);
  if (run.ended) return;
  run.ended = true;
  if (run !== currentRun) return;
  stoppedText.textContent = error
    ? `The board stopped on an error: ${error.message || error}`
    : `The board has stopped (exit status ${status}).`;
  restartButton.textContent = `Restart ${run.setName}`;
  restartButton.hidden = !run.set;
  hornetsButton.textContent = run.set ? `Play ${kBundledSet}` : `Restart ${kBundledSet}`;
  stoppedOverlay.hidden = false;
  (restartButton.hidden ? hornetsButton : restartButton).focus();
}

// Ends the run shown, if it still runs, and starts another: hornets, or the player's set.
async function startRun(set) {
  if (currentRun && !currentRun.ended) {
    const old = currentRun;
    currentRun = null;
    if (old.started) old.instance._cabinet_end(0);
    else runEnded(old, 0);
  }
  const run = {
    number: ++runsStarted,
    set,
    setName: set ? set.name : kBundledSet,
    keys: makeKeyRouter(),
    canvas: newCanvas(),
    started: false,
    ended: false,
  };
  currentRun = run;
  setNameShown.textContent = run.setName;
  stoppedOverlay.hidden = true;
  consolePanel.textContent = "";

  const [compiled, packed] = await Promise.all([wasmModule, packedFiles]);
  if (run !== currentRun) return;
  run.instance = await createCabinet({
    canvas: run.canvas,
    keyboardListeningElement: run.keys,
    audioContext: audio,
    noImageDecoding: true,
    print: (text) => run === currentRun && showLine(text, "out"),
    printErr: (text) => run === currentRun && showLine(text, "err"),
    locateFile: (path) => new URL(path, document.baseURI).href,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
    getPreloadedPackage: () => packed,
    onCabinetStop: (status) => runEnded(run, status),
    // Every other end of the instance, a crash among them, comes through here.
    quit(status, thrown) {
      if (!thrown || thrown.name !== "ExitStatus") {
        try {
          run.instance._cabinet_end(1);
        } catch {}
        runEnded(run, status, thrown);
      }
      throw thrown;
    },
  });
  if (run !== currentRun) {
    runEnded(run, 0);
    return;
  }
  const fs = run.instance.FS;
  for (const file of set ? set.files : []) {
    fs.createPath("/", file.path.slice(0, file.path.lastIndexOf("/")), true, true);
    fs.writeFile(file.path, file.bytes);
  }
  run.instance.cabinetSamples = await decodeSamples(fs);
  if (run !== currentRun) {
    runEnded(run, 0);
    return;
  }
  run.started = true;
  run.instance.callMain([run.setName]);
}

restartButton.addEventListener("click", () => startRun(currentRun.set));
hornetsButton.addEventListener("click", () => startRun(null));

// ---- The player's own set ----

// ROM files are written where the program looks for them, roms/NAME/NAME.h to .e (NAME folded
// to lower case, as the program folds the name it is given); samples to samp/. The set takes the
// name of the first ROM file chosen; a missing or misnamed file gets the program's own messages.
async function chooseSet(chosen) {
  const files = [];
  let name = null;
  for (const file of chosen) {
    const rom = /^(.+)\.([hgfe])$/i.exec(file.name);
    const sample = /^([0-9])\.wav$/i.exec(file.name);
    if (!rom && !sample) continue;
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (rom) {
      const stem = rom[1].toLowerCase();
      name = name || stem;
      files.push({ path: `roms/${stem}/${stem}.${rom[2].toLowerCase()}`, bytes });
    } else {
      files.push({ path: `samp/${sample[1]}.wav`, bytes });
    }
  }
  if (!name) {
    setNote.textContent = "No ROM files (NAME.h, NAME.g, NAME.f, NAME.e) among those chosen.";
    return;
  }
  setNote.textContent = "";
  startRun({ name, files });
}
setFiles.addEventListener("change", () => {
  if (setFiles.files.length) chooseSet([...setFiles.files]);
  setFiles.value = "";
});

// ---- For the tests and the benchmark ----

window.cabinetPage = {
  audioState: () => audio.state,
  run: () => currentRun,
  runsStarted: () => runsStarted,
  running: () => Boolean(currentRun && currentRun.started && !currentRun.ended),
  stopped: () => !stoppedOverlay.hidden,
  framesDrawn: (run = currentRun) => run.instance._cabinet_frames_drawn(),
  soundCallbacks: (run = currentRun) => run.instance._cabinet_sound_callbacks(),
  playingCallbacks: (run = currentRun) => run.instance._cabinet_playing_callbacks(),
  endedRunsAlive: () => endedRuns.filter((ref) => ref.deref()).length,
};

// ---- Kept for offline play ----

// The service worker keeps the site's files once the page has loaded, so that the next visit
// loads and plays with no network. (Pages opened from the disk have none.)
if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
  window.addEventListener("load", () => navigator.serviceWorker.register("sw.js").catch(() => {}));
}

startRun(null);
