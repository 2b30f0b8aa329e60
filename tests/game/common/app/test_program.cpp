// tsan: the control source, polled on the timer thread's game clock.
// The whole program in-process: start-up, one race without the frontend,
// shut-down, on an install.txt and fe.txt made here, with a headless
// display through the software driver and scripted input that asks to quit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_bottombar.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/fert/catalogue.h"
#include "game/common/app/activation.h"
#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/net/net_session.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/bworld.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/heap.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tests/common/error_capture.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/frontend/common/fe_script_button.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int32_t> gQuitAtPoll{0};
std::atomic<int32_t> gSlowPoll{0};
std::atomic<int32_t> gShotPoll{0};
std::atomic<int32_t> gHorizonPoll{0};  // I_HORIZON at this poll and three later
std::atomic<int32_t> gPausePoll{0};    // I_PAUSE (Escape) at this poll
std::atomic<bool> gPauseGiven{false};  // that poll has been handed to the race
std::atomic<int32_t> gFastPages{-1};   // slot 0's free pages at the first poll
// Under LOCKSIM the script runs on the main thread and may look at the
// loaded world: whether its small blocks lie in the memory layer's pools.
std::atomic<bool> gProbeWorld{false};
struct WorldBlocks {
  bool seen = false;
  bool treeNode = false, element = false, entries = false, articleNode = false, articleEntries = false;
} gWorldBlocks;

// The first collision-tree leaf with entries under n.
const WTreeNode* LeafWithEntries(const WTreeNode* n) {
  if (!n) return nullptr;
  if (n->Entries() && !n->Entries()->empty()) return n;
  for (const auto* c : {&n->childLowXHighZ, &n->childHighXHighZ, &n->childLowXLowZ, &n->childHighXLowZ})
    if (const WTreeNode* l = LeafWithEntries(c->get())) return l;
  return nullptr;
}
const QuadNode* CellWithEntries(const QuadNode* n) {
  if (!n) return nullptr;
  if (!n->entries.empty()) return n;
  for (const auto& c : n->children)
    if (const QuadNode* l = CellWithEntries(c.get())) return l;
  return nullptr;
}

void ProbeWorld() {
  const BWorld* w = BWorld_Get();
  if (!w || !w->tree || !w->quadtree) return;
  WorldBlocks& b = gWorldBlocks;
  b.seen = true;
  b.treeNode = UMemory_InPools(w->tree->Root());
  b.element = !w->tree->Elements().empty() && UMemory_InPools(w->tree->Elements().front());
  const WTreeNode* leaf = LeafWithEntries(w->tree->Root());
  b.entries = leaf && UMemory_InPools(leaf->Entries()->data());
  b.articleNode = UMemory_InPools(w->quadtree->Root());
  const QuadNode* cell = CellWithEntries(w->quadtree->Root());
  b.articleEntries = cell && UMemory_InPools(cell->entries.data());
}

uint64_t Script(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{0, int8_t(poll % 64 - 32), 126, 0};
  frames[1] = ControlState{};
  if (gFastPages.load() < 0) {
    gFastPages = UMemory_FreePageCount(0);
    if (gProbeWorld.load()) ProbeWorld();
  }
  if (poll == gSlowPoll.load()) std::this_thread::sleep_for(std::chrono::milliseconds(40));
  uint64_t mask = poll >= gQuitAtPoll.load() ? kActionExit : 0;
  if (poll == gShotPoll.load()) mask |= Controls_InterfaceBit(507);  // I_SCREENSHOT
  if (poll == gPausePoll.load()) {
    mask |= kActionPause;
    gPauseGiven = true;
  }
  const int32_t horizon = gHorizonPoll.load();
  if (horizon > 0 && (poll == horizon || poll == horizon + 3))
    mask |= Controls_InterfaceBit(510);  // I_HORIZON
  return mask;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.str();
    old_ = fs::current_path();
    fs::current_path(dir_);
    REGSTORE_setroot((dir_ + "/config").c_str());
    // The sample data folder (reference car, stadium track), with the
    // rendering drivers of this build as entry 25 and the software driver.
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir_));
    std::ofstream("fe.txt", std::ios::app) << "\nDRIVER = soft\nNUM_LAPS = 2\n";
    Controls_SetSource(&Script);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
    AppTrace_Enable(true);
  }
  void TearDown() override {
    AppTrace_Enable(false);
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
  }

  int32_t Run(std::vector<const char*> extra) {
    std::vector<const char*> words = {"AppName"};
    words.insert(words.end(), extra.begin(), extra.end());
    AppMainOptions o;
    o.window = false;
    o.installErrorReporter = false;
    o.singleInstance = false;
    return App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o);
  }

  testing_support::TempDir tmp_{"program"};
  std::string dir_;
  fs::path old_;
};

size_t IndexOf(const std::vector<std::string>& t, const std::string& name) {
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == name) return i;
  return t.size();
}

