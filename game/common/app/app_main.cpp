#include "game/common/app/app_main.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_intro.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/app/fe_script.h"
#include "frontend/fert/window.h"
#include "game/common/ai/ai_race.h"
#include "game/common/app/activation.h"
#include "game/common/app/app_print.h"
#include "game/common/app/app_timer.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/app_window.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/frontend_renderer.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/loading_screen.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/race_script.h"
#include "game/common/app/race_session.h"
#include "game/common/app/race_setup.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_text.h"
#include "game/common/audio/audio_game.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_race.h"
#include "game/common/render/render_startup.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/world_race.h"
#include "kiln/cmn/async.h"
#include "kiln/cmn/debug.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/heap.h"
#include "kiln/cmn/joy.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/warnings.h"
#include "kiln/cmn/window.h"
#include "kiln/net/gather.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/instance.h"

namespace {

NetSession* gSession = nullptr;
bool gMemoryStarted = false;
int32_t gFrontendSwitch = 1;  // FE

void AddTimerCallback(void (*f)()) { AppTimer_AddCallback(f); }
void RemoveTimerCallback(void (*f)()) { AppTimer_RemoveCallback(f); }

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) {
  App_RequestInterrupt();
  // Both go back to the system: a second interrupt of either kind (a
  // SIGTERM after a SIGINT too) ends the process at once.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

// The window's close ends the program as Quit does: the frontend leaves as
// a quit answered yes, a race as its exit key (the interrupt's way), and
// main shuts everything down in order.  Called on the window thread.
std::atomic<bool> gWindowClosed{false};
void OnWindowClose() {
  gWindowClosed.store(true);
  App_RequestInterrupt();
}

void ApplyStream(const FEDataStream& stream) {
  GameSetup_ApplyStream(stream.words.data(), stream.words.size());
}

void App_StartUp(const AppMainOptions& o) {
  APP_TRACE_CALL();
  if (o.installErrorReporter) KILN_seterrorcallback(&Error_ReportFileLine);
  if (o.startMemory && UMemory_Init(25165824, 4194304, 256, 256)) gMemoryStarted = true;
  // Pages for the cell allocator's small blocks, so they need no pool search.
  if (gMemoryStarted) UMemory_AddFastBlocks(400, 0);
  AppTimer_Start(128);
  GameClock_SetTimerHooks(GameClockTimerHooks{&AddTimerCallback, &RemoveTimerCallback});
  if (!NetSession_Get() && !gSession) gSession = NetSession_Create();
  AppWindow_InstallPump();
  KEY_init();
  KEY_detectlayout();
  JOY_init();
  MOUSE_init();
  InstallPaths_Load("install.txt");
  CarData_SetPathSource(&InstallPaths_Get);
  initasync(30, 8192, 0);
}

void App_ShutdownSystems() {
  APP_TRACE_CALL();
  InstallPaths_Free();
  DataPaths_Shutdown();
  NetSession_Delete(gSession);
  gSession = nullptr;
  // The input devices and the timer would end with the process; they are
  // closed here so the program can run again in one process.
  MOUSE_shutdown();
  JOY_shutdown();
  KEY_shutdown();
  AppTimer_Stop();
  INSTANCE_stoplistening();
  // Repeats of warnings that were counted but not printed yet.
  KILN_flushwarnings();
}

void App_ShutdownMemory() {
  APP_TRACE_CALL();
  // The loading screen's window lives in the pools: it goes with them, so a
  // later run makes a new one.
  if (gMemoryStarted) LoadingScreen_Reset();
  if (gMemoryStarted) UMemory_Shutdown();
  gMemoryStarted = false;
}

bool InGame() {
  NetSession* s = NetSession_Get();
  return s && s->InGame();
}

}  // namespace

int32_t& App_FrontendSwitch() { return gFrontendSwitch; }

void App_RequestInterrupt() {
  gInterrupted.store(true);
  Controls_SetKey(1, true);
}

bool App_Interrupted() { return gInterrupted.load(); }

void App_ClearInterrupt() {
  if (gInterrupted.exchange(false)) Controls_SetKey(1, false);
}

void App_InstallInterruptHandler() {
  std::signal(SIGINT, &OnInterrupt);
  std::signal(SIGTERM, &OnInterrupt);
}

bool App_CheckAddressSpace(uint64_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, bytes);
  return true;
}

AfterRun App_DecideAfterRun(int32_t feGameType, int32_t replay, int32_t exitRequest,
                            int32_t runAgain) {
  if (feGameType != 3) {
    if (replay > 1 && !exitRequest) return runAgain ? AfterRun::Restart : AfterRun::End;
    if (runAgain && !exitRequest) return AfterRun::Restart;
    return AfterRun::Playback;
  }
  return runAgain ? AfterRun::Restart : AfterRun::End;
}

