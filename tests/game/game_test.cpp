// The bundled game, hornets, played on the real processor core and port handlers: it keeps to
// the board (known opcodes, known ports, sound bits the board has, handlers inside their
// half-frames) in its demo and in games for one and two players, and its rules hold: coins and
// the start keys, the settings of port 2, the BCD score and the free ship, sounds by the
// trigger rules, a hive that speeds up as it thins but never outruns an aiming player, turns
// for two players, and the end of the game; and the frames as drawn show every diver from the
// moment it breaks away, with the demo's bottom line spaced as words are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cabinet_board.h"

namespace fs = std::filesystem;
using namespace game;

namespace {

constexpr long kSecond = 60;  // frames

// Modes of the game, as its source numbers them.
constexpr uint8_t kAttract = 1;
constexpr uint8_t kPlay = 2;
constexpr uint8_t kDying = 3;
constexpr uint8_t kDead = 4;

// Points per kind of hornet, top row first: queen, soldier, drone, worker; and the diver.
constexpr int kPoints[] = {40, 30, 20, 10};

// From the title screen or the demo: a coin for each player, the credit screen, the start key,
// and the wave's opening pause.
void StartGame(int players = 1) {
  for (int i = 0; i < players; ++i) TapCoin();
  for (int i = 0; i < 5 * kSecond && (Peek("MODE") != kAttract || Peek("DEMO")); ++i) RunFrames(1);
  Tap(players == 2 ? kStart2 : kStart1);
  for (int i = 0; i < 5 * kSecond && (Peek("MODE") != kPlay || Peek("DEMO")); ++i) RunFrames(1);
}

// Runs until `done` holds or `limit` frames have passed; whether it held.
template <typename Done>
bool RunUntil(Done done, long limit, bool timed = false) {
  for (long i = 0; i < limit && !board.ended; ++i) {
    if (done()) return true;
    RunFrames(1, timed);
  }
  return done();
}

TEST(GameRom, AssemblesToFourImagesOf2KiB) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GAME_ROMS)) {
    names.push_back(entry.path().filename().string());
    if (entry.path().extension() != ".sym" && entry.path().extension() != ".lines") {
      EXPECT_EQ(fs::file_size(entry.path()), 2048u) << entry.path();
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"hornets.e", "hornets.f", "hornets.g", "hornets.h",
                                             "hornets.lines", "hornets.sym"}));
}

// The set's line table against the game's source: each entry, in order of address and none
// over another, names a line of hornets.a80 that holds an instruction or a directive (no blank
// line, no comment), and LOSTSHIP's address is the line of its first instruction.
TEST(GameRom, TheLineTableLeadsToTheSource) {
  std::vector<std::string> source;
  std::ifstream source_file(GAME_SOURCE);
  for (std::string line; std::getline(source_file, line);) source.push_back(line);
  ASSERT_FALSE(source.empty());
  unsigned lostship = 0;
  std::ifstream symbols(fs::path(GAME_ROMS) / "hornets.sym");
  for (std::string name, hex, line; std::getline(symbols, line);) {
    if (std::istringstream(line) >> name >> hex && name == "LOSTSHIP")
      lostship = std::stoul(hex, nullptr, 16);
  }
  ASSERT_NE(lostship, 0u);
  // The first line after "LOSTSHIP:" that is neither blank nor a comment (from 1).
  size_t first = 0;
  for (size_t i = 0; i < source.size() && !first; ++i) {
    if (source[i].rfind("LOSTSHIP:", 0) != 0) continue;
    const std::string rest = source[i].substr(9);
    const size_t text = rest.find_first_not_of(" \t");
    if (text != std::string::npos && rest[text] != ';') first = i + 1;
    for (size_t j = i + 1; j < source.size() && !first; ++j) {
      const size_t at = source[j].find_first_not_of(" \t");
      if (at != std::string::npos && source[j][at] != ';') first = j + 1;
    }
  }
  ASSERT_NE(first, 0u);

  std::ifstream table(fs::path(GAME_ROMS) / "hornets.lines");
  const std::regex entry(R"(([0-9A-F]{4})\t([1-9]\d*)\t(code|data)\t([1-9]\d*)\thornets\.a80)");
  unsigned next_free = 0, entries = 0;
  bool found = false;
  for (std::string line; std::getline(table, line); ++entries) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
    const unsigned address = std::stoul(m[1], nullptr, 16), count = std::stoul(m[2]);
    const size_t number = std::stoul(m[4]);
    EXPECT_GE(address, next_free) << line;
    next_free = address + count;
    EXPECT_LE(next_free, 0x2000u) << line;
    ASSERT_LE(number, source.size()) << line;
    const std::string& text = source[number - 1];
    const size_t at = text.find_first_not_of(" \t");
    EXPECT_TRUE(at != std::string::npos && text[at] != ';') << line << ": " << text;
    if (address == lostship) {
      found = true;
      EXPECT_EQ(number, first) << line;
      EXPECT_EQ(m[3], "code") << line;
    }
  }
  EXPECT_TRUE(found) << "no line at LOSTSHIP";
  EXPECT_GT(entries, 1000u);
}

