// The page's hooks that the program calls in a browser tab, linked into it (--js-library). Each
// run is an instance of its own; `Module` here is that instance, as the page made it.
mergeInto(LibraryManager.library, {
  // The run has ended with `status`: its sound and frame loop are already stopped.
  cabinet_page_stopped: function (status) {
    if (Module['onCabinetStop']) Module['onCabinetStop'](status);
  },

  // The set the run plays, once it is loaded: the one named, or the default set it fell back on.
  cabinet_page_playing: function (set) {
    if (Module['onCabinetPlaying']) Module['onCabinetPlaying'](UTF8ToString(set));
  },

  // A sample file as the page decoded it before the run started (Module.cabinetSamples, by
  // path: {rate, data} with mono floats, or {error}). A file the page found no decoding for was
  // not there, which the program reports as SDL does.
  cabinet_decoded_sample__deps: ['malloc'],
  cabinet_decoded_sample: function (path, samples, rate, reason, reasonSize) {
    var name = UTF8ToString(path);
    var decoded = (Module['cabinetSamples'] || {})[name];
    if (!decoded || decoded.error) {
      stringToUTF8(decoded ? decoded.error : "Couldn't open " + name, reason, reasonSize);
      return -1;
    }
    var buffer = _malloc(Math.max(decoded.data.length, 1) * 4);
    if (!buffer) {
      stringToUTF8('out of memory', reason, reasonSize);
      return -1;
    }
    HEAPF32.set(decoded.data, buffer >> 2);
    HEAP32[samples >> 2] = buffer;
    HEAP32[rate >> 2] = decoded.rate;
    return decoded.data.length;
  },
});
