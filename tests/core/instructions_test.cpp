// Timing of the conditional transfers, 16-bit wrap-around, port call-outs and the
// undocumented opcodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "standins.h"

namespace {

uint64_t Passes(uint64_t passes) { return Run8080a<FlagRules::kCabinet>(passes); }

uint16_t Word(uint16_t address) {
  return uint16_t(MEMORY[address] | MEMORY[uint16_t(address + 1)] << 8);
}

// Condition field CCC and an F that makes it hold, and one that makes it fail.
struct Condition {
  const char* name;
  uint8_t ccc;
  uint8_t holds, fails;
};
const Condition kConditions[] = {
    {"NZ", 0, 0x02, 0x42}, {"Z", 1, 0x42, 0x02},  {"NC", 2, 0x02, 0x03}, {"C", 3, 0x03, 0x02},
    {"PO", 4, 0x02, 0x06}, {"PE", 5, 0x06, 0x02}, {"P", 6, 0x02, 0x82},  {"M", 7, 0x82, 0x02},
};

TEST(Instructions, ConditionalTransfersTimingAndTargets) {
  for (const Condition& c : kConditions) {
    for (bool taken : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (taken ? " taken" : " not taken"));
      uint8_t f = taken ? c.holds : c.fails;

      LoadProgram({uint8_t(0xC2 | c.ccc << 3), 0x34, 0x12}, 0x1000);  // Jcc 1234
      F = f;
      Passes(1);
      EXPECT_EQ(CYCLE_COUNT, 10);
      EXPECT_EQ(PC, taken ? 0x1234 : 0x1003);

      LoadProgram({uint8_t(0xC4 | c.ccc << 3), 0x00, 0x20}, 0x1000);  // Ccc 2000
      F = f;
      Passes(1);
      EXPECT_EQ(CYCLE_COUNT, taken ? 17 : 11);
      EXPECT_EQ(PC, taken ? 0x2000 : 0x1003);
      EXPECT_EQ(SP, taken ? 0x23FE : 0x2400);
      if (taken) {
        EXPECT_EQ(Word(0x23FE), 0x1003);
      }

      LoadProgram({uint8_t(0xC0 | c.ccc << 3)}, 0x1000);  // Rcc
      SP = 0x3000;
      MEMORY[0x3000] = 0x78;
      MEMORY[0x3001] = 0x56;
      F = f;
      Passes(1);
      EXPECT_EQ(CYCLE_COUNT, taken ? 11 : 5);
      EXPECT_EQ(PC, taken ? 0x5678 : 0x1001);
      EXPECT_EQ(SP, taken ? 0x3002 : 0x3000);
    }
  }
}

TEST(Instructions, CallAndRst) {
  LoadProgram({0xCD, 0x00, 0x20}, 0x1000);  // CALL 2000
  Passes(1);
  EXPECT_EQ(MEMORY[0x23FF], 0x10);
  EXPECT_EQ(MEMORY[0x23FE], 0x03);
  EXPECT_EQ(SP, 0x23FE);
  EXPECT_EQ(PC, 0x2000);
  EXPECT_EQ(CYCLE_COUNT, 17);

  LoadProgram({0xFF}, 0x1234);  // RST 7
  Passes(1);
  EXPECT_EQ(Word(SP), 0x1235);
  EXPECT_EQ(PC, 0x0038);
  EXPECT_EQ(CYCLE_COUNT, 11);
}

