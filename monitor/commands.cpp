// The monitor's command language. Every command is a row of one table: its name and short
// forms, the shape of its arguments, a line of help and the function that carries it out.
// Dispatch, `help` and the unknown-command error all read that table.
//
// Addresses, bytes, register values and ports are hex, with or without 0x, $ or a trailing H;
// counts are decimal. Where an address goes, a label does too (NAME, NAME+HEX): a word that is
// both a hex number and a label is the number, and .NAME is always the label.
#include <SDL.h>
#include <editline/readline.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "cabinet.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "monitor.h"

namespace {

using Args = std::vector<std::string>;

// Thrown by a command that cannot be carried out: the one line it prints. Nothing has changed.
struct Refusal {
  std::string what;
};

struct Command {
  const char* names;       // the name, then its short forms, separated by blanks
  const char* shape;       // the arguments, as help shows them
  int min_args, max_args;  // max_args -1: any number
  const char* help;
  void (*run)(const Args& args);
};

// ---- Words ----

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<uint32_t> ParseHex(std::string word) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word = word.substr(2);
  } else if (word.size() > 1 && word[0] == '$') {
    word = word.substr(1);
  } else if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H')) {
    word.pop_back();
  }
  if (word.empty() || word.size() > 8 ||
      word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return uint32_t(std::stoul(word, nullptr, 16));
}

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

