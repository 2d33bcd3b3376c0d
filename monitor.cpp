// cabinet-monitor: the board as the cabinet runs it, held at its first instruction under a
// debugger that reads commands from standard input; or, with --dap first, under the same
// debugger speaking the Debug Adapter Protocol to an editor, which names the set at its launch.
#include "monitor/monitor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cabinet.h"
#include "dap/dap.h"
#include "i8080.h"
#include "platform/platform.h"
#include "romset/romset.h"

namespace {

// The board brought up for the debugger, with the set argv[1] names: the name of the set loaded.
const char* BringUpBoard(int argc, char** argv) {
  const char* set = StartBoard(argc, argv);
  reset8080a();
  PrepareRunning();

  // The assembler's symbol file beside the set's images, when there is one. Anything of that
  // name is read as `labels` reads it (a link that leads nowhere, to itself or into a folder not
  // ours to enter included), and what cannot be read is reported as `labels` reports it.
  const std::string symbols = SetFile(set, "sym");
  struct stat there {};
  if (lstat(symbols.c_str(), &there) == 0 || errno != ENOENT) {
    size_t count = 0;
    const std::string error = ReadLabels(symbols, &count);
    if (error.empty()) {
      std::printf("Read %zu labels from %s\n", count, symbols.c_str());
    } else {
      std::printf("labels: %s\n", error.c_str());
    }
  }
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  // First, as in cabinet: a signal or a lost display during start-up ends it at once, and SDL
  // puts no handler of its own over these.
  EndOnSignals();
  EndOnLostDisplay();
  if (argc > 1 && std::strcmp(argv[1], "--dap") == 0) RunAdapter(argv[0], BringUpBoard);
  BringUpBoard(argc, argv);
  BreakOnCtrlC();  // at the prompt: over the exit-at-once handler, for SIGINT only
  RunMonitor();
}
