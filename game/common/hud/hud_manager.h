// The in-race HUD's entry point: it owns every overlay of the race (gauges,
// countdown, messages, panels) and the mouse pointer, draws them in four
// layers each frame, runs the queue of modal panels one after another, acts
// on the result codes the panels give and hands the race loop the rest,
// builds the panels of the race end, keeps the lap and tournament figures
// they show, and watches a network race for trouble.
//
// One HUD per race, module-wide, made by HudManager_Create and freed by
// HudManager_Destroy.  Main thread only.  The overlays come from
// hud_overlay_factory.h.
#pragma once

#include <cstdint>

#include "game/common/hud/hud_input.h"
#include "game/common/hud/hud_overlay.h"
#include "game/common/hud/hud_util.h"

struct Car_tObj;
class GameRenderView;

// The overlays of the race, in creation order.
enum class HudSlot : int32_t {
  Gear,
  Speed,
  Time,
  MultiTime,
  TextDamage,
  Positions,
  GraphicDamage,
  Speedometer,
  Tach,
  TachDigital,
  Map,
  Leader,
  Mirror,
  Countdown,
  PlaceMessage,
  PodiumMessage,
  Pause,
  RaceSummary,
  Cheat,
  WrongWay,  // drawn by the manager itself, not in the overlay list
  MissionSummary,
  Standings,
  TrackRecords,
  QuitChoices,
  ReplaySave,
  Question,
  ReplayBar,
  RaceInfo,
  NetworkInfo,
  Count
};

// The race values the manager reads; null members take the race's own.
struct HudManagerEnv {
  int32_t (*tick)() = nullptr;                      // race tick (1/64 s)
  int32_t (*clock64)() = nullptr;                   // the game clock's 64 Hz count
  void (*mouse)(int32_t* x, int32_t* y) = nullptr;  // the mouse position
};
void HudManager_SetEnv(const HudManagerEnv& env);

// Race start-up and de-init.
void HudManager_Create();
void HudManager_Destroy();
void HudManager_Reset();
// Sends the player picture ("pic16.fsh" in the save folder) as data
// transfer 0 of the network session.
void HudManager_SendPlayerPicture();

// The race loop.
int32_t HudManager_HandleInput();
void HudManager_ApplyLayout();
// False: a race (re)starts, the statistics reset.  True: the race ended.
void HudManager_RaceEnded(bool finished);
// The local human car completed a lap.
void HudManager_LapCompleted(const Car_tObj* car);
void HudManager_ShowQuitPanel();
void HudManager_DismissTopPanel();
bool HudManager_IsPanelOpen();
bool HudManager_IsPanelOpenDisabled();
void HudManager_ShowEndPanels(bool afterReplay);
void HudManager_ShowGauges();
// Key actions (only the first works while a panel is queued).
void HudManager_ToggleHidden();
void HudManager_ToggleHud();
void HudManager_ToggleMap();
void HudManager_ToggleRearView();
void HudManager_CycleMapMode();
void HudManager_MapScaleUp();
void HudManager_MapScaleDown();
void HudManager_ToggleTranslucency();

// The frame render: the HUD after the 3D scene, then the mirror view when
// HudManager_IsRearViewShown, then the pointer (which flushes the last
// layer over the mirror).
void HudManager_Draw(GameRenderView* view);
void HudManager_DrawPointer(GameRenderView* view);
bool HudManager_IsRearViewShown();

// The cheat panel: opened (queued, fading in) by the race loop's key.
void HudManager_ShowCheatPanel();
void HudManager_CheatFinish(int32_t place);
void HudManager_CheatAddLap();
void HudManager_SetMissionOverride(int32_t value);
int32_t HudManager_GetMissionOverride();

// What was said after the last lap (HudManagerState::lapSpeech).
enum : int32_t {
  kHudSaidLap = 1,
  kHudSaidGap = 2,
  kHudSaidPosition = 4,
  kHudSaidBestLap = 8,
  kHudSaidFinalLap = 16,
};

// What the manager keeps (tests and the panels read it).
struct HudManagerState {
  bool created = false;
  bool hidden = false;
  int32_t place = 0;
  bool raceEndShown = false;
  bool restart = false, leave = false, replayPlayback = false;
  int32_t forcedPlace = 0;
  bool quitQuestion = false, overwriteQuestion = false;
  bool lagWarning = false;
  bool outTold = false;  // the local car was put out of the race and the player told why
  int32_t pointerTimer = 0;
  int32_t mouseX = 0, mouseY = 0;
  int32_t lastPointerTick = 0;
  bool pointerDrawn = false;  // in the last HudManager_DrawPointer
  int32_t lapCount = 0;
  int32_t bestLap = 0;
  bool newBestLap = false;  // the last lap improved the best lap
  int32_t lapSpeech = 0;    // kHudSaid* bits of the last lap
  int32_t lastLapEnd = 0;   // the race record's lap start after the last lap
  int32_t coneCount = 0;
  int32_t damageAtStart[9] = {};
  bool damageRecorded[9] = {};  // a car's recorded-damage flag (tournaments)
  int32_t missionOverride = -1;
  bool mapWasOn = false, mirrorWasOn = false, hudKeyUsed = false;
};
const HudManagerState& HudManager_State();
// The overlay of a slot (null before HudManager_Create).
HOverlay* HudManager_Overlay(HudSlot slot);
// The panel queue, active panel first.
int32_t HudManager_QueueSize();
HOverlay* HudManager_QueueAt(int32_t index);
// The pointer's picture (null when the "Pointer" sheet could not be read).
class HGraphicVisual;
HGraphicVisual* HudManager_Pointer();
