// Triggers against cars: the four tests, the per-tick pass, and a scripted
// car driving a lap of the generated stadium through its start, checkpoint,
// finish, camera and scene-object triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_elem.h"
#include "game/common/render/prim_draw.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_objects.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/world_collision_pack.h"
#include "game/common/world/world_race.h"
#include "game/common/world/wtree.h"
#include "support/utility/udata_file.h"
#include "tests/game/common/world/world_data_folder.h"
#include "tools/lib/scene_writer.h"
#include "tools/lib/trackgen.h"

namespace {

// A car of 2.6 m wheelbase and 1.6 m track standing at p, facing f (in
// plan), moving along f at the given speed.
void PlaceCar(Car_tObj* car, const Vec3& p, const Vec3& f, float speed) {
  const Vec3 fwd = NormaliseDiv(Vec3{f.x, 0, f.z});
  const Vec3 up{0, 1, 0};
  const Vec3 right = Cross(up, fwd);
  car->position = p;
  CarSetRow(car->body, 0, right);
  CarSetRow(car->body, 1, up);
  CarSetRow(car->body, 2, fwd);
  const Vec3 front = fwd * 1.3f, side = right * 0.8f;
  car->wheels[0].contactPoint = p + front - side;
  car->wheels[1].contactPoint = p + front + side;
  car->wheels[2].contactPoint = p - front - side;
  car->wheels[3].contactPoint = p - front + side;
  car->velocity = fwd * speed;
  car->planarSpeed = speed;
}

// A gate through the origin along z, 4 m long, the car crossing it along x.
CTriggerElem GateAtOrigin() {
  CTriggerElem t;
  t.shape = 1;
  t.SetLength(4);
  return t;
}

class TriggerTests : public ::testing::Test {
 protected:
  void SetUp() override { car = std::make_unique<Car_tObj>(); }
  std::unique_ptr<Car_tObj> car;
};

TEST_F(TriggerTests, GateNeedsTheFirstDiagonalWithinItsHeight) {
  CTriggerElem gate = GateAtOrigin();
  for (const float h : {0.0f, 3.5f, -3.5f, 4.0f, -4.0f}) {
    PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{1, 0, 0}, 10);
    car->wheels[0].contactPoint.y = h;
    car->wheels[3].contactPoint.y = h;
    EXPECT_EQ(gate.TestVolume(car.get()), std::fabs(h) <= 3.5f ? 1 : 0) << h;
  }
  // Wheel 0 high but only the second diagonal crossing: still refused.
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{1, 0, 0}, 10);
  car->wheels[0].contactPoint.y = 4;
  EXPECT_EQ(gate.TestVolume(car.get()), 0);
  // Short of the gate: no crossing.
  PlaceCar(car.get(), Vec3{2, 0, 0}, Vec3{1, 0, 0}, 10);
  EXPECT_EQ(gate.TestVolume(car.get()), 0);
  // The second diagonal alone may cross: wheel 0 moved off to the side.
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{1, 0, 0}, 10);
  car->wheels[0].contactPoint = Vec3{-0.5f, 0, 3};
  car->wheels[3].contactPoint = Vec3{-1.5f, 0, 3};
  EXPECT_EQ(gate.TestVolume(car.get()), 1);
}

TEST_F(TriggerTests, TinyCarsHaveTheirDiagonalsLengthened) {
  CTriggerElem gate = GateAtOrigin();
  GameSetupCar setup{};
  car->setup = &setup;
  // The car's diagonals end 0.2 m short of the gate line (x 0.2 .. 2.8).
  PlaceCar(car.get(), Vec3{1.5f, 0, 0}, Vec3{1, 0, 0}, 10);
  EXPECT_EQ(gate.TestVolume(car.get()), 0);
  setup.tinyCar = 1;
  EXPECT_EQ(gate.TestVolume(car.get()), 1);
}

