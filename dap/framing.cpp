// The protocol's frames as they come in: header lines ended by CR LF (a bare LF is taken too),
// a blank line, then the body, exactly Content-Length bytes of it. A client that goes wrong
// (a header with no length, a length that is no number, a body shorter or longer than said) is
// passed over up to the next "Content-Length:" and the session goes on from there.
#include <algorithm>
#include <cctype>

#include "dap.h"

namespace {

constexpr size_t kLongestHeaderLine = 1024;
constexpr char kLengthField[] = "content-length:";
constexpr size_t kLengthFieldSize = sizeof kLengthField - 1;

// Where "Content-Length:" begins in `text` from `from`, whatever its case; npos for nowhere.
size_t FindLengthField(const std::string& text, size_t from) {
  const auto at = std::search(
      text.begin() + long(from), text.end(), kLengthField, kLengthField + kLengthFieldSize,
      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return at == text.end() ? std::string::npos : size_t(at - text.begin());
}

bool IsFieldName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

std::string Shown(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 40)) {
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '.' : c;
  }
  return "\"" + out + (text.size() > 40 ? "...\"" : "\"");
}

}  // namespace

void FrameReader::Feed(const char* bytes, size_t size) {
  if (skip) {
    const size_t passed = size_t(std::min<uint64_t>(skip, size));
    skip -= passed;
    bytes += passed, size -= passed;
  }
  buffer.append(bytes, size);
}

// What is passed over, as its report says it.
std::string PassedOver(const std::string& bytes) {
  return "passed over " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") +
         " that are no frame: " + Shown(bytes);
}

FrameReader::Result FrameReader::Next(std::string* out) {
  for (;;) {
    if (skip) return kNeedMore;
    if (in_body) {
      if (buffer.size() < body) return kNeedMore;
      *out = buffer.substr(0, size_t(body));
      buffer.erase(0, size_t(body));
      in_body = false;
      return kMessage;
    }
    if (!in_header) {
      // Between frames blank lines are passed over quietly; anything else up to the next
      // "Content-Length:" is no frame, unless it is a header line of a frame's own.
      const size_t start = buffer.find_first_not_of("\r\n");
      buffer.erase(0, std::min(start, buffer.size()));
      if (buffer.empty()) return kNeedMore;
      const size_t line_end = buffer.find('\n');
      if (line_end == std::string::npos && buffer.size() < kLongestHeaderLine) return kNeedMore;
      const std::string first = buffer.substr(0, std::min(line_end, kLongestHeaderLine));
      const size_t colon = first.find(':');
      if (line_end != std::string::npos && colon != std::string::npos &&
          IsFieldName(first.substr(0, colon))) {
        in_header = true;
        length.reset();
        continue;
      }
      const size_t field = FindLengthField(buffer, 0);
      size_t cut = field;
      if (field == std::string::npos) {
        // Whole lines only, and never the bytes that may be the field's beginning.
        cut = buffer.rfind('\n');
        cut = cut == std::string::npos ? buffer.size() - (kLengthFieldSize - 1) : cut + 1;
      }
      const std::string passed = buffer.substr(0, cut);
      buffer.erase(0, cut);
      if (field != std::string::npos) in_header = true, length.reset();
      *out = PassedOver(passed);
      return kBroken;
    }
    // In a header: a line at a time.
    const size_t end = buffer.find('\n');
    if (end == std::string::npos) {
      if (buffer.size() <= kLongestHeaderLine) return kNeedMore;
      in_header = false;
      *out = "a header line longer than " + std::to_string(kLongestHeaderLine) +
             " bytes: " + Shown(buffer);
      buffer.erase(0, kLongestHeaderLine);
      return kBroken;
    }
    std::string line = buffer.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (!line.empty() && (colon == std::string::npos || !IsFieldName(line.substr(0, colon)))) {
      // Not a header line: no frame, up to the next length (which may be on this very line, a
      // body too long having run into the next frame).
      in_header = false;
      continue;
    }
    buffer.erase(0, end + 1);
    if (line.empty()) {
      in_header = false;
      if (!length) {
        *out = "a frame's header without a Content-Length";
        return kBroken;
      }
      if (*length > kLargestBody) {
        const size_t passed = size_t(std::min<uint64_t>(*length, buffer.size()));
        buffer.erase(0, passed);
        skip = *length - passed;
        *out = "a body of " + std::to_string(*length) + " bytes, more than " +
               std::to_string(kLargestBody) + ", passed over";
        return kBroken;
      }
      in_body = true;
      body = *length;
      continue;
    }
    if (FindLengthField(line, 0) == 0) {
      std::string value = line.substr(kLengthFieldSize);
      value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
      value.erase(value.find_last_not_of(" \t") + 1);
      if (value.empty() || value.size() > 19 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        in_header = false;
        // The rest of this header and the body after it are no frame: passed over, and said.
        *out = "a Content-Length that is no length: " + Shown(value);
        return kBroken;
      }
      length = std::stoull(value);
    }
  }
}
