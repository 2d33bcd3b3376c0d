// The adapter's pieces that stand alone, each a table of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap.h"

namespace {

// ---- Frames ----

struct FrameCase {
  const char* name;
  std::string input;
  std::vector<std::string> messages;  // the bodies, in order
  int broken;                         // reports of bytes passed over, when read in one piece
};

// A whole frame of 23 bytes: 17 for the field, 4 for the two line ends, 2 for the body. Put after
// a faulty stretch, it shows that the reader finds its way back to the next frame. The case with a
// length of 25 relies on this size: its own 2 bytes and these 23 make one body, with nothing left
// over. A change here must change that number too.
const std::string kGood = "Content-Length: 2\r\n\r\n[]";

// Where a faulty body is followed directly by kGood, the good header starts in the middle of a
// line, as in "}Content-Length: 2", and must still be found. Two reports are expected when a
// header has no usable length: one for the header, one for the body that then belongs to no frame.
std::vector<FrameCase> FrameCases() {
  return {
      {"one frame", "Content-Length: 2\r\n\r\n{}", {"{}"}, 0},
      {"two frames in one read", "Content-Length: 2\r\n\r\n{}" + kGood, {"{}", "[]"}, 0},
      {"an empty body", "Content-Length: 0\r\n\r\n" + kGood, {"", "[]"}, 0},
      {"other header lines passed over",
       "Content-Type: x\r\nContent-Length: 2\r\n\r\n{}",
       {"{}"},
       0},
      {"lines ended by LF alone", "Content-Length: 2\n\n{}", {"{}"}, 0},
      {"the field in any case, blanks around the length",
       "content-LENGTH:   2 \r\n\r\n{}",
       {"{}"},
       0},
      {"blank lines between frames", "\r\n\r\n" + kGood + "\r\n" + kGood, {"[]", "[]"}, 0},
      {"a body holding CR LF and a header's words",
       "Content-Length: 23\r\n\r\n\"Content-Length: 5\r\n\r\n\"",
       {"\"Content-Length: 5\r\n\r\n\""},
       0},
      {"a header without a length, then its body",
       "Content-Type: x\r\n\r\n{\"a\":1}" + kGood,
       {"[]"},
       2},
      {"a length that is no number, then its body",
       "Content-Length: two\r\n\r\n{}" + kGood,
       {"[]"},
       2},
      {"a negative length, then its body", "Content-Length: -2\r\n\r\n{}" + kGood, {"[]"}, 2},
      {"bytes before a frame", "hello\r\n" + kGood, {"[]"}, 1},
      {"a body longer than its length runs into the next frame",
       "Content-Length: 2\r\n\r\n{}}" + kGood,
       {"{}", "[]"},
       1},
      {"a body shorter than its length takes the next header in",
       "Content-Length: 25\r\n\r\n{}" + kGood,
       {"{}" + kGood},
       0},
      {"a header line too long", std::string(2000, 'a') + "\r\n" + kGood, {"[]"}, 1},
      {"a body too large passed over whole",
       "Content-Length: " + std::to_string(kLargestBody + 1) + "\r\n\r\n" +
           std::string(kLargestBody + 1, 'x') + kGood,
       {"[]"},
       1},
  };
}

// Reads `input` in pieces of `piece` bytes: the messages, and the reports.
std::vector<std::string> Read(const std::string& input, size_t piece, int* broken) {
  // One reader serves all the pieces, so a frame cut anywhere is completed by a later Feed.
  FrameReader reader;
  std::vector<std::string> messages;
  *broken = 0;
  // `piece` must not be 0, or `at` would never advance. The last piece may be shorter, hence the
  // min.
  for (size_t at = 0; at < input.size(); at += piece) {
    reader.Feed(input.data() + at, std::min(piece, input.size() - at));
    // One piece can complete several frames, so Next is called until it asks for more bytes;
    // stopping after the first message would leave the others unread.
    for (std::string text;;) {
      const FrameReader::Result result = reader.Next(&text);
      if (result == FrameReader::kNeedMore) break;
      // The result tells of a message, not the text: a frame of length 0 gives an empty string
      // that still counts.
      if (result == FrameReader::kMessage) messages.push_back(text);
      // A report does not end the loop, since a good frame may follow in the bytes already fed.
      if (result == FrameReader::kBroken) ++*broken;
    }
  }
  return messages;
}

TEST(FrameReader, WholeAndSplitAtEveryByte) {
  for (const FrameCase& c : FrameCases()) {
    int broken = 0;
    EXPECT_EQ(Read(c.input, c.input.size(), &broken), c.messages) << c.name << ", in one piece";
    EXPECT_EQ(broken, c.broken) << c.name << ", in one piece";
    // Byte by byte the same messages come, and passed-over bytes are reported (a stretch that
    // comes in pieces may be reported a piece at a time).
    const size_t piece = c.input.size() > 100000 ? 4093 : 1;
    EXPECT_EQ(Read(c.input, piece, &broken), c.messages) << c.name << ", in pieces of " << piece;
    // Only zero or not zero is compared here. An input with no fault must still give no report, so
    // a frame that is merely incomplete may not be taken for a broken one.
    EXPECT_EQ(broken > 0, c.broken > 0) << c.name << ", in pieces of " << piece;
  }
}

// ---- SET.lines ----

const char kTable[] =
    "0000\t3\tcode\t4\tgame.a80\n"
    "0003\t2\tdata\t6\tgame.a80\n"
    "0005\t1\tcode\t9\tgame.a80\n"
    "0006\t1\tcode\t2\tparts/my lib.inc\n"
    "0007\t1\tcode\t12\tgame.a80\n"
    "0008\t1\tcode\t12\tgame.a80\n"
    "0010\t1\tcode\t14\tgame.a80\n";

TEST(SourceLines, ReadsTheTableAndRefusesABadLine) {
  std::vector<SourceLine> lines;
  // An empty string means success. The asserts end the test here, before the indexing below could
  // run past a short vector.
  ASSERT_EQ(ReadSourceLines(kTable, &lines), "");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1].address, 3);
  EXPECT_EQ(lines[1].count, 2u);
  EXPECT_FALSE(lines[1].code);
  // The blank in the name is kept, because only tabs separate fields.
  EXPECT_EQ(lines[3].file, "parts/my lib.inc");
  EXPECT_EQ(lines[3].line, 2);

  // Each text has one fault. FFFF with a count of 2 would need a byte at 0x10000, one past the
  // 16-bit address space. In the last text the first line is good, so the fault shows up only
  // after a line has been read.
  const struct {
    const char* text;
    const char* error;
  } kBad[] = {
      {"0000\t3\tcode\t4\n", "line 1: expected 5 fields separated by tabs"},
      {"000\t3\tcode\t4\tg.a80\n", "line 1: the address is not 4 hex digits"},
      {"0000\t0\tcode\t4\tg.a80\n", "line 1: the byte count is not a count that fits in memory"},
      {"FFFF\t2\tcode\t4\tg.a80\n", "line 1: the byte count is not a count that fits in memory"},
      {"0000\t1\tword\t4\tg.a80\n", "line 1: expected code or data"},
      {"0000\t1\tcode\t0\tg.a80\n", "line 1: the line number is not a number from 1"},
      {"0000\t1\tcode\t1\t\n", "line 1: no file"},
      {"0005\t1\tcode\t1\tg.a80\n0004\t1\tcode\t2\tg.a80\n", "line 2: not in address order"},
  };
  for (const auto& bad : kBad) {
    // Starts from the seven good lines, so a refused table that had cleared or replaced the
    // caller's vector would show in its size.
    std::vector<SourceLine> read = lines;
    EXPECT_EQ(ReadSourceLines(bad.text, &read), bad.error) << bad.text;
    EXPECT_EQ(read.size(), 7u) << "unchanged on a fault: " << bad.text;
  }
}

