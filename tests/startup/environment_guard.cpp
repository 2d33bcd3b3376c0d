// Preloaded into the program by the start-up tests: reports every change of the environment
// made while the process has more than one thread. glibc's setenv may move the environment's
// array while another thread's getenv walks it, and SDL's threads read it as they start (SDL's
// audio thread asks for its priority hint), so such a change can crash the program at start-up,
// now and then. Each change is passed on to the C library as usual.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

int threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

void report(const char* call, const char* name) {
  const int running = threads();
  if (running > 1) {
    std::fprintf(stderr, "%s(%s) with %d threads running\n", call, name, running);
  }
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  report("setenv", name);
  static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
  return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) {
  report("unsetenv", name);
  static const auto real = next<int (*)(const char*)>("unsetenv");
  return real(name);
}

extern "C" int putenv(char* assignment) {
  report("putenv", assignment);
  static const auto real = next<int (*)(char*)>("putenv");
  return real(assignment);
}
