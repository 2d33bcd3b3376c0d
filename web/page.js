// The page of the board in a browser tab. It starts each run of the program as a fresh
// instance of the module (createCabinet, from cabinet.js) on a fresh canvas, with hornets or the
// player's own set, shows the program's messages, routes the keys, the on-screen controls and
// the first gamepad to the run, fits the picture to the window, and offers a restart when a run
// ends. Everything it needs is fetched once, with the page (and kept by the service worker for
// the next visit): a restart, or a set of the player's own, makes no request at all.
"use strict";

const kWidth = 224;
const kHeight = 256;
const kBundledSet = "hornets";
// SDL's browser layer plays at 22,050 Hz when the board asks for 11,025 Hz (the lowest rate
// every browser plays), so the samples are decoded straight to that rate.
const kSampleRate = 22050;
const kSamplePaths = Array.from({ length: 10 }, (_, n) => `samp/${n}.wav`);
const kMostConsoleLines = 1000;
// What the stopped screen shows of the program's last words.
const kLastLines = 3;
// The program reads a set's name only up to its 8th character (and lower-cased).
const kSetNameLength = 8;
const kRomSize = 2048;
// Files larger than these are surely not what the board takes, and are never read.
const kMostRomBytes = 1 << 20;
const kMostSampleBytes = 16 << 20;
// The build this page belongs to (the build stamps its hash in): the program's files are asked
// for by names that carry it, so that whatever a cache holds, they are this build's.
const kBuild = "@BUILD@";

const stage = document.getElementById("stage");
const sides = [...stage.querySelectorAll(".side")];
const screenBox = document.getElementById("screen");
const startOverlay = document.getElementById("start");
const stoppedOverlay = document.getElementById("stopped");
const stoppedText = document.getElementById("stopped-text");
const stoppedLines = document.getElementById("stopped-lines");
const pausedOverlay = document.getElementById("paused");
const pauseButton = document.getElementById("pause");
const touchToggle = document.getElementById("touch-toggle");
const fullScreenButton = document.getElementById("full-screen");
const playHornetsButton = document.getElementById("play-hornets");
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
const wasmModule = WebAssembly.compileStreaming(fetch(`cabinet.${kBuild}.wasm`));
const packedFiles = fetch(`cabinet.${kBuild}.data`).then((response) => {
  if (!response.ok) throw new Error(`cabinet.${kBuild}.data: ${response.status}`);
  return response.arrayBuffer();
});

let currentRun = null; // the run shown on the page
let runsStarted = 0;
const endedRuns = []; // weak references to the instances of ended runs, to see them let go

// ---- The console panel: the program's standard output and error, line by line ----

function showLine(run, text, stream) {
  if (text !== "") {
    run.lastLines.push(text);
    if (run.lastLines.length > kLastLines) run.lastLines.shift();
  }
  const line = document.createElement("span");
  line.textContent = text + "\n";
  if (stream === "err") line.className = "err";
  consolePanel.append(line);
  while (consolePanel.childNodes.length > kMostConsoleLines) consolePanel.firstChild.remove();
  consolePanel.scrollTop = consolePanel.scrollHeight;
}

// ---- The screen: whole factors of device pixels, full screen ----

// Landscape puts the controls beside the picture, portrait below it.
function layOut() {
  stage.dataset.layout = window.innerWidth > window.innerHeight ? "landscape" : "portrait";
}

