// The monitor's saved-state loader on any bytes. No input crashes it; an input it refuses leaves
// every field of the board exactly as it was; one it takes leaves a board that a run can reach,
// so that saving it again gives a file the loader takes back.
//
// The input is a mode byte and the file. Random bytes hardly ever carry the right body length
// and checksum, so the mode can mend them first: bit 0 writes the true body length into the
// header, bit 1 the true checksum at the end. The values inside are then what is tried.
#include <cstdint>
#include <cstring>
#include <string>

#include "cabinet.h"
#include "harness.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "monitor/monitor.h"
#include "sound/sound.h"

namespace {

constexpr size_t kHeaderSize = 14;  // magic, version, body length
constexpr size_t kChecksumSize = 4;

void PutLong(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// A board of its own each time, so that a refusal has something to leave alone.
void Pattern() {
  A = 0x12, F = 0x57, BC = 0x3456, DE = 0x789A, HL = 0xBCDE, SP = 0x23F0, PC = 0x1234;
  CYCLE_COUNT = 12345, FRAME_HALF = 0x33;
  INTERRUPT_STATE = kInterruptPending, INTERRUPT_DELAY = kDelayBlocked;
  PENDING_OPCODE = kOpcodeRst1;
  for (uint32_t i = 0; i < kMemorySize; ++i) MEMORY[i] = uint8_t(i * 7);
  LSHIFT1 = 0xAB, LSHIFT2 = 0xCD, LSHIFTAMT = 3;
  SHIPS_BIT0 = 1, SHIPS_BIT1 = 0, FREESHIP_BIT = 1;
  SOUND_LATCH = 0x04;
  const uint8_t masks[kSoundChannels] = {0, 0x02, 0, 0x08, 0x01};
  std::memcpy(CHANNEL_BITS, masks, kSoundChannels);
  USE_COLOR = 3;
  FRAMES_DRAWN = 777;
  CYCLES_BEFORE_COUNT = 0x0123456789ABCDEFull;
  CYCLES_FROM_RESTORE = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((mode & 1) && file.size() >= kHeaderSize + kChecksumSize) {
    PutLong(file, 10, uint32_t(file.size() - kHeaderSize - kChecksumSize));
  }
  if ((mode & 2) && file.size() >= kChecksumSize) {
    const size_t body = file.size() - kChecksumSize;
    PutLong(file, body, StateChecksum(reinterpret_cast<const uint8_t*>(file.data()), body));
  }

  Pattern();
  const std::string before = SaveBoardState();
  const std::string error = RestoreBoardState(file);
  if (!error.empty()) {
    FUZZ_CHECK(SaveBoardState() == before, "a refused state changed the board: " + error);
    return 0;
  }
  FUZZ_CHECK(INTERRUPT_STATE <= kInterruptPending && INTERRUPT_DELAY <= kDelayAfterEi,
             "the interrupt machinery");
  FUZZ_CHECK((F & 0x2A) == kFlagAlwaysOne, "the fixed bits of F");
  const std::string again = SaveBoardState();
  FUZZ_CHECK(RestoreBoardState(again) == "", "the loader refuses what it let in, saved again");
  FUZZ_CHECK(SaveBoardState() == again, "a restore of a saved board changed it");
  return 0;
}
