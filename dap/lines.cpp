// The source lines of a ROM, as the assembler wrote them beside its symbols: for every line that
// places bytes, where they are, how many, whether they are an instruction, and the line's place
// in its file. A breakpoint by file and line, a stack frame's line and the disassembly's lines
// all come from here.
#include <algorithm>
#include <sstream>

#include "dap.h"

namespace {

// A decimal field of digits alone, at most `most`.
std::optional<uint64_t> Decimal(const std::string& text, uint64_t most) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const uint64_t value = std::stoull(text);
  if (value > most) return std::nullopt;
  return value;
}

}  // namespace

std::string ReadSourceLines(const std::string& text, std::vector<SourceLine>* out) {
  std::vector<SourceLine> lines;
  std::istringstream in(text);
  int number = 0;
  for (std::string row; std::getline(in, row);) {
    ++number;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    const std::string where = "line " + std::to_string(number) + ": ";
    std::vector<std::string> fields;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t tab = row.find('\t', at);
      if (tab == std::string::npos) break;
      fields.push_back(row.substr(at, tab - at));
      at = tab + 1;
    }
    fields.push_back(row.substr(at));  // the file last: a path may hold tabs' neighbours, blanks
    if (fields.size() != 5) return where + "expected 5 fields separated by tabs";
    SourceLine line;
    const std::string& address = fields[0];
    if (address.size() != 4 ||
        address.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
      return where + "the address is not 4 hex digits";
    line.address = uint16_t(std::stoul(address, nullptr, 16));
    const auto count = Decimal(fields[1], 0x10000 - line.address);
    if (!count || *count == 0) return where + "the byte count is not a count that fits in memory";
    line.count = uint32_t(*count);
    if (fields[2] != "code" && fields[2] != "data") return where + "expected code or data";
    line.code = fields[2] == "code";
    const auto source_line = Decimal(fields[3], INT32_MAX);
    if (!source_line || *source_line == 0) return where + "the line number is not a number from 1";
    line.line = int(*source_line);
    if (fields[4].empty()) return where + "no file";
    line.file = fields[4];
    if (!lines.empty() && line.address < lines.back().address) {
      return where + "not in address order";
    }
    lines.push_back(std::move(line));
  }
  *out = std::move(lines);
  return "";
}

const SourceLine* LineAt(const std::vector<SourceLine>& lines, uint16_t address) {
  auto after = std::upper_bound(lines.begin(), lines.end(), address,
                                [](uint16_t a, const SourceLine& l) { return a < l.address; });
  // Lines may overlap (an ORG back over bytes placed before): the last that holds it.
  while (after != lines.begin()) {
    --after;
    const uint32_t into = uint32_t(address - after->address);
    if (into < after->count) return &*after;
    if (into >= 0x10000) break;
  }
  return nullptr;
}

std::vector<uint16_t> PlaceBreakpoint(const std::vector<SourceLine>& lines, const std::string& file,
                                      int line, int* placed) {
  int best = 0;
  for (const SourceLine& l : lines) {
    if (l.code && l.file == file && l.line >= line && (best == 0 || l.line < best)) best = l.line;
  }
  std::vector<uint16_t> addresses;
  if (best == 0) return addresses;
  // A line of a repeated block stands at each of its places.
  for (const SourceLine& l : lines) {
    if (l.code && l.file == file && l.line == best) addresses.push_back(l.address);
  }
  *placed = best;
  return addresses;
}

std::vector<std::string> SourceFiles(const std::vector<SourceLine>& lines) {
  std::vector<std::string> files;
  for (const SourceLine& l : lines) {
    if (std::find(files.begin(), files.end(), l.file) == files.end()) files.push_back(l.file);
  }
  return files;
}

int MatchSourceFile(const std::vector<std::string>& files, const std::string& path) {
  std::string client = path;
  std::replace(client.begin(), client.end(), '\\', '/');
  int best = -1;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string file = files[i];
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.rfind("./", 0) == 0) file.erase(0, 2);
    if (file.empty() || client.size() < file.size()) continue;
    const size_t at = client.size() - file.size();
    if (client.compare(at, file.size(), file) != 0) continue;
    if (at > 0 && client[at - 1] != '/') continue;
    if (best < 0 || file.size() > files[size_t(best)].size()) best = int(i);
  }
  return best;
}
