// The wrong-way sign in the whole program: the sample race (headless,
// LOCKSIM, the software driver, 640 x 480), the local car driven by a
// control script that keeps it facing the race's way and holds the
// throttle.  Backing up the track in reverse gear, against the race, the
// sign blinks at the display's centre (its amber brackets on the frame, a
// second on and half a second off); driven forward, the race's way, the
// sign never shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_wrong_way.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "tests/common/sample_race_run.h"
#include "tests/game/common/render/shown_pixels.h"

namespace {

constexpr int32_t kEndTick = 448 + 30 * 64;

struct Poll {
  int32_t tick = 0;
  float along = 0;       // the car's speed along the race's direction, m/s
  bool drawn = false;    // the manager drew the sign for this frame
  bool shown = false;    // ... in its "on" half of the blink
  bool amber = false;    // the frame shows a bracket's amber at its corner
};
std::vector<Poll> gPolls;
int32_t gWay = 1;  // +1 the race's way, -1 against it

bool Amber(const shownpixels::Rgb& p) { return p.r >= 220 && p.g >= 150 && p.g <= 200 && p.b <= 60; }

// Keeps the car facing the race's way along the path at its node, and
// drives it at full throttle: forward (gWay 1), or backward in reverse gear
// (gWay -1: the two shifts down from first to reverse, then the steering
// turned about, as a car backing up steers).
uint64_t Drive(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kEndTick) return kActionExit;
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  const SimPath* path = SimPath_Get();
  if (!car || !path || !gRace.countdownOver) return 0;
  const int32_t node = car->locator.node;
  if (node < 0 || node >= int32_t(path->nodes.size())) return 0;
  const Vec3 race = path->nodes[size_t(node)].forward;
  const Vec3 right = V3(car->body.m[0], car->body.m[1], car->body.m[2]);
  const float steer = std::clamp(Dot(race, right) * 3.0f, -1.0f, 1.0f) * float(gWay);
  frames[0].steering = int8_t(std::lround(steer * 63.0f));
  frames[0].throttle = 127;
  if (gWay < 0 && car->gear > 0 && poll % 8 == 0) frames[0].action = uint8_t(3 << 3);  // shift down
  Poll p;
  p.tick = gRace.tick;
  p.along = Dot(car->velocity, race);
  auto* sign = dynamic_cast<HWrongWay*>(HudManager_Overlay(HudSlot::WrongWay));
  if (sign) {
    // The frame on show was drawn at the tick before this poll or at it.
    p.drawn = sign->LastTick() > 448 && gRace.tick - sign->LastTick() <= 2;
    p.shown = p.drawn && sign->Shown();
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    sign->GetBrackets(&x0, &y0, &x1, &y1);
    p.amber = Amber(shownpixels::ReadPixel(x0 + 2, y0)) && Amber(shownpixels::ReadPixel(x1 - 2, y1));
  }
  gPolls.push_back(p);
  return 0;
}

void RunOnce(int32_t way) {
  gPolls.clear();
  gWay = way;
  testing_support::SampleRace race;
  race.tag = "wrongway";
  race.words = {"FE=0", "LOCKSIM=1", "SPECIALFX=0"};
  race.feLines = "NUMCARS = 1\nWIDTH = 640\nHEIGHT = 480\n";
  race.script = &Drive;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
}

TEST(HudWrongWayRun, TheSignBlinksWhileThePlayerBacksUpTheTrackAndNeverWhileDrivingOn) {
  RunOnce(-1);
  ASSERT_GT(gPolls.size(), 500u);
  // The car ran backward along the track.
  float fastest = 0;
  for (const Poll& p : gPolls) fastest = std::min(fastest, p.along);
  ASSERT_LT(fastest, -8.0f);
  // While it runs the wrong way the manager draws the sign, and the frame
  // shows the brackets whenever the sign is in its "on" half.
  int32_t wrongFast = 0, drawn = 0, amber = 0, shownTurns = 0;
  bool wasShown = false;
  for (const Poll& p : gPolls) {
    if (p.along < -3.0f) {
      ++wrongFast;
      drawn += p.drawn;
      if (p.shown) amber += p.amber;
    }
    if (p.shown && !wasShown) ++shownTurns;
    if (p.drawn) wasShown = p.shown;
    // Never while it goes the race's way.
    if (p.along > 3.0f) EXPECT_FALSE(p.drawn) << "tick " << p.tick << " at " << p.along << " m/s";
  }
  ASSERT_GT(wrongFast, 200);
  EXPECT_GT(drawn, wrongFast * 9 / 10);
  int32_t shownPolls = 0;
  for (const Poll& p : gPolls) shownPolls += p.along < -3.0f && p.shown;
  EXPECT_GT(shownPolls, 0);
  EXPECT_EQ(amber, shownPolls);
  // It blinks: on, off and on again.
  EXPECT_GE(shownTurns, 2);

  // Driven the race's way, the sign never shows.
  RunOnce(1);
  ASSERT_GT(gPolls.size(), 500u);
  float quickest = 0;
  for (const Poll& p : gPolls) {
    quickest = std::max(quickest, p.along);
    EXPECT_FALSE(p.drawn) << "tick " << p.tick;
    EXPECT_FALSE(p.amber) << "tick " << p.tick;
  }
  EXPECT_GT(quickest, 15.0f);
}

}  // namespace
