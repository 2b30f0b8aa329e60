#include "game/common/app/race_loop.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "frontend/common/app/fe_application.h"
#include "game/common/app/activation.h"
#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/app_timer.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/frontend_renderer.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/race_script.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/audio/audio_game.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/net/net_session.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_race.h"
#include "game/common/render/render_startup.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/window.h"

namespace {

// Scan codes of the race's own keys: O, D, and Ctrl (either: the window
// keeps scan codes without their extended bit).
constexpr int32_t kScanOptions = 0x18, kScanCheat = 0x20, kScanCtrl = 0x1D;

int32_t gNextPoll = 0;     // the next control poll whose actions are handled
int32_t gPolled32 = 0;     // the 32 Hz count polled up to (LOCKSIM network races)
int32_t gUnpacedPolls = 0;  // polls made, on the host frames' count (unpaced races)
int32_t gFrameSkipRef = 0;
bool gCameraOnly = false;
bool gOptionsQuit = false;
bool gRaceEndShown = false;
int32_t gLockSim = 0;       // LOCKSIM
RaceLoopStats gStats;
HudFrameClock gHudClock;

bool Playback() { return Replay_Mode() == 2; }

bool NetInRace(NetSession* s) { return s && s->InGame() && !s->leftRace.load(); }

void PauseForHud() {
  gRace.pauseReleaseCount = GameClock_Count32() + 4;
  AudioSfx_Pause();
  ControlFrames_Stop();
  gRace.paused = 1;
  Controls_FFStopEffects();
}

void InRaceOptions() {
  HudInput_Disable();
  // The options hold the simulation on this thread; after them it runs as
  // before (a race under the set-up word LOCKSIM=1 keeps it here).
  const int32_t lockSimBefore = gLockSim;
  gLockSim = 1;
  ControlFramesSetup cs = ControlFrames_Setup();
  cs.lockSim = 1;
  ControlFrames_Prepare(cs);
  const int32_t textureDetail = gGameSetup.textureDetail;
  {
    FEApplication app;
    FrontendRenderer renderer;
    app.SetRenderer(&renderer);
    std::vector<uint32_t> block(8192 / 4, 0u);
    Controls_FFStopEffects();
    Controls_FFStopAll();
    const int32_t result = app.Run("options", block, 1);
    GfxSetup_SetFrontendMode(0);  // the race draws as a race again
    if (result != 0) {
      App_FrontendSwitch() = 0;
      gOptionsQuit = true;
      Race_Leave();
    } else {
      Controls_Shutdown();
      Controls_Init();
      // The options' records come from the frontend: walked bounded.
      GameSetup_ApplyStream(block.data(), block.size());
      Controls_SetFixedBindings();
      AudioMusic_SetPlaylist(gGameSetup.numPlaylistSongs, gGameSetup.playlist);
      Controls_FFRestart();
      HudManager_ApplyLayout();
      GameRenderContext_SetDisplayMode(gGameSetup.width, gGameSetup.height, gGameSetup.depth, 2);
      GfxSetup_ApplyOptions();
      RaceFrame_SetWidescreen(gGameSetup.widescreen);
      if (gGameSetup.textureDetail != textureDetail) {
        ModelMaterials_Rebuild();
        ModelMaterials_Rebind();
      }
      TexBudget_Setup(gGameSetup.trackName);
      TextureManager_Upload();
      gLockSim = lockSimBefore;
      cs.lockSim = lockSimBefore;
      ControlFrames_Prepare(cs);
      HudInput_Enable();
    }
  }
}

void Screenshot() {
  const char* dir = InstallPaths_Get(kInstallPathSave);
  const std::string name = RaceLoop_ScreenshotName(dir ? dir : "");
  if (name.empty()) {
    static bool reported = false;
    if (!reported) App_Print("Screenshots Farwind00 to Farwind99 all exist; no screenshot taken\n");
    reported = true;
    return;
  }
  Render_SaveScreenshot(name);
}

void HandlePoll(int32_t poll) {
  const int32_t code = HudManager_HandleInput();
  if (!RaceLoop_HandleHudCode(code)) return;

  if (Playback() && !gRace.paused) {
    Race_SetOver(Replay_StopRequest());
    if (gGameSetup.replayExitRequest) {
      AudioSfx_ResetForRestart();
    } else if (Replay_StopRequest() && gRace.replayPauseApplied) {
      gRace.replayPauseApplied = 0;
      AudioSfx_StopAll();
      Controls_FFStopAll();
    } else if (Replay_PauseToggle() != (gRace.replayPauseApplied != 0)) {
      gRace.replayPauseApplied = Replay_PauseToggle() ? 1 : 0;
      if (gRace.replayPauseApplied) {
        RaceCamera_Update(nullptr);
        AudioSfx_Pause();
        ControlFrames_Stop();
      } else {
        AudioSfx_Resume();
        ControlFrames_Release();
      }
    }
  }
  if (gRace.raceOver) return;

  auto edge = [poll](int32_t code) {
    return Controls_TestAction(poll, Controls_InterfaceBit(code), true);
  };
  auto held = [poll](int32_t code) {
    return Controls_TestAction(poll, Controls_InterfaceBit(code), false);
  };
  if (HudManager_IsPanelOpen() && !Playback()) {
    if (edge(504)) RaceCamera_RotateCounterClockwise();
    if (edge(506)) RaceCamera_RotateClockwise();
    if (edge(505)) RaceCamera_StopRotation();
  }
  if (edge(507)) Screenshot();
  if (edge(508)) HudManager_ToggleHidden();
  if (!gRace.paused) {
    if (edge(509)) Render_StepViewDistance();
    if (edge(518)) HudManager_ToggleHud();
    if (edge(522)) HudManager_CycleMapMode();
    if (edge(523)) HudManager_MapScaleUp();
    if (edge(520)) HudManager_ToggleRearView();
    if (edge(521)) HudManager_ToggleMap();
    if (edge(524)) HudManager_MapScaleDown();
    if (edge(525)) HudManager_ToggleTranslucency();
    if (edge(511)) AudioSfx_ToggleMute();
    if (edge(512)) AudioMusic_Toggle();
    if (edge(517)) {
      NetSession* s = NetSession_Get();
      if (!Playback() && !(s && s->Connected() && s->finishSent.load())) RaceCamera_CycleMode();
    }
    if (edge(510)) {
      SkyManager* sky = SkyManager_Get();
      if (sky->HorizonEnabled())
        sky->DisableHorizon();
      else
        sky->EnableHorizon();
    }
    // I_CYCLEHUD (519) does nothing.
    RaceCamera_SetLook(held(516), held(515), held(513), held(514));
  }
  // Keys of a race of this machine alone: O opens the options over the
  // race (it stands still until they close), Ctrl+D the cheat panel.  Their
  // presses are taken every poll, so that none typed meanwhile (a replay's
  // name) opens anything later.
  const bool optionsKey = KEY_takepress(kScanOptions);
  const bool cheatKey = KEY_downtable()[kScanCtrl].load() != 0 && KEY_takepress(kScanCheat);
  if (optionsKey && Race_MayOpenOverRace()) {
    RaceLoop_HandleHudCode(1);
    return;
  }
  if (cheatKey) Race_OpenCheatPanel();
  Race_CheckQuit(Controls_TestAction(poll, kActionPause, true));
}

}  // namespace

