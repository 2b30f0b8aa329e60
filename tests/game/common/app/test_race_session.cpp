#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/activation.h"
#include "game/common/app/app_main.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/game_random.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/replay.h"
#include "game/common/app/race_session.h"
#include "game/common/app/race_setup.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/audio/audio_game.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_props.h"
#include "game/common/world/smack_body.h"
#include "kiln/cmn/debug.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::error_contains;
using testing_support::warning_contains;

namespace {

using Trace = std::vector<std::string>;

void Log(void* a) { AppTrace_Add(static_cast<const char*>(a)); }

// Calls of a trace that match one of the names (or start with "car").
Trace Only(const Trace& t, const std::vector<std::string>& names) {
  Trace out;
  for (const std::string& c : t)
    if (std::find(names.begin(), names.end(), c) != names.end()) out.push_back(c);
  return out;
}

class RaceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_errors();
    clear_warnings();
    GameSetup_Init();
    App_ResetActivation();
    Replay_SetMode(0);
    AppTrace_Enable(true);
  }
  void TearDown() override {
    if (gRace.sc32) Race_Shutdown();
    AppTrace_Enable(false);
    NetSession_Register(nullptr);
  }
};

TEST_F(RaceSessionTest, InitCreatesListsAndChecksTheTrackName) {
  // Three cars (the world has no prop vehicles: set-up makes NUMSMACKABLES
  // 0): room for 10 and 5 entries per vehicle, and one more in each list
  // for the race's own entries.  (No car data here: the cars cannot be
  // made, which is reported.)
  gGameSetup.numCars = 3;
  gGameSetup.numSmackables = 2;
  std::strcpy(gGameSetup.trackName, "AutoBahn");
  Race_Init();
  ASSERT_NE(gRace.sc32, nullptr);
  EXPECT_EQ(gGameSetup.numSmackables, 0);
  EXPECT_EQ(gRace.sc32->capacity, 10 * 3 + 1);
  EXPECT_EQ(gRace.sc64->capacity, 5 * 3 + 1);
  EXPECT_EQ(gRace.carsMade, 0);
  EXPECT_EQ(gRace.autobahn, 1);
  EXPECT_EQ(gRace.runAgain, 1);
  Race_Shutdown();
  EXPECT_EQ(gRace.sc32, nullptr);
  gGameSetup.numCars = 0;
  gGameSetup.numSmackables = 0;
  std::strcpy(gGameSetup.trackName, "autobahn2");
  Race_Init();
  EXPECT_EQ(gRace.autobahn, 0);
  EXPECT_EQ(gRace.carsMade, 1);  // a race of no cars
  EXPECT_EQ(gRace.sc64->count, 1);  // the race camera
}

// A track full of loose objects: as many prop vehicles as the car numbers
// leave room for, and the race's lists hold every vehicle's entries and the
// race camera's, added last.
TEST_F(RaceSessionTest, AWorldFullOfPropsKeepsEveryEntryAndTheRaceCamera) {
  using csim::FromRows;
  std::vector<Vec3> pts;
  for (int i = 0; i < 8; ++i)
    pts.push_back(V3((i & 1) ? 0.2f : -0.2f, (i & 2) ? 0.8f : 0.0f, (i & 4) ? 0.2f : -0.2f));
  const Mat3 R = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  std::vector<SmackBody> bodies;
  for (int i = 0; i < 125; ++i)
    bodies.push_back(SmackBody::Make(pts.data(), 8, R, V3(2.0f * i, 0, 0), 5.0f, 4));
  std::vector<SmackBody*> list;
  for (SmackBody& b : bodies) list.push_back(&b);
  PropVehicles_SetBodies(list);
  gGameSetup.numCars = 0;
  Race_Init();
  PropVehicles_SetBodies({});
  ASSERT_EQ(gGameSetup.numSmackables, 125);
  EXPECT_EQ(gRace.carsMade, 1);
  EXPECT_EQ(gRace.sc32->count, 6 * 125);
  ASSERT_EQ(gRace.sc64->count, 3 * 125 + 1);
  EXPECT_EQ(gRace.sc64->entries[gRace.sc64->count - 1].function, &RaceCamera_Update);
  EXPECT_FALSE(error_contains("CallbackList"));
}

