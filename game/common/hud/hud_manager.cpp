#include "game/common/hud/hud_manager.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_overlay_factory.h"
#include "game/common/hud/hud_panel.h"
#include "game/common/hud/hud_text_ids.h"
#include "game/common/hud/hud_visual.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/mouse.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

constexpr int32_t kGaugeTick = 448;
constexpr int32_t kPointerTicks = 128;
constexpr int32_t kPointerSize = 32;
constexpr int32_t kDepthAlways = 7;
constexpr int32_t kMaxCars = 9;

// Result codes (hud_panel.h).
enum : int32_t {
  kCodeResume = kHudResultResume,
  kCodeRestart = kHudResultRestart,
  kCodeQuitProgram = kHudResultQuitProgram,
  kCodeLeave = kHudResultLeaveRace,
  kCodeReplayStop = kHudResultReplayStop,
  kCodeReplayCamera = kHudResultReplayPause,
  kCodeReplayEnd = kHudResultReplayResults,
  kCodeReplaySaveAsk = kHudResultReplaySaveAsk,
  kCodeReplayBack = kHudResultReplaySaved,
  kCodeReplayOverwriteAsk = kHudResultReplayOverwriteAsk,
  kCodeReplayBack2 = kHudResultReplaySaveCancel,
  kCodeWatchReplay = kHudResultWatchReplay,
  kCodeQuitToPause = kHudResultQuitToPause,
  kCodeContinue = kHudResultContinue,
  kCodePauseToQuit = kHudResultPauseToQuit,
  kCodeYes = kHudResultYes,
  kCodeNo = kHudResultNo,
};

struct Entry {
  HOverlay* overlay;
  bool gauge, drawnLast, ownToggle;
};

struct Hud {
  std::vector<Entry> list;
  std::vector<HOverlay*> queue;
  HOverlay* slots[static_cast<int32_t>(HudSlot::Count)] = {};
  std::unique_ptr<HGraphicVisual> pointer;
};

Hud gHud;
HudManagerState gS;
HudManagerEnv gEnv;

HOverlay* Slot(HudSlot s) { return gHud.slots[static_cast<int32_t>(s)]; }

int32_t Tick() { return gEnv.tick ? gEnv.tick() : gRace.tick; }
int32_t Clock64() { return gEnv.clock64 ? gEnv.clock64() : GameClock_Count64(); }
void Mouse(int32_t* x, int32_t* y) {
  if (gEnv.mouse) return gEnv.mouse(x, y);
  MouseState s{};
  const MouseState* m = MOUSE_readstate(&s) ? &s : nullptr;
  *x = m ? m->x : 0;
  *y = m ? m->y : 0;
}

int32_t GameType() { return gGameSetup.feGameType; }
bool ReplayLive() { return gGameSetup.replay == 0 || gGameSetup.replay == 1; }
bool ReplayWatching() { return gGameSetup.replay == 2 || gGameSetup.replay == 3; }
int32_t NumCars() { return std::clamp(gGameSetup.numCars, 0, kMaxCars); }

// The race's car of a car number (the racers and other set-up cars).
Car_tObj* CarAt(int32_t n) {
  for (int32_t i = 0; i < gCarLists.allCount; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == n) return gCarLists.all[i];
  return nullptr;
}
Car_tObj* LocalCar() { return CarAt(gGameSetup.localCar); }

bool Shown() { return HudLayout_IsHudShown(); }

void SetState(HOverlay* o, int32_t state) {
  if (o) o->SetState(state);
}
HOverlay* Active() { return gHud.queue.empty() ? nullptr : gHud.queue.front(); }
void Append(HOverlay* o) {
  if (o) gHud.queue.push_back(o);
}
void HideActiveAndEmpty() {
  SetState(Active(), kOverlayHidden);
  gHud.queue.clear();
}


int32_t FinishPlace(const Car_tObj* car) { return car ? HudUtil_RaceResult(*car).place : 0; }

void ApplyTranslucency() {
  if (gGameSetup.translucency == 0)
    HudLayout_SetPanelsDrawn();
  else
    HudLayout_SetPanelsTranslucent();
}

// A view begun for 2D drawing in display pixels.
struct ViewScope {
  GameRenderContext* c;
  GameRenderView* v;
  ViewScope(GameRenderView* view) : c(GameRenderContext::Get()), v(view) {
    if (!c || !v) return;
    c->BeginView(v);
    if (RenderState* rs = RenderState::Current()) rs->SetDepthFunc(kDepthAlways);
    c->SetScreenProjection(v);
  }
  ~ViewScope() {
    if (c && v) c->EndView();
  }
};

void Make(HudSlot slot, HudOverlayClass cls, bool gauge, bool last, bool own, const HudOverlayArgs& args = {}) {
  HOverlay* o = HudOverlayFactory_Create(cls, args);
  gHud.slots[static_cast<int32_t>(slot)] = o;
  if (slot != HudSlot::WrongWay) gHud.list.push_back(Entry{o, gauge, last, own});
}

