#include "frontend/common/cars/fe_personality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/math_rand.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/list_writer.h"

namespace {

int64_t gNow = 1000;
int64_t FakeClock() { return gNow; }

class PersonalityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Personalities_SetClock(&FakeClock);
    const std::vector<uint8_t> b = tools::ListWriter_PersonalityBytes(tools::ListWriter_SamplePersonalities());
    Personalities_LoadBytes(b.data(), b.size());
    testing_support::clear_errors();
  }
  void TearDown() override {
    Personalities_Free();
    Personalities_SetClock(nullptr);
    CarData_ClearFolders();
  }
};

}  // namespace

// The listgen personalities: ids 40..48, three of each class 0..2.
TEST_F(PersonalityTest, LoadsFromTheListFolderAndLooksUp) {
  testing_support::TempDir dir("per");
  ASSERT_TRUE(tools::ListWriter_WriteFolder(dir.str()));
  CarData_SetFolder(kCarDataLists, dir.slash().c_str());
  Personalities_Load();
  ASSERT_EQ(Personalities_Count(), 9);
  EXPECT_EQ(Personalities_GetById(44)->skillMedium, 86 * (65536 / 100));  // 0.86 in 16.16
  EXPECT_EQ(Personalities_GetById(44)->personalityClass, 1);
  EXPECT_EQ(Personalities_GetNameId(48), 7008);
  // An id no record has: the empty name text and the first record's skills.
  EXPECT_EQ(Personalities_GetNameId(0), 0);
  EXPECT_EQ(Personalities_GetById(0)->id, 40);
  Personalities_LoadBytes(nullptr, 0);
  EXPECT_EQ(Personalities_GetById(40), nullptr);
}

// Picks are distinct and of the class; a class that runs out gives fewer;
// the same second gives the same order; the shared generator is untouched.
TEST_F(PersonalityTest, PickingByClassWithItsOwnGenerator) {
  MATH_srand(77);
  const uint32_t first = MATH_rand();
  MATH_srand(77);

  const std::vector<int16_t> picked = Personalities_PickRandom(3, 1);
  EXPECT_EQ(std::set<int16_t>(picked.begin(), picked.end()), (std::set<int16_t>{43, 44, 45}));
  EXPECT_EQ(Personalities_PickRandom(3, 1), picked);  // the same second
  EXPECT_EQ(MATH_rand(), first);

  EXPECT_EQ(Personalities_PickRandom(5, 2).size(), 3u);
  EXPECT_TRUE(Personalities_PickRandom(2, 7).empty());
  const std::vector<int16_t> any = Personalities_PickRandom(9, -1);
  EXPECT_EQ(std::set<int16_t>(any.begin(), any.end()).size(), 9u);

  // Other seconds give other orders (the generator is seeded from the clock).
  std::set<std::vector<int16_t>> orders;
  for (gNow = 0; gNow < 20; ++gNow) orders.insert(Personalities_PickRandom(3, 0));
  EXPECT_GT(orders.size(), 1u);
}

// The "Personalities" module restores the picked list in its order; hostile
// counts are refused.
TEST_F(PersonalityTest, ModuleRoundTripAndHostileCounts) {
  const std::vector<int16_t> picked = Personalities_PickRandom(4, -1);
  ByteWriter w;
  Personalities_Save(w);
  ASSERT_EQ(w.size(), 4u + 2 * 4);
  Personalities_PickRandom(1, 0);
  ByteReader r(w.buffer().data(), w.size());
  ASSERT_TRUE(Personalities_LoadModule(r));
  EXPECT_EQ(Personalities_Picked(), picked);
  ByteWriter again;
  Personalities_Save(again);
  EXPECT_EQ(again.buffer(), w.buffer());

  const std::vector<std::vector<uint8_t>> hostile = {
      {5, 0, 0, 0, 1, 0},           // more ids than bytes
      {0xFF, 0xFF, 0xFF, 0x7F},     // huge
      {0xFE, 0xFF, 0xFF, 0xFF},     // negative
      {1, 0},                       // cut count
  };
  for (const auto& b : hostile) {
    testing_support::clear_errors();
    ByteReader h(b.data(), b.size());
    EXPECT_FALSE(Personalities_LoadModule(h));
    EXPECT_EQ(Personalities_Picked(), picked);  // as it was
    EXPECT_TRUE(testing_support::error_contains("Personalities_LoadModule"));
  }
}
