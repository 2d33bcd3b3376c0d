// Going back. As the board runs, a copy of everything the processor can see is kept every ten
// frames' worth of cycles (memory a kilobyte page at a time, each page shared with the copy
// before when it is the same), and every read of the controls is logged with what the operator
// keys did at it, and every write to a sound port with the latch and claims it left. The history
// counts every byte it has from the allocator as the allocator takes it (the block's own header and
// rounding included), and its pages sit in slabs that are never given back while it runs, so that
// the free blocks a page dropped would leave between others never pile up: what it counts is what
// the process grows by for it. Any pass kept is then reached again by restoring the nearest copy
// before it and running forward, the logged reads fed back and the sound held, each sound write's
// latch and claims put back: the board computes exactly what it computed the first time, and a
// saved state there is the one saved then.
//
// A run forward after going back runs the passes already run again the same way, from the log,
// until it is past them. A board changed at the prompt (poke, set, load, restore, reset) starts
// a new history: what was kept before it cannot lead to the board as it is now.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "cabinet.h"
#include "engine.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "sound/sound.h"

namespace {

constexpr size_t kPageBytes = 1024;
constexpr size_t kPages = kMemorySize / kPageBytes;
using Page = std::array<uint8_t, kPageBytes>;

// Every ten frames: going back runs forward at most that far from a copy. Even a ROM that writes
// all of memory between two copies keeps the last 60 s (3,750 frames, 375 copies of some 69 KiB)
// well within the bound.
constexpr uint64_t kKeepEvery = 10 * 2 * uint64_t(kHalfFrameCycles);
// The process grows by at most 60 MiB for the history: what it counts stays a mebibyte below,
// room for what the allocator keeps beyond its blocks (the unused top of its heap).
constexpr size_t kHistoryBytes = (size_t(60) << 20) - (size_t(1) << 20);

// ---- What the history has from the allocator ----

size_t held_bytes;  // every block the history has, as the allocator takes it

// A block's whole cost: what it can hold, and the allocator's header before it.
size_t Taken(void* block) { return malloc_usable_size(block) + sizeof(size_t); }

void* Take(size_t bytes) {
  void* block = std::malloc(bytes);
  if (!block) throw std::bad_alloc();
  held_bytes += Taken(block);
  return block;
}

void Give(void* block) {
  if (!block) return;
  held_bytes -= Taken(block);
  std::free(block);
}

// The containers' allocator: every block they take counted.
template <class T>
struct Counted {
  using value_type = T;
  Counted() = default;
  template <class U>
  Counted(const Counted<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(Take(n * sizeof(T))); }
  void deallocate(T* block, size_t) { Give(block); }
  bool operator==(const Counted&) const = default;
};
template <class T>
using List = std::deque<T, Counted<T>>;
template <class T>
using Row = std::vector<T, Counted<T>>;

// ---- Pages ----
// A page is a slot in a slab; a slot is shared by every copy whose memory is the same there, and
// free once none holds it, for the next page to take.
constexpr size_t kSlabPages = 64;
using Slab = std::array<Page, kSlabPages>;
struct GiveSlab {
  void operator()(Slab* slab) const { Give(slab); }
};
Row<std::unique_ptr<Slab, GiveSlab>> slabs;
Row<uint32_t> shares;      // by slot: the copies holding it
Row<uint32_t> free_slots;  // slots no copy holds

Page& PageAt(uint32_t slot) { return (*slabs[slot / kSlabPages])[slot % kSlabPages]; }

void Share(uint32_t slot) { ++shares[slot]; }
void Unshare(uint32_t slot) {
  if (--shares[slot] == 0) free_slots.push_back(slot);
}

// Whether another slab of pages fits within the bound, with the rows that grow with it.
bool SlabFits() {
  const size_t grows = sizeof(Slab) + kSlabPages * 2 * sizeof(uint32_t) + 64 * sizeof(size_t);
  return held_bytes + grows <= kHistoryBytes;
}

void AddSlab() {
  const uint32_t first = uint32_t(slabs.size() * kSlabPages);
  slabs.emplace_back(static_cast<Slab*>(Take(sizeof(Slab))));
  shares.resize(shares.size() + kSlabPages, 0);
  for (uint32_t i = kSlabPages; i-- > 0;) free_slots.push_back(first + i);
}

void DropSlabs() {
  Row<std::unique_ptr<Slab, GiveSlab>>().swap(slabs);
  Row<uint32_t>().swap(shares);
  Row<uint32_t>().swap(free_slots);
}

// Everything the processor can see, memory apart, and what the monitor shows beside it; the
// sound triggers' latch and claims too, unseen by the processor but in a saved state.
using Fields = BoardFields;

std::array<uint8_t, kSoundChannels> TakeChannelBits() {
  std::array<uint8_t, kSoundChannels> bits;
  std::memcpy(bits.data(), CHANNEL_BITS, kSoundChannels);
  return bits;
}

Fields TakeFields() {
  Fields fields;
  KeepBoardFields(fields);
  return fields;
}

void PutFields(const Fields& fields) { PutBoardFields(fields); }

struct Copy {
  uint64_t position;  // the passes run when it was taken
  uint64_t cycles;    // the cycles run then
  uint64_t inputs;    // the reads of the controls logged before it
  uint64_t sounds;    // the writes to the sound ports logged before it
  Fields fields;
  std::array<uint32_t, kPages> pages;  // slots
};
List<Copy> copies;  // oldest first

// A read of the controls: the port byte, and the settings the operator keys left after it.
struct Input {
  uint8_t value;
  uint8_t settings;  // bits 0-2 the switches, 4-5 the colour mode; kReset: the r key reset
};
constexpr uint8_t kReset = 0x80;
List<Input> inputs;
uint64_t inputs_base;   // the number of inputs.front()
uint64_t input_cursor;  // the number of the next read: fed from the log while logged

// A write to a sound port: the triggers' latch and claims it left.
struct SoundWrite {
  uint8_t latch;
  std::array<uint8_t, kSoundChannels> claims;
};
List<SoundWrite> sounds;
uint64_t sounds_base;   // the number of sounds.front()
uint64_t sound_cursor;  // the number of the next write: what it leaves put back while logged

bool keeping = true;  // the history is kept (only a benchmark takes it out)
constexpr uint64_t kLookEvery = 1024;
uint64_t passes_unlooked;  // passes run since it was last seen whether a copy is due
uint64_t position;         // where the board stands
uint64_t recorded_end;     // the furthest it has run: the passes up to there are run again
// The history begins where the board was changed at the prompt, not where room ran out.
bool began_at_change;

// The board as the last run left it: a command that changes it starts a new history.
Fields rest_fields;
uint8_t rest_memory[kMemorySize];
bool rest_kept;

uint8_t Settings() {
  return uint8_t(SHIPS_BIT0 | SHIPS_BIT1 << 1 | FREESHIP_BIT << 2 | USE_COLOR << 4);
}

void PutSettings(uint8_t settings) {
  SHIPS_BIT0 = settings & 1;
  SHIPS_BIT1 = settings >> 1 & 1;
  FREESHIP_BIT = settings >> 2 & 1;
  USE_COLOR = settings >> 4 & 3;
}

// In place of the keyboard: a read of the controls kept, or fed back from the log.
uint8_t ReadControls(uint8_t port) {
  if (input_cursor < inputs_base + inputs.size()) {
    const Input input = inputs[input_cursor++ - inputs_base];
    if (input.settings & kReset) {
      reset8080a();
      NoteReset();
      Stop8080a();
    }
    PutSettings(input.settings);
    return input.value;
  }
  // The r key's reset clears memory from 2000 up: a marker there shows whether it happened.
  const uint8_t marked = MEMORY[0xFFFF];
  MEMORY[0xFFFF] = 1;
  const uint8_t value = ReadInputDevice(port);
  const bool reset = MEMORY[0xFFFF] == 0;
  if (reset) {
    NoteReset();
    Stop8080a();  // the run looks for the stack the ROM sets up again
  } else {
    MEMORY[0xFFFF] = marked;
  }
  inputs.push_back({value, uint8_t(Settings() | (reset ? kReset : 0))});
  ++input_cursor;
  return value;
}

// After a write to a sound port: what it left kept, or put back from the log.
void SoundWritten() {
  if (sound_cursor < sounds_base + sounds.size()) {
    const SoundWrite& write = sounds[sound_cursor++ - sounds_base];
    SOUND_LATCH = write.latch;
    std::memcpy(CHANNEL_BITS, write.claims.data(), kSoundChannels);
    return;
  }
  sounds.push_back({SOUND_LATCH, TakeChannelBits()});
  ++sound_cursor;
}

void DropOldest() {
  for (const uint32_t slot : copies.front().pages) Unshare(slot);
  copies.pop_front();
  began_at_change = false;
  // The reads before the oldest copy are never fed again.
  while (inputs_base < copies.front().inputs) {
    inputs.pop_front();
    ++inputs_base;
  }
  while (sounds_base < copies.front().sounds) {
    sounds.pop_front();
    ++sounds_base;
  }
}

// A free slot for a new page: a new slab while one fits, else the oldest copies give theirs up.
// The copy before the one being made always stays: the new one shares its pages.
uint32_t FreeSlot() {
  while (free_slots.empty()) {
    if (SlabFits() || copies.size() < 2) {
      AddSlab();
    } else {
      DropOldest();
    }
  }
  const uint32_t slot = free_slots.back();
  free_slots.pop_back();
  return slot;
}

void Keep() {
  Copy copy{position, CyclesRun(), input_cursor, sound_cursor, TakeFields(), {}};
  for (size_t i = 0; i < kPages; ++i) {
    const uint8_t* bytes = MEMORY + i * kPageBytes;
    if (!copies.empty() &&
        std::memcmp(PageAt(copies.back().pages[i]).data(), bytes, kPageBytes) == 0) {
      copy.pages[i] = copies.back().pages[i];
    } else {
      copy.pages[i] = FreeSlot();
      std::memcpy(PageAt(copy.pages[i]).data(), bytes, kPageBytes);
    }
    Share(copy.pages[i]);
  }
  copies.push_back(copy);
  while (copies.size() > 1 && held_bytes > kHistoryBytes) DropOldest();
}

// Nothing kept, nothing recorded: history starts again from this pass.
void Forget() {
  List<Copy>().swap(copies);
  DropSlabs();
  List<Input>().swap(inputs);
  List<SoundWrite>().swap(sounds);
  sounds_base = sound_cursor = 0;
  inputs_base = input_cursor = 0;
  recorded_end = position;
}

void StartHistory(bool at_change) {
  Forget();
  began_at_change = at_change;
  Keep();
}

void Restore(const Copy& copy) {
  PutFields(copy.fields);
  for (size_t i = 0; i < kPages; ++i) {
    std::memcpy(MEMORY + i * kPageBytes, PageAt(copy.pages[i]).data(), kPageBytes);
  }
  position = copy.position;
  input_cursor = copy.inputs;
  sound_cursor = copy.sounds;
}

// The newest copy at or before `at`.
size_t CopyBefore(uint64_t at) {
  const auto after = std::upper_bound(copies.begin(), copies.end(), at,
                                      [](uint64_t p, const Copy& c) { return p < c.position; });
  return size_t(after - copies.begin()) - 1;
}

void GoTo(uint64_t at) {
  const Copy& copy = copies[CopyBefore(at)];
  Restore(copy);
  RunAgain(at - copy.position);
}

uint64_t Oldest() { return copies.empty() ? position : copies.front().position; }

// What going back from `now`, `cycles` run then, did.
BackReport WentBack(BackReport::Outcome outcome, uint64_t now, uint64_t cycles) {
  BackReport back;
  back.outcome = outcome;
  back.moved = position != now;
  back.passes = now - position;
  back.cycles = cycles - CyclesRun();
  back.began_at_change = began_at_change;
  return back;
}

}  // namespace

