// The race camera in the whole program: a headless race on the sample data
// (software driver, local car driven by the computer, chase camera first
// among the preferred ones) draws its frames with the camera behind and
// above the local car; after the finish the camera stays outside the car.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/sky_writer.h"

namespace {

struct Sample {
  int32_t tick, mode, frames;
  Vec3 camera, car, forward, up;
};
std::vector<Sample> gTrace;

// Samples the camera and the local car once the countdown is over, and
// leaves the race eight seconds later.
uint64_t Watch(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (!gRace.countdownOver) return 0;
  const RaceCameraView* r = RaceCamera_Record(0);
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (r && car) {
    const Vec3 f = V3(car->body.m[6], car->body.m[7], car->body.m[8]);
    const Vec3 u = V3(car->body.m[3], car->body.m[4], car->body.m[5]);
    gTrace.push_back({gRace.tick, r->mode, RaceFrame_Count(), r->position, car->position, f, u});
  }
  return gRace.tick > kCountdownOverTick + 8 * 64 ? kActionExit : 0;
}

// Runs the program once on a fresh sample data folder; the trace is left in
// gTrace.
void RunOnce() {
  gTrace.clear();
  testing_support::SampleRace race;
  race.tag = "camerarun";
  race.words = {"LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  race.script = &Watch;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
}

TEST(RaceCameraRun, HeadlessRaceFramesShowTheChaseCameraBehindTheLocalCar) {
  RunOnce();
  const std::vector<Sample> first = gTrace;
  // Frames were drawn while the race ran, and the camera followed in the
  // first preferred camera (chase A, mode 3) once the scene camera ended.
  ASSERT_GT(gTrace.size(), 100u);
  EXPECT_GT(gTrace.back().frames, gTrace.front().frames);
  int chased = 0;
  for (const Sample& s : gTrace) {
    if (s.mode != 3) continue;
    ++chased;
    const Vec3 rel = s.camera - s.car;
    SCOPED_TRACE(testing::Message() << "tick " << s.tick);
    EXPECT_LT(Dot(rel, s.forward), -2.0f);  // behind the car
    EXPECT_GT(Dot(rel, s.up), 0.3f);        // above it
    EXPECT_LT(Length(rel), 8.0f);
  }
  EXPECT_GT(chased, 200);
  // A second run of the program gives the same camera, tick for tick.
  RunOnce();
  ASSERT_EQ(gTrace.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(gTrace[i].camera == first[i].camera) << gTrace[i].tick;
    EXPECT_EQ(gTrace[i].mode, first[i].mode) << gTrace[i].tick;
  }
}

// After the finish: the local car finishes a one-lap race and for four
// seconds after it the camera stands outside the car's box (the car's half
// extents along its own axes, round its position), in every mode the
// finish gives it.  A camera inside the box shows the body's inside faces
// filling the screen, or nothing of the car at all.
struct AfterFinish {
  int32_t finishTick = -1, samples = 0, inside = 0;
  std::string modes, firstInside;
};
AfterFinish gAfter;

uint64_t WatchTheFinish(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kCountdownOverTick + 120 * 64) return kActionExit;  // never hang
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  const RaceCameraView* r = RaceCamera_Record(0);
  RaceViews* views = RaceViews_Get();
  if (!car || !r || !views || !views->Main() || car->race.finishState != 2) return 0;
  if (gAfter.finishTick < 0) gAfter.finishTick = gRace.tick;
  // Where the main view last drew from (after the view's own rules).
  const float* at = views->Main()->matrix.p;
  const Vec3 rel = V3(at[0], at[1], at[2]) - car->position;
  const Vec3 local = V3(Dot(rel, V3(car->body.m[0], car->body.m[1], car->body.m[2])),
                        Dot(rel, V3(car->body.m[3], car->body.m[4], car->body.m[5])),
                        Dot(rel, V3(car->body.m[6], car->body.m[7], car->body.m[8])));
  const Vec3 h = car->halfExtent;
  const bool in = std::fabs(local.x) < h.x + 0.1f && std::fabs(local.y) < h.y + 0.1f && std::fabs(local.z) < h.z + 0.1f;
  ++gAfter.samples;
  if (in && gAfter.inside++ == 0)
    gAfter.firstInside = "tick " + std::to_string(gRace.tick) + " mode " + std::to_string(r->mode) + " at " +
                         std::to_string(local.x) + "," + std::to_string(local.y) + "," + std::to_string(local.z);
  const std::string m = std::to_string(r->mode) + " ";
  if (gAfter.modes.find(" " + m) == std::string::npos) gAfter.modes += " " + m;
  return gRace.tick > gAfter.finishTick + 4 * 64 ? kActionExit : 0;
}

TEST(RaceCameraRun, AfterTheFinishTheCameraStaysOutsideTheCar) {
  gAfter = AfterFinish{};
  testing_support::SampleRace race;
  race.tag = "finishcamera";
  race.words = {"LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  race.feLines = "NUM_LAPS = 1\n";
  race.cameras = "2, 5, 0, 1";  // the sample's own
  race.script = &WatchTheFinish;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  ASSERT_GE(gAfter.finishTick, 0) << "the local car never finished";
  EXPECT_GT(gAfter.samples, 100);
  EXPECT_EQ(gAfter.inside, 0) << gAfter.firstInside << "; modes after the finish:" << gAfter.modes;
}

// A race from the menus (the machine's own network game, which runs on
// after the finish): the player steps to the chase camera with F9; at the
// finish the result panels open over the running race and the camera turns
// about the car from where it stood, outside the car, not from the car's
// middle.  The player leaves the race four seconds after the finish, and
// every frame from the finish on (the race, the menus' load progress, the
// set-up page) is saved by the software driver ("QUARRY_SOFT_FRAMES", set
// at the finish): none is a field of the red car's paint, as the body seen
// from inside fills the screen.
struct MenuFinish {
  int32_t finishTick = -1, samples = 0, inside = 0, presses = 0, panels = 0;
  std::string firstInside, frames;
};
MenuFinish gMenu;

// The share (0 .. 1) of a saved frame's pixels that are the red paint's hue
// (red well ahead of green and blue); -1 when the file is no binary PPM.
float RedShare(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, most = 0;
  in >> magic >> w >> h >> most;
  in.get();
  if (!in || magic != "P6" || w <= 0 || h <= 0 || w > 8192 || h > 8192 || most != 255) return -1;
  std::vector<unsigned char> px(size_t(w) * h * 3);
  if (!in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()))) return -1;
  size_t red = 0;
  for (size_t i = 0; i < px.size(); i += 3) red += px[i] > std::max(px[i + 1], px[i + 2]) + 40;
  return float(red) / float(size_t(w) * h);
}