namespace {

// `what` names the range: "a byte", "a port", ...
uint32_t HexInRange(const std::string& word, uint32_t max, const char* what) {
  const std::optional<uint32_t> value = ParseHex(word);
  if (!value) throw Refusal{Quoted(word) + " is not a hex number"};
  if (*value > max) throw Refusal{Quoted(word) + " is out of range for " + what};
  return *value;
}

uint8_t Byte(const std::string& word) { return uint8_t(HexInRange(word, 0xFF, "a byte")); }
uint8_t Port(const std::string& word) { return uint8_t(HexInRange(word, 0xFF, "a port")); }

uint16_t Label(const std::string& name) {
  const std::optional<uint16_t> value = LabelValue(name);
  if (!value) throw Refusal{"unknown label " + Quoted(name)};
  return *value;
}

uint16_t Address(const std::string& word) {
  // NAME+HEX and NAME-HEX: an offset from a label or a number.
  const size_t sign = word.find_first_of("+-", 1);
  if (sign != std::string::npos) {
    const uint16_t base = Address(word.substr(0, sign));
    const uint16_t offset = uint16_t(HexInRange(word.substr(sign + 1), 0xFFFF, "an offset"));
    return uint16_t(word[sign] == '+' ? base + offset : base - offset);
  }
  if (word.size() > 1 && word[0] == '.') return Label(word.substr(1));
  if (const std::optional<uint32_t> value = ParseHex(word)) {
    if (*value > 0xFFFF) throw Refusal{Quoted(word) + " is out of range for an address"};
    return uint16_t(*value);
  }
  return Label(word);
}

uint64_t Count(const std::string& word, uint64_t max) {
  if (word.empty() || word.size() > 12 ||
      word.find_first_not_of("0123456789") != std::string::npos) {
    throw Refusal{Quoted(word) + " is not a count (decimal, from 1)"};
  }
  const uint64_t value = std::stoull(word);
  if (value < 1 || value > max) {
    throw Refusal{Quoted(word) + " is out of range: from 1 to " + std::to_string(max)};
  }
  return value;
}

// A range of memory that must not run past the top of the address space.
void FitsInMemory(uint16_t address, uint64_t length) {
  if (address + length > kMemorySize) {
    char text[96];
    std::snprintf(text, sizeof text, "%llu bytes at %04X run past FFFF",
                  static_cast<unsigned long long>(length), address);
    throw Refusal{text};
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Refusal{"cannot read " + Quoted(path) + ": " + std::strerror(errno)};
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) throw Refusal{"cannot read " + Quoted(path) + ": " + std::strerror(errno)};
  return bytes.str();
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw Refusal{"cannot write " + Quoted(path) + ": " + std::strerror(errno)};
  file.write(bytes.data(), std::streamsize(bytes.size()));
  file.close();
  if (!file) throw Refusal{"cannot write " + Quoted(path) + ": " + std::strerror(errno)};
}

// ---- Running ----

void DoContinue(const Args&) { Run({Goal::kContinue}); }
void DoStep(const Args& args) { Run({Goal::kStep, args.empty() ? 1 : Count(args[0], UINT32_MAX)}); }
void DoNext(const Args&) { Run({Goal::kNext}); }
void DoFrame(const Args& args) {
  Run({Goal::kFrames, args.empty() ? 1 : Count(args[0], UINT32_MAX)});
}
void DoUntil(const Args& args) { Run({Goal::kUntil, 0, Address(args[0])}); }

// ---- Breakpoints and watches ----

void DoBreak(const Args& args) {
  const std::string kind = args[0];
  std::string line;
  if (kind == "in" || kind == "out") {
    if (args.size() != 2) throw Refusal{"expected b " + kind + " PORT"};
    line = BreakOnPort(kind == "out", Port(args[1]));
  } else if (kind == "int") {
    if (args.size() > 2) throw Refusal{"expected b int [1|2]"};
    int which = 0;
    if (args.size() == 2) {
      if (args[1] != "1" && args[1] != "2") throw Refusal{Quoted(args[1]) + " is not 1 or 2"};
      which = args[1][0] - '0';
    }
    line = BreakOnInterrupt(which);
  } else {
    if (args.size() != 1) throw Refusal{"expected b ADDR, b in PORT, b out PORT or b int [1|2]"};
    line = BreakAtAddress(Address(kind));
  }
  std::puts(line.c_str());
}

void DoWatch(const Args& args) {
  const uint16_t address = Address(args[0]);
  const uint64_t length = args.size() > 1 ? Count(args[1], kMemorySize) : 1;
  FitsInMemory(address, length);
  std::puts(WatchBytes(address, uint32_t(length)).c_str());
}

void DoInfo(const Args& args) {
  if (args[0] != "b" && args[0] != "break" && args[0] != "breakpoints") {
    throw Refusal{"expected info b"};
  }
  std::fputs(ListBreaks().c_str(), stdout);
}

void DoDelete(const Args& args) {
  if (args.empty()) {
    DeleteBreak(0);
    std::puts("Deleted every breakpoint and watch");
    return;
  }
  const int number = int(Count(args[0], INT32_MAX));
  if (!DeleteBreak(number)) throw Refusal{"there is no breakpoint or watch " + args[0]};
  std::printf("Deleted %d\n", number);
}

// ---- Registers and memory ----

void DoRegs(const Args&) {
  std::printf("%s\n", TraceLine().c_str());
  std::printf("F: S=%d Z=%d AC=%d P=%d CY=%d\n", !!(F & kFlagS), !!(F & kFlagZ), !!(F & kFlagAC),
              !!(F & kFlagP), !!(F & kFlagCY));
  std::printf("FRAME_HALF=%02X  frames run=%u  pending opcode=%02X\n", FRAME_HALF, FRAMES_DRAWN,
              PENDING_OPCODE);
  std::printf("Shift register: LSHIFT1=%02X LSHIFT2=%02X LSHIFTAMT=%02X, IN 3 reads %02X\n",
              LSHIFT1, LSHIFT2, LSHIFTAMT, input8080a(3));
  std::printf("Settings: %d ships, free ship at %d points, colour mode %d\n",
              3 + SHIPS_BIT0 + 2 * SHIPS_BIT1, 1500 - 500 * FREESHIP_BIT, USE_COLOR);
}

void DoSet(const Args& args) {
  const std::string name = Upper(args[0]);
  const std::string& word = args[1];
  uint8_t* bytes[] = {&A, &F, &B(), &C(), &D(), &E(), &H(), &L(), &FRAME_HALF};
  const char* byte_names[] = {"A", "F", "B", "C", "D", "E", "H", "L", "FRAME_HALF"};
  uint16_t* words[] = {&BC, &DE, &HL, &SP, &PC, &CYCLE_COUNT};
  const char* word_names[] = {"BC", "DE", "HL", "SP", "PC", "CYC"};
  for (size_t i = 0; i < std::size(bytes); ++i) {
    if (name != byte_names[i]) continue;
    const uint8_t value = uint8_t(HexInRange(word, 0xFF, "a byte"));
    // Bits 1, 3 and 5 of F are wired: 1, 0 and 0, as POP PSW leaves them.
    *bytes[i] = name == "F" ? uint8_t((value & 0xD5) | kFlagAlwaysOne) : value;
    std::puts(TraceLine().c_str());
    return;
  }
  for (size_t i = 0; i < std::size(words); ++i) {
    if (name != word_names[i]) continue;
    *words[i] = uint16_t(HexInRange(word, 0xFFFF, "a word"));
    std::puts(TraceLine().c_str());
    return;
  }
  if (name == "IS" || name == "ID") {
    const uint8_t value = uint8_t(HexInRange(word, 2, (name + " (0, 1 or 2)").c_str()));
    if (name == "IS" && value == 2 && PENDING_OPCODE != kOpcodeRst1 &&
        PENDING_OPCODE != kOpcodeRst2) {
      throw Refusal{"no interrupt has been accepted yet, so no RST is there to be pending"};
    }
    (name == "IS" ? INTERRUPT_STATE : INTERRUPT_DELAY) = value;
    std::puts(TraceLine().c_str());
    return;
  }
  throw Refusal{Quoted(args[0]) +
                " is not a register: A F B C D E H L, BC DE HL SP PC, CYC IS ID FRAME_HALF"};
}

void DoDisassemble(const Args& args) {
  uint16_t address = args.empty() ? PC : Address(args[0]);
  const uint64_t count = args.size() > 1 ? Count(args[1], kMemorySize) : 10;
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t length;
    std::fputs(InstructionLine(address, &length).c_str(), stdout);
    address = uint16_t(address + length);
  }
}