uint64_t Position() { return position; }

uint64_t PassesToRunAgain() {
  const uint64_t again = recorded_end - position;
  SOUND_HELD = again > 0;
  return again;
}

void PassesRan(uint64_t passes) {
  position += passes;
  if (position < recorded_end || !keeping) return;
  recorded_end = position;
  // Whether a copy is due is looked at every thousand passes or so, not after each of them.
  passes_unlooked += passes;
  if (passes_unlooked < kLookEvery) return;
  passes_unlooked = 0;
  if (CyclesRun() - copies.back().cycles >= kKeepEvery) Keep();
}

void BeginRunning() {
  if (!keeping) {
    recorded_end = position;
    return;
  }
  READ_CONTROLS = ReadControls;
  SOUND_WRITTEN = SoundWritten;
  if (rest_kept && TakeFields() == rest_fields &&
      std::memcmp(MEMORY, rest_memory, kMemorySize) == 0) {
    return;
  }
  // As after a reset the ROM sets its stack up again.
  if (PC == 0 && SP == kStackTop && CYCLE_COUNT == 0 && FRAME_HALF == 0) NoteReset();
  StartHistory(rest_kept);
}

void EndRunning() {
  if (!keeping) return;
  rest_fields = TakeFields();
  std::memcpy(rest_memory, MEMORY, kMemorySize);
  rest_kept = true;
}

