// The whole program's race on the sample farmland circuit (FE=0, LOCKSIM=1,
// the car alone), its car steered by the test at the objects placed near
// the start line: first into the cones on the road, then along the verge
// into the sign board.  A cone is a prop vehicle: the car knocks it off its
// rest place.  The board is a solid box: it takes most of the car's speed.
// The objects have faces to draw.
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
#include "game/common/world/world_bundle.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/trackgen.h"

namespace {

struct Drive {
  Vec3 cone, sign, signAlong;  // the middle cone, the board and the road's direction there
  bool hitCone = false;        // the middle cone left its rest place
  float coneMoved = 0;
  int32_t coneTick = -1;
  float arriving = 0;          // the car's fastest 15 to 5 m before the board
  float atBoard = 1e9f;        // and its slowest from 3 m before it to 2 m past it
  bool past = false;           // the car's middle came 10 m past the board
  int drawn = -1;              // the loaded world's cones, board and barrier with drawn lists
  int solidCones = 0;          // cones whose collision piece has geometry
};
Drive gDrive;

// Counts the placed cones, board and barrier of the loaded world that have
// lists to draw (their first level of detail), and the cones that would be
// solid faces too.
void CountDrawnObjects() {
  BWorld* world = BWorld_Get();
  if (!world || !world->Loaded() || !world->instanceBundle) return;
  WInstanceBundle* b = world->instanceBundle;
  gDrive.drawn = 0;
  for (uint32_t i = 0; i < b->Count(); ++i) {
    ArticleBase base;
    ArticlePiece lod, solid;
    const UDataEntry* art = b->Article(i);
    if (!art || !Article_ReadBase(art, &base)) continue;
    if (base.objectId != ObjectId("CONE") && base.objectId != ObjectId("SIGN") && base.objectId != ObjectId("BARR"))
      continue;
    if (Article_ReadPiece(art, 0, &lod) && lod.hasGeometry && lod.endList > lod.firstList) ++gDrive.drawn;
    if (base.objectId == ObjectId("CONE") && Article_ReadPiece(art, base.collisionPiece, &solid) &&
        solid.hasGeometry)
      ++gDrive.solidCones;
  }
}

// The car number of the prop vehicle resting nearest to `p`.
Car_tObj* PropAt(const Vec3& p) {
  Car_tObj* best = nullptr;
  float bestD = 2.0f;
  for (int32_t n = gGameSetup.numCars; n < Car_Count(); ++n) {
    Car_tObj* c = Car_Get(n);
    if (!c) continue;
    const float d = std::hypot(c->position.x - p.x, c->position.z - p.z);
    if (d < bestD) best = c, bestD = d;
  }
  return best;
}

Car_tObj* gCone = nullptr;
constexpr int32_t kLastTick = kCountdownOverTick + 30 * 64;

uint64_t Steer(int32_t, ControlState frames[2]) {
  frames[1] = ControlState{};
  frames[0] = ControlState{};
  if (gRace.tick > kLastTick) return kActionExit;
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!car) return 0;
  if (gDrive.drawn < 0) CountDrawnObjects();
  if (!gCone) gCone = PropAt(gDrive.cone);
  if (gCone && !gDrive.hitCone) {
    gDrive.coneMoved = std::hypot(gCone->position.x - gDrive.cone.x, gCone->position.z - gDrive.cone.z);
    if (gDrive.coneMoved > 0.5f) gDrive.hitCone = true, gDrive.coneTick = gRace.tick;
  }
  // Aim at the cone until it is hit, then at the board.
  const Vec3 target = gDrive.hitCone ? gDrive.sign : gDrive.cone;
  const Vec3 ahead = CarRow(car->body, 2);
  const float tx = target.x - car->position.x, tz = target.z - car->position.z;
  const float cross = ahead.z * tx - ahead.x * tz, dot = ahead.x * tx + ahead.z * tz;
  const float angle = std::atan2(cross, dot);  // positive: the target is to the right
  const float speed = std::hypot(car->velocity.x, car->velocity.z);
  frames[0].steering = static_cast<int8_t>(std::clamp(angle * 150.0f, -127.0f, 127.0f));
  frames[0].throttle = speed < 22.0f ? 127 : 0;
  if (gDrive.hitCone) {
    const float past = (car->position.x - gDrive.sign.x) * gDrive.signAlong.x +
                       (car->position.z - gDrive.sign.z) * gDrive.signAlong.z;
    if (past > -15.0f && past < -5.0f) gDrive.arriving = std::max(gDrive.arriving, speed);
    if (past > -3.0f && past < 2.0f) gDrive.atBoard = std::min(gDrive.atBoard, speed);
    if (past > 10.0f) gDrive.past = true;
  }
  return gDrive.past ? kActionExit : 0;
}

TEST(ProgramObjects, TheCarKnocksAConeAndStopsAtTheBoard) {
  TrackGenModel farmland;
  ASSERT_TRUE(TrackGen_Make("farmland", &farmland));
  // Templates 0-1, cones 2-4, the board 5, the barrier 6.
  ASSERT_GE(farmland.placedObjects.size(), 7u);
  gDrive = Drive{};
  gCone = nullptr;
  gDrive.cone = farmland.placedObjects[3].placement.translation;
  gDrive.sign = farmland.placedObjects[5].placement.translation;
  // The road's direction at the board: from the cones towards it.
  const Vec3 along{gDrive.sign.x - gDrive.cone.x, 0, gDrive.sign.z - gDrive.cone.z};
  const float len = std::hypot(along.x, along.z);
  ASSERT_GT(len, 1.0f);
  gDrive.signAlong = Vec3{along.x / len, 0, along.z / len};

  testing_support::SampleRace race;
  race.tag = "objects";
  race.words = {"FE=0", "LOCKSIM=1", "NUMCARS=1"};
  race.feLines = "TRACK_NAME = farmland\n";
  race.script = &Steer;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);

  // The three cones, the board and the barrier are drawn, the cones as the
  // prop vehicles move them (not as solid faces at their rest place).
  EXPECT_EQ(gDrive.drawn, 5);
  EXPECT_EQ(gDrive.solidCones, 0);
  EXPECT_TRUE(gDrive.hitCone) << "the cone moved " << gDrive.coneMoved << " m";
  EXPECT_GT(gDrive.arriving, 15.0f) << "the car never drove at the board";
  // The board takes most of the car's speed (a car pressed on at it creeps
  // through the thin board later: a push deeper than an eighth of the
  // car's speed is not taken).
  EXPECT_LT(gDrive.atBoard, 0.5f * gDrive.arriving);
}

}  // namespace
