// The bundled game, hornets, played on the real processor core and port handlers: it keeps to
// the board (known opcodes, known ports, sound bits the board has, handlers inside their
// half-frames), and its rules hold: coins and the start key, the settings of port 2, the BCD
// score and the free ship, sounds by the trigger rules, a hive that speeds up as it thins, and
// the end of the game.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cabinet_board.h"

namespace fs = std::filesystem;
using namespace game;

namespace {

constexpr long kSecond = 60;  // frames

// Modes of the game, as its source numbers them.
constexpr uint8_t kAttract = 1;
constexpr uint8_t kPlay = 2;
constexpr uint8_t kDying = 3;

// Points per kind of hornet, top row first: queen, soldier, drone, worker; and the diver.
constexpr int kPoints[] = {40, 30, 20, 10};

// From the attract screen: a coin, the start key, and the wave's opening pause.
void StartGame() {
  for (int i = 0; i < 5 * kSecond && Peek("MODE") != kAttract; ++i) RunFrames(1);
  TapCoin();
  Tap(kStart1);
  for (int i = 0; i < 5 * kSecond && Peek("MODE") != kPlay; ++i) RunFrames(1);
}

TEST(GameRom, AssemblesToFourImagesOf2KiB) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GAME_ROMS)) {
    names.push_back(entry.path().filename().string());
    if (entry.path().extension() != ".sym") {
      EXPECT_EQ(fs::file_size(entry.path()), 2048u) << entry.path();
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"hornets.e", "hornets.f", "hornets.g", "hornets.h",
                                             "hornets.sym"}));
}

// Ten seconds of the attract screen and ten of play, every pass timed: the game never meets
// an opcode the board lacks, touches no port the board does not decode, sets no sound bit the
// board has no sound for, and every interrupt handler returns well inside its half-frame.
TEST(GameRun, TwentySecondsKeepToTheBoard) {
  testing::internal::CaptureStdout();
  Boot();
  RunFrames(10 * kSecond, true);
  StartGame();
  ASSERT_EQ(Peek("MODE"), kPlay);
  const long start = board.frames;
  while (board.frames < start + 10 * kSecond) Steer(true);
  RunFrames(1, true);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(board.ended);
  EXPECT_EQ(out, "") << "the board reported a bad port or an unknown sound";
  for (const SoundWrite& write : board.sounds) {
    ASSERT_TRUE(write.port == 3 || write.port == 5);
    EXPECT_EQ(write.value & 0xC0, 0) << "frame " << write.frame << " port " << int(write.port);
    if (write.port == 5) {
      EXPECT_EQ(std::popcount(write.value), 1) << "frame " << write.frame;
    }
  }
  EXPECT_GT(Score(), 0) << "ten seconds of play and not one hornet shot";
  EXPECT_GT(board.max_handler_cycles, 0);
  EXPECT_LT(board.max_handler_cycles, kHalfFrameCycles);
  std::printf(
      "frame budget: longest handler %ld cycles (%.0f%% of a half-frame), handlers "
      "%.1f%% of all cycles\n",
      board.max_handler_cycles, 100.0 * board.max_handler_cycles / kHalfFrameCycles,
      100.0 * board.handler_cycles / board.timed_cycles);
}

TEST(GameRun, EveryHandlerFitsItsHalfFrameInPlay) {
  Boot();
  StartGame();
  board.max_handler_cycles = 0;
  for (int i = 0; i < 30 * kSecond && !board.ended; ++i) {
    Steer(true);
    RunFrames(1, true);
    if (Peek("MODE") == kAttract) StartGame();
  }
  EXPECT_FALSE(board.ended);
  EXPECT_LT(board.max_handler_cycles, kHalfFrameCycles);
  std::printf("longest handler in thirty seconds of play: %ld cycles\n", board.max_handler_cycles);
}

struct StartCase {
  const char* name;
  int coins;
  int starts;
  uint8_t mode;  // after it all
  uint8_t credits;
};

class GameStart : public testing::TestWithParam<StartCase> {};

TEST_P(GameStart, CoinsBuyGames) {
  const StartCase& c = GetParam();
  Boot();
  RunFrames(kSecond);
  for (int i = 0; i < c.coins; ++i) TapCoin();
  for (int i = 0; i < c.starts; ++i) Tap(kStart1);
  RunFrames(3 * kSecond);
  EXPECT_EQ(Peek("MODE"), c.mode);
  EXPECT_EQ(Peek("CREDITS"), c.credits);
}

