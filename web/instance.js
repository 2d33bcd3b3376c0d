// Settings and duties of each run's instance that SDL's browser layer does not know of, applied
// as the instance is made (linked in with --post-js, so SDL here is this instance's own).

// The renderer rewrites every pixel of each frame, so locking the screen need not first copy
// the canvas's pixels back (a slow read from the canvas, 60 times a second).
SDL.defaults.discardOnLock = true;

// Every run plays through the page's one audio context: a browser allows only a few at a time,
// and the page resumes its own at the player's first gesture. SDL's own listeners for that
// gesture, set anew by each run, would each keep their run alive until a click came.
if (Module['audioContext']) SDL.audioContext = Module['audioContext'];
autoResumeAudioContext = function () {};

// When a run has ended the tab lives on, and so would SDL's listeners on the window and the
// document, holding the ended instance and all its memory. The page calls this then.
Module['releasePage'] = function () {
  var keys = Module['keyboardListeningElement'] || document;
  ['keydown', 'keyup', 'keypress'].forEach(function (type) {
    keys.removeEventListener(type, SDL.receiveEvent);
  });
  ['focus', 'blur', 'unload'].forEach(function (type) {
    window.removeEventListener(type, SDL.receiveEvent);
  });
  document.removeEventListener('visibilitychange', SDL.receiveEvent);
};

// The browser layer's own set-up (image and sound decoding of packed files, pointer lock) is
// not wanted here, and the listeners it puts on the document would keep every run alive.
Browser.initted = true;

// The build this program belongs to (the build stamps its hash in), for the page to report.
Module['cabinetBuild'] = '@BUILD@';