// An entry covers its address and the bytes after it: 0000 with a count of 3 answers for 0x0002,
// and data bytes are found as code is. 0x0009 lies in the gap between 0008 and 0010, and 0x0011 is
// past the last entry.
TEST(SourceLines, LineAtAnAddress) {
  std::vector<SourceLine> lines;
  ASSERT_EQ(ReadSourceLines(kTable, &lines), "");
  const struct {
    uint16_t address;
    int line;  // 0: none
  } kCases[] = {{0x0000, 4}, {0x0002, 4},  {0x0004, 6}, {0x0006, 2},
                {0x0009, 0}, {0x0010, 14}, {0x0011, 0}, {0xFFFF, 0}};
  for (const auto& c : kCases) {
    const SourceLine* line = LineAt(lines, c.address);
    // 0 can stand for no entry, because the table refuses line numbers below 1.
    EXPECT_EQ(line ? line->line : 0, c.line) << std::hex << c.address;
  }
}

TEST(SourceLines, BreakpointPlacement) {
  std::vector<SourceLine> lines;
  ASSERT_EQ(ReadSourceLines(kTable, &lines), "");
  const struct {
    const char* name;
    const char* file;
    int line;
    std::vector<uint16_t> addresses;
    // The line the breakpoint ended on, or 0 when there is none.
    int placed;
  } kCases[] = {
      {"a line with an instruction", "game.a80", 4, {0x0000}, 4},
      {"a line before any moves to the first", "game.a80", 1, {0x0000}, 4},
      {"a data line moves to the next instruction", "game.a80", 6, {0x0005}, 9},
      {"a blank line moves on", "game.a80", 10, {0x0007, 0x0008}, 12},
      {"a repeated line stands at each place", "game.a80", 12, {0x0007, 0x0008}, 12},
      {"past the last instruction of the file", "game.a80", 15, {}, 0},
      {"only its own file's lines", "parts/my lib.inc", 1, {0x0006}, 2},
      {"a file not in the table", "other.a80", 1, {}, 0},
  };
  for (const auto& c : kCases) {
    int placed = 0;
    EXPECT_EQ(PlaceBreakpoint(lines, c.file, c.line, &placed), c.addresses) << c.name;
    EXPECT_EQ(placed, c.placed) << c.name;
  }
}

