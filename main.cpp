// The program's entry: brings the board up in order, chooses the ROM set and starts the
// processor, which runs until the process ends.
#include <cstdlib>

#include "cabinet.h"
#include "i8080.h"
#include "video/video.h"

int main(int argc, char** argv) {
#ifdef __EMSCRIPTEN__
  StartBoard(argc, argv);
  RunInBrowser();  // a tab has no signals; its frames come from the browser's loop
#else
  // First, so that a signal or a lost display during start-up ends it too.
  EndOnSignals();
  EndOnLostDisplay();
  StartBoard(argc, argv);
  main8080a();
#endif
  CleanUp();
  std::exit(0);
}
