// The keyboard as the tests hold it: SDL's key-state array written directly, as SDL itself
// writes it when keys go down and up.
#pragma once

#include <SDL.h>

#include <cstring>
#include <vector>

// Exactly these keys down, every other key up.
inline void Hold(const std::vector<SDLKey>& keys) {
  int count = 0;
  Uint8* state = SDL_GetKeyState(&count);
  std::memset(state, 0, size_t(count));
  for (SDLKey key : keys) state[key] = 1;
}
