// The whole program on the sample data, headless under LOCKSIM=1 on the
// software driver, driven by a script of keys and clicks through the
// headless window: Escape pauses the race and opens the pause panel (its
// bars and buttons read back from the display), Continue resumes, the quit
// choices' "leave the game" asks, No goes back to the quit choices, Back to
// the pause panel, Restart restarts the race, and "leave the game" answered
// Yes ends the program.  In a four-car race the countdown digit shows at
// the display's centre at tick 300, and at tick 500, with the speed and the
// revs as digits and as dials and the damage as a picture and as bars in
// turn, every shown tray's backing darkens downward, the dials' needles
// stand where the car's speed and revs put them and nothing shows where the
// other style's gauges stand; the mirror's
// frame darkens the scene just outside its view, and the opponent list's
// and the track map's markers show in the cars' colours, the map's at the
// cars' places seen from above.  A one-lap race that ends by itself queues the
// place message, the race summary and the track records, the space bar
// steps through them and the set-up block holds the new record; from the
// replay bar of the automatic replay, Save with "lap1" typed writes
// "lap1.rpl", and a second save asks first and No leaves the file as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_gauge_assets.h"
#include "game/common/hud/hud_gauge_dial.h"
#include "game/common/hud/hud_gauge_position.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_panels.h"
#include "game/common/hud/hud_replay.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tools/lib/hud_art.h"
#include "tools/lib/hud_writer.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  int Sum() const { return r + g + b; }
};

// What the script saw, read after the run.
struct Seen {
  int32_t step = 0;
  bool pausedByEscape = false, resumed = false, restarted = false;
  Rgb buttonBefore, buttonOpen, buttonHovered, title, body;
  int32_t restartTick = 0;
  // Under the open pause panel: the gauges' states once the panel showed
  // (every gauge faded out by then, or the wait gave up), and the title
  // bar's pixels where the track map's tray stands.
  std::vector<int32_t> gaugeStates;
  std::vector<Rgb> titleOverMap;
};
Seen gSeen;

// The script's state between polls (main thread).
struct Script {
  int32_t step = 0;
  int32_t waitUntil = 0;  // a frame count: steps wait for drawn frames
  int32_t clickX = 0, clickY = 0;
  int32_t lastTick = 0;
  std::chrono::steady_clock::time_point deadline;
} gScript;

std::vector<uint16_t> gPixels;
int32_t gW = 640, gH = 480;

bool ReadDisplay() {
  gPixels.assign(static_cast<size_t>(gW) * gH, 0);
  return QUARRY_entries().readrect(0, 0, gW, gH, gPixels.data()) == 1;
}