void Build() {
  using C = HudOverlayClass;
  using S = HudSlot;
  Make(S::Gear, C::Gear, true, false, false);
  Make(S::Speed, C::Speed, true, false, false);
  Make(S::Time, C::Time, true, false, false);
  Make(S::MultiTime, C::MultiTime, true, false, false);
  Make(S::TextDamage, C::TextDamage, true, false, false);
  Make(S::Positions, C::Position, true, false, false);
  Make(S::GraphicDamage, C::GraphicDamage, true, false, false);
  Make(S::Speedometer, C::Speedometer, true, false, false);
  Make(S::Tach, C::Tach, true, false, false);
  Make(S::TachDigital, C::TachDigital, true, false, false);
  Make(S::Map, C::TrackMap, true, true, true);
  Make(S::Leader, C::Leader, true, false, false);
  Make(S::Mirror, C::Rearview, true, true, true);
  Make(S::Countdown, C::Countdown, false, false, false);
  Make(S::PlaceMessage, C::Congrats, false, false, false);
  Make(S::PodiumMessage, C::Congrats, false, false, false);
  Make(S::Pause, C::Pause, false, false, false);
  HudOverlayArgs summary;
  summary.title = GameType() == 1 ? kTextSummaryKnockout : GameType() == 2 ? kTextSummaryType2 : kTextSummary;
  Make(S::RaceSummary, C::RaceSummary, false, false, false, summary);
  Make(S::Cheat, C::Cheat, false, false, false);
  Make(S::WrongWay, C::WrongWay, false, false, false);
  Make(S::MissionSummary, C::MissionSummary, false, false, false);
  Make(S::Standings, C::TournamentStandings, false, false, false);
  Make(S::TrackRecords, C::TrackRecords, false, false, false);
  Make(S::QuitChoices, C::Exit, false, false, false);
  Make(S::ReplaySave, C::ReplaySave, false, false, false);
  Make(S::Question, C::YesNo, false, false, false);
  HudOverlayArgs bar;
  bar.network = GameType() == 3;
  Make(S::ReplayBar, C::Replay, false, false, false, bar);
  HudOverlayArgs info;
  info.continueFlag = true;
  Make(S::RaceInfo, C::Info, false, false, false, info);
  info.continueFlag = false;
  Make(S::NetworkInfo, C::Info, false, false, false, info);
}

void ShowNetworkInfo(int32_t stringId) {
  HOverlay* info = Slot(HudSlot::NetworkInfo);
  Append(info);
  HudOverlays_InfoSetMessage(info, stringId);
  // Behind a panel already open (the results, as the host leaves) the
  // message waits its turn: two panels at once draw their titles over
  // each other.
  if (Active() == info) SetState(info, kOverlayFadingIn);
  HudOverlays_SetAutoClose(info, false);
}

// Milliseconds without a message from the game after which a positional
// race shows that it waits (the game sends 16 frames a second).
constexpr int64_t kGameSilentMs = 1000;

void NetworkWatch() {
  NetSession* s = NetSession_Get();
  // A lockstep race keeps pace with the host's frames on the game clock; an
  // unpaced race (the machine's own game, stepped as fast as its frames come
  // back) has no pace to fall behind, however slowly the machine draws.
  if (gGameSetup.commsPositional == 0 && !(s && s->unpaced.load())) {
    const bool seated = s && s->InGame();
    const int64_t f = seated ? s->hostFrames.load() : 0;
    const int64_t lag = 2 * f - Clock64() + 1;
    if (lag < -256 && seated) {
      ShowNetworkInfo(kTextNetLost);
      s->Disconnect();
    } else if (lag < -32 && !gS.lagWarning) {
      ShowNetworkInfo(kTextNetWaiting);
      gS.lagWarning = true;
      return;
    } else if (gS.lagWarning) {
      if (lag <= -16) return;
      SetState(Slot(HudSlot::NetworkInfo), kOverlayFadingOut);
      gS.lagWarning = false;
    }
  } else if (s && s->InGame() && !s->hosting.load() && s->raceSilenceS.load() > 0) {
    // A positional race runs on through the game's silence (the host's
    // program stalled, or gone), the others' cars standing where they were
    // last told: this machine says that it waits for them.
    const bool silent = s->Now() - s->heardMs.load() > kGameSilentMs;
    if (silent && !gS.lagWarning) {
      ShowNetworkInfo(kTextNetWaiting);
      gS.lagWarning = true;
      return;
    }
    if (!silent && gS.lagWarning) {
      SetState(Slot(HudSlot::NetworkInfo), kOverlayFadingOut);
      gS.lagWarning = false;
    }
  }
  if (gS.lagWarning) return;
  struct Row {
    int32_t status, text;
    bool serverStays;
  };
  static const Row kRows[] = {{5, kTextNetLost, false},       {6, kTextNetStatus6, false},
                              {7, kTextNetStatus7, false},    {8, kTextNetStatus8, false},
                              {9, kTextNetStatus9, true},     {10, kTextNetStatus10, true},
                              {11, kTextNetStatus11, true},   {12, kTextNetLost, false}};
  const int32_t status = NetSession_GetStatus();
  for (const Row& r : kRows) {
    if (r.status != status) continue;
    ShowNetworkInfo(r.text);
    if (!s) return;
    if (r.serverStays && s->inServerGame.load())
      s->status.store(NETSTATUS_OK);
    else
      s->Disconnect();
    return;
  }
}

