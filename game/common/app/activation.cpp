#include "game/common/app/activation.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/app_timer.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/audio/audio_game.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_race.h"
#include "game/common/render/render_startup.h"
#include "kiln/cmn/video.h"
#include "kiln/cmn/window_gfx.h"

#include "kiln/cmn/window.h"

namespace {
std::atomic<bool> gHookInstalled{false};
std::atomic<bool> gInactive{false};
std::atomic<bool> gSuspendPending{false};
std::atomic<bool> gSuspended{false};
bool gSavedClockStop = false;  // main thread only
bool gSoundOnly = false;       // main thread only: inactive in a network game, the sound paused
// A network game with other machines in it runs on while the window is
// inactive: they cannot wait for this one (its frames, its start barrier,
// its lobby's race start).  The machine's own game (a single race) is
// nobody else's and suspends as any other.
// A network race runs on while its window is inactive, the machine's own
// game of its player alone too: its game makes frames on the game's clock
// whatever this program does, and a race that stood still meanwhile was
// handed them all at once when it came back (a full frame ring, which took
// the player's car out of the race).
bool RunsOnWhileInactive() {
  const NetSession* s = NetSession_Get();
  return s && s->InGame();
}
MovieOverlayState gOverlay;
std::atomic<void (*)()> gPump{nullptr};
}  // namespace

namespace {
std::atomic<GraphMsgHandler> gPrevious{nullptr};

// The window thread's handler of the application-activation message: only
// for the main window; then the previous handler, if any.
int32_t OnActivateAppMessage(GraphState* graph, GraphWindow* window, uint32_t message,
                             uintptr_t wparam, intptr_t lparam, intptr_t* result) {
  if (window && window == GRAPH_getwindowhandle()) App_OnActivateApp(wparam != 0);
  *result = 0;
  if (GraphMsgHandler prev = gPrevious.load())
    return prev(graph, window, message, wparam, lparam, result);
  return 1;
}
}  // namespace

void App_InstallActivationHook() {
  GRAPH_unhook();
  if (gHookInstalled.exchange(true)) return;
  APP_TRACE_CALL();
  GraphMsgHandler current = GRAPH_getmsghandler(KWM_ACTIVATEAPP);
  if (current != &OnActivateAppMessage) gPrevious.store(current);
  GRAPH_setmsghandler(KWM_ACTIVATEAPP, &OnActivateAppMessage);
}

bool App_ActivationHookInstalled() { return gHookInstalled.load(); }

void App_OnActivateApp(bool active) {
  if (!gHookInstalled.load()) return;
  if (active) {
    gInactive.store(false);
    return;
  }
  if (gInactive.load()) return;
  // Inactive before the pending suspend: a main thread that sees the
  // suspend request must also see that the program is inactive, or it
  // would restore at once.
  gSuspended.store(false);
  gInactive.store(true);
  gSuspendPending.store(true);
}

void App_RestoreAfterActivation() {
  const bool runsOn = RunsOnWhileInactive();
  // A program asked to end (its window closed or destroyed, a signal) is
  // not suspended, and one that was is brought back: a race ends on its
  // exit key, read by the clock's polls, which a stopped clock never makes.
  const bool inactive = gInactive.load() && !App_Interrupted();
  if (gSuspendPending.load() && !gSuspended.load() && runsOn) {
    // Only the sound keeps its rule: it pauses until the window is active.
    if (inactive && !gSoundOnly) {
      App_Print("The window is inactive: the network game runs on\n");
      AudioSfx_Pause();
      gSoundOnly = true;
    }
  } else if (gSuspendPending.load() && !gSuspended.load() && inactive) {
    // The texture manager belongs to the main thread (it draws with it), so
    // it is switched off here and not by the window thread's handler.
    TextureManager_SetEnabled(false);
    WINDOW_deselect();
    AppTrace_Add("WINDOW_deselect");
    if (!gSoundOnly) AudioSfx_Pause();
    gSoundOnly = false;
    gSavedClockStop = GameClock_Suspended();
    GameClock_SetSuspended(true);
    AppTrace_Add("GameClock stopped");
    if (gOverlay.open) {
      VIDEO_closeoverlay();
      AppTrace_Add("VIDEO_closeoverlay");
    }
    RenderDriver_FlushWindow();
    RenderDriver_SetState(108, 1);
    gSuspended.store(true);
  }
  if (!inactive && gSuspended.load()) {
    gSuspendPending.store(false);
    gSuspended.store(false);
    RenderDriver_SetState(108, 0);
    RenderDriver_RestoreMode();
    for (int i = 0; i < 3; ++i) {
      RenderDriver_Window(2);
      RenderDriver_ClearWindow();
      RenderDriver_PageFlip();
      RenderDriver_Sync(0);
    }
    if (gOverlay.open) {
      VIDEO_openoverlay(gOverlay.place[0], gOverlay.place[1], gOverlay.place[2], gOverlay.place[3],
                        gOverlay.place[4], gOverlay.noOverlay);
      AppTrace_Add("VIDEO_openoverlay");
    }
    TextureManager_SetEnabled(true);
    TextureManager_Rebind();
    RenderDriver_FlushWindow();
    RenderDriver_Window(2);
    AudioSfx_Resume();
    GameClock_SetSuspended(gSavedClockStop);
    AppTrace_Add("GameClock restored");
  }
  if (!inactive && gSuspendPending.load() && !gSuspended.load()) {
    // Active again after a spell the network game ran through.
    gSuspendPending.store(false);
    if (gSoundOnly) AudioSfx_Resume();
    gSoundOnly = false;
  }
}

void App_WaitWhileInactive() {
  App_RestoreAfterActivation();
  App_PumpWindow();
  AppTasks_Run();
  // A program asked to end (its window closed, a signal) waits no longer:
  // the window that would bring it back may be gone.
  while (gInactive.load() && !App_Interrupted() && !RunsOnWhileInactive()) {
    // A deactivation that arrived after the first step is acted on here, so
    // the game is suspended for the whole time it waits.
    App_RestoreAfterActivation();
    AppTasks_Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    App_PumpWindow();
  }
  App_RestoreAfterActivation();
}

bool App_Inactive() { return gInactive.load(); }
bool App_Suspended() { return gSuspended.load(); }
MovieOverlayState& App_MovieOverlay() { return gOverlay; }

void App_ResetActivation() {
  gHookInstalled.store(false);
  gInactive.store(false);
  gSuspendPending.store(false);
  gSuspended.store(false);
  gSavedClockStop = false;
  gSoundOnly = false;
  gOverlay = MovieOverlayState{};
}

void App_SetWindowPump(void (*pump)()) { gPump.store(pump); }
void App_PumpWindow() {
  if (auto p = gPump.load()) p();
}
