// The board's power-on, in-process over every real part: each part, thrown off its start, comes
// back to it, and the ROM region stays as loaded. The processor's reset is not a power-on: it
// leaves every other part, and the pending interrupt opcode, as they were.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cabinet.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "support.h"

namespace {

// The window for the keyboard behind port 2, and the audio device opened and paused, so that
// the channels change only here.
class Board : public testing::Environment {
 public:
  void SetUp() override {
    test_support::OpenDummyWindow();
    InitSound();
    SDL_PauseAudio(1);
  }
};
const auto* const kBoard = testing::AddGlobalTestEnvironment(new Board);

uint8_t RomPattern(uint32_t address) { return uint8_t(address * 13 + 7); }

// A sample part played on `channel`, in a buffer of its own as a load leaves it.
void InstallPlaying(int channel) {
  constexpr uint32_t kLength = 300;
  auto* buffer = static_cast<uint8_t*>(std::malloc(kLength));
  std::memset(buffer, 0x11, kLength);
  SoundChannel& c = SOUND_CHANNELS[channel];
  c.buffer = buffer;
  c.length = kLength;
  c.position = 100;
}

// Each part of the board with its own fields: how a run leaves them, and what power-on gives.
struct Part {
  const char* name;
  void (*dirty)();
  void (*expect_power_on)();
};

const Part kParts[] = {
    {"the processor: registers, interrupt machinery, pending RST and RAM 2000-FFFF",
     [] {
       A = 0x12, F = 0xD7, BC = 0x3456, DE = 0x789A, HL = 0xBCDE, SP = 0x23F0, PC = 0x1234;
       CYCLE_COUNT = 12345, FRAME_HALF = 0x33;
       INTERRUPT_STATE = kInterruptPending, INTERRUPT_DELAY = kDelayBlocked;
       PENDING_OPCODE = kOpcodeRst1;
       std::memset(MEMORY + 0x2000, 0x5A, kMemorySize - 0x2000);
     },
     [] {
       EXPECT_EQ(A, 0x00);
       EXPECT_EQ(F, 0x02);
       EXPECT_EQ(BC, 0x0000);
       EXPECT_EQ(DE, 0x0000);
       EXPECT_EQ(HL, 0x0000);
       EXPECT_EQ(SP, 0x2400);
       EXPECT_EQ(PC, 0x0000);
       EXPECT_EQ(CYCLE_COUNT, 0);
       EXPECT_EQ(INTERRUPT_STATE, 1) << "interrupts open";
       EXPECT_EQ(INTERRUPT_DELAY, 0);
       EXPECT_EQ(FRAME_HALF, 0);
       EXPECT_EQ(PENDING_OPCODE, 0) << "no interrupt accepted yet";
       int lit = 0;
       for (uint32_t a = 0x2000; a < kMemorySize; ++a) lit += MEMORY[a] != 0;
       EXPECT_EQ(lit, 0) << "bytes of RAM 2000-FFFF not cleared";
     }},
    {"the shift register: nothing written to ports 2 and 4",
     [] {
       output8080a(4, 0xCD);
       output8080a(4, 0xAB);
       output8080a(2, 3);
     },
     [] {
       EXPECT_EQ(LSHIFT1, 0);
       EXPECT_EQ(LSHIFT2, 0);
       EXPECT_EQ(LSHIFTAMT, 0);
       EXPECT_EQ(input8080a(3), 0x00);
     }},
    {"the settings switches: three ships, free ship at 1500",
     [] { SHIPS_BIT0 = SHIPS_BIT1 = FREESHIP_BIT = 1; },
     [] {
       EXPECT_EQ(SHIPS_BIT0, 0);
       EXPECT_EQ(SHIPS_BIT1, 0);
       EXPECT_EQ(FREESHIP_BIT, 0);
       EXPECT_EQ(input8080a(2), 0x00) << "port 2 with no key held";
     }},
    {"the sound: every channel empty, no claim, the latch clear",
     [] {
       for (int i = 0; i < kSoundChannels; ++i) InstallPlaying(i);
       const uint8_t claims[kSoundChannels] = {0x01, 0x02, 0x04, 0x08, 0x10};
       std::memcpy(CHANNEL_BITS, claims, kSoundChannels);
       SOUND_LATCH = 0x04;
     },
     [] {
       for (int i = 0; i < kSoundChannels; ++i) {
         EXPECT_EQ(SOUND_CHANNELS[i].buffer, nullptr) << "channel " << i;
         EXPECT_EQ(SOUND_CHANNELS[i].position, 0u) << "channel " << i;
         EXPECT_EQ(SOUND_CHANNELS[i].length, 0u) << "channel " << i;
         EXPECT_EQ(CHANNEL_BITS[i], 0) << "channel " << i;
       }
       EXPECT_EQ(SOUND_LATCH, 0);
     }},
    {"the colour mode: 2, colour strips", [] { USE_COLOR = 0; }, [] { EXPECT_EQ(USE_COLOR, 2); }},
    {"the frame count: no picture drawn", [] { FRAMES_DRAWN = 12345; },
     [] { EXPECT_EQ(FRAMES_DRAWN, 0u); }},
};

TEST(PowerOnBoard, BringsEachPartBackAndLeavesTheRomAsLoaded) {
  for (const Part& part : kParts) {
    SCOPED_TRACE(part.name);
    for (uint32_t a = 0; a < kRomSize; ++a) MEMORY[a] = RomPattern(a);
    part.dirty();
    PowerOnBoard();
    part.expect_power_on();
    int changed = 0;
    for (uint32_t a = 0; a < kRomSize; ++a) changed += MEMORY[a] != RomPattern(a);
    EXPECT_EQ(changed, 0) << "bytes of the ROM region changed";
  }
}

TEST(PowerOnBoard, IsNotTheProcessorsReset) {
  PowerOnBoard();
  for (const Part& part : kParts) part.dirty();
  reset8080a();
  EXPECT_EQ(PC, 0x0000);
  EXPECT_EQ(PENDING_OPCODE, kOpcodeRst1) << "the reset keeps the pending opcode";
  EXPECT_EQ(LSHIFT1, 0xAB);
  EXPECT_EQ(LSHIFTAMT, 3);
  EXPECT_EQ(SHIPS_BIT0, 1);
  EXPECT_EQ(SOUND_LATCH, 0x04);
  EXPECT_EQ(CHANNEL_BITS[4], 0x10);
  EXPECT_NE(SOUND_CHANNELS[0].buffer, nullptr);
  EXPECT_EQ(USE_COLOR, 0);
  EXPECT_EQ(FRAMES_DRAWN, 12345u);
  PowerOnBoard();  // frees the samples installed above
}

}  // namespace
