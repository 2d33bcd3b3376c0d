// The board on a Linux desktop: a window of its own on the X display, signals from the
// terminal, SDL's WAV loader and converter for the samples, and a busy-polled millisecond clock
// that holds the emulation to real time.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "hooks.h"
#include "i8080.h"
#include "platform.h"
#include "sound/sound.h"

volatile sig_atomic_t BREAK_REQUESTED;
bool (*PACING_POLL)();
bool UNPACED;
uint32_t SPEED = kSpeedReal;
void (*AT_SUDDEN_EXIT)();

// ---- Files ----

namespace {

// SDL's stream over the file at `path`, opened as the board opens every file it reads, so that
// a pipe or a device never holds the program up; null with SDL's error saying why, worded as
// SDL words a file it cannot open.
SDL_RWops* open_to_read(const char* path) {
  const char* refusal = nullptr;
  const int fd = OpenRegularFile(path, &refusal);
  if (fd < 0) {
    if (refusal) {
      SDL_SetError("%s", refusal);
    } else {
      SDL_SetError("Couldn't open %s", path);
    }
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    SDL_SetError("Couldn't open %s", path);
    close(fd);
    return nullptr;
  }
  SDL_RWops* stream = SDL_RWFromFP(file, 1);
  if (!stream) std::fclose(file);
  return stream;
}

}  // namespace

// ---- The program ----

