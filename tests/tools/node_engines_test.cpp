// The Node.js check of scripts/setup (tools/node-engines.mjs): every package in the lock file
// whose engines.node range a Node.js version is outside is named with its version and that
// range, and the check then ends with status 1; with every range met it says nothing. The
// ranges are those npm packages write: alternatives, comparators, partial versions, carets,
// tildes and hyphen ranges. A range it cannot read is a fault too, never taken as met.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support.h"

using namespace std::chrono_literals;
using test_support::Program;
using test_support::ScratchFolder;

namespace {

struct Checked {
  int status;
  std::string err;
};

// A lock file pinning the package "tool" 1.2.3 with the given engines.node, checked as if the
// Node.js were `version`.
Checked Check(const std::string& version, const std::string& range) {
  ScratchFolder folder;
  std::ofstream(folder.path() / "package-lock.json")
      << R"({"lockfileVersion": 3, "packages": {"": {"name": "x"},
      "node_modules/other": {"version": "4.0.0", "engines": {"node": ">=0.0.1"}},
      "node_modules/plain": {"version": "1.0.0"},
      "node_modules/a/node_modules/tool": {"version": "1.2.3", "engines": {"node": ")"
      << range << R"("}}}})";
  Program check({NODE_PROGRAM, NODE_ENGINES, "--as", version, "package-lock.json"}, folder.path(),
                {});
  const auto status = check.Wait(30s);
  return {status.value_or(-999), check.Err()};
}

struct Case {
  const char* version;
  const char* range;
  bool met;
};

const Case kCases[] = {
    {"18.20.4", ">=20", false},       {"20.0.0", ">=20", true},
    {"18.20.4", ">=18", true},        {"18.20.4", ">= 4.5.0", true},
    {"18.20.4", ">=10.0", true},      {"18.20.4", "^14 || >=16", true},
    {"15.9.0", "^14 || >=16", false}, {"18.20.4", "^18.21", false},
    {"18.20.4", "~18.20.1", true},    {"18.21.0", "~18.20.1", false},
    {"18.20.4", "18.x", true},        {"19.0.0", "18.x", false},
    {"18.20.4", "16 - 18", true},     {"18.20.4", "16 - 17", false},
    {"18.20.4", ">16 <18", false},    {"18.20.4", "<=18", true},
    {"0.1.5", "^0.1.2", true},        {"0.2.0", "^0.1.2", false},
    {"18.20.4", "*", true},           {"18.20.4", ">18.20.4", false},
};

TEST(NodeEngines, NamesEachToolWhoseRangeTheVersionIsOutside) {
  for (const Case& c : kCases) {
    const std::string label = std::string(c.version) + " against \"" + c.range + "\"";
    const Checked checked = Check(c.version, c.range);
    if (c.met) {
      EXPECT_EQ(checked.status, 0) << label;
      EXPECT_EQ(checked.err, "") << label;
    } else {
      EXPECT_EQ(checked.status, 1) << label;
      EXPECT_EQ(checked.err, "node-engines: Node.js is " + std::string(c.version) +
                                 ", and in package-lock.json:\n"
                                 "  tool 1.2.3 needs Node.js " +
                                 c.range +
                                 "\n"
                                 "node-engines: install a Node.js those tools accept, or pin "
                                 "versions of them that accept this one\n")
          << label;
    }
  }
}

TEST(NodeEngines, ARangeItCannotReadIsAFault) {
  const Checked checked = Check("18.20.4", "lts");
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("  tool 1.2.3 declares engines.node \"lts\", which this check "
                             "cannot read\n"),
            std::string::npos)
      << checked.err;
}

// Without --as it checks the Node.js that runs it, and the lock's pins all accept that one:
// what scripts/setup sees on this machine.
TEST(NodeEngines, TheProjectsOwnPinsAcceptTheNodeHere) {
  ScratchFolder folder;
  Program check({NODE_PROGRAM, NODE_ENGINES, PACKAGE_LOCK}, folder.path(), {});
  EXPECT_EQ(check.Wait(30s), 0) << check.Err();
  EXPECT_EQ(check.Err(), "");
}

}  // namespace