TEST(Instructions, AddressesWrapAt64K) {
  // PUSH B with SP = 0001: B to 0000, C to FFFF.
  LoadProgram({0xC5, 0xD1});  // PUSH B; POP D
  SP = 0x0001;
  BC = 0xABCD;
  Passes(1);
  EXPECT_EQ(MEMORY[0x0000], 0xAB);
  EXPECT_EQ(MEMORY[0xFFFF], 0xCD);
  EXPECT_EQ(SP, 0xFFFF);
  PC = 0x0001;  // the push overwrote the program; POP D sits at 0001 again
  MEMORY[0x0001] = 0xD1;
  Passes(1);
  EXPECT_EQ(DE, 0xABCD);
  EXPECT_EQ(SP, 0x0001);

  LoadProgram({0x21}, 0xFFFE);  // LXI H at FFFE: low byte at FFFF, high byte at 0000
  MEMORY[0xFFFF] = 0x34;
  MEMORY[0x0000] = 0x12;
  Passes(1);
  EXPECT_EQ(HL, 0x1234);
  EXPECT_EQ(PC, 0x0001);

  LoadProgram({0x2A, 0xFF, 0xFF, 0x22, 0xFF, 0xFF}, 0x0100);  // LHLD FFFF; SHLD FFFF
  MEMORY[0xFFFF] = 0x78;
  MEMORY[0x0000] = 0x56;
  Passes(1);
  EXPECT_EQ(HL, 0x5678);
  HL = 0x9ABC;
  Passes(1);
  EXPECT_EQ(MEMORY[0xFFFF], 0xBC);
  EXPECT_EQ(MEMORY[0x0000], 0x9A);

  LoadProgram({0xE3}, 0x0100);  // XTHL with SP = FFFF
  SP = 0xFFFF;
  HL = 0x1122;
  MEMORY[0xFFFF] = 0x33;
  MEMORY[0x0000] = 0x44;
  Passes(1);
  EXPECT_EQ(HL, 0x4433);
  EXPECT_EQ(MEMORY[0xFFFF], 0x22);
  EXPECT_EQ(MEMORY[0x0000], 0x11);
  EXPECT_EQ(SP, 0xFFFF);
  EXPECT_EQ(CYCLE_COUNT, 18);

  LoadProgram({0x23, 0x3B}, 0x0100);  // INX H; DCX SP
  HL = 0xFFFF;
  SP = 0x0000;
  F = 0xD7;
  Passes(2);
  EXPECT_EQ(HL, 0x0000);
  EXPECT_EQ(SP, 0xFFFF);
  EXPECT_EQ(F, 0xD7);

  LoadProgram({0x00}, 0xFFFF);  // a NOP at the top: PC steps to 0000
  Passes(1);
  EXPECT_EQ(PC, 0x0000);
}

TEST(Instructions, PortsAreCalledWithTheirNumberAndA) {
  LoadProgram({0xDB, 0x01, 0x47, 0xD3, 0x03});  // IN 1; MOV B,A; OUT 3
  F = 0xD7;
  board::input = [](uint8_t port) { return uint8_t(0x80 | port); };
  Passes(1);
  EXPECT_EQ(A, 0x81);
  EXPECT_EQ(CYCLE_COUNT, 10);
  A = 0x12;
  Passes(2);
  ASSERT_EQ(board::writes.size(), 1u);
  EXPECT_EQ(board::writes[0].port, 3);
  EXPECT_EQ(board::writes[0].value, 0x12);
  EXPECT_EQ(F, 0xD7);
  EXPECT_EQ(CYCLE_COUNT, 10 + 5 + 10);
}

TEST(Instructions, StoresIntoTheRomRegionAreCarriedOut) {
  LoadProgram({0x3E, 0x99, 0x32, 0x00, 0x01});  // MVI A,99; STA 0100
  Passes(2);
  EXPECT_EQ(MEMORY[0x0100], 0x99);
  EXPECT_EQ(CYCLE_COUNT, 7 + 13);
}

// Standard output goes to standard error in the child, where the death test reads it.
void RunOpcode(uint8_t opcode) {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  LoadProgram({opcode});
  Passes(1);
  std::puts("still running");
}

TEST(Instructions, UndocumentedOpcodesEndTheProcessWithTheirLines) {
  struct {
    uint8_t opcode;
    const char* lines;
  } cases[] = {
      {0x08, "^Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x8\n$"},
      {0x10, "^Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x10\n$"},
      {0x18, "^Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x18\n$"},
      {0x20, "^Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x20\n$"},
      {0x28, "^Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x28\n$"},
      {0x30, "^Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x30\n$"},
      {0x38, "^Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x38\n$"},
      {0xCB, "^Unknown OPCODE 0xCB\n$"},
      {0xD9, "^Unknown OPCODE 0xD9\n$"},
      {0xDD, "^Unknown OPCODE 0xDD\n$"},
      {0xED, "^Unknown OPCODE 0xED\n$"},
      {0xFD, "^Unknown OPCODE 0xFD\n$"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (auto c : cases) {
    EXPECT_EXIT(RunOpcode(c.opcode), ::testing::ExitedWithCode(1), c.lines)
        << "opcode " << int(c.opcode);
  }
}

}  // namespace
