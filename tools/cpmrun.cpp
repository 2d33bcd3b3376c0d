// cpmrun: runs a CP/M test program (a .COM file) on the processor core, with just enough of
// CP/M around it for the classic CPU exercisers: console output through BDOS functions 2 and 9
// and the warm boot at 0x0000 that ends the run.
//
// usage: cpmrun [--flags=cabinet|intel] [--time] FILE.COM
//
// The two CP/M entry points are traps: an OUT to port 0 at 0x0000 (warm boot) and at 0x0005
// (BDOS). The trap instruction is the cabinet's own OUT, so the program runs through the very
// run loop and port call-out the cabinet uses; its pass and cycles are taken off the totals,
// which count only the program's own instructions. The word at 0x0006, which CP/M programs
// read as the top of their memory, is the OUT's port byte and the next: 0xFE00.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "i8080.h"

namespace {

constexpr uint8_t kOpcodeOut = 0xD3;
constexpr uint8_t kTrapPort = 0x00;
constexpr uint16_t kWarmBoot = 0x0000;
constexpr uint16_t kBdos = 0x0005;
constexpr uint8_t kMemoryTopHigh = 0xFE;  // word at 0x0006 = 0xFE00
constexpr uint16_t kProgramStart = 0x0100;
constexpr uint32_t kProgramMax = (kMemoryTopHigh << 8) - kProgramStart;
constexpr uint8_t kTrapCycles = 10;  // CYCLE_TABLE entry of OUT

// Where each call of the run loop ends: at the end of the pass that takes the cycle count, from
// 0, to this or beyond. That pass adds 18 cycles at most, so the count never reaches a
// half-frame and no video interrupt is ever injected, although the loop checks for one after
// every instruction as it always does.
constexpr uint32_t kCountPerRun = kHalfFrameCycles - 64;

bool warm_boot;
uint64_t bdos_calls;
int last_char = '\n';

void put_char(uint8_t c) {
  std::putchar(c);
  last_char = c;
}

// BDOS: C holds the function; 2 prints E, 9 prints the string at DE up to '$'.
void serve_bdos() {
  if (C() == 2) {
    put_char(E());
  } else if (C() == 9) {
    for (uint16_t p = DE; MEMORY[p] != '$'; ++p) put_char(MEMORY[p]);
  }
  // Return to the caller as RET would.
  PC = uint16_t(MEMORY[SP] | MEMORY[uint16_t(SP + 1)] << 8);
  SP += 2;
  ++bdos_calls;
}

int load_program(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "cpmrun: cannot open %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  static uint8_t image[kProgramMax + 1];
  size_t size = std::fread(image, 1, sizeof image, file);
  const int reason = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (reason) {
    std::fprintf(stderr, "cpmrun: cannot read %s: %s\n", path, std::strerror(reason));
    return -1;
  }
  if (size > kProgramMax) {
    std::fprintf(stderr, "cpmrun: %s is larger than the %u bytes from 0x0100 to 0xFDFF\n", path,
                 unsigned(kProgramMax));
    return -1;
  }
  std::memcpy(MEMORY + kProgramStart, image, size);
  return 0;
}

// The run loop is called through a pointer the optimiser cannot see through. A WebAssembly
// engine starts every function in its quick first-tier code and swaps in optimised code only on
// a later entry; inlined into main, which is entered once, the loop would run the whole
// exerciser in the first tier, about 7 times slower than a long run of the board gets, whose
// loop the browser enters afresh every frame.
uint64_t (*volatile run_passes)(uint64_t, uint32_t);

template <FlagRules kRules>
void run(uint64_t& passes, uint64_t& cycles) {
  run_passes = Run8080a<kRules>;
  while (!warm_boot) {
    passes += run_passes(UINT64_MAX, kCountPerRun);
    cycles += CYCLE_COUNT;
    CYCLE_COUNT = 0;
  }
}

}  // namespace

// ---- The board, as a CP/M machine sees it ----
uint8_t input8080a(uint8_t) { return 0; }

void output8080a(uint8_t port, uint8_t) {
  if (port != kTrapPort) return;
  // PC is already past the OUT's operand.
  if (PC == kWarmBoot + 2) {
    warm_boot = true;
    Stop8080a();
  } else if (PC == kBdos + 2) {
    serve_bdos();
  }
}

void UpdateScreen(const uint8_t*) {}

void CleanUp() {
  std::fflush(stdout);
  std::exit(1);
}

int main(int argc, char** argv) {
  bool silicon = false;
  bool timed = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--flags=cabinet") == 0) {
      silicon = false;
    } else if (std::strcmp(argv[i], "--flags=intel") == 0) {
      silicon = true;
    } else if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else if (argv[i][0] == '-' || path) {
      path = nullptr;
      break;
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: cpmrun [--flags=cabinet|intel] [--time] FILE.COM\n");
    return 2;
  }

  powerOn8080a();
  if (load_program(path) != 0) return 2;
  MEMORY[kWarmBoot] = kOpcodeOut;
  MEMORY[kWarmBoot + 1] = kTrapPort;
  MEMORY[kBdos] = kOpcodeOut;
  MEMORY[kBdos + 1] = kTrapPort;
  MEMORY[kBdos + 2] = kMemoryTopHigh;
  // The program starts at 0x0100 with a return address to the warm boot on its stack.
  PC = kProgramStart;
  SP = uint16_t((kMemoryTopHigh << 8) - 2);
  MEMORY[SP] = MEMORY[SP + 1] = 0;

  uint64_t passes = 0;
  uint64_t cycles = 0;
  auto start = std::chrono::steady_clock::now();
  if (silicon) {
    run<FlagRules::kSilicon>(passes, cycles);
  } else {
    run<FlagRules::kCabinet>(passes, cycles);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Take off the trap OUTs: one per BDOS call and the one at the warm boot.
  uint64_t traps = bdos_calls + 1;
  uint64_t instructions = passes - traps;
  cycles -= traps * kTrapCycles;
  if (last_char != '\n') std::putchar('\n');
  std::printf("instructions=%llu cycles=%llu\n", static_cast<unsigned long long>(instructions),
              static_cast<unsigned long long>(cycles));
  if (timed) {
    std::fprintf(stderr, "elapsed=%.3fs ns_per_instruction=%.3f emulated_mhz=%.1f\n", seconds,
                 seconds * 1e9 / double(instructions), double(cycles) / seconds / 1e6);
  }
  return 0;
}