namespace {

// A ROM in a closed loop (DI; JMP $) never calls out of the processor, so nothing that waits
// for the run loop could see a flag: the handler itself ends the process, as only _exit may
// from a signal handler.
void end_at_once(int) {
  if (AT_SUDDEN_EXIT) AT_SUDDEN_EXIT();
  _exit(1);
}

// Xlib's own handler for a lost display calls exit, and SDL's shutdown at exit then waits for
// an answer over the dead connection, spinning for ever. This one says so in one line and ends
// the process there and then, with nothing run at exit.
int end_on_lost_display(Display*) {
  constexpr char kLine[] = "Lost the connection to the display.\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  if (AT_SUDDEN_EXIT) AT_SUDDEN_EXIT();
  _exit(1);
}

// The X window SDL opened for the board, once it is open, and SDL's connection to its display.
Window board_window;
Display* board_display;
// The sockets of SDL's connection and of the watch below, once open; -1 until then.
volatile sig_atomic_t board_socket = -1;
volatile sig_atomic_t watch_socket = -1;

bool hung_up(int socket) {
  if (socket < 0) return false;
  pollfd poll_on{socket, POLLIN, 0};
  return poll(&poll_on, 1, 0) == 1 && (poll_on.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
}

// Xlib sees a server's end as the end of its socket when it reads, but the server can close in
// the moment between Xlib's wait for the socket and its write: the write then raises SIGPIPE,
// and the process would die of it unexplained. A broken pipe with one of our X sockets hung up
// is that loss; any other (standard output into a pipe whose reader left) ends the process as it
// always has.
void end_on_broken_pipe(int) {
  if (hung_up(board_socket) || hung_up(watch_socket)) end_on_lost_display(nullptr);
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
}
XErrorHandler xlib_report;  // the handler before ours: Xlib's own report, perhaps behind SDL's
// A connection of our own to the display, told of the board window's destruction. SDL, once it
// sees the window unmapped, stops drawing into it, so a window destroyed between two frames
// may never draw an error: only its DestroyNotify says it has gone.
Display* window_watch;

[[noreturn]] void lost_the_window() {
  constexpr char kLine[] = "Lost the window.\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  if (AT_SUDDEN_EXIT) AT_SUDDEN_EXIT();
  _exit(1);
}

// A request on the board's window after another client destroyed it (the renderer's next
// picture, as a rule) fails with BadDrawable or BadWindow. Nothing may make X requests inside
// this handler, so neither CleanUp nor exit: one line, and the process ends there and then.
// Every other X error gets the report it always had.
int end_on_lost_window(Display* display, XErrorEvent* error) {
  if ((error->error_code == BadDrawable || error->error_code == BadWindow) && board_window != 0 &&
      error->resourceid == board_window) {
    lost_the_window();
  }
  return xlib_report ? xlib_report(display, error) : 0;
}

// The board window's destruction, if the watch has been told of it: read without waiting.
void check_window() {
  while (XEventsQueued(window_watch, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(window_watch, &event);
    if (event.type == DestroyNotify && event.xdestroywindow.window == board_window) {
      // A server that is ending destroys every window as it closes its clients, SDL's first:
      // then SDL's connection is already gone, and a round trip on it says so instead.
      XSync(board_display, False);
      lost_the_window();  // SDL's shutdown at exit would only make requests on the gone window
    }
  }
}

}  // namespace

void EndOnSignals() {
  struct sigaction action {};
  action.sa_handler = end_at_once;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Xlib keeps one such handler for every connection of the process, SDL's included.
void EndOnLostDisplay() {
  XSetIOErrorHandler(end_on_lost_display);
  struct sigaction action {};
  action.sa_handler = end_on_broken_pipe;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

void EndOnLostWindow() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return;  // no X window
  board_window = info.info.x11.window;
  board_display = info.info.x11.display;
  board_socket = ConnectionNumber(board_display);
  xlib_report = XSetErrorHandler(end_on_lost_window);
  window_watch = XOpenDisplay(XDisplayString(board_display));
  if (window_watch) {
    watch_socket = ConnectionNumber(window_watch);
    XSelectInput(window_watch, board_window, StructureNotifyMask);
    XFlush(window_watch);
  }
}

void HandOverBoard(const char*) {}

void EndRun(int status) { std::exit(status); }

// ---- The window ----

namespace {

constexpr uint32_t kFramePeriodMs = 16;  // at most 62.5 frames a second

// SDL_GetTicks at which the last frame was released.
uint32_t frame_stamp;

// The window icon's surface, kept for the life of the process like the window itself. Nothing
// reads it again, so it is marked used: the compiler must keep it, and the pointer in it, which
// is what shows the surface is still owned.
[[gnu::used]] SDL_Surface* icon;

// The monotonic clock in nanoseconds: above 16 times real time a frame is due in less than one
// of SDL's milliseconds.
uint64_t nanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

constexpr uint64_t kFramePeriodNs = uint64_t(kFramePeriodMs) * 1000000u;
uint64_t fine_frame_stamp;  // when the last frame was released at a speed above real
uint64_t shown_stamp;       // when the window last showed a picture, at a speed other than real
SDL_Surface* held_frame;    // the surface holding a picture the window has not shown, or null

// The surface's picture into the window, unless the window has gone.
void show(SDL_Surface* surface) {
  held_frame = nullptr;
  if (window_watch) check_window();
  SDL_UpdateRect(surface, 0, 0, 0, 0);
}

}  // namespace

void PrepareVideo() { setenv("SDL_RENDER_DRIVER", "software", 0); }

void PaceFrame() {
  if (SPEED != kSpeedReal) {
    // Faster than the cabinet: the same busy poll, on the finer clock, for a period of 16/N ms;
    // at the greatest speed no wait at all.
    uint64_t now = nanoseconds();
    if (SPEED != kSpeedMax) {
      while (!UNPACED && now - fine_frame_stamp < kFramePeriodNs / SPEED && !BREAK_REQUESTED &&
             !(PACING_POLL && PACING_POLL())) {
        now = nanoseconds();
      }
    }
    fine_frame_stamp = now;
    return;
  }
  // A busy poll of the millisecond clock, not a sleep, until 16 ms have passed since the last
  // frame went out. Unsigned arithmetic keeps the difference right across the clock's wrap.
  uint32_t now;
  do {
    now = SDL_GetTicks();
  } while (!UNPACED && now - frame_stamp < kFramePeriodMs && !BREAK_REQUESTED &&
           !(PACING_POLL && PACING_POLL()));
  frame_stamp = now;
}

void PresentFrame(SDL_Surface* surface) {
  if (SPEED != kSpeedReal) {
    // Showing a picture costs far more than drawing one, so faster than real time the window
    // shows no more pictures than it does at real time.
    const uint64_t now = nanoseconds();
    if (now - shown_stamp < kFramePeriodNs) {
      held_frame = surface;
      return;
    }
    shown_stamp = now;
  }
  show(surface);
}

void ShowHeldFrame() {
  if (!held_frame) return;
  shown_stamp = nanoseconds();
  show(held_frame);
}

void SetWindowIcon(const char* path) {
  SDL_RWops* file = open_to_read(path);
  icon = file ? SDL_LoadBMP_RW(file, 1) : nullptr;
  SDL_WM_SetIcon(icon, nullptr);
}

int ToggleFullScreen(SDL_Surface* surface) { return SDL_WM_ToggleFullScreen(surface); }

// ---- The keyboard and the gamepad ----

const Uint8* KeyboardState() { return SDL_GetKeyState(nullptr); }

PadLayout GamepadLayout() { return PadLayout::kGameController; }

SDL_Joystick* OpenGamepad() {
  static bool looked;
  if (looked) return nullptr;
  looked = true;
  SDL_Joystick* pad = SDL_NumJoysticks() > 0 ? SDL_JoystickOpen(0) : nullptr;
  // Nothing to read: the event pump goes on without joystick polling, as before.
  if (!pad) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  return pad;
}

// ---- Sound ----

void InitSound() {
  SDL_AudioSpec wanted{};
  wanted.freq = kSoundRate;
  wanted.channels = 1;
  wanted.samples = kSoundBufferSamples;
  wanted.callback = SoundCallback;
  wanted.userdata = nullptr;
  // The obtained format is never asked back, so SDL converts for the hardware and the mixer
  // always works in signed 8-bit mono.
  wanted.format = AUDIO_S8;
  if (SDL_OpenAudio(&wanted, nullptr) < 0) {
    std::fprintf(stderr, "Unable to open audio: %s\n", SDL_GetError());
    CleanUp();
    return;
  }
  SDL_PauseAudio(0);
}

void LockSound() { SDL_LockAudio(); }
void UnlockSound() { SDL_UnlockAudio(); }

// SDL hands the callback a stream already silent, and takes the mix as it is.
void BeginMix(uint8_t*, uint32_t) {}
void HandOverMix(uint8_t*, uint32_t, bool) {}

namespace {

// A sample that cannot be played says so, and whatever was read of it goes.
uint8_t* refuse_sample(const char* path, const char* reason, Uint8* file_data) {
  std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, reason);
  SDL_FreeWAV(file_data);
  return nullptr;
}

}  // namespace

uint8_t* ReadSample(const char* path, uint32_t& length) {
  SDL_RWops* file = open_to_read(path);
  if (!file) return refuse_sample(path, SDL_GetError(), nullptr);
  SDL_AudioSpec file_spec;
  Uint8* file_data = nullptr;
  Uint32 file_length = 0;
  if (!SDL_LoadWAV_RW(file, 1, &file_spec, &file_data, &file_length)) {
    return refuse_sample(path, SDL_GetError(), nullptr);
  }

  // The loader takes formats the converter does not (255 channels, say): such a sample could
  // never play, and says so.
  SDL_AudioCVT cvt{};
  if (SDL_BuildAudioCVT(&cvt, file_spec.format, file_spec.channels, file_spec.freq, AUDIO_S8, 1,
                        kSoundRate) < 0) {
    return refuse_sample(path, SDL_GetError(), file_data);
  }
  if (cvt.len_mult < 1) return refuse_sample(path, "cannot be converted", file_data);
  // The conversion works in place, so the buffer must hold the largest intermediate result;
  // SDL keeps the lengths in ints.
  if (file_length > uint32_t(INT_MAX) / uint32_t(cvt.len_mult)) {
    return refuse_sample(path, "sample too long to convert", file_data);
  }
  const size_t size = size_t(file_length) * size_t(cvt.len_mult);
  auto* converted = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
  if (!converted) return refuse_sample(path, "out of memory", file_data);
  // A WAV file may hold no sample data at all, and SDL then hands over no buffer.
  if (file_length > 0) std::memcpy(converted, file_data, file_length);
  SDL_FreeWAV(file_data);
  cvt.buf = converted;
  cvt.len = int(file_length);
  if (SDL_ConvertAudio(&cvt) < 0) {
    std::free(converted);
    return refuse_sample(path, SDL_GetError(), nullptr);
  }
  length = uint32_t(cvt.len_cvt);
  return converted;
}