uint64_t WatchTheMenuFinish(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kCountdownOverTick + 150 * 64) return kActionExit;  // never hang
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  const RaceCameraView* r = RaceCamera_Record(0);
  RaceViews* views = RaceViews_Get();
  if (!car || !r || !views || !views->Main() || !gRace.countdownOver) return 0;
  if (car->race.finishState != 2) {
    // F9 (held on every fourth poll) until the chase camera shows.
    const bool chase = r->mode >= 2 && r->mode <= 7;
    if (chase || poll % 4 != 0 || gMenu.presses >= 16) return 0;
    ++gMenu.presses;
    return Controls_InterfaceBit(517);
  }
  if (gMenu.finishTick < 0) {
    gMenu.finishTick = gRace.tick;
    setenv("QUARRY_SOFT_FRAMES", gMenu.frames.c_str(), 1);
  }
  const float* at = views->Main()->matrix.p;
  const Vec3 rel = V3(at[0], at[1], at[2]) - car->position;
  const Vec3 local = V3(Dot(rel, V3(car->body.m[0], car->body.m[1], car->body.m[2])),
                        Dot(rel, V3(car->body.m[3], car->body.m[4], car->body.m[5])),
                        Dot(rel, V3(car->body.m[6], car->body.m[7], car->body.m[8])));
  const Vec3 h = car->halfExtent;
  const bool in = std::fabs(local.x) < h.x + 0.1f && std::fabs(local.y) < h.y + 0.1f && std::fabs(local.z) < h.z + 0.1f;
  gMenu.panels += HudManager_IsPanelOpen();
  ++gMenu.samples;
  if (in && gMenu.inside++ == 0)
    gMenu.firstInside = "tick " + std::to_string(gRace.tick) + " mode " + std::to_string(r->mode) + " panel " +
                        std::to_string(HudManager_IsPanelOpen()) + " at " + std::to_string(local.x) + "," +
                        std::to_string(local.y) + "," + std::to_string(local.z);
  return gRace.tick > gMenu.finishTick + 4 * 64 ? kActionExit : 0;
}