TEST_F(ProgramTest, OneRaceWithoutTheFrontendUnderLockSim) {
  gQuitAtPoll = 20;
  gSlowPoll = 3;  // a slow pass does not change what the race does
  gShotPoll = 4;
  gHorizonPoll = 6;
  gProbeWorld = true;
  gWorldBlocks = WorldBlocks{};
  gFastPages = -1;
  ASSERT_EQ(Run({"LOCKSIM=1"}), 0);
  gProbeWorld = false;
  gHorizonPoll = 0;
  const std::string printed = App_TakePrinted();
  const std::vector<std::string> trace = AppTrace_Take();

  // Start-up and race lines, in order.
  const size_t a = printed.find("Initializing rendering\n");
  const size_t b = printed.find("Rendering through driver \"soft\"");
  const size_t c = printed.find("Memory left after gamestartup = ");
  const size_t d = printed.find("Sim De-init Done\n");
  ASSERT_NE(a, std::string::npos) << printed;
  ASSERT_NE(b, std::string::npos) << printed;
  ASSERT_NE(c, std::string::npos) << printed;
  ASSERT_NE(d, std::string::npos) << printed;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);

  // The applied set-up was written, and the save folder made.
  std::ifstream out("fe_out.txt");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("num_laps = 2"), std::string::npos) << text;
  EXPECT_NE(text.find("track_name = stadium"), std::string::npos);
  EXPECT_EQ(printed.find("could not be made"), std::string::npos) << printed;
  EXPECT_TRUE(fs::is_directory("save"));

  // The screenshot key saved the visible page as a 15-bit TGA.
  ASSERT_TRUE(fs::exists("save/Farwind00.tga"));
  EXPECT_EQ(fs::file_size("save/Farwind00.tga"), 18u + 640u * 480u * 2u);
  std::ifstream shot("save/Farwind00.tga", std::ios::binary);
  unsigned char header[18] = {};
  shot.read(reinterpret_cast<char*>(header), 18);
  EXPECT_EQ(header[2], 2);
  EXPECT_EQ(header[12] | header[13] << 8, 640);
  EXPECT_EQ(header[14] | header[15] << 8, 480);
  EXPECT_EQ(header[16], 16);
  EXPECT_FALSE(fs::exists("save/Farwind01.tga"));

  // Two steps per pass, a pass per poll: the exit at poll 20 ends the race
  // after tick 2 x 20, whatever the wall clock did.
  EXPECT_EQ(gRace.tick, 2 * 20 + 1);
  EXPECT_EQ(RaceLoop_Stats().passes, 20);
  EXPECT_EQ(gGameSetup.replay, 3);
  // The start-up gave the cell allocator its 400 pages, and the world's
  // small blocks were cut from them: the collision tree's nodes, elements
  // and leaf lists and the article quadtree's cells and their lists all
  // lie in the memory layer's pools.
  EXPECT_LT(gFastPages.load(), 400);
  EXPECT_GE(gFastPages.load(), 0);
  ASSERT_TRUE(gWorldBlocks.seen);
  EXPECT_TRUE(gWorldBlocks.treeNode);
  EXPECT_TRUE(gWorldBlocks.element);
  EXPECT_TRUE(gWorldBlocks.entries);
  EXPECT_TRUE(gWorldBlocks.articleNode);
  EXPECT_TRUE(gWorldBlocks.articleEntries);
  EXPECT_GE(RaceFrame_Count(), 1);

  // Race start-up, the run and de-init, then the shut-down order.
  const std::vector<std::string> order = {
      "App_StartUp", "AudioCmn_Init", "Render_StartUp", "App_InstallActivationHook",
      "Controls_Init", "Game_StartUp", "BWorld_Init", "Race_Init", "Race_Restart", "Race_Run",
      "Sim_DeInit", "Replay_Save", "Race_Shutdown", "Controls_FFRelease", "BWorld_DeInit",
      "AudioCmn_Shutdown", "closeasync", "App_ShutdownSystems", "Render_Shutdown",
      "App_ShutdownMemory"};
  size_t last = 0;
  for (const std::string& name : order) {
    const size_t at = IndexOf(trace, name);
    ASSERT_LT(at, trace.size()) << name;
    EXPECT_GE(at, last) << name;
    last = at;
  }
  EXPECT_EQ(IndexOf(trace, "FEApplication::Run"), trace.size());  // FE=0: no frontend
  // The frames were drawn through the race views (main view, then the HUD).
  EXPECT_LT(IndexOf(trace, "RaceFrame_Begin"), IndexOf(trace, "Sky_Draw"));
  EXPECT_LT(IndexOf(trace, "Sky_Draw"), IndexOf(trace, "HudManager_Draw"));
  EXPECT_LT(IndexOf(trace, "HudManager_Draw"), trace.size());
  EXPECT_FALSE(GameClock_Installed());

  // I_HORIZON switches the sky's horizon off, and on again at the second press.
  const size_t off = IndexOf(trace, "SkyManager::DisableHorizon");
  ASSERT_LT(off, trace.size());
  EXPECT_LT(off, IndexOf(trace, "SkyManager::EnableHorizon"));
  EXPECT_LT(IndexOf(trace, "SkyManager::EnableHorizon"), trace.size());
  EXPECT_TRUE(SkyManager_Get()->HorizonEnabled());
}

TEST_F(ProgramTest, LockSimRunsRepeatExactly) {
  // Past the 448-tick countdown, so the cars drive on the scripted frames.
  gQuitAtPoll = 280;
  gSlowPoll = 0;
  ASSERT_EQ(Run({"LOCKSIM=1", "RAND_SEED=5"}), 0);
  const int32_t first = gRace.tick;
  const std::string firstText = App_TakePrinted();
  gSlowPoll = 240;
  ASSERT_EQ(Run({"LOCKSIM=1", "RAND_SEED=5"}), 0);
  EXPECT_EQ(gRace.tick, first);
  EXPECT_EQ(first, 2 * 280 + 1);
  // The cars drove the same race: the local car ends at the same place.
  const std::string secondText = App_TakePrinted();
  const auto carLine = [](const std::string& t) {
    const size_t at = t.find("Local car at ");
    return at == std::string::npos ? std::string() : t.substr(at, t.find('\n', at) - at);
  };
  ASSERT_NE(carLine(firstText), "") << firstText;
  EXPECT_EQ(carLine(firstText), carLine(secondText));
  EXPECT_EQ(carLine(firstText).find(", 0.000 m/s"), std::string::npos) << carLine(firstText);
}

TEST_F(ProgramTest, AnOfflineRaceWhoseHumanCarIsNotCarZeroRunsOn) {
  // Car 1 is the human car: the race runs past the 128 frames of one ring
  // and the local car drives on the scripted frames.
  gQuitAtPoll = 300;
  gSlowPoll = 0;
  for (const char* car0 : {"CAR[0].CLASS=AI", "CAR[0].CLASS=Human"}) {
    ASSERT_EQ(Run({"LOCKSIM=1", "LOCAL_CAR=1", car0, "CAR[1].CLASS=Human"}), 0) << car0;
    EXPECT_EQ(gRace.tick, 2 * 300 + 1) << car0;
    const std::string printed = App_TakePrinted();
    const size_t at = printed.find("Local car at ");
    ASSERT_NE(at, std::string::npos) << printed;
    const std::string line = printed.substr(at, printed.find('\n', at) - at);
    EXPECT_EQ(line.find(", 0.000 m/s"), std::string::npos) << car0 << ": " << line;
  }
}

TEST_F(ProgramTest, ClockDrivenRunQuitsOnTheExitAction) {
  // Without LOCKSIM the 128 Hz timer polls the controls at 32 Hz.
  gQuitAtPoll = 24;
  ASSERT_EQ(Run({}), 0);
  EXPECT_GT(gRace.tick, 0);
  // Two race ticks a poll; a loaded machine may still run the catch-up
  // ticks of the frame that saw the exit action, so allow a quarter second.
  EXPECT_LE(gRace.tick, 2 * 24 + 32);
  EXPECT_EQ(gGameSetup.replay, 3);
  EXPECT_NE(App_TakePrinted().find("Sim De-init Done\n"), std::string::npos);
}

// Polls of the race under way, and the race frames counted at its first
// poll (the game clock, and with it the polls, starts while the race loads).
std::atomic<int32_t> gRunPolls{0};
std::atomic<int32_t> gFramesAtFirstPoll{-1};
void CountPoll(int32_t) {
  if (gRunPolls.fetch_add(1) == 0) gFramesAtFirstPoll = RaceFrame_Count();
}

