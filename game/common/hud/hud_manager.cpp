// STAND-IN HUD; see hud_manager.h.
#include "game/common/hud/hud_manager.h"

#include "game/common/app/app_trace.h"

APP_TRACED(HudManager_SendPlayerPicture)
APP_TRACED(HudManager_Reset)
APP_TRACED(HudManager_Create)
APP_TRACED(HudManager_Destroy)
APP_TRACED(HudManager_ToggleHidden)
APP_TRACED(HudManager_DismissTopPanel)
APP_TRACED(HudManager_ApplyLayout)
APP_TRACED(HudManager_ToggleHud)
APP_TRACED(HudManager_CycleMapMode)
APP_TRACED(HudManager_MapScaleUp)
APP_TRACED(HudManager_MapScaleDown)
APP_TRACED(HudManager_ToggleRearView)
APP_TRACED(HudManager_ToggleMap)
APP_TRACED(HudManager_ToggleTranslucency)

void HudManager_RaceEnded(int32_t) { APP_TRACE_CALL(); }
void HudManager_LapCompleted(const Car_tObj*) { APP_TRACE_CALL(); }
// STAND-IN: the quit panel shows nothing and answers "leave the race" at the
// next input pass, so the pause key still ends a race until the real panel
// asks the player.
namespace {
bool gQuitPanel = false;
}
void HudManager_ShowQuitPanel() {
  APP_TRACE_CALL();
  gQuitPanel = true;
}
int32_t HudManager_HandleInput() {
  if (!gQuitPanel) return 0;
  gQuitPanel = false;
  return 5;
}
bool HudManager_PanelOpen() { return gQuitPanel; }

// The frame's HUD draws: nothing is drawn; the rear-view mirror never shows.
void HudManager_Draw(GameRenderView*) { APP_TRACE_CALL(); }
void HudManager_DrawPointer(GameRenderView*) { APP_TRACE_CALL(); }
bool HudManager_RearViewShown() { return false; }