TEST(RaceCameraRun, AtAMenuRacesFinishTheResultPanelsCameraStaysOutsideTheCar) {
  gMenu = MenuFinish{};
  testing_support::SampleRace race;
  race.tag = "menufinish";
  race.words = {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "CAR[0].AIDRIVE=1", "FESCRIPT=singlerace.fes"};
  race.script = &WatchTheMenuFinish;
  // The menu race's track under the sample sky (no red clear colour over
  // it), and a folder for the frames.
  race.before = [](const std::string& dir) {
    gMenu.frames = dir + "/frames";
    return std::filesystem::create_directory(gMenu.frames) &&
           tools::SkyWriter_WriteSampleFiles(dir + "/tracks", "farmland");
  };
  std::vector<std::pair<std::string, float>> shares;
  race.after = [&shares](const std::string&) {
    unsetenv("QUARRY_SOFT_FRAMES");
    for (const auto& e : std::filesystem::directory_iterator(gMenu.frames))
      shares.emplace_back(e.path().filename().string(), RedShare(e.path()));
  };
  setenv("QUARRY_SOFT_FRAMES_MAX", "600", 1);
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  unsetenv("QUARRY_SOFT_FRAMES");
  unsetenv("QUARRY_SOFT_FRAMES_MAX");
  ASSERT_GE(gMenu.finishTick, 0) << "the local car never finished";
  EXPECT_GT(gMenu.panels, 20) << "no result panel opened after the finish";
  EXPECT_EQ(gMenu.inside, 0) << gMenu.firstInside;
  // The race after the finish, the load progress and the set-up page (a
  // frame a poll: a busy machine draws fewer, near 60 at a load of 60).
  EXPECT_GT(shares.size(), 20u);
  for (const auto& [name, share] : shares) {
    EXPECT_GE(share, 0.0f) << name;
    EXPECT_LT(share, 0.5f) << name;
  }
}


// A career race (game type 4) of one lap, then its automatic replay: after
// the finish the race goes on, and the replay shows the race through the
// track's TV cameras.  In both, the view shows the player's car: its centre
// projects on the screen, in front of the camera, and half its length seen
// across the view spans 12 pixels or more (the car a twenty-fifth of the
// screen's width) in nine frames of ten.  A TV camera that stands far down
// the road while the car stops after the finish shows it as a dot.
struct TvWatch {
  int32_t finishTick = -1, lastTick = -1, samples = 0, shown = 0;
  std::string modes;
};
TvWatch gTv;

uint64_t WatchTheTvCameras(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kCountdownOverTick + 150 * 64) return kActionExit;  // never hang
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  const RaceCameraView* r = RaceCamera_Record(0);
  RaceViews* views = RaceViews_Get();
  if (!car || !r || !views || !views->Main()) return 0;
  // The race from its finish on (six seconds), and the whole replay.
  const bool replay = gGameSetup.replay >= 2;
  if (!replay && car->race.finishState != 2) return 0;
  if (!replay && gTv.finishTick < 0) gTv.finishTick = gRace.tick;
  if (!replay && gRace.tick > gTv.finishTick + 6 * 64) return kActionExit;
  if (replay && (!gRace.countdownOver || gRace.tick == gTv.lastTick)) return 0;
  gTv.lastTick = gRace.tick;
  const float* m = views->Main()->matrix.b;
  const float* at = views->Main()->matrix.p;
  const Vec3 right = V3(m[0], m[1], m[2]);
  const bool ahead = Dot(car->position - V3(at[0], at[1], at[2]), V3(m[6], m[7], m[8])) > 0.5f;
  float x = 0, y = 0, x1 = 0, y1 = 0;
  const bool on = ahead && testing_support::ProjectInMainView(car->position, &x, &y) &&
                  testing_support::ProjectInMainView(car->position + right * car->halfExtent.z, &x1, &y1) &&
                  x >= 0 && x < 640 && y >= 0 && y < 480 && std::hypot(x1 - x, y1 - y) >= 12.0f;
  ++gTv.samples;
  gTv.shown += on;
  const std::string mode = std::to_string(r->mode) + " ";
  if (gTv.modes.find(" " + mode) == std::string::npos) gTv.modes += " " + mode;
  return 0;
}

TEST(RaceCameraRun, AfterACareerRacesFinishAndInItsReplayTheTvCamerasShowThePlayersCar) {
  gTv = TvWatch{};
  testing_support::SampleRace race;
  race.tag = "careerfinish";
  race.words = {"LOCKSIM=1", "CAR[0].AIDRIVE=1", "FEGAME_TYPE=4"};
  race.feLines = "NUM_LAPS = 1\n";
  race.script = &WatchTheTvCameras;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  ASSERT_GE(gTv.finishTick, 0) << "the local car never finished";
  EXPECT_GT(gTv.samples, 1000);
  EXPECT_GT(gTv.shown, gTv.samples * 9 / 10) << gTv.shown << " of " << gTv.samples << "; modes:" << gTv.modes;
}

}  // namespace