// The largest whole factor of device pixels at which the picture and the controls showing fit
// the window (the screen, in full screen) from where the picture starts, with no scrolling:
// every pixel of the board is then the same whole number of the screen's pixels, on a phone
// whose CSS pixel is 2.625 or 3 of them too. When not even one device pixel a board pixel fits,
// whatever smaller size does, the pixels still sharp. --scale is the factor in CSS pixels.
function fitScreen() {
  layOut();
  const full = document.fullscreenElement === stage;
  const view = document.documentElement;
  const top = full ? 0 : stage.getBoundingClientRect().top + window.scrollY;
  let width = full ? window.innerWidth : view.clientWidth;
  let height = (full ? window.innerHeight : view.clientHeight) - top;
  if (stage.classList.contains("touch")) {
    const gap = parseFloat(getComputedStyle(stage).rowGap) || 0;
    if (stage.dataset.layout === "landscape") {
      width -= sides.reduce((sum, side) => sum + side.offsetWidth + gap, 0);
      height = Math.max(0, height);
    } else {
      height -= Math.max(...sides.map((side) => side.offsetHeight)) + gap;
    }
  }
  const ratio = window.devicePixelRatio || 1;
  // (A hair more, so that room that comes out a rounding error short still takes its factor.)
  const fits = Math.min(width / kWidth, height / kHeight) * ratio + 1e-6;
  const scale = (fits >= 1 ? Math.floor(fits) : Math.max(fits, 0.05)) / ratio;
  screenBox.style.setProperty("--scale", scale);
  screenBox.style.width = `${kWidth * scale}px`;
  screenBox.style.height = `${kHeight * scale}px`;
}
window.addEventListener("resize", fitScreen);
// A page zoomed, or moved to a screen of another density, has another ratio of device pixels.
function watchRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
    "change",
    () => {
      fitScreen();
      watchRatio();
    },
    { once: true },
  );
}
watchRatio();
document.addEventListener("fullscreenchange", fitScreen);
// A scroll bar that comes or goes changes the room too, with no resize of the window.
new ResizeObserver(fitScreen).observe(document.documentElement);

// The picture and its controls together: a phone in full screen still plays.
function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else stage.requestFullscreen().catch(() => {});
}
fullScreenButton.addEventListener("click", toggleFullScreen);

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
  updateSound();
}
startOverlay.addEventListener("pointerdown", startSound);

// The sound device plays while the board does and the tab shows: paused or hidden, it is
// suspended, and SDL's mixing stops with it.
function updateSound() {
  const wanted = startOverlay.hidden && !paused && document.visibilityState === "visible";
  if (wanted && audio.state === "suspended") audio.resume().catch(() => {});
  if (!wanted && audio.state === "running") audio.suspend().catch(() => {});
}

// ---- The pause ----

// The board held between two of its frames, its sound with it, until the player goes on: by
// Pause, `p`, a tap of the picture or a key the board reads. A hidden tab pauses it too, so
// that a call coming in does not cost a ship.
let paused = false;

function isRunning() {
  return Boolean(currentRun && currentRun.started && !currentRun.ended);
}

function setPaused(on) {
  const run = currentRun;
  on = on && isRunning();
  if (on === paused) return;
  paused = on;
  if (run && run.instance && !run.ended) {
    if (paused) releaseAll();
    run.instance._cabinet_hold(paused ? 1 : 0);
  }
  pausedOverlay.hidden = !paused;
  pauseButton.setAttribute("aria-pressed", String(paused));
  updateSound();
  updateWakeLock();
}
pauseButton.addEventListener("click", () => {
  setPaused(!paused);
  stage.focus({ preventScroll: true, focusVisible: false });
});
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState !== "visible") setPaused(true);
  updateSound();
  updateWakeLock();
});

// ---- The screen kept on ----

// While the board runs and is not paused the phone's screen stays on, even with nobody
// touching it (the demo, a player holding still). The browser lets go of the lock by itself
// when the tab is hidden; it is asked for again when play goes on.
let wakeLock = null; // the lock held, or the request for one still out

function updateWakeLock() {
  if (!navigator.wakeLock) return;
  const wanted = isRunning() && !paused && document.visibilityState === "visible";
  if (wanted && !wakeLock) {
    const asked = navigator.wakeLock.request("screen").then(
      (lock) => {
        if (wakeLock !== asked) {
          lock.release().catch(() => {});
          return null;
        }
        wakeLock = lock;
        lock.addEventListener("release", () => {
          if (wakeLock === lock) wakeLock = null;
        });
        return lock;
      },
      () => {
        if (wakeLock === asked) wakeLock = null;
        return null;
      },
    );
    wakeLock = asked;
  } else if (!wanted && wakeLock) {
    const held = wakeLock;
    wakeLock = null;
    Promise.resolve(held)
      .then((lock) => lock && lock.release())
      .catch(() => {});
  }
}

// The keys the board's keyboard reads (SDL's key codes, as the browser names them): with the
// board paused, one of these goes on, and plays no part in the game.
const kBoardKeys = new Set(["ArrowLeft", "ArrowRight", " ", "1", "2", "3", "PageUp", "[", "]", "\\", "c", "r", "Escape"]);
// A key that took the board out of its pause: its release and repeats are not the game's either.
const swallowedKeys = new Set();

