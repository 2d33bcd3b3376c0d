// The saved state and the screenshot against the board's own code, in-process: a state brings
// back every field it holds and nothing less; a state it refuses leaves the board byte for byte
// as it was; and `shot` saves exactly the picture the real renderer draws from the saved memory.
#include <SDL.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cabinet.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "monitor/monitor.h"
#include "sound/sound.h"
#include "support.h"
#include "video/video.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Two boards, each field different between them and every value one a run can reach.
void Pattern(int salt) {
  A = uint8_t(0x12 + salt), F = salt ? 0x83 : 0x57;
  BC = uint16_t(0x3456 + salt), DE = uint16_t(0x789A + salt), HL = uint16_t(0xBCDE + salt);
  SP = uint16_t(0x23F0 - salt), PC = uint16_t(0x1234 + salt);
  CYCLE_COUNT = uint16_t(12345 + salt);
  INTERRUPT_STATE = salt ? kInterruptsOpen : kInterruptPending;
  INTERRUPT_DELAY = salt ? kDelayAfterEi : kDelayBlocked;
  FRAME_HALF = uint8_t(0x33 + salt), PENDING_OPCODE = salt ? kOpcodeRst2 : kOpcodeRst1;
  for (uint32_t i = 0; i < kMemorySize; ++i) MEMORY[i] = uint8_t(i * 7 + salt);
  LSHIFT1 = uint16_t(0xAB + salt), LSHIFT2 = uint16_t(0xCD - salt), LSHIFTAMT = uint16_t(3 + salt);
  SHIPS_BIT0 = uint8_t(salt & 1), SHIPS_BIT1 = uint8_t(!salt), FREESHIP_BIT = uint8_t(!salt);
  SOUND_LATCH = salt ? 0x02 : 0x04;
  const uint8_t masks[2][kSoundChannels] = {{0, 0x02, 0, 0x08, 0x01}, {0x10, 0, 0, 0, 0x04}};
  std::memcpy(CHANNEL_BITS, masks[salt & 1], kSoundChannels);
  USE_COLOR = uint8_t(3 - salt);
  FRAMES_DRAWN = 777u + unsigned(salt);
  CYCLES_BEFORE_COUNT = 0x0123456789ABCDEFull + uint64_t(salt);
  CYCLES_FROM_RESTORE = salt & 1;
}

// Where each part of a saved board lies: the header, then each section's tag and length before
// its fields.
constexpr size_t kCoreAt = 14 + 8;
constexpr size_t kCyclesRunAt = kCoreAt + 18 + kMemorySize;

// The checksum made right again after a change inside the file.
void Mend(std::string& s) {
  const size_t body = s.size() - 4;
  const uint32_t crc = StateChecksum(reinterpret_cast<const uint8_t*>(s.data()), body);
  for (int i = 0; i < 4; ++i) s[body + i] = char(crc >> (8 * i));
}

TEST(SavedState, RestoresEveryField) {
  Pattern(0);
  const std::string saved = SaveBoardState();
  Pattern(1);
  ASSERT_NE(SaveBoardState(), saved);
  EXPECT_EQ(RestoreBoardState(saved), "");
  EXPECT_EQ(SaveBoardState(), saved);
  EXPECT_EQ(PC, 0x1234);
  EXPECT_EQ(MEMORY[0xFFFF], uint8_t(0xFFFF * 7));
  EXPECT_EQ(FRAMES_DRAWN, 777u);
  // The cycles run since power-on come back whole, 64 bits of them.
  EXPECT_EQ(CyclesRun8080a(), 0x0123456789ABCDEFull + 12345);
  EXPECT_FALSE(CYCLES_FROM_RESTORE);
}

// The cycles run since power-on go on through what changes the count at a stroke: a reset and a
// count set from outside keep them; power-on starts them again.
TEST(SavedState, CyclesRunGoOnThroughResetAndSet) {
  PowerOnBoard();
  CYCLE_COUNT = 1000;  // as a run leaves it
  CYCLES_BEFORE_COUNT = 5000000000ull;
  reset8080a();
  EXPECT_EQ(CYCLE_COUNT, 0);
  EXPECT_EQ(CyclesRun8080a(), 5000001000ull);
  SetCycleCount8080a(0xFFFF);
  EXPECT_EQ(CyclesRun8080a(), 5000001000ull);
  const std::string saved = SaveBoardState();
  PowerOnBoard();
  EXPECT_EQ(CyclesRun8080a(), 0u);
  ASSERT_EQ(RestoreBoardState(saved), "");
  EXPECT_EQ(CyclesRun8080a(), 5000001000ull);
  EXPECT_EQ(CYCLE_COUNT, 0xFFFF);
}

