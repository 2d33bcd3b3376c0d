// The run loop and the instruction set. The state lives in locals while the loop runs and is
// written back to the globals before every call out (port handlers, renderer, exit path) and
// reloaded after it, so other code always sees the true state. Dispatch is threaded: every
// handler ends in its own copy of the end-of-instruction check and the next fetch.
#include <cstdio>
#include <cstring>

#include "cabinet.h"
#include "flags.h"
#include "i8080.h"

namespace {

// Set by Stop8080a from inside a call out; the loop picks it up when it reloads the state.
bool stop_requested;

// The fast path leaves for the exact end-of-instruction step once the cycle count reaches a
// bound. Interrupts open with no delay: a half-frame. Closed or blocked: never (a count that
// did reach 2^40 would only take the exact path, which then finds nothing to do). A pending
// opcode or a fresh EI: at once, so the next pass takes the exact path that handles them.
constexpr int64_t kNever = int64_t(1) << 40;

inline int64_t interrupt_bound() {
  if (INTERRUPT_STATE == 2 || INTERRUPT_DELAY == 2) return 0;
  if (INTERRUPT_STATE == 1 && INTERRUPT_DELAY == 0) return kHalfFrameCycles;
  return kNever;
}

// Two bytes, low byte first. Only the top address wraps: its high byte comes from 0x0000.
inline uint16_t read_word(const uint8_t* mem, uint16_t address) {
  if (address == 0xFFFF) return uint16_t(mem[0xFFFF] | mem[0x0000] << 8);
  uint16_t word;
  std::memcpy(&word, mem + address, 2);
  return word;
}

inline void write_word(uint8_t* mem, uint16_t address, uint16_t word) {
  if (address == 0xFFFF) {
    mem[0xFFFF] = uint8_t(word);
    mem[0x0000] = uint8_t(word >> 8);
    return;
  }
  std::memcpy(mem + address, &word, 2);
}

}  // namespace

void Stop8080a() { stop_requested = true; }

