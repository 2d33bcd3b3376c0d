// The board as a libretro core: a front end (RetroArch and the like) loads this library and
// drives it a frame at a time. Everything the board's own code asks of the machine it runs on
// (host.h) comes from the front end's calls here; nothing of SDL's, and nothing here ends the
// process: an opcode the processor cannot run stops the board, and the front end goes on.
#include <libretro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cabinet.h"
#include "hooks.h"
#include "host.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "monitor/monitor.h"
#include "packed.h"
#include "romset/romset.h"
#include "sound/sound.h"
#include "video/video.h"

// The board's symbols stay inside the library: only the libretro entry points are exported.
#define CORE_API extern "C" __attribute__((visibility("default")))

namespace {

// ---- The front end's callbacks ----

retro_environment_t environment;
retro_video_refresh_t video_refresh;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
retro_input_state_t input_state;
retro_log_printf_t front_end_log;

void log_line(retro_log_level level, const std::string& line) {
  if (front_end_log) {
    front_end_log(level, "%s\n", line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// A line both in the log and on the screen.
void tell(retro_log_level level, const std::string& line) {
  log_line(level, line);
  if (!environment) return;
  retro_message message{line.c_str(), 300};  // five seconds
  environment(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
}

// ---- The board's frame ----

constexpr double kFramesPerSecond = 62.5;  // a frame each 16 ms
// A program that never lets a frame end (interrupts shut, no HLT) still hands the frame back
// after more passes than any frame holds: its cycles at the shortest instruction's 4, and its
// two interrupts.
constexpr uint64_t kMostPassesPerFrame = 2 * kHalfFrameCycles / 4 + 2;

uint16_t picture[kScreenWidth * kScreenHeight];  // RGB565, the desktop's 16-bit pixels
bool board_stopped;                              // an opcode the processor does not run was met
bool game_loaded;

// The sound of a frame: 11,025 samples a second at 62.5 frames is 176.4 a frame, so frames hand
// over 176 or 177, the fraction carried: 22,050 samples in each 125 frames.
constexpr unsigned kSampleSum = 2 * kSoundRate;
constexpr unsigned kFramesInSum = 125;
unsigned sample_remainder;
uint8_t mix[kSoundRate / 62 + 2];
int16_t stereo[2 * (kSoundRate / 62 + 2)];

// ---- Content: the set and its samples ----

std::string roms_parent;    // the folder holding roms/, ending in '/'; empty for the packed set
std::string sample_folder;  // where samp/N.wav is read from, ending in '/'; empty: packed

// ---- The controls and the options ----

struct Option {
  const char* key;
  const char* description;  // "Label; first|second|..."
};
constexpr Option kOptions[] = {
    {"cabinet_ships", "Ships; 3|4|5|6"},
    {"cabinet_free_ship", "Free ship at; 1500|1000"},
    {"cabinet_colour", "Colour mode; 2|3|0|1"},
    {"cabinet_port2_bit2", "Port 2 bit 2; off|on"},
};
bool port2_bit2;

// The option's value, or null when the front end has none.
const char* option_value(const char* key) {
  retro_variable variable{key, nullptr};
  if (!environment || !environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable)) return nullptr;
  return variable.value;
}

// The options as the switches and the colour mode, as the keys set them on the desktop; a
// change the player makes is logged in the desktop's words.
void apply_options(bool announce) {
  const int ships = 3 + SHIPS_BIT0 + 2 * SHIPS_BIT1, free_ship = FREESHIP_BIT, colour = USE_COLOR;
  if (const char* value = option_value("cabinet_ships")) {
    const int extra = std::clamp(std::atoi(value) - 3, 0, 3);
    SHIPS_BIT0 = uint8_t(extra & 1);
    SHIPS_BIT1 = uint8_t(extra >> 1);
  }
  if (const char* value = option_value("cabinet_free_ship")) {
    FREESHIP_BIT = std::strcmp(value, "1000") == 0;
  }
  if (const char* value = option_value("cabinet_colour")) {
    USE_COLOR = uint8_t(std::clamp(std::atoi(value), 0, 3));
  }
  if (const char* value = option_value("cabinet_port2_bit2")) {
    port2_bit2 = std::strcmp(value, "on") == 0;
  }
  if (!announce) return;
  char line[48];
  if (3 + SHIPS_BIT0 + 2 * SHIPS_BIT1 != ships) {
    std::snprintf(line, sizeof line, "Number of ships set to %d.", 3 + SHIPS_BIT0 + 2 * SHIPS_BIT1);
    log_line(RETRO_LOG_INFO, line);
  }
  if (FREESHIP_BIT != free_ship) {
    std::snprintf(line, sizeof line, "Free ship at %d points.", 1500 - 500 * FREESHIP_BIT);
    log_line(RETRO_LOG_INFO, line);
  }
  if (USE_COLOR != colour) {
    std::snprintf(line, sizeof line, "Color simulation [%d] toggled.", USE_COLOR);
    log_line(RETRO_LOG_INFO, line);
  }
}

// The RetroPad's buttons of each player control, as the desktop's pad has them.
struct PadRow {
  unsigned id;
  uint32_t key;
};
constexpr PadRow kPadRows[] = {
    {RETRO_DEVICE_ID_JOYPAD_LEFT, kKeyLeft},    {RETRO_DEVICE_ID_JOYPAD_RIGHT, kKeyRight},
    {RETRO_DEVICE_ID_JOYPAD_B, kKeyFire},       {RETRO_DEVICE_ID_JOYPAD_A, kKeyFire},
    {RETRO_DEVICE_ID_JOYPAD_Y, kKeyFire},       {RETRO_DEVICE_ID_JOYPAD_X, kKeyFire},
    {RETRO_DEVICE_ID_JOYPAD_START, kKeyStart1}, {RETRO_DEVICE_ID_JOYPAD_R, kKeyStart2},
    {RETRO_DEVICE_ID_JOYPAD_L, kKeyStart2},     {RETRO_DEVICE_ID_JOYPAD_SELECT, kKeyCoin},
};
// The stick steers past a quarter of its travel, as on the desktop.
constexpr int16_t kDeadZone = 8192;

uint32_t held_keys;  // taken at each read of the ports

uint32_t pad_keys(unsigned port) {
  uint32_t keys = 0;
  for (const PadRow& row : kPadRows) {
    if (input_state(port, RETRO_DEVICE_JOYPAD, 0, row.id)) keys |= row.key;
  }
  const int16_t stick = input_state(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT,
                                    RETRO_DEVICE_ID_ANALOG_X);
  if (stick < -kDeadZone) keys |= kKeyLeft;
  if (stick > kDeadZone) keys |= kKeyRight;
  return keys;
}

// ---- The board as it powers on ----

void power_on() {
  powerOn8080a();
  PowerOnShifter();
  PowerOnSettings();
  PowerOnSound();
  PowerOnRenderer();
  SetGlobals(0, nullptr);
  board_stopped = false;
  sample_remainder = 0;
  std::memset(picture, 0, sizeof picture);
}

bool load_packed_set() {
  std::memset(MEMORY, 0, kRomSize);
  for (size_t image = 0; image < std::size(kPackedRom); ++image) {
    std::memcpy(MEMORY + image * 0x800, kPackedRom[image].data, kPackedRom[image].size);
  }
  return true;
}

// The content's place split as a set's first image, roms/NAME/NAME.h: the folder holding roms/
// and the set's name; false when it is not laid out so.
bool split_content(const std::string& path, std::string& parent, std::string& name) {
  const size_t file_at = path.find_last_of('/');
  const std::string file = file_at == std::string::npos ? path : path.substr(file_at + 1);
  if (file.size() < 3 || file.compare(file.size() - 2, 2, ".h") != 0) return false;
  name = file.substr(0, file.size() - 2);
  const std::string set_folder = file_at == std::string::npos ? "" : path.substr(0, file_at);
  const std::string suffix = "roms/" + name;
  if (set_folder.size() < suffix.size() ||
      set_folder.compare(set_folder.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  parent = set_folder.substr(0, set_folder.size() - suffix.size());
  return true;
}

bool folder_has_samples(const std::string& folder) {
  std::ifstream probe(folder + "samp/0.wav", std::ios::binary);
  return bool(probe);
}

}  // namespace

// ---- What the board's own code asks of its host ----

FramePixels BeginFrame() {
  // The frame ends here: retro_run hands it over.
  Stop8080a();
  FramePixels frame{};
  frame.pixels = reinterpret_cast<uint8_t*>(picture);
  frame.pitch = kScreenWidth * sizeof picture[0];
  frame.bytes_per_pixel = 2;
  // SDL's mapping of each colour for a 5-6-5 surface: the low bits dropped.
  auto rgb565 = [](unsigned r, unsigned g, unsigned b) {
    return uint32_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
  };
  frame.red = rgb565(255, 64, 0);
  frame.white = rgb565(255, 255, 255);
  frame.green = rgb565(64, 255, 0);
  frame.single = USE_COLOR == 0 ? frame.white : frame.green;
  frame.red_tint = uint32_t(kRedBackgroundByte << 8 | kRedBackgroundByte);
  frame.green_tint = uint32_t(kGreenBackgroundByte << 8 | kGreenBackgroundByte);
  return frame;
}

void EndFrame() {}

// The front end polls its input once a frame; the keys are the pads' at that poll.
void PumpKeys() {}
uint32_t HeldKeys() { return held_keys; }
// The operator keys are the front end's menu and the core's options: no key events come.
KeyEvent NextKeyEvent() { return KeyEvent::kNone; }
bool SwitchFullScreen() { return true; }

// The pads come through HeldKeys: the pad code of the desktop has none to open.
PadLayout GamepadLayout() { return PadLayout::kGameController; }
bool StartPads() { return false; }
bool OpenPad() { return false; }
int PadButtons() { return 0; }
int PadAxes() { return 0; }
int PadHats() { return 0; }
void UpdatePad() {}
bool PadButton(int) { return false; }
int16_t PadAxis(int) { return 0; }
uint8_t PadHat(int) { return 0; }

// The mixer runs on the front end's thread, inside retro_run, as everything else here does.
void LockSound() {}
void UnlockSound() {}
void BeginMix(uint8_t* stream, uint32_t bytes) { std::memset(stream, 0, bytes); }
void HandOverMix(uint8_t*, uint32_t, bool) {}

namespace {

// The bytes of a WAV file turned into the mixer's format as the desktop's converter does it:
// each sample a float in -1..1 (a 16-bit one over 32,768, an 8-bit one over 128 less 1), the
// channels averaged, the nearest frame taken at the mixer's rate, and the float times 127
// rounded to the nearest byte.
uint8_t* convert_wav(const std::string& path, const std::vector<uint8_t>& file, uint32_t& length) {
  auto refuse = [&](const char* reason) -> uint8_t* {
    log_line(RETRO_LOG_WARN, "Couldn't load sound " + path + ": " + reason);
    return nullptr;
  };
  auto word = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
  auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return refuse("not a WAV file");
  }
  uint32_t channels = 0, rate = 0, bits = 0;
  const uint8_t* data = nullptr;
  size_t data_bytes = 0;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = dword(at + 4);
    const size_t body = at + 8;
    const size_t have = std::min<size_t>(size, file.size() - body);
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && have >= 16) {
      if (word(body) != 1) return refuse("not PCM");
      channels = word(body + 2);
      rate = dword(body + 4);
      bits = word(body + 14);
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      data = file.data() + body;
      data_bytes = have;
    }
    at = body + size + (size & 1);
  }
  if (!data || channels == 0 || rate == 0 || (bits != 8 && bits != 16)) {
    return refuse("unsupported format");
  }
  const size_t frame_bytes = channels * (bits / 8);
  const size_t frames = data_bytes / frame_bytes;
  length = uint32_t(uint64_t(frames) * kSoundRate / rate);
  auto* converted = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(length, 1)));
  if (!converted) return refuse("out of memory");
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t* at = data + size_t(uint64_t(i) * rate / kSoundRate) * frame_bytes;
    float sum = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      sum += bits == 8 ? float(at[c]) * (1.0f / 128.0f) - 1.0f
                       : float(int16_t(at[2 * c] | at[2 * c + 1] << 8)) * (1.0f / 32768.0f);
    }
    const float sample = std::clamp(sum / float(channels), -1.0f, 1.0f);
    converted[i] = uint8_t(int8_t(std::lrint(sample * 127.0f)));
  }
  return converted;
}

}  // namespace

