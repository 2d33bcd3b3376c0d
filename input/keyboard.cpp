// The keyboard, with the pad beside it, as the board's two input ports, and the program's only
// event loop: events are looked at only when the game reads port 1 or 2. The platform hands over
// the keys held and the events waiting.
#include <cstdio>

#include "cabinet.h"
#include "fields.h"
#include "host.h"
#include "i8080.h"
#include "input.h"

uint8_t SHIPS_BIT0;
uint8_t SHIPS_BIT1;
uint8_t FREESHIP_BIT;

namespace {

// `bits` while the key is among `keys` (BoardKey bits), else 0.
inline uint8_t held(uint32_t keys, uint32_t key, uint8_t bits) { return keys & key ? bits : 0; }

int ship_count() { return 3 + SHIPS_BIT0 + 2 * SHIPS_BIT1; }

// The operator keys, in the order they act. Each acts while its key is held when any key-down
// event is taken, whichever key that event names: a key tapped and released before the game
// reads its ports does nothing, and a held one acts again at every other key press.
void act_on_operator_keys() {
  const uint32_t keys = HeldKeys();
  if (keys & kKeyReset) {
    std::printf("[%d%d%d] Processor reset called.\n", SHIPS_BIT0, SHIPS_BIT1, FREESHIP_BIT);
    reset8080a();
  }
  if (keys & kKeyShipsBit0) {
    SHIPS_BIT0 = !SHIPS_BIT0;
    std::printf("Number of ships set to %d.\n", ship_count());
  }
  if (keys & kKeyShipsBit1) {
    SHIPS_BIT1 = !SHIPS_BIT1;
    std::printf("Number of ships set to %d.\n", ship_count());
  }
  if (keys & kKeyFreeShip) {
    FREESHIP_BIT = !FREESHIP_BIT;
    std::printf("Free ship at %d points.\n", 1500 - 500 * FREESHIP_BIT);
  }
  if (keys & kKeyColour) {
    USE_COLOR = USE_COLOR == 3 ? 0 : USE_COLOR + 1;
    std::printf("Color simulation [%d] toggled.\n", USE_COLOR);
  }
  if ((keys & kKeyFullScreen) && !SwitchFullScreen()) {
    std::puts("FullScreen toggleFAILED!");
  }
  if (keys & kKeyQuit) CleanUp();
}

}  // namespace

uint8_t ReadInputDevice(uint8_t port) {
  PumpKeys();
  const uint32_t keys = HeldKeys();

  // The player controls, from the keys and the pad alike: a control held on either is held.
  const uint8_t controls = uint8_t(
      held(keys, kKeyCoin, kControlCoin) | held(keys, kKeyStart2, kControlStart2) |
      held(keys, kKeyStart1, kControlStart1) | held(keys, kKeyFire, kControlFire) |
      held(keys, kKeyLeft, kControlLeft) | held(keys, kKeyRight, kControlRight) | ReadGamepad());

  // The port byte is sampled before any operator key acts: a changed setting shows at the
  // next read.
  constexpr uint8_t kBothPorts = kControlFire | kControlLeft | kControlRight;
  uint8_t value;
  if (port == 1) {
    // Bits 3 and 7 are wired high; the coin's line, bit 0, is active low.
    value = uint8_t((0x88 | controls) ^ kControlCoin);
  } else {
    const uint8_t player2 =
        uint8_t(held(keys, kKeyFire2, kControlFire) | held(keys, kKeyLeft2, kControlLeft) |
                held(keys, kKeyRight2, kControlRight));
    value = uint8_t(SHIPS_BIT0 | SHIPS_BIT1 << 1 | held(keys, kKeyPort2Bit2, 0x04) |
                    FREESHIP_BIT << 3 | (controls & kBothPorts) | player2);
  }

  // Each key-down acts on the operator keys held as it is taken.
  for (KeyEvent event; (event = NextKeyEvent()) != KeyEvent::kNone;) {
    if (event == KeyEvent::kKeyDown) {
      act_on_operator_keys();
    } else if (event == KeyEvent::kQuit) {
      CleanUp();  // the window's close button
    }
  }
  return value;
}

void PowerOnSettings() { SHIPS_BIT0 = SHIPS_BIT1 = FREESHIP_BIT = 0; }

// ---- The switches' section of a saved board ----

// Each switch is one wire to a port bit: 0 or 1.
const StateField kSettingsFields[] = {Saved(SHIPS_BIT0, 1, "operator settings"),
                                      Saved(SHIPS_BIT1, 1, "operator settings"),
                                      Saved(FREESHIP_BIT, 1, "operator settings")};
const StateOwner kSettingsState = {kSettingsFields, std::size(kSettingsFields)};
