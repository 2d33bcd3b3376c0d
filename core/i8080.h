// The Intel 8080A of the cabinet: registers, 64 KiB of memory, the run loop with its two
// video interrupts per frame, and the reset.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "register halves assume a little-endian host");

// ---- Registers (core/processor.cpp) ----
extern uint8_t A;    // accumulator
extern uint8_t F;    // flags: S Z 0 AC 0 P 1 CY
extern uint16_t BC;  // B high, C low
extern uint16_t DE;  // D high, E low
extern uint16_t HL;  // H high, L low
extern uint16_t SP;
extern uint16_t PC;

// The byte halves of the pairs, as the instruction set names them.
inline uint8_t& B() { return reinterpret_cast<uint8_t*>(&BC)[1]; }
inline uint8_t& C() { return reinterpret_cast<uint8_t*>(&BC)[0]; }
inline uint8_t& D() { return reinterpret_cast<uint8_t*>(&DE)[1]; }
inline uint8_t& E() { return reinterpret_cast<uint8_t*>(&DE)[0]; }
inline uint8_t& H() { return reinterpret_cast<uint8_t*>(&HL)[1]; }
inline uint8_t& L() { return reinterpret_cast<uint8_t*>(&HL)[0]; }

// Flag bits of F.
constexpr uint8_t kFlagS = 0x80;
constexpr uint8_t kFlagZ = 0x40;
constexpr uint8_t kFlagAC = 0x10;
constexpr uint8_t kFlagP = 0x04;
constexpr uint8_t kFlagAlwaysOne = 0x02;
constexpr uint8_t kFlagCY = 0x01;

// ---- Memory (core/processor.cpp) ----
// The whole address space: ROM set 0x0000-0x1FFF, work RAM 0x2000-0x23FF,
// video RAM 0x2400-0x3FFF, plain memory above. Every address wraps at 0x10000.
constexpr uint32_t kMemorySize = 0x10000;
constexpr uint16_t kRomSize = 0x2000;
constexpr uint16_t kVideoRamStart = 0x2400;
constexpr uint16_t kStackTop = 0x2400;
extern uint8_t MEMORY[kMemorySize];

// ---- Run loop and interrupts (core/processor.cpp) ----
constexpr uint16_t kHalfFrameCycles = 17066;  // an interrupt is due beyond 17,065 cycles
constexpr uint8_t kOpcodeRst1 = 0xCF;         // mid-frame interrupt, calls 0x0008
constexpr uint8_t kOpcodeRst2 = 0xD7;         // end-of-frame interrupt, calls 0x0010

extern uint16_t CYCLE_COUNT;     // cycles since the last accepted interrupt, wraps at 65,536
extern uint8_t INTERRUPT_STATE;  // kInterruptsClosed, kInterruptsOpen or kInterruptPending
extern uint8_t INTERRUPT_DELAY;  // kDelayNone, kDelayBlocked or kDelayAfterEi
extern uint8_t FRAME_HALF;  // accepted interrupts, wraps at 256; odd ones render and deliver RST 1
extern uint8_t PENDING_OPCODE;  // RST 1 or RST 2, injected by the run loop

// Cycles run since power-on: every pass's as CYCLE_COUNT steps, an injected RST's 11 included,
// HLT's own 7 (which it throws away with the count) not, the half-frames taken off the count at
// each acceptance and its wraps put back. CYCLES_BEFORE_COUNT is the part CYCLE_COUNT does not
// hold; the run loop brings it up to date wherever it settles the count (an acceptance, a HLT)
// and whenever it returns or calls out, so the sum is the total whenever other code looks.
extern uint64_t CYCLES_BEFORE_COUNT;
// The total counted from the restore of a saved board that did not hold it (version 1), not
// from power-on.
extern bool CYCLES_FROM_RESTORE;
inline uint64_t CyclesRun8080a() { return CYCLES_BEFORE_COUNT + CYCLE_COUNT; }
// CYCLE_COUNT set from outside the run loop (a debugger's `set`), the total kept as it is.
inline void SetCycleCount8080a(uint16_t count) {
  CYCLES_BEFORE_COUNT += uint64_t(CYCLE_COUNT) - count;
  CYCLE_COUNT = count;
}

