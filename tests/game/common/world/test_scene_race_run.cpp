// The whole program's race on the sample stadium (FE=0, LOCKSIM=1, the car
// alone), its car driven by the test down the start straight to the first
// bend.  The loaded scene holds the track's chevron boards (geometry
// elements placing the switchable "ARRW" object in the world's scene
// bundle) and the lamp's steam (a particle element); the boards stand
// hidden until the car crosses the scene-object gate before the first
// bend, which shows that bend's board and leaves the other hidden.  The
// knoll and the barn beyond the straight are the world's mid-ground
// articles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/bworld.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/world_bundle.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/trackgen.h"

namespace {

struct Watch {
  TrackGenModel track;
  bool seen = false;            // the loaded world was looked at
  int geometry = 0, particles = 0;
  int slots = 0, triggerable = 0;
  std::vector<bool> hiddenAtStart;
  std::vector<uint32_t> midGroundFlags;
  int32_t node = 0;             // the car's nearest path node
  int32_t shownAt = -1;         // the node the car was at when board 0 was first shown
  bool otherShown = false;      // board 1 was shown at any time
  Vec3 shownPlace{};            // where board 0's slot stood when shown
};
Watch gRun;
constexpr int32_t kLastTick = kCountdownOverTick + 40 * 64;

void Look(const BWorld& w) {
  for (CSceneElem* e : Scene_GetElements()) {
    if (dynamic_cast<CGeomElem*>(e)) ++gRun.geometry;
    if (dynamic_cast<CParticleElem*>(e)) ++gRun.particles;
  }
  const WSceneBundle* scene = w.sceneBundle;
  gRun.slots = scene->placed;
  for (int s = 0; s < scene->placed; ++s) {
    const Placement& p = scene->placements[static_cast<size_t>(s)];
    gRun.triggerable += p.triggerable ? 1 : 0;
    gRun.hiddenAtStart.push_back(WSceneBundle::Hidden(p));
  }
  for (WWorldBundle* b : w.Bundles())
    if (auto* mid = dynamic_cast<WMidGroundBundle*>(b))
      for (const BundleArticle& a : mid->articles) gRun.midGroundFlags.push_back(a.flags & 0x400020u);
  gRun.seen = true;
}

uint64_t Drive(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kLastTick) return kActionExit;
  const BWorld* w = BWorld_Get();
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!w || !w->Loaded() || !w->sceneBundle || !car) return 0;
  if (!gRun.seen) Look(*w);
  // The nearest node of the start straight and the first bend.
  const std::vector<SimPathNode>& nodes = gRun.track.nodes;
  float best = 1e30f;
  for (int32_t i = 0; i < 130 && i < static_cast<int32_t>(nodes.size()); ++i) {
    const Vec3 d = nodes[static_cast<size_t>(i)].position - car->position;
    if (d.x * d.x + d.z * d.z < best) best = d.x * d.x + d.z * d.z, gRun.node = i;
  }
  const std::vector<Placement>& slots = w->sceneBundle->placements;
  if (w->sceneBundle->placed >= 2) {
    if (gRun.shownAt < 0 && !WSceneBundle::Hidden(slots[0])) {
      gRun.shownAt = gRun.node;
      gRun.shownPlace = slots[0].position;
    }
    gRun.otherShown = gRun.otherShown || !WSceneBundle::Hidden(slots[1]);
  }
  // Steer at the centre line five nodes ahead, at most 30 m/s.
  const Vec3 target = nodes[static_cast<size_t>(gRun.node + 5)].position;
  const Vec3 ahead = CarRow(car->body, 2);
  const float tx = target.x - car->position.x, tz = target.z - car->position.z;
  const float angle = std::atan2(ahead.z * tx - ahead.x * tz, ahead.x * tx + ahead.z * tz);
  frames[0].steering = static_cast<int8_t>(std::clamp(angle * 150.0f, -127.0f, 127.0f));
  frames[0].throttle = std::hypot(car->velocity.x, car->velocity.z) < 30.0f ? 127 : 0;
  const int32_t board = gRun.track.boardNodes.empty() ? 0 : gRun.track.boardNodes[0];
  return gRun.node > board + 3 ? kActionExit : 0;
}

TEST(ProgramScene, ChevronBoardAppearsAtItsGateAndTheMidGroundIsFiled) {
  gRun = Watch{};
  ASSERT_TRUE(TrackGen_Make("stadium", &gRun.track));
  // A board before each of the two bends.
  ASSERT_EQ(gRun.track.boardNodes.size(), 2u);
  const int32_t board = gRun.track.boardNodes[0];
  const int32_t gate = board - TrackGenModel::kBoardLead;

  testing_support::SampleRace race;
  race.tag = "scene";
  race.words = {"FE=0", "LOCKSIM=1", "DRIVER=record", "NUMCARS=1"};
  race.script = &Drive;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);

  ASSERT_TRUE(gRun.seen);
  EXPECT_EQ(gRun.geometry, 2);
  EXPECT_EQ(gRun.particles, 1);
  // Both boards are placed in the scene bundle, switchable, and hidden.
  EXPECT_EQ(gRun.slots, 2);
  EXPECT_EQ(gRun.triggerable, 2);
  EXPECT_EQ(gRun.hiddenAtStart, (std::vector<bool>{true, true}));
  // The first board appears as the car crosses its gate, where the geometry
  // element put it on the verge; the second stays hidden.
  EXPECT_GE(gRun.shownAt, gate - 1);
  EXPECT_LE(gRun.shownAt, gate + 1);
  const SimPathNode& at = gRun.track.nodes[static_cast<size_t>(board)];
  const Vec3 verge = at.position + at.right * TrackGenModel::kVergeOffset;
  EXPECT_NEAR(gRun.shownPlace.x, verge.x, 0.01f);
  EXPECT_NEAR(gRun.shownPlace.z, verge.z, 0.01f);
  EXPECT_NEAR(gRun.shownPlace.y, verge.y, 0.01f);
  EXPECT_FALSE(gRun.otherShown);
  // The knoll (near mid-ground) and the barn (far) are the mid-ground
  // bundle's, with their drawing distances' flag words.
  EXPECT_EQ(gRun.midGroundFlags, (std::vector<uint32_t>{0x400000u, 0x20u}));
}

}  // namespace
