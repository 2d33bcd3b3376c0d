// The program's entry: brings the board up in order, chooses the ROM set and starts the
// processor, which runs until the process ends.
#include <cstdlib>

#include "cabinet.h"
#include "i8080.h"
#include "video/video.h"

#ifdef __EMSCRIPTEN__
// The page's own hook (web/library.js): the set this run plays, after any fallback.
extern "C" void cabinet_page_playing(const char* set);
#endif

int main(int argc, char** argv) {
#ifdef __EMSCRIPTEN__
  cabinet_page_playing(StartBoard(argc, argv));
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
