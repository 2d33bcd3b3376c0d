// The X server gone while the program runs: it was ended, or the connection dropped. Xlib's own
// handler for this calls exit, and SDL's shutdown at exit then waits for an answer over the
// dead connection, spinning for ever. This handler says so in one line and ends the process
// there and then, with nothing run at exit.
#include <X11/Xlib.h>
#include <unistd.h>

#include "video.h"

namespace {

int end_at_once(Display*) {
  constexpr char kLine[] = "Lost the connection to the display.\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(1);
}

}  // namespace

// Xlib keeps one such handler for every connection of the process, SDL's included.
void EndOnLostDisplay() { XSetIOErrorHandler(end_at_once); }
