/*
 * Sets up and steps a whole race without the game around it. The constructor writes sample data to
 * a temporary folder, makes a track, loads its path and collision faces and creates the two
 * callback lists; SetCars then fills the global set-up, Start creates and places the cars, and
 * Tick moves the race on. The set-up, data folders, path and collision tree are program-wide, so
 * only one such race can be in use at a time. The `ai` flag is read at every stage and must be
 * settled before Start.
 */
#include "tools/lib/car_testrace.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "game/common/ai/ai_high.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/game_random.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/world_collision_pack.h"
#include "game/common/world/wtree.h"
#include "support/utility/udata_file.h"
#include "tools/lib/car_writer.h"

namespace fs = std::filesystem;

namespace tools {

// A flat, straight road along +z, with the lanes and ground alike from end to end.
bool MakeProvingGround(TrackGenModel* m) {
  *m = TrackGenModel();
  m->name = "proving";
  const int count = 700;  // 6 m apart: 4.2 km
  for (int i = 0; i < count; ++i) {
    SimPathNode n;
    n.position = Vec3{0, 0, 6.0f * static_cast<float>(i)};
    n.up = Vec3{0, 1, 0};
    n.forward = Vec3{0, 0, 1};
    n.right = Vec3{1, 0, 0};
    n.laneMask = (1u << (22 - 6)) | (1u << (22 - 7));
    n.lanesLeft = n.lanesRight = 1;
    n.laneWidthLeft = n.laneWidthRight = TrackGenModel::kLaneWidth;
    m->nodes.push_back(n);
  }
  m->sectionCounts.push_back(count);
  m->materials = {TrackGenModel::kRoadSurface, TrackGenModel::kVergeSurface, TrackGenModel::kWallSurface};
  // 100 m squares from x = -300 to 300 and z = -300 to 4300.
  const float size = 100.0f;
  // One article per row of six squares. The ground runs 300 m behind the first node and 106 m past
  // the last, which is at z = 4194.
  for (int row = 0; row < 46; ++row) {
    m->articles.emplace_back();
    for (int col = 0; col < 6; ++col) {
      float x0 = -300.0f + size * static_cast<float>(col), x1 = x0 + size;
      float z0 = -300.0f + size * static_cast<float>(row), z1 = z0 + size;
      TrackGenFace f;
      f.v[0] = Vec4{x1, 0, z0, 1};
      f.v[1] = Vec4{x1, 0, z1, 1};
      f.v[2] = Vec4{x0, 0, z1, 1};
      f.v[3] = Vec4{x0, 0, z0, 1};
      f.material = TrackGenModel::kRoad;
      f.colour = 0x808080;
      m->articles.back().push_back(f);
    }
  }
  // Counts the gaps between nodes, 699 of them, not the nodes.
  m->centreLength = 6.0 * (count - 1);
  return true;
}

// Packs one frame of controls: action and handbrake in the lowest byte, then steering, throttle
// and brake. Steering goes through 8 bits so that a negative value's sign does not spill into the
// bytes above. Steering -20, throttle 128, brake 0, action 2 with the handbrake give 0x0080EC11.
uint32_t CarFrame(int steering, int throttle, int brake, int action, bool handbrake) {
  uint8_t b0 = static_cast<uint8_t>((action << 3) | (handbrake ? 1 : 0));
  return uint32_t(b0) | uint32_t(uint8_t(int8_t(steering))) << 8 | uint32_t(uint8_t(throttle)) << 16 |
         uint32_t(uint8_t(brake)) << 24;
}

CarTestRace::CarTestRace(const std::string& shape) {
  static std::atomic<int> serial{0};
  // The process id keeps programs running at once apart, the serial number the races within one
  // program.
  dir = (fs::temp_directory_path() /
         ("corvane_cars_" + std::to_string(::getpid()) + "_" + std::to_string(serial++)))
            .string();
  fs::remove_all(dir);
  if (!WriteSampleDataFolder(dir)) return;
  CarData_ClearFolders();
  CarData_SetFolder(kCarDataAIFiles, (dir + "/ai/").c_str());
  CarData_SetFolder(kCarDataSim, (dir + "/sim/").c_str());
  CarData_SetFolder(kCarDataAI, (dir + "/ai/").c_str());
  CarData_SetFolder(kCarDataCars, (dir + "/cars/").c_str());
  CarData_SetFolder(17, (dir + "/tracks/").c_str());
  CarData_SetFolder(kCarDataLists, (dir + "/lists/").c_str());

  bool made = shape == "proving" ? MakeProvingGround(&model) : TrackGen_Make(shape, &model);
  if (!made || !TrackGen_WriteFiles(model, dir + "/tracks")) return;
  const std::string base = dir + "/tracks/" + model.name;
  pack_ = std::make_unique<UDataFile>();
  if (!pack_->Load((base + ".crp").c_str(), false)) return;
  pack_->Lock();
  SimPath_Create();
  if (!SimPath_Load(pack_->Root())) return;
  SimPath_Get()->LoadJunctionFile(base + ".jnc");
  tree_ = std::make_unique<WTree>(8192.0f, 15);
  std::vector<WTreeElem*> faces, edges;
  WorldCollision_ExtractFaces(pack_->Root(), tree_.get(), &faces, true);
  WorldCollision_ReadEdgeFile(base + ".edg", &edges);
  tree_->InsertAll(faces);
  tree_->InsertAll(edges);
  WorldCollision_SetTree(tree_.get());
  sc32 = CallbackList_Create("Sc32", 10 * 9 + 1);
  sc64 = CallbackList_Create("Sc64", 5 * 9 + 1);
  // Reached only when every step before it worked; an earlier return skips it, and Start tests the
  // flag.
  ready = sc32 && sc64;
}

// Takes things down in order of use: AI before the cars, cars before the callback lists they are
// given, and the tree out of the collision code before it is freed. The folder is removed with an
// error code because a destructor must not throw.
CarTestRace::~CarTestRace() {
  if (ai) {
    AI_ReleaseCars();
    AIHigh_DestroyAll();
  }
  Car_DestroyAll(sc32, sc64);
  if (ai) AI_FreeRaceData();
  CallbackList_Destroy(sc32);
  CallbackList_Destroy(sc64);
  WorldCollision_SetTree(nullptr);
  tree_.reset();
  SimPath_Destroy();
  pack_.reset();
  CarData_ClearFolders();
  CarSim_SetRaceTick(0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Clears the whole set-up block first, so a test makes its own changes after this call and before
// Start.
void CarTestRace::SetCars(int n) {
  GameSetup_ClearBlock();
  strncpy(gGameSetup.trackName, model.name.c_str(), sizeof gGameSetup.trackName - 1);
  gGameSetup.numCars = n;
  gGameSetup.localCar = 0;
  for (int i = 0; i < n && i < kGameSetupNumCars; ++i) {
    SetReferenceSetupCar(&gGameSetup.cars[i]);
    gGameSetup.cars[i].carClass = i == 0 ? 1 : 2;
    gGameSetup.cars[i].startingPos = i;
  }
}

bool CarTestRace::Start(bool countdown) {
  if (!ready) return false;
  // A program run before this one leaves its race over; this race is not.
  Race_SetOver(false);
  // Seeded from the set-up, so a restart with the same set-up draws the same random numbers.
  GameRandom_Seed(static_cast<uint32_t>(gGameSetup.randSeed));
  tick_ = 0;
  CarSim_SetRaceTick(0);
  if (ai) AI_Init();
  if (!Car_CreateAll(sc32, sc64)) return false;
  if (ai) {
    // These AI drivers exist only while the race data loads; they are destroyed at once and made
    // afresh after the cars are placed.
    AIHigh_CreateAll();
    AI_LoadRaceData();
    AIHigh_DestroyAll();
  }
  Car_PlaceAllForStart();
  if (ai) {
    AIHigh_CreateAll();
    AI_Restart();
  }
  if (countdown) Ticks(448);
  return true;
}

// Rewinds to tick 0 with the cars Start made: they are placed again, not created again, and the
// AI's race data is not reloaded.
void CarTestRace::Restart(bool countdown) {
  GameRandom_Seed(static_cast<uint32_t>(gGameSetup.randSeed));
  tick_ = 0;
  CarSim_SetRaceTick(0);
  if (ai) AIHigh_DestroyAll();
  Car_PlaceAllForStart();
  if (ai) {
    AIHigh_CreateAll();
    AI_Restart();
  }
  if (countdown) Ticks(448);
}

// The tick number is set before any callback runs. Even ticks run sc32 ahead of sc64 and odd ticks
// sc64 alone, so the 448 countdown ticks run sc32 224 times. Sound events are cleared on even
// ticks only, so a caller wanting them all must look at least every second tick.
void CarTestRace::Tick() {
  CarSim_SetRaceTick(tick_);
  if ((tick_ & 1) == 0) {
    CarSim_ResetCollisionStep();
    Car_ClearSoundEvents();
    if (ai) AIHigh_UpdateAll();
    CallbackList_Run(sc32);
  }
  CallbackList_Run(sc64);
  ++tick_;
}

void CarTestRace::Ticks(int n) {
  for (int i = 0; i < n; ++i) Tick();
}

Car_tObj* CarTestRace::car(int i) { return Car_Get(i); }

}  // namespace tools