// The triggers name samp/N.wav: read from the content's samples, or the core's own.
uint8_t* ReadSample(const char* path, uint32_t& length) {
  if (sample_folder.empty()) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    for (const PackedFile& sample : kPackedSamples) {
      if (std::strcmp(sample.name, name) == 0) {
        return convert_wav(path, std::vector<uint8_t>(sample.data, sample.data + sample.size),
                           length);
      }
    }
    log_line(RETRO_LOG_WARN, std::string("Couldn't load sound ") + path + ": no such sample");
    return nullptr;
  }
  const std::string full = sample_folder + path;
  std::ifstream in(full, std::ios::binary);
  if (!in) {
    log_line(RETRO_LOG_WARN, "Couldn't load sound " + full + ": " + std::strerror(errno));
    return nullptr;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return convert_wav(full, file, length);
}

// An opcode the processor does not run: the board stops where it is, and says so.
void CleanUp() {
  Stop8080a();
  board_stopped = true;
  char line[48];
  std::snprintf(line, sizeof line, "Unknown OPCODE 0x%X: the board has stopped",
                unsigned(MEMORY[uint16_t(PC - 1)]));
  tell(RETRO_LOG_ERROR, line);
}

// ---- The libretro entry points ----

CORE_API unsigned retro_api_version() { return RETRO_API_VERSION; }

