// The processor on any 64 KiB memory image, for a bounded number of passes, with the board's own
// port handlers behind IN and OUT: the keyboard on SDL's dummy video driver, the shift register,
// and the sound triggers loading real sample files (two of them bad) onto the mixer, whose
// audio thread runs on SDL's dummy audio driver. No image crashes it or does anything undefined;
// a run ends early only on an undocumented opcode, with its message; everything printed is one
// of the board's own messages.
//
// The exit path and the frame renderer are stand-ins: the program's CleanUp would end the
// process (here it returns, which ends the run), and the renderer would hold every frame to
// 16 ms of real time.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cabinet.h"
#include "harness.h"
#include "hooks.h"
#include "i8080.h"
#include "input.h"
#include "io/ports.h"
#include "platform.h"
#include "sound.h"

namespace {

// Some fifteen half-frames of a typical program, at about six cycles an instruction.
constexpr uint64_t kPasses = 50000;

constexpr bool Undocumented(uint8_t op) {
  return (op & 0xC7) == 0 ? op != 0
                          : op == 0xCB || op == 0xD9 || op == 0xDD || op == 0xED || op == 0xFD;
}

int cleanups;
std::string out_at_cleanup;  // the message the undocumented opcode must have printed last

void CheckProcessor(const char* where) {
  FUZZ_CHECK((F & 0x2A) == kFlagAlwaysOne, std::string("fixed bits of F, at ") + where);
  FUZZ_CHECK(INTERRUPT_STATE <= kInterruptPending && INTERRUPT_DELAY <= kDelayAfterEi,
             std::string("interrupt machinery, at ") + where);
}

// One device-rate sample of `length` bytes.
void WriteSample(const std::string& path, uint32_t length) {
  auto put = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i) & 0xFF);
  };
  std::string wav = "RIFF";
  put(wav, 36 + length, 4);
  wav += "WAVEfmt ";
  put(wav, 16, 4), put(wav, 1, 2), put(wav, 1, 2), put(wav, kSoundRate, 4);
  put(wav, kSoundRate, 4), put(wav, 1, 2), put(wav, 8, 2);
  wav += "data";
  put(wav, length, 4);
  for (uint32_t i = 0; i < length; ++i) wav += char(0x80 + (i % 64) - 32);
  std::ofstream(path, std::ios::binary) << wav;
}

// Every real part of the board as the power brings it up; the renderer here is a stand-in.
void PowerOnParts() {
  powerOn8080a();
  PowerOnShifter();
  PowerOnSettings();
  PowerOnSound();
  SetGlobals(0, nullptr);
  cleanups = 0;
  out_at_cleanup.clear();
}

// Every line the board may print during a run, and the range of its numbers.
bool ExpectedLine(const std::string& line, bool last) {
  static const std::regex kBadIn("INp BAD -> Data = (\\d+)");
  static const std::regex kBadOut("OUTp BAD -> Data = (\\d+)   A = (\\d+)");
  static const std::regex kUnknownSound("Unknown sound ([35]): 0x([0-9A-F]{1,2})");
  static const std::regex kUnknownOpcode("Unknown OPCODE 0x([0-9A-F]{1,2})");
  std::smatch m;
  if (std::regex_match(line, m, kBadIn)) {
    const int port = std::stoi(m[1]);
    return port <= 255 && port != 1 && port != 2 && port != 3;
  }
  if (std::regex_match(line, m, kBadOut)) {
    const int port = std::stoi(m[1]);
    return port <= 255 && (port < 2 || port > 6) && std::stoi(m[2]) <= 255;
  }
  if (std::regex_match(line, m, kUnknownSound)) {
    return (std::stoi(m[2].str(), nullptr, 16) & 0xC0) != 0;
  }
  if (line == "Undocumented 8080a OPCODE not supported.") return true;
  if (std::regex_match(line, m, kUnknownOpcode)) {
    return last && Undocumented(uint8_t(std::stoi(m[1].str(), nullptr, 16)));
  }
  return false;
}

}  // namespace

