// The program's entry: brings the board up in order, chooses the ROM set and starts the
// processor, which runs until the process ends.
#include <cstdlib>

#include "cabinet.h"
#include "i8080.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // First, so that a signal or a lost display during start-up ends it too.
  EndOnSignals();
  EndOnLostDisplay();
  HandOverBoard(StartBoard(argc, argv));  // a browser tab runs the board from here on
  main8080a();                            // the desktop's: it never returns
  CleanUp();
  std::exit(0);
}
