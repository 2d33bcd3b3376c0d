// The disassembler against the two things it must agree with: the project's assembler, which
// must turn every line it writes back into the very bytes it read, and the core, whose PC must
// advance by the length it gives. One table, made by one generator, serves both.
#include "disasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standins.h"
#include "support.h"

namespace {

struct Case {
  uint16_t address;  // where it lies in the assembled table, and where the core runs it
  std::vector<uint8_t> bytes;
  std::string text;   // as the disassembler writes it
  bool runs_through;  // an instance whose transfer, if any, lands on the next instruction
};

bool Transfers(uint8_t op) {  // JMP, Jcc, CALL, Ccc: the operand is where PC goes
  return op == 0xC3 || op == 0xCD || (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4;
}

// Every opcode, each operand that formats differently (zero, a letter first, all ones), and
// for the transfers one instance aimed at the next instruction.
std::vector<Case> Table() {
  std::vector<Case> table;
  uint16_t address = 0;
  uint8_t memory[3];
  for (int op = 0; op < 256; ++op) {
    memory[0] = uint8_t(op);
    memory[1] = memory[2] = 0;
    const int length = Decode8080a(memory, 0).length;
    std::vector<uint32_t> operands = {0};
    if (length == 2) operands = {0x00, 0x5A, 0xA5, 0xFF};
    if (length == 3) operands = {0x0000, 0x1234, 0xABCD, 0xFFFF, 0x10000 /* the next one */};
    for (uint32_t operand : operands) {
      if (operand == 0x10000) operand = uint16_t(address + length);
      Case c{address,
             {uint8_t(op)},
             "",
             length < 3 || !Transfers(uint8_t(op)) || operand == uint16_t(address + length)};
      if (length >= 2) c.bytes.push_back(uint8_t(operand));
      if (length == 3) c.bytes.push_back(uint8_t(operand >> 8));
      std::memcpy(memory, c.bytes.data(), c.bytes.size());
      c.text = Format8080a(Decode8080a(memory, 0));
      table.push_back(c);
      address = uint16_t(address + length);
    }
  }
  return table;
}

TEST(Disassembler, EveryOpcodeAssemblesBackToItsBytes) {
  const std::vector<Case> table = Table();
  test_support::ScratchFolder folder;
  std::ofstream source(folder.path() / "table.a80");
  std::vector<uint8_t> expected;
  for (const Case& c : table) {
    source << "        " << c.text << "\n";
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
  }
  source.close();
  ASSERT_LE(expected.size(), 0x800u) << "the table must fit the first ROM image";

  const std::string out = test_support::Shell(
      std::string(NODE_EXECUTABLE) + " " + ASMROM + " " + (folder.path() / "table.a80").string() +
      " " + folder.path().string() + " table 2>&1 && echo assembled");
  ASSERT_NE(out.find("assembled"), std::string::npos) << out;
  const std::string image = test_support::Slurp(folder.path() / "table.h");
  ASSERT_EQ(image.size(), 0x800u);
  for (const Case& c : table) {
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      ASSERT_EQ(uint8_t(image[c.address + i]), c.bytes[i])
          << "\"" << c.text << "\" at " << std::hex << c.address;
    }
  }
  EXPECT_EQ(image.find_first_not_of('\0', expected.size()), std::string::npos)
      << "the assembler wrote more than the table";
}

TEST(Disassembler, LengthIsHowFarTheCoreMovesPC) {
  for (const Case& c : Table()) {
    const uint8_t op = c.bytes[0];
    if (Undocumented8080a(op) || !c.runs_through) continue;
    SCOPED_TRACE(c.text);
    LoadProgram({}, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), MEMORY + c.address);
    PC = c.address;
    const uint16_t next = uint16_t(c.address + c.bytes.size());
    // Returns come back to the next instruction; PCHL goes there; no interrupt is taken.
    SP = 0x3000;
    MEMORY[0x3000] = uint8_t(next);
    MEMORY[0x3001] = uint8_t(next >> 8);
    HL = next;
    INTERRUPT_STATE = kInterruptsClosed;
    INTERRUPT_DELAY = kDelayBlocked;
    ASSERT_EQ(Run8080a<FlagRules::kCabinet>(1), 1u);
    if ((op & 0xC7) == 0xC7) {  // RST n: the address it pushes is the next instruction's
      EXPECT_EQ(PC, op & 0x38);
      EXPECT_EQ(MEMORY[SP] | MEMORY[uint16_t(SP + 1)] << 8, next);
    } else {
      EXPECT_EQ(PC, next);
    }
  }
}

TEST(Disassembler, UndocumentedOpcodesAreDataAndLabelsNameWords) {
  const uint8_t undocumented[] = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30,
                                  0x38, 0xCB, 0xD9, 0xDD, 0xED, 0xFD};
  for (uint8_t op : undocumented) {
    const uint8_t memory[3] = {op, 0x34, 0x12};
    const Instruction8080a in = Decode8080a(memory, 0);
    EXPECT_FALSE(in.documented);
    EXPECT_EQ(in.length, 1);
    char text[8];
    std::snprintf(text, sizeof text, "DB %02XH", op);
    EXPECT_EQ(Format8080a(in), op >= 0xA0 ? "DB 0" + std::string(text + 3) : text);
  }
  // A word is offered to the namer; a byte never is.
  const auto name = [](uint16_t value) -> const char* {
    return value == 0x1234 ? "PLACE" : nullptr;
  };
  const uint8_t call[3] = {0xCD, 0x34, 0x12}, other[3] = {0xCD, 0x35, 0x12}, mvi[2] = {0x3E, 0x34};
  EXPECT_EQ(Format8080a(Decode8080a(call, 0), name), "CALL PLACE");
  EXPECT_EQ(Format8080a(Decode8080a(other, 0), name), "CALL 1235H");
  EXPECT_EQ(Format8080a(Decode8080a(mvi, 0), name), "MVI A,34H");
  // Operands wrap at the top of memory as the processor reads them.
  std::vector<uint8_t> memory(0x10000, 0);
  memory[0xFFFF] = 0xC3, memory[0x0000] = 0x78, memory[0x0001] = 0x56;
  EXPECT_EQ(Format8080a(Decode8080a(memory.data(), 0xFFFF)), "JMP 5678H");
}

}  // namespace
