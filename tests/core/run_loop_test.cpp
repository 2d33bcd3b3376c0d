// The run loop's timing and its two video interrupts: acceptance, carry-over, EI's delay,
// HLT, the frame-half alternation and a reset from inside an IN instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "standins.h"

namespace {

constexpr uint8_t kNop = 0x00, kEi = 0xFB, kDi = 0xF3, kHlt = 0x76, kIn = 0xDB;

uint64_t Passes(uint64_t passes) { return Run8080a<FlagRules::kCabinet>(passes); }

uint16_t StackWord() { return uint16_t(MEMORY[SP] | MEMORY[uint16_t(SP + 1)] << 8); }

TEST(RunLoop, FirstInterruptAfterResetRendersThenDeliversRst1) {
  LoadProgram({});  // all NOPs: 4 cycles each
  // 4,266 NOPs make 17,064 cycles; the next one passes the half-frame.
  EXPECT_EQ(Passes(4266), 4266u);
  EXPECT_EQ(INTERRUPT_STATE, kInterruptsOpen);
  EXPECT_EQ(board::frames.size(), 0u);
  Passes(1);
  ASSERT_EQ(board::frames.size(), 1u);
  EXPECT_EQ(board::frames[0].frame_half, 1);
  EXPECT_EQ(CYCLE_COUNT, 17068 - kHalfFrameCycles);
  EXPECT_EQ(INTERRUPT_STATE, kInterruptPending);
  EXPECT_EQ(INTERRUPT_DELAY, kDelayBlocked);
  EXPECT_EQ(PENDING_OPCODE, kOpcodeRst1);

  Passes(1);  // the injected RST 1: no fetch, the next address pushed
  EXPECT_EQ(PC, 0x0008);
  EXPECT_EQ(StackWord(), 4267);
  EXPECT_EQ(CYCLE_COUNT, 2 + 11);
  EXPECT_EQ(INTERRUPT_STATE, kInterruptsClosed);
  EXPECT_EQ(INTERRUPT_DELAY, kDelayBlocked);
}

TEST(RunLoop, AcceptanceThresholdAndCarryOver) {
  struct {
    const char* name;
    uint16_t before;  // CYCLE_COUNT before one NOP
    bool accepted;
    uint16_t after_rst;  // CYCLE_COUNT once the injected RST has run
  } cases[] = {
      {"ends at 17,065: nothing", 17061, false, 0},
      {"ends at 17,066: accepted, nothing left over", 17062, true, 11},
      {"ends at 17,070: 4 carried over", 17066, true, 15},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    LoadProgram({});
    CYCLE_COUNT = c.before;
    Passes(1);
    EXPECT_EQ(INTERRUPT_STATE, c.accepted ? kInterruptPending : kInterruptsOpen);
    if (!c.accepted) {
      EXPECT_EQ(CYCLE_COUNT, c.before + 4);
      continue;
    }
    Passes(1);
    EXPECT_EQ(PC, 0x0008);
    EXPECT_EQ(CYCLE_COUNT, c.after_rst);
  }
}

TEST(RunLoop, EiLetsOneMoreInstructionRunBeforeAnOverdueInterrupt) {
  LoadProgram({kDi, kEi, kNop, kNop});
  Passes(1);
  CYCLE_COUNT = 20000;  // overdue while closed
  Passes(1);            // EI
  EXPECT_EQ(INTERRUPT_STATE, kInterruptsOpen);
  EXPECT_EQ(INTERRUPT_DELAY, kDelayAfterEi);
  Passes(1);  // the instruction after EI: its end accepts
  EXPECT_EQ(PC, 3);
  EXPECT_EQ(INTERRUPT_STATE, kInterruptPending);
  EXPECT_EQ(CYCLE_COUNT, 20000 + 4 + 4 - kHalfFrameCycles);
  Passes(1);
  EXPECT_EQ(StackWord(), 3);
}

TEST(RunLoop, ClosedInterruptsLetTheCountGrowAndWrapAt64K) {
  LoadProgram({kDi});
  Passes(1);
  CYCLE_COUNT = 65530;
  Passes(2);  // two NOPs: 65,538 wraps to 2
  EXPECT_EQ(CYCLE_COUNT, 2);
  EXPECT_EQ(INTERRUPT_STATE, kInterruptsClosed);
  EXPECT_EQ(board::frames.size(), 0u);
}

TEST(RunLoop, HltRendersAndDeliversRst2WhateverTheInterruptState) {
  struct {
    const char* name;
    std::initializer_list<uint8_t> program;
    uint16_t hlt_at;
  } cases[] = {
      {"after DI", {kDi, kHlt}, 1},
      {"with interrupts open", {kHlt}, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    LoadProgram(c.program);
    Passes(c.hlt_at + 1);
    ASSERT_EQ(board::frames.size(), 1u);
    EXPECT_EQ(INTERRUPT_STATE, kInterruptPending);
    EXPECT_EQ(PENDING_OPCODE, kOpcodeRst2);
    EXPECT_EQ(CYCLE_COUNT, 0);
    EXPECT_EQ(FRAME_HALF, 0);
    Passes(1);
    EXPECT_EQ(PC, 0x0010);
    EXPECT_EQ(StackWord(), c.hlt_at + 1);
    EXPECT_EQ(CYCLE_COUNT, 11);
    EXPECT_EQ(INTERRUPT_STATE, kInterruptsClosed);
  }
}

TEST(RunLoop, EiThenHltWithAnInterruptOverdueDeliversOnlyRst2) {
  LoadProgram({kDi, kEi, kHlt});
  Passes(1);
  CYCLE_COUNT = 30000;
  Passes(3);  // EI, HLT, RST 2
  EXPECT_EQ(PC, 0x0010);
  EXPECT_EQ(StackWord(), 3);
  EXPECT_EQ(CYCLE_COUNT, 11);
  Passes(1000);  // NOPs with interrupts closed: the overdue count went with HLT
  EXPECT_EQ(board::frames.size(), 1u);
  EXPECT_EQ(FRAME_HALF, 0);
}

TEST(RunLoop, ABacklogOf40000CyclesGivesTwoInterruptsInARow) {
  LoadProgram({kDi, kEi, kNop});
  MEMORY[0x0008] = kEi;  // the RST 1 routine opens interrupts again at once
  Passes(1);
  CYCLE_COUNT = 40000 - 8;
  Passes(2);  // EI, NOP: 40,000 at the end of the NOP
  EXPECT_EQ(CYCLE_COUNT, 22934);
  EXPECT_EQ(PENDING_OPCODE, kOpcodeRst1);
  Passes(1);  // RST 1
  Passes(2);  // EI, NOP: still over the threshold, so the next interrupt follows
  EXPECT_EQ(INTERRUPT_STATE, kInterruptPending);
  EXPECT_EQ(PENDING_OPCODE, kOpcodeRst2);
  EXPECT_EQ(CYCLE_COUNT, 22934 + 11 + 4 + 4 - kHalfFrameCycles);
  EXPECT_EQ(board::frames.size(), 1u);  // RST 2 does not render
}

TEST(RunLoop, FrameHalfKeepsItsAlternationThroughTheWrap) {
  struct {
    uint8_t before;
    uint8_t pending;
    size_t renders;
  } cases[] = {
      {0, kOpcodeRst1, 1}, {1, kOpcodeRst2, 0}, {254, kOpcodeRst1, 1}, {255, kOpcodeRst2, 0}};
  for (auto c : cases) {
    LoadProgram({});
    FRAME_HALF = c.before;
    CYCLE_COUNT = 17062;
    Passes(1);
    EXPECT_EQ(FRAME_HALF, uint8_t(c.before + 1));
    EXPECT_EQ(PENDING_OPCODE, c.pending) << "from " << int(c.before);
    EXPECT_EQ(board::frames.size(), c.renders) << "from " << int(c.before);
  }
}

TEST(RunLoop, ResetInsideInKeepsThePortValueInA) {
  LoadProgram({kIn, 0x01}, 0x0100);
  MEMORY[0x0000] = 0x3E;  // the ROM survives the reset
  MEMORY[0x2000] = 0x11;  // work RAM and video RAM do not
  MEMORY[0x3FFF] = 0x22;
  MEMORY[0xFFFF] = 0x33;
  BC = 0x1234;
  DE = 0x5678;
  HL = 0x9ABC;
  SP = 0x2300;
  F = 0xD7;
  CYCLE_COUNT = 9000;
  board::input = [](uint8_t) {
    reset8080a();
    return uint8_t(0x5A);
  };
  Passes(1);
  EXPECT_EQ(board::reads, std::vector<uint8_t>{0x01});
  EXPECT_EQ(PC, 0x0000);
  EXPECT_EQ(A, 0x5A);
  EXPECT_EQ(F, 0x02);
  EXPECT_EQ(BC, 0);
  EXPECT_EQ(DE, 0);
  EXPECT_EQ(HL, 0);
  EXPECT_EQ(SP, kStackTop);
  EXPECT_EQ(CYCLE_COUNT, 0);
  EXPECT_EQ(INTERRUPT_STATE, kInterruptsOpen);
  EXPECT_EQ(INTERRUPT_DELAY, kDelayNone);
  EXPECT_EQ(MEMORY[0x0000], 0x3E);
  EXPECT_EQ(MEMORY[0x2000], 0);
  EXPECT_EQ(MEMORY[0x3FFF], 0);
  EXPECT_EQ(MEMORY[0xFFFF], 0);
  Passes(1);  // fetched from 0x0000: MVI A,n
  EXPECT_EQ(PC, 0x0002);
}

// A run stops after exactly the passes asked for, whether it is asked for them at once or a
// few at a time, and however cheap or dear the instructions are.
TEST(RunLoop, RunsExactlyThePassesAskedFor) {
  struct {
    const char* name;
    uint8_t opcode;  // one-byte instructions from 0x0000
    uint16_t cycles;
    bool closed;
    uint32_t passes;
  } cases[] = {
      {"one NOP", kNop, 4, false, 1},
      {"4,266 NOPs end at 17,064, just short of the half-frame", kNop, 4, false, 4266},
      {"900 XTHLs, the dearest instruction", 0xE3, 18, false, 900},
      {"3,000 INX H with interrupts closed", 0x23, 5, true, 3000},
      {"20,000 NOPs with interrupts closed: the count wraps past 65,535", kNop, 4, true, 20000},
  };
  for (auto c : cases) {
    for (uint32_t chunk : {c.passes, 7u}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << chunk << " at a time");
      LoadProgram({});
      std::memset(MEMORY, c.opcode, c.passes);
      if (c.closed) INTERRUPT_STATE = kInterruptsClosed, INTERRUPT_DELAY = kDelayBlocked;
      for (uint32_t run = 0; run < c.passes; run += chunk) {
        const uint32_t asked = std::min(chunk, c.passes - run);
        ASSERT_EQ(Passes(asked), asked);
      }
      EXPECT_EQ(PC, c.passes);
      EXPECT_EQ(CYCLE_COUNT, uint16_t(c.passes * c.cycles));
      EXPECT_EQ(board::frames.size(), 0u);
    }
  }
}

TEST(RunLoop, StopEndsTheRunAfterTheCurrentPass) {
  LoadProgram({kIn, 0x02, kNop, kNop});
  board::input = [](uint8_t) {
    Stop8080a();
    return uint8_t(0);
  };
  EXPECT_EQ(Passes(100), 1u);
  EXPECT_EQ(PC, 2);
  EXPECT_EQ(Passes(2), 2u);
  EXPECT_EQ(PC, 4);
}

// A run bounded by the count ends with the pass that takes CYCLE_COUNT to the bound or past it,
// unless its passes run out first.
TEST(RunLoop, RunsUntilTheCountReachesTheBound) {
  struct {
    const char* name;
    uint8_t opcode;
    uint16_t before;  // CYCLE_COUNT at the start
    uint64_t passes;
    uint32_t until;
    uint64_t ran;
    uint16_t after;
  } cases[] = {
      {"NOPs to 10: the third ends at 12", kNop, 0, 100, 10, 3, 12},
      {"NOPs to 12: the third ends on it", kNop, 0, 100, 12, 3, 12},
      {"the passes run out first", kNop, 0, 2, 12, 2, 8},
      {"XTHLs to 16,000", 0xE3, 0, UINT64_MAX, 16000, 889, 16002},
      {"already past: one pass", kNop, 500, UINT64_MAX, 100, 1, 504},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    LoadProgram({});
    std::memset(MEMORY, c.opcode, 0x2000);
    CYCLE_COUNT = c.before;
    EXPECT_EQ(Run8080a<FlagRules::kCabinet>(c.passes, c.until), c.ran);
    EXPECT_EQ(CYCLE_COUNT, c.after);
  }
}

// An armed run ends before the first pass that fetches at a marked address, may read or write a
// marked byte (a conditional call or return counted as taken), takes an interrupt's RST or
// meets an opcode the processor refuses; the cabinet's own run never looks at the marks.
TEST(RunLoop, ArmedRunEndsBeforeAMarkedPass) {
  constexpr uint8_t kMovMA = 0x77, kPushB = 0xC5, kRnz = 0xC0, kLdaAt = 0x3A;
  struct {
    const char* name;
    std::initializer_list<uint8_t> program;
    uint16_t marked;
    uint8_t mark;
    bool data;
    uint64_t ran;  // of 6 asked
    bool stopped;
  } cases[] = {
      {"a breakpoint on the third", {kNop, kNop, kNop}, 0x0002, kStopFetch, false, 2, true},
      {"a breakpoint where it starts: none run", {kNop}, 0x0000, kStopFetch, false, 0, true},
      {"a write to a watched byte", {kNop, kNop, kMovMA}, 0x2100, kStopWrite, true, 2, true},
      {"the same write, data not looked at",
       {kNop, kNop, kMovMA},
       0x2100,
       kStopWrite,
       false,
       6,
       false},
      {"a write where only reads are watched", {kNop, kMovMA}, 0x2100, kStopRead, true, 6, false},
      {"a push onto a watched byte", {kNop, kPushB}, 0x23FF, kStopWrite, true, 1, true},
      {"a return not taken still counts", {kRnz}, 0x2400, kStopRead, true, 0, true},
      {"a read at LDA's operand", {kNop, kLdaAt, 0x34, 0x12}, 0x1235, kStopRead, true, 6, false},
      {"a read at LDA's operand", {kNop, kLdaAt, 0x34, 0x12}, 0x1234, kStopRead, true, 1, true},
      {"an opcode refused", {kNop, 0x08}, 0x0000, 0, false, 1, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    LoadProgram(c.program);
    HL = 0x2100;
    F |= kFlagZ;
    std::memset(STOP_MAP, 0, sizeof STOP_MAP);
    STOP_MAP[c.marked] = c.mark;
    EXPECT_EQ(RunArmed8080a(6, c.data), c.ran);
    EXPECT_EQ(ARMED_STOPPED, c.stopped);
    EXPECT_EQ(PC, c.stopped ? c.ran : 6 + (c.program.size() > 3 ? 2 : 0));
  }

  SCOPED_TRACE("an interrupt's RST, and the cabinet's run");
  LoadProgram({});
  std::memset(STOP_MAP, 0, sizeof STOP_MAP);
  STOP_MAP[0x0001] = kStopFetch;
  EXPECT_EQ(Passes(3), 3u);
  CYCLE_COUNT = 17060;
  EXPECT_EQ(RunArmed8080a(6, true), 2u);  // the second NOP's end accepts
  EXPECT_TRUE(ARMED_STOPPED);
  EXPECT_EQ(INTERRUPT_STATE, kInterruptPending);
  std::memset(STOP_MAP, 0, sizeof STOP_MAP);
}

// Each handler adds its own opcode's cycles: the table's, and 6 more for a conditional call or
// return taken (every flag set here, so the Z, C, PE and M forms are).
TEST(RunLoop, EachOpcodeTakesItsCycles) {
  for (int op = 0; op < 256; ++op) {
    if (CYCLE_TABLE[op] == 0 || op == kHlt) continue;  // refused; HLT starts the count again
    SCOPED_TRACE(::testing::Message() << "opcode " << std::hex << op);
    LoadProgram({uint8_t(op), 0x00, 0x30});
    F = 0xD7;
    const bool conditional = (op & 0xC7) == 0xC0 || (op & 0xC7) == 0xC4;
    const bool taken = conditional && (op >> 3 & 1);
    ASSERT_EQ(Passes(1), 1u);
    EXPECT_EQ(CYCLE_COUNT, CYCLE_TABLE[op] + (taken ? 6 : 0));
  }
}

}  // namespace
