// The run loop and the instruction set. The state lives in locals while the loop runs and is
// written back to the globals before every call out (port handlers, renderer, exit path) and
// reloaded after it, so other code always sees the true state. Dispatch is threaded: every
// handler ends in its own copy of the end-of-instruction check and the next fetch.
#include <cstdio>
#include <cstring>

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
  if (INTERRUPT_STATE == kInterruptPending || INTERRUPT_DELAY == kDelayAfterEi) return 0;
  if (INTERRUPT_STATE == kInterruptsOpen && INTERRUPT_DELAY == kDelayNone) return kHalfFrameCycles;
  return kNever;
}

// What CYCLE_COUNT's 16 bits cannot hold of the loop's count goes to the cycles run.
inline void fold_count(int64_t count) {
  CYCLES_BEFORE_COUNT += uint64_t(count) & ~uint64_t(0xFFFF);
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

// The handlers are laid out one instruction to a line, grouped as the data sheet groups them.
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
#define SAVE()                            \
  do {                                    \
    A = a;                                \
    F = f;                                \
    BC = bc;                              \
    DE = de;                              \
    HL = hl;                              \
    SP = sp;                              \
    PC = pc;                              \
    CYCLE_COUNT = uint16_t(over + bound); \
    fold_count(over + bound);             \
  } while (0)
#define LOAD()                    \
  do {                            \
    a = A;                        \
    f = F;                        \
    bc = BC;                      \
    de = DE;                      \
    hl = HL;                      \
    sp = SP;                      \
    pc = PC;                      \
    bound = interrupt_bound();    \
    over = CYCLE_COUNT - bound;   \
    if (stop_requested) {         \
      stop_requested = false;     \
      passes = passes - left + 1; \
      left = 1;                   \
    }                             \
  } while (0)
#define SET_BOUND(b)    \
  do {                  \
    int64_t b_ = (b);   \
    over += bound - b_; \
    bound = b_;         \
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
#define ADD(v)                             \
  do {                                     \
    uint8_t v_ = (v);                      \
    unsigned s_ = a + v_;                  \
    f = flags::flags_after_add(a, v_, s_); \
    a = uint8_t(s_);                       \
  } while (0)
#define ADC(v)                             \
  do {                                     \
    uint8_t v_ = (v);                      \
    unsigned s_ = a + v_ + (f & kFlagCY);  \
    f = flags::flags_after_add(a, v_, s_); \
    a = uint8_t(s_);                       \
  } while (0)
#define SUB(v)                                     \
  do {                                             \
    uint8_t v_ = (v);                              \
    unsigned d_ = unsigned(a) - v_;                \
    f = flags::flags_after_sub<kRules>(a, v_, d_); \
    a = uint8_t(d_);                               \
  } while (0)
#define SBB(v)                                      \
  do {                                              \
    uint8_t v_ = (v);                               \
    unsigned d_ = unsigned(a) - v_ - (f & kFlagCY); \
    f = flags::flags_after_sub<kRules>(a, v_, d_);  \
    a = uint8_t(d_);                                \
  } while (0)
#define CMP(v)                                                   \
  do {                                                           \
    uint8_t v_ = (v);                                            \
    f = flags::flags_after_sub<kRules>(a, v_, unsigned(a) - v_); \
  } while (0)
#define ANA(v)                                     \
  do {                                             \
    uint8_t v_ = (v);                              \
    uint8_t r_ = a & v_;                           \
    f = flags::flags_after_and<kRules>(a, v_, r_); \
    a = r_;                                        \
  } while (0)
#define XRA(v)                         \
  do {                                 \
    a ^= (v);                          \
    f = flags::flags_after_logic(a);   \
  } while (0)
#define ORA(v)                         \
  do {                                 \
    a |= (v);                          \
    f = flags::flags_after_logic(a);   \
  } while (0)
#define INR(get, put)                  \
  do {                                 \
    uint8_t y_ = uint8_t(get + 1);     \
    put(y_);                           \
    f = flags::flags_after_inr(f, y_); \
  } while (0)
#define DCR(get, put)                          \
  do {                                         \
    uint8_t y_ = uint8_t(get - 1);             \
    put(y_);                                   \
    f = flags::flags_after_dcr<kRules>(f, y_); \
  } while (0)
#define DAD(rp)                               \
  do {                                        \
    unsigned s_ = unsigned(hl) + (rp);        \
    f = uint8_t((f & ~kFlagCY) | (s_ >> 16)); \
    hl = uint16_t(s_);                        \
  } while (0)

  // ---- Stack and control ----
#define PUSH(v)              \
  do {                       \
    uint16_t v_ = (v);       \
    sp -= 2;                 \
    write_word(mem, sp, v_); \
  } while (0)
#define POP() (sp += 2, read_word(mem, uint16_t(sp - 2)))
#define JUMP_IF(cond)          \
  do {                         \
    if (cond) {                \
      pc = read_word(mem, pc); \
    } else {                   \
      pc += 2;                 \
    }                          \
  } while (0)
#define CALL_IF(cond)                    \
  do {                                   \
    if (cond) {                          \
      uint16_t nn_ = read_word(mem, pc); \
      PUSH(pc + 2);                      \
      pc = nn_;                          \
      over += 6;                         \
    } else {                             \
      pc += 2;                           \
    }                                    \
  } while (0)
#define RETURN_IF(cond) \
  do {                  \
    if (cond) {         \
      pc = POP();       \
      over += 6;        \
    }                   \
  } while (0)
#define RST(n)      \
  do {              \
    PUSH(pc);       \
    pc = 8 * (n);   \
  } while (0)

#define IF_NZ (!(f & kFlagZ))
#define IF_Z (f & kFlagZ)
#define IF_NC (!(f & kFlagCY))
#define IF_C (f & kFlagCY)
#define IF_PO (!(f & kFlagP))
#define IF_PE (f & kFlagP)
#define IF_P (!(f & kFlagS))
#define IF_M (f & kFlagS)

  // ---- Steps 5 and 1 to 4, the fast path ----
  // The common case: no interrupt due and none pending, so step 5 is one test and the next
  // pass a plain fetch, its cycles and the jump to its handler.
#define NEXT                          \
  do {                                \
    if (over >= 0) goto exact_check;  \
    if (--left == 0) goto end_of_run; \
    op = mem[pc++];                   \
    over += CYCLE_TABLE[op];          \
    goto* kDispatch[op];              \
  } while (0)

  // The handler of each opcode. Row: the opcode's high hex digit; column: its low digit.
  static void* const kDispatch[256] = {
    //  _0              _1         _2         _3         _4         _5          _6         _7         _8              _9         _A         _B         _C         _D         _E         _F
      &&nop,          &&lxi_b,   &&stax_b,  &&inx_b,   &&inr_b,   &&dcr_b,    &&mvi_b,   &&rlc,     &&undocumented, &&dad_b,   &&ldax_b,  &&dcx_b,   &&inr_c,   &&dcr_c,   &&mvi_c,   &&rrc,     // 0_
      &&undocumented, &&lxi_d,   &&stax_d,  &&inx_d,   &&inr_d,   &&dcr_d,    &&mvi_d,   &&ral,     &&undocumented, &&dad_d,   &&ldax_d,  &&dcx_d,   &&inr_e,   &&dcr_e,   &&mvi_e,   &&rar,     // 1_
      &&undocumented, &&lxi_h,   &&shld,    &&inx_h,   &&inr_h,   &&dcr_h,    &&mvi_h,   &&daa,     &&undocumented, &&dad_h,   &&lhld,    &&dcx_h,   &&inr_l,   &&dcr_l,   &&mvi_l,   &&cma,     // 2_
      &&undocumented, &&lxi_sp,  &&sta,     &&inx_sp,  &&inr_m,   &&dcr_m,    &&mvi_m,   &&stc,     &&undocumented, &&dad_sp,  &&lda,     &&dcx_sp,  &&inr_a,   &&dcr_a,   &&mvi_a,   &&cmc,     // 3_
      &&mov_b_b,      &&mov_b_c, &&mov_b_d, &&mov_b_e, &&mov_b_h, &&mov_b_l,  &&mov_b_m, &&mov_b_a, &&mov_c_b,      &&mov_c_c, &&mov_c_d, &&mov_c_e, &&mov_c_h, &&mov_c_l, &&mov_c_m, &&mov_c_a, // 4_
      &&mov_d_b,      &&mov_d_c, &&mov_d_d, &&mov_d_e, &&mov_d_h, &&mov_d_l,  &&mov_d_m, &&mov_d_a, &&mov_e_b,      &&mov_e_c, &&mov_e_d, &&mov_e_e, &&mov_e_h, &&mov_e_l, &&mov_e_m, &&mov_e_a, // 5_
      &&mov_h_b,      &&mov_h_c, &&mov_h_d, &&mov_h_e, &&mov_h_h, &&mov_h_l,  &&mov_h_m, &&mov_h_a, &&mov_l_b,      &&mov_l_c, &&mov_l_d, &&mov_l_e, &&mov_l_h, &&mov_l_l, &&mov_l_m, &&mov_l_a, // 6_
      &&mov_m_b,      &&mov_m_c, &&mov_m_d, &&mov_m_e, &&mov_m_h, &&mov_m_l,  &&hlt,     &&mov_m_a, &&mov_a_b,      &&mov_a_c, &&mov_a_d, &&mov_a_e, &&mov_a_h, &&mov_a_l, &&mov_a_m, &&mov_a_a, // 7_
      &&add_b,        &&add_c,   &&add_d,   &&add_e,   &&add_h,   &&add_l,    &&add_m,   &&add_a,   &&adc_b,        &&adc_c,   &&adc_d,   &&adc_e,   &&adc_h,   &&adc_l,   &&adc_m,   &&adc_a,   // 8_
      &&sub_b,        &&sub_c,   &&sub_d,   &&sub_e,   &&sub_h,   &&sub_l,    &&sub_m,   &&sub_a,   &&sbb_b,        &&sbb_c,   &&sbb_d,   &&sbb_e,   &&sbb_h,   &&sbb_l,   &&sbb_m,   &&sbb_a,   // 9_
      &&ana_b,        &&ana_c,   &&ana_d,   &&ana_e,   &&ana_h,   &&ana_l,    &&ana_m,   &&ana_a,   &&xra_b,        &&xra_c,   &&xra_d,   &&xra_e,   &&xra_h,   &&xra_l,   &&xra_m,   &&xra_a,   // A_
      &&ora_b,        &&ora_c,   &&ora_d,   &&ora_e,   &&ora_h,   &&ora_l,    &&ora_m,   &&ora_a,   &&cmp_b,        &&cmp_c,   &&cmp_d,   &&cmp_e,   &&cmp_h,   &&cmp_l,   &&cmp_m,   &&cmp_a,   // B_
      &&rnz,          &&pop_b,   &&jnz,     &&jmp,     &&cnz,     &&push_b,   &&adi,     &&rst_0,   &&rz,           &&ret,     &&jz,      &&unknown, &&cz,      &&call,    &&aci,     &&rst_1,   // C_
      &&rnc,          &&pop_d,   &&jnc,     &&out,     &&cnc,     &&push_d,   &&sui,     &&rst_2,   &&rc,           &&unknown, &&jc,      &&in,      &&cc,      &&unknown, &&sbi,     &&rst_3,   // D_
      &&rpo,          &&pop_h,   &&jpo,     &&xthl,    &&cpo,     &&push_h,   &&ani,     &&rst_4,   &&rpe,          &&pchl,    &&jpe,     &&xchg,    &&cpe,     &&unknown, &&xri,     &&rst_5,   // E_
      &&rp,           &&pop_psw, &&jp,      &&di,      &&cp,      &&push_psw, &&ori,     &&rst_6,   &&rm,           &&sphl,    &&jm,      &&ei,      &&cm,      &&unknown, &&cpi,     &&rst_7,   // F_
  };

  // ---- Entry: the first pass starts exactly, from the globals ----
  LOAD();
  goto start_pass;

  // ---- Data transfer ----
  nop:  // NOP, and the seven moves of a register to itself
  mov_b_b: mov_c_c: mov_d_d: mov_e_e: mov_h_h: mov_l_l: mov_a_a:
    NEXT;
  // MOV d,s: 01DDDSSS
  mov_b_c: wB(rC); NEXT;
  mov_b_d: wB(rD); NEXT;
  mov_b_e: wB(rE); NEXT;
  mov_b_h: wB(rH); NEXT;
  mov_b_l: wB(rL); NEXT;
  mov_b_m: wB(rM); NEXT;
  mov_b_a: wB(rA); NEXT;
  mov_c_b: wC(rB); NEXT;
  mov_c_d: wC(rD); NEXT;
  mov_c_e: wC(rE); NEXT;
  mov_c_h: wC(rH); NEXT;
  mov_c_l: wC(rL); NEXT;
  mov_c_m: wC(rM); NEXT;
  mov_c_a: wC(rA); NEXT;
  mov_d_b: wD(rB); NEXT;
  mov_d_c: wD(rC); NEXT;
  mov_d_e: wD(rE); NEXT;
  mov_d_h: wD(rH); NEXT;
  mov_d_l: wD(rL); NEXT;
  mov_d_m: wD(rM); NEXT;
  mov_d_a: wD(rA); NEXT;
  mov_e_b: wE(rB); NEXT;
  mov_e_c: wE(rC); NEXT;
  mov_e_d: wE(rD); NEXT;
  mov_e_h: wE(rH); NEXT;
  mov_e_l: wE(rL); NEXT;
  mov_e_m: wE(rM); NEXT;
  mov_e_a: wE(rA); NEXT;
  mov_h_b: wH(rB); NEXT;
  mov_h_c: wH(rC); NEXT;
  mov_h_d: wH(rD); NEXT;
  mov_h_e: wH(rE); NEXT;
  mov_h_l: wH(rL); NEXT;
  mov_h_m: wH(rM); NEXT;
  mov_h_a: wH(rA); NEXT;
  mov_l_b: wL(rB); NEXT;
  mov_l_c: wL(rC); NEXT;
  mov_l_d: wL(rD); NEXT;
  mov_l_e: wL(rE); NEXT;
  mov_l_h: wL(rH); NEXT;
  mov_l_m: wL(rM); NEXT;
  mov_l_a: wL(rA); NEXT;
  mov_m_b: wM(rB); NEXT;
  mov_m_c: wM(rC); NEXT;
  mov_m_d: wM(rD); NEXT;
  mov_m_e: wM(rE); NEXT;
  mov_m_h: wM(rH); NEXT;
  mov_m_l: wM(rL); NEXT;
  mov_m_a: wM(rA); NEXT;
  mov_a_b: wA(rB); NEXT;
  mov_a_c: wA(rC); NEXT;
  mov_a_d: wA(rD); NEXT;
  mov_a_e: wA(rE); NEXT;
  mov_a_h: wA(rH); NEXT;
  mov_a_l: wA(rL); NEXT;
  mov_a_m: wA(rM); NEXT;

  // MVI d,n: 00DDD110
  mvi_b: wB(IMM8()); NEXT;
  mvi_c: wC(IMM8()); NEXT;
  mvi_d: wD(IMM8()); NEXT;
  mvi_e: wE(IMM8()); NEXT;
  mvi_h: wH(IMM8()); NEXT;
  mvi_l: wL(IMM8()); NEXT;
  mvi_m: wM(IMM8()); NEXT;
  mvi_a: wA(IMM8()); NEXT;

  // LXI rp,nn: 00RP0001
  lxi_b: bc = IMM16(); NEXT;
  lxi_d: de = IMM16(); NEXT;
  lxi_h: hl = IMM16(); NEXT;
  lxi_sp: sp = IMM16(); NEXT;

  lda: a = RD(IMM16()); NEXT;
  sta: WR(IMM16(), a); NEXT;
  lhld: hl = read_word(mem, IMM16()); NEXT;
  shld: write_word(mem, IMM16(), hl); NEXT;
  ldax_b: a = mem[bc]; NEXT;
  ldax_d: a = mem[de]; NEXT;
  stax_b: mem[bc] = a; NEXT;
  stax_d: mem[de] = a; NEXT;
  xchg: {
    uint16_t t = hl;
    hl = de;
    de = t;
    NEXT;
  }
  xthl: {  // L with the byte at SP, H with the byte above it; SP stays
    uint16_t t = read_word(mem, sp);
    write_word(mem, sp, hl);
    hl = t;
    NEXT;
  }
  sphl: sp = hl; NEXT;

  // INX rp, DCX rp: 00RP0011, 00RP1011; no flag changes
  inx_b: ++bc; NEXT;
  inx_d: ++de; NEXT;
  inx_h: ++hl; NEXT;
  inx_sp: ++sp; NEXT;
  dcx_b: --bc; NEXT;
  dcx_d: --de; NEXT;
  dcx_h: --hl; NEXT;
  dcx_sp: --sp; NEXT;

  // ---- Arithmetic and logic ----
  // ADD ADC SUB SBB ANA XRA ORA CMP with a register or M: 10OOOSSS
  add_b: ADD(rB); NEXT;
  add_c: ADD(rC); NEXT;
  add_d: ADD(rD); NEXT;
  add_e: ADD(rE); NEXT;
  add_h: ADD(rH); NEXT;
  add_l: ADD(rL); NEXT;
  add_m: ADD(rM); NEXT;
  add_a: ADD(rA); NEXT;
  adc_b: ADC(rB); NEXT;
  adc_c: ADC(rC); NEXT;
  adc_d: ADC(rD); NEXT;
  adc_e: ADC(rE); NEXT;
  adc_h: ADC(rH); NEXT;
  adc_l: ADC(rL); NEXT;
  adc_m: ADC(rM); NEXT;
  adc_a: ADC(rA); NEXT;
  sub_b: SUB(rB); NEXT;
  sub_c: SUB(rC); NEXT;
  sub_d: SUB(rD); NEXT;
  sub_e: SUB(rE); NEXT;
  sub_h: SUB(rH); NEXT;
  sub_l: SUB(rL); NEXT;
  sub_m: SUB(rM); NEXT;
  sbb_b: SBB(rB); NEXT;
  sbb_c: SBB(rC); NEXT;
  sbb_d: SBB(rD); NEXT;
  sbb_e: SBB(rE); NEXT;
  sbb_h: SBB(rH); NEXT;
  sbb_l: SBB(rL); NEXT;
  sbb_m: SBB(rM); NEXT;
  sbb_a: SBB(rA); NEXT;
  ana_b: ANA(rB); NEXT;
  ana_c: ANA(rC); NEXT;
  ana_d: ANA(rD); NEXT;
  ana_e: ANA(rE); NEXT;
  ana_h: ANA(rH); NEXT;
  ana_l: ANA(rL); NEXT;
  ana_m: ANA(rM); NEXT;
  ana_a: ANA(rA); NEXT;
  xra_b: XRA(rB); NEXT;
  xra_c: XRA(rC); NEXT;
  xra_d: XRA(rD); NEXT;
  xra_e: XRA(rE); NEXT;
  xra_h: XRA(rH); NEXT;
  xra_l: XRA(rL); NEXT;
  xra_m: XRA(rM); NEXT;
  ora_b: ORA(rB); NEXT;
  ora_c: ORA(rC); NEXT;
  ora_d: ORA(rD); NEXT;
  ora_e: ORA(rE); NEXT;
  ora_h: ORA(rH); NEXT;
  ora_l: ORA(rL); NEXT;
  ora_m: ORA(rM); NEXT;
  ora_a: ORA(rA); NEXT;
  cmp_b: CMP(rB); NEXT;
  cmp_c: CMP(rC); NEXT;
  cmp_d: CMP(rD); NEXT;
  cmp_e: CMP(rE); NEXT;
  cmp_h: CMP(rH); NEXT;
  cmp_l: CMP(rL); NEXT;
  cmp_m: CMP(rM); NEXT;

  // SUB A, XRA A and CMP A: under the cabinet's rules a zero difference with no borrow, so
  // fixed results, SUB A sharing XRA A's. The chip sets AC on SUB A and CMP A, so under its
  // rules those two take the general path.
  sub_a:
    if constexpr (flags::kSilicon(kRules)) { SUB(rA); NEXT; }
  xra_a:
    a = 0;
    f = kFlagZ | kFlagP | kFlagAlwaysOne;
    NEXT;
  cmp_a:
    if constexpr (flags::kSilicon(kRules)) CMP(rA); else f = kFlagZ | kFlagP | kFlagAlwaysOne;
    NEXT;

  // ADI ACI SUI SBI ANI XRI ORI CPI n: 11OOO110
  adi: ADD(IMM8()); NEXT;
  aci: ADC(IMM8()); NEXT;
  sui: SUB(IMM8()); NEXT;
  sbi: SBB(IMM8()); NEXT;
  ani: ANA(IMM8()); NEXT;
  xri: XRA(IMM8()); NEXT;
  ori: ORA(IMM8()); NEXT;
  cpi: CMP(IMM8()); NEXT;

  // INR d, DCR d: 00DDD100, 00DDD101
  inr_b: INR(rB, wB); NEXT;
  inr_c: INR(rC, wC); NEXT;
  inr_d: INR(rD, wD); NEXT;
  inr_e: INR(rE, wE); NEXT;
  inr_h: INR(rH, wH); NEXT;
  inr_l: INR(rL, wL); NEXT;
  inr_m: INR(rM, wM); NEXT;
  inr_a: INR(rA, wA); NEXT;
  dcr_b: DCR(rB, wB); NEXT;
  dcr_c: DCR(rC, wC); NEXT;
  dcr_d: DCR(rD, wD); NEXT;
  dcr_e: DCR(rE, wE); NEXT;
  dcr_h: DCR(rH, wH); NEXT;
  dcr_l: DCR(rL, wL); NEXT;
  dcr_m: DCR(rM, wM); NEXT;
  dcr_a: DCR(rA, wA); NEXT;

  // DAD rp: 00RP1001
  dad_b: DAD(bc); NEXT;
  dad_d: DAD(de); NEXT;
  dad_h: DAD(hl); NEXT;
  dad_sp: DAD(sp); NEXT;

  rlc: {
    uint8_t cy = a >> 7;
    a = uint8_t(a << 1 | cy);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  rrc: {
    uint8_t cy = a & 1;
    a = uint8_t(a >> 1 | cy << 7);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  ral: {
    uint8_t cy = a >> 7;
    a = uint8_t(a << 1 | (f & kFlagCY));
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  rar: {
    uint8_t cy = a & 1;
    a = uint8_t(a >> 1 | (f & kFlagCY) << 7);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  daa: {
    flags::AccumulatorAndFlags r = flags::daa<kRules>(a, f);
    a = r.a;
    f = r.f;
    NEXT;
  }
  cma: a = uint8_t(~a); NEXT;
  stc: f |= kFlagCY; NEXT;
  cmc: f ^= kFlagCY; NEXT;

  // ---- Stack ----
  // PUSH rp, POP rp: 11RP0101, 11RP0001
  push_b: PUSH(bc); NEXT;
  push_d: PUSH(de); NEXT;
  push_h: PUSH(hl); NEXT;
  push_psw: PUSH(uint16_t(a << 8 | f)); NEXT;  // A above F, F as it stands
  pop_b: bc = POP(); NEXT;
  pop_d: de = POP(); NEXT;
  pop_h: hl = POP(); NEXT;
  pop_psw: {  // the three fixed bits of F are forced
    uint16_t psw = POP();
    f = uint8_t((psw & 0xD5) | kFlagAlwaysOne);
    a = uint8_t(psw >> 8);
    NEXT;
  }

  // ---- Control transfer ----
  // JMP nn and Jcc nn: 11CCC010; 10 cycles taken or not
  jmp: pc = IMM16(); NEXT;
  jnz: JUMP_IF(IF_NZ); NEXT;
  jz: JUMP_IF(IF_Z); NEXT;
  jnc: JUMP_IF(IF_NC); NEXT;
  jc: JUMP_IF(IF_C); NEXT;
  jpo: JUMP_IF(IF_PO); NEXT;
  jpe: JUMP_IF(IF_PE); NEXT;
  jp: JUMP_IF(IF_P); NEXT;
  jm: JUMP_IF(IF_M); NEXT;

  // CALL nn and Ccc nn: 11CCC100; a call taken costs 6 cycles more than one passed
  call: {
    uint16_t nn = IMM16();
    PUSH(pc);
    pc = nn;
    NEXT;
  }
  cnz: CALL_IF(IF_NZ); NEXT;
  cz: CALL_IF(IF_Z); NEXT;
  cnc: CALL_IF(IF_NC); NEXT;
  cc: CALL_IF(IF_C); NEXT;
  cpo: CALL_IF(IF_PO); NEXT;
  cpe: CALL_IF(IF_PE); NEXT;
  cp: CALL_IF(IF_P); NEXT;
  cm: CALL_IF(IF_M); NEXT;

  // RET and Rcc: 11CCC000; a return taken costs 6 cycles more than one passed
  ret: pc = POP(); NEXT;
  rnz: RETURN_IF(IF_NZ); NEXT;
  rz: RETURN_IF(IF_Z); NEXT;
  rnc: RETURN_IF(IF_NC); NEXT;
  rc: RETURN_IF(IF_C); NEXT;
  rpo: RETURN_IF(IF_PO); NEXT;
  rpe: RETURN_IF(IF_PE); NEXT;
  rp: RETURN_IF(IF_P); NEXT;
  rm: RETURN_IF(IF_M); NEXT;

  // RST n: 11NNN111; also the injected video interrupts, RST 1 and RST 2
  rst_0: RST(0); NEXT;
  rst_1: RST(1); NEXT;
  rst_2: RST(2); NEXT;
  rst_3: RST(3); NEXT;
  rst_4: RST(4); NEXT;
  rst_5: RST(5); NEXT;
  rst_6: RST(6); NEXT;
  rst_7: RST(7); NEXT;
  pchl: pc = hl; NEXT;

  // ---- Input and output ----
  in: {  // the port handler may reset the processor; A still takes the value
    uint8_t port = IMM8();
    uint8_t value;
    CALL_OUT(value = input8080a(port));
    a = value;
    NEXT;
  }
  out: {
    uint8_t port = IMM8();
    CALL_OUT(output8080a(port, a));
    NEXT;
  }

  // ---- Machine control ----
  ei:  // one more instruction runs before an interrupt can be accepted
    INTERRUPT_STATE = kInterruptsOpen;
    INTERRUPT_DELAY = kDelayAfterEi;
    SET_BOUND(0);
    NEXT;
  di:
    INTERRUPT_STATE = kInterruptsClosed;
    INTERRUPT_DELAY = kDelayBlocked;
    SET_BOUND(kNever);
    NEXT;
  hlt:  // HLT does not stop the chip here: it ends the half-frame at once with RST 2
    CALL_OUT(UpdateScreen(mem + kVideoRamStart));
    PENDING_OPCODE = kOpcodeRst2;
    INTERRUPT_STATE = kInterruptPending;
    CYCLES_BEFORE_COUNT += uint64_t(over + bound - CYCLE_TABLE[0x76]);  // run, its own 7 not
    bound = 0;
    over = 0;  // the half-frame's count starts again from here
    NEXT;

  // ---- Undocumented opcodes: never executed as aliases ----
  undocumented:  // 0x08, 0x10, ..., 0x38
    std::puts("Undocumented 8080a OPCODE not supported.");
  unknown:  // 0xCB, 0xD9, 0xDD, 0xED, 0xFD, and the seven above
    SAVE();
    // Only fetched opcodes get here (the run loop injects nothing but RSTs), so the opcode is
    // the byte just before PC; re-reading it keeps the opcode out of a register in every handler.
    std::printf("Unknown OPCODE 0x%X\n", unsigned(RD(pc - 1)));
    CleanUp();
    // CleanUp ends the process; a stand-in that returns ends the run, the opcode incomplete.
    return passes - left + 1;

  // ---- Steps 5 and 1 to 4, the exact path ----
  exact_check: {
    // Step 5, end of instruction: a video interrupt is accepted once more than 17,065 cycles
    // have run, with interrupts open and nothing holding them back.
    uint32_t cycles = uint16_t(over + bound);
    fold_count(over + bound);
    if (cycles > kHalfFrameCycles - 1 && INTERRUPT_DELAY == kDelayNone &&
        INTERRUPT_STATE == kInterruptsOpen) {
      cycles -= kHalfFrameCycles;  // the excess carries over into the next half-frame
      CYCLES_BEFORE_COUNT += kHalfFrameCycles;
      ++FRAME_HALF;
      if (FRAME_HALF & 1) {  // render, then RST 1
        bound = 0;
        over = cycles;
        CALL_OUT(UpdateScreen(mem + kVideoRamStart));
        cycles = uint16_t(over + bound);
        PENDING_OPCODE = kOpcodeRst1;
      } else {
        PENDING_OPCODE = kOpcodeRst2;
      }
      INTERRUPT_STATE = kInterruptPending;
      INTERRUPT_DELAY = kDelayBlocked;
    }
    bound = 0;
    over = cycles;
  }
    if (--left == 0) goto end_of_run;
  start_pass:
    // Step 1, opcode: the pending interrupt's RST in place of a fetch, or the byte at PC.
    if (INTERRUPT_STATE == kInterruptPending) {
      INTERRUPT_STATE = kInterruptsClosed;
      op = PENDING_OPCODE;
    } else {
      op = mem[pc++];
    }
    // Step 2, EI delay: the instruction after EI runs with the delay over.
    if (INTERRUPT_DELAY == kDelayAfterEi) INTERRUPT_DELAY = kDelayNone;
    SET_BOUND(interrupt_bound());
    // Step 3, timing; step 4, execute.
    over += CYCLE_TABLE[op];
    goto* kDispatch[op];

  end_of_run:
    SAVE();
    return passes;
}

// clang-format on

template uint64_t Run8080a<FlagRules::kCabinet>(uint64_t);
template uint64_t Run8080a<FlagRules::kSilicon>(uint64_t);
