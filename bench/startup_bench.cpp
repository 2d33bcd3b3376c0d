// Start-up time: starts the program headless, with the start-up probe preloaded, several
// times, and prints the median time from exec to the first frame shown and the median time
// spent inside SDL's own start-up calls.
//
// usage: bench_startup PROBE.so PROGRAM SET [RUNS]   (in a folder holding roms/SET and samp/)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_startup PROBE.so PROGRAM SET [RUNS]\n");
    return 2;
  }
  const int runs = argc > 4 ? std::atoi(argv[4]) : 9;
  std::vector<double> totals, sdl, before_sdl, loaded;
  for (int run = 0; run < runs; ++run) {
    int out[2];
    if (pipe(out) != 0) return 1;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const std::string start = std::to_string(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec);
    setenv("CABINET_BENCH_START_NS", start.c_str(), 1);
    setenv("LD_PRELOAD", argv[1], 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 0, 0);
    char* child_argv[] = {argv[2], argv[3], nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[2], &actions, nullptr, child_argv, environ) != 0) return 1;
    close(out[1]);
    char line[256] = {};
    ssize_t n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    double total_ms, sdl_ms, before_ms, loaded_ms;
    if (n <= 0 || std::sscanf(line,
                              "first_frame_ms=%lf sdl_start_ms=%lf exec_to_sdl_init_ms=%lf "
                              "exec_to_loaded_ms=%lf",
                              &total_ms, &sdl_ms, &before_ms, &loaded_ms) != 4) {
      std::fprintf(stderr, "bench_startup: no first frame reported: %s\n", line);
      return 1;
    }
    totals.push_back(total_ms);
    sdl.push_back(sdl_ms);
    before_sdl.push_back(before_ms);
    loaded.push_back(loaded_ms);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // Loading the libraries is mostly SDL's: the 1.2 layer loads SDL 2 and everything that
  // needs. The first frame also waits out the renderer's 16 ms from SDL's start, the pacing's
  // own rule, which counts in the time beyond SDL.
  const double sdl_load = median(loaded), sdl_calls = median(sdl), first = median(totals);
  std::printf(
      "startup_first_frame_ms=%.2f startup_library_load_ms=%.2f startup_sdl_calls_ms=%.2f "
      "startup_beyond_sdl_ms=%.2f exec_to_sdl_init_ms=%.2f runs=%d\n",
      first, sdl_load, sdl_calls, first - sdl_load - sdl_calls, median(before_sdl), runs);
  return 0;
}
