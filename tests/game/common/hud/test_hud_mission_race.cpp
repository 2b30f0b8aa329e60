// The sample factory mission as a player meets it: the whole program on the
// sample folder's fe_mission.txt (headless under LOCKSIM=1 on the software
// driver, the player's car driven by the computer).  The second time gauge
// shows the mission's time limit; the race time gauge adds the penalty of
// each cone knocked over and flashes red; when the race is over the
// mission summary opens with the giver's portrait (read back from the
// display), a verdict that follows the set-up's limits, typed out in full
// with the driver's name, and after a failure its Restart button runs the
// race again.  In the same mission the cheat panel (Ctrl+D) sets a damage
// zone past the mission's damage limit, which turns the race time red;
// then "Fail Mission" ends the race at once with the mission failed, though
// the car was well inside the time limit (and Restart runs it again), and
// "Pass Mission" with the mission passed (no Restart where it would stand).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_cheat.h"
#include "game/common/hud/hud_gauge_text.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_panel.h"
#include "game/common/hud/hud_panels.h"
#include "game/common/hud/hud_results.h"
#include "game/common/hud/hud_util.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"
#include "tests/common/sample_race_run.h"
#include "tests/common/wall_time.h"

namespace {

constexpr int32_t kW = 640, kH = 480;

struct Seen {
  // Mid-race: the second time gauge's label and time.
  bool limitShown = false;
  int32_t limitLabel = 0, limitTicks = 0;
  // The live race, its last poll: the local car's time, the cones knocked
  // and the race time gauge's shown time.
  int32_t raceTime = 0, cones = -1, shownTime = 0;
  bool finished = false;
  float damage = 0;
  // Each poll after the cone count changed: the race time gauge red, its
  // flash counting down.
  int32_t conesSeen = 0, flashes = 0, redFlashes = 0;
  // The open mission summary, typed out.
  bool summaryShown = false;
  std::vector<std::string> lines;
  std::vector<std::string> messages;  // the texts of the ids 18200 (passed) to 18203 (failed)
  int32_t result = -1;
  int32_t portraitR = 0, portraitG = 0, portraitB = 0;
  // The Restart button clicked: the race ran again from its start.
  bool restarted = false;
} gSeen;

struct Script {
  int32_t step = 0;
  int32_t waitUntil = 0;
  int32_t clickX = 0, clickY = 0;
  int32_t shownAt = -1;
  std::chrono::steady_clock::time_point deadline;
} gScript;

HMissionSummary* Summary() { return dynamic_cast<HMissionSummary*>(HudManager_Overlay(HudSlot::MissionSummary)); }

// One pixel of the display (16 bits a pixel).
void ReadPixel(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
  std::vector<uint16_t> px(static_cast<size_t>(kW) * kH, 0);
  if (QUARRY_entries().readrect(0, 0, kW, kH, px.data()) != 1) return;
  const uint16_t p = px[static_cast<size_t>(y) * kW + x];
  *r = (p >> 11) << 3, *g = ((p >> 5) & 63) << 2, *b = (p & 31) << 3;
}

void Key(uint32_t vk, uint32_t scan, bool down) {
  HEADLESS_window()->inject(down ? KWM_KEYDOWN : KWM_KEYUP, vk, GRAPH_keylparam(1, scan, false, false, !down, !down));
}

uint64_t MissionScript(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  Script& s = gScript;
  if (poll > 60000 || (s.step > 0 && std::chrono::steady_clock::now() > s.deadline)) return kActionExit;
  const bool live = Replay_Mode() < kReplayPlaying;
  const Car_tObj* car = Car_Count() > 0 ? Car_Get(0) : nullptr;
  if (s.step == 0 && live && car && gRace.tick > 600 && !gSeen.limitShown) {
    HOverlay* gauge = HudManager_Overlay(HudSlot::MultiTime);
    gSeen.limitShown = gauge && gauge->IsVisible() && HMultiTime::Choose(&gSeen.limitLabel, &gSeen.limitTicks);
  }
  if (s.step == 0 && live && car) {
    HMissionSummary* m = Summary();
    auto* t = dynamic_cast<HTime*>(HudManager_Overlay(HudSlot::Time));
    if (m && t && m->Cones() != gSeen.conesSeen) {
      gSeen.conesSeen = m->Cones();
      ++gSeen.flashes;
      if (t->FlashCounter() > 0 && t->Value().colour == kGaugeWarningRed) ++gSeen.redFlashes;
    }
  }
  if (s.step == 0 && live && car && car->race.finishState == 2) {
    gSeen.finished = true;
    gSeen.raceTime = car->race.time;
    gSeen.damage = 0;
    for (float z : car->race.damageZones) gSeen.damage += z;
    if (HMissionSummary* m = Summary()) gSeen.cones = m->Cones();
    if (auto* t = dynamic_cast<HTime*>(HudManager_Overlay(HudSlot::Time))) gSeen.shownTime = t->ShownTime();
  }
  if (RaceFrame_Count() < s.waitUntil) return 0;
  HMissionSummary* m = Summary();
  switch (s.step) {
    case 0:
      if (!m || m->GetState() != kOverlayShown) break;
      s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(120));
      // Every line typed out: a frame a character.
      s.waitUntil = RaceFrame_Count() + 160;
      ++s.step;
      break;
    case 1: {
      gSeen.summaryShown = true;
      gSeen.lines = m->Lines();
      for (int32_t id = 18200; id <= 18203; ++id) gSeen.messages.push_back(HudResults_Substitute(HudPanel_Text(id), "Player"));
      gSeen.result = HudResults_MissionResult();
      int32_t ox = 0, oy = 0;
      m->GetOrigin(&ox, &oy);
      ReadPixel(ox + 20 + 27, kH / 2 - 32, &gSeen.portraitR, &gSeen.portraitG, &gSeen.portraitB);
      if (gSeen.result != 0) return kActionExit;
      s.clickX = kW / 2 - 71 + kHudButtonWidth / 2, s.clickY = kH / 2 + 162 - 76 + kHudButtonHeight / 2;
      HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(s.clickX, s.clickY));
      s.waitUntil = RaceFrame_Count() + 4;
      ++s.step;
      break;
    }
    case 2:
      HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(s.clickX, s.clickY));
      HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(s.clickX, s.clickY));
      s.waitUntil = RaceFrame_Count() + 2;
      ++s.step;
      break;
    case 3:
      // The race runs again: live, from before its countdown's end.
      if (live && gRace.tick < 448 && !(m && m->IsVisible())) {
        gSeen.restarted = true;
        return kActionExit;
      }
      if (m && m->GetState() == kOverlayShown && RaceFrame_Count() > s.waitUntil + 16) {
        // A click the button did not see (the window thread behind on a
        // loaded machine): point and click again.
        HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(s.clickX, s.clickY));
        s.waitUntil = RaceFrame_Count() + 4;
        s.step = 2;
      }
      break;
    default:
      return kActionExit;
  }
  return 0;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l;
  return all;
}

