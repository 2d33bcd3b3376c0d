// The program's entry: brings the board up in order, chooses the ROM set and starts the
// processor, which runs until the process ends.
#include <cstdlib>

#include "cabinet.h"
#include "i8080.h"
#include "video/video.h"

int main(int argc, char** argv) {
  // First, so that a signal or a lost display during start-up ends it too.
  EndOnSignals();
  EndOnLostDisplay();
  StartBoard(argc, argv);
  main8080a();
  CleanUp();
  std::exit(0);
}
