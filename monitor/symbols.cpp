// The program's own names for its addresses and constants, as the ROM assembler lists them in
// SET.sym beside the images: one "NAME HEX" a line, "NAME HEX equ" for a constant (an EQU or
// .SET name rather than a label). Names are case-blind, as in the assembler.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "engine.h"
#include "host.h"

namespace {

std::map<std::string, uint16_t> values;  // by upper-case name
std::map<uint16_t, std::string> names;   // the first name read for each value it may name

// Below 0100 lie only the restart vectors and the code beside them, and there a constant is far
// more often a port, a bit mask or a count than a place: a constant names a value only from
// here up, a label any value. A file without the marks (an older assembler's) does not say
// which names are constants, so none of its names names a value below this.
constexpr uint16_t kFirstPlace = 0x0100;

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool NameCharacter(char c, bool first) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' ||
         c == '$' || (!first && std::isdigit(static_cast<unsigned char>(c)));
}

}  // namespace

std::string ReadLabels(const std::string& path, size_t* count) {
  constexpr uint64_t kLargest = 16 << 20;  // some hundred thousand names
  std::string text, error;
  uint64_t size = 0;
  if (!ReadRegularFile(path, kLargest, &text, &size, &error)) return error;
  if (size > kLargest) return Quoted(path) + " is too large for a symbol file";

  // Checked whole before any name is added.
  struct Name {
    std::string name;
    uint16_t value;
    bool constant;
  };
  std::vector<Name> read;
  bool marked = false;  // the file tells constants from labels
  std::istringstream file(text);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string name, hex, mark, extra;
    if (!(words >> name)) continue;  // blank lines are allowed
    const auto bad = [&](const std::string& why) {
      return Quoted(path) + " line " + std::to_string(number) + ": " + why;
    };
    if (!(words >> hex) || ((words >> mark) && Upper(mark) != "EQU") || (words >> extra)) {
      return bad("expected NAME HEX or NAME HEX equ");
    }
    marked = marked || !mark.empty();
    for (size_t i = 0; i < name.size(); ++i) {
      if (!NameCharacter(name[i], i == 0)) return bad(Quoted(name) + " is not a name");
    }
    if (hex.size() > 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return bad(Quoted(hex) + " is not a hex value of 0000 to FFFF");
    }
    read.push_back({Upper(name), uint16_t(std::stoul(hex, nullptr, 16)), !mark.empty()});
  }

  for (const auto& [name, value, constant] : read) {
    // A name read again with another value no longer names its old one.
    const auto old = values.find(name);
    if (old != values.end()) {
      const auto named = names.find(old->second);
      if (named != names.end() && named->second == name) names.erase(named);
    }
    values[name] = value;
    const bool place = marked && !constant;
    if (place || value >= kFirstPlace) names.emplace(value, name);  // a value keeps its first name
  }
  *count = read.size();
  return "";
}

std::optional<uint16_t> LabelValue(const std::string& name) {
  const auto found = values.find(Upper(name));
  if (found == values.end()) return std::nullopt;
  return found->second;
}

const char* LabelAt(uint16_t value) {
  const auto found = names.find(value);
  return found == names.end() ? nullptr : found->second.c_str();
}

std::string DescribeAddress(uint16_t address) {
  auto below = names.upper_bound(address);
  if (below == names.begin()) return "";
  --below;
  const unsigned offset = address - below->first;
  if (offset > 0xFF) return "";
  if (offset == 0) return below->second;
  // In hex, as an expression reads it back: a leading 0 where it starts with a letter, so that
  // 0A is not the accumulator, 0AC not the flag, 0BC and 0DE not the pairs.
  char hex[4];
  std::snprintf(hex, sizeof hex, "%X", offset);
  return below->second + "+" + (hex[0] > '9' ? "0" : "") + hex;
}

std::vector<std::string> LabelNames() {
  std::vector<std::string> all;
  for (const auto& [name, value] : values) all.push_back(name);
  return all;
}

namespace {

std::string CannotRead(const std::string& path, const char* reason) {
  return "cannot read " + Quoted(path) + ": " + reason;
}

}  // namespace

bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* bytes, uint64_t* size,
                     std::string* error) {
  // Never a named pipe or a device: one could hold the open up, the other never end.
  const char* refusal = nullptr;
  const int fd = OpenRegularFile(path.c_str(), &refusal);
  if (fd < 0) {
    *error = CannotRead(path, refusal ? refusal : std::strerror(errno));
    return false;
  }
  struct stat file {};
  if (fstat(fd, &file) != 0) {
    *error = CannotRead(path, std::strerror(errno));
    close(fd);
    return false;
  }
  *size = uint64_t(file.st_size);
  bytes->assign(size_t(std::min(*size, limit)), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = CannotRead(path, std::strerror(errno));
      close(fd);
      return false;
    }
    if (n == 0) break;  // it grew shorter since
    done += size_t(n);
  }
  bytes->resize(done);
  close(fd);
  return true;
}