// Logging entries in the places the cars' own entries take.
const char* kCarWork32[2][6] = {
    {"car0.trackposition", "car0.controls", "car0.drive", "car0.ground", "car0.collide", "car0.housekeeping"},
    {"car1.trackposition", "car1.controls", "car1.drive", "car1.ground", "car1.collide", "car1.housekeeping"}};
const int kPrio32[6] = {6, 21, 30, 30, 40, 50};
const char* kCarWork64[2][2] = {{"car0.progress", "car0.integrate"}, {"car1.progress", "car1.integrate"}};
const int kPrio64[2] = {25, 30};

TEST_F(RaceSessionTest, TickOrderThroughLoggingCallbacks) {
  gGameSetup.numCars = 0;
  Race_Init();
  // Lists with room for two cars' entries, the race camera first as in a
  // race.
  CallbackList_Destroy(gRace.sc32);
  CallbackList_Destroy(gRace.sc64);
  gRace.sc32 = CallbackList_Create("Sc32", 20);
  gRace.sc64 = CallbackList_Create("Sc64", 10);
  ASSERT_TRUE(CallbackList_Add(gRace.sc64, &RaceCamera_Update, nullptr, 100));
  // Added car by car as the cars add theirs; other work out of order.
  for (int car = 0; car < 2; ++car) {
    for (int k = 0; k < 6; ++k)
      ASSERT_TRUE(CallbackList_Add(gRace.sc32, &Log, const_cast<char*>(kCarWork32[car][k]), kPrio32[k]));
    for (int k = 0; k < 2; ++k)
      ASSERT_TRUE(CallbackList_Add(gRace.sc64, &Log, const_cast<char*>(kCarWork64[car][k]), kPrio64[k]));
  }
  ASSERT_TRUE(CallbackList_Add(gRace.sc32, &Log, const_cast<char*>("ff.10"), 10));
  ASSERT_TRUE(CallbackList_Add(gRace.sc64, &Log, const_cast<char*>("late.200"), 200));
  Race_Restart();
  AppTrace_Take();
  Race_Tick();  // tick 0: even
  Race_Tick();  // tick 1: odd
  const Trace t = AppTrace_Take();
  const Trace expect = {
      // even tick
      "RaceProgress_ClearScratch", "AIHigh_UpdateAll",
      "car0.trackposition", "car1.trackposition", "ff.10", "car0.controls", "car1.controls",
      "car0.drive", "car0.ground", "car1.drive", "car1.ground", "car0.collide", "car1.collide",
      "car0.housekeeping", "car1.housekeeping", "RaceProgress_UpdateAllCars",
      "car0.progress", "car1.progress", "car0.integrate", "car1.integrate", "RaceCamera_Update",
      "late.200",
      // odd tick
      "car0.progress", "car1.progress", "car0.integrate", "car1.integrate", "RaceCamera_Update",
      "late.200", "RaceProgress_CheckRaceEnd", "RaceProgress_UpdatePositionTable",
      "AudioCar_Update", "SkidMarks_FadeAll", "Render_UpdateObjects", "CarParticles_UpdateAll",
      "Triggers_UpdateAll"};
  EXPECT_EQ(t, expect);
  EXPECT_EQ(gRace.tick, 2);
  // Removing the entries leaves the race's own.
  for (int car = 0; car < 2; ++car)
    for (int k = 0; k < 6; ++k)
      EXPECT_TRUE(CallbackList_Remove(gRace.sc32, &Log, const_cast<char*>(kCarWork32[car][k])));
  EXPECT_EQ(gRace.sc32->count, 1);
}