// The player's car put out of the race: the player is told why, once.
void OutWatch() {
  const Car_tObj* car = LocalCar();
  if (gS.outTold || !car || car->race.finishState != 3 || !ReplayLive()) return;
  gS.outTold = true;
  int32_t text = kTextOutRemoved;
  if (GameType() == 3 && !gGameSetup.derby) {
    const NetSession* s = NetSession_Get();
    if (s && s->aborted.load())
      text = kTextOutBehind;
    else if (!(s && s->InGame()))
      text = kTextOutNoGame;
  } else if (gGameSetup.derby) {
    text = kTextOutWrecked;
  } else if (gGameSetup.raceType == 3) {
    text = kTextOutKnockout;
  } else if (gGameSetup.raceType == 4) {
    text = kTextOutAirborne;
  }
  ShowNetworkInfo(text);
  App_Print("Race: %s\n", HudPanel_Text(text));
}

void CountCones() {
  if (GameType() != 9 || !ReplayLive()) return;
  if (gGameSetup.factoryDriverConeLimit == -1 && gGameSetup.factoryDriverConePenalty == -1) return;
  const int32_t n = std::min(std::max(gGameSetup.numSmackables, 0), gCarLists.propCount);
  int32_t hit = 0;
  for (int32_t i = 0; i < n; ++i) hit += gCarLists.props[i] && gCarLists.props[i]->dynamic ? 1 : 0;
  if (hit == gS.coneCount) return;
  AudioSfx_PlayCounterCue();
  gS.coneCount = hit;
  HudOverlays_MissionAddCone(Slot(HudSlot::MissionSummary));
  HudOverlays_TimeFlash(Slot(HudSlot::Time));
  HudOverlays_TimeAddPenalty(Slot(HudSlot::Time));
}

bool WrongWay(const Car_tObj* car) {
  return car && car->race.wantedDirection != 0 && car->race.wantedDirection != car->race.travelDirection;
}

void ScoreTournament() {
  GameSetupBlock& g = gGameSetup;
  g.tournamentNumRacesCompleted += 1;
  const int32_t cars = std::min(NumCars(), 8);
  for (int32_t i = 0; i < cars; ++i) {
    Car_tObj* car = CarAt(i);
    if (!car) continue;
    const int32_t p = FinishPlace(car);
    const bool placed = p >= 1 && p <= 8;
    const int32_t prize = placed ? g.tournRacePrizeMoney[p - 1] : 0;
    if (placed) g.tournamentTotalPoints[i] += g.tournamentRacePoints[p - 1];
    g.tournPlayerEarnings[i] += prize;
    const CarRaceResult& result = HudUtil_RaceResult(*car);
    const bool safe = HudUtil_DamageSum(result.damageZones) <= gS.damageAtStart[i];
    if (!safe) gS.damageRecorded[i] = true;
    int32_t bonus = 0;
    if (safe) bonus = p == 1 ? g.tournRaceSafeBonus : p == 2 ? g.tournRaceSafeBonus / 2 : p == 3 ? g.tournRaceSafeBonus / 4 : 0;
    g.tournPlayerEarnings[i] += bonus;
    if (i == g.localCar) {
      const int32_t n = std::clamp(g.tournRaceIndex, 0, 9);
      g.tournamentRaceWinnings[n] = prize;
      g.tournamentRaceSafeBonuses[n] = bonus;
    }
    g.tournamentTotalTime[i] += result.time;
  }
}

}  // namespace

void HudManager_SetEnv(const HudManagerEnv& env) { gEnv = env; }
const HudManagerState& HudManager_State() { return gS; }
HOverlay* HudManager_Overlay(HudSlot slot) {
  const int32_t i = static_cast<int32_t>(slot);
  return i >= 0 && i < static_cast<int32_t>(HudSlot::Count) ? gHud.slots[i] : nullptr;
}
int32_t HudManager_QueueSize() { return static_cast<int32_t>(gHud.queue.size()); }
HOverlay* HudManager_QueueAt(int32_t i) {
  return i >= 0 && i < HudManager_QueueSize() ? gHud.queue[static_cast<size_t>(i)] : nullptr;
}
HGraphicVisual* HudManager_Pointer() { return gHud.pointer.get(); }

void HudManager_Create() {
  APP_TRACE_CALL();
  if (gS.created) HudManager_Destroy();
  HudInput_Install();
  int32_t w = 0, h = 0;
  HudOverlay_DisplaySize(&w, &h);
  const Car_tObj* local = LocalCar();
  const char* driver = "";
  if (local && local->setup) driver = local->setup->driverName;
  else if (gGameSetup.localCar >= 0 && gGameSetup.localCar < kGameSetupNumCars)
    driver = gGameSetup.cars[gGameSetup.localCar].driverName;
  HudLayout_Acquire(driver, gGameSetup.screenLayout, w, h);
  HGraphicVisual::ResetTextureIds();
  gHud.list.clear();
  gHud.queue.clear();
  Build();
  // The key's memory of map and mirror lasts the program's run.
  const bool used = gS.hudKeyUsed, mapWas = gS.mapWasOn, mirrorWas = gS.mirrorWasOn;
  gS = HudManagerState{};
  gS.hudKeyUsed = used, gS.mapWasOn = mapWas, gS.mirrorWasOn = mirrorWas;
  gS.created = true;
  gHud.pointer = std::make_unique<HGraphicVisual>("Pointer", 0, 0, 0, kPointerSize, kPointerSize, false, false, true);
  HudBatch_Init();
  Mouse(&gS.mouseX, &gS.mouseY);
  gS.lastPointerTick = Tick();
  ApplyTranslucency();
  gRace.abandoned = 0;
  if (gGameSetup.replay == 2) {
    gS.replayPlayback = true;
    AudioMusic_Play(nullptr, 0);
  }
  HGraphicVisual::ReleaseSheetImages();
}

