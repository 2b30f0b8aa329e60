// The one place the HUD manager gets its overlays from, and the class
// operations it asks of particular overlays (flash the race time, set the
// place message's place, hold the replay bar shown, ...).
//
// The gauges (hud_gauges.h), the decision panels (hud_panels.h), the
// wrong-way sign (hud_wrong_way.h), the finish medal (hud_congrats.h), the
// result panels (hud_results.h), the replay bar and save panel
// (hud_replay.h) and the cheat panel (hud_cheat.h).
//
// Tests of the manager make HRecordingOverlays instead through a maker: an
// overlay that draws nothing, never finishes and records the operations
// asked of it.  Gauges answer 0 to input; the other panels give the default
// answer (the space bar's continue code when their continue flag is set).
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/hud/hud_overlay.h"

// The overlay classes of a race's HUD, in the manager's creation order.
enum class HudOverlayClass : int32_t {
  Gear,                 // HGear
  Speed,                // HSpeed
  Time,                 // HTime: race time
  MultiTime,            // HMultiTime: split times
  TextDamage,           // HTextDamage
  Position,             // HPosition: positions list
  GraphicDamage,        // HGraphicDamage
  Speedometer,          // HSpeedometer
  Tach,                 // HTach
  TachDigital,          // HTachDigital
  TrackMap,             // HTrackMap
  Leader,               // HLeader
  Rearview,             // HRearview
  Countdown,            // H321Go
  Congrats,             // HCongrats: place and podium messages
  Pause,                // HPause
  RaceSummary,          // HRaceSummary
  Cheat,                // HCheat
  WrongWay,             // HWrongWay
  MissionSummary,       // HMissionSummary
  TournamentStandings,  // HTournamentStandings
  TrackRecords,         // HTrackRecords
  Exit,                 // HExit: quit choices
  ReplaySave,           // HReplaySave
  YesNo,                // HYesNoOverlay
  Replay,               // HReplay: replay bar
  Info,                 // HInfo: race and network information
};

// What some classes are told at construction.
struct HudOverlayArgs {
  int32_t title = 0;          // HRaceSummary: string id of its title
  bool network = false;       // HReplay: the game is a network race
  bool continueFlag = false;  // HInfo
};

// Makes the overlay of a class.  The caller owns it.
HOverlay* HudOverlayFactory_Create(HudOverlayClass cls, const HudOverlayArgs& args);
// Tests: a maker asked first; null from it (or no maker) makes the class's
// own overlay.
using HudOverlayMaker = HOverlay* (*)(HudOverlayClass cls, const HudOverlayArgs& args);
void HudOverlayFactory_SetMaker(HudOverlayMaker maker);

// ---- The class operations the manager uses (no effect on an overlay of
// another class).
void HudOverlays_TimeFlash(HOverlay* time);
void HudOverlays_TimeAddPenalty(HOverlay* time);
void HudOverlays_TimeResetPenalties(HOverlay* time);
void HudOverlays_MissionAddCone(HOverlay* summary);
void HudOverlays_MissionResetCones(HOverlay* summary);
void HudOverlays_CongratsSetPlace(HOverlay* congrats, int32_t place);
void HudOverlays_CongratsSetPodium(HOverlay* congrats, bool podium);
void HudOverlays_SetAutoClose(HOverlay* panel, bool on);
void HudOverlays_InfoSetMessage(HOverlay* info, int32_t stringId);
void HudOverlays_YesNoSetLines(HOverlay* question, int32_t first, int32_t second);
void HudOverlays_ReplaySetForcedShown(HOverlay* bar);
void HudOverlays_ReplayClearForcedShown(HOverlay* bar);
void HudOverlays_ReplaySetPaused(HOverlay* bar);
void HudOverlays_ReplayClearPaused(HOverlay* bar);
bool HudOverlays_ReplayIsPaused(HOverlay* bar);
void HudOverlays_ReplaySaveConfirmed(HOverlay* save, bool overwrite);
// The local car's standing in the tournament (1 = first).
int32_t HudOverlays_StandingsLocalPlace(HOverlay* standings);
void HudOverlays_WrongWayReset(HOverlay* sign);
// The cheat panel's slice and coordinate read-outs, and the map's flags
// that show them.
bool HudOverlays_CheatSliceReadout(HOverlay* cheat);
bool HudOverlays_CheatCoordReadout(HOverlay* cheat);
void HudOverlays_MapSetReadouts(HOverlay* map, bool slice, bool coords);

// The recording overlay of the manager's tests.
class HRecordingOverlay : public HOverlay {
 public:
  HRecordingOverlay(HudOverlayClass cls, const HudOverlayArgs& args);
  void Draw() override {}
  void ApplyLayout() override { ++layouts; }
  bool IsFinished() override { return false; }
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;

  HudOverlayClass cls;
  HudOverlayArgs args;
  // The answer to input while the overlay is not hidden; -1 the default.
  int32_t answer = -1;
  // What the manager asked of it.
  int32_t layouts = 0;
  int32_t place = 0;
  bool podium = false;
  bool autoClose = true;
  int32_t message = 0;
  int32_t lines[2] = {0, 0};
  bool forcedShown = false;
  bool paused = false;
  int32_t flashes = 0, penalties = 0, cones = 0, resets = 0, saves = 0;
  bool overwrite = false;
  int32_t localPlace = 0;  // what the standings answer
  bool sliceReadout = false, coordReadout = false;
};