TEST_F(RaceSessionTest, CountdownSpeechAndFadeIn) {
  gGameSetup.numCars = 0;
  Race_Init();
  Race_Restart();
  AudioSfx_SetLiveSfxLevel(90);
  std::vector<int32_t> speechTicks;
  std::vector<int32_t> level(100);
  for (int32_t t = 0; t < 600; ++t) {
    AppTrace_Take();
    Race_Tick();
    for (const std::string& c : AppTrace_Take())
      if (c.rfind("AudioSpeech_SayCountdown", 0) == 0) speechTicks.push_back(t);
    if (t < 100) level[t] = AudioSfx_GetLiveSfxLevel();
    if (t == 447) {
      EXPECT_EQ(gRace.countdownOver, 0);
    }
    if (t == 448) {
      EXPECT_EQ(gRace.countdownOver, 1);
    }
  }
  EXPECT_EQ(speechTicks, (std::vector<int32_t>{256, 320, 384, 448}));
  EXPECT_EQ(gGameSetup.sfxLevel, 90);
  EXPECT_EQ(level[0], 0);
  EXPECT_EQ(level[16], 0);
  EXPECT_EQ(level[17], (1 * 90) >> 6);
  EXPECT_EQ(level[48], (32 * 90) >> 6);
  EXPECT_EQ(level[80], 90);
  EXPECT_EQ(level[99], 90);

  // A restart repeats the fade; a playback (REPLAY 2) and game types 6..8
  // make no announcement but the countdown still ends.
  for (int32_t setting : {2, 0}) {
    gGameSetup.replay = setting;
    gGameSetup.feGameType = setting == 0 ? 7 : 0;
    Race_Restart();
    AppTrace_Take();
    for (int32_t t = 0; t < 449; ++t) Race_Tick();
    EXPECT_TRUE(Only(AppTrace_Take(), {"AudioSpeech_SayCountdown 0"}).empty());
    EXPECT_EQ(gRace.countdownOver, 1);
    EXPECT_EQ(AudioSfx_GetLiveSfxLevel(), 90);
  }
}

TEST_F(RaceSessionTest, RestartSeedsAndSkipsOldPolls) {
  // The generators' states right after seeding with 7.
  GameRandom_Seed(7);
  const GameRandomState seeded = GameRandom_GetState();
  Render_SeedRandom(7);
  const uint32_t renderSeeded = Render_RandomState();
  GameRandom_Seed(8);
  Render_SeedRandom(8);

  gGameSetup.numCars = 0;
  gGameSetup.randSeed = 7;
  Race_Init();
  for (int i = 0; i < 40; ++i) Race_Tick();
  GameRandom_Next();
  // Polls made before the restart are not handled after it.
  GameClock_CommitPoll(std::max(GameClock_PollCount(), RaceLoop_NextPoll()) + 12);
  const int32_t pollsBefore = GameClock_PollCount();
  ASSERT_LE(RaceLoop_NextPoll(), pollsBefore);
  Race_Restart();
  EXPECT_EQ(gRace.tick, 0);
  EXPECT_EQ(gRace.countdownStage, 0);
  EXPECT_EQ(gRace.raceOver, 0);
  EXPECT_EQ(GameRandom_GetState().state, seeded.state);
  EXPECT_EQ(GameRandom_GetState().multiplier, seeded.multiplier);
  EXPECT_EQ(Render_RandomState(), renderSeeded);
  EXPECT_EQ(RaceLoop_NextPoll(), pollsBefore + 1);
}