TEST_F(ProgramTest, WindowMessagesSuspendTheRaceAndTheEscapeKeyLeavesIt) {
  // Twice in one process: the second race is suspended and left the same way.
  // The user's steps wait on the race's polls and frames; the time bounds
  // only end a run that went wrong, and are wide for a loaded machine.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first race" : "second race");
    // The keyboard through the headless window: no scripted source.
    Controls_SetSource(nullptr);
    // The user's waits count this race's frames from its first poll on: the
    // frames an earlier race drew (the first one here) are no longer counted.
    const int32_t framesBefore = RaceFrame_Count();
    gFramesAtFirstPoll = -1;
    gRunPolls = 0;
    Controls_SetPollHook(&CountPoll);
    std::atomic<bool> sawInactive{false}, done{false}, escapeIgnored{false};
    std::thread user([&] {
      const auto start = std::chrono::steady_clock::now();
      const auto bound = std::chrono::seconds(120) * testing_support::TimeScale();
      while (gRunPolls.load() == 0 && !done.load() && std::chrono::steady_clock::now() - start < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      auto waitFrames = [&](int32_t n) {
        while (RaceFrame_Count() < n && std::chrono::steady_clock::now() - start < bound)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      };
      waitFrames(20);
      HEADLESS_window()->inject(KWM_ACTIVATEAPP, 0, 0);
      // The window thread marks the program inactive; the main thread then
      // suspends (the game clock stops) and waits.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60) * testing_support::TimeScale();
      while (!(App_Inactive() && App_Suspended() && GameClock_Suspended()) &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // A timer step already under way when the clock stopped may still end
      // (one tick); a running clock counts about 13 in the 100 ms.
      const int32_t ticksThen = GameClock_Count128();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sawInactive = App_Inactive() && GameClock_Suspended() && GameClock_Count128() - ticksThen <= 1;
      HEADLESS_window()->inject(KWM_ACTIVATEAPP, 1, 0);
      const int32_t frames = RaceFrame_Count();
      waitFrames(frames + 10);
      // Past the first half second a tap of Escape (I_PAUSE) pauses the race
      // and opens the pause panel; its "quit choices" button (third of three
      // rows from y 194 on a 480-line display) opens the quit choices, whose
      // "leave the race" (third of four rows from 179) leaves the race.  The
      // interrupt is only the way out when that fails.
      while (std::atomic_ref<int32_t>(gRace.tick).load() <= 40 && std::chrono::steady_clock::now() - start < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      HEADLESS_window()->inject(KWM_KEYDOWN, KVK_ESCAPE, GRAPH_keylparam(1, 1, false));
      HEADLESS_window()->inject(KWM_KEYUP, KVK_ESCAPE, GRAPH_keylparam(1, 1, false, false, true, true));
      auto click = [&](int32_t x, int32_t y) {
        waitFrames(RaceFrame_Count() + 12);  // the panel has grown to its full size
        HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
        waitFrames(RaceFrame_Count() + 3);   // the button saw the pointer
        HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(x, y));
        // The panel samples the button once a frame: held over frames, the
        // press is seen however slowly the machine draws them.
        waitFrames(RaceFrame_Count() + 3);
        HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(x, y));
      };
      click(320, 254 + 9);
      click(320, 239 + 9);
      const auto tapped = std::chrono::steady_clock::now();
      while (!done.load() && std::chrono::steady_clock::now() - tapped < std::chrono::seconds(60) * testing_support::TimeScale())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      escapeIgnored = !done.load();
      if (escapeIgnored) App_RequestInterrupt();
    });
    const int32_t rc = Run({});
    done = true;
    user.join();
    Controls_SetPollHook(nullptr);
    if (framesBefore > 0) {
      EXPECT_LT(gFramesAtFirstPoll.load(), framesBefore);
    }
    EXPECT_FALSE(escapeIgnored.load()) << "Escape did not end the race";
    ASSERT_EQ(rc, 0);
    Controls_SetKey(1, false);
    EXPECT_TRUE(sawInactive.load());
    const std::vector<std::string> trace = AppTrace_Take();
    EXPECT_LT(IndexOf(trace, "HudManager_ShowQuitPanel"), IndexOf(trace, "Sim_DeInit"));
    const size_t off = IndexOf(trace, "TextureManager_SetEnabled 0");
    const size_t restored = IndexOf(trace, "GameClock restored");
    EXPECT_LT(off, restored);
    EXPECT_LT(restored, IndexOf(trace, "Sim_DeInit"));
    EXPECT_EQ(gGameSetup.replay, 3);
    EXPECT_FALSE(App_Inactive());
  }
}

