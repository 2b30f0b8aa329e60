// The whole program's race from the sample folder's patrol set-up
// (@fe_patrol: the player's car a police car, a traffic car and a computer
// police car, COPS on), the computer driving the player's car, which
// speeds.  A police car of the player's own is a cop in play: its speeding
// is an offence from the end of the countdown, before the computer police
// car has come into play, and that car, once in play, chases it.
#include <gtest/gtest.h>

#include <string>

#include "game/common/ai/ai_high.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "tests/common/sample_race_run.h"

namespace {

constexpr int32_t kPlayer = 0, kCop = 3;

struct Watch {
  uint32_t playerKind = 0;
  int32_t offenceTick = -1;     // the player's first offence
  int32_t copInPlayTick = -1;   // the computer police car first out of its waiting state
  int32_t chaseTick = -1;       // its first chase
  int32_t chased = -1;          // the car number it chased
};
Watch gWatch;

uint64_t Watching(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gWatch.chaseTick >= 0 || gRace.tick > kCountdownOverTick + 40 * 64) return kActionExit;
  const Car_tObj* player = Car_Get(kPlayer);
  const AIHigh_Player* perp = dynamic_cast<const AIHigh_Player*>(AIHigh_Get(kPlayer));
  const AIHigh_Cop* cop = dynamic_cast<const AIHigh_Cop*>(AIHigh_Get(kCop));
  if (!player || !perp || !cop) return 0;
  gWatch.playerKind = static_cast<uint32_t>(player->kind);
  if (perp->offence != 0 && gWatch.offenceTick < 0) gWatch.offenceTick = gRace.tick;
  if (cop->mission >= 2 && gWatch.copInPlayTick < 0) gWatch.copInPlayTick = gRace.tick;
  if (cop->mission == 4) {
    gWatch.chaseTick = gRace.tick;
    gWatch.chased = cop->pursued && cop->pursued->car ? cop->pursued->car->carNumber : -1;
  }
  return 0;
}

TEST(PatrolRace, ThePlayersPoliceCarCountsAsACopInPlay) {
  gWatch = Watch{};
  testing_support::SampleRace race;
  race.tag = "patrol";
  race.words = {"FE=0", "@fe_patrol", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  race.script = &Watching;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);

  EXPECT_TRUE(gWatch.playerKind & kCarHumanCop) << "the player's car is no police car";
  ASSERT_GE(gWatch.offenceTick, 0) << "the player's speeding was never an offence";
  ASSERT_GE(gWatch.copInPlayTick, 0) << "the computer police car never came into play";
  // The offence came with no computer police car in play.
  EXPECT_LT(gWatch.offenceTick, gWatch.copInPlayTick);
  ASSERT_GE(gWatch.chaseTick, 0) << "the computer police car never gave chase";
  EXPECT_EQ(gWatch.chased, kPlayer);
}

}  // namespace