void HudManager_Destroy() {
  APP_TRACE_CALL();
  if (!gS.created) return;
  for (HOverlay*& o : gHud.slots) {
    delete o;
    o = nullptr;
  }
  gHud.list.clear();
  gHud.queue.clear();
  HudBatch_Shutdown();
  gHud.pointer.reset();
  HudLayout_Release();
  HudInput_Remove();
  gS.created = false;
}

void HudManager_Reset() {
  APP_TRACE_CALL();
  for (Entry& e : gHud.list)
    if (e.overlay->GetState() != kOverlayHidden) e.overlay->SetState(kOverlayHidden);
  gHud.queue.clear();
}

void HudManager_SendPlayerPicture() {
  APP_TRACE_CALL();
  const char* dir = InstallPaths_Get(kInstallPathSave);
  const std::string path = std::string(dir ? dir : "") + "pic16.fsh";
  void* block = DataPath_LoadFileQuiet(path.c_str(), 0);
  if (!block) return;
  const int64_t size = MEM_size(block);
  if (size > 0) NetSession_SendDataPacket(0, block, static_cast<size_t>(size));
  MEM_free(block);
}

// ---- Input and result codes ----------------------------------------------------------

int32_t HudManager_HandleInput() {
  if (!gS.created) return 0;
  int32_t x = 0, y = 0;
  const int32_t kind = HudInput_TakeMouseEvent(&x, &y);
  if (kind == kHudMouseNone) Mouse(&x, &y);
  for (Entry& e : gHud.list)
    if (e.gauge) e.overlay->HandleInput(x, y, kind);

  int32_t code = 0;
  HOverlay* bar = Slot(HudSlot::ReplayBar);
  if (HOverlay* active = Active()) {
    code = active->HandleInput(x, y, kind);
    switch (code) {
      case kCodeResume:
        active->SetState(kOverlayFadingOut);
        gHud.queue.clear();
        break;
      case kCodeRestart:
        if (GameType() == 2 || GameType() == 4 || GameType() == 10) {
          code = 0;
          break;
        }
        HideActiveAndEmpty();
        HudManager_RaceEnded(false);
        gS.restart = true;
        gS.pointerTimer = 0;
        Mouse(&gS.mouseX, &gS.mouseY);
        break;
      case kCodeQuitProgram:
        active->SetState(kOverlayFadingOut);
        Append(Slot(HudSlot::Question));
        HudOverlays_YesNoSetLines(Slot(HudSlot::Question), kTextQuitQuestion, -1);
        gS.quitQuestion = true;
        code = 0;
        break;
      case kCodeLeave:
        HideActiveAndEmpty();
        gRace.abandoned = 1;
        break;
      case kCodeReplayBack:
      case kCodeReplayBack2:
        active->SetState(kOverlayFadingOut);
        HudOverlays_ReplayClearPaused(bar);
        code = kCodeReplayCamera;
        break;
      case kCodeReplayOverwriteAsk:
        active->SetState(kOverlayFadingOut);
        Append(Slot(HudSlot::Question));
        HudOverlays_YesNoSetLines(Slot(HudSlot::Question), kTextOverwrite1, kTextOverwrite2);
        gS.overwriteQuestion = true;
        break;
      case kCodeWatchReplay:
        HideActiveAndEmpty();
        gS.leave = true;
        gRace.abandoned = 1;
        break;
      case kCodeQuitToPause:
        SetState(Slot(HudSlot::QuitChoices), kOverlayFadingOut);
        Append(Slot(HudSlot::Pause));
        break;
      case kCodeContinue:
        active->SetState(kOverlayFadingOut);
        break;
      case kCodePauseToQuit:
        SetState(Slot(HudSlot::Pause), kOverlayFadingOut);
        Append(Slot(HudSlot::QuitChoices));
        break;
      case kCodeYes:
        if (gS.quitQuestion) {
          gS.quitQuestion = false;
          gRace.abandoned = 1;
          HideActiveAndEmpty();
          code = kCodeQuitProgram;
        } else if (gS.overwriteQuestion) {
          gS.overwriteQuestion = false;
          HudOverlays_ReplaySaveConfirmed(Slot(HudSlot::ReplaySave), true);
          HudOverlays_ReplayClearPaused(bar);
          active->SetState(kOverlayFadingOut);
          code = kCodeReplayCamera;
        }
        break;
      case kCodeNo:
        if (gS.quitQuestion) {
          gS.quitQuestion = false;
          active->SetState(kOverlayFadingOut);
          Append(Slot(HudSlot::QuitChoices));
        } else if (gS.overwriteQuestion) {
          active->SetState(kOverlayFadingOut);
          Append(Slot(HudSlot::ReplaySave));
        }
        break;
      default:
        break;
    }
  }

  NetSession* s = NetSession_Get();
  const bool finishSent = GameType() == 3 && s && s->Connected() && s->finishSent.load();
  if (code == 0 && bar && (gGameSetup.replay == 2 || finishSent)) {
    code = bar->HandleInput(x, y, kind);
    switch (code) {
      case kCodeReplayStop:
        gS.leave = true;
        AudioMusic_Play(nullptr, 0);
        break;
      case kCodeReplayEnd:
        HideActiveAndEmpty();
        if (!gRace.abandoned && !gS.replayPlayback && !gGameSetup.derby) HudManager_ShowEndPanels(true);
        break;
      case kCodeReplaySaveAsk: {
        HideActiveAndEmpty();
        HOverlay* save = Slot(HudSlot::ReplaySave);
        Append(save);
        SetState(save, kOverlayFadingIn);
        HudInput_ClearChars();
        if (!HudOverlays_ReplayIsPaused(bar)) {
          HudOverlays_ReplaySetPaused(bar);
          code = kCodeReplayCamera;
        }
        break;
      }
      default:
        break;
    }
  }
  return code;
}