// The pause panel's quit choices offer the race's replay: "Watch replay"
// plays the race back from its start on this run's own frames, the view
// moving, tick for tick the race as it was recorded, and the playback ends
// by itself where the recording ended.
TEST_F(ProgramTest, WatchReplayFromTheQuitChoicesPlaysTheRaceBack) {
  gQuitAtPoll = 1 << 30;
  gSlowPoll = 0;
  gPausePoll = 500;  // past the countdown, the car driving
  gPauseGiven = false;
  std::atomic<bool> done{false}, clicked{false};
  std::thread user([&] {
    const auto start = std::chrono::steady_clock::now();
    // A playback that never ends is stopped; a busy machine (a load of 60)
    // took two minutes over the race and its playback.
    const auto bound = std::chrono::seconds(240) * testing_support::TimeScale();
    auto waitFrames = [&](int32_t n) {
      while (RaceFrame_Count() < n && !done.load() && std::chrono::steady_clock::now() - start < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // (The race's own state belongs to its thread: the test waits for the
    // pause poll to be handed over, and then for frames.)
    while (!gPauseGiven.load() && !done.load() && std::chrono::steady_clock::now() - start < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto click = [&](int32_t x, int32_t y) {
      waitFrames(RaceFrame_Count() + 12);  // the panel has grown to its full size
      HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
      waitFrames(RaceFrame_Count() + 3);   // the button saw the pointer
      HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(x, y));
      // The panel samples the button once a frame: held over frames, the
      // press is seen however slowly the machine draws them.
      waitFrames(RaceFrame_Count() + 3);
      HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(x, y));
    };
    // The pause panel's third row (from y 194) opens the quit choices, whose
    // first row (from y 179) is "Watch replay".
    click(320, 194 + 60 + 9);
    click(320, 179 + 9);
    clicked = true;
    while (!done.load() && std::chrono::steady_clock::now() - start < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done.load()) App_RequestInterrupt();  // a playback that never ends
  });
  const int32_t rc = Run({"LOCKSIM=1"});
  done = true;
  user.join();
  gPausePoll = 0;
  Controls_SetKey(1, false);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(clicked.load());
  const std::string printed = App_TakePrinted();
  // Two runs: the race, left at its pause, then its playback.
  std::vector<int32_t> ended;
  for (size_t at = printed.find("Race run ended at tick "); at != std::string::npos;
       at = printed.find("Race run ended at tick ", at + 1))
    ended.push_back(std::atoi(printed.c_str() + at + 23));
  ASSERT_EQ(ended.size(), 2u) << printed;
  EXPECT_GT(ended[0], 900);
  EXPECT_GE(ended[1], ended[0]);
  const size_t equal = printed.find("Playback equals the race over ");
  ASSERT_NE(equal, std::string::npos) << printed;
  EXPECT_GE(std::atoi(printed.c_str() + equal + 30), ended[0] - 2) << printed;
  // The playback drew its frames as it went (about one a pass).
  EXPECT_GT(RaceLoop_Stats().frames, 100);
  EXPECT_EQ(gGameSetup.replay, 3);
}

// The key script of the bindings test, run from the poll hook on the main
// thread under LOCKSIM: each key goes through the headless window and is
// down (GRAPH_sync) before the poll reads the bindings, so the same ticks
// see it on any machine.
struct ScriptKey {
  uint32_t vk, scan;
  bool extended;
};
struct KeyScript {
  ScriptKey gas{'A', 30, false}, brake{'Z', 44, false};
  int32_t step = 0;
  int32_t pressedAt = 0, brakingFrom = 0;
  Vec3 from{};
  float heading[3] = {};
  bool synced = true, stopped = false;
  float movedSpeed = 0, forward = 0;
  int32_t brakeTicks = -1;
} gKeys;

void KeyScriptPoll(int32_t poll) {
  auto key = [](const ScriptKey& k, bool down) {
    HEADLESS_window()->inject(down ? KWM_KEYDOWN : KWM_KEYUP, k.vk,
                              GRAPH_keylparam(1, k.scan, k.extended, false, !down, !down));
    gKeys.synced = gKeys.synced && GRAPH_sync(10000) == 1;
  };
  const int32_t tick = gRace.tick;
  Car_tObj* car = Car_Get(0);
  KeyScript& k = gKeys;
  if (poll > 4000) return App_RequestInterrupt();  // the script is stuck
  switch (k.step) {
    case 0:  // the race starts at tick 448 (seven seconds of count-down)
      if (tick <= 450 || !car) break;
      k.from = car->position;
      std::copy(car->body.m + 6, car->body.m + 9, k.heading);  // rows right, up, forward
      key(k.gas, true);  // throttle for three seconds
      k.pressedAt = tick;
      ++k.step;
      break;
    case 1:
      if (tick < k.pressedAt + 3 * 64) break;
      key(k.gas, false);
      k.movedSpeed = car->planarSpeed;
      k.forward = (car->position.x - k.from.x) * k.heading[0] + (car->position.y - k.from.y) * k.heading[1] +
                  (car->position.z - k.from.z) * k.heading[2];
      key(k.brake, true);  // the brake, until the car stands
      k.brakingFrom = tick;
      ++k.step;
      break;
    case 2:
      if (car->planarSpeed >= 0.2f && tick < k.brakingFrom + 20 * 64) break;
      k.stopped = car->planarSpeed < 0.2f;
      k.brakeTicks = tick - k.brakingFrom;
      key(k.brake, false);
      ++k.step;
      App_RequestInterrupt();
      break;
    default:
      break;
  }
}

// Runs the key script's race and checks that the keys drove and braked.
void ExpectKeyScriptDrove(int32_t rc) {
  Controls_SetPollHook(nullptr);
  Controls_SetKey(1, false);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(gKeys.step, 3) << App_TakePrinted();
  EXPECT_TRUE(gKeys.synced) << "a key did not reach the window in time";
  EXPECT_GT(gKeys.movedSpeed, 5.0f);  // m/s
  EXPECT_GT(gKeys.forward, 5.0f);     // metres along the car's heading
  EXPECT_TRUE(gKeys.stopped);
  EXPECT_LT(gKeys.brakeTicks, 3 * 64) << "rolling out, not braking";
}

TEST_F(ProgramTest, KeyScriptDrivesTheCarThroughItsBindings) {
  // The player's bindings from fe.txt; keys through the headless window.
  Controls_SetSource(nullptr);
  std::ofstream("fe.txt", std::ios::app) << "C1_GAS = Key, SC_A\nC1_BRAKE = Key, SC_Z\n";
  gKeys = KeyScript{};
  Controls_SetPollHook(&KeyScriptPoll);
  ExpectKeyScriptDrove(Run({"LOCKSIM=1"}));
  // Bound keys replace the defaults: the arrows are left alone.
  EXPECT_EQ(InputBindings[kPlayerBlockCode[0] + kBindLeft], 0);
}

TEST_F(ProgramTest, WithoutBindingsTheArrowKeysDrive) {
  // A hand-written fe.txt binds nothing: the controls page's keyboard
  // applies (the cursor keys are extended keys).
  Controls_SetSource(nullptr);
  gKeys = KeyScript{};
  gKeys.gas = {KVK_UP, 0x48, true};
  gKeys.brake = {KVK_DOWN, 0x50, true};
  Controls_SetPollHook(&KeyScriptPoll);
  ExpectKeyScriptDrove(Run({"LOCKSIM=1"}));
  struct Bound {
    int32_t code, scan;
  };
  const int32_t p = kPlayerBlockCode[0];
  for (const Bound& b : {Bound{p + kBindLeft, 0x4B}, Bound{p + kBindRight, 0x4D}, Bound{p + kBindHandbrake, 0x39},
                         Bound{p + kBindPlain + 1, 0x1E}, Bound{p + kBindPlain + 2, 0x2C}})
    EXPECT_EQ(InputBindings[b.code], kDeviceKey | (b.scan << 8)) << "code " << b.code;
}

TEST_F(ProgramTest, TheWetNightSampleDrivesWithTheArrowKeys) {
  // The wet night (its own track, rain, a police car on the grid behind)
  // binds no keys either.
  Controls_SetSource(nullptr);
  gKeys = KeyScript{};
  gKeys.gas = {KVK_UP, 0x48, true};
  gKeys.brake = {KVK_DOWN, 0x50, true};
  Controls_SetPollHook(&KeyScriptPoll);
  ExpectKeyScriptDrove(Run({"LOCKSIM=1", "@fe_rainnight"}));
  EXPECT_STREQ(gGameSetup.trackName, "stadium_night");
}

// A tap of Left at speed on the default keys: Up held until the car does
// 80 km/h, then Left for one second, then four seconds more on the gas.
// Kept: the largest change of the car's steering from one poll to the next
// (one drive step), the most it steered, how far its heading turned during
// the tap, the lowest the body's up axis came to the vertical and the
// furthest the car strayed from the path's centre line.
struct TapScript {
  int32_t step = 0, leftAt = 0, lastSteer = 0, steerStep = 0, mostSteer = 0;
  float speedAtTap = 0, leastUp = 1, widest = 0, turn = 0;
  Vec3 rightAtTap{};
  bool synced = true;
} gTap;

void TapLeftPoll(int32_t poll) {
  auto key = [](uint32_t vk, uint32_t scan, bool down) {
    HEADLESS_window()->inject(down ? KWM_KEYDOWN : KWM_KEYUP, vk, GRAPH_keylparam(1, scan, true, false, !down, !down));
    gTap.synced = gTap.synced && GRAPH_sync(10000) == 1;
  };
  const int32_t tick = gRace.tick;
  Car_tObj* car = Car_Get(0);
  TapScript& t = gTap;
  if (poll > 6000) return App_RequestInterrupt();  // the script is stuck
  if (!car) return;
  if (t.step >= 2) {
    t.steerStep = std::max(t.steerStep, std::abs(car->steer - t.lastSteer));
    t.mostSteer = std::max(t.mostSteer, std::abs(car->steer));
    t.leastUp = std::min(t.leastUp, car->body.m[4]);
    t.widest = std::max(t.widest, std::fabs(car->lateralOffset));
  }
  t.lastSteer = car->steer;
  switch (t.step) {
    case 0:
      if (tick <= 450) break;
      key(KVK_UP, 0x48, true);
      ++t.step;
      break;
    case 1:
      if (std::hypot(car->velocity.x, car->velocity.z) < 80.0f / 3.6f) break;
      t.speedAtTap = std::hypot(car->velocity.x, car->velocity.z);
      t.rightAtTap = V3(car->body.m[0], car->body.m[1], car->body.m[2]);
      key(KVK_LEFT, 0x4B, true);
      t.leftAt = tick;
      ++t.step;
      break;
    case 2:
      if (tick < t.leftAt + 64) break;
      key(KVK_LEFT, 0x4B, false);
      // The sine of the angle the heading turned toward the car's left.
      t.turn = -(t.rightAtTap.x * car->body.m[6] + t.rightAtTap.y * car->body.m[7] + t.rightAtTap.z * car->body.m[8]);
      ++t.step;
      break;
    case 3:
      if (tick < t.leftAt + 5 * 64) break;
      key(KVK_UP, 0x48, false);
      ++t.step;
      App_RequestInterrupt();
      break;
    default:
      break;
  }
}

TEST_F(ProgramTest, ATapOfLeftAtSpeedRampsTheSteeringAndLeavesTheCarOnItsWheels) {
  // No bindings in fe.txt: the default keys, which ramp the steering.
  Controls_SetSource(nullptr);
  gTap = TapScript{};
  Controls_SetPollHook(&TapLeftPoll);
  const int32_t rc = Run({"LOCKSIM=1"});
  Controls_SetPollHook(nullptr);
  Controls_SetKey(1, false);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(gTap.step, 4) << App_TakePrinted();
  EXPECT_TRUE(gTap.synced) << "a key did not reach the window in time";
  EXPECT_GT(gTap.speedAtTap, 22.0f);
  // The wheel turns in and back by at most 12 a drive step, and the second
  // held reaches full lock.
  EXPECT_LE(gTap.steerStep, 12);
  EXPECT_GE(gTap.mostSteer, 120);
  // The car turned left and kept its wheels on the ground, on the road or
  // its verge.
  EXPECT_GT(gTap.turn, 0.1f);
  EXPECT_GT(gTap.leastUp, 0.9f) << "the body leaned over or rolled";
  EXPECT_LT(gTap.widest, 6.5f) << "the car left the road";  // the walls stand 6 m out
}

// The sample's player starts in its first camera and F9 steps through the
// others: the camera mode one second into the race and after each of four
// presses of F9, half a second apart.
std::vector<int32_t> gCameraModes;
int32_t gCameraPolls = 0;
void CameraKeyPoll(int32_t poll) {
  if (poll > 3000 || gCameraModes.size() == 5) return App_RequestInterrupt();
  if (gRace.tick < 512) return;
  const int32_t n = gCameraPolls++;
  if (n % 16 != 0) return;
  const bool press = n % 32 == 0;
  if (press) {
    gCameraModes.push_back(RaceCamera_GetMode(0));
    if (gCameraModes.size() == 5) return;
  }
  HEADLESS_window()->inject(press ? KWM_KEYDOWN : KWM_KEYUP, KVK_F9,
                            GRAPH_keylparam(1, 0x43, false, false, !press, !press));
  GRAPH_sync(10000);
}

TEST_F(ProgramTest, TheSamplePlayerStartsBehindTheCarAndF9StepsThroughItsCameras) {
  Controls_SetSource(nullptr);
  gCameraModes.clear();
  gCameraPolls = 0;
  Controls_SetPollHook(&CameraKeyPoll);
  const int32_t rc = Run({"LOCKSIM=1"});
  Controls_SetPollHook(nullptr);
  Controls_SetKey(1, false);
  ASSERT_EQ(rc, 0);
  // Near chase, far chase, bumper, driver's seat, and round again.
  EXPECT_EQ(gCameraModes, (std::vector<int32_t>{2, 5, 0, 1, 2}));
}

TEST_F(ProgramTest, ForceFeedbackFollowsTheFirstCarAndIsReleasedAtTheEnd) {
  // A force-feedback wheel bound for the horn; the script drives.
  HEADLESS_input()->reset();
  InputDeviceDesc wheel;
  wheel.axes = 3;
  wheel.buttons = 8;
  wheel.forcefeedback = true;
  wheel.product = "Test Wheel";
  HEADLESS_input()->add_device(wheel);
  std::ofstream("fe.txt", std::ios::app)
      << "C1_HORN = Button, 0, 3\nFFTOTALVOLUME0 = 80\nFFROADVOLUME0 = 80\nFFENGINEVOLUME0 = 80\n"
         "FFCOLLISIONVOLUME0 = 80\nFFROADGRIPVOLUME0 = 80\n";
  gQuitAtPoll = 300;  // two seconds past the count-down
  ASSERT_EQ(Run({"LOCKSIM=1"}), 0);
  std::vector<int32_t> effects, commands;
  int32_t engineStarts = 0, gripStarts = 0;
  for (const auto& c : HEADLESS_input()->calls()) {
    if (c.op == "create") effects.push_back(c.effect);
    if (c.op == "command") commands.push_back(c.value);
    if (c.op == "start" && effects.size() == 4) {
      engineStarts += c.effect == effects[2];
      gripStarts += c.effect == effects[3];
    }
  }
  ASSERT_EQ(effects.size(), 4u);
  // Every even tick of the race drives the engine vibration and the grip
  // spring (the race ran 600 ticks).
  EXPECT_GE(engineStarts, 250);
  EXPECT_GE(gripStarts, 250);
  // Actuators on at the race's start, off at its shut-down.
  auto at = [&](int32_t command) {
    return std::find(commands.begin(), commands.end(), command) - commands.begin();
  };
  EXPECT_LT(at(FF_CMD_ACTUATORSON), at(FF_CMD_ACTUATORSOFF));
  EXPECT_LT(at(FF_CMD_ACTUATORSOFF), std::ptrdiff_t(commands.size()));
  HEADLESS_input()->reset();
}

TEST_F(ProgramTest, LockstepNetworkRaceNeverRunsAheadOfTheHost) {
  // A session in a game with this machine as host in slot 0, which has
  // received 10 frames from the host: steps up to 2 x 10 are due, never more.
  NetSession net;
  net.hasConnection = true;
  net.joined = true;
  net.localSlot = 0;
  NetPlayer me;
  me.slot = 0;
  net.players.push_back(me);
  net.presenceMask = 1;
  net.hostFrames = 10;
  NetSession_Register(&net);
  // The frontend's numbering: 8 player slots, then the computer cars.
  std::ofstream("fe.txt", std::ios::app) << "FEGAME_TYPE = 3\nCOMM_MODE = Network\nNUMCARS = 9\n"
                                            "NUMOPPONENTRACECARS = 1\n";
  gQuitAtPoll = 40;
  const int32_t rc = Run({});
  NetSession_Register(nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(gRace.tick, 2 * 10 + 1);
  EXPECT_EQ(gGameSetup.numCars, 2);
  EXPECT_EQ(gGameSetup.numPlayerRaceCars, 1);
  const std::vector<std::string> trace = AppTrace_Take();
  EXPECT_LT(IndexOf(trace, "NetSession_SendClockStart"), IndexOf(trace, "Sim_DeInit"));
  EXPECT_LT(IndexOf(trace, "Sim_DeInit"), IndexOf(trace, "NetSession_LeaveRace"));
  EXPECT_LT(IndexOf(trace, "NetSession_LeaveRace"), trace.size());
  EXPECT_TRUE(net.leftRace.load());
  EXPECT_GE(net.barriers, 3);
}

TEST_F(ProgramTest, RefusesASetUpThatWouldNeverAdvance) {
  gQuitAtPoll = 5;
  testing_support::clear_errors();
  ASSERT_EQ(Run({"COMM_MODE=1", "LOCKSIM=1"}), 0);
  EXPECT_TRUE(testing_support::error_contains("COMM_MODE 1 needs two player cars"));
  const std::vector<std::string> trace = AppTrace_Take();
  EXPECT_EQ(IndexOf(trace, "Game_StartUp"), trace.size());
  EXPECT_LT(IndexOf(trace, "App_ShutdownMemory"), trace.size());
}

TEST_F(ProgramTest, SetUpsWithoutATrackAreRefusedWithAMessage) {
  gQuitAtPoll = 5;
  struct Case {
    std::vector<const char*> words;
    bool removeFeTxt;
    const char* message;  // reported error, or printed line
    bool printed;
  } cases[] = {
      {{"LOCKSIM=1", "RACE_TYPE=99"}, false, "RACE_TYPE 99 is not a race type", false},
      {{"LOCKSIM=1", "CAR[0].CLASS=-1"}, false, "CAR[0].CLASS -1 is not a class", false},
      // The track pack is missing: the world's failed load stops the race.
      {{"LOCKSIM=1", "TRACK_NAME=nosuchtrack"}, false,
       "The track of this race could not be loaded; the race does not run", true},
      // Last: without "fe.txt" nothing names a track.
      {{"LOCKSIM=1", "FE=0", "DRIVER=soft"}, true,
       "no TRACK_NAME is set (is \"fe.txt\" missing?)", false},
  };
  for (const Case& c : cases) {
    if (c.removeFeTxt) fs::remove("fe.txt");
    testing_support::clear_errors();
    ASSERT_EQ(Run(c.words), 0) << c.message;
    const std::string printed = App_TakePrinted();
    if (c.printed) {
      // Said as a warning: the race does not run, the program goes on.
      EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
      EXPECT_TRUE(testing_support::warning_contains("cannot load the track"));
      EXPECT_TRUE(testing_support::warning_contains("Couldn't load track: 'nosuchtrack'"));
      EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
    } else {
      EXPECT_TRUE(testing_support::error_contains(c.message)) << c.message;
    }
    const std::vector<std::string> trace = AppTrace_Take();
    EXPECT_EQ(IndexOf(trace, "Race_Run"), trace.size()) << c.message;
    EXPECT_LT(IndexOf(trace, "App_ShutdownMemory"), trace.size()) << c.message;
  }
}

TEST_F(ProgramTest, AnInterruptWhileLoadingEndsTheProgramThroughItsShutDown) {
  gQuitAtPoll = 1000000;  // the script never asks to quit
  App_InstallInterruptHandler();
  ASSERT_EQ(std::raise(SIGINT), 0);  // taken before the program starts loading
  EXPECT_TRUE(App_Interrupted());
  ASSERT_EQ(Run({"LOCKSIM=1"}), 0);
  const std::vector<std::string> trace = AppTrace_Take();
  EXPECT_LT(IndexOf(trace, "App_StartUp"), trace.size());
  EXPECT_EQ(IndexOf(trace, "Game_StartUp"), trace.size());
  EXPECT_EQ(IndexOf(trace, "Race_Run"), trace.size());
  EXPECT_LT(IndexOf(trace, "App_ShutdownMemory"), trace.size());
  // The mark and the exit key are cleared for the next run, which races.
  EXPECT_FALSE(App_Interrupted());
  gQuitAtPoll = 5;
  ASSERT_EQ(Run({"LOCKSIM=1"}), 0);
  const std::vector<std::string> again = AppTrace_Take();
  EXPECT_LT(IndexOf(again, "Race_Run"), again.size());
}

TEST_F(ProgramTest, AFailedRaceStartUpReportsOnlyItsOwnError) {
  gQuitAtPoll = 5;
  struct Case {
    std::vector<const char*> words;
    const char* message;
  } cases[] = {
      {{"LOCKSIM=1", "NUMCARS=10"}, "do not fit"},
      {{"LOCKSIM=1", "CAR[0].FILENAME=nosuch.crp"}, "cannot open"},
  };
  for (const Case& c : cases) {
    // The program, as a user runs it: the error box's "terminate" answer
    // ends the process with code 1 and no further error.
    std::string args;
    for (const char* w : c.words) args += std::string(" \"") + w + "\"";
    std::string out;
    ::setenv("CORVANE_HEADLESS", "1", 1);
    EXPECT_EQ(testing_support::run_program("corvane", args + " DEBUGMODE=2", &out), 1) << out;
    ::unsetenv("CORVANE_HEADLESS");
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("NON-EXISTANT DEVICE"), std::string::npos) << out;
    EXPECT_EQ(out.find("FILE_queueop"), std::string::npos) << out;

    // In-process, with errors captured, the start-up goes on to its shut-down.
    testing_support::clear_errors();
    ASSERT_EQ(Run(c.words), 0) << c.message;
    EXPECT_TRUE(testing_support::error_contains(c.message)) << c.message;
    // The shut-down queues no work on devices it has closed.
    EXPECT_FALSE(testing_support::error_contains("NON-EXISTANT DEVICE")) << c.message;
    EXPECT_FALSE(testing_support::error_contains("FILE_queueop")) << c.message;
    const std::string printed = App_TakePrinted();
    EXPECT_NE(printed.find("The cars of this race could not be made"), std::string::npos);
    AppTrace_Take();
  }
}

// The player in the menus, through the headless window: a go-to button
// opens the second page, B comes back, Escape asks to quit and a click on
// yes ends the program without a race.  Each step waits for its page
// to show (no question open, nothing queued); a watchdog leaves a stuck run.
// On the way the shown page is probed: the button's face, its hover face
// under the pointer, and the pointer itself.
struct MenuScript {
  struct Step {
    const char* page;     // the top page shown, or null: the quit question's yes clicked
    const char* control;  // a control of the page to click at its centre
    uint32_t vk, ch;      // else a key: virtual key and character (0: the page's layer goes back)
  };
  std::vector<Step> steps;
  size_t next = 0;
  int32_t frames = 0, waitUntil = 0;
  int32_t phase = 0;  // of a click: 0 start, 1 moving, 2 over it, 3 pressing
  bool stuck = false;
  bool probeNow = false;  // the click of this step probes the page's pixels
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<std::string> shown;
  int32_t width = 0, height = 0, depth = 0;
  uint16_t face = 0, hover = 0, pointer = 0, barExit = 0, barBack = 0;
};

uint16_t ShownPixel(int32_t x, int32_t y) {
  uint16_t p = 0;
  return QUARRY_entries().readrect(x, y, 1, 1, &p) == 1 ? p : 0xDEAD;
}
// 8:8:8 to the 5:6:5 the 16-bit page holds (truncated, as the driver stores it).
constexpr uint16_t To565(uint32_t argb) {
  return uint16_t(((argb >> 19) & 31) << 11 | ((argb >> 10) & 63) << 5 | ((argb >> 3) & 31));
}

// True once the mouse module reports the pointer at (x, y), with the left
// button down or up: the window thread has handled what was injected, and
// the frontend's next poll sees it.
bool MouseIs(int32_t x, int32_t y, bool down) {
  MouseState m{};
  return MOUSE_readstate(&m) && m.x == x && m.y == y && (m.buttons[0] != 0) == down;
}

// One click at the centre of r: the first click also probes the face with
// the pointer away, and the hover face and the pointer once the frontend saw
// the pointer move over it; the button is then pressed and released, each
// seen by a poll.  True when the click is done.
bool ClickStep(MenuScript* s, const FERT::Rect& r) {
  const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  const int32_t px = r.left + 4, py = (r.top + r.bottom) / 2;  // inside the hover frame, left of the caption
  const bool probe = s->width == 0 && s->probeNow;
  switch (s->phase) {
    case 0:
      if (probe) {
        s->face = ShownPixel(px, py);
        // The bottom bar: Exit at (425, 445), Back at (10, 445), 100 x 30.
        s->barExit = ShownPixel(425 + 92, 445 + 26);
        s->barBack = ShownPixel(10 + 92, 445 + 26);
      }
      HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
      s->phase = 1;
      return false;
    case 1:
      if (!MouseIs(x, y, false)) return false;
      s->phase = 2;
      s->waitUntil = s->frames + 4;
      return false;
    case 2:
      if (probe) {
        s->width = GameDisplayMode_Get().width, s->height = GameDisplayMode_Get().height;
        s->depth = GameDisplayMode_Get().depth;
        s->hover = ShownPixel(px, py);
        s->pointer = ShownPixel(x + 2, y + 10);  // inside the arrow (x <= y of its rows)
      }
      HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(x, y));
      s->phase = 3;
      return false;
    default:
      if (!MouseIs(x, y, true)) return false;
      if (s->phase++ < 5) return false;  // two more frames: the pump polled the press
      HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(x, y));
      s->phase = 0;
      return true;
  }
}

