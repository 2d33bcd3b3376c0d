// Bringing the board up, as every program that runs it does: the banner, the settings, the
// window, the sound device, the gamepad, every part's power-on state, and the ROM set named on
// the command line with its fallback to the default set.
#include <cstdio>

#include "cabinet.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "platform/platform.h"
#include "romset/romset.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

constexpr const char* kDefaultSet = "hornets";

// Both fallback messages end with the same advice.
#define KNOWN_SETS_ADVICE                                 \
  "*** Make sure that the set is in a directory called\n" \
  "*** 'roms' (all lower case).\n"                        \
  "*** \n"                                                \
  "*** The following sets are known to work:\n"           \
  "*** hornets\n"
constexpr const char* kNoSetMessage =
    "*** No ROM set specified!  Defaulting to 'hornets'\n" KNOWN_SETS_ADVICE;
constexpr const char* kFailedSetMessage =
    "*** Failed loading ROM set!  Defaulting to 'hornets'\n" KNOWN_SETS_ADVICE;
constexpr const char* kNoDefaultSetMessage =
    "*** Default ROM set 'hornets' failed to load.\n"
    "*** Exiting.\n";

}  // namespace

void PowerOnBoard() {
  powerOn8080a();
  PowerOnShifter();
  PowerOnSettings();
  PowerOnSound();
  PowerOnRenderer();
  SetGlobals(0, nullptr);  // colour mode 2; it reads no arguments
}

const char* StartBoard(int argc, char** argv) {
  // Messages are lines for the operator: show each as it happens, also in a pipe or a log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("=== 8080a Simulator version %s ===\n\n", CABINET_VERSION);  // from CMake
  SetGlobals(argc, argv);
  PrepareGamepad();  // before SDL's threads, which read the environment
  InitGraphics();
  InitSound();
  InitGamepad();   // after the window, so that SDL's start-up calls stay as they are
  PowerOnBoard();  // before the ROM set, which it leaves alone

  // The set named first on the command line, else the default one; later arguments are ignored.
  bool loaded = false;
  if (argc < 2) {
    std::puts(kNoSetMessage);
  } else if (LoadSet(argv[1])) {
    loaded = true;
  } else {
    std::puts(kFailedSetMessage);
  }
  if (loaded) return argv[1];
  if (!LoadSet(kDefaultSet)) {
    std::puts(kNoDefaultSetMessage);
    CleanUp();  // nothing to run is a failure, so status 1 through the common exit path
  }
  return kDefaultSet;
}