int32_t& RaceLoop_LockSim() { return gLockSim; }

int32_t RaceLoop_StepsDue(RacePacing pacing, int32_t hostFrames, int32_t count64Loop,
                          int32_t framesAvailable, int32_t count64, bool lockSim,
                          OfflinePacing* offline) {
  switch (pacing) {
    case RacePacing::Lockstep: {
      const int64_t byHost = 2 * int64_t(hostFrames) + 1;
      return static_cast<int32_t>((count64Loop < byHost ? count64Loop : byHost) - 1);
    }
    case RacePacing::Unpaced:
      return static_cast<int32_t>(2 * int64_t(hostFrames));
    case RacePacing::Positional:
      return count64Loop - 1;
    case RacePacing::Offline:
      break;
  }
  int32_t due = 2 * framesAvailable;
  if (!lockSim && count64 - offline->prevCount64 > due - offline->prevStepsDue) due += 1;
  offline->prevCount64 = count64;
  offline->prevStepsDue = due;
  return due;
}

int32_t RaceLoop_LockSimPolls(RacePacing pacing, int32_t count32, int32_t* published) {
  if (pacing == RacePacing::Offline) return 1;
  constexpr int32_t kMostPolls = 8;
  const int64_t behind = int64_t(count32) - *published;
  if (behind <= 0) return 0;
  *published = count32;
  return static_cast<int32_t>(behind < kMostPolls ? behind : kMostPolls);
}