void MenuStep(FEApplication* app, void* user) {
  auto* s = static_cast<MenuScript*>(user);
  ++s->frames;
  if (!s->stuck && std::chrono::steady_clock::now() - s->start > std::chrono::seconds(60) * testing_support::TimeScale()) {
    s->stuck = true;
    app->LeaveFrontend(false);
  }
  FEMenu* top = app->GetTopScreen();
  if (s->frames < s->waitUntil || s->next >= s->steps.size() || !top) return;
  const MenuScript::Step& step = s->steps[s->next];
  FEDialogTwoItem* question =
      FEDialogs_Count() ? dynamic_cast<FEDialogTwoItem*>(FEDialogs_At(FEDialogs_Count() - 1)) : nullptr;
  if (s->phase == 0) {
    // Nothing fading: a fading page or backdrop lets no input through.
    if (!top->IsShown() || app->GetPump()->Queued() > 0) return;
    if (app->GetBackdrop() && app->GetBackdrop()->IsFading()) return;
    if (app->GetBottomBar() && app->GetBottomBar()->IsFading()) return;
    for (int32_t i = 0; i < FEDialogs_Count(); ++i)
      if (!FEDialogs_At(i)->IsShown() && !FEDialogs_At(i)->IsClosed()) return;  // a dialog fading
    if (step.page ? FEDialogs_AnyOpen() ||
                        top->GetLayoutName().find(std::string("/") + step.page + ".lay") == std::string::npos
                  : !question || !question->IsShown())
      return;
  }
  if (!step.page) {  // the question's first button: yes
    const FEDialogButton* yes = question ? question->First() : nullptr;
    if (!yes) return;
    const FERT::Rect r{yes->Left(), yes->Top(), yes->Left() + FEDialogButton::kWidth,
                       yes->Top() + FEDialogButton::kHeight};
    if (!ClickStep(s, r)) return;
  } else if (step.control) {
    s->probeNow = std::string(step.page) == "gamesetup";
    const int32_t i = top->FindChild(step.control);
    ASSERT_GE(i, 0) << step.control;
    if (!ClickStep(s, top->GetChildAt(i)->GetBounds())) return;
  } else if (step.vk == 0) {
    app->GoBack(0);  // a pop-up page closed
  } else {
    HEADLESS_window()->inject(KWM_KEYDOWN, step.vk, GRAPH_keylparam(1, 0, false), step.ch);
    HEADLESS_window()->inject(KWM_KEYUP, step.vk, GRAPH_keylparam(1, 0, false, false, true, true));
  }
  s->shown.push_back(step.page ? step.page : "question");
  ++s->next;
  s->waitUntil = s->frames + 2;
}