Rgb At(int32_t x, int32_t y) {
  const uint16_t p = gPixels[static_cast<size_t>(y) * gW + x];
  return Rgb{(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3};
}

void Key(uint32_t vk, uint32_t scan, bool down) {
  HEADLESS_window()->inject(down ? KWM_KEYDOWN : KWM_KEYUP, vk, GRAPH_keylparam(1, scan, false, false, !down, !down));
}

bool Shown(HudSlot slot) {
  HOverlay* o = HudManager_Overlay(slot);
  return o && o->GetState() == kOverlayShown;
}

// Pause-panel rows (3 at 30.4), quit choices (4 at 30.4), question (4 at 26.6).
int32_t RowCentre(int32_t rows, float step, int32_t row) {
  return HudPanel_ButtonRowTop(gH, rows, step, row) + kHudButtonHeight / 2;
}

// The poll source: no driving of its own (the computer drives the car), the
// pause action from a tap of the Escape key, and the script's steps between
// frames.
uint64_t Source(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  uint64_t mask = 0;
  if (KEY_takepress(1)) mask |= kActionPause;
  Script& s = gScript;
  const int32_t tick = gRace.tick;
  if (tick + 64 < s.lastTick) gSeen.restarted = true, gSeen.restartTick = tick;
  s.lastTick = tick;
  if (poll > 40000) return kActionExit;  // the script is stuck: give up
  if (RaceFrame_Count() < s.waitUntil) return mask;
  const int32_t cx = gW / 2;
  const int32_t wide = 0, narrow = 1;
  const float steps[2] = {kHudButtonHeight * 1.6f, kHudButtonHeight * 1.4f};
  // Moves the pointer, lets the buttons see it, then clicks.
  auto click = [&](int32_t x, int32_t y) {
    HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
    s.clickX = x, s.clickY = y;
    s.waitUntil = RaceFrame_Count() + 4;
  };
  auto press = [&] {
    HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(s.clickX, s.clickY));
    HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(s.clickX, s.clickY));
    s.waitUntil = RaceFrame_Count() + 2;
  };
  const int32_t pauseTop = HudPanel_ButtonRowTop(gH, 3, steps[wide], 0);
  switch (s.step) {
    case 0:  // racing: the pause panel's button area shows the scene
      if (tick < 600) break;
      if (ReadDisplay()) gSeen.buttonBefore = At(cx - 67, pauseTop + 14);
      Key(KVK_ESCAPE, 1, true);
      Key(KVK_ESCAPE, 1, false);
      ++s.step;
      break;
    case 1:  // the pause panel grows to its full size
      if (!Shown(HudSlot::Pause)) break;
      gSeen.pausedByEscape = gRace.paused != 0;
      s.waitUntil = RaceFrame_Count() + 2;
      s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(5));
      ++s.step;
      break;
    case 2: {
      // The gauges fade out under the panel while the race stands paused
      // (11 frames of 1/32 s); the wait gives up after five seconds.
      bool faded = true;
      for (int32_t g = 0; g <= static_cast<int32_t>(HudSlot::Mirror); ++g) {
        HOverlay* o = HudManager_Overlay(static_cast<HudSlot>(g));
        faded = faded && (!o || o->GetState() == kOverlayHidden);
      }
      if (!faded && std::chrono::steady_clock::now() < s.deadline) break;
      for (int32_t g = 0; g <= static_cast<int32_t>(HudSlot::Mirror); ++g)
        if (HOverlay* o = HudManager_Overlay(static_cast<HudSlot>(g))) gSeen.gaugeStates.push_back(o->GetState());
      if (auto* map = dynamic_cast<HTray*>(HudManager_Overlay(HudSlot::Map)); map && ReadDisplay()) {
        int32_t mx = 0, my = 0, mw = 0, mh = 0;
        map->GetHomePos(&mx, &my);
        map->GetSize(&mw, &mh);
        // Pairs across the map's left edge: on the title bar's top rows
        // (above its text) and on the scene above the panel.
        const int32_t top = (gH - kHudPanelHeight) / 2;
        for (int32_t y : {top + 2, top + 3, my + 4, my + 10})
          if (y >= my && y < my + mh && mx >= 4)
            for (int32_t dx : {-3, 3}) gSeen.titleOverMap.push_back(At(mx + dx, y));
      }
    }
      if (ReadDisplay()) {
        gSeen.buttonOpen = At(cx - 67, pauseTop + 14);
        gSeen.title = At(cx - 240, (gH - kHudPanelHeight) / 2 + 11);
        gSeen.body = At(cx - 240, (gH - kHudPanelHeight) / 2 + 60);
      }
      click(cx, RowCentre(3, steps[wide], 0));  // Continue
      ++s.step;
      break;
    case 3:
      if (ReadDisplay()) gSeen.buttonHovered = At(cx - 67, pauseTop + 14);
      press();
      ++s.step;
      break;
    case 4:  // the race runs again
      if (HudManager_IsPanelOpen() || gRace.paused) break;
      gSeen.resumed = true;
      s.waitUntil = RaceFrame_Count() + 32;
      ++s.step;
      break;
    case 5:
      Key(KVK_ESCAPE, 1, true);
      Key(KVK_ESCAPE, 1, false);
      ++s.step;
      break;
    case 6:
      if (!Shown(HudSlot::Pause)) break;
      click(cx, RowCentre(3, steps[wide], 2));  // Quit choices
      ++s.step;
      break;
    case 7: press(); ++s.step; break;
    case 8:
      if (!Shown(HudSlot::QuitChoices)) break;
      click(cx, RowCentre(4, steps[wide], 1));  // Leave the game
      ++s.step;
      break;
    case 9: press(); ++s.step; break;
    case 10:
      if (!Shown(HudSlot::Question)) break;
      click(cx, RowCentre(4, steps[narrow], 3));  // No
      ++s.step;
      break;
    case 11: press(); ++s.step; break;
    case 12:
      if (!Shown(HudSlot::QuitChoices)) break;
      click(cx, RowCentre(4, steps[wide], 3));  // Back
      ++s.step;
      break;
    case 13: press(); ++s.step; break;
    case 14:
      if (!Shown(HudSlot::Pause)) break;
      click(cx, RowCentre(3, steps[wide], 1));  // Restart
      ++s.step;
      break;
    case 15: press(); ++s.step; break;
    case 16:  // the race starts over
      if (!gSeen.restarted || tick < 100) break;
      Key(KVK_ESCAPE, 1, true);
      Key(KVK_ESCAPE, 1, false);
      ++s.step;
      break;
    case 17:
      if (!Shown(HudSlot::Pause)) break;
      click(cx, RowCentre(3, steps[wide], 2));  // Quit choices
      ++s.step;
      break;
    case 18: press(); ++s.step; break;
    case 19:
      if (!Shown(HudSlot::QuitChoices)) break;
      click(cx, RowCentre(4, steps[wide], 1));  // Leave the game
      ++s.step;
      break;
    case 20: press(); ++s.step; break;
    case 21:
      if (!Shown(HudSlot::Question)) break;
      click(cx, RowCentre(4, steps[narrow], 2));  // Yes
      ++s.step;
      break;
    case 22: press(); ++s.step; break;
    default:
      break;
  }
  gSeen.step = s.step;
  return mask;
}

// ---- The race end and the replay bar --------------------------------------------------

struct EndSeen {
  int32_t step = 0;
  std::vector<HOverlay*> queue;           // at the race end
  std::vector<HOverlay*> expected;        // place message, summary, records
  int32_t lapRecord = 0, raceRecord = 0;  // record 0 once the panels were queued
  std::string recordName;
  bool summaryStepped = false, recordsStepped = false;
  Rgb tableHeader, tableBelow;
  bool savedFirst = false, asked = false, unchanged = false, reopened = false;
} gEnd;

constexpr const char* kMarker = "not a replay";

