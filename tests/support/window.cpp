// The program's own window on SDL's dummy drivers, for tests that run the board's code
// in-process. Kept apart from support.cpp so that only the tests that open it link the video
// subsystem.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "support.h"
#include "video/video.h"

namespace test_support {

void OpenDummyWindow() {
  if (screen) return;  // SDL stays up for the rest of the test program
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // InitGraphics's line about the display goes nowhere, not into what the test reads.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY);
  dup2(nowhere, STDOUT_FILENO);
  close(nowhere);
  InitGraphics();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

}  // namespace test_support