TEST_F(ProgramTest, FrontendMenusThroughTheWindowAndQuit) {
  gQuitAtPoll = 5;
  // The race's mode is 32 bits; the menus run at 640 x 480 x 16.
  std::ofstream("fe.txt") << "DRIVER = soft\nWIDTH = 640\nHEIGHT = 480\nDEPTH = 32\n";
  ControlFactory_Register("VLX5.Button", [](const char*) -> FERT::Control* { return new ScriptButton; });
  MenuScript script;
  // The program's first Run opens the profiles page over the first page;
  // the script closes it (its layer goes back) and goes on.
  script.steps = {{"selectname", nullptr, 0, 0},
                  {"gamesetup", "ID_GOTO_SECOND", 0, 0},
                  {"second", nullptr, 'B', 'b'},
                  {"gamesetup", nullptr, KVK_ESCAPE, 27},
                  {nullptr, nullptr, 0, 0}};
  FEApplication_SetGlobalUpdateHook(&MenuStep, &script);
  testing_support::clear_warnings();
  const int32_t rc = Run({"LOCKSIM=1"});
  FEApplication_SetGlobalUpdateHook(nullptr, nullptr);
  ControlFactory_ClearRegistrations();
  ASSERT_EQ(rc, 0);
  EXPECT_FALSE(script.stuck);
  EXPECT_EQ(script.shown, (std::vector<std::string>{"selectname", "gamesetup", "second", "gamesetup", "question"}));
  // The go-to button: face 0xff2c4a6e, hover frame 0xff9a5a10 inside it;
  // over a control the pointer is the hover pointer, frames 1 to 5 of the
  // sample sheet.
  EXPECT_EQ(script.width, 640);
  EXPECT_EQ(script.height, 480);
  EXPECT_EQ(script.depth, 16);
  EXPECT_EQ(script.face, To565(0xFF2C4A6Eu));
  EXPECT_EQ(script.hover, To565(0xFF9A5A10u));
  std::vector<uint16_t> hoverFrames;
  for (int32_t f = 1; f <= 5; ++f) hoverFrames.push_back(To565(tools::FEArt_PointerColour(f)));
  EXPECT_NE(std::find(hoverFrames.begin(), hoverFrames.end(), script.pointer), hoverFrames.end()) << script.pointer;
  // The bar's Exit face 0xff602020; Back shows disabled (0xff303030) on the
  // first page, where there is nothing to go back to.
  EXPECT_EQ(script.barExit, To565(0xFF602020u));
  EXPECT_EQ(script.barBack, To565(0xFF303030u));
  EXPECT_FALSE(testing_support::warning_contains("never freed in the frontend heap"));
  const std::vector<std::string> trace = AppTrace_Take();
  EXPECT_LT(IndexOf(trace, "FEIntro_PlayIntroSequence"), IndexOf(trace, "FEApplication::Run"));
  EXPECT_LT(IndexOf(trace, "FEApplication::Run"), trace.size());
  EXPECT_EQ(IndexOf(trace, "Game_StartUp"), trace.size());  // quit: no race
  EXPECT_LT(IndexOf(trace, "Render_Shutdown"), trace.size());
}

