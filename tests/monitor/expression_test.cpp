// The monitor's expressions, worked out in-process against the board's own registers, memory
// and a symbol file: every kind of value, which reading of a word wins, C's precedence on 32-bit
// unsigned values, and each fault as the one line the command prints after its name. Nothing
// is changed by working one out.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "i8080.h"
#include "monitor/monitor.h"
#include "support.h"

namespace {

// One row of the table that both fixture tests walk. A row expects either a number or a fault, and
// whether value is engaged decides which of the two is checked.
struct Case {
  const char* name;
  const char* text;
  // A row for a fault has to write std::nullopt here, since its message comes one place later in
  // the initializer. An expected 0 is still an engaged value, so rows such as Z+P count as
  // successes.
  std::optional<uint32_t> value;  // or the error below
  // The default lets rows that yield a number leave it out; it is compared only when value is
  // empty.
  const char* error = "";
};

// The results hold only for the registers and memory that SetUp writes and the four labels that
// SetUpTestSuite reads, so a change there means working the rows out again. For example B<<8|C is
// 34 shifted up with 56 below it, 3456, and SEEN+0A is 2006 + 0A = 2010.
const Case kCases[] = {
    // Numbers.
    {"a bare word of hex digits is hex", "1F", 0x1F},
    {"0x, $ and a trailing H are hex too", "0x1F+$1F+1FH+1fh", 4 * 0x1F},
    {"# marks a decimal number", "#123", 123},
    {"numbers are 32 bits", "FFFFFFFF", 0xFFFFFFFF},
    {"a decimal number up to 32 bits", "#4294967295", 0xFFFFFFFF},
    {"leading zeros do not count against the 32 bits", "0000000001", 1},
    // Registers and flags.
    {"A is the accumulator, not hex A", "A", 0x12},
    {"register names are case-blind", "a+hl", 0x12 + 0xBCDE},
    {"the byte registers are the halves of the pairs", "B<<8|C", 0x3456},
    {"D E H L", "D+E+H+L", 0x78 + 0x9A + 0xBC + 0xDE},
    {"the pairs, SP and PC", "BC+DE+HL+SP+PC", 0x3456 + 0x789A + 0xBCDE + 0x23F0 + 0x1234},
    {"flags are 0 or 1: S AC CY set", "S+AC+CY", 3},
    {"flags are 0 or 1: Z P clear", "Z+P", 0},
    {"the hex number A is written 0A", "0A", 0x0A},
    {"or $A or 0x0A", "$A+0x0A", 0x14},
    {"AC is the flag, 0AC the number", "0AC", 0xAC},
    {"a trailing H makes a hex number of a register's name", "BCH", 0xBC},
    // Labels.
    {"a label", "LIVES", 0x20F2},
    {"labels are case-blind", "lives", 0x20F2},
    {"a word both hex and a label is the number", "ADD", 0xADD},
    {".NAME is the label", ".ADD", 0x0123},
    {"a register wins over a label of its name", "A", 0x12},
    {".A is the label named A", ".A", 0x4321},
    {"a label and a hex offset", "SEEN+0A", 0x2010},
    {"a label plus a register", "SEEN+A", 0x2006 + 0x12},
    // Memory.
    {"[E] is the byte at E", "[2000]", 0x34},
    {"w[E] is the little-endian word at E", "w[2000]", 0x1234},
    {"W[E] as well", "W[LIVES-20F2+2000]", 0x1234},
    {"through a register", "[HL]", 0x5A},
    {"brackets nest", "[[2002]+2000]", 0x34},
    {"a word at FFFF takes its high byte from 0000", "w[FFFF]", 0xCDAB},
    {"an address past FFFF wraps as the board's do", "[12000]", 0x34},
    // Operators.
    {"* binds tighter than +", "1+2*3", 7},
    {"brackets first", "(1+2)*3", 9},
    {"- is left to right", "10-1-1", 0x0E},
    {"/ and % are whole numbers", "#100/7*#10+#100%7", 142},
    {"<< and >>", "1<<4|#10>>1", 0x15},
    // C's precedence, one row for each two neighbouring levels.
    {"+ binds tighter than <<", "1<<1+1", 4},
    {"<< binds tighter than <", "2<1<<2", 1},
    {"< binds tighter than ==", "2==1<3", 0},
    {"== binds tighter than &", "1&2==2", 1},
    {"& binds tighter than ^", "3^1&2", 3},
    {"^ binds tighter than |", "2|1^3", 2},
    {"| binds tighter than &&", "1&&0|2", 1},
    {"&& binds tighter than ||", "1||0&&0", 1},
    {"unary minus, ~ and ! ", "-1+~0+!0+!5", 0xFFFFFFFF},
    {"arithmetic wraps at 32 bits", "FFFFFFFF+2", 1},
    {"a minus before a value after an operator", "2*-3", uint32_t(-6)},
    {"comparisons give 1 or 0", "(1<2)+(2<=2)+(3>2)+(2>=3)+(1==1)+(1!=1)", 4},
    {"== binds looser than +", "1+2==3", 1},
    {"&& and ||", "(1&&0)+(0||2)+(3&&4)", 2},
    {"a condition on registers", "A==12&&SP!=2400", 1},
    {"a shift of 32 or more leaves 0", "(1<<#32)+(FFFFFFFF>>#40)", 0},
    {"the side && does not need is not worked out", "0&&1/0", 0},
    {"nor the side || does not need", "1||1%0", 1},
    {"blanks between the parts", " 1 + 2 * ( A - 2 ) ", 1 + 2 * 0x10},
    // Faults.
    {"division by zero", "1/0", std::nullopt, "division by zero"},
    {"remainder by zero", "A%(B-B)", std::nullopt, "division by zero"},
    {"an unknown name", "LIVES+NOSUCH", std::nullopt, "unknown label \"NOSUCH\""},
    {"an unknown .NAME", ".NOSUCH", std::nullopt, "unknown label \"NOSUCH\""},
    {"an unknown name where && does not need it", "0&&NOSUCH", std::nullopt,
     "unknown label \"NOSUCH\""},
    {"a ( never closed", "(1+2", std::nullopt, "unbalanced bracket: \"(\" is never closed"},
    {"a [ never closed", "[2000", std::nullopt, "unbalanced bracket: \"[\" is never closed"},
    {"a ) with no (", "1+2)", std::nullopt, "unbalanced bracket: \")\" has no \"(\""},
    {"a ] with no [", "2000]", std::nullopt, "unbalanced bracket: \"]\" has no \"[\""},
    {"a ( closed by ]", "(1]", std::nullopt, "unbalanced bracket: \"(\" closed by \"]\""},
    {"nothing", "", std::nullopt, "expected a value"},
    {"nothing in brackets", "()", std::nullopt, "expected a value in \"()\""},
    {"an operator with nothing after it", "1+", std::nullopt, "expected a value after \"+\""},
    {"two values with no operator", "1 2", std::nullopt, "expected an operator before \"2\""},
    {"= is no operator", "A=1", std::nullopt, "expected an operator before \"=1\""},
    {"a hex number past 32 bits", "0x100000000", std::nullopt,
     "\"0x100000000\" is out of range for 32 bits"},
    {"a decimal number past 32 bits", "#4294967296", std::nullopt,
     "\"#4294967296\" is out of range for 32 bits"},
    {"a decimal number with a hex digit", "#12A", std::nullopt, "\"#12A\" is not a decimal number"},
    {"a word that starts as a number but is none", "1G", std::nullopt,
     "\"1G\" is not a hex number"},
    {"a character that is nothing here", "A?1", std::nullopt, "expected an operator before \"?1\""},
};

// Gives each test the same board before it starts, while the labels are read once and shared by
// the whole suite.
class Expressions : public testing::Test {
 protected:
  // Runs once, before the suite's first test. It must be static and may use ASSERT_EQ because it
  // returns void.
  static void SetUpTestSuite() {
    test_support::ScratchFolder folder;
    const std::string path = (folder.path() / "names.sym").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadLabels opens it. Two names clash on purpose: ADD is also three hex digits
    // and A is also a register, so the rows can show which reading wins and that a leading dot
    // picks the label.
    std::ofstream(path) << "LIVES 20F2\nADD 0123\nA 4321\nSEEN 2006\n";
    size_t count = 0;
    // An empty string is the success result; anything else is printed as the reason. The count
    // then shows that all four lines were taken.
    ASSERT_EQ(ReadLabels(path, &count), "");
    ASSERT_EQ(count, 4u);
  }
  void SetUp() override {
    // S, AC and CY are set while Z and P stay clear, which is why S+AC+CY gives 3 and Z+P gives 0.
    A = 0x12, F = kFlagS | kFlagAC | kFlagAlwaysOne | kFlagCY;
    // The six bytes of BC, DE and HL all differ, so a swapped half or a wrong pair changes a row's
    // result.
    BC = 0x3456, DE = 0x789A, HL = 0xBCDE, SP = 0x23F0, PC = 0x1234;
    // Clears what an earlier test left, and so has to come before the single bytes are set below.
    std::memset(MEMORY, 0, kMemorySize);
    // Low byte first, these make w[2000] equal 1234. The 0 at 2002 makes [[2002]+2000] read 2000
    // again and give 34.
    MEMORY[0x2000] = 0x34, MEMORY[0x2001] = 0x12, MEMORY[0x2002] = 0x00;
    // HL points at the 5A. The other two sit at both ends of memory for the wrapping word: w[FFFF]
    // takes AB as its low byte and CD from 0000 as its high byte, giving CDAB.
    MEMORY[0xBCDE] = 0x5A, MEMORY[0xFFFF] = 0xAB, MEMORY[0x0000] = 0xCD;
  }
};

TEST_F(Expressions, WorkOutOrNameTheirFault) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": \"" + c.text + "\"");
    // No row expects this number, so a success that stored nothing fails the comparison, and a
    // fault that stored something is caught as well.
    uint32_t value = 0xDEADBEEF;
    // Likewise no fault has this text, so a fault that leaves the message unset does not pass.
    std::string error = "untouched";
    const bool ok = EvaluateExpression(c.text, &value, &error);
    if (c.value) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(value, *c.value) << std::hex << value;
    } else {
      EXPECT_FALSE(ok) << std::hex << value;
      // The whole message is compared, with its quotes and the part of the text it names, so any
      // rewording in the evaluator needs the same change in the table.
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(value, 0xDEADBEEF) << "a fault leaves the value alone";
    }
  }
}