TEST_F(RaceSessionTest, PauseWithinFirst32TicksLeavesAndMarksQuit) {
  gGameSetup.numCars = 0;
  Race_Init();
  Race_Restart();
  gRace.runAgain = 0;
  for (int i = 0; i < 10; ++i) Race_Tick();
  const int32_t finishes = RaceProgress_FinishCount();
  Race_CheckQuit(false);
  EXPECT_EQ(gRace.raceOver, 0);
  Race_CheckQuit(true);
  EXPECT_EQ(gRace.raceOver, 1);
  EXPECT_EQ(gGameSetup.raceQuitMark & 0xFF, 1);
  EXPECT_EQ(gGameSetup.replay, 3);
  EXPECT_EQ(RaceProgress_FinishCount(), finishes + 1);

  // Later in the race the pause action pauses and shows the quit panel.
  Race_Restart();
  gGameSetup.raceQuitMark = 0;
  for (int i = 0; i < 40; ++i) Race_Tick();
  AppTrace_Take();
  Race_CheckQuit(true);
  EXPECT_EQ(gRace.paused, 1);
  EXPECT_EQ(gRace.raceOver, 0);
  EXPECT_TRUE(ControlFrames_Stopped());
  EXPECT_EQ(Only(AppTrace_Take(), {"AudioSfx_Pause", "RaceCamera_KeepOffset", "HudManager_ShowQuitPanel"}),
            (Trace{"AudioSfx_Pause", "RaceCamera_KeepOffset", "HudManager_ShowQuitPanel"}));
  EXPECT_EQ(gGameSetup.raceQuitMark, 0);
}

// In a replay, Escape leaves the replay, whatever race it recorded: no
// quit panel, no "Leave the network race?" of a network race's replay.
TEST_F(RaceSessionTest, AReplaysEscapeLeavesTheReplay) {
  for (const int32_t gameType : {0, 3}) {
    SCOPED_TRACE(gameType);
    gGameSetup.numCars = 0;
    gGameSetup.feGameType = gameType;
    Race_Init();
    Race_Restart();
    gRace.runAgain = 0;
    gGameSetup.replay = 2;
    Replay_SetMode(kReplayPlaying);
    for (int i = 0; i < 40; ++i) Race_Tick();
    AppTrace_Take();
    Race_CheckQuit(true);
    EXPECT_EQ(gRace.raceOver, 1);
    EXPECT_EQ(gRace.paused, 0);
    EXPECT_EQ(Only(AppTrace_Take(), {"HudManager_ShowQuitPanel"}), Trace{});
    Replay_SetMode(kReplayRecording);
    gGameSetup.replay = 0;
    Race_Shutdown();
  }
  gGameSetup.feGameType = 0;
}

TEST_F(RaceSessionTest, ReplayBlockKeepsTheWeather) {
  gGameSetup.numCars = 0;
  gGameSetup.weather = 3;
  Race_Init();
  EXPECT_EQ(gGameSetup.weather, 0);  // the race runs without it, as recorded
  GameSetupBlock copy;
  Race_BlockForReplay(&copy);
  EXPECT_EQ(copy.weather, 3);
  // Playing back from the stored block gives the same race-time value.
  Race_Shutdown();
  std::memcpy(&gGameSetup, &copy, sizeof(copy));
  Race_Init();
  EXPECT_EQ(gGameSetup.weather, 0);
  Race_BlockForReplay(&copy);
  EXPECT_EQ(copy.weather, 3);
}

// The final records a recorded race keeps for its panels go with the race:
// panels made after it (the next race's, before its own finish) read the
// cars' own results.
TEST_F(RaceSessionTest, ShutdownForgetsTheRaceRecords) {
  gGameSetup.numCars = 0;
  Race_Init();
  Replay_Restart();  // a recorded run
  Car_tObj car{};
  car.carNumber = 0;
  car.race.place = 2;
  car.race.time = 3932;
  const CarLists lists = gCarLists;
  gCarLists.all[0] = &car;
  gCarLists.allCount = 1;
  RaceProgress_FinishResults(2);
  gCarLists = lists;
  const CarRaceResult* kept = RaceProgress_RaceRecord(0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->time, 3932);
  Race_Shutdown();
  EXPECT_EQ(RaceProgress_RaceRecord(0), nullptr);
}