function onKey(event) {
  const run = currentRun;
  const running = run && run.started && !run.ended;
  // With the board stopped, keys work the page: its buttons and its file picker. The board has
  // the keys only while its stage (the picture and its controls) has the focus; Tab is never
  // the board's, so it always moves the focus on, out of the stage and back.
  if (!running || !stage.contains(document.activeElement) || event.key === "Tab") return;
  if (event.type === "keydown") startSound();
  // The browser's own shortcuts stay the browser's.
  if (event.ctrlKey || event.altKey || event.metaKey || /^F\d+$/.test(event.key)) return;
  if (swallowedKeys.has(event.key)) {
    event.preventDefault();
    if (event.type === "keyup") swallowedKeys.delete(event.key);
    return;
  }
  if (event.type === "keydown" && !event.repeat && event.key === "p") {
    event.preventDefault();
    setPaused(!paused);
    return;
  }
  if (paused) {
    if (event.type === "keydown" && kBoardKeys.has(event.key)) {
      event.preventDefault();
      swallowedKeys.add(event.key);
      setPaused(false);
    } else if (event.type === "keyup") {
      run.keys.dispatch(event); // a key held into the pause is let go of all the same
    }
    return;
  }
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

// ---- On-screen controls: each the key it is named after ----

// The key codes the board's keyboard reads, by the key each control stands for.
const kKeyCodes = { ArrowLeft: 37, ArrowRight: 39, " ": 32, 1: 49, 2: 50, 3: 51 };

// A control held or let go acts as its key does: the run gets the same key event as from the
// keyboard (SDL reads its type and key code), so the game sees the port bit while it is held.
function sendKey(key, down) {
  const run = currentRun;
  if (!run || !run.started || run.ended || (paused && down)) return;
  run.keys.dispatch({
    type: down ? "keydown" : "keyup",
    key,
    code: "",
    keyCode: kKeyCodes[key],
    which: kKeyCodes[key],
    charCode: 0,
    location: 0,
    repeat: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    preventDefault() {},
    stopPropagation() {},
  });
}

// Each finger (or the mouse) is on at most one control, the one under it now: a finger that
// slides from Left to Right lets Left go and holds Right. A control is held while any finger
// is on it, so two fingers work two controls at once.
const fingers = new Map(); // pointer id -> the control under it, or null
const controls = [...stage.querySelectorAll("[data-key]")];

function controlAt(x, y) {
  const under = document.elementFromPoint(x, y);
  const control = under && under.closest("[data-key]");
  return control && stage.contains(control) ? control : null;
}

function holdCount(control) {
  let count = 0;
  for (const held of fingers.values()) if (held === control) ++count;
  return count;
}

function moveFinger(id, control) {
  const before = fingers.has(id) ? fingers.get(id) : null;
  if (before === control) return;
  if (control === null) fingers.delete(id);
  else fingers.set(id, control);
  if (before && holdCount(before) === 0) {
    before.classList.remove("held");
    sendKey(before.dataset.key, false);
  }
  if (control && holdCount(control) === 1) {
    control.classList.add("held");
    sendKey(control.dataset.key, true);
  }
}

// Every control up at once: the run that held them has gone, or the page lost the pointer.
function releaseAll() {
  for (const id of [...fingers.keys()]) moveFinger(id, null);
}

stage.addEventListener("pointerdown", (event) => {
  // A click or a tap on the picture gives the board the keys, and takes it out of a pause.
  if (screenBox.contains(event.target) && !event.target.closest("button")) {
    stage.focus({ preventScroll: true, focusVisible: false });
    setPaused(false);
  }
  const control = controlAt(event.clientX, event.clientY);
  if (!control) return;
  event.preventDefault();
  startSound();
  // Touch pointers are held by the element they began on; let go, so the finger's own place
  // decides where it is.
  if (event.target.hasPointerCapture && event.target.hasPointerCapture(event.pointerId)) {
    event.target.releasePointerCapture(event.pointerId);
  }
  moveFinger(event.pointerId, control);
});
document.addEventListener("pointermove", (event) => {
  if (fingers.has(event.pointerId)) moveFinger(event.pointerId, controlAt(event.clientX, event.clientY));
});
for (const type of ["pointerup", "pointercancel"]) {
  document.addEventListener(type, (event) => {
    if (type === "pointerup") startSound();
    moveFinger(event.pointerId, null);
  });
}
window.addEventListener("blur", releaseAll);
// No double-tap zoom, no long-press menu, no text selection on the picture and the controls.
for (const type of ["contextmenu", "selectstart", "dblclick"]) {
  stage.addEventListener(type, (event) => event.preventDefault());
}
stage.addEventListener("touchstart", (event) => event.target.closest("[data-key]") && event.preventDefault(), {
  passive: false,
});

// Shown on a device with touch (a coarse pointer, or from its first touch), hidden otherwise;
// the link shows or hides them either way, and from then on it alone decides.
let touchChosen = false;
function showControls(shown) {
  stage.classList.toggle("touch", shown);
  touchToggle.textContent = shown ? "Hide on-screen controls" : "Show on-screen controls";
  if (!shown) releaseAll();
  fitScreen();
}
touchToggle.addEventListener("click", (event) => {
  event.preventDefault();
  touchChosen = true;
  showControls(!stage.classList.contains("touch"));
});
window.addEventListener(
  "touchstart",
  () => {
    if (!touchChosen && !stage.classList.contains("touch")) showControls(true);
  },
  { passive: true, capture: true },
);
showControls(window.matchMedia("(any-pointer: coarse)").matches);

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
  releaseAll();
  setPaused(false);
  updateWakeLock();
  stoppedText.textContent = error
    ? `The board stopped on an error: ${error.message || error}`
    : `The board has stopped (exit status ${status}).`;
  // Why, in the program's own words: its last lines, standard output and error as printed.
  stoppedLines.textContent = run.lastLines.join("\n");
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
    lastLines: [],
  };
  releaseAll();
  setPaused(false);
  currentRun = run;
  setNameShown.textContent = run.setName;
  playHornetsButton.hidden = !set;
  stoppedOverlay.hidden = true;
  consolePanel.textContent = "";

  const [compiled, packed] = await Promise.all([wasmModule, packedFiles]);
  if (run !== currentRun) return;
  run.instance = await createCabinet({
    canvas: run.canvas,
    keyboardListeningElement: run.keys,
    audioContext: audio,
    noImageDecoding: true,
    print: (text) => run === currentRun && showLine(run, text, "out"),
    printErr: (text) => run === currentRun && showLine(run, text, "err"),
    locateFile: (path) => new URL(path, document.baseURI).href,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
    getPreloadedPackage: () => packed,
    onCabinetStop: (status) => runEnded(run, status),
    // A set that fails to load falls back on hornets: the heading names the set that runs.
    onCabinetPlaying: (name) => {
      if (run === currentRun) setNameShown.textContent = name;
    },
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
  if (set) noteSamples(set, run.instance.cabinetSamples);
  run.started = true;
  run.instance.callMain([run.setName]);
  // A new run takes the keys, as the page does when it opens.
  if (run === currentRun && !run.ended) stage.focus({ preventScroll: true, focusVisible: false });
  updateWakeLock();
}

function playHornets() {
  setNote.textContent = "";
  startRun(null);
}
restartButton.addEventListener("click", () => startRun(currentRun.set));
hornetsButton.addEventListener("click", playHornets);
playHornetsButton.addEventListener("click", playHornets);

// ---- The player's own set ----

// A set's name as the program reads it: the first 8 bytes, A to Z lower-cased and nothing
// else (the program's file names come back to the page through the same UTF-8 decoding).
function boardSetName(stem) {
  const bytes = new TextEncoder().encode(stem).slice(0, kSetNameLength);
  return new TextDecoder().decode(bytes.map((b) => (b >= 0x41 && b <= 0x5a ? b + 0x20 : b)));
}

// The notes on a set shown under the picker: what was set aside or refused, and why.
function showNotes(set) {
  setNote.textContent = set.notes.join("\n");
}

// A sample of the set that the browser cannot decode, noted at the set's first run; the
// program reports it again each time the sound plays.
function noteSamples(set, decoded) {
  if (set.samplesNoted) return;
  set.samplesNoted = true;
  for (const file of set.files) {
    const result = decoded[file.path];
    if (file.path.startsWith("samp/") && result && result.error) {
      set.notes.push(`${file.chosen}: the browser cannot decode it (${result.error}); no sound plays from it.`);
    }
  }
  if (currentRun && currentRun.set === set) showNotes(set);
}

// ROM files are written where the program looks for them, roms/NAME/NAME.h to .e, with NAME as
// the program reads it; samples to samp/. The set takes the name of the first ROM file chosen.
// Every other file is set aside with a note saying why, and an image of the wrong size is
// loaded as the program loads it (its slot filled up with zeros, or cut at 2 KiB) and noted.
// A file far too big to be either is refused unread.
async function chooseSet(chosen) {
  const files = [];
  const notes = [];
  let name = null;
  for (const file of chosen) {
    const rom = /^(.+)\.([hgfe])$/i.exec(file.name);
    const sample = /^([0-9])\.wav$/i.exec(file.name);
    const bigNumber = /^([0-9]+)\.wav$/i.exec(file.name);
    if (rom) {
      const stem = boardSetName(rom[1]);
      if (name && stem !== name) {
        notes.push(`Set aside ${file.name}: another set's name (this set is ${name}).`);
        continue;
      }
      if (file.size > kMostRomBytes) {
        notes.push(`Refused ${file.name}: ${file.size} bytes, over the 1 MiB an image may have; not read.`);
        continue;
      }
      if (!name && new TextEncoder().encode(rom[1]).length > kSetNameLength) {
        notes.push(`The set's name is cut to its first ${kSetNameLength} characters, as the board reads it: ${stem}.`);
      }
      name = name || stem;
      if (file.size !== kRomSize) {
        notes.push(
          `${file.name} is ${file.size} bytes, not ${kRomSize}: loaded as the board loads it, ` +
            (file.size < kRomSize ? "the rest of its 2 KiB filled with zeros." : "its first 2 KiB only."),
        );
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      files.push({ chosen: file.name, path: `roms/${stem}/${stem}.${rom[2].toLowerCase()}`, bytes });
    } else if (sample) {
      if (file.size > kMostSampleBytes) {
        notes.push(`Refused ${file.name}: ${file.size} bytes, over the 16 MiB a sample may have; not read.`);
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      files.push({ chosen: file.name, path: `samp/${sample[1]}.wav`, bytes });
    } else if (bigNumber && Number(bigNumber[1]) > 9) {
      notes.push(`Set aside ${file.name}: a sample number above 9 (the board plays 0.wav to 9.wav).`);
    } else {
      notes.push(`Set aside ${file.name}: not a set file (NAME.h, NAME.g, NAME.f, NAME.e, 0.wav to 9.wav).`);
    }
  }
  if (!name) {
    notes.unshift("No ROM files (NAME.h, NAME.g, NAME.f, NAME.e) among those chosen.");
    setNote.textContent = notes.join("\n");
    return;
  }
  const set = { name, files, notes };
  showNotes(set);
  startRun(set);
}
setFiles.addEventListener("change", () => {
  if (setFiles.files.length) chooseSet([...setFiles.files]);
  setFiles.value = "";
});

// ---- For the tests and the benchmark ----

window.cabinetPage = {
  controlsShown: () => stage.classList.contains("touch"),
  scale: () => Number(screenBox.style.getPropertyValue("--scale")),
  audioState: () => audio.state,
  run: () => currentRun,
  runsStarted: () => runsStarted,
  running: isRunning,
  paused: () => paused,
  stopped: () => !stoppedOverlay.hidden,
  framesDrawn: (run = currentRun) => run.instance._cabinet_frames_drawn(),
  soundCallbacks: (run = currentRun) => run.instance._cabinet_sound_callbacks(),
  playingCallbacks: (run = currentRun) => run.instance._cabinet_playing_callbacks(),
  endedRunsAlive: () => endedRuns.filter((ref) => ref.deref()).length,
  // The build that each part of this visit names: the page, its script, and the program's
  // loader (that of the current run).
  builds: () => ({
    page: document.querySelector('meta[name="cabinet-build"]').content,
    script: kBuild,
    program: currentRun && currentRun.instance ? currentRun.instance.cabinetBuild : null,
  }),
};

// ---- Kept for offline play ----

// The service worker keeps the site's files once the page has loaded, so that the next visit
// loads and plays with no network. (Pages opened from the disk have none.)
if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
  window.addEventListener("load", () => navigator.serviceWorker.register("sw.js").catch(() => {}));
}

// The stage has the keys from the start: a player who opens the page and presses a key plays.
stage.focus({ preventScroll: true, focusVisible: false });
startRun(null);
