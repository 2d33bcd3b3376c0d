// The bundled game's ten samples, measured with sox as the build made them. The board adds its
// five channels and clips, so each sample must leave room for four others; a sample that
// starts or stops at full swing clicks; and the board's audio layer resamples without a
// filter, so nothing may lie above 5 kHz.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "support.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPeakLimit = -14.0;  // dBFS: a fifth of full scale, five channels together
constexpr double kQuiet = -40.0;      // dBFS: the first and last 5 ms
constexpr double kHighBand = -45.0;   // dBFS: whatever lies above 5 kHz
constexpr double kAudible = -30.0;    // dBFS: a sample this quiet would not be heard at all

// The peak level of a sample after sox's EFFECTS, as sox's stats give it; nothing when sox
// gives no figure.
std::optional<double> PeakDb(const fs::path& file, const std::string& effects) {
  const std::string out =
      test_support::Shell("sox '" + file.string() + "' -n " + effects + " stats 2>&1");
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(Pk lev dB\s+(-?inf|-?[0-9.]+))"))) return {};
  return std::stod(m[1]);
}

TEST(GameSamples, RoomForFiveQuietEndsAndNothingAbove5kHz) {
  for (int n = 0; n <= 9; ++n) {
    const fs::path file = fs::path(GAME_SAMPLES) / (std::to_string(n) + ".wav");
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    const auto peak = PeakDb(file, "");
    const auto head = PeakDb(file, "trim 0 0.005");
    const auto tail = PeakDb(file, "trim -0.005");
    const auto high = PeakDb(file, "sinc 5000");
    ASSERT_TRUE(peak && head && tail && high) << "sox gave no levels";
    EXPECT_LE(*peak, kPeakLimit);
    EXPECT_GT(*peak, kAudible);
    EXPECT_LE(*head, kQuiet) << "the first 5 ms";
    EXPECT_LE(*tail, kQuiet) << "the last 5 ms";
    EXPECT_LE(*high, kHighBand) << "above 5 kHz";
    std::printf("%d.wav: peak %.2f dBFS, first 5 ms %.1f, last 5 ms %.1f, above 5 kHz %.1f\n", n,
                *peak, *head, *tail, *high);
  }
}

}  // namespace