int32_t RaceLoop_UnpacedPolls(int32_t hostFrames, int32_t* published) {
  constexpr int32_t kMostPolls = RACELOOP_UNPACEDPOLLS;
  const int64_t room = int64_t(RACELOOP_UNPACEDAHEAD) - (int64_t(*published) - hostFrames);
  if (room <= 0) return 0;
  const int32_t n = static_cast<int32_t>(room < kMostPolls ? room : kMostPolls);
  *published += n;
  return n;
}

PollRange RaceLoop_PollRange(int32_t latestPoll, int32_t* next) {
  if (latestPoll - *next > 16) *next = latestPoll;
  if (*next > latestPoll) return PollRange{*next, *next - 1};
  PollRange r{*next, latestPoll};
  *next = latestPoll + 1;
  return r;
}

int32_t RaceLoop_ReplayTicks(int32_t speed, int32_t step) {
  switch (speed) {
    case 2: return 1;
    case 3: return 2;
    case 1: return step % 4 == 0 ? 1 : 0;
    case 0: return step % 2 == 0 ? 1 : 0;
    default: return 0;
  }
}

std::string RaceLoop_ScreenshotName(const char* dir) {
  for (int n = 0; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof(name), "Farwind%02d.tga", n);
    std::string path = std::string(dir ? dir : "") + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return path;
  }
  return std::string();
}

bool RaceLoop_HandleHudCode(int32_t code) {
  switch (code) {
    case 1:
      InRaceOptions();
      break;
    case 2:
      if (!gRace.replayPauseApplied) AudioSfx_Resume();
      ControlFrames_Release();
      gRace.paused = 0;
      Controls_FFStopEffects();
      HudManager_DismissTopPanel();
      break;
    case 3:
      AudioSfx_ResetForRestart();
      Controls_FFStopEffects();
      gRace.paused = 1;
      Race_SetOver(true);
      gRace.runAgain = 1;
      gGameSetup.replay = 0;
      Replay_SetMode(0);
      return false;
    case 4:
      App_FrontendSwitch() = 0;
      Race_Leave();
      break;
    case 5:
      Race_Leave();
      break;
    case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: {
      static const int32_t kCommand[] = {8, 1, 3, 2, 4, 5, 6, 7};
      Replay_Command(kCommand[code - 6]);
      break;
    }
    case 21:
      Race_SetOver(true);
      Replay_Command(0);
      RaceProgress_FinishResults(1);
      break;
    case 22:
      Replay_Command(9);
      break;
    case 23:
      Replay_Command(10);
      break;
    case 27:
      PauseForHud();
      break;
    default:
      break;
  }
  return true;
}

