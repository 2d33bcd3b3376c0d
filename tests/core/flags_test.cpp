// F after the arithmetic, logic, rotate and decimal-adjust rules, under both flag models.
// F starts at 0x02 unless a case says otherwise; expected bytes include the fixed bit 1.
#include <gtest/gtest.h>

#include "standins.h"

namespace {

// Short names let a row spell out its expected F as a sum of bits. ONE is the fixed bit 1, present
// in every expected byte: 0xD7 is all five flags plus ONE, while 0x02 is ONE with every flag
// clear.
constexpr uint8_t S = kFlagS, Z = kFlagZ, AC = kFlagAC, P = kFlagP, CY = kFlagCY, ONE = 0x02;

// The flag model is a template argument of the core, fixed at compile time, so a model held in a
// variable has to pick between the two instantiations here. Each call runs one instruction and
// leaves PC on the next, which lets a test step through a short program.
uint64_t Step(FlagRules rules) {
  return rules == FlagRules::kCabinet ? Run8080a<FlagRules::kCabinet>(1)
                                      : Run8080a<FlagRules::kSilicon>(1);
}

struct FlagCase {
  const char* name;
  uint8_t opcode;  // operand in B for the register forms
  // The starting F matters as much as the operands: CY feeds ADC, SBB and the rotates through
  // carry, AC and CY steer DAA, and 0xD7 shows which flags an instruction clears and which it
  // leaves.
  uint8_t a, b, f;
  // One value serves both models, so a row fits only where they agree on A; DAA of FA, where they
  // do not, has its own test below.
  uint8_t want_a;
  uint8_t want_f_cabinet;
  // For SUB 10-01 the chip adds 0x10 + 0xFE + 1: the low nibbles give 0 + 0xE + 1 = 0xF with no
  // carry, so AC stays clear, while the cabinet column sets AC for the borrow.
  uint8_t want_f_silicon;
};

// The silicon column differs where the chip's complement addition gives AC the carry sense,
// where ANA sets AC from bit 3 of A | v, and where DAA adjusts in one step.
const FlagCase kCases[] = {
    {"ADD 3E+3E sets AC, five bits clear P", 0x80, 0x3E, 0x3E, ONE, 0x7C, ONE | AC, ONE | AC},
    {"ADD 80+80 carries out to zero", 0x80, 0x80, 0x80, ONE, 0x00, ONE | Z | P | CY,
     ONE | Z | P | CY},
    {"ADC FF+00+CY carries through both nibbles", 0x88, 0xFF, 0x00, ONE | CY, 0x00,
     ONE | Z | AC | P | CY, ONE | Z | AC | P | CY},
    {"SUB 00-01 borrows from both", 0x90, 0x00, 0x01, ONE, 0xFF, ONE | S | AC | P | CY,
     ONE | S | P | CY},
    {"SUB 10-01 borrows from the low nibble", 0x90, 0x10, 0x01, ONE, 0x0F, ONE | AC | P, ONE | P},
    {"SBB 10-01-CY", 0x98, 0x10, 0x01, ONE | CY, 0x0E, ONE | AC, ONE},
    {"SBB A with CY", 0x9F, 0x37, 0x00, ONE | CY, 0xFF, ONE | S | AC | P | CY, ONE | S | P | CY},
    {"SBB A without CY", 0x9F, 0x37, 0x00, ONE, 0x00, ONE | Z | P, ONE | Z | AC | P},
    {"CMP 00 with 90 borrows, A kept", 0xB8, 0x00, 0x90, ONE, 0x00, ONE | CY, ONE | AC | CY},
    {"CMP 90 with 10", 0xB8, 0x90, 0x10, ONE, 0x90, ONE | S, ONE | S | AC},
    {"CMP of equal values", 0xB8, 0x42, 0x42, ONE, 0x42, ONE | Z | P, ONE | Z | AC | P},
    {"CMP A", 0xBF, 0x42, 0x00, 0xD7, 0x42, ONE | Z | P, ONE | Z | AC | P},
    {"SUB A from F=D7", 0x97, 0x5A, 0x00, 0xD7, 0x00, ONE | Z | P, ONE | Z | AC | P},
    {"XRA A from F=D7", 0xAF, 0x5A, 0x00, 0xD7, 0x00, ONE | Z | P, ONE | Z | P},
    {"ANA 08 with 08 clears CY (and AC on the cabinet)", 0xA0, 0x08, 0x08, ONE | AC | CY, 0x08, ONE,
     ONE | AC},
    {"ORA 03 with 00", 0xB0, 0x03, 0x00, ONE, 0x03, ONE | P, ONE | P},
    {"INR FF keeps CY", 0x3C, 0xFF, 0x00, ONE | CY, 0x00, ONE | Z | AC | P | CY,
     ONE | Z | AC | P | CY},
    {"INR 0F carries into bit 4", 0x3C, 0x0F, 0x00, ONE, 0x10, ONE | AC, ONE | AC},
    {"DCR 00 borrows from bit 4", 0x3D, 0x00, 0x00, ONE, 0xFF, ONE | S | AC | P, ONE | S | P},
    {"DCR 10 borrows from bit 4", 0x3D, 0x10, 0x00, ONE, 0x0F, ONE | AC | P, ONE | P},
    {"DCR 01 keeps CY", 0x3D, 0x01, 0x00, ONE | CY, 0x00, ONE | Z | P | CY, ONE | Z | AC | P | CY},
    {"RLC 80", 0x07, 0x80, 0x00, ONE, 0x01, ONE | CY, ONE | CY},
    {"RAL 80 with CY", 0x17, 0x80, 0x00, ONE | CY, 0x01, ONE | CY, ONE | CY},
    {"RRC 01", 0x0F, 0x01, 0x00, ONE, 0x80, ONE | CY, ONE | CY},
    {"RAR 01 leaves Z as it was", 0x1F, 0x01, 0x00, ONE | Z, 0x00, ONE | Z | CY, ONE | Z | CY},
    {"DAA after 99+01", 0x27, 0x9A, 0x00, ONE, 0x00, ONE | Z | AC | P | CY, ONE | Z | AC | P | CY},
    {"DAA after 80+90 keeps CY", 0x27, 0x10, 0x00, ONE | CY, 0x70, ONE | CY, ONE | CY},
    {"DAA after 99+99", 0x27, 0x32, 0x00, ONE | AC | CY, 0x98, ONE | S | CY, ONE | S | CY},
    {"DAA of 0F", 0x27, 0x0F, 0x00, ONE, 0x15, ONE | AC, ONE | AC},
    {"DAA of 03 with AC", 0x27, 0x03, 0x00, ONE | AC, 0x09, ONE | P, ONE | P},
    {"DAA of 99 without CY: both digits are decimal, nothing changes", 0x27, 0x99, 0x00, ONE, 0x99,
     ONE | S | P, ONE | S | P},
    {"DAA of 9F without CY: the low digit's carry makes the high digit A, which adjusts too", 0x27,
     0x9F, 0x00, ONE, 0x05, ONE | AC | P | CY, ONE | AC | P | CY},
    {"CMA changes no flag", 0x2F, 0x5A, 0x00, 0xD7, 0xA5, 0xD7, 0xD7},
    {"STC", 0x37, 0x00, 0x00, ONE | Z, 0x00, ONE | Z | CY, ONE | Z | CY},
    {"CMC", 0x3F, 0x00, 0x00, ONE | S | CY, 0x00, ONE | S, ONE | S},
};

TEST(Flags, EveryRuleUnderBothModels) {
  for (FlagRules rules : {FlagRules::kCabinet, FlagRules::kSilicon}) {
    for (const FlagCase& c : kCases) {
      LoadProgram({c.opcode});
      A = c.a;
      B() = c.b;
      F = c.f;
      Step(rules);
      bool cabinet = rules == FlagRules::kCabinet;
      SCOPED_TRACE(::testing::Message() << c.name << (cabinet ? " (cabinet)" : " (silicon)"));
      EXPECT_EQ(A, c.want_a);
      // The whole byte is compared, so a flag the instruction should have left alone fails the row
      // just as a wrongly computed one does.
      EXPECT_EQ(F, cabinet ? c.want_f_cabinet : c.want_f_silicon);
    }
  }
}

// The cabinet's two-step adjust and the chip's one-step adjust part ways on FA: the cabinet
// drops the carry of its low step and never reaches the high one.
TEST(Flags, DaaOfFaDiffersBetweenModels) {
  LoadProgram({0x27});
  A = 0xFA;
  Step(FlagRules::kCabinet);
  // The low digit A is over 9, so 6 is added: 0xFA + 0x06 wraps to 0x00. The high digit is now 0
  // and needs no adjusting, which leaves CY clear.
  EXPECT_EQ(A, 0x00);
  EXPECT_EQ(F, ONE | Z | AC | P);

  // The first step moved PC past the DAA and changed A, so both are set up afresh for the second
  // model.
  LoadProgram({0x27});
  A = 0xFA;
  Step(FlagRules::kSilicon);
  // Both digits are judged from the original 0xFA, so 0x66 is added at once: 0xFA + 0x66 = 0x160,
  // giving 0x60 with CY set.
  EXPECT_EQ(A, 0x60);
  EXPECT_EQ(F, ONE | AC | P | CY);
}

TEST(Flags, MemoryFormsTakeTheirFlagsFromTheByteWritten) {
  LoadProgram({0x34, 0x35, 0x35});  // INR M; DCR M; DCR M
  HL = 0x3000;
  MEMORY[0x3000] = 0x0F;
  Step(FlagRules::kCabinet);
  EXPECT_EQ(MEMORY[0x3000], 0x10);
  EXPECT_EQ(F, ONE | AC);
  Step(FlagRules::kCabinet);
  EXPECT_EQ(MEMORY[0x3000], 0x0F);
  EXPECT_EQ(F, ONE | AC | P);
  Step(FlagRules::kCabinet);
  // 0x0F - 1 needs no borrow and 0x0E has three bits set, so the AC and P left by the previous
  // step must both go.
  EXPECT_EQ(MEMORY[0x3000], 0x0E);
  EXPECT_EQ(F, ONE);
}

TEST(Flags, DadCarriesOutOfBit15Only) {
  LoadProgram({0x09, 0x29});  // DAD B; DAD H
  HL = 0xFFFF;
  BC = 0x0001;
  F = ONE | Z;
  Step(FlagRules::kCabinet);
  EXPECT_EQ(HL, 0x0000);
  EXPECT_EQ(F, ONE | Z | CY);
  // Doubling 0x4001 carries into bit 15 but not out of it, so the CY left by the first DAD must be
  // cleared. Z stays set although 0x8002 is not zero, and S stays clear although its top bit is
  // set: DAD touches CY alone.
  HL = 0x4001;
  Step(FlagRules::kCabinet);
  EXPECT_EQ(HL, 0x8002);
  EXPECT_EQ(F, ONE | Z);
}

TEST(Flags, PopPswForcesTheFixedBitsAndPushKeepsF) {
  struct {
    uint8_t popped, want_f;
  } cases[] = {{0xFF, 0xD7}, {0x00, 0x02}, {0x28, 0x02}, {0xD5, 0xD7}};
  for (auto c : cases) {
    LoadProgram({0xF1});  // POP PSW
    SP = 0x3000;
    MEMORY[0x3000] = c.popped;
    MEMORY[0x3001] = 0x12;
    Step(FlagRules::kCabinet);
    EXPECT_EQ(F, c.want_f) << "popped " << int(c.popped);
    EXPECT_EQ(A, 0x12);
  }

  LoadProgram({0xF5, 0xF1});  // PUSH PSW; POP PSW
  A = 0x9C;
  // 0x97 already has bit 1 set and bits 3 and 5 clear, so the round trip must return it unchanged.
  F = 0x97;
  Step(FlagRules::kCabinet);
  EXPECT_EQ(MEMORY[0x23FF], 0x9C);  // A above F
  EXPECT_EQ(MEMORY[0x23FE], 0x97);
  // Both registers are overwritten between the push and the pop, so the final checks can pass only
  // if the values came back from the stack.
  A = 0;
  F = ONE;
  Step(FlagRules::kCabinet);
  EXPECT_EQ(A, 0x9C);
  EXPECT_EQ(F, 0x97);
}

}  // namespace