void DoExamine(const Args& args) {
  const uint16_t address = Address(args[0]);
  const uint64_t length = args.size() > 1 ? Count(args[1], kMemorySize) : 64;
  for (uint64_t row = 0; row < length; row += 16) {
    char hex[16 * 3 + 1] = {}, text[17] = {};
    const int n = int(std::min<uint64_t>(16, length - row));
    for (int i = 0; i < n; ++i) {
      const uint8_t byte = MEMORY[uint16_t(address + row + i)];
      std::snprintf(hex + 3 * i, 4, "%02X ", byte);
      text[i] = byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
    }
    std::printf("%04X  %-48s %s\n", unsigned(uint16_t(address + row)), hex, text);
  }
}

void DoPoke(const Args& args) {
  const uint16_t address = Address(args[0]);
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i < args.size(); ++i) bytes.push_back(Byte(args[i]));
  FitsInMemory(address, bytes.size());
  std::copy(bytes.begin(), bytes.end(), MEMORY + address);
  std::printf("Wrote %zu byte%s at %04X\n", bytes.size(), bytes.size() == 1 ? "" : "s", address);
}

void DoLoad(const Args& args) {
  const uint16_t address = Address(args[1]);
  const std::string bytes = ReadWhole(args[0]);
  if (bytes.empty()) throw Refusal{Quoted(args[0]) + " is empty"};
  FitsInMemory(address, bytes.size());
  std::memcpy(MEMORY + address, bytes.data(), bytes.size());
  std::printf("Loaded %zu bytes at %04X-%04X\n", bytes.size(), address,
              unsigned(address + bytes.size() - 1));
}

void DoLabels(const Args& args) {
  size_t count = 0;
  const std::string error = ReadLabels(args[0], &count);
  if (!error.empty()) throw Refusal{error};
  std::printf("Read %zu labels from %s\n", count, args[0].c_str());
}

void DoTrace(const Args& args) {
  const std::string error = TraceTo(args[0] == "off" ? "" : args[0]);
  if (!error.empty()) throw Refusal{error};
}

