// The 8080A's instructions as text, in the assembler's own syntax: decoding reads memory and
// nothing else (never a port), and formatting is apart from it.
#pragma once

#include <cstdint>
#include <string>

// What follows the opcode byte.
enum class OperandKind : uint8_t { kNone, kByte, kWord };

struct Instruction8080a {
  uint8_t opcode;
  uint8_t length;  // 1 to 3 bytes; an undocumented opcode is one byte of data
  OperandKind operand_kind;
  bool documented;
  uint16_t operand;      // the byte, or the word (low byte first), after the opcode
  const char* mnemonic;  // the text before the operand: "MOV A,M", "MVI A,", "JMP ", "DB "
};

// The instruction at `address`; the operand bytes wrap at 0x10000 as the processor reads them.
Instruction8080a Decode8080a(const uint8_t* memory, uint16_t address);

// True for the twelve opcodes the processor does not run.
bool Undocumented8080a(uint8_t opcode);

// The assembler's text: "MVI A,0FFH", "JMP 1A2BH", "DB 08H". A 16-bit operand is first offered
// to `name`, which may return a label for it (or null).
std::string Format8080a(const Instruction8080a& instruction,
                        const char* (*name)(uint16_t value) = nullptr);