namespace {

// The exit path (the window's own, video/display.cpp) declined: here it returns, and the
// processor ends the run after the opcode.
bool decline_cleanup() {
  ++cleanups;
  CheckProcessor("CleanUp");
  const uint8_t op = MEMORY[uint16_t(PC - 1)];
  FUZZ_CHECK(Undocumented(op), "CleanUp after a documented opcode");
  char expected[32];
  std::snprintf(expected, sizeof expected, "Unknown OPCODE 0x%X\n", unsigned(op));
  out_at_cleanup = expected;
  return true;
}

}  // namespace

// The renderer, unpaced and drawing nothing: the run loop hands it video RAM.
void UpdateScreen(const uint8_t* video_ram) {
  FUZZ_CHECK(video_ram == MEMORY + kVideoRamStart, "UpdateScreen not given video RAM");
  CheckProcessor("UpdateScreen");
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) fuzz::Fail(SDL_GetError());
  std::atexit(SDL_Quit);  // as the program does: the audio thread stops before exit
  // The window's surface, on the dummy video driver; the keyboard reads SDL's key state.
  screen = SDL_SetVideoMode(224, 256, 16, SDL_SWSURFACE);
  CLEANUP_DECLINED = decline_cleanup;
  if (!screen) fuzz::Fail(SDL_GetError());
  InitSound();  // the audio thread runs from here on

  // Samples for every trigger bit, short enough to end while a run goes on; 7.wav is not a WAV
  // file and 8.wav is missing, so both failure paths of loading are met.
  const std::filesystem::path samp = fuzz::WorkingFolder() / "samp";
  std::error_code error;
  std::filesystem::create_directories(samp, error);
  FUZZ_CHECK(!error, "samp: " + error.message());
  for (int n : {0, 1, 2, 3, 4, 5, 6, 9}) {
    WriteSample((samp / (std::to_string(n) + ".wav")).string(), 100 + 150 * uint32_t(n));
  }
  std::ofstream(samp / "7.wav") << "not a sample\n";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InWorkingFolder here;
  PowerOnParts();
  std::memset(MEMORY, 0, kRomSize);
  std::memcpy(MEMORY, data, std::min<size_t>(size, kMemorySize));

  uint64_t passes;
  std::string out, err;
  {
    fuzz::Captured captured_out(stdout);
    fuzz::Captured captured_err(stderr);
    passes = Run8080a<FlagRules::kCabinet>(kPasses);
    out = captured_out.Text();
    err = captured_err.Text();
  }

  CheckProcessor("the end of the run");
  FUZZ_CHECK(cleanups <= 1, "CleanUp called more than once");
  FUZZ_CHECK(cleanups == 1 || passes == kPasses, "the run ended early without CleanUp");
  FUZZ_CHECK(passes <= kPasses, "more passes than asked for");
  if (cleanups == 1) {
    FUZZ_CHECK(
        out.size() >= out_at_cleanup.size() &&
            out.compare(out.size() - out_at_cleanup.size(), std::string::npos, out_at_cleanup) == 0,
        "the opcode's message is not the last line: " + out.substr(out.size() - 80));
  }

  std::istringstream lines(out);
  std::string line;
  size_t at = 0;
  while (std::getline(lines, line)) {
    at += line.size() + 1;
    FUZZ_CHECK(ExpectedLine(line, at == out.size()), "unexpected line on stdout: " + line);
  }
  static const std::regex kBadSample("Couldn't load sound samp/[78]\\.wav: .+");
  std::istringstream err_lines(err);
  while (std::getline(err_lines, line)) {
    FUZZ_CHECK(std::regex_match(line, kBadSample), "unexpected line on stderr: " + line);
  }
  for (const SoundChannel& c : SOUND_CHANNELS) {
    FUZZ_CHECK(c.position <= c.length, "a channel past its sample's end");
  }
  return 0;
}