std::string SaveFile() { return "save/lap1.rpl"; }
bool FileHolds(const std::string& text) {
  std::ifstream in(SaveFile(), std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return got == text;
}

uint64_t EndSource(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  Script& s = gScript;
  if (poll > 60000) return kActionExit;
  if (RaceFrame_Count() < s.waitUntil) return 0;
  auto click = [&](int32_t x, int32_t y) {
    HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
    s.clickX = x, s.clickY = y;
    s.waitUntil = RaceFrame_Count() + 4;
  };
  auto press = [&] {
    HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(s.clickX, s.clickY));
    HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(s.clickX, s.clickY));
    s.waitUntil = RaceFrame_Count() + 2;
  };
  auto active = [](HudSlot slot) {
    return HudManager_QueueSize() > 0 && HudManager_QueueAt(0) == HudManager_Overlay(slot) &&
           HudManager_QueueAt(0)->GetState() == kOverlayShown;
  };
  auto space = [&](bool down) { Key(KVK_SPACE, 57, down); };
  const int32_t barX = gW / 2 - 327 / 2, barY = gH - 30;
  const int32_t entryRow = static_cast<int32_t>(static_cast<float>(gH / 2) - 39.9f);
  const int32_t saveRow = static_cast<int32_t>(static_cast<float>(entryRow) + 26.6f);
  const int32_t cancelRow = static_cast<int32_t>(static_cast<float>(saveRow) + 26.6f);
  switch (s.step) {
    case 0:  // the race ends by itself
      if (HudManager_QueueSize() < 3) break;
      for (int32_t i = 0; i < HudManager_QueueSize(); ++i) gEnd.queue.push_back(HudManager_QueueAt(i));
      gEnd.expected = {HudManager_Overlay(HudSlot::PlaceMessage), HudManager_Overlay(HudSlot::RaceSummary),
                       HudManager_Overlay(HudSlot::TrackRecords)};
      gEnd.lapRecord = gGameSetup.lapRecords[0];
      gEnd.raceRecord = gGameSetup.trackRecords[0];
      gEnd.recordName = gGameSetup.trackRecordsName[0];
      ++s.step;
      break;
    case 1:  // the medal finishes by itself; the summary waits for the space bar
      if (!active(HudSlot::RaceSummary)) break;
      space(true);
      s.waitUntil = RaceFrame_Count() + 2;
      ++s.step;
      break;
    case 2:
      space(false);
      ++s.step;
      break;
    case 3:
      if (!active(HudSlot::TrackRecords)) break;
      gEnd.summaryStepped = true;
      s.waitUntil = RaceFrame_Count() + 2;
      ++s.step;
      break;
    case 4: {  // the records table: amber header over the faint rows
      if (ReadDisplay()) {
        const int32_t top = (gH - kHudPanelHeight) / 2 + (kHudPanelHeight - 9 * 20) / 2;
        gEnd.tableHeader = At(gW / 2 - 170 + 5, top + 3);
        gEnd.tableBelow = At(gW / 2 - 170 + 5, top + 20 + 10 + 20 * 7);
      }
      space(true);
      s.waitUntil = RaceFrame_Count() + 2;
      ++s.step;
      break;
    }
    case 5:
      space(false);
      ++s.step;
      break;
    case 6:
      if (HudManager_IsPanelOpen()) break;
      gEnd.recordsStepped = true;
      click(barX + 51 * 6 + 10, barY + 9);  // the bar's save button
      ++s.step;
      break;
    case 7:  // the bar acts on the press: held until the panel opens
    case 16:
      HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(s.clickX, s.clickY));
      ++s.step;
      break;
    case 8:
    case 17:
      if (!Shown(HudSlot::ReplaySave)) break;
      HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(s.clickX, s.clickY));
      s.waitUntil = RaceFrame_Count() + 2;
      ++s.step;
      break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: {  // typed one at a time, each once the last has arrived
      auto* save = dynamic_cast<HReplaySave*>(HudManager_Overlay(HudSlot::ReplaySave));
      if (!save || save->Entry()->GetLength() != s.step - 9) break;
      if (s.step == 13) {
        click(gW / 2, saveRow + 9);
      } else {
        const char c = "lap1"[s.step - 9];
        HEADLESS_window()->inject(KWM_CHAR, static_cast<uintptr_t>(c), 0, static_cast<uint32_t>(c));
      }
      ++s.step;
      break;
    }
    case 14: press(); ++s.step; break;
    case 15:
      if (HudManager_IsPanelOpen()) break;
      gEnd.savedFirst = fs::exists(SaveFile()) && fs::file_size(SaveFile()) > 1000;
      { std::ofstream(SaveFile(), std::ios::binary | std::ios::trunc) << kMarker; }
      click(barX + 51 * 6 + 10, barY + 9);
      ++s.step;
      break;
    case 18:
      click(gW / 2, saveRow + 9);
      ++s.step;
      break;
    case 19: press(); ++s.step; break;
    case 20:
      if (!Shown(HudSlot::Question)) break;
      gEnd.asked = true;
      click(gW / 2, RowCentre(4, kHudButtonHeight * 1.4f, 3));  // No
      ++s.step;
      break;
    case 21: press(); ++s.step; break;
    case 22:
      if (!Shown(HudSlot::ReplaySave)) break;
      gEnd.reopened = true;
      gEnd.unchanged = FileHolds(kMarker);
      click(gW / 2, cancelRow + 9);
      ++s.step;
      break;
    case 23: press(); ++s.step; break;
    case 24:
      if (HudManager_IsPanelOpen()) break;
      gEnd.step = ++s.step;
      return kActionExit;
    default:
      return kActionExit;
  }
  gEnd.step = s.step;
  return 0;
}

// ---- The gauges in a four-car race ----------------------------------------------------

// A dial as the display shows it: its face's colour inside its rectangle,
// the needle red near its tip where the value puts it, and not where it
// stands for the dial's other end.
struct DialSeen {
  bool face = false, needleAtTip = false, needleElsewhere = false;
};

struct GaugeSeen {
  bool countdownRead = false, gaugesRead = false;
  Rgb digit, disc, corner;
  // Per tray: its backing darker at its bottom than at its top.
  bool darkerBelow[static_cast<int>(HudSlot::Count)] = {};
  DialSeen speedometer, tach;
  int32_t markers = 0, markersInColour = 0;
  // The track map's markers at their cars' projected places: inside the
  // map in the cars' colours, outside it not drawn.
  int32_t mapMarkers = 0, mapMarkersInColour = 0, mapOutside = 0, mapOutsideInColour = 0;
  std::string mapReport;
  bool mirrorRead = false;
  Rgb frameBelow, beyondBelow, frameRight, beyondRight;
} gGauges;

bool CloseTo(const Rgb& c, uint32_t argb) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return std::abs(c.r - r) < 40 && std::abs(c.g - g) < 40 && std::abs(c.b - b) < 40;
}