CORE_API void retro_set_environment(retro_environment_t callback) {
  environment = callback;
  bool no_game = true;
  environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
  static retro_variable variables[std::size(kOptions) + 1];
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    variables[i] = {kOptions[i].key, kOptions[i].description};
  }
  variables[std::size(kOptions)] = {nullptr, nullptr};
  environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables);
  retro_log_callback log{};
  front_end_log = environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) ? log.log : nullptr;
}

CORE_API void retro_set_video_refresh(retro_video_refresh_t callback) { video_refresh = callback; }
CORE_API void retro_set_audio_sample(retro_audio_sample_t) {}
CORE_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t callback) {
  audio_batch = callback;
}
CORE_API void retro_set_input_poll(retro_input_poll_t callback) { input_poll = callback; }
CORE_API void retro_set_input_state(retro_input_state_t callback) { input_state = callback; }
CORE_API void retro_set_controller_port_device(unsigned, unsigned) {}

CORE_API void retro_init() {
  game_loaded = false;
  roms_parent.clear();
  sample_folder.clear();
  power_on();
  PowerOnMixer();
}

CORE_API void retro_deinit() {
  PowerOnMixer();  // the samples' buffers go
  game_loaded = false;
}

CORE_API void retro_get_system_info(retro_system_info* info) {
  *info = {};
  info->library_name = "8080 Arcade Cabinet";
  info->library_version = "1.03";
  info->valid_extensions = "h";
  info->need_fullpath = true;
  info->block_extract = false;
}

