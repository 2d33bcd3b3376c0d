// The processor's state, its reset and power-on, and its section of a saved board.
#include <cstdio>
#include <cstring>

#include "fields.h"
#include "i8080.h"

uint8_t A;
uint8_t F = kFlagAlwaysOne;
uint16_t BC;
uint16_t DE;
uint16_t HL;
uint16_t SP = kStackTop;
uint16_t PC;

uint8_t MEMORY[kMemorySize];

uint16_t CYCLE_COUNT;
uint8_t INTERRUPT_STATE = kInterruptsOpen;
uint8_t INTERRUPT_DELAY = kDelayNone;
uint8_t FRAME_HALF;
uint8_t PENDING_OPCODE;
uint64_t CYCLES_BEFORE_COUNT;
bool CYCLES_FROM_RESTORE;

void reset8080a() {
  // Interrupts come out of reset open: the first half-frame interrupt arrives on time even
  // if the program never executes EI.
  INTERRUPT_STATE = kInterruptsOpen;
  FRAME_HALF = 0;
  INTERRUPT_DELAY = kDelayNone;
  CYCLES_BEFORE_COUNT += CYCLE_COUNT;  // the count starts again; the cycles run stay run
  CYCLE_COUNT = 0;

  SP = kStackTop;
  PC = 0;
  F = kFlagAlwaysOne;
  A = 0;
  BC = DE = HL = 0;

  // RAM and everything above it is cleared; the ROM set stays as loaded.
  std::memset(MEMORY + kRomSize, 0, kMemorySize - kRomSize);
}

void main8080a() {
  reset8080a();
  for (;;) Run8080a<FlagRules::kCabinet>(UINT64_MAX);
}

void powerOn8080a() {
  reset8080a();
  // The one field the reset keeps: at power-on no interrupt has ever been accepted.
  PENDING_OPCODE = 0;
  CYCLES_BEFORE_COUNT = 0;
  CYCLES_FROM_RESTORE = false;
}

// ---- The processor's section of a saved board ----

namespace {

uint64_t cycles_run;  // CyclesRun8080a() as the section holds it: the run loop keeps it in two

std::string hex_byte(uint64_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", unsigned(value & 0xFF));
  return text;
}

const StateField kProcessorFields[] = {
    Saved(A),
    Saved(F),
    Saved(BC),
    Saved(DE),
    Saved(HL),
    Saved(SP),
    Saved(PC),
    Saved(CYCLE_COUNT),
    Saved(INTERRUPT_STATE, kInterruptPending, "interrupt state", Shown::kDecimal),
    Saved(INTERRUPT_DELAY, kDelayAfterEi, "interrupt delay", Shown::kDecimal),
    Saved(FRAME_HALF),
    Saved(PENDING_OPCODE),
    Saved(MEMORY),
    // Version 1 did not hold the cycles run: they are counted from the restore.
    {&cycles_run, sizeof cycles_run, 1, UINT64_MAX, "", Shown::kNot, 2, 0},
    {&CYCLES_FROM_RESTORE, 1, 1, 1, "cycles run marked", Shown::kHexByte, 2, 1},
};
static_assert(sizeof CYCLES_FROM_RESTORE == 1, "kept as the byte the section holds");

std::string check_processor(const StagedFields& staged) {
  // Bits 1, 3 and 5 of F are wired to 1, 0 and 0: no instruction can set them otherwise.
  const uint64_t f = staged(&F);
  if ((f & 0x2A) != kFlagAlwaysOne) return "F=" + hex_byte(f) + ", its fixed bits wrong";
  // Only the two video interrupts are ever injected. Before the first one the pending opcode is
  // still power-on's 0, and then nothing may be pending.
  const uint64_t pending = staged(&PENDING_OPCODE);
  const bool rst = pending == kOpcodeRst1 || pending == kOpcodeRst2;
  if (!rst && (pending != 0 || staged(&INTERRUPT_STATE) == kInterruptPending)) {
    return "pending opcode " + hex_byte(pending);
  }
  return "";
}

void take_cycles_run() { cycles_run = CyclesRun8080a(); }
void put_cycles_run() { CYCLES_BEFORE_COUNT = cycles_run - CYCLE_COUNT; }

}  // namespace

const StateOwner kProcessorState = {kProcessorFields, std::size(kProcessorFields), check_processor,
                                    take_cycles_run, put_cycles_run};