TEST_F(TriggerTests, SphereVolumeIsStrictlyInsideItsRadius) {
  CTriggerElem s;
  s.shape = 0;
  s.radius = 1;
  s.SetPosition(5, 0, 5);
  PlaceCar(car.get(), Vec3{6, 0, 5}, Vec3{1, 0, 0}, 0);
  EXPECT_EQ(s.TestVolume(car.get()), 0);
  PlaceCar(car.get(), Vec3{5.99f, 0, 5}, Vec3{1, 0, 0}, 0);
  EXPECT_EQ(s.TestVolume(car.get()), 1);
  s.shape = 9;  // any other shape: every car is inside
  PlaceCar(car.get(), Vec3{500, 0, 5}, Vec3{1, 0, 0}, 0);
  EXPECT_EQ(s.TestVolume(car.get()), 1);
}

TEST_F(TriggerTests, FacingMovingAndSpeedWindows) {
  CTriggerElem t = GateAtOrigin();
  t.SetFacingMode(1);  // local +x
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{std::cos(0.5f), 0, std::sin(0.5f)}, 10);  // 29 degrees
  EXPECT_EQ(t.TestFacing(car.get()), 1);
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{0.5f, 0, std::sqrt(0.75f)}, 10);
  CarSetRow(car->body, 2, Vec3{0.5f, 0, std::sqrt(0.75f)});  // exactly 60 degrees
  EXPECT_EQ(t.TestFacing(car.get()), 0);
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{-1, 0, 0}, 10);
  EXPECT_EQ(t.TestFacing(car.get()), 0);
  // Facing mode 2 is local -z.
  t.SetFacingMode(2);
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{0, 0, -1}, 10);
  EXPECT_EQ(t.TestFacing(car.get()), 1);

  // A standing car moves "up": only no direction or one near up passes.
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{1, 0, 0}, 0);
  EXPECT_EQ(t.TestMoving(car.get()), 1);
  t.SetMovingMode(1);
  EXPECT_EQ(t.TestMoving(car.get()), 0);
  const float tilted[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // local +x points up
  t.SetRotation(tilted);
  EXPECT_EQ(t.TestMoving(car.get()), 1);
  t.SetRotation(Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}.m);
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{1, 0, 0.2f}, 20);
  EXPECT_EQ(t.TestMoving(car.get()), 1);

  t.minSpeed = 50;
  t.maxSpeed = 60;
  const struct {
    float speed;
    int pass;
  } speeds[] = {{49.95f, 1}, {60.05f, 1}, {49.8f, 0}, {60.2f, 0}, {55, 1}};
  for (const auto& s : speeds) {
    car->planarSpeed = s.speed;
    EXPECT_EQ(t.TestSpeed(car.get()), s.pass) << s.speed;
  }
  // TestCar is all four.
  car->planarSpeed = 55;
  PlaceCar(car.get(), Vec3{0, 0, 0}, Vec3{1, 0, 0}, 55);
  t.SetFacingMode(1);
  EXPECT_EQ(t.TestCar(car.get()), 1);
  car->planarSpeed = 70;
  EXPECT_EQ(t.TestCar(car.get()), 0);
}

// ---- the per-tick pass -----------------------------------------------------

class TickTriggers : public ::testing::Test {
 protected:
  void SetUp() override {
    Scene_Unload();
    SceneObjects_Create();
    car = std::make_unique<Car_tObj>();
    gCarLists.all[0] = car.get();
    gCarLists.allCount = 1;
  }
  void TearDown() override {
    gCarLists.all[0] = nullptr;
    gCarLists.allCount = 0;
    Scene_Unload();
    SceneObjects_Destroy();
    AppTrace_Enable(false);
  }
  std::unique_ptr<Car_tObj> car;
};