// A board saved by the monitor of the format's first version, kept as it was written: the irq
// set run for five pictures, then the program poked at 2100 (OUT 4 CD, OUT 4 AB, OUT 2 3,
// OUT 3 0C, and three IN 1 with [, \ and c held in turn), two bytes poked and the registers set
// (fixtures/irq-v1.commands). Every field it holds comes back, and the board saves to the very
// same bytes.
TEST(SavedState, AFileOfTheFirstVersionRestoresWhole) {
  PowerOnBoard();
  CYCLES_BEFORE_COUNT = 99999;  // a board that has run: the file does not hold its cycles
  const std::string file = test_support::Slurp(fs::path(MONITOR_FIXTURES) / "irq-v1.state");
  // The header, the five sections with their tags and lengths, the checksum.
  ASSERT_EQ(file.size(), 14u + (8 + 18 + 65536) + (8 + 6) + (8 + 3) + (8 + 6) + (8 + 5) + 4);
  ASSERT_EQ(RestoreBoardState(file), "");

  // The registers as `set` left them.
  EXPECT_EQ(A, 0x12);
  EXPECT_EQ(F, 0xD7);
  EXPECT_EQ(BC, 0x3456);
  EXPECT_EQ(DE, 0x789A);
  EXPECT_EQ(HL, 0xBCDE);
  EXPECT_EQ(SP, 0x23F0);
  EXPECT_EQ(PC, 0x1234);
  EXPECT_EQ(CYCLE_COUNT, 0x2A5C);
  EXPECT_EQ(INTERRUPT_STATE, 2);
  EXPECT_EQ(INTERRUPT_DELAY, 1);
  EXPECT_EQ(FRAME_HALF, 0x0B);
  // The fifth picture came at the ninth accepted interrupt, an odd one: RST 1.
  EXPECT_EQ(PENDING_OPCODE, kOpcodeRst1);

  // The irq set's program: EI, the loop INR B / JMP 0001, and each handler's EI, RET.
  const uint8_t rom[][2] = {{0x00, 0xFB}, {0x01, 0x04}, {0x02, 0xC3}, {0x03, 0x01}, {0x04, 0x00},
                            {0x08, 0xFB}, {0x09, 0xC9}, {0x10, 0xFB}, {0x11, 0xC9}};
  for (const auto& [address, byte] : rom) EXPECT_EQ(MEMORY[address], byte) << int(address);
  const uint8_t poked[] = {0x3E, 0xCD, 0xD3, 0x04, 0x3E, 0xAB, 0xD3, 0x04, 0x3E, 0x03, 0xD3,
                           0x02, 0x3E, 0x0C, 0xD3, 0x03, 0xDB, 0x01, 0xDB, 0x01, 0xDB, 0x01};
  EXPECT_EQ(std::memcmp(MEMORY + 0x2100, poked, sizeof poked), 0);
  EXPECT_EQ(MEMORY[0x2400], 0x81);
  EXPECT_EQ(MEMORY[0xFFFF], 0xA5);

  // CD then AB written to port 4, 3 to port 2.
  EXPECT_EQ(LSHIFT1, 0xAB);
  EXPECT_EQ(LSHIFT2, 0xCD);
  EXPECT_EQ(LSHIFTAMT, 3);
  // [ and \ pressed once each.
  EXPECT_EQ(SHIPS_BIT0, 1);
  EXPECT_EQ(SHIPS_BIT1, 0);
  EXPECT_EQ(FREESHIP_BIT, 1);
  // OUT 3 0C with every channel idle: bit 2 claims the highest idle channel, 4, and sets the
  // latch; bit 3 the lowest unclaimed, 0. Their samples were missing, so the claims stand.
  EXPECT_EQ(SOUND_LATCH, 0x04);
  const uint8_t claims[kSoundChannels] = {0x08, 0, 0, 0, 0x04};
  EXPECT_EQ(std::memcmp(CHANNEL_BITS, claims, kSoundChannels), 0);
  // c pressed once from the start's 2; five pictures drawn.
  EXPECT_EQ(USE_COLOR, 3);
  EXPECT_EQ(FRAMES_DRAWN, 5u);
  // The file does not hold the cycles run: they are counted from the restore.
  EXPECT_EQ(CyclesRun8080a(), 0u);
  EXPECT_TRUE(CYCLES_FROM_RESTORE);

  // Saved again it is the same board in version 2: its processor section 9 bytes longer for the
  // cycles run (0) and their mark (1, counted from a restore), every other byte as it was.
  std::string expected = file;
  expected[8] = 2;
  const auto grow = [&](size_t at) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(expected[at + i])) << (8 * i);
    length += 9;
    for (int i = 0; i < 4; ++i) expected[at + i] = char(length >> (8 * i));
  };
  grow(10);           // the body's length
  grow(kCoreAt - 4);  // the processor section's
  expected.insert(kCyclesRunAt, std::string("\0\0\0\0\0\0\0\0\1", 9));
  Mend(expected);
  const std::string again = SaveBoardState();
  ASSERT_EQ(again.size(), expected.size());
  const auto differ = std::mismatch(again.begin(), again.end(), expected.begin());
  EXPECT_TRUE(differ.first == again.end())
      << "saved again, it differs first at byte " << differ.first - again.begin();
}