TEST(HudMissionRace, TheSampleMissionShowsItsLimitPenaltiesAndVerdict) {
  gSeen = Seen{};
  gScript = Script{};
  testing_support::SampleRace race;
  race.tag = "mission";
  race.words = {"FE=0", "LOCKSIM=1", "@fe_mission", "DRIVER=soft", "WIDTH=640", "HEIGHT=480", "DEPTH=16",
                "CAR[0].AIDRIVE=1", "CAR[0].DRIVERNAME=Player"};
  race.script = &MissionScript;
  std::string printed;
  ASSERT_EQ(testing_support::RunSampleRace(race, &printed), 0) << printed;
  ASSERT_EQ(gGameSetup.feGameType, 9) << printed;

  // The set-up's limit of 70 seconds, in the second time gauge.
  EXPECT_TRUE(gSeen.limitShown);
  EXPECT_EQ(gSeen.limitLabel, kTextTimeLimit);
  EXPECT_EQ(gSeen.limitTicks, gGameSetup.factoryDriverTimeLimit * 64);
  EXPECT_EQ(gGameSetup.factoryDriverTimeLimit, 70);

  // Five seconds for each cone knocked over, on top of the car's time.
  ASSERT_TRUE(gSeen.finished) << printed;
  ASSERT_GE(gSeen.cones, 0);
  EXPECT_EQ(gSeen.shownTime, gSeen.raceTime + gSeen.cones * 5 * 64) << gSeen.cones << " cones";
  // Each knock flashed the time red.
  EXPECT_GT(gSeen.flashes, 0);
  EXPECT_EQ(gSeen.redFlashes, gSeen.flashes);

  // The verdict by the limits, in one of its two messages with the name.
  ASSERT_TRUE(gSeen.summaryShown) << printed;
  const bool passed = gSeen.raceTime + gSeen.cones * 5 * 64 <= 70 * 64 && gSeen.cones <= 2 &&
                      static_cast<int32_t>(gSeen.damage) / 10 <= 5;
  EXPECT_EQ(gSeen.result, passed ? 1 : 0) << "time " << gSeen.raceTime << ", " << gSeen.cones << " cones";
  const std::string said = Joined(gSeen.lines);
  ASSERT_EQ(gSeen.messages.size(), 4u);
  const size_t first = passed ? 0 : 2;
  EXPECT_TRUE(said == gSeen.messages[first] || said == gSeen.messages[first + 1]) << said;
  // The first giver's portrait (red).
  EXPECT_GT(gSeen.portraitR, gSeen.portraitG + 80) << gSeen.portraitR << " " << gSeen.portraitG << " " << gSeen.portraitB;
  EXPECT_GT(gSeen.portraitR, gSeen.portraitB + 80);
  // A failed mission is retried from its button.
  if (!passed) {
    EXPECT_TRUE(gSeen.restarted) << printed;
  }
}

