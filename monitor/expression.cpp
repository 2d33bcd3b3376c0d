// The monitor's expressions: what a developer types wherever an address or a value goes, and in
// conditions. Values are hex numbers (0x1F, $1F, 1FH, 1F), decimal ones (#31), the registers
// A B C D E H L BC DE HL SP PC, the flags S Z AC P CY (0 or 1), labels, [E] (the byte at E)
// and w[E] (the little-endian word at E). The operators are C's, with C's precedence, on 32-bit
// unsigned values:
//
//   unary - ~ !    * / %    + -    << >>    < <= > >=    == !=    &    ^    |    &&    ||
//
// A register's or a flag's name wins over the hex number it spells (A, BC, AC): that number is
// written 0A, $A or 0x0A. Any other word that is a hex number is the number, even when it is a
// label too (ADD); .NAME is always the label. The first time such a word is read, a note says
// so, for the command line to show: a label EF9 taken for the number 0EF9 is easily missed.
//
// Evaluating changes nothing: memory is read as the processor would read it, with no port or
// other side effect, and the address of [E] and w[E] wraps at 64 KiB as the board's do.
#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine.h"
#include "i8080.h"

namespace {

// The byte a watch's condition is being worked out for (SetWatchedByte).
bool watched_byte_set;
uint8_t watched_old, watched_new;

}  // namespace

namespace {

std::set<std::string> noted;  // the words, upper-cased, already said to be numbers
std::string notes;            // said and not yet taken

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The characters of a label, a register's name or a number; a decimal number starts with "#".
bool WordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' ||
         c == '$';
}

bool IsHex(const std::string& digits) {
  return !digits.empty() && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The digits of a hex number in any of its spellings (1F, 0x1F, $1F, 1FH), or "" when the word
// is none.
std::string HexDigits(const std::string& word) {
  std::string digits = word;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    digits = word.substr(2);
  } else if (word.size() > 1 && word[0] == '$') {
    digits = word.substr(1);
  } else if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H') &&
             IsHex(word.substr(0, word.size() - 1))) {
    digits.pop_back();
  }
  return IsHex(digits) ? digits : "";
}

