// A library to preload under the program (LD_PRELOAD): it stands in for every SDL function the
// programs call, notes the function's name when the call comes from the program itself (not
// from SDL, which calls its own functions too), and goes on into SDL's own. At exit it writes
// the names, in the order of the calls, to the file named by CABINET_SDL_LOG.
//
// How often a call repeats depends on the clock, not on the program: the pacing polls the clock
// until a frame is due, and a frame holds as many reads of the input ports as the game makes
// between two pictures. So a name repeated at once is written once, and so is a run of
// calls repeated as a whole (a frame's calls, frame after frame).
#include <dlfcn.h>
#include <sys/auxv.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// Every SDL function of the programs, in one list; the test checks it holds all they import.
#define SDL_FUNCTIONS(X)                                                                          \
  X(0, SDL_BuildAudioCVT)                                                                         \
  X(1, SDL_ConvertAudio)                                                                          \
  X(2, SDL_EnableKeyRepeat)                                                                       \
  X(3, SDL_FreeSurface) X(4, SDL_FreeWAV) X(5, SDL_GetError) X(6, SDL_GetKeyState)                \
      X(7, SDL_GetTicks) X(8, SDL_GetWMInfo) X(9, SDL_Init) X(10, SDL_InitSubSystem)              \
          X(11, SDL_JoystickEventState) X(12, SDL_JoystickGetAxis) X(13, SDL_JoystickGetButton)   \
              X(14, SDL_JoystickGetHat) X(15, SDL_JoystickNumAxes) X(16, SDL_JoystickNumButtons)  \
                  X(17, SDL_JoystickNumHats) X(18, SDL_JoystickOpen) X(19, SDL_JoystickUpdate)    \
                      X(20, SDL_LoadBMP_RW) X(21, SDL_LoadWAV_RW) X(22, SDL_LockAudio) X(         \
                          23, SDL_LockSurface) X(24, SDL_MapRGB) X(25, SDL_NumJoysticks)          \
                          X(26, SDL_OpenAudio) X(27, SDL_PauseAudio) X(28, SDL_PollEvent) X(      \
                              29, SDL_PumpEvents) X(30, SDL_Quit) X(31, SDL_QuitSubSystem)        \
                              X(32, SDL_RWFromFile) X(33, SDL_SetVideoMode) X(34, SDL_ShowCursor) \
                                  X(35, SDL_UnlockAudio) X(36, SDL_UnlockSurface)                 \
                                      X(37, SDL_UpdateRect) X(38, SDL_VideoDriverName)            \
                                          X(39, SDL_WM_SetCaption) X(40, SDL_WM_SetIcon)          \
                                              X(41, SDL_WM_ToggleFullScreen) X(42, SDL_PushEvent) \
                                                  X(43, SDL_RWFromMem) X(44, SDL_SaveBMP_RW)      \
                                                      X(45, SDL_CloseAudio)                       \
                                                          X(46, SDL_GetKeyboardState)             \
                                                              X(47, SDL_RWFromFP)                 \
                                                                  X(48, SDL_SetError)

namespace {

#define NAME(index, name) #name,
constexpr const char* kNames[] = {SDL_FUNCTIONS(NAME)};
constexpr int kCount = sizeof kNames / sizeof kNames[0];

std::atomic<void*> real[kCount];
std::mutex lock;
std::vector<int> calls;  // repeats at once already left out
const void* program_base;

bool from_program(void* return_address) {
  if (!program_base) {
    Dl_info entry;
    if (dladdr(reinterpret_cast<void*>(getauxval(AT_ENTRY)), &entry))
      program_base = entry.dli_fbase;
  }
  Dl_info caller;
  return dladdr(return_address, &caller) && caller.dli_fbase == program_base;
}

// Leaves out every run of calls that repeats the run just before it, shortest runs first,
// until none is left.
std::vector<int> without_repeats(std::vector<int> names) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t run = 1; run <= 64; ++run) {
      std::vector<int> kept;
      size_t i = 0;
      while (i < names.size()) {
        if (kept.size() >= run && i + run <= names.size() &&
            std::equal(names.begin() + long(i), names.begin() + long(i + run),
                       kept.end() - long(run))) {
          i += run;
          changed = true;
        } else {
          kept.push_back(names[i++]);
        }
      }
      names.swap(kept);
    }
  }
  return names;
}

struct Writer {
  ~Writer() {
    const char* path = std::getenv("CABINET_SDL_LOG");
    if (!path) return;
    std::lock_guard<std::mutex> hold(lock);
    FILE* file = std::fopen(path, "w");
    if (!file) return;
    for (int name : without_repeats(calls)) std::fprintf(file, "%s\n", kNames[name]);
    std::fclose(file);
  }
} writer;

}  // namespace

// Called by each stand-in with the caller's return address; gives SDL's own function.
extern "C" __attribute__((visibility("hidden"))) void* sdl_call(int index, void* return_address) {
  void* function = real[index].load(std::memory_order_acquire);
  if (!function) {
    function = dlsym(RTLD_NEXT, kNames[index]);
    if (!function) {
      std::fprintf(stderr, "sdl_calls: no %s in SDL\n", kNames[index]);
      std::abort();
    }
    real[index].store(function, std::memory_order_release);
  }
  if (from_program(return_address)) {
    std::lock_guard<std::mutex> hold(lock);
    if (calls.empty() || calls.back() != index) calls.push_back(index);
  }
  return function;
}

// Each stand-in keeps the argument registers (and AL, the count of vector registers of a
// variadic call), asks sdl_call for SDL's function and jumps to it, so SDL sees the very call
// the program made. Seven pushes keep the stack aligned for the call.
#define STAND_IN(index, name)                                                           \
  asm(".text\n.globl " #name "\n.type " #name ",@function\n" #name                      \
      ":\n"                                                                             \
      "push %rdi\npush %rsi\npush %rdx\npush %rcx\npush %r8\npush %r9\npush %rax\n"     \
      "mov $" #index                                                                    \
      ",%edi\nmov 56(%rsp),%rsi\ncall sdl_call\nmov %rax,%r11\n"                        \
      "pop %rax\npop %r9\npop %r8\npop %rcx\npop %rdx\npop %rsi\npop %rdi\njmp *%r11\n" \
      ".size " #name ",.-" #name "\n");
SDL_FUNCTIONS(STAND_IN)
