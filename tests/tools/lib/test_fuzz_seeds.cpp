#include <gtest/gtest.h>

#include "tests/common/error_capture.h"
#include "tools/lib/fuzz_targets.h"

// The seed corpus of every fuzz target goes once through the same entry the
// fuzzer calls, and each seed is accepted: the writers and the parsers agree.
TEST(FuzzSeeds, EverySeedPassesItsTargetsParser) {
  ASSERT_FALSE(tools::fuzz_targets().empty());
  for (const tools::FuzzTarget& t : tools::fuzz_targets()) {
    auto seeds = t.seeds();
    SCOPED_TRACE(t.name);
    EXPECT_FALSE(seeds.empty());
    for (size_t i = 0; i < seeds.size(); ++i) {
      testing_support::clear_errors();
      EXPECT_EQ(t.run(seeds[i].data(), seeds[i].size()), 1) << "seed " << i;
      EXPECT_TRUE(testing_support::errors().empty()) << "seed " << i;
    }
  }
}

TEST(FuzzSeeds, TruncatedSeedsAreRefusedOrParsedSafely) {
  for (const tools::FuzzTarget& t : tools::fuzz_targets()) {
    SCOPED_TRACE(t.name);
    for (const auto& seed : t.seeds())
      for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 50) t.run(seed.data(), cut);
  }
}
