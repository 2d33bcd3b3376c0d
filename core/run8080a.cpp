// The run loop and the instruction set. The state lives in locals while the loop runs and is
// written back to the globals before every call out (port handlers, renderer, exit path) and
// reloaded after it, so other code always sees the true state. Dispatch is threaded: every
// handler starts by adding its own cycles (and natively its pass), one constant, and ends in its
// own copy of the end-of-instruction check and the next fetch.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "flags.h"
#include "i8080.h"

namespace {

// Set by Stop8080a from inside a call out; the loop picks it up when it reloads the state.
bool stop_requested;

// The fast path leaves for the exact end-of-instruction step once the cycle count reaches a
// bound. Interrupts open with no delay: a half-frame. Closed or blocked: never (a count that
// did reach 2^40 would only take the exact path, which then finds nothing to do); the run's
// `until`, 65,536 when none is asked, and its pass budget may come first. A pending opcode or
// a fresh EI: at once, so the next pass takes the exact path that handles them.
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

// The pass budget rides on the same bound, so the fast path checks one thing per instruction:
// no instruction takes fewer than 4 cycles, so `later` more passes take at least 4 * later
// cycles, and a bound that near makes the fast path leave before it could start one too many.
// The exact path then counts the passes left and sets the bound again, each time nearer.
constexpr int64_t kFewestCycles = 4;

// Natively the fast path's passes are counted in the low bits of the cycle register itself:
// each handler adds (cycles << kPassBits) + 1, so no handler spends an instruction on a pass
// count, and the exact step takes them out into `left`. A stretch of the fast path is kept
// short enough that they never fill those bits: `until` (at most 65,536, as every caller has it)
// already keeps it under 16,384 passes, and kLongestStretch (2^23 passes at most) for any `until`.
// As WebAssembly the count stays a register of its own, taken off as each pass begins: the
// engine ran the one-add form slower there, so that build keeps the plain form exactly.
#ifdef __EMSCRIPTEN__
constexpr bool kPassesInCycles = false;
#else
constexpr bool kPassesInCycles = true;
#endif
constexpr int kPassBits = kPassesInCycles ? 24 : 0;
constexpr int64_t kPassMask = (int64_t(1) << kPassBits) - 1;
constexpr int64_t kLongestStretch = int64_t(1) << (kPassBits + 1);

inline int64_t run_bound(int64_t cycles, uint64_t later, int64_t until) {
  const uint64_t room = std::min<uint64_t>(later, kNever / kFewestCycles);
  const int64_t budget = cycles + kFewestCycles * int64_t(room);
  if constexpr (!kPassesInCycles) return std::min({interrupt_bound(), until, budget});
  return std::min({interrupt_bound(), until, cycles + kLongestStretch, budget});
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

// ---- Armed runs ----
uint8_t STOP_MAP[kMemorySize];
bool ARMED_STOPPED;

namespace {

// What each opcode reads or writes as data, so that an armed run can tell from the registers,
// before a pass, whether the pass may touch a marked byte. A conditional call or return counts
// as taken: the caller's own look at the pass settles it.
enum Touch : uint8_t {
  kTouchNothing,
  kReadM,
  kWriteM,
  kReadWriteM,  // the byte at HL
  kReadBc,
  kWriteBc,
  kReadDe,
  kWriteDe,  // LDAX, STAX
  kReadAt,
  kWriteAt,  // LDA, STA: the byte at the operand
  kReadWordAt,
  kWriteWordAt,  // LHLD, SHLD
  kPushes,
  kPops,
  kSwapsTop,  // below SP; at SP; XTHL both ways at SP
  kNotRun,    // opcodes the processor refuses
};

constexpr std::array<uint8_t, 256> touch_table() {
  std::array<uint8_t, 256> t{};
  for (int op = 0x40; op <= 0xBF; ++op) {
    if ((op & 0x07) == 6) t[op] = kReadM;
    if (op < 0x80 && (op & 0x38) == 0x30) t[op] = kWriteM;
  }
  t[0x76] = kTouchNothing;  // HLT sits where MOV M,M would
  t[0x34] = t[0x35] = kReadWriteM;
  t[0x36] = kWriteM;
  t[0x0A] = kReadBc, t[0x02] = kWriteBc, t[0x1A] = kReadDe, t[0x12] = kWriteDe;
  t[0x3A] = kReadAt, t[0x32] = kWriteAt, t[0x2A] = kReadWordAt, t[0x22] = kWriteWordAt;
  t[0xE3] = kSwapsTop;
  for (int op = 0xC0; op <= 0xFF; op += 8) {
    t[op] = kPops;        // Rcc
    t[op + 4] = kPushes;  // Ccc
    t[op + 7] = kPushes;  // RST n
  }
  t[0xC5] = t[0xD5] = t[0xE5] = t[0xF5] = t[0xCD] = kPushes;
  t[0xC1] = t[0xD1] = t[0xE1] = t[0xF1] = t[0xC9] = kPops;
  for (int op : {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0xCB, 0xD9, 0xDD, 0xED, 0xFD}) {
    t[op] = kNotRun;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kTouch = touch_table();

// With no byte marked for reads or writes, only the opcodes not run matter.
constexpr std::array<uint8_t, 256> refused_table() {
  std::array<uint8_t, 256> t = touch_table();
  for (uint8_t& kind : t) kind = kind == kNotRun ? kNotRun : kTouchNothing;
  return t;
}
constexpr std::array<uint8_t, 256> kRefused = refused_table();

// Whether the pass about to fetch at `pc` is one an armed run stops before: a breakpoint's
// address, a marked byte it may read or write, an opcode not run. Most passes are none of
// these, and they are told by one test; the rest by the opcode's kind in `touch`.
inline bool touches_marked(uint8_t kind, const uint8_t* mem, uint16_t pc, uint16_t bc, uint16_t de,
                           uint16_t hl, uint16_t sp);

inline bool stops_before(const uint8_t* touch, const uint8_t* mem, uint16_t pc, uint16_t bc,
                         uint16_t de, uint16_t hl, uint16_t sp) {
  const uint8_t fetch = STOP_MAP[pc] & kStopFetch;
  const uint8_t kind = touch[mem[pc]];
  if ((fetch | kind) == 0) return false;
  return fetch || touches_marked(kind, mem, pc, bc, de, hl, sp);
}

inline bool touches_marked(uint8_t kind, const uint8_t* mem, uint16_t pc, uint16_t bc, uint16_t de,
                           uint16_t hl, uint16_t sp) {
  const auto at = [&](uint16_t address, uint8_t what) { return (STOP_MAP[address] & what) != 0; };
  const auto word = [&](uint16_t address, uint8_t what) {
    return at(address, what) || at(uint16_t(address + 1), what);
  };
  const auto operand = [&] { return uint16_t(mem[uint16_t(pc + 1)] | mem[uint16_t(pc + 2)] << 8); };
  switch (kind) {
    case kTouchNothing:
      return false;
    case kReadM:
      return at(hl, kStopRead);
    case kWriteM:
      return at(hl, kStopWrite);
    case kReadWriteM:
      return at(hl, kStopRead | kStopWrite);
    case kReadBc:
      return at(bc, kStopRead);
    case kWriteBc:
      return at(bc, kStopWrite);
    case kReadDe:
      return at(de, kStopRead);
    case kWriteDe:
      return at(de, kStopWrite);
    case kReadAt:
      return at(operand(), kStopRead);
    case kWriteAt:
      return at(operand(), kStopWrite);
    case kReadWordAt:
      return word(operand(), kStopRead);
    case kWriteWordAt:
      return word(operand(), kStopWrite);
    case kPushes:
      return word(uint16_t(sp - 2), kStopWrite);
    case kPops:
      return word(sp, kStopRead);
    case kSwapsTop:
      return word(sp, kStopRead | kStopWrite);
    default:
      return true;
  }
}

}  // namespace

// The handlers are laid out one instruction to a line, grouped as the data sheet groups them.
// clang-format off
template <FlagRules kRules, bool kArmed>
uint64_t run_loop(uint64_t passes, uint32_t until, const uint8_t* touch) {
  if (passes == 0) return 0;
  if constexpr (kArmed) ARMED_STOPPED = false;

  uint8_t* const mem = MEMORY;
  uint8_t a, f, op;
  uint16_t bc, de, hl, sp, pc;
  // The cycle count is kept as its distance to the bound, so the end-of-instruction check is a
  // sign test. CYCLE_COUNT is the low 16 bits of the count; while interrupts are closed the
  // count may run past those 16 bits. Natively the distance sits above kPassBits in `over`,
  // and below them the passes begun since the last exact step, not yet taken off `left`.
  int64_t over;
  int64_t bound;
  // Passes that may still start, the current one included; natively, once those counted in
  // `over` are taken off, the current one not included (LEFT_IN_PASS() puts it back).
  uint64_t left = passes;

#define TICK(n) (over += (int64_t(n) << kPassBits) + (kPassesInCycles ? 1 : 0))
#define CYC(n) (int64_t(n) << kPassBits)       // cycles alone
#define COUNT() ((over >> kPassBits) + bound)  // the loop's cycle count
#define BEGUN() (kPassesInCycles ? uint64_t(over & kPassMask) : uint64_t(0))
#define TAKE_PASSES()                 \
  do {                                \
    if constexpr (kPassesInCycles) {  \
      left -= BEGUN();                \
      over &= ~kPassMask;             \
    }                                 \
  } while (0)
  // Inside a pass, after TAKE_PASSES: the passes that may still start, the current one included.
#define LEFT_IN_PASS() (kPassesInCycles ? left + 1 : left)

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
    TAKE_PASSES();                        \
    CYCLE_COUNT = uint16_t(COUNT());      \
    fold_count(COUNT());                  \
  } while (0)
  // LOAD(in_pass): in_pass is 1 inside a pass, after a SAVE, and 0 on entry, before the first
  // pass; natively `left` then leaves out the pass under way, so the two differ. A stop makes
  // the pass under way the last, or on entry the first.
#define IN_PASS(in_pass) (kPassesInCycles ? (in_pass) : 0)
#define LOAD(in_pass)                                                       \
  do {                                                                      \
    a = A;                                                                  \
    f = F;                                                                  \
    bc = BC;                                                                \
    de = DE;                                                                \
    hl = HL;                                                                \
    sp = SP;                                                                \
    pc = PC;                                                                \
    if (stop_requested) {                                                   \
      stop_requested = false;                                               \
      passes = passes - left + 1 - IN_PASS(in_pass);                        \
      left = 1 - IN_PASS(in_pass);                                          \
    }                                                                       \
    bound = run_bound(CYCLE_COUNT, left - 1 + IN_PASS(in_pass), until);     \
    over = CYC(CYCLE_COUNT - bound);                                        \
  } while (0)
#define SET_BOUND(b)         \
  do {                       \
    int64_t b_ = (b);        \
    over += CYC(bound - b_); \
    bound = b_;              \
  } while (0)
#define CALL_OUT(call) \
  do {                 \
    SAVE();            \
    call;              \
    LOAD(1);           \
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
// INR and DCR of B, D or H: the pair's high byte steps by 0x100, which wraps within the pair
// and leaves the low byte alone, cheaper than taking the byte out and merging it back.
#define INR_HIGH(rp)                                 \
  do {                                               \
    rp = uint16_t(rp + 0x100);                       \
    f = flags::flags_after_inr(f, uint8_t(rp >> 8)); \
  } while (0)
#define DCR_HIGH(rp)                                         \
  do {                                                       \
    rp = uint16_t(rp - 0x100);                               \
    f = flags::flags_after_dcr<kRules>(f, uint8_t(rp >> 8)); \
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
  // A conditional transfer taken ends in a dispatch of its own: the two ways on lead to other
  // opcodes, and each jump to the next handler is predicted apart from the other's.
#define JUMP_IF(cond)          \
  do {                         \
    if (cond) {                \
      pc = read_word(mem, pc); \
      NEXT;                    \
    }                          \
    pc += 2;                   \
  } while (0)
#define CALL_IF(cond)                    \
  do {                                   \
    if (cond) {                          \
      uint16_t nn_ = read_word(mem, pc); \
      PUSH(pc + 2);                      \
      pc = nn_;                          \
      over += CYC(6);                    \
      NEXT;                              \
    }                                    \
    pc += 2;                             \
  } while (0)
#define RETURN_IF(cond) \
  do {                  \
    if (cond) {         \
      pc = POP();       \
      over += CYC(6);   \
      NEXT;             \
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
  // The common case: no interrupt due, none pending and passes still to run, so step 5 is one
  // test and the next pass a plain fetch and the jump to its handler, which adds its cycles.
#define NEXT                                                                 \
  do {                                                                       \
    if (over >= 0) goto exact_check;                                         \
    if constexpr (!kPassesInCycles) --left; /* natively counted by TICK */   \
    if constexpr (kArmed) {                                                  \
      if (stops_before(touch, mem, pc, bc, de, hl, sp)) goto stopped_before; \
    }                                                                        \
    op = mem[pc++];                                                          \
    goto* kDispatch[op];                                                     \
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
  LOAD(0);
  if constexpr (kArmed) {
    if (INTERRUPT_STATE == kInterruptPending || stops_before(touch, mem, pc, bc, de, hl, sp)) {
      goto stopped_before;  // with none run
    }
  }
  goto start_pass;

  // ---- Data transfer ----
  nop:  // NOP, and the seven moves of a register to itself
    TICK(4);
    NEXT;
  mov_b_b: mov_c_c: mov_d_d: mov_e_e: mov_h_h: mov_l_l: mov_a_a:
    TICK(5);
    NEXT;
  // MOV d,s: 01DDDSSS
  mov_b_c: TICK(5); wB(rC); NEXT;
  mov_b_d: TICK(5); wB(rD); NEXT;
  mov_b_e: TICK(5); wB(rE); NEXT;
  mov_b_h: TICK(5); wB(rH); NEXT;
  mov_b_l: TICK(5); wB(rL); NEXT;
  mov_b_m: TICK(7); wB(rM); NEXT;
  mov_b_a: TICK(5); wB(rA); NEXT;
  mov_c_b: TICK(5); wC(rB); NEXT;
  mov_c_d: TICK(5); wC(rD); NEXT;
  mov_c_e: TICK(5); wC(rE); NEXT;
  mov_c_h: TICK(5); wC(rH); NEXT;
  mov_c_l: TICK(5); wC(rL); NEXT;
  mov_c_m: TICK(7); wC(rM); NEXT;
  mov_c_a: TICK(5); wC(rA); NEXT;
  mov_d_b: TICK(5); wD(rB); NEXT;
  mov_d_c: TICK(5); wD(rC); NEXT;
  mov_d_e: TICK(5); wD(rE); NEXT;
  mov_d_h: TICK(5); wD(rH); NEXT;
  mov_d_l: TICK(5); wD(rL); NEXT;
  mov_d_m: TICK(7); wD(rM); NEXT;
  mov_d_a: TICK(5); wD(rA); NEXT;
  mov_e_b: TICK(5); wE(rB); NEXT;
  mov_e_c: TICK(5); wE(rC); NEXT;
  mov_e_d: TICK(5); wE(rD); NEXT;
  mov_e_h: TICK(5); wE(rH); NEXT;
  mov_e_l: TICK(5); wE(rL); NEXT;
  mov_e_m: TICK(7); wE(rM); NEXT;
  mov_e_a: TICK(5); wE(rA); NEXT;
  mov_h_b: TICK(5); wH(rB); NEXT;
  mov_h_c: TICK(5); wH(rC); NEXT;
  mov_h_d: TICK(5); wH(rD); NEXT;
  mov_h_e: TICK(5); wH(rE); NEXT;
  mov_h_l: TICK(5); wH(rL); NEXT;
  mov_h_m: TICK(7); wH(rM); NEXT;
  mov_h_a: TICK(5); wH(rA); NEXT;
  mov_l_b: TICK(5); wL(rB); NEXT;
  mov_l_c: TICK(5); wL(rC); NEXT;
  mov_l_d: TICK(5); wL(rD); NEXT;
  mov_l_e: TICK(5); wL(rE); NEXT;
  mov_l_h: TICK(5); wL(rH); NEXT;
  mov_l_m: TICK(7); wL(rM); NEXT;
  mov_l_a: TICK(5); wL(rA); NEXT;
  mov_m_b: TICK(7); wM(rB); NEXT;
  mov_m_c: TICK(7); wM(rC); NEXT;
  mov_m_d: TICK(7); wM(rD); NEXT;
  mov_m_e: TICK(7); wM(rE); NEXT;
  mov_m_h: TICK(7); wM(rH); NEXT;
  mov_m_l: TICK(7); wM(rL); NEXT;
  mov_m_a: TICK(7); wM(rA); NEXT;
  mov_a_b: TICK(5); wA(rB); NEXT;
  mov_a_c: TICK(5); wA(rC); NEXT;
  mov_a_d: TICK(5); wA(rD); NEXT;
  mov_a_e: TICK(5); wA(rE); NEXT;
  mov_a_h: TICK(5); wA(rH); NEXT;
  mov_a_l: TICK(5); wA(rL); NEXT;
  mov_a_m: TICK(7); wA(rM); NEXT;

  // MVI d,n: 00DDD110
  mvi_b: TICK(7); wB(IMM8()); NEXT;
  mvi_c: TICK(7); wC(IMM8()); NEXT;
  mvi_d: TICK(7); wD(IMM8()); NEXT;
  mvi_e: TICK(7); wE(IMM8()); NEXT;
  mvi_h: TICK(7); wH(IMM8()); NEXT;
  mvi_l: TICK(7); wL(IMM8()); NEXT;
  mvi_m: TICK(10); wM(IMM8()); NEXT;
  mvi_a: TICK(7); wA(IMM8()); NEXT;

  // LXI rp,nn: 00RP0001
  lxi_b: TICK(10); bc = IMM16(); NEXT;
  lxi_d: TICK(10); de = IMM16(); NEXT;
  lxi_h: TICK(10); hl = IMM16(); NEXT;
  lxi_sp: TICK(10); sp = IMM16(); NEXT;

  lda: TICK(13); a = RD(IMM16()); NEXT;
  sta: TICK(13); WR(IMM16(), a); NEXT;
  lhld: TICK(16); hl = read_word(mem, IMM16()); NEXT;
  shld: TICK(16); write_word(mem, IMM16(), hl); NEXT;
  ldax_b: TICK(7); a = mem[bc]; NEXT;
  ldax_d: TICK(7); a = mem[de]; NEXT;
  stax_b: TICK(7); mem[bc] = a; NEXT;
  stax_d: TICK(7); mem[de] = a; NEXT;
  xchg: TICK(4); {
    uint16_t t = hl;
    hl = de;
    de = t;
    NEXT;
  }
  xthl: TICK(18); {  // L with the byte at SP, H with the byte above it; SP stays
    uint16_t t = read_word(mem, sp);
    write_word(mem, sp, hl);
    hl = t;
    NEXT;
  }
  sphl: TICK(5); sp = hl; NEXT;

  // INX rp, DCX rp: 00RP0011, 00RP1011; no flag changes
  inx_b: TICK(5); ++bc; NEXT;
  inx_d: TICK(5); ++de; NEXT;
  inx_h: TICK(5); ++hl; NEXT;
  inx_sp: TICK(5); ++sp; NEXT;
  dcx_b: TICK(5); --bc; NEXT;
  dcx_d: TICK(5); --de; NEXT;
  dcx_h: TICK(5); --hl; NEXT;
  dcx_sp: TICK(5); --sp; NEXT;

  // ---- Arithmetic and logic ----
  // ADD ADC SUB SBB ANA XRA ORA CMP with a register or M: 10OOOSSS
  add_b: TICK(4); ADD(rB); NEXT;
  add_c: TICK(4); ADD(rC); NEXT;
  add_d: TICK(4); ADD(rD); NEXT;
  add_e: TICK(4); ADD(rE); NEXT;
  add_h: TICK(4); ADD(rH); NEXT;
  add_l: TICK(4); ADD(rL); NEXT;
  add_m: TICK(7); ADD(rM); NEXT;
  add_a: TICK(4); ADD(rA); NEXT;
  adc_b: TICK(4); ADC(rB); NEXT;
  adc_c: TICK(4); ADC(rC); NEXT;
  adc_d: TICK(4); ADC(rD); NEXT;
  adc_e: TICK(4); ADC(rE); NEXT;
  adc_h: TICK(4); ADC(rH); NEXT;
  adc_l: TICK(4); ADC(rL); NEXT;
  adc_m: TICK(7); ADC(rM); NEXT;
  adc_a: TICK(4); ADC(rA); NEXT;
  sub_b: TICK(4); SUB(rB); NEXT;
  sub_c: TICK(4); SUB(rC); NEXT;
  sub_d: TICK(4); SUB(rD); NEXT;
  sub_e: TICK(4); SUB(rE); NEXT;
  sub_h: TICK(4); SUB(rH); NEXT;
  sub_l: TICK(4); SUB(rL); NEXT;
  sub_m: TICK(7); SUB(rM); NEXT;
  sbb_b: TICK(4); SBB(rB); NEXT;
  sbb_c: TICK(4); SBB(rC); NEXT;
  sbb_d: TICK(4); SBB(rD); NEXT;
  sbb_e: TICK(4); SBB(rE); NEXT;
  sbb_h: TICK(4); SBB(rH); NEXT;
  sbb_l: TICK(4); SBB(rL); NEXT;
  sbb_m: TICK(7); SBB(rM); NEXT;
  sbb_a: TICK(4); SBB(rA); NEXT;
  ana_b: TICK(4); ANA(rB); NEXT;
  ana_c: TICK(4); ANA(rC); NEXT;
  ana_d: TICK(4); ANA(rD); NEXT;
  ana_e: TICK(4); ANA(rE); NEXT;
  ana_h: TICK(4); ANA(rH); NEXT;
  ana_l: TICK(4); ANA(rL); NEXT;
  ana_m: TICK(7); ANA(rM); NEXT;
  ana_a: TICK(4); ANA(rA); NEXT;
  xra_b: TICK(4); XRA(rB); NEXT;
  xra_c: TICK(4); XRA(rC); NEXT;
  xra_d: TICK(4); XRA(rD); NEXT;
  xra_e: TICK(4); XRA(rE); NEXT;
  xra_h: TICK(4); XRA(rH); NEXT;
  xra_l: TICK(4); XRA(rL); NEXT;
  xra_m: TICK(7); XRA(rM); NEXT;
  ora_b: TICK(4); ORA(rB); NEXT;
  ora_c: TICK(4); ORA(rC); NEXT;
  ora_d: TICK(4); ORA(rD); NEXT;
  ora_e: TICK(4); ORA(rE); NEXT;
  ora_h: TICK(4); ORA(rH); NEXT;
  ora_l: TICK(4); ORA(rL); NEXT;
  ora_m: TICK(7); ORA(rM); NEXT;
  ora_a: TICK(4); ORA(rA); NEXT;
  cmp_b: TICK(4); CMP(rB); NEXT;
  cmp_c: TICK(4); CMP(rC); NEXT;
  cmp_d: TICK(4); CMP(rD); NEXT;
  cmp_e: TICK(4); CMP(rE); NEXT;
  cmp_h: TICK(4); CMP(rH); NEXT;
  cmp_l: TICK(4); CMP(rL); NEXT;
  cmp_m: TICK(7); CMP(rM); NEXT;

  // SUB A, XRA A and CMP A: under the cabinet's rules a zero difference with no borrow, so
  // fixed results, SUB A sharing XRA A's. The chip sets AC on SUB A and CMP A, so under its
  // rules those two take the general path.
  sub_a: TICK(4);
    if constexpr (flags::kSilicon(kRules)) { SUB(rA); NEXT; }
    goto xra_a_body;
  xra_a: TICK(4);
  xra_a_body:
    a = 0;
    f = kFlagZ | kFlagP | kFlagAlwaysOne;
    NEXT;
  cmp_a: TICK(4);
    if constexpr (flags::kSilicon(kRules)) CMP(rA); else f = kFlagZ | kFlagP | kFlagAlwaysOne;
    NEXT;

  // ADI ACI SUI SBI ANI XRI ORI CPI n: 11OOO110
  adi: TICK(7); ADD(IMM8()); NEXT;
  aci: TICK(7); ADC(IMM8()); NEXT;
  sui: TICK(7); SUB(IMM8()); NEXT;
  sbi: TICK(7); SBB(IMM8()); NEXT;
  ani: TICK(7); ANA(IMM8()); NEXT;
  xri: TICK(7); XRA(IMM8()); NEXT;
  ori: TICK(7); ORA(IMM8()); NEXT;
  cpi: TICK(7); CMP(IMM8()); NEXT;

  // INR d, DCR d: 00DDD100, 00DDD101
  inr_b: TICK(5); INR_HIGH(bc); NEXT;
  inr_c: TICK(5); INR(rC, wC); NEXT;
  inr_d: TICK(5); INR_HIGH(de); NEXT;
  inr_e: TICK(5); INR(rE, wE); NEXT;
  inr_h: TICK(5); INR_HIGH(hl); NEXT;
  inr_l: TICK(5); INR(rL, wL); NEXT;
  inr_m: TICK(10); INR(rM, wM); NEXT;
  inr_a: TICK(5); INR(rA, wA); NEXT;
  dcr_b: TICK(5); DCR_HIGH(bc); NEXT;
  dcr_c: TICK(5); DCR(rC, wC); NEXT;
  dcr_d: TICK(5); DCR_HIGH(de); NEXT;
  dcr_e: TICK(5); DCR(rE, wE); NEXT;
  dcr_h: TICK(5); DCR_HIGH(hl); NEXT;
  dcr_l: TICK(5); DCR(rL, wL); NEXT;
  dcr_m: TICK(10); DCR(rM, wM); NEXT;
  dcr_a: TICK(5); DCR(rA, wA); NEXT;

  // DAD rp: 00RP1001
  dad_b: TICK(10); DAD(bc); NEXT;
  dad_d: TICK(10); DAD(de); NEXT;
  dad_h: TICK(10); DAD(hl); NEXT;
  dad_sp: TICK(10); DAD(sp); NEXT;

  rlc: TICK(4); {
    uint8_t cy = a >> 7;
    a = uint8_t(a << 1 | cy);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  rrc: TICK(4); {
    uint8_t cy = a & 1;
    a = uint8_t(a >> 1 | cy << 7);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  ral: TICK(4); {
    uint8_t cy = a >> 7;
    a = uint8_t(a << 1 | (f & kFlagCY));
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  rar: TICK(4); {
    uint8_t cy = a & 1;
    a = uint8_t(a >> 1 | (f & kFlagCY) << 7);
    f = uint8_t((f & ~kFlagCY) | cy);
    NEXT;
  }
  daa: TICK(4); {
    flags::AccumulatorAndFlags r = flags::daa<kRules>(a, f);
    a = r.a;
    f = r.f;
    NEXT;
  }
  cma: TICK(4); a = uint8_t(~a); NEXT;
  stc: TICK(4); f |= kFlagCY; NEXT;
  cmc: TICK(4); f ^= kFlagCY; NEXT;

  // ---- Stack ----
  // PUSH rp, POP rp: 11RP0101, 11RP0001
  push_b: TICK(11); PUSH(bc); NEXT;
  push_d: TICK(11); PUSH(de); NEXT;
  push_h: TICK(11); PUSH(hl); NEXT;
  push_psw: TICK(11); PUSH(uint16_t(a << 8 | f)); NEXT;  // A above F, F as it stands
  pop_b: TICK(10); bc = POP(); NEXT;
  pop_d: TICK(10); de = POP(); NEXT;
  pop_h: TICK(10); hl = POP(); NEXT;
  pop_psw: TICK(10); {  // the three fixed bits of F are forced
    uint16_t psw = POP();
    f = uint8_t((psw & 0xD5) | kFlagAlwaysOne);
    a = uint8_t(psw >> 8);
    NEXT;
  }

  // ---- Control transfer ----
  // JMP nn and Jcc nn: 11CCC010; 10 cycles taken or not
  jmp: TICK(10); pc = IMM16(); NEXT;
  jnz: TICK(10); JUMP_IF(IF_NZ); NEXT;
  jz: TICK(10); JUMP_IF(IF_Z); NEXT;
  jnc: TICK(10); JUMP_IF(IF_NC); NEXT;
  jc: TICK(10); JUMP_IF(IF_C); NEXT;
  jpo: TICK(10); JUMP_IF(IF_PO); NEXT;
  jpe: TICK(10); JUMP_IF(IF_PE); NEXT;
  jp: TICK(10); JUMP_IF(IF_P); NEXT;
  jm: TICK(10); JUMP_IF(IF_M); NEXT;

  // CALL nn and Ccc nn: 11CCC100; a call taken costs 6 cycles more than one passed
  call: TICK(17); {
    uint16_t nn = IMM16();
    PUSH(pc);
    pc = nn;
    NEXT;
  }
  cnz: TICK(11); CALL_IF(IF_NZ); NEXT;
  cz: TICK(11); CALL_IF(IF_Z); NEXT;
  cnc: TICK(11); CALL_IF(IF_NC); NEXT;
  cc: TICK(11); CALL_IF(IF_C); NEXT;
  cpo: TICK(11); CALL_IF(IF_PO); NEXT;
  cpe: TICK(11); CALL_IF(IF_PE); NEXT;
  cp: TICK(11); CALL_IF(IF_P); NEXT;
  cm: TICK(11); CALL_IF(IF_M); NEXT;

  // RET and Rcc: 11CCC000; a return taken costs 6 cycles more than one passed
  ret: TICK(10); pc = POP(); NEXT;
  rnz: TICK(5); RETURN_IF(IF_NZ); NEXT;
  rz: TICK(5); RETURN_IF(IF_Z); NEXT;
  rnc: TICK(5); RETURN_IF(IF_NC); NEXT;
  rc: TICK(5); RETURN_IF(IF_C); NEXT;
  rpo: TICK(5); RETURN_IF(IF_PO); NEXT;
  rpe: TICK(5); RETURN_IF(IF_PE); NEXT;
  rp: TICK(5); RETURN_IF(IF_P); NEXT;
  rm: TICK(5); RETURN_IF(IF_M); NEXT;

  // RST n: 11NNN111; also the injected video interrupts, RST 1 and RST 2
  rst_0: TICK(11); RST(0); NEXT;
  rst_1: TICK(11); RST(1); NEXT;
  rst_2: TICK(11); RST(2); NEXT;
  rst_3: TICK(11); RST(3); NEXT;
  rst_4: TICK(11); RST(4); NEXT;
  rst_5: TICK(11); RST(5); NEXT;
  rst_6: TICK(11); RST(6); NEXT;
  rst_7: TICK(11); RST(7); NEXT;
  pchl: TICK(5); pc = hl; NEXT;

  // ---- Input and output ----
  in: TICK(10); {  // the port handler may reset the processor; A still takes the value
    uint8_t port = IMM8();
    uint8_t value;
    CALL_OUT(value = input8080a(port));
    a = value;
    NEXT;
  }
  out: TICK(10); {
    uint8_t port = IMM8();
    CALL_OUT(output8080a(port, a));
    NEXT;
  }

  // ---- Machine control ----
  ei: TICK(4);  // one more instruction runs before an interrupt can be accepted
    INTERRUPT_STATE = kInterruptsOpen;
    INTERRUPT_DELAY = kDelayAfterEi;
    SET_BOUND(0);
    NEXT;
  di: TICK(4);
    INTERRUPT_STATE = kInterruptsClosed;
    INTERRUPT_DELAY = kDelayBlocked;
    SET_BOUND(run_bound(COUNT(), kPassesInCycles ? left - BEGUN() : left - 1, until));
    NEXT;
  hlt: TICK(7);  // HLT does not stop the chip here: it ends the half-frame at once with RST 2
    CALL_OUT(UpdateScreen(mem + kVideoRamStart));
    PENDING_OPCODE = kOpcodeRst2;
    INTERRUPT_STATE = kInterruptPending;
    CYCLES_BEFORE_COUNT += uint64_t(COUNT() - CYCLE_TABLE[0x76]);  // run, its own 7 not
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
    return passes - LEFT_IN_PASS() + 1;

  // ---- Steps 5 and 1 to 4, the exact path ----
  exact_check: {
    // Step 5, end of instruction: a video interrupt is accepted once more than 17,065 cycles
    // have run, with interrupts open and nothing holding them back.
    TAKE_PASSES();  // the pass just run among them
    uint32_t cycles = uint16_t(COUNT());
    fold_count(COUNT());
    if (cycles > kHalfFrameCycles - 1 && INTERRUPT_DELAY == kDelayNone &&
        INTERRUPT_STATE == kInterruptsOpen) {
      cycles -= kHalfFrameCycles;  // the excess carries over into the next half-frame
      CYCLES_BEFORE_COUNT += kHalfFrameCycles;
      ++FRAME_HALF;
      if (FRAME_HALF & 1) {  // render, then RST 1
        bound = 0;
        over = CYC(cycles);
        CALL_OUT(UpdateScreen(mem + kVideoRamStart));
        cycles = uint16_t(COUNT());
        PENDING_OPCODE = kOpcodeRst1;
      } else {
        PENDING_OPCODE = kOpcodeRst2;
      }
      INTERRUPT_STATE = kInterruptPending;
      INTERRUPT_DELAY = kDelayBlocked;
    }
    bound = 0;
    over = CYC(cycles);
  }
    // Natively the passes run are already off `left`; as WebAssembly the one just run comes off.
    if ((kPassesInCycles ? left : --left) == 0 || COUNT() >= until) goto end_of_run;
    if constexpr (kArmed) {  // an armed run leaves the injected RSTs to its caller too
      if (INTERRUPT_STATE == kInterruptPending || stops_before(touch, mem, pc, bc, de, hl, sp)) {
        goto stopped_before;
      }
    }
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
    SET_BOUND(run_bound(COUNT(), left - 1, until));
    // Step 3, timing, in the handler; step 4, execute.
    goto* kDispatch[op];

  [[maybe_unused]] stopped_before:  // the pass about to start is not run
    if constexpr (kArmed) ARMED_STOPPED = true;
  end_of_run:
    SAVE();
    return passes - left;
}

// clang-format on

template <FlagRules kRules>
uint64_t Run8080a(uint64_t passes, uint32_t until) {
  return run_loop<kRules, false>(passes, until, nullptr);
}

template uint64_t Run8080a<FlagRules::kCabinet>(uint64_t, uint32_t);
template uint64_t Run8080a<FlagRules::kSilicon>(uint64_t, uint32_t);

uint64_t RunArmed8080a(uint64_t passes, bool data, uint32_t until) {
  return run_loop<FlagRules::kCabinet, true>(passes, until, data ? kTouch.data() : kRefused.data());
}
