// First contact with the programs: "--help" prints usage on standard output
// and exits 0 (never taken for a folder name); unknown options are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/run_program.h"

namespace {

using testing_support::run_program;

TEST(ProgramHelp, EveryProgramPrintsUsageAndExitsZero) {
  const char* programs[] = {"corvane",   "drivercheck", "fontgen",   "fuzzseeds", "inputcheck",
                            "kilntool",  "netlinkpeer", "sampledata", "setupdump",
                            "sndplay",   "trackgen",    "trackinfo"};
  for (const char* p : programs) {
    std::string out;
    // Standard error is dropped: the usage must come on standard output.
    EXPECT_EQ(run_program(p, "--help 2>/dev/null; exit $?", &out), 0) << p;
    EXPECT_NE(out.find("usage: "), std::string::npos) << p << ": " << out;
  }
}

TEST(ProgramHelp, HelpIsNoFolderName) {
  // The programs run in this test's working folder.
  std::filesystem::remove_all("--help");
  std::string out;
  for (const char* p : {"sampledata", "fuzzseeds", "trackgen", "fontgen"}) {
    EXPECT_EQ(run_program(p, "--out --help --help", &out), 0) << p;
    EXPECT_FALSE(std::filesystem::exists("--help")) << p;
  }
}

TEST(ProgramHelp, UnknownOptionsAndBadModesAreRefused) {
  std::string out;
  EXPECT_EQ(run_program("corvane", "--no-such-option", &out), 2);
  EXPECT_NE(out.find("--no-such-option"), std::string::npos) << out;
  for (const char* mode : {"640x480x16junk", "0x480x16", "640x480x17", "640x480"}) {
    EXPECT_EQ(run_program("drivercheck", std::string("--mode ") + mode, &out), 2) << mode;
  }
}

}  // namespace