TEST_F(TickTriggers, SoundAndSceneObjectTriggersActOnTheFirstCar) {
  tools::SceneWriter w;
  CAudioElem bell;  // 0: plays when triggered
  bell.params.playMode = 1;
  bell.params.bankId = 3;
  w.Add(bell);
  CGeomElem inactive;  // 1
  inactive.objectId = 5;
  w.Add(inactive);
  CGeomElem barrier;  // 2
  barrier.active = 1;
  barrier.objectId = 6;
  barrier.SetPosition(30, 0, 0);
  w.Add(barrier);
  CGeomElem other = barrier;  // 3: another object to be hidden
  other.objectId = 7;
  w.Add(other);
  auto sphere = [](int32_t kind, float x, int32_t once) {
    CTriggerElem t;
    t.kind = kind;
    t.shape = 0;
    t.radius = 5;
    t.once = once;
    t.SetPosition(x, 0, 0);
    return t;
  };
  CTriggerElem onceSound = sphere(kTriggerSound, 0, 1);  // 4
  onceSound.audioIndex = 0;
  w.Add(onceSound);
  CTriggerElem inactiveSwitch = sphere(kTriggerSceneObject, 0, 1);  // 5
  inactiveSwitch.geomIndex = 1;
  w.Add(inactiveSwitch);
  CTriggerElem fixed = sphere(kTriggerSound, 30, 0);  // 6: no audio index
  fixed.audioIndex = 0;
  w.Add(fixed);
  CTriggerElem show = sphere(kTriggerSceneObject, 30, 0);  // 7
  show.geomIndex = 2;
  w.Add(show);
  ASSERT_TRUE(Scene_LoadText(w.Text(), 0, "tick.scn"));
  Scene_BuildTickTriggers();
  ASSERT_EQ(Scene_GetTickTriggers().size(), 4u);
  Scene_PlaceObjects();

  auto* audio = dynamic_cast<CAudioElem*>(Scene_ElementAt(0));
  auto* sound = dynamic_cast<CTriggerElem*>(Scene_ElementAt(4));
  auto* sw = dynamic_cast<CTriggerElem*>(Scene_ElementAt(5));
  PlaceCar(car.get(), Vec3{1, 0, 0}, Vec3{1, 0, 0}, 10);
  Trigger_UpdateAll();
  EXPECT_TRUE(audio->Triggered());
  EXPECT_EQ(sound->fired, 1);
  EXPECT_EQ(sw->fired, 1);  // its element is inactive, yet it has acted
  for (const auto& o : SceneObjects_Get()->Objects()) EXPECT_FALSE(o.shown);
  // A once-only trigger does not act again.
  audio->SetTriggered(0);
  Trigger_UpdateAll();
  EXPECT_FALSE(audio->Triggered());

  // At x 30 the repeating triggers act on every pass.
  PlaceCar(car.get(), Vec3{30, 0, 1}, Vec3{1, 0, 0}, 10);
  for (int pass = 0; pass < 3; ++pass) {
    audio->SetTriggered(0);
    Trigger_UpdateAll();
    EXPECT_TRUE(audio->Triggered()) << pass;
  }
  const auto& objects = SceneObjects_Get()->Objects();
  ASSERT_EQ(objects.size(), 3u);  // the three geometry elements
  EXPECT_FALSE(objects[0].shown);
  EXPECT_TRUE(objects[1].shown);
  EXPECT_FALSE(objects[2].shown);  // same place, other id

  // A sound element whose bank is none is not triggered; a checkpoint with
  // the fixed sound plays it instead.
  audio->params.bankId = -1;
  audio->SetTriggered(0);
  Trigger_UpdateAll();
  EXPECT_FALSE(audio->Triggered());
  AppTrace_Enable(true);
  AppTrace_Take();
  CTriggerElem cp;
  cp.kind = kTriggerCheckpoint;
  cp.fixedSound = 1;
  cp.audioIndex = 0;
  cp.ActivateAudio();
  EXPECT_EQ(AppTrace_Take(), std::vector<std::string>{"AudioSfx_PlayTriggerSound"});
  // The race's odd-tick call runs the pass.
  audio->params.bankId = 3;
  audio->SetTriggered(0);
  Triggers_UpdateAll();
  EXPECT_TRUE(audio->Triggered());
}

// ---- a lap of the stadium -------------------------------------------------------

