#include "game/common/app/race_session.h"

#include <cstring>
#include <strings.h>

#include "game/common/ai/ai_race.h"
#include "game/common/app/activation.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/game_random.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/loading_screen.h"
#include "game/common/app/replay.h"
#include "game/common/audio/audio_game.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/net/net_session.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/world_race.h"

RaceState gRace;

namespace {

constexpr int32_t kKnockoutGameType = 2;  // FEGAME_TYPE of a knockout's race

int32_t RaceTick() { return gRace.tick; }
uint32_t PlayerFrame(int32_t player) { return ControlFrames_Get(player).Pack(); }

bool NetworkInRace() {
  NetSession* s = NetSession_Get();
  return s && s->InGame();
}

void PauseRace() {
  gRace.pauseReleaseCount = GameClock_Count32() + 4;
  AudioSfx_Pause();
  ControlFrames_Stop();
  gRace.paused = 1;
  Controls_FFStopEffects();
}

}  // namespace

void Race_SetOver(bool over) {
  gRace.raceOver = over ? 1 : 0;
  ControlFrames_SetRaceOver(over);
}

int32_t Race_VehicleCount() {
  // The lists hold every vehicle the race makes: the set-up cars and as
  // many prop vehicles as the car numbers leave room for.
  int32_t cars = gGameSetup.numCars, props = gGameSetup.numSmackables;
  cars = cars < 0 ? 0 : (cars > kGameSetupNumCars ? kGameSetupNumCars : cars);
  const int32_t room = kCarMaxVehicles - cars;
  props = props < 0 ? 0 : (props > room ? room : props);
  return cars + props;
}

void Race_Init() {
  APP_TRACE_CALL();
  gRace.runAgain = 1;
  Race_SetOver(false);
  gRace.paused = gRace.replayPauseApplied = gRace.stepsDue = gRace.stepsRun = 0;
  gRace.countdownOver = 0;
  gRace.tick = 0;
  gRace.autobahn = strcasecmp(gGameSetup.trackName, "autobahn") == 0 ? 1 : 0;
  // The race runs with WEATHER 0 once set up (the renderer and the world
  // have read it); the replay keeps the value the race was set up with.
  gRace.recordedWeather = gGameSetup.weather;
  gGameSetup.weather = 0;

  // The car simulation reads the race's tick and the players' frames.
  CarSim_SetTickSource(&RaceTick);
  CarSim_SetFrameSource(&PlayerFrame);
  CarSim_SetAutobahn(gRace.autobahn != 0);
  PropVehicles_Setup();
  const int32_t vehicles = Race_VehicleCount();
  gRace.sc32 = CallbackList_Create("Sc32", 10 * vehicles + 1);
  gRace.sc64 = CallbackList_Create("Sc64", 5 * vehicles + 1);

  CopData_Load();
  AI_RaceSetup();
  CarRender_Init();
  LoadingScreen_Show(8);
  gRace.carsMade = Car_CreateAll(gRace.sc32, gRace.sc64) ? 1 : 0;
  AIHigh_CreateAll();
  LoadingScreen_Show(9);
  AI_LoadRaceData();
  AudioSfx_RaceInit();
  CallbackList_Add(gRace.sc64, &RaceCamera_Update, nullptr, 100);
  App_WaitWhileInactive();
}

void Race_Restart() {
  APP_TRACE_CALL();
  gRace.countdownStage = 0;
  Race_SetOver(false);
  gRace.paused = gRace.replayPauseApplied = gRace.stepsDue = gRace.stepsRun = 0;
  gRace.countdownOver = 0;
  gRace.tick = 0;
  GameRandom_Seed(static_cast<uint32_t>(gGameSetup.randSeed));
  Render_SeedRandom(static_cast<uint32_t>(gGameSetup.randSeed));
  CopData_Reparse();
  AI_ClearRaceFlag();
  AIHigh_DestroyAll();
  Car_PlaceAllForStart();
  AIHigh_CreateAll();
  AI_Restart();
  Render_RaceRestart();
  Controls_FFRestart();
  RaceLoop_SkipPendingPolls();
  RaceCamera_ResetOffsets();
}

void Race_Shutdown() {
  APP_TRACE_CALL();
  ControlFrames_Stop();
  CallbackList_Remove(gRace.sc64, &RaceCamera_Update, nullptr);
  AI_ReleaseCarResources();
  Controls_FFStopAll();
  Controls_FFRelease();
  AIHigh_DestroyAll();
  Car_DestroyAll(gRace.sc32, gRace.sc64);
  AudioCar_ForgetCars();
  CarRender_Shutdown();
  AI_FreeRaceData();
  CopData_Free();
  CallbackList_Destroy(gRace.sc32);
  gRace.sc32 = nullptr;
  CallbackList_Destroy(gRace.sc64);
  gRace.sc64 = nullptr;
  CarSim_SetTickSource(nullptr);
  CarSim_SetFrameSource(nullptr);
  // The finished race's records belong to it: the results were taken from
  // them at the race's end, and the next race's panels must not show them.
  RaceProgress_ForgetRaceRecords();
}