// The value of a number's digits in `base`, or nothing past 32 bits.
std::optional<uint32_t> DigitsValue(const std::string& digits, unsigned base) {
  uint64_t n = 0;
  for (const char d : digits) {
    const auto c = static_cast<unsigned char>(d);
    n = n * base + unsigned(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    if (n > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(n);
}

// The registers and flags by name, as they stand now.
bool RegisterValue(const std::string& upper, uint32_t* value) {
  const struct {
    const char* name;
    uint32_t value;
  } kRegisters[] = {
      {"A", A},
      {"B", B()},
      {"C", C()},
      {"D", D()},
      {"E", E()},
      {"H", H()},
      {"L", L()},
      {"BC", BC},
      {"DE", DE},
      {"HL", HL},
      {"SP", SP},
      {"PC", PC},
      {"S", !!(F & kFlagS)},
      {"Z", !!(F & kFlagZ)},
      {"AC", !!(F & kFlagAC)},
      {"P", !!(F & kFlagP)},
      {"CY", !!(F & kFlagCY)},
  };
  for (const auto& r : kRegisters) {
    if (upper == r.name) {
      *value = r.value;
      return true;
    }
  }
  return false;
}

// Binary operators from the loosest binding to the tightest, as in C.
const char* const kLevels[][4] = {
    {"||"},       {"&&"},     {"|"},           {"^"}, {"&"}, {"==", "!="}, {"<=", ">=", "<", ">"},
    {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"},
};
constexpr int kLevelCount = int(std::size(kLevels));

// A recursive descent over the text, working out the value as it goes. `live` is false inside
// the side of && or || that C would not evaluate: there a division by zero is no fault.
struct Parser {
  const std::string& text;
  size_t at = 0;
  std::string error;  // the first fault met; once set, the rest is not looked at
  int depth = 0;      // calls of Unary open: the brackets and unary operators around the cursor

  void SkipBlanks() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  }

  bool Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  // The operator of this level at the cursor, the longest first ("<=" before "<"), but never the
  // first half of a longer one ("<" of "<<", "&" of "&&", "|" of "||").
  const char* OperatorAt(int level) {
    SkipBlanks();
    for (const char* op : kLevels[level]) {
      if (!op) break;
      const size_t n = std::char_traits<char>::length(op);
      if (text.compare(at, n, op) != 0) continue;
      const char next = at + n < text.size() ? text[at + n] : '\0';
      if (n == 1 && next == op[0] && std::string_view("<>&|").find(op[0]) != std::string::npos) {
        continue;
      }
      return op;
    }
    return nullptr;
  }

  bool Binary(int level, bool live, uint32_t* value) {
    if (level == kLevelCount) return Unary(live, value);
    if (!Binary(level + 1, live, value)) return false;
    while (const char* op = OperatorAt(level)) {
      const std::string name = op;
      at += name.size();
      // The right side of && and || is looked at only for its faults when the left decides.
      const bool decided = (name == "&&" && *value == 0) || (name == "||" && *value != 0);
      uint32_t right = 0;
      if (!Operand(name, level + 1, live && !decided, &right)) return false;
      const uint32_t left = *value;
      if ((name == "/" || name == "%") && right == 0) {
        if (live) return Fail("division by zero");
        *value = 0;
        continue;
      }
      if (name == "||")
        *value = left || right;
      else if (name == "&&")
        *value = left && right;
      else if (name == "|")
        *value = left | right;
      else if (name == "^")
        *value = left ^ right;
      else if (name == "&")
        *value = left & right;
      else if (name == "==")
        *value = left == right;
      else if (name == "!=")
        *value = left != right;
      else if (name == "<=")
        *value = left <= right;
      else if (name == ">=")
        *value = left >= right;
      else if (name == "<")
        *value = left < right;
      else if (name == ">")
        *value = left > right;
      else if (name == "<<")
        *value = right >= 32 ? 0 : left << right;
      else if (name == ">>")
        *value = right >= 32 ? 0 : left >> right;
      else if (name == "+")
        *value = left + right;
      else if (name == "-")
        *value = left - right;
      else if (name == "*")
        *value = left * right;
      else if (name == "/")
        *value = left / right;
      else
        *value = left % right;
    }
    return true;
  }

  // What follows an operator must be a value.
  bool Operand(const std::string& after, int level, bool live, uint32_t* value) {
    SkipBlanks();
    if (at == text.size()) return Fail("expected a value after \"" + after + "\"");
    return level == kLevelCount ? Unary(live, value) : Binary(level, live, value);
  }

  // Every bracket and every unary operator is one call deeper: so many may be open around a
  // value and no more, so that no text typed or read from a file can run the stack out. The
  // value itself is one call more: 100 brackets around 1 are 101 calls.
  static constexpr int kDeepest = 100;

  bool Unary(bool live, uint32_t* value) {
    if (depth > kDeepest) return Fail("nested more than " + std::to_string(kDeepest) + " deep");
    ++depth;
    const bool ok = UnaryHere(live, value);
    --depth;
    return ok;
  }

  bool UnaryHere(bool live, uint32_t* value) {
    SkipBlanks();
    if (at < text.size() &&
        (text[at] == '-' || text[at] == '~' || text[at] == '!' || text[at] == '+')) {
      const char op = text[at++];
      if (!Operand(std::string(1, op), kLevelCount, live, value)) return false;
      if (op == '-') *value = 0u - *value;
      if (op == '~') *value = ~*value;
      if (op == '!') *value = *value == 0;
      return true;
    }
    return Primary(live, value);
  }

  // The inside of a bracket, up to its closing one.
  bool Bracketed(char open, bool live, uint32_t* value) {
    const char close = open == '(' ? ')' : ']';
    SkipBlanks();
    if (at == text.size())
      return Fail("unbalanced bracket: \"" + std::string(1, open) + "\" is never closed");
    if (text[at] == close) return Fail("expected a value in \"" + std::string{open, close} + "\"");
    if (!Binary(0, live, value)) return false;
    SkipBlanks();
    if (at == text.size()) {
      return Fail("unbalanced bracket: \"" + std::string(1, open) + "\" is never closed");
    }
    if (text[at] != close) {
      if (text[at] == ')' || text[at] == ']') {
        return Fail("unbalanced bracket: \"" + std::string(1, open) + "\" closed by \"" +
                    std::string(1, text[at]) + "\"");
      }
      return Fail("expected an operator or \"" + std::string(1, close) + "\" before \"" +
                  text.substr(at) + "\"");
    }
    ++at;
    return true;
  }

  bool Memory(bool word, bool live, uint32_t* value) {
    uint32_t address = 0;
    if (!Bracketed('[', live, &address)) return false;
    const uint16_t low = uint16_t(address);
    *value = word ? MEMORY[low] | MEMORY[uint16_t(low + 1)] << 8 : MEMORY[low];
    return true;
  }

  bool Primary(bool live, uint32_t* value) {
    SkipBlanks();
    if (at == text.size()) return Fail("expected a value");
    const char c = text[at];
    if (c == '(') {
      ++at;
      return Bracketed('(', live, value);
    }
    if (c == '[') {
      ++at;
      return Memory(false, live, value);
    }
    if (c != '#' && !WordCharacter(c)) {
      return Fail("expected a value before \"" + text.substr(at) + "\"");
    }
    const size_t start = at++;
    while (at < text.size() && WordCharacter(text[at])) ++at;
    const std::string word = text.substr(start, at - start);
    if ((word == "w" || word == "W") && at < text.size() && text[at] == '[') {
      ++at;
      return Memory(true, live, value);
    }
    return Word(word, value);
  }

  // A number, a register, a flag or a label.
  bool Word(const std::string& word, uint32_t* value) {
    const std::string upper = Upper(word);
    if (word[0] == '#') {
      const std::string digits = word.substr(1);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return Fail("\"" + word + "\" is not a decimal number");
      }
      return Number(word, DigitsValue(digits, 10), value);
    }
    if (word.size() > 1 && word[0] == '.') return Label(word.substr(1), word, value);
    if (RegisterValue(upper, value)) return true;
    if (!HexDigits(word).empty()) {
      const std::optional<uint16_t> label = LabelValue(word);
      const std::optional<uint32_t> number = ParseHex(word);
      if (label && number && noted.insert(upper).second) {
        notes += word + " is read as the number " + Hex(*number, 4) + "; the label is ." + word +
                 " (" + Hex(*label, 4) + ")\n";
      }
      return Number(word, number, value);
    }
    // A word that starts as a number does cannot be a name.
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      return Fail("\"" + word + "\" is not a hex number");
    }
    if (upper == "OLD" || upper == "NEW") return WatchedByte(upper, word, value);
    return Label(word, word, value);
  }

  // In a watch's condition, `old` and `new` are the byte's value before and after the pass; a
  // label of that name is then .OLD, and elsewhere it is the label.
  bool WatchedByte(const std::string& upper, const std::string& word, uint32_t* value) {
    if (watched_byte_set) {
      *value = upper == "OLD" ? watched_old : watched_new;
      return true;
    }
    if (LabelValue(word)) return Label(word, word, value);
    return Fail("\"" + word + "\" is a watched byte's value, only in a watch's condition");
  }

  bool Number(const std::string& word, std::optional<uint32_t> number, uint32_t* value) {
    if (!number) return Fail("\"" + word + "\" is out of range for 32 bits");
    *value = *number;
    return true;
  }

  bool Label(const std::string& name, const std::string& word, uint32_t* value) {
    std::optional<uint16_t> found = LabelValue(name);
    if (!found && name != word) found = LabelValue(word);  // a name that starts with "."
    if (!found) return Fail("unknown label \"" + name + "\"");
    *value = *found;
    return true;
  }
};

}  // namespace

