#include "frontend/common/cars/fe_cheats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/lib/cheat_writer.h"

namespace {

class CheatCodesTest : public ::testing::Test {
 protected:
  void SetUp() override { FECheatCodes_Reset(); }
  void TearDown() override { FECheatCodes_Reset(); }
  std::vector<int32_t> sounds;
  bool Enter(const char* text) {
    return FECheatCodes_Enter(text, [this](int32_t s) { sounds.push_back(s); });
  }
};

}  // namespace

// The stored table is the writer's scrambling of the plain codes, in the
// bit order 0, 1, 3, 6, 8, 5, 7, and holds no code as plain bytes.
TEST_F(CheatCodesTest, StoredTableIsTheScrambledPlainCodes) {
  const std::vector<CheatCodeRow> written = tools::CheatWriter_Rows(tools::CheatWriter_PlainCodes());
  const auto& table = FECheatCodes_Table();
  ASSERT_EQ(written.size(), table.size());
  const int32_t bits[] = {0, 1, 3, 6, 8, 5, 7};
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].scrambled, written[i].scrambled);
    EXPECT_EQ(table[i].bit, bits[i]);
    const CheatCode plain = FECheatCodes_Pad(tools::CheatWriter_PlainCodes()[i].text);
    EXPECT_NE(table[i].scrambled, plain);
  }
}

// The scrambling moves single bits between bytes and loses none: each of
// the 64 one-bit codes maps to a distinct one-bit code.
TEST_F(CheatCodesTest, ScrambleIsABitPermutationAcrossBytes) {
  uint64_t seen = 0;
  int moved = 0;
  for (int i = 0; i < 64; ++i) {
    CheatCode one{};
    one[i / 8] = static_cast<uint8_t>(1u << (i % 8));
    const CheatCode out = FECheatCodes_Scramble(one);
    int ones = 0, at = -1;
    for (int b = 0; b < 64; ++b)
      if ((out[b / 8] >> (b % 8)) & 1) {
        ++ones;
        at = b;
      }
    ASSERT_EQ(ones, 1) << i;
    EXPECT_FALSE((seen >> at) & 1) << i;
    seen |= uint64_t{1} << at;
    if (at / 8 != i / 8) ++moved;
  }
  EXPECT_GT(moved, 48);
}

// Each code sets its own bit and plays sound 12; short codes match only
// zero-padded, long text counts by its first 8 characters; bits stay set.
TEST_F(CheatCodesTest, CodesSetTheirBitsAndBitsStay) {
  const struct {
    const char* text;
    bool code;
    int32_t bit;
  } cases[] = {
      {"MINIME", true, kCheatTinyCar},        // 6 characters, zero-padded
      {"MINIME ", false, -1},                 // padded with a space: another code
      {"MINIM", false, -1},
      {"minime", false, -1},
      {"SIDEWAYSXYZ", true, kCheatRally},     // the first 8 characters count
      {"SIDEWAY", false, -1},
      {"SIRENS", true, kCheatCops},
      {"", false, -1},
      {nullptr, false, -1},
      {"ONEMODEL", true, kCheatFixedSpec},
      {"THANKYOU", true, kCheatCreditsLine},
      {"LEADFOOT", true, kCheatHeavy},
      {"DEMOLISH", true, kCheatDerby},
      {"MINIME", true, kCheatTinyCar},        // again: nothing new but the sound
  };
  uint32_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    sounds.clear();
    EXPECT_EQ(Enter(c.text), c.code);
    EXPECT_EQ(sounds, c.code ? std::vector<int32_t>{kCheatSound} : std::vector<int32_t>{});
    if (c.code) expected |= 1u << c.bit;
    for (int32_t b = 0; b < 32; ++b) EXPECT_EQ(FECheatCodes_IsActive(b), ((expected >> b) & 1) != 0) << b;
  }
  EXPECT_FALSE(FECheatCodes_IsActive(kCheatGlassCar));  // no row sets it
  EXPECT_FALSE(FECheatCodes_IsActive(-1));
  EXPECT_FALSE(FECheatCodes_IsActive(40));
}