// The handlers are laid out one instruction to a line, as the data sheet lists them.
// clang-format off
template <FlagRules kRules>
uint64_t Run8080a(uint64_t passes) {
  if (passes == 0) return 0;

  uint8_t* const mem = MEMORY;
  uint8_t a, f, op;
  uint16_t bc, de, hl, sp, pc;
  // The cycle count is kept as its distance to the bound, so the end-of-instruction check is a
  // sign test. CYCLE_COUNT is the low 16 bits of over + bound; while interrupts are closed the
  // count may run past those 16 bits.
  int64_t over;
  int64_t bound;
  uint64_t left = passes;  // passes that may still start, the current one included

  // ---- State between the locals and the globals ----
#define SAVE()                      \
  do {                              \
    A = a;                          \
    F = f;                          \
    BC = bc;                        \
    DE = de;                        \
    HL = hl;                        \
    SP = sp;                        \
    PC = pc;                        \
    CYCLE_COUNT = uint16_t(over + bound); \
  } while (0)
#define LOAD()                         \
  do {                                 \
    a = A;                             \
    f = F;                             \
    bc = BC;                           \
    de = DE;                           \
    hl = HL;                           \
    sp = SP;                           \
    pc = PC;                           \
    bound = interrupt_bound();         \
    over = CYCLE_COUNT - bound;        \
    if (stop_requested) {              \
      stop_requested = false;          \
      passes = passes - left + 1;      \
      left = 1;                        \
    }                                  \
  } while (0)
#define SET_BOUND(b)      \
  do {                    \
    int64_t b_ = (b);     \
    over += bound - b_;   \
    bound = b_;           \
  } while (0)
#define CALL_OUT(call) \
  do {                 \
    SAVE();            \
    call;              \
    LOAD();            \
  } while (0)

  // ---- Operands and registers ----
#define RD(addr) mem[uint16_t(addr)]
#define WR(addr, v) (mem[uint16_t(addr)] = uint8_t(v))
#define IMM8() mem[pc++]
#define IMM16() (pc += 2, read_word(mem, uint16_t(pc - 2)))

#define rB uint8_t(bc >> 8)
#define rC uint8_t(bc)
#define rD uint8_t(de >> 8)
#define rE uint8_t(de)
#define rH uint8_t(hl >> 8)
#define rL uint8_t(hl)
#define rM mem[hl]
#define rA a
#define wB(v) (bc = uint16_t((bc & 0x00FF) | (v) << 8))
#define wC(v) (bc = uint16_t((bc & 0xFF00) | (v)))
#define wD(v) (de = uint16_t((de & 0x00FF) | (v) << 8))
#define wE(v) (de = uint16_t((de & 0xFF00) | (v)))
#define wH(v) (hl = uint16_t((hl & 0x00FF) | (v) << 8))
#define wL(v) (hl = uint16_t((hl & 0xFF00) | (v)))
#define wM(v) (mem[hl] = uint8_t(v))
#define wA(v) (a = uint8_t(v))

  // ---- Arithmetic and logic on A ----
#define ADD(v)                                  \
  do {                                          \
    uint8_t v_ = (v);                           \
    unsigned s_ = a + v_;                       \
    f = flags::flags_after_add(a, v_, s_);      \
    a = uint8_t(s_);                            \
  } while (0)
#define ADC(v)                                  \
  do {                                          \
    uint8_t v_ = (v);                           \
    unsigned s_ = a + v_ + (f & kFlagCY);       \
    f = flags::flags_after_add(a, v_, s_);      \
    a = uint8_t(s_);                            \
  } while (0)
#define SUB(v)                                         \
  do {                                                 \
    uint8_t v_ = (v);                                  \
    unsigned d_ = unsigned(a) - v_;                    \
    f = flags::flags_after_sub<kRules>(a, v_, d_);     \
    a = uint8_t(d_);                                   \
  } while (0)
#define SBB(v)                                         \
  do {                                                 \
    uint8_t v_ = (v);                                  \
    unsigned d_ = unsigned(a) - v_ - (f & kFlagCY);    \
    f = flags::flags_after_sub<kRules>(a, v_, d_);     \
    a = uint8_t(d_);                                   \
  } while (0)
#define CMP(v)                                                    \
  do {                                                            \
    uint8_t v_ = (v);                                             \
    f = flags::flags_after_sub<kRules>(a, v_, unsigned(a) - v_);  \
  } while (0)
#define ANA(v)                                        \
  do {                                                \
    uint8_t v_ = (v);                                 \
    uint8_t r_ = a & v_;                              \
    f = flags::flags_after_and<kRules>(a, v_, r_);    \
    a = r_;                                           \
  } while (0)
#define XRA(v)                          \
  do {                                  \
    a ^= (v);                           \
    f = flags::flags_after_logic(a);    \
  } while (0)
#define ORA(v)                          \
  do {                                  \
    a |= (v);                           \
    f = flags::flags_after_logic(a);    \
  } while (0)
#define INR(get, put)                        \
  do {                                       \
    uint8_t y_ = uint8_t(get + 1);           \
    put(y_);                                 \
    f = flags::flags_after_inr(f, y_);       \
  } while (0)
#define DCR(get, put)                              \
  do {                                             \
    uint8_t y_ = uint8_t(get - 1);                 \
    put(y_);                                       \
    f = flags::flags_after_dcr<kRules>(f, y_);     \
  } while (0)
#define DAD(rp)                                  \
  do {                                           \
    unsigned s_ = unsigned(hl) + (rp);           \
    f = uint8_t((f & ~kFlagCY) | (s_ >> 16));    \
    hl = uint16_t(s_);                           \
  } while (0)

  // ---- Stack and control ----
#define PUSH(v)                         \
  do {                                  \
    uint16_t v_ = (v);                  \
    sp -= 2;                            \
    write_word(mem, sp, v_);            \
  } while (0)
#define POP() (sp += 2, read_word(mem, uint16_t(sp - 2)))
#define JUMP_IF(cond)                   \
  do {                                  \
    if (cond) {                         \
      pc = read_word(mem, pc);          \
    } else {                            \
      pc += 2;                          \
    }                                   \
  } while (0)
#define CALL_IF(cond)                   \
  do {                                  \
    if (cond) {                         \
      uint16_t nn_ = read_word(mem, pc); \
      PUSH(pc + 2);                     \
      pc = nn_;                         \
      over += 6;                        \
    } else {                            \
      pc += 2;                          \
    }                                   \
  } while (0)
#define RETURN_IF(cond)                 \
  do {                                  \
    if (cond) {                         \
      pc = POP();                       \
      over += 6;                        \
    }                                   \
  } while (0)
#define RST(n)                    \
  do {                            \
    PUSH(pc);                     \
    pc = 8 * (n);                 \
  } while (0)

#define IF_NZ (!(f & kFlagZ))
#define IF_Z (f & kFlagZ)
#define IF_NC (!(f & kFlagCY))
#define IF_C (f & kFlagCY)
#define IF_PO (!(f & kFlagP))
#define IF_PE (f & kFlagP)
#define IF_P (!(f & kFlagS))
#define IF_M (f & kFlagS)

  // ---- End of instruction and the next pass ----
  // The common case: no interrupt due and none pending, then the next fetch.
#define NEXT                                 \
  do {                                       \
    if (over >= 0) goto exact_check;         \
    if (--left == 0) goto out;               \
    op = mem[pc++];                          \
    over += CYCLE_TABLE[op];                 \
    goto* kDispatch[op];                     \
  } while (0)

  // SUB A and CMP A leave F = 0x46 under the cabinet's rules, where SUB A shares XRA A's fixed
  // assignment; the chip sets AC on both, so there they run the general handlers.
#define SUB_A_HANDLER (flags::kSilicon(kRules) ? &&L_97 : &&zero_a)
#define CMP_A_HANDLER (flags::kSilicon(kRules) ? &&L_BF : &&cmp_a)

  static void* const kDispatch[256] = {
      &&nop, &&L_01, &&L_02, &&L_03, &&L_04, &&L_05, &&L_06, &&L_07, &&undocumented, &&L_09, &&L_0A, &&L_0B, &&L_0C, &&L_0D, &&L_0E, &&L_0F,
      &&undocumented, &&L_11, &&L_12, &&L_13, &&L_14, &&L_15, &&L_16, &&L_17, &&undocumented, &&L_19, &&L_1A, &&L_1B, &&L_1C, &&L_1D, &&L_1E, &&L_1F,
      &&undocumented, &&L_21, &&L_22, &&L_23, &&L_24, &&L_25, &&L_26, &&L_27, &&undocumented, &&L_29, &&L_2A, &&L_2B, &&L_2C, &&L_2D, &&L_2E, &&L_2F,
      &&undocumented, &&L_31, &&L_32, &&L_33, &&L_34, &&L_35, &&L_36, &&L_37, &&undocumented, &&L_39, &&L_3A, &&L_3B, &&L_3C, &&L_3D, &&L_3E, &&L_3F,
      &&nop, &&L_41, &&L_42, &&L_43, &&L_44, &&L_45, &&L_46, &&L_47, &&L_48, &&nop, &&L_4A, &&L_4B, &&L_4C, &&L_4D, &&L_4E, &&L_4F,
      &&L_50, &&L_51, &&nop, &&L_53, &&L_54, &&L_55, &&L_56, &&L_57, &&L_58, &&L_59, &&L_5A, &&nop, &&L_5C, &&L_5D, &&L_5E, &&L_5F,
      &&L_60, &&L_61, &&L_62, &&L_63, &&nop, &&L_65, &&L_66, &&L_67, &&L_68, &&L_69, &&L_6A, &&L_6B, &&L_6C, &&nop, &&L_6E, &&L_6F,
      &&L_70, &&L_71, &&L_72, &&L_73, &&L_74, &&L_75, &&L_76, &&L_77, &&L_78, &&L_79, &&L_7A, &&L_7B, &&L_7C, &&L_7D, &&L_7E, &&nop,
      &&L_80, &&L_81, &&L_82, &&L_83, &&L_84, &&L_85, &&L_86, &&L_87, &&L_88, &&L_89, &&L_8A, &&L_8B, &&L_8C, &&L_8D, &&L_8E, &&L_8F,
      &&L_90, &&L_91, &&L_92, &&L_93, &&L_94, &&L_95, &&L_96, SUB_A_HANDLER, &&L_98, &&L_99, &&L_9A, &&L_9B, &&L_9C, &&L_9D, &&L_9E, &&L_9F,
      &&L_A0, &&L_A1, &&L_A2, &&L_A3, &&L_A4, &&L_A5, &&L_A6, &&L_A7, &&L_A8, &&L_A9, &&L_AA, &&L_AB, &&L_AC, &&L_AD, &&L_AE, &&zero_a,
      &&L_B0, &&L_B1, &&L_B2, &&L_B3, &&L_B4, &&L_B5, &&L_B6, &&L_B7, &&L_B8, &&L_B9, &&L_BA, &&L_BB, &&L_BC, &&L_BD, &&L_BE, CMP_A_HANDLER,
      &&L_C0, &&L_C1, &&L_C2, &&L_C3, &&L_C4, &&L_C5, &&L_C6, &&L_C7, &&L_C8, &&L_C9, &&L_CA, &&unknown, &&L_CC, &&L_CD, &&L_CE, &&L_CF,
      &&L_D0, &&L_D1, &&L_D2, &&L_D3, &&L_D4, &&L_D5, &&L_D6, &&L_D7, &&L_D8, &&unknown, &&L_DA, &&L_DB, &&L_DC, &&unknown, &&L_DE, &&L_DF,
      &&L_E0, &&L_E1, &&L_E2, &&L_E3, &&L_E4, &&L_E5, &&L_E6, &&L_E7, &&L_E8, &&L_E9, &&L_EA, &&L_EB, &&L_EC, &&unknown, &&L_EE, &&L_EF,
      &&L_F0, &&L_F1, &&L_F2, &&L_F3, &&L_F4, &&L_F5, &&L_F6, &&L_F7, &&L_F8, &&L_F9, &&L_FA, &&L_FB, &&L_FC, &&unknown, &&L_FE, &&L_FF,
  };

  // ---- Entry: the first pass starts exactly, from the globals ----
  LOAD();
  goto start_pass;

  // ---- Data transfer ----
  nop: NEXT;  // NOP and the seven moves of a register to itself
  // MOV d,s: 01DDDSSS
  L_41: wB(rC); NEXT;
  L_42: wB(rD); NEXT;
  L_43: wB(rE); NEXT;
  L_44: wB(rH); NEXT;
  L_45: wB(rL); NEXT;
  L_46: wB(rM); NEXT;
  L_47: wB(rA); NEXT;
  L_48: wC(rB); NEXT;
  L_4A: wC(rD); NEXT;
  L_4B: wC(rE); NEXT;
  L_4C: wC(rH); NEXT;
  L_4D: wC(rL); NEXT;
  L_4E: wC(rM); NEXT;
  L_4F: wC(rA); NEXT;
  L_50: wD(rB); NEXT;
  L_51: wD(rC); NEXT;
  L_53: wD(rE); NEXT;
  L_54: wD(rH); NEXT;
  L_55: wD(rL); NEXT;
  L_56: wD(rM); NEXT;
  L_57: wD(rA); NEXT;
  L_58: wE(rB); NEXT;
  L_59: wE(rC); NEXT;
  L_5A: wE(rD); NEXT;
  L_5C: wE(rH); NEXT;
  L_5D: wE(rL); NEXT;
  L_5E: wE(rM); NEXT;
  L_5F: wE(rA); NEXT;
  L_60: wH(rB); NEXT;
  L_61: wH(rC); NEXT;
  L_62: wH(rD); NEXT;
  L_63: wH(rE); NEXT;
  L_65: wH(rL); NEXT;
  L_66: wH(rM); NEXT;
  L_67: wH(rA); NEXT;
  L_68: wL(rB); NEXT;
  L_69: wL(rC); NEXT;
  L_6A: wL(rD); NEXT;
  L_6B: wL(rE); NEXT;
  L_6C: wL(rH); NEXT;
  L_6E: wL(rM); NEXT;
  L_6F: wL(rA); NEXT;
  L_70: wM(rB); NEXT;
  L_71: wM(rC); NEXT;
  L_72: wM(rD); NEXT;
  L_73: wM(rE); NEXT;
  L_74: wM(rH); NEXT;
  L_75: wM(rL); NEXT;
  L_77: wM(rA); NEXT;
  L_78: wA(rB); NEXT;
  L_79: wA(rC); NEXT;
  L_7A: wA(rD); NEXT;
  L_7B: wA(rE); NEXT;
  L_7C: wA(rH); NEXT;
  L_7D: wA(rL); NEXT;
  L_7E: wA(rM); NEXT;

  L_06: wB(IMM8()); NEXT;  // MVI r,n
  L_0E: wC(IMM8()); NEXT;
  L_16: wD(IMM8()); NEXT;
  L_1E: wE(IMM8()); NEXT;
  L_26: wH(IMM8()); NEXT;
  L_2E: wL(IMM8()); NEXT;
  L_36: wM(IMM8()); NEXT;
  L_3E: wA(IMM8()); NEXT;

  L_01: bc = IMM16(); NEXT;  // LXI rp,nn
  L_11: de = IMM16(); NEXT;
  L_21: hl = IMM16(); NEXT;
  L_31: sp = IMM16(); NEXT;

  L_3A: a = RD(IMM16()); NEXT;  // LDA nn
  L_32: WR(IMM16(), a); NEXT;   // STA nn
  L_2A: hl = read_word(mem, IMM16()); NEXT;  // LHLD nn
  L_22: write_word(mem, IMM16(), hl); NEXT;  // SHLD nn
  L_0A: a = mem[bc]; NEXT;  // LDAX B
  L_1A: a = mem[de]; NEXT;  // LDAX D
  L_02: mem[bc] = a; NEXT;  // STAX B
  L_12: mem[de] = a; NEXT;  // STAX D
  L_EB: {                   // XCHG
    uint16_t t = hl;
    hl = de;
    de = t;
    NEXT;
  }
  L_E3: {  // XTHL
    uint16_t t = read_word(mem, sp);
    write_word(mem, sp, hl);
    hl = t;
    NEXT;
  }
  L_F9: sp = hl; NEXT;  // SPHL

  L_03: ++bc; NEXT;  // INX rp
  L_13: ++de; NEXT;
  L_23: ++hl; NEXT;
  L_33: ++sp; NEXT;
  L_0B: --bc; NEXT;  // DCX rp
  L_1B: --de; NEXT;
  L_2B: --hl; NEXT;
  L_3B: --sp; NEXT;

  // ---- Arithmetic and logic ----
  // ADD ADC SUB SBB ANA XRA ORA CMP with a register or M: 10OOOSSS
  L_80: ADD(rB); NEXT;
  L_81: ADD(rC); NEXT;
  L_82: ADD(rD); NEXT;
  L_83: ADD(rE); NEXT;
  L_84: ADD(rH); NEXT;
  L_85: ADD(rL); NEXT;
  L_86: ADD(rM); NEXT;
  L_87: ADD(rA); NEXT;
  L_88: ADC(rB); NEXT;
  L_89: ADC(rC); NEXT;
  L_8A: ADC(rD); NEXT;
  L_8B: ADC(rE); NEXT;
  L_8C: ADC(rH); NEXT;
  L_8D: ADC(rL); NEXT;
  L_8E: ADC(rM); NEXT;
  L_8F: ADC(rA); NEXT;
  L_90: SUB(rB); NEXT;
  L_91: SUB(rC); NEXT;
  L_92: SUB(rD); NEXT;
  L_93: SUB(rE); NEXT;
  L_94: SUB(rH); NEXT;
  L_95: SUB(rL); NEXT;
  L_96: SUB(rM); NEXT;
  L_97: SUB(rA); NEXT;
  L_98: SBB(rB); NEXT;
  L_99: SBB(rC); NEXT;
  L_9A: SBB(rD); NEXT;
  L_9B: SBB(rE); NEXT;
  L_9C: SBB(rH); NEXT;
  L_9D: SBB(rL); NEXT;
  L_9E: SBB(rM); NEXT;
  L_9F: SBB(rA); NEXT;
  L_A0: ANA(rB); NEXT;
  L_A1: ANA(rC); NEXT;
  L_A2: ANA(rD); NEXT;
  L_A3: ANA(rE); NEXT;
  L_A4: ANA(rH); NEXT;
  L_A5: ANA(rL); NEXT;
  L_A6: ANA(rM); NEXT;
  L_A7: ANA(rA); NEXT;
  L_A8: XRA(rB); NEXT;
  L_A9: XRA(rC); NEXT;
  L_AA: XRA(rD); NEXT;
  L_AB: XRA(rE); NEXT;
  L_AC: XRA(rH); NEXT;
  L_AD: XRA(rL); NEXT;
  L_AE: XRA(rM); NEXT;
  L_B0: ORA(rB); NEXT;
  L_B1: ORA(rC); NEXT;
  L_B2: ORA(rD); NEXT;
  L_B3: ORA(rE); NEXT;
  L_B4: ORA(rH); NEXT;
  L_B5: ORA(rL); NEXT;
  L_B6: ORA(rM); NEXT;
  L_B7: ORA(rA); NEXT;
  L_B8: CMP(rB); NEXT;
  L_B9: CMP(rC); NEXT;
  L_BA: CMP(rD); NEXT;
  L_BB: CMP(rE); NEXT;
  L_BC: CMP(rH); NEXT;
  L_BD: CMP(rL); NEXT;
  L_BE: CMP(rM); NEXT;
  L_BF: CMP(rA); NEXT;
  zero_a:  // SUB A (cabinet rules) and XRA A: no borrow, a zero result
    a = 0;
    f = kFlagZ | kFlagP | kFlagAlwaysOne;
    NEXT;
  cmp_a:  // CMP A (cabinet rules)
    f = kFlagZ | kFlagP | kFlagAlwaysOne;
    NEXT;

  L_C6: ADD(IMM8()); NEXT;  // ADI n
  L_CE: ADC(IMM8()); NEXT;  // ACI n
  L_D6: SUB(IMM8()); NEXT;  // SUI n
  L_DE: SBB(IMM8()); NEXT;  // SBI n
  L_E6: ANA(IMM8()); NEXT;  // ANI n
  L_EE: XRA(IMM8()); NEXT;  // XRI n
  L_F6: ORA(IMM8()); NEXT;  // ORI n
  L_FE: CMP(IMM8()); NEXT;  // CPI n

  L_04: INR(rB, wB); NEXT;  // INR r
  L_0C: INR(rC, wC); NEXT;
  L_14: INR(rD, wD); NEXT;
  L_1C: INR(rE, wE); NEXT;
  L_24: INR(rH, wH); NEXT;
  L_2C: INR(rL, wL); NEXT;
  L_34: INR(rM, wM); NEXT;
  L_3C: INR(rA, wA); NEXT;
  L_05: DCR(rB, wB); NEXT;  // DCR r
  L_0D: DCR(rC, wC); NEXT;
  L_15: DCR(rD, wD); NEXT;
  L_1D: DCR(rE, wE); NEXT;
  L_25: DCR(rH, wH); NEXT;
  L_2D: DCR(rL, wL); NEXT;
  L_35: DCR(rM, wM); NEXT;
  L_3D: DCR(rA, wA); NEXT;

  L_09: DAD(bc); NEXT;  // DAD rp
  L_19: DAD(de); NEXT;
  L_29: DAD(hl); NEXT;
  L_39: DAD(sp); NEXT;

  L_07: {  // RLC
    uint8_t cy = a >> 7;
    a = uint8_t(a << 1 | cy);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  L_0F: {  // RRC
    uint8_t cy = a & 1;
    a = uint8_t(a >> 1 | cy << 7);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  L_17: {  // RAL
    uint8_t cy = a >> 7;
    a = uint8_t(a << 1 | (f & kFlagCY));
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  L_1F: {  // RAR
    uint8_t cy = a & 1;
    a = uint8_t(a >> 1 | (f & kFlagCY) << 7);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  L_27: {  // DAA
    flags::AccumulatorAndFlags r = flags::daa<kRules>(a, f);
    a = r.a;
    f = r.f;
    NEXT;
  }
  L_2F: a = uint8_t(~a); NEXT;                // CMA
  L_37: f |= kFlagCY; NEXT;                   // STC
  L_3F: f ^= kFlagCY; NEXT;                   // CMC

  // ---- Stack ----
  L_C5: PUSH(bc); NEXT;  // PUSH rp
  L_D5: PUSH(de); NEXT;
  L_E5: PUSH(hl); NEXT;
  L_F5: PUSH(uint16_t(a << 8 | f)); NEXT;  // PUSH PSW: A above F, F as it stands
  L_C1: bc = POP(); NEXT;  // POP rp
  L_D1: de = POP(); NEXT;
  L_E1: hl = POP(); NEXT;
  L_F1: {  // POP PSW: the three fixed bits of F are forced
    uint16_t psw = POP();
    f = uint8_t((psw & 0xD5) | kFlagAlwaysOne);
    a = uint8_t(psw >> 8);
    NEXT;
  }

  // ---- Control transfer ----
  L_C3: pc = IMM16(); NEXT;  // JMP nn
  L_C2: JUMP_IF(IF_NZ); NEXT;
  L_CA: JUMP_IF(IF_Z); NEXT;
  L_D2: JUMP_IF(IF_NC); NEXT;
  L_DA: JUMP_IF(IF_C); NEXT;
  L_E2: JUMP_IF(IF_PO); NEXT;
  L_EA: JUMP_IF(IF_PE); NEXT;
  L_F2: JUMP_IF(IF_P); NEXT;
  L_FA: JUMP_IF(IF_M); NEXT;

  L_CD: {  // CALL nn
    uint16_t nn = IMM16();
    PUSH(pc);
    pc = nn;
    NEXT;
  }
  L_C4: CALL_IF(IF_NZ); NEXT;
  L_CC: CALL_IF(IF_Z); NEXT;
  L_D4: CALL_IF(IF_NC); NEXT;
  L_DC: CALL_IF(IF_C); NEXT;
  L_E4: CALL_IF(IF_PO); NEXT;
  L_EC: CALL_IF(IF_PE); NEXT;
  L_F4: CALL_IF(IF_P); NEXT;
  L_FC: CALL_IF(IF_M); NEXT;

  L_C9: pc = POP(); NEXT;  // RET
  L_C0: RETURN_IF(IF_NZ); NEXT;
  L_C8: RETURN_IF(IF_Z); NEXT;
  L_D0: RETURN_IF(IF_NC); NEXT;
  L_D8: RETURN_IF(IF_C); NEXT;
  L_E0: RETURN_IF(IF_PO); NEXT;
  L_E8: RETURN_IF(IF_PE); NEXT;
  L_F0: RETURN_IF(IF_P); NEXT;
  L_F8: RETURN_IF(IF_M); NEXT;

  L_C7: RST(0); NEXT;  // RST n: also the injected video interrupts, RST 1 and RST 2
  L_CF: RST(1); NEXT;
  L_D7: RST(2); NEXT;
  L_DF: RST(3); NEXT;
  L_E7: RST(4); NEXT;
  L_EF: RST(5); NEXT;
  L_F7: RST(6); NEXT;
  L_FF: RST(7); NEXT;
  L_E9: pc = hl; NEXT;  // PCHL

  // ---- Input and output ----
  L_DB: {  // IN n. The port handler may reset the processor; A still takes the value.
    uint8_t port = IMM8();
    uint8_t value;
    CALL_OUT(value = input8080a(port));
    a = value;
    NEXT;
  }
  L_D3: {  // OUT n
    uint8_t port = IMM8();
    CALL_OUT(output8080a(port, a));
    NEXT;
  }

  // ---- Machine control ----
  L_FB:  // EI: one more instruction runs before an interrupt can be accepted
    INTERRUPT_STATE = 1;
    INTERRUPT_DELAY = 2;
    SET_BOUND(0);
    NEXT;
  L_F3:  // DI
    INTERRUPT_STATE = 0;
    INTERRUPT_DELAY = 1;
    SET_BOUND(kNever);
    NEXT;
  L_76:  // HLT does not stop the chip here: it ends the half-frame at once with RST 2
    CALL_OUT(UpdateScreen(mem + kVideoRamStart));
    PENDING_OPCODE = kOpcodeRst2;
    INTERRUPT_STATE = 2;
    bound = 0;
    over = 0;  // the half-frame's count starts again from here
    NEXT;

  // ---- Undocumented opcodes: never executed as aliases ----
  undocumented:
    std::puts("Undocumented 8080a OPCODE not supported.");
  unknown:
    SAVE();
    // Only fetched opcodes get here (the run loop injects nothing but RSTs), so the opcode is
    // the byte just before PC; re-reading it keeps the opcode out of a register in every handler.
    std::printf("Unknown OPCODE 0x%X\n", unsigned(RD(pc - 1)));
    CleanUp();
    // CleanUp ends the process; a stand-in that returns ends the run, the opcode incomplete.
    return passes - left + 1;

  // ---- The exact end of instruction (step 5) and start of a pass (steps 1 to 3) ----
  exact_check: {
    uint32_t cycles = uint16_t(over + bound);
    if (cycles > kHalfFrameCycles - 1 && INTERRUPT_DELAY == 0 && INTERRUPT_STATE == 1) {
      cycles -= kHalfFrameCycles;  // the excess carries over into the next half-frame
      ++FRAME_HALF;
      if (FRAME_HALF & 1) {
        bound = 0;
        over = cycles;
        CALL_OUT(UpdateScreen(mem + kVideoRamStart));
        cycles = uint16_t(over + bound);
        PENDING_OPCODE = kOpcodeRst1;
      } else {
        PENDING_OPCODE = kOpcodeRst2;
      }
      INTERRUPT_STATE = 2;
      INTERRUPT_DELAY = 1;
    }
    bound = 0;
    over = cycles;
  }
    if (--left == 0) goto out;
  start_pass:
    if (INTERRUPT_STATE == 2) {
      INTERRUPT_STATE = 0;
      op = PENDING_OPCODE;
    } else {
      op = mem[pc++];
    }
    if (INTERRUPT_DELAY == 2) INTERRUPT_DELAY = 0;
    SET_BOUND(interrupt_bound());
    over += CYCLE_TABLE[op];
    goto* kDispatch[op];

  out:
    SAVE();
    return passes;
}

// clang-format on

template uint64_t Run8080a<FlagRules::kCabinet>(uint64_t);
template uint64_t Run8080a<FlagRules::kSilicon>(uint64_t);
