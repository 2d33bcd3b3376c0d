// The ROM assembler wrapper (tools/asmrom.mjs): the symbol and line files it writes beside the
// images, and its refusing a source: sections that overlap, a name defined twice, a byte past
// the ROM's end, a line the assembler rejects, an included file missing. Each gives a clear
// message on standard error and a non-zero status, and writes no image at all, so that the
// build stops instead of running a ROM that is not what its source says; and it leaves none of
// its work behind in the temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::ScratchFolder;

namespace {

struct Case {
  const char* label;
  const char* source;
  const char* err;  // a pattern the whole of standard error must match
};

const Case kCases[] = {
    {"a later section overwrites a byte of an earlier one",
     "        .ORG 0\n"
     "        NOP\n"
     "        NOP\n"
     "        .ORG 1\n"
     "        DB 55H\n",
     R"(asmrom: prog\.a80:\n  0x1 written twice: "NOP" and "DB +55H"\n)"},
    {"a label with the name of a constant",
     "LIMIT   EQU 5\n"
     "        .ORG 0\n"
     "LIMIT:  NOP\n",
     R"(asmrom: prog\.a80:\n  LIMIT defined at lines 1 and 3\n)"},
    {"two labels whose names differ only in case",
     "        .ORG 0\n"
     "Start:  NOP\n"
     "START:  NOP\n",
     R"(asmrom: prog\.a80:\n  START defined at lines 2 and 3\n)"},
    {"a byte past the ROM's end",
     "        .ORG 1FFFH\n"
     "        DB 1, 2\n",
     R"(asmrom: prog\.a80:\n  0x2000 is outside the ROM: DB +1,2\n)"},
    {"a line the assembler rejects",
     "        .ORG 0\n"
     "        MVI A,\n",
     R"(asmrom: prog\.a80 does not assemble:\n(.|\n)*MVI A,(.|\n)*)"},
    {"an included file that is missing",
     "        .ORG 0\n"
     "        .INCLUDE \"nowhere.inc\"\n",
     R"(asmrom: prog\.a80 does not assemble:\n(.|\n)*nowhere\.inc(.|\n)*)"},
};

// node asmrom.mjs prog.a80 out prog, in a scratch folder holding the source, with tmp/ in it as
// the temporary folder where the wrapper does its work.
Program Assemble(const ScratchFolder& folder, const std::string& source) {
  std::ofstream(folder.path() / "prog.a80") << source;
  fs::create_directory(folder.path() / "tmp");
  return Program({NODE_PROGRAM, ASMROM, "prog.a80", "out", "prog"}, folder.path(),
                 {"TMPDIR=" + (folder.path() / "tmp").string()});
}

// What the wrapper left in its temporary folder.
std::string LeftBehind(const ScratchFolder& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder.path() / "tmp")) {
    names += entry.path().filename().string() + " ";
  }
  return names;
}

TEST(Asmrom, RefusesABadSourceAndWritesNothing) {
  for (const Case& c : kCases) {
    ScratchFolder folder;
    Program assembler = Assemble(folder, c.source);
    const auto status = assembler.Wait(60s);
    ASSERT_TRUE(status.has_value()) << c.label << ": still running";
    EXPECT_NE(*status, 0) << c.label;
    const std::string err = assembler.Err();
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << c.label << ": standard error\n"
                                                          << err << "does not match\n"
                                                          << c.err;
    EXPECT_FALSE(fs::exists(folder.path() / "out")) << c.label << ": an output folder was made";
    EXPECT_EQ(LeftBehind(folder), "") << c.label << ": its work stays in the temporary folder";
  }
}

// The same harness on a good source sees the four images, so the checks above can fail.
TEST(Asmrom, AGoodSourceGivesFourImages) {
  ScratchFolder folder;
  Program assembler = Assemble(folder,
                               "        .ORG 0\n"
                               "        NOP\n"
                               "        .ORG 1FFFH\n"
                               "        DB 0AAH\n");
  ASSERT_EQ(assembler.Wait(60s), 0) << assembler.Err();
  for (const char* letter : {"h", "g", "f", "e"}) {
    const fs::path image = folder.path() / "out" / (std::string("prog.") + letter);
    EXPECT_EQ(fs::exists(image) ? fs::file_size(image) : 0, 0x800u) << image;
  }
  EXPECT_EQ(test_support::Slurp(folder.path() / "out" / "prog.e").back(), '\xAA');
  EXPECT_EQ(LeftBehind(folder), "");
}