CORE_API void retro_get_system_av_info(retro_system_av_info* info) {
  *info = {};
  info->geometry.base_width = info->geometry.max_width = kScreenWidth;
  info->geometry.base_height = info->geometry.max_height = kScreenHeight;
  info->geometry.aspect_ratio = float(kScreenWidth) / float(kScreenHeight);
  info->timing.fps = kFramesPerSecond;
  info->timing.sample_rate = kSoundRate;
}

CORE_API bool retro_load_game(const retro_game_info* game) {
  retro_pixel_format format = RETRO_PIXEL_FORMAT_RGB565;
  if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    log_line(RETRO_LOG_ERROR, "The front end does not take RGB565 pictures");
    return false;
  }
  power_on();
  PowerOnMixer();
  if (!game || !game->path) {
    roms_parent.clear();
    sample_folder.clear();
    load_packed_set();
  } else {
    std::string parent, name;
    if (!split_content(game->path, parent, name)) {
      tell(RETRO_LOG_ERROR,
           std::string("Not a ROM set's first image, roms/NAME/NAME.h: ") + game->path);
      return false;
    }
    if (!LoadSetIn(parent, name.c_str())) {
      tell(RETRO_LOG_ERROR, "*** Failed loading ROM set! " + LoadSetFailure());
      return false;
    }
    roms_parent = parent;
    // The samples beside roms/, else the front end's system folder's, else the core's own.
    sample_folder.clear();
    const char* system = nullptr;
    if (folder_has_samples(parent)) {
      sample_folder = parent.empty() ? "./" : parent;
    } else if (environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system) && system &&
               folder_has_samples(std::string(system) + "/cabinet/")) {
      sample_folder = std::string(system) + "/cabinet/";
    }
  }
  apply_options(false);
  reset8080a();

  // The whole address space at the board's own addresses; the board protects none of it.
  static retro_memory_descriptor regions[3];
  regions[0] = {};
  regions[0].ptr = MEMORY, regions[0].start = 0, regions[0].len = kRomSize;
  regions[1] = {};
  regions[1].flags = RETRO_MEMDESC_SYSTEM_RAM;
  regions[1].ptr = MEMORY, regions[1].offset = kRomSize, regions[1].start = kRomSize;
  regions[1].len = 0x4000 - kRomSize;
  regions[2] = {};
  regions[2].ptr = MEMORY, regions[2].offset = 0x4000, regions[2].start = 0x4000;
  regions[2].len = kMemorySize - 0x4000;
  static retro_memory_map map{regions, 3};
  environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);

  game_loaded = true;
  return true;
}