void HudManager_ApplyLayout() {
  APP_TRACE_CALL();
  ApplyTranslucency();
  HudLayout_SelectScreenLayout(gGameSetup.screenLayout);
  for (Entry& e : gHud.list)
    if (e.gauge) e.overlay->ApplyLayout();
}

void HudManager_ShowQuitPanel() {
  APP_TRACE_CALL();
  if (!gS.created) return;
  if (GameType() != 3 && GameType() != 2) {
    HOverlay* pause = Slot(HudSlot::Pause);
    Append(pause);
    SetState(pause, kOverlayFadingIn);
    return;
  }
  HOverlay* info = Slot(HudSlot::RaceInfo);
  Append(info);
  HudOverlays_InfoSetMessage(info, GameType() == 2 ? kTextKnockoutQuit : kTextNetQuit);
  SetState(info, kOverlayFadingIn);
  HudOverlays_SetAutoClose(info, false);
}

void HudManager_DismissTopPanel() {
  APP_TRACE_CALL();
  SetState(Active(), kOverlayFadingOut);
}

bool HudManager_IsPanelOpen() { return !gHud.queue.empty(); }
bool HudManager_IsPanelOpenDisabled() { return false; }

// ---- Race end ------------------------------------------------------------------------

void HudManager_RaceEnded(bool finished) {
  APP_TRACE_CALL();
  if (!gS.created) return;
  HudOverlays_ReplayClearPaused(Slot(HudSlot::ReplayBar));
  HudOverlays_WrongWayReset(Slot(HudSlot::WrongWay));
  if (!finished) {
    gS.place = 0;
    gS.raceEndShown = false;
    gS.forcedPlace = 0;
    gS.restart = false;
    for (int32_t i = 0; i < kMaxCars; ++i) {
      const Car_tObj* car = CarAt(i);
      gS.damageAtStart[i] = car ? HudUtil_DamageSum(car->damageZones) : 0;
      gS.damageRecorded[i] = false;
    }
    gS.coneCount = 0;
    HudOverlays_TimeResetPenalties(Slot(HudSlot::Time));
    HudOverlays_MissionResetCones(Slot(HudSlot::MissionSummary));
    gS.lapCount = 0;
    gS.bestLap = 0;
    gS.newBestLap = false;
    return;
  }
  Car_tObj* local = LocalCar();
  const bool fromGame = GameType() == 3 && !ReplayWatching();
  gS.place = fromGame ? NetSession_GetFinishPlace(gGameSetup.localCar) : FinishPlace(local);
  if (gS.forcedPlace != 0 && local) {
    for (int32_t i = 0; i < gCarLists.allCount; ++i) {
      Car_tObj* car = gCarLists.all[i];
      if (!car || car == local || car->race.place != gS.forcedPlace) continue;
      std::swap(car->race.place, local->race.place);
      std::swap(car->race.finalPlace, local->race.finalPlace);
    }
  }
  if (!gS.raceEndShown && !gS.restart && !gS.leave) {
    if (gS.place != 0 || GameType() == 9) {
      if (GameType() == 4) {
        ScoreTournament();
        if (HOverlay* o = Slot(HudSlot::Standings)) o->ApplyLayout();
      }
      if (HOverlay* o = Slot(HudSlot::TrackRecords)) o->ApplyLayout();
      HudManager_ShowEndPanels(false);
    }
    gS.raceEndShown = true;
  } else {
    gS.leave = false;
  }
  gS.lapCount = 0;
  gS.bestLap = 0;
  gS.restart = false;
}

