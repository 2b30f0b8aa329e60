// The whole program's race on the stadium, headless with the computer
// driving the first car through the recording driver: the lamps' glass,
// translucent, asks its batch for depth order, so the batches that draw it
// are sorted while lamps are in view.  Nothing else the sample data draws
// asks for a sort.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "library/bmgl2/include/depthsort.h"
#include "tests/common/sample_race_run.h"

namespace {

uint64_t gSortsAtStart = 0, gSortsAtEnd = 0;
bool gStarted = false;

// Stops once a sorted batch was drawn, or 40 seconds into the race.
uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (!gStarted) {
    gStarted = true;
    gSortsAtStart = RenderControl_SortedBatches();
  }
  gSortsAtEnd = RenderControl_SortedBatches();
  if (gSortsAtEnd > gSortsAtStart || gRace.tick > kCountdownOverTick + 40 * 64) return kActionExit;
  return 0;
}

TEST(LampGlassRace, TheGlassIsDrawnInDepthOrder) {
  gStarted = false;
  gSortsAtStart = gSortsAtEnd = 0;
  testing_support::SampleRace race;
  race.tag = "lampglass";
  race.words = {"FE=0", "LOCKSIM=1", "CAR[0].AIDRIVE=1", "DRIVER=record"};
  race.script = &Script;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  ASSERT_TRUE(gStarted);
  EXPECT_GT(gSortsAtEnd, gSortsAtStart) << "no batch was sorted in 40 seconds of racing past the lamps";
}

}  // namespace