const Car_tObj* CarNumbered(int32_t number) {
  for (int32_t i = 0; i < gCarLists.allCount; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == number) return gCarLists.all[i];
  return nullptr;
}

// The needle's quad for unit k ends in corners 2 and 3; a dial that is not
// drawn shows the scene there.
DialSeen ReadDial(HudSlot slot, HudElement element, uint32_t faceColour, int32_t unit) {
  DialSeen seen;
  auto* dial = dynamic_cast<HDial*>(HudManager_Overlay(slot));
  if (!dial) return seen;
  int32_t x = 0, y = 0, w = 0, h = 0, cx = 0, cy = 0;
  HudLayout_GetPixelPos(element, &x, &y);
  HudLayout_GetSize(element, &w, &h);
  dial->Centre(&cx, &cy);
  auto redNear = [&](int32_t k) {
    const float tx = (dial->Corner(2, k)[0] + dial->Corner(3, k)[0]) / 2;
    const float ty = (dial->Corner(2, k)[1] + dial->Corner(3, k)[1]) / 2;
    const int px = cx + static_cast<int>(0.85f * tx), py = cy - static_cast<int>(0.85f * ty);
    bool red = false;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const Rgb c = At(std::clamp(px + dx, 0, gW - 1), std::clamp(py + dy, 0, gH - 1));
        red = red || (c.r > 180 && c.g < 100 && c.b < 100);
      }
    return red;
  };
  const int32_t k = std::clamp(unit, 0, dial->Units() - 1);
  seen.needleAtTip = redNear(k);
  seen.needleElsewhere = redNear(k < dial->Units() / 2 ? dial->Units() - 1 : 0);
  // The face's body between the hub and the figures, up left, up and up
  // right of the hub (the needle crosses one of them at most), inside its
  // grey rim at the top and the left.
  int faceSeen = 0;
  for (const auto& [dx, dy] : {std::pair{-17, -17}, {0, -24}, {17, -17}})
    faceSeen += CloseTo(At(x + w / 2 + dx, y + h / 2 + dy), faceColour);
  seen.face = faceSeen >= 2 && CloseTo(At(x + w / 2, y + 2), HudArt_RimColour()) &&
              CloseTo(At(x + 2, y + h / 2), HudArt_RimColour());
  return seen;
}

// The gauges' trays that draw a panel behind their texts and pictures.
constexpr HudSlot kPanelTrays[] = {HudSlot::Time,      HudSlot::MultiTime,     HudSlot::Gear,
                                   HudSlot::Speed,     HudSlot::TachDigital,   HudSlot::Positions,
                                   HudSlot::GraphicDamage, HudSlot::TextDamage};

uint64_t GaugeSource(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  const int32_t tick = gRace.tick;
  if (!gGauges.countdownRead && tick >= 300 && tick < 320 && ReadDisplay()) {
    gGauges.countdownRead = true;
    gGauges.digit = At(gW / 2 + 8, gH / 2 + 8);
    gGauges.disc = At(gW / 2 + 50, gH / 2 + 30);
    gGauges.corner = At(gW - 20, gH - 10);
  }
  if (!gGauges.gaugesRead && tick >= 500 && ReadDisplay()) {
    gGauges.gaugesRead = true;
    // Every tray that draws a panel: its backing darkens downward, the
    // scene where a tray is not shown does not.  The backing lets about
    // three quarters of the scene through at its top and next to none at
    // its bottom, so the bottom is read against a quarter of the top (the
    // scene behind may be the sky or the dark road).  The revs dial's face
    // lies over the left of the gear and speed trays, so each tray is read
    // at its right edge.
    for (HudSlot slot : kPanelTrays) {
      auto* tray = dynamic_cast<HTray*>(HudManager_Overlay(slot));
      if (!tray) continue;
      int32_t x = 0, y = 0, w = 0, h = 0;
      tray->GetDrawnPos(&x, &y);
      tray->GetSize(&w, &h);
      gGauges.darkerBelow[static_cast<int>(slot)] = 4 * At(x + w - 3, y + h - 2).Sum() < At(x + w - 3, y + 1).Sum();
    }
    // The dials, shown or not: the speedometer in km/h, the rev counter by
    // the local car's revs.
    const Car_tObj* car = HudGauge_LocalCar();
    if (auto* tach = dynamic_cast<HTach*>(HudManager_Overlay(HudSlot::Tach)))
      gGauges.tach = ReadDial(HudSlot::Tach, kHudTachDial, HudArt_FaceColour(false), tach->UnitFor(car ? car->rpm : 0.0f));
    gGauges.speedometer = ReadDial(HudSlot::Speedometer, kHudSpeedometerDial, HudArt_FaceColour(false),
                                   static_cast<int32_t>(HudGauge_DisplayedSpeed(car) * 3.6f));
    // The mirror's frame: a band darkening outward just outside its view,
    // darker near its outer edge than the scene a few pixels beyond.
    if (Shown(HudSlot::Mirror)) {
      int32_t x = 0, y = 0, w = 0, h = 0;
      HudLayout_GetPixelPos(kHudMirror, &x, &y);
      HudLayout_GetSize(kHudMirror, &w, &h);
      gGauges.mirrorRead = true;
      gGauges.frameBelow = At(x + w / 2, y + h + 3);
      gGauges.beyondBelow = At(x + w / 2, y + h + 9);
      gGauges.frameRight = At(x + w + 3, y + h / 2);
      gGauges.beyondRight = At(x + w + 9, y + h / 2);
    }
    // The opponent list's markers, row by place, in the cars' colours.
    if (auto* list = dynamic_cast<HPosition*>(HudManager_Overlay(HudSlot::Positions)); list && Shown(HudSlot::Positions)) {
      int32_t rw = 0, rh = 0;
      HudLayout_GetSize(kHudPositions, &rw, &rh);
      const float* q = list->MarkerQuad();
      for (int32_t n = 0; n < 4; ++n) {
        const Car_tObj* c = CarNumbered(n);
        if (!c || c->race.place < 1 || c->race.place > 4) continue;
        const int mx = static_cast<int>((q[0] + q[4]) / 2);
        const int my = static_cast<int>((q[1] + q[9]) / 2) + (c->race.place - 1) * rh;
        ++gGauges.markers;
        if (CloseTo(At(mx, my), static_cast<uint32_t>(gGameSetup.cars[n].colorConfig[0]))) ++gGauges.markersInColour;
      }
    }
    // The track map, close up and turned with the track: the local car at
    // its centre, the track's direction up, 20 m from the centre to each
    // edge.  The cars line up 18 m apart: the first two show.
    const SimPath* path = SimPath_Get();
    if (Shown(HudSlot::Map) && car && path && car->locator.node >= 0 &&
        static_cast<size_t>(car->locator.node) < path->nodes.size()) {
      int32_t x = 0, y = 0, w = 0, h = 0;
      HudLayout_GetPixelPos(kHudMap, &x, &y);
      HudLayout_GetSize(kHudMap, &w, &h);
      const Vec3 d = path->nodes[static_cast<size_t>(car->locator.node)].forward;
      const float len = std::hypot(d.x, d.z);
      const float fx = d.x / len, fz = d.z / len;
      const float perMetreX = 0.5f * static_cast<float>(w) / 20.0f, perMetreY = 0.5f * static_cast<float>(h) / 20.0f;
      for (int32_t n = 0; n < 4; ++n) {
        const Car_tObj* c = CarNumbered(n);
        if (!c) continue;
        const float dx = c->position.x - car->position.x, dz = c->position.z - car->position.z;
        const float ahead = dx * fx + dz * fz, right = dx * fz - dz * fx;
        const int px = x + w / 2 + static_cast<int>(std::lround(right * perMetreX));
        const int py = y + h / 2 - static_cast<int>(std::lround(ahead * perMetreY));
        const bool inside = px >= x + 2 && px < x + w - 2 && py >= y + 2 && py < y + h - 2;
        if (px < 0 || px >= gW || py < 0 || py >= gH) continue;
        const Rgb seen = At(px, py);
        const bool coloured = CloseTo(seen, static_cast<uint32_t>(gGameSetup.cars[n].colorConfig[0]));
        (inside ? gGauges.mapMarkers : gGauges.mapOutside) += 1;
        (inside ? gGauges.mapMarkersInColour : gGauges.mapOutsideInColour) += coloured ? 1 : 0;
        gGauges.mapReport += "car " + std::to_string(n) + " at " + std::to_string(px) + "," + std::to_string(py) +
                             ": " + std::to_string(seen.r) + " " + std::to_string(seen.g) + " " +
                             std::to_string(seen.b) + "\n";
      }
    }
  }
  return tick > 520 ? kActionExit : 0;
}

class HudRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.str();
    old_ = fs::current_path();
    fs::current_path(dir_);
    REGSTORE_setroot((dir_ + "/config").c_str());
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir_));
    std::ofstream("fe.txt", std::ios::app) << "\nDRIVER = soft\nNUM_LAPS = 2\nWIDTH = 640\nHEIGHT = 480\nDEPTH = 16\n";
    gSeen = Seen{};
    gScript = Script{};
    Controls_SetSource(&Source);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
  }
  void TearDown() override {
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
  }
  int32_t Run(std::vector<const char*> extra) {
    std::vector<const char*> words = {"AppName", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
    words.insert(words.end(), extra.begin(), extra.end());
    AppMainOptions o;
    o.window = false;
    o.installErrorReporter = false;
    o.singleInstance = false;
    return App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o);
  }

  testing_support::TempDir tmp_{"hudrace"};
  std::string dir_;
  fs::path old_;
};

TEST_F(HudRaceTest, PausePanelsAreDrivenByKeysAndClicks) {
  ASSERT_EQ(Run({}), 0);
  const std::string out = App_TakePrinted();
  EXPECT_EQ(gSeen.step, 23) << out;
  EXPECT_TRUE(gSeen.pausedByEscape);
  EXPECT_TRUE(gSeen.resumed);
  EXPECT_TRUE(gSeen.restarted);
  EXPECT_EQ(gRace.abandoned, 1);
  // Before the panel the scene; then the red button, amber under the
  // pointer; the title bar darker than the panel's body.
  auto red = [](const Rgb& c) { return c.r > c.g + 80 && c.r > c.b + 80; };
  EXPECT_FALSE(red(gSeen.buttonBefore)) << gSeen.buttonBefore.r << " " << gSeen.buttonBefore.g;
  EXPECT_TRUE(red(gSeen.buttonOpen)) << gSeen.buttonOpen.r << " " << gSeen.buttonOpen.g << " " << gSeen.buttonOpen.b;
  EXPECT_GT(gSeen.buttonHovered.g, 100) << gSeen.buttonHovered.r << " " << gSeen.buttonHovered.g;
  EXPECT_GT(gSeen.buttonHovered.r, 150);
  EXPECT_LT(gSeen.title.Sum() + 60, gSeen.body.Sum()) << gSeen.title.Sum() << " " << gSeen.body.Sum();
  // The race stands paused, yet the gauges faded out under the panel: the
  // track map no longer lies over the panel's title bar, which is as dark
  // there as at its left end.
  // (Gauges of the style not in use never finish fading in; none is
  // shown or still fading out.)
  ASSERT_FALSE(gSeen.gaugeStates.empty());
  for (size_t g = 0; g < gSeen.gaugeStates.size(); ++g) {
    EXPECT_NE(gSeen.gaugeStates[g], kOverlayShown) << g;
    EXPECT_NE(gSeen.gaugeStates[g], kOverlayFadingOut) << g;
  }
  // The title bar and the scene above the panel look the same just inside
  // the map's rectangle as just outside it.
  ASSERT_EQ(gSeen.titleOverMap.size(), 8u);
  std::string seen;
  for (const Rgb& c : gSeen.titleOverMap) seen += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " ";
  for (size_t i = 0; i < gSeen.titleOverMap.size(); i += 2) {
    const Rgb& out = gSeen.titleOverMap[i];
    const Rgb& in = gSeen.titleOverMap[i + 1];
    EXPECT_LT(std::abs(in.r - out.r) + std::abs(in.g - out.g) + std::abs(in.b - out.b), 40) << i / 2 << ": " << seen;
  }
}