// The cheat panel's mission run: what the script saw.
struct CheatSeen {
  bool damaged = false;     // zone 1 of the local car took the typed 100
  bool timeRed = false;     // the race time's figures red once the race ran on
  bool finished = false;    // the button finished the car
  bool summaryShown = false;
  int32_t result = -1;
  std::vector<std::string> lines, messages;
  bool restarted = false;   // by the Restart button
} gCheat;
// The button that ends the race: column and row of the panel's grid.
int32_t gEndColumn = 0, gEndRow = 0;

uint64_t CheatScript(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  Script& s = gScript;
  if (poll > 60000 || (s.step > 0 && std::chrono::steady_clock::now() > s.deadline)) return kActionExit;
  if (RaceFrame_Count() < s.waitUntil) return 0;
  const bool live = Replay_Mode() < kReplayPlaying;
  Car_tObj* car = Car_Count() > 0 ? Car_Get(0) : nullptr;
  auto* cheat = dynamic_cast<HCheat*>(HudManager_Overlay(HudSlot::Cheat));
  auto* time = dynamic_cast<HTime*>(HudManager_Overlay(HudSlot::Time));
  HMissionSummary* m = Summary();
  // The panel's columns and rows (26.6 apart from the middle less four).
  const int32_t top = static_cast<int32_t>(static_cast<float>(kH / 2) - 106.4f);
  auto rowY = [&](int32_t row) {
    float y = static_cast<float>(top);
    for (int32_t r = 0; r < row; ++r) y = static_cast<float>(static_cast<int32_t>(y + 26.6f));
    return static_cast<int32_t>(y) + kHudButtonHeight / 2;
  };
  auto point = [&](int32_t x, int32_t y) {
    s.clickX = x, s.clickY = y;
    HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
    s.waitUntil = RaceFrame_Count() + 4;
  };
  auto click = [&] {
    HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(s.clickX, s.clickY));
    HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(s.clickX, s.clickY));
    s.waitUntil = RaceFrame_Count() + 2;
  };
  auto type = [&](char c) {
    HEADLESS_window()->inject(KWM_CHAR, static_cast<uintptr_t>(c), 0, static_cast<uint32_t>(c));
  };
  const int32_t cols[3] = {kW / 2 - 270 + kHudButtonWidth / 2, kW / 2 - 71 + kHudButtonWidth / 2,
                           kW / 2 + 128 + kHudButtonWidth / 2};
  const int32_t col3 = cols[2];
  switch (s.step) {
    case 0:
      if (!live || gRace.tick < 600) break;
      s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(180));
      Key(KVK_CONTROL, 0x1D, true);
      Key('D', 0x20, true);
      Key('D', 0x20, false);
      ++s.step;
      break;
    case 1:  // the zone entry: "1"
      if (!cheat || cheat->GetState() != kOverlayShown) break;
      Key(KVK_CONTROL, 0x1D, false);
      point(col3, rowY(0));
      ++s.step;
      break;
    case 2: type('1'); ++s.step; break;
    case 3:  // the value entry: "100", a digit once the last has arrived
      if (cheat->ZoneEntry()->GetLength() != 1) break;
      point(col3, rowY(1));
      ++s.step;
      break;
    case 4: case 5: case 6:
      if (cheat->ValueEntry()->GetLength() != s.step - 4) break;
      type("100"[s.step - 4]);
      ++s.step;
      break;
    case 7:
      if (cheat->ValueEntry()->GetLength() != 3) break;
      point(col3, rowY(2));  // "Enter Damage"
      ++s.step;
      break;
    case 8: click(); ++s.step; break;
    case 9:
      if (!(car && car->damageZones[0] == 100.0f)) {
        if (RaceFrame_Count() > s.waitUntil + 16) point(col3, rowY(2)), s.step = 8;  // a click not seen
        break;
      }
      gCheat.damaged = true;
      point(cols[gEndColumn], rowY(gEndRow));
      ++s.step;
      break;
    case 10: click(); ++s.step; break;
    case 11:
      if (cheat->IsVisible() && cheat->GetState() == kOverlayShown) {
        if (RaceFrame_Count() > s.waitUntil + 16) point(cols[gEndColumn], rowY(gEndRow)), s.step = 10;  // not seen
        break;
      }
      s.waitUntil = 0;  // the replay's frames count from 0
      ++s.step;
      break;
    case 12:  // the race runs on, its time gauge shown again, to its end
      if (!live) break;
      if (car && car->race.finishState == 2) gCheat.finished = true;
      if (time && time->IsVisible() && time->Value().colour == kGaugeWarningRed) gCheat.timeRed = true;
      break;
    default:
      break;
  }
  // The summary opens over the automatic replay (whose frames count anew).
  if (s.step == 12 && !live && m && m->GetState() == kOverlayShown) {
    s.waitUntil = RaceFrame_Count() + 100;  // typed out
    s.step = 13;
    return 0;
  }
  if (s.step == 13 && RaceFrame_Count() >= s.waitUntil) {
    gCheat.summaryShown = true;
    gCheat.result = HudResults_MissionResult();
    gCheat.lines = m->Lines();
    for (int32_t id = 18200; id <= 18203; ++id) gCheat.messages.push_back(HudResults_Substitute(HudPanel_Text(id), "Player"));
    point(kW / 2 - 71 + kHudButtonWidth / 2, kH / 2 + 162 - 76 + kHudButtonHeight / 2);
    s.step = 14;
    return 0;
  }
  if (s.step == 14) {
    click();
    s.step = 15;
    return 0;
  }
  if (s.step == 15) {
    if (live && gRace.tick < 448) {
      gCheat.restarted = true;
      return kActionExit;
    }
    if (RaceFrame_Count() <= s.waitUntil + 16) return 0;
    // After a failure a click the button did not see (the window thread
    // behind on a loaded machine) is made again; after a pass one is enough.
    if (gCheat.result != 0 || !(m && m->GetState() == kOverlayShown)) return kActionExit;
    point(kW / 2 - 71 + kHudButtonWidth / 2, kH / 2 + 162 - 76 + kHudButtonHeight / 2);
    s.step = 14;
  }
  return 0;
}