// The sound's player and positional entries point at the race's cars; the
// cars go at shutdown and the entries with them, so a tick of the next
// race (before its own start-up picks cars) reads no freed car.
TEST_F(RaceSessionTest, ShutdownTakesTheCarsOutOfTheSoundEntries) {
  gGameSetup.numCars = 0;
  gGameSetup.localCar = 0;
  Race_Init();
  Car_tObj own{}, other{};
  own.carNumber = 0;
  other.carNumber = 1;
  other.active = 1;
  const CarLists lists = gCarLists;
  gCarLists.all[0] = &own;
  gCarLists.all[1] = &other;
  gCarLists.allCount = 2;
  AudioCar_Reset();
  gGameSetup.commMode = 0;
  AudioCar_SetListener(AudioListener{});  // at the cars
  AudioCar_AssignChannels(0, 0, kAudioCarEntries);
  gCarLists = lists;
  ASSERT_EQ(AudioCar_State().players[0].car, &own);
  ASSERT_EQ(AudioCar_State().entries[0].car, &other);
  Race_Shutdown();
  for (const AudioPlayerEntry& p : AudioCar_State().players) EXPECT_EQ(p.car, nullptr);
  for (const AudioCarEntry& e : AudioCar_State().entries) EXPECT_EQ(e.car, nullptr);
}

// ---- activation ----

TEST_F(RaceSessionTest, ActivationSuspendAndRestoreOrder) {
  App_InstallActivationHook();
  App_MovieOverlay().open = true;
  GameClock_SetSuspended(false);
  AppTrace_Take();
  App_OnActivateApp(false);
  EXPECT_TRUE(App_Inactive());
  App_OnActivateApp(false);  // already inactive: nothing more
  App_RestoreAfterActivation();
  EXPECT_TRUE(App_Suspended());
  EXPECT_TRUE(GameClock_Suspended());
  const Trace suspend = AppTrace_Take();
  EXPECT_EQ(suspend, (Trace{"TextureManager_SetEnabled 0", "WINDOW_deselect", "AudioSfx_Pause",
                            "GameClock stopped", "VIDEO_closeoverlay", "QUARRY_flushwindow",
                            "QUARRY_setstate 108 1"}));
  App_RestoreAfterActivation();  // still inactive: nothing
  EXPECT_TRUE(AppTrace_Take().empty());

  App_OnActivateApp(true);
  App_RestoreAfterActivation();
  EXPECT_FALSE(App_Suspended());
  EXPECT_FALSE(GameClock_Suspended());
  Trace blank;
  for (int i = 0; i < 3; ++i)
    for (const char* c : {"QUARRY_window", "QUARRY_clearwindow", "QUARRY_pageflip", "QUARRY_sync"})
      blank.push_back(c);
  Trace expect = {"QUARRY_setstate 108 0", "DisplayDevice::SetMode"};
  expect.insert(expect.end(), blank.begin(), blank.end());
  for (const char* c : {"VIDEO_openoverlay", "TextureManager_SetEnabled 1", "TextureManager_Rebind",
                        "QUARRY_flushwindow", "QUARRY_window", "AudioSfx_Resume", "GameClock restored"})
    expect.push_back(c);
  EXPECT_EQ(AppTrace_Take(), expect);
}

TEST_F(RaceSessionTest, ActivationKeepsAStoppedClockStopped) {
  App_InstallActivationHook();
  GameClock_SetSuspended(true);
  App_OnActivateApp(false);
  App_RestoreAfterActivation();
  App_OnActivateApp(true);
  App_WaitWhileInactive();
  EXPECT_TRUE(GameClock_Suspended());
  GameClock_SetSuspended(false);
  // Without the hook (headless) nothing ever goes inactive.
  App_ResetActivation();
  App_OnActivateApp(false);
  EXPECT_FALSE(App_Inactive());
}

// ---- race set-up completion ----

class RaceSetupTest : public RaceSessionTest {
 protected:
  void SetUp() override {
    RaceSessionTest::SetUp();
    dir_ = tmp_.str();
  }
  void TearDown() override {
    RaceSessionTest::TearDown();
  }
  testing_support::TempDir tmp_{"racesetup"};
  std::string dir_;
};

