// The port handlers as the processor reaches them: the shift register, the bad-port messages,
// and the ports handed on to the keyboard and the sound triggers.
#include "io/ports.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cabinet.h"
#include "i8080.h"
#include "input.h"
#include "support.h"

namespace {

// The program's window on the dummy drivers, for the keyboard behind ports 1 and 2, and every
// part of the board as the power brings it up.
class Board : public testing::Environment {
 public:
  void SetUp() override {
    test_support::OpenDummyWindow();
    PowerOnBoard();
  }
};
const auto* const kBoard = testing::AddGlobalTestEnvironment(new Board);

// ---- The shift register ----

struct ShiftCase {
  const char* label;
  std::vector<uint8_t> fed;  // bytes written to port 4, oldest first
  uint8_t offset;            // written to port 2
  uint8_t read;              // IN port 3
};

// With 0xCD and then 0xAB fed, the register holds the word 0xABCD; offset m shows its bits
// 15 - m down to 8 - m.
const ShiftCase kShifts[] = {
    {"nothing fed: 0 at offset 0", {}, 0, 0x00},
    {"nothing fed: 0 at offset 5", {}, 5, 0x00},
    {"one byte fed, offset 0: that byte", {0x5A}, 0, 0x5A},
    {"one byte fed, offset 4: its low half moved up, zeros below", {0xFF}, 4, 0xF0},
    {"0xABCD at offset 0: the newer byte", {0xCD, 0xAB}, 0, 0xAB},
    {"0xABCD at offset 1", {0xCD, 0xAB}, 1, 0x57},
    {"0xABCD at offset 3", {0xCD, 0xAB}, 3, 0x5E},
    {"0xABCD at offset 4", {0xCD, 0xAB}, 4, 0xBC},
    {"0xABCD at offset 7", {0xCD, 0xAB}, 7, 0xE6},
    {"0xABCD at offset 8: the older byte", {0xCD, 0xAB}, 8, 0xCD},
    {"0xABCD at offset 9: nothing", {0xCD, 0xAB}, 9, 0x00},
    {"0xABCD at offset 31: nothing", {0xCD, 0xAB}, 31, 0x00},
    {"0xABCD at offset 32: as offset 0", {0xCD, 0xAB}, 32, 0xAB},
    {"0xABCD at offset 33: as offset 1", {0xCD, 0xAB}, 33, 0x57},
    {"0xABCD at offset 40: as offset 8", {0xCD, 0xAB}, 40, 0xCD},
    {"0xABCD at offset 255: as 31, nothing", {0xCD, 0xAB}, 255, 0x00},
    {"only the last two bytes count: 0x3322 at offset 4", {0x11, 0x22, 0x33}, 4, 0x32},
};

TEST(ShiftRegister, ReadsTheLastTwoBytesAtTheOffset) {
  for (const ShiftCase& c : kShifts) {
    PowerOnShifter();
    for (uint8_t byte : c.fed) output8080a(4, byte);
    output8080a(2, c.offset);
    EXPECT_EQ(input8080a(3), c.read) << c.label;
  }
}

TEST(ShiftRegister, PortFourMovesTheNewestByteDown) {
  PowerOnShifter();
  output8080a(4, 0x5A);
  EXPECT_EQ(LSHIFT1, 0x5A);
  EXPECT_EQ(LSHIFT2, 0x00);
  output8080a(4, 0xC3);
  EXPECT_EQ(LSHIFT1, 0xC3);
  EXPECT_EQ(LSHIFT2, 0x5A);
}

TEST(ShiftRegister, TheOffsetIsKeptWhole) {
  output8080a(2, 0xFF);
  EXPECT_EQ(LSHIFTAMT, 255);
}

// The description's own closed form at every offset, for a few words. The handlers are built
// with the shift checks of the undefined-behaviour sanitizer, so any shift count out of range
// on the way ends the test program.
TEST(ShiftRegister, EveryOffsetMatchesTheWindowOntoTheWord) {
  for (uint16_t word : {0x0000, 0xABCD, 0xFFFF, 0x8001, 0x1234}) {
    for (int offset = 0; offset < 256; ++offset) {
      PowerOnShifter();
      output8080a(4, uint8_t(word));
      output8080a(4, uint8_t(word >> 8));
      output8080a(2, uint8_t(offset));
      const int m = offset % 32;
      const uint8_t want = m < 8 ? uint8_t(word >> (8 - m)) : m == 8 ? uint8_t(word) : 0;
      ASSERT_EQ(input8080a(3), want)
          << "word 0x" << std::hex << word << " offset " << std::dec << offset;
    }
  }
}

TEST(ShiftRegister, AProcessorResetLeavesItAlone) {
  PowerOnShifter();
  output8080a(4, 0xCD);
  output8080a(4, 0xAB);
  output8080a(2, 3);
  reset8080a();
  EXPECT_EQ(input8080a(3), 0x5E);
  EXPECT_EQ(LSHIFTAMT, 3);
}

// ---- The port map ----

// A port, the value read from it or written to it, and what that prints.
struct PortCase {
  const char* label;
  uint8_t port;
  uint8_t value;
  std::string out;
};

const PortCase kIns[] = {
    {"port 0 is not wired", 0, 0, "INp BAD -> Data = 0\n"},
    {"port 4 is not wired for reading", 4, 0, "INp BAD -> Data = 4\n"},
    {"port 7 is not wired", 7, 0, "INp BAD -> Data = 7\n"},
    {"port 255 is not wired", 255, 0, "INp BAD -> Data = 255\n"},
    {"port 1 is the keyboard's port 1, space held", 1, 0x99, ""},
    {"port 2 is the keyboard's port 2, space held", 2, 0x10, ""},
    {"port 3 is the shift register", 3, 0xAB, ""},
};

TEST(Ports, In) {
  int count = 0;
  Uint8* keys = SDL_GetKeyState(&count);
  std::memset(keys, 0, size_t(count));
  keys[SDLK_SPACE] = 1;
  PowerOnSettings();
  PowerOnShifter();
  output8080a(4, 0xAB);
  for (const PortCase& c : kIns) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(input8080a(c.port), c.value) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.label;
  }
  keys[SDLK_SPACE] = 0;
}

