// cabinet-monitor: the board as the cabinet runs it, held at its first instruction under a
// debugger that reads commands from standard input.
#include "monitor/monitor.h"

#include <filesystem>
#include <string>

#include "cabinet.h"
#include "i8080.h"
#include "platform/platform.h"
#include "romset/romset.h"

int main(int argc, char** argv) {
  // First, as in cabinet: a signal or a lost display during start-up ends it at once, and SDL
  // puts no handler of its own over these.
  EndOnSignals();
  EndOnLostDisplay();
  const char* set = StartBoard(argc, argv);
  reset8080a();
  PrepareRunning();

  // The assembler's symbol file beside the set's images, when there is one.
  const std::string symbols = SetFile(set, "sym");
  if (std::filesystem::exists(symbols)) {
    size_t count = 0;
    const std::string error = ReadLabels(symbols, &count);
    if (error.empty()) {
      std::printf("Read %zu labels from %s\n", count, symbols.c_str());
    } else {
      std::printf("labels: %s\n", error.c_str());
    }
  }
  BreakOnCtrlC();  // at the prompt: over the exit-at-once handler, for SIGINT only
  RunMonitor();
}