INSTANTIATE_TEST_SUITE_P(
    Panel, GameStart,
    testing::Values(StartCase{"StartWithoutACoinStaysOnTheAttractScreen", 0, 1, kAttract, 0},
                    StartCase{"ACoinAloneWaitsForTheStartKey", 1, 0, kAttract, 1},
                    StartCase{"ACoinAndStartPlaysAndSpendsTheCredit", 1, 1, kPlay, 0},
                    StartCase{"TwoCoinsAndStartKeepOneCredit", 2, 1, kPlay, 1},
                    StartCase{"TheCounterStopsAtNine", 11, 0, kAttract, 9}),
    [](const auto& info) { return std::string(info.param.name); });

struct SettingsCase {
  const char* name;
  uint8_t dips;
  uint8_t ships;
  uint16_t free_ship;  // tens of points, BCD
};

class GameSettings : public testing::TestWithParam<SettingsCase> {};

// Port 2 is read when the game starts; changing it during the game changes nothing.
TEST_P(GameSettings, ReadAtTheStart) {
  const SettingsCase& c = GetParam();
  Boot();
  board.dips = c.dips;
  StartGame();
  EXPECT_EQ(Peek("LIVES"), c.ships);
  EXPECT_EQ(Peek("FREESHIP") | Peek("FREESHIP", 1) << 8, c.free_ship);
  board.dips = uint8_t(c.dips ^ 0x0B);
  RunFrames(kSecond);
  EXPECT_EQ(Peek("FREESHIP") | Peek("FREESHIP", 1) << 8, c.free_ship);
}

INSTANTIATE_TEST_SUITE_P(Port2, GameSettings,
                         testing::Values(SettingsCase{"ThreeShips", 0x00, 3, 0x0150},
                                         SettingsCase{"FourShips", 0x01, 4, 0x0150},
                                         SettingsCase{"FiveShips", 0x02, 5, 0x0150},
                                         SettingsCase{"SixShips", 0x03, 6, 0x0150},
                                         SettingsCase{"FreeShipAt1000", 0x08, 3, 0x0100},
                                         SettingsCase{"OtherBitsIgnored", 0xF4, 3, 0x0150}),
                         [](const auto& info) { return std::string(info.param.name); });

// Plays until the score changes; returns the points of the hornet that went, or 0.
int PlayUntilAKill(long limit = 60 * kSecond) {
  const int before = Score();
  for (long i = 0; i < limit && Score() == before; ++i) {
    Steer(true);
    if (Peek("LIVES") < 2) Poke("LIVES", 2);  // the test is not about losing
  }
  return Score() - before;
}

struct ScoreCase {
  const char* name;
  uint8_t tens_low, tens_high;  // the score set before the kill, BCD tens of points
  int points;                   // its value in points
};

class GameScore : public testing::TestWithParam<ScoreCase> {};

// Each kill adds its points in decimal, carrying from digit to digit.
TEST_P(GameScore, KillsAddTheirPointsInDecimal) {
  const ScoreCase& c = GetParam();
  Boot();
  StartGame();
  Poke("SCORE", c.tens_low);
  Poke("SCORE", c.tens_high, 1);
  uint8_t states[28];
  for (int i = 0; i < 28; ++i) states[i] = MEMORY[Address("HORNETS") + 4 * i];
  const int before = Score();
  ASSERT_EQ(before, c.points);
  const int gained = PlayUntilAKill();
  ASSERT_GT(gained, 0);
  // The points are those of the kind that went, or a diver's 100.
  int expected = 100;
  for (int i = 0; i < 28; ++i) {
    const uint8_t* hornet = MEMORY + Address("HORNETS") + 4 * i;
    if (states[i] == 1 && hornet[0] == 0 && !Peek("DVSTATE")) expected = kPoints[hornet[3]];
  }
  EXPECT_EQ(gained, expected);
  for (int digit = 0; digit < 4; ++digit) {
    EXPECT_LE(Peek("SCORE", digit / 2) >> (digit % 2 * 4) & 0xF, 9) << "not a decimal digit";
  }
}