TEST_F(HudRaceTest, TheRaceEndPanelsStepOnTheSpaceBarAndTheReplayIsSavedByName) {
  gEnd = EndSeen{};
  std::ofstream("fe.txt", std::ios::app) << "NUM_LAPS = 1\nCAR[0].DRIVERNAME = Player\n";
  Controls_SetSource(&EndSource);
  ASSERT_EQ(Run({}), 0);
  const std::string out = App_TakePrinted();
  EXPECT_EQ(gEnd.step, 25) << out;
  EXPECT_EQ(gEnd.queue, gEnd.expected);
  // The sample track keeps no records: the player's time fills the first.
  EXPECT_TRUE(gEnd.lapRecord > 0 || gEnd.raceRecord > 0);
  EXPECT_EQ(gEnd.recordName, "Player");
  EXPECT_TRUE(gEnd.summaryStepped);
  EXPECT_TRUE(gEnd.recordsStepped);
  EXPECT_GT(gEnd.tableHeader.r, gEnd.tableHeader.b + 80) << gEnd.tableHeader.r << " " << gEnd.tableHeader.b;
  EXPECT_LT(gEnd.tableBelow.r, gEnd.tableBelow.b + 80);
  EXPECT_TRUE(gEnd.savedFirst);
  EXPECT_TRUE(gEnd.asked);
  EXPECT_TRUE(gEnd.reopened);
  EXPECT_TRUE(gEnd.unchanged);
  EXPECT_TRUE(FileHolds(kMarker));
}

TEST_F(HudRaceTest, CountdownAndGaugesOnTheDisplayOfAFourCarRace) {
  {
    std::vector<std::string> fe;
    std::ifstream in("fe.txt");
    for (std::string l; std::getline(in, l);) fe.push_back(l);
    std::ofstream out("fe.txt", std::ios::app);
    out << "NUMCARS = 4\n";
    // Two more computer cars like the sample's one, in colours of their own.
    // 0xFFFF0000, 0xFF00FF00, 0xFF0000FF and 0xFFFFFF00 as set-up words.
    const char* colours[4] = {"-65536", "-16711936", "-16776961", "-256"};
    for (int n = 2; n < 4; ++n)
      for (const std::string& l : fe) {
        if (l.rfind("CAR[1]", 0) != 0 || l.find(".STARTINGPOS") != std::string::npos) continue;
        out << "CAR[" << n << "]" << l.substr(6) << "\n";
      }
    for (int n = 0; n < 4; ++n)
      out << "CAR[" << n << "].STARTINGPOS = " << n << "\nCAR[" << n << "].COLORCONFIG = " << colours[n] << "\n";
    out << "OPPONENTLIST = 1\nSPLITTIMES = 1\n";
    // A rev counter of 900 units and a speedometer of 270 km/h, each over
    // three quarters of a turn.
    out << "TACHSTARTANGLE = 315\nTACHDEGREESPERUNIT = 300\nTACHTOTALUNITS = 900\n";
    out << "SPEEDUNITS = 0\nSPEEDOSTARTANGLE = 315\nSPEEDODEGREESPERUNIT = 1000\nSPEEDOTOTALUNITS = 270\n";
  }
  // The speed and the revs as digits or as dials and the damage as a
  // picture or as rows of bars, from the layout's display options; the map
  // close up (mode 3 at the largest scale).
  struct Style {
    const char* name;
    int32_t speedometer, tach;  // 1 digits, 2 dial
    int32_t damage;             // 1 picture, 2 bars
  } styles[] = {{"digital speed, revs dial, damage picture", 1, 2, 1},
                {"speed dial, digital revs, damage bars", 2, 1, 2}};
  for (const Style& style : styles) {
    SCOPED_TRACE(style.name);
    HudFiles hud = HudWriter_Templates();
    for (HudRecordPair& p : hud.pairs) {
      p.options.words[0] = style.speedometer;
      p.options.words[2] = style.tach;
      p.options.words[3] = style.damage;
      p.options.words[4] = 3;  // Map
      p.options.words[5] = 4;  // MapScale
    }
    ASSERT_TRUE(HudWriter_Write(hud, "save/XXhud1XX.hud", "save/XXhud2XX.hud"));
    gGauges = GaugeSeen{};
    Controls_SetSource(&GaugeSource);
    ASSERT_EQ(Run({}), 0);
    const std::string out = App_TakePrinted();
    ASSERT_TRUE(gGauges.countdownRead) << out;
    ASSERT_TRUE(gGauges.gaugesRead) << out;
    // The held digit, white over the amber disc, at the display's centre.
    EXPECT_GT(gGauges.digit.r, 180);
    EXPECT_GT(gGauges.digit.g, 150);
    EXPECT_GT(gGauges.disc.r, gGauges.disc.b + 30);
    // The trays of the styles, and none where the other styles' gauges stand.
    const bool digitalSpeed = style.speedometer == 1, digitalRevs = style.tach == 1;
    for (HudSlot slot : kPanelTrays) {
      const bool shown = slot == HudSlot::Speed           ? digitalSpeed
                         : slot == HudSlot::TachDigital   ? digitalRevs
                         : slot == HudSlot::GraphicDamage ? style.damage == 1
                         : slot == HudSlot::TextDamage    ? style.damage == 2
                                                          : true;
      EXPECT_EQ(gGauges.darkerBelow[static_cast<int>(slot)], shown) << "tray " << static_cast<int>(slot);
    }
    // The dials' faces with their needles where the speed and the revs put
    // them (and not at the other end); the other style shows neither face
    // nor needle.  Where no dial is drawn the scene shows, and a red car
    // there may read as red anywhere off the tip.
    for (const auto& [dial, shown] : {std::pair{&gGauges.speedometer, !digitalSpeed}, {&gGauges.tach, !digitalRevs}}) {
      EXPECT_EQ(dial->face, shown) << (dial == &gGauges.tach ? "revs" : "speed");
      EXPECT_EQ(dial->needleAtTip, shown) << (dial == &gGauges.tach ? "revs" : "speed");
      if (shown) {
        EXPECT_FALSE(dial->needleElsewhere) << (dial == &gGauges.tach ? "revs" : "speed");
      }
    }
    ASSERT_TRUE(gGauges.mirrorRead);
    EXPECT_LT(gGauges.frameBelow.Sum() + 30, gGauges.beyondBelow.Sum())
        << gGauges.frameBelow.Sum() << " " << gGauges.beyondBelow.Sum();
    EXPECT_LT(gGauges.frameRight.Sum() + 30, gGauges.beyondRight.Sum())
        << gGauges.frameRight.Sum() << " " << gGauges.beyondRight.Sum();
    EXPECT_EQ(gGauges.markers, 4);
    EXPECT_EQ(gGauges.markersInColour, gGauges.markers);
    EXPECT_EQ(gGauges.mapMarkers, 2) << gGauges.mapReport;
    EXPECT_EQ(gGauges.mapMarkersInColour, gGauges.mapMarkers) << gGauges.mapReport;
    EXPECT_EQ(gGauges.mapOutside, 2) << gGauges.mapReport;
    EXPECT_EQ(gGauges.mapOutsideInColour, 0) << gGauges.mapReport;
  }
}