class StadiumLap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TrackGen_Make("stadium", &model));
    ASSERT_TRUE(TrackGen_WriteFiles(model, folder.Tracks().string()));
    Scene_Unload();
    SceneObjects_Create();
    car = std::make_unique<Car_tObj>();
  }
  void TearDown() override {
    Scene_Unload();
    SceneObjects_Destroy();
    gGameSetup.reverse = 0;
    gCarLists.all[0] = nullptr;
    gCarLists.allCount = 0;
  }
  // Car position at distance d (metres) along the loop from node 0.
  void Drive(double d, bool backward = false) {
    const size_t n = model.nodes.size();
    const double spacing = 6.0;
    double s = std::fmod(d / spacing, static_cast<double>(n));
    if (backward) s = std::fmod(static_cast<double>(n) - s, static_cast<double>(n));
    const size_t i = static_cast<size_t>(s);
    const float t = static_cast<float>(s - static_cast<double>(i));
    const SimPathNode& a = model.nodes[i];
    const SimPathNode& b = model.nodes[(i + 1) % n];
    const Vec3 p = a.position + (b.position - a.position) * t;
    const Vec3 f = backward ? -(b.position - a.position) : (b.position - a.position);
    PlaceCar(car.get(), p, f, 30);
  }
  WorldDataFolder folder{"lap"};
  TrackGenModel model;
  std::unique_ptr<Car_tObj> car;
};

TEST_F(StadiumLap, ScriptedCarPassesStartCheckpointsFinishAndCameraSwitch) {
  gGameSetup.reverse = 0;
  gGameSetup.raceType = 0;
  Scene_LoadForRace("stadium");
  // The start: a placement trigger facing the race direction at node 0.
  CTriggerElem* start = Scene_FindTriggerByKind(kTriggerStart);
  ASSERT_NE(start, nullptr);
  Vec3 facing;
  start->GetFacingDir(&facing);
  EXPECT_GT(Dot(facing, model.nodes[0].forward), 0.99f);
  Drive(0);
  EXPECT_EQ(start->TestCar(car.get()), 1);

  // A lap, 1 m at a time, as race progress follows it: the next checkpoint
  // by sequence; the finish (sequence 3, kind 1) ends the lap.  Replays test
  // every camera-switch trigger: each selects a TV camera a little way down
  // the road from it.
  const double lap = 6.0 * static_cast<double>(model.nodes.size());
  int32_t next = 0;
  std::vector<double> passed;
  std::vector<int32_t> cameras;
  std::vector<float> cameraDistances;
  bool finished = false;
  for (double d = 3; d <= lap + 3 && !finished; d += 1) {
    Drive(d);
    if (CTriggerElem* t = Scene_FindTriggerBySequence(next); t && t->TestCar(car.get())) {
      passed.push_back(d);
      t->ActivateAudio();
      t->UpdateTargetObject();
      if (t->GetKind() == kTriggerFinish) finished = true;
      ++next;
    }
    for (CTriggerElem* c : Scene_GetCameraTriggers()) {
      if (c->TestCar(car.get()) &&
          (cameras.empty() || cameras.back() != c->GetCameraIndex())) {
        cameras.push_back(c->GetCameraIndex());
        const CCameraElem* cam = Scene_GetCamera(c->GetCameraIndex());
        cameraDistances.push_back(cam ? Length(cam->Position() - car->position) : 1e9f);
      }
    }
  }
  EXPECT_TRUE(finished);
  ASSERT_EQ(passed.size(), 4u);
  EXPECT_TRUE(std::is_sorted(passed.begin(), passed.end()));
  const size_t n = model.nodes.size();
  const size_t section = static_cast<size_t>(model.sectionCounts[0]);
  EXPECT_EQ(section, n);
  for (int q = 0; q < 3; ++q)  // each checkpoint within a car length of its node
    EXPECT_NEAR(passed[static_cast<size_t>(q)], 6.0 * static_cast<double>(n * (q + 1) / 4), 3.0) << q;
  EXPECT_NEAR(passed[3], lap, 3.0);
  // Sixteen switches, sixteen cameras, each within a sixteenth of the lap
  // of its switch; the last, just before the finish, selects the first
  // replay camera, which stands just past it.
  ASSERT_EQ(cameras.size(), 16u);
  EXPECT_EQ(std::set<int32_t>(cameras.begin(), cameras.end()).size(), 16u);
  for (size_t i = 0; i < cameras.size(); ++i) EXPECT_LT(cameraDistances[i], lap / 16) << i;
  CCameraElem* cam = Scene_GetCamera(cameras.back());
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->GetDirection(), 1);
  EXPECT_EQ(Scene_FirstReplayCamera(), cameras.back());

  // Driving the lap the wrong way passes no checkpoint (they face forward).
  next = 0;
  for (double d = 3; d <= lap; d += 1) {
    Drive(d, true);
    if (CTriggerElem* t = Scene_FindTriggerBySequence(next); t && t->TestCar(car.get())) ++next;
  }
  EXPECT_EQ(next, 0);
}