TEST(HudMissionRace, TheCheatPanelsDamageTurnsTheTimeRedAndItsVerdictButtonsDecide) {
  struct Case {
    const char* button;
    int32_t column, row;
    int32_t result;
  };
  for (const Case& c : {Case{"Fail Mission", 1, 3, 0}, Case{"Pass Mission", 1, 2, 1}}) {
    SCOPED_TRACE(c.button);
    gCheat = CheatSeen{};
    gScript = Script{};
    gEndColumn = c.column, gEndRow = c.row;
    testing_support::SampleRace race;
    race.tag = "missioncheat";
    race.words = {"FE=0", "LOCKSIM=1", "@fe_mission", "DRIVER=soft", "WIDTH=640", "HEIGHT=480", "DEPTH=16",
                  "CAR[0].AIDRIVE=1", "CAR[0].DRIVERNAME=Player"};
    race.script = &CheatScript;
    std::string printed;
    ASSERT_EQ(testing_support::RunSampleRace(race, &printed), 0) << printed;
    EXPECT_EQ(gScript.step, 15) << printed;
    EXPECT_TRUE(gCheat.damaged);
    EXPECT_TRUE(gCheat.finished);
    // Zone 1 at 100: a mean of 10 past the mission's 5.
    EXPECT_TRUE(gCheat.timeRed);
    ASSERT_TRUE(gCheat.summaryShown) << printed;
    EXPECT_EQ(gCheat.result, c.result);
    ASSERT_EQ(gCheat.messages.size(), 4u);
    const std::string said = Joined(gCheat.lines);
    const size_t first = c.result == 1 ? 0 : 2;
    EXPECT_TRUE(said == gCheat.messages[first] || said == gCheat.messages[first + 1]) << said;
    // Restart after a failure; where it would stand, nothing after a pass.
    EXPECT_EQ(gCheat.restarted, c.result == 0);
  }
}

}  // namespace
