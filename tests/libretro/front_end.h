// A small front end for the tests: it loads the core with dlopen and drives it as RetroArch
// does, keeping every picture's pixels, the sound, the log and the messages, and answering the
// core's questions from the options and folders the test sets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace front_end {

struct FrontEnd {
  std::map<std::string, std::string> options;  // the core options' values
  bool options_changed = false;                // told once at the core's next look
  std::string system_folder;                   // empty: the front end has none
  uint16_t pads[2] = {0, 0};                   // RetroPad buttons held, by their ids' bits
  int16_t stick_x = 0;                         // the first pad's left stick

  std::vector<uint16_t> picture;    // the last picture, 224 x 256 RGB565, rows packed
  std::vector<int16_t> sound;       // every sample pair handed over, left then right
  std::vector<size_t> frame_sound;  // the pairs each frame handed over
  std::string log;                  // every log line
  std::string messages;             // every on-screen message, a line each
};
extern FrontEnd front;

// Loads the core (retro_set_* and retro_init); false with the reason from dlerror.
bool Open(const std::string& library, std::string& error);
// retro_deinit, then the library closed.
void Close();

// retro_load_game with the content at `path`, or with none when it is empty.
bool LoadGame(const std::string& path);
void UnloadGame();
void RunFrame();
void Reset();
std::string Serialize();
bool Unserialize(const std::string& state);
uint8_t* SystemRam(size_t& size);
bool HasMemoryMap();

}  // namespace front_end