// The symbol file lists every name in order of value, a value's labels before its constants,
// and marks the constants (EQU and =), so that the monitor can tell a small constant from a
// label below 0100.
TEST(Asmrom, TheSymbolFileMarksConstants) {
  ScratchFolder folder;
  Program assembler = Assemble(folder,
                               "PORT    EQU 3\n"
                               "MASK    = 10H\n"
                               "VAR     EQU 2001H\n"
                               "SAME    EQU 8\n"
                               "        .ORG 0\n"
                               "START:  JMP MAIN\n"
                               "        .ORG 8\n"
                               "HANDLER: EI\n"
                               "        RET\n"
                               "        .ORG 100H\n"
                               "MAIN:   OUT PORT\n"
                               "        JMP MAIN\n");
  ASSERT_EQ(assembler.Wait(60s), 0) << assembler.Err();
  EXPECT_EQ(test_support::Slurp(folder.path() / "out" / "prog.sym"),
            "START 0000\n"
            "PORT 0003 equ\n"
            "HANDLER 0008\n"
            "SAME 0008 equ\n"
            "MASK 0010 equ\n"
            "MAIN 0100\n"
            "VAR 2001 equ\n");
}

// The line file, worked by hand from the source: every line that places bytes, by address (the
// section at 0040 comes last though it is written first), with its byte count, kind, number and
// file. Blank lines and comments count in the numbers but place nothing, nor do EQU, .MACRO and
// DS with no value; the macro's two instructions are one line, the one that calls it; each
// pass of a .REPT is its body's line; the included files' lines are theirs, a file included
// from an included file too, by paths relative to the main source's folder, blanks and all.
TEST(Asmrom, TheLineFileNamesTheSourceLineOfEveryByte) {
  ScratchFolder folder;
  fs::create_directory(folder.path() / "parts");
  std::ofstream(folder.path() / "parts" / "lib.inc") << "; the library\n"
                                                        "\n"
                                                        "LIBSTART: XRA A\n"
                                                        "        .INCLUDE \"parts/more part.inc\"\n"
                                                        "        RET\n";
  std::ofstream(folder.path() / "parts" / "more part.inc") << "\n"
                                                              "        CMA\n";
  Program assembler = Assemble(folder,
                               "; a test program\n"                    //  1
                               "\n"                                    //  2
                               "BASE    EQU 2000H\n"                   //  3
                               "TWICE   .MACRO\n"                      //  4
                               "        INR A\n"                       //  5
                               "        INR A\n"                       //  6
                               "        .ENDM\n"                       //  7
                               "        .ORG 40H\n"                    //  8
                               "LATE:   EI\n"                          //  9
                               "        .ORG 0\n"                      // 10
                               "START:  MVI A,1      ; load\n"         // 11
                               "\n"                                    // 12
                               "        TWICE\n"                       // 13
                               "        .INCLUDE \"parts/lib.inc\"\n"  // 14
                               "        JMP START\n"                   // 15
                               "TABLE:  DB 1, 2, 3\n"                  // 16
                               "        DW START, TABLE\n"             // 17
                               "        DS 2\n"                        // 18
                               "        DS 3, 0FFH\n"                  // 19
                               "        NOP\n"                         // 20
                               "        .REPT 2\n"                     // 21
                               "        RLC\n"                         // 22
                               "        .ENDM\n");                     // 23
  ASSERT_EQ(assembler.Wait(60s), 0) << assembler.Err();
  EXPECT_EQ(test_support::Slurp(folder.path() / "out" / "prog.lines"),
            "0000\t2\tcode\t11\tprog.a80\n"
            "0002\t2\tcode\t13\tprog.a80\n"
            "0004\t1\tcode\t3\tparts/lib.inc\n"
            "0005\t1\tcode\t2\tparts/more part.inc\n"
            "0006\t1\tcode\t5\tparts/lib.inc\n"
            "0007\t3\tcode\t15\tprog.a80\n"
            "000A\t3\tdata\t16\tprog.a80\n"
            "000D\t4\tdata\t17\tprog.a80\n"
            "0013\t3\tdata\t19\tprog.a80\n"
            "0016\t1\tcode\t20\tprog.a80\n"
            "0017\t1\tcode\t22\tprog.a80\n"
            "0018\t1\tcode\t22\tprog.a80\n"
            "0040\t1\tcode\t9\tprog.a80\n");
  // The bytes are the source's, the macro's and the included files' in their places.
  EXPECT_EQ(test_support::Slurp(folder.path() / "out" / "prog.h").substr(0, 0x19),
            std::string("\x3E\x01\x3C\x3C\xAF\x2F\xC9\xC3\x00\x00\x01\x02\x03\x00\x00\x0A\x00"
                        "\x00\x00\xFF\xFF\xFF\x00\x07\x07",
                        0x19));
  EXPECT_EQ(LeftBehind(folder), "");
}

}  // namespace
