// The board's I/O ports: controls and settings in, the hardware shift register in and out, and
// the two sound ports out.
#include "ports.h"

#include <cstdio>

#include "cabinet.h"
#include "fields.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "sound/sound.h"

// The shift register: a 16-bit window onto the last two bytes written to port 4, read through
// port 3 at the offset last written to port 2.
uint16_t LSHIFT1;
uint16_t LSHIFT2;
uint16_t LSHIFTAMT;

uint8_t (*READ_CONTROLS)(uint8_t port);
bool SOUND_HELD;
void (*SOUND_WRITTEN)();

namespace {

// The byte the shifter shows: the newer byte moved up by the offset, the older byte moved
// down into the gap. The counts are reduced to 0-31 first, so offsets above 8 (whose count
// down would be negative) and of 32 and more can never reach the shift itself: offset 8 shows
// the older byte, offsets 9-31 show nothing, and 32 and above repeat 0-31.
uint8_t shifted_byte() {
  const uint32_t offset = LSHIFTAMT;
  const uint32_t up = offset & 31;
  const uint32_t down = (8u - offset) & 31;
  return uint8_t(uint32_t(LSHIFT1) << up | uint32_t(LSHIFT2) >> down);
}

}  // namespace

uint8_t input8080a(uint8_t port) {
  switch (port) {
    case 1:
    case 2:
      return READ_CONTROLS ? READ_CONTROLS(port) : ReadInputDevice(port);
    case 3:
      return shifted_byte();
    default:
      std::printf("INp BAD -> Data = %d\n", port);
      return 0;
  }
}

void output8080a(uint8_t port, uint8_t value) {
  switch (port) {
    case 2:
      LSHIFTAMT = value;  // kept whole, not cut to three bits
      break;
    case 4:
      LSHIFT2 = LSHIFT1;
      LSHIFT1 = value;
      break;
    case 3:
    case 5:
      if (!SOUND_HELD) PlaySound(value, port);
      if (SOUND_WRITTEN) SOUND_WRITTEN();
      break;
    case 6:
      break;  // the watchdog: nothing here ever needs it to hold the board in reset
    default:
      std::printf("OUTp BAD -> Data = %d   A = %d\n", port, value);
      break;
  }
}

void PowerOnShifter() { LSHIFT1 = LSHIFT2 = LSHIFTAMT = 0; }

// ---- The shift register's section of a saved board ----

// The three are kept in 16 bits, but only ever hold a byte written by an OUT.
const StateField kShifterFields[] = {Saved(LSHIFT1, 0xFF, "shift register"),
                                     Saved(LSHIFT2, 0xFF, "shift register"),
                                     Saved(LSHIFTAMT, 0xFF, "shift register")};
const StateOwner kShifterState = {kShifterFields, std::size(kShifterFields)};