void HudManager_ShowEndPanels(bool afterReplay) {
  const int32_t type = GameType();
  if (type == 6 || type == 7 || type == 8 || gS.replayPlayback) return;
  const Car_tObj* local = LocalCar();
  if (type >= 0 && type <= 5 && !afterReplay) {
    int32_t p = 0;
    if (gS.forcedPlace != 0)
      p = gS.forcedPlace;
    else if (gGameSetup.derby)
      p = local && local->race.finishState == 3 ? 8 : 1;
    else if (type == 3)
      p = NetSession_GetFinishPlace(gGameSetup.localCar);
    else
      p = FinishPlace(local);
    HOverlay* msg = Slot(HudSlot::PlaceMessage);
    HudOverlays_CongratsSetPlace(msg, p);
    HudOverlays_CongratsSetPodium(msg, false);
    Append(msg);
  }
  if (!gGameSetup.derby) {
    HOverlay* summary = Slot(HudSlot::RaceSummary);
    switch (type) {
      case 0: case 1: case 2: case 3: case 5:
        HudOverlays_SetAutoClose(summary, type != 3);
        if (summary) summary->SetContinueFlag(true);
        Append(summary);
        if (type != 3) Append(Slot(HudSlot::TrackRecords));
        break;
      case 4: {
        Append(summary);
        const int32_t standing = HudOverlays_StandingsLocalPlace(Slot(HudSlot::Standings));
        const bool last = gGameSetup.tournamentLastRace != 0;
        if (last && !afterReplay && standing >= 1 && standing <= 3) {
          HOverlay* podium = Slot(HudSlot::PodiumMessage);
          HudOverlays_CongratsSetPlace(podium, standing);
          HudOverlays_CongratsSetPodium(podium, true);
          Append(podium);
        }
        Append(Slot(HudSlot::Standings));
        if (last && standing > 3) {
          HudOverlays_InfoSetMessage(Slot(HudSlot::RaceInfo), kTextTournamentOver);
          Append(Slot(HudSlot::RaceInfo));
        }
        Append(Slot(HudSlot::TrackRecords));
        break;
      }
      case 9:
        Append(Slot(HudSlot::MissionSummary));
        break;
      case 10: {
        HOverlay* info = Slot(HudSlot::RaceInfo);
        if (FinishPlace(local) == 1) {
          const int32_t era = gGameSetup.tournamentEra;
          HudOverlays_InfoSetMessage(info, kTextEraWin + (era >= 0 && era <= 2 ? era : 0));
          if (!ReplayWatching()) AudioSpeech_SayFinished();
        } else {
          HudOverlays_InfoSetMessage(info, kTextEraLoss);
        }
        Append(info);
        break;
      }
      case 11:
        Append(summary);
        break;
      default:
        break;  // other game types show nothing more
    }
  }
  // Game types above 11 may leave the queue empty: nothing to open then.
  SetState(Active(), kOverlayFadingIn);
}

void HudManager_LapCompleted(const Car_tObj* car) {
  APP_TRACE_CALL();
  if (!car || gGameSetup.linearTrack) return;
  gS.lapCount += 1;
  const int32_t done = car->race.lapsDone;
  int32_t t = 0;
  if (done >= 1 && done <= kRaceLapSlots)
    t = car->race.lapTimes[done - 1];
  else
    t = car->race.time - gS.lastLapEnd;
  gS.lastLapEnd = car->race.time;
  // Every improvement counts as a new best lap, also below the track's lap
  // record.
  gS.newBestLap = false;
  if (gS.lapCount == 1) {
    gS.bestLap = t;
  } else if (t < gS.bestLap) {
    gS.bestLap = t;
    gS.newBestLap = true;
  }
  const int32_t laps = gGameSetup.numLaps;
  const bool over = gS.lapCount == laps;
  const bool finalNext = gS.lapCount == laps - 1;
  const int32_t cars = NumCars();
  const bool knockedOut = GameType() == 1 && car->race.place > cars - gS.lapCount;
  gS.lapSpeech = 0;
  if (ReplayWatching() || knockedOut || over) return;
  AudioSpeech_SayLap(gS.lapCount - 1);
  gS.lapSpeech |= kHudSaidLap;
  if (cars >= 2) {
    int32_t gap = 0;
    bool valid = false;
    HudUtil_GapToLeader(&gap, &valid);
    if (cars == 2) {
      if (valid) AudioSpeech_SayGap(-gap), gS.lapSpeech |= kHudSaidGap;
    } else {
      const int32_t position = car->race.place;
      if (position >= 1 && position <= cars)
        AudioSpeech_SayLapPosition(position - 1), gS.lapSpeech |= kHudSaidPosition;
      if (valid) AudioSpeech_SayLapGap(gap), gS.lapSpeech |= kHudSaidGap;
    }
  }
  if (gS.newBestLap) AudioSpeech_SayBestLap(), gS.lapSpeech |= kHudSaidBestLap;
  if (finalNext) AudioSpeech_SayFinalLap(), gS.lapSpeech |= kHudSaidFinalLap;
}

// ---- Key actions ---------------------------------------------------------------------

void HudManager_ToggleHidden() {
  APP_TRACE_CALL();
  // Works while a panel is queued, and always to show a hidden HUD again
  // (the queue may have emptied while it was hidden).
  if (!gHud.queue.empty() || gS.hidden) gS.hidden = !gS.hidden;
}