TEST_F(StadiumLap, ReverseRaceStartsFromTheBackwardStartFile) {
  gGameSetup.reverse = 1;
  Scene_LoadForRace("stadium");
  CTriggerElem* start = Scene_FindTriggerByKind(kTriggerStart);
  ASSERT_NE(start, nullptr);
  Vec3 facing;
  start->GetFacingDir(&facing);
  EXPECT_LT(Dot(facing, model.nodes[0].forward), -0.99f);
  Drive(0, true);
  EXPECT_EQ(start->TestCar(car.get()), 1);
  EXPECT_EQ(Scene_GetCamera(Scene_FirstReplayCamera())->GetDirection(), 2);
}

TEST_F(StadiumLap, SceneObjectSwitchAndSoundCueOnTheTrack) {
  // A modder's extra scene file for the track: a switchable barrier shown
  // by a gate at node 20, and a bell rung by a sphere at node 40.
  tools::SceneWriter w;
  CGeomElem barrier;  // 0
  barrier.active = 1;
  barrier.objectId = 77;
  const Vec3 at = model.nodes[20].position;
  barrier.SetPosition(at.x + 8, 0, at.z);
  w.Add(barrier);
  CAudioElem bell;  // 1
  bell.params.playMode = 1;
  bell.params.bankId = 2;
  w.Add(bell);
  CTriggerElem show;
  show.kind = kTriggerSceneObject;
  show.geomIndex = 0;
  show.SetLength(12);
  const SimPathNode& n20 = model.nodes[20];
  const Vec3 side = Cross(n20.forward, n20.up);
  const float rot[9] = {n20.forward.x, n20.forward.y, n20.forward.z, 0, 1, 0,
                        side.x,        side.y,        side.z};
  show.SetPosition(n20.position.x, n20.position.y, n20.position.z);
  show.SetRotation(rot);
  show.once = 1;
  w.Add(show);
  CTriggerElem ring;
  ring.kind = kTriggerSound;
  ring.shape = 0;
  ring.radius = 4;
  ring.audioIndex = 1;
  const Vec3 n40 = model.nodes[40].position;
  ring.SetPosition(n40.x, n40.y, n40.z);
  w.Add(ring);
  folder.Write("stadium_props.scn", w.Text());

  Scene_LoadForRace("stadium");
  Scene_PlaceObjects();
  gCarLists.all[0] = car.get();
  gCarLists.allCount = 1;
  // The props file came after "stadium.scn": its indices were rebased onto
  // its elements, and its barrier follows the track's two chevron boards.
  const auto& objects = SceneObjects_Get()->Objects();
  ASSERT_EQ(objects.size(), 3u);
  ASSERT_EQ(objects[2].objectId, 77u);
  CAudioElem* rung = nullptr;
  for (CSceneElem* e : Scene_GetElements())
    if (auto* a = dynamic_cast<CAudioElem*>(e)) rung = a;
  ASSERT_NE(rung, nullptr);
  int shownAt = -1, rungAt = -1;
  for (int d = 0; d < 6 * 60; ++d) {
    Drive(d);
    Trigger_UpdateAll();
    if (shownAt < 0 && objects[2].shown) shownAt = d;
    if (rungAt < 0 && rung->Triggered()) rungAt = d;
  }
  EXPECT_NEAR(shownAt, 6 * 20, 3);
  EXPECT_NEAR(rungAt, 6 * 40 - 4, 2);
}

}  // namespace

