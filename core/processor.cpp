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

// A section read but not yet checked; the board takes it only once every section has passed.
struct ProcessorState {
  uint8_t a, f;
  uint16_t bc, de, hl, sp, pc, cycle_count;
  uint8_t interrupt_state, interrupt_delay, frame_half, pending_opcode;
  uint8_t memory[kMemorySize];
  uint64_t cycles_run;
  uint8_t cycles_mark;  // bit 0: counted from a restore
};
ProcessorState staged;

std::string hex_byte(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

void saveState8080a(std::string& out) {
  PutByte(out, A), PutByte(out, F);
  PutWord(out, BC), PutWord(out, DE), PutWord(out, HL);
  PutWord(out, SP), PutWord(out, PC), PutWord(out, CYCLE_COUNT);
  PutByte(out, INTERRUPT_STATE), PutByte(out, INTERRUPT_DELAY);
  PutByte(out, FRAME_HALF), PutByte(out, PENDING_OPCODE);
  PutBytes(out, MEMORY, kMemorySize);
  PutQuad(out, CyclesRun8080a());
  PutByte(out, CYCLES_FROM_RESTORE ? 1 : 0);
}

void stageFirstState8080a(const uint8_t* fields) {
  staged.a = TakeByte(fields), staged.f = TakeByte(fields);
  staged.bc = TakeWord(fields), staged.de = TakeWord(fields), staged.hl = TakeWord(fields);
  staged.sp = TakeWord(fields), staged.pc = TakeWord(fields);
  staged.cycle_count = TakeWord(fields);
  staged.interrupt_state = TakeByte(fields), staged.interrupt_delay = TakeByte(fields);
  staged.frame_half = TakeByte(fields), staged.pending_opcode = TakeByte(fields);
  TakeBytes(fields, staged.memory, kMemorySize);
  // The file does not hold the cycles run: they are counted from here.
  staged.cycles_run = 0;
  staged.cycles_mark = 1;
}

void stageState8080a(const uint8_t* fields) {
  stageFirstState8080a(fields);
  fields += kFirstProcessorStateBytes;
  staged.cycles_run = TakeQuad(fields);
  staged.cycles_mark = TakeByte(fields);
}

std::string checkState8080a() {
  const ProcessorState& s = staged;
  // Bits 1, 3 and 5 of F are wired to 1, 0 and 0: no instruction can set them otherwise.
  if ((s.f & 0x2A) != kFlagAlwaysOne) return "F=" + hex_byte(s.f) + ", its fixed bits wrong";
  if (s.interrupt_state > kInterruptPending) {
    return "interrupt state " + std::to_string(s.interrupt_state);
  }
  if (s.interrupt_delay > kDelayAfterEi) {
    return "interrupt delay " + std::to_string(s.interrupt_delay);
  }
  // Only the two video interrupts are ever injected. Before the first one the pending opcode is
  // still power-on's 0, and then nothing may be pending.
  const bool rst = s.pending_opcode == kOpcodeRst1 || s.pending_opcode == kOpcodeRst2;
  if (!rst && (s.pending_opcode != 0 || s.interrupt_state == kInterruptPending)) {
    return "pending opcode " + hex_byte(s.pending_opcode);
  }
  if (s.cycles_mark > 1) return "cycles run marked " + hex_byte(s.cycles_mark);
  return "";
}

void applyState8080a() {
  A = staged.a, F = staged.f;
  BC = staged.bc, DE = staged.de, HL = staged.hl, SP = staged.sp, PC = staged.pc;
  CYCLE_COUNT = staged.cycle_count;
  INTERRUPT_STATE = staged.interrupt_state, INTERRUPT_DELAY = staged.interrupt_delay;
  FRAME_HALF = staged.frame_half, PENDING_OPCODE = staged.pending_opcode;
  std::memcpy(MEMORY, staged.memory, kMemorySize);
  CYCLES_BEFORE_COUNT = staged.cycles_run - staged.cycle_count;
  CYCLES_FROM_RESTORE = staged.cycles_mark & 1;
}