INSTANTIATE_TEST_SUITE_P(Bcd, GameScore,
                         testing::Values(ScoreCase{"FromNothing", 0x00, 0x00, 0},
                                         ScoreCase{"CarryIntoHundreds", 0x09, 0x00, 90},
                                         ScoreCase{"CarryIntoThousands", 0x99, 0x00, 990},
                                         ScoreCase{"CarryIntoTenThousands", 0x99, 0x09, 9990},
                                         ScoreCase{"SecondDigitNine", 0x95, 0x12, 12950}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FreeShipCase {
  const char* name;
  uint8_t dips;
  uint8_t tens_low, tens_high;  // score before the kill
  bool free_ship;               // the kill brings a ship
};

class GameFreeShip : public testing::TestWithParam<FreeShipCase> {};

TEST_P(GameFreeShip, OnceAtTheSetScore) {
  const FreeShipCase& c = GetParam();
  Boot();
  board.dips = c.dips;
  StartGame();
  Poke("SCORE", c.tens_low);
  Poke("SCORE", c.tens_high, 1);
  Poke("LIVES", 3);
  const int bonus_sounds_before = [] {
    int n = 0;
    for (const SoundWrite& w : board.sounds) n += w.port == 3 && (w.value & 0x10);
    return n;
  }();
  // One kill, watched frame by frame so that a lost ship cannot hide a gained one.
  int lives = Peek("LIVES");
  const int before = Score();
  int gained_ships = 0;
  for (long i = 0; i < 60 * kSecond && Score() == before; ++i) {
    Steer(true);
    if (Peek("LIVES") > lives) ++gained_ships;
    lives = Peek("LIVES");
    if (lives < 2) Poke("LIVES", lives = 2);
  }
  ASSERT_NE(Score(), before);
  RunFrames(10);
  EXPECT_EQ(gained_ships, c.free_ship ? 1 : 0);
  int bonus_sounds = -bonus_sounds_before;
  for (const SoundWrite& w : board.sounds) bonus_sounds += w.port == 3 && (w.value & 0x10);
  EXPECT_EQ(bonus_sounds > 0, c.free_ship) << "port 3 bit 4 plays the free ship's jingle";
  // No second one: the next kill brings nothing.
  lives = Peek("LIVES");
  const int next = Score();
  for (long i = 0; i < 60 * kSecond && Score() == next; ++i) {
    Steer(true);
    EXPECT_LE(Peek("LIVES"), lives);
    lives = Peek("LIVES");
    if (lives < 2) Poke("LIVES", lives = 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Port2Bit3, GameFreeShip,
    testing::Values(FreeShipCase{"At1500Crossed", 0x00, 0x49, 0x01, true},
                    FreeShipCase{"At1500NotYet", 0x00, 0x95, 0x00, false},
                    FreeShipCase{"At1000Crossed", 0x08, 0x99, 0x00, true},
                    FreeShipCase{"At1000FromBelowHalf", 0x08, 0x40, 0x00, false},
                    FreeShipCase{"At1000AlreadyPastSoAtTheFirstKill", 0x08, 0x20, 0x01, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sound writes, judged by the board's trigger rules for port 3 bits 1 and 2: a bit held
// back while bit 2 or 3 is set in the same value, then latched until a write of exactly 20H.
TEST(GameSound, EveryShotIsHeardOnce) {
  Boot();
  StartGame();
  int shots = 0;
  bool flying = false;
  for (long i = 0; i < 40 * kSecond; ++i) {
    Steer(true);
    if (Peek("LIVES") < 2) Poke("LIVES", 2);
    if (Peek("SHOTST") && !flying) ++shots;
    flying = Peek("SHOTST");
  }
  int latch = 0, heard = 0;
  for (const SoundWrite& w : board.sounds) {
    if (w.port != 3) continue;
    if (w.value == 0x20) latch = 0;
    if ((w.value & 0x02) && latch != 0x02 && !(w.value & 0x0C)) latch = 0x02, ++heard;
    if ((w.value & 0x04) && latch != 0x04) latch = 0x04;
  }
  EXPECT_GT(shots, 10);
  // A shot fired in the last frames may not have been written yet.
  EXPECT_GE(heard, shots - 1);
  EXPECT_LE(heard, shots);
}

// The beat goes through port 5 one note per write, the four notes in turn, and it quickens
// as the hive thins.
TEST(GameSound, TheBeatQuickensAsTheHiveThins) {
  Boot();
  StartGame();
  std::vector<long> beats;  // frames of the beat's notes
  std::vector<int> alive;   // hornets in the hive then
  size_t seen = board.sounds.size();
  for (long i = 0; i < 120 * kSecond && Peek("ALIVE") > 3; ++i) {
    Steer(true);
    if (Peek("LIVES") < 2) Poke("LIVES", 2);
    for (; seen < board.sounds.size(); ++seen) {
      const SoundWrite& w = board.sounds[seen];
      if (w.port != 5 || w.value > 0x08) continue;
      beats.push_back(w.frame);
      alive.push_back(Peek("ALIVE"));
    }
  }
  ASSERT_LE(Peek("ALIVE"), 3) << "the hive was not thinned";
  ASSERT_GT(beats.size(), 10u);
  // The notes in turn: 1, 2, 4, 8, 1, ...
  uint8_t expected = 0;
  for (const SoundWrite& w : board.sounds) {
    if (w.port != 5 || w.value > 0x08) continue;
    if (expected) {
      EXPECT_EQ(w.value, expected) << "frame " << w.frame;
    }
    expected = w.value == 0x08 ? 0x01 : uint8_t(w.value << 1);
  }
  // Frames between notes: with the hive full, and with a handful left.
  auto gap_at = [&](auto select) {
    long total = 0, count = 0;
    for (size_t i = 1; i < beats.size(); ++i) {
      if (select(alive[i]) && select(alive[i - 1]) && beats[i] - beats[i - 1] < 5 * kSecond) {
        total += beats[i] - beats[i - 1], ++count;
      }
    }
    return count ? double(total) / double(count) : 0.0;
  };
  const double full = gap_at([](int n) { return n >= 24; });
  const double thin = gap_at([](int n) { return n <= 8; });
  ASSERT_GT(full, 0);
  ASSERT_GT(thin, 0);
  EXPECT_GT(full, 1.5 * thin) << "full hive " << full << " frames a beat, thin hive " << thin;
}

// A diver buzzes as long as it flies: port 3 bit 0 is set in every write while it is in the
// air, and in none while it is not.
TEST(GameSound, TheBuzzIsHeldWhileADiverFlies) {
  Boot();
  StartGame();
  // The diver moves in the middle of the frame and the sounds are written at its end, so the
  // write of frame n shows the diver as frame n+1 finds it, except on a frame where it
  // takes off or lands.
  std::vector<bool> diving;  // at the start of each frame
  const long first = board.frames;
  for (long i = 0; i < 60 * kSecond; ++i) {
    diving.push_back(Peek("DVSTATE"));
    Steer(true);
    if (Peek("LIVES") < 2) Poke("LIVES", 2);
  }
  long dives = 0, checked = 0;
  for (size_t n = 1; n < diving.size(); ++n) dives += diving[n] && !diving[n - 1];
  for (const SoundWrite& w : board.sounds) {
    const long n = w.frame - first;
    if (w.port != 3 || w.value == 0x20 || n < 0 || n + 1 >= long(diving.size())) continue;
    if (diving[n] != diving[n + 1]) continue;
    EXPECT_EQ(bool(w.value & 0x01), bool(diving[n + 1])) << "frame " << w.frame;
    ++checked;
  }
  EXPECT_GT(dives, 2);
  EXPECT_GT(checked, 50 * kSecond);
}

// A hive one row above the ground lands at its next drop: the game is over at once, ships or
// not, and the attract screen comes back with the score as the best so far.
TEST(GameEnd, TheHiveLandingEndsTheGame) {
  Boot();
  board.dips = 0x03;  // six ships
  StartGame();
  Poke("SCORE", 0x25);
  for (int slot = 0; slot < 28; ++slot) {
    MEMORY[Address("HORNETS") + 4 * slot + 2] = uint8_t(35 + 16 * (slot / 7));
  }
  Poke("SWDROP", 1);
  RunFrames(kSecond);
  EXPECT_EQ(Peek("MODE") == kDying || Peek("LIVES") == 0, true);
  for (int i = 0; i < 10 * kSecond && Peek("MODE") != kAttract; ++i) RunFrames(1);
  EXPECT_EQ(Peek("MODE"), kAttract);
  EXPECT_EQ(Peek("HISCORE"), 0x25);
  EXPECT_EQ(Peek("HISCORE", 1), 0x00);
}

// Standing still without firing, the blaster is lost ship by ship and the game ends; a later
// game with a lower score keeps the best one.
TEST(GameEnd, LostShipsEndTheGameAndTheBestScoreStays) {
  Boot();
  StartGame();
  Poke("SCORE", 0x40);
  int losses = 0;
  for (long i = 0; i < 300 * kSecond && Peek("MODE") != kAttract; ++i) {
    const uint8_t before = Peek("MODE");
    RunFrames(1);
    losses += before != kDying && Peek("MODE") == kDying;
  }
  ASSERT_EQ(Peek("MODE"), kAttract);
  EXPECT_EQ(losses, 3);
  EXPECT_EQ(Peek("HISCORE"), 0x40);
  StartGame();
  Poke("SCORE", 0x10);
  for (long i = 0; i < 300 * kSecond && Peek("MODE") != kAttract; ++i) RunFrames(1);
  ASSERT_EQ(Peek("MODE"), kAttract);
  EXPECT_EQ(Peek("HISCORE"), 0x40);
}

}  // namespace
