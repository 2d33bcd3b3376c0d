// The program's entry: brings the board up in order, chooses the ROM set and starts the
// processor, which runs until the process ends.
#include <cstdlib>

#include "cabinet.h"
#include "i8080.h"
#include "video/video.h"

int main(int argc, char** argv) {
  StartBoard(argc, argv);
#ifdef __EMSCRIPTEN__
  RunInBrowser();  // a tab has no signals; its frames come from the browser's loop
#else
  EndOnSignals();
  main8080a();
#endif
  CleanUp();
  std::exit(0);
}