void HudManager_ToggleHud() {
  APP_TRACE_CALL();
  if (!gS.created || !gHud.queue.empty()) return;
  if (!gS.hudKeyUsed) {
    gS.hudKeyUsed = true;
    gS.mapWasOn = HudLayout_IsMapOn();
    gS.mirrorWasOn = HudLayout_IsRearViewOn();
  }
  HOverlay* map = Slot(HudSlot::Map);
  HOverlay* mirror = Slot(HudSlot::Mirror);
  if (Shown()) {
    HudLayout_HideHud();
    gS.mapWasOn = HudLayout_IsMapOn();
    if (gS.mapWasOn) {
      HudLayout_HideMapByKey();
      SetState(map, kOverlayFadingOut);
    }
    gS.mirrorWasOn = HudLayout_IsRearViewOn();
    if (gS.mirrorWasOn) {
      HudLayout_SetRearViewOff();
      SetState(mirror, kOverlayFadingOut);
    }
    for (Entry& e : gHud.list)
      if (e.gauge && !e.ownToggle && e.overlay->GetState() != kOverlayFadingOut)
        e.overlay->SetState(kOverlayFadingOut);
  } else {
    HudLayout_ShowHud();
    if (gS.mapWasOn) {
      HudLayout_RestoreMapByKey();
      SetState(map, kOverlayFadingIn);
    }
    if (gS.mirrorWasOn) {
      HudLayout_SetRearViewOn();
      SetState(mirror, kOverlayFadingIn);
    }
    for (Entry& e : gHud.list)
      if (e.gauge && !e.ownToggle) e.overlay->SetState(kOverlayFadingIn);
  }
}

void HudManager_ToggleMap() {
  APP_TRACE_CALL();
  if (!gS.created || !gHud.queue.empty()) return;
  if (HudLayout_IsMapOn()) {
    HudLayout_HideMapByKey();
    SetState(Slot(HudSlot::Map), kOverlayFadingOut);
  } else if (Shown()) {
    HudLayout_RestoreMapByKey();
    SetState(Slot(HudSlot::Map), kOverlayFadingIn);
  }
}

void HudManager_ToggleRearView() {
  APP_TRACE_CALL();
  if (!gS.created || !gHud.queue.empty()) return;
  if (HudLayout_IsRearViewOn()) {
    HudLayout_SetRearViewOff();
    SetState(Slot(HudSlot::Mirror), kOverlayFadingOut);
  } else if (Shown()) {
    HudLayout_SetRearViewOn();
    SetState(Slot(HudSlot::Mirror), kOverlayFadingIn);
  }
}

void HudManager_CycleMapMode() {
  APP_TRACE_CALL();
  if (!gS.created || !gHud.queue.empty()) return;
  const int32_t mode = HudLayout_GetMap();
  if (mode == 3) {
    HudLayout_SetMapMode(2);
    HudLayout_SetMapZoomMark(20.0f);
  } else if (mode == 1) {
    HudLayout_SetMapMode(3);
  } else {
    HudLayout_SetMapMode(1);
    HudLayout_SetMapZoomMark(4.0f);
  }
}

void HudManager_MapScaleUp() {
  APP_TRACE_CALL();
  if (!gS.created || !gHud.queue.empty()) return;
  HudLayout_MapScaleUp();
  if (HOverlay* map = Slot(HudSlot::Map)) map->ApplyLayout();
}

void HudManager_MapScaleDown() {
  APP_TRACE_CALL();
  if (!gS.created || !gHud.queue.empty()) return;
  HudLayout_MapScaleDown();
  if (HOverlay* map = Slot(HudSlot::Map)) map->ApplyLayout();
}

void HudManager_ToggleTranslucency() {
  APP_TRACE_CALL();
  if (!gS.created || !gHud.queue.empty()) return;
  if (HudLayout_IsTranslucent())
    HudLayout_SetPanelsDrawn();
  else
    HudLayout_SetPanelsTranslucent();
}

// ---- Drawing -------------------------------------------------------------------------

void HudManager_ShowGauges() {
  if (!Shown()) return;
  for (Entry& e : gHud.list)
    if (e.gauge && e.overlay->GetState() == kOverlayHidden && !e.overlay->IsDisabled())
      e.overlay->SetState(kOverlayFadingIn);
}