void KeepHistory(bool on) {
  keeping = on;
  READ_CONTROLS = nullptr;
  SOUND_WRITTEN = nullptr;
  Forget();
  rest_kept = false;
}

size_t HistoryBytes() { return held_bytes; }

uint64_t PassesKept() { return position - Oldest(); }

uint64_t CyclesKept() { return copies.empty() ? 0 : CyclesRun() - copies.front().cycles; }

uint64_t WriteHistory(uint64_t count, const std::function<bool(const char*, size_t)>& write) {
  BeginRunning();
  const uint64_t now = position;
  const uint64_t n = std::min(count, now - Oldest());
  if (n == 0) return 0;
  GoTo(now - n);
  // The lines go out a few hundred at a time: a history of millions of passes is never held
  // whole.
  constexpr size_t kBlock = 64 << 10;
  std::string block;
  block.reserve(kBlock + 128);
  char line[128];
  uint64_t i = 0;
  for (; i < n; ++i) {
    const size_t length = FormatTraceLine(line, StateBeforePass());
    line[length] = '\n';
    block.append(line, length + 1);
    if (block.size() >= kBlock) {
      if (!write(block.data(), block.size())) break;
      block.clear();
    }
    RunAgain(1);
  }
  if (i == n && !block.empty() && !write(block.data(), block.size())) i = n + 1;
  if (position != now) GoTo(now);  // a write that failed left the lines part way
  EndRunning();
  return i == n ? n : UINT64_MAX;
}