bool App_WaitForNetworkGame(NetSession* s, int32_t timeoutMs) {
  if (!s) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A connect that failed (no answer, refused, full) ends the wait too: the
  // session would never get into the game.
  while (!s->InGame() && !s->closing.load() && s->status.load() != NETSTATUS_LOST) {
    if (Controls_KeyDown(1)) {
      App_Print("Network game: given up (Escape)\n");
      return false;
    }
    if (std::chrono::steady_clock::now() >= until) {
      // Without the menus the start is the command line's: a message and
      // the exit status say it (a box would wait for a click).
      App_Print("Network game: the network game could not be reached\n");
      if (App_FrontendSwitch() != 0) App_MessageBox("Error:", "The network game could not be reached.");
      return false;
    }
    AppTasks_Run();
    App_PumpWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return s->InGame();
}

namespace {
void PrepareControlFrames() {
  ControlFramesSetup cs;
  cs.commMode = gGameSetup.commMode;
  cs.playerCars = gGameSetup.numPlayerRaceCars;
  cs.localCar = gGameSetup.localCar;
  cs.feGameType = gGameSetup.feGameType;
  cs.lockSim = RaceLoop_LockSim();
  cs.localRing = ControlFrames_LocalRing(gGameSetup.localCar);
  if (gGameSetup.replay == 2 || Replay_Mode() >= kReplayPlaying) {
    // A playback reads the human cars' frames from the replay: its frames
    // only pace it, made here and on this machine's clock alone, whatever
    // kind of race was recorded (a network race's replay plays offline).
    cs.commMode = 0;
    cs.playerCars = 1;
    cs.feGameType = 0;
  }
  ControlFrames_Prepare(cs);
}
}  // namespace

void Game_StartUp() {
  APP_TRACE_CALL();
  TextureManager_Unload();
  Render_SelectDetailLevel();
  AppTrace_Add("GfxCache_Free");
  Replay_Start();
  if (Replay_Mode() < kReplayPlaying) HudManager_SendPlayerPicture();
  LoadingScreen_Show(1);
  LoadingScreen_Show(2);
  gRace.tick = 0;
  gRace.countdownOver = 0;
  // Polls start with the game clock, during the loading: from then on the
  // frames counted are this race's, not the last one's.
  RaceFrame_ResetCount();
  // The clock reads this race's LOCKSIM and set-up from its first step.
  PrepareControlFrames();
  GameClock_Start();
  App_RestoreAfterActivation();
  AudioSpeech_Load();
  for (int i = 0; i < 3; ++i) App_RestoreAfterActivation();
  Render_RaceStartUp();
  LoadingScreen_Show(4);
  LoadingScreen_Show(5);
  App_RestoreAfterActivation();
  BWorld_Init();
  LoadingScreen_Show(6);
  App_RestoreAfterActivation();
  AudioSfx_LoadCollisionBank();
  App_RestoreAfterActivation();
  LoadingScreen_Show(7);
  App_RestoreAfterActivation();
  Race_Init();
  App_RestoreAfterActivation();
  Render_RaceLightsStartUp();
  App_RestoreAfterActivation();
  HudUtil_BuildTrackOutline();
  HudManager_Create();
  App_RestoreAfterActivation();
  ControlFrames_Stop();
  PrepareControlFrames();
  App_WaitWhileInactive();
  Controls_Start();
  App_WaitWhileInactive();
  App_Print("Memory left after gamestartup = %d\n",
            gMemoryStarted ? static_cast<int32_t>(MEM_largestfree()) : 0);
  NetSession* s = NetSession_Get();
  // A playback waits for nobody: it runs on this machine alone.
  if (s && s->Connected() && Replay_Mode() < kReplayPlaying) s->WaitForAllPlayers();
  LoadingScreen_Show(10);
  App_WaitWhileInactive();
  TexBudget_Setup(gGameSetup.trackName);
  Render_SetTextureBudget();
}

void Sim_DeInit() {
  APP_TRACE_CALL();
  Render_RaceShutdown();
  CarRaceResult* results = RaceProgress_Results();
  int32_t cars = gGameSetup.numCars;
  cars = cars < 0 ? 0 : (cars > kRaceResultSlots ? kRaceResultSlots : cars);
  for (int32_t i = 0; i < cars; ++i) {
    Car_tObj* car = i < Car_Count() ? Car_Get(i) : nullptr;
    // After a playback of the race, the race's own records.
    const CarRaceResult* raced = Replay_RunRecorded() ? nullptr : RaceProgress_RaceRecord(i);
    CarRaceResult r = raced ? *raced : car ? car->race : CarRaceResult{};
    const GameSetupCar& c = gGameSetup.cars[i];
    std::snprintf(r.driverName, sizeof(r.driverName), "%.*s", int(sizeof(r.driverName) - 1), c.driverName);
    r.type = c.type;
    r.carClass = c.carClass;
    r.kindFlags = car ? car->kind : 0;
    std::snprintf(r.multiplayerCarName, sizeof(r.multiplayerCarName), "%.*s",
                  int(sizeof(r.multiplayerCarName) - 1), c.feMultiplayerCarName);
    if (car) car->race = r;
    results[i] = r;
  }
  if (cars > 0) App_Print("Results:\n%s", RaceProgress_FormatResults(results, cars).c_str());
  Replay_Save();
  AudioSfx_RaceEnd();
  AudioSpeech_Free();
  App_Print("Sim De-init ");
  GameClock_Stop();
  Race_Shutdown();
  BWorld_DeInit();
  Render_RaceViewsFree();
  HudManager_Destroy();
  Controls_FFStopAll();
  Controls_Shutdown();
  App_Print("Done\n");
}

namespace {

void RunRace() {
  Game_StartUp();
  App_Print("Race on %.*s: %d laps, reverse %d, local car %d of %d\n", int(sizeof gGameSetup.trackName),
            gGameSetup.trackName, gGameSetup.numLaps, gGameSetup.reverse, gGameSetup.localCar, gGameSetup.numCars);
  for (;;) {
    if (App_Interrupted()) break;
    gRace.runAgain = 0;
    AudioEngine_Reset();
    AudioSfx_PrepareRace();
    BWorld_ResetForRestart();
    Race_Restart();
    Render_RaceViewsInit();
    Replay_Restart();
    AudioCar_Reset();
    NetSession* s = NetSession_Get();
    // A playback runs on this machine alone: a network race this machine
    // still sits in (its own finish sent, the others racing on) is left
    // first, and the control frames are made here.
    const bool playback = Replay_Mode() >= kReplayPlaying;
    if (playback && InGame() && !s->leftRace.load()) NetSession_LeaveRace();
    PrepareControlFrames();
    if (s && s->Connected() && !playback) {
      s->WaitForAllPlayers();
      if (s->Connected()) s->WaitForAllPlayers();
    }
    HudManager_Reset();
    AppTasks_Run();
    const bool type3 = gGameSetup.feGameType == 3;
    if (!BWorld_Loaded()) {
      App_Print("The track of this race could not be loaded; the race does not run\n");
    } else if (!gRace.carsMade) {
      App_Print("The cars of this race could not be made; the race does not run\n");
    } else if (type3 && !playback && (!InGame() || (s && s->leftRace.load()))) {
      // The network game ended or was left while the race was loading.
      const char* why = !s                    ? ""
                        : s->leftRace.load() ? "this player left it"
                                             : NetSession_StatusText(s->status.load());
      App_Print("Network game: the race does not run (%s)\n", *why ? why : "Not Connected");
    } else {
      Race_Run();
      if (!type3) {
        const AfterRun next = App_DecideAfterRun(gGameSetup.feGameType, gGameSetup.replay,
                                                 gGameSetup.replayExitRequest, gRace.runAgain);
        if (next == AfterRun::End) break;
        if (next == AfterRun::Restart) continue;
        gGameSetup.replay = 2;
        Controls_FFStopEffects();
        Replay_SetMode(2);
        gGameSetup.replayExitRequest = 0;
        continue;
      }
    }
    if (!gRace.runAgain) break;
  }
  Sim_DeInit();
  if (InGame() && !NetSession_Get()->leftRace.load()) NetSession_LeaveRace();
}

}  // namespace

int32_t App_Main(int32_t count, const char* const* words) {
  return App_MainWithOptions(count, words, AppMainOptions{});
}

int32_t App_MainWithOptions(int32_t count, const char* const* allWords, const AppMainOptions& o) {
  FEEntry_SetFirstRun(true);  // no load-progress screen before the first menus
  // The script words (seeded controls, state hashes) are the program's, not
  // the set-up's.
  RaceScript script;
  std::vector<const char*> setupWords;
  {
    std::string error;
    if (!RaceScript_TakeWords(count, allWords, &setupWords, &script, &error) ||
        !NetSession_TakeWords(&setupWords, &error) || !AppWindow_TakeInstanceWord(&setupWords, &error)) {
      App_Print("%s\n", error.c_str());
      return 2;
    }
  }
  count = static_cast<int32_t>(setupWords.size());
  const char* const* words = setupWords.data();
  if (!App_CheckAddressSpace(134217728ull)) {
    App_MessageBox("Memory full",
                   "Insufficient space in the swap file.  Please make additional space available "
                   "and try again.");
    return 1;
  }
  if (o.singleInstance && !AppWindow_SingleInstance()) {
    App_Print("Corvane is already running\n");
    return 0;
  }
  App_ResetActivation();
  // The program's random draws (the frontend's sounds, rival and traffic
  // picks, the used-car lot) start where a fresh process starts them, so a
  // run repeated in one process (the tests') makes the same choices.
  MATH_srand(0);
  std::srand(1);
  GameSetup_Init();
  App_StartUp(o);
  if (const char* save = InstallPaths_Get(kInstallPathSave); save && save[0]) {
    std::string dir(save);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    mkdir(dir.c_str(), 0755);
  }
  DataPaths_Init();
  const bool scripted =
      RaceScript_Start(script) && (script.frontendScript.empty() || FEScript_Start(script.frontendScript));

  GameSetup_ClearBlock();
  // The display opens in a window unless the set-up says WINDOW = 0.
  gGameSetup.window = 1;
  {
    FEDataStream stream = GameSetup_BuildStream(count, words);
    ApplyStream(stream);
  }
  if (o.installErrorReporter) Error_SetMode(Error_SetupMode());
  AudioCmn_Init(262144, 32768);
  App_Print("Initializing rendering\n");
  RenderStartUpOptions ro;
  ro.window = o.window;
  GRAPH_setclosehandler(&OnWindowClose);
  const int32_t renderResult = Render_StartUp(ro);
  if (renderResult != 0) {
    RaceScript_Stop();
    FEScript_Stop();
    AudioCmn_Shutdown();
    closeasync();
    App_ShutdownSystems();
    Render_Shutdown();
    GRAPH_setclosehandler(nullptr);
    App_ShutdownMemory();
    if (gInterrupted.exchange(false)) Controls_SetKey(1, false);
    gWindowClosed.store(false);
    return Render_StartUpExitCode(renderResult);
  }
  NetSession* session = NetSession_Get();
  if (session && gGameSetup.userName[0]) {
    std::snprintf(session->persona, sizeof(session->persona), "c%.*s", int(sizeof(gGameSetup.userName)),
                  gGameSetup.userName);
  }
  const bool networkGame = gGameSetup.hostGame || gGameSetup.joinGame[0];
  bool networkStarted = true;
  bool networkRaced = false;
  if (networkGame) {
    if (!session) {
      App_Print("No network is available: HOSTGAME and JOINGAME are ignored\n");
    } else {
      if (gGameSetup.hostGame)
        session->Host(nullptr, 0);
      else
        session->Join(1, 0, gGameSetup.joinGame);
      const bool inGame = App_WaitForNetworkGame(session, o.networkWaitMs);
      // Without the frontend nobody else starts the race: a game that was
      // not reached or not started is reported and races nothing.
      if (App_FrontendSwitch() == 0) {
        // The wait for the players and the start pumps the window and ends
        // on an interrupt or the window's close as every other wait does.
        std::string why;
        if (inGame && session->hosting.load())
          App_Print("Network game: waiting for %d players\n", std::clamp(gGameSetup.numPlayerRaceCars, 1, 8));
        else if (inGame)
          App_Print("Network game: waiting for the host's start\n");
        networkStarted = inGame && NetSession_AutoStart(session, gGameSetup.numPlayerRaceCars, o.networkWaitMs,
                                                        [] {
                                                          AppTasks_Run();
                                                          App_PumpWindow();
                                                          return !App_Interrupted();
                                                        },
                                                        &why);
        if (!networkStarted)
          App_Print("Network game: the race was not started (%s)\n",
                    !inGame ? NetSession_StatusText(session->status.load()) : why.c_str());
      }
    }
  }
  gGameSetup.tournamentLastRace = 0;
  gGameSetup.tournamentEndOfEra = 0;
  gGameSetup.feGameType = 0;
  bool introPlayed = false;

  int32_t result = 0;
  bool menusMissing = false;
  do {
    result = 0;
    if (App_Interrupted() || !scripted) break;
    FEDataStream stream = GameSetup_BuildStream(count, words);
    if (gFrontendSwitch != 0) {
      if (!introPlayed && !gGameSetup.noIntroMovies) {
        introPlayed = true;
        FEIntro_PlayIntroSequence();
      }
      FEApplication app;
      FrontendRenderer renderer;
      app.SetRenderer(&renderer);
      result = app.Run("gamesetup", stream.words, 0);
      FEScript_RunEnded(result, stream.words);
      if (app.StartPageMissing()) {
        // Nothing was shown: the program ends, and says why.
        menusMissing = true;
        const std::string text = std::string("The menus cannot be shown: their first page \"gamesetup\" (") +
                                 LayoutCache_GetDirectory() + "gamesetup.lay) is missing or is not a layout.";
        App_Print("%s\n", text.c_str());
        App_MessageBox("Corvane", text.c_str());
      }
      gGameSetup.raceQuitMark = (gGameSetup.raceQuitMark & ~0xFF) | 1;
    }
    if (result != 1) {
      ApplyStream(stream);
      GameRenderContext_SetDisplayMode(gGameSetup.width, gGameSetup.height, gGameSetup.depth, 2);
      bool startRace = true;
      GameSetup_SetUpRace(stream);
      LoadingScreen_Show(0);
      // A replay brings the set-up of the race it recorded: the checks below
      // are made on that race, and a network race's replay needs no game.
      bool playback = false;
      if (gGameSetup.replay == 2) {
        playback = Replay_TakeSetup();
        if (!playback && gFrontendSwitch != 0) {
          // From the menus the set-up is the replay's or none.
          App_Print("The replay cannot be played; the menus come back\n");
          startRace = false;
        }
      }
      if (startRace && gGameSetup.feGameType == 3 && !playback) {
        NetSession* s = NetSession_Get();
        if (gFrontendSwitch == 0 && !(s && s->InGame()) && !(networkGame && session)) {
          // Without the frontend only HOSTGAME or JOINGAME makes the game a
          // network race runs in: without one it would race nothing.
          KILN_ERROR("App_Main - FEGAME_TYPE 3 is a network race: %s\n",
                     networkGame ? "no network is available" : "set HOSTGAME or JOINGAME to race one");
          startRace = false;
        } else if (!networkStarted || !(s && s->InGame() && !s->leftRace.load())) {
          startRace = false;
        }
      } else if (startRace && !ControlFrames_CheckSetup(gGameSetup.commMode, gGameSetup.numPlayerRaceCars)) {
        startRace = false;
      }
      if (startRace && !GameSetup_CheckRace()) startRace = false;
      if (App_Interrupted()) startRace = false;
      stream.words.clear();
      if (startRace) {
        networkRaced = networkRaced || gGameSetup.feGameType == 3;
        // A game of this machine's player alone races unpaced under
        // LOCKSIM: nobody else waits on its clock.
        if (NetSession* s = NetSession_Get(); s && gGameSetup.feGameType == 3)
          NetSession_SetUnpacedRace(RaceLoop_LockSim() != 0 && s->aloneGame.load() && !RaceScript_Paced());
        // The host's kind of race, for the game it hosts (the race's start
        // barrier tells every machine again, the host's records applied).
        if (gGameSetup.feGameType == 3) NetSession_SetLockstepRace(gGameSetup.commsPositional == 0);
        RunRace();
      }
    }
    {
      NetSession* s = NetSession_Get();
      // The frontend's single race is a game of its own: it ends with its
      // race (a network race or a knockout's race of the player alone), and
      // the next menus are the set-up page, not the lobby.
      if (s && s->aloneGame.load())
        s->Disconnect();
      else if (gGameSetup.feGameType == 3 && s && s->Connected() && !s->InGame())
        s->Leave();
    }
  } while (gFrontendSwitch != 0 && result != 1);

  if (networkGame)
    App_Print("Network: %lld datagrams ignored\n", static_cast<long long>(GATHER_ignoredcount()));
  RaceScript_Stop();
  FEScript_Stop();
  FEProfiles_ReleaseHeld();  // another copy may load this copy's profile now
  AudioCmn_Shutdown();
  AppTrace_Add("closeasync");
  closeasync();
  App_ShutdownSystems();
  Render_Shutdown();
  GRAPH_setclosehandler(nullptr);
  App_ShutdownMemory();
  const bool interrupted = gInterrupted.exchange(false);
  if (interrupted) Controls_SetKey(1, false);
  if (gWindowClosed.exchange(false)) App_Print("The window was closed: the program ended\n");
  if (!scripted) return 2;
  if (menusMissing) return 1;
  // A network game run without the frontend is there to race: one that
  // never raced (not reached, not started, or left before the start) has
  // failed, and says so in its exit status.
  if (networkGame && session && gFrontendSwitch == 0 && !networkRaced && !interrupted) {
    App_Print("Network game: no race was run\n");
    return 3;
  }
  return 0;
}