// INTERRUPT_STATE: whether a due video interrupt can be taken, or one has been taken.
constexpr uint8_t kInterruptsClosed = 0;  // DI, or the injected RST has run
constexpr uint8_t kInterruptsOpen = 1;    // EI, or reset: a due interrupt is accepted
constexpr uint8_t kInterruptPending = 2;  // PENDING_OPCODE runs in place of the next fetch

// INTERRUPT_DELAY: what holds an acceptance back while interrupts are open.
constexpr uint8_t kDelayNone = 0;     // nothing holds a due interrupt back
constexpr uint8_t kDelayBlocked = 1;  // DI, or an acceptance; lasts until the next EI
constexpr uint8_t kDelayAfterEi = 2;  // EI has just run: one more instruction runs first

// Cycles of each opcode; a taken conditional call or return adds 6 more (core/cycles.cpp).
extern const uint8_t CYCLE_TABLE[256];

// Processor reset: registers, interrupt machinery, RAM 0x2000-0xFFFF cleared; the ROM stays.
// The cycles run since power-on go on counting.
void reset8080a();

// Reset, then the run loop forever, with the cabinet's own flag rules.
[[noreturn]] void main8080a();

// ---- Power-on and the saved board (core/processor.cpp) ----
// The processor as the board's power brings it up: the reset, no interrupt ever accepted
// (PENDING_OPCODE 0) and no cycle run. Like the reset it leaves the ROM region alone, so it may run
// before the ROM set is loaded or after.
void powerOn8080a();

// The processor's section of a saved board: A F BC DE HL SP PC CYCLE_COUNT INTERRUPT_STATE
// INTERRUPT_DELAY FRAME_HALF PENDING_OPCODE, then the whole of MEMORY, then the 64-bit count of
// cycles run and a byte whose bit 0 is CYCLES_FROM_RESTORE. Version 1 of the file ended the
// section with MEMORY: its count is then counted from the restore.
constexpr uint32_t kProcessorStateBytes = 18 + kMemorySize + 8 + 1;
constexpr uint32_t kFirstProcessorStateBytes = 18 + kMemorySize;  // version 1
// Its fields, listed once for the save, the restore and the history (fields.h).
extern const struct StateOwner kProcessorState;

// The two flag models. The cabinet's rules are what the program runs; Intel silicon's rules
// differ in four places (AC of subtractions and ANA, DCR's AC, DAA) and serve the exercisers.
enum class FlagRules { kCabinet, kSilicon };

// Runs passes of the run loop (fetch or injected opcode, EI delay, timing, execute, interrupt
// check) until `passes` have run, Stop8080a was called, or a pass ends with CYCLE_COUNT at
// `until` or more; returns the passes run. The globals hold the whole state whenever it returns
// and whenever it calls out. A run that needs only to stay short (say, below a half-frame)
// is cheapest bounded by `until`: a pass count it reaches by narrowing in.
constexpr uint32_t kAnyCount = 0x10000;  // an `until` no 16-bit count reaches
template <FlagRules kRules>
uint64_t Run8080a(uint64_t passes, uint32_t until = kAnyCount);

// Asked from inside a call out (a port handler, say): the current pass is the last one.
void Stop8080a();

// ---- Armed runs: the debugger's breakpoints and watches (core/run8080a.cpp) ----
// A map of the address space, marked by the debugger: an armed run stops before a pass that
// fetches its opcode at a kStopFetch address, or may read a kStopRead byte or write a kStopWrite
// byte as data, and before every injected RST and every opcode the processor refuses. A
// conditional call or return counts as taken. The cabinet's own runs never look at the map.
constexpr uint8_t kStopFetch = 1;
constexpr uint8_t kStopRead = 2;
constexpr uint8_t kStopWrite = 4;
extern uint8_t STOP_MAP[kMemorySize];
extern bool ARMED_STOPPED;  // the last armed run ended before such a pass, which it did not run

// Run8080a with the cabinet's flag rules, that also ends before a pass the map marks as above,
// the first one included: it may run none. Without `data` it looks only at the fetches, for a
// run with no byte marked for reads or writes.
uint64_t RunArmed8080a(uint64_t passes, bool data, uint32_t until = kAnyCount);

// ---- Provided by the board (or by a tool or test linking its own stand-ins) ----
uint8_t input8080a(uint8_t port);               // IN port: the value read
void output8080a(uint8_t port, uint8_t value);  // OUT port, value of A
void UpdateScreen(const uint8_t* video_ram);    // paces to real time, then draws a frame
void CleanUp();                                 // the exit path: frees the surface, exits with 1
