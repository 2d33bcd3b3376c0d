/*
 * Brings the board up without a ROM set, which callers load afterwards.
 */
#include "headless.h"

#include <cstdlib>

#include "cabinet.h"
#include "hooks.h"
#include "platform.h"
#include "sound.h"
#include "video.h"

void StartHeadlessBoard(int argc, char** argv) {
  // SDL reads these when it starts, so they come before InitGraphics.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SetGlobals(argc, argv);
  InitGraphics();
  InitSound();
  PowerOnBoard();
  UNPACED = true;
}