// Nothing a whole table of expressions reads is changed by reading it.
TEST_F(Expressions, ChangeNothing) {
  // A full copy taken before the first expression, so that a stray write at any address shows up,
  // not only at those the rows read.
  std::vector<uint8_t> memory(MEMORY, MEMORY + kMemorySize);
  const uint8_t a = A, f = F;
  const uint16_t bc = BC, de = DE, hl = HL, sp = SP, pc = PC;
  // Rows that fault are run too, as a fault halfway through must leave the board alone just the
  // same. The results are ignored here because the test above checks them.
  for (const Case& c : kCases) {
    uint32_t value;
    std::string error;
    EvaluateExpression(c.text, &value, &error);
  }
  EXPECT_EQ(std::vector<uint8_t>(MEMORY, MEMORY + kMemorySize), memory);
  EXPECT_EQ(A, a);
  EXPECT_EQ(F, f);
  EXPECT_EQ(BC, bc);
  EXPECT_EQ(DE, de);
  EXPECT_EQ(HL, hl);
  EXPECT_EQ(SP, sp);
  EXPECT_EQ(PC, pc);
}

// Brackets and unary operators nest 100 deep, and no deeper: a text cannot run out the stack.
// Each bracket and each unary operator around the value is one level, the value itself none.
TEST(ExpressionDepth, HasALimit) {
  // Builds the text by repeating open, then the value, then repeating close. With "-(" and ")"
  // each repeat adds two levels, a minus and a bracket, so 50 repeats reach exactly 100.
  auto around = [](const std::string& open, const std::string& value, const std::string& close,
                   int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += open;
    text += value;
    for (int i = 0; i < times; ++i) text += close;
    return text;
  };
  // The sign tells whether every minus was applied: 100 of them cancel out to 1, while 99 leave
  // -1, which is FFFFFFFF in 32 bits.
  const struct {
    const char* label;
    std::string text;
    // Several refused texts have a second fault, such as brackets never closed or nothing inside
    // them. The depth must be reported first, which also shows that the evaluator gives up on the
    // way in.
    std::optional<uint32_t> value;  // none: refused as too deep
  } kNested[] = {
      {"100 brackets", around("(", "7", ")", 100), 7},
      {"100 unary minuses", around("-", "1", "", 100), 1},
      {"99 unary minuses", around("-", "1", "", 99), 0xFFFFFFFF},
      // The byte at 0000 is C3, and the byte at C3 is C3 again.
      {"100 memory brackets", around("[", "0", "]", 100), 0xC3},
      {"50 minuses, each around a bracket", around("-(", "2", ")", 50), 2},
      {"101 brackets", around("(", "7", ")", 101), std::nullopt},
      {"101 unary minuses", around("-", "1", "", 101), std::nullopt},
      {"50 minuses around brackets, and one more", "-" + around("-(", "2", ")", 50), std::nullopt},
      {"a million memory brackets", std::string(1000000, '['), std::nullopt},
      {"a million nots", std::string(1000000, '!') + "1", std::nullopt},
      {"100,000 brackets around nothing", around("(", "", ")", 100000), std::nullopt},
  };
  for (const auto& nested : kNested) {
    SCOPED_TRACE(nested.label);
    // No row expects 0, so a success that stores nothing still fails.
    uint32_t value = 0;
    std::string error;
    // This test has no fixture, so it sets the memory it reads. From the second read on, each
    // bracket reads C3 at C3, so the result stays the same however many brackets follow.
    MEMORY[0] = 0xC3;
    MEMORY[0xC3] = 0xC3;
    const bool worked = EvaluateExpression(nested.text, &value, &error);
    if (nested.value) {
      EXPECT_TRUE(worked) << error;
      EXPECT_EQ(value, *nested.value);
    } else {
      EXPECT_FALSE(worked);
      EXPECT_EQ(error, "nested more than 100 deep");
    }
  }
}

}  // namespace