// The title screen and a whole demo, a coin in the next demo, a game for one player and one for
// two across their turns, every pass timed: the game never meets an opcode the board lacks,
// touches no port the board does not decode, sets no sound bit the board has no sound for, and
// every interrupt handler returns well inside its half-frame.
TEST(GameRun, DemoAndGamesForOneAndTwoKeepToTheBoard) {
  testing::internal::CaptureStdout();
  Boot();
  long demo_frames = 0;
  for (long i = 0; i < 40 * kSecond; ++i) {
    RunFrames(1, true);
    demo_frames += Peek("DEMO") && Peek("MODE") == kPlay;
  }
  StartGame();
  ASSERT_EQ(Peek("MODE"), kPlay);
  const int one_player_score = [] {
    for (long i = 0; i < 10 * kSecond; ++i) Steer(true, true);
    return Score();
  }();
  RunUntil([] { return Peek("MODE") == kAttract; }, 300 * kSecond, true);
  StartGame(2);
  ASSERT_EQ(Peek("NPLAYERS"), 2);
  // Standing still, each player loses a ship in turn; then some play.
  const bool turns = RunUntil([] { return Peek("TURN") == 2; }, 120 * kSecond, true) &&
                     RunUntil([] { return Peek("TURN") == 1; }, 120 * kSecond, true);
  for (long i = 0; i < 10 * kSecond; ++i) Steer(true, true);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(board.ended);
  EXPECT_GT(demo_frames, 10 * kSecond) << "no demo between the title screens";
  EXPECT_GT(one_player_score, 0) << "ten seconds of play and not one hornet shot";
  EXPECT_TRUE(turns) << "the two players did not take turns";
  EXPECT_EQ(out, "") << "the board reported a bad port or an unknown sound";
  for (const SoundWrite& write : board.sounds) {
    ASSERT_TRUE(write.port == 3 || write.port == 5);
    EXPECT_EQ(write.value & 0xC0, 0) << "frame " << write.frame << " port " << int(write.port);
    if (write.port == 5) {
      EXPECT_EQ(std::popcount(write.value), 1) << "frame " << write.frame;
    }
  }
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
  for (int i = 0; i < 60 * kSecond && !board.ended; ++i) {
    Steer(true, true);
    if (Peek("MODE") == kAttract) StartGame();
  }
  EXPECT_FALSE(board.ended);
  EXPECT_LT(board.max_handler_cycles, kHalfFrameCycles);
  std::printf("longest handler in a minute of play: %ld cycles\n", board.max_handler_cycles);
}

struct StartCase {
  const char* name;
  int coins;
  uint8_t key;  // the start key, pressed `starts` times
  int starts;
  uint8_t mode;  // after it all
  uint8_t credits;
  uint8_t players;  // of the game under way
};

class GameStart : public testing::TestWithParam<StartCase> {};