TEST(SourceLines, TheClientsPathNamesAFile) {
  const std::vector<std::string> files = {"hornets.a80", "parts/lib.inc", "lib.inc"};
  const struct {
    const char* path;
    // An index into `files`, or -1 for no match.
    int file;
  } kCases[] = {
      {"/home/me/game/hornets.a80", 0},
      {"hornets.a80", 0},
      {"C:\\game\\hornets.a80", 0},
      {"/home/me/game/parts/lib.inc", 1},  // the longest that it ends with
      {"/home/me/game/lib.inc", 2},
      {"/home/me/game/xhornets.a80", -1},  // only at a folder's boundary
      {"/home/me/game/hornets.a80.bak", -1},
      {"", -1},
  };
  for (const auto& c : kCases) EXPECT_EQ(MatchSourceFile(files, c.path), c.file) << c.path;
}

// ---- The protocol's words ----

TEST(Words, AddressesAsTheProtocolWritesThem) {
  // The address is padded to four digits, in upper case.
  EXPECT_EQ(DapAddress(0x2D), "0x002D");
  // 0xFFFF is the highest address accepted, in either notation. The whole text must be a number: a
  // leading blank, a sign or a trailing letter refuses it.
  const struct {
    const char* text;
    std::optional<uint64_t> value;
  } kCases[] = {
      {"0x002D", 0x2D},        {"0X2d", 0x2D},        {"45", 45},  // no 0x: decimal
      {"0xFFFF", 0xFFFF},      {"65535", 0xFFFF},     {"0x10000", std::nullopt},
      {"65536", std::nullopt}, {"", std::nullopt},    {"0x", std::nullopt},
      {"-1", std::nullopt},    {"2DH", std::nullopt}, {"0x1G", std::nullopt},
      {" 45", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(ParseDapAddress(c.text), c.value) << c.text;
}

// A bare N means the same as >= N, so "3" stops at hit 3 and at those after it, not at hit 3
// alone. An empty condition stops at every hit.
TEST(Words, HitConditions) {
  const struct {
    const char* text;
    std::vector<uint64_t> stopping;  // of the hits 1 to 6
  } kCases[] = {
      {"", {1, 2, 3, 4, 5, 6}}, {"3", {3, 4, 5, 6}}, {">= 3", {3, 4, 5, 6}},
      {">=3", {3, 4, 5, 6}},    {"== 3", {3}},       {"% 2", {2, 4, 6}},
      {" %3 ", {3, 6}},
  };
  for (const auto& c : kCases) {
    std::string error;
    const std::optional<HitCondition> condition = ParseHitCondition(c.text, &error);
    // This must be an assert: the loop below dereferences the condition, which may not be done
    // when it is empty.
    ASSERT_TRUE(condition) << c.text << ": " << error;
    std::vector<uint64_t> stopping;
    for (uint64_t hits = 1; hits <= 6; ++hits) {
      if (HitStops(*condition, hits)) stopping.push_back(hits);
    }
    EXPECT_EQ(stopping, c.stopping) << c.text;
  }
  // N counts from 1, so 0 is refused, also after %, where it would be a division by zero.
  for (const char* bad : {"0", "% 0", "> 3", "abc", "%", "== -1", "3 4"}) {
    std::string error;
    EXPECT_FALSE(ParseHitCondition(bad, &error)) << bad;
    EXPECT_NE(error.find("expected N, >= N, == N or % N"), std::string::npos) << bad;
  }
}

TEST(Words, Base64BothWays) {
  const struct {
    // The last case gives its length, since a plain literal would end at the zero byte. Its bits
    // 00000000 11111111 regroup as 000000, 001111 and 111100, or 0, 15 and 60: A, P and 8, then
    // one pad.
    std::string bytes, text;
  } kCases[] = {
      {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {std::string("\0\xFF", 2), "AP8="}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Base64(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.text);
    // Empty text must decode to an empty string, which is not the same as the empty result of a
    // refusal.
    EXPECT_EQ(FromBase64(c.text), c.bytes) << c.text;
  }
  // Refused are a pad before a digit, a character outside the alphabet, and lengths of 5 and 3,
  // which are no multiple of four.
  for (const char* bad : {"TQ=a", "T@==", "TQ===", "TWE"}) EXPECT_FALSE(FromBase64(bad)) << bad;
}

}  // namespace