CORE_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

CORE_API void retro_unload_game() {
  PowerOnMixer();
  game_loaded = false;
}

CORE_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }

CORE_API void retro_reset() {
  // The r key's reset: the processor only; the settings stay.
  char line[48];
  std::snprintf(line, sizeof line, "[%d%d%d] Processor reset called.", SHIPS_BIT0, SHIPS_BIT1,
                FREESHIP_BIT);
  log_line(RETRO_LOG_INFO, line);
  reset8080a();
  board_stopped = false;
}

CORE_API void retro_run() {
  bool updated = false;
  if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) apply_options(true);

  input_poll();
  // The second pad drives player 2's fire and moves on port 2.
  const uint32_t second = pad_keys(1);
  held_keys = pad_keys(0) | (port2_bit2 ? uint32_t(kKeyPort2Bit2) : 0u) |
              (second & kKeyFire ? uint32_t(kKeyFire2) : 0u) |
              (second & kKeyLeft ? uint32_t(kKeyLeft2) : 0u) |
              (second & kKeyRight ? uint32_t(kKeyRight2) : 0u);

  if (!board_stopped) Run8080a<FlagRules::kCabinet>(kMostPassesPerFrame);
  video_refresh(picture, kScreenWidth, kScreenHeight, kScreenWidth * sizeof picture[0]);

  // This frame's samples, mixed as the audio callback mixes them, each times 256 on both sides.
  sample_remainder += kSampleSum;
  const unsigned count = sample_remainder / kFramesInSum;
  sample_remainder %= kFramesInSum;
  if (board_stopped) {
    std::memset(mix, 0, count);
  } else {
    SoundCallback(nullptr, mix, int(count));
  }
  for (unsigned i = 0; i < count; ++i) {
    stereo[2 * i] = stereo[2 * i + 1] = int16_t(int8_t(mix[i]) * 256);
  }
  audio_batch(stereo, count);
}

// A state is exactly the bytes of the monitor's `save` file, made and read by the same code, so
// either loads where the other was saved.
// Every state of this version has the same size; a front end asks for it often.
CORE_API size_t retro_serialize_size() {
  static const size_t size = SaveBoardState().size();
  return size;
}

CORE_API bool retro_serialize(void* data, size_t size) {
  const std::string state = SaveBoardState();
  if (size < state.size()) return false;
  std::memcpy(data, state.data(), state.size());
  return true;
}

CORE_API bool retro_unserialize(const void* data, size_t size) {
  const std::string error = RestoreBoardState(std::string(static_cast<const char*>(data), size));
  if (!error.empty()) {
    tell(RETRO_LOG_ERROR, "The state " + error + ": the board is as it was");
    return false;
  }
  board_stopped = false;
  return true;
}

CORE_API void retro_cheat_reset() {}
CORE_API void retro_cheat_set(unsigned, bool, const char*) {}

CORE_API void* retro_get_memory_data(unsigned id) {
  return id == RETRO_MEMORY_SYSTEM_RAM ? MEMORY + kRomSize : nullptr;
}

CORE_API size_t retro_get_memory_size(unsigned id) {
  return id == RETRO_MEMORY_SYSTEM_RAM ? kVideoRamStart - kRomSize : 0;
}