TEST_P(GameStart, CoinsBuyGames) {
  const StartCase& c = GetParam();
  Boot();
  RunFrames(kSecond);
  for (int i = 0; i < c.coins; ++i) TapCoin();
  for (int i = 0; i < c.starts; ++i) Tap(c.key);
  RunFrames(3 * kSecond);
  EXPECT_EQ(Peek("MODE"), c.mode);
  EXPECT_EQ(Peek("DEMO"), 0);
  EXPECT_EQ(Peek("CREDITS"), c.credits);
  if (c.mode == kPlay) {
    EXPECT_EQ(Peek("NPLAYERS"), c.players);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Panel, GameStart,
    testing::Values(StartCase{"StartWithoutACoinStaysOnTheAttractScreen", 0, kStart1, 1, kAttract,
                              0, 0},
                    StartCase{"ACoinAloneWaitsForTheStartKey", 1, kStart1, 0, kAttract, 1, 0},
                    StartCase{"ACoinAndStartPlaysAndSpendsTheCredit", 1, kStart1, 1, kPlay, 0, 1},
                    StartCase{"TwoCoinsAndStartKeepOneCredit", 2, kStart1, 1, kPlay, 1, 1},
                    StartCase{"TheCounterStopsAtNine", 11, kStart1, 0, kAttract, 9, 0},
                    StartCase{"Key2WithOneCreditWaitsForAnother", 1, kStart2, 1, kAttract, 1, 0},
                    StartCase{"Key2WithTwoCreditsStartsTwoPlayers", 2, kStart2, 1, kPlay, 0, 2},
                    StartCase{"Key2WithThreeCreditsKeepsOne", 3, kStart2, 1, kPlay, 1, 2}),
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
    MEMORY[Address("HORNETS") + 4 * slot + 2] = uint8_t(35 + Address("ROWGAP") * (slot / 7));
  }
  Poke("SWDROP", 1);
  RunFrames(kSecond);
  // The burst takes longer than this second, and the landing left it as the last ship.
  EXPECT_EQ(Peek("MODE"), kDying);
  EXPECT_EQ(Peek("LIVES"), 1);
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

// The ship count and the blasters in reserve beside it, through a game of a player who never
// moves: 3 with two blasters, 2 with one, 1 with none, and at the end 0 with none.
TEST(GameEnd, TheShipCountAndTheBlastersInReserve) {
  Boot();
  StartGame();
  const uint16_t vram = Address("VRAM");
  std::vector<uint8_t> blaster;  // as it stands on the ground
  for (int column = 0; column < 15; ++column) {
    blaster.push_back(MEMORY[vram + 32 * (Peek("PX") + column) + Address("PLAYERU") / 8]);
  }
  ASSERT_GT(std::count(blaster.begin(), blaster.end(), 0), 0);
  ASSERT_LT(std::count(blaster.begin(), blaster.end(), 0), 15);
  for (int lives = 3; lives >= 0; --lives) {
    SCOPED_TRACE("ships " + std::to_string(lives));
    ASSERT_TRUE(RunUntil([&] { return Peek("LIVES") == lives; }, 300 * kSecond));
    RunFrames(2);  // the foreground has drawn them
    EXPECT_EQ(ScreenText("TXLIVES", 1), std::to_string(lives));
    for (int icon = 0; icon < 5; ++icon) {
      std::vector<uint8_t> shown;
      for (int column = 0; column < 15; ++column) {
        shown.push_back(MEMORY[Address("TXICONS") + 32 * (15 * icon + column)]);
      }
      EXPECT_EQ(shown, icon < lives - 1 ? blaster : std::vector<uint8_t>(15, 0)) << "icon " << icon;
    }
  }
}

// Between two showings of the title screen the machine plays by itself: the blaster moves and
// shoots with no key held, nothing sounds, and neither the credits nor the best score change.
TEST(GameDemo, PlaysBetweenTheTitleScreens) {
  Boot();
  ASSERT_TRUE(RunUntil([] { return Peek("MODE") == kAttract; }, 5 * kSecond));
  ASSERT_TRUE(RunUntil([] { return Peek("DEMO") && Peek("MODE") == kPlay; }, 15 * kSecond));
  const size_t sounds = board.sounds.size();
  std::set<int> columns;
  int shots = 0, score = 0;
  bool flying = false;
  const bool over = RunUntil(
      [&] {
        columns.insert(Peek("PX"));
        shots += Peek("SHOTST") && !flying;
        flying = Peek("SHOTST");
        score = std::max(score, Score());
        return !Peek("DEMO");
      },
      30 * kSecond);
  ASSERT_TRUE(over) << "the demo went on for more than 30 seconds";
  EXPECT_TRUE(RunUntil([] { return Peek("MODE") == kAttract; }, kSecond)) << "no title screen";
  EXPECT_GT(columns.size(), 20u) << "the demo's blaster hardly moved";
  EXPECT_GT(shots, 3);
  EXPECT_GT(score, 0);
  for (size_t i = sounds; i < board.sounds.size(); ++i) {
    const SoundWrite& w = board.sounds[i];
    EXPECT_TRUE(w.port == 3 && (w.value == 0 || w.value == 0x20))
        << "port " << int(w.port) << " value " << int(w.value) << " at frame " << w.frame;
  }
  EXPECT_EQ(Peek("CREDITS"), 0);
  EXPECT_EQ(Peek("HISCORE") | Peek("HISCORE", 1), 0);
  // The title screen again, and the next demo after it.
  EXPECT_TRUE(RunUntil([] { return Peek("DEMO") && Peek("MODE") == kPlay; }, 15 * kSecond));
}

// A coin during the demo stops it at once and the credit screen asks for a start key; the
// game then starts afresh.
TEST(GameDemo, ACoinGoesStraightToTheCreditScreen) {
  Boot();
  ASSERT_TRUE(RunUntil([] { return Peek("DEMO") && Peek("MODE") == kPlay; }, 15 * kSecond));
  RunFrames(3 * kSecond);
  ASSERT_TRUE(Peek("DEMO"));
  board.coin = true;
  const long coin = board.frames;
  EXPECT_TRUE(
      RunUntil([] { return ScreenText("TXSTART1", 22) == "PRESS 1 FOR ONE PLAYER"; }, kSecond / 2))
      << ScreenText("TXSTART1", 22);
  std::printf("credit screen %ld frames after the coin\n", board.frames - coin);
  board.coin = false;
  RunFrames(3);
  EXPECT_EQ(Peek("DEMO"), 0);
  EXPECT_EQ(Peek("MODE"), kAttract);
  EXPECT_EQ(Peek("CREDITS"), 1);
  EXPECT_EQ(ScreenText("TXSTART2", 23), std::string(23, ' ')) << "two players need two credits";
  TapCoin();
  EXPECT_EQ(ScreenText("TXSTART2", 23), "PRESS 2 FOR TWO PLAYERS");
  Tap(kStart1);
  ASSERT_TRUE(RunUntil([] { return Peek("MODE") == kPlay; }, 5 * kSecond));
  EXPECT_EQ(Peek("DEMO"), 0);
  EXPECT_EQ(Peek("CREDITS"), 1);
  EXPECT_EQ(Score(), 0);
  EXPECT_EQ(Peek("LIVES"), 3);
  EXPECT_EQ(Peek("ALIVE"), 28);
}

// Player 1's block as kept in their store while player 2 plays, and the other way round.
uint8_t Stored(int player, const std::string& name, int offset = 0) {
  return MEMORY[Address(player == 1 ? "STORE1" : "STORE2") + Address(name) - Address("PBLOCK") +
                offset];
}

bool Banner(int player) {
  const std::string words = "PLAYER " + std::to_string(player);
  return RunUntil([&] { return ScreenText("TXPLAYER", 8) == words; }, 15 * kSecond);
}

// Two players take turns: a lost ship passes the turn, the screen says whose it is, and each
// keeps their own score, ships and hive, wave included.
TEST(GameTwoPlayers, TakeTurnsEachWithTheirOwnScoreShipsAndWave) {
  Boot();
  TapCoin();
  TapCoin();
  RunFrames(kSecond);
  Tap(kStart2);
  ASSERT_TRUE(Banner(1));
  ASSERT_TRUE(RunUntil([] { return Peek("MODE") == kPlay; }, 5 * kSecond));
  EXPECT_EQ(ScreenText("TXSCORE2", 3), "2UP");
  // Player 1 is through wave 1 (its hive taken away) and has 1230 points.
  for (int slot = 0; slot < 28; ++slot) MEMORY[Address("HORNETS") + 4 * slot] = 0;
  Poke("ALIVE", 0);
  ASSERT_TRUE(RunUntil([] { return Peek("WAVE") == 2 && Peek("MODE") == kPlay; }, 10 * kSecond));
  Poke("SCORE", 0x23);
  Poke("SCORE", 0x01, 1);
  Poke("SCOREDIRTY", 1);
  // Standing still, player 1 loses a ship and the turn passes.
  ASSERT_TRUE(Banner(2));
  EXPECT_EQ(Peek("TURN"), 2);
  EXPECT_EQ(Stored(1, "LIVES"), 2);
  EXPECT_EQ(Stored(1, "WAVE"), 2);
  EXPECT_EQ(Stored(1, "SCORE") | Stored(1, "SCORE", 1) << 8, 0x0123);
  EXPECT_EQ(ScreenText("TXSCDIG", 5), "01230") << "player 1's score stays on the top line";
  ASSERT_TRUE(RunUntil([] { return Peek("MODE") == kPlay; }, 5 * kSecond));
  EXPECT_EQ(Score(), 0);
  EXPECT_EQ(Peek("LIVES"), 3);
  EXPECT_EQ(Peek("WAVE"), 1);
  EXPECT_EQ(Peek("ALIVE"), 28);
  EXPECT_EQ(ScreenText("TXWVDIG", 2), "01");
  // Player 2 shoots a hornet or two on port 2's controls, then loses a ship in turn.
  for (long i = 0; i < 60 * kSecond && Score() == 0; ++i) Steer(true);
  ASSERT_GT(Score(), 0);
  const uint8_t player1_alive = Stored(1, "ALIVE");
  board.keys2 = 0;
  ASSERT_TRUE(Banner(1));
  EXPECT_EQ(Stored(2, "LIVES"), 2);
  const int player2_score = (Stored(2, "SCORE") >> 4) * 100 + (Stored(2, "SCORE") & 15) * 10 +
                            (Stored(2, "SCORE", 1) & 15) * 1000 +
                            (Stored(2, "SCORE", 1) >> 4) * 10000;
  ASSERT_GT(player2_score, 0);
  std::vector<uint8_t> player2_hive;
  for (int i = 0; i < 4 * 28; ++i) player2_hive.push_back(Stored(2, "HORNETS", i));
  EXPECT_EQ(ScreenText("TXSCDIG2", 5), std::to_string(100000 + player2_score).substr(1));
  ASSERT_TRUE(RunUntil([] { return Peek("MODE") == kPlay; }, 5 * kSecond));
  EXPECT_EQ(Peek("TURN"), 1);
  EXPECT_EQ(Score(), 1230);
  EXPECT_EQ(Peek("LIVES"), 2);
  EXPECT_EQ(Peek("WAVE"), 2);
  EXPECT_EQ(Peek("ALIVE"), player1_alive) << "player 1's hive of wave 2 as they left it";
  EXPECT_EQ(ScreenText("TXWVDIG", 2), "02");
  // And player 2 comes back to the hive as they left it.
  ASSERT_TRUE(Banner(2));
  ASSERT_TRUE(RunUntil([] { return Peek("MODE") == kPlay; }, 5 * kSecond));
  EXPECT_EQ(Score(), player2_score);
  EXPECT_EQ(std::vector<uint8_t>(MEMORY + Address("HORNETS"), MEMORY + Address("HORNETS") + 112),
            player2_hive);
}

// Each player's blaster answers to their own controls: port 1's for player 1, port 2's for
// player 2, as the cabinet wires them.
TEST(GameTwoPlayers, EachPlaysOnTheirOwnControls) {
  Boot();
  StartGame(2);
  for (int turn : {1, 2}) {
    SCOPED_TRACE("player " + std::to_string(turn));
    ASSERT_TRUE(
        RunUntil([&] { return Peek("TURN") == turn && Peek("MODE") == kPlay; }, 120 * kSecond));
    for (const bool own : {false, true}) {
      const int before = Peek("PX");
      (turn == 2) == own ? board.keys2 = kRight : board.keys = kRight;
      RunFrames(10);
      board.keys = board.keys2 = 0;
      EXPECT_EQ(Peek("PX") > before, own) << (own ? "its own" : "the other") << " right key";
    }
  }
}

struct BestCase {
  const char* name;
  uint16_t best, first, second;  // the best score before, and each player's, in BCD tens
};

class GameBestScore : public testing::TestWithParam<BestCase> {};

TEST_P(GameBestScore, IsTheBestOfBothPlayers) {
  const BestCase& c = GetParam();
  Boot();
  RunFrames(kSecond);  // past the clearing of work RAM at power-on
  Poke("HISCORE", uint8_t(c.best));
  Poke("HISCORE", uint8_t(c.best >> 8), 1);
  StartGame(2);
  for (int turn : {1, 2}) {
    ASSERT_TRUE(
        RunUntil([&] { return Peek("TURN") == turn && Peek("MODE") == kPlay; }, 120 * kSecond));
    const uint16_t score = turn == 1 ? c.first : c.second;
    Poke("SCORE", uint8_t(score));
    Poke("SCORE", uint8_t(score >> 8), 1);
  }
  ASSERT_TRUE(RunUntil([] { return Peek("MODE") == kAttract; }, 600 * kSecond));
  const uint16_t expected = std::max({c.best, c.first, c.second});
  EXPECT_EQ(Peek("HISCORE") | Peek("HISCORE", 1) << 8, expected);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X0", expected);
  EXPECT_EQ(ScreenText("TXHIDIG", 5), digits);
}

INSTANTIATE_TEST_SUITE_P(TwoPlayers, GameBestScore,
                         testing::Values(BestCase{"PlayerOne", 0x0000, 0x0450, 0x0120},
                                         BestCase{"PlayerTwo", 0x0000, 0x0120, 0x0870},
                                         BestCase{"NeitherBeatsTheOldBest", 0x0999, 0x0450,
                                                  0x0870}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SeedCase {
  const char* name;
  long wait;  // frames on the title screen before the coin
};

// The scripted player's games: the dice roll every frame from power-on, so the frames spent on
// the title screen before the coin make the game.
constexpr SeedCase kSeeds[] = {
    {"Wait30", 30}, {"Wait111", 111}, {"Wait222", 222}, {"Wait333", 333}, {"Wait444", 444}};

class GameFairWave : public testing::TestWithParam<SeedCase> {};

// The dice roll every frame from power-on, so the time on the title screen before the coin
// makes the game. A player who aims clears wave 1 of each such game with a ship to spare,
// without any hornet moving faster than half the shot, whose flight across the screen takes
// at most 0.7 s; a player who never moves or fires loses the same game.
TEST_P(GameFairWave, AnAimingPlayerClearsWaveOneAndAnIdleOneLoses) {
  const SeedCase& c = GetParam();
  Boot();
  RunFrames(c.wait);
  StartGame();
  ASSERT_EQ(Peek("MODE"), kPlay);
  const uint16_t seed = Peek("RSEED") | Peek("RSEED", 1) << 8;
  const long start = board.frames;
  const double half_shot = Address("SHOTSTEP") / 2.0;
  constexpr int kWindow = 16;  // frames over which a hornet's speed is taken
  std::vector<std::array<uint8_t, 4 * 28>> hive;
  double fastest = 0;
  long longest_flight = 0, flight = 0;
  long cleared = -1;
  int ships = 0;
  while (board.frames - start < 600 * kSecond && Peek("MODE") != kAttract) {
    std::array<uint8_t, 4 * 28> now;
    std::copy_n(MEMORY + Address("HORNETS"), now.size(), now.begin());
    hive.push_back(now);
    if (hive.size() > kWindow) {
      const auto& then = hive[hive.size() - 1 - kWindow];
      for (int slot = 0; slot < 28; ++slot) {
        if (then[4 * slot] != 1 || now[4 * slot] != 1) continue;
        const int moved = std::abs(now[4 * slot + 1] - then[4 * slot + 1]) +
                          std::abs(now[4 * slot + 2] - then[4 * slot + 2]);
        fastest = std::max(fastest, double(moved) / kWindow);
      }
    }
    if (Peek("SHOTST")) {
      ++flight;
    } else {
      if (flight && Peek("SHOTU") >= Address("SHOTTOP"))
        longest_flight = std::max(longest_flight, flight);
      flight = 0;
    }
    if (!Peek("ALIVE") && !Peek("DVSTATE") && Peek("MODE") != kDead) {
      cleared = board.frames - start;
      ships = Peek("LIVES");
      break;
    }
    Steer(true);
  }
  std::printf(
      "seed %04X (%ld frames on the title): %s, %d ships left, %ld frames (%.1f s); "
      "fastest hornet %.2f px a frame, longest shot %ld frames\n",
      seed, c.wait, cleared >= 0 ? "wave 1 cleared" : "wave 1 not cleared", ships,
      cleared >= 0 ? cleared : board.frames - start,
      double(cleared >= 0 ? cleared : board.frames - start) / kSecond, fastest, longest_flight);
  EXPECT_GE(cleared, 0) << "wave 1 not cleared";
  EXPECT_GE(ships, 1);
  EXPECT_GT(fastest, 0);
  EXPECT_LE(fastest, half_shot);
  EXPECT_GT(longest_flight, 0) << "no shot missed all the way up";
  EXPECT_LE(longest_flight, 0.7 * kSecond);

  // The same game, with nobody at the controls.
  Boot();
  RunFrames(c.wait);
  StartGame();
  ASSERT_EQ(Peek("RSEED") | Peek("RSEED", 1) << 8, seed);
  EXPECT_TRUE(RunUntil([] { return Peek("MODE") == kAttract; }, 600 * kSecond))
      << "the game never ended";
  EXPECT_EQ(Peek("WAVE"), 1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GameFairWave, testing::ValuesIn(kSeeds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The picture as the frames show it ----

using Picture = std::array<uint8_t, kVideoRamBytes>;

// Whether a frame as drawn shows one of the hive's `sprites` (BOXW columns of two bytes, BOXH
// rows, the lowest in bit 0) with its lowest left pixel at x, height u: three quarters of the
// sprite's pixels at least, as a sting or the shot passing over it may take a few for a frame.
bool Shows(const Picture& picture, std::initializer_list<uint16_t> sprites, int x, int u) {
  return std::any_of(sprites.begin(), sprites.end(), [&](uint16_t sprite) {
    int lit = 0, shown = 0;
    for (int column = 0; column < int(Address("BOXW")); ++column) {
      const int rows = MEMORY[sprite + 2 * column] | MEMORY[sprite + 2 * column + 1] << 8;
      for (int row = 0; row < int(Address("BOXH")); ++row) {
        if (!(rows >> row & 1)) continue;
        const int line = x + column, height = u + row;
        ++lit;
        shown += picture[size_t(32 * line + height / 8)] >> (height % 8) & 1;
      }
    }
    return lit > 0 && 4 * shown >= 3 * lit;
  });
}

class GameDive : public testing::TestWithParam<SeedCase> {};

// When a hornet breaks away to dive, every frame shows it: in the hive, in either wing picture,
// in the last frame before it goes; at the place it leaves, as the hornet or the diver, in the
// frame it goes; and as the diver, in either picture, where the game has it, in every frame
// after that until the diver is clear of the hornet's old box. The aiming player plays each
// seeded game through three launches.
TEST_P(GameDive, EveryFrameShowsTheHornetOrTheDiver) {
  const SeedCase& c = GetParam();
  Boot();
  RunFrames(c.wait);
  StartGame();
  ASSERT_EQ(Peek("MODE"), kPlay);
  auto hornet = [](int kind, int wing) {
    return uint16_t(Address("QUEENA") + Address("BOXBYTES") * (2 * kind + wing));
  };
  const uint16_t diver_a = Address("DIVSPR"), diver_b = Address("DIVSPR2");
  const int box_rows = Address("BOXH");
  std::array<uint8_t, 4 * 28> hive_before{};  // the slots as the last frame found them
  Picture picture_before{};
  int launches = 0, frames_checked = 0;
  for (long i = 0; i < 240 * kSecond && launches < 3 && Peek("MODE") != kAttract; ++i) {
    std::copy_n(MEMORY + Address("HORNETS"), hive_before.size(), hive_before.begin());
    picture_before = board.picture;
    const bool was_diving = Peek("DVSTATE");
    if (Peek("LIVES") < 2) Poke("LIVES", 2);
    Steer(true);
    if (was_diving || !Peek("DVSTATE")) continue;
    ++launches;
    const uint8_t* was = &hive_before[4 * Peek("DVSLOT")];  // state, x, u, kind
    const int kind = was[3], launch_u = Peek("DVU");
    SCOPED_TRACE("launch " + std::to_string(launches) + " at frame " +
                 std::to_string(board.frames) + ", x " + std::to_string(Peek("DVX")) + ", height " +
                 std::to_string(launch_u));
    ASSERT_EQ(was[0], 1) << "the diver came from a slot that was not in the hive";
    EXPECT_TRUE(Shows(picture_before, {hornet(kind, 0), hornet(kind, 1)}, was[1], was[2]))
        << "the frame before: no hornet at x " << int(was[1]) << ", height " << int(was[2]);
    EXPECT_TRUE(Shows(board.picture, {hornet(kind, 0), hornet(kind, 1), diver_a, diver_b},
                      Peek("DVX"), launch_u))
        << "the frame of the launch: neither hornet nor diver where the hornet was";
    ++frames_checked;
    for (int frame = 1; Peek("DVSTATE") && Peek("DVU") + box_rows > launch_u; ++frame) {
      Steer(true);
      if (!Peek("DVSTATE")) break;  // shot: its burst takes its place
      EXPECT_TRUE(Shows(board.picture, {diver_a, diver_b}, Peek("DVX"), Peek("DVU")))
          << "frame " << frame << " after the launch: no diver at x " << int(Peek("DVX"))
          << ", height " << int(Peek("DVU"));
      ++frames_checked;
    }
  }
  std::printf("%s: %d launches, %d frames of their dives checked\n", c.name, launches,
              frames_checked);
  EXPECT_GT(launches, 0);
  EXPECT_GE(frames_checked, 3 * launches);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GameDive, testing::ValuesIn(kSeeds),
                         [](const auto& info) { return std::string(info.param.name); });

struct GapCase {
  const char* name;
  const char* left;   // a text on the bottom line
  const char* right;  // the next text after it
  int blank;          // columns between the last lit one of `left` and the first of `right`
};

class GameBottomLine : public testing::TestWithParam<GapCase> {};

// The demo's bottom line as a frame shows it: the call for a coin where a game shows the wave,
// and the credits. Texts on it stand a word's space apart, as the words within them do: seven
// blank columns, a character's gap, a blank character and another gap.
TEST_P(GameBottomLine, TextsInTheDemoStandAWordApart) {
  const GapCase& c = GetParam();
  Boot();
  ASSERT_TRUE(RunUntil([] { return Peek("DEMO") && Peek("MODE") == kPlay; }, 15 * kSecond));
  const uint16_t line = Address("VRAM");  // byte 0 of every line: heights 0 to 7
  auto find = [&](const std::string& text, int from) {
    for (int x = from; x + 6 * int(text.size()) <= 224; ++x) {
      if (DrawnText(uint16_t(line + 32 * x), int(text.size())) == text) return x;
    }
    return -1;
  };
  auto lit = [&](int x) { return board.picture[size_t(32 * x)] != 0; };
  const int left = find(c.left, 0);
  ASSERT_GE(left, 0) << "no \"" << c.left << "\" on the bottom line";
  const int left_end = left + 6 * int(std::string(c.left).size());
  const int right = find(c.right, left_end);
  ASSERT_GE(right, 0) << "no \"" << c.right << "\" after \"" << c.left << "\"";
  int last = left_end - 1, first = right;
  while (!lit(last)) --last;
  while (!lit(first)) ++first;
  EXPECT_EQ(first - last - 1, c.blank) << "\"" << c.left << "\" ends at column " << last << ", \""
                                       << c.right << "\" starts at column " << first;
}

INSTANTIATE_TEST_SUITE_P(Demo, GameBottomLine,
                         testing::Values(GapCase{"InsertCoinToCredit", "INSERT COIN", "CREDIT", 7},
                                         GapCase{"InsertToCoin", "INSERT", "COIN", 7},
                                         GapCase{"CreditToItsCount", "CREDIT", "0", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
