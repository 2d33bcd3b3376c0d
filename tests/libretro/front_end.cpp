/*
 * Stands in for a libretro front end: it looks up the core's functions in a shared library and
 * hands the core callbacks that read from and record into the one shared `front`. A test sets
 * options, pads and folders in `front`, calls Open, LoadGame and RunFrame, then reads back
 * picture, sound, log and messages. Open must succeed before the other functions are called, since
 * they go through pointers that it fills.
 */
#include "front_end.h"

#include <dlfcn.h>
#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace front_end {

FrontEnd front;

namespace {

void* library_handle;
// A copy of the struct alone: its descriptors pointer still points at the array the core passed.
retro_memory_map memory_map;
bool has_memory_map;

// One list feeds both the pointer declarations and the lookups in Open, so a name added here gets
// both.
#define CORE_FUNCTIONS(X)                                                                          \
  X(retro_set_environment)                                                                         \
  X(retro_set_video_refresh)                                                                       \
  X(retro_set_audio_sample)                                                                        \
  X(retro_set_audio_sample_batch) X(retro_set_input_poll) X(retro_set_input_state) X(retro_init)   \
      X(retro_deinit) X(retro_load_game) X(retro_unload_game) X(retro_run) X(retro_reset)          \
          X(retro_serialize_size) X(retro_serialize) X(retro_unserialize) X(retro_get_memory_data) \
              X(retro_get_memory_size)
// decltype takes the type from libretro.h without using the function, so the test needs no link to
// the core.
#define POINTER(name) decltype(&name) core_##name;
CORE_FUNCTIONS(POINTER)

void log_printf(retro_log_level, const char* format, ...) {
  // Text past 1023 characters is cut off; vsnprintf still ends the line with a null.
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  front.log += line;
}

// False tells the core that a command is unsupported or has no answer.
bool environment(unsigned command, void* data) {
  switch (command) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = log_printf;
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      front.messages += static_cast<const retro_message*>(data)->msg;
      front.messages += '\n';
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      // Pixels are stored as 16-bit values, so any other format is refused.
      return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* variable = static_cast<retro_variable*>(data);
      const auto found = front.options.find(variable->key);
      if (found == front.options.end()) return false;
      // The core gets a pointer into the map's own string, good only until the test changes or
      // erases that option.
      variable->value = found->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = front.options_changed;
      // Cleared on reading, so one change is reported once.
      front.options_changed = false;
      return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      if (front.system_folder.empty()) return false;
      *static_cast<const char**>(data) = front.system_folder.c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS:
      memory_map = *static_cast<const retro_memory_map*>(data);
      has_memory_map = true;
      return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      return true;
    default:
      return false;
  }
}

void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (!data) return;  // the picture of the frame before, again
  front.picture.resize(size_t(width) * height);
  // `pitch` is in bytes and may exceed a row's pixels: with width 224 and pitch 512, row 1 is read
  // from byte 512 but stored at pixel 224.
  for (unsigned y = 0; y < height; ++y) {
    std::memcpy(&front.picture[size_t(y) * width], static_cast<const uint8_t*>(data) + y * pitch,
                width * 2);
  }
}

void audio_sample(int16_t left, int16_t right) {
  front.sound.push_back(left), front.sound.push_back(right);
  front.frame_sound.push_back(1);
}

size_t audio_batch(const int16_t* data, size_t frames) {
  // A frame here is a left and right pair, so 735 frames append 1470 values.
  front.sound.insert(front.sound.end(), data, data + 2 * frames);
  front.frame_sound.push_back(frames);
  return frames;
}

void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
  if (port > 1) return 0;
  // The shift binds before the mask: with pads at 0x0008, id 3 gives 1 and id 2 gives 0.
  if (device == RETRO_DEVICE_JOYPAD) return front.pads[port] >> id & 1;
  if (device == RETRO_DEVICE_ANALOG && port == 0 && index == RETRO_DEVICE_INDEX_ANALOG_LEFT &&
      id == RETRO_DEVICE_ID_ANALOG_X) {
    return front.stick_x;
  }
  return 0;
}

}  // namespace

bool Open(const std::string& library, std::string& error) {
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test.
  library_handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_handle) {
    error = dlerror();
    return false;
  }
#define FIND(name)                                                               \
  core_##name = reinterpret_cast<decltype(&name)>(dlsym(library_handle, #name)); \
  if (!core_##name) {                                                            \
    error = "no " #name;                                                         \
    return false;                                                                \
  }
  CORE_FUNCTIONS(FIND)
  has_memory_map = false;
  // The callbacks go in before retro_init, as the core may call them from then on. The memory map
  // flag is cleared earlier still, so a map announced during these calls is kept.
  core_retro_set_environment(environment);
  core_retro_set_video_refresh(video_refresh);
  core_retro_set_audio_sample(audio_sample);
  core_retro_set_audio_sample_batch(audio_batch);
  core_retro_set_input_poll(input_poll);
  core_retro_set_input_state(input_state);
  core_retro_init();
  return true;
}

void Close() {
  core_retro_deinit();
  dlclose(library_handle);
  library_handle = nullptr;
}

bool LoadGame(const std::string& path) {
  if (path.empty()) return core_retro_load_game(nullptr);
  // Only the path is given, with no data, so the core has to read the file itself.
  retro_game_info game{path.c_str(), nullptr, 0, nullptr};
  return core_retro_load_game(&game);
}

void UnloadGame() { core_retro_unload_game(); }
void RunFrame() { core_retro_run(); }
void Reset() { core_retro_reset(); }

std::string Serialize() {
  // The core states the size first and then fills the buffer; an empty string means it refused.
  std::string state(core_retro_serialize_size(), '\0');
  if (!core_retro_serialize(state.data(), state.size())) return "";
  return state;
}

bool Unserialize(const std::string& state) {
  return core_retro_unserialize(state.data(), state.size());
}

// Returns the core's own pointer, not a copy, with its length in `size`.
uint8_t* SystemRam(size_t& size) {
  size = core_retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM);
  return static_cast<uint8_t*>(core_retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
}

bool HasMemoryMap() { return has_memory_map && memory_map.num_descriptors == 3; }

}  // namespace front_end
