// The engine as a front end other than the command line drives it, in-process on the board's own
// code: a poll that asks for a pause stops a run at every speed and on every path a run takes,
// and a line run as if typed hands back the stop of the run it made.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "cabinet.h"
#include "hooks.h"
#include "i8080.h"
#include "monitor/monitor.h"
#include "support.h"

namespace {

// LXI SP,2400; EI; then NOP; JMP 0004 for ever, each interrupt answered by EI; RET: a loop that
// never stops by itself, its pictures drawn as the cycles go by.
void LoadLoop() {
  static const uint8_t kLoop[] = {0x31, 0x00, 0x24, 0xFB, 0x00, 0xC3, 0x04, 0x00, 0xFB,
                                  0xC9, 0,    0,    0,    0,    0,    0,    0xFB, 0xC9};
  std::memset(MEMORY, 0, kMemorySize);
  std::memcpy(MEMORY, kLoop, sizeof kLoop);
  reset8080a();
}

void StartBoard(uint32_t speed) {
  static bool started;
  if (!started) {
    test_support::OpenDummyWindow();
    PowerOnBoard();
    PrepareRunning();
    started = true;
  }
  UNPACED = false;
  SetSpeed(speed);
  DeleteBreak(0);
  ClearPause();
  LoadLoop();
}

// The poll of the test: asks for the pause once `frames` pictures are drawn from `since`.
uint32_t since, frames_before_asking, asked_at, calls;
bool asked;
bool AskAfterFrames() {
  ++calls;
  if (!asked && FRAMES_DRAWN - since >= frames_before_asking) asked = true, asked_at = FRAMES_DRAWN;
  return asked;
}

struct PauseCase {
  const char* name;
  uint32_t speed;
  const char* arm;  // a line of commands that arms the run, or ""
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class PollPauses : public testing::TestWithParam<PauseCase> {};

// Asked after the first picture, the run stops as a Ctrl+C stops it, before another picture is
// drawn in full: at real speed the wait for the frame ends as the poll asks.
TEST_P(PollPauses, ARunAsCtrlCDoes) {
  StartBoard(GetParam().speed);
  if (*GetParam().arm) RunCommandLine(GetParam().arm);
  since = FRAMES_DRAWN, frames_before_asking = 1, asked = false, calls = 0;
  SetRunPoll(AskAfterFrames);
  Goal goal = Toward(Goal::kFrames, 50);
  const StopReport stop = ::Run(goal);
  SetRunPoll(nullptr);
  EXPECT_EQ(stop.kind, StopKind::kPause);
  EXPECT_EQ(stop.number, 0);
  EXPECT_EQ(StopWhy(stop), "Ctrl+C");
  ASSERT_TRUE(asked);
  EXPECT_LE(FRAMES_DRAWN - asked_at, 1u) << "the run went on after the poll asked";
  // Asked before the run, the pause stops it before its first pass, until it is cleared.
  const uint16_t pc = PC;
  Goal again = Toward(Goal::kStep, 1);
  EXPECT_EQ(::Run(again).kind, StopKind::kPause);
  EXPECT_EQ(PC, pc);
  ClearPause();
  EXPECT_EQ(::Run(again).kind, StopKind::kStep);
}

INSTANTIATE_TEST_SUITE_P(AtEachSpeedAndOnEachPath, PollPauses,
                         testing::Values(PauseCase{"MaxUnarmed", kSpeedMax, ""},
                                         PauseCase{"MaxArmedRun", kSpeedMax, "b 4000; watch 3000"},
                                         PauseCase{"MaxPassByPass", kSpeedMax, "b in 7"},
                                         PauseCase{"RealUnarmed", kSpeedReal, ""},
                                         PauseCase{"RealPassByPass", kSpeedReal, "b out 7"}),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                           return std::string(info.param.name);
                         });

// At real speed the poll is asked over and over while the run waits for each frame, not only
// between its chunks, of which two frames hold a handful.
TEST(RunPoll, IsCalledDuringTheWaitForAFrame) {
  StartBoard(kSpeedReal);
  since = FRAMES_DRAWN, frames_before_asking = UINT32_MAX, asked = false, calls = 0;
  SetRunPoll(AskAfterFrames);
  Goal goal = Toward(Goal::kFrames, 2);
  const StopReport stop = ::Run(goal);
  SetRunPoll(nullptr);
  EXPECT_EQ(stop.kind, StopKind::kFrames);
  EXPECT_GT(calls, 100u);
}

TEST(CommandLine, HandsBackTheLastStopOfTheRunItMade) {
  StartBoard(kSpeedMax);
  EXPECT_FALSE(RunCommandLine("p 1"));
  EXPECT_FALSE(RunCommandLine("b 0005"));
  std::optional<StopReport> stop = RunCommandLine("c");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, StopKind::kBreakpoint);
  EXPECT_EQ(stop->number, 1);
  EXPECT_EQ(stop->pc, 0x0005);
  EXPECT_EQ(StopLine(*stop), "Stopped at 0005: breakpoint 1 at 0005, 18 cycles");
  // Two runs in a line, and a stop's commands that run again: the last one's.
  stop = RunCommandLine("s 2; s 1");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, StopKind::kStep);
  EXPECT_EQ(stop->pc, 0x0004);
  RunCommandLine("do 1 s 1");
  stop = RunCommandLine("c");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, StopKind::kStep);
  EXPECT_EQ(stop->pc, 0x0004);
}

TEST(CommandLine, KnowsTheLinesThatRunTheBoard) {
  const struct {
    const char* line;
    bool runs;
  } kCases[] = {{"c", true},          {"cont", true},          {"s 3", true},     {"n", true},
                {"until 0002", true}, {"fin", true},           {"frame 2", true}, {"p 1; c", true},
                {" ; next", true},    {"p 1", false},          {"do 1 c", false}, {"# c", false},
                {"", false},          {"speed max", false},    {"b 0002", false}, {"rs 1", false},
                {"x 0 c", false},     {"help continue", false}};
  for (const auto& c : kCases) EXPECT_EQ(LineRunsBoard(c.line), c.runs) << c.line;
}

}  // namespace
