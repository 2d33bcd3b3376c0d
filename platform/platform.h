// The machine the board runs on: a desktop (platform/desktop.cpp) or a browser tab
// (platform/web.cpp). The build links exactly one of the two. Everything in which they differ is
// behind these functions, so the board's own code never asks which one it is on.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "host.h"  // what the board's own code asks of every platform

// ---- The program ----

// SIGINT, SIGTERM and SIGHUP end the process at once with status 1, whatever the processor is
// doing. SDL's own handlers would only post a quit event, seen at the game's next read of its
// input ports; SDL_Init installs them only over a signal still at its default, so these stay
// when installed before it, and replace SDL's when installed after it. A tab has no signals.
void EndOnSignals();

// Losing the X display (its server ended, the connection dropped) ends the process at once with
// status 1 and the line "Lost the connection to the display." on standard error; nothing runs
// at exit, since SDL's shutdown would wait on the dead connection. A tab has no display to lose.
void EndOnLostDisplay();

// Another X client destroying the window (XDestroyWindow, not a close request) ends the process
// at once with status 1 and the line "Lost the window." on standard error, as soon as the next
// frame is shown into it. Called once the window is open. A tab's canvas is the page's own.
void EndOnLostWindow();

// Once the board is up with the set `set` loaded: a platform that must drive the processor
// itself takes it over here and never returns. A browser tab runs it from the browser's frame
// loop, a frame whenever one is due, so that the tab is never held, and tells the page which set
// plays. The desktop returns at once, and its caller runs the processor's own loop, main8080a.
void HandOverBoard(const char* set);

// Ends the run with `status`: the process exits, running what is registered for its exit. In a
// tab the run first goes quiet (its sound closed, its frame loop cancelled) and the page is told.
[[noreturn]] void EndRun(int status);

// ---- The window ----

// What SDL must be told before its video starts. On the desktop, the window is drawn by SDL's
// software renderer unless the user names another (SDL_RENDER_DRIVER): the accelerated ones draw
// from a thread of the GL driver's, and Mesa's crashes there when another X client destroys the
// window.
void PrepareVideo();

// Waits until the next frame is due, 16 ms after the last one went out, and stamps it: a busy
// poll of SDL's millisecond clock, cut short by a debugger's break. A tab never waits: the frame
// goes out at once and the run loop hands back to the browser, which starts the next frame when
// it is due.
void PaceFrame();

// Shows the picture of the window's surface.
void PresentFrame(SDL_Surface* surface);

// Gives the window the BMP image at `path` as its icon; a file that is missing, unreadable or no
// regular file (a pipe would hold start-up) leaves it without one, silently. A tab has no window
// icon: the page shows the game's own.
void SetWindowIcon(const char* path);

// The window's surface full screen, or back; 0 when it failed. A tab goes full screen in the
// page's own handler of the key, which is the only place a browser allows it.
int ToggleFullScreen(SDL_Surface* surface);

// ---- The keyboard and the gamepad ----

// SDL's key-state array, indexed by key symbol: nonzero while the key is down.
const Uint8* KeyboardState();

// A pad to play with, opened, or null. The desktop takes the first pad present at start, and
// shuts the joystick subsystem when there is none; a browser shows a page a pad only once one of
// its buttons has been pressed there, so a tab looks again, at most twice a second.
SDL_Joystick* OpenGamepad();

// ---- Sound ----

// Opens the audio device (11,025 Hz, mono, 512-sample buffers, mixed by SoundCallback in signed
// 8-bit) in the format the platform takes the mix in, and starts it; ends the run when no
// device opens.
void InitSound();