void RaceLoop_StartFrames(NetSession* session) {
  // The rings take frames before the start barrier, not after it: the first
  // player through the barrier starts the game's clock, and the frames go on
  // without a seat not heard from within a second, so on a machine slow to
  // see the barrier's end the first frames may come while it still waits.
  // Dropped there, every later frame would be stepped one place early on this
  // machine alone (its race no longer the others').
  ControlFrames_Reset();
  if (!session || !session->Connected()) return;
  // The game clock stands still meanwhile, as it did with the rings stopped:
  // it paces the race from the game's clock start, and steps counted before
  // that would hold it back (no polls, no controls) once the race runs.
  session->hold.store(true);
  session->WaitForAllPlayers();
  session->hold.store(false);
  // The host's records (the kind of race among them) have all been applied.
  NetSession_SetLockstepRace(gGameSetup.commsPositional == 0);
}

// Race polls (32 a second) a network race goes on without its game before
// it ends: five seconds, the game server's own bound for a silent seat.
constexpr int32_t kGameLostPolls = 5 * 32;
constexpr int32_t kKeyEscape = 1;  // scan code

// How long this machine has been out of its game, in race polls (0 while
// in it); *since keeps when the loss was first seen.
int32_t GameLostFor(const NetSession* session, int32_t* since) {
  if (session->InGame()) {
    *since = -1;
    return 0;
  }
  const int32_t now = GameClock_Count32();
  if (*since < 0) *since = now;
  return now - *since;
}

