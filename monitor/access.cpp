// The bytes of memory each pass reads and writes as data, worked out from the opcode about to run
// and the registers before it, so that watches need no hook in the processor: a store writes
// its address, a push the two bytes below SP, a call or an injected RST its return address
// there, a pop or a return reads the two at SP. Instruction fetches, operands included, are not
// data reads.
#include "engine.h"
#include "i8080.h"

namespace {

// The condition of Jcc, Ccc and Rcc, in bits 3-5 of the opcode: NZ Z NC C PO PE P M.
bool ConditionHolds(uint8_t op) {
  static constexpr uint8_t kFlag[4] = {kFlagZ, kFlagCY, kFlagP, kFlagS};
  const int condition = (op >> 3) & 7;
  const bool set = (F & kFlag[condition >> 1]) != 0;
  return (condition & 1) ? set : !set;
}

uint16_t Operand16() { return uint16_t(MEMORY[uint16_t(PC + 1)] | MEMORY[uint16_t(PC + 2)] << 8); }

void Read(PassAccess& access, uint16_t address) { access.read[access.reads++] = address; }
void Write(PassAccess& access, uint16_t address) { access.write[access.writes++] = address; }
void ReadWord(PassAccess& access, uint16_t address) {
  Read(access, address);
  Read(access, uint16_t(address + 1));
}
void WriteWord(PassAccess& access, uint16_t address) {
  Write(access, address);
  Write(access, uint16_t(address + 1));
}

}  // namespace

PassAccess AccessOfNextPass() {
  PassAccess access;
  if (INTERRUPT_STATE == kInterruptPending) {  // the injected RST pushes the PC it interrupts
    WriteWord(access, uint16_t(SP - 2));
    return access;
  }
  const uint8_t op = MEMORY[PC];
  // MOV r,M and the arithmetic and logic on M read the byte at HL; MOV M,r writes it.
  if (op >= 0x40 && op <= 0x7F && op != 0x76) {
    if ((op & 0x07) == 6) Read(access, HL);
    if ((op & 0x38) == 0x30) Write(access, HL);
    return access;
  }
  if (op >= 0x80 && op <= 0xBF) {
    if ((op & 0x07) == 6) Read(access, HL);
    return access;
  }
  switch (op) {
    case 0x34:  // INR M
    case 0x35:  // DCR M
      Read(access, HL);
      Write(access, HL);
      break;
    case 0x36:  // MVI M
      Write(access, HL);
      break;
    case 0x0A:  // LDAX B
      Read(access, BC);
      break;
    case 0x1A:  // LDAX D
      Read(access, DE);
      break;
    case 0x02:  // STAX B
      Write(access, BC);
      break;
    case 0x12:  // STAX D
      Write(access, DE);
      break;
    case 0x3A:  // LDA
      Read(access, Operand16());
      break;
    case 0x32:  // STA
      Write(access, Operand16());
      break;
    case 0x2A:  // LHLD
      ReadWord(access, Operand16());
      break;
    case 0x22:  // SHLD
      WriteWord(access, Operand16());
      break;
    case 0xE3:  // XTHL
      ReadWord(access, SP);
      WriteWord(access, SP);
      break;
    case 0xC5:  // PUSH B, D, H, PSW
    case 0xD5:
    case 0xE5:
    case 0xF5:
    case 0xCD:  // CALL
      WriteWord(access, uint16_t(SP - 2));
      break;
    case 0xC1:  // POP B, D, H, PSW
    case 0xD1:
    case 0xE1:
    case 0xF1:
    case 0xC9:  // RET
      ReadWord(access, SP);
      break;
    default:
      if ((op & 0xC7) == 0xC7) {  // RST n
        WriteWord(access, uint16_t(SP - 2));
      } else if ((op & 0xC7) == 0xC4 && ConditionHolds(op)) {  // Ccc, taken
        WriteWord(access, uint16_t(SP - 2));
      } else if ((op & 0xC7) == 0xC0 && ConditionHolds(op)) {  // Rcc, taken
        ReadWord(access, SP);
      }
      break;
  }
  return access;
}