TEST_F(RaceSetupTest, OfflineDefaultsAudioAndFeOut) {
  FEDataStream stream;
  SetupStreamWriter w(stream);
  w.Int(87, 10);   // SKYRED
  w.Int(55, 40);   // MUSICLEVEL
  w.Int(18, 1);    // SKILL
  w.Int(18, 2);    // SKILL again: the later one stays
  w.Text(296, "racer");  // USERNAME
  w.Finish();
  gGameSetup.numLaps = 9;  // cleared by the set-up
  GameSetup_SetUpRace(stream, dir_ + "/fe_out.txt");
  EXPECT_EQ(gGameSetup.numLaps, 0);
  EXPECT_EQ(gGameSetup.skyRed, 10);
  EXPECT_EQ(gGameSetup.skyGreen, 187);
  EXPECT_EQ(gGameSetup.skyBlue, 255);
  EXPECT_EQ(gGameSetup.skill, 2);
  EXPECT_STREQ(gGameSetup.userName, "racer");
  // Audio did not start: everything is switched off.
  EXPECT_EQ(gGameSetup.audioQuality, 3);
  EXPECT_EQ(gGameSetup.audioOff, 1);
  EXPECT_EQ(gGameSetup.musicLevel, 0);
  std::ifstream in(dir_ + "/fe_out.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("skill = 2"), std::string::npos);
  EXPECT_EQ(text.find("skill = 1"), std::string::npos);
}

class FakeNet : public NetSession {
 public:
  FakeNet(std::vector<int> slots, int local) {
    hasConnection = true;
    joined = true;
    localSlot = local;
    uint32_t mask = 0;
    for (int s : slots) {
      NetPlayer p;
      p.slot = s;
      players.push_back(p);
      mask |= 1u << s;
    }
    presenceMask = mask;
  }
};

FEDataStream NetworkStream() {
  FEDataStream stream;
  SetupStreamWriter w(stream);
  w.Int(48, 3);     // FEGAME_TYPE network
  w.Int(38, 9);     // NUMCARS
  w.Int(40, 2);     // NUMOPPONENTRACECARS
  w.Int(6, 0);      // DEBUGMODE: this machine's own
  w.Int(11, 1);     // LOCKSIM: this machine's own
  w.Int(17, 5);     // NUM_LAPS
  w.CarInt(570, 0, 1);  // .ABS of car 0
  w.CarInt(570, 2, 1);  // .ABS of car 2 (the player in slot 2)
  w.CarInt(570, 8, 1);  // .ABS of the first computer car
  w.CarInt(583, 2, 7);  // .STARTINGPOS: never sent
  w.Int(62, 800);   // WIDTH: applied locally
  w.Finish();
  return stream;
}

TEST_F(RaceSetupTest, NetworkNumberingOnTheHost) {
  FakeNet net({0, 2, 5}, 0);
  NetSession_Register(&net);
  FEDataStream stream = NetworkStream();
  GameSetup_ApplyStream(stream.words.data(), stream.words.size());
  EXPECT_EQ(GameSetup_NetworkSetUp(stream), 1);
  EXPECT_EQ(net.players[0].carIndex, 0);
  EXPECT_EQ(net.players[1].carIndex, 1);
  EXPECT_EQ(net.players[2].carIndex, 2);
  EXPECT_EQ(gGameSetup.localCar, 0);
  EXPECT_EQ(gGameSetup.numPlayerRaceCars, 3);
  EXPECT_EQ(gGameSetup.numCars, 4);  // 9 + 3 - 8
  EXPECT_EQ(gGameSetup.cars[3].startingPos, 3);
  EXPECT_EQ(gGameSetup.cars[4].startingPos, 4);
  std::vector<uint32_t> places;
  bool sentDebug = false, sentLockSim = false, sentLaps = false, car8AsCar3 = false;
  for (const auto& r : net.sentSetupRecords) {
    if (r[0] == 6) sentDebug = true;
    if (r[0] == 11) sentLockSim = true;
    if (r[0] == 17) sentLaps = true;
    if (r[0] == 570 && r[1] == 3) car8AsCar3 = true;
    if (r[0] == 583) {
      EXPECT_LT(r[1], 3u);
      places.push_back(r[2]);
    }
  }
  EXPECT_FALSE(sentDebug);
  EXPECT_FALSE(sentLockSim);
  EXPECT_TRUE(sentLaps);
  EXPECT_TRUE(car8AsCar3);
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(net.flushes, 1);
}

TEST_F(RaceSetupTest, NetworkNumberingOnAClientAndRepeatedPasses) {
  FakeNet net({0, 2, 5}, 2);
  NetSession_Register(&net);
  FEDataStream stream = NetworkStream();
  GameSetup_ApplyStream(stream.words.data(), stream.words.size());
  GameSetup_NetworkSetUp(stream);
  EXPECT_EQ(gGameSetup.localCar, 1);
  for (const auto& r : net.sentSetupRecords) {
    EXPECT_FALSE(r[0] == 17);              // the client sends no race definition
    if (r[0] == 570) {
      EXPECT_EQ(r[1], 1u);  // its own car, renumbered
    }
  }
  EXPECT_EQ(gGameSetup.width, 800);

  // A player who keeps joining and leaving: the passes stop at the cap and
  // NUMCARS is derived from the stream's count every time.
  class Flicker : public FakeNet {
   public:
    Flicker() : FakeNet({0, 2, 5}, 0) {}
    int32_t WaitForAllPlayers() override {
      presenceMask = presenceMask.load() ^ (1u << 5);
      return 1;
    }
  } flicker;
  NetSession_Register(&flicker);
  GameSetup_ApplyStream(stream.words.data(), stream.words.size());
  clear_errors();
  clear_warnings();
  EXPECT_EQ(GameSetup_NetworkSetUp(stream), kNetSetupMaxPasses);
  EXPECT_TRUE(warning_contains("players kept joining or leaving"));
  EXPECT_GE(gGameSetup.numCars, 9 + 2 - 8);
  EXPECT_LE(gGameSetup.numCars, 9 + 3 - 8);
}

TEST_F(RaceSetupTest, ANetworkSetUpWithoutBindingsSendsTheKeyboardsRampsWithItsCar) {
  // A client in slot 2 whose set-up binds no keys: it drives on the default
  // keyboard, and the other machines learn that its car's steering, throttle
  // and brake ramp, as they learn its other records.
  FakeNet net({0, 2, 5}, 2);
  NetSession_Register(&net);
  FEDataStream stream;
  SetupStreamWriter w(stream);
  w.Int(48, 3);   // FEGAME_TYPE network
  w.Int(38, 9);   // NUMCARS
  w.Int(61, 2);   // LOCAL_CAR
  w.CarInt(570, 2, 1);  // .ABS of its car
  w.Finish();
  GameSetup_SetUpRace(stream, dir_ + "/fe_out.txt");
  EXPECT_EQ(gGameSetup.localCar, 1);
  int32_t ramps = 0;
  for (const auto& r : net.sentSetupRecords)
    if (r.size() == 3 && r[0] >= 546 && r[0] <= 548 && r[1] == 1 && r[2] == 1) ramps |= 1 << (r[0] - 546);
  EXPECT_EQ(ramps, 7);
}

TEST_F(RaceSetupTest, PeerRecordsDoNotSetMachineSettings) {
  Error_SetupMode() = 2;
  RaceLoop_LockSim() = 0;
  const uint32_t debug[] = {6, 0}, lock[] = {11, 1}, laps[] = {17, 4};
  EXPECT_FALSE(GameSetup_ApplyPeerRecord(debug, 2));
  EXPECT_FALSE(GameSetup_ApplyPeerRecord(lock, 2));
  EXPECT_TRUE(GameSetup_ApplyPeerRecord(laps, 2));
  EXPECT_EQ(Error_SetupMode(), 2);
  EXPECT_EQ(RaceLoop_LockSim(), 0);
  EXPECT_EQ(gGameSetup.numLaps, 4);
  EXPECT_FALSE(GameSetup_ApplyPeerRecord(laps, 1));  // cut short
}

}  // namespace

