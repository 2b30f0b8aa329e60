// First contact with the programs: "--help" prints usage on standard output
// and exits 0 (never taken for a folder name); unknown options are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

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

// Every tool refuses an option it does not know (exit status 2, the word
// and the usage on standard error) before it writes anything: none takes the
// option for a folder, a file or a name.
TEST(ProgramHelp, EveryToolRefusesAnUnknownOption) {
  struct Row {
    const char* program;
    const char* args;
    const char* word;
  };
  const Row rows[] = {
      {"fontgen", "--version", "--version"},
      {"fuzzseeds", "--version", "--version"},
      {"sampledata", "--version", "--version"},
      {"trackinfo", "--version stadium", "--version"},
      {"trackinfo", "tracks -v", "-v"},
      {"world_probe", "--version stadium", "--version"},
      {"udpshim", "40000 40001 --version", "--version"},
      {"trackgen", "--out . --version", "--version"},
      {"trackgen", "--quiet --out . loop", "--quiet"},
      {"sndplay", "--version 1", "--version"},
      {"sndplay", "bank.bnk 1 --loud", "--loud"},
      {"setupdump", "--version", "--version"},
      {"setupdump", "-out x.txt -quiet", "-quiet"},
      {"netlinkpeer", "memdata --version 1 2", "--version"},
      {"netprobe", "--verbose host 0 1", "--verbose"},
      {"netprobe", "session host 1 --players 2 --eject 1 --bogus", "--bogus"},
      {"kilntool", "list --version", "--version"},
      {"kilntool", "ffn --version", "--version"},
      {"drivercheck", "--version", "--version"},
      {"inputcheck", "--version", "--version"},
  };
  testing_support::TempDir tmp;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(tmp.str());
  for (const Row& r : rows) {
    std::string out;
    // Standard output is dropped: the refusal must come on standard error.
    EXPECT_EQ(run_program(r.program, std::string(r.args) + " 2>&1 >/dev/null; exit $?", &out), 2)
        << r.program << " " << r.args << ": " << out;
    EXPECT_NE(out.find(std::string("unknown option ") + r.word), std::string::npos)
        << r.program << " " << r.args << ": " << out;
    EXPECT_NE(out.find("usage: "), std::string::npos) << r.program << " " << r.args << ": " << out;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.str())) << r.program << " " << r.args << " wrote into its folder";
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) std::filesystem::remove_all(e.path());
  }
  std::filesystem::current_path(old);
}

}  // namespace