// ---- Keys that open the options and the cheat panel over the race --------------------

struct OverSeen {
  int32_t step = 0;
  int32_t blackBefore = -1, blackAfter = -1;  // black pixels along a row in the top bar
  int32_t splitTimes = -1, widescreen = -1;
  bool cheatShown = false, pausedUnderCheat = false, resumed = false;
  int32_t forcedPlace = 0, lapsDone = -1, laps = 0;
} gOver;

// Black pixels of row y from x 140 to 480, every 20 (between the damage
// panel and the rev counter at the display's foot).
int32_t BlackAlong(int32_t y) {
  int32_t n = 0;
  for (int32_t x = 140; x <= 480; x += 20) n += At(x, y).Sum() == 0 ? 1 : 0;
  return n;
}

// O at tick 600: the options open over the race (the frontend script
// sets the widescreen bars and the best lap as the second time, then
// Resume); once the race runs again the bars show.
uint64_t OptionsSource(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  Script& s = gScript;
  if (poll > 40000) return kActionExit;
  if (RaceFrame_Count() < s.waitUntil) return 0;
  switch (s.step) {
    case 0:
      if (gRace.tick < 600) break;
      if (ReadDisplay()) gOver.blackBefore = BlackAlong(470);
      Key('O', 0x18, true);
      Key('O', 0x18, false);
      ++s.step;
      break;
    case 1:  // back in the race with what the options set
      if (!gGameSetup.widescreen) break;
      gOver.widescreen = gGameSetup.widescreen;
      gOver.splitTimes = gGameSetup.splitTimes;
      s.waitUntil = RaceFrame_Count() + 4;
      ++s.step;
      break;
    case 2:
      if (ReadDisplay()) gOver.blackAfter = BlackAlong(470);
      ++s.step;
      return kActionExit;
    default:
      return kActionExit;
  }
  gOver.step = s.step;
  return 0;
}

TEST_F(HudRaceTest, TheOptionsKeyOpensTheOptionsWhoseDisplayChoicesReachTheRace) {
  gOver = OverSeen{};
  std::ofstream("options.fes") << "page options\n"
                                  "click ID_TABBUTTON3\n"
                                  "wait shown ID_WIDESCREEN\n"
                                  "choose Graphics.WideScreen On\n"
                                  "wait shown ID_HUDSPLITTIMES\n"
                                  "choose Display.SplitTimes Best lap\n"
                                  "click ID_RESUME\n";
  Controls_SetSource(&OptionsSource);
  ASSERT_EQ(Run({"FESCRIPT=options.fes"}), 0);
  const std::string out = App_TakePrinted();
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_EQ(gOver.widescreen, 1) << out;
  EXPECT_EQ(gOver.splitTimes, 2);
  // The road under the car before; the black bar over it after.
  EXPECT_LT(gOver.blackBefore, 3);
  EXPECT_EQ(gOver.blackAfter, 18);
}

// The options' effects tab: each pull-down, the item chosen and the
// set-up value the race then runs with.
struct EffectChoice {
  const char* control;
  const char* accessor;
  const char* item;
  int32_t GameSetupBlock::*field;
  int32_t value;
};
const EffectChoice kEffectChoices[] = {
    {"IDS_SPECIALFX", "Graphics.SpecialFX", "Low", &GameSetupBlock::specialFx, 0},
    {"IDS_VIEWDISTANCE", "Graphics.ViewDistance", "Medium", &GameSetupBlock::adjustableViewDistance, 1},
    {"IDS_LENSFLARE", "Graphics.LensFlare", "On", &GameSetupBlock::lensFlare, 1},
    {"IDS_TEXTUREDETAIL", "Graphics.TextureDetail", "High", &GameSetupBlock::textureDetail, 3}};