// ---- editing moves on a loaded track -----------------------------------------

namespace {

class LoadedStadium : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TrackGen_Make("stadium", &model));
    ASSERT_TRUE(TrackGen_WriteFiles(model, folder.Tracks().string()));
    const std::string base = "tracks/stadium";  // relative to the data root
    ASSERT_TRUE(pack.Load((base + ".crp").c_str(), false));
    SimPath_Create();
    ASSERT_TRUE(SimPath_Load(pack.Root()));
    tree = std::make_unique<WTree>(8192.0f, 15);
    std::vector<WTreeElem*> faces, edges;
    WorldCollision_ExtractFaces(pack.Root(), tree.get(), &faces, true);
    ASSERT_TRUE(WorldCollision_ReadEdgeFile(base + ".edg", &edges));
    tree->InsertAll(faces);
    tree->InsertAll(edges);
    WorldCollision_SetTree(tree.get());
  }
  void TearDown() override {
    WorldCollision_SetTree(nullptr);
    tree.reset();
    SimPath_Destroy();
  }
  WorldDataFolder folder{"edit"};
  TrackGenModel model;
  UDataFile pack;
  std::unique_ptr<WTree> tree;
};

TEST_F(LoadedStadium, TriggerLaidAcrossTheRoadBetweenItsWalls) {
  const SimPathNode& n = model.nodes[10];
  CTriggerElem t;
  t.acrossRoad = 1;
  t.MoveTo(n.position.x + n.right.x * 2, 20, n.position.z + n.right.z * 2);
  EXPECT_NEAR(t.Position().x, n.position.x, 0.05f);
  EXPECT_NEAR(t.Position().z, n.position.z, 0.05f);
  EXPECT_NEAR(t.Position().y, 0.0f, 0.05f);
  EXPECT_NEAR(t.length, 2 * TrackGenModel::kWallOffset, 0.05f);
  EXPECT_NEAR(Dot(CarRow(t.Rotation(), 2), n.right), 1.0f, 1e-4f);
  EXPECT_NEAR(DistSqXZ(t.gateEnd0, t.gateEnd1), 144.0f, 0.5f);

  CTriggerElem free;  // not across the road: dropped onto the ground
  free.MoveTo(n.position.x, 20, n.position.z);
  EXPECT_NEAR(free.Position().y, 0.0f, 0.05f);
  free.MoveTo(5000, 20, 5000);  // no ground: the height stays
  EXPECT_FLOAT_EQ(free.Position().y, 20.0f);
}

TEST_F(LoadedStadium, GeometryElementSnapsAndAlignsToTheGround) {
  const Vec3 p = model.nodes[30].position;
  CGeomElem g;
  g.MoveTo(p.x, 9, p.z);
  EXPECT_NEAR(g.Position().y, 0.0f, 0.05f);
  EXPECT_NEAR(g.Rotation().m[4], 1.0f, 1e-3f);  // up row along the ground normal
  g.snapToGround = 0;
  g.MoveTo(p.x, 9, p.z);
  EXPECT_FLOAT_EQ(g.Position().y, 9.0f);

  // A sound emitter above the road marks the ground below it.
  CAudioElem a;
  a.SetPosition(p.x, 4, p.z);
  Prim_TakeDrawn();
  a.DrawMarker();
  const auto drawn = Prim_TakeDrawn();
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[2].kind, 2);
  EXPECT_NEAR(drawn[2].points[1].y, 0.0f, 0.05f);
  EXPECT_EQ(drawn[3].colour, 0xFFAAAAAAu);
}

}  // namespace
