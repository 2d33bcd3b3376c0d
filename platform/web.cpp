// The board in a browser tab: the browser's frame loop drives the processor, the page decodes the
// samples, and the page is told when a run starts playing and when it ends. A tab must never be
// held, so nothing here waits.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hooks.h"
#include "i8080.h"
#include "platform.h"
#include "sound/sound.h"

volatile sig_atomic_t BREAK_REQUESTED;
bool (*PACING_POLL)();  // a tab never waits for a frame
bool UNPACED;

// The page's own hooks (web/library.js).
extern "C" {
// This run has ended with `status`.
void cabinet_page_stopped(int status);
// The set this run plays, after any fallback.
void cabinet_page_playing(const char* set);
// The sample file at `path` as the browser's decoder made it before this run started, mono,
// `*rate` frames a second, in a buffer of floats (-1..1) to own; its frame count. Or -1 with the
// reason in `reason` (a file missing or not decodable).
int cabinet_decoded_sample(const char* path, float** samples, int* rate, char* reason,
                           int reason_size);
}

// ---- The program ----

void EndOnSignals() {}
void EndOnLostDisplay() {}
void EndOnLostWindow() {}

// The end of a run in a browser tab, also asked for by the page when it replaces a run. Nothing
// of SDL's own shutdown runs there, and the tab lives on, so this run must go quiet by itself:
// its sound device closed, its frame loop cancelled (the loop would otherwise go on drawing
// into a freed surface). Then the page is told; it starts every run as a fresh instance.
extern "C" EMSCRIPTEN_KEEPALIVE void cabinet_end(int status) {
  SDL_CloseAudio();
  emscripten_cancel_main_loop();
  cabinet_page_stopped(status);
}

void EndRun(int status) {
  cabinet_end(status);
  std::exit(status);  // this unwinds the run's call stack: nothing of it goes on
}

namespace {

constexpr uint32_t kFramePeriodMs = 16;  // 62.5 frames a second, as on the desktop

// The browser's frame loop runs once per display refresh (about 60 a second) and starts every
// frame that is due by then: frames are due 16 ms apart, each counted from when the one before
// was due, not from when it ran, so the board keeps the desktop's 62.5 frames a second on any
// refresh rate. A tab that was hidden (no refreshes at all) resumes from the present, as the
// desktop's clock-poll does, instead of racing through the frames it missed.
constexpr int kMostFramesPerRefresh = 4;
// A program that never lets a frame end (interrupts shut, no HLT) still hands the tab back
// after this many passes, more than any frame holds: its cycles at the shortest instruction's
// 4, and its two interrupts.
constexpr uint64_t kMostPassesPerFrame = 2 * kHalfFrameCycles / 4 + 2;

uint32_t next_frame_due;

void run_due_frames() {
  const uint32_t now = SDL_GetTicks();
  if (int32_t(now - next_frame_due) > int32_t(kMostFramesPerRefresh * kFramePeriodMs)) {
    next_frame_due = now;
  }
  for (int run = 0; run < kMostFramesPerRefresh && int32_t(now - next_frame_due) >= 0; ++run) {
    Run8080a<FlagRules::kCabinet>(kMostPassesPerFrame);  // ends at the frame's PaceFrame
    next_frame_due += kFramePeriodMs;
  }
}

}  // namespace

// The page's pause: the board holds between two of its frames; going on, the frames are due
// from the present, none of the held time made up. (The page suspends the sound device: SDL's
// own pause of it would leave its timers running, mixing with nothing to play.)
extern "C" EMSCRIPTEN_KEEPALIVE void cabinet_hold(int held) {
  if (held) {
    emscripten_pause_main_loop();
  } else {
    next_frame_due = SDL_GetTicks();
    emscripten_resume_main_loop();
  }
}

void HandOverBoard(const char* set) {
  cabinet_page_playing(set);
  reset8080a();
  next_frame_due = SDL_GetTicks();
  // The browser calls back at each display refresh; main itself ends here, into the page.
  emscripten_set_main_loop(run_due_frames, 0, true);
}

// ---- The window ----

void PrepareVideo() {}

// The frame is drawn at once, and the run loop hands back to the browser's frame loop, which
// starts each frame when it is due.
void PaceFrame() { Stop8080a(); }