void DoShot(const Args& args) {
  if (SDL_SaveBMP(screen, args[0].c_str()) != 0) {
    throw Refusal{"cannot write " + Quoted(args[0]) + ": " + SDL_GetError()};
  }
  std::printf("Saved the screen to %s\n", args[0].c_str());
}

void DoKey(const Args& args) {
  static const struct {
    const char* name;
    SDLKey key;
  } kKeys[] = {{"3", SDLK_3},
               {"1", SDLK_1},
               {"2", SDLK_2},
               {"space", SDLK_SPACE},
               {"left", SDLK_LEFT},
               {"right", SDLK_RIGHT},
               {"pageup", SDLK_PAGEUP},
               {"[", SDLK_LEFTBRACKET},
               {"]", SDLK_RIGHTBRACKET},
               {"\\", SDLK_BACKSLASH},
               {"c", SDLK_c},
               {"f", SDLK_f},
               {"r", SDLK_r}};
  const auto* key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                 [&](const auto& k) { return args[0] == k.name; });
  if (key == std::end(kKeys)) {
    throw Refusal{Quoted(args[0]) + " is not a key: 3 1 2 space left right pageup [ ] \\ c f r"};
  }
  if (args[1] != "down" && args[1] != "up") throw Refusal{"expected down or up"};
  const bool down = args[1] == "down";
  // As the keyboard does it: the key's entry in the key state, and its event in the queue, where
  // the game's next read of its ports finds both.
  int keys = 0;
  Uint8* state = SDL_GetKeyState(&keys);
  if (key->key < keys) state[key->key] = down;
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key->key;
  SDL_PushEvent(&event);
  std::printf("Key %s %s\n", args[0].c_str(), args[1].c_str());
}

// ---- The whole board ----

void DoSave(const Args& args) {
  WriteWhole(args[0], SaveBoardState());
  std::printf("Saved the board to %s\n", args[0].c_str());
}

void DoRestore(const Args& args) {
  const std::string error = RestoreBoardState(ReadWhole(args[0]));
  if (!error.empty()) throw Refusal{Quoted(args[0]) + " " + error};
  std::printf("Restored the board from %s\n", args[0].c_str());
  ShowNext();
}

void DoReset(const Args&) {
  reset8080a();
  std::puts("Processor reset");
  ShowNext();
}

void DoHelp(const Args& args);
[[noreturn]] void DoQuit(const Args&) { std::exit(0); }