// A frontend script's "shot" saves the frame the software driver showed:
// headless, the saved image has the page's size and the pixels of one of
// the frames the driver itself saved ("QUARRY_SOFT_FRAMES"), and is not a
// blank page.
TEST_F(ProgramTest, FrontendScriptShotSavesTheShownFrame) {
  std::ofstream("fe.txt") << "DRIVER = soft\nWIDTH = 640\nHEIGHT = 480\nDEPTH = 32\n";
  std::ofstream("shot.fes") << "page selectname\nshot shot.tga\nquit\n";
  const std::string frames = dir_ + "/frames";
  fs::create_directories(frames);
  setenv("QUARRY_SOFT_FRAMES", frames.c_str(), 1);
  const int32_t rc = Run({"LOCKSIM=1", "FESCRIPT=shot.fes"});
  unsetenv("QUARRY_SOFT_FRAMES");
  ASSERT_EQ(rc, 0) << App_TakePrinted();
  // CORVANE_KEEP_SHOT=<prefix> keeps the shot as <prefix>menu.tga.
  if (const char* keep = std::getenv("CORVANE_KEEP_SHOT"))
    fs::copy_file("shot.tga", std::string(keep) + "menu.tga", fs::copy_options::overwrite_existing);

  // The shot: a 32-bit TGA, top row first, as 0xRRGGBB.
  std::ifstream in("shot.tga", std::ios::binary);
  const std::string tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(tga.size(), 18u);
  const int w = uint8_t(tga[12]) | uint8_t(tga[13]) << 8, h = uint8_t(tga[14]) | uint8_t(tga[15]) << 8;
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  ASSERT_EQ(uint8_t(tga[16]), 32);
  ASSERT_EQ(tga.size(), 18u + size_t(w) * h * 4);
  std::vector<uint32_t> shot(size_t(w) * h);
  for (size_t i = 0; i < shot.size(); ++i) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(tga.data()) + 18 + 4 * i;
    shot[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  std::vector<uint32_t> colours = shot;
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 8) << "a blank page";

  // The driver's own frames (binary PPM): one of them is the shot.
  bool same = false;
  size_t seen = 0;
  for (const auto& e : fs::directory_iterator(frames)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::string magic;
    int fw = 0, fh = 0, max = 0;
    f >> magic >> fw >> fh >> max;
    f.get();
    if (magic != "P6" || fw != w || fh != h) continue;
    ++seen;
    std::vector<uint8_t> rgb(size_t(fw) * fh * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    bool equal = true;
    for (size_t i = 0; i < shot.size() && equal; ++i)
      equal = shot[i] == (uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]);
    same = same || equal;
  }
  EXPECT_GT(seen, 0u);
  EXPECT_TRUE(same) << "the shot matches none of the " << seen << " frames the driver saved";
}

TEST_F(ProgramTest, NoDriverNamedAsksFor3DSetup) {
  std::ofstream("fe.txt") << "FE = 0\n";
  RegStoreKey* key = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(REGSTORE_setvalue(key, "Quarry Driver", REGSTORE_STRING, "", 1));
  REGSTORE_closekey(key);
  EXPECT_EQ(Run({"LOCKSIM=1"}), 1);
  EXPECT_NE(App_TakePrinted().find("[box] Error: Run 3D Setup before running the game."),
            std::string::npos);
  const std::vector<std::string> trace = AppTrace_Take();
  EXPECT_EQ(IndexOf(trace, "Game_StartUp"), trace.size());
  EXPECT_LT(IndexOf(trace, "App_ShutdownMemory"), trace.size());
}

}  // namespace
