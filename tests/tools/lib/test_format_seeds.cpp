// The sample banks and packs our writers make (also the fuzzing seeds) read
// whole, and every prefix and every byte-flipped copy is refused or read
// without a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kiln/cmn/loc.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/loc_writer.h"

namespace {

// Reads every string of every language; returns how many were found.
int read_bank(std::vector<uint8_t> bytes, int32_t numbers = 300) {
  LocStringBank bank;
  if (!LOC_open(&bank, bytes.data(), bytes.size())) return -1;
  int found = 0;
  for (int32_t l = 0; l < LOC_getstate(&bank, 1); ++l) {
    LOC_setstate(&bank, 0, l);
    for (int32_t i = 0; i <= LOC_getstate(&bank, 2) + numbers; ++i) {
      const char* s = LOC_getstring(&bank, i);
      if (s) found += std::strlen(s) < bytes.size();
    }
  }
  return found;
}

int walk(const UDataEntry* node) {
  int n = 1;
  for (const UDataEntry* it = node->Items(); it && it < node->ItemsEnd(); ++it) {
    if (it->DataSize()) n += it->ItemData()[it->DataSize() - 1] == 0;
    EXPECT_NE(node->FindItem(it->Tag()), node->ItemsEnd());
  }
  for (const UDataEntry* c = node->Children(); c && c < node->ChildrenEnd(); ++c)
    n += walk(c);
  return n;
}

}  // namespace

TEST(FormatSeeds, BanksReadWholeAndSurviveDamage) {
  auto banks = LocWriter_SampleBanks();
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_EQ(read_bank(banks[0]), 3 + 4 + 1);
  EXPECT_EQ(read_bank(banks[1], 0x10000), 3 + 2);  // ids 7, 0x100 and 0xFFFF
  // A cut bank is refused or reads no more strings than the whole one; a
  // damaged one may read anything, but never outside its bytes.
  const int whole[2] = {read_bank(banks[0]), read_bank(banks[1])};
  for (size_t b = 0; b < banks.size(); ++b) {
    const auto& seed = banks[b];
    int refused = 0;
    for (size_t n = 0; n < seed.size(); ++n) {
      const int found = read_bank(std::vector<uint8_t>(seed.begin(), seed.begin() + n));
      refused += found < 0;
      EXPECT_LE(found, whole[b]) << "cut at " << n;
    }
    EXPECT_GT(refused, 0);
    for (size_t i = 0; i < seed.size(); ++i) {
      auto bad = seed;
      bad[i] ^= 0xA5;
      read_bank(bad);
    }
  }
  testing_support::clear_errors();
}

TEST(FormatSeeds, PacksLoadWholeAndSurviveDamage) {
  auto packs = CrpWriter_SamplePacks();
  ASSERT_EQ(packs.size(), 3u);
  for (const auto& seed : packs) {
    UDataFile f;
    ASSERT_TRUE(f.LoadFromMemory(seed.data(), seed.size(), true));
    EXPECT_GE(walk(f.Root()), 1);
    // A cut that loses data the header promised is refused; only the end's
    // alignment padding (under 16 bytes) may go, and then the same tree
    // loads.  Each cut is an exact-size copy, so reading past it is caught.
    const int nodes = walk(f.Root());
    size_t first_accepted = seed.size();
    for (size_t n = 0; n < seed.size(); ++n) {
      const std::vector<uint8_t> cut(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n));
      UDataFile g;
      if (!g.LoadFromMemory(cut.data(), cut.size(), true)) continue;
      first_accepted = std::min(first_accepted, n);
      EXPECT_EQ(walk(g.Root()), nodes) << "cut at " << n;
    }
    EXPECT_GT(first_accepted + 16, seed.size());
    for (size_t i = 0; i < seed.size(); ++i) {
      auto bad = seed;
      bad[i] ^= 0xA5;
      UDataFile g;
      if (g.LoadFromMemory(bad.data(), bad.size(), true)) walk(g.Root());
    }
  }
  testing_support::clear_errors();
}