void PresentFrame(SDL_Surface* surface) { SDL_UpdateRect(surface, 0, 0, 0, 0); }

void SetWindowIcon(const char*) {}

int ToggleFullScreen(SDL_Surface*) { return 1; }

// For the page's figures and tests.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t cabinet_frames_drawn() { return FRAMES_DRAWN; }

// ---- The keyboard and the gamepad ----

// The browser's SDL names the desktop's key-state array only by its later name.
const Uint8* KeyboardState() { return SDL_GetKeyboardState(nullptr); }

PadLayout GamepadLayout() { return PadLayout::kBrowserStandard; }

namespace {
// The browser's list of pads is slow to ask for at every read of the ports.
constexpr uint32_t kPadLookPeriodMs = 500;
bool looked;
uint32_t last_look;
}  // namespace

SDL_Joystick* OpenGamepad() {
  const uint32_t now = SDL_GetTicks();
  if (looked && now - last_look < kPadLookPeriodMs) return nullptr;
  looked = true;
  last_look = now;
  // The list has a slot per pad the browser may hold, empty ones among them. (The browser's SDL
  // has no subsystems to shut when none is there: it would only say so.)
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    if (SDL_Joystick* pad = SDL_JoystickOpen(index)) return pad;
  }
  return nullptr;
}

// ---- Sound ----

namespace {

// The rate the device plays at. The browser's rounds the board's 11,025 Hz up to 22,050 Hz, the
// lowest that every browser plays; samples are converted to it, or the game would play at twice
// its speed.
int device_rate;

// Counts for the page's figures and tests: every callback, and those that found a channel
// playing.
uint32_t callbacks;
uint32_t playing_callbacks;

}  // namespace

// The browser's SDL takes no signed 8-bit stream, and neither clears the stream between calls
// nor converts it: the mix is made in signed 8-bit on a cleared stream as everywhere else, and
// handed over as unsigned 8-bit, the same samples with their sign bit flipped.
void InitSound() {
  SDL_AudioSpec wanted{};
  wanted.freq = kSoundRate;
  wanted.channels = 1;
  wanted.samples = kSoundBufferSamples;
  wanted.callback = SoundCallback;
  wanted.userdata = nullptr;
  wanted.format = AUDIO_U8;
  SDL_AudioSpec obtained{};
  const int opened = SDL_OpenAudio(&wanted, &obtained);
  device_rate = obtained.freq;
  if (opened < 0) {
    std::fprintf(stderr, "Unable to open audio: %s\n", SDL_GetError());
    CleanUp();
    return;
  }
  SDL_PauseAudio(0);
}

void LockSound() { SDL_LockAudio(); }
void UnlockSound() { SDL_UnlockAudio(); }

void BeginMix(uint8_t* stream, uint32_t bytes) { std::memset(stream, 0, bytes); }

void HandOverMix(uint8_t* stream, uint32_t bytes, bool playing) {
  for (uint32_t i = 0; i < bytes; ++i) stream[i] ^= 0x80;
  ++callbacks;
  if (playing) ++playing_callbacks;
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t cabinet_sound_callbacks() { return callbacks; }
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t cabinet_playing_callbacks() { return playing_callbacks; }

// The browser has no WAV loader or converter of SDL's: its own decoder has read the file,
// and here the sample is taken to the device's rate (nearest frame) and to signed 8-bit.
uint8_t* ReadSample(const char* path, uint32_t& length) {
  float* samples = nullptr;
  int rate = 0;
  char reason[256] = "";
  const int frames = cabinet_decoded_sample(path, &samples, &rate, reason, sizeof reason);
  if (frames < 0) {
    std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, reason);
    return nullptr;
  }
  length = uint32_t(int64_t(frames) * device_rate / rate);
  auto* converted = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(length, 1)));
  if (!converted) {
    std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, "out of memory");
    std::free(samples);
    return nullptr;
  }
  for (uint32_t i = 0; i < length; ++i) {
    const float sample = samples[int64_t(i) * rate / device_rate];
    converted[i] = uint8_t(int8_t(std::clamp(std::lround(sample * 128.0f), -128L, 127L)));
  }
  std::free(samples);
  return converted;
}