TEST(SavedState, ChecksumIsTheStandardCrc32) {
  const char check[] = "123456789";  // the standard check value of CRC-32
  EXPECT_EQ(StateChecksum(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

struct Spoilt {
  const char* label;
  std::function<void()> board;             // a board no run can reach, saved as it is
  std::function<void(std::string&)> file;  // or a good file spoilt
  const char* error;
};

void Flip(std::string& s, size_t at) { s[at] = char(s[at] ^ 0x01); }

const Spoilt kSpoilt[] = {
    {"empty", nullptr, [](std::string& s) { s.clear(); }, "is empty"},
    {"another file", nullptr, [](std::string& s) { s = "RIFF....WAVE"; },
     "is not a saved state of this board"},
    {"only the magic's start", nullptr, [](std::string& s) { s.resize(5); }, "is cut short"},
    {"the header cut", nullptr, [](std::string& s) { s.resize(12); }, "is cut short"},
    {"one byte short", nullptr, [](std::string& s) { s.pop_back(); }, "is cut short"},
    {"a byte too many", nullptr, [](std::string& s) { s += 'x'; }, "has 1 byte past its end"},
    {"version 0", nullptr, [](std::string& s) { s[8] = 0; },
     "is of version 0; this monitor reads versions 1 to 2"},
    {"version 3", nullptr, [](std::string& s) { s[8] = 3; },
     "is of version 3; this monitor reads versions 1 to 2"},
    {"a version 1 header on a version 2 body", nullptr,
     [](std::string& s) {
       s[8] = 1;
       Mend(s);
     },
     "has section CORE of the wrong length"},
    {"the cycles run marked 2", nullptr,
     [](std::string& s) {
       s[kCyclesRunAt + 8] = 2;
       Mend(s);
     },
     "holds an impossible value: cycles run marked 02"},
    {"a memory byte flipped", nullptr, [](std::string& s) { Flip(s, 30000); },
     "fails its checksum"},
    {"the checksum flipped", nullptr, [](std::string& s) { Flip(s, s.size() - 1); },
     "fails its checksum"},
    {"F with its fixed bits wrong", [] { F = 0xFF; }, nullptr,
     "holds an impossible value: F=FF, its fixed bits wrong"},
    {"interrupt state 3", [] { INTERRUPT_STATE = 3; }, nullptr,
     "holds an impossible value: interrupt state 3"},
    {"interrupt delay 3", [] { INTERRUPT_DELAY = 3; }, nullptr,
     "holds an impossible value: interrupt delay 3"},
    {"an interrupt pending with no RST", [] { PENDING_OPCODE = 0; }, nullptr,
     "holds an impossible value: pending opcode 00"},
    {"a pending opcode other than the two RSTs", [] { PENDING_OPCODE = 0xC7; }, nullptr,
     "holds an impossible value: pending opcode C7"},
    {"a shift register byte over FF", [] { LSHIFT2 = 0x100; }, nullptr,
     "holds an impossible value: shift register"},
    {"a settings bit of 2", [] { FREESHIP_BIT = 2; }, nullptr,
     "holds an impossible value: operator settings"},
    {"sound latch 1", [] { SOUND_LATCH = 1; }, nullptr, "holds an impossible value: sound latch"},
    {"one mask on two channels", [] { CHANNEL_BITS[0] = CHANNEL_BITS[1] = 0x02; }, nullptr,
     "holds an impossible value: sound channel masks"},
    {"a mask of two bits", [] { CHANNEL_BITS[2] = 0x03; }, nullptr,
     "holds an impossible value: sound channel masks"},
    {"colour mode 4", [] { USE_COLOR = 4; }, nullptr, "holds an impossible value: colour mode 4"},
};

TEST(SavedState, RefusedFilesChangeNothing) {
  for (const Spoilt& c : kSpoilt) {
    SCOPED_TRACE(c.label);
    Pattern(0);
    if (c.board) c.board();
    std::string file = SaveBoardState();
    if (c.file) c.file(file);
    Pattern(1);
    const std::string before = SaveBoardState();
    EXPECT_EQ(RestoreBoardState(file), c.error);
    EXPECT_EQ(SaveBoardState(), before);
  }
  // Before the first interrupt the pending opcode is still power-on's 0, and that is no fault.
  Pattern(0);
  INTERRUPT_STATE = kInterruptsOpen, PENDING_OPCODE = 0;
  EXPECT_EQ(RestoreBoardState(SaveBoardState()), "");
}

// The history against the allocator: a ROM that writes nearly all of memory between two copies
// fills it to its bound and goes on, dropping the oldest as it keeps new ones. What the history
// counts is what the allocator says it has in use for it, and what the allocator holds for it,
// free blocks among them included, stays within the 60 MiB it may take.
TEST(History, HoldsNoMoreThanItCounts) {
  test_support::OpenDummyWindow();
  UNPACED = true;
  SetSpeed(kSpeedMax);
  PowerOnBoard();
  PrepareRunning();
  KeepHistory(true);
  // Interrupts closed, SP sweeps 0000 down to 2100 over and over, sixteen pushes of BC at a time,
  // BC one more each sweep: some 57 KiB of new bytes every ten frames' worth of cycles.
  static const uint8_t kScribble[] = {
      0xF3, 0x31, 0x00, 0x00, 0x03,                    // DI; LXI SP,0; INX B
      0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5,  // PUSH B, sixteen times
      0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5,  //
      0x21, 0x00, 0x00, 0x39, 0x7C, 0xFE, 0x21,        // LXI H,0; DAD SP; MOV A,H; CPI 21H
      0xD2, 0x05, 0x00, 0xC3, 0x01, 0x00,              // JNC 0005; JMP 0001
  };
  std::memcpy(MEMORY, kScribble, sizeof kScribble);
  PC = 0;
  malloc_trim(0);
  const struct mallinfo2 before = mallinfo2();
  constexpr uint64_t kLimit = uint64_t(60) << 20;
  // 3,000 copies: the bound is met after some 1,100, and the oldest go after that.
  const uint64_t start = CyclesRun();
  while (CyclesRun() - start < 30000 * 2 * uint64_t(kHalfFrameCycles)) {
    Goal goal = Toward(Goal::kStep, 1000000);
    ::Run(goal);
  }
  const struct mallinfo2 after = mallinfo2();
  const auto grew = [](size_t a, size_t b) { return int64_t(b) - int64_t(a); };
  const int64_t in_use = grew(before.uordblks + before.hblkhd, after.uordblks + after.hblkhd);
  const int64_t held = grew(before.arena + before.hblkhd, after.arena + after.hblkhd);
  std::printf("history counts %zu bytes; the allocator has %lld in use for it and holds %lld\n",
              HistoryBytes(), static_cast<long long>(in_use), static_cast<long long>(held));
  EXPECT_LE(HistoryBytes(), kLimit);
  EXPECT_GT(HistoryBytes(), kLimit - (kLimit >> 4)) << "the history never reached its bound";
  if (after.arena + after.hblkhd == 0) {
    KeepHistory(false);
    GTEST_SKIP() << "this allocator (a sanitizer's) does not say what it holds";
  }
  EXPECT_LE(std::llabs(in_use - int64_t(HistoryBytes())), int64_t(HistoryBytes() >> 8));
  EXPECT_LE(uint64_t(held), kLimit);
  KeepHistory(false);
}

// `frame 60`, then `shot` and `save`: the saved memory, drawn here by the real renderer, is the
// picture in the file.
TEST(Screenshot, IsThePictureTheRendererDraws) {
  test_support::ScratchFolder folder;
  fs::create_directories(folder.path() / "roms");
  fs::copy(fs::path(GAME_BUILD) / "roms/hornets", folder.path() / "roms/hornets");
  std::ofstream(folder.path() / "commands") << "frame 60\nshot shot.bmp\nsave shot.state\n";
  test_support::Program monitor({MONITOR, "hornets"}, folder.path(),
                                {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                                folder.path() / "commands");
  ASSERT_EQ(monitor.Wait(60s), 0) << monitor.Out();

  test_support::OpenDummyWindow();
  ASSERT_EQ(RestoreBoardState(test_support::Slurp(folder.path() / "shot.state")), "");
  UpdateScreen(MEMORY + kVideoRamStart);

  SDL_Surface* file = SDL_LoadBMP((folder.path() / "shot.bmp").c_str());
  ASSERT_NE(file, nullptr) << SDL_GetError();
  SDL_Surface* shot = SDL_ConvertSurface(file, screen->format, SDL_SWSURFACE);
  ASSERT_NE(shot, nullptr) << SDL_GetError();
  ASSERT_EQ(shot->w, kScreenWidth);
  ASSERT_EQ(shot->h, kScreenHeight);
  int lit = 0, different = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      uint16_t drawn, saved;
      std::memcpy(&drawn, static_cast<uint8_t*>(screen->pixels) + y * screen->pitch + 2 * x, 2);
      std::memcpy(&saved, static_cast<uint8_t*>(shot->pixels) + y * shot->pitch + 2 * x, 2);
      lit += drawn != 0;
      different += drawn != saved;
    }
  }
  EXPECT_EQ(different, 0);
  EXPECT_GT(lit, 1000) << "sixty frames in, the attract screen shows";
  SDL_FreeSurface(shot);
  SDL_FreeSurface(file);
}

}  // namespace

namespace {

std::string LittleLong(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i) & 0xFF);
  return out;
}