void Race_Tick() {
  App_WaitWhileInactive();
  const int32_t tick = gRace.tick;
  if (!gRace.countdownOver) {
    if (gRace.countdownStage < 4 && tick >= kCountdownTicks[gRace.countdownStage]) {
      const int32_t type = gGameSetup.feGameType;
      if (gGameSetup.replay <= 1 && type != 6 && type != 7 && type != 8)
        AudioSpeech_SayCountdown(gRace.countdownStage);
      gRace.countdownStage += 1;
    }
    if (tick >= kCountdownOverTick) gRace.countdownOver = 1;
    if (tick == 0) {
      gGameSetup.sfxLevel = AudioSfx_GetLiveSfxLevel();
      AudioSfx_SetLiveSfxLevel(0);
    } else if (tick >= 17 && tick <= 80) {
      AudioSfx_SetLiveSfxLevel(static_cast<int32_t>(
          (static_cast<uint32_t>(tick - 16) * static_cast<uint32_t>(gGameSetup.sfxLevel)) >> 6));
    }
  }
  if ((tick & 1) == 0) {
    RaceProgress_ClearScratch();
    CarSim_ResetCollisionStep();
    Car_ClearSoundEvents();
    AIHigh_UpdateAll();
    CallbackList_Run(gRace.sc32);
    RaceProgress_UpdateAllCars();
  }
  CallbackList_Run(gRace.sc64);
  if (tick & 1) {
    RaceProgress_CheckRaceEnd();
    RaceProgress_UpdatePositionTable();
    AudioCar_Update();
    SkidMarks_FadeAll();
    Render_UpdateObjects();
    CarParticles_UpdateAll();
    Triggers_UpdateAll();
  }
  // A playback's cars are no race of the network game's.
  if (Replay_Mode() < kReplayPlaying) NetSession_SendCarState(tick);
  Replay_NoteTick(tick);
  gRace.tick = tick + 1;
}

void Race_Leave() {
  AudioSfx_StopAll();
  Controls_FFStopAll();
  gRace.paused = 0;
  Race_SetOver(true);
  gRace.runAgain = 0;
  if (Replay_Mode() != 2) {
    gGameSetup.replay = 3;
    RaceProgress_FinishResults(1);
  }
}

namespace {
// Escape with no panel open asks (the quit panel; the race runs on), with
// it open leaves the race.  An open panel turns the camera about the car at
// the offset kept here: without it the camera stood at the car's middle and
// a chase camera, looking at that point, showed only the sky.
void AskThenLeave() {
  if (HudManager_IsPanelOpen()) {
    Race_Leave();
    return;
  }
  RaceCamera_KeepOffset();
  HudManager_ShowQuitPanel();
}
}  // namespace

bool Race_MayOpenOverRace() {
  return Replay_Mode() < kReplayPlaying && !gRace.runAgain && !gRace.raceOver && gRace.tick > 32 &&
         !NetworkInRace() && !HudManager_IsPanelOpen() && !gRace.paused;
}

void Race_OpenCheatPanel() {
  if (!Race_MayOpenOverRace()) return;
  PauseRace();
  RaceCamera_KeepOffset();
  HudManager_ShowCheatPanel();
}

void Race_CheckQuit(bool pausePressed) {
  if (!pausePressed) return;
  // A replay's Escape leaves the replay, whatever race it recorded.
  const bool playback = Replay_Mode() >= kReplayPlaying;
  // A knockout's race asks first, as a network race does: leaving it is
  // leaving the knockout.  It runs on meanwhile.
  if (gGameSetup.feGameType == kKnockoutGameType && !playback) {
    AskThenLeave();
    return;
  }
  if (!playback && !gRace.runAgain && gRace.tick > 32 && !NetworkInRace()) {
    if (!HudManager_IsPanelOpen()) {
      PauseRace();
      RaceCamera_KeepOffset();
      HudManager_ShowQuitPanel();
    }
    if (gGameSetup.feGameType == 3) Race_Leave();
    return;
  }
  if (gGameSetup.feGameType == 3 && !playback) {
    AskThenLeave();
    return;
  }
  if (gRace.tick <= 32) {
    gGameSetup.raceQuitMark = (gGameSetup.raceQuitMark & ~0xFF) | 1;
  }
  Race_Leave();
}

void Race_BlockForReplay(GameSetupBlock* out) {
  std::memcpy(out, &gGameSetup, sizeof(GameSetupBlock));
  out->weather = gRace.recordedWeather;
}