const Command kCommands[] = {
    {"continue c", "", 0, 0, "run until a breakpoint, a watch, Ctrl+C or the window closing",
     DoContinue},
    {"step s", "[N]", 0, 1, "run N passes (1), then show the next instruction", DoStep},
    {"next n", "", 0, 0, "step, but a CALL or RST runs until it returns to the next instruction",
     DoNext},
    {"frame", "[N]", 0, 1, "run until just after the Nth next picture is drawn (1)", DoFrame},
    {"until", "ADDR", 1, 1, "run until PC is ADDR", DoUntil},
    {"b", "ADDR | in PORT | out PORT | int [1|2]", 1, 2,
     "break at an address, on IN or OUT of a port, or on an interrupt", DoBreak},
    {"watch", "ADDR [LEN]", 1, 2, "stop after a pass that changes one of LEN bytes (1)", DoWatch},
    {"info", "b", 1, 1, "list the breakpoints and watches", DoInfo},
    {"del", "[N]", 0, 1, "delete breakpoint or watch N, or all of them", DoDelete},
    {"regs", "", 0, 0, "the registers, flags, interrupt fields, shift register and settings",
     DoRegs},
    {"set", "REG VALUE", 2, 2, "set A-L, BC DE HL SP PC, CYC IS ID or FRAME_HALF (hex)", DoSet},
    {"dis", "[ADDR] [N]", 0, 2, "disassemble N instructions (10) from ADDR (PC)", DoDisassemble},
    {"x", "ADDR [LEN]", 1, 2, "show LEN bytes (64) in hex and ASCII", DoExamine},
    {"poke", "ADDR BYTE...", 2, -1, "write bytes into memory, ROM included", DoPoke},
    {"load", "FILE ADDR", 2, 2, "load a binary file into memory at ADDR", DoLoad},
    {"labels", "FILE", 1, 1, "read labels from a symbol file (NAME HEX a line)", DoLabels},
    {"trace", "FILE | off", 1, 1, "write a line per pass to FILE, or stop", DoTrace},
    {"shot", "FILE.bmp", 1, 1, "save the screen as the last frame drew it", DoShot},
    {"key", "NAME down|up", 2, 2,
     "hold or release a key: 3 1 2 space left right pageup [ ] \\ c f r", DoKey},
    {"save", "FILE", 1, 1, "save the whole board", DoSave},
    {"restore", "FILE", 1, 1, "restore the whole board saved in FILE", DoRestore},
    {"reset", "", 0, 0, "processor reset, as the board's reset does", DoReset},
    {"help", "[CMD]", 0, 1, "list the commands, or show one", DoHelp},
    {"quit q", "", 0, 0, "end the monitor", DoQuit},
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

const Command* Find(const std::string& name) {
  for (const Command& command : kCommands) {
    for (const std::string& form : Words(command.names)) {
      if (form == name) return &command;
    }
  }
  return nullptr;
}

std::string Usage(const Command& command) {
  const std::vector<std::string> forms = Words(command.names);
  std::string usage = forms[0];
  if (*command.shape) usage += std::string(" ") + command.shape;
  for (size_t i = 1; i < forms.size(); ++i) usage += (i == 1 ? "   (also " : ", ") + forms[i];
  if (forms.size() > 1) usage += ")";
  return usage;
}

void DoHelp(const Args& args) {
  if (!args.empty()) {
    const Command* command = Find(args[0]);
    if (!command) throw Refusal{"no command " + Quoted(args[0])};
    std::printf("%s\n  %s\n", Usage(*command).c_str(), command->help);
    return;
  }
  for (const Command& command : kCommands) {
    std::printf("  %-44s %s\n", Usage(command).c_str(), command.help);
  }
  std::puts(
      "Numbers are hex (0x1F, $1F, 1FH or 1F); counts N and LEN are decimal. An ADDR may "
      "be a label, or .LABEL where it is also a hex number.");
}

void Dispatch(const std::string& line) {
  const Args words = Words(line);
  if (words.empty() || words[0][0] == '#') return;  // a comment in a command file
  const Command* command = Find(words[0]);
  if (!command) {
    std::printf("Unknown command %s; \"help\" lists the commands\n", Quoted(words[0]).c_str());
    return;
  }
  const Args args(words.begin() + 1, words.end());
  const int n = int(args.size());
  try {
    if (n < command->min_args || (command->max_args >= 0 && n > command->max_args)) {
      throw Refusal{"expected " + Usage(*command)};
    }
    command->run(args);
  } catch (const Refusal& refusal) {
    std::printf("%s: %s\n", words[0].c_str(), refusal.what.c_str());
  }
}

// The next command line; nothing at the end of input.
std::optional<std::string> ReadLine(bool terminal) {
  std::fflush(stdout);
  if (terminal) {
    char* text = readline("(cabinet) ");
    if (!text) return std::nullopt;
    std::string line = text;
    std::free(text);
    if (!Words(line).empty()) add_history(line.c_str());
    return line;
  }
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace

void RunMonitor() {
  const bool terminal = isatty(STDIN_FILENO);
  // Ctrl+C at the prompt does nothing: the line editor leaves SIGINT to the monitor's handler,
  // which only raises a flag, and the read goes on.
  rl_catch_signals = 0;
  std::puts("Stopped before the first instruction; \"help\" lists the commands.");
  ShowNext();
  std::string last;
  for (;;) {
    std::optional<std::string> line = ReadLine(terminal);
    if (!line) {
      if (terminal) std::putchar('\n');
      std::exit(0);
    }
    // On a terminal an empty line steps again after step or next.
    if (terminal && Words(*line).empty()) {
      const Args previous = Words(last);
      if (!previous.empty() &&
          (Find(previous[0]) == Find("step") || Find(previous[0]) == Find("next"))) {
        *line = last;
      }
    }
    Dispatch(*line);
    last = *line;
  }
}
