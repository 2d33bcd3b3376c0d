// The instruction set as the data sheet encodes it: register fields DDD and SSS (B C D E H L M
// A), register pairs RP (B D H SP, PSW in PUSH and POP), conditions CCC (NZ Z NC C PO PE P M).
#include "disasm.h"

#include <array>
#include <cstdio>

namespace {

// The mnemonic carries its own trailing space or comma, so an operand can be appended as it is.
// The defaults let an entry given only its text stand for a documented one-byte instruction.
struct Entry {
  std::string mnemonic;
  OperandKind operand = OperandKind::kNone;
  bool documented = true;
};

constexpr const char* kRegisters[8] = {"B", "C", "D", "E", "H", "L", "M", "A"};
constexpr const char* kPairs[4] = {"B", "D", "H", "SP"};
constexpr const char* kStackPairs[4] = {"B", "D", "H", "PSW"};
constexpr const char* kConditions[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
constexpr const char* kAluOps[8] = {"ADD", "ADC", "SUB", "SBB", "ANA", "XRA", "ORA", "CMP"};
constexpr const char* kAluImmediates[8] = {"ADI", "ACI", "SUI", "SBI", "ANI", "XRI", "ORI", "CPI"};

// Works out all 256 entries from the opcode's bit fields. The top two bits choose one of four
// blocks; within the first and last, the low three bits choose the column.
std::array<Entry, 256> BuildTable() {
  std::array<Entry, 256> t;
  const auto byte = [](std::string m) { return Entry{std::move(m), OperandKind::kByte}; };
  const auto word = [](std::string m) { return Entry{std::move(m), OperandKind::kWord}; };
  for (int op = 0; op < 256; ++op) {
    // The fields overlap, and each case uses those that apply: 7E has ddd 7 and sss 6, giving MOV
    // A,M, while 39 has rp 3, giving DAD SP.
    const int ddd = op >> 3 & 7, sss = op & 7, rp = op >> 4 & 3;
    Entry& e = t[op];
    if (op >= 0x40 && op < 0x80) {  // data transfer between registers
      // 76 would read as MOV M,M by its fields, but the processor halts on it.
      e = {op == 0x76 ? "HLT" : std::string("MOV ") + kRegisters[ddd] + "," + kRegisters[sss]};
    } else if (op >= 0x80 && op < 0xC0) {  // arithmetic and logic with a register
      e = {std::string(kAluOps[ddd]) + " " + kRegisters[sss]};
    } else if (op < 0x40) {
      switch (sss) {
        case 0:  // only NOP; the other seven are undocumented
          e = op == 0 ? Entry{"NOP"} : Entry{"DB ", OperandKind::kNone, false};
          break;
        case 1:
          // Bit 3 is the low bit of ddd and lies outside rp, so it tells DAD from LXI on the same
          // pair.
          e = op & 8 ? Entry{std::string("DAD ") + kPairs[rp]}
                     : word(std::string("LXI ") + kPairs[rp] + ",");
          break;
        case 2: {
          constexpr const char* kMoves[8] = {"STAX B", "LDAX B", "STAX D", "LDAX D",
                                             "SHLD ",  "LHLD ",  "STA ",   "LDA "};
          // From 20 up these take an address, as 3A does for LDA; below it the pair in the text is
          // the whole operand.
          e = op >= 0x20 ? word(kMoves[ddd]) : Entry{kMoves[ddd]};
          break;
        }
        case 3:
          e = {std::string(op & 8 ? "DCX " : "INX ") + kPairs[rp]};
          break;
        case 4:
          e = {std::string("INR ") + kRegisters[ddd]};
          break;
        case 5:
          e = {std::string("DCR ") + kRegisters[ddd]};
          break;
        case 6:
          e = byte(std::string("MVI ") + kRegisters[ddd] + ",");
          break;
        case 7: {
          constexpr const char* kRotates[8] = {"RLC", "RRC", "RAL", "RAR",
                                               "DAA", "CMA", "STC", "CMC"};
          e = {kRotates[ddd]};
          break;
        }
      }
    } else {
      switch (sss) {
        case 0:
          e = {std::string("R") + kConditions[ddd]};
          break;
        case 1: {
          // The empty name is D9, turned into a data byte after the switch.
          constexpr const char* kOthers[4] = {"RET", "", "PCHL", "SPHL"};
          e = op & 8 ? Entry{kOthers[rp]} : Entry{std::string("POP ") + kStackPairs[rp]};
          break;
        }
        case 2:
          e = word(std::string("J") + kConditions[ddd] + " ");
          break;
        case 3: {
          // Indexed by ddd: C3 is JMP, D3 is OUT, FB is EI. The empty entry is CB.
          const Entry kOthers[8] = {word("JMP "), {""},     byte("OUT "), byte("IN "),
                                    {"XTHL"},     {"XCHG"}, {"DI"},       {"EI"}};
          e = kOthers[ddd];
          break;
        }
        case 4:
          e = word(std::string("C") + kConditions[ddd] + " ");
          break;
        case 5:
          if (op == 0xCD) {
            e = word("CALL ");
          } else if (!(op & 8)) {
            e = {std::string("PUSH ") + kStackPairs[rp]};
          }  // DD ED FD stay empty: undocumented
          break;
        case 6:
          e = byte(std::string(kAluImmediates[ddd]) + " ");
          break;
        case 7:
          e = {"RST " + std::to_string(ddd)};
          break;
      }
      // An empty mnemonic is this block's mark for an undocumented opcode, so every gap above must
      // leave one.
      if (e.mnemonic.empty()) e = {"DB ", OperandKind::kNone, false};  // CB D9 DD ED FD
    }
  }
  return t;
}

// Built on the first call and then kept unchanged for the rest of the program, which is why
// decoded instructions can hold bare pointers into its strings.
const std::array<Entry, 256>& Table() {
  static const std::array<Entry, 256> table = BuildTable();
  return table;
}

// Hex as the assembler reads it: a trailing H, and a leading 0 where the first digit is a letter.
std::string Hex(unsigned value, int digits) {
  // Room for seven digits and the terminator; the callers here ask for two or four. Letters sort
  // after '9' in ASCII, so C3 becomes 0C3H while 3C stays 3CH.
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return (text[0] > '9' ? "0" : "") + std::string(text) + "H";
}

}  // namespace

bool Undocumented8080a(uint8_t opcode) { return !Table()[opcode].documented; }

// The mnemonic pointer is borrowed from the table, and nothing needs freeing. For the bytes C3 34
// 12 the result is length 3 and operand 1234 hex. The casts wrap operand addresses, so an opcode
// at FFFF takes its operand from 0000.
Instruction8080a Decode8080a(const uint8_t* memory, uint16_t address) {
  const uint8_t op = memory[address];
  const Entry& e = Table()[op];
  Instruction8080a in{op, 1, e.operand, e.documented, 0, e.mnemonic.c_str()};
  if (e.operand == OperandKind::kByte) {
    in.length = 2;
    in.operand = memory[uint16_t(address + 1)];
  } else if (e.operand == OperandKind::kWord) {
    in.length = 3;
    in.operand = uint16_t(memory[uint16_t(address + 1)] | memory[uint16_t(address + 2)] << 8);
  }
  return in;
}

std::string Format8080a(const Instruction8080a& in, const char* (*name)(uint16_t)) {
  std::string text = in.mnemonic;
  // Tested first because an undocumented opcode has no operand: its own value is printed after DB,
  // so CB gives DB 0CBH.
  if (!in.documented) return text + Hex(in.opcode, 2);
  if (in.operand_kind == OperandKind::kByte) return text + Hex(in.operand, 2);
  if (in.operand_kind == OperandKind::kWord) {
    // Only words are offered for a label; without a naming function, or when it returns null, four
    // hex digits are printed.
    const char* label = name ? name(in.operand) : nullptr;
    return text + (label ? std::string(label) : Hex(in.operand, 4));
  }
  return text;
}
