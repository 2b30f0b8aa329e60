// The 3D rooms' timing on a test clock: the turntable, the dealer row's swap
// and stall models, the track wall's turn.
#include "frontend/common/app/fe_room_logic.h"

#include <gtest/gtest.h>

#include <string>

TEST(RoomLogic, SpinTurnsOncePerPeriodAndZeroFreezes) {
  EXPECT_FLOAT_EQ(Room_SpinAngle(0.3f, 60 * 30, 60, 30.0f), 1.0f);
  EXPECT_FLOAT_EQ(Room_SpinAngle(0.3f, 60 * 15, 60, 30.0f), 0.5f);
  EXPECT_FLOAT_EQ(Room_SpinAngle(0.3f, 60 * 15, 60, 0.0f), 0.3f);
  EXPECT_FLOAT_EQ(Room_SpinAngle(0.3f, 60 * 15, 0, 30.0f), 0.3f);
}

TEST(RoomLogic, StallModelsByPlace) {
  const struct {
    int64_t n;
    int32_t count;
    const char* model;
  } cases[] = {{0, 5, "dealer2a"}, {1, 5, "dealer2b"}, {3, 5, "dealer2b"}, {4, 5, "dealer2c"},
               {5, 5, "dealer2c"}, {0, 1, "dealer2a"}, {1, 2, "dealer2c"}};
  for (const auto& c : cases) EXPECT_STREQ(Room_DealerStallModel(c.n, c.count), c.model) << c.n << "/" << c.count;
}

// A step of one slides the row over 256 ticks with input blocked; a jump of
// two or a lite machine ends the swap at the row.
TEST(RoomLogic, DealerSwapBlocksInputAndEndsOnJumpsOrLite) {
  const DealerPlacement p;
  FEDealerSwap s;
  s.Update(1000, 2);
  EXPECT_FALSE(s.Swapping());
  EXPECT_FALSE(s.InputBlocked());
  s.Update(1010, 3);  // forward by one
  EXPECT_TRUE(s.Swapping());
  EXPECT_TRUE(s.InputBlocked());
  s.Update(1010 + 64, 4);  // the accessor moves on: not read while swapping
  EXPECT_FLOAT_EQ(s.Progress(), 0.25f);
  EXPECT_EQ(s.Current(), 3);
  DealerRow r = s.Row(p, false);
  EXPECT_EQ(r.lo, -2);
  EXPECT_FLOAT_EQ(r.x0, p.x + p.xOff);                 // x waits until t = 0.4
  EXPECT_FLOAT_EQ(r.z0, p.z + (1 - 0.25f / 0.4f) * p.zOff);  // z slides first
  s.Update(1010 + 256, 4);
  EXPECT_TRUE(s.InputBlocked());  // 256 ticks: not past yet
  s.Update(1010 + 257, 4);        // ends, then 3 -> 4 starts at once
  EXPECT_EQ(s.Previous(), 3);
  EXPECT_TRUE(s.Swapping());
  s.Update(1010 + 257 + 300, 4);
  EXPECT_FALSE(s.Swapping());
  EXPECT_FALSE(s.InputBlocked());

  s.Update(2000, 2);  // a jump of two
  ASSERT_TRUE(s.Swapping());
  r = s.Row(p, false);
  EXPECT_FALSE(s.Swapping());
  EXPECT_EQ(s.Previous(), 2);
  EXPECT_FLOAT_EQ(r.x0, p.x);
  s.Update(2001, 2);
  EXPECT_FALSE(s.InputBlocked());

  s.Update(3000, 1);  // one back, on a lite machine
  ASSERT_TRUE(s.Swapping());
  s.Row(p, true);
  EXPECT_FALSE(s.Swapping());

  s.Update(4000, 2);  // one forward then read at the start of a back step
  s.Update(4000 + 257, 1);
  s.Update(4000 + 257 + 77, 1);  // t = 0.3: back by one, x slides first
  r = s.Row(p, false);
  EXPECT_EQ(r.hi, 2);
  EXPECT_FLOAT_EQ(r.x0, p.x - (1 - (77.0f / 256) / 0.6f) * p.xOff);
  EXPECT_FLOAT_EQ(r.z0, p.z - p.zOff);
}

// The wall turns a quarter per face at one turn per 350 ticks, input blocked
// until the face is reached; turning up onto face 0 ends at 1.0.
TEST(RoomLogic, WallTurnsToTheWantedFace) {
  FEWallTurn w;
  uint32_t now = 100;
  EXPECT_FALSE(w.Update(now));
  for (int face = 1; face <= 4; ++face) {
    w.Step(true);
    int frames = 0;
    while (w.Update(now += 10) && frames < 100) ++frames;
    EXPECT_EQ(w.ReachedFace(), face % 4);
    EXPECT_EQ(frames, 8) << face;  // 87.5 ticks: blocked for 8 frames of 10
  }
  EXPECT_FLOAT_EQ(w.YRot(), 1.0f);
  w.Step(false);  // down from face 0 to 3: through 0 and round
  EXPECT_TRUE(w.Update(now += 10));
  EXPECT_GT(w.YRot(), 0.9f);
  while (w.Update(now += 10)) {
  }
  EXPECT_EQ(w.ReachedFace(), 3);
  EXPECT_FLOAT_EQ(w.YRot(), 0.75f);
  w.Step(true);  // up from 3 to 0 again
  w.Update(now += 1000);
  EXPECT_FLOAT_EQ(w.YRot(), 1.0f);
}
