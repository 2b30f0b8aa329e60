#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/common/error_capture.h"
#include "kiln/pc/datapath.h"
#include "tools/lib/fuzz_targets.h"

// The seed corpus of every fuzz target goes once through the same entry the
// fuzzer calls, and each seed is accepted: the writers and the parsers agree.
TEST(FuzzSeeds, EverySeedPassesItsTargetsParser) {
  ASSERT_FALSE(tools::fuzz_targets().empty());
  for (const tools::FuzzTarget& t : tools::fuzz_targets()) {
    SCOPED_TRACE(t.name);
    // Made with no data folder and nothing reported (the seed tool stops at
    // the first report).
    testing_support::clear_errors();
    auto seeds = t.seeds();
    EXPECT_TRUE(testing_support::errors().empty()) << "making the seeds";
    EXPECT_FALSE(seeds.empty());
    for (size_t i = 0; i < seeds.size(); ++i) {
      testing_support::clear_errors();
      EXPECT_EQ(t.run(seeds[i].data(), seeds[i].size()), 1) << "seed " << i;
      EXPECT_TRUE(testing_support::errors().empty()) << "seed " << i;
    }
  }
}

// Cut seeds are refused or read without a fault (the sanitizer build checks
// the latter).  An empty input is refused by every parser; the decoders,
// which must produce the size their header states, refuse every cut; the
// other parsers may accept a cut that still holds whole records, but not all.
// Stream readers (packet links, scene text) take any prefix, the empty one
// included, as a shorter stream (a ".dtx" budget counts its missing bytes 0),
// and the gathering dispatch answers any datagram, the session, the game
// server and the lists take any run of packets and the connect texts, the
// parameter files and the expressions any text: for them only the lack of a
// fault counts.
TEST(FuzzSeeds, TruncatedSeedsAreRefusedOrParsedSafely) {
  const std::set<std::string> decoders = {"lz", "huffman", "pairs", "blocks"};
  const std::set<std::string> streams = {"netpacket", "netunrely", "netllpacket", "scene", "netgather",
                                         "netsession", "netrace", "netconnecttexts", "netserverdata", "netlists", "dtx",
                                         "skybin", "skytxt", "param", "expr", "template", "layout",
                                         "setupwords", "settings"};
  for (const tools::FuzzTarget& t : tools::fuzz_targets()) {
    SCOPED_TRACE(t.name);
    const bool stream = streams.count(t.name) != 0;
    int cuts = 0, accepted = 0;
    for (const auto& seed : t.seeds()) {
      const int empty = t.run(seed.data(), 0);
      if (!stream) {
        EXPECT_EQ(empty, 0);
      }
      for (size_t cut = 1; cut < seed.size(); cut += 1 + seed.size() / 50) {
        ++cuts;
        accepted += t.run(seed.data(), cut);
      }
    }
    ASSERT_GT(cuts, 0);
    if (decoders.count(t.name)) {
      EXPECT_EQ(accepted, 0);
    } else if (!stream) {
      EXPECT_LT(accepted, cuts);
    }
  }
  testing_support::clear_errors();
}

// A target's run leaves the data roots as it found them, unset or on another
// folder: a tool that later opens a file by its path (or a test after it)
// must not find the names resolved against a target's sample folder.
TEST(FuzzSeeds, EveryTargetLeavesTheDataRootsAsItFoundThem) {
  for (const char* before : {"", "/tmp/corvane-roots-kept/"}) {
    SCOPED_TRACE(before);
    for (const tools::FuzzTarget& t : tools::fuzz_targets()) {
      SCOPED_TRACE(t.name);
      if (*before) DataPaths_SetRoots(before, "");
      else DataPaths_Shutdown();
      const auto seeds = t.seeds();
      if (!seeds.empty()) t.run(seeds.front().data(), seeds.front().size());
      ASSERT_EQ(DataPaths_RootsSet(), *before != 0);
      if (*before) {
        EXPECT_EQ(std::string(DataPath_InstallRoot()), before);
      }
    }
  }
  DataPaths_Shutdown();
  testing_support::clear_errors();
}