BackReport StepBack(uint64_t passes) {
  BeginRunning();
  const uint64_t now = position, cycles = CyclesRun();
  const uint64_t kept = now - Oldest();
  if (kept == 0) return WentBack(BackReport::kNoneKept, now, cycles);
  const uint64_t back = std::min(passes, kept);
  GoTo(now - back);
  BackReport report =
      WentBack(back < passes ? BackReport::kFewerKept : BackReport::kWent, now, cycles);
  report.kept = kept;
  EndRunning();
  return report;
}

BackReport ContinueBack(const LandsOn& lands) {
  BeginRunning();
  const uint64_t now = position, cycles = CyclesRun();
  if (now == Oldest()) return WentBack(BackReport::kNoneKept, now, cycles);
  // From the newest copy back, each stretch between two copies run again pass by pass, until
  // one holds a pass at which a stop would have happened.
  BREAK_REQUESTED = 0;
  StopReport why;
  int number = 0;
  uint64_t found = UINT64_MAX;
  for (size_t k = CopyBefore(now - 1) + 1; k-- > 0 && found == UINT64_MAX && !BREAK_REQUESTED;) {
    Restore(copies[k]);
    const uint64_t end = k + 1 < copies.size() ? std::min(copies[k + 1].position, now) : now;
    found = LastStopWithin(end, now, &why, &number, lands);
  }
  BackReport report;
  if (BREAK_REQUESTED) {
    GoTo(now);
    report = WentBack(BackReport::kPaused, now, cycles);
  } else if (found != UINT64_MAX) {
    GoTo(found);
    LandedOnStop(number);
    report = WentBack(BackReport::kToStop, now, cycles);
    report.number = number;
    report.stop = why;
    report.stop.number = number;
    report.stop.pc = PC;
    report.stop.cycles = report.cycles;
  } else {
    GoTo(Oldest());
    report = WentBack(BackReport::kToOldest, now, cycles);
  }
  EndRunning();
  return report;
}
