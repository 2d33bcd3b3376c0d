// The protocol's own forms of the things the monitor names: addresses, hit counts, bytes.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dap.h"

namespace {

// Converts between the text a client sends and the values behind it: addresses, hit conditions and
// base64. The parsers check length and digits before std::stoull, so it can neither throw nor
// overflow, and they return nullopt for malformed text. HitStops judges a count by the condition
// ParseHitCondition made. Base64 and FromBase64 share one alphabet, in which a character's
// position is its six-bit value.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string DapAddress(uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", address);
  return text;
}

// The protocol reads an address with no 0x as decimal, as a client may send one.
std::optional<uint64_t> ParseDapAddress(const std::string& text, uint64_t most) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char* allowed = hex ? "0123456789ABCDEFabcdef" : "0123456789";
  // Sixteen hex digits just fill 64 bits; the tighter limit for decimal comes after the
  // conversion.
  if (digits.empty() || digits.size() > 16 ||
      digits.find_first_not_of(allowed) != std::string::npos)
    return std::nullopt;
  const uint64_t value = std::stoull(digits, nullptr, hex ? 16 : 10);
  if (value > most || (!hex && digits.size() > 15)) return std::nullopt;
  return value;
}

std::optional<HitCondition> ParseHitCondition(const std::string& text, std::string* error) {
  std::string rest = Trimmed(text);
  HitCondition condition;
  if (rest.empty()) return condition;
  if (rest.rfind(">=", 0) == 0) {
    condition.kind = HitCondition::kFrom, rest = Trimmed(rest.substr(2));
  } else if (rest.rfind("==", 0) == 0) {
    condition.kind = HitCondition::kEqual, rest = Trimmed(rest.substr(2));
  } else if (rest[0] == '%') {
    condition.kind = HitCondition::kEvery, rest = Trimmed(rest.substr(1));
  } else {
    // A bare number means the same as >=: 5 stops at the fifth hit and at each one after it.
    condition.kind = HitCondition::kFrom;
  }
  // Eighteen digits fit in 64 bits. Zero is refused because HitStops divides by the count for %.
  if (rest.empty() || rest.size() > 18 ||
      rest.find_first_not_of("0123456789") != std::string::npos || std::stoull(rest) == 0) {
    *error = "hit count \"" + text + "\": expected N, >= N, == N or % N, with N from 1";
    return std::nullopt;
  }
  condition.count = std::stoull(rest);
  return condition;
}

bool HitStops(const HitCondition& condition, uint64_t hits) {
  switch (condition.kind) {
    case HitCondition::kAlways:
      return true;
    case HitCondition::kFrom:
      return hits >= condition.count;
    case HitCondition::kEqual:
      return hits == condition.count;
    case HitCondition::kEvery:
      return hits % condition.count == 0;
  }
  return true;
}

std::string Base64(const uint8_t* bytes, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i += 3) {
    // Missing bytes count as zero and their characters become =: 4D 61 gives n = 4D6100 and so
    // TWE=.
    const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < length ? bytes[i + 1] << 8 : 0) |
                       (i + 2 < length ? bytes[i + 2] : 0);
    out += kBase64[n >> 18 & 63];
    out += kBase64[n >> 12 & 63];
    out += i + 1 < length ? kBase64[n >> 6 & 63] : '=';
    out += i + 2 < length ? kBase64[n & 63] : '=';
  }
  return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  size_t padding = 0;
  for (const char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    // strchr would find the alphabet's own terminator for a zero character, so that is ruled out
    // first.
    const char* at = c ? std::strchr(kBase64, c) : nullptr;
    if (!at || padding) return std::nullopt;  // nothing after the padding
    bits = bits << 6 | uint32_t(at - kBase64);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += char(bits >> held & 0xFF);
    }
  }
  // Bits left over at the end are dropped: TWE= carries 18, of which 16 make two bytes.
  if (padding > 2 || text.size() % 4 != 0) return std::nullopt;
  return out;
}