// The sound ports show through the triggers' one message: bits 6 and 7 have no sound.
const PortCase kOuts[] = {
    {"port 0 is not wired", 0, 0x00, "OUTp BAD -> Data = 0   A = 0\n"},
    {"port 1 is not wired for writing", 1, 0x10, "OUTp BAD -> Data = 1   A = 16\n"},
    {"port 7 is not wired", 7, 0xFF, "OUTp BAD -> Data = 7   A = 255\n"},
    {"port 200 is not wired", 200, 0x80, "OUTp BAD -> Data = 200   A = 128\n"},
    {"port 6 is ignored without a word", 6, 0x5A, ""},
    {"port 3 is the first sound port", 3, 0xC0, "Unknown sound 3: 0xC0\nUnknown sound 3: 0xC0\n"},
    {"port 5 is the second sound port", 5, 0x80, "Unknown sound 5: 0x80\n"},
};

TEST(Ports, Out) {
  for (const PortCase& c : kOuts) {
    PowerOnShifter();
    output8080a(4, 0x12);
    output8080a(4, 0x34);
    output8080a(2, 4);
    testing::internal::CaptureStdout();
    output8080a(c.port, c.value);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.label;
    // None of them touches the shift register.
    EXPECT_EQ(LSHIFT1, 0x34) << c.label;
    EXPECT_EQ(LSHIFT2, 0x12) << c.label;
    EXPECT_EQ(LSHIFTAMT, 4) << c.label;
  }
}

// ---- From the processor ----

void LoadProgram(std::initializer_list<uint8_t> program) {
  powerOn8080a();
  std::memset(MEMORY, 0, kRomSize);
  std::memcpy(MEMORY, program.begin(), program.size());
}

TEST(Ports, TheProcessorsInAndOutReachThem) {
  PowerOnShifter();
  LoadProgram({
      0x3E, 0xCD, 0xD3, 0x04,  // MVI A,0CDh; OUT 4
      0x3E, 0xAB, 0xD3, 0x04,  // MVI A,0ABh; OUT 4
      0x3E, 0x03, 0xD3, 0x02,  // MVI A,3;    OUT 2
      0xDB, 0x03,              // IN 3
  });
  Run8080a<FlagRules::kCabinet>(7);
  EXPECT_EQ(A, 0x5E);
  EXPECT_EQ(PC, 14);
}

TEST(Ports, TheResetKeyDuringInOneRestartsTheProgramWithThePortInA) {
  LoadProgram({0x00, 0x00, 0xDB, 0x01});  // NOP; NOP; IN 1
  MEMORY[0x2400] = 0xFF;
  int count = 0;
  Uint8* keys = SDL_GetKeyState(&count);
  std::memset(keys, 0, size_t(count));
  keys[SDLK_r] = 1;
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_r;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
  PowerOnSettings();
  testing::internal::CaptureStdout();
  Run8080a<FlagRules::kCabinet>(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[000] Processor reset called.\n");
  keys[SDLK_r] = 0;
  EXPECT_EQ(PC, 0);
  EXPECT_EQ(A, 0x89);
  EXPECT_EQ(SP, 0x2400);
  EXPECT_EQ(MEMORY[0x2400], 0);
  EXPECT_EQ(MEMORY[2], 0xDB);
}

}  // namespace