std::vector<int32_t> gEffectsBefore, gEffectsAfter;
int32_t gEffectsPressTick = 0;
float gDrawBefore = 0.0f, gDrawAfter = 0.0f;  // the scenery's reach at a 1000 m key frame

// O at tick 600 opens the options (the script sets the effects tab and
// resumes); the values are read before and once the race runs again.
uint64_t EffectsSource(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  Script& s = gScript;
  if (poll > 40000) return kActionExit;
  auto values = [] {
    std::vector<int32_t> v;
    for (const EffectChoice& c : kEffectChoices) v.push_back(gGameSetup.*c.field);
    return v;
  };
  switch (s.step) {
    case 0:
      if (gRace.tick < 600) break;
      gEffectsBefore = values();
      gDrawBefore = GfxSetup_DrawDistance(1000.0f);
      gEffectsPressTick = gRace.tick;
      Key('O', 0x18, true);
      Key('O', 0x18, false);
      ++s.step;
      break;
    case 1:  // the race runs on: the options were applied before it did
      if (gRace.tick < gEffectsPressTick + 10) break;
      gEffectsAfter = values();
      gDrawAfter = GfxSetup_DrawDistance(1000.0f);
      ++s.step;
      return kActionExit;
    default:
      return kActionExit;
  }
  return 0;
}

TEST_F(HudRaceTest, TheOptionsEffectsTabSetsWhatTheRaceRunsWith) {
  gEffectsBefore.clear();
  gEffectsAfter.clear();
  std::string script = "page options\nclick ID_TABBUTTON4\n";
  for (const EffectChoice& c : kEffectChoices)
    script += std::string("wait shown ") + c.control + "\nchoose " + c.accessor + " " + c.item + "\n";
  script += "click ID_RESUME\n";
  std::ofstream("options.fes") << script;
  Controls_SetSource(&EffectsSource);
  ASSERT_EQ(Run({"FESCRIPT=options.fes"}), 0);
  const std::string out = App_TakePrinted();
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  ASSERT_EQ(gEffectsAfter.size(), std::size(kEffectChoices)) << out;
  for (size_t i = 0; i < std::size(kEffectChoices); ++i) {
    const EffectChoice& c = kEffectChoices[i];
    EXPECT_NE(gEffectsBefore[i], c.value) << c.accessor << ": the race already ran with it";
    EXPECT_EQ(gEffectsAfter[i], c.value) << c.accessor;
  }
  // The race's scenery now reaches as far as the medium view distance lets it.
  EXPECT_NEAR(gDrawAfter, 670.0f, 1.0f) << "before: " << gDrawBefore;
}

// Ctrl+D at tick 600 opens the cheat panel over the paused race; its
// "Finish 2nd" finishes the player second (all laps done) and the race
// runs on.
uint64_t CheatSource(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  Script& s = gScript;
  if (poll > 40000) return kActionExit;
  if (RaceFrame_Count() < s.waitUntil) return 0;
  // Column 1, row 2 of the panel's grid (rows 26.6 apart from the middle
  // less four of them).
  const int32_t x = gW / 2 - 270 + kHudButtonWidth / 2;
  const float top = static_cast<float>(static_cast<int32_t>(static_cast<float>(gH / 2) - 106.4f));
  const int32_t y = static_cast<int32_t>(top + 26.6f) + kHudButtonHeight / 2;
  if (s.step > 0 && std::chrono::steady_clock::now() > s.deadline) return kActionExit;  // stuck: give up
  switch (s.step) {
    case 0:
      if (gRace.tick < 600) break;
      s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(120));
      // Ctrl held while D goes down and up.
      Key(KVK_CONTROL, 0x1D, true);
      Key('D', 0x20, true);
      Key('D', 0x20, false);
      ++s.step;
      break;
    case 1:
      if (!Shown(HudSlot::Cheat)) break;
      Key(KVK_CONTROL, 0x1D, false);
      gOver.cheatShown = true;
      gOver.pausedUnderCheat = gRace.paused != 0;
      HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
      s.waitUntil = RaceFrame_Count() + 4;
      ++s.step;
      break;
    case 2:
      HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(x, y));
      HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(x, y));
      s.waitUntil = RaceFrame_Count();
      ++s.step;
      break;
    case 3:
      if (HudManager_IsPanelOpen() && Shown(HudSlot::Cheat) && RaceFrame_Count() > s.waitUntil + 16) {
        // A click the button did not see (the window thread behind, on a
        // loaded machine): point and click again.
        HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
        s.waitUntil = RaceFrame_Count() + 4;
        s.step = 2;
        break;
      }
      if (HudManager_IsPanelOpen() || gRace.paused) break;
      gOver.resumed = true;
      gOver.forcedPlace = HudManager_State().forcedPlace;
      if (const Car_tObj* local = CarNumbered(gGameSetup.localCar)) gOver.lapsDone = local->race.lapsDone;
      gOver.laps = gGameSetup.numLaps;
      ++s.step;
      return kActionExit;  // what the panel did is seen: the race may end
    default:
      return kActionExit;
  }
  gOver.step = s.step;
  return 0;
}

TEST_F(HudRaceTest, CtrlDOpensTheCheatPanelWhoseFinishButtonPlacesThePlayer) {
  gOver = OverSeen{};
  Controls_SetSource(&CheatSource);
  ASSERT_EQ(Run({}), 0);
  const std::string out = App_TakePrinted();
  EXPECT_TRUE(gOver.cheatShown) << out;
  EXPECT_TRUE(gOver.pausedUnderCheat);
  EXPECT_TRUE(gOver.resumed);
  EXPECT_EQ(gOver.forcedPlace, 2) << out;
  EXPECT_EQ(gOver.lapsDone, gOver.laps);
  EXPECT_GT(gOver.laps, 0);
}

}  // namespace
