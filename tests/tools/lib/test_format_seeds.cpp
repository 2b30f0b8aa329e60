// The fuzzing seeds our writers make go once through the parser entries the
// fuzz targets call, whole and damaged (every prefix, every byte flipped).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiln/cmn/loc.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tools/lib/banks_fuzz.h"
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

TEST(FormatSeeds, FuzzEntriesAcceptEverySeed) {
  for (const auto& seed : BANKS_locseeds()) EXPECT_EQ(BANKS_fuzzloc(seed.data(), seed.size()), 1);
  for (const auto& seed : BANKS_crpseeds()) EXPECT_EQ(BANKS_fuzzcrp(seed.data(), seed.size()), 1);
  // Damaged seeds go through without a fault (refused or not).
  for (const auto& seed : BANKS_crpseeds()) {
    for (size_t i = 0; i < seed.size(); i += 3) {
      auto bad = seed;
      bad[i] ^= 0xFF;
      BANKS_fuzzcrp(bad.data(), bad.size());
      BANKS_fuzzcrp(seed.data(), i);
    }
  }
  testing_support::clear_errors();
}

TEST(FormatSeeds, BanksReadWholeAndSurviveDamage) {
  auto banks = LocWriter_SampleBanks();
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_EQ(read_bank(banks[0]), 3 + 4 + 1);
  EXPECT_EQ(read_bank(banks[1], 0x10000), 3 + 2);  // ids 7, 0x100 and 0xFFFF
  for (const auto& seed : banks) {
    for (size_t n = 0; n < seed.size(); ++n)
      read_bank(std::vector<uint8_t>(seed.begin(), seed.begin() + n));
    for (size_t i = 0; i < seed.size(); ++i) {
      auto bad = seed;
      bad[i] ^= 0xA5;
      read_bank(bad);
    }
  }
}

TEST(FormatSeeds, PacksLoadWholeAndSurviveDamage) {
  auto packs = CrpWriter_SamplePacks();
  ASSERT_EQ(packs.size(), 3u);
  for (const auto& seed : packs) {
    UDataFile f;
    ASSERT_TRUE(f.LoadFromMemory(seed.data(), seed.size(), true));
    EXPECT_GE(walk(f.Root()), 1);
    int accepted = 0;
    for (size_t n = 0; n < seed.size(); ++n) {
      UDataFile g;
      if (g.LoadFromMemory(seed.data(), n, true)) accepted += walk(g.Root()) > 0;
    }
    for (size_t i = 0; i < seed.size(); ++i) {
      auto bad = seed;
      bad[i] ^= 0xA5;
      UDataFile g;
      if (g.LoadFromMemory(bad.data(), bad.size(), true)) walk(g.Root());
    }
    (void)accepted;
  }
  testing_support::clear_errors();
}