void Race_Run() {
  APP_TRACE_CALL();
  gStats = RaceLoopStats{};
  const int32_t finishesBefore = RaceProgress_FinishCount();
  GameClock_ResetCount64Loop();
  gNextPoll = GameClock_PollCount() + 1;
  OfflinePacing offline{GameClock_Count64() + 10000, 0};

  RaceFrame_Begin();
  RaceFrame_Render();
  gStats.frames += 1;
  AudioCmn_TouchBankSlots();
  AppTasks_Run();
  HudManager_RaceEnded(gGameSetup.replay == 2 ? 1 : 0);
  HudInput_Enable();
  // A playback runs on this machine alone, whatever race it recorded.
  NetSession* session = Replay_Mode() >= kReplayPlaying ? nullptr : NetSession_Get();
  RaceLoop_StartFrames(session);
  gHudClock = HudFrameClock{};
  if (NetInRace(session)) {
    NetSession_SendClockStart();
    while (session->InGame() && session->hold.load()) App_WaitWhileInactive();
  }
  // A network race (its frames the game's) ends when this machine loses
  // the game; other races in a game of this machine's (a knockout's) run
  // on their own frames.
  const bool networkRace = gGameSetup.feGameType == 3 && NetInRace(session);
  // From here the game's silence is waited through for a minute (the
  // waiting message shows, Escape leaves) before the game counts as lost.
  if (networkRace) NetSession_RaceRunning(true);
  // The players the race started with: this machine's alone, its times
  // are a single race's.
  RaceProgress_SetSoloNetworkRace(networkRace && Replay_Mode() < kReplayPlaying &&
                                  __builtin_popcount(session->readyMask.load() & 0xFFu) == 1);
  // When this machine was first seen out of its game (-1: in it).  A link
  // that drops for a moment under a lossy or busy network comes back; a
  // race ends only on a loss that lasts.
  int32_t lostSince32 = -1;
  GameClock_ResetCount64Loop();
  gPolled32 = GameClock_Count32();
  gUnpacedPolls = session ? session->hostFrames.load() : 0;
  gRaceEndShown = false;
  gOptionsQuit = false;
  gFrameSkipRef = GameClock_Count64();

  while (!gRace.raceOver) {
    gStats.passes += 1;
    const int32_t seen128 = GameClock_Count128();
    App_WaitWhileInactive();
    const bool lockSim = gLockSim != 0;
    RacePacing pacing = RacePacing::Offline;
    if (session && session->InGame())
      pacing = gGameSetup.commsPositional ? RacePacing::Positional : RacePacing::Lockstep;
    // The machine's own game under LOCKSIM runs unpaced: a lockstep race
    // steps as its frames come back from the game, a positional one as an
    // offline race; both poll several times a pass (one frame drawn for
    // several steps), since nobody waits on their clock.
    const bool alone = lockSim && pacing != RacePacing::Offline && NetSession_UnpacedRace();
    if (alone) pacing = pacing == RacePacing::Lockstep ? RacePacing::Unpaced : RacePacing::Offline;
    if (lockSim) {
      // While the control frames are stopped (a pause) nothing goes to the
      // game: the polls follow the clock so the HUD's keys are still read.
      const bool unpaced = alone && !ControlFrames_Stopped();
      const int32_t hostFrames = session ? session->hostFrames.load() : 0;
      int32_t polls = RACELOOP_UNPACEDPOLLS;
      if (unpaced && pacing == RacePacing::Unpaced) {
        polls = RaceLoop_UnpacedPolls(hostFrames, &gUnpacedPolls);
      } else {
        gUnpacedPolls = hostFrames;
        if (!unpaced) polls = RaceLoop_LockSimPolls(pacing, GameClock_Count32(), &gPolled32);
      }
      for (int32_t n = polls; n > 0; --n) {
        Controls_Poll();
        ControlFrames_Publish();
      }
    }
    gRace.stepsDue = RaceLoop_StepsDue(pacing, session ? session->hostFrames.load() : 0,
                                       GameClock_Count64Loop(), ControlFrames_Available(),
                                       GameClock_Count64(), lockSim, &offline);

    const PollRange polls = RaceLoop_PollRange(GameClock_PollCount(), &gNextPoll);
    int32_t lastHandled = polls.last;
    for (int32_t p = polls.first; p <= polls.last && !gRace.raceOver; ++p) {
      HandlePoll(p);
      gStats.pollsHandled += 1;
      lastHandled = p;
    }

    bool frameSkip = gOptionsQuit;
    bool stepped = false;
    if (!gRace.paused && !gRace.replayPauseApplied && !gRace.raceOver) {
      const int32_t now64 = GameClock_Count64();
      if (gRace.stepsRun > gRace.stepsDue && now64 == gFrameSkipRef) frameSkip = true;
      gFrameSkipRef = now64;
      for (int32_t s = gRace.stepsRun; s <= gRace.stepsDue; ++s) {
        if ((s & 1) == 0) ControlFrames_Advance(static_cast<uint32_t>(s / 2));
        gCameraOnly = false;
        int32_t ticks = 1;
        if (Replay_Mode() == 2) ticks = RaceLoop_ReplayTicks(Replay_Speed(), s);
        if (ticks == 0) {
          gCameraOnly = true;
          RaceCamera_Update(nullptr);
        }
        for (int32_t t = 0; t < ticks && !Replay_PlaybackAtEnd(gRace.tick); ++t) {
          Race_Tick();
          // A race's own ticks; a replay file's playback has only its own.
          if (!Playback() || Replay_StartedAsPlayback()) RaceScript_NoteTick(gRace.tick);
        }
        gRace.stepsRun = s + 1;
        stepped = true;
      }
    } else {
      RaceCamera_Update(nullptr);
    }
    HudFrameClock_Pass(&gHudClock, (gRace.paused || gRace.replayPauseApplied) && !gRace.raceOver,
                       GameClock_Count32());

    if (!frameSkip) {
      RaceFrame_Render();
      gStats.frames += 1;
    }

    // A lockstep race waiting for the game's frames stands with its clock,
    // and so do the polls that read the keys: Escape is read here then,
    // and leaves the race at once (the game may not come back).
    const bool leftWaiting = networkRace && !stepped && GameClock_WaitsForFrames() &&
                             (Controls_KeyDown(kKeyEscape) || KEY_takepress(kKeyEscape));
    if (leftWaiting) App_Print("Network game: this player left the race while it waited for the game\n");
    if (leftWaiting || Controls_ExitHeld(lastHandled) ||
        (gGameSetup.feGameType == 3 && session && session->Connected() && session->leftRace.load())) {
      if (Replay_Mode() != 3) RaceProgress_FinishResults(1);
      Race_SetOver(true);
      gGameSetup.replay = 3;
    } else if ((Replay_Mode() == 3 && gRace.tick > 64) || Replay_PlaybackAtEnd(gRace.tick)) {
      // The replay has played the race it recorded: its results are that
      // race's, made as the race made them when it did not end by itself
      // (left, or a network race the game ended).
      if (RaceProgress_FinishCount() == finishesBefore) RaceProgress_FinishResults(1);
      Race_SetOver(true);
      gGameSetup.replay = 3;
    } else if (networkRace && !gRace.raceOver && !Playback() && !session->leftRace.load() &&
               GameLostFor(session, &lostSince32) >= kGameLostPolls) {
      // The game is gone (this player dropped or moved out by the server,
      // the link lost, the host gone): no frames come any more, so the race
      // would stand still for ever.  It ends here, and the menus say why.
      App_Print("Network game: the race ended (%s)\n", NetSession_StatusText(session->status.load()));
      session->raceLost.store(true);
      if (Replay_Mode() != 3) RaceProgress_FinishResults(1);
      Race_SetOver(true);
      gGameSetup.replay = 3;
    }
    if (gGameSetup.feGameType == 3 && session && !gRaceEndShown &&
        NetSession_GetFinishPlace(gGameSetup.localCar) > 0) {
      gRaceEndShown = true;
      HudManager_RaceEnded(1);
    }
    // When nothing was due, waits for the clock's next step (bounded, so a
    // stalled clock still lets the loop poll) instead of spinning.
    if (!stepped && pacing == RacePacing::Unpaced) {
      // The game's next frame is a round trip on this machine away.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    } else if (!stepped) {
      GameClock_WaitForStep(seen128, 8);
      std::this_thread::yield();
    }
  }

  if (networkRace) NetSession_RaceRunning(false);
  HudInput_Disable();
  RaceFrame_End();
  App_Print("Race run ended at tick %d after %d frames\n", gRace.tick, gStats.frames);
  if (Replay_Mode() >= kReplayPlaying) {
    const ReplayCheck check = Replay_PlaybackCheck();
    if (check.firstDifference >= 0)
      App_Print("Playback differs from the race from tick %d\n", check.firstDifference);
    else if (check.compared > 0)
      App_Print("Playback equals the race over %d ticks\n", check.compared);
  }
  if (const Car_tObj* car = gGameSetup.localCar >= 0 && gGameSetup.localCar < Car_Count()
                                ? Car_Get(gGameSetup.localCar)
                                : nullptr) {
    App_Print("Local car at %.4f %.4f %.4f, %.3f m/s\n", car->position.x, car->position.y,
              car->position.z, car->planarSpeed);
  }
}

void HudFrameClock_Pass(HudFrameClock* c, bool paused, int32_t count32) {
  if (paused && c->paused) {
    const int64_t d = int64_t(count32) - c->last32;
    if (d > 0) c->pausedFrames = static_cast<int32_t>((int64_t(c->pausedFrames) + d) & 0x7FFFFFFF);
  }
  c->paused = paused;
  c->last32 = count32;
}

int32_t HudFrameClock_Frames(const HudFrameClock& c, int32_t framesConsumed) {
  return static_cast<int32_t>(uint32_t(framesConsumed) + uint32_t(c.pausedFrames));
}

int32_t RaceLoop_HudFrames() { return HudFrameClock_Frames(gHudClock, ControlFrames_Consumed()); }

RaceLoopStats RaceLoop_Stats() { return gStats; }
int32_t RaceLoop_NextPoll() { return gNextPoll; }
bool RaceLoop_CameraOnly() { return gCameraOnly; }

void RaceLoop_SkipPendingPolls() { gNextPoll = GameClock_PollCount() + 1; }
