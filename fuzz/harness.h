// What the fuzz targets share: a working folder of their own for the files the board reads (from
// the tests' support library, which needs no GoogleTest), and the program's console streams
// caught per input, so that what the code prints can be checked and the campaign's own log stays
// readable.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support.h"

namespace fuzz {

// Prints what went wrong and stops the campaign on this input: libFuzzer saves it as a finding.
// Written straight to the file descriptor, since the stream stderr may be caught just then.
[[noreturn]] inline void Fail(const std::string& what) {
  const std::string line = "\nFUZZ FINDING: " + what + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

#define FUZZ_CHECK(condition, what)                                          \
  do {                                                                       \
    if (!(condition)) ::fuzz::Fail(std::string(#condition) + ": " + (what)); \
  } while (0)

// The folder for the files the board reads (its paths, roms/ and samp/, are relative to the
// working directory): a scratch folder of the tests' own kind, removed when the campaign ends.
inline const std::filesystem::path& WorkingFolder() {
  static const test_support::ScratchFolder folder;
  return folder.path();
}

// The working folder is the working directory while this lives, and only then: libFuzzer's own
// paths (inputs named on its command line, the files it writes) stay relative to where it was
// started.
class InWorkingFolder : public test_support::InFolder {
 public:
  InWorkingFolder() : InFolder(WorkingFolder()) {}
};

// Catches everything the code prints through one of the C streams (stdout or stderr) while it
// lives. Only the stream object is swapped: the sanitizers write their reports straight to the
// file descriptor, so a report is never caught here.
class Captured {
 public:
  explicit Captured(std::FILE*& stream) : stream_(stream), saved_(stream) {
    buffer_ = nullptr;
    size_ = 0;
    memory_ = open_memstream(&buffer_, &size_);
    if (!memory_) Fail("open_memstream");
    stream_ = memory_;
  }
  ~Captured() {
    Release();
    std::free(buffer_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  // Puts the stream back and returns everything printed into it.
  std::string Text() {
    Release();
    return std::string(buffer_ ? buffer_ : "", size_);
  }

 private:
  void Release() {
    if (!memory_) return;
    std::fclose(memory_);
    memory_ = nullptr;
    stream_ = saved_;
  }

  std::FILE*& stream_;
  std::FILE* saved_;
  std::FILE* memory_;
  char* buffer_;
  size_t size_;
};

}  // namespace fuzz