// A front end's compressed file of `inside`: RetroArch's header, then chunks of at most `chunk`
// bytes, each one zlib stream after its packed size.
std::string Rzip(const std::string& inside, size_t chunk) {
  std::string out =
      std::string("#RZIPv\x01#", 8) + LittleLong(chunk, 4) + LittleLong(inside.size(), 8);
  for (size_t at = 0; at < inside.size(); at += chunk) {
    const std::string part = inside.substr(at, chunk);
    uLongf length = compressBound(part.size());
    std::string packed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
              reinterpret_cast<const Bytef*>(part.data()), part.size(), 6);
    packed.resize(length);
    out += LittleLong(packed.size(), 4) + packed;
  }
  return out;
}

// A front end's state blocks around `core`: RetroArch's RASTATE, an achievements block first.
std::string Rastate(const std::string& core) {
  auto block = [](const char* tag, const std::string& bytes) {
    std::string out = std::string(tag, 4) + LittleLong(bytes.size(), 4) + bytes;
    out.resize((out.size() + 7) / 8 * 8, '\0');
    return out;
  };
  return std::string("RASTATE\x01", 8) + block("ACHV", "abc") + block("MEM ", core) +
         block("END ", "");
}

}  // namespace

TEST(SavedState, AFrontEndsFileOfTheStateUnpacksToIt) {
  const std::string state = SaveBoardState();
  const size_t most = state.size() + 4096;
  struct Case {
    const char* name;
    std::string file;
    bool wrapped;
    std::string error;  // empty: unpacks to the state
  };
  const std::string rastate = Rastate(state);
  const std::string chunked = Rzip(rastate, 4096);
  std::string bad_stream = Rzip(rastate, 1 << 17);
  bad_stream[30] ^= 0x55;
  const Case cases[] = {
      {"the state itself", state, false, ""},
      {"blocks", rastate, true, ""},
      {"compressed blocks, one chunk", Rzip(rastate, 1 << 17), true, ""},
      {"compressed blocks, many chunks", Rzip(rastate, 4096), true, ""},
      {"compressed state with no blocks", Rzip(state, 1 << 17), true, ""},
      {"compressed, cut short", chunked.substr(0, chunked.size() / 2), true,
       "is a compressed state cut short"},
      {"compressed, a broken stream", bad_stream, true,
       "is a compressed state that does not unpack"},
      {"compressed, larger than any state", Rzip(std::string(most + 1, 'x'), 1 << 17), true,
       "is a compressed state too large"},
      {"blocks without the core's", std::string("RASTATE\x01", 8) + "END " + LittleLong(0, 4), true,
       "is a front end's state without the core's bytes"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.file, error;
    EXPECT_EQ(UnpackFrontEndState(bytes, most, error), c.wrapped) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(bytes == state) << c.name;
    }
  }
}