namespace {

TEST_F(RaceSessionTest, HudCodes) {
  gGameSetup.numCars = 0;
  Race_Init();
  Race_Restart();
  // 3: restart; the rest of the poll is skipped.
  gGameSetup.replay = 1;
  EXPECT_FALSE(RaceLoop_HandleHudCode(3));
  EXPECT_EQ(gRace.runAgain, 1);
  EXPECT_EQ(gRace.raceOver, 1);
  EXPECT_EQ(gRace.paused, 1);
  EXPECT_EQ(gGameSetup.replay, 0);
  EXPECT_EQ(App_DecideAfterRun(0, gGameSetup.replay, 0, gRace.runAgain), AfterRun::Restart);
  // 27: pause; 2: resume.
  Race_Restart();
  EXPECT_TRUE(RaceLoop_HandleHudCode(27));
  EXPECT_EQ(gRace.paused, 1);
  EXPECT_TRUE(ControlFrames_Stopped());
  EXPECT_TRUE(RaceLoop_HandleHudCode(2));
  EXPECT_EQ(gRace.paused, 0);
  EXPECT_FALSE(ControlFrames_Stopped());
  // 4: quit the program after this race.
  App_FrontendSwitch() = 1;
  EXPECT_TRUE(RaceLoop_HandleHudCode(4));
  EXPECT_EQ(App_FrontendSwitch(), 0);
  EXPECT_EQ(gRace.raceOver, 1);
  EXPECT_EQ(gRace.runAgain, 0);
  EXPECT_EQ(gGameSetup.replay, 3);
  EXPECT_EQ(App_DecideAfterRun(0, gGameSetup.replay, 0, gRace.runAgain), AfterRun::End);
  // 1: the in-race options; the frontend answers with no changes, the
  // controls and display are set up again and LOCKSIM is back at 0.
  Race_Restart();
  RaceLoop_LockSim() = 0;
  AppTrace_Take();
  EXPECT_TRUE(RaceLoop_HandleHudCode(1));
  const Trace options = Only(AppTrace_Take(), {"HudInput_Disable", "FEApplication::Run", "Controls_Shutdown",
                                               "Controls_Init", "Controls_SetFixedBindings",
                                               "TextureManager_Upload", "HudInput_Enable"});
  EXPECT_EQ(options, (Trace{"HudInput_Disable", "FEApplication::Run", "Controls_Shutdown", "Controls_Init",
                            "Controls_SetFixedBindings", "TextureManager_Upload", "HudInput_Enable"}));
  EXPECT_EQ(RaceLoop_LockSim(), 0);
  EXPECT_EQ(ControlFrames_Setup().lockSim, 0);
  EXPECT_EQ(gRace.raceOver, 0);
  // Unknown codes do nothing.
  Race_Restart();
  EXPECT_TRUE(RaceLoop_HandleHudCode(99));
  EXPECT_EQ(gRace.raceOver, 0);
}

TEST_F(RaceSessionTest, NetworkWaitIsBounded) {
  NetSession never;
  never.hasConnection = true;  // connected but never joined
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(App_WaitForNetworkGame(&never, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  // Escape ends the wait at once.
  Controls_SetKey(1, true);
  EXPECT_FALSE(App_WaitForNetworkGame(&never, 60000));
  Controls_SetKey(1, false);
  // A closing session ends it too; a session in a game passes.
  never.closing = true;
  EXPECT_FALSE(App_WaitForNetworkGame(&never, 60000));
  NetSession in;
  in.hasConnection = true;
  in.joined = true;
  in.localSlot = 1;
  EXPECT_TRUE(App_WaitForNetworkGame(&in, 10));
  EXPECT_FALSE(App_WaitForNetworkGame(nullptr, 10));
}

}  // namespace