void SetWatchedByte(bool set, uint8_t old_value, uint8_t new_value) {
  watched_byte_set = set;
  watched_old = old_value;
  watched_new = new_value;
}

std::optional<uint32_t> ParseHex(std::string word) {
  const std::string digits = HexDigits(word);
  if (digits.empty()) return std::nullopt;
  return DigitsValue(digits, 16);
}

std::string TakeExpressionNotes() { return std::exchange(notes, ""); }

bool EvaluateExpression(const std::string& text, uint32_t* value, std::string* error) {
  Parser parser{text, 0, "", 0};
  uint32_t result = 0;
  bool ok = parser.Binary(0, true, &result);
  if (ok) {
    parser.SkipBlanks();
    if (parser.at < text.size()) {
      const char c = text[parser.at];
      ok = c == ')' || c == ']'
               ? parser.Fail("unbalanced bracket: \"" + std::string(1, c) + "\" has no \"" +
                             std::string(1, c == ')' ? '(' : '[') + "\"")
               : parser.Fail("expected an operator before \"" + text.substr(parser.at) + "\"");
    }
  }
  if (!ok) {
    *error = parser.error.empty() ? "expected a value" : parser.error;
    return false;
  }
  *value = result;
  return true;
}

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string Quoted(const std::string& word) {
  std::string out = "\"";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
