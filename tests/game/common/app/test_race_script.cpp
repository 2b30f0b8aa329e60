// The program's script words: taken out of the set-up words, bounded, and
// what they drive (the seeded controls and the per-tick state lines).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_script.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/world/sim_path.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/trackgen.h"

namespace {

TEST(RaceScript, ScriptWordsAreTakenOutAndTheRestKeptInOrder) {
  const char* words[] = {"AppName", "FE=0", "controlseed=42", "LOCKSIM=1", "CONTROLEXIT=640",
                         "STATEHASHES=run-1.txt", "CAR[0].AIDRIVE=1"};
  std::vector<const char*> rest;
  RaceScript s;
  std::string error;
  ASSERT_TRUE(RaceScript_TakeWords(7, words, &rest, &s, &error)) << error;
  EXPECT_EQ(rest, (std::vector<const char*>{"AppName", "FE=0", "LOCKSIM=1", "CAR[0].AIDRIVE=1"}));
  EXPECT_TRUE(s.seeded);
  EXPECT_EQ(s.seed, 42u);
  EXPECT_EQ(s.exitPoll, 640);
  EXPECT_EQ(s.hashFile, "run-1.txt");

  // None: nothing scripted, every word kept.
  ASSERT_TRUE(RaceScript_TakeWords(2, words, &rest, &s, &error));
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_FALSE(s.seeded);
  EXPECT_TRUE(s.hashFile.empty());
}

TEST(RaceScript, ValuesOutsideTheirBoundsAreRefused) {
  const char* bad[] = {
      "CONTROLSEED=",        "CONTROLSEED=-1",         "CONTROLSEED=2147483648", "CONTROLSEED=12x",
      "CONTROLSEED=99999999999999999999",             "CONTROLEXIT=0",          "CONTROLEXIT=1048577",
      "STATEHASHES=",        "STATEHASHES=../x",       "STATEHASHES=/tmp/x",     "STATEHASHES=.hidden",
      "STATEHASHES=a b",     "STATEHASHES=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  };
  for (const char* w : bad) {
    const char* words[] = {"AppName", "CONTROLSEED=1", w};
    std::vector<const char*> rest;
    RaceScript s;
    std::string error;
    EXPECT_FALSE(RaceScript_TakeWords(3, words, &rest, &s, &error)) << w;
    EXPECT_FALSE(error.empty()) << w;
  }
  // An exit poll needs the seeded controls that press it.
  const char* words[] = {"AppName", "CONTROLEXIT=5"};
  std::vector<const char*> rest;
  RaceScript s;
  std::string error;
  EXPECT_FALSE(RaceScript_TakeWords(2, words, &rest, &s, &error));
  // The largest values are taken.
  const char* most[] = {"AppName", "CONTROLSEED=2147483647", "CONTROLEXIT=1048576"};
  EXPECT_TRUE(RaceScript_TakeWords(3, most, &rest, &s, &error)) << error;
}

TEST(RaceScript, SeededControlsRepeatPerSeedDriveOnAndPressExitFromTheirPoll) {
  int differ = 0, throttled = 0;
  for (int32_t poll = 0; poll < 2000; ++poll) {
    EXPECT_EQ(RaceScript_Frame(7, poll), RaceScript_Frame(7, poll));
    differ += !(RaceScript_Frame(7, poll) == RaceScript_Frame(8, poll));
    throttled += RaceScript_Frame(7, poll).throttle > 128;
  }
  EXPECT_GT(differ, 1000);
  EXPECT_GT(throttled, 1500);

  // Installed as the control source: poll n gets the seed's frame n, the
  // exit key from the set poll on.
  RaceScript s;
  s.seeded = true;
  s.seed = 7;
  const int32_t first = GameClock_PollCount() + 1;
  s.exitPoll = first + 50;
  ASSERT_TRUE(RaceScript_Start(s));
  for (int32_t i = 0; i <= 50; ++i) Controls_Poll();
  const int32_t last = GameClock_PollCount();
  ASSERT_EQ(last, first + 50);
  EXPECT_FALSE(Controls_ExitHeld(last - 1));
  EXPECT_TRUE(Controls_ExitHeld(last));
  EXPECT_EQ(Controls_SampledFrame(0), RaceScript_Frame(7, last));
  RaceScript_Stop();
}

TEST(RaceScript, AHashFileGetsALinePerTickAndBadFoldersAreReported) {
  testing_support::TempDir dir("racescript");
  const std::string old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RaceScript s;
  s.hashFile = "hashes.txt";
  ASSERT_TRUE(RaceScript_Start(s));
  RaceScript_NoteTick(1);
  RaceScript_NoteTick(2);
  RaceScript_Stop();
  RaceScript_NoteTick(3);  // closed: nothing
  std::ifstream in("hashes.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("tick 1 hash ", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find(" places"), std::string::npos);
  EXPECT_NE(lines[1].find(" at"), std::string::npos);

  std::filesystem::create_directory("taken");  // a folder: no file can be made
  s.hashFile = "taken";
  EXPECT_FALSE(RaceScript_Start(s));
  RaceScript_Stop();
  std::filesystem::current_path(old);
}

// A follow step on the stadium's straight: the throttle eases as the car
// nears its speed, a car that slides round is steered against its turn,
// and a car whose path lies behind (after a spin) turns round at a walking
// pace the way it already turns, whichever side the point behind shows
// (its angle flips from frame to frame; a follower steering by it only
// ran straight on at speed).
TEST(RaceScript, AFollowStepEasesOffSteersAgainstASlideAndTurnsRoundOneWay) {
  TrackGenModel m;
  ASSERT_TRUE(TrackGen_Make("stadium", &m));
  SimPath_Create();
  ASSERT_TRUE(SimPath_Get()->Build(m.nodes, m.sectionCounts));
  const SimPath* path = SimPath_Get();
  int32_t node = -1;  // on a straight that runs toward +z, ten nodes ahead still on it
  for (int32_t i = 0; i + 10 < path->nodeCount && node < 0; ++i)
    if (path->nodes[size_t(i)].forward.z > 0.999f && path->nodes[size_t(i + 10)].forward.z > 0.999f) node = i;
  ASSERT_GE(node, 0);
  const Vec3 at = path->nodes[size_t(node)].position;
  gGameSetup.reverse = 0;
  std::vector<RaceScriptStep> steps;
  std::string error;
  ASSERT_TRUE(RaceScript_ParseControls("0 follow 25\n", &steps, &error)) << error;
  const struct {
    const char* what;
    int facing;      // 1 along the path, -1 against it
    float aside;     // metres toward +x off the path
    float turning;   // turns a second toward the car's right
    float speed;
    int steerLow, steerHigh, throttle, brake;
  } cases[] = {
      {"at speed on the path", 1, 0.0f, 0.0f, 25.0f, 0, 0, 0, 0},
      {"just short of its speed", 1, 0.0f, 0.0f, 24.5f, 0, 0, 40, 0},
      {"standing", 1, 0.0f, 0.0f, 0.0f, 0, 0, 127, 0},
      {"sliding round to the right", 1, 0.0f, 0.4f, 25.0f, -63, -15, 0, 0},
      {"sliding round to the left", 1, 0.0f, -0.4f, 25.0f, 15, 63, 0, 0},
      {"behind, turning right, the point a little left", -1, -0.5f, 0.2f, 20.0f, 63, 63, 0, 60},
      {"behind, turning right, the point a little right", -1, 0.5f, 0.2f, 20.0f, 63, 63, 0, 60},
      {"behind, turning left, the point a little right", -1, 0.5f, -0.2f, 20.0f, -63, -63, 0, 60},
      {"behind, standing, the point a little left", -1, -0.5f, 0.0f, 0.0f, -63, -63, 127, 0},
      {"behind, standing, the point a little right", -1, 0.5f, 0.0f, 0.0f, 63, 63, 127, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Car_tObj car{};
    car.locator.node = node;
    car.position = Vec3{at.x + c.aside, at.y, at.z};
    // Rows: right, up, forward.
    const float f = float(c.facing);
    const float rows[9] = {f, 0, 0, 0, 1, 0, 0, 0, f};
    for (int i = 0; i < 9; ++i) car.body.m[i] = rows[i];
    car.angularVelocity = Vec3{0, c.turning, 0};
    car.planarSpeed = c.speed;
    bool exitHeld = false;
    const ControlState frame = RaceScript_ControlFrame(steps, 99, 100, &car, &exitHeld, nullptr);
    EXPECT_GE(frame.steering, c.steerLow);
    EXPECT_LE(frame.steering, c.steerHigh);
    EXPECT_EQ(frame.throttle, c.throttle);
    EXPECT_EQ(frame.brake, c.brake);
  }
  SimPath_Destroy();
}

}  // namespace