void HudManager_Draw(GameRenderView* view) {
  APP_TRACE_CALL();
  if (!gS.created || gS.hidden) return;
  RenderState* rs = RenderState::Current();
  const int32_t depth = rs ? rs->DepthFunc() : 0;
  const int32_t fog = rs ? rs->FogMode() : 0;
  if (rs) rs->SetFogMode(0);
  const int32_t tick = Tick();
  const bool pastCountdown = tick > kGaugeTick;
  const int32_t type = GameType();

  {  // layer 0: the wide-screen bars
    ViewScope v(view);
    if (gGameSetup.widescreen) {
      int32_t w = 0, h = 0;
      HudOverlay_DisplaySize(&w, &h);
      HudDraw_Letterbox(w, h);
    }
    HudBatch_Flush();
  }
  {  // layer 1: the gauges and the wrong-way sign
    ViewScope v(view);
    const bool missionReplay = gGameSetup.replay == 2 && type == 9;
    for (Entry& e : gHud.list) {
      if (!e.gauge || e.drawnLast) continue;
      HOverlay* o = e.overlay;
      if (missionReplay && (o == Slot(HudSlot::Time) || o == Slot(HudSlot::MultiTime))) {
        if (o->GetState() == kOverlayHidden) o->SetState(kOverlayFadingIn);
        o->Draw();
        continue;
      }
      if (pastCountdown && (Shown() || o->GetState() == kOverlayFadingOut) && ReplayLive()) o->Draw();
    }
    if (WrongWay(LocalCar()) && type != 9 && gGameSetup.replay != 2 && pastCountdown)
      if (HOverlay* sign = Slot(HudSlot::WrongWay)) sign->Draw();
    HudBatch_Flush();
  }
  {  // layer 2: messages and panels
    ViewScope v(view);
    for (Entry& e : gHud.list)
      if (!e.gauge && !e.drawnLast) e.overlay->Draw();
    HudBatch_Flush();
  }
  // Layer 3: the map and the mirror's frame stay queued; the pointer's
  // flush draws them over the mirror view.
  for (Entry& e : gHud.list)
    if (e.drawnLast && pastCountdown && (Shown() || e.overlay->GetState() == kOverlayFadingOut)) e.overlay->Draw();

  if (HOverlay* active = Active()) {
    if (active->GetState() == kOverlayHidden || active->IsFinished()) {
      gHud.queue.erase(gHud.queue.begin());
      SetState(Active(), kOverlayFadingIn);
    }
    if (!(gGameSetup.replay == 2 && type == 9))
      for (Entry& e : gHud.list)
        if (e.gauge && e.overlay->GetState() == kOverlayShown) e.overlay->SetState(kOverlayFadingOut);
  }
  if (gHud.queue.empty() && pastCountdown && ReplayLive()) HudManager_ShowGauges();
  if (gGameSetup.replay == 2) {
    if (!gHud.queue.empty())
      HudOverlays_ReplaySetForcedShown(Slot(HudSlot::ReplayBar));
    else
      HudOverlays_ReplayClearForcedShown(Slot(HudSlot::ReplayBar));
  }
  HOverlay* standings = Slot(HudSlot::Standings);
  HOverlay* podium = Slot(HudSlot::PodiumMessage);
  if (standings && podium && standings->GetState() == kOverlayFadingOut && podium->GetState() != kOverlayHidden)
    podium->SetState(kOverlayHidden);
  if (rs) {
    rs->SetDepthFunc(depth);
    rs->SetFogMode(fog);
  }
  CountCones();
  OutWatch();
  // A replay of a network race plays on this machine alone: no game to wait for.
  if (type == 3 && !ReplayWatching()) NetworkWatch();
}

void HudManager_DrawPointer(GameRenderView* view) {
  APP_TRACE_CALL();
  if (!gS.created) return;
  ViewScope v(view);
  const int32_t tick = Tick();
  if (gS.pointerTimer != 0) {
    const int64_t left = int64_t{gS.pointerTimer} - (int64_t{tick} - gS.lastPointerTick);
    gS.pointerTimer = static_cast<int32_t>(std::clamp<int64_t>(left, 0, kPointerTicks));
  }
  int32_t x = 0, y = 0;
  Mouse(&x, &y);
  const bool moved = x != gS.mouseX || y != gS.mouseY;
  if (moved) {
    gS.mouseX = x;
    gS.mouseY = y;
    gS.pointerTimer = kPointerTicks;
  }
  gS.pointerDrawn = false;
  if (gHud.pointer && (gGameSetup.replay == 2 || !gHud.queue.empty() || moved || gS.pointerTimer != 0)) {
    gHud.pointer->Place(x, y);
    gHud.pointer->Draw();
    gS.pointerDrawn = true;
  }
  HOverlay* cheat = Slot(HudSlot::Cheat);
  HudOverlays_MapSetReadouts(Slot(HudSlot::Map), HudOverlays_CheatSliceReadout(cheat),
                             HudOverlays_CheatCoordReadout(cheat));
  HudBatch_Flush();
  gS.lastPointerTick = tick;
}

bool HudManager_IsRearViewShown() {
  HOverlay* mirror = Slot(HudSlot::Mirror);
  return gS.created && Shown() && mirror && mirror->GetState() == kOverlayShown;
}

// ---- Cheats --------------------------------------------------------------------------

void HudManager_ShowCheatPanel() {
  APP_TRACE_CALL();
  if (!gS.created) return;
  HOverlay* cheat = Slot(HudSlot::Cheat);
  Append(cheat);
  SetState(cheat, kOverlayFadingIn);
}

void HudManager_CheatFinish(int32_t place) {
  gS.forcedPlace = std::min(place, NumCars());
  Car_tObj* local = LocalCar();
  if (!local) return;
  const int32_t laps = gGameSetup.numLaps;
  if (laps != 0)
    local->race.progress += static_cast<float>(laps);
  else
    local->race.progress = 1.0f;
  if (gGameSetup.linearTrack) {
    local->lapWraps += 1;
    local->race.lapsDone += 1;
  } else {
    local->lapWraps = laps;
    local->race.lapsDone = laps;
  }
}

void HudManager_CheatAddLap() {
  if (gGameSetup.linearTrack) return;
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* car = gCarLists.all[i];
    if (!car) continue;
    car->lapWraps += 1;
    car->race.progress += 1.0f;
  }
}

void HudManager_SetMissionOverride(int32_t value) { gS.missionOverride = value; }
int32_t HudManager_GetMissionOverride() { return gS.missionOverride; }
